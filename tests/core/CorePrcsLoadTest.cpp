// Program selection and loading on a generated library: plain and container
// programs, vectors under either sub-folder, patches, names that would leave
// the data folder, malformed texts, the fallback to program 0 with its log
// sequence and mute, the standby handling and the selection rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "tests/core/LoadRig.h"
#include "tests/core/PrcsHooks.h"

namespace {

// Slot 0 of every case: a plain program with its vectors.
void rom(LoadRig& r, LoadLib& lib) {
  // The third argument names the vectors. With "0" they are looked for under the stem of the
  // program's file name, so rom.xml goes with rom.T2V.
  lib.slots[0] = mkslot("Rom", "rom.xml", "0", progtext("Rom"));
  r.write("Programs/rom.xml", progtext("Rom"));
  r.container("Vectors/rom.T2V", "rom.wav", "RIFF0000");
}

// One row of SlotCases. When slot 1 cannot load, slot 0 takes its place, so each row with ok false
// carries the name "Rom".
struct LoadCase {
  const char* label;
  std::function<void(LoadRig&, LoadLib&)> setup;  // slot 1 and its files
  bool ok;                                         // slot 1 itself loads
  const char* name;                                // program name afterwards
  // Compared only in rows where slot 1 itself loads.
  uint8_t nosave;                                  // the loaded program may not be saved
};

}  // namespace

