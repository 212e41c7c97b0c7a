// The effect in a scripted host over an engine object of scripted instances:
// what the host sees after open, the transport calls, MIDI, speaker
// arrangements, parameters with and without the skin's map, the automation
// refresh, programs, chunks, names, and the failure path.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <functional>
#include <string>
#include <vector>

#include "tests/plugin/VstRig.h"
#include "tests/runtime/LogCapture.h"

namespace {

// Gives the calls of one method and code made since position from, in the order they were made.
// Tests note the number of calls, act, and then ask here, which keeps the calls made during open
// out of the count. A position at the end gives an empty list.
std::vector<InstanceFake::Call> after(const InstanceFake& f, std::size_t from, const std::string& sw, int32_t code) {
  std::vector<InstanceFake::Call> v;
  const auto all = f.calls();
  for (std::size_t i = from; i < all.size(); ++i)
    if (all[i].sw == sw && all[i].code == code) v.push_back(all[i]);
  return v;
}

TEST(CoreTvlgIdentity, HostSeesTheEngineSettingsAfterOpen) {
  struct Case {
    const char* label;
    std::function<void(InstanceFake&)> script;
    std::function<void(const AEffect&)> check;
  };
  // The id packs the text's first character into the highest byte: "ABCD" becomes 0x41424344 and
  // "AB" 0x41420000. Setting 356 is 6 in the bool 256 row to show that the bool wins. The counts
  // are sums: 22 + 10 = 32 parameters and 5 + 1 = 6 programs.
  const Case cases[] = {
      {"unique id from text 77", [](InstanceFake& f) { f.txt[77] = "ABCD"; },
       [](const AEffect& e) { EXPECT_EQ(e.uniqueID, 0x41424344); }},
      {"text 77 \"0\" takes the default text", [](InstanceFake& f) { f.txt[77] = "0"; },
       [](const AEffect& e) { EXPECT_EQ(e.uniqueID, CoreTvlg::uniqueId("o010")); }},
      {"short id padded with zero bytes", [](InstanceFake& f) { f.txt[77] = "AB"; },
       [](const AEffect& e) { EXPECT_EQ(e.uniqueID, 0x41420000); }},
      {"bool 256 keeps two in, two out", [](InstanceFake& f) { f.bln[256] = true; f.i16[356] = 6; },
       [](const AEffect& e) { EXPECT_EQ(e.numInputs, 2); EXPECT_EQ(e.numOutputs, 2); }},
      {"356 negative gives four inputs", [](InstanceFake& f) { f.i16[356] = -1; },
       [](const AEffect& e) { EXPECT_EQ(e.numInputs, 4); EXPECT_EQ(e.numOutputs, 2); }},
      {"parameters are 269 + 10", [](InstanceFake& f) { f.i16[269] = 22; },
       [](const AEffect& e) { EXPECT_EQ(e.numParams, 32); }},
      {"programs are 316 + 1", [](InstanceFake& f) { f.ints[316] = 5; },
       [](const AEffect& e) { EXPECT_EQ(e.numPrograms, 6); }},
      {"bool 371 shows one program", [](InstanceFake& f) { f.ints[316] = 5; f.bln[371] = true; },
       [](const AEffect& e) { EXPECT_EQ(e.numPrograms, 1); }},
      {"flags", [](InstanceFake&) {},
       [](const AEffect& e) {
         // The flags are compared as a whole, so an extra one, such as the editor flag, fails as
         // surely as a lacking one.
         const int32_t want = vst::flagCanMono | vst::flagCanReplacing | vst::flagProgramChunks |
                              vst::flagCanDoubleReplacing;
         EXPECT_EQ(static_cast<int32_t>(e.flags), want);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MiniHost host;
    FxRig rig;
    // The fake is scripted before Fx opens the effect, because the host's structure is filled from
    // the engine settings during open.
    c.script(rig.f0());
    Fx fx(rig);
    ASSERT_FALSE(fx.p->disabled());
    EXPECT_EQ(fx.e->magic, vst::kMagic);
    c.check(*fx.e);
  }
}

TEST(CoreTvlgIdentity, FixedAnswers) {
  MiniHost host;
  FxRig rig;
  Fx fx(rig);
  EXPECT_EQ(dispatch(fx.e, vst::effGetVendorVersion), 1200);
  EXPECT_EQ(dispatch(fx.e, vst::effGetPlugCategory), vst::kCategoryEffect);
  EXPECT_EQ(dispatch(fx.e, vst::effGetVstVersion), vst::kVersion);
  EXPECT_EQ(dispatch(fx.e, vst::effGetNumMidiInputChannels), 1);
  EXPECT_EQ(dispatch(fx.e, vst::effVendorSpecific, 1, 2), 0);
  EXPECT_EQ(dispatch(fx.e, vst::effSetProcessPrecision, 0, vst::kPrecision64), 1);
  // effOpen right after creation does not run the open routine again.
  const int32_t made = rig.engines.load();
  // The rig counts the engines it builds, so an unchanged count shows that the call built no
  // second one.
  dispatch(fx.e, vst::effOpen);
  EXPECT_EQ(rig.engines.load(), made);
  struct Can {
    const char* text;
    VstIntPtr answer;
  };
  // The texts are matched whole and by case: a capital R turns a yes (1) into a no (-1), and an
  // empty text is a no as well.
  for (const Can& c : {Can{"receiveVstEvents", 1}, Can{"receiveVstMidiEvent", 1}, Can{"sendVstEvents", -1},
                       Can{"ReceiveVstEvents", -1}, Can{"bypass", -1}, Can{"", -1}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(dispatch(fx.e, vst::effCanDo, 0, 0, const_cast<char*>(c.text)), c.answer);
  }
}

TEST(CoreTvlgIdentity, NamesAndVendor) {
  MiniHost host;
  FxRig rig;
  rig.f0().txt[302] = "Maker";
  CoreCapi handle;
  handle.folder = CoreStrg("/opt/fx/");
  // The effect's name is the file name up to its last dot, so "Duo.v2.xml" gives "Duo.v2" and the
  // inner dot stays.
  handle.base = CoreStrg("Duo.v2.xml");
  CoreTvlg* p = new CoreTvlg(&MiniHost::cb, &handle, rig.make(), 1);
  AEffect* e = p->getAeffect();
  char buf[80];
  ASSERT_EQ(dispatch(e, vst::effGetEffectName, 0, 0, buf), 1);
  EXPECT_STREQ(buf, "Duo.v2");
  ASSERT_EQ(dispatch(e, vst::effGetProductString, 0, 0, buf), 1);
  EXPECT_STREQ(buf, "Duo.v2");
  dispatch(e, vst::effGetVendorString, 0, 0, buf);
  EXPECT_STREQ(buf, "Maker");
  // Closing gives up the engine but keeps the object, so the vendor query still works and falls
  // back to the built-in text. The object itself ends with effClose.
  p->close();
  dispatch(e, vst::effGetVendorString, 0, 0, buf);
  EXPECT_STREQ(buf, "Kavro");
  dispatch(e, vst::effClose);
}

TEST(CoreTvlgTransport, LatencyReachesTheHostWithIOChanged) {
  MiniHost host;
  FxRig rig;
  rig.f0().i32[49] = 100;
  rig.f0().i32[569] = 30;  // aligned: the engine reports 100 - 30 for code 570
  Fx fx(rig);
  // Open hands the latency over; the host hears of it with the first resume.
  EXPECT_EQ(fx.e->initialDelay, 100);
  EXPECT_EQ(host.iochanged.load(), 0);
  EXPECT_GE(host.wantevents.load(), 1);
  // A resume with no suspend since open stays with code 49.
  dispatch(fx.e, vst::effMainsChanged, 0, 1);
  EXPECT_EQ(fx.e->initialDelay, 100);
  EXPECT_EQ(host.ioDelay.load(), 100);
  EXPECT_EQ(fx.p->latency(), 100);
  // The first resume may already have told the host of a change, so the next check compares with
  // this count and not with a fixed number.
  const int32_t io = host.iochanged.load();
  dispatch(fx.e, vst::effMainsChanged, 0, 0);
  EXPECT_EQ(rig.f0().count("setbv", 80), 1u);
  dispatch(fx.e, vst::effMainsChanged, 0, 1);
  // After a suspend the resume takes the aligned latency, 100 - 30 = 70, and tells the host once.
  EXPECT_EQ(fx.e->initialDelay, 70);
  EXPECT_EQ(host.ioDelay.load(), 70);
  EXPECT_EQ(host.iochanged.load(), io + 1);
  EXPECT_EQ(rig.f0().count("setbv", 584), 2u);  // the two resumes (open runs none while disabled)
}

TEST(CoreTvlgTransport, NegativeLatencyIsReportedAsZero) {
  MiniHost host;
  FxRig rig;
  // The host takes the delay as a number of samples to make up for, so a negative latency is
  // raised to 0 both in the structure and in what the I/O change reports.
  rig.f0().i32[49] = -5;
  Fx fx(rig);
  dispatch(fx.e, vst::effMainsChanged, 0, 1);
  EXPECT_EQ(fx.e->initialDelay, 0);
  EXPECT_EQ(host.ioDelay.load(), 0);
}

TEST(CoreTvlgTransport, SampleRateChanges) {
  struct Case {
    const char* label;
    int32_t mode;          // int 529
    bool refuse;           // bool 342 (337 is set)
    float rate;
    bool sent;             // int 78 := rate at once
    int32_t pending;       // after the call
    bool reloadPosted;     // the display got a dynamic reload
  };
  // The rows cover the limit of 6000, a reload the engine refuses, and the modes that do not set
  // the rate at once. In modes 3 and 5 the rate is recorded as pending and no set of code 78
  // follows yet.
  const Case cases[] = {
      {"below 6000 ignored", 0, false, 5999.9f, false, 0, false},
      {"6000 taken at once", 0, false, 6000.0f, true, 6000, true},
      {"refused reload still sets the rate", 1, true, 96000.0f, true, 96000, false},
      {"mode 3 defers to resume", 3, false, 96000.0f, false, 96000, false},
      {"mode 5 only records", 5, false, 96000.0f, false, 96000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MiniHost host;
    FxRig rig;
    rig.f0().ints[529] = c.mode;
    rig.f0().bln[337] = true;
    rig.f0().bln[342] = c.refuse;
    Fx fx(rig);
    const std::size_t from = rig.f0().calls().size();
    // Kept for the ignored rate, which must leave the effect's rate as it was.
    const float before = fx.p->sampleRate();
    dispatch(fx.e, vst::effSetSampleRate, 0, 0, nullptr, c.rate);
    const auto set78 = after(rig.f0(), from, "setbi", 78);
    ASSERT_EQ(set78.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(set78[0].value, c.rate);
    }
    EXPECT_EQ(fx.p->pendingRate(), c.pending);
    // A pending value of 0 marks the one row whose rate was ignored; in the others the effect
    // reports the new rate even if the engine has not been told.
    EXPECT_EQ(fx.p->sampleRate(), c.pending != 0 ? c.rate : before);
    EXPECT_EQ(leastof(fx.p->ctrl()->dsif()).reloads().size(), c.reloadPosted ? 1u : 0u);
  }
}

TEST(CoreTvlgTransport, DeferredReloadIsRetriedUntilAllowed) {
  MiniHost host;
  FxRig rig;
  InstanceFake& f = rig.f0();
  f.ints[529] = 3;
  f.bln[337] = true;
  f.bln[342] = true;  // reload refused for now
  Fx fx(rig);
  dispatch(fx.e, vst::effSetSampleRate, 0, 0, nullptr, 88200.0f);
  std::size_t from = f.calls().size();
  // The resume runs behind the queued rate change, on the request queue.
  dispatch(fx.e, vst::effMainsChanged, 0, 1);
  // Waits until the request queue has run the resume. Without it the checks could look before the
  // rate reached the engine.
  fx.p->settle();
  auto set78 = after(f, from, "setbi", 78);
  ASSERT_EQ(set78.size(), 1u);
  EXPECT_EQ(set78[0].value, 88200);
  // The rate and the reload are tracked apart: the rate counts as applied although the reload was
  // refused and remains pending.
  EXPECT_EQ(fx.p->appliedRate(), 88200);
  EXPECT_TRUE(fx.p->reloadPending());
  f.bln[342] = false;
  from = f.calls().size();
  // With the refusal lifted, the next resume sets the rate once more and does the reload, which
  // clears the pending mark. The resume after that finds nothing to do.
  dispatch(fx.e, vst::effMainsChanged, 0, 1);
  EXPECT_FALSE(fx.p->reloadPending());
  EXPECT_EQ(after(f, from, "setbi", 78).size(), 1u);
  EXPECT_EQ(after(f, from, "getbb", 531).size(), 1u);
  // Nothing left to apply: the next resume reloads nothing.
  from = f.calls().size();
  dispatch(fx.e, vst::effMainsChanged, 0, 1);
  EXPECT_EQ(after(f, from, "setbi", 78).size(), 0u);
}

TEST(CoreTvlgTransport, BlockSizeAndTail) {
  MiniHost host;
  FxRig rig;
  rig.f0().i32[61] = 777;
  Fx fx(rig);
  dispatch(fx.e, vst::effSetBlockSize, 0, 333);
  auto b84 = sets(rig.f0(), "setbi", 84);
  ASSERT_EQ(b84.size(), 1u);
  EXPECT_EQ(b84[0].value, 333);
  // The last set of code 294 is taken, since earlier ones may stem from open. Code 84 is expected
  // exactly once.
  EXPECT_EQ(sets(rig.f0(), "setbi", 294).back().value, 333);
  EXPECT_EQ(fx.p->getBlockSize(), 333);
  EXPECT_EQ(dispatch(fx.e, vst::effGetTailSize), 777);
  fx.p->close();
  // A closed effect has no engine to ask, so the tail and the block size are both 0.
  EXPECT_EQ(dispatch(fx.e, vst::effGetTailSize), 0);
  EXPECT_EQ(fx.p->getBlockSize(), 0);
}

// Midi: a host event list of MIDI events.
struct Midi {
  std::vector<VstMidiEvent> ev;
  std::vector<char> mem;
  // Builds the list inside this object. The pointer returned is good until the next call of list
  // or the end of the Midi object, whichever comes first.
  VstEvents* list(const std::vector<std::array<int, 4>>& msgs) {  // status, d1, d2, delta
    // The events get their final number here, before their addresses are taken below; growing the
    // vector later would leave the list with dead pointers.
    ev.assign(msgs.size(), VstMidiEvent{});
    for (std::size_t i = 0; i < msgs.size(); ++i) {
      ev[i].type = static_cast<t_fstEventType>(vst::kMidiType);
      ev[i].byteSize = sizeof(VstMidiEvent);
      ev[i].deltaFrames = msgs[i][3];
      ev[i].midiData[0] = static_cast<unsigned char>(msgs[i][0]);
      ev[i].midiData[1] = static_cast<unsigned char>(msgs[i][1]);
      ev[i].midiData[2] = static_cast<unsigned char>(msgs[i][2]);
    }
    // The host's list ends in an array of pointers of varying length. Its own size plus one
    // pointer for each message is enough room, and the zero fill clears the header.
    mem.assign(sizeof(VstEvents) + sizeof(VstEvent*) * msgs.size(), 0);
    auto* l = reinterpret_cast<VstEvents*>(mem.data());
    l->numEvents = static_cast<int>(msgs.size());
    for (std::size_t i = 0; i < msgs.size(); ++i) l->events[i] = reinterpret_cast<VstEvent*>(&ev[i]);
    return l;
  }
};

TEST(CoreTvlgMidi, EventsReachTheEngineAndTheDisplay) {
  struct Case {
    const char* label;
    std::vector<std::array<int, 4>> msgs;
    std::vector<std::array<int32_t, 3>> words;  // value, delta, channel
    std::vector<int32_t> programs;
  };
  // Builds the word the engine should receive: the channel in bits 0 to 3, the kind of message in
  // bits 12 to 15, the first data byte from bit 16 and the second from bit 24. Status 0x91 with 60
  // and 100 gives 0x643C9001.
  const auto word = [](int st, int d1, int d2) {
    return static_cast<int32_t>((st & 0x0F) | ((st & 0xF0) << 8) | ((d1 & 0x7F) << 16) |
                                (static_cast<uint32_t>(d2 & 0x7F) << 24));
  };
  // A program number is the bank times 100 plus the program: 3 * 100 + 5 = 305. Program 120 counts
  // as 20, which gives 320 and not 420. Controller 32 picks the bank and is not passed on as a
  // word, while controllers 7 and 2 are.
  const Case cases[] = {
      {"bank 120 means 0", {{0xB0, 32, 120, 0}, {0xC0, 5, 0, 0}}, {}, {5}},
      {"bank 3", {{0xB0, 32, 3, 0}, {0xC0, 5, 0, 0}}, {}, {305}},
      {"program 120 in bank 3", {{0xB0, 32, 3, 0}, {0xC0, 120, 0, 0}}, {}, {320}},
      {"note on with its delta and channel", {{0x91, 60, 100, 7}}, {{word(0x91, 60, 100), 7, 1}}, {}},
      {"control change", {{0xB2, 7, 64, 3}}, {{word(0xB2, 7, 64), 3, 2}}, {}},
      {"events in list order", {{0x90, 1, 1, 0}, {0xB0, 2, 2, 0}}, {{word(0x90, 1, 1), 0, 0}, {word(0xB0, 2, 2), 0, 0}}, {}},
      {"note off, pitch bend, aftertouch ignored", {{0x80, 60, 0, 0}, {0xE0, 1, 2, 0}, {0xD0, 5, 0, 0}}, {}, {}},
      {"data bytes masked to 7 bits", {{0x90, 0xFF, 0x80, 0}}, {{word(0x90, 0x7F, 0), 0, 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MiniHost host;
    FxRig rig(3);  // the engine hands channel n's events to instance n
    Fx fx(rig);
    Midi m;
    EXPECT_EQ(dispatch(fx.e, vst::effProcessEvents, 0, 0, m.list(c.msgs)), 1);
    // The calls are gathered instance by instance, not by time. The row that checks list order
    // therefore keeps both its events on channel 0; one that mixed channels would have to list its
    // words by channel.
    std::vector<InstanceFake::Call> got;
    for (auto& f : rig.fakes)
      for (const auto& call : sets(*f, "setbi", 186)) got.push_back(call);
    ASSERT_EQ(got.size(), c.words.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(static_cast<int32_t>(got[i].value), c.words[i][0]);
      EXPECT_EQ(got[i].ix.index, c.words[i][1]);
      EXPECT_EQ(got[i].ix.sub, c.words[i][2]);
    }
    const auto steps = leastof(fx.p->ctrl()->dsif()).steps();
    // Program changes do not go to the engine as words; they show up as steps at the display.
    ASSERT_EQ(steps.size(), c.programs.size());
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].value, c.programs[i]);
  }
}

TEST(CoreTvlgMidi, DisabledEffectIgnoresEvents) {
  MiniHost host;
  FxRig rig;
  Fx fx(rig);
  fx.p->close();
  Midi m;
  // The answer is 1 even when the effect is closed. What differs is that no word reaches the
  // engine.
  EXPECT_EQ(dispatch(fx.e, vst::effProcessEvents, 0, 0, m.list({{0x90, 60, 100, 0}})), 1);
  EXPECT_EQ(sets(rig.f0(), "setbi", 186).size(), 0u);
}

// Arr: a host speaker arrangement of a type and channel count.
struct Arr {
  std::vector<char> mem;
  // Points into mem and is initialised from it, so mem has to be declared first. A copied Arr
  // would still point at the memory of the one it was copied from.
  VstSpeakerArrangement* a;
  Arr(int32_t type, int32_t channels)
      : mem(sizeof(VstSpeakerArrangement) + sizeof(VstSpeakerProperties) * 8, 0),
        a(reinterpret_cast<VstSpeakerArrangement*>(mem.data())) {
    a->type = type;
    a->numChannels = channels;
  }
};

TEST(CoreTvlgArrangement, FixedChannels) {
  struct Case {
    const char* label;
    // Together with the type this decides the "user in" rows: a user-defined input switches bool
    // 254 on with four engine inputs, and leaves it off with two.
    int16_t inputs;  // engine inputs (-1: four)
    int32_t in, out;
    bool ok;
    // The value expected for bool 254 does not depend on the answer: the refused 3.1 output row
    // still expects it to be set to true.
    bool four;  // bool 254
  };
  const Case cases[] = {
      {"mono in, stereo out", 2, vst::kArrMono, vst::kArrStereo, true, false},
      {"3.1 in, stereo out", 2, 8, vst::kArrStereo, true, true},
      {"stereo in, 3.1 out refused", 2, vst::kArrStereo, 8, false, true},
      {"10.2 in, stereo out", 2, vst::kArr102, vst::kArrStereo, true, true},
      {"user in with four inputs", -1, vst::kArrUserDefined, vst::kArrStereo, true, true},
      {"user in with two inputs", 2, vst::kArrUserDefined, vst::kArrStereo, true, false},
      {"user out refused", 2, vst::kArrStereo, vst::kArrUserDefined, false, false},
      {"empty in refused", 2, vst::kArrEmpty, vst::kArrStereo, false, false},
      {"type 5 in refused", 2, 5, vst::kArrStereo, false, false},
      {"type 29 out refused", 2, vst::kArrStereo, 29, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MiniHost host;
    FxRig rig;
    rig.f0().i16[356] = c.inputs;
    Fx fx(rig);
    // Both arrangements have two channels in every row, so what separates the rows is the types
    // and the engine's input count.
    Arr in(c.in, 2), out(c.out, 2);
    EXPECT_EQ(dispatch(fx.e, vst::effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(in.a), out.a),
              c.ok ? 1 : 0);
    const auto fourch = sets(rig.f0(), "setbb", 254);
    // The set is made once for each request, refused ones included.
    ASSERT_EQ(fourch.size(), 1u);
    EXPECT_EQ(fourch[0].value != 0, c.four);
    // The fixed path never changes the channel counts.
    EXPECT_EQ(fx.p->activeIn(), c.inputs < 0 ? 4 : c.inputs);
    // Both pointers start out valid, so the nulls expected below must have been written by the
    // call. With fixed channels the effect hands out no arrangement and answers 0.
    VstSpeakerArrangement *gi = in.a, *go = out.a;
    EXPECT_EQ(dispatch(fx.e, vst::effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&gi), &go), 0);
    EXPECT_EQ(gi, nullptr);
    EXPECT_EQ(go, nullptr);
  }
  MiniHost host;
  FxRig rig;
  Fx fx(rig);
  Arr one(vst::kArrStereo, 2);
  // The value argument carries the input arrangement. It is 0 here, and the request is refused
  // although the other arrangement is good.
  EXPECT_EQ(dispatch(fx.e, vst::effSetSpeakerArrangement, 0, 0, one.a), 0);
}

TEST(CoreTvlgArrangement, FlexibleChannels) {
  MiniHost host;
  FxRig rig;
  rig.f0().i16[356] = 4;
  // Bool 537 switches the effect to flexible channels, where the host's channel counts are taken
  // over within the engine's limits.
  rig.f0().bln[537] = true;
  Fx fx(rig);
  ASSERT_TRUE(fx.p->flexible());
  // Six inputs are more than the engine's four and are cut to 4. One output is within the limit
  // and stays 1.
  Arr in(vst::kArrUserDefined, 6), out(vst::kArrUserDefined, 1);
  EXPECT_EQ(dispatch(fx.e, vst::effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(in.a), out.a), 1);
  EXPECT_EQ(fx.p->activeIn(), 4);
  EXPECT_EQ(fx.p->activeOut(), 1);
  EXPECT_TRUE(sets(rig.f0(), "setbb", 254).back().value != 0);
  VstSpeakerArrangement *gi = nullptr, *go = nullptr;
  ASSERT_EQ(dispatch(fx.e, vst::effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&gi), &go), 1);
  ASSERT_NE(gi, nullptr);
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(gi->type, vst::kArrUserDefined);
  // The arrangements handed out show the largest counts, not the active ones: two outputs are
  // reported although one is active.
  EXPECT_EQ(gi->numChannels, 4);
  EXPECT_EQ(go->numChannels, 2);
  // Hosts read eight speakers of an arrangement: they are there.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(gi->speakers[i].type, 0);
}

// Guarded: a host text buffer with guard bytes after `size` bytes.
struct Guarded {
  char b[64];
  // The fill contains no zero byte, so an untouched buffer is not a string. Check with untouched
  // first, and compare it as text only where a text is expected.
  explicit Guarded() { std::memset(b, '#', sizeof b); }
  bool untouched() const {
    for (char c : b)
      if (c != '#') return false;
    return true;
  }
  // Pass the text's length plus one, so that the ending zero is not taken for a damaged guard.
  // With n at the buffer's size or beyond there is nothing left to check and the answer is true.
  bool guardFrom(std::size_t n) const {
    for (std::size_t i = n; i < sizeof b; ++i)
      if (b[i] != '#') return false;
    return true;
  }
};

TEST(CoreTvlgParameters, WithoutMap) {
  MiniHost host;
  FxRig rig;
  ParamFake& f = rig.f0();
  // The engine's own value, 0.75, differs from the 0.25 set below, so the later read shows that
  // the answer comes from the engine and not from what the host last sent.
  f.per[{156, 5}] = 0.75;
  f.txt[229] = "Ceiling";
  f.txt[230] = "-0.3";
  f.txt[231] = "dB";
  Fx fx(rig);
  // One call from the host makes two sets in the engine, codes 156 and 235, with the same value
  // and the same index.
  fx.e->setParameter(fx.e, 5, 0.25f);
  const auto firstnorm = sets(f, "setbd", 156);
  const auto shared = sets(f, "setbd", 235);
  ASSERT_EQ(firstnorm.size(), 1u);
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(firstnorm[0].value, 0.25);
  EXPECT_EQ(firstnorm[0].ix.index, 5);
  EXPECT_EQ(shared[0].value, 0.25);
  EXPECT_EQ(shared[0].ix.index, 5);
  EXPECT_EQ(fx.e->getParameter(fx.e, 5), 0.75f);

  struct Text {
    const char* label;
    int32_t op;
    const char* want;
  };
  for (const Text& t : {Text{"name", vst::effGetParamName, "Ceiling"}, Text{"display", vst::effGetParamDisplay, "-0.3"},
                        Text{"label", vst::effGetParamLabel, "dB"}}) {
    SCOPED_TRACE(t.label);
    Guarded g;
    dispatch(fx.e, t.op, 5, 0, g.b);
    EXPECT_STREQ(g.b, t.want);
    EXPECT_TRUE(g.guardFrom(std::strlen(t.want) + 1));
  }
  // Slot 128 and above: ignored, reads answer 0, buffers untouched.
  const std::size_t calls = f.calls().size();
  // Slots run from 0 to 127, so 128 is the first one past the end and -1 the last one before the
  // start. The unchanged call count further down shows that none of these calls asked the engine
  // anything.
  fx.e->setParameter(fx.e, 128, 0.5f);
  fx.e->setParameter(fx.e, -1, 0.5f);
  EXPECT_EQ(fx.e->getParameter(fx.e, 128), 0.0f);
  Guarded g;
  for (int32_t op : {vst::effGetParamName, vst::effGetParamDisplay, vst::effGetParamLabel})
    dispatch(fx.e, op, 128, 0, g.b);
  EXPECT_TRUE(g.untouched());
  EXPECT_EQ(f.calls().size(), calls);
}

// The label is the control's unit unless the display text already ends
// with it (the gains' "0.0000dB"): a host showing both shows it once.
TEST(CoreTvlgParameters, AUnitTheDisplayCarriesIsNotGivenAgain) {
  // The unit has to match the end of the display text: "3 dBu" contains "dB" but ends in "dBu", so
  // the label is still given. An empty unit would match the end of every text, yet it must be
  // written as an empty label and not skipped.
  const struct {
    const char* display;
    const char* unit;
    const char* label;  // null: untouched
  } cases[] = {
      {"0.0000dB", "dB", nullptr},
      {"-0.5 s", "s", nullptr},
      {"-0.3", "dB", "dB"},
      {"3 dBu", "dB", "dB"},
      {"0.25", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    MiniHost host;
    FxRig rig;
    rig.f0().txt[230] = c.display;
    rig.f0().txt[231] = c.unit;
    Fx fx(rig);
    Guarded d, u;
    dispatch(fx.e, vst::effGetParamDisplay, 5, 0, d.b);
    dispatch(fx.e, vst::effGetParamLabel, 5, 0, u.b);
    EXPECT_STREQ(d.b, c.display);
    // An untouched buffer has no ending zero, so the null rows must not be compared as strings.
    if (c.label == nullptr)
      EXPECT_TRUE(u.untouched());
    else
      EXPECT_STREQ(u.b, c.label);
  }
}

TEST(CoreTvlgParameters, LongTextsStopAtTheLimit) {
  MiniHost host;
  FxRig rig;
  rig.f0().txt[229] = "A very long parameter name";
  Fx fx(rig);
  Guarded g;
  dispatch(fx.e, vst::effGetParamName, 0, 0, g.b);
  // The text is cut to the limit and its ending zero goes in the byte after, which is why the
  // guard is checked from the limit plus one.
  EXPECT_EQ(std::string(g.b), std::string("A very long parameter name").substr(0, vst::limit(vst::textParam)));
  EXPECT_TRUE(g.guardFrom(static_cast<std::size_t>(vst::limit(vst::textParam)) + 1));
}

TEST(CoreTvlgParameters, WithMap) {
  MiniHost host;
  FxRig rig;
  // The map's four forward rows stand for host slots 0 to 3, and the target is the control a slot
  // drives. Each row is one case below: a reserved slot, a name with a label, no name of its own,
  // and a name without a label.
  rig.fill = [](CorePmap& m) {
    m.enable(true);
    m.fwdtab().resize(4);
    CorePmen* r = m.fwdtab().at(0);
    r->ownname = 1;
    r->name = CoreStrg("  reSERved ");
    // The reserved slot has a target as well, to show that control 40 is not asked for its texts.
    r->target = 40;
    CorePmen* d = m.fwdtab().at(1);
    d->ownname = 1;
    d->name = CoreStrg("Drive");
    d->label = CoreStrg("dB");
    d->target = 7;
    CorePmen* p = m.fwdtab().at(2);
    p->target = 9;
    CorePmen* o = m.fwdtab().at(3);
    o->ownname = 1;
    o->name = CoreStrg("Mix");
    o->target = 11;
  };
  ParamFake& f = rig.f0();
  f.txt[229] = "Engine";
  f.txt[230] = "shown";
  f.txt[231] = "unit";
  f.txt[585] = "3.5";
  Fx fx(rig);

  // Host slot 1 drives control 7, so the engine must see index 7 and not 1.
  fx.e->setParameter(fx.e, 1, 0.5f);
  ASSERT_EQ(sets(f, "setbd", 156).size(), 1u);
  EXPECT_EQ(sets(f, "setbd", 156)[0].ix.index, 7);

  struct Case {
    const char* label;
    int32_t slot;
    const char* name;
    const char* display;  // null: untouched
    const char* unit;     // null: untouched
    int32_t control;      // control the engine texts are read for (-1: none)
  };
  // With a label in the map, the display text is code 585's "3.5" joined to it as "3.5 dB", and
  // the label call then writes nothing. Without one, the engine's display and unit are read for
  // the slot's target.
  const Case cases[] = {
      {"reserved slot in any case, blanks around", 0, "  reSERved ", nullptr, nullptr, -1},
      {"own name with a label", 1, "Drive", "3.5 dB", nullptr, 7},
      {"no own name", 2, "Engine", "shown", "unit", 9},
      {"own name without a label", 3, "Mix", "shown", "unit", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t from = f.calls().size();
    // The string starts as 64 zero bytes, so it ends properly wherever the effect stops writing.
    std::string name(64, '\0');
    dispatch(fx.e, vst::effGetParamName, c.slot, 0, name.data());
    // Names are cut to eight characters and blanks count: "  reSERved " comes out as "  reSERv".
    EXPECT_EQ(std::string(name.c_str()), std::string(c.name).substr(0, 8));
    Guarded d, u;
    dispatch(fx.e, vst::effGetParamDisplay, c.slot, 0, d.b);
    dispatch(fx.e, vst::effGetParamLabel, c.slot, 0, u.b);
    if (c.display == nullptr)
      EXPECT_TRUE(d.untouched());
    else
      EXPECT_STREQ(d.b, c.display);
    if (c.unit == nullptr)
      EXPECT_TRUE(u.untouched());
    else
      EXPECT_STREQ(u.b, c.unit);
    // These loops check the index of the reads that were made and do not demand one. For the
    // reserved slot the expected -1 is no control, so a read for any real control fails.
    for (const auto& call : after(f, from, "getbs", 230)) EXPECT_EQ(call.ix.index, c.control);
    for (const auto& call : after(f, from, "getbs", 585)) EXPECT_EQ(call.ix.index, c.control);
  }
}

TEST(CoreTvlgParameters, AutomationSendsChangedControlsOnly) {
  for (bool mapped : {false, true}) {
    SCOPED_TRACE(mapped ? "reverse-mapped" : "no map");
    MiniHost host;
    FxRig rig;
    if (mapped)
      rig.fill = [](CorePmap& m) {
        // The reverse table goes from control to host slot: control 3 is sent as slot 9 and
        // control 7 as slot 1. Ten rows are enough to hold row 7.
        m.enable(true);
        m.revtab().resize(10);
        m.revtab().at(3)->target = 9;
        m.revtab().at(7)->target = 1;
      };
    ParamFake& f = rig.f0();
    // Controls 3 and 7 differ between host value and control value; 5 too,
    // but its automation mask (bool 154) excludes it.
    f.per[{155, 3}] = 0.25;
    f.per[{155, 5}] = 0.5;
    f.per[{155, 7}] = 0.75;
    // One byte for each control; a byte that is not zero keeps that control out of the refresh.
    f.flags[154] = std::vector<uint8_t>(128, 0);
    f.flags[154][5] = 1;
    Fx fx(rig);
    // Forgets what the host was sent during open, so the comparison sees the refresh alone.
    host.clear();
    fx.p->rfprm();
    const auto a = host.automated();
    // The mapped list stays in the order of the controls, 3 before 7, although their slots are 9
    // and 1.
    const std::vector<std::pair<int32_t, float>> want =
        mapped ? std::vector<std::pair<int32_t, float>>{{9, 0.25f}, {1, 0.75f}}
               : std::vector<std::pair<int32_t, float>>{{3, 0.25f}, {7, 0.75f}};
    EXPECT_EQ(a, want);
    // The control value follows, for the controls sent only.
    std::vector<int32_t> got;
    // Open may have set code 235 with other values. Looking for 0.25 and 0.75 picks out the sets
    // that belong to this refresh.
    for (const auto& c : sets(f, "setbd", 235))
      if (c.value == 0.25 || c.value == 0.75) got.push_back(c.ix.index);
    EXPECT_NE(std::find(got.begin(), got.end(), 3), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), 7), got.end());
    for (const auto& c : sets(f, "setbd", 235)) EXPECT_NE(c.ix.index, 5);
  }
}

TEST(CoreTvlgPrograms, CallsOnFiveProgramsHelp) {
  MiniHost host;
  FxRig rig;
  InstanceFake& f = rig.f0();
  // The engine has four programs and the effect puts its own program 0 in front, which makes five.
  f.ints[316] = 4;
  f.txt[317] = "Warm";
  f.txt[318] = "<STATE>x</STATE>";
  Fx fx(rig);
  ASSERT_EQ(fx.e->numPrograms, 5);
  struct Case {
    const char* label;
    int32_t program;
    bool loads;
    int32_t named;  // the program the effect names afterwards
  };
  // The rows share one effect, and their order matters. The first leaves program 3 named, the
  // second returns to 0, and the last two must leave that 0 in place.
  for (const Case& c : {Case{"program 3 loads text 318 of 2", 3, true, 3}, Case{"program 0 loads nothing", 0, false, 0},
                        Case{"program 5 is past the count", 5, false, 0}, Case{"negative", -2, false, 0}}) {
    SCOPED_TRACE(c.label);
    const std::size_t from = f.calls().size();
    dispatch(fx.e, vst::effSetProgram, 0, c.program);
    // The load runs on the request queue, so the calls can be counted only after it has finished.
    fx.p->settle();
    EXPECT_EQ(dispatch(fx.e, vst::effGetProgram), c.named);
    const auto ck = after(f, from, "setck", 0);
    const auto t = after(f, from, "getbs", 318);
    ASSERT_EQ(ck.size(), c.loads ? 1u : 0u);
    if (c.loads) {
      // Read for the state a host gets before the load, and by the load.
      ASSERT_FALSE(t.empty());
      // Host program 3 is the engine's program 2, because program 0 does not come from the engine.
      for (const auto& read : t) EXPECT_EQ(read.ix.index, c.program - 1);
      EXPECT_EQ(ck[0].text, "<STATE>x</STATE>");
      EXPECT_EQ(ck[0].value, 16);  // every character, no terminating zero
    }
  }
  char name[32];
  // Program 0 has a fixed name. The names read from the engine start at program 1, which asks for
  // index 0.
  EXPECT_EQ(dispatch(fx.e, vst::effGetProgramNameIndexed, 0, 0, name), 1);
  EXPECT_STREQ(name, "RUdezu");
  const std::size_t from = f.calls().size();
  EXPECT_EQ(dispatch(fx.e, vst::effGetProgramNameIndexed, 1, 0, name), 1);
  EXPECT_STREQ(name, "Warm");
  EXPECT_EQ(after(f, from, "getbs", 317).at(0).ix.index, 0);
  EXPECT_EQ(dispatch(fx.e, vst::effGetProgramNameIndexed, 5, 0, name), 0);
  dispatch(fx.e, vst::effSetProgram, 0, 2);
  fx.p->settle();
  // Overwrites the "Warm" left in the buffer by an earlier call, so the next check cannot pass on
  // the old text.
  std::strcpy(name, "-");
  dispatch(fx.e, vst::effGetProgramName, 0, 0, name);
  EXPECT_STREQ(name, "Warm");
}

// A request that changes the engine's latency reaches the host once it has
// taken over: initial delay and one I/O change, told at the host's next call
// on the host's own thread (the request queue's thread never calls the
// host's I/O change); one that leaves it as it was tells the host nothing. A
// state restore names the program whose name the engine's current program
// has.
TEST(CoreTvlgPrograms, ALatencyARequestChangesIsReported) {
  MiniHost host;
  FxRig rig;
  InstanceFake& f = rig.f0();
  f.ints[316] = 3;
  f.txt[317] = "Warm";
  f.txt[318] = "<STATE>x</STATE>";
  f.txt[167] = "Warm";  // the engine's current program
  f.i32[49] = 100;
  Fx fx(rig);
  // This resume tells the host of the first latency, 100. Clearing the host's record afterwards
  // makes the later counts start from zero.
  dispatch(fx.e, vst::effMainsChanged, 0, 1);
  ASSERT_EQ(fx.e->initialDelay, 100);
  host.clear();
  dispatch(fx.e, vst::effSetProgram, 0, 1);
  fx.p->settle();
  EXPECT_EQ(host.iochanged.load(), 0) << "the latency stayed";
  // Changed in the fake before the restore, so the effect finds the new latency once the restore
  // has run.
  f.i32[49] = 240;
  char state[] = "<SETUP/>";
  // Eight is the length of the text without its ending zero.
  EXPECT_EQ(dispatch(fx.e, vst::effSetChunk, 0, 8, state), 1);
  fx.p->settle();
  EXPECT_EQ(host.iochanged.load(), 0) << "told before the host's next call";
  // The effect already knows the new latency here, while the host has yet to be told.
  EXPECT_EQ(fx.p->latency(), 240);
  // Every program the fake lists is named "Warm": the first one is named.
  // The host hears of the latency first, in the same call.
  EXPECT_EQ(dispatch(fx.e, vst::effGetProgram), 1);
  EXPECT_EQ(host.iochanged.load(), 1);
  EXPECT_EQ(host.ioDelay.load(), 240);
  EXPECT_EQ(host.ioThread.load(), std::this_thread::get_id());
  dispatch(fx.e, vst::effGetProgram);
  EXPECT_EQ(host.iochanged.load(), 1) << "told once";
}

TEST(CoreTvlgChunks, RawChunksPassBothWays) {
  MiniHost host;
  host.rate = 44100;
  host.block = 256;
  FxRig rig;
  InstanceFake& f = rig.f0();
  f.chunk = "<SETUP><ALL>state</ALL></SETUP>";
  // The text has 31 characters, and the ending zero makes 32.
  f.chunkanswer = 32;
  f.ints[478] = 9;  // a mode that hands chunks over unpacked
  Fx fx(rig);
  void* data = nullptr;
  // The engine's state document of its one instance.
  const std::string doc = "<SETUP><ALL> state </ALL><MULTI> 1 </MULTI></SETUP>";
  // The size returned counts the characters without an ending zero.
  ASSERT_EQ(dispatch(fx.e, vst::effGetChunk, 0, 0, &data), static_cast<VstIntPtr>(doc.size()));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(data), doc.size()), doc);

  // The host's rate and block size change after open. The restore has to ask for them again, and
  // the engine then sees 96000 and 128 instead of the old 44100 and 256.
  host.rate = 96000;
  host.block = 128;
  std::size_t from = f.calls().size();
  const int32_t resets = leastof(fx.p->ctrl()->dsif()).resets();
  // The third byte is a zero, so a length taken from the text would be 2. The load must receive
  // all 4 bytes.
  char bytes[] = {'<', 'b', '\0', 'c'};
  EXPECT_EQ(dispatch(fx.e, vst::effSetChunk, 0, 4, bytes), 1);
  fx.p->settle();
  const auto ck = after(f, from, "setck", 0);
  ASSERT_EQ(ck.size(), 1u);
  EXPECT_EQ(ck[0].value, 4);
  EXPECT_EQ(after(f, from, "setbi", 78).at(0).value, 96000);
  EXPECT_EQ(after(f, from, "setbi", 294).at(0).value, 128);
  EXPECT_EQ(leastof(fx.p->ctrl()->dsif()).resets(), resets + 1);

  // States the engine cannot read are refused at once and reach nothing.
  from = f.calls().size();
  char text[] = "plain words";
  char packed[] = {'N', 'O', 'C', 'H', 'U', 'N', 'K', '\0', 'x', 'y'};
  // The same bytes were taken above with a length of 4, so here it is the length of 0 that is
  // refused. The last of these four calls has a good length but no data.
  EXPECT_EQ(dispatch(fx.e, vst::effSetChunk, 0, 0, bytes), 0);
  EXPECT_EQ(dispatch(fx.e, vst::effSetChunk, 0, 11, text), 0);
  EXPECT_EQ(dispatch(fx.e, vst::effSetChunk, 0, 10, packed), 0);
  EXPECT_EQ(dispatch(fx.e, vst::effSetChunk, 0, 4, nullptr), 0);
  // The queue is waited for although nothing should be in it; a load queued by mistake would
  // otherwise run after the check.
  fx.p->settle();
  EXPECT_TRUE(after(f, from, "setck", 0).empty());

  // So is a readable one the engine's quick look finds it cannot restore:
  // asked with the state's bytes, it answers before anything is restored.
  f.restorable = false;
  from = f.calls().size();
  EXPECT_EQ(dispatch(fx.e, vst::effSetChunk, 0, 4, bytes), 0);
  fx.p->settle();
  EXPECT_TRUE(after(f, from, "setck", 0).empty());
  const auto asked = after(f, from, "ckchk", 0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].value, 4);
  f.restorable = true;

  fx.p->close();
  EXPECT_EQ(dispatch(fx.e, vst::effGetChunk, 0, 0, &data), 0);
  // Closed, the effect answers 1 to a restore but has no state to give, so the read answers 0.
  EXPECT_EQ(dispatch(fx.e, vst::effSetChunk, 0, 4, bytes), 1);
}

TEST(CoreTvlgFailure, ContextFailureLeavesTheEffectDisabled) {
  // The capture has to exist before the effect, since the lines looked for are written while it
  // opens.
  LogCapture log(7);
  MiniHost host;
  FxRig rig;
  rig.raise = true;
  CoreTvlg* p = rig.effect();
  AEffect* e = p->getAeffect();
  EXPECT_TRUE(p->disabled());
  EXPECT_EQ(e->uniqueID, 0x58585858);
  EXPECT_EQ(e->initialDelay, 0);
  EXPECT_EQ(e->numInputs, 2);
  EXPECT_EQ(e->numOutputs, 2);
  // These are the effect's own starting values. Open failed before it could read the engine's, so
  // the count is 128 and not setting 269 plus 10.
  EXPECT_EQ(e->numParams, 128);
  EXPECT_EQ(e->numPrograms, 1);
  EXPECT_EQ(static_cast<int32_t>(e->flags),
            vst::flagCanMono | vst::flagCanReplacing | vst::flagProgramChunks | vst::flagCanDoubleReplacing);
  // Every call answers as disabled. The replacing entries write silence on
  // every output (the host's stale buffer must not play); the adding entry
  // leaves the outputs as they are.
  {
    // The outputs begin with 9 and 8, values that neither silence nor the input would leave, so
    // silence and an untouched buffer can be told apart.
    float in0[4] = {1, 2, 3, 4}, l[4] = {9, 9, 9, 9}, r[4] = {8, 8, 8, 8};
    float* in[2] = {in0, in0};
    float* out[2] = {l, r};
    e->processReplacing(e, in, out, 4);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(l[i] == 0.0f && r[i] == 0.0f) << "float replacing, frame " << i;
    // The call before wrote silence, so the buffers are filled again to show that the adding entry
    // changes nothing.
    std::fill(l, l + 4, 9.0f);
    std::fill(r, r + 4, 8.0f);
    e->process(e, in, out, 4);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(l[i] == 9.0f && r[i] == 8.0f) << "adding, frame " << i;
    double din0[4] = {1, 2, 3, 4}, dl[4] = {9, 9, 9, 9}, dr[4] = {8, 8, 8, 8};
    double* din[2] = {din0, din0};
    double* dout[2] = {dl, dr};
    e->processDoubleReplacing(e, din, dout, 4);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(dl[i] == 0.0 && dr[i] == 0.0) << "double replacing, frame " << i;
  }
  EXPECT_EQ(e->getParameter(e, 0), 0.0f);
  char buf[80];
  dispatch(e, vst::effGetVendorString, 0, 0, buf);
  EXPECT_STREQ(buf, "Kavro");
  dispatch(e, vst::effMainsChanged, 0, 1);

  const auto lines = log.lines();
  auto has = [&](const std::string& t) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(t) != std::string::npos; });
  };
  // Exactly one start and one end: the calls made on the disabled effect did not try to open it
  // again.
  EXPECT_EQ(has("CoreTvlg open starts (Master)"), 1);
  EXPECT_EQ(has("CoreTvlg open ends (Master)"), 1);
  EXPECT_EQ(has("Fatal error"), 1);
  // A later close works without a controller, and open tries again.
  p->close();
  // The fault is lifted before open is called, so the same object can build its context and leave
  // the disabled state.
  rig.raise = false;
  p->open();
  EXPECT_FALSE(p->disabled());
  EXPECT_EQ(dispatch(e, vst::effClose), 1);
}

