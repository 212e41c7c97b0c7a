/*
 * Checks the registry of modulation sources, a fixed table of named slots whose values are shared
 * between the code that writes and reads them. Lookups turn a name into a slot and, while
 * recording is on, also note the name as used, depending on who asks. The tests pin the table
 * order, the lookup and recording rules, the exact-name check and the values a reset writes. The
 * expected order is written as compact runs and expanded before the tests use it.
 */
#include "engine/modulation/CoreMsrc.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// An empty user tag, for lookups that should trigger neither the PRM nor the VAC rule.
const CoreStrg kNone("");

// expand: the slot names of a compact list: "LFO1-4" stands for LFO1 to LFO4.
std::vector<std::string> expand(const std::vector<std::string>& runs) {
  std::vector<std::string> out;
  for (const std::string& r : runs) {
    const auto dash = r.find('-');
    if (dash == std::string::npos) {
      out.push_back(r);
      continue;
    }
    // The word ends at the first digit, so a run needs its first number directly before the dash
    // and no digit earlier. "FUN13-24" splits into FUN, 13 and 24 and yields twelve names.
    auto digit = r.find_first_of("0123456789");
    const std::string word = r.substr(0, digit);
    const int first = std::stoi(r.substr(digit, dash - digit));
    const int last = std::stoi(r.substr(dash + 1));
    for (int n = first; n <= last; ++n) out.push_back(word + std::to_string(n));
  }
  return out;
}

// The slot order as programs and menus address it.
const std::vector<std::string> kOrder = expand({
    "OFF",     "LFO1-4",  "FUN1-8",   "ENV1-4",   "AMC1-2",   "MIX1-8",   "LSTO",    "GAININ",   "GAINOUT",
    "EVF1-4",  "DNM1-2",  "PRM1-12",  "IN_L",     "IN_R",     "OUTL",     "OUTR",    "BUS1-8",   "RATELFO1-4",
    "IN_P",    "OUTP",    "RAWFUN1-4", "PRM13-16", "EAT1-4",  "ERT1-4",   "EVF5",    "EAT5",     "ERT5",
    "ECT1-5",  "FUN9-10", "EVF6",     "FUN11-12", "RAWFUN5",  "MIX9-10",  "DELAYER1", "EVF7-8",  "FUN13-24",
    "EVF9-12", "RAWFUN6-8", "BUS9-12", "ON",      "MIX11-36", "EVF13-16",
});

// Compares slot addresses rather than names, so it also proves that the lookup handed out the
// registry's own slot and not a copy. Returns -1 for a slot outside the table.
int indexOf(CoreMsrc& reg, const CoreHndl<CoreMslt>& s) {
  for (int i = 0; i < reg.count(); ++i)
    if (reg.slotn(i).get() == s.get()) return i;
  return -1;
}

}  // namespace

// Positions matter as much as names, because slots are also addressed by number: ON sits at 124,
// between BUS12 and MIX11, not at the end. Inserting a name in the middle would shift every later
// index.
TEST(CoreMsrc, SlotOrderNamesAndDisplayNames) {
  CoreMsrc reg;
  ASSERT_EQ(reg.count(), 155);
  ASSERT_EQ(kOrder.size(), 155u);
  EXPECT_EQ(std::set<std::string>(kOrder.begin(), kOrder.end()).size(), 155u) << "names are distinct";
  EXPECT_EQ(kOrder[124], "ON");

  CoreVect<CoreStrg> dnames(reg.count()), names(reg.count());
  reg.names(dnames, names);
  for (int i = 0; i < reg.count(); ++i) {
    const CoreHndl<CoreMslt> s = reg.slotn(i);
    EXPECT_EQ(std::string(s->name.text()), kOrder[i]) << i;
    // A new registry holds 0 even in OFF and ON; they receive -1 and 1 from reset.
    EXPECT_EQ(s->value.load(), 0.0) << i;
    EXPECT_EQ(std::string(names.at(i)->text()), kOrder[i]) << i;
    // Only the four RATELFO slots show a different display name: index 60 becomes RTELFO1, since
    // 60 - 59 = 1, and index 63 becomes RTELFO4.
    const std::string want = (i >= 60 && i <= 63) ? "RTELFO" + std::to_string(i - 59) : kOrder[i];
    EXPECT_EQ(std::string(dnames.at(i)->text()), want) << i;
  }
  // Arrays too short for the table are sized to it rather than overrun.
  CoreVect<CoreStrg> small1(3), small2;
  reg.names(small1, small2);
  ASSERT_EQ(small1.count(), 155u);
  ASSERT_EQ(small2.count(), 155u);
  EXPECT_STREQ(small1.at(154)->text(), "EVF16");
}

