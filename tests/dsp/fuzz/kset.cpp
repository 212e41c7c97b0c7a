// libFuzzer target for kernel-set definitions. The input after its first byte
// is a list of "name=value" lines, the entries of a processor's document; the
// first byte chooses the builder (breakpoint blending or even spacing), the
// kernel length and the fades. Two small WAV kernels "k/a.wav" and "k/b.wav"
// are memory items of the file-system manager. The tree built from key "K"
// is processed at a few control values. Nothing may crash, overrun or leak.
//
// Definitions whose member lists would make more than kMaxNodes selectors
// (members named again and again at every level) are skipped: their growth
// is bounded by the builders' own limits, not by this target.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/documents/CoreFsys.h"
#include "engine/dsp/KsetBuild.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"

namespace {

constexpr std::size_t kMaxNodes = 512;

CoreHndl<CorePool>& pool() {
  static CoreHndl<CorePool> p(new CorePool());
  return p;
}

// A mono 16-bit WAV image of `frames` samples of value v.
std::string wav(int frames, int16_t v) {
  auto le = [](std::string& s, uint32_t x, int n) {
    for (int b = 0; b < n; ++b) s.push_back(static_cast<char>((x >> (8 * b)) & 255));
  };
  std::string s = "RIFF";
  le(s, 36 + 2 * frames, 4);
  s += "WAVEfmt ";
  le(s, 16, 4);
  le(s, 1, 2);
  le(s, 1, 2);
  le(s, 48000, 4);
  le(s, 96000, 4);
  le(s, 2, 2);
  le(s, 16, 2);
  s += "data";
  le(s, 2 * frames, 4);
  for (int i = 0; i < frames; ++i) le(s, static_cast<uint16_t>(v), 2);
  return s;
}

// An upper bound of the selectors a build from `key` makes: every ';' piece
// of an inner entry counts as a member, down to the builders' depth limit.
std::size_t bound(const std::map<std::string, std::string>& e, const std::string& key, int depth) {
  if (depth > kKsetMaxDepth) return 0;
  const auto it = e.find(key);
  if (it == e.end()) return 1;
  std::size_t n = 1;
  std::size_t start = 0;
  const std::string& v = it->second;
  while (start <= v.size() && n <= kMaxNodes) {
    std::size_t end = v.find(';', start);
    if (end == std::string::npos) end = v.size();
    n += bound(e, "K" + v.substr(start, end - start), depth + 1);
    start = end + 1;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  const unsigned mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::map<std::string, std::string> entries;
  CoreList<nmtext> list;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    entries.emplace(name, value);
    list.insnm(CoreStrg(name.c_str()))->value = CoreStrg(value.c_str());
  }
  if (bound(entries, "K", 0) > kMaxNodes) return 0;

  CoreHndl<CoreFsys> fs(new CoreFsys(pool()));
  for (const auto& [name, v] : {std::pair<const char*, int16_t>{"k/a.wav", 8000}, {"k/b.wav", -4000}}) {
    const std::string img = wav(24, v);
    uint8_t existed = 0;
    const int32_t id = fs->regit(existed, CoreStrg(name), false, false, false, false);
    fs->setit(id, reinterpret_cast<const uint8_t*>(img.data()), static_cast<int32_t>(img.size()), false,
              CoreStrg("0"), false, false);
  }
  const int32_t klen = 1 + static_cast<int32_t>((mode >> 2) & 15) * 4;
  CoreSvhl holder;
  // One control value and one hard flag per level of the deepest tree.
  const double controls[] = {-1.0, 0.0, 0.37, 1.0, 5.0};
  double values[kKsetMaxDepth + 2];
  uint8_t hard[kKsetMaxDepth + 2];
  auto run = [&](CoreSvca* s) {
    if (s == nullptr) return;
    for (double c : controls) {
      for (int i = 0; i < kKsetMaxDepth + 2; ++i) {
        values[i] = c * (i + 1) * 0.3;
        hard[i] = static_cast<uint8_t>((mode >> 1) & 1);
      }
      s->procs(values, hard, 0);
    }
  };
  if ((mode & 1) == 0) {
    run(ksetbld1(pool(), fs, 48000, klen, holder, list, CoreStrg("K"), CoreStrg("K"), CoreStrg("WEIGHT"),
                           CoreStrg("OUTPUT"), CoreStrg("k/"), 0, nullptr));
  } else {
    run(ksetbld2(pool(), fs, 48000, klen, holder, list, CoreStrg("K"), CoreStrg("K"), CoreStrg("OUTPUT"),
                           CoreStrg("k/"), 0, mode >> 6, (mode >> 4) & 3));
  }
  return 0;
}