TEST(CoreTvlgFailure, LateFailureKeepsWhatOpenReached) {
  MiniHost host;
  FxRig rig;
  struct Throwing : ParamFake {
    CoreStrg getbs(int32_t c, CoreCidx* ix) override {
      // Fails at the unique id and nowhere else, so open gets through the settings it reads before
      // that text and then stops.
      if (c == 77) throw std::runtime_error("no unique id");
      return ParamFake::getbs(c, ix);
    }
  };
  auto f = rig.first<Throwing>();
  f->i16[269] = 6;
  f->i16[356] = -1;
  f->bln[537] = true;
  Fx fx(rig);
  EXPECT_TRUE(fx.p->disabled());
  EXPECT_EQ(fx.e->uniqueID, 0x58585858);
  // 6 + 10 = 16 parameters and four inputs were taken over before the failure and stay. The unique
  // id keeps its starting value.
  EXPECT_EQ(fx.e->numParams, 16);
  EXPECT_EQ(fx.e->numInputs, 4);
  EXPECT_EQ(fx.e->numOutputs, 2);
  // The arrangements are made, sized to the maxima reached.
  VstSpeakerArrangement *gi = nullptr, *go = nullptr;
  // The request is answered although the effect is disabled, because bool 537 had already been
  // read and made the channels flexible.
  ASSERT_EQ(dispatch(fx.e, vst::effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&gi), &go), 1);
  ASSERT_NE(gi, nullptr);
  EXPECT_EQ(gi->numChannels, 4);
  EXPECT_EQ(gi->type, vst::kArrUserDefined);
  EXPECT_EQ(go->numChannels, 2);
}

