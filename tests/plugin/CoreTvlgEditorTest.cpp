// The effect's editor message interface: sizes, reads and writes of the
// numbered values, payloads of the wrong size, the parameter record's sets,
// the controller's services, and the notification fan-out to listeners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/plugin/VstRig.h"

namespace {

// SizeCase: what getms answers and writes as the size of a message without
// a buffer.
struct SizeCase {
  const char* label;
  int32_t id;
  int32_t flag;
  // The result is 0 where the message can be sized and 11 where the id or the flag is refused. A
  // refusal in these tables still writes a size, namely 0.
  int32_t result;
  int32_t size;
};

// The size starts at -1, a value no case expects, so a getms that leaves it unwritten fails the
// check. The expectations do not stop the loop, and the trace names the case that failed.
void expectSizes(CorePpwr& m, const std::vector<SizeCase>& cases) {
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.label);
    int32_t size = -1;
    EXPECT_EQ(m.getms(c.id, c.flag, 0, nullptr, &size), c.result);
    EXPECT_EQ(size, c.size);
  }
}

TEST(CoreTvlgEditor, MessageSizes) {
  // The ids 100100 to 100105 and 100107 lie inside the span 100000 to 100127 and still answer with
  // their own sizes, not with the 32 bytes of a parameter record. An empty block and an absent one
  // differ by the result alone: 100104 gives size 0 with result 0, 100200 gives size 0 with result
  // 11.
  const std::vector<SizeCase> cases = {
      {"key event", 100100, 0, 0, 48},        {"mouse", 100101, 0, 0, 12},
      {"controller block", 100102, 0, 0, 2640}, {"busy", 100103, 0, 0, 1},
      {"cells of an empty screen", 100104, 0, 0, 0}, {"display flag", 100105, 0, 0, 1},
      {"index-value request", 100107, 0, 0, 8}, {"first parameter", 100000, 0, 0, 32},
      {"last parameter", 100127, 0, 0, 32},   {"chosen item", 100400, 0, 0, 132},
      {"second chosen item", 100401, 0, 11, 0}, {"no popup heads", 100200, 0, 11, 0},
      {"below the range", 99999, 0, 11, 0},    {"flag 1", 100101, 1, 11, 0},
  };
  MiniHost host;
  FxRig rig;
  Fx fx(rig);
  expectSizes(fx.m(), cases);
}

TEST(CoreTvlgEditor, BlocksRoundTripAndNullBufferGivesTheSizeOnly) {
  MiniHost host;
  FxRig rig;
  Fx fx(rig);
  std::vector<uint8_t> block(2640);
  // The pattern repeats after 256 bytes and neighbours always differ (byte 36 is 252, byte 37 is
  // 259 - 256 = 3), so a block copied with a small shift would not compare equal.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(fx.m().setms(100102, 0, 0, block.data(), 2640), 0);
  std::vector<uint8_t> back(2640, 0);
  // The size goes both ways: the room in the buffer on the way in, the bytes written on the way
  // out. That is why it is set afresh before each read.
  int32_t size = 2640;
  EXPECT_EQ(fx.m().getms(100102, 0, 0, back.data(), &size), 0);
  EXPECT_EQ(size, 2640);
  EXPECT_EQ(back, block);
  // With no buffer the incoming size does not matter: 0 goes in and 2640 comes back.
  size = 0;
  EXPECT_EQ(fx.m().getms(100102, 0, 0, nullptr, &size), 0);
  EXPECT_EQ(size, 2640);
  // The value 5 shows that the byte is kept as it was sent; a flag reduced to 0 or 1 would fail
  // the read below.
  const uint8_t flag = 5;
  ASSERT_EQ(fx.m().setms(100105, 0, 0, &flag, 1), 0);
  uint8_t got = 0;
  size = 1;
  EXPECT_EQ(fx.m().getms(100105, 0, 0, &got, &size), 0);
  EXPECT_EQ(got, 5);
}

