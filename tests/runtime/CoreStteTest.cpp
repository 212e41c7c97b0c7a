/*
 * Exercises a table that maps a state and an event name to a next state. Lookups go through trans,
 * and changed then tells whether the latest one moved to another state. The cases cover records
 * for any state, events without a match, which leave the state as it was, and the line logged at
 * level 3 but not at level 2.
 */
#include "engine/runtime/CoreStte.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/runtime/LogCapture.h"

namespace {

// The table of the examples: two records of state 21 and one for any state.
void fillStte(CoreStte& t) {
  t.add(21, CoreStrg("ERRR"), 22);
  t.add(21, CoreStrg("BOOT"), 0);
  t.add(-1, CoreStrg("MIDI"), 3);
}

}  // namespace

TEST(CoreStte, LookupsFollowTheFirstMatchingRecord) {
  struct Case {
    int32_t state;
    const char* event;
    int32_t result;
    bool changed;
  };
  // State 5 with MIDI uses the any-state record and gives 3. State 3 matches the same record, but
  // changed is false because the result equals the state it came from.
  const Case cases[] = {
      {21, "BOOT", 0, true},   {21, "ERRR", 22, true}, {5, "MIDI", 3, true},  {3, "MIDI", 3, false},
      {5, "BOOT", 5, false},   {21, "boot", 21, false},  // names compare exactly
      {21, "BOOTX", 21, false}, {-7, "MIDI", 3, true}, {22, "", 22, false},
  };
  LogCapture cap(3);
  CoreStte t;
  fillStte(t);
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    EXPECT_EQ(t.trans(c.state, CoreStrg(c.event)), c.result) << c.state << " " << c.event;
    EXPECT_EQ(t.changed(), c.changed) << c.state << " " << c.event;
    expected.push_back(">-------CoreStte: " + std::to_string(c.state) + " -> " + std::to_string(c.result) + "(" +
                       c.event + ")<");
  }
  EXPECT_EQ(cap.lines(), expected);  // one line per lookup, matched or not
}

TEST(CoreStte, AnyStateRecordAddedFirstWins) {
  CoreStte t;
  t.add(-1, CoreStrg("GO"), 1);
  t.add(4, CoreStrg("GO"), 9);
  EXPECT_EQ(t.trans(4, CoreStrg("GO")), 1);
  CoreStte empty;
  EXPECT_EQ(empty.trans(4, CoreStrg("GO")), 4);
  EXPECT_FALSE(empty.changed());
}

TEST(CoreStte, LookupsAreNotLoggedBelowLevelThree) {
  LogCapture cap(2);
  CoreStte t;
  fillStte(t);
  t.trans(21, CoreStrg("BOOT"));
  EXPECT_TRUE(cap.lines().empty());
}
