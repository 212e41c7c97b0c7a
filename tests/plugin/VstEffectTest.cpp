// The VST 2.4 effect base: dispatcher conventions, exception containment at
// every entry, bounded texts and speaker arrangements.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/plugin/VstEditor.h"
#include "engine/plugin/VstEffect.h"
#include "tests/plugin/VstRig.h"

namespace {

// Probe: records the virtual calls it gets; `raise` makes each throw.
class Probe : public VstEffect {
 public:
  // The base gets MiniHost's callback, so a MiniHost made beforehand answers what the effect asks;
  // without one the callback returns 0. The 4 becomes numParams. `log` is borrowed and must
  // outlive the Probe, because the destructor still writes to it.
  explicit Probe(std::vector<std::string>* log, bool raise = false)
      : VstEffect(&MiniHost::cb, 1, 4), log_(log), raise_(raise) {}
  // Written straight to the log and not through note(), since with `raise` note() would throw out
  // of a destructor and end the process.
  ~Probe() override { log_->push_back("destroyed"); }

  void open() override { note("open"); }
  void close() override { note("close"); }
  void suspend() override { note("suspend"); }
  void resume() override { note("resume"); }
  void processReplacing(float**, float**, int32_t) override { note("replacing"); }
  void processDoubleReplacing(double**, double**, int32_t) override { note("double"); }
  void process(float**, float**, int32_t) override { note("process"); }
  void setParameter(int32_t, float) override { note("setParameter"); }
  // The 0.5 differs from the 0 that a contained exception yields, so a test can tell a real answer
  // from a failed one.
  float getParameter(int32_t) override {
    note("getParameter");
    return 0.5f;
  }
  int32_t getGetTailSize() override {
    note("tail");
    return 12;
  }
  // Kept apart from the log, so that `log_` holds only the calls made on the effect and its
  // destruction.
  void fault(const char* where) noexcept override { faults.push_back(where); }
  std::vector<std::string> faults;