TEST(CoreTvlgEditor, PayloadsOfTheWrongSizeAreRefusedWhole) {
  struct Case {
    const char* label;
    int32_t id;
    int32_t size;
  };
  // Each row has a wrong size except the last: 132 is the right size for a choice, but this rig
  // has no menus, so the id itself is refused.
  const Case cases[] = {
      {"mouse of 13", 100101, 13},       {"mouse of 4", 100101, 4},
      {"controller block of 16", 100102, 16}, {"controller block of 4000", 100102, 4000},
      {"parameter of 31", 100007, 31},   {"parameter of 64", 100007, 64},
      {"cells of 8 as control 104", 100104, 8}, {"index request of 9", 100107, 9},
      {"negative size", 100101, -1},     {"chosen item without popups", 100400, 132},
  };
  MiniHost host;
  FxRig rig;
  Fx fx(rig);
  // The buffer is longer than the largest size claimed, 4000, so every positive size has real
  // bytes behind it. The fill is not zero, so a partly copied mouse block would show at the end.
  std::vector<uint8_t> big(4096, 0xAB);
  const auto before = rig.f0().calls().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(fx.m().setms(c.id, 0, 0, big.data(), c.size), 11);
  }
  // An equal call count shows that no refused payload got as far as the engine instance, not even
  // the parameter record that is one byte short.
  EXPECT_EQ(rig.f0().calls().size(), before);
  // The first byte starts as 1, so the read has to write over it. The mouse block must still be
  // zero, since the attempts with 13, 4 and -1 bytes may leave nothing behind.
  uint8_t mouse[12] = {1};
  int32_t size = sizeof mouse;
  ASSERT_EQ(fx.m().getms(100101, 0, 0, mouse, &size), 0);
  for (uint8_t b : mouse) EXPECT_EQ(b, 0);
}

TEST(CoreTvlgEditor, SetOnlyIdsCannotBeRead) {
  const int32_t ids[] = {100100, 100103, 100106, 100107, 100108};
  MiniHost host;
  FxRig rig;
  Fx fx(rig);
  for (int32_t id : ids) {
    SCOPED_TRACE(id);
    uint8_t buf[64];
    std::memset(buf, 0xCD, sizeof buf);
    int32_t size = sizeof buf;
    // 100100, 100103 and 100107 do tell their size when asked without a buffer, as the size table
    // shows. With a buffer the same ids answer 11.
    EXPECT_EQ(fx.m().getms(id, 0, 0, buf, &size), 11);
    // Bytes from the returned size onward must keep the fill value; bytes below that size are not
    // looked at.
    for (std::size_t i = static_cast<std::size_t>(size); i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0xCD) << i;
  }
}

TEST(CoreTvlgEditor, DisplayCellsAreRefreshedFromTheDisplayAtEveryRead) {
  MiniHost host;
  FxRig rig;
  rig.cells = 5;
  Fx fx(rig);
  LeastDsif& ds = leastof(fx.p->ctrl()->dsif());
  int32_t size = 0;
  ASSERT_EQ(fx.m().getms(100104, 0, 0, nullptr, &size), 0);
  // Five cells of one double each make 5 * 8 = 40 bytes.
  ASSERT_EQ(size, 40);
  struct Step {
    const char* label;
    int32_t cell;
    double value;
    std::vector<double> seen;
  };
  // The steps share one display and build on each other, so a row's expected cells include what
  // earlier rows drew. A cell number of -1 means draw nothing, and -1 as a value is a blank cell.
  // Cell 5 is the first one past a screen numbered 0 to 4.
  const Step steps[] = {
      {"empty screen", -1, 0.0, {-1, -1, -1, -1, -1}},
      {"first cell drawn", 0, 3.5, {3.5, -1, -1, -1, -1}},
      {"last cell drawn", 4, 12.0, {3.5, -1, -1, -1, 12.0}},
      {"last cell blanked again", 4, -1.0, {3.5, -1, -1, -1, -1}},
      {"cell past the screen", 5, 9.0, {3.5, -1, -1, -1, -1}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.label);
    if (s.cell >= 0) ds.putcl(s.cell, s.value);
    // There is room for six doubles (48 bytes) while the screen has five, so the sixth shows
    // whether the read stops at the cells or fills the room offered.
    std::vector<double> got(6, 99.0);
    size = 48;
    ASSERT_EQ(fx.m().getms(100104, 0, 0, got.data(), &size), 0);
    EXPECT_EQ(std::vector<double>(got.begin(), got.begin() + 5), s.seen);
    EXPECT_EQ(got[5], 99.0) << "nothing past the cells";
  }
}

