#include "engine/runtime/NumParse.h"

#include <cmath>
#include <cstdint>

#include "engine/platform/NumberText.h"
#include "engine/runtime/ListUtil.h"
#include "engine/runtime/TextUtil.h"
#include "engine/runtime/UnitTexts.h"

namespace {

// The characters kept when a number is read from a typed text.
constexpr const char* kNumberChars = "0123456789-.";

// Sizes in powers of 1024 from bytes to exabytes.
constexpr const char* kSizeUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
constexpr int kLastUnit = 6;

// number: the text reduced to its number characters and read.
double number(const CoreStrg& text) { return plat::parseDouble(filtch(text, CoreStrg(kNumberChars)).text()); }

}  // namespace

double parsenum(const void* bytes, std::int32_t length, int& flag) {
  const CoreStrg text = bytestxt(bytes, length).upper();
  flag = 0;
  double freq = 0;
  if (notefreq(text, freq)) return freq;
  if (hastext(text, CoreStrg(unittxt::kFraction))) {
    flag = 1;
    CoreStrg num;
    CoreStrg den;
    split2(text, CoreStrg(unittxt::kFraction), num, den);
    const double d = number(den);
    return d == 0 ? 1.0 : 4.0 * number(num) / d;
  }
  if (hastext(text, CoreStrg(unittxt::kBeats))) {
    flag = 1;
    return number(text);
  }
  bool kilo = false;
  bool mega = false;
  CoreStrg t = replchg(text, CoreStrg(unittxt::kKilo), CoreStrg(unittxt::kPoint), kilo);
  t = replchg(t, CoreStrg(unittxt::kMega), CoreStrg(""), mega);
  double v = number(t);
  if (kilo) v *= 1000.0;
  if (mega) v *= 1000000.0;
  return v;
}

bool notefreq(const CoreStrg& text, double& freq) {
  const std::int32_t n = text.size();
  if (n < 1) return false;
  // Three characters: a sharp name and its octave; otherwise one letter and
  // the character after it (none for a lone letter).
  const std::int32_t nameLen = n == 3 ? 2 : 1;
  const char oct = n > nameLen ? text.text()[nameLen] : '\0';
  const int o = oct >= '0' && oct <= '9' ? oct - '0' : 0;
  const CoreStrg name = text.mid(1, nameLen);
  CoreVect<CoreStrg> names;
  notenames(names);
  for (uint32_t i = 0; i < names.count(); ++i) {
    if (!(name == *names.at(i))) continue;
    const int semitone = i < 3 ? static_cast<int>(i) + 12 : static_cast<int>(i);
    freq = 440.0 * std::pow(2.0, (semitone + 12 * o - 60) / 12.0);
    return true;
  }
  return false;
}

bool hastext(const CoreStrg& text, const CoreStrg& part) { return text.find(part) > 0; }

void notenames(CoreVect<CoreStrg>& names) {
  names.resize(unittxt::kNoteCount);
  for (int i = 0; i < unittxt::kNoteCount; ++i) *names.at(static_cast<uint32_t>(i)) = CoreStrg(unittxt::kNoteNames[i]);
}

CoreStrg sizetxt(double x) {
  int u = 0;
  while (x >= 1024.0 && u < kLastUnit) {
    x *= 1.0 / 1024.0;
    ++u;
  }
  CoreStrg s;
  s.format("%.1f", x);  // any length, e.g. for counts far beyond 1024 EB
  s += CoreStrg(" ");
  s += CoreStrg(kSizeUnits[u]);
  return s;
}

CoreStrg numkey(double a, double b) {
  CoreStrg s;
  s.format("%020.10f", a + b);  // wider than 20 characters for large values
  return s;
}

int randint(int n) {
  // Per-thread generator: state * 214013 + 2531011, bits 16..30 of the state.
  thread_local std::uint32_t state = 1;
  state = state * 214013u + 2531011u;
  const int r = static_cast<int>((state >> 16) & 0x7FFFu);
  if (n <= 0) return 0;
  return r % n;
}

double pctscale(int mode, double x) {
  if (mode == 0) return x;
  if (mode == 1) return x * 0.01;
  return 0;
}

std::int16_t progbit(std::int16_t v, std::int16_t s, std::int16_t k, std::int16_t d, std::int16_t m) {
  const std::int32_t diff = static_cast<std::int32_t>(v) - static_cast<std::int32_t>(d);
  const unsigned shift = static_cast<unsigned>(k) & 31u;  // k mod 32
  const int bit = (diff >> shift) & 1;
  const int s0 = s & 1;
  bool flip = false;
  if (m < 0) {
    flip = bit != s0;
  } else if (m == 0) {
    flip = !(s == -1 && bit == 0);
  } else if (m == 1) {
    flip = s != 0;
  }
  if (!flip) return v;
  const std::uint32_t mask = 1u << shift;
  const std::int32_t flipped = static_cast<std::int32_t>(static_cast<std::uint32_t>(diff) ^ mask);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(d + flipped) & 0xFFFFu));
}