 private:
  // Records before throwing, so a call that fails still shows up in the log.
  void note(const char* what) {
    log_->push_back(what);
    if (raise_) throw std::runtime_error(what);
  }
  std::vector<std::string>* log_;
  bool raise_;
};

// The Probe is made with new because effClose destroys it; neither `p` nor `e` may be used after
// that call. The log belongs to the test and can still be read.
TEST(VstEffect, DispatcherConventions) {
  MiniHost host;
  std::vector<std::string> log;
  auto* p = new Probe(&log);
  AEffect* e = p->getAeffect();
  EXPECT_EQ(e->magic, vst::kMagic);
  EXPECT_EQ(e->object, p);
  EXPECT_EQ(e->numParams, 4);
  dispatch(e, vst::effMainsChanged, 0, 0);
  dispatch(e, vst::effMainsChanged, 0, 1);
  // Any value other than 0 counts as on, so 7 gives the second "resume" in the log.
  dispatch(e, vst::effMainsChanged, 0, 7);
  EXPECT_EQ(dispatch(e, vst::effSetProcessPrecision, 0, vst::kPrecision64), 1);
  EXPECT_EQ(dispatch(e, vst::effGetTailSize), 12);
  EXPECT_EQ(dispatch(e, 9999), 0);  // unknown opcode
  EXPECT_EQ(dispatch(e, vst::effClose), 1);
  // The precision request and the unknown opcode leave no entry, as they reach none of Probe's
  // overrides.
  EXPECT_EQ(log, (std::vector<std::string>{"suspend", "resume", "resume", "tail", "close", "destroyed"}));
}

TEST(VstEffect, EveryEntryContainsExceptions) {
  MiniHost host;
  std::vector<std::string> log;
  auto* p = new Probe(&log, true);
  AEffect* e = p->getAeffect();
  float f0[2] = {0, 0};
  double d0[2] = {0, 0};
  float* fp[2] = {f0, f0};
  double* dp[2] = {d0, d0};
  e->processReplacing(e, fp, fp, 2);
  e->processDoubleReplacing(e, dp, dp, 2);
  e->process(e, fp, fp, 2);
  e->setParameter(e, 0, 1.0f);
  // 0 and not Probe's 0.5: note() throws before the return is reached.
  EXPECT_EQ(e->getParameter(e, 0), 0.0f);
  EXPECT_EQ(dispatch(e, vst::effGetTailSize), 0);
  EXPECT_EQ(dispatch(e, vst::effMainsChanged, 0, 1), 0);
  // Has to be read before effClose, which destroys the Probe and its fault list. The last two
  // entries come from the tail and mains calls, both contained in the dispatcher.
  EXPECT_EQ(p->faults, (std::vector<std::string>{"processReplacing", "processDoubleReplacing", "process",
                                                 "setParameter", "getParameter", "dispatcher", "dispatcher"}));
  // A close that throws still destroys the effect.
  EXPECT_EQ(dispatch(e, vst::effClose), 1);
  EXPECT_EQ(log.back(), "destroyed");
}

TEST(VstEffect, HostRequests) {
  MiniHost host;
  host.rate = 88200;
  host.block = 64;
  std::vector<std::string> log;
  // Lives on the stack, so this test must not send effClose, which would delete it.
  Probe p(&log);
  EXPECT_EQ(p.updateSampleRate(), 88200.0f);
  EXPECT_EQ(p.updateBlockSize(), 64);
  host.rate = 0;  // a host without an answer leaves the values
  EXPECT_EQ(p.updateSampleRate(), 88200.0f);
  EXPECT_EQ(p.canHostDo("acceptIOChanges"), 1);
  // MiniHost says yes to "acceptIOChanges" only; other questions get 0.
  EXPECT_EQ(p.canHostDo("sizeWindow"), 0);
  host.timeinfo = false;
  EXPECT_EQ(p.getTimeInfo(vst::kTempoValid), nullptr);
  host.timeinfo = true;
  ASSERT_NE(p.getTimeInfo(vst::kTempoValid), nullptr);
  EXPECT_EQ(p.getTimeInfo(vst::kTempoValid)->tempo, 120.0);
  EXPECT_EQ(p.getCurrentProcessLevel(), 2);
  // Slots outside the host's parameters are set but never reported.
  for (const int32_t slot : {3, -1, 4, 127}) {
    // Emptied on each pass, so the check below proves exactly one setParameter per slot, also for
    // slots outside the range.
    log.clear();
    p.setParameterAutomated(slot, 0.25f);
    EXPECT_EQ(log, std::vector<std::string>{"setParameter"}) << slot;
  }
  // With 4 parameters the valid slots are 0 to 3. Of 3, -1, 4 and 127 only slot 3 is reported,
  // which leaves one entry after all four passes.
  EXPECT_EQ(host.automated(), (std::vector<std::pair<int32_t, float>>{{3, 0.25f}}));
  // Must come before ioChanged(): MiniHost copies initialDelay from the effect's record at the
  // moment of that request, and holds -1 until then.
  p.setInitialDelay(33);
  EXPECT_TRUE(p.ioChanged());
  EXPECT_EQ(host.ioDelay.load(), 33);
  p.noTail(true);
  EXPECT_EQ(p.getAeffect()->flags, vst::flagNoSoundInStop);
  p.noTail(false);
  EXPECT_EQ(p.getAeffect()->flags, 0);
}

TEST(VstEffect, TextsStopAtTheirLimit) {
  // Longer than the limits checked, yet with its terminator it fits the 256-byte buffer, so a copy
  // that ignored its limit would fail the test without overrunning `buf`.
  const std::string longText(200, 'x');
  for (int32_t k = 0; k < vst::textKinds; ++k) {
    const auto kind = static_cast<vst::TextKind>(k);
    SCOPED_TRACE(k);
    const std::size_t lim = static_cast<std::size_t>(vst::limit(kind));
    char buf[256];
    std::memset(buf, '#', sizeof buf);
    VstEffect::puttx(buf, longText.c_str(), kind);
    EXPECT_EQ(std::strlen(buf), lim);
    // The limit leaves out the terminator, which sits at index `lim`; a buffer therefore needs lim
    // + 1 bytes. The bytes behind it must keep their '#', so the rest is not padded.
    for (std::size_t i = lim + 1; i < sizeof buf; ++i) ASSERT_EQ(buf[i], '#') << i;
    std::memset(buf, '#', sizeof buf);
    VstEffect::puttx(buf, "ab", kind);
    EXPECT_STREQ(buf, "ab");
    // "ab" takes indexes 0 and 1 and its terminator index 2, so index 3 is the first byte that
    // must stay untouched.
    EXPECT_EQ(buf[3], '#');
    VstEffect::puttx(buf, nullptr, kind);
    EXPECT_STREQ(buf, "");
  }
  VstEffect::puttx(nullptr, "x", vst::textParam);  // no buffer: nothing
}

TEST(VstEffect, ArrangementsHoldAtLeastEightSpeakers) {
  for (int32_t n : {0, 1, 2, 4, 8, 12}) {
    SCOPED_TRACE(n);
    VstSpeakerArrangement* a = nullptr;
    VstEffect::allocateArrangement(&a, n);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->numChannels, n);
    // Room for the larger of n and 8: n = 2 is read up to 8 speakers, n = 12 up to 12, although
    // numChannels stays n.
    const int32_t room = n > 8 ? n : 8;
    for (int32_t i = 0; i < room; ++i) EXPECT_EQ(a->speakers[i].type, 0);  // readable, zeroed
    VstEffect::allocateArrangement(&a, 2);  // re-made in place
    EXPECT_EQ(a->numChannels, 2);
    VstEffect::deallocateArrangement(&a);
    EXPECT_EQ(a, nullptr);
  }
}