// Copies the text with its ending zero as long as both fit; a text that fills the array is cut and
// stored without a zero.
CorePopi item(int32_t value, const std::string& text) {
  CorePopi i;
  i.value = value;
  std::memcpy(i.text, text.c_str(), std::min(text.size() + 1, sizeof i.text));
  return i;
}

TEST(CoreTvlgEditor, PopupHeadsItemsAndChoices) {
  MiniHost host;
  FxRig rig;
  rig.popups = 2;
  Fx fx(rig);
  LeastDsif& ds = leastof(fx.p->ctrl()->dsif());
  ASSERT_EQ(fx.p->popups(), 2);
  // Menu 0 is left empty on purpose: the size table and the refused choice below both need a menu
  // without items.
  ASSERT_TRUE(ds.popfl(1, {item(10, "first"), item(20, "second"), item(30, "third")}));
  EXPECT_FALSE(ds.popfl(2, {item(1, "x")})) << "no third menu";

  // Heads are 100200 plus the menu, item lists 100300 plus the menu, choices 100400 plus the menu.
  // Three items of 132 bytes make 396. Choice 1 cannot be sized, yet it can be set further down.
  expectSizes(fx.m(), {
                            {"head 0", 100200, 0, 0, 20},
                            {"head 1", 100201, 0, 0, 20},
                            {"no head 2", 100202, 0, 11, 0},
                            {"menu 0 without items", 100300, 0, 0, 0},
                            {"menu 1 of three items", 100301, 0, 0, 396},
                            {"no menu 2", 100302, 0, 11, 0},
                            {"choice 0", 100400, 0, 0, 132},
                            {"choice 1 has no size", 100401, 0, 11, 0},
                        });

  uint8_t head[20];
  for (int i = 0; i < 20; ++i) head[i] = static_cast<uint8_t>(i + 1);
  ASSERT_EQ(fx.m().setms(100201, 0, 0, head, 20), 0);
  // This refused write comes between the good one and the read back, so the comparison also shows
  // that it changed nothing in the stored head.
  EXPECT_EQ(fx.m().setms(100201, 0, 0, head, 19), 11) << "a head of 19 bytes";
  uint8_t back[20] = {};
  int32_t size = sizeof back;
  ASSERT_EQ(fx.m().getms(100201, 0, 0, back, &size), 0);
  EXPECT_EQ(std::memcmp(back, head, 20), 0);

  CorePopi items[3];
  size = sizeof items;
  ASSERT_EQ(fx.m().getms(100301, 0, 0, items, &size), 0);
  EXPECT_EQ(items[2].value, 30);
  EXPECT_STREQ(items[1].text, "second");

  // Choosing an item: a menu without items refuses, a chosen text is read
  // within its 128 bytes and handed to the slot step with its menu.
  CorePopi chosen = item(77, "");
  // All the characters are filled with no ending zero, so the reader has to stop by itself. The
  // slot step then receives 127 of them.
  std::memset(chosen.text, 'k', sizeof chosen.text);
  EXPECT_EQ(fx.m().setms(100400, 0, 0, &chosen, 132), 11) << "menu 0 has no items";
  EXPECT_EQ(fx.m().setms(100401, 0, 0, &chosen, 131), 11) << "a choice of 131 bytes";
  ASSERT_EQ(fx.m().setms(100401, 0, 0, &chosen, 132), 0);
  // The two refused choices came first, so a count of 1 shows that they made no slot step.
  const auto steps = leastof(fx.p->ctrl()->dsif()).slots();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(std::string(steps[0].first.text()), std::string(127, 'k'));
  EXPECT_EQ(steps[0].second, 1);
  size = sizeof items;
  ASSERT_EQ(fx.m().getms(100301, 0, 0, items, &size), 0);
  EXPECT_EQ(items[0].value, 77) << "the choice went over item 0";
  EXPECT_STREQ(items[1].text, "second");
}

