// The program object: construction from the engine's values, accessors,
// latency and side-chain use, teardown, and the element kernel lengths.
#include "engine/program/CoreProg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/program/CoreNraw.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/program/CorePrm_.h"
#include "tests/program/ProgRig.h"

namespace {

std::string txt(const CoreStrg& s) { return s.text(); }

double srcval(CoreProg& p, const char* name) { return p.sources->find_(CoreStrg(name), CoreStrg(""))->value.load(); }

// ---- Construction table.

struct CtlCase {
  // Becomes part of the test's name through the suite's name generator, so it must be unique in
  // its suite and made of letters, digits and underscores, as GoogleTest requires.
  const char* label;
  // A zero flag turns its position into a gain control: `mix9` decides position 8 and `mix10`
  // position 9.
  uint8_t mix9, mix10;
  int32_t expanded;   // EXPANDEDMIXES handed over
  int32_t kept;       // expanded mixes the program keeps
};

class ProgCtlTable : public ::testing::TestWithParam<CtlCase> {};

// Builds one program per row and walks the whole control array, working out from the row what each
// position should be. Positions 8 and 9 have two possible identities; positions from 10 on exist
// whether or not an expanded mix was kept for them, and differ just in the source slot they are
// bound to.
TEST_P(ProgCtlTable, EveryPositionHasItsNameRangeSlotAndLink) {
  const CtlCase& c = GetParam();
  ProgRig rig;
  ProgArgs a = rig.args();
  a.mix9 = c.mix9;
  a.mix10 = c.mix10;
  a.expandedmixes = c.expanded;
  CoreProg p(a);
  EXPECT_EQ(p.expandedmixes, c.kept);
  for (int32_t i = 0; i < CoreProg::kControls; ++i) {
    SCOPED_TRACE("position " + std::to_string(i));
    // Fatal on purpose: the next line dereferences the handle.
    ASSERT_TRUE(p.controls[i].valid());
    const CoreCntl& k = *p.controls[i];
    const bool gainpos = (i == 8 && !c.mix9) || (i == 9 && !c.mix10);
    if (gainpos) {
      EXPECT_EQ(txt(k.name), i == 8 ? "GAININ" : "GAINOUT");
      EXPECT_EQ(txt(k.label), i == 8 ? "Gain in" : "Gain out");
      EXPECT_EQ(txt(k.unit), "dB");
      EXPECT_EQ(k.min, 0.0);
      EXPECT_EQ(k.max, 1.0);
      // A gain starts at the top of its 0..1 range, whereas a mix starts at 0, the middle of
      // -1..1.
      EXPECT_EQ(k.value[0], 1.0);
      EXPECT_EQ(txt(k.slot->name), txt(k.name));
      EXPECT_EQ(k.indicator, 0);
      EXPECT_EQ(k.locked, 0);
      continue;
    }
    const std::string name = "MIX" + std::to_string(i + 1);
    EXPECT_EQ(txt(k.name), name);
    EXPECT_EQ(txt(k.label), "Mix " + std::to_string(i + 1));
    EXPECT_EQ(txt(k.unit), "");
    EXPECT_EQ(k.min, -1.0);
    EXPECT_EQ(k.max, 1.0);
    EXPECT_EQ(k.value[0], 0.0);
    EXPECT_EQ(k.indicator, 1);
    EXPECT_EQ(k.blink.get(), rig.blink.get()) << "linked Controls share the instance's control block";
    // With four expanded mixes kept, positions 10 to 13 are bound to MIX11 to MIX14 and position
    // 14 reads "OFF". With thirty kept, positions 10 to 39 count as bound, but 36 to 39 still read
    // "OFF" because the names end at MIX36.
    const bool bound = i < 10 || i < 10 + c.kept;
    // The registry names MIX1..MIX36; an expanded mix past that reads "OFF".
    const std::string slot = bound && i < 36 ? name : "OFF";
    EXPECT_EQ(txt(k.slot->name), slot);
    // Gain positions have left the loop body by now, so 8 and 9 arrive here just when their mix
    // flag is set. They are the two mixes that start locked, at 0.5.
    const bool second = i == 8 || i == 9;
    EXPECT_EQ(k.locked, second ? 1 : 0);
    if (second) {
      EXPECT_EQ(k.lockedval, 0.5);
    }
  }
}

// The last two rows cover the clamping of the expanded count: 200 is cut to 118 and -3 is raised
// to 0.
INSTANTIATE_TEST_SUITE_P(Cases, ProgCtlTable,
                         ::testing::Values(CtlCase{"gains_no_expanded", 0, 0, 0, 0},
                                           CtlCase{"mixes_9_10_four_expanded", 1, 1, 4, 4},
                                           CtlCase{"mix9_only_thirty_expanded", 1, 0, 30, 30},
                                           CtlCase{"mix10_only_too_many_expanded", 0, 1, 200, 118},
                                           CtlCase{"negative_expanded", 1, 1, -3, 0}),
                         [](const auto& i) { return std::string(i.param.label); });

struct ElemCase {
  const char* label;
  int16_t hdimmax;
  int16_t count;
  int32_t records;
};

class ProgElemTable : public ::testing::TestWithParam<ElemCase> {};

// `elemcount` is the highest usable index, not the number of records, so the table has one record
// more: 10 gives 11, and both 0 and -1 give a single record at index 0.
TEST_P(ProgElemTable, ElementTableHoldsOneRecordMoreThanTheHighestIndex) {
  const ElemCase& c = GetParam();
  ProgRig rig;
  ProgArgs a = rig.args();
  a.hdimmax = c.hdimmax;
  CoreProg p(a);
  EXPECT_EQ(p.elemcount, c.count);
  EXPECT_EQ(p.elemalloc, c.records);
  ASSERT_EQ(p.elems.count(), static_cast<uint32_t>(c.records));
  for (uint32_t i = 0; i < p.elems.count(); ++i) {
    const CoreElem& e = *p.elems.at(i);
    EXPECT_EQ(e.flag, 0);
    EXPECT_FALSE(e.tree.valid());
    ASSERT_TRUE(e.arr1.valid() && e.arr2.valid());
    // The two arrays must be separate objects, since leaves and inner nodes are listed apart.
    EXPECT_NE(e.arr1.get(), e.arr2.get());
    EXPECT_EQ(e.arr1->count(), 0);
    // The reserve is set; the storage waits for the first node.
    EXPECT_EQ(e.arr1->reserve(), CoreProg::kNodeReserve);
    EXPECT_EQ(e.arr1->capacity(), 0);
    EXPECT_EQ(e.kernl, nullptr);
    EXPECT_EQ(e.unit, nullptr);
  }
  // setunit stays inside the table.
  int unit = 0;
  auto* u = reinterpret_cast<CoreKmtb*>(&unit);
  // Index `count` is the last record and must take the pointer. The two calls after it, one past
  // the end and -1, must be ignored; the record count checked at the end shows that they did not
  // grow the table.
  p.setunit(c.count, u);
  p.setunit(static_cast<int16_t>(c.count + 1), u);
  p.setunit(-1, u);
  EXPECT_EQ(p.elems.at(static_cast<uint32_t>(c.count))->unit, u);
  EXPECT_EQ(p.elems.count(), static_cast<uint32_t>(c.records));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgElemTable,
                         ::testing::Values(ElemCase{"ten", 10, 10, 11}, ElemCase{"zero", 0, 0, 1},
                                           ElemCase{"negative", -1, 0, 1}),
                         [](const auto& i) { return std::string(i.param.label); });

TEST(CoreProgTest, RateConverterDimensionFollowsItsType) {
  struct Row {
    int32_t type;
    int32_t expect;
  };
  // Type 2 derives the dimension from the forced offset, 2 * 77 = 154, and ignores the configured
  // 4096. Type 3 takes 4096 as given. Types 0 and 1 leave -1.
  for (Row r : {Row{1, -1}, Row{2, 2 * 77}, Row{3, 4096}, Row{0, -1}}) {
    ProgRig rig;
    ProgArgs a = rig.args();
    a.rateconversiontype = r.type;
    a.rateconversiondim = 4096;
    a.forcedoffset = 77;
    CoreProg p(a);
    EXPECT_EQ(p.rateconversiondim, r.expect) << "type " << r.type;
  }
}

TEST(CoreProgTest, SettingsSourcesAndModulesAfterConstruction) {
  ProgRig rig;
  CoreProg p(rig.args());
  EXPECT_EQ(txt(p.vecdir), "/data/vectors/");
  EXPECT_EQ(txt(p.datadir), "/data/");
  EXPECT_EQ(txt(p.cfgdir), "/cfg/");
  EXPECT_EQ(p.samplerate, 44100);
  EXPECT_EQ(p.maxblockdim, 8192);
  EXPECT_EQ(p.vorsekelement, -2);
  EXPECT_EQ(txt(p.routingromname), "NULL");
  EXPECT_EQ(txt(p.vectorfilename), "0");
  EXPECT_EQ(p.programrate, -1);
  EXPECT_EQ(p.timestretchtype, -1);
  EXPECT_EQ(srcval(p, "ON"), 1.0);
  for (const char* s : {"OFF", "IN_L", "IN_R", "OUTL", "OUTR"}) EXPECT_EQ(srcval(p, s), -1.0) << s;

  // Modules carry their numbered names; the FUN list knows every module.
  EXPECT_EQ(txt(p.prms[15]->name), "PRM16");
  EXPECT_EQ(txt(p.externals[11]->name()), "EXTERNAL12");
  EXPECT_EQ(txt(p.extlocks[11]->name), "EXTERNAL12");
  // Names count from 1 while the array counts from 0, so RAW1 is `raws[0]`.
  for (int32_t n = 1; n <= CoreProg::kRaws; ++n) {
    const CoreStge& r = p.raws[n - 1];
    EXPECT_EQ(txt(r.name), "RAW" + std::to_string(n));
    EXPECT_EQ(r.value, 0);
    EXPECT_FALSE(r.tree.valid());
    ASSERT_TRUE(r.arr1.valid() && r.arr2.valid());
    EXPECT_EQ(r.arr2->reserve(), CoreProg::kNodeReserve);
    EXPECT_EQ(r.arr2->capacity(), 0);
    // The handle's static type does not show which curve class was built, so the cast checks it
    // before `npts` is called.
    auto* curve = dynamic_cast<CoreNraw*>(r.curve.get());
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->npts(), 0u) << "a set's curve holds no points before a load";
  }
  ASSERT_EQ(p.funnodes.count(), 24u);
  for (uint32_t i = 0; i < 24; ++i) {
    EXPECT_EQ(p.funnodes.node(i)->value, static_cast<int32_t>(i));
    // A list node carries its module's address as an integer; comparing it with the handle's
    // pointer shows that node i stands for module i and not for a copy.
    EXPECT_EQ(p.funnodes.node(i)->word, reinterpret_cast<uintptr_t>(p.funs[i].get()));
    EXPECT_FALSE(p.funnodes.linked(i));
  }
  // Every instance is registered in its record and reaches all twelve.
  for (int32_t k = 0; k < CoreProg::kExternals; ++k) {
    // Record and instance point at each other, so both directions are checked. The table of twelve
    // cells holds the addresses of the program's handles, not of the instances, so an instance
    // reaches whatever a handle holds at the time it looks.
    EXPECT_EQ(p.extlocks[k]->live(), p.externals[k].get());
    EXPECT_EQ(p.externals[k]->slotrec(), p.extlocks[k].get());
    for (int32_t j = 0; j < CoreProg::kExternals; ++j)
      EXPECT_EQ(p.externals[k]->stb().hcells[j], reinterpret_cast<uintptr_t>(&p.externals[j]));
  }
  EXPECT_EQ(txt(p.auxvars[35]->name), "Aux Control");
  EXPECT_EQ(txt(p.lookaheadvar->name), "Lookahead Control");
  EXPECT_EQ(p.xycells.count(), 12u);
}