// The first four characters are packed with the first in the highest byte; later ones are ignored
// and absent ones count as 0. In the last check 0xC1 is the third character: sign-extended to
// 0xFFFFFFC1 and shifted by 8 it gives 0xFFFFC100, whose ones cover the bytes of "A" and "B".
TEST(VstEffect, UniqueIdFromText) {
  struct Case {
    const char* text;
    int32_t id;
  };
  for (const Case& c : {Case{"ABCD", 0x41424344}, Case{"ABCDEF", 0x41424344}, Case{"AB", 0x41420000},
                        Case{"", 0}, Case{"XXXX", 0x58585858}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CoreTvlg::uniqueId(c.text), c.id);
  }
  // Characters are signed bytes, sign-extended before they are OR-ed in.
  EXPECT_EQ(static_cast<uint32_t>(CoreTvlg::uniqueId("AB\xC1")), 0xFFFFC100u | 0x41420000u);
}

// EditorProbe: records the editor calls it gets; `raise` makes each throw.
class EditorProbe : public VstEditor {
 public:
  explicit EditorProbe(std::vector<std::string>* log, bool raise = false) : log_(log), raise_(raise) {
    rect_.right = 320;
    rect_.bottom = 200;
  }
  // note() comes first, so with `raise` the out pointer is never written here and the effect
  // itself has to clear it.
  bool getRect(ERect** rect) override {
    note("rect");
    *rect = &rect_;
    return true;
  }
  bool open(void* window) override {
    // The window is logged as a decimal number and never dereferenced, so tests may pass made-up
    // handles: 0x5a00 appears as 23040.
    note("open " + std::to_string(reinterpret_cast<uintptr_t>(window)));
    // A null window is refused and leaves the editor closed.
    open_ = window != nullptr;
    return open_;
  }
  void close() override {
    note("close");
    open_ = false;
  }
  void idle() override { note("idle"); }
  bool onKeyDown(int32_t c, int32_t v, int32_t m) override {
    note("down " + std::to_string(c) + " " + std::to_string(v) + " " + std::to_string(m));
    return true;
  }
  // Answers false where onKeyDown answers true, which shows that the effect passes the editor's
  // own answer on to the host.
  bool onKeyUp(int32_t c, int32_t v, int32_t m) override {
    note("up " + std::to_string(c) + " " + std::to_string(v) + " " + std::to_string(m));
    return false;
  }
  bool setKnobMode(int32_t mode) override {
    note("knob " + std::to_string(mode));
    return true;
  }
  bool isOpen() const override { return open_; }
  ERect rect_{};

 private:
  void note(const std::string& what) {
    log_->push_back(what);
    if (raise_) throw std::runtime_error(what);
  }
  std::vector<std::string>* log_;
  bool raise_;
  bool open_ = false;
};

// The host's editor calls, in the order a host makes them.
struct EditCall {
  int32_t op;
  int32_t index;
  VstIntPtr value;
  uintptr_t ptr;  // 1: the rectangle out pointer
  // Carries the key modifiers, which reach the editor as an integer: 2.0f arrives as 2.
  float opt;
  VstIntPtr answer;  // with the editor
  const char* seen;  // what the editor got
};
// For the key calls index, value and opt become the three arguments: 'a', 5 and 2.0f are seen as
// "down 97 5 2". The knob mode travels in value.
const EditCall kEditCalls[] = {
    {vst::effEditGetRect, 0, 0, 1, 0.0f, 1, "rect"},
    {vst::effEditOpen, 0, 0, 0x5a00, 0.0f, 1, "open 23040"},
    {vst::effEditIdle, 0, 0, 0, 0.0f, 1, "idle"},
    {vst::effEditKeyDown, 'a', 5, 0, 2.0f, 1, "down 97 5 2"},
    {vst::effEditKeyUp, 'a', 5, 0, 2.0f, 0, "up 97 5 2"},
    {vst::effSetEditKnobMode, 0, 2, 0, 0.0f, 1, "knob 2"},
    {vst::effEditClose, 0, 0, 0, 0.0f, 1, "close"},
};

