// Engine object: instance list, clamping, program-list positions, instance
// routing and the typed array calls.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/PrcsCodes.h"
#include "tests/plugin/EngFixture.h"

namespace {

int16_t numberset(const InstanceFake& f) {
  for (const auto& c : f.calls())
    if (c.sw == "setbh" && c.code == 278) return static_cast<int16_t>(c.value);
  return -1;
}

}  // namespace

TEST(CoreEngn, InstanceNumbersAndClamping) {
  EngRig rig(makeFakes(3));
  CoreEngn& e = *rig.eng;
  EXPECT_EQ(e.count(), 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(numberset(*rig.fakes[static_cast<std::size_t>(k)]), k + 1) << k;
  EXPECT_EQ(e.instc(7)->inst.get(), rig.fakes[2].get());
  EXPECT_EQ(e.instc(-5)->inst.get(), rig.fakes[0].get());
  EXPECT_EQ(e.insta(3), nullptr);

  EngRig one(makeFakes(1));
  EXPECT_EQ(one.eng->instc(4)->inst.get(), one.fakes[0].get());
}

TEST(CoreEngn, SetblAndSetbhBySelector) {
  EngRig rig(makeFakes(2));
  rig.eng->setbl(10, 5, nullptr, -1);
  rig.eng->setbh(11, 6, nullptr, 5);
  EXPECT_EQ(rig.fakes[0]->count("setbl", 10), 1u);
  EXPECT_EQ(rig.fakes[1]->count("setbl", 10), 1u);
  EXPECT_EQ(rig.fakes[0]->count("setbh", 11), 0u);
  EXPECT_EQ(rig.fakes[1]->count("setbh", 11), 1u);
}

TEST(CoreEngn, PositionMapHolesAndLaterClaimWins) {
  auto fakes = makeFakes(3);
  for (auto& f : fakes) f->bln[440] = true;
  fakes[0]->i16[441] = 5;
  fakes[1]->i16[441] = 2;
  fakes[2]->i16[441] = 2;
  EngRig rig(fakes);
  const auto& map = rig.eng->posmap();
  ASSERT_GE(map.size(), 6u);
  EXPECT_EQ(map[5], 0);
  EXPECT_EQ(map[2], 2);  // the later instance in list order wins
  for (int k : {0, 1, 3, 4}) EXPECT_EQ(map[static_cast<std::size_t>(k)], -1) << k;
  // Waiting for a rebuild: nobody was registered with the host yet.
  EXPECT_TRUE(rig.host->nodes().empty());
  // The rebuild registers position by position, skipping holes.
  EXPECT_TRUE(rig.eng->getbb(442, nullptr, 0));
  const auto nodes = rig.host->nodes();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].idx, 2);
  EXPECT_EQ(nodes[1].idx, 0);
  // An instance that moves is registered once, at its new position only.
  rig.fakes[0]->i16[441] = 3;
  EXPECT_TRUE(rig.eng->getbb(442, nullptr, 0));
  const auto moved = rig.host->nodes();
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0].idx, 2);
  EXPECT_EQ(moved[1].idx, 0);
  EXPECT_EQ(rig.eng->posmap()[5], -1);
  EXPECT_EQ(rig.eng->posmap()[3], 0);
}

TEST(CoreEngn, RoutingStepsFromSlots) {
  auto fakes = makeFakes(1);
  fakes[0]->txt[276] = "no such operation";  // every slot named, none matching
  fakes[0]->txt[354] = "258";
  fakes[0]->txt[355] = "3";
  EngRig rig(fakes);
  CoreEnst* e = rig.eng->instc(0);
  ASSERT_EQ(e->link.steps.size(), 24u);
  EXPECT_EQ(e->link.steps[0].op, rig.eng->routes().op(0));  // unmatched names take the registry's first entry
  EXPECT_EQ(e->link.steps[0].prm.cha, 258);
  EXPECT_EQ(e->link.steps[0].prm.chab, 2);
  // A second registration rebuilds: still one step per slot.
  EXPECT_TRUE(rig.eng->getbb(442, nullptr, -1));
  EXPECT_EQ(e->link.steps.size(), 24u);
  // Command 541 updates the numbers of instances that allow it.
  rig.fakes[0]->bln[542] = true;
  rig.fakes[0]->txt[354] = "7";
  rig.eng->setbv(541, nullptr, -1);
  ASSERT_EQ(e->link.steps.size(), 24u);
  EXPECT_EQ(e->link.steps[23].prm.cha, 7);
}