// Each row gets a new rig and instance, so flags and files left by one load cannot reach the next
// row.
TEST(CorePrcsLoad, SlotCases) {
  const std::vector<LoadCase> cases = {
      {"plain program, vectors in the vector folder",
       [](LoadRig& r, LoadLib& l) {
         l.slots[1] = mkslot("One", "one.xml", "0", progtext("One"));
         r.write("Programs/one.xml", progtext("One"));
         r.container("Vectors/one.T2V", "one.wav", "RIFF0001");
       },
       true, "One", 0},
      {"container program",
       [](LoadRig& r, LoadLib& l) {
         l.slots[1] = mkslot("Two", "two.T2P", "0", progtext("Two"));
         // A program taken out of a real container ends up marked unsaveable, hence the 1 at the
         // end of this row.
         r.container("Programs/two.T2P", "two.xml", progtext("Two"));
         r.container("Vectors/two.T2V", "two.wav", "RIFF0002");
       },
       true, "Two", 1},
      {"a saved program: plain document under the container extension",
       [](LoadRig& r, LoadLib& l) {
         l.slots[1] = mkslot("Saved", "saved.T2P", "0", progtext("Saved"));
         // The extension says container but the bytes are a plain document with a leading newline.
         // The row expects it to load and to stay saveable, so the content decides and not the
         // extension.
         r.write("Programs/saved.T2P", "\n" + progtext("Saved"));
         r.container("Vectors/saved.T2V", "saved.wav", "RIFF0013");
       },
       true, "Saved", 0},
      {"vectors stored in the program folder are found by the second attempt",
       [](LoadRig& r, LoadLib& l) {
         l.slots[1] = mkslot("Three", "three.xml", "0", progtext("Three"));
         r.write("Programs/three.xml", progtext("Three"));
         // Nothing is put under Vectors, so the load can succeed only by looking in the program
         // folder as well.
         r.container("Programs/three.T2V", "three.wav", "RIFF0003");
       },
       true, "Three", 0},
      {"program text held in memory",
       [](LoadRig& r, LoadLib& l) {
         LoadSlot s = mkslot("Mem", "mem.xml", "0", progtext("Mem"));
         // No program file is written for this slot. Its text comes from memory, and only the
         // vectors come from disk.
         s.mem = true;
         l.slots[1] = s;
         r.container("Vectors/mem.T2V", "mem.wav", "RIFF0004");
       },
       true, "Mem", 0},
      {"the slot's own patch text is applied",
       [](LoadRig& r, LoadLib& l) {
         // The placeholder in the program's name is filled from the element of the same name in
         // the patch text: $REPLACENAME becomes "Patched", which is the name the row expects.
         LoadSlot s = mkslot("Pat", "pat.xml", "0", progtext("$REPLACENAME"));
         s.ptext = "<PATCH><REPLACENAME>Patched</REPLACENAME></PATCH>";
         l.slots[1] = s;
         // The file's content is not a program, so the expected name can come only from the slot's
         // own text with its patch applied.
         r.write("Programs/pat.xml", "x");
         r.container("Vectors/pat.T2V", "pat.wav", "RIFF0005");
       },
       true, "Patched", 0},
      {"rate-specific container name",
       [](LoadRig& r, LoadLib& l) {
         LoadSlot s = mkslot("Rate", "rate.T2P", "rate", progtext("Rate"));
         // $RATEKHZ stands for the rate in kHz, 48 in this rig, which gives rate48.T2P. That is
         // the one program container written, so the load must go through this name and not
         // through rate.T2P. The vectors keep the rate-free name given in the slot.
         s.alt = "rate$RATEKHZ.T2P";
         l.slots[1] = s;
         r.container("Programs/rate48.T2P", "rate.xml", progtext("Rate"));
         r.container("Vectors/rate.T2V", "rate.wav", "RIFF0006");
       },
       true, "Rate", 1},
      {"missing vectors fail",
       [](LoadRig& r, LoadLib& l) {
         // The program itself is well formed and present, which leaves the vectors as the one
         // reason to fall back.
         l.slots[1] = mkslot("NoVec", "novec.xml", "0", progtext("NoVec"));
         r.write("Programs/novec.xml", progtext("NoVec"));
       },
       false, "Rom", 0},
      {"container that cannot be opened",
       [](LoadRig& r, LoadLib& l) {
         l.slots[1] = mkslot("Gone", "gone.T2P", "0", progtext("Gone"));
         // The vectors are in place, so the failure comes from the absent program container alone.
         r.container("Vectors/gone.T2V", "gone.wav", "RIFF0007");
       },
       false, "Rom", 0},
      {"malformed program text",
       [](LoadRig& r, LoadLib& l) {
         // The closing PROGRAM tag is left out, so the document ends inside its root element.
         l.slots[1] = mkslot("Bad", "bad.xml", "0", "<PROGRAM><NAME>Bad</NAME>");
         r.write("Programs/bad.xml", "<PROGRAM>");
         r.container("Vectors/bad.T2V", "bad.wav", "RIFF0008");
       },
       false, "Rom", 0},
      {"empty program text",
       [](LoadRig& r, LoadLib& l) {
         l.slots[1] = mkslot("Empty", "empty.xml", "0", "");
         r.write("Programs/empty.xml", "");
         r.container("Vectors/empty.T2V", "empty.wav", "RIFF0009");
       },
       false, "Rom", 0},
      {"slot without a file name",
       [](LoadRig&, LoadLib& l) { l.slots[1] = mkslot("NoFile", "", "0", progtext("NoFile")); }, false, "Rom",
       0},
      {"patch entry cannot load by itself",
       [](LoadRig& r, LoadLib& l) {
         LoadSlot s = mkslot("Patch", "patch.xml", "0", progtext("Patch"));
         // Everything else about the slot would load. The patch mark alone makes the loader refuse
         // it.
         s.patch = true;
         l.slots[1] = s;
         r.write("Programs/patch.xml", progtext("Patch"));
         r.container("Vectors/patch.T2V", "patch.wav", "RIFF0010");
       },
       false, "Rom", 0},
      {"vector name leaving the data folder",
       [](LoadRig& r, LoadLib& l) {
         l.slots[1] = mkslot("Esc", "esc.xml", "../../outside", progtext("Esc"));
         r.write("Programs/esc.xml", progtext("Esc"));
         // The container really exists where the vector name leads: two levels up from Vectors is
         // one level above the data folder. The row therefore fails because the name is refused,
         // not because nothing is found there.
         r.container("../outside.T2V", "esc.wav", "RIFF0011");
       },
       false, "Rom", 0},
      {"slot path leaving the plug-in folder",
       [](LoadRig& r, LoadLib& l) {
         LoadSlot s = mkslot("Path", "path.xml", "0", progtext("Path"));
         // The program and vectors are in their normal folders, so only the slot's path can make
         // this load fail.
         s.path = "../..";
         l.slots[1] = s;
         r.write("Programs/path.xml", progtext("Path"));
         r.container("Vectors/path.T2V", "path.wav", "RIFF0012");
       },
       false, "Rom", 0},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.label);
    LoadRig rig;
    auto p = rig.load("");
    ASSERT_FALSE(p->failed());
    // Slot 0 must be loadable before the row runs, since a failing slot 1 falls back to it.
    rom(rig, *rig.lib);
    c.setup(rig, *rig.lib);
    // The answer is true in every row because it covers the fallback too. Whether slot 1 itself
    // loaded is told by the fallback, mute and load-failed flags below.
    const bool got = p->loadp(1, false, false, false, false);
    EXPECT_EQ(got, true) << "slot 0 stands in when slot 1 fails";
    EXPECT_EQ(p->fellbackflag(), c.ok ? 0 : 1);
    EXPECT_EQ(p->outputmuted(), c.ok ? 0 : 1);
    EXPECT_EQ(p->anyloadfailed(), c.ok ? 0 : 1);
    // The result describes the last run of the loader, so it is 1 after a fallback as well: slot 0
    // did load.
    EXPECT_EQ(p->lastloadresult(), 1);
    EXPECT_EQ(p->loadfinished(), 1);
    EXPECT_STREQ(p->program()->name.text(), c.name);
    if (c.ok) {
      EXPECT_EQ(p->unsaveable(), c.nosave);
    }
  }
}

