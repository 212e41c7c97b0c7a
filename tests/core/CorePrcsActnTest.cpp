// The posted-action interpreter on a booted instance over a generated
// library, driven through the settings codes as a requester drives it: the
// chains of steps (status line per poll, the slots, library and program they
// leave), the MIDI filter of a program change, the hybrid switch on the
// program's element records, and hostile message values.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "tests/core/ActnRig.h"
#include "tests/core/PrcsHooks.h"
#include "tests/core/RateTaken.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;
using Progs = std::vector<std::pair<int32_t, std::string>>;
using Hook = std::function<void(ActnRig&, CorePrcs&)>;

// Fades of a few samples: leaving standby without an audio thread waits
// for them.
const std::string kFast = "<FADEINBYPASS>500</FADEINBYPASS><FADEOUTBYPASS>500</FADEOUTBYPASS>";

// labels: the display texts a requester sends, then the row's keys.
Keys labels(const Keys& row) {
  // Steps build their status from these texts plus a value: "LOADING:" with target 4 gives
  // "LOADING: 4", "Deleted" with slot 5 gives "Deleted 5", and SAVEBANK joins "Saved" with
  // BANKSTRING into "Saved Bank A". Changing a text here means changing the status columns of the
  // chain table.
  Keys k = {{"LOADED", "LOADED:"}, {"LOADING", "LOADING:"}, {"DELETED", "Deleted"}, {"MOVED", "Moved"},
            {"BANKSAVED", "Saved"},  {"BANKCLEARED", "Cleared"}, {"SAVING", "Saving"}, {"HYBRID", "Hybrid"},
            {"MONO", "Mono"},        {"BANKSTRING", "Bank A"}};
  k.insert(k.end(), row.begin(), row.end());
  return k;
}

// Reads the current program through the instance at each call, so it stays correct after a chain
// has loaded another program. Control 0 is the one the MIX1 key of a restored chunk sets.
double mix(CorePrcs& p, int i) { return p.program()->controls[i]->value[0]; }

// A booted instance with the slots of `progs`, `cur` selected.
std::unique_ptr<CorePrcs> ready(ActnRig& r, const std::string& keys, const Progs& progs, int32_t cur) {
  // The boot comes before the slots are filled, so a library copy made during the boot does not
  // hold these programs; rows that depend on such a copy fill it in their before hook.
  auto p = r.boot(kFast + keys);
  for (const auto& [slot, name] : progs) r.put(slot, name);
  p->selpr(cur, true, false, false, false, true);
  // A selection that could not load its program falls back to program 0, and the row would then
  // start from the wrong state. This is an EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  EXPECT_EQ(p->fellbackflag(), 0);
  // Drops what the boot and the selection recorded, so the calls a test sees later come from its
  // own hook and chain.
  r.alib->calls.clear();
  return p;
}

// The gap at 2 to 4 and the end after 5 are used by the rows: target 4 has to move up to 5, and
// target 6 has to wrap to 0.
const Progs kThree = {{0, "Rom"}, {1, "One"}, {5, "Five"}};

// One row of the chain table. Rows are filled by position, so a new field belongs at the end with
// a default; anywhere else it shifts the values of the existing rows.
struct ChainCase {
  const char* label;
  std::string keys;       // MASTER keys
  Progs progs;            // used slots before
  int32_t cur;            // selected before
  Keys msg;               // the message (labels added)
  // The poll that ends a chain adds no entry, so a chain that ends at once has an empty list. The
  // refused READPROGRAM never ends and expects eight empty entries, the number of polls made
  // before giving up.
  std::vector<std::string> status;  // status line after each unfinished poll
  bool ended;
  int32_t slot;           // current slot after
  // Written as slot=name pairs in ascending slot order, for example "0=Rom 5=Five". The whole
  // string is compared, so a slot that should have stayed empty shows up as well.
  std::string used;       // used slots after
  // The program held by the instance, which can differ from the name in the current slot: after a
  // fallback, slot 1 still says One while Rom is loaded.
  std::string name;       // program loaded after
  // A reload of the same slot counts too, so CHANGEMONO expects 1 although the slot stays the
  // same, and DYNAMICRELOAD with a request expects 2.
  int loads;              // program loads the chain ran
  // Runs on the ready instance before the load counter is read, so loads made by the hook are not
  // counted in the row.
  Hook before = nullptr;
  // Runs last, with the instance and the recorded calls still as the chain left them.
  Hook after = nullptr;
};