TEST(CoreTvlgEditor, WithMoreThanAHundredMenusTheHeadsTakeTheOverlap) {
  MiniHost host;
  FxRig rig;
  // Menus are numbered 0 to 100, so the last head has the id 100200 + 100 = 100300, which is also
  // the id of menu 0's item list.
  rig.popups = 101;
  Fx fx(rig);
  int32_t size = 0;
  EXPECT_EQ(fx.m().getms(100300, 0, 0, nullptr, &size), 0);
  EXPECT_EQ(size, 20) << "100300 is the head of menu 100";
  uint8_t head[20] = {9};
  EXPECT_EQ(fx.m().setms(100300, 0, 0, head, 20), 0);
}

struct Rec {
  // A set record keeps the touch flag in byte 1, the value's flag in byte 2 with the value in
  // bytes 8 to 15, and the host value's flag in byte 16 with the value in bytes 24 to 31. The
  // doubles are copied in bytewise because a byte array need not be aligned for them.
  uint8_t b[32] = {};
  Rec(uint8_t touch, uint8_t has, double v, uint8_t hhas, double hv) {
    b[1] = touch;
    b[2] = has;
    std::memcpy(b + 8, &v, 8);
    b[16] = hhas;
    std::memcpy(b + 24, &hv, 8);
  }
};

TEST(CoreTvlgEditor, ParameterRecordSetsInOrder) {
  struct Case {
    const char* label;
    Rec rec;
    std::vector<int32_t> codes;
  };
  // Values are stored in every record, but one whose flag is 0 must cause no set: the last row
  // carries 0.5 and expects no call.
  const Case cases[] = {
      {"value and touch", Rec(1, 1, 0.5, 0, 0.0), {235, 83}},
      {"value, touch and host value", Rec(1, 1, 0.5, 1, 0.25), {235, 83, 155}},
      {"touch only", Rec(1, 0, 0.5, 0, 0.0), {83}},
      {"nothing present", Rec(0, 0, 0.5, 0, 0.0), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MiniHost host;
    FxRig rig;
    Fx fx(rig);
    // Opening the effect makes engine calls of its own, so the search begins after them.
    const auto from = rig.f0().calls().size();
    ASSERT_EQ(fx.m().setms(100007, 0, 0, c.rec.b, 32), 0);
    std::vector<int32_t> seen;
    const auto all = rig.f0().calls();
    for (std::size_t i = from; i < all.size(); ++i) {
      const auto& k = all[i];
      if (k.code != 235 && k.code != 83 && k.code != 155) continue;
      seen.push_back(k.code);
      // Code 83 carries the control number as its value and has no index. Codes 235 and 155 carry
      // the number, 100007 - 100000 = 7, in the index.
      if (k.code == 83) {
        EXPECT_EQ(k.value, 7);
        EXPECT_FALSE(k.indexed);
      } else {
        EXPECT_EQ(k.ix.index, 7);
        EXPECT_EQ(k.ix.sub, -1);
        EXPECT_EQ(k.value, k.code == 235 ? 0.5 : 0.25);
      }
    }
    EXPECT_EQ(seen, c.codes);
  }
}

TEST(CoreTvlgEditor, ParameterRecordGet) {
  MiniHost host;
  FxRig rig;
  rig.f0().per[{235, 9}] = 0.625;
  rig.f0().bln[154] = true;
  Fx fx(rig);
  uint8_t rec[32];
  // The fill differs from 1, so the first byte of the record must really have been written.
  std::memset(rec, 0xEE, sizeof rec);
  int32_t size = sizeof rec;
  ASSERT_EQ(fx.m().getms(100009, 0, 0, rec, &size), 0);
  EXPECT_EQ(size, 32);
  double v = 0;
  std::memcpy(&v, rec + 8, 8);
  EXPECT_EQ(rec[0], 1);
  EXPECT_EQ(v, 0.625);
}

TEST(CoreTvlgEditor, ControllerServices) {
  MiniHost host;
  FxRig rig;
  Fx fx(rig);
  CtrlBase& ctrl = *fx.p->ctrl();
  const uint8_t on = 1, off = 0;
  // The busy state is a count: two ons and one off leave 1. The second off brings it to 0, and the
  // third must not take it to -1.
  fx.m().setms(100103, 0, 0, &on, 1);
  fx.m().setms(100103, 0, 0, &on, 1);
  fx.m().setms(100103, 0, 0, &off, 1);
  EXPECT_EQ(ctrl.busy(), 1);
  fx.m().setms(100103, 0, 0, &off, 1);
  fx.m().setms(100103, 0, 0, &off, 1);
  EXPECT_EQ(ctrl.busy(), 0);

  uint8_t req[8] = {};
  const int16_t index = 3;
  const int32_t value = 42;
  // The request holds a 16-bit index at byte 0 and a 32-bit value at byte 4. Bytes 2 and 3 stay
  // zero.
  std::memcpy(req, &index, 2);
  std::memcpy(req + 4, &value, 4);
  ASSERT_EQ(fx.m().setms(100107, 0, 0, req, 8), 0);
  const auto s = sets(rig.f0(), "setbi", 178);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].value, 42);
  EXPECT_EQ(s[0].ix.index, 3);
  EXPECT_EQ(s[0].ix.sub, -1);

  // A key event is put on the context's queue, so its effect shows as one more entry there. The
  // count is taken first because the queue need not be empty.
  const int32_t queued = fx.p->pctx()->queue()->count();
  uint8_t key[48] = {};
  key[0] = 9;
  ASSERT_EQ(fx.m().setms(100100, 0, 0, key, 48), 0);
  EXPECT_EQ(fx.p->pctx()->queue()->count(), queued + 1);
}

