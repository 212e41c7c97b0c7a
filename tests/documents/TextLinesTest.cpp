// Split lists, text-line files and strbytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/documents/CoreSplt.h"
#include "engine/documents/CoreTxtf.h"
#include "engine/documents/StrBytes.h"
#include "tests/documents/FsysFixture.h"

namespace {

// Checks three ways of taking text apart: CoreSplt cuts a string into lines at a separator and
// joins them again, strbytes() turns counted bytes into a string, and CoreTxtf reads a file of
// lines and writes them back. The file reader keeps the separator in each line, while flush() adds
// one after each line it writes. The cursor of CoreTxtf links the two directions: it counts the
// lines already written, and read() sets it back to 0.
std::vector<std::string> lines(const CoreSplt& s) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < s.count(); ++i) out.emplace_back(s.line(static_cast<int32_t>(i)).text());
  return out;
}

TEST(CoreSplt, SplitsAtTheSeparator) {
  using V = std::vector<std::string>;
  // Empty parts are kept in front and between others but dropped at the end: three tabs give no
  // lines, "\tx" gives two.
  struct Case {
    std::string text;
    char sep;
    V want;
  } cases[] = {
      {"a\t\tb", '\t', {"a", "", "b"}},
      {"a\t", '\t', {"a"}},
      {"", '\t', {}},
      {"\t\t\t", '\t', {}},
      {"\tx", '\t', {"", "x"}},
      {"one\bi two\b\b", '\b', {"one", "i two"}},
      {"no separator", '\t', {"no separator"}},
      {"0", ';', {"0"}},  // only the whole text "0" is refused
  };
  for (const Case& c : cases) {
    CoreSplt s(c.sep);
    // at(5) stretches the list to six lines, so a split that failed to drop the old ones would
    // leave "stale" in the result.
    s.at(5) = CoreStrg("stale");
    // The row "0" is passed as "0;", since split() refuses the exact text "0" and returns false.
    const CoreStrg text = c.text == "0" ? CoreStrg("0;") : CoreStrg(c.text.c_str());
    EXPECT_TRUE(s.split(text)) << c.text;
    EXPECT_EQ(lines(s), c.want) << c.text;
  }
}

TEST(CoreSplt, ZeroTextKeepsTheLines) {
  CoreSplt s('\t');
  ASSERT_TRUE(s.split(CoreStrg("a\tb")));
  EXPECT_FALSE(s.split(CoreStrg("0")));
  EXPECT_EQ(lines(s), (std::vector<std::string>{"a", "b"}));
}

TEST(CoreSplt, JoinLineAndAt) {
  CoreSplt s('\t');
  EXPECT_EQ(std::string(s.join().text()), "");
  s.at(4);
  EXPECT_EQ(s.count(), 5u);
  EXPECT_EQ(std::string(s.join().text()), "\t\t\t\t\t");
  ASSERT_TRUE(s.split(CoreStrg("a\tb")));
  EXPECT_EQ(std::string(s.join().text()), "a\tb\t");
  EXPECT_EQ(std::string(s.line(-1).text()), "");
  EXPECT_EQ(std::string(s.line(2).text()), "");
  s.at(1) = CoreStrg("B");
  EXPECT_EQ(std::string(s.line(1).text()), "B");
  s.clear();
  EXPECT_EQ(s.count(), 0u);
  // Split then join gives the text back with one separator at the end.
  ASSERT_TRUE(s.split(CoreStrg("x\t\ty")));
  EXPECT_EQ(std::string(s.join().text()), "x\t\ty\t");
}

TEST(StrBytes, StopsAtTheFirstNulOrTheCount) {
  struct Case {
    std::string bytes;
    int32_t n;
    std::string want;
  } cases[] = {
      {std::string("ab\0c", 4), 4, "ab"}, {"abc", 2, "ab"}, {"abc", 3, "abc"}, {"abc", 0, ""}, {"abc", -5, ""},
      {std::string("\0x", 2), 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const CoreStrg s = strbytes(c.bytes.data(), c.n);
    EXPECT_EQ(std::string(s.text()), c.want) << c.bytes;
    EXPECT_TRUE(s.txtmode());
    EXPECT_EQ(s.size(), static_cast<int32_t>(c.want.size()));
  }
  EXPECT_EQ(strbytes(nullptr, 3).size(), 0);
}

class CoreTxtfTest : public FsysFixture {};

std::vector<std::string> lines(CoreTxtf& f) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < f.lines.count(); ++i) out.emplace_back(f.lines.at(i)->text());
  return out;
}

TEST_F(CoreTxtfTest, ReadKeepsSeparatorsAndDropsTheUnfinishedLine) {
  using V = std::vector<std::string>;
  // Lines end at \r alone: the \n of a \r\n pair opens the next line, and text after the last \r
  // is dropped. NUL bytes are left out, so n, NUL, u, \r becomes "nu\r".
  struct Case {
    std::string file;
    V want;
  } cases[] = {
      {"x\ry", {"x\r"}},
      {"a\rb\r", {"a\r", "b\r"}},
      {"\r\r", {"\r", "\r"}},
      {std::string("n\0u\rl", 5), {"nu\r"}},
      {"line\r\n next\r", {"line\r", "\n next\r"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    put("list.txt", c.file);
    CoreTxtf f;
    f.cursor = 3;
    EXPECT_TRUE(f.read(CoreStrg((dir() + "list.txt").c_str())));
    EXPECT_EQ(f.cursor, 0);
    EXPECT_EQ(lines(f), c.want);
  }
}

TEST_F(CoreTxtfTest, MissingFileGivesFalseAndNoLines) {
  CoreTxtf f;
  *f.lines.addnw() = CoreStrg("old");
  EXPECT_FALSE(f.read(CoreStrg((dir() + "none.txt").c_str())));
  // The old line is gone even though the read failed.
  EXPECT_EQ(f.lines.count(), 0);
}

TEST_F(CoreTxtfTest, FlushReplacesFirstThenAppends) {
  put("out.txt", "previous content");
  const CoreStrg path((dir() + "out.txt").c_str());
  CoreTxtf f;
  *f.lines.addnw() = CoreStrg("one");
  *f.lines.addnw() = CoreStrg("two");
  // With the cursor at 0 the file is replaced, so its previous content is lost. Later calls append
  // from the cursor on: at 2, only "three" is written.
  f.flush(path);
  EXPECT_EQ(get("out.txt"), "one\rtwo\r");
  EXPECT_EQ(f.cursor, 2);
  *f.lines.addnw() = CoreStrg("three");
  f.flush(path);
  EXPECT_EQ(get("out.txt"), "one\rtwo\rthree\r");
  f.flush(path);  // nothing new
  EXPECT_EQ(get("out.txt"), "one\rtwo\rthree\r");

  // Read lines keep their separator, so flushing them doubles it.
  CoreTxtf g;
  ASSERT_TRUE(g.read(path));
  g.sep = '\n';
  g.flush(CoreStrg((dir() + "copy.txt").c_str()));
  EXPECT_EQ(get("copy.txt"), "one\r\ntwo\r\nthree\r\n");
}

TEST_F(CoreTxtfTest, FlushToAFileThatCannotBeOpenedKeepsTheCursor) {
  CoreTxtf f;
  *f.lines.addnw() = CoreStrg("x");
  f.flush(CoreStrg((dir() + "no/such/folder/out.txt").c_str()));
  // A failed open leaves the line counted as unwritten, so a later flush() would begin with it
  // again.
  EXPECT_EQ(f.cursor, 0);
}

}  // namespace