TEST(CoreProgTest, ResourcePoolIsSharedOrMadeAndDrainedOnlyWhenMade) {
  ProgRig rig;
  // Static so that the callback can count without a capture: a lambda with captures would not
  // convert to the plain function pointer.
  static int released = 0;
  auto cb = [](void*, const CoreHndl<CorePool>&, void*) { ++released; };
  int buf1 = 0, buf2 = 0;
  // Puts one named entry with two distinct buffers into a pool and closes it. Giving the entry
  // back calls the callback once per buffer, which is why a drained pool counts 2 and not 1.
  auto reg = [&](CoreShrp& rp) {
    void* b1 = &buf1;
    void* b2 = &buf2;
    rp.regnm(CoreStrg("set"), true);
    rp.acqre(cb, nullptr, &b1, &b2, CoreStrg("v"), 1, 2, 3, 4, nullptr, 0);
    rp.close();
  };

  // Own pool: made, and drained with the program even while held elsewhere.
  released = 0;
  // Declared outside the block so that the pool outlives the program. The release counted below
  // then comes from the program draining its pool, not from the last handle going away.
  CoreHndl<CoreShrp> own;
  {
    CoreProg p(rig.args());
    EXPECT_EQ(p.sharedpool, 0);
    ASSERT_TRUE(p.respool.valid());
    own = p.respool;
    reg(*own);
  }
  EXPECT_EQ(released, 2) << "the program's own pool gives both buffers of its entry back";

  // Shared pool: kept, and left as it was.
  released = 0;
  CoreHndl<CoreShrp> shared(new CoreShrp(rig.pool));
  reg(*shared);
  {
    ProgArgs a = rig.args();
    a.respool = shared;
    CoreProg p(a);
    EXPECT_EQ(p.sharedpool, 1);
    EXPECT_EQ(p.respool.get(), shared.get());
  }
  EXPECT_EQ(released, 0);
  // One owner is left, the handle in this test, so the program dropped its own reference without
  // draining the pool.
  EXPECT_EQ(shared.count(), 1);
  EXPECT_EQ(shared->nextid, 1);
}