std::vector<ChainCase> chains() {
  // The test programs carry -0.5 for this control, so 0.5 afterwards means the position was kept
  // and -0.5 means the loaded program's value was taken.
  const Hook half0 = [](ActnRig&, CorePrcs& p) { p.program()->controls[0]->setrw(0.5, true, true, false); };
  return {
      {"READPROGRAM loads the used slot at or after the target", "", kThree, 1,
       {{"NEXTSTEP", "READPROGRAM"}, {"NEWPROGRAM", "4"}}, {"LOADING: 4", "LOADED: Five"}, true, 5,
       "0=Rom 1=One 5=Five", "Five", 1, nullptr,
       [](ActnRig& r, CorePrcs&) {
         // The edited program was stored into its slot first.
         EXPECT_TRUE(r.alib->called("settx 1"));
         // The stored text must be the program being left. Finding One in slot 1 shows that the
         // store came before the load of Five replaced the program.
         EXPECT_NE(r.alib->slots[1].text.find("One"), std::string::npos);
       }},
      {"READPROGRAM of program 0 shows a zero and a space", "", kThree, 1,
       {{"NEXTSTEP", "READPROGRAM"}, {"NEWPROGRAM", "0"}}, {"LOADING: 0 ", "LOADED: Rom"}, true, 0,
       "0=Rom 1=One 5=Five", "Rom", 1},
      {"READPROGRAM past the last used slot wraps to 0", "", kThree, 1,
       {{"NEXTSTEP", "READPROGRAM"}, {"NEWPROGRAM", "6"}}, {"LOADING: 6", "LOADED: Rom"}, true, 0,
       "0=Rom 1=One 5=Five", "Rom", 1},
      {"READPROGRAM without a target is refused on every poll", "", kThree, 1, {{"NEXTSTEP", "READPROGRAM"}},
       {"", "", "", "", "", "", "", ""}, false, 1, "0=Rom 1=One 5=Five", "One", 0, nullptr,
       [](ActnRig& r, CorePrcs&) { EXPECT_TRUE(r.alib->calls.empty()); }},
      {"READPROGRAM through the key index", "", kThree, 1,
       {{"NEXTSTEP", "READPROGRAM"}, {"NEWPROGRAM", "2"}}, {"LOADING: 2", "LOADED: Five"}, true, 5,
       "0=Rom 1=One 5=Five", "Five", 1, [](ActnRig& r, CorePrcs&) {
         r.akidx->isbuilt = true;
         r.akidx->table[{1, 2}] = 4;
       }},
      {"a chain may start at a continuation step", "", kThree, 1,
       {{"NEXTSTEP", "READPROGRAM_2"}, {"NEWPROGRAM", "5"}}, {"LOADED: Five"}, true, 5, "0=Rom 1=One 5=Five",
       "Five", 1},
      {"SKIPINIT wraps past slot 0", "", {{0, "Rom"}, {2, "Two"}, {7, "Seven"}}, 7,
       {{"NEXTSTEP", "READPROGRAMSKIPINIT"}, {"NEWPROGRAM", "1"}}, {""}, true, 2, "0=Rom 2=Two 7=Seven", "Two", 1},
      {"SKIPINIT from slot 2", "", {{0, "Rom"}, {2, "Two"}, {7, "Seven"}}, 2,
       {{"NEXTSTEP", "READPROGRAMSKIPINIT"}, {"NEWPROGRAM", "1"}}, {""}, true, 7, "0=Rom 2=Two 7=Seven", "Seven", 1},
      {"SKIPINIT with only slot 0 keeps the program", "", {{0, "Rom"}}, 0,
       {{"NEXTSTEP", "READPROGRAMSKIPINIT"}, {"NEWPROGRAM", "1"}}, {""}, true, 0, "0=Rom", "Rom", 0},
      {"SKIPINIT NOMEMORY keeps the control positions", "", kThree, 1,
       {{"NEXTSTEP", "READPROGRAMSKIPINITNOMEMORY"}, {"NEWPROGRAM", "1"}}, {""}, true, 5, "0=Rom 1=One 5=Five",
       "Five", 1, half0, [](ActnRig&, CorePrcs& p) { EXPECT_DOUBLE_EQ(mix(p, 0), 0.5); }},
      {"a plain load gives the program's control values", "", kThree, 1,
       {{"NEXTSTEP", "READPROGRAM"}, {"NEWPROGRAM", "5"}}, {"LOADING: 5", "LOADED: Five"}, true, 5,
       "0=Rom 1=One 5=Five", "Five", 1, half0, [](ActnRig&, CorePrcs& p) { EXPECT_DOUBLE_EQ(mix(p, 0), -0.5); }},
      {"NOMEMORY chain keeps the control positions", "", kThree, 1,
       {{"NEXTSTEP", "READPROGRAMNOMEMORY"}, {"NEWPROGRAM", "5"}}, {"LOADING: 5", "LOADED: Five"}, true, 5,
       "0=Rom 1=One 5=Five", "Five", 1, half0, [](ActnRig&, CorePrcs& p) { EXPECT_DOUBLE_EQ(mix(p, 0), 0.5); }},
      {"NOMEMORY chain under NOMEMORY: the loader keeps the values", "<NOMEMORY>1</NOMEMORY>", kThree, 1,
       {{"NEXTSTEP", "READPROGRAMNOMEMORY"}, {"NEWPROGRAM", "5"}}, {"LOADING: 5", "LOADED: Five"}, true, 5,
       "0=Rom 1=One 5=Five", "Five", 1, half0, [](ActnRig&, CorePrcs& p) { EXPECT_DOUBLE_EQ(mix(p, 0), 0.5); }},
      {"NOMEMORY chain under FORCENOMEMORY takes the new values", "<FORCENOMEMORY>1</FORCENOMEMORY>", kThree, 1,
       {{"NEXTSTEP", "READPROGRAMNOMEMORY"}, {"NEWPROGRAM", "5"}}, {"LOADING: 5", "LOADED: Five"}, true, 5,
       "0=Rom 1=One 5=Five", "Five", 1, half0, [](ActnRig&, CorePrcs& p) { EXPECT_DOUBLE_EQ(mix(p, 0), -0.5); }},
      {"GAINNOMEMORY keeps gains and mixes, not locked ones", "<EXPANDEDMIXES>4</EXPANDEDMIXES>", kThree, 1,
       {{"NEXTSTEP", "READPROGRAMGAINNOMEMORY"}, {"NEWPROGRAM", "5"}}, {"LOADING: 5", "LOADED: Five"}, true, 5,
       "0=Rom 1=One 5=Five", "Five", 1,
       [](ActnRig&, CorePrcs& p) {
         // All three start from the same 0.5, so each result can be read as kept (0.5) or replaced
         // by the program's value (-0.5).
         for (int i : {0, 12, 13}) p.program()->controls[i]->setrw(0.5, true, true, false);
         // Controls 12 and 13 differ only in this flag, so the lock alone accounts for their
         // different results.
         p.program()->controls[12]->locked = 1;
       },
       [](ActnRig&, CorePrcs& p) {
         EXPECT_DOUBLE_EQ(mix(p, 13), 0.5);   // the fourth expanded mix
         EXPECT_DOUBLE_EQ(mix(p, 12), -0.5);  // locked
         EXPECT_DOUBLE_EQ(mix(p, 0), -0.5);   // not a gain or an expanded mix
       }},
      {"READSETUP clears the bank, loads the document, selects", "", {{0, "Rom"}, {200, "Old"}, {250, "Gone"}}, 200,
       {{"NEXTSTEP", "READSETUP"}, {"BANK", "2"}, {"LIBRARY", "b.xml"}},
       {"Cleared", "LOADED: b.xml", "LOADED: Alpha"}, true, 200, "0=Rom 200=Alpha 201=Beta", "Alpha", 1,
       [](ActnRig& r, CorePrcs&) { r.alib->banks["b.xml"] = {r.prog("Alpha"), r.prog("Beta")}; },
       [](ActnRig& r, CorePrcs&) {
         // The order matters: the current program goes into slot 200 before bank 2 is cleared, and
         // the document is loaded only into the emptied bank. That is why Old and Gone at 200 and
         // 250 disappear while slot 0, outside the bank, stays.
         const std::vector<std::string> want = {"settx 200", "clrbk 2", "ldbnk b.xml 2 1"};
         // Only the first three calls are fixed; whatever the final selection of slot 200 asks of
         // the library is left open.
         EXPECT_EQ(std::vector<std::string>(r.alib->calls.begin(), r.alib->calls.begin() + 3), want);
       }},
      {"CLEARBANK", "", {{0, "Rom"}, {1, "One"}, {200, "Old"}}, 1, {{"NEXTSTEP", "CLEARBANK"}, {"BANK", "2"}},
       {"Cleared", "LOADED: One"}, true, 1, "0=Rom 1=One", "One", 1},
      {"DELETEMEMORYLOC", "", kThree, 1, {{"NEXTSTEP", "DELETEMEMORYLOC"}, {"PROG", "5"}}, {"Deleted 5"}, true, 1,
       "0=Rom 1=One", "One", 0},
      {"REPLACEMEMORYLOC", "", kThree, 1,
       {{"NEXTSTEP", "REPLACEMEMORYLOC"}, {"NEWPROGRAM", "5"}, {"OLDPROGRAM", "1"}},
       {"LOADING: 5", "LOADED: Five", "Deleted 1"}, true, 5, "0=Rom 5=Five", "Five", 1},
      {"OVERWRITEMEMORYLOC 12 to 20", "", {{0, "Rom"}, {1, "One"}, {12, "Twelve"}}, 1,
       {{"NEXTSTEP", "OVERWRITEMEMORYLOC"}, {"OLDPROGRAM", "12"}, {"NEWPROGRAM", "20"}}, {"Moved 12"}, true, 1,
       "0=Rom 1=One 20=Twelve", "One", 0},
      {"OVERWRITEMEMORYLOC 12 to 12 keeps the slot", "", {{0, "Rom"}, {1, "One"}, {12, "Twelve"}}, 1,
       {{"NEXTSTEP", "OVERWRITEMEMORYLOC"}, {"OLDPROGRAM", "12"}, {"NEWPROGRAM", "12"}}, {"Moved 12"}, true, 1,
       "0=Rom 1=One 12=Twelve", "One", 0},
      {"SAVEBANK", "", kThree, 1, {{"NEXTSTEP", "SAVEBANK"}, {"LIBRARY", "mine.xml"}, {"BANK", "0"}},
       {"Saved Bank A"}, true, 1, "0=Rom 1=One 5=Five", "One", 0, nullptr,
       [](ActnRig& r, CorePrcs&) { EXPECT_TRUE(r.alib->called("svbnk mine.xml 0")); }},
      // Slot 1 selected again without its vector container falls back to
      // program 0: what is stored into slot 1 and written is the program
      // loaded, program 0's, into its own file.
      {"SAVEPROGRAM stores and writes also after a fallback", "", kThree, 1, {{"NEXTSTEP", "SAVEPROGRAM"}},
       {"Saving", "Saving"}, true, 1, "0=Rom 1=One 5=Five", "Rom", 0,
       [](ActnRig& r, CorePrcs& p) {
         // The file has to be gone before slot 1 is selected again, because the missing container
         // is what makes that selection fall back.
         std::filesystem::remove(r.datadir + "Vectors/one.T2V");
         p.selpr(1, true, false, false, false, true);
         // Without the fallback the row would test an ordinary save. ASSERT leaves only this hook;
         // the chain still runs, but the failure is recorded.
         ASSERT_EQ(p.fellbackflag().load(), 1);
         // The extra selection may have recorded calls of its own; clearing them means the store
         // checked afterwards comes from SAVEPROGRAM.
         r.alib->calls.clear();
       },
       [](ActnRig& r, CorePrcs&) {
         EXPECT_TRUE(r.alib->called("settx 1"));
         EXPECT_TRUE(std::filesystem::exists(r.datadir + "rom.T2P"));
         EXPECT_FALSE(std::filesystem::exists(r.datadir + "one.T2P"));
       }},
      {"CHANGEMONO stores the switched program and reloads it", "", kThree, 1,
       {{"NEXTSTEP", "CHANGEMONO"}, {"BVFORCEMONO", "1"}, {"NEWPROGRAM", "1"}},
       {"Mono", "LOADING: 1", "LOADED: One"}, true, 1, "0=Rom 1=One 5=Five", "One", 1, nullptr,
       [](ActnRig& r, CorePrcs& p) {
         // The chain reloads slot 1 after the switch, so the flag survives only if it was written
         // into the slot's text first. Both places are checked: the loaded program and the text it
         // was loaded from.
         EXPECT_EQ(p.program()->forcemono, 1);
         // The program writer puts a space on each side of a value, so the searched text has to
         // carry them too.
         EXPECT_NE(r.alib->slots[1].text.find("<FORCEMONO> 1 </FORCEMONO>"), std::string::npos);
       }},
      {"CHANGEHYBRID off drops the crossfade curve through the reload", "", kThree, 1,
       {{"NEXTSTEP", "CHANGEHYBRID"}, {"BVFORCEHYBRID", "0"}, {"NEWPROGRAM", "1"}},
       {"Hybrid", "LOADING: 1", "LOADED: One"}, true, 1, "0=Rom 1=One 5=Five", "One", 1, nullptr,
       [](ActnRig& r, CorePrcs& p) {
         EXPECT_EQ(p.program()->forcehybrid, 0);
         // The boot and reload must agree on -1, the value that means no crossfade curve; the
         // stored text is checked next because a later load of the slot reads it from there.
         EXPECT_EQ(p.program()->smooth, -1);
         EXPECT_NE(r.alib->slots[1].text.find("<SMOOTH> -1 </SMOOTH>"), std::string::npos);
       }},
      {"VERSIONING with a full library changes nothing", "", {{0, "Rom"}, {1, "One"}, {2, "Two"}}, 1,
       {{"NEXTSTEP", "VERSIONING"}, {"VERSIONINGNAME", "one2.xml"}}, {"Saving", "Saving"}, true, 1,
       "0=Rom 1=One 2=Two", "One", 0, nullptr,
       [](ActnRig& r, CorePrcs&) {
         // The status lines are the same as in the successful row below, so the refusal can be
         // seen only in the slots, the recorded calls and the absent file.
         EXPECT_FALSE(r.alib->called("copys 1 2"));
         EXPECT_FALSE(std::filesystem::exists(r.datadir + "one2.T2P"));
       }},
      {"VERSIONING into the next free slot", "", {{0, "Rom"}, {1, "One"}, {3, "Three"}}, 1,
       {{"NEXTSTEP", "VERSIONING"}, {"VERSIONINGNAME", "one2.xml"}}, {"Saving", "Saving"}, true, 2,
       "0=Rom 1=One 2=One 3=Three", "One", 0, nullptr,
       [](ActnRig& r, CorePrcs&) {
         // Slot 1 is copied to 2, the first gap, and 2 becomes the current slot. No load is
         // expected, since the program already in the instance is the one that was copied.
         EXPECT_TRUE(r.alib->called("copys 1 2"));
         // The copy takes the file name from the message, which is what separates the new
         // version's file on disk from the original's.
         EXPECT_EQ(r.alib->slots[2].file, "one2.xml");
         // The new version's file is written, the original's left alone.
         EXPECT_TRUE(std::filesystem::exists(r.datadir + "one2.T2P"));
         EXPECT_FALSE(std::filesystem::exists(r.datadir + "one.T2P"));
       }},
      {"DYNAMICRELOAD without a request", "", kThree, 1, {{"NEXTSTEP", "DYNAMICRELOAD"}}, {"DYNAMICRELOAD"}, true, 1,
       "0=Rom 1=One 5=Five", "One", 0},
      // The reload, then the light restore's own selection.
      {"DYNAMICRELOAD reloads and keeps the state", kTakenRateRequests, kThree, 1, {{"NEXTSTEP", "DYNAMICRELOAD"}},
       {"DYNAMICRELOAD"}, true, 1, "0=Rom 1=One 5=Five", "One", 2,
       [](ActnRig& r, CorePrcs& p) {
         // The boot copied the library before the programs were put in: the
         // copy holds them as the library does now.
         ASSERT_NE(r.alib->copied, nullptr);
         r.alib->copied->slots = r.alib->slots;
         ratetaken(p);
         // Set after the request is in place, so this is the state the reload has to carry over; a
         // plain load would put -0.5 back.
         p.program()->controls[0]->setrw(0.5, true, true, false);
       },
       [](ActnRig&, CorePrcs& p) {
         // The step consumes the request, so a second DYNAMICRELOAD would behave like the row
         // without one.
         EXPECT_EQ(p.ratelisttaken(), 0);
         EXPECT_DOUBLE_EQ(mix(p, 0), 0.5);
       }},
      {"DYNAMICRELOAD takes the slot from the rate-conversion library", kTakenRateRequests, kThree, 1,
       {{"NEXTSTEP", "DYNAMICRELOAD"}}, {"DYNAMICRELOAD"}, true, 1, "0=Rom 1=One96 5=Five", "One96", 2,
       [](ActnRig& r, CorePrcs& p) {
         // The boot made the rate-conversion library, a copy of the program
         // library; the copy holds another program in slot 1.
         ASSERT_NE(r.alib->copied, nullptr);
         // The two libraries now disagree about slot 1. The expected One96, both as the slot's
         // name and as the loaded program, can come only from the copy.
         r.alib->copied->slots[1] = mkslot("One96", "one.xml", "0", progtext("One96"));
         r.alib->calls.clear();
         ratetaken(p);
       },
       [](ActnRig& r, CorePrcs&) { EXPECT_TRUE(r.alib->called("cpyfr 1 1")); }},
      {"DELAYEDCHUNK restores the kept chunk once", "", kThree, 1, {{"NEXTSTEP", "DELAYEDCHUNK"}}, {"DELAYEDCHUNK"},
       true, 5, "0=Rom 1=One 5=Five", "Five", 1,
       [](ActnRig&, CorePrcs& p) {
         // The text names slot 5 and a control value of 0.5. Program Five itself has -0.5, so a
         // final 0.5 shows that the chunk's value was applied on top of the loaded program.
         const CoreStrg kept(
             "<SETUP><SELECTEDPROGRAM>5</SELECTEDPROGRAM><PROGRAMLAZY><MIX1>0.5</MIX1></PROGRAMLAZY></SETUP>");
         p.setck(kept, kept.size(), 1);  // a deferred restore keeps the text
       },
       [](ActnRig&, CorePrcs& p) {
         // An emptied chunk is what makes the restore happen once: a later DELAYEDCHUNK finds
         // nothing and leaves slot and program alone, as in the next row.
         EXPECT_EQ(p.deferredchunk().size(), 0);
         EXPECT_DOUBLE_EQ(mix(p, 0), 0.5);
       }},
      {"DELAYEDCHUNK without a chunk", "", kThree, 1, {{"NEXTSTEP", "DELAYEDCHUNK"}}, {"DELAYEDCHUNK"}, true, 1,
       "0=Rom 1=One 5=Five", "One", 0},
      {"TEST waits on the polling thread, then ends", "", kThree, 1, {{"NEXTSTEP", "TEST"}}, {"TEST"}, true, 1,
       "0=Rom 1=One 5=Five", "One", 0, [](ActnRig&, CorePrcs& p) { PrcsHooks::testwait(p, 20); }},
      {"END ends at once", "", kThree, 1, {{"NEXTSTEP", "END"}}, {}, true, 1, "0=Rom 1=One 5=Five", "One", 0},
      {"an unknown step ends at once", "", kThree, 1, {{"NEXTSTEP", "FROB"}}, {}, true, 1, "0=Rom 1=One 5=Five",
       "One", 0},
      {"step names are case-sensitive", "", kThree, 1, {{"NEXTSTEP", "readprogram"}, {"NEWPROGRAM", "5"}}, {}, true, 1,
       "0=Rom 1=One 5=Five", "One", 0},
  };
}

}  // namespace

