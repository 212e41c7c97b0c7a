#pragma once
// MsgRig: a skinned editor of a recording effect (PpwrFx) on the headless
// platform, over the fixture generator's bitmaps and a skin document the
// test writes, with an editor clock the test steps. Helpers build the
// effect's parameter records and read back the panel events sent.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/editor/CoreEdit.h"
#include "engine/editor/gui/IPlatformFrame.h"
#include "engine/plugin/CorePmsg.h"
#include "tests/editor/EditCtx.h"
#include "tests/editor/PpwrFake.h"
#include "tests/fixtures/SkinFixtures.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/Until.h"

namespace msgrig {

// Skin document pieces.
inline std::string K(const std::string& k, const std::string& v) { return "<" + k + ">" + v + "</" + k + ">"; }
inline std::string K(const std::string& k, int v) { return K(k, v == 0 ? std::string("0.0") : std::to_string(v)); }

// rec: a parameter record of the effect.
inline std::vector<uint8_t> rec(bool automated, double value) {
  std::vector<uint8_t> b(32, 0);
  b[0] = automated ? 1 : 0;
  std::memcpy(b.data() + 8, &value, 8);
  return b;
}

// Bytes: a record written field by field at its offsets.
struct Bytes {
  explicit Bytes(std::size_t n) : b(n, 0) {}
  Bytes& i16(std::size_t at, int16_t v) { return put(at, &v, 2); }
  Bytes& i32(std::size_t at, int32_t v) { return put(at, &v, 4); }
  Bytes& f64(std::size_t at, double v) { return put(at, &v, 8); }
  Bytes& u8(std::size_t at, uint8_t v) { return put(at, &v, 1); }
  Bytes& put(std::size_t at, const void* v, std::size_t n) {
    std::memcpy(b.data() + at, v, n);
    return *this;
  }
  std::vector<uint8_t> b;
};

// ev: a panel event of `kind` with sub-key -1 and nothing else set.
inline Bytes ev(int16_t kind) { return std::move(Bytes(48).i16(0, kind).i32(4, -1)); }

struct MsgRig {
  explicit MsgRig(const std::string& skin = std::string()) {
    skinfix::write(dir.path());
    folder = dir / "full";
    if (!skin.empty()) dir.put("full/ROM.XML", skin);
    ctx = editctx(f.engine, folder);
  }
  ~MsgRig() { ed.reset(); }

  CoreEdit::Opts opts() {
    CoreEdit::Opts o;
    o.platform = [](tvgui::CFrame&, void*) {
      return std::unique_ptr<tvgui::IPlatformFrame>(std::make_unique<tvgui::CHeadlessPlatform>());
    };
    o.clock = [this] { return ms.load(); };
    return o;
  }
  CoreEdit& make() {
    ed.reset();
    ed = std::make_unique<CoreEdit>(ctx, &fx, opts());
    return *ed;
  }
  // settle: waits until the message thread has handled `n` messages in all.
  bool settle(uint64_t n) { return until([&] { return ed->handled() >= n; }); }
  // events: the bytes of the panel events sent so far.
  std::vector<std::vector<uint8_t>> events() {
    std::vector<std::vector<uint8_t>> v;
    for (const FakeFx::Msg& m : fx.sends())
      if (m.id == CorePmsg::kEvent) v.push_back(m.bytes);
    return v;
  }

  TempDir dir;
  std::string folder;
  FakeEngine f{1};
  CoreHndl<CorePctx> ctx;
  PpwrFx fx;
  std::atomic<uint64_t> ms{86400000ull * 60};
  std::unique_ptr<CoreEdit> ed;
};

}  // namespace msgrig