TEST(CoreProgTest, BuildAndDestroyReturnsThePoolToItsStartingBytes) {
  ProgRig rig;
  const int64_t before = rig.pool->allocated();
  {
    CoreProg p(rig.args());
  }
  EXPECT_EQ(rig.pool->allocated(), before);
}

// When a constructor throws, C++ runs no destructor for the object itself, just for the members
// already built. With the pool refusing requests, those members have to clean up without relying
// on the program's own teardown, and the byte count must be back where it began.
TEST(CoreProgTest, FailedConstructionUnwindsWithoutTouchingFreedRecords) {
  ProgRig rig;
  rig.pool->limit(-1, true);  // every pool request fails at once
  const int64_t before = rig.pool->allocated();
  EXPECT_THROW(CoreProg p(rig.args()), CoreAnsx);
  rig.pool->limit(0, false);
  EXPECT_EQ(rig.pool->allocated(), before);
}

TEST(CoreProgTest, OutsideHoldersKeepModulesAliveAfterTheProgram) {
  ProgRig rig;
  CoreHndl<CoreMins> ins;
  CoreHndl<CoreBlnd> blnd;
  {
    CoreProg p(rig.args());
    ins = p.getmins(3);
    blnd = p.getblnd(11, true);
  }
  // The program's handle and any other inside it are gone, so the test is the sole owner and the
  // later `reset` destroys the instance.
  EXPECT_EQ(ins.count(), 1);
  EXPECT_EQ(ins->slotrec(), nullptr) << "an instance kept alive forgets its dead record";
  EXPECT_EQ(txt(blnd->name), "INPUTBLENDER12");
  ins.reset();  // its teardown touches no record
}