// Each row runs one lookup on a fresh registry that records, and lists the
// names that must be recorded afterwards; every other name of the table
// must stay unused.
TEST(CoreMsrc, LookupAndRecordingRules) {
  struct Row {
    const char* label;
    const char* name;
    const char* user;
    int want;  // slot index bound
    std::vector<std::string> recorded;
  };
  // Binding and recording are separate: NOPE binds slot 0 but is recorded as NOPE, so OFF itself
  // stays unused. A user tag beginning with PRM leaves the six level sources unrecorded, though
  // they still bind. The exact tag VAC adds itself to the list beside its source, except when that
  // source is ON, OFF or empty.
  const Row rows[] = {
      {"exact name", "LFO2", "LFO1", 2, {"LFO2"}},
      {"ON", "ON", "", 124, {"ON"}},
      {"alternative name binds OFF", "RTELFO1", "", 0, {"RTELFO1"}},
      {"lower case binds OFF", "lfo1", "", 0, {"lfo1"}},
      {"unknown text binds OFF, recorded as asked", "NOPE", "", 0, {"NOPE"}},
      {"empty text records nothing", "", "VAC", 0, {}},
      {"level source asked by a PRM user", "IN_L", "PRM3", 48, {}},
      {"all six level sources follow the PRM rule", "OUTP", "PRM12", 65, {}},
      {"level source asked by VEC", "IN_L", "VEC", 48, {"IN_L"}},
      {"tag shorter than PRM", "IN_R", "PR", 49, {"IN_R"}},
      {"other source asked by PRM", "LFO1", "PRM3", 1, {"LFO1"}},
      {"VAC records itself too", "LFO2", "VAC", 2, {"LFO2", "VAC"}},
      {"VAC with ON", "ON", "VAC", 124, {"ON"}},
      {"VAC with OFF", "OFF", "VAC", 0, {"OFF"}},
      {"VAC tag is exact", "LFO2", "VACX", 2, {"LFO2"}},
      {"VAC with a level source", "OUTL", "VAC", 50, {"OUTL", "VAC"}},
  };
  // OFF and VAC are always probed, so a row fails if the fallback to OFF or the VAC rule records a
  // name it should not. The rest of the set comes from the rows, and each row is checked against
  // all of it.
  std::set<std::string> probes{"OFF", "VAC"};
  for (const Row& r : rows) {
    probes.insert(r.name);
    for (const auto& n : r.recorded) probes.insert(n);
  }
  for (const Row& r : rows) {
    CoreMsrc reg;
    reg.recrd(true);
    EXPECT_EQ(indexOf(reg, reg.find_(CoreStrg(r.name), CoreStrg(r.user))), r.want) << r.label;
    const std::set<std::string> used(r.recorded.begin(), r.recorded.end());
    for (const std::string& p : probes)
      EXPECT_EQ(reg.unusd(CoreStrg(p.c_str())), used.count(p) == 0) << r.label << ": " << p;

    // The same lookup outside a load records nothing.
    CoreMsrc quiet;
    EXPECT_EQ(indexOf(quiet, quiet.find_(CoreStrg(r.name), CoreStrg(r.user))), r.want) << r.label;
    for (const std::string& p : probes) EXPECT_TRUE(quiet.unusd(CoreStrg(p.c_str()))) << r.label << ": " << p;
  }
}