TEST(CoreEngn, EmptySlotsAndRefusedStages) {
  auto fakes = makeFakes(2);
  fakes[1]->i16[271] = -2;  // slot index below -1: refused
  EngRig rig(fakes);
  const auto nodes = rig.host->nodes();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_TRUE(rig.eng->instc(0)->link.steps.empty());
  EXPECT_EQ(nodes[0].stage, 0);
  EXPECT_EQ(nodes[0].idx, 0);
  EXPECT_EQ(rig.host->refused(), 1);
}

TEST(CoreEngn, GroupOrderRegistration) {
  auto fakes = makeFakes(3);
  fakes[0]->i16[270] = 1;
  fakes[1]->i16[270] = 0;
  fakes[2]->i16[270] = 0;
  fakes[1]->i16[536] = 4;
  fakes[2]->i16[536] = 1;
  EngRig rig(fakes);
  EXPECT_TRUE(rig.eng->getbb(535, nullptr, -1));  // first's 534 false: nothing
  const int64_t resets = rig.host->resets();
  EXPECT_EQ(rig.host->nodes().size(), 3u);
  rig.fakes[0]->bln[534] = true;
  EXPECT_TRUE(rig.eng->getbb(535, nullptr, -1));
  EXPECT_EQ(rig.host->resets(), resets + 1);
  const auto nodes = rig.host->nodes();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].idx, 2);
  EXPECT_EQ(nodes[1].idx, 1);
  EXPECT_EQ(nodes[2].idx, 0);
  EXPECT_EQ(nodes[2].stage, 1);
}

TEST(CoreEngn, ListRebuild) {
  EngRig rig(makeFakes(2));
  for (auto& f : rig.fakes) {
    f->bln[440] = true;
    f->txt[440] = "NULL";
  }
  const int64_t resets = rig.host->resets();
  rig.eng->rblst();
  EXPECT_EQ(rig.host->resets(), resets);  // all "NULL": no rebuild
  EXPECT_EQ(rig.fakes[0]->count("setbb", 440), 1u);
  EXPECT_EQ(rig.fakes[1]->count("setbb", 440), 1u);
  EXPECT_EQ(rig.fakes[1]->count("setbs", 440), 0u);

  rig.fakes[1]->txt[440] = "list";
  rig.eng->rblst();
  EXPECT_EQ(rig.host->resets(), resets + 1);
  EXPECT_EQ(rig.fakes[0]->count("setbs", 440), 1u);
  EXPECT_EQ(rig.eng->lock().freeSlots(), 16);
  EXPECT_FALSE(rig.eng->lock().writerActive());
}

TEST(CoreEngn, ArrayGetsFillFlaggedElements) {
  EngRig rig(makeFakes(2));
  rig.fakes[0]->dbl[20] = 2.5;
  CoreFtab<double> d(3);
  d.req = {1, 0, 1};
  d.vals = {9, 9, 9};
  rig.eng->getad(20, &d, 0);
  EXPECT_EQ(d.vals, (std::vector<double>{2.5, 0.0, 2.5}));

  CoreFtab<int32_t> t(3);
  t.req = {1, 1, 0};
  t.vals = {9, 9, 9};
  rig.eng->getai(100, &t, -1);
  EXPECT_EQ(t.vals, (std::vector<int32_t>{9, 9, 9}));  // other codes leave it untouched
  rig.fakes[0]->ints[299] = 4;
  rig.fakes[1]->ints[299] = 6;
  rig.eng->getai(299, &t, -1);
  EXPECT_EQ(t.vals, (std::vector<int32_t>{6, 6, 0}));

  rig.fakes[1]->i16[30] = 3;
  CoreFtab<int16_t> h(2);
  h.req = {0, 1};
  rig.eng->getah(30, &h, 1);
  EXPECT_EQ(h.vals, (std::vector<int16_t>{0, 3}));

  rig.fakes[0]->bln[289] = true;
  CoreFtab<bool> b(3);
  b.req = {1, 0, 1};
  rig.eng->getab(289, &b, 0);
  EXPECT_EQ(b.vals, (std::vector<bool>{true, false, true}));
  rig.eng->getai(67, nullptr, -1);  // a missing table does nothing
}

