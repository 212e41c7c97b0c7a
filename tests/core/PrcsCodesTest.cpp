// The typed switches of an engine instance (double, bool, 32-bit, 16-bit):
// one table of gets and one of sets, each row naming its switch, code, call
// index, set-up and expected answer or effect. Rows cover the frame (failed
// instance, boot pending, unknown codes), the codes, read-and-clear codes and
// hostile call indices (missing, negative, one past each table).
#include <gtest/gtest.h>

#include <fstream>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "engine/core/BlockCtx.h"
#include "engine/core/PrcsCodes.h"
#include "engine/program/CorePrm_.h"
#include "tests/core/PrcsRig.h"
#include "tests/program/NodeKit.h"
#include "tests/core/AudioRig.h"
#include "tests/core/LatencyModule.h"
#include "tests/core/InstallRig.h"
#include "tests/core/PrcsHooks.h"

namespace {

namespace dc = prcscode::dbl;
namespace bc = prcscode::bln;
namespace lc = prcscode::i32;
namespace hc = prcscode::i16;

// Names the typed pair of switches a row calls: D is getbd and setbd (double), B getbb and setbb
// (bool), L getbl and setbl (32-bit), H getbh and setbh (16-bit). get and set below carry every
// answer and value as a double, so one table can mix rows of the four kinds.
enum class Sw { D, B, L, H };

using Setup = std::function<void(CorePrcs&)>;
using Probe = std::function<double(CorePrcs&)>;

// Calls the get that sw names and widens its answer to double. A bool becomes 1.0 or 0.0, and
// 32-bit and 16-bit integers fit a double exactly, so the comparison with a row's expected value
// loses nothing here.
double get(CorePrcs& p, Sw sw, int32_t code, const CoreCidx* row) {
  // The gets take a pointer to a non-const CoreCidx while the rows are const, so a local copy is
  // handed over. Whatever a get might write there stays out of the table.
  CoreCidx arg = row ? *row : CoreCidx{};
  // A row without an index has to arrive as a null pointer, not as index 0: "d155 null index"
  // expects 0.0 because there is no index, while an index of 0 would address control 0.
  CoreCidx* ix = row ? &arg : nullptr;
  switch (sw) {
    case Sw::D: return p.getbd(code, ix);
    case Sw::B: return p.getbb(code, ix) ? 1.0 : 0.0;
    case Sw::L: return p.getbl(code, ix);
    // Stands for Sw::H. As the default case it gives every path through the switch a return value.
    default: return p.getbh(code, ix);
  }
}

// Counterpart of get: narrows v to the type the chosen setter takes and passes the index under the
// same rule, a copy for a row that has one and a null pointer for a row that has none.
void set(CorePrcs& p, Sw sw, int32_t code, double v, const CoreCidx* row) {
  CoreCidx arg = row ? *row : CoreCidx{};
  CoreCidx* ix = row ? &arg : nullptr;
  switch (sw) {
    case Sw::D: p.setbd(code, v, ix); break;
    // Zero is false and any other number is true, so bool rows write 0 or 1 in the value column.
    case Sw::B: p.setbb(code, v != 0.0, ix); break;
    // The conversion drops a fraction and is defined only for values the 32-bit type can hold. The
    // rows that come this way use whole numbers well inside it, such as 2500 or -1.
    case Sw::L: p.setbl(code, static_cast<int32_t>(v), ix); break;
    // Same rule for 16 bits. The rows that come this way hold whole numbers from -1 to 27; a new
    // row must stay within -32768 to 32767, or the setter would be given another number than the
    // table shows.
    default: p.setbh(code, static_cast<int16_t>(v), ix); break;
  }
}

// Builds the call index of a row. The sub-index is the second number some codes need, such as the
// stage of an ENV module or the slow (0) or fast (1) entry of an element, and is 0 where a row
// leaves it out.
std::optional<CoreCidx> atPrcsCodes(int32_t index, int32_t sub = 0) { return CoreCidx{index, sub}; }
// The empty optional: get and set turn it into a null CoreCidx pointer. Rows use it both for codes
// that need no index and to show what a code that does need one does without it.
const std::optional<CoreCidx> kNull;

using Bench = PrcsRig;

// Control i of the current program, by reference, so set-ups can change it and probes can read it
// back. There is no range check here: i must be a control the program holds, and the tests stay
// within 0 to 9.
CoreCntl& ctl(CorePrcs& p, int i) { return *p.program()->controls[i]; }

// envset: ENV module i configured with stage levels 0, level, 2 x level,
// 3 x level, times 100..400, curves 1..4 and factors 0.5 and 0.75.
void envset(CorePrcs& p, int i, double level) {
  CoreEnv_& e = *p.program()->envs[i];
  // Starting from a copy of the module's present settings keeps the fields this helper does not
  // touch as they were when the whole set is given back below.
  CoreEnv_::Setup s = e.settings();
  for (int k = 0; k < 4; ++k) {
    // With a level of 0.25 the stages hold 0, 0.25, 0.5 and 0.75, so double get 134 at stage 2
    // answers 0.5. Each stage differs from its neighbours, which makes a read of the wrong stage
    // visible.
    s.levels[k] = level * k;
    // Stage 3 gets 100 x 4 = 400, the answer "l137 ENV stage time" expects; stage 1 gets curve 2
    // on the next line, the answer of "h138 ENV stage slope".
    s.times[k] = 100 * (k + 1);
    s.curves[k] = static_cast<int16_t>(k + 1);
  }
  // The two factors differ on purpose for the rows: code 135 must answer 0.5 and code 136 must
  // answer 0.75, so a mix-up of the two fields fails.
  s.lfactor = 0.5;
  s.tfactor = 0.75;
  // Makes the settings the running ones, which is what the gets read. The sets write the module's
  // edit fields instead: after envset with 0.1 and a set of 0.8 at stage 3, get 134 still answers
  // 0.1 x 3 = 0.3.
  e.setsr(s);
}

// A key index whose combination under sum 7 picks items 3 and 5 (never
// built: rebuilding is not what these tests ask of it).
class MemberKidx : public KidxFace {
 public:
  bool setit(int32_t, int32_t, int32_t) override { return true; }
  void rebld() override {}
  // Hands the sum back unchanged, so a combination passed through here still meets the test for 7
  // in membr.
  int64_t subst(int64_t sum, int32_t) override { return sum; }
  // Items count from 1 while call indices count from 0: bool get 289 at index 2 is true because it
  // asks for item 3, and at index 3 it is false because item 4 is not in the combination.
  bool membr(int64_t sum, int32_t item) override { return sum == 7 && (item == 3 || item == 5); }
  // The answer behind the row "b290 key index not built", which expects 0.0.
  bool built() override { return false; }
};

// members: program slot 7 current, whose combination the instance's key
// index (a MemberKidx, given at construction) answers for.
void members(CorePrcs& p) { p.setbi(prcscode::int_::kSlot, 7, nullptr); }

// limits: element records 0..3 in use with slow-rate limits 10, 20, 30, 40
// and fast-rate limits 100, 300, 200, 900; three elements active, as the
// program's HDIM (code 55) makes them.
void limits(CorePrcs& p) {
  // Fixes the table at four records, whatever size the instance's keys gave it. Index 3 is then
  // the last record and index 4 the first one past the end, as the hostile rows of code 149 need.
  p.program()->elems.resize(4);
  // The order is not ascending, so the largest value tells which records were counted. Three
  // active elements under HDIM 4 give 300, HDIM 1 gives 100, and 200 remains when record 1 is not
  // in use. A 900 would mean that record 3 was counted although it is not active.
  const int32_t fast[4] = {100, 300, 200, 900};
  for (uint32_t i = 0; i < 4; ++i) {
    CoreElem& e = *p.program()->elems.at(i);
    // A record whose flag is 0 counts as not in use: code 149 then answers 0 for it and code 61
    // passes over it.
    e.flag = 1;
    // Slow limits of 10, 20, 30 and 40 lie well away from the fast ones, so "l149 slow limit of
    // element 2" can get its 30 from one field only.
    e.iVtlimitsize = 10 * static_cast<int32_t>(i + 1);
    e.iVtlimitsizeext = fast[i];
  }
  // Sets the active count to 3. The smaller of this count and the master HDIM decides how many
  // records code 61 looks at, so rows vary the HDIM key to get 300 or 100 from the same records.
  p.setbh(hc::kProgramHdim, 3, nullptr);
  // A new instance starts with bypass processing on, and code 61 answers 0 in that state. Without
  // this line the rows that expect a limit would read 0.
  p.setbb(bc::kBypassProcessing, false, nullptr);
}

// table: control i's enable outputs 4, 5, 6 with the given entry flags.
void table(CorePrcs& p, int i, bool menu, bool bitmap, bool group) {
  CoreCntl& c = *p.program()->controls[i];
  // Switch for the table as a whole: with it at 0, code 600 answers -1 even when the three entry
  // flags are set.
  c.hasenable = 1;
  c.hasmenu = menu;
  c.hasbitmap = bitmap;
  // The entry flag code 600 depends on. With group false it answers -1 although menu and bitmap
  // are true and the number 6 is stored below.
  c.hasgroup = group;
  // The three numbers differ, so the answer shows which entry was read, and they are stored
  // whatever the flags say. An answer of 6 is the group entry; an answer of -1 comes from a flag,
  // not from an empty field.
  c.menu = 4;
  c.bitmap = 5;
  c.group = 6;
}

// failedload: a load of slot 1, whose program file the rig's library names
// but cannot give: the loader reads from a file, fails, falls back to
// program 0 and mutes the output.
void failedload(CorePrcs& p) { EXPECT_FALSE(p.loadp(1, true, false, false, false)); }

// raterequest: the rate-conversion request, raised as a host rate change
// raises it, while the instance boots or once it has booted: program slot 2
// selected, and the new rate one the plan table lists that no program was
// loaded or made at.
void raterequest(CorePrcs& p) {
  // A failed ASSERT in gtest leaves just the function it stands in, and that function must return
  // void. After a failure here the row's own get still runs, so one broken set-up may report two
  // failures.
  ASSERT_TRUE(p.rateplantable().valid());
  *p.rateplantable()->rates().addnw() = CoreStrg("96000");
  // The listed rate and the selected slot are both in place before the rate changes on the next
  // line, since that change is what raises the request.
  p.setbi(prcscode::int_::kSlot, 2, nullptr);
  p.setbi(prcscode::int_::kRate, 96000, nullptr);
  // Proves that a request is pending before the row asks. The rows that expect 0.0, conversion
  // type 1 and an instance still booting, then show that the get withholds an existing request.
  ASSERT_EQ(p.raterequest(), 1);
}

// player: gives unit i a kernel player, made as installation makes one
// (plset under the lock pair).
void player(CorePrcs& p, int i) {
  p.lckpd();
  p.plset(static_cast<int16_t>(i), 0, 64, 0, 0, 0, 0, 0, 0, 0);
  p.ulkpd();
  // Later steps rely on this player: the rows of code 51 dereference players[0] of unit 0 in their
  // probes, and bool get 157 has to find it usable.
  ASSERT_TRUE(p.kernelunits()[static_cast<std::size_t>(i)].players[0].valid());
}

// element: record i in use with lengths in samples (48 at 48 kHz is 1 ms):
// offset 48, fade-in 96, fast fade-out 240, head and fade-out 240 and 336,
// kernel lengths 480 and 960, lengths under the limit 960 and 1920.
CoreElem& elementPrcsCodes(CorePrcs& p, int i) {
  // Returns the record by reference, so a row can set it up and change a single field in one
  // expression, as the row that sets iVtoffset to 192 does.
  CoreElem& e = *p.program()->elems.at(static_cast<uint32_t>(i));
  // Marks the record as in use. Without the flag the element codes answer 0, and a set of code 150
  // leaves the record alone.
  e.flag = 1;
  e.iVtoffset = 48;
  // Code 151 takes the larger of offset and fade-in off the fast kernel length. Here 960 - 96 =
  // 864 samples, or 18000 us; with an offset of 192 it is 960 - 192 = 768 samples, or 16000 us.
  e.iVtfadein = 96;
  // 240 samples at 48 kHz are 5 ms, which double get 150 answers as 5000 us.
  e.iVtfadeoutext = 240;
  // The slow length belongs to sub-index 0 of code 159 and the fast one below to sub-index 1: 240
  // samples give 5000 us and 336 samples give 7000 us.
  e.n2len = 240;
  e.n3len = 336;
  // Code 161 reads this length for sub-index 0 and the next one for sub-index 1: 480 samples are
  // 10000 us. With the rate set to 0 there is nothing to convert by, and the fast length comes
  // back as 960 samples.
  e.iVirn2dim = 480;
  e.iVirn3dim = 960;
  // Read by code 160: 960 samples under sub-index 0 give 20000 us. A sub-index of 2 names neither
  // entry, and the answer is 0.
  e.n2cap = 960;
  e.n3cap = 1920;
  return e;
}

// rooted: element i with a one-slot kernel node as its tree.
CoreElem& rooted(CorePrcs& p, int i) {
  // Keeps the lengths set by elementPrcsCodes. The set of code 150 clamps against them: a request
  // of 1e9 us ends at 960 - 96 = 864 samples.
  CoreElem& e = elementPrcsCodes(p, i);
  NodeSpec s;
  // One position makes a node with a single slot, the smallest tree that can serve as the
  // element's root.
  s.pos = {0.0};
  // The tree is what a fade-out table is made from: the node's mkfad builds it for a given length.
  // The rows that expect a new table after a set of code 150 therefore start from this helper.
  e.tree = CoreHndl<CoreNode>(NodeKit().make(s));
  return e;
}

// hybrid: a hybrid program installed (the program flag and the instance's
// player mode), its vector in a folder of its own; the element records are
// set up after it.
void hybrid(CorePrcs& p) {
  // Static, so the folder is made at the first call and stays for the rest of the run. Every row
  // that calls hybrid shares it, and the vector file is still there after the helper has returned.
  static TempDir dir;
  ASSERT_TRUE(hybridprog(p, dir.dir("hybrid") + "/"));
  // Checked because the meaning of index 0 depends on it. In a hybrid program code 150 at index 0
  // addresses the record at elemcount, while without the flag the rows would be testing element 0.
  ASSERT_EQ(p.program()->forcehybrid, 1);
}

// viewed: element i selected for the single-element view, as a host asks for
// it (bool get 14), of a three-element program installed with its vector in
// a folder of its own (the master HDIM puts them in use).
void viewed(CorePrcs& p, int32_t i) {
  // A static of its own, apart from the one in hybrid, so the two kinds of program never share a
  // folder.
  static TempDir dir;
  ASSERT_TRUE(viewprog(p, dir.dir("view") + "/", 3));
  // Three units are in use only when the row's keys say HDIM 3, as the row that calls this helper
  // does. The check catches a row that forgets the key.
  ASSERT_EQ(p.unitsinuse(), 3);
  CoreCidx at{i, 0};
  // This get acts as well as answers: asking for element i selects it, and true means the
  // selection was taken. Double get 14 then reports the selection plus one, so element 2 reads
  // 3.0.
  ASSERT_TRUE(p.getbb(bc::kElementView, &at));
}

// bar: PRM i set up and labelled over the value range 0..10 with the bar
// range 0..`top`, its slot at `slot` (-1..+1).
CorePrm_& bar(CorePrcs& p, int i, double top, double slot) {
  // Worked example: a slot of 0 is the middle of -1..+1 and so the value 5 of the range 0..10.
  // With a top of 10 the fill is 5 x 0.1 = 0.5.
  CorePrm_& m = *p.program()->prms[i];
  // Both flags are set because the bar-fill rows start from a labelled PRM; a row for the
  // unlabelled case clears labelled afterwards.
  m.isset = m.labelled = 1;
  m.minvalue = 0.0;
  m.maxvalue = 10.0;
  // The low end of the bar is held twice, and rows move barlow alone. With barlow at 2 and a slot
  // of -1 the value is 0, below the bar, which a reversed bar shows as full.
  m.barminvalue = m.barlow = 0.0;
  m.barmaxvalue = top;
  // The scale is the reciprocal of the bar range, so top must not be 0. A top of 5 with a slot of
  // 1 gives 10 x 0.2 = 2, and the get limits that to 1.0.
  m.barscale = 1.0 / top;
  m.slot->value = slot;
  return m;
}

// hostblock: one short block of silence from a host playing at `bpm`.
void hostblock(CorePrcs& p, double bpm) {
  // 16 samples are enough, since the tempo travels in the block's context and not in the audio.
  // The vectors are locals, so the pointers stored in the context are good only until this
  // function returns.
  std::vector<float> in(16, 0.0f), out(16, 0.0f);
  // Both channels point at the same buffer. That does no harm to the input, which is silence, nor
  // to the output, which nobody reads.
  void* ip[2] = {in.data(), in.data()};
  void* op[2] = {out.data(), out.data()};
  BlockCtx b;
  b.in = ip;
  b.out = op;
  b.frames = 16;
  // The value that double get 34 must answer after the block: 133 in the row "d34 block tempo".
  // Before any block the default tempo key answers instead, 90000 giving 90.
  b.tempo = bpm;
  p.prcss(b);
}

// Gives access to the fake's own fields, such as leafon. The handle must be filled, and the cast
// throws std::bad_cast when the library behind it is not a FakeLib, so a wrong rig ends the test
// instead of touching a foreign object.
FakeLib& lib(const CoreHndl<PlibFace>& h) { return dynamic_cast<FakeLib&>(*h); }

// One get to check: an instance is built from keys and booted, setup changes it, then the code is
// asked through sw with ix, and the answer is compared with expected.
struct GetRow {
  // Shown through SCOPED_TRACE with each failure. As the rows share one loop, it is what tells
  // them apart in the output.
  const char* label;
  Sw sw;
  int32_t code;
  // Empty passes a null pointer to the switch, which is a different case from index 0.
  std::optional<CoreCidx> ix;
  // False leaves the boot pending. Codes of the first group then answer 0 whatever the set-up
  // stored, while the others, such as the LED speed, answer as usual.
  bool booted;
  // Elements of the master configuration, written as <KEY>value</KEY>. They take effect at
  // construction, unlike setup, which works on the finished instance.
  const char* keys;
  // May be empty, written {} in the rows; the loop tests it before the call, since calling an
  // empty std::function throws.
  Setup setup;
  // Held as a double for all four switches: a true bool is 1.0, and a 16-bit answer of -1 is -1.0.
  double expected;
};

}  // namespace