TEST(CoreTvlgEditor, ClosedEffectAnswersTwelve) {
  MiniHost host;
  FxRig rig;
  CoreTvlg* p = rig.effect();
  p->close();
  const uint8_t on = 1;
  EXPECT_EQ(p->setms(100103, 0, 0, &on, 1), 12);
  uint8_t buf[2640];
  int32_t size = sizeof buf;
  EXPECT_EQ(p->getms(100102, 0, 0, buf, &size), 12);
  // An effect that is closed leaves the size alone, unlike a refusal with 11, which sets it to 0.
  EXPECT_EQ(size, 2640);
  dispatch(p->getAeffect(), vst::effClose);
}

TEST(CoreTvlgEditor, ServicesReachTheHost) {
  MiniHost host;
  FxRig rig;
  Fx fx(rig);
  dispatch(fx.e, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  EXPECT_EQ(fx.m().getsr(), 44100.0);
  EXPECT_EQ(fx.m().ifver(), 10.0f);
  host.clear();
  fx.m().autom(2, 0.5f);
  const auto a = host.automated();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].first, 2);
  EXPECT_EQ(a[0].second, 0.5f);
}

CoreLreg link(CoreLque* q, uint64_t cookie, int32_t kind, int32_t key) {
  CoreLreg r;
  r.listener = q;
  r.cookie = cookie;
  r.kind = kind;
  r.key = key;
  // The cookie's low byte is repeated in the rest bytes, which lets the test see that they travel
  // with the notification.
  r.rest[0] = static_cast<uint8_t>(cookie);
  return r;
}

TEST(CoreTvlgEditor, NotificationsReachTheListenersOfTheirKey) {
  CorePpwr m;
  CoreLque a, b, c;
  m.regln(link(&a, 11, 3, 100105));
  m.regln(link(&b, 22, 3, 100105));
  m.regln(link(&c, 33, 3, 100102));
  m.regln(link(&a, 44, 0, 100105));  // a parameter link is not notified
  m.notfy(100105);
  // Taking the events also empties the queue: after the second notification b holds one event, not
  // two.
  const auto ea = a.take(), eb = b.take(), ec = c.take();
  ASSERT_EQ(ea.size(), 1u);
  ASSERT_EQ(eb.size(), 1u);
  EXPECT_TRUE(ec.empty());
  EXPECT_EQ(ea[0].cookie, 11u);
  EXPECT_EQ(ea[0].rest[0], 11);
  EXPECT_EQ(ea[0].value, 0.0);
  EXPECT_EQ(eb[0].cookie, 22u);
  EXPECT_EQ(eb[0].key, 100105);

  // Both of a's links go, the one with cookie 11 and the parameter link 44. The links of b and c
  // stay.
  m.rmlsn(&a);
  EXPECT_EQ(m.links(true).size(), 2u);
  EXPECT_TRUE(m.links(false).empty());
  m.notfy(100105);
  EXPECT_TRUE(a.take().empty());
  EXPECT_EQ(b.take().size(), 1u);
}

