#pragma once
// The engine's entry checksum of container files (checksum type 1).
//
// It uses the reflected IEEE polynomial 0xEDB88320 but shifts the running
// value right arithmetically (the sign bit is copied into bit 31), so its
// values differ from the common CRC-32 whenever the top bit is set: "123456789"
// gives 0xF273791B. Containers written by the engine carry these values, so
// this variant is part of the container format and must not be "corrected".
#include <cstdint>

// crc32up: CRC-32 update: folds `n` bytes into the running checksum `crc`.
// Between calls `crc` holds the finished checksum of the bytes so far; a new
// checksum starts from 0, and a text may be folded in pieces. Nothing happens
// when `n` is 0 or negative.
void crc32up(const void* data, int32_t n, int32_t& crc) noexcept;