// Every row gets a new instance, so no row sees what an earlier one changed and rows can be added
// or moved freely. Where a zero is expected, the set-up often stores something else first, which
// shows that the code held the value back.
TEST(PrcsCodes, Gets) {
  // Times are converted at the rig's 48 kHz: a look-ahead of 10000 us is 480 samples, and after
  // setsr(0) the same get answers those 480 samples. The uptime row puts construction at day 1.0
  // and now at day 1.5, so half a day gives 0.5 x 86400 = 43200 seconds. The grace of 2999 us
  // reads as 2 ms because the part below a millisecond is dropped.
  const GetRow rows[] = {
      // Frame: boot pending silences the first group only.
      {"d0 gain pad in booted", Sw::D, dc::kGainPadIn, kNull, true, "", [](CorePrcs& p) { p.program()->gainpadin = 0.25; }, 0.25},
      {"d0 gain pad in while booting", Sw::D, dc::kGainPadIn, kNull, false, "", [](CorePrcs& p) { p.program()->gainpadin = 0.25; }, 0.0},
      {"d275 led speed while booting", Sw::D, dc::kLedSpeed, kNull, false, "<LEDSPEED>3.5</LEDSPEED>", {}, 3.5},
      {"d unknown code", Sw::D, 9999, atPrcsCodes(0), true, "", {}, 0.0},
      {"b22 fast boot while booting", Sw::B, bc::kFastBootShown, kNull, false, "<FASTBOOT>1</FASTBOOT>", {}, 1.0},
      {"b41 mode while booting", Sw::B, bc::kMode, kNull, false, "", {}, 1.0},
      {"b21 fast boot while booting", Sw::B, bc::kFastBoot, kNull, false, "<FASTBOOT>1</FASTBOOT>", {}, 0.0},
      {"b21 fast boot booted", Sw::B, bc::kFastBoot, kNull, true, "<FASTBOOT>1</FASTBOOT>", {}, 1.0},
      {"b154 any index while booting", Sw::B, bc::kCtlAltSlot, atPrcsCodes(-5), false, "", {}, 1.0},
      {"b154 booted current slot 0", Sw::B, bc::kCtlAltSlot, atPrcsCodes(3), true, "", {}, 0.0},
      {"b154 booted current slot 1", Sw::B, bc::kCtlAltSlot, atPrcsCodes(3), true, "", [](CorePrcs& p) { ctl(p, 3).cur = 1; }, 1.0},
      {"b46 boot pending", Sw::B, bc::kBooting, kNull, false, "", {}, 1.0},
      {"b342 booted", Sw::B, bc::kBooting2, kNull, true, "", {}, 0.0},
      {"b unknown code", Sw::B, 9999, kNull, true, "", {}, 0.0},
      {"l7 lookahead while booting", Sw::L, lc::kProgLookahead, kNull, false, "", [](CorePrcs& p) { p.program()->lookahead = 77; }, 0.0},
      {"l7 lookahead booted", Sw::L, lc::kProgLookahead, kNull, true, "", [](CorePrcs& p) { p.program()->lookahead = 77; }, 77.0},
      {"l unknown code", Sw::L, 9999, kNull, true, "", {}, 0.0},
      {"l6 vector total booted", Sw::L, lc::kVectorTotal, kNull, true, "", [](CorePrcs& p) { p.program()->veccount = 12; }, 12.0},
      {"l6 vector total while booting", Sw::L, lc::kVectorTotal, kNull, false, "", [](CorePrcs& p) { p.program()->veccount = 12; }, 0.0},
      {"l28 vector file rate", Sw::L, lc::kVectorFileRate, kNull, true, "", [](CorePrcs& p) { p.program()->filerate = 44100; }, 44100.0},
      {"l29 vector rate", Sw::L, lc::kVectorRate, kNull, true, "", [](CorePrcs& p) { p.program()->vecrate = 96000; }, 96000.0},
      {"h unknown code", Sw::H, 9999, kNull, true, "", {}, 0.0},
      // Double codes.
      {"d3 twice gain in", Sw::D, dc::kGainInNorm, kNull, true, "", [](CorePrcs& p) { ctl(p, 8).setrw(0.25, true, true, false); }, 0.5},
      {"d4 override value", Sw::D, dc::kGainOutNorm, kNull, true, "",
       [](CorePrcs& p) { ctl(p, 9).locked = 1; ctl(p, 9).lockedval = 0.3; }, 0.6},
      {"d5 vector bytes", Sw::D, dc::kVectorBytes, kNull, true, "", [](CorePrcs& p) { p.program()->vecbytes = 4096; }, 4096.0},
      {"d8 feedback", Sw::D, dc::kFeedback, kNull, true, "", [](CorePrcs& p) { p.program()->feedbackfactor = 0.4; }, 0.4},
      {"d12 dry gain", Sw::D, dc::kDryGain, kNull, true, "", [](CorePrcs& p) { p.program()->gaindryfactor = 0.7; }, 0.7},
      {"d14 nothing selected", Sw::D, dc::kSelectedElement, kNull, true, "", {}, 0.0},
      {"d14 element 2 selected", Sw::D, dc::kSelectedElement, kNull, true, "<HDIM>3</HDIM>", [](CorePrcs& p) { viewed(p, 2); }, 3.0},
      {"d19 lookahead in us", Sw::D, dc::kLookahead, kNull, true, "", [](CorePrcs& p) { p.setbd(dc::kLookahead, 10000.0, nullptr); }, 10000.0},
      {"d19 rate 0 gives samples", Sw::D, dc::kLookahead, kNull, true, "",
       [](CorePrcs& p) { p.setbd(dc::kLookahead, 10000.0, nullptr); p.setsr(0, false); }, 480.0},
      {"d34 default tempo", Sw::D, dc::kTempo, kNull, true, "<BPMDEFAULT>90000</BPMDEFAULT>", {}, 90.0},
      {"d34 block tempo", Sw::D, dc::kTempo, kNull, true, "", [](CorePrcs& p) { hostblock(p, 133.0); }, 133.0},
      {"d36 dsp buffer in us", Sw::D, dc::kDspBufferTime, kNull, true, "<DSPBUFFER>750</DSPBUFFER>", {}, 1000000.0},
      {"d36 rate 0 gives samples", Sw::D, dc::kDspBufferTime, kNull, true, "<DSPBUFFER>750</DSPBUFFER>",
       [](CorePrcs& p) { p.setsr(0, false); }, 48000.0},
      // The program the boot loads names no control: controls 1 and 2 are
      // enabled and the host puts them at their middle.
      {"d155 control 2 at its middle", Sw::D, dc::kCtlNorm, atPrcsCodes(2), true, "",
       [](CorePrcs& p) { ctl(p, 2).enabl(); p.sparm(2, 0.5, true); }, 0.5},
      {"d155 index 200 answers for control 0", Sw::D, dc::kCtlNorm, atPrcsCodes(200), true, "",
       [](CorePrcs& p) { ctl(p, 0).setrw(1.0, true, true, false); }, 1.0},
      {"d155 negative index answers for control 0", Sw::D, dc::kCtlNorm, atPrcsCodes(-1), true, "",
       [](CorePrcs& p) { ctl(p, 0).setrw(-1.0, true, true, false); }, 0.0},
      {"d156 slot 0 not the current one", Sw::D, dc::kCtlNormFirst, atPrcsCodes(1), true, "",
       [](CorePrcs& p) { ctl(p, 1).enabl(); p.sparm(1, 0.5, true); ctl(p, 1).value[1] = 1.0; ctl(p, 1).cur = 1; }, 0.5},
      {"d92 quantize off", Sw::D, dc::kLfoQuantize, atPrcsCodes(1), false, "", [](CorePrcs& p) { p.program()->lfos[1]->quantize = -3; }, 0.0},
      {"d92 quantize on", Sw::D, dc::kLfoQuantize, atPrcsCodes(1), false, "", [](CorePrcs& p) { p.program()->lfos[1]->quantize = 4; }, 4.0},
      {"d93 phase", Sw::D, dc::kLfoPhase, atPrcsCodes(3), false, "", [](CorePrcs& p) { p.program()->lfos[3]->phasefactor = 90; }, 90.0},
      {"d96 rate minimum", Sw::D, dc::kLfoRateMin, atPrcsCodes(0), false, "", [](CorePrcs& p) { p.program()->lfos[0]->rate->min = 0.1; }, 0.1},
      {"d106 FUN A constant", Sw::D, dc::kFunConstA, atPrcsCodes(23), false, "",
       [](CorePrcs& p) { p.program()->funs[23]->ina->constant = 0.6; }, 0.6},
      {"d131 DNM range limit", Sw::D, dc::kDnmRange, atPrcsCodes(1), false, "", [](CorePrcs& p) { p.program()->dnms[1]->rangelimit = 24; }, 24.0},
      {"d188 current slot value", Sw::D, dc::kCtlValue, atPrcsCodes(5), false, "",
       [](CorePrcs& p) { ctl(p, 5).value[1] = -0.5; ctl(p, 5).cur = 1; }, -0.5},
      {"d219 meter entry 3", Sw::D, dc::kMeter, atPrcsCodes(3), false, "", [](CorePrcs& p) { PrcsHooks::meter(p, 3, -12.0); }, -12.0},
      {"d235 shared value", Sw::D, dc::kCtlShared, atPrcsCodes(4), false, "", [](CorePrcs& p) { ctl(p, 4).aux = 0.125; }, 0.125},
      {"d357 source slot 5", Sw::D, dc::kSourceValue, atPrcsCodes(4), false, "", [](CorePrcs& p) { p.program()->sources->slotn(5)->value = 0.75; }, 0.75},
      {"d357 negative index", Sw::D, dc::kSourceValue, atPrcsCodes(-1), false, "", {}, 0.0},
      {"d412 seconds since construction", Sw::D, dc::kUptime, kNull, false, "",
       [](CorePrcs& p) { PrcsHooks::created(p, 1.0); PrcsHooks::days(p, [] { return 1.5; }); }, 43200.0},
      {"d557 resize value", Sw::D, dc::kResize, kNull, false, "<RESIZEVALUE>1.5</RESIZEVALUE>", {}, 1.5},
      // Bool codes.
      {"b20 scan boot", Sw::B, bc::kScanBoot, kNull, true, "", {}, 1.0},
      {"b26 threads", Sw::B, bc::kThreads, kNull, true, "", {}, 0.0},
      {"b23 program FORCEOT2", Sw::B, bc::kForceOt2, kNull, true, "", [](CorePrcs& p) { p.program()->forceot2 = 1; }, 1.0},
      {"b273 NOBYPASS", Sw::B, bc::kNoBypass, kNull, false, "<NOBYPASS>1</NOBYPASS>", {}, 1.0},
      {"b284 MIXRATE above 0", Sw::B, bc::kMixRate, kNull, false, "<MIXRATE>3</MIXRATE>", {}, 1.0},
      {"b284 MIXRATE default", Sw::B, bc::kMixRate, kNull, false, "", {}, 0.0},
      {"b53 bypass processing at construction", Sw::B, bc::kBypassProcessing, kNull, false, "", {}, 1.0},
      {"b258 bypass reported at construction", Sw::B, bc::kBypass, kNull, false, "", {}, 1.0},
      {"b192 slot 0 not yet enabled", Sw::B, bc::kCtlEnabled, atPrcsCodes(6), false, "", {}, 0.0},
      {"b192 slot 0 enabled", Sw::B, bc::kCtlEnabled, atPrcsCodes(6), false, "", [](CorePrcs& p) { ctl(p, 6).enabl(); }, 1.0},
      {"b298 mute on failed load at construction", Sw::B, bc::kMuteOnFailedLoad, kNull, false, "", {}, 1.0},
      {"b264 output mute", Sw::B, bc::kOutputMute, kNull, false, "", failedload, 1.0},
      {"b25 worker mode while booting", Sw::B, bc::kWorkerMode, kNull, false, "", [](CorePrcs& p) { PrcsHooks::workermode(p, true); }, 0.0},
      {"b335 legacy stereo by default", Sw::B, bc::kStereoInput, kNull, false, "", {}, 1.0},
      {"b335 four-channel input", Sw::B, bc::kStereoInput, kNull, false, "<LEGACYSTEREOCHANNEL>0.0</LEGACYSTEREOCHANNEL>",
       {}, 0.0},
      {"b108 FUN A constant", Sw::B, bc::kFunConstA, atPrcsCodes(0), false, "", [](CorePrcs& p) { p.program()->funs[0]->ina->isconst = 1; }, 1.0},
      {"b206 PRM one past", Sw::B, bc::kPrmConstA, atPrcsCodes(CoreProg::kPrms), false, "", {}, 0.0},
      {"d208 PRM A constant", Sw::D, dc::kPrmConstA, atPrcsCodes(15), false, "", [](CorePrcs& p) { p.program()->prms[15]->avar->constant = 2.5; }, 2.5},
      {"b290 key index not built", Sw::B, bc::kKeyIndexBuilt, kNull, false, "", {}, 0.0},
      {"b524 dynamic rate conversion", Sw::B, bc::kDynamicRateConversion, kNull, false,
       "<DYNAMICRATECONVERSION>1</DYNAMICRATECONVERSION>", {}, 1.0},
      {"b524 conversion type 5", Sw::B, bc::kDynamicRateConversion, kNull, false,
       "<DYNAMICRATECONVERSION>1</DYNAMICRATECONVERSION><DYNAMICRATECONVERSIONTYPE>5</DYNAMICRATECONVERSIONTYPE>", {}, 0.0},
      {"b525 NOEDIT", Sw::B, bc::kNoEdit, kNull, false, "", [](CorePrcs& p) { p.program()->noedit = 1; }, 1.0},
      // 32-bit codes.
      {"l10 effective rate", Sw::L, lc::kEffectiveRate, kNull, true, "<PROGRAMRATE>5000</PROGRAMRATE>", {}, 5000.0},
      // The compensation construction computes with an offset of 0: look-ahead
      // 3000 us (144 samples at 48 kHz) and processing latency (one 64-sample
      // block), 208 samples.
      {"l49 compensation sum", Sw::L, lc::kDelayCompensation, kNull, false,
       "<FORCEOFFSET>00</FORCEOFFSET><DSPBUFFER>64</DSPBUFFER>"
       "<ADDDELAYCOMPENSATION>10</ADDDELAYCOMPENSATION><EXTDELAYCOMPENSATION>20</EXTDELAYCOMPENSATION>",
       // A module instance reporting 23 samples leaves 3 above the 20 the
       // compensation takes.
       [](CorePrcs& p) {
         // 23 exceeds the 20 of EXTDELAYCOMPENSATION on purpose. A latency of 20 or less would
         // leave nothing over, and the row could not show that the excess is added.
         ASSERT_TRUE(latencyProgram(p, 23));
         // 23 - 20 = 3. The answer then adds up as 208 from construction, 10 from
         // ADDDELAYCOMPENSATION, 20 from EXTDELAYCOMPENSATION and these 3, which makes 241.
         ASSERT_EQ(p.externallatency(), 3);
       },
       241.0},
      {"l49 TRUEDUMMY answers 0", Sw::L, lc::kDelayCompensation, kNull, false,
       "<FORCEOFFSET>00</FORCEOFFSET><DSPBUFFER>64</DSPBUFFER><TRUEDUMMY>1</TRUEDUMMY>"
       "<ADDDELAYCOMPENSATION>10</ADDDELAYCOMPENSATION>",
       {}, 0.0},
      {"l158 index 1 LFREQD", Sw::L, lc::kTimeFreq, atPrcsCodes(1), false, "<LFREQD>77</LFREQD>", {}, 77.0},
      {"l236 starts at DSPBUFFER", Sw::L, lc::kDspBufferChoice, kNull, false, "<DSPBUFFER>512</DSPBUFFER>", {}, 512.0},
      {"l567 fade 0", Sw::L, lc::kTrueBypassFade, kNull, false, "<TRUEBYPASSFADE>0.0</TRUEBYPASSFADE>", {}, 0.0},
      {"l567 1000 us at 48 kHz", Sw::L, lc::kTrueBypassFade, kNull, false, "<TRUEBYPASSFADE>1000</TRUEBYPASSFADE>", {}, 48.0},
      {"l61 largest fast limit of the elements in use", Sw::L, lc::kLongestLimit, kNull, true, "<HDIM>4</HDIM>", limits, 300.0},
      {"l61 HDIM below the active elements", Sw::L, lc::kLongestLimit, kNull, true, "<HDIM>1</HDIM>", limits, 100.0},
      {"l61 a record not in use counts nothing", Sw::L, lc::kLongestLimit, kNull, true, "<HDIM>4</HDIM>",
       [](CorePrcs& p) { limits(p); p.program()->elems.at(1)->flag = 0; }, 200.0},
      {"l61 while bypassed", Sw::L, lc::kLongestLimit, kNull, true, "<HDIM>4</HDIM>",
       [](CorePrcs& p) { limits(p); p.setbb(bc::kBypassProcessing, true, nullptr); }, 0.0},
      {"l61 while booting", Sw::L, lc::kLongestLimit, kNull, false, "<HDIM>4</HDIM>", limits, 0.0},
      {"l149 slow limit of element 2", Sw::L, lc::kElementLimit, atPrcsCodes(2), false, "", limits, 30.0},
      {"l149 record not in use", Sw::L, lc::kElementLimit, atPrcsCodes(2), false, "",
       [](CorePrcs& p) { limits(p); p.program()->elems.at(2)->flag = 0; }, 0.0},
      {"l594 grace in ms", Sw::L, lc::kTrueBypassGrace, kNull, false, "<TRUEBYPASSWWGRACE>2999</TRUEBYPASSWWGRACE>", {}, 2.0},
      // 16-bit codes.
      {"h43 HDIMMAX", Sw::H, hc::kHdimMax, kNull, false, "<HDIMMAX>4</HDIMMAX>", {}, 4.0},
      {"h74 nothing selected", Sw::H, hc::kSelectedElement, kNull, false, "", {}, -1.0},
      {"h75 active elements below HDIM", Sw::H, hc::kElementsInUse, kNull, false, "<HDIM>4</HDIM>",
       [](CorePrcs& p) { p.setbh(hc::kProgramHdim, 3, nullptr); }, 3.0},
      {"h75 HDIM below active elements", Sw::H, hc::kElementsInUse, kNull, false, "<HDIM>2</HDIM>",
       [](CorePrcs& p) { p.setbh(hc::kProgramHdim, 3, nullptr); }, 2.0},
      {"h441 before a routing load", Sw::H, hc::kRoutingNumber, kNull, false, "", {}, -1.0},
      {"h268 KNOBCONTROL", Sw::H, 268, kNull, false, "<KNOBCONTROL>5</KNOBCONTROL>", {}, 5.0},
      {"h55 program's HDIM", Sw::H, hc::kProgramHdim, kNull, false, "", [](CorePrcs& p) { p.program()->hdim = 6; }, 6.0},
      {"h129 no RATIOEXPSOURCE", Sw::H, hc::kDnmExpand, atPrcsCodes(0), false, "", {}, 0.0},
      {"h130 curve 3", Sw::H, hc::kDnmCurve, atPrcsCodes(0), false, "",
       [](CorePrcs& p) { p.program()->dnms[0]->curve = 1; p.program()->dnms[0]->exponent = 3; }, 4.0},
      {"h278 at construction", Sw::H, hc::kInstanceNumber, kNull, false, "", {}, -1.0},
      {"h306 one", Sw::H, hc::kOne, kNull, false, "", {}, 1.0},
      {"h271 set-up value", Sw::H, hc::kHostInSlot, kNull, false, "", [](CorePrcs& p) { PrcsHooks::hostslot(p, 0, 5); }, 5.0},
      {"h272 set-up value", Sw::H, hc::kHostOutSlot, kNull, false, "", [](CorePrcs& p) { PrcsHooks::hostslot(p, 1, -2); }, -2.0},
      {"h303 program without skins", Sw::H, hc::kSkinCount, kNull, false, "<SKINBODYNAME>body</SKINBODYNAME>", {}, 1.0},
      {"h600 third table value", Sw::H, hc::kCtlTable3, atPrcsCodes(3), false, "", [](CorePrcs& p) { table(p, 3, false, false, true); }, 6.0},
      {"h600 entry flag clear", Sw::H, hc::kCtlTable3, atPrcsCodes(3), false, "", [](CorePrcs& p) { table(p, 3, true, true, false); }, -1.0},
      {"h600 table flag clear", Sw::H, hc::kCtlTable3, atPrcsCodes(3), false, "",
       [](CorePrcs& p) { table(p, 3, true, true, true); p.program()->controls[3]->hasenable = 0; }, -1.0},
      {"h566 TRUEBYPASS - 1", Sw::H, hc::kTrueBypass, kNull, false, "<TRUEBYPASS>3</TRUEBYPASS>", {}, 2.0},
      {"d113 EVF value", Sw::D, dc::kEvfGetValue, atPrcsCodes(15), false, "", [](CorePrcs& p) { PrcsHooks::evfcode(p, 15, &CorePrcs::EvfCodes::getvalue, 2.5); }, 2.5},
      {"d259 EVF value set", Sw::D, dc::kEvfValue, atPrcsCodes(2), false, "",
       [](CorePrcs& p) { CoreCidx i{2, 0}; p.setbd(dc::kEvfValue, -1.5, &i); }, -1.5},
      {"d134 ENV stage level", Sw::D, dc::kEnvLevel, atPrcsCodes(1, 2), false, "", [](CorePrcs& p) { envset(p, 1, 0.25); }, 0.5},
      {"d135 ENV level factor", Sw::D, dc::kEnvLevelFactor, atPrcsCodes(1), false, "", [](CorePrcs& p) { envset(p, 1, 0.25); }, 0.5},
      {"d136 ENV time factor", Sw::D, dc::kEnvTimeFactor, atPrcsCodes(0), false, "", [](CorePrcs& p) { envset(p, 0, 0.25); }, 0.75},
      {"l137 ENV stage time", Sw::L, lc::kEnvTime, atPrcsCodes(0, 3), false, "", [](CorePrcs& p) { envset(p, 0, 0.25); }, 400.0},
      {"h138 ENV stage slope", Sw::H, hc::kEnvSlope, atPrcsCodes(0, 1), false, "", [](CorePrcs& p) { envset(p, 0, 0.25); }, 2.0},
      {"l117 EVF value", Sw::L, lc::kEvfWordC, atPrcsCodes(0), false, "",
       [](CorePrcs& p) { CoreCidx i{0, 0}; p.setbl(lc::kEvfWordC, 9, &i); p.setbl(lc::kEvfWordD, 8, &i); }, 9.0},
      {"h112 EVF value", Sw::H, hc::kEvfShort, atPrcsCodes(5), false, "",
       [](CorePrcs& p) { CoreCidx i{5, 0}; p.setbh(hc::kEvfShort, 4, &i); }, 4.0},
      // The meter refresh takes the LED states the controls hold while a
      // block on the worker holds the done lock.
      {"h220 LED of control 7", Sw::H, hc::kLed, atPrcsCodes(7), true, "",
       [](CorePrcs& p) { ctl(p, 7).state[0] = 2; p.jobdonelock()->acqre(); p.metrf(); p.jobdonelock()->relse(); }, 2.0},
      {"h314 cell", Sw::H, hc::kParamCell, kNull, false, "", [](CorePrcs& p) { PrcsHooks::paramcell(p, 6); }, 6.0},
      {"b157 direct slot usable", Sw::B, bc::kPlayerUsable, atPrcsCodes(0), false, "", [](CorePrcs& p) { player(p, 0); }, 1.0},
      {"b157 without a player", Sw::B, bc::kPlayerUsable, atPrcsCodes(0), false, "", {}, 0.0},
      {"b162 sub 0 unit waiting for a player", Sw::B, bc::kUnitState, atPrcsCodes(1, 0), false, "", {}, 1.0},
      {"b162 sub 0 unit marked unused", Sw::B, bc::kUnitState, atPrcsCodes(1, 0), false, "", [](CorePrcs& p) { p.setbh(hc::kHdim, 1, nullptr); }, 0.0},
      {"b162 sub 1 live player", Sw::B, bc::kUnitState, atPrcsCodes(1, 1), false, "", [](CorePrcs& p) { player(p, 1); }, 1.0},
      {"b162 sub 2", Sw::B, bc::kUnitState, atPrcsCodes(1, 2), false, "", [](CorePrcs& p) { player(p, 1); }, 0.0},
      {"b289 member of the current slot's combination", Sw::B, bc::kPresetMember, atPrcsCodes(2), false, "", members, 1.0},
      {"b289 not a member", Sw::B, bc::kPresetMember, atPrcsCodes(3), false, "", members, 0.0},
      {"b289 other slot", Sw::B, bc::kPresetMember, atPrcsCodes(2), false, "", [](CorePrcs& p) { members(p); p.setbi(prcscode::int_::kSlot, 8, nullptr); }, 0.0},
      {"b289 null index", Sw::B, bc::kPresetMember, kNull, false, "", members, 0.0},
      {"b289 largest index", Sw::B, bc::kPresetMember, atPrcsCodes(INT32_MAX), false, "", members, 0.0},
      {"b407 nothing loaded yet", Sw::B, bc::kLoadDone, kNull, false, "", {}, 0.0},
      {"b407 loaded", Sw::B, bc::kLoadDone, kNull, false, "", failedload, 1.0},
      {"b337 no request", Sw::B, bc::kRateRequest, kNull, true, "<DYNAMICRATECONVERSIONTYPE>3</DYNAMICRATECONVERSIONTYPE>", {}, 0.0},
      {"b337 request of type 3", Sw::B, bc::kRateRequest, kNull, true,
       "<DYNAMICRATECONVERSION>1</DYNAMICRATECONVERSION><DYNAMICRATECONVERSIONTYPE>3</DYNAMICRATECONVERSIONTYPE>",
       raterequest, 1.0},
      {"b337 request of type 1", Sw::B, bc::kRateRequest, kNull, true,
       "<DYNAMICRATECONVERSION>1</DYNAMICRATECONVERSION><DYNAMICRATECONVERSIONTYPE>1</DYNAMICRATECONVERSIONTYPE>",
       raterequest, 0.0},
      {"b337 while booting", Sw::B, bc::kRateRequest, kNull, false,
       "<DYNAMICRATECONVERSION>1</DYNAMICRATECONVERSION><DYNAMICRATECONVERSIONTYPE>3</DYNAMICRATECONVERSIONTYPE>",
       raterequest, 0.0},
      // Element records, in microseconds.
      {"d150 fast fade-out", Sw::D, dc::kElemFade, atPrcsCodes(2), false, "", [](CorePrcs& p) { elementPrcsCodes(p, 2); }, 5000.0},
      {"d150 record not in use", Sw::D, dc::kElemFade, atPrcsCodes(2), false, "", {}, 0.0},
      {"d150 index 0 of a hybrid program is the hybrid element", Sw::D, dc::kElemFade, atPrcsCodes(0), false, "",
       [](CorePrcs& p) { hybrid(p); elementPrcsCodes(p, 0); elementPrcsCodes(p, p.program()->elemcount).iVtfadeoutext = 480; }, 10000.0},
      {"d151 fast length less the fade-in", Sw::D, dc::kElemFadeRoom, atPrcsCodes(2), false, "", [](CorePrcs& p) { elementPrcsCodes(p, 2); }, 18000.0},
      {"d151 fast length less the offset", Sw::D, dc::kElemFadeRoom, atPrcsCodes(2), false, "",
       [](CorePrcs& p) { elementPrcsCodes(p, 2).iVtoffset = 192; }, 16000.0},
      {"d159 fast head and fade-out", Sw::D, dc::kElemLeast, atPrcsCodes(2, 1), false, "", [](CorePrcs& p) { elementPrcsCodes(p, 2); }, 7000.0},
      {"d159 index 0 of a hybrid program is element 0", Sw::D, dc::kElemLeast, atPrcsCodes(0, 0), false, "",
       [](CorePrcs& p) { hybrid(p); elementPrcsCodes(p, 0); }, 5000.0},
      {"d160 slow length under the limit", Sw::D, dc::kElemMost, atPrcsCodes(2, 0), false, "", [](CorePrcs& p) { elementPrcsCodes(p, 2); }, 20000.0},
      {"d160 entry 2", Sw::D, dc::kElemMost, atPrcsCodes(2, 2), false, "", [](CorePrcs& p) { elementPrcsCodes(p, 2); }, 0.0},
      {"d161 slow kernel length", Sw::D, dc::kElemLength, atPrcsCodes(2, 0), false, "", [](CorePrcs& p) { elementPrcsCodes(p, 2); }, 10000.0},
      {"d161 rate 0 gives samples", Sw::D, dc::kElemLength, atPrcsCodes(2, 1), false, "",
       [](CorePrcs& p) { elementPrcsCodes(p, 2); p.setsr(0, false); }, 960.0},
      {"d161 index 0 fast of a hybrid program", Sw::D, dc::kElemLength, atPrcsCodes(0, 1), false, "",
       [](CorePrcs& p) { hybrid(p); elementPrcsCodes(p, 0); elementPrcsCodes(p, p.program()->elemcount).iVirn3dim = 4800; }, 100000.0},
      {"d161 index 0 slow of a hybrid program", Sw::D, dc::kElemLength, atPrcsCodes(0, 0), false, "",
       [](CorePrcs& p) { hybrid(p); elementPrcsCodes(p, 0); elementPrcsCodes(p, p.program()->elemcount).iVirn2dim = 4800; }, 10000.0},
      // PRM bar fill and fields.
      {"d199 bar fill of the slot's value", Sw::D, dc::kPrmSwitch, atPrcsCodes(2), false, "", [](CorePrcs& p) { bar(p, 2, 10.0, 0.0); }, 0.5},
      {"d199 full bar at most 1", Sw::D, dc::kPrmSwitch, atPrcsCodes(2), false, "", [](CorePrcs& p) { bar(p, 2, 5.0, 1.0); }, 1.0},
      {"d199 unlabelled below the bar", Sw::D, dc::kPrmSwitch, atPrcsCodes(2), false, "",
       [](CorePrcs& p) { bar(p, 2, 10.0, 1.0).labelled = 0; p.program()->prms[2]->barlow = 2.0; }, 0.0},
      {"d199 below a reversed bar is full", Sw::D, dc::kPrmSwitch, atPrcsCodes(2), false, "",
       [](CorePrcs& p) { bar(p, 2, 10.0, -1.0).barreversed = 1; p.program()->prms[2]->barlow = 2.0; }, 1.0},
      {"d214 value range low", Sw::D, dc::kPrmLow, atPrcsCodes(3), false, "", [](CorePrcs& p) { p.program()->prms[3]->minvalue = -2.0; }, -2.0},
      {"d217 bar range high", Sw::D, dc::kPrmBarHigh, atPrcsCodes(15), false, "", [](CorePrcs& p) { p.program()->prms[15]->barmaxvalue = 7.0; }, 7.0},
      // Levels in dB.
      {"d263 variable at 0 reads the floor", Sw::D, dc::kLevel, atPrcsCodes(0, -1), true, "", {}, -192.64},
      {"d263 feedback variable", Sw::D, dc::kLevel, atPrcsCodes(8, -1), true, "", [](CorePrcs& p) { p.program()->feedbackvar->last = 0.1; }, -20.0},
      {"d263 first aux variable", Sw::D, dc::kLevel, atPrcsCodes(11, -1), true, "", [](CorePrcs& p) { p.program()->auxvars[0]->last = 0.01; }, -40.0},
      {"d263 while booting", Sw::D, dc::kLevel, atPrcsCodes(8, -1), false, "", [](CorePrcs& p) { p.program()->feedbackvar->last = 0.1; }, 0.0},
      {"d263 EVF reading", Sw::D, dc::kLevel, atPrcsCodes(0, 3), true, "", {}, -192.64},
      {"d263 EVF reading complemented", Sw::D, dc::kLevel, atPrcsCodes(0, 3), true, "",
       [](CorePrcs& p) {
         CoreEvfm& e = *p.program()->getevf(3);
         // Only one flag is to change, so the rest of the module's arguments are taken over from
         // the running ones before setup is called again.
         CoreEvfm::Args a = e.settings();
         // Complementing turns a reading of 0 into 1, and 1 is 0 dB. A refused index answers 0.0
         // as well, so the row before this one matters: the same index without the flag reads the
         // floor of -192.64, which proves that it is accepted.
         a.direct_rev = true;
         e.setup(a);
       },
       0.0},
      {"d263 sub 16", Sw::D, dc::kLevel, atPrcsCodes(0, 16), true, "", {}, 0.0},
      {"d568 slope input of the sub's control", Sw::D, dc::kCtlSlope, atPrcsCodes(0, 4), false, "", [](CorePrcs& p) { ctl(p, 4).slopein = 0.25; }, 0.25},
      // Further bool codes.
      {"b196 shown PRM", Sw::B, bc::kPrmShown, atPrcsCodes(2), false, "", [](CorePrcs& p) { p.program()->prms[2]->show_(true); }, 1.0},
      {"b196 hidden PRM", Sw::B, bc::kPrmShown, atPrcsCodes(2), false, "",
       [](CorePrcs& p) { p.program()->prms[2]->show_(true); p.program()->prms[2]->visible = 0; }, 0.0},
      {"b226 an empty posted action ends at once", Sw::B, bc::kAction, kNull, false, "", {}, 1.0},
      {"b248 leaf of the program library", Sw::B, bc::kProgramLeaf, kNull, false, "", [](CorePrcs& p) { lib(p.proglibrary()).leafon = true; }, 1.0},
      // Hostile call indices: missing, negative, one past each table.
      {"d150 null index", Sw::D, dc::kElemFade, kNull, true, "", [](CorePrcs& p) { elementPrcsCodes(p, 0); }, 0.0},
      {"d150 negative element", Sw::D, dc::kElemFade, atPrcsCodes(-1), true, "", [](CorePrcs& p) { elementPrcsCodes(p, 0); }, 0.0},
      {"d161 one past the records", Sw::D, dc::kElemLength, atPrcsCodes(4, 0), true, "<HDIMMAX>3</HDIMMAX>", [](CorePrcs& p) { elementPrcsCodes(p, 3); }, 0.0},
      {"d199 PRM one past", Sw::D, dc::kPrmSwitch, atPrcsCodes(CoreProg::kPrms), true, "", {}, 0.0},
      {"d216 PRM negative", Sw::D, dc::kPrmBarLow, atPrcsCodes(-1), true, "", {}, 0.0},
      {"d263 past the aux variables", Sw::D, dc::kLevel, atPrcsCodes(47, -1), true, "", {}, 0.0},
      {"d263 null index", Sw::D, dc::kLevel, kNull, true, "", {}, 0.0},
      {"d568 null index", Sw::D, dc::kCtlSlope, kNull, true, "", {}, 0.0},
      {"b196 PRM one past", Sw::B, bc::kPrmShown, atPrcsCodes(CoreProg::kPrms), true, "", {}, 0.0},
      {"d113 EVF one past", Sw::D, dc::kEvfGetValue, atPrcsCodes(CoreProg::kEvfs), true, "", {}, 0.0},
      {"d122 EVF one past", Sw::D, dc::kEvfAttackMin, atPrcsCodes(CoreProg::kEvfs), true, "", {}, 0.0},
      {"d125 EVF null index", Sw::D, dc::kEvfReleaseMax, kNull, true, "", {}, 0.0},
      {"d134 ENV stage one past", Sw::D, dc::kEnvLevel, atPrcsCodes(1, 4), true, "", [](CorePrcs& p) { envset(p, 1, 0.25); }, 0.0},
      {"d135 ENV one past", Sw::D, dc::kEnvLevelFactor, atPrcsCodes(CoreProg::kEnvs), true, "", {}, 0.0},
      {"d200 PRM one past", Sw::D, dc::kPrmBar, atPrcsCodes(CoreProg::kPrms), true, "", {}, 0.0},
      {"d602 scope null index", Sw::D, dc::kScopeNext, kNull, true, "", {}, 0.0},
      {"d602 EVF negative", Sw::D, dc::kScopeNext, atPrcsCodes(-1), true, "", {}, 0.0},
      {"l114 EVF one past", Sw::L, lc::kEvfWordA, atPrcsCodes(CoreProg::kEvfs), true, "", {}, 0.0},
      {"l137 ENV stage negative", Sw::L, lc::kEnvTime, atPrcsCodes(0, -1), true, "", {}, 0.0},
      {"h112 EVF null index", Sw::H, hc::kEvfShort, kNull, true, "", {}, 0.0},
      {"h220 LED one past", Sw::H, hc::kLed, atPrcsCodes(8), true, "", {}, 0.0},
      {"b157 unit 27", Sw::B, bc::kPlayerUsable, atPrcsCodes(27), true, "", [](CorePrcs& p) { player(p, 0); }, 0.0},
      {"b162 one past the units", Sw::B, bc::kUnitState, atPrcsCodes(11, 0), true, "", {}, 0.0},
      {"b162 null index", Sw::B, bc::kUnitState, kNull, true, "", {}, 0.0},
      {"d92 null index", Sw::D, dc::kLfoQuantize, kNull, true, "", {}, 0.0},
      {"d357 index far past the registry", Sw::D, dc::kSourceValue, atPrcsCodes(1 << 20), true, "", {}, 0.0},
      {"d92 negative LFO", Sw::D, dc::kLfoQuantize, atPrcsCodes(-1), true, "", {}, 0.0},
      {"d92 LFO one past", Sw::D, dc::kLfoQuantize, atPrcsCodes(CoreProg::kLfos), true, "", {}, 0.0},
      {"d106 FUN one past", Sw::D, dc::kFunConstA, atPrcsCodes(CoreProg::kFuns), true, "", {}, 0.0},
      {"d131 DNM one past", Sw::D, dc::kDnmRange, atPrcsCodes(CoreProg::kDnms), true, "", {}, 0.0},
      {"d219 meter one past", Sw::D, dc::kMeter, atPrcsCodes(4), true, "", {}, 0.0},
      {"d219 meter negative", Sw::D, dc::kMeter, atPrcsCodes(-1), true, "", {}, 0.0},
      {"d155 null index", Sw::D, dc::kCtlNorm, kNull, true, "", {}, 0.0},
      {"d188 null index", Sw::D, dc::kCtlValue, kNull, true, "", {}, 0.0},
      {"b154 null index booted", Sw::B, bc::kCtlAltSlot, kNull, true, "", {}, 0.0},
      {"l158 index 2", Sw::L, lc::kTimeFreq, atPrcsCodes(2), true, "", {}, 0.0},
      {"l158 null index", Sw::L, lc::kTimeFreq, kNull, true, "", {}, 0.0},
      {"h129 DNM negative", Sw::H, hc::kDnmExpand, atPrcsCodes(-1), true, "", {}, 0.0},
      {"h194 null index", Sw::H, hc::kCtlMode, kNull, true, "", {}, 0.0},
      {"l149 null index", Sw::L, lc::kElementLimit, kNull, true, "", limits, 0.0},
      {"l149 negative element", Sw::L, lc::kElementLimit, atPrcsCodes(-1), true, "", limits, 0.0},
      {"l149 one past the records", Sw::L, lc::kElementLimit, atPrcsCodes(4), true, "", limits, 0.0},
      {"l149 far past the records", Sw::L, lc::kElementLimit, atPrcsCodes(INT32_MAX), true, "", limits, 0.0},
      {"h600 null index", Sw::H, hc::kCtlTable3, kNull, true, "", [](CorePrcs& p) { table(p, 0, true, true, true); }, 0.0},
      {"h600 index past the controls reads control 0", Sw::H, hc::kCtlTable3, atPrcsCodes(128), true, "",
       [](CorePrcs& p) { table(p, 0, true, true, true); }, 6.0},
  };
  // One bench builds the instances of all rows; what changes from row to row is the keys and the
  // boot state passed to instance.
  Bench b;
  // Has to be set before the first instance is built, because the key index is given at
  // construction. The factory makes a new MemberKidx at each call, so instances do not share one.
  b.keyindex = [] { return CoreHndl<KidxFace>(new MemberKidx()); };
  for (const GetRow& r : rows) {
    SCOPED_TRACE(r.label);
    auto p = b.instance(r.keys, r.booted);
    // An ASSERT ends the whole test, so the rows after a failed construction do not run. That is
    // deliberate in effect: a failed instance answers zero to every get and would make zero rows
    // look right.
    ASSERT_FALSE(p->failed());
    // Runs after construction and, for booted rows, after the boot, so that the boot cannot
    // overwrite what the row prepares.
    if (r.setup) r.setup(*p);
    // Points into the row itself; get makes its own copy before it calls the switch.
    const CoreCidx* ix = r.ix ? &*r.ix : nullptr;
    // The tolerance is for computed answers such as twice 0.3 or a level in dB. For integers and
    // bools 1e-9 amounts to equality.
    EXPECT_NEAR(get(*p, r.sw, r.code, ix), r.expected, 1e-9);
  }
}

