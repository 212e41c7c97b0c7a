// Locked in-memory key/value store: keys matched trimmed and upper-cased,
// the stored "0", replacement and reset.
#include <gtest/gtest.h>

#include <string>

#include "engine/documents/CoreMxml.h"
#include "tests/documents/TreeDump.h"

namespace {

// Returning std::string copies the characters before any temporary here dies, and lets EXPECT_EQ
// compare contents instead of pointers.
std::string get(CoreMxml& s, const char* key) { return s.get(CoreStrg(key)).text(); }

}  // namespace

TEST(KeyValueStore, NewStoreIsReadyAndEmpty) {
  CoreMxml s;
  EXPECT_TRUE(s.ready());
  EXPECT_EQ(get(s, "ANY"), "");
  // An empty store still has structure: the inner ROOT starts with a child named by two blanks,
  // which stays ahead of the stored keys in the later dumps.
  EXPECT_EQ(dlgenc::dump(s.doc()->root()), "[ROOT]([ROOT]([  ]))");
}

TEST(KeyValueStore, KeysMatchTrimmedAndUpperCased) {
  CoreMxml s;
  s.put(CoreStrg("gain"), CoreStrg("0.5"));
  EXPECT_EQ(get(s, "GAIN"), "0.5");
  EXPECT_EQ(get(s, "  Gain "), "0.5");
  EXPECT_EQ(get(s, "GAINS"), "");
  s.put(CoreStrg("pad"), CoreStrg("  x  "));
  EXPECT_EQ(get(s, "PAD"), "x");  // values are read trimmed
}

TEST(KeyValueStore, StoredZeroReadsBackAsZero) {
  CoreMxml s;
  s.put(CoreStrg("Z"), CoreStrg("0"));
  EXPECT_EQ(get(s, "Z"), "0");
  s.put(CoreStrg("N"), CoreStrg("NULL"));
  EXPECT_EQ(get(s, "N"), "0");  // the stored form of "0" cannot be told apart
  // Z was put as "0" and N as "NULL", yet both hold NULL in the tree.
  EXPECT_EQ(dlgenc::dump(s.doc()->root()->first()), "[ROOT]([  ][Z]([NULL])[N]([NULL]))");
}

TEST(KeyValueStore, PutReplacesAndMovesTheKeyToTheEnd) {
  CoreMxml s;
  s.put(CoreStrg("a"), CoreStrg("1"));
  s.put(CoreStrg("B"), CoreStrg("2"));
  // Matches the stored "a" once trimmed and upper-cased, so that node goes; the new one keeps its
  // name as given, blanks included.
  s.put(CoreStrg(" A "), CoreStrg("3"));
  EXPECT_EQ(get(s, "a"), "3");
  EXPECT_EQ(dlgenc::dump(s.doc()->root()->first()), "[ROOT]([  ][B]([2])[ A ]([3]))");
}

TEST(KeyValueStore, ResetDropsEveryValue) {
  CoreMxml s;
  s.put(CoreStrg("K"), CoreStrg("v"));
  s.reset();
  EXPECT_TRUE(s.ready());
  EXPECT_EQ(get(s, "K"), "");
  s.put(CoreStrg("K"), CoreStrg("w"));
  EXPECT_EQ(get(s, "K"), "w");
}
