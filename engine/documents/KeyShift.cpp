#include "engine/documents/KeyShift.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/runtime/PathKey.h"

namespace {

// Mathematical remainder in 0 .. m - 1, also for negative values.
inline int posmod(int v, int m) noexcept {
  const int r = v % m;
  return r < 0 ? r + m : r;
}

// Makes the shift available to the runtime's descrambled copy (dscrcopy) as
// soon as the document layer is loaded.
[[maybe_unused]] const bool installed = [] {
  setdscrm(&dscrm);
  return true;
}();

}  // namespace

void dscrm(CoreStrg& text, const CoreStrg& key) {
  const bool binary = !text.txtmode();
  const std::size_t n = binary ? static_cast<std::size_t>(text.size() > 0 ? text.size() : 0)
                               : std::strlen(text.text());
  const auto* kb = reinterpret_cast<const unsigned char*>(key.text());
  const std::size_t klen = std::strlen(key.text());
  if (n == 0 || klen == 0) return;

  std::string out(text.text(), n);
  std::size_t j = 0;
  for (char& ch : out) {
    const int c = static_cast<unsigned char>(ch);
    const int k = j < klen ? kb[j] : 0;
    if (c >= 'A' && c <= 'Z') {
      ch = static_cast<char>('A' + posmod(c - k - 'A', 26));
    } else if (c >= '0' && c <= '9') {
      ch = static_cast<char>('0' + posmod(c - k - '0', 10));
    }
    j = j + 1 > klen ? 0 : j + 1;
  }
  if (binary) {
    out.push_back('\0');
    text.putat(out.data(), 0, static_cast<std::int32_t>(out.size()), true);
  } else {
    text.putat(out.c_str(), 0, -1, false);
  }
}