TEST(CoreTvlgEditor, BaseServesNothing) {
  CorePpwr m;
  int32_t size = 9;
  uint8_t buf[32];
  EXPECT_EQ(m.getms(100101, 0, 0, buf, &size), 11);
  // The size goes from 9 to 0, so the base writes it even when it refuses.
  EXPECT_EQ(size, 0);
  EXPECT_EQ(m.setms(100101, 0, 0, buf, 12), 11);
  EXPECT_EQ(m.getsr(), 0.0);
}

// LogEditor: the host's editor calls as text; opens on any window.
struct LogEditor : VstEditor {
  // The log is borrowed from the test and also written by EditCtrl through its editor, which puts
  // the calls of both into one ordered list.
  std::vector<std::string>* log;
  bool opened = false;
  explicit LogEditor(std::vector<std::string>* l) : log(l) {}
  bool getRect(ERect** r) override {
    log->push_back("rect");
    *r = nullptr;
    return false;
  }
  bool open(void*) override {
    log->push_back("open");
    return opened = true;
  }
  void close() override {
    log->push_back("editor close");
    opened = false;
  }
  void idle() override { log->push_back("idle"); }
  bool isOpen() const override { return opened; }
};

// EditCtrl: the least controller with an editor.
struct EditCtrl : LeastCtrl {
  EditCtrl(const CtrlArgs& a, LogEditor* ed) : LeastCtrl(a), ed_(ed) {}
  VstEditor* vsted() noexcept override { return ed_; }
  void close() override {
    // Written through the editor before the base closes, so the editor object has to outlive the
    // controller.
    ed_->log->push_back("controller close");
    LeastCtrl::close();
  }
  LogEditor* ed_;
};

TEST(CoreTvlgEditor, TheControllersEditorTakesTheHostsEditorCallsUntilClose) {
  MiniHost host;
  FxRig rig;
  std::vector<std::string> log;
  LogEditor ed(&log);
  PctxMake m = rig.make();
  // Replaces the rig's controller maker. The lambda refers to the editor on the test's stack,
  // which is declared before the effect and outlives it.
  m.control = [&ed](const CtrlArgs& a) { return CoreHndl<CtrlBase>(new EditCtrl(a, &ed)); };
  auto* p = new CoreTvlg(&MiniHost::cb, nullptr, m, 1);
  AEffect* e = p->getAeffect();
  EXPECT_EQ(e->flags & vst::flagHasEditor, vst::flagHasEditor);
  ERect* r = nullptr;
  EXPECT_EQ(dispatch(e, vst::effEditGetRect, 0, 0, &r), 0);
  // The window value is no real window. LogEditor ignores its argument, so nothing reads through
  // it.
  EXPECT_EQ(dispatch(e, vst::effEditOpen, 0, 0, reinterpret_cast<void*>(0x400001)), 1);
  EXPECT_EQ(dispatch(e, vst::effEditIdle), 1);
  // Released with its editor open: the window goes first, then the
  // controller, with the editor no longer reachable.
  EXPECT_EQ(dispatch(e, vst::effClose), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"rect", "open", "idle", "editor close", "controller close"}));
}

TEST(CoreTvlgEditor, WithoutAnEditorTheEffectHasNone) {
  MiniHost host;
  FxRig rig;
  Fx fx(rig);
  EXPECT_EQ(fx.e->flags & vst::flagHasEditor, 0);
  EXPECT_EQ(dispatch(fx.e, vst::effEditOpen, 0, 0, reinterpret_cast<void*>(0x400001)), 0);
}

}  // namespace