// ---- Accessors at their bounds and one past.

TEST(CoreProgTest, AccessorsAtTheirBoundsAndOnePast) {
  ProgRig rig;
  CoreProg p(rig.args());
  // The accessors return different handle types, so each is wrapped in a lambda without captures
  // that reduces the result to a bool; such lambdas convert to the plain function pointer the
  // table stores. `last` is the highest valid index, so sixteen modules give 15.
  struct Row {
    const char* label;
    int16_t last;
    bool (*valid)(CoreProg&, int16_t);
  };
  const Row rows[] = {
      {"getprm", 15, [](CoreProg& q, int16_t i) { return q.getprm(i).valid(); }},
      {"getlfo", 3, [](CoreProg& q, int16_t i) { return q.getlfo(i).valid(); }},
      {"getfun", 23, [](CoreProg& q, int16_t i) { return q.getfun(i).valid(); }},
      {"getevf", 15, [](CoreProg& q, int16_t i) { return q.getevf(i).valid(); }},
      {"getxyb", 11, [](CoreProg& q, int16_t i) { return q.getxyb(i).valid(); }},
      {"getenv", 1, [](CoreProg& q, int16_t i) { return q.getenv(i).valid(); }},
      {"getdnm", 1, [](CoreProg& q, int16_t i) { return q.getdnm(i).valid(); }},
      {"getmins", 11, [](CoreProg& q, int16_t i) { return q.getmins(i).valid(); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_TRUE(r.valid(p, 0));
    EXPECT_TRUE(r.valid(p, r.last));
    EXPECT_FALSE(r.valid(p, static_cast<int16_t>(r.last + 1)));
    EXPECT_FALSE(r.valid(p, -1));
  }
  EXPECT_EQ(p.getprm(15).get(), p.prms[15].get());
  EXPECT_EQ(p.getevf(15).get(), p.evfs.at(15).get());
  EXPECT_EQ(p.getclp(1).get(), p.clippers[1].get());
  EXPECT_EQ(p.getdly().get(), p.delayer.get());
  EXPECT_EQ(p.evfs.count(), 16u) << "no growth past the sixteen modules";

  // getevf and getxyb grow a shorter array back to the index asked for.
  p.evfs.resize(2);
  // Asking for index 5 of a two-entry array extends it to six entries, just far enough to hold
  // that index, and not to the full sixteen. The program's own modules are not rebuilt for the new
  // places.
  EXPECT_FALSE(p.getevf(5).valid()) << "a grown entry is an empty handle";
  EXPECT_EQ(p.evfs.count(), 6u);

  // setprm assigns inside the bounds only; the argument is released either way.
  CoreHndl<CorePrm_> mine(new CorePrm_(CoreStrg("PRMX"), p.shapes, p.sources, CoreHndl<CoreMslt>()));
  p.setprm(15, mine);
  EXPECT_EQ(p.prms[15].get(), mine.get());
  // One reference is `mine`, the other the program's array entry. A rejected call that kept its
  // argument would raise the count to 3 in the checks below.
  EXPECT_EQ(mine.count(), 2);
  p.setprm(16, mine);
  p.setprm(-1, mine);
  EXPECT_EQ(mine.count(), 2);
}

// ---- Latency and side-chain use.

struct LatCase {
  const char* label;
  int32_t lookahead, rate, extoffset, fulloffset, maxdimbase;
  uint8_t gainpad;
  int32_t expect;
};

class ProgLatency : public ::testing::TestWithParam<LatCase> {};

// The look-ahead is in microseconds and becomes samples at the program's rate: 1000 at 48000 gives
// 48, and at 44100 gives 44.1, truncated to 44. The result is then bounded by the instance offset
// and by the full offset less the element's base, 960 - 700 = 260, unless gain padding is in use,
// which keeps the full 960.
TEST_P(ProgLatency, LookAheadBoundedByTheOffsets) {
  const LatCase& c = GetParam();
  ProgRig rig;
  CoreProg p(rig.args());
  p.lookahead = c.lookahead;
  p.samplerate = c.rate;
  p.extoffset = c.extoffset;
  p.fulloffset = c.fulloffset;
  p.maxdimbase = c.maxdimbase;
  p.hasgainpad = c.gainpad;
  EXPECT_EQ(p.latncy(), c.expect);
}

// In the saturating rows 2000000000 microseconds at 1536000 Hz are 3072000000 samples, more than
// an int32_t holds, so the value has to be limited before it is narrowed. Negative values pass
// through: neither a negative offset nor a negative look-ahead is raised to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgLatency,
    ::testing::Values(LatCase{"ms_at_48k", 1000, 48000, 480, 960, 0, 0, 48},
                      LatCase{"truncated", 1000, 44100, 480, 960, 0, 0, 44},
                      LatCase{"zero", 0, 48000, 480, 960, 0, 0, 0},
                      LatCase{"negative_offset_wins_over_zero", 0, 48000, -5, 960, 0, 0, -5},
                      LatCase{"negative_lookahead_kept", -7, 48000, 480, 960, 0, 0, -7},
                      LatCase{"instance_offset_bounds", 100000, 48000, 480, 9600, 0, 0, 480},
                      LatCase{"element_offset_taken_off", 100000, 48000, 4800, 960, 700, 0, 260},
                      LatCase{"gain_pad_keeps_full_offset", 100000, 48000, 4800, 960, 700, 1, 960},
                      LatCase{"long_lookahead_saturates", 2000000000, 1536000, 1 << 30, INT32_MAX, 0, 0, 1 << 30},
                      LatCase{"long_lookahead_saturates_to_max", 2000000000, 1536000, INT32_MAX, INT32_MAX, 0, 0,
                              INT32_MAX}),
    [](const auto& i) { return std::string(i.param.label); });

TEST(CoreProgTest, SideChainIsUsedOnlyByAnActiveFollowerThatReadsIt) {
  ProgRig rig;
  CoreProg p(rig.args());
  EXPECT_FALSE(p.usessc());
  CoreEvfm::Args a;
  a.kind = 1;
  a.minatk = a.maxatk = a.minrel = a.maxrel = 10;
  a.sidechain = false;
  // Slot 6 is away from both ends, so finding it depends on a walk through the modules. Two
  // conditions are then varied one at a time: active without the side chain, active with it, and
  // inactive with it still set.
  p.evfs.at(6)->setup(a);
  ASSERT_TRUE(p.evfs.at(6)->enabled());
  EXPECT_FALSE(p.usessc()) << "active without the side chain";
  a.sidechain = true;
  p.evfs.at(6)->setup(a);
  EXPECT_TRUE(p.usessc());
  p.evfs.at(6)->unlod();
  EXPECT_FALSE(p.usessc()) << "side chain set on an inactive follower";
  p.evfs.resize(3);
  EXPECT_FALSE(p.usessc());
  // Shrinking to three dropped the follower in slot 6; the query answers false and leaves the
  // array at its full length with the new places filled in.
  EXPECT_EQ(p.evfs.count(), 16u) << "the walk grows the array to sixteen";
}

// ---- Element kernel lengths.

struct DimCase {
  const char* label;
  int32_t offset, fadein, fadeout, fadeoutext, maxtail, limit, limitext, ltimedsmp, lfreqdsmp, minblock, maxblock;
  int32_t n2len, n3len, n2dim, n3dim, block, pad, maxdim, n2cap, n3cap;
};

class ProgVecdim : public ::testing::TestWithParam<DimCase> {};

// The measures are written into the element first, because `vecdim` derives the lengths from them
// together with the two limits it is given.
TEST_P(ProgVecdim, LengthsFromMeasuresAndLimits) {
  const DimCase& c = GetParam();
  ProgRig rig;
  CoreProg p(rig.args());
  p.minblockdim = c.minblock;
  p.maxblockdim = c.maxblock;
  CoreElem& e = *p.elems.at(2);
  e.iVtoffset = c.offset;
  e.iVtfadein = c.fadein;
  e.iVtfadeout = c.fadeout;
  e.iVtfadeoutext = c.fadeoutext;
  e.maxtail = c.maxtail;
  e.ltimedsmp = c.ltimedsmp;
  e.lfreqdsmp = c.lfreqdsmp;
  EXPECT_TRUE(p.vecdim(2, c.limit, c.limitext));
  EXPECT_EQ(e.iVtlimitsize, c.limit);
  EXPECT_EQ(e.iVtlimitsizeext, c.limitext);
  EXPECT_EQ(e.n2len, c.n2len);
  EXPECT_EQ(e.n3len, c.n3len);
  EXPECT_EQ(e.iVirn2dim, c.n2dim);
  EXPECT_EQ(e.iVirn3dim, c.n3dim);
  EXPECT_EQ(e.iVirn3blockdim, c.block);
  EXPECT_EQ(e.iVirn3paddim, c.pad);
  EXPECT_EQ(e.iVirmaxdim, c.maxdim);
  EXPECT_EQ(e.n2cap, c.n2cap);
  EXPECT_EQ(e.n3cap, c.n3cap);
  EXPECT_GE(e.iVirmaxdim, e.maxtail);
  // The same limits again: false, the same lengths.
  e.iVirmaxdim = -1;
  // The -1 planted just before is overwritten although the call returns false. The return value
  // reports a change of limits; it does not mean that the lengths were left uncomputed.
  EXPECT_FALSE(p.vecdim(2, c.limit, c.limitext));
  EXPECT_EQ(e.iVirmaxdim, c.maxdim);
}

// For the first row, 100 + 300 + 1 = 401 and 100 + 2000 + 1 = 2101 are the bare lengths, and with
// a tail of 44000 the limits 5000 and 40000 become the dimensions. A quarter of 40000 is 10000,
// giving the power-of-two block 8192. The padding must hold 40000 + 8192 - 1 = 48191, so it is
// 65536. The largest dimension is the greater of padding and tail, which is why the last two rows
// give 10000 and not 8192.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgVecdim,
    ::testing::Values(
        DimCase{"worked_example", 100, 20, 300, 2000, 44000, 5000, 40000, 441, 44100, 128, 8192,
                401, 2101, 5000, 40000, 8192, 65536, 65536, 5000, 44000},
        // No tail: the limits do not matter; n2len 6 rounds to 8.
        DimCase{"no_tail", 2, 1, 3, 5, 0, 5000, 40000, 441, 44100, 1, 8192, 6, 8, 8, 8, 2, 16, 16, 8, 8},
        // d3 from 4 to 7 gives a quarter of 1, which becomes 2.
        DimCase{"quarter_one_becomes_two", 0, 0, 3, 6, 0, 10, 10, 0, 0, 1, 8192, 4, 7, 4, 7, 2, 8, 8, 4, 7},
        // d3 below 4: the lower bound decides the block.
        DimCase{"tiny_takes_min_block", 0, 0, 1, 2, 0, 10, 10, 0, 0, 64, 8192, 2, 3, 4, 4, 64, 128, 128, 4, 4},
        // A power of two keeps its block; 4096 + 1024 - 1 pads to 8192.
        DimCase{"power_of_two_block", 0, 0, 99, 99, 10000, 4096, 4096, 441, 44100, 16, 8192, 100, 100, 4096, 4096,
                1024, 8192, 10000, 4096, 10000},
        // The lower bound above the upper: the upper wins.
        DimCase{"min_above_max", 0, 0, 99, 99, 10000, 4096, 4096, 441, 44100, 4096, 512, 100, 100, 4096, 4096,
                512, 8192, 10000, 4096, 10000}),
    [](const auto& i) { return std::string(i.param.label); });

TEST(CoreProgTest, VecdimReportsAChangeOfEitherLimit) {
  ProgRig rig;
  CoreProg p(rig.args());
  CoreElem& e = *p.elems.at(0);
  e.maxtail = 1000;
  // The first call differs from a fresh element's limits, the second repeats it, and the next two
  // change one limit each, so a comparison that looked at just one of them would fail here.
  EXPECT_TRUE(p.vecdim(0, 100, 200));
  EXPECT_FALSE(p.vecdim(0, 100, 200));
  EXPECT_TRUE(p.vecdim(0, 100, 300));
  EXPECT_TRUE(p.vecdim(0, 50, 300));
  EXPECT_EQ(e.iVtlimitsize, 50);
  EXPECT_FALSE(p.vecdim(-1, 1, 1));
  // `elemcount` itself is still a valid index, so the first invalid one is one above it.
  EXPECT_FALSE(p.vecdim(static_cast<int16_t>(p.elemcount + 1), 1, 1));
}

}  // namespace