// Runs each row on a fresh rig and instance, so no row depends on the one before it. The sequence
// is fixed: before hook, load counter, message, polls, common checks, after hook.
TEST(CorePrcsActn, Chains) {
  for (const ChainCase& c : chains()) {
    SCOPED_TRACE(c.label);
    ActnRig r;
    // The rig is declared first and is therefore destroyed after the instance that was booted from
    // it.
    auto p = ready(r, c.keys, c.progs, c.cur);
    if (c.before) c.before(r, *p);
    // Read after the before hook and ahead of the message, so the difference below counts the
    // chain's loads alone.
    const uint32_t gen = p->generation().now();
    ActnRig::post(*p, labels(c.msg));
    const Chain got = ActnRig::poll(*p);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.ended, c.ended);
    EXPECT_EQ(p->currentslot(), c.slot);
    EXPECT_EQ(r.alib->used(), c.used);
    EXPECT_EQ(std::string(p->program()->name.text()), c.name);
    EXPECT_EQ(static_cast<int>(p->generation().now() - gen), c.loads);
    // An ended action has left standby.
    if (c.ended) {
      // The refused chain is left out because it never reached its end; only an ended one promises
      // that standby is off.
      EXPECT_EQ(p->bypassstate()->value(), 0);
    }
    if (c.after) c.after(r, *p);
  }
}