TEST(CoreEngn, ChunkIsTheStateOfAllInstances) {
  EngRig rig(makeFakes(2));
  rig.fakes[0]->chunk = "<SETUP><A>1</A></SETUP>";
  rig.fakes[1]->chunk = "NOCHUNK";
  const std::string all = "<SETUP><A> 1 </A><MULTI> 2 </MULTI><SETUP2> NOCHUNK </SETUP2></SETUP>";
  const uint8_t* out = nullptr;
  EXPECT_EQ(rig.eng->getck(&out, true), static_cast<int32_t>(all.size()) + 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out)), all);
  // The option byte reaches every instance.
  for (auto& f : rig.fakes)
    for (const auto& c : f->calls())
      if (c.sw == "getck") {
        EXPECT_EQ(c.value, 1);
      }
  // A text that is no state document goes to the first instance as it is;
  // the others are posted an empty state job, which calls nothing.
  const std::size_t before = rig.fakes[1]->count("setck");
  const uint8_t bytes[] = {'a', 'b', 'c'};
  rig.eng->setck(bytes, 3, false);
  auto ck = [](const InstanceFake& f) {
    InstanceFake::Call last;
    for (const auto& c : f.calls())
      if (c.sw == "setck") last = c;
    return last;
  };
  EXPECT_EQ(ck(*rig.fakes[0]).text, "abc");
  EXPECT_EQ(ck(*rig.fakes[0]).value, 3);
  EXPECT_EQ(rig.fakes[1]->count("setck"), before);
}

TEST(CoreEngn, AudioBlockEmptyPaths) {
  auto fakes = makeFakes(1);
  fakes[0] = std::make_shared<ThrowFake>();
  EngRig rig(fakes);
  float l[8], r[8];
  float* outs[2] = {l, r};
  float* ins[2] = {l, r};
  std::fill(l, l + 8, 1.f);
  std::fill(r, r + 8, 1.f);
  // An instance exception ends the block as silence, counted.
  rig.eng->prcss(BlockCtx{.in = reinterpret_cast<void**>(ins),
                          .out = reinterpret_cast<void**>(outs),
                          .frames = 8,
                          .replacing = false,
                          .hostChannels = 2});
  EXPECT_EQ(rig.eng->empties(), 1);
  EXPECT_EQ(l[3], 0.f);
  // A writer holding the lock: the bound runs out; adding leaves outputs.
  std::fill(l, l + 8, 1.f);
  rig.eng->lock().wrlck();
  rig.eng->prcss(BlockCtx{.in = reinterpret_cast<void**>(ins),
                          .out = reinterpret_cast<void**>(outs),
                          .frames = 8,
                          .replacing = false,
                          .hostChannels = 2});
  rig.eng->lock().wrunl();
  EXPECT_EQ(rig.eng->empties(), 2);
  EXPECT_EQ(l[3], 1.f);
  EXPECT_EQ(rig.eng->lock().freeSlots(), 16);
}

// The host's event call hands MIDI events over on the audio thread: while
// an instance-set rebuild holds the writer side, an event makes one attempt
// at a reader slot, allocates nothing and is dropped and counted; with the
// lock free it reaches the instance its channel selects.
TEST(CoreEngn, MidiEventsNeverWaitForTheWriter) {
  EngRig rig(makeFakes(2));
  CoreCidx ix{0, 1};  // channel 1: the second instance (the effect asks for all)
  const int32_t word = 0xB0 << 8 | 20 << 16 | 64 << 24;
  rig.eng->lock().wrlck();
  AllocGuard guard(AllocGuard::Scope::Thread);
  rig.eng->setbi(prcscode::int_::kMidiEvent, word, &ix, -1);
  guard.disarm();
  rig.eng->lock().wrunl();
  EXPECT_EQ(guard.count(), 0) << guard.report();
  EXPECT_EQ(rig.eng->mididrops(), 1);
  EXPECT_EQ(rig.fakes[1]->count("setbi", prcscode::int_::kMidiEvent), 0u);
  rig.eng->setbi(prcscode::int_::kMidiEvent, word, &ix, -1);
  EXPECT_EQ(rig.eng->mididrops(), 1);
  EXPECT_EQ(rig.fakes[0]->count("setbi", prcscode::int_::kMidiEvent), 0u);
  EXPECT_EQ(rig.fakes[1]->count("setbi", prcscode::int_::kMidiEvent), 1u);
  EXPECT_EQ(rig.eng->lock().freeSlots(), 16);
}