TEST(CoreTvlgFailure, EngineExceptionInSetParameterLeavesTheHostRunning) {
  LogCapture log(7);
  MiniHost host;
  FxRig rig(1);
  struct Throwing : ParamFake {
    void setbd(int32_t c, double v, CoreCidx* ix) override {
      // Code 156 is the first set a host parameter causes. Other codes go on to the fake, so the
      // effect opens normally.
      if (c == 156) throw std::runtime_error("engine fault");
      ParamFake::setbd(c, v, ix);
    }
  };
  rig.first<Throwing>();
  Fx fx(rig);
  // Both calls fail in the engine, yet one log line is expected: a repeated failure must not fill
  // the log.
  fx.e->setParameter(fx.e, 2, 0.5f);
  fx.e->setParameter(fx.e, 3, 0.5f);
  // An exception in a parameter call is stopped inside the effect and does not disable it; the
  // host can go on calling.
  EXPECT_FALSE(fx.p->disabled());
  EXPECT_EQ(fx.e->getParameter(fx.e, 2), 0.0f);
  const auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("exception in setParameter") != std::string::npos; }),
            1);
}

TEST(CoreTvlgLifecycle, CloseThenOpenRebuildsEverything) {
  LogCapture log(7);
  MiniHost host;
  FxRig rig;
  Fx fx(rig);
  CorePctx* first = fx.p->pctx().get();
  ASSERT_NE(first, nullptr);
  dispatch(fx.e, vst::effOpen);  // already open: nothing is rebuilt
  EXPECT_EQ(rig.engines.load(), 1);
  fx.p->close();
  EXPECT_FALSE(fx.p->engine().valid());
  EXPECT_FALSE(fx.p->ctrl().valid());
  EXPECT_FALSE(fx.p->pctx().valid());
  fx.p->close();  // closing twice does nothing
  // After a close effOpen does the full work, unlike the call above on an effect that is open
  // already.
  dispatch(fx.e, vst::effOpen);
  EXPECT_FALSE(fx.p->disabled());
  EXPECT_EQ(rig.engines.load(), 2);
  EXPECT_TRUE(fx.p->ctrl().valid());
  EXPECT_TRUE(fx.p->chunks().valid());
  const auto lines = log.lines();
  // Two starts are logged, one at creation and one at the reopening. The effOpen in between logged
  // none.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("CoreTvlg open starts (Master)") != std::string::npos; }),
            2);
}

TEST(CoreTvlgLifecycle, BindingToAHandleGivesItTheEngine) {
  MiniHost host;
  FxRig rig;
  Fx fx(rig);
  CoreCapi handle;
  // The handle is empty, so it receives the effect's engine and the address of its controller.
  // Binding also sets bool 312 in the engine, once.
  fx.p->bndhd(&handle, 1);
  ASSERT_FALSE(fx.p->disabled());
  ASSERT_TRUE(handle.engine.valid());
  EXPECT_EQ(handle.engine.get(), fx.p->engine().get());
  EXPECT_EQ(handle.ctrl, fx.p->ctrl().get());
  const auto slaves = sets(rig.f0(), "setbb", 312);
  ASSERT_EQ(slaves.size(), 1u);
  EXPECT_EQ(slaves[0].value, 1);
  // A handle that holds an engine already keeps it; the effect shares it.
  CoreHndl<CoreEngn> held = handle.engine;
  fx.p->bndhd(&handle, 1);
  EXPECT_EQ(fx.p->engine().get(), held.get());
  // Still one set: binding to a handle that already has an engine does not set bool 312 again.
  EXPECT_EQ(sets(rig.f0(), "setbb", 312).size(), 1u);
  handle.engine.reset();
}

}  // namespace