TEST(CorePrcsLoad, UnopenableContainerLogsAndFallsBack) {
  LoadRig rig;
  auto p = rig.load("");
  rom(rig, *rig.lib);
  rig.lib->slots[5] = mkslot("Gone", "gone.T2P", "0", progtext("Gone"));
  rig.startlog(5);
  EXPECT_TRUE(p->loadp(5, false, false, false, false));
  // The expected sequence of two runs. The run for slot 5 stops after trying to load the container
  // and so has no "loader starts" line. The run for slot 0 begins only after the first has ended,
  // and goes on to the buffer allocation.
  const std::vector<std::string> loader = {"ldpsm starts: 5",
                                           "file-system manager starts",
                                           "file-system manager loads (program)",
                                           "ldpsm ends",
                                           "ldpsm starts: 0",
                                           "file-system manager starts (INIT)",
                                           "loader starts",
                                           "buffers allocation starts",
                                           "ldpsm ends"};
  std::vector<std::string> got;
  // Keeps the loader's lines in the order they were logged and drops all others. Whole lines are
  // compared, so "file-system manager starts" does not also match the line ending in "(INIT)".
  for (const std::string& l : rig.lines())
    for (const std::string& w : loader)
      if (l == w) {
        got.push_back(l);
        // "ldpsm ends" stands twice in the expected list. Without this break each such log line
        // would be collected twice, giving four entries instead of two.
        break;
      }
  EXPECT_EQ(got, loader);
  EXPECT_EQ(p->fellbackflag(), 1);
  EXPECT_EQ(p->outputmuted(), 1);
  // The mute must also be visible through the bool setting, not just through the instance's own
  // accessor.
  EXPECT_TRUE(p->getbb(prcscode::bln::kOutputMute, nullptr));
}

TEST(CorePrcsLoad, GuardedTextIsLoggedByNameLengthAndChecksum) {
  LoadRig rig;
  auto p = rig.load("");
  rom(rig, *rig.lib);
  // The description is a marker: if the loader logged any of the program's text, these words could
  // show up in the log.
  rig.lib->slots[1] = mkslot("Secret", "sec.T2P", "0", progtext("Secret", "<DESCRIPTION>hidden words</DESCRIPTION>"));
  rig.container("Programs/sec.T2P", "sec.xml", "x");
  rig.container("Vectors/sec.T2V", "sec.wav", "RIFF");
  rig.startlog(7);
  ASSERT_TRUE(p->loadp(1, false, false, false, false));
  // Without this check a fallback to slot 0 could satisfy the search for the hidden words without
  // the guarded text having been loaded.
  ASSERT_EQ(p->fellbackflag(), 0);
  bool named = false;
  for (const std::string& l : rig.lines()) {
    EXPECT_EQ(l.find("hidden words"), std::string::npos) << l;
    // Only the start of the line is compared, as the length and checksum after it depend on the
    // text.
    if (l.rfind("program text Programs/sec.T2P length ", 0) == 0) named = true;
  }
  EXPECT_TRUE(named);
}

