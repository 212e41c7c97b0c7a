// Edit fields and their list (keys taken from the event queue, drawing,
// message 100105 to the effect), page menus and the pages' shared controls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/panel/CoreFlst.h"
#include "engine/panel/CorePgmn.h"
#include "engine/panel/DsifBase.h"
#include "tests/panel/PanelRig.h"
#include "tests/plugin/VstRig.h"
#include "tests/support/FakeEngine.h"

namespace {

// keys: queues each byte of `k` as a key event.
void keys(CoreEvtq& q, const std::string& k) {
  for (char c : k) {
    EvtqRec r;
    r.kind = 1;
    // Only the first byte of the value is written, so the character's bits arrive unchanged,
    // without the sign extension that a plain conversion of a char could add.
    std::memcpy(&r.value, &c, 1);
    q.push(r);
  }
}

// Members are initialised in the order they are declared: the screen needs the clock, and the list
// takes the screen and the queue, so the list has to stay last.
struct FieldRig {
  TestClock clock;
  CoreHndl<CoreScrn> s = screen(clock);
  CoreHndl<CoreEvtq> q{new CoreEvtq()};
  CoreFlst list;
  explicit FieldRig(CorePpwr* effect = nullptr) : list(s, q, effect) {}
  // one: a list of one field placed at (10, 2) of width 4.
  CoreEfld& one(int16_t type, bool clear, const char* text) {
    list.build(1);
    // The reference handed back relies on the list holding its field, so it must not outlive the
    // rig.
    CoreEfld& f = *list.field(0);
    f.place(10, 2, 4, clear, type);
    f.settx(text);
    return f;
  }
  // tick: a press (when given), then the keys, then the pump.
  void tick(int16_t x, int16_t y, const std::string& k) {
    // The press goes first because it starts the edit that the keys are meant for. (0, 0) counts
    // as no press, so tick(0, 0, k) feeds keys to an edit already under way.
    list.touch(x, y, true);
    keys(*q, k);
    list.pumpk();
  }
};

TEST(CoreEfld, EditingByKeys) {
  struct Case {
    const char* label;
    int16_t type;
    bool clear;
    const char* start;
    int16_t pressx;
    std::string keys;
    bool editing;
    const char* text;
    const char* drawn;  // the field's four cells after the pump
  };
  const std::string enter(1, '\r');
  // The press column sets the cursor: 12 on a field at 10 gives position 2, so "xyz" on "abcd"
  // writes x at 2 and y at 3, which ends the edit before z. In the text fields '-' switches to
  // inserting, '#' is End, '$' is Home and an apostrophe is Right. While an edit is open, blanks
  // are drawn as dots, hence text "125 " but cells "125.".
  const std::vector<Case> cases = {
      {"clear-on-edit integer", 1, true, "7", 11, "12" + enter, false, "12", "12  "},
      {"a typed zero", 1, true, "7", 11, "0" + enter, false, "0 ", "0   "},
      {"an integer field ignores letters", 1, false, "5", 10, "a9" + enter, false, "9", "9   "},
      {"decimal: n types a minus and a comma a point", 2, true, "1", 10, "n1,5" + enter, false, "-1.5", "-1.5"},
      {"decimal: Delete removes at the cursor", 2, false, "1.25", 11, ".", true, "125 ", "125."},
      {"Backspace", 0, false, "abcd", 12, "\b", true, "acd ", "acd."},
      {"insert in a full text field is refused", 0, false, "abcd", 10, "-x" + enter, false, "abcd", "abcd"},
      {"insert in a field with room", 0, false, "abc", 10, "-x" + enter, false, "xabc", "xabc"},
      {"overwrite replaces, '_' stores '-'", 0, false, "abcd", 10, "x_" + enter, false, "x-cd", "x-cd"},
      {"the last position ends the edit", 0, false, "abcd", 12, "xyz", false, "abxy", "abxy"},
      {"End on blanks leaves the cursor at 0", 0, true, "ab", 12, "#q" + enter, false, "q   ", "q   "},
      {"Home and Right", 0, false, "abcd", 12, "$'z" + enter, false, "azcd", "azcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh rig for each case keeps an open edit or a leftover key from reaching the next one.
    FieldRig r;
    CoreEfld& f = r.one(c.type, c.clear, c.start);
    r.tick(c.pressx, 2, c.keys);
    EXPECT_EQ(f.editing(), c.editing);
    EXPECT_EQ(std::string(f.text().text()), c.text);
    EXPECT_EQ(rowtext(*r.s, 10, 2, 4), c.drawn);
  }
}

TEST(CoreEfld, TakvlReportsANewValueOnce) {
  FieldRig r;
  CoreEfld& f = r.one(1, true, "7");
  // With clear-on-edit set, the press alone empties the field, before a key arrives.
  r.tick(11, 2, "");
  EXPECT_TRUE(f.editing());
  EXPECT_EQ(rowtext(*r.s, 10, 2, 4), "....") << "an emptied field shows dots";
  EXPECT_FALSE(f.takvl()) << "nothing while editing";
  r.tick(0, 0, "12\r");
  // The first call after the edit consumes the report, so the second answers false although the
  // value is still 12.
  EXPECT_TRUE(f.takvl());
  EXPECT_FALSE(f.takvl());
  EXPECT_EQ(f.getin(), 12);
  EXPECT_EQ(std::string(nmcopy(f).text()), "12");
}

TEST(CoreEfld, PressesStartAndEndEdits) {
  FieldRig r;
  CoreEfld& f = r.one(0, false, "abc");
  r.tick(11, 2, "");
  ASSERT_TRUE(f.editing());
  EXPECT_EQ(f.cursor(), 1);
  EXPECT_EQ(r.list.current(), 0);
  // A press outside the field ends the edit inside touch itself; no pump is needed.
  r.list.touch(30, 5, true);
  EXPECT_FALSE(f.editing());
  EXPECT_EQ(std::string(f.text().text()), "abc") << "no keystroke: the committed text";
  r.list.touch(0, 0, true);
  EXPECT_FALSE(f.editing()) << "(0, 0) is no press";
  r.list.touch(11, 2, false);
  EXPECT_FALSE(f.editing()) << "not pressed";
  f.hidef(true);
  r.list.touch(11, 2, true);
  EXPECT_FALSE(f.editing()) << "hidden";
  f.hidef(false);
  // The hit rectangle moves on its own while the field is still drawn at (10, 2). It now covers
  // columns 30 to 33 and rows 5 and 6, so (33, 6) is its last cell and gives cursor 33 - 30 = 3.
  f.hitat(30, 5);
  r.list.touch(33, 6, true);
  EXPECT_TRUE(f.editing()) << "the 4 x 2 hit rectangle";
  EXPECT_EQ(f.cursor(), 3);
}

TEST(CoreEfld, FieldsThatDrawNothing) {
  // A text of exactly "0" leaves the cells untouched, unlike the "0 " that a typed zero leaves in
  // an integer field.
  for (int k = 0; k < 2; ++k) {
    FieldRig r;
    CoreEfld& f = r.one(0, false, k == 0 ? "0" : "abc");
    if (k == 1) f.hidef(true);
    r.list.pumpk();
    EXPECT_EQ(r.s->cell(10, 2), CoreCell{}) << k;
  }
  // A field of width 0 takes no press and no key, whatever its hit
  // rectangle says.
  FieldRig r;
  CoreEfld& f = r.one(0, false, "ab");
  f.place(10, 2, 0, false, 0);
  f.hitat(10, 2);
  r.tick(11, 2, "xyz");
  EXPECT_FALSE(f.editing());
  // Calling keyin directly passes by the list and the queue, so the field itself has to refuse the
  // keys.
  f.keyin("xyz");
  EXPECT_EQ(std::string(f.text().text()), "ab");
}

TEST(CoreFlst, CaptureMessageReachesTheEffect) {
  MiniHost host;
  FxRig rig;
  Fx fx(rig);
  // Declared after the effect it points to, so that the list is destroyed first.
  FieldRig r(fx.p);
  r.one(0, false, "ab");
  const auto flag = [&] {
    // Starting from 9 shows up an answer that was never written, since neither 0 nor 1 would
    // match.
    uint8_t b = 9;
    int32_t size = 1;
    EXPECT_EQ(fx.m().getms(100105, 0, 0, &b, &size), 0);
    return static_cast<int>(b);
  };
  r.tick(10, 2, "");
  EXPECT_EQ(flag(), 1);
  EXPECT_TRUE(r.list.capture());
  r.tick(0, 0, "\r");
  EXPECT_EQ(flag(), 0) << "the edit ended";
  EXPECT_FALSE(r.list.capture());
  r.tick(10, 2, "");
  // The release must come from touch alone, as no pump runs between the press and the check.
  r.list.touch(40, 9, true);
  EXPECT_EQ(flag(), 0) << "a press that hits nothing";
}

TEST(CoreFlst, KeysOfOtherKindsStayQueued) {
  FieldRig r;
  r.one(0, true, "ab");
  r.list.touch(10, 2, true);
  EvtqRec other;
  other.kind = 2;
  // Queued ahead of the keys, so the pump has to pass over this record to reach "xy" and still
  // leave it in place.
  r.q->push(other);
  keys(*r.q, "xy");
  r.list.pumpk();
  EXPECT_EQ(std::string(r.list.field(0)->text().text()), "xy  ");
  EXPECT_EQ(r.q->count(), 1);
  EXPECT_FALSE(r.list.field(1).valid());
  EXPECT_FALSE(r.list.field(-1).valid());
}

TEST(CorePgmn, PositionsBeforeAndAfterAScroll) {
  // Reads all six menu positions and adds "*" where the attribute comes back 0, the marked page.
  const auto shown = [](CorePgmn& m) {
    std::vector<std::string> out;
    for (int16_t p = 0; p < 6; ++p) {
      CoreStrg t;
      uint8_t a = 9;
      m.pages(p, t, a);
      out.push_back(std::string(t.text()) + (a != 0 ? "" : "*"));
    }
    return out;
  };
  CorePgmn five;
  for (int16_t i = 0; i < 5; ++i) five.apend(i, CoreStrg(("P" + std::to_string(i)).c_str()));
  five.mark(2);
  const std::vector<std::string> want5 = {"P0", "P1", "P2*", "P3", "P4", " "};
  EXPECT_EQ(shown(five), want5);
  // Five pages fit without scrolling, so the request changes nothing.
  five.scrol(true);
  EXPECT_EQ(shown(five), want5);

  CorePgmn seven;
  for (int16_t i = 0; i < 7; ++i) seven.apend(i, CoreStrg(("P" + std::to_string(i)).c_str()));
  seven.scrol(false);
  EXPECT_EQ(shown(seven), (std::vector<std::string>{"P0", "P1", "P2", "P3", "P4", "  More> "}));
  // With top at 1, position p shows page p + 1: position 1 gives P2 and position 5 gives P6, while
  // "<More" takes the place of P1. A further scroll stays at 1 because the last page is already in
  // view.
  seven.scrol(true);
  EXPECT_EQ(shown(seven), (std::vector<std::string>{"  <More ", "P2", "P3", "P4", "P5", "P6"}));
  seven.scrol(true);
  EXPECT_EQ(seven.top(), 1);
  seven.scrol(false);
  EXPECT_EQ(seven.top(), 0);
}

TEST(DsifBase, ButtonsAndToggles) {
  TestClock clock;
  auto s = screen(clock);
  DsifBase d(CoreHndl<CoreEnln>(), s, nullptr);
  // The label has eight characters, so the button covers columns 50 to 57: 57 hits and 58 misses.
  EXPECT_TRUE(d.buttn(50, 1, " RELOAD ", 57, 1));
  EXPECT_EQ(s->cell(51, 1), (CoreCell{0, 'R', 0})) << "pressed: area 0";
  EXPECT_FALSE(d.buttn(50, 1, " RELOAD ", 58, 1));
  EXPECT_EQ(s->cell(51, 1), (CoreCell{1, 'R', 0}));
  EXPECT_FALSE(d.buttn(50, 1, " RELOAD ", 55, 2));
  EXPECT_FALSE(d.buttn(50, 1, "", 50, 1)) << "an empty label never hits";
  EXPECT_TRUE(d.buttn(0, 0, "X", 0, 0)) << "(0, 0) on a button at column 0 of row 0";

  // The six-letter label is drawn with a cell on either side, so the toggle also spans columns 50
  // to 57, and the mark cell at 50 takes presses too.
  EXPECT_TRUE(d.toggl(50, 3, "BYPASS", "PROCSS", false, 57, 3));
  EXPECT_FALSE(d.toggl(50, 3, "BYPASS", "PROCSS", false, 58, 3));
  EXPECT_EQ(rowtext(*s, 50, 3, 8), " BYPASS ");
  EXPECT_EQ(s->cell(51, 3).area, 1);
  EXPECT_TRUE(d.toggl(50, 3, "BYPASS", "PROCSS", true, 50, 3));
  EXPECT_EQ(rowtext(*s, 50, 3, 8), ".PROCSS ");
  EXPECT_EQ(s->cell(50, 3), (CoreCell{0, '.', 1})) << "the mark blinks when on";
}

TEST(DsifBase, ProgramNumbersActionsAndPrm) {
  FakeEngine f(2);
  TestClock clock;
  CoreHndl<CoreEnln> link = DsifBase::mklink(f.engine, true);
  DsifBase d(link, screen(clock), nullptr);
  EXPECT_EQ(link->sel(), 0);
  // The second argument moves the list start and the third the selected program, each leaving the
  // other alone. 1234 splits into 12 * 100 + 34.
  d.setpg(1234, true, false);
  EXPECT_EQ(d.bank(), 12);
  EXPECT_EQ(d.number(), 34);
  EXPECT_EQ(d.liststart(), 1234);
  EXPECT_EQ(d.selprog(), 0);
  d.setpg(-5, false, true);
  EXPECT_EQ(d.bank(), 0);
  // Division truncates towards zero, so -5 gives bank 0 and remainder -5.
  EXPECT_EQ(d.number(), -5);
  EXPECT_EQ(d.liststart(), 1234);
  EXPECT_EQ(d.selprog(), -5);

  link->setbh(305, 1, nullptr);
  // Cleared after the setting above, so that the log holds only the calls made by actat and evprm.
  f.clear();
  CoreCidx ix{3, -1};
  // One action becomes two settings in a fixed order, the name with its index under 223 and then
  // the value under 224.
  d.actat("ACTION", "LOAD", &ix);
  d.evprm();
  const auto log = f.log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].op, FakeOp::setbs);
  EXPECT_EQ(log[0].code, 223);
  EXPECT_EQ(log[0].text, "ACTION");
  EXPECT_EQ(log[0].index, 3);
  EXPECT_EQ(log[1].code, 224);
  EXPECT_EQ(log[1].text, "LOAD");
  EXPECT_EQ(log[2].op, FakeOp::setbv);
  EXPECT_EQ(log[2].code, 403);
  for (const FakeCall& c : log) EXPECT_EQ(c.inst, 1);
}

