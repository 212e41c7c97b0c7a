#pragma once
// RfBlock: a refresh block as the engine hands it to the editor (message
// 100102), built field by field by name. The byte positions are written
// out here on their own, from the block's published layout, so a reader
// that put a field elsewhere shows up in the editor's tests.
#include <array>
#include <cstdint>
#include <cstring>

struct RfBlock {
  static constexpr int32_t kSize = 2640;

  std::array<uint8_t, kSize> bytes{};

  const uint8_t* data() const { return bytes.data(); }

  RfBlock& display(int16_t state) { return put(0, state); }
  RfBlock& lampafalls(bool on) { return flag(2, on); }
  RfBlock& dbmode(bool on) { return flag(3, on); }
  RfBlock& active(bool on) { return flag(4, on); }
  RfBlock& busy(bool on) { return flag(5, on); }
  // level: meters 0..3 from the head, 4..39 from the extended array.
  RfBlock& level(int32_t meter, double v) { return meter < 4 ? put(8 + 8 * meter, v) : put(2016 + 8 * (meter - 4), v); }
  RfBlock& norm(int32_t param, float v) { return put(40 + 4 * param, v); }
  RfBlock& numeric(int32_t param, double v) { return put(552 + 8 * param, v); }
  RfBlock& indicator(int32_t j, double v) { return put(1576 + 8 * j, v); }
  RfBlock& visible(int32_t j, bool on) { return flag(1832 + j, on); }
  RfBlock& range(int32_t param, uint8_t r) {
    bytes[static_cast<std::size_t>(1864 + param)] = r;
    return *this;
  }
  RfBlock& pair(int32_t j, uint16_t code) { return put(1992 + 2 * j, code); }
  RfBlock& lamp(int32_t button, bool on) { return flag(2304 + button, on); }
  RfBlock& page(int32_t p) { return put(2624, p); }
  RfBlock& addon(int32_t j, bool on) { return flag(2628 + j, on); }

 private:
  template <class T>
  RfBlock& put(int32_t at, T v) {
    std::memcpy(bytes.data() + at, &v, sizeof v);
    return *this;
  }
  RfBlock& flag(int32_t at, bool on) {
    bytes[static_cast<std::size_t>(at)] = on ? 1 : 0;
    return *this;
  }
};