TEST(CoreMsrc, UsesListIsEmptiedBySwitchingRecording) {
  CoreMsrc reg;
  EXPECT_FALSE(reg.recording());
  reg.recrd(true);
  reg.find_(CoreStrg("FUN3"), kNone);
  // The repeated uses check that a duplicate still counts simply as used, and that the restart
  // below removes it completely.
  reg.find_(CoreStrg("FUN3"), kNone);
  reg.adduse(CoreStrg("EVF2"), kNone);
  reg.adduse(CoreStrg("EVF2"), kNone);
  EXPECT_FALSE(reg.unusd(CoreStrg("FUN3")));
  EXPECT_FALSE(reg.unusd(CoreStrg("EVF2")));
  EXPECT_TRUE(reg.unusd(CoreStrg("FUN2")));

  reg.recrd(true);  // restarting a recording forgets the earlier uses
  EXPECT_TRUE(reg.recording());
  EXPECT_TRUE(reg.unusd(CoreStrg("FUN3")));
  reg.find_(CoreStrg("FUN3"), kNone);
  // Switching recording off empties the list too, so unusd has to be asked while recording is
  // still on. Afterwards every name reads as unused, and new lookups leave no trace.
  reg.recrd(false);
  EXPECT_TRUE(reg.unusd(CoreStrg("FUN3")));
  reg.find_(CoreStrg("FUN4"), kNone);
  EXPECT_TRUE(reg.unusd(CoreStrg("FUN4")));
}

TEST(CoreMsrc, Known) {
  CoreMsrc reg;
  struct Row {
    const char* text;
    bool known;
  };
  // Names must match the table exactly, including case and spaces, but the empty text also counts
  // as known. RTELFO2 fails because it is a display name; the slot itself is called RATELFO2.
  const Row rows[] = {{"", true},         {"OFF", true},     {"ON", true},         {"EVF16", true},
                      {"0.5", false},     {"RTELFO2", false}, {"lfo1", false},     {" LFO1", false}};
  for (const Row& r : rows) EXPECT_EQ(reg.known(CoreStrg(r.text)), r.known) << '"' << r.text << '"';
}

TEST(CoreMsrc, ResetSetsLoadDefaultsAndKeepsTheRest) {
  CoreMsrc reg;
  // 0.25 differs from each value that reset writes (-1, 0 and 1), so an untouched slot can be told
  // from a reset one.
  for (int i = 0; i < reg.count(); ++i) reg.slotn(i)->value.store(0.25);
  // A variable elsewhere shares the slot and sees the reset.
  const CoreHndl<CoreMslt> held = reg.find_(CoreStrg("EVF6"), kNone);
  reg.reset();
  struct Row {
    const char* name;
    double want;
  };
  const double keep = 0.25;
  // The reset stops part way through several families: FUN1 to FUN12 go to 0 while FUN13 keeps its
  // value, and EVF6 goes to -1 while EVF7 keeps its own. The rows sit on both sides of such
  // limits.
  const Row rows[] = {
      {"ON", 1.0},      {"OFF", -1.0},      {"FUN1", 0.0},     {"FUN12", 0.0},      {"FUN13", keep},
      {"FUN24", keep},  {"LFO4", -1.0},     {"ENV4", -1.0},    {"AMC2", -1.0},      {"EVF1", -1.0},
      {"EVF6", -1.0},   {"EVF7", keep},     {"EVF16", keep},   {"DNM2", -1.0},      {"PRM12", -1.0},
      {"PRM16", -1.0},  {"IN_L", -1.0},     {"OUTR", -1.0},    {"IN_P", keep},      {"OUTP", keep},
      {"BUS8", -1.0},   {"BUS9", keep},     {"RAWFUN5", -1.0}, {"RAWFUN6", keep},   {"EAT5", -1.0},
      {"ERT5", -1.0},   {"ECT5", -1.0},     {"MIX1", keep},    {"MIX5", keep},      {"MIX36", keep},
      {"LSTO", keep},   {"GAININ", keep},   {"GAINOUT", keep}, {"RATELFO1", keep},  {"DELAYER1", keep},
  };
  // An unknown name would bind OFF and read its -1, which many rows expect, so a misspelled name
  // in the table above could pass unnoticed.
  for (const Row& r : rows) EXPECT_EQ(reg.find_(CoreStrg(r.name), kNone)->value.load(), r.want) << r.name;
  EXPECT_EQ(held->value.load(), -1.0);
}
