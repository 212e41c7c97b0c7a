#include "engine/runtime/PathKey.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

std::string strPathKey(const CoreStrg& s) { return s.size() > 0 ? std::string(s.text(), s.size()) : std::string(); }

// A stand-in descrambler: shifts every character down by the key's length.
void shiftDown(CoreStrg& text, const CoreStrg& key) {
  std::string t = text.text();
  for (char& c : t) c = static_cast<char>(c - key.size());
  text = CoreStrg(t.c_str());
}

}  // namespace

TEST(PathKey, KeysMatchWhateverCaseBlanksAndSeparators) {
  struct Case {
    const char *text, *key;
  };
  const Case cases[] = {
      {"  c:\\Data\\x.wav \t", "C:/DATA/X.WAV"},
      {"Skin/Knob.PNG", "SKIN/KNOB.PNG"},
      {"\xe9t\xe9\\a", "\xe9T\xe9/A"},  // only ASCII letters change
      {"   ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(strPathKey(pathkey(CoreStrg(c.text))), c.key) << c.text;
  EXPECT_EQ(pathkey(CoreStrg("a\\B.xml")), pathkey(CoreStrg(" A/b.XML")));
}

TEST(PathKey, PathVariablesExpandOnceWithTheirSeparator) {
  struct Case {
    const char *text, *codename, *codepath, *datapath, *expected;
  };
  const Case cases[] = {
      {"$DATAPATH/LOG/", "N", "/code/", "D:/APP/", "D:/APP/LOG/"},
      {"$DATAPATH\\LOG\\", "N", "/code/", "D:/APP/", "D:/APP/LOG\\"},
      {"$DATAPATH", "N", "/code/", "D:/APP/", "$DATAPATH"},  // no separator, no variable
      {"$DATAPATH/a;$DATAPATH\\b", "N", "/c/", "/d/", "/d/a;/d/b"},
      {"$CODEPATH/$CODENAME.xml", "Engine", "/opt/eng/", "/d/", "/opt/eng/Engine.xml"},
      {"$CODENAME$CODENAME", "X", "/c/", "/d/", "XX"},
      {"$codepath/x", "N", "/c/", "/d/", "$codepath/x"},  // variables are upper case
      // A value that holds a variable is not expanded again, so it cannot loop.
      {"$DATAPATH/x", "N", "/c/", "/d/$DATAPATH/", "/d/$DATAPATH/x"},
      {"$CODENAME", "$CODENAME$CODENAME", "/c/", "/d/", "$CODENAME$CODENAME"},
      {"$DATAPATH/PATH/", "N", "/c/", "$DATA", "$DATAPATH/"},
      // Expansion runs in the stated order: a code path may bring a data path variable.
      {"$CODEPATH/x", "N", "$DATAPATH/", "/d/", "/d/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strPathKey(pathmacro(CoreStrg(c.text), CoreStrg(c.codename), CoreStrg(c.codepath), CoreStrg(c.datapath))),
              c.expected)
        << c.text;
  }
}

TEST(PathKey, NamesSplitFromTheirBraceGroups) {
  struct Case {
    const char* text;
    bool found;
    const char *outside, *inside;
  };
  const Case cases[] = {
      {"NAME {ALIAS}", true, "NAME", "ALIAS"},
      {"A{B}C{D}", true, "AC", "BD"},
      {"PLAIN", false, "PLAIN", ""},
      {"  PLAIN  ", false, "  PLAIN  ", ""},  // unchanged without a group
      {"X{Y", false, "unwritten", "Y"},       // an open group leaves outside alone
      {"{}", true, "", ""},
      {"a}b{c}", true, "a}b", "c"},
  };
  for (const Case& c : cases) {
    CoreStrg outside("unwritten"), inside("stale");
    EXPECT_EQ(bracesplit(CoreStrg(c.text), outside, inside), c.found) << c.text;
    EXPECT_EQ(strPathKey(outside), c.outside) << c.text;
    EXPECT_EQ(strPathKey(inside), c.inside) << c.text;
  }
}

TEST(PathKey, DescrambledCopyLeavesTheOriginal) {
  const DscrmFn before = setdscrm(nullptr);
  EXPECT_THROW(dscrcopy(CoreStrg("abc"), CoreStrg("k")), std::logic_error);
  setdscrm(shiftDown);
  const CoreStrg scrambled("bcd");
  EXPECT_EQ(strPathKey(dscrcopy(scrambled, CoreStrg("k"))), "abc");
  EXPECT_EQ(strPathKey(scrambled), "bcd");
  setdscrm(before);
}
