#pragma once
// The byte level of the engine's container files: signatures and header
// layouts of the four versions, the entry cipher, the two checksums, the
// compressor and the reading of a table of contents. The file-system
// manager's loaders and writer and the container cipher rc4crypt
// (CoreFsysCntr.cpp) are built on these; they keep no state of their own.
//
// Integers are little-endian. Every length and offset of a container is a
// signed 32-bit value; arithmetic on them is done in 64 bits, so a damaged
// header can never wrap into a small, plausible number.
#include <cstdint>
#include <vector>

#include "engine/runtime/CoreStrg.h"

namespace cntr {

// Header sizes: version 1, version 2, versions 3 and 4.
inline constexpr int32_t kHeadV1 = 44;
inline constexpr int32_t kHeadV2 = 28;
inline constexpr int32_t kHeadV34 = 24;
// Bytes of a cipher state: 256 permutation values and 256 expanded key
// values, each a signed 32-bit integer.
inline constexpr int32_t kStateBytes = 2048;
// Highest key position; version 2 headers that hold 0 or less select it.
inline constexpr int32_t kLastKey = 22;

// rdi32: the signed 32-bit little-endian integer at p.
int32_t rdi32(const uint8_t* p) noexcept;
// wri32: writes v at p as a signed 32-bit little-endian integer.
void wri32(uint8_t* p, int32_t v) noexcept;

// sigver: signature version: 1 to 4 for the container signature in the first
// 8 bytes, 0 when they match none.
int32_t sigver(const uint8_t* first8) noexcept;

// Cksum: running checksum of one of the kinds: 0 none (stays 0), 1 the
// engine's CRC-32 (crc32up), 2 the sum of the bytes as unsigned values in a
// wrapping signed 32-bit integer; any other kind stays 0 like kind 0.
class Cksum {
 public:
  // A checksum of the kind continued from `start` (0 starts a new one).
  explicit Cksum(int32_t kind, int32_t start = 0) noexcept : kind_(kind), value_(start) {}
  // add: folds n bytes in; n may exceed what one crc32up call takes.
  void add(const uint8_t* bytes, int64_t n) noexcept;
  int32_t value() const noexcept { return value_; }
  int32_t kind() const noexcept { return kind_; }

 private:
  int32_t kind_;
  int32_t value_;
};

// Fields of a version 1 header (44 bytes).
struct HeadV1 {
  int32_t kind;    // checksum kind (offset 35)
  int32_t sum;     // checksum (36)
  int32_t tocPos;  // table-of-contents position from offset 44 (40)
};
// Fields of a version 2 header (28 bytes).
struct HeadV2 {
  int32_t body = 0;         // name length with its NUL + stored length (8)
  int32_t ulen = 0;         // uncompressed length; below 1: not compressed (12)
  uint8_t crypted = 0;      // enciphered (16)
  uint8_t compressed = 0;   // the writer's compressed flag (17)
  uint8_t kind = 0;         // checksum kind (18)
  int32_t sum = 0;          // checksum of the stored data (20)
  int32_t keypos = 0;       // key position; below 1 means kLastKey (24)
};
// Fields of a version 3 or 4 header (24 bytes).
struct HeadV34 {
  int32_t start;       // data start: 24 + the table-of-contents length
  int32_t length;      // data length
  int32_t sum;         // checksum
  uint8_t kind;        // checksum kind
  uint8_t tocCrypted;  // table of contents enciphered with key position 0
};

// headv1 / headv2: the fields of a version 1 or version 2 header.
HeadV1 headv1(const uint8_t* h) noexcept;
HeadV2 headv2(const uint8_t* h) noexcept;
// headv3 / headv4: the fields of a version 3 or 4 header, each version in
// its own order.
HeadV34 headv3(const uint8_t* h) noexcept;
HeadV34 headv4(const uint8_t* h) noexcept;
// putv2: the 28 header bytes of a version 2 container.
void putv2(const HeadV2& head, uint8_t* out) noexcept;

// v2key: the key position a version 2 header selects: kLastKey for a stored
// value below 1; -1 for a value above kLastKey (a damaged header).
int32_t v2key(int32_t stored) noexcept;

// maxsnap: the compressed length the compressor may need for n bytes,
// n + n / 6 + 32.
int64_t maxsnap(int64_t n) noexcept;
// snap: compresses n bytes into `out` (room for maxsnap(n) bytes) in the raw
// snappy format; the compressed length.
int32_t snap(const uint8_t* in, int32_t n, uint8_t* out);
// unsnapok: the n bytes are a valid raw snappy stream whose uncompressed
// length is exactly `want` (at least 1).
bool unsnapok(const uint8_t* in, int32_t n, int32_t want) noexcept;
// unsnap: decompresses a stream that unsnapok accepted into `want` bytes at
// `out`; false when it fails after all.
bool unsnap(const uint8_t* in, int32_t n, uint8_t* out) noexcept;

// One entry record of a table of contents.
struct TocEntry {
  CoreStrg name;          // ENTRY
  int32_t address = 0;    // ADDRESS
  int32_t dim = 0;        // DIM: stored length
  int32_t compdim = 0;    // COMPDIM: length after decompression, 0 when absent
  bool crypted = false;   // CRYPTED
  CoreStrg key;           // KEY, or "01" when absent
};

// tocread: table-of-contents read: the entry records of a table of contents
// text, in document order. The text may be in any document dialect. An
// entry record is a child of TOC named ITEM (any case) or named by the
// integer 1. With `cutBar` (version 1) a name holding '|' is cut before its
// first bar. False when the text does not read as a document or has no TOC
// child under its root.
bool tocread(const CoreStrg& text, bool cutBar, std::vector<TocEntry>& out);

}  // namespace cntr