TEST(CorePrcsLoad, HostileProgramNameOpensNothingOutside) {
  LoadRig rig;
  auto p = rig.load("");
  rom(rig, *rig.lib);
  // A container one level above the data folder that the name points at.
  rig.container("../evil.T2P", "evil.xml", progtext("Evil"));
  rig.container("../evil.T2V", "evil.wav", "RIFF");
  // Both the program name and the vector name climb out of the data folder, and both targets
  // exist, so a loader that followed either name would find a file to open.
  rig.lib->slots[1] = mkslot("Evil", "../../evil.T2P", "../../evil", progtext("Evil"));
  EXPECT_TRUE(p->loadp(1, false, false, false, false));
  EXPECT_EQ(p->fellbackflag(), 1);
  EXPECT_STREQ(p->program()->name.text(), "Rom");
  // Read after the fallback has finished: the program file manager holds no entry, neither from
  // the outside container nor from slot 0, which is a plain document.
  EXPECT_EQ(p->programfiles()->count(), 0);
}

// A load keeps or restores the standby state, and the bypass the instance
// reports (bool 258) is the one it reported before, whichever it was: the
// switch into standby for the load reports a bypass only while it runs.
TEST(CorePrcsLoad, StandbyKeptOrRestored) {
  for (bool keep : {false, true})
    for (bool bypassed : {false, true}) {
      SCOPED_TRACE(std::string(keep ? "keep standby" : "standby by the load") + (bypassed ? ", bypassed" : ""));
      LoadRig rig;
      auto p = rig.load("");
      rom(rig, *rig.lib);
      // Takes the instance out of standby first. The bypass is set separately on the next line, so
      // that the two states can differ in the bypassed rows.
      p->setbb(prcscode::bln::kBypassProcessing, false, nullptr);
      p->setbp(bypassed);
      ASSERT_EQ(p->getbb(prcscode::bln::kBypass, nullptr), bypassed);
      // Out of standby, no request pending (the boot's switches were taken).
      ASSERT_EQ(PrcsHooks::standby(*p).request, -1);
      EXPECT_TRUE(p->loadp(0, keep, false, false, false));
      if (keep) {
        EXPECT_EQ(p->standbystate()->value(), 0);
        // With standby kept the load switches nothing, so there is no old state to post back and
        // the request stays at -1, meaning none.
        EXPECT_EQ(PrcsHooks::standby(*p).request, -1);
      } else {
        // Standby was entered for the load and the old state is posted back.
        EXPECT_EQ(p->standbystate()->value(), 1);
        // The request 0 means "out of standby". It is still pending, and the state above still 1,
        // because a posted request is taken by an audio block and this test plays none.
        EXPECT_EQ(PrcsHooks::standby(*p).request, 0);
      }
      EXPECT_EQ(p->getbb(prcscode::bln::kBypass, nullptr), bypassed);
    }
}