// An event for a channel no instance takes is stored as META text 4 (as int
// 383 stores a value), also on the audio thread: nothing allocates there and
// no instance hears of it; the text reads the event's value + 1, and a text
// written after it replaces it.
TEST(CoreEngn, MidiEventForNoInstanceIsKeptWithoutAllocating) {
  EngRig rig(makeFakes(2));
  const int32_t word = 0xB0 << 8 | 20 << 16 | 64 << 24;
  CoreCidx beyond{0, 5};
  const struct {
    const char* label;
    CoreCidx* ix;
  } cases[] = {{"channel beyond the last instance", &beyond}, {"no call index", nullptr}};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(cases[k].label);
    CoreCidx* ix = cases[k].ix;
    AllocGuard guard(AllocGuard::Scope::Thread);
    rig.eng->setbi(prcscode::int_::kMidiEvent, word + k, ix, -1);
    guard.disarm();
    EXPECT_EQ(guard.count(), 0) << guard.report();
    EXPECT_EQ(rig.eng->getbi(383, nullptr, -1), word + k);
    EXPECT_STREQ(rig.eng->meta(4).text(), std::to_string(word + k + 1).c_str());
  }
  for (const auto& f : rig.fakes) EXPECT_EQ(f->count("setbi", prcscode::int_::kMidiEvent), 0u);
  rig.eng->setbi(prcscode::int_::kMidiEvent, word, &beyond, -1);
  CoreCidx four{3, 0};
  rig.eng->setbs(430, CoreStrg("7"), &four, -1);
  EXPECT_EQ(rig.eng->getbi(383, nullptr, -1), 6) << "the event stored before the text won";
}

TEST(CoreEngn, ExceptionReleasesTheReaderSlot) {
  auto fakes = makeFakes(1);
  fakes[0] = std::make_shared<ThrowFake>();
  EngRig rig(fakes);
  EXPECT_THROW(rig.eng->getbi(999, nullptr, 0), std::runtime_error);
  EXPECT_EQ(rig.eng->lock().freeSlots(), 16);
}

TEST(CoreEngn, BroadcastWithAFailingInstance) {
  for (int16_t mode : {0, 2}) {
    SCOPED_TRACE(mode);
    auto fakes = makeFakes(3);
    fakes[1] = std::make_shared<ThrowFake>();
    for (auto& f : fakes) f->i16[336] = mode;  // 2: one after another on the caller
    EngRig rig(fakes);
    EXPECT_EQ(rig.eng->callmode(), mode);
    // 584 goes to every instance; the failure passes on after all ran, and
    // the next broadcast gets through.
    for (int round = 1; round <= 2; ++round) {
      EXPECT_THROW(rig.eng->setbv(584, nullptr, 0), std::runtime_error);
      for (auto& f : rig.fakes) EXPECT_EQ(f->count("setbv", 584), static_cast<std::size_t>(round));
    }
    EXPECT_EQ(rig.eng->lock().freeSlots(), 16);
  }
}

TEST(CoreEngn, Bool226OverAllInEitherCallMode) {
  for (int16_t mode : {0, 1, 3}) {
    SCOPED_TRACE(mode);
    auto fakes = makeFakes(3);
    for (auto& f : fakes) f->i16[336] = mode;
    fakes[2]->bln[226] = true;
    EngRig rig(fakes);
    EXPECT_TRUE(rig.eng->getbb(226, nullptr, -1));
    for (auto& f : rig.fakes) EXPECT_EQ(f->count("getbb", 226), 1u);
    rig.fakes[2]->bln[226] = false;
    EXPECT_FALSE(rig.eng->getbb(226, nullptr, -1));
  }
}