// Slot 1 is selected and the message asks for 5, so the slot alone tells whether the message was
// taken. The remaining checks show at which point a filtered message stops.
TEST(CorePrcsActn, MidiFilter) {
  struct Case {
    const char* label;
    int16_t channel;  // the instance's MIDICHANNEL
    bool slave;
    // Null leaves the key out of the message while "" sends it empty. Both are covered because
    // they are different messages, though the filter treats them alike.
    const char* msg;  // MIDICHANNEL of the message; null: absent
    bool filtered;
  };
  // An instance on -1 takes everything. On an ordinary channel a message passes when its channel
  // is missing, empty, negative or equal. Channel 42 is special: off a slave even an empty channel
  // is refused, and on a slave 42 passes. Text is read by its leading digits, so "3abc" counts as
  // 3.
  const std::vector<Case> cases = {
      {"every channel taken", -1, false, "5", false},
      {"another channel", 3, false, "5", true},
      {"its own channel", 3, false, "3", false},
      {"empty channel", 3, false, "", false},
      {"no channel key", 3, false, nullptr, false},
      {"negative channel", 3, false, "-1", false},
      {"channel 0 against channel 0", 0, false, "0", false},
      {"channel 2 against channel 0", 0, false, "2", true},
      {"leading digits count", 3, false, "3abc", false},
      {"huge channel saturates", 3, false, "99999999999", true},
      {"42 off a slave takes nothing", 42, false, "", true},
      {"42 on a slave takes its own", 42, true, "42", false},
      {"42 on a slave, another channel", 42, true, "5", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ActnRig r;
    // The instance's channel in its configuration (0 written "00": a key
    // written 0 reads as absent).
    const std::string channel = c.channel == 0 ? "00" : std::to_string(c.channel);
    auto p = ready(r, "<MIDICHANNEL>" + channel + "</MIDICHANNEL>", kThree, 1);
    // Confirms that the written key was really read; for channel 0 it shows that "00" arrived as 0
    // and was not treated as absent.
    ASSERT_EQ(p->configuration().MIDICHANNEL, c.channel);
    // The slave switch is a setting, not a key of this configuration, so it is set on the booted
    // instance before the message is posted.
    p->setbb(prcscode::bln::kSlave, c.slave, nullptr);
    Keys msg = {{"NEXTSTEP", "READPROGRAM"}, {"NEWPROGRAM", "5"}};
    if (c.msg != nullptr) msg.emplace_back("MIDICHANNEL", c.msg);
    ActnRig::post(*p, labels(msg));
    const Chain got = ActnRig::poll(*p);
    EXPECT_EQ(p->currentslot(), c.filtered ? 1 : 5);
    // Stops here if nothing was polled, because the next checks index the first entry.
    ASSERT_FALSE(got.steps.empty());
    // A filtered message does not end on the spot: its first poll moves the chain to END with an
    // empty status, and a later poll finishes it.
    EXPECT_EQ(got.steps[0], c.filtered ? "END" : "READPROGRAM_2");
    EXPECT_EQ(got.status[0], c.filtered ? "" : "LOADING: 5");
    // The filter acts before the edited program is stored, so a message for another channel leaves
    // the library unwritten.
    EXPECT_EQ(r.alib->called("settx 1"), !c.filtered);
  }
}

// Checks the first step of CHANGEHYBRID on its own, by setting the element records by hand and
// polling once. The numbers are all different so that each result names its source: 100 is
// unchanged, 900 comes from the hybrid record and 300 is the element's own bound.
TEST(CorePrcsActn, HybridSwitchOnTheElementRecords) {
  struct Case {
    const char* label;
    uint8_t hybrid;   // the program's FORCEHYBRID before
    uint8_t present;  // the hybrid element's record is in use
    bool on;          // BVFORCEHYBRID
    int32_t dim0;     // element 0's fast-rate length after
    int32_t fade0;    // element 0's fast-rate fade-out after
    int16_t smooth;   // the program's SMOOTH after
    uint8_t ot2;      // the program's FORCEOT2 after
  };
  // The result follows the state before the switch. A hybrid program with its record in use hands
  // over 900 and 90 and keeps its curve of 4; with the record unused nothing is handed over and
  // FORCEOT2 stays 1; a plain program goes to its bound of 300, keeps the fade of 10 and loses the
  // curve.
  const std::vector<Case> cases = {
      {"hybrid program hands over the hybrid element's lengths", 1, 1, false, 900, 90, 4, 0},
      {"hybrid program without its hybrid element", 1, 0, true, 100, 10, 4, 1},
      {"plain program takes its own bound", 0, 1, true, 300, 10, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ActnRig r;
    auto p = ready(r, "", kThree, 1);
    CoreProg& g = *p->program();
    ASSERT_GE(g.elemcount, 1);
    CoreElem& e0 = *g.elems.at(0);
    // The hybrid record sits one place after the ordinary elements, so its index is the element
    // count itself.
    CoreElem& h = *g.elems.at(static_cast<uint32_t>(g.elemcount));
    g.forcehybrid = c.hybrid;
    g.forceot2 = 1;
    g.smooth = 4;
    e0.iVirn3dim = 100;
    e0.iVtfadeoutext = 10;
    e0.n3cap = 300;
    e0.forceot2 = 1;
    // Cleared so that the 1 expected after the step can only have been set by the step.
    e0.dimschanged = 0;
    h.flag = c.present;
    h.iVirn3dim = 900;
    h.iVtfadeoutext = 90;
    h.forceot2 = 1;
    ActnRig::post(*p, labels({{"NEXTSTEP", "CHANGEHYBRID"}, {"BVFORCEHYBRID", c.on ? "1" : "0"}}));
    // A single poll on purpose: the chain's later steps load the program again, and these
    // references belong to the program loaded now. False means the chain has not finished.
    ASSERT_FALSE(p->getbb(226, nullptr));
    EXPECT_EQ(p->getbs(226, nullptr), CoreStrg("Hybrid"));
    EXPECT_EQ(e0.iVirn3dim, c.dim0);
    EXPECT_EQ(e0.iVtfadeoutext, c.fade0);
    EXPECT_EQ(g.smooth, c.smooth);
    EXPECT_EQ(g.forceot2, c.ot2);
    // Element 0 loses its FORCEOT2 in the first and third rows. It keeps it only when a hybrid
    // program's record is not in use, the case in which nothing is handed over.
    EXPECT_EQ(e0.forceot2, c.present || !c.hybrid ? 0 : 1);
    EXPECT_EQ(e0.dimschanged, 1);
    EXPECT_EQ(g.forcehybrid, c.on ? 1 : 0);
    h.flag = 0;  // the record was never loaded: nothing of it to release
  }
}

// Shows what the steps pass on for out-of-range values: numbers are limited to the 32-bit range,
// while negative numbers and document paths reach the library unchanged. Judging them is therefore
// the library's task.
TEST(CorePrcsActn, HostileValuesGoToTheLibraryBounded) {
  struct Case {
    const char* label;
    Keys msg;
    std::vector<std::string> calls;  // what the library was asked, in order
  };
  // Saturation by example: 99999999999 becomes 2147483647 and -2147483649 becomes -2147483648. The
  // leading "settx 1" appears where the chain selects a program again and stores the edited one
  // first; saving a bank, deleting or moving a slot goes without it.
  const std::vector<Case> cases = {
      {"bank leaving the folder, negative bank", {{"NEXTSTEP", "READSETUP"}, {"BANK", "-1"}, {"LIBRARY", "../../x.xml"}},
       {"settx 1", "clrbk -1", "ldbnk ../../x.xml -1 1"}},
      {"huge bank saturates", {{"NEXTSTEP", "CLEARBANK"}, {"BANK", "99999999999"}}, {"settx 1", "clrbk 2147483647"}},
      {"absolute bank document", {{"NEXTSTEP", "SAVEBANK"}, {"LIBRARY", "/tmp/evil.xml"}, {"BANK", "-3"}},
       {"svbnk /tmp/evil.xml -3"}},
      {"negative slot to delete", {{"NEXTSTEP", "DELETEMEMORYLOC"}, {"PROG", "-5"}}, {"clear -5"}},
      {"move from below the 32-bit range",
       {{"NEXTSTEP", "OVERWRITEMEMORYLOC"}, {"OLDPROGRAM", "-2147483649"}, {"NEWPROGRAM", "12"}},
       {"copys -2147483648 12"}},
      {"replace with a huge target and a negative source",
       {{"NEXTSTEP", "REPLACEMEMORYLOC"}, {"NEWPROGRAM", "99999999999999999999"}, {"OLDPROGRAM", "-1"}},
       {"settx 1", "clear -1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ActnRig r;
    auto p = ready(r, "", kThree, 1);
    ActnRig::post(*p, labels(c.msg));
    const Chain got = ActnRig::poll(*p);
    EXPECT_TRUE(got.ended);
    // The whole list is compared, so an additional call or a changed order fails as well.
    EXPECT_EQ(r.alib->calls, c.calls);
    // None of the program names contains a hyphen, so one in this list could only come from a
    // negative slot number.
    EXPECT_EQ(r.alib->used().find("-"), std::string::npos) << r.alib->used();
  }
  // A negative target selects what the library answers for it.
  ActnRig r;
  auto p = ready(r, "", kThree, 1);
  ActnRig::post(*p, labels({{"NEXTSTEP", "READPROGRAM"}, {"NEWPROGRAM", "-7"}}));
  EXPECT_TRUE(ActnRig::poll(*p).ended);
  // The library is asked for the same target again, so the test does not fix a slot of its own for
  // a negative number.
  EXPECT_EQ(p->currentslot(), r.alib->setsl(-7, 1, nullptr, 0));
  EXPECT_EQ(p->fellbackflag(), 0);
}

namespace {

// UnwritableDoc: a program document (kept in a document of its own) whose
// text cannot be produced.
struct UnwritableDoc : CoreXmlb {
  CoreXml_ inner;
  // Parsed from a normal program text, so reading the document works as usual and only the attempt
  // to write it fails.
  UnwritableDoc() { inner.parse(CoreStrg(progtext("One").c_str())); }
  CoreXmln* root() override { return inner.root(); }
  CoreXmln* parse(CoreStrg t) override { return inner.parse(t); }
  void setrt(CoreXmln* r) override { inner.setrt(r); }
  void newdc(CoreStrg n) override { inner.newdc(n); }
  void addpt(const CoreStrg* names, int32_t n, CoreXmln* node) override { inner.addpt(names, n, node); }
  // Throwing here makes a step fail at the point where it turns the program into text, with its
  // locks already taken.
  CoreStrg totxt(bool, bool) override { throw std::runtime_error("document cannot be written"); }
};

}  // namespace

// The listed steps all need the program's text. If one left its locks held after the exception,
// the audio path and later polls would wait on them. CHANGEMONO_2 is entered directly, which works
// because a chain may start at a continuation step.
TEST(CorePrcsActn, AStepThatThrowsReleasesTheLockPair) {
  for (const char* first : {"READPROGRAM", "READPROGRAMNOMEMORY", "READPROGRAMGAINNOMEMORY", "READPROGRAMSKIPINIT",
                            "READSETUP", "SAVEPROGRAM", "CHANGEMONO_2", "REPLACEMEMORYLOC"}) {
    SCOPED_TRACE(first);
    ActnRig r;
    auto p = ready(r, "", kThree, 1);
    // Swapped in only now, since the boot and the selection need a document that can be written.
    PrcsHooks::progdoc(*p, CoreHndl<CoreXmlb>(new UnwritableDoc()));
    ActnRig::post(*p, labels({{"NEXTSTEP", first}, {"NEWPROGRAM", "5"}, {"BANK", "2"}}));
    // The error reaches the settings switch, which answers "not finished".
    EXPECT_FALSE(p->getbb(226, nullptr));
    // Both locks of the pair must be free. Each is given back at once, so the reads that follow
    // find them as the failed step left them.
    for (CoreSema* s : {p->processinglock().get(), p->jobdonelock().get()}) {
      ASSERT_TRUE(s->tryac());
      s->relse();
    }
    // Nothing advanced and the library was not touched.
    p->setbs(223, CoreStrg("NEXTSTEP"), nullptr);
    // Setting 223 picks the key and 224 reads its value. The step name is still the first one, so
    // another poll would try the same step again.
    EXPECT_EQ(p->getbs(224, nullptr), CoreStrg(first));
    // An empty list shows that the text is produced before the library is called, so a failure
    // leaves the slot's old content in place.
    EXPECT_TRUE(r.alib->calls.empty());
    EXPECT_EQ(p->currentslot(), 1);
  }
}