TEST(CorePrcsLoad, SelectionRules) {
  struct Case {
    const char* label;
    const char* keys;
    int32_t current;   // current slot before
    int32_t select;
    bool force;
    bool loads;        // the loader ran
    uint8_t changed;   // program-changed flag afterwards
    int32_t after;     // current slot afterwards
  };
  // The flag and the slot number do not depend on the loader having run. The duplicate row skips
  // the load because slot 2 is also named "Rom", yet it moves to slot 2 and raises the flag. The
  // soft reload that does nothing leaves both as they were.
  const std::vector<Case> cases = {
      {"plain selection loads", "", 0, 1, false, true, 1, 1},
      {"soft reload of the current slot does nothing", "<SOFTRELOAD>1</SOFTRELOAD>", 1, 1, false, false, 0, 1},
      {"soft reload forced loads", "<SOFTRELOAD>1</SOFTRELOAD>", 1, 1, true, true, 1, 1},
      {"soft reload of another slot loads", "<SOFTRELOAD>1</SOFTRELOAD>", 0, 1, false, true, 1, 1},
      {"duplicate name skipped", "<SKIPDUPLICATES>1</SKIPDUPLICATES>", 0, 2, false, false, 1, 2},
      {"different name loads", "<SKIPDUPLICATES>1</SKIPDUPLICATES>", 0, 1, false, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadRig rig;
    auto p = rig.load(c.keys);
    rom(rig, *rig.lib);
    rig.lib->slots[1] = mkslot("One", "one.xml", "0", progtext("One"));
    rig.write("Programs/one.xml", progtext("One"));
    rig.container("Vectors/one.T2V", "one.wav", "RIFF");
    // Shares its name with slot 0 but not its file name, so the duplicate rule has only the
    // program name to go by.
    rig.lib->slots[2] = mkslot("Rom", "dup.xml", "0", progtext("Rom"));
    // Makes "Rom" the loaded program, the name the two rows with SKIPDUPLICATES are compared
    // against.
    ASSERT_TRUE(p->loadp(0, false, false, false, false));
    p->setbi(prcscode::int_::kSlot, c.current, nullptr);
    // The 7 is an arbitrary marker. It must turn up in the armed request when the selection counts
    // as a program change, and must not when the selection did nothing.
    p->setbh(prcscode::i16::kArmed, 7, nullptr);
    // The loader's runs of the selection, read back from its log.
    rig.startlog(2);
    // The answer is the slot asked for, even when the selection skips the load.
    EXPECT_EQ(p->selpr(c.select, false, false, false, false, c.force), c.select);
    const std::vector<std::string> lines = rig.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ldpsm starts: " + std::to_string(c.select)), c.loads ? 1 : 0);
    // A fallback would log a second end line, so a count of one also shows that the selected slot
    // loaded by itself.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ldpsm ends"), c.loads ? 1 : 0);
    EXPECT_EQ(p->programselected().load(), c.changed);
    EXPECT_EQ(p->currentslot(), c.after);
    EXPECT_EQ(p->requestedslot(), c.select);
    EXPECT_EQ(p->armedrequest().load(), c.changed ? 7 : 0);
  }
}

TEST(CorePrcsLoad, SoftwareBypassRaisesBypassCell) {
  LoadRig rig;
  auto p = rig.load("");
  rig.lib->slots[0] = mkslot("Rom", "rom.xml", "0", progtext("Rom", "<SOFTWAREBYPASS>1</SOFTWAREBYPASS>"));
  p->setbp(false);
  // The cell has to be 0 here, so that the 1 read after the selection can be put down to the
  // program's own setting.
  ASSERT_EQ(p->bypassstate()->value(), 0);
  p->selpr(0, false, false, false, false, true);
  EXPECT_EQ(p->bypassstate()->value(), 1);
}

TEST(CorePrcsLoad, ProgramChangeSettingSelects) {
  LoadRig rig;
  // With soft reload on, an unforced selection of the current slot would do nothing, as the second
  // row of SelectionRules shows. A raised program-changed flag therefore means the setting
  // selected with force.
  auto p = rig.load("<SOFTRELOAD>1</SOFTRELOAD>");
  rom(rig, *rig.lib);
  p->setbi(prcscode::int_::kSlot, 0, nullptr);
  // Forced: the soft reload does not hold it back.
  p->setbi(prcscode::int_::kSelect, 0, nullptr);
  EXPECT_EQ(p->loadfinished(), 1);
  EXPECT_EQ(p->programselected().load(), 1);
  EXPECT_EQ(p->currentslot(), 0);
}

// The loader's flags are answered whether or not the boot ran: the instance
// as constructed has loaded nothing yet.
TEST(CorePrcsLoad, FlagsOfTheLoaderReported) {
  LoadRig rig;
  auto p = rig.load("", false);
  rom(rig, *rig.lib);
  rig.lib->slots[1] = mkslot("One", "one.xml", "0", progtext("One"));
  rig.container("Vectors/one.T2V", "one.wav", "RIFF");
  namespace bc = prcscode::bln;
  EXPECT_FALSE(p->getbb(bc::kLoadDone, nullptr));
  ASSERT_TRUE(p->loadp(1, false, false, false, false));
  EXPECT_TRUE(p->getbb(bc::kLoadDone, nullptr));
  EXPECT_TRUE(p->getbb(bc::kFileLoadSettled, nullptr));
  // Reading this flag clears it, so the order of this line and the next matters, and a further
  // read placed before them would make this one fail.
  EXPECT_TRUE(p->getbb(bc::kSlotLoaded, nullptr));
  EXPECT_FALSE(p->getbb(bc::kSlotLoaded, nullptr)) << "read once";
  // A fallback mutes the output, so an unmuted instance confirms that slot 1 itself was loaded.
  EXPECT_FALSE(p->getbb(bc::kOutputMute, nullptr));
}

TEST(CorePrcsLoad, LocksFreeAfterLoadsAndFailures) {
  LoadRig rig;
  auto p = rig.load("");
  rom(rig, *rig.lib);
  rig.lib->slots[1] = mkslot("Gone", "gone.T2P", "0", progtext("Gone"));
  // No container is written for slot 1, so this call goes through the failure path and the
  // fallback. The next one takes the plain success path with standby kept.
  p->loadp(1, false, false, false, false);
  p->loadp(0, true, false, false, false);
  for (CoreSema* s : {p->programfiles()->ldlock.get(), p->processinglock().get(), p->jobdonelock().get(), p->optimiselock().get()}) {
    // Tries the lock without waiting, so one that a load failed to give back fails the test
    // instead of hanging it.
    ASSERT_TRUE(s->tryac());
    s->relse();
  }
}

// The loader records the slot's cached and patch marks as the load starts
// and hands the program the players' largest slot size as it stood before
// the program was read (the installation then derives a new one).
TEST(CorePrcsLoad, SlotMarksAndSlotSize) {
  const struct {
    const char* label;
    bool cached, patch;
    bool ok;
  } rows[] = {
      {"plain slot", false, false, true},
      {"cached slot loads", true, false, true},
      {"patch slot cannot load by itself", false, true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    LoadRig rig;
    auto p = rig.load("", false);
    rom(rig, *rig.lib);
    LoadSlot s = mkslot("One", "one.xml", "0", progtext("One"));
    s.cached = r.cached;
    s.patch = r.patch;
    rig.lib->slots[1] = s;
    rig.write("Programs/one.xml", progtext("One"));
    rig.container("Vectors/one.T2V", "one.wav", "RIFF");
    // No adjustment has run yet (the instance as constructed, not even its
    // boot's load): the instance's largest slot size is the one construction
    // starts it with.
    const int32_t before = p->largestslotsize();
    ASSERT_EQ(before, 128);
    // Cleared so that the value found after the load must have been written by the loader.
    p->program()->slotsize = 0;
    EXPECT_TRUE(p->loadp(1, true, false, false, false)) << "the fallback loads";
    EXPECT_EQ(p->fellbackflag(), r.ok ? 0 : 1);
    // This mark follows the slot that was loaded in the end, which is the plain slot 0 after a
    // fallback.
    EXPECT_EQ(p->slotcached(), r.ok ? uint8_t{r.cached} : uint8_t{0}) << "slot 0's mark after a fallback";
    // Unlike the cached mark, this one keeps the value of the slot first asked for: in the patch
    // row it is still 1 after slot 0 has loaded in its place.
    EXPECT_EQ(p->patchloading().load(), uint8_t{r.patch});
    // Holds in the fallback row too: the failed attempt on slot 1 derives no new size, so slot 0's
    // program is still handed 128.
    EXPECT_EQ(p->program()->slotsize, before);
    EXPECT_NE(p->largestslotsize(), before) << "the installation derived another size";
  }
}
