#include "engine/runtime/Base64.h"

#include <cstring>

#include "engine/runtime/CoreVect.h"
#include "engine/runtime/RuntimeTexts.h"

namespace {

constexpr uint8_t kStop = 0xFF;

// Value of every byte under the alphabet constant (its 0-based position), or
// kStop for a byte that ends the decoding. Only ASCII letters, digits, "+" and
// "/" are accepted, whatever the alphabet holds.
void buildValues(uint8_t (&values)[256]) {
  std::memset(values, kStop, sizeof values);
  const RuntimeTexts* texts = rttexts();
  const char* alphabet = texts != nullptr ? texts->base64Alphabet->text() : "";
  for (int i = 0; i < 64 && alphabet[i] != '\0'; ++i) {
    const auto c = static_cast<unsigned char>(alphabet[i]);
    const bool accepted = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (accepted && values[c] == kStop) values[c] = static_cast<uint8_t>(i);
  }
}

// Writes the first `count` bytes that the group of four values gives.
uint8_t* putGroup(const uint8_t (&v)[4], int count, uint8_t* out) {
  const uint8_t bytes[3] = {
      static_cast<uint8_t>(v[0] * 4 + (v[1] / 16) % 4),
      static_cast<uint8_t>(v[1] * 16 + (v[2] / 4) % 16),
      static_cast<uint8_t>(v[2] * 64 + v[3]),
  };
  for (int i = 0; i < count; ++i) *out++ = bytes[i];
  return out;
}

}  // namespace

uint32_t b64dec(const char* src, int32_t n, uint8_t* dest, uint32_t& outCount) {
  outCount = 0;
  if (n <= 0 || src == nullptr) return 0;
  uint8_t values[256];
  buildValues(values);
  uint8_t group[4] = {0, 0, 0, 0};
  int k = 0;
  uint8_t* out = dest;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t v = values[static_cast<unsigned char>(src[i])];
    if (v == kStop) break;
    group[k++] = v;
    if (k == 4) {
      out = putGroup(group, 3, out);
      k = 0;
    }
  }
  if (k > 1) {
    for (int j = k; j < 4; ++j) group[j] = 0;
    out = putGroup(group, k - 1, out);
  }
  outCount = static_cast<uint32_t>(out - dest);
  return outCount;
}

CoreHndl<CoreBstr> b64strm(CoreHndl<CoreBstr> src) {
  CoreHndl<CoreBstr> result(new CoreBstr);
  if (!src.valid()) return result;
  const CoreVect<uint8_t>& image = src->mem;
  // The image of a stream never exceeds INT32_MAX bytes.
  const uint32_t count = image.count() > INT32_MAX ? INT32_MAX : image.count();
  if (count == 0) return result;
  CoreVect<uint8_t> scratch(count);
  uint32_t decoded = 0;
  b64dec(reinterpret_cast<const char*>(image.at(0)), static_cast<int32_t>(count), scratch.at(0), decoded);
  result->write(scratch.at(0), static_cast<int32_t>(decoded));
  return result;
}