// editcall: one call of the table; the rectangle pointer is written to `rect`.
VstIntPtr editcall(AEffect* e, const EditCall& c, ERect** rect) {
  // A `ptr` of 1 is only a marker, replaced by the address of the caller's `rect`; other values
  // are passed as they are, with 0 becoming null.
  void* ptr = c.ptr == 1 ? static_cast<void*>(rect) : reinterpret_cast<void*>(c.ptr);
  return e->dispatcher(e, c.op, c.index, c.value, ptr, c.opt);
}

TEST(VstEffect, EditorCallsReachTheEditorGiven) {
  MiniHost host;
  std::vector<std::string> log, edlog;
  Probe p(&log);
  AEffect* e = p.getAeffect();
  ERect* rect = nullptr;
  // No editor: every call answers 0 and the rectangle is none.
  for (const EditCall& c : kEditCalls) {
    SCOPED_TRACE(c.op);
    // A non-null filler, so the null check below proves that the effect cleared the pointer.
    rect = reinterpret_cast<ERect*>(0x1);
    EXPECT_EQ(editcall(e, c, &rect), 0);
    if (c.op == vst::effEditGetRect) {
      EXPECT_EQ(rect, nullptr);
    }
  }
  EXPECT_EQ(e->flags & vst::flagHasEditor, 0);

  EditorProbe ed(&edlog);
  p.setEditor(&ed);
  EXPECT_EQ(e->flags & vst::flagHasEditor, vst::flagHasEditor);
  for (const EditCall& c : kEditCalls) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(editcall(e, c, &rect), c.answer);
    // Stops the test before back() is called on an empty vector, which would be undefined.
    ASSERT_FALSE(edlog.empty());
    EXPECT_EQ(edlog.back(), c.seen);
  }
  EXPECT_EQ(rect, &ed.rect_);
  // One entry per table row: no call reached the editor twice.
  EXPECT_EQ(edlog.size(), std::size(kEditCalls));
  EXPECT_TRUE(p.faults.empty());

  p.setEditor(nullptr);
  EXPECT_EQ(e->flags & vst::flagHasEditor, 0);
  EXPECT_EQ(e->dispatcher(e, vst::effEditIdle, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(edlog.size(), std::size(kEditCalls));
}

TEST(VstEffect, EditorCallsContainTheirExceptions) {
  MiniHost host;
  std::vector<std::string> log, edlog;
  Probe p(&log);
  EditorProbe ed(&edlog, true);
  p.setEditor(&ed);
  AEffect* e = p.getAeffect();
  for (const EditCall& c : kEditCalls) {
    SCOPED_TRACE(c.op);
    ERect* rect = reinterpret_cast<ERect*>(0x1);
    EXPECT_EQ(editcall(e, c, &rect), 0);
    if (c.op == vst::effEditGetRect) {
      EXPECT_EQ(rect, nullptr) << "no rectangle from a failed call";
    }
  }
  // Each call did reach the editor, which logs before it throws; the zeros above are therefore
  // contained failures and not skipped calls.
  EXPECT_EQ(edlog.size(), std::size(kEditCalls));
  // Editor failures are reported as "editor", once per row, and not as "dispatcher".
  EXPECT_EQ(p.faults, std::vector<std::string>(std::size(kEditCalls), "editor"));
}

TEST(VstEffect, ClosingTheEffectClosesAnOpenEditorFirst) {
  MiniHost host;
  for (bool openFirst : {true, false}) {
    SCOPED_TRACE(openFirst);
    std::vector<std::string> log, edlog;
    auto* p = new Probe(&log);
    // The effect only borrows its editor: `ed` outlives effClose and is still asked isOpen()
    // afterwards.
    EditorProbe ed(&edlog);
    p->setEditor(&ed);
    AEffect* e = p->getAeffect();
    if (openFirst) {
      EXPECT_EQ(e->dispatcher(e, vst::effEditOpen, 0, 0, reinterpret_cast<void*>(7), 0.0f), 1);
    }
    // Marks where effClose begins. A "close" after it was caused by effClose; if the editor was
    // never opened, the mark stays last.
    edlog.push_back("|");
    EXPECT_EQ(e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(edlog.back(), openFirst ? "close" : "|");
    EXPECT_FALSE(ed.isOpen());
    EXPECT_EQ(log, (std::vector<std::string>{"close", "destroyed"}));
  }
}

TEST(VstEffect, EditGesturesReachTheHost) {
  MiniHost host;
  std::vector<std::string> log;
  Probe p(&log);
  // True comes from MiniHost, which answers 1 to both gesture requests and records them in order.
  EXPECT_TRUE(p.beginEdit(3));
  EXPECT_TRUE(p.endEdit(3));
  EXPECT_TRUE(p.beginEdit(0));
  EXPECT_EQ(host.gestures(), (std::vector<std::string>{"B3", "E3", "B0"}));
}

}  // namespace