// Bool gets 407 (the load done) and 410 (the program file's load settled)
// asked while a state restore runs, from the library's reading of the state,
// and once the restore ended: a restore holds back the load done and leaves
// a load from a file unsettled; a booted instance's load of program 0 reads
// no file.
TEST(PrcsCodes, LoadGetsDuringARestore) {
  // One bool get asked at two moments, inside a state restore and after it. Both answers stand in
  // the row, so a flag that never moves cannot pass for one that does.
  struct Row {
    const char* label;
    int32_t code;
    // Puts a load from a file behind the instance before the restore. Without it get 410 has
    // nothing to wait for and answers true even during the restore, as the second row expects.
    bool failed;  // slot 1's program file failed to load first
    bool during;
    bool after;
  };
  const Row rows[] = {
      {"b407 during a restore", bc::kLoadDone, true, false, true},
      {"b410 no file loaded", bc::kFileLoadSettled, false, true, true},
      {"b410 during a restore", bc::kFileLoadSettled, true, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    // A bench for each row, since the callback below refers to locals of this row and must not be
    // left in a bench that another row uses.
    Bench b;
    auto p = b.instance("", true);
    ASSERT_FALSE(p->failed());
    if (r.failed) failedload(*p);
    int asked = 0;
    // The fake library runs this while it reads the state, which places the question inside the
    // restore without a second thread or any timing.
    b.libs->reading = [&] {
      ++asked;
      // An EXPECT and not an ASSERT: the lambda runs in the middle of the restore, and a mismatch
      // should be reported without cutting that call short.
      EXPECT_EQ(p->getbb(r.code, nullptr), r.during);
    };
    // A minimal state that selects program 0, so the restore itself reads no program file. What
    // get 410 answers then depends on the earlier load of slot 1 alone.
    const CoreStrg state("<SETUP><SELECTEDPROGRAM>0</SELECTEDPROGRAM></SETUP>");
    p->setck(state, state.size(), 0);
    // Without this count a restore that never reached the library would skip the check in the
    // callback and the row could still pass. Exactly one reading is expected.
    EXPECT_EQ(asked, 1);
    // setck has returned, so the restore is over and each of the three rows expects true.
    EXPECT_EQ(p->getbb(r.code, nullptr), r.after);
  }
}

namespace {

// One set to check: the instance is built from keys and prepared by setup, the value is written
// through sw with ix, and probe reads the effect straight from the instance's state instead of
// through the matching get.
struct SetRow {
  const char* label;
  Sw sw;
  int32_t code;
  // Narrowed by set to the type of the switch. It may be hostile where the switch takes a double:
  // NaN, 1e9 and -5 are used for code 150.
  double value;
  std::optional<CoreCidx> ix;
  bool booted;
  const char* keys;
  Setup setup;
  // Unlike setup it must not be empty, since the loop calls it without a test. Many probes pack
  // several fields into one number by giving each its own decimal place, so one comparison covers
  // them together.
  Probe probe;
  // For a refused set this is the state before the call, such as 1.0 for an input pad gain that a
  // booting instance does not accept.
  double expected;
};

// LFO i of the current program. No range check: the rows with a hostile index pass that index to
// the switch and use a valid one here to see that a neighbour was left alone.
CoreLfo_& lfo(CorePrcs& p, int i) { return *p.program()->lfos[i]; }

// kBlocks4: blocks of 4 samples (a partitioned latency over a host buffer
// of 4), which a control period of 100 samples is made of; stepped: a
// program rate of 2084 us (that period at 48 kHz), then the control clock
// moved by one period, which leaves the next step a whole period away.
const char* const kBlocks4 = "<PARTITIONEDLATENCY>1</PARTITIONEDLATENCY><HOSTBUFFER>4</HOSTBUFFER>";
// Bypass processing has to be off before this is called, because the clock does not advance while
// bypassed; the rows of code 281 clear it first.
void stepped(CorePrcs& p) {
  p.setrl(2084);
  // 2084 us x 48 samples per ms = 100.03, so the period is 100 samples, or 25 blocks of 4. The
  // counts in the rows rest on this number.
  ASSERT_EQ(p.audio().slowper(), 100);
  // One whole period runs the step that was due and brings the countdown to a known start.
  p.setbl(lc::kClockAdvance, 100, nullptr);
  // From 100 left, an advance of 60 leaves 40 and runs nothing, while an advance of 300 passes
  // three steps and ends at 100 again.
  ASSERT_EQ(p.stepcountdown(), 100.0);
}

// fadeprobe: element i's fast fade-out length + 1000 x its changed mark +
// 10000 when it holds a fast fade-out table.
double fadeprobe(CorePrcs& p, int i) {
  // The record is read directly, so the probe also works for one that is marked as not in use.
  const CoreElem& e = *p.program()->elems.at(static_cast<uint32_t>(i));
  // A set of 10000 us gives 480 samples, a changed mark and a table: 480 + 1000 + 10000 = 11480.
  // An untouched record reads 240. The parts stay apart as long as the length is below 1000
  // samples, and the rows reach 864 at most.
  return e.iVtfadeoutext + 1000.0 * e.dimschanged + (e.fadeouttabext != nullptr ? 10000.0 : 0.0);
}

// twostate: control i enabled with the slope pair -1;1, standing on `at`.
void twostate(CorePrcs& p, int i, double atPrcsCodes) {
  // Here atPrcsCodes is the raw value to stand on and hides the index helper of the same name
  // inside this function.
  CoreCntl& c = ctl(p, i);
  c.enabl();
  // Two slope values are what makes the control a two-state one for code 568; the row with the
  // single value "1" expects the move to the middle instead.
  c.setsl(CoreStrg("-1;1"));
  // Standing on -1, a request of 1 moves the control to 1. Standing on 1, the same request brings
  // it back to -1. A request of 0.5 from -1 lands on 0.5.
  c.setrw(atPrcsCodes, true, true, false);
}

}  // namespace

// Same frame as the table of gets, with a new instance for each row. Rows that expect no change
// matter as much as the others: they cover a pending boot, an index outside the table, a value
// already current and a value the code refuses.
TEST(PrcsCodes, Sets) {
  // Reading the packed probes: a new LFO minimum of 8 over a maximum of 5 raises the maximum too,
  // and 8 x 100 + 8 = 808. Feedback of 0.3 gives the flag 1 plus 10 x 0.3 = 4. A new program rate
  // of 4000 gives 100000 for the flag plus 4000 for the rate and 4000 for the key, 108000.
  // Normalised values map to a range of -1..+1, so 0.25 is stored as -0.5.
  const SetRow rows[] = {
      {"d0 booted", Sw::D, dc::kGainPadIn, 0.5, kNull, true, "", {}, [](CorePrcs& p) { return p.program()->gainpadin.load(); }, 0.5},
      {"d0 while booting", Sw::D, dc::kGainPadIn, 0.5, kNull, false, "", {}, [](CorePrcs& p) { return p.program()->gainpadin.load(); }, 1.0},
      {"d8 feedback raises the flag", Sw::D, dc::kFeedback, 0.3, kNull, true, "", {},
       [](CorePrcs& p) { return p.stages().feedbackon + 10 * p.program()->feedbackfactor; }, 4.0},
      {"d8 zero feedback clears the flag", Sw::D, dc::kFeedback, 0.0, kNull, true, "", [](CorePrcs& p) { p.setbd(dc::kFeedback, 0.3, nullptr); },
       [](CorePrcs& p) { return double(p.stages().feedbackon); }, 0.0},
      {"d19 1000 us at 48 kHz", Sw::D, dc::kLookahead, 1000.9, kNull, true, "", {}, [](CorePrcs& p) { return double(p.aheadsamples()); }, 48.0},
      {"d19 negative ignored", Sw::D, dc::kLookahead, -5.0, kNull, true, "", {}, [](CorePrcs& p) { return double(p.aheadsamples()); }, -1.0},
      {"d155 while booting", Sw::D, dc::kCtlNorm, 0.75, atPrcsCodes(2), false, "", {}, [](CorePrcs& p) { return ctl(p, 2).value[0]; }, 0.0},
      {"d156 slot 0 any state", Sw::D, dc::kCtlNormFirst, 0.25, atPrcsCodes(2), false, "", [](CorePrcs& p) { ctl(p, 2).enabl(); },
       [](CorePrcs& p) { return ctl(p, 2).value[0]; }, -0.5},
      {"d571 control from sub", Sw::D, dc::kCtlNormSub, 1.0, atPrcsCodes(0, 3), false, "", [](CorePrcs& p) { ctl(p, 3).enabl(); },
       [](CorePrcs& p) { return ctl(p, 3).value[0]; }, 1.0},
      {"d98 above max raises max", Sw::D, dc::kLfoSetMin, 8.0, atPrcsCodes(2), false, "", [](CorePrcs& p) { lfo(p, 2).maxrate = 5.0; },
       [](CorePrcs& p) { return lfo(p, 2).minrate * 100 + lfo(p, 2).maxrate; }, 808.0},
      {"d99 below min lowers min", Sw::D, dc::kLfoSetMax, 0.5, atPrcsCodes(0), false, "", [](CorePrcs& p) { lfo(p, 0).minrate = 2.0; },
       [](CorePrcs& p) { return lfo(p, 0).minrate * 100 + lfo(p, 0).maxrate; }, 50.5},
      {"d93 phase", Sw::D, dc::kLfoPhase, 90.0, atPrcsCodes(1), false, "", {}, [](CorePrcs& p) { return lfo(p, 1).phasefactor; }, 90.0},
      {"d92 null index", Sw::D, dc::kLfoQuantize, 3.0, kNull, false, "", {}, [](CorePrcs& p) { return lfo(p, 0).quantize; }, 0.0},
      {"d92 LFO one past", Sw::D, dc::kLfoQuantize, 3.0, atPrcsCodes(CoreProg::kLfos), false, "", {},
       [](CorePrcs& p) { return lfo(p, 3).quantize; }, 0.0},
      {"d189 raw into slot 0", Sw::D, dc::kCtlValueFirst, 0.9, atPrcsCodes(7), false, "", {}, [](CorePrcs& p) { return ctl(p, 7).value[0]; }, 0.9},
      {"d235 shared value", Sw::D, dc::kCtlShared, 0.3, atPrcsCodes(1), false, "", {}, [](CorePrcs& p) { return ctl(p, 1).aux; }, 0.3},
      {"d131 pending range limit", Sw::D, dc::kDnmRange, 12.0, atPrcsCodes(1), false, "", {},
       [](CorePrcs& p) { return p.program()->dnms[1]->prange; }, 12.0},
      {"d131 DNM negative", Sw::D, dc::kDnmRange, 12.0, atPrcsCodes(-1), false, "", {},
       [](CorePrcs& p) { return p.program()->dnms[0]->prange + p.program()->dnms[1]->prange; }, 0.0},
      {"d unknown code", Sw::D, 9999, 1.0, atPrcsCodes(0), true, "", {}, [](CorePrcs& p) { return p.program()->gainpadin.load(); }, 1.0},
      {"d120 EVF value", Sw::D, dc::kEvfSetValue, 0.5, atPrcsCodes(3), false, "", {}, [](CorePrcs& p) { return p.evfvalues()[3].setvalue; }, 0.5},
      {"d120 EVF one past", Sw::D, dc::kEvfSetValue, 0.5, atPrcsCodes(CoreProg::kEvfs), false, "", {},
       [](CorePrcs& p) { return p.evfvalues()[CoreProg::kEvfs - 1].setvalue; }, 0.0},
      {"d134 pending stage level", Sw::D, dc::kEnvLevel, 0.8, atPrcsCodes(1, 3), false, "", {},
       [](CorePrcs& p) { return p.program()->envs[1]->edit.levels[3]; }, 0.8},
      {"d134 pending level, not the running one", Sw::D, dc::kEnvLevel, 0.8, atPrcsCodes(1, 3), false, "", [](CorePrcs& p) { envset(p, 1, 0.1); },
       [](CorePrcs& p) { CoreCidx i{1, 3}; return p.getbd(dc::kEnvLevel, &i); }, 0.3},
      {"d134 stage one past", Sw::D, dc::kEnvLevel, 0.8, atPrcsCodes(1, 4), false, "", {},
       [](CorePrcs& p) { const auto& l = p.program()->envs[1]->edit.levels; return l[0] + l[1] + l[2] + l[3]; }, 0.0},
      {"d135 pending level factor", Sw::D, dc::kEnvLevelFactor, 0.4, atPrcsCodes(0), false, "", {},
       [](CorePrcs& p) { return p.program()->envs[0]->edit.lfactor; }, 0.4},
      {"d136 ENV one past", Sw::D, dc::kEnvTimeFactor, 0.4, atPrcsCodes(CoreProg::kEnvs), false, "", {},
       [](CorePrcs& p) { return p.program()->envs[0]->edit.tfactor + p.program()->envs[1]->edit.tfactor; }, 0.0},
      {"l137 pending stage time", Sw::L, lc::kEnvTime, 900, atPrcsCodes(1, 0), false, "", {},
       [](CorePrcs& p) { return double(p.program()->envs[1]->edit.times[0]); }, 900.0},
      {"l115 EVF negative", Sw::L, lc::kEvfWordB, 9, atPrcsCodes(-1), false, "", {}, [](CorePrcs& p) { return double(p.evfvalues()[0].wordb); }, 0.0},
      {"h138 pending stage slope", Sw::H, hc::kEnvSlope, 3, atPrcsCodes(0, 2), false, "", {},
       [](CorePrcs& p) { return double(p.program()->envs[0]->edit.curves[2]); }, 3.0},
      {"b53 false clears the cell", Sw::B, bc::kBypassProcessing, 0, kNull, false, "", {},
       [](CorePrcs& p) { return double(p.standbystate()->value()); }, 0.0},
      {"b53 false under software bypass stores true", Sw::B, bc::kBypassProcessing, 0, kNull, false, "",
       [](CorePrcs& p) { p.program()->softwarebypass = 1; }, [](CorePrcs& p) { return double(p.standbystate()->value()); }, 1.0},
      {"b258 leaves bypass", Sw::B, bc::kBypass, 0, kNull, false, "", [](CorePrcs& p) { p.program()->softwarebypass = 1; },
       [](CorePrcs& p) { return p.standbystate()->value() + 10.0 * p.program()->softwarebypass; }, 0.0},
      {"b258 NOBYPASS changes nothing", Sw::B, bc::kBypass, 0, kNull, false, "<NOBYPASS>1</NOBYPASS>",
       [](CorePrcs& p) { p.program()->softwarebypass = 1; }, [](CorePrcs& p) { return p.standbystate()->value() + 10.0 * p.program()->softwarebypass; },
       11.0},
      {"b35 also invisible thread", Sw::B, bc::kNoDrop, 1, kNull, true, "", {},
       [](CorePrcs& p) { return p.configuration().NODROP + 10.0 * p.program()->invisiblethread; }, 11.0},
      {"b41 while booting", Sw::B, bc::kMode, 0, kNull, false, "", {}, [](CorePrcs& p) { return double(p.configuration().MODE); }, 0.0},
      {"b21 while booting", Sw::B, bc::kFastBoot, 1, kNull, false, "", {}, [](CorePrcs& p) { return double(p.configuration().FASTBOOT); }, 0.0},
      {"b312 slave", Sw::B, bc::kSlave, 1, kNull, false, "", {}, [](CorePrcs& p) { return double(p.slaveon()); }, 1.0},
      {"b264 is not settable", Sw::B, bc::kOutputMute, 1, kNull, false, "", {}, [](CorePrcs& p) { return double(p.outputmuted()); }, 0.0},
      {"b372 false does nothing", Sw::B, bc::kRaiseOnly, 0, kNull, false, "", [](CorePrcs& p) { p.setbb(bc::kRaiseOnly, true, nullptr); },
       [](CorePrcs& p) { return double(p.raisedonly()); }, 1.0},
      {"b399 true raises", Sw::B, bc::kLatched, 1, kNull, false, "", {}, [](CorePrcs& p) { return double(p.latchedon()); }, 1.0},
      {"b516 forced rate of a lazy first chunk", Sw::B, bc::kChunkFirstLazyForcedRate, 1, kNull, false, "", {},
       [](CorePrcs& p) { return double(p.configuration().CHUNKFIRSTLAZYFORCEDRATE); }, 1.0},
      {"b254 four-channel input", Sw::B, bc::kFourChannelInput, 1, kNull, false, "", {}, [](CorePrcs& p) { return double(p.fourchannels().load()); }, 1.0},
      {"l281 three periods run three steps", Sw::L, lc::kClockAdvance, 300, kNull, false, kBlocks4,
       [](CorePrcs& p) { p.setbb(bc::kBypassProcessing, false, nullptr); stepped(p); },
       [](CorePrcs& p) { return p.stepcountdown(); }, 100.0},
      {"l281 part of a period runs none", Sw::L, lc::kClockAdvance, 60, kNull, false, kBlocks4,
       [](CorePrcs& p) { p.setbb(bc::kBypassProcessing, false, nullptr); stepped(p); },
       [](CorePrcs& p) { return p.stepcountdown(); }, 40.0},
      {"l281 nothing while bypassed", Sw::L, lc::kClockAdvance, 60, kNull, false, kBlocks4,
       [](CorePrcs& p) { p.setbb(bc::kBypassProcessing, false, nullptr); stepped(p); p.setbb(bc::kBypassProcessing, true, nullptr); },
       [](CorePrcs& p) { return p.stepcountdown(); }, 100.0},
      {"b11 program-rate flag", Sw::B, bc::kProgramRate, 1, kNull, true, "", {}, [](CorePrcs& p) { return double(p.programrateflag().load()); }, 1.0},
      {"l52 current rate changes nothing", Sw::L, lc::kProgramRate, 5000, kNull, false, "<PROGRAMRATE>5000</PROGRAMRATE>", {},
       [](CorePrcs& p) { return p.programrateflag().load() * 100000.0 + p.programrate(); }, -1.0},
      {"l52 new rate", Sw::L, lc::kProgramRate, 4000, kNull, false, "<PROGRAMRATE>5000</PROGRAMRATE>", {},
       [](CorePrcs& p) { return p.programrateflag().load() * 100000.0 + p.programrate() + p.configuration().PROGRAMRATE; }, 108000.0},
      {"l10 rate setter booted", Sw::L, lc::kEffectiveRate, 2500, kNull, true, "", {}, [](CorePrcs& p) { return double(p.programrate()); }, 2500.0},
      {"l10 while booting", Sw::L, lc::kEffectiveRate, 2500, kNull, false, "", {}, [](CorePrcs& p) { return double(p.programrate()); }, -1.0},
      {"l30 negative re-applies", Sw::L, lc::kRateConversion, -1, kNull, true, "<RATECONVERSION>5</RATECONVERSION>", {},
       [](CorePrcs& p) { return p.program()->rateconversion + 10.0 * p.configuration().RATECONVERSION; }, 55.0},
      {"l30 new value", Sw::L, lc::kRateConversion, 2, kNull, true, "<RATECONVERSION>5</RATECONVERSION>", {},
       [](CorePrcs& p) { return p.program()->rateconversion + 10.0 * p.configuration().RATECONVERSION; }, 22.0},
      {"l158 index 0", Sw::L, lc::kTimeFreq, 42, atPrcsCodes(0), false, "", {}, [](CorePrcs& p) { return double(p.configuration().LTIMED); }, 42.0},
      {"l158 index 2 ignored", Sw::L, lc::kTimeFreq, 42, atPrcsCodes(2), false, "<LTIMED>7</LTIMED><LFREQD>8</LFREQD>", {},
       [](CorePrcs& p) { return p.configuration().LTIMED * 10.0 + p.configuration().LFREQD; }, 78.0},
      {"h45 current quality takes no path", Sw::H, hc::kExportQuality, 1, kNull, false, "", {},
       [](CorePrcs& p) { return double(p.programrate()); }, -1.0},
      {"h45 new quality runs the rate setter", Sw::H, hc::kExportQuality, 2, kNull, false, "<PROGRAMRATE>5000</PROGRAMRATE>", {},
       [](CorePrcs& p) { return p.audio().reqrate() + 0.1 * p.configuration().EXPORTAUDIOQUALITY; }, 5000.2},
      {"h48 meter type off", Sw::H, hc::kMeterType, -1, kNull, false, "", [](CorePrcs& p) { p.setbh(hc::kMeterType, 1, nullptr); },
       [](CorePrcs& p) { return p.configuration().METERTYPE * 10.0 + p.metersrun(); }, -10.0},
      {"h48 meter type on", Sw::H, hc::kMeterType, 1, kNull, false, "", {},
       [](CorePrcs& p) { return p.configuration().METERTYPE * 10.0 + p.metersrun(); }, 11.0},
      {"h51 slot the players can run", Sw::H, hc::kOfreqd, 9, kNull, false, "<ZEROLATENCY>0</ZEROLATENCY>", [](CorePrcs& p) { player(p, 0); },
       [](CorePrcs& p) { return p.configuration().OFREQD * 100.0 + p.kernelunits()[0].players[0]->alt(); }, 909.0},
      {"h51 27 changes nothing", Sw::H, hc::kOfreqd, 27, kNull, false, "<OFREQD>3</OFREQD>", [](CorePrcs& p) { player(p, 0); },
       [](CorePrcs& p) { return double(p.configuration().OFREQD); }, 3.0},
      {"h51 refused slot changes nothing", Sw::H, hc::kOfreqd, 9, kNull, false, "<OFREQD>3</OFREQD><ZEROLATENCY>1</ZEROLATENCY>",
       [](CorePrcs& p) { player(p, 0); }, [](CorePrcs& p) { return double(p.configuration().OFREQD); }, 3.0},
      {"h54 HDIM rebuilds the plan", Sw::H, hc::kHdim, 1, kNull, false, "<HDIMMAX>2</HDIMMAX><HDIM>3</HDIM>",
       [](CorePrcs& p) {
         // Three active elements, so the HDIM of 1 set by the row is the smaller number and has
         // something to cut down.
         p.setbh(hc::kProgramHdim, 3, nullptr);
         // Units 0, 1 and 2 each need a player before setsk can be called on it. The expected 103
         // reads as HDIM 1, role 0 for unit 0 and role 3 for unit 1.
         for (int i = 0; i < 3; ++i) { player(p, i); p.kernelunits()[static_cast<std::size_t>(i)].players[0]->setsk(4, 1); }
       },
       [](CorePrcs& p) { return p.configuration().HDIM * 100.0 + p.kernelunits()[0].share.role * 10 + p.kernelunits()[1].share.role; }, 103.0},
      {"h55 program HDIM within the elements", Sw::H, hc::kProgramHdim, 2, kNull, false, "", [](CorePrcs& p) { p.program()->elemcount = 5; },
       [](CorePrcs& p) { return p.program()->hdim * 10.0 + p.activecount(); }, 22.0},
      {"h55 program HDIM 0 takes the element count", Sw::H, hc::kProgramHdim, 0, kNull, false, "", [](CorePrcs& p) { p.program()->elemcount = 5; },
       [](CorePrcs& p) { return p.program()->hdim * 10.0 + p.activecount(); }, 5.0},
      {"h54 units past HDIM marked unused", Sw::H, hc::kHdim, 1, kNull, false, "<HDIM>3</HDIM>",
       [](CorePrcs& p) { p.setbh(hc::kProgramHdim, 3, nullptr); p.setbh(hc::kHdim, 2, nullptr); },
       [](CorePrcs& p) { return p.elementsinuse() * 100.0 + p.kernelunits()[0].unused * 10 + p.kernelunits()[1].unused; }, 101.0},
      {"h54 units up to HDIM in use again", Sw::H, hc::kHdim, 3, kNull, false, "<HDIM>1</HDIM>",
       [](CorePrcs& p) {
         // The program must allow three elements first; otherwise raising the master HDIM to 3
         // could not bring unit 2 back.
         p.setbh(hc::kProgramHdim, 3, nullptr);
         p.setbh(hc::kHdim, 1, nullptr);
         // Confirms the start state. If unit 2 were in use already, the row could not show that
         // the set brings it back. Afterwards 301 reads as three elements, unit 2 in use and unit
         // 3 still unused.
         ASSERT_EQ(p.kernelunits()[2].unused, 1);
       },
       [](CorePrcs& p) { return p.elementsinuse() * 100.0 + p.kernelunits()[2].unused * 10 + p.kernelunits()[3].unused; }, 301.0},
      {"h55 elements in use follow the program's HDIM", Sw::H, hc::kProgramHdim, 2, kNull, false, "<HDIM>4</HDIM>",
       [](CorePrcs& p) { p.program()->elemcount = 5; },
       [](CorePrcs& p) { return p.elementsinuse() * 100.0 + p.kernelunits()[1].unused * 10 + p.kernelunits()[2].unused; }, 201.0},
      {"h48 current type still sets the followers up", Sw::H, hc::kMeterType, 8, kNull, false, "<METERTYPE>8</METERTYPE>",
       {}, [](CorePrcs& p) { return double(p.masterfollowers()[0]->settings().kind); }, 8.0},
      {"h278 reaches the library and every unit", Sw::H, hc::kInstanceNumber, 12, kNull, false, "", {},
       [](CorePrcs& p) {
         // The rig's program library is a FakeLib, whose firstvalue keeps the number that the set
         // passed on to it.
         const auto* lib = dynamic_cast<FakeLib*>(p.proglibrary().get());
         // Each place gets two digits: 12 x 10000 for the instance, 12 x 100 for the library and
         // 12 for the last unit make 121212. Reading the last unit shows that the set went through
         // to the end of the list.
         return p.numberinengine() * 10000.0 + lib->firstvalue * 100.0 + p.kernelunits().back().player16;
       },
       121212.0},
      {"h21 fast boot", Sw::H, hc::kFastBoot, 7, kNull, false, "", {}, [](CorePrcs& p) { return double(p.configuration().FASTBOOT); }, 1.0},
      {"h130 pending curve word", Sw::H, hc::kDnmCurve, 3, atPrcsCodes(1), false, "", {}, [](CorePrcs& p) { return double(p.program()->dnms[1]->pcurve); }, 3.0},
      {"h179 assigns slot 2", Sw::H, hc::kMidiAssign, 2, atPrcsCodes(144, 12), false, "", {},
       [](CorePrcs& p) { return p.learntable()->slot(3)->status * 1000.0 + p.learntable()->slot(3)->ctrl; }, 144012.0},
      {"h179 slot 8 ignored", Sw::H, hc::kMidiAssign, 8, atPrcsCodes(144, 12), false, "", {},
       [](CorePrcs& p) { return double(p.learntable()->slot(8)->status); }, 176.0},
      {"h179 null index", Sw::H, hc::kMidiAssign, 0, kNull, false, "", {}, [](CorePrcs& p) { return double(p.learntable()->slot(1)->status); }, 176.0},
      {"h180 selects slot 2", Sw::H, hc::kMidiSelect, 2, kNull, false, "", [](CorePrcs& p) { p.learntable()->learn(3, 160, 5); },
       [](CorePrcs& p) { return p.midiselection()[0] * 1000.0 + p.midiselection()[1]; }, 160005.0},
      {"h180 negative slot", Sw::H, hc::kMidiSelect, -1, kNull, false, "", {}, [](CorePrcs& p) { return double(p.midiselection()[0]); }, 0.0},
      {"h563 four ignored", Sw::H, hc::kMeterRequest, 4, kNull, false, "", {}, [](CorePrcs& p) { return double(p.editormeter()); }, 0.0},
      {"h563 three", Sw::H, hc::kMeterRequest, 3, kNull, false, "", {}, [](CorePrcs& p) { return double(p.editormeter()); }, 3.0},
      // Element fast fade-out (probe: length + 1000 x changed mark + 10000 when a table was made).
      {"d150 new fade-out gets a table", Sw::D, dc::kElemFade, 10000.0, atPrcsCodes(1), false, "", [](CorePrcs& p) { rooted(p, 1); },
       [](CorePrcs& p) { return fadeprobe(p, 1); }, 11480.0},
      {"d150 limited to the fast length less the head", Sw::D, dc::kElemFade, 1e9, atPrcsCodes(1), false, "", [](CorePrcs& p) { rooted(p, 1); },
       [](CorePrcs& p) { return fadeprobe(p, 1); }, 11864.0},
      {"d150 at least one sample", Sw::D, dc::kElemFade, -5.0, atPrcsCodes(1), false, "", [](CorePrcs& p) { rooted(p, 1); },
       [](CorePrcs& p) { return fadeprobe(p, 1); }, 11001.0},
      {"d150 same length changes nothing", Sw::D, dc::kElemFade, 5000.0, atPrcsCodes(1), false, "", [](CorePrcs& p) { rooted(p, 1); },
       [](CorePrcs& p) { return fadeprobe(p, 1); }, 240.0},
      {"d150 not a number", Sw::D, dc::kElemFade, std::nan(""), atPrcsCodes(1), false, "", [](CorePrcs& p) { rooted(p, 1); },
       [](CorePrcs& p) { return fadeprobe(p, 1); }, 240.0},
      {"d150 record not in use", Sw::D, dc::kElemFade, 10000.0, atPrcsCodes(1), false, "", [](CorePrcs& p) { rooted(p, 1).flag = 0; },
       [](CorePrcs& p) { return fadeprobe(p, 1); }, 240.0},
      {"d150 index 0 of a hybrid program marks element 0 too", Sw::D, dc::kElemFade, 10000.0, atPrcsCodes(0), false, "",
       [](CorePrcs& p) { hybrid(p); rooted(p, p.program()->elemcount); },
       [](CorePrcs& p) { return fadeprobe(p, p.program()->elemcount) + 100000.0 * p.program()->elems.at(0)->dimschanged; }, 111480.0},
      {"d150 an element running the old table takes the new one", Sw::D, dc::kElemFade, 10000.0, atPrcsCodes(1), false, "",
       [](CorePrcs& p) {
         CoreElem& e = rooted(p, 1);
         // One table stands in both fields, which is the state of an element that is running its
         // fast fade-out. The set must then replace the selected table as well as the fast one.
         e.fadeouttabext = e.fadetabsel = e.tree->mkfad(240);
         // The node holds a reference to the table too. If a set renewed the element's fields
         // alone, the tree would go on with the old one, which the probe's second term would show.
         e.tree->fotab = e.fadetabsel;
       },
       [](CorePrcs& p) {
         const CoreElem& e = *p.program()->elems.at(1);
         // 1 when the selected table is the new fast one, 10 when the tree uses it too, and 100 x
         // the selected length of 480: together 48011.
         return (e.fadetabsel == e.fadeouttabext) + 10.0 * (e.tree->fotab == e.fadeouttabext) + 100.0 * e.fadesel;
       },
       48011.0},
      {"d150 index past 16 bits", Sw::D, dc::kElemFade, 10000.0, atPrcsCodes(65536), false, "", [](CorePrcs& p) { rooted(p, 0); },
       [](CorePrcs& p) { return fadeprobe(p, 0); }, 240.0},
      {"d161 entry 2 leaves the lengths", Sw::D, dc::kElemLength, 5000.0, atPrcsCodes(1, 2), false, "",
       [](CorePrcs& p) { rooted(p, 1); p.program()->elemcount = 2; inuse(p, 2); ASSERT_EQ(p.unitsinuse(), 2); },
       [](CorePrcs& p) { return p.program()->elems.at(1)->iVirn2dim + 10000.0 * p.program()->elems.at(1)->iVirn3dim; }, 9600480.0},
      // PRM fields.
      {"d214 value range low", Sw::D, dc::kPrmLow, -3.0, atPrcsCodes(2), false, "", {}, [](CorePrcs& p) { return p.program()->prms[2]->minvalue; }, -3.0},
      {"d216 bar range low", Sw::D, dc::kPrmBarLow, 4.0, atPrcsCodes(2), false, "", {}, [](CorePrcs& p) { return p.program()->prms[2]->barminvalue; }, 4.0},
      {"d217 PRM one past", Sw::D, dc::kPrmBarHigh, 4.0, atPrcsCodes(CoreProg::kPrms), false, "", {},
       [](CorePrcs& p) { return p.program()->prms[CoreProg::kPrms - 1]->barmaxvalue; }, 0.0},
      // Controls (controls 0..7 range -1..+1).
      {"d292 slot 0 and its reference", Sw::D, dc::kCtlFirstNorm, 0.75, atPrcsCodes(5), false, "", {},
       [](CorePrcs& p) { return ctl(p, 5).value[0] * 10 + ctl(p, 5).reference[0]; }, 5.5},
      {"d292 index 200 writes control 0", Sw::D, dc::kCtlFirstNorm, 1.0, atPrcsCodes(200), false, "", {},
       [](CorePrcs& p) { return ctl(p, 0).value[0]; }, 1.0},
      {"d568 two-state control moves off its first value", Sw::D, dc::kCtlSlope, 1.0, atPrcsCodes(0, 3), false, "",
       [](CorePrcs& p) { twostate(p, 3, -1.0); }, [](CorePrcs& p) { return ctl(p, 3).value[0]; }, 1.0},
      {"d568 two-state control back to its first value", Sw::D, dc::kCtlSlope, 1.0, atPrcsCodes(0, 3), false, "",
       [](CorePrcs& p) { twostate(p, 3, 1.0); }, [](CorePrcs& p) { return ctl(p, 3).value[0]; }, -1.0},
      {"d568 request below 1 replaces the on value", Sw::D, dc::kCtlSlope, 0.5, atPrcsCodes(0, 3), false, "",
       [](CorePrcs& p) { twostate(p, 3, -1.0); }, [](CorePrcs& p) { return ctl(p, 3).value[0]; }, 0.5},
      {"d568 control without a slope goes to the middle", Sw::D, dc::kCtlSlope, 1.0, atPrcsCodes(0, 3), false, "",
       [](CorePrcs& p) { ctl(p, 3).enabl(); ctl(p, 3).setnm(1.0, true); }, [](CorePrcs& p) { return ctl(p, 3).value[0]; }, 0.0},
      {"d568 one slope value is not two states", Sw::D, dc::kCtlSlope, 1.0, atPrcsCodes(0, 3), false, "",
       [](CorePrcs& p) { ctl(p, 3).enabl(); ctl(p, 3).setsl(CoreStrg("1")); ctl(p, 3).setnm(1.0, true); },
       [](CorePrcs& p) { return ctl(p, 3).value[0]; }, 0.0},
      {"d575 display value through the numeric table", Sw::D, dc::kCtlDisplay, 15.0, atPrcsCodes(6), false, "",
       [](CorePrcs& p) { ctl(p, 6).enabl(); ctl(p, 6).setns(CoreStrg("0;10;20"), 0); }, [](CorePrcs& p) { return ctl(p, 6).value[0]; }, 0.5},
      {"d575 without a table", Sw::D, dc::kCtlDisplay, 15.0, atPrcsCodes(6), false, "",
       [](CorePrcs& p) { ctl(p, 6).enabl(); ctl(p, 6).setrw(0.25, true, true, false); }, [](CorePrcs& p) { return ctl(p, 6).value[0]; }, 0.25},
      {"d568 null index", Sw::D, dc::kCtlSlope, 1.0, kNull, false, "",
       [](CorePrcs& p) { ctl(p, 0).enabl(); ctl(p, 0).setrw(1.0, true, true, false); }, [](CorePrcs& p) { return ctl(p, 0).value[0]; }, 1.0},
      // Further bool sets.
      {"b165 element switch and changed mark", Sw::B, bc::kElementSwitch, 1, atPrcsCodes(1), false, "", {},
       [](CorePrcs& p) { return p.program()->elems.at(1)->forceot2 * 10.0 + p.program()->elems.at(1)->dimschanged; }, 11.0},
      {"b165 one past the records", Sw::B, bc::kElementSwitch, 1, atPrcsCodes(4), false, "<HDIMMAX>3</HDIMMAX>", {},
       [](CorePrcs& p) { return p.program()->elems.at(3)->forceot2 * 10.0 + p.program()->elems.at(3)->dimschanged; }, 0.0},
      {"b187 true moves to slot 1 at the minimum", Sw::B, bc::kCtlSlot1, 1, atPrcsCodes(6), false, "",
       [](CorePrcs& p) { CoreCntl& c = ctl(p, 6); c.state[1] = 2; c.direction[1] = 1; c.value[1] = c.reference[1] = 0.3; },
       [](CorePrcs& p) {
         const CoreCntl& c = ctl(p, 6);
         // The set-up gave slot 1 the state 2, the direction 1 and a value of 0.3, so each digit
         // shows a change: 1000 for the current slot 1, 300 for the direction 3, 0 for the state
         // and 1 for value and reference both at the minimum.
         return c.cur * 1000.0 + c.direction[1] * 100.0 + c.state[1] * 10.0 + (c.value[1] == c.min && c.reference[1] == c.min);
       },
       1301.0},
      {"b187 false only returns to slot 0", Sw::B, bc::kCtlSlot1, 0, atPrcsCodes(6), false, "",
       [](CorePrcs& p) { ctl(p, 6).cur = 1; ctl(p, 6).value[1] = 0.3; }, [](CorePrcs& p) { return ctl(p, 6).cur * 10.0 + ctl(p, 6).value[1]; },
       0.3},
      {"b196 true shows the PRM", Sw::B, bc::kPrmShown, 1, atPrcsCodes(4), false, "", {},
       [](CorePrcs& p) { const CorePrm_& m = *p.program()->prms[4]; return m.isset * 100.0 + m.labelled * 10.0 + m.visible; }, 111.0},
      {"b196 false hides it", Sw::B, bc::kPrmShown, 0, atPrcsCodes(4), false, "", [](CorePrcs& p) { p.program()->prms[4]->show_(true); },
       [](CorePrcs& p) { const CorePrm_& m = *p.program()->prms[4]; return m.isset * 100.0 + m.labelled * 10.0 + m.visible; }, 100.0},
      {"b196 PRM negative", Sw::B, bc::kPrmShown, 1, atPrcsCodes(-1), false, "", {},
       [](CorePrcs& p) { return p.program()->prms[0]->isset * 1.0; }, 0.0},
  };
  // Needs no key index of its own, as the rows here do not ask for combinations.
  Bench b;
  for (const SetRow& r : rows) {
    SCOPED_TRACE(r.label);
    auto p = b.instance(r.keys, r.booted);
    // Ends the test at once: a failed instance ignores every set, and rows that expect no change
    // would pass for the wrong reason.
    ASSERT_FALSE(p->failed());
    // Prepares the state before the set under test. For rows about a change it stores a different
    // value first, so that the effect can be told from the default.
    if (r.setup) r.setup(*p);
    const CoreCidx* ix = r.ix ? &*r.ix : nullptr;
    set(*p, r.sw, r.code, r.value, ix);
    // The tolerance covers products such as 10 x 0.3 in the packed probes, which need not come out
    // exact in binary.
    EXPECT_NEAR(r.probe(*p), r.expected, 1e-9);
  }
}

// Double set 155, a control's normalised value, on a booted instance whose
// loud blocks raised the clip (touch) cell: a change marks the controls
// changed and clears the cell; the same value marks nothing and leaves it.
TEST(PrcsCodes, ControlValueSetClearsTheTouchCell) {
  // The two rows form a pair: one set that changes the control and one that repeats its value,
  // each starting with the clip cell raised.
  struct Row {
    const char* label;
    double value;  // NaN: the value the control holds, as double get 155 answers it
    // Enables control 2 first where the row expects the set to reach it.
    bool enable;
    Probe probe;
    double expected;
  };
  // The first probe reads 0.5 for the stored value, 10 for the changed mark and nothing for the
  // cleared cell, 10.5 in all. The second reads no mark and a cell that is still 1, which gives
  // 100.
  const Row rows[] = {
      {"d155 change marks the controls", 0.75, true,
       [](CorePrcs& p) { return ctl(p, 2).value[0] + 10 * p.controlschanged().load() + 100 * p.clipstate()->value(); }, 10.5},
      {"d155 same value marks nothing", std::nan(""), false,
       [](CorePrcs& p) { return 10.0 * p.controlschanged().load() + 100 * p.clipstate()->value(); }, 100.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    AudioRig rig;
    CorePrcs& p = rig.open("", true);
    if (r.enable) ctl(p, 2).enabl();
    rig.clip();
    // The cell must be up at this point. Otherwise the 0 that the first row expects would not show
    // that the set cleared it.
    ASSERT_EQ(p.clipstate()->value(), 1);
    // Used twice in the next statement, for reading the present value and for writing it back. NaN
    // serves as the marker and has to be found with isnan, since it never compares equal to
    // itself.
    const CoreCidx at = *atPrcsCodes(2);
    set(p, Sw::D, dc::kCtlNorm, std::isnan(r.value) ? get(p, Sw::D, dc::kCtlNorm, &at) : r.value, &at);
    // Probes a cell and a mark that the audio path also works on, so no further block is run
    // between the set and this line.
    EXPECT_NEAR(r.probe(p), r.expected, 1e-9);
  }
}

// Bool get 14: the single-element view over an installed program of ten
// elements, the loader enabling the view when they are in use (the master
// HDIM 10) and leaving it off when one is (HDIM 1). A negative index clears
// a view (restoring the view doubles, counter cleared); an element of a
// hybrid program is never selected; with the view on a selection arms the
// pending element switch with the program period.
TEST(PrcsCodes, ElementView) {
  // State expected after one call of the get, which selects or clears as it answers. Selection,
  // shown element, countdown, count of switches and view value are listed apart because a refused
  // call changes some and leaves others.
  struct Row {
    const char* label;
    // Chooses the master HDIM, 10 or 1, and with it whether the loader turns the view on.
    uint8_t view;
    bool hybrid;
    std::optional<CoreCidx> ix;
    bool answer;
    // -1 means none for the first three. switches counts the switches that have run; a row that
    // arms a new one still shows the earlier 1, because no block runs after the get.
    int32_t selected, shown, pending, switches;
    // The second view double: 0.5 once a clear has restored it, 0.9 as long as it is left alone.
    double viewd;
  };
  // Before each row element 4 was asked for: with the view on it is selected
  // and its switch ran once; with the view off only shown.
  const Row rows[] = {
      {"clear a view", 1, false, atPrcsCodes(-1), true, -1, -1, -1, 0, 0.5},
      {"clear without a view changes nothing", 0, false, atPrcsCodes(-1), true, -1, 4, -1, 0, 0.9},
      {"select with the view on", 1, false, atPrcsCodes(2), true, 2, 2, 480, 1, 0.9},
      {"select with the view off", 0, false, atPrcsCodes(2), false, -1, 2, -1, 0, 0.9},
      {"hybrid program clears the selection", 1, true, atPrcsCodes(2), false, -1, 4, -1, 1, 0.9},
      {"last regular element", 1, false, atPrcsCodes(9), true, 9, 9, 480, 1, 0.9},
      {"hybrid element index refused", 1, false, atPrcsCodes(10), false, 4, 4, -1, 1, 0.9},
      {"null index", 1, false, kNull, false, 4, 4, -1, 1, 0.9},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    // The configured program period of 10 ms, as the installation sets it:
    // 480 samples at 48 kHz, a whole number of 32-sample blocks.
    AudioRig rig;
    // The keys hold for the whole row: HDIMMAX 10 leaves room for the ten elements in both cases,
    // and just HDIM differs.
    CorePrcs& p = rig.open(std::string("<HDIMMAX>10</HDIMMAX><HDIM>") + (r.view ? "10" : "1") +
                               "</HDIM><PROGRAMRATE>10000</PROGRAMRATE><DSPBUFFER>32</DSPBUFFER>",
                           true);
    ASSERT_TRUE(viewprog(p, rig.datadir, 10));
    // The smaller of the master HDIM and the program's elements is in use, so 10 or 1. This is the
    // condition that switches the view on or off.
    ASSERT_EQ(p.unitsinuse(), r.view ? 10 : 1);
    // 10000 us at 48 kHz are 480 samples, or 15 blocks of 32. The rows that arm a switch expect
    // this number as their countdown.
    ASSERT_EQ(p.audio().slowper(), 480);
    // Index 4, counted from 0. It differs from every index the rows ask for, so a selection that
    // did not move can be recognised.
    CoreCidx fourth{4, 0};
    // The call selects element 4 as a side effect. With the view off it answers false, yet the
    // element still becomes the shown one, which is why two rows expect 4 as shown without a
    // selection.
    ASSERT_EQ(p.getbb(bc::kElementView, &fourth), r.view != 0);
    // A program period of blocks: the armed switch runs. The lock pair,
    // taken and given back, waits for a block still on the worker (it holds
    // the done lock until it is through).
    rig.run<double>(std::vector<double>(1024, 0.0), {32}, true);
    p.lckpd();
    p.ulkpd();
    // The 1024 samples run above are more than two periods of 480, enough for the armed switch to
    // be carried out once. With the view off nothing was armed.
    ASSERT_EQ(p.elementswitches(), r.view ? 1 : 0);
    // -1 means that no switch is pending. Starting from here, a countdown of 480 in a row can come
    // only from the get under test.
    ASSERT_EQ(p.switchcountdown(), -1);
    // The hybrid switch of the current program, the view left as it was.
    if (r.hybrid) p.acthy(false, true);
    // The flag has to follow the row, since a hybrid program refuses the selection that the same
    // index 2 gets otherwise.
    ASSERT_EQ(p.program()->forcehybrid, r.hybrid ? 1 : 0);
    // Plants two different numbers so that a restore can be seen: clearing a view turns the 0.9
    // read below into 0.5, and every other row must still find 0.9.
    PrcsHooks::viewvalues(p, 0.9, 0.5);
    const CoreCidx* ix = r.ix ? &*r.ix : nullptr;
    // The get changes the state, so it is called once and its effects are read from the accessors
    // that follow. A second call here would test a repeated selection.
    EXPECT_EQ(get(p, Sw::B, bc::kElementView, ix) != 0.0, r.answer);
    EXPECT_EQ(p.selectedelement(), r.selected);
    // Shown and selected may differ: the hybrid row loses its selection while element 4 stays the
    // shown one.
    EXPECT_EQ(p.shownelement(), r.shown);
    EXPECT_EQ(p.switchcountdown(), r.pending);
    // Clearing a view sets the count back to 0, whereas a new selection keeps the 1 of the switch
    // that ran before.
    EXPECT_EQ(p.elementswitches(), r.switches);
    EXPECT_EQ(p.viewdoubles()[1], r.viewd);
    // Double get 14 answers the selection + 1.
    EXPECT_EQ(p.getbd(dc::kSelectedElement, nullptr), r.selected + 1.0);
  }
}

// Bool get 325 answers the memory-preset library's leaf, not the program
// library's (only instance 1 of an engine builds a preset library, as its
// configuration's preset folder asks).
TEST(PrcsCodes, PresetLeafIsThePresetLibrarys) {
  // The flag is raised in one library at a time. The false pass puts it in the program library and
  // expects 0.0, so a get that read the wrong library would fail in both passes.
  for (const bool presetleaf : {false, true}) {
    SCOPED_TRACE(presetleaf ? "leaf of the preset library" : "not the program library's leaf");
    // A new bench for each pass, so the flag raised in the first cannot carry over into the
    // second.
    Bench b;
    auto p = b.build(1, b.master("<PRESETSUBPATH>presets/</PRESETSUBPATH>"));
    ASSERT_FALSE(p->failed());
    // Has to hold before the next line, which dereferences the handle. It would fail for an
    // instance that builds no preset library.
    ASSERT_TRUE(p->presetlibrary().valid());
    // Both libraries are fakes with the same field, so the choice of handle is the sole difference
    // between the passes.
    lib(presetleaf ? p->presetlibrary() : p->proglibrary()).leafon = true;
    EXPECT_EQ(get(*p, Sw::B, bc::kPresetLeaf, nullptr), presetleaf ? 1.0 : 0.0);
  }
}

// Bool gets 495 and 526 ask for the add-on bank of text setting 495, marked
// and unmarked, and answer what the load answers; a marked load that
// displaced the current program leaves the bank-load cell clear.
TEST(PrcsCodes, AddonBankLoads) {
  Bench b;
  // The folders are made before the file is written into them: a std::ofstream does not create
  // folders, and a failed open would go unnoticed here.
  b.tmp.dir("cfg/addons");
  b.tmp.dir("cfg/addons/pack");
  auto p = b.instance("<ADDONSUBPATH>addons/</ADDONSUBPATH>", true);
  ASSERT_FALSE(p->failed());
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before the first load asks for it. The folder and the file name come from the instance itself.
  std::ofstream(std::string(p->addonfolder().text()) + "pack/" + p->setuptitle().text()) << "<SETUP/>";
  p->setbs(prcscode::txt::kAddonFile, CoreStrg("missing"), nullptr);
  // Nothing named "missing" was made, so the load has no file to find and the get answers false.
  EXPECT_FALSE(p->getbb(bc::kAddon, nullptr));
  p->setbs(prcscode::txt::kAddonFile, CoreStrg("pack"), nullptr);
  // The bank exists now, but the fake library does not yet report that the current program was
  // displaced, and the answer stays false.
  EXPECT_FALSE(p->getbb(bc::kAddonUnmarked, nullptr));
  // Makes the fake library behave as if loading the bank displaced the current program. The two
  // gets must then differ over one and the same file.
  b.libs->bankchanges = true;
  EXPECT_FALSE(p->getbb(bc::kAddonUnmarked, nullptr));  // unmarked: never a reselection
  // The marked load is the one that reports the displaced program. It comes after the unmarked
  // call, which shows that this call left nothing behind that spoils it.
  EXPECT_TRUE(p->getbb(bc::kAddon, nullptr));
  // The cell must be back at 0 when the get returns, whatever it held while the bank was loading.
  EXPECT_EQ(p->bankloadstate().value(), 0);
  // Taking the lock without waiting proves that the load gave it back. A lock still held would
  // make tryac fail here instead of hanging the test.
  ASSERT_TRUE(PrcsHooks::bankloadlock(*p).tryac());
  // Given back at once, so the instance can be taken down with the lock free.
  PrcsHooks::bankloadlock(*p).relse();
}

// One-shot values go to exactly one reader.
TEST(PrcsCodes, ReadAndClearOnce) {
  // One instance serves the whole test, so the order of the steps counts: each value is raised,
  // read as present and read again as gone before the next one is looked at.
  Bench b;
  auto p = b.instance("<DYNAMICRATECONVERSION>1</DYNAMICRATECONVERSION><DYNAMICRATECONVERSIONTYPE>2</DYNAMICRATECONVERSIONTYPE>",
                      true);
  // Nothing here raises this one: a booted instance already has a refresh request waiting for its
  // first reader.
  EXPECT_TRUE(p->getbb(bc::kRefreshRequested, nullptr));
  EXPECT_FALSE(p->getbb(bc::kRefreshRequested, nullptr));
  // Get 540 reads the flag that get 542 takes.
  PrcsHooks::routingrequest(*p);
  EXPECT_TRUE(p->getbb(bc::kRoutingRequest, nullptr));
  // The repeated answer is the point: get 540 looks without taking, so the request is still there
  // for get 542 further down.
  EXPECT_TRUE(p->getbb(bc::kRoutingRequest, nullptr));
  // A load of a library slot raises the slot-loaded flag (whether the load
  // succeeds or not); the controls' refresh raises the refreshed flag.
  using Raise = void (*)(CorePrcs&);
  // Slot 1 names a program file that cannot be given, so this load fails, and the flag has to come
  // up all the same. The declared type Raise turns the lambda into a plain function pointer, which
  // the list of pairs below needs.
  const Raise load = [](CorePrcs& q) { q.loadp(1, true, false, false, false); };
  const Raise refresh = [](CorePrcs& q) { q.ctlrf(); };
  // The first pair fixes the element type of the list as a code and a Raise, and the other entries
  // are converted to it. A new entry therefore needs a function without captures that takes the
  // instance.
  for (auto [code, raise] : {std::pair{bc::kSlotLoaded, load},
                             {bc::kRoutingRequestTaken, &PrcsHooks::routingrequest},
                             {bc::kTakenFlag, &PrcsHooks::takenflag},
                             {bc::kControlsRefreshed, refresh}}) {
    SCOPED_TRACE(code);
    // For the routing request this is the second raise, with no take asked for in between. One
    // take must still leave it down, so it behaves as a flag and not as a count.
    raise(*p);
    EXPECT_TRUE(p->getbb(code, nullptr));
    EXPECT_FALSE(p->getbb(code, nullptr));
  }
  // The 498/532 handshake: staged, armed by a positive trigger, read once.
  // The MIDI learn table's activity and the rate-conversion request.
  p->learntable()->lrnev(0, 176, 1, 64);
  // The controller event passed to the learn table above counts as activity. The first reader is
  // told of it and the next one is not.
  EXPECT_TRUE(p->getbb(bc::kMidiActivity, nullptr));
  EXPECT_FALSE(p->getbb(bc::kMidiActivity, nullptr));
  // The engine reports a rate the plan table lists while program slot 2 is
  // selected: the request is raised.
  *p->rateplantable()->rates().addnw() = CoreStrg("96000");
  // The slot is selected after the rate was listed and before the engine reports it, because the
  // report on the next line is what raises the request.
  p->setbi(prcscode::int_::kSlot, 2, nullptr);
  p->setbi(prcscode::int_::kEngineRate, 96000, nullptr);
  // Shows that the request exists before it is read, so the true that follows is the first
  // reader's answer.
  ASSERT_EQ(p->raterequest(), 1);
  // Conversion type 2 is set in this instance's keys; with type 1 the get would withhold the
  // request.
  EXPECT_TRUE(p->getbb(bc::kRateRequest, nullptr));
  EXPECT_FALSE(p->getbb(bc::kRateRequest, nullptr));
  // Taking the request also marks the rate list as taken. The following get of the snapshot
  // answers false and clears that mark.
  EXPECT_EQ(p->ratelisttaken(), 1);
  EXPECT_FALSE(p->getbb(bc::kRateSnapshot, nullptr));
  // Back at 0: asking for the snapshot consumed the mark even though the answer was false.
  EXPECT_EQ(p->ratelisttaken(), 0);
  // Stores 17 without releasing it. Until a trigger arrives, a reader must get 0.
  p->setbh(hc::kArmed, 17, nullptr);
  EXPECT_EQ(p->getbh(hc::kArmed, nullptr), 0);
  // A trigger of 0 is not positive and must not arm the value. Leaving it out would not tell a
  // trigger's sign from its mere arrival.
  p->setbh(hc::kTrigger, 0, nullptr);
  EXPECT_EQ(p->getbh(hc::kArmed, nullptr), 0);
  p->setbh(hc::kTrigger, 2, nullptr);
  // The trigger itself can be read back, and reading it must not use up the armed value, which the
  // next line still expects as 17.
  EXPECT_EQ(p->getbh(hc::kTrigger, nullptr), 2);
  EXPECT_EQ(p->getbh(hc::kArmed, nullptr), 17);
  // The value went to the reader before, so this one gets 0, as before the arming.
  EXPECT_EQ(p->getbh(hc::kArmed, nullptr), 0);
}

// A failed instance answers zero to every get, second group included, and
// ignores every set.
TEST(PrcsCodes, FailedInstanceAnswersZero) {
  // A rig of its own, because the pool has to be exchanged before the instance is made.
  PrcsRig rig;
  rig.usepool(FailingPool::make());
  // Prepared before the pool is armed, so that the failure cannot fall into the building of the
  // start-up data.
  PrcsInit in = rig.init(2, rig.master(""));
  // Armed just ahead of the constructor and reset right after it, so the failing allocation
  // belongs to the construction and later code allocates as usual.
  FailingPool::arm(40);
  CorePrcs p(std::move(in), rig.make());
  FailingPool::arm(-1);
  // The rest of the test means nothing unless the construction did fail. If the constructor's
  // allocations change, this is the line that reports that the armed count no longer hits one.
  ASSERT_TRUE(p.failed());
  CoreCidx ix{0, 0};
  // Mixes codes that answer after the boot only, such as the input pad gain, with codes that a
  // booting instance answers too, such as the LFO quantize and the LED speed.
  const int32_t dcodes[] = {dc::kGainPadIn, dc::kLfoQuantize, dc::kLedSpeed, dc::kUptime, dc::kResize, dc::kCtlNorm};
  for (int32_t c : dcodes) {
    // The index {0, 0} is valid for the codes that need one, so a zero here comes from the failed
    // state and not from a refused index.
    EXPECT_EQ(p.getbd(c, &ix), 0.0) << c;
    // Called for the sake of the call: it must neither fault nor change anything on an instance
    // whose parts may not exist.
    p.setbd(c, 1.0, &ix);
  }
  // Several of these read true on a healthy instance before its boot, among them the mode, the
  // boot pending and the bypass. A false therefore shows that the failure is tested ahead of the
  // code.
  for (int32_t c : {bc::kMode, bc::kFastBootShown, bc::kBooting, bc::kBypass, bc::kRefreshRequested, bc::kCtlAltSlot}) {
    EXPECT_FALSE(p.getbb(c, &ix)) << c;
    p.setbb(c, true, &ix);
  }
  for (int32_t c : {lc::kDspBuffer, lc::kProgramRate, lc::kGuiRate}) {
    EXPECT_EQ(p.getbl(c, &ix), 0) << c;
    p.setbl(c, 5, &ix);
  }
  // A healthy instance answers 1 to kOne and -1 to a number not yet given, so the zeros here stand
  // out from the usual answers.
  for (int32_t c : {hc::kOne, hc::kInstanceNumber, hc::kTrueBypass, hc::kHdimMax}) {
    EXPECT_EQ(p.getbh(c, &ix), 0) << c;
    p.setbh(c, 5, &ix);
  }
  EXPECT_EQ(p.configuration().MODE, 1);
  // The loop above tried to set the number to 5. Still finding -1, the value from construction,
  // shows that the set was dropped.
  EXPECT_EQ(p.numberinengine(), -1);
}