TEST(DsifBase, DragFollowsThePointer) {
  TestClock clock;
  DsifBase none(CoreHndl<CoreEnln>(), screen(clock), nullptr);
  int32_t lx = 5, ly = 5;
  EXPECT_EQ(none.dragv(0.3, lx, ly), 0.3) << "no effect";
  MiniHost host;
  FxRig rig;
  Fx fx(rig);
  DsifBase d(CoreHndl<CoreEnln>(), screen(clock), fx.p);
  // The lambda hides the helper of the same name, hence the leading "::". A failed ASSERT leaves
  // only the lambda, not the test.
  const auto pointer = [&](int32_t x, int32_t y) { ASSERT_EQ(::pointer(fx.m(), x, y), 0); };
  pointer(200, 40);
  lx = 100;
  ly = 50;
  // Moving 100 to the right and 10 up adds 0.24. The call also stores the new position in lx and
  // ly, so the next drag is measured from (200, 40).
  EXPECT_NEAR(d.dragv(0.5, lx, ly), 0.74, 1e-12);
  EXPECT_EQ(lx, 200);
  EXPECT_EQ(ly, 40);
  pointer(200, 0);
  EXPECT_EQ(d.dragv(0.74, lx, ly), 1.0) << "clamped";
}

}  // namespace
