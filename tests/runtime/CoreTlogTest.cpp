/*
 * Exercises a log with a fixed number of lines that drops its oldest line when full and cuts long
 * texts at the front. The helper reads it back through copy, which fills one slot per line of
 * capacity, oldest first, with empty strings after the last kept line.
 */
#include "engine/runtime/CoreTlog.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// lines: every line of the log, through copy.
std::vector<std::string> lines(CoreTlog& log) {
  // The slots start as junk, so one that copy leaves unwritten differs from the expected empty
  // string.
  std::vector<CoreStrg> out(static_cast<std::size_t>(log.capacity()), CoreStrg("junk"));
  log.copy(out.data(), log.capacity());
  std::vector<std::string> s;
  for (const CoreStrg& l : out) s.emplace_back(l.text());
  return s;
}

}  // namespace

TEST(CoreTlog, KeepsTheNewestLinesUpToItsCapacity) {
  struct Case {
    int32_t capacity;
    std::vector<const char*> added;
    std::vector<std::string> lines;
    int32_t count;
  };
  const std::vector<Case> cases = {
      {3, {}, {"", "", ""}, 0},
      {3, {"a", "b"}, {"a", "b", ""}, 2},
      {3, {"a", "b", "c"}, {"a", "b", "c"}, 3},
      {3, {"a", "b", "c", "d"}, {"b", "c", "d"}, 3},
      {3, {"a", "b", "c", "d", "e", "f", "g"}, {"e", "f", "g"}, 3},
      {1, {"a", "b", "c"}, {"c"}, 1},
      {0, {"a", "b"}, {"b"}, 1},  // a capacity below 1 keeps one line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "capacity " << c.capacity << ", " << c.added.size() << " lines added");
    CoreTlog log(c.capacity, 256);
    for (const char* t : c.added) log.add(CoreStrg(t));
    EXPECT_EQ(lines(log), c.lines) << c.capacity << " " << c.added.size();
    EXPECT_EQ(log.count(), c.count);
    log.clear();
    EXPECT_EQ(log.count(), 0);
    // Clearing keeps the capacity: a log of three lines still yields three slots, now empty.
    EXPECT_EQ(lines(log), std::vector<std::string>(c.lines.size(), ""));
  }
}

TEST(CoreTlog, LongTextsKeepTheirLastWidthCharacters) {
  struct Case {
    int32_t width;
    const char* text;
    const char* kept;
  };
  // Width 4 cuts the seven characters of abcdefg to defg; a width of 0 or below keeps an empty
  // line.
  const Case cases[] = {
      {4, "abcdefg", "defg"}, {4, "abcd", "abcd"}, {4, "ab", "ab"}, {4, "", ""},
      {1, "xyz", "z"},        {0, "xyz", ""},      {-3, "xyz", ""},
  };
  for (const Case& c : cases) {
    CoreTlog log(2, c.width);
    log.add(CoreStrg(c.text));
    EXPECT_EQ(lines(log)[0], c.kept) << c.width << " " << c.text;
  }
}

TEST(CoreTlog, CopyRefusesTooSmallADestination) {
  CoreTlog log(3, 10);
  log.add(CoreStrg("a"));
  std::vector<CoreStrg> out(2, CoreStrg("keep"));
  // The room needed is the capacity of 3, not the one line held, and it is checked before the
  // first slot is written.
  EXPECT_THROW(log.copy(out.data(), 2), std::out_of_range);
  EXPECT_STREQ(out[0].text(), "keep");
  EXPECT_THROW(log.copy(nullptr, 3), std::out_of_range);
}
