// Fuzz target: the slot loader on any row text with any mix-preset and
// preset-chunk answers. The input is split at its zero bytes into the row
// text, the engine's answer to text 427 (the mix preset of a name) and its
// answer to text 318 (a preset's chunk); the first byte picks the display
// (presets menu or not, preset mode 2 or not) and the slot (0, the program
// menu, or 1 to 11).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/panel/CoreDsif.h"
#include "tests/support/FakeEngine.h"

namespace {

struct Answers {
  std::string mix;
  std::string chunk;
};

Answers& answers() {
  static Answers a;
  return a;
}

// display: a display over the fake engine, with or without the skin's
// presets menu (a skin folder made once).
std::unique_ptr<CoreDsif> display(FakeEngine& f, bool menu) {
  static const std::string dir = [] {
    char templ[] = "/tmp/fuzzslot.XXXXXX";
    const char* made = mkdtemp(templ);
    const std::string d = std::string(made != nullptr ? made : "/tmp") + "/";
    if (FILE* out = std::fopen((d + "ROM.XML").c_str(), "wb")) {
      std::fputs("<SKIN><GLOBAL><PRESETSMENUMINX>4</PRESETSMENUMINX></GLOBAL></SKIN>", out);
      std::fclose(out);
    }
    return d;
  }();
  SkinArgs sa;
  if (menu) sa.path = CoreStrg(dir.c_str());
  DsifArgs a;
  a.engine = f.engine;
  a.skin = CoreHndl<CoreSkin>(new CoreSkin(sa));
  a.batch = false;
  auto d = std::make_unique<CoreDsif>(a);
  d->progshown = true;
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FakeEngine f(1);
  static bool scripted = [] {
    f.script([](const FakeCall& c, double& v, std::string& t) {
      if (c.op == FakeOp::getbs && c.code == 427) t = answers().mix;
      else if (c.op == FakeOp::getbs && c.code == 318) t = answers().chunk;
      else if (c.op == FakeOp::getbi && c.code == 507) v = 12;
      else return false;
      return true;
    });
    return true;
  }();
  (void)scripted;
  if (size == 0) return 0;
  const uint8_t sel = data[0];
  const std::string all(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t a = all.find('\0');
  const std::string row = all.substr(0, a);
  std::string mix, chunk;
  if (a != std::string::npos) {
    const std::size_t b = all.find('\0', a + 1);
    mix = all.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (b != std::string::npos) chunk = all.substr(b + 1);
  }
  answers() = Answers{mix, chunk};
  static std::unique_ptr<CoreDsif> plain = display(f, false);
  static std::unique_ptr<CoreDsif> menu = [] {
    f.answer(FakeOp::getbi, 506, {2});
    auto d = display(f, true);
    return d;
  }();
  CoreDsif& d = (sel & 1) != 0 ? *menu : *plain;
  const int32_t slot = (sel >> 1) % 12;
  (void)d.ldslt(CoreStrg(row.c_str()), slot);
  // The posted request ends its batch; queued ones drain.
  d.setpend(CoreDsif::dsPROG);
  while (d.drainq()) d.setpend(CoreDsif::dsPROG);
  f.clear();
  return 0;
}
