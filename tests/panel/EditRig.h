#pragma once
// EditRig: the edit pages' test rigs. EdRig: a display over a one-instance
// fake engine on an editing skin (the link reaches instance 0 itself) whose
// program controls answer what was last written to them (188 after 190), with
// the user's gestures (a click that selects a view, a move of the control it
// follows, an option chosen) and the writes of the log as text (`edecho`
// gives a fake engine those echoing controls). EdLive: the
// demo library's engine, set up as the effect's open and resume set it up and
// booted through the display's boot stages. Both take clicks through the
// event queue and pointer records through `msgs` (PanelRig's `pointer`), as
// the editor sends them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/panel/CoreDsif.h"
#include "engine/plugin/CorePctx.h"
#include "tests/panel/KeptMsgs.h"
#include "tests/panel/PanelRig.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/TempDir.h"
#include "tools/demo/DemoLibrary.h"

// edecho: `f`'s program controls answer what was last written to them (188
// after 190), kept in `controls`; every other call goes to `*more` when it
// is set (it answers a get by filling `v` and returning true).
inline void edecho(FakeEngine& f, std::map<int32_t, double>& controls,
                   const std::function<bool(const FakeCall&, double& v)>* more = nullptr) {
  f.script([&controls, more](const FakeCall& c, double& v, std::string&) {
    if (c.op == FakeOp::setbd && c.code == 190) controls[c.index] = c.value;
    if (c.op == FakeOp::getbd && c.code == 188) {
      auto it = controls.find(c.index);
      if (it == controls.end()) return false;
      v = it->second;
      return true;
    }
    return more && *more ? (*more)(c, v) : false;
  });
}

// EdRig: a display over a fake engine whose controls echo, driven by the
// user's gestures.
struct EdRig {
  FakeEngine f{1};
  TempDir dir;
  KeptMsgs msgs;
  TestClock clock;
  CoreHndl<CoreEvtq> queue{new CoreEvtq()};
  std::map<int32_t, double> controls;
  // more: the test's own engine: sees every call after the controls and
  // answers a get by filling `v` and returning true.
  std::function<bool(const FakeCall&, double& v)> more;
  std::unique_ptr<CoreDsif> d;

  EdRig() { edecho(f, controls, &more); }

  // show: a display entering `state` with one tick (its log kept).
  void show(int16_t state) {
    d = paneldsif(f.engine, panelskin(dir.path(), "<SKIN><GLOBAL></GLOBAL><EDIT>1</EDIT></SKIN>"),
                  {.clock = &clock, .messages = &msgs, .queue = queue});
    f.clear();
    d->setpend(state);
    tick();
  }
  void tick() { d->update(false, false); }
  CorePvew& view(int16_t i) {
    CoreHndl<CorePvew> v = d->views()->view(i);
    EXPECT_TRUE(v.valid()) << i;
    return *v;
  }
  // pick: the user clicks view i, which becomes the selected one.
  void pick(int16_t i) {
    queue->push(panelclick(view(i).x(), view(i).y()));
    tick();
    ASSERT_EQ(d->views()->selected(), i);
  }
  // move: the user moves view i to position u (its number's or its
  // option's part; `range` moves the number of an operand).
  void move(int16_t i, double u, bool range = false) {
    pick(i);
    f.clear();
    controls[range ? 2 : 1] = 2.0 * u - 1.0;
    tick();
  }
  // choose: the user chooses option `index` of view i.
  void choose(int16_t i, int index) {
    int n = 0;
    while (view(i).stptx(n).size() > 0) ++n;
    ASSERT_LT(index, n);
    move(i, (index + 0.5) / n);
  }
  // shown: what view i shows: its option, else its number.
  std::string shown(int16_t i) {
    CorePvew& v = view(i);
    if (v.hasvl()) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.6g", v.getvl());
      return buf;
    }
    return v.stptx(v.stepi()).text();
  }
  // sets: the writes of the log as text (every set but the views' own
  // control traffic, 187 and 190, and the tick's PRM evaluation); with
  // `sub`, each selector with its sub-index.
  std::vector<std::string> sets(bool sub = false) {
    static const std::map<FakeOp, const char*> names = {
        {FakeOp::setbd, "setbd"}, {FakeOp::setbb, "setbb"}, {FakeOp::setbl, "setbl"}, {FakeOp::setbh, "setbh"},
        {FakeOp::setbi, "setbi"}, {FakeOp::setbs, "setbs"}, {FakeOp::setbv, "setbv"}, {FakeOp::mtrst, "mtrst"}};
    std::vector<std::string> out;
    for (const FakeCall& c : f.log()) {
      auto it = names.find(c.op);
      if (it == names.end()) continue;
      if ((c.op == FakeOp::setbd && c.code == 190) || (c.op == FakeOp::setbb && c.code == 187)) continue;
      if (c.op == FakeOp::setbv && c.code == 403) continue;
      std::string s = std::string(it->second) + " " + std::to_string(c.code) + "{" + std::to_string(c.index) +
                      (sub ? "," + std::to_string(c.sub) : std::string()) + "}";
      if (c.op == FakeOp::setbs) {
        s += "=" + c.text;
      } else if (c.op != FakeOp::setbv) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "=%.6g", c.value);
        s += buf;
      }
      out.push_back(s);
    }
    return out;
  }
};

using EdWrites = std::vector<std::string>;

inline std::string edjoin(const EdWrites& w) {
  std::string out;
  for (const std::string& s : w) out += s + "\n";
  return out;
}

// EdLive: the demo library's engine, set up as the effect's open and resume
// set it up and booted through the display's boot stages, the display
// driven by clicks and pointer records as the editor sends them. With
// `quick` (the default), the library's programs fade in briefly: no audio
// runs here, so a program's start waits out its whole fade bound.
struct EdLive {
  TempDir lib, skin;
  KeptMsgs msgs;
  TestClock clock;
  CoreHndl<CoreEvtq> queue{new CoreEvtq()};
  CoreHndl<CorePctx> ctx;
  std::unique_ptr<CoreDsif> d;
  bool quick = true;

  // boot: the library written, the engine set up and the display booted;
  // false (with the failure added) when one of them fails.
  bool boot() {
    std::string error;
    if (!DemoLibrary::write(lib.path(), "talvoncore", error)) {
      ADD_FAILURE() << error;
      return false;
    }
    if (quick) {
      std::string master = TempDir::read(lib / "talvoncore.xml");
      const std::size_t end = master.find("</MASTER>");
      if (end == std::string::npos) {
        ADD_FAILURE() << "no master section";
        return false;
      }
      master.insert(end, "<FADEINBYPASS>5000</FADEINBYPASS>");
      lib.put("talvoncore.xml", master);
    }
    ctx = CoreHndl<CorePctx>(new CorePctx(CoreStrg((lib.path() + "/").c_str()), DemoLibrary::kRate,
                                          CoreStrg("talvoncore"), nullptr, nullptr, nullptr, 0));
    panelopen(*ctx->engine(), DemoLibrary::kRate);
    d = paneldsif(ctx->engine(), panelskin(skin.path(), "<SKIN><GLOBAL></GLOBAL></SKIN>"),
                  {.clock = &clock, .messages = &msgs, .queue = queue});
    for (int i = 0; i < 200 && !d->booted(); ++i) d->update(true, false);
    return d->booted();
  }
  // start: booted, then two ticks.
  void start() {
    ASSERT_TRUE(boot());
    tick();
    tick();
  }
  void tick() { d->update(false, false); }
  std::vector<uint8_t> chunk() {
    std::vector<uint8_t> out;
    ctx->engine()->getck(out, false);
    return out;
  }
};
