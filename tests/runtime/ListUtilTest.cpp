/*
 * Pins down how text lists are cut into strings, numbers and rows, largely through tables that
 * pair an input with the exact result. The splitters append to the list they are given, while the
 * array readers replace what the array held, so several checks start from arrays that already have
 * elements. The recurring edge cases are empty elements, a missing final separator and the text
 * "0", which on its own leaves an array as it was.
 */
#include "engine/runtime/ListUtil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

std::vector<std::string> piecesOf(CoreList<CoreStrg>& l) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < l.count(); ++i) out.emplace_back(l.at(i)->text());
  return out;
}

std::vector<double> values(const CoreVect<double>& v) {
  std::vector<double> out;
  for (uint32_t i = 0; i < v.count(); ++i) out.push_back(*v.at(i));
  return out;
}

using Cut = void (*)(CoreStrg, CoreStrg, CoreList<CoreStrg>&);

struct SplitCase {
  const char* name;
  Cut cut;
  const char* text;
  const char* sep;
  std::vector<std::string> want;
};

TEST(ListUtil, Splitters) {
  // splitnum cuts behind the separator's first character, so "ab.xyzcd" cut at ".xyz" gives "ab.",
  // and text after the last separator is dropped. Pieces are trimmed and an empty one ends the
  // list: with ";" the piece "  ;" trims to ";" and goes on, but with line ends the third piece is
  // a bare newline, trims to nothing and "c" is never reached.
  const std::vector<SplitCase> cases = {
      {"splitnum keeps the separator", &splitnum, "1;2;", ";", {"1;", "2;"}},
      {"splitnum trims", &splitnum, " 1 ; 2 ;", ";", {"1 ;", "2 ;"}},
      {"splitnum drops the rest", &splitnum, "1;2", ";", {"1;"}},
      {"splitnum ends at a blank piece", &splitnum, "1;  ;3;", ";", {"1;", ";", "3;"}},
      {"splitnum line ends", &splitnum, "a\nb\n\nc\n", "\n", {"a", "b"}},
      {"splitnum long separator", &splitnum, "ab.xyzcd", ".xyz", {"ab."}},
      {"splitnum no separator", &splitnum, "abc", ";", {}},
      {"splittxt removes separators", &splittxt, "a; b ;c;", ";", {"a", "b", "c"}},
      {"splittxt empty element ends", &splittxt, "a;;b;", ";", {"a"}},
      {"splitraw keeps empties", &splitraw, "a||b|", "|", {"a", "", "b", ""}},
      {"splitraw empty text", &splitraw, "", "|", {""}},
      {"splitraw untrimmed", &splitraw, " a | b", "|", {" a ", " b"}},
      {"splitraw empty separator", &splitraw, "ab", "", {"ab"}},
  };
  for (const SplitCase& c : cases) {
    CoreList<CoreStrg> l;
    c.cut(CoreStrg(c.text), CoreStrg(c.sep), l);
    EXPECT_EQ(piecesOf(l), c.want) << c.name;
  }
  // Pieces already in the list stay; new ones go after them.
  CoreList<CoreStrg> l;
  splitraw(CoreStrg("x"), CoreStrg("|"), l);
  splitraw(CoreStrg("y|z"), CoreStrg("|"), l);
  EXPECT_EQ(piecesOf(l), (std::vector<std::string>{"x", "y", "z"}));
}

TEST(ListUtil, SemiendAndSplit2) {
  for (auto [in, want] : std::vector<std::pair<const char*, const char*>>{
           {"  x  ", "x;"}, {"x;", "x;"}, {"", ";"}, {" \t\r\n", ";"}, {"a;b", "a;b;"}}) {
    EXPECT_STREQ(semiend(CoreStrg(in)).text(), want) << "'" << in << "'";
  }
  struct Case { const char* text; const char* first; const char* second; };
  for (Case c : {Case{"44/1", "44", "1"}, Case{"x", "x", "0"}, Case{"x/", "x", ""}, Case{"/y", "", "y"},
                 Case{"a/b/c", "a", "b"}, Case{"", "", "0"}}) {
    // Both outputs start with a text, so one left unset would show. Without a separator the second
    // part is "0", with one at the end it is empty, and a third part is ignored.
    CoreStrg a("old");
    CoreStrg b("old");
    split2(CoreStrg(c.text), CoreStrg("/"), a, b);
    EXPECT_STREQ(a.text(), c.first) << c.text;
    EXPECT_STREQ(b.text(), c.second) << c.text;
  }
}

TEST(ListUtil, Numlist) {
  struct Case { const char* text; std::vector<double> want; };
  for (const Case& c : {Case{"1;;2", {1, 0, 2}}, Case{"1; 2 ;3;", {1, 2, 3}}, Case{"abc", {0}}, Case{";", {0}},
                        Case{"", {0}}, Case{"-1.5;2.5e1;.5", {-1.5, 25, 0.5}}, Case{"7", {7}}}) {
    CoreVect<double> v(3);
    // An empty element counts as 0 and keeps its place, so "1;;2" gives three numbers, while a
    // closing semicolon adds none.
    numlist(CoreStrg(c.text), v);
    EXPECT_EQ(values(v), c.want) << "'" << c.text << "'";
  }
  // "0" is a missing value: the array keeps what it had.
  CoreVect<double> fresh;
  numlist(CoreStrg("0"), fresh);
  EXPECT_EQ(fresh.count(), 0u);
  CoreVect<double> filled;
  numlist(CoreStrg("4;5"), filled);
  numlist(CoreStrg("0"), filled);
  EXPECT_EQ(values(filled), (std::vector<double>{4, 5}));
  // "0;" is a real zero.
  numlist(CoreStrg("0;"), filled);
  EXPECT_EQ(values(filled), (std::vector<double>{0}));
}

TEST(ListUtil, NumlistnNullRule) {
  CoreVect<double> v;
  EXPECT_FALSE(numlistn(CoreStrg("NULL"), v, 5));
  EXPECT_EQ(values(v), (std::vector<double>{5}));
  EXPECT_TRUE(numlistn(CoreStrg("3"), v, 5));
  EXPECT_EQ(values(v), (std::vector<double>{3}));
  // True only says that the text was not NULL; the array still holds the 3 from before.
  EXPECT_TRUE(numlistn(CoreStrg("0"), v, 5));
  EXPECT_EQ(values(v), (std::vector<double>{3}));
  EXPECT_TRUE(numlistn(CoreStrg("null"), v, 5));  // only the exact text counts
  EXPECT_EQ(values(v), (std::vector<double>{0}));
}

TEST(ListUtil, Numrows) {
  struct Case { const char* text; std::vector<std::vector<double>> want; };
  for (const Case& c : {Case{"1;2\n\n3;4", {{1, 2}}}, Case{"1;2\r\n3;4", {{1, 2}, {3, 4}}},
                        Case{"1;2\n0\n5", {{1, 2}, {}, {5}}}, Case{"1\n0", {{1}, {0}}}, Case{"", {{0}}}}) {
    CoreVect<CoreVect<double>> rows;
    // A blank line ends the rows. A "0" line in the middle leaves its row without numbers, but as
    // the last line it reads as one zero.
    numrows(CoreStrg(c.text), rows);
    std::vector<std::vector<double>> got;
    for (uint32_t i = 0; i < rows.count(); ++i) got.push_back(values(*rows.at(i)));
    EXPECT_EQ(got, c.want) << "'" << c.text << "'";
  }
  CoreVect<CoreVect<double>> keep(2);
  numrows(CoreStrg("0"), keep);
  EXPECT_EQ(keep.count(), 2u);
}

TEST(ListUtil, Txtlist) {
  struct Case { const char* text; std::vector<std::string> want; };
  for (const Case& c : {Case{"a;;b", {"a"}}, Case{"", {}}, Case{" a ; b c ;d", {"a", "b c", "d"}}, Case{"NULL", {"NULL"}}}) {
    CoreVect<CoreStrg> v(4);
    // Unlike in numlist, an empty element ends the list here, and empty text gives no element at
    // all.
    txtlist(CoreStrg(c.text), v);
    std::vector<std::string> got;
    for (uint32_t i = 0; i < v.count(); ++i) got.emplace_back(v.at(i)->text());
    EXPECT_EQ(got, c.want) << "'" << c.text << "'";
  }
  CoreVect<CoreStrg> keep(1);
  *keep.at(0) = CoreStrg("kept");
  txtlist(CoreStrg("0"), keep);
  ASSERT_EQ(keep.count(), 1u);
  EXPECT_STREQ(keep.at(0)->text(), "kept");
}

TEST(ListUtil, NumlistmMirrors) {
  struct Case { const char* text; std::vector<double> want; };
  for (const Case& c : {Case{"5", {5}}, Case{"0;1;2", {2, 1, 0, 1, 2}}, Case{"", {}}, Case{"1;;2", {1}}}) {
    CoreVect<double> v(2);
    // The first number is the centre and is not repeated, so the three numbers 0;1;2 become five.
    numlistm(CoreStrg(c.text), v);
    EXPECT_EQ(values(v), c.want) << "'" << c.text << "'";
  }
  CoreVect<double> keep(2);
  numlistm(CoreStrg("0"), keep);
  EXPECT_EQ(keep.count(), 2u);
}

// Lists read "." as the decimal point whatever the process locale says.
TEST(ListUtil, NumbersIgnoreTheProcessLocale) {
  // The text is copied because a later setlocale call may overwrite the one returned.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "locale de_DE.UTF-8 missing";
  CoreVect<double> v;
  numlist(CoreStrg("2.5;1,5"), v);
  std::setlocale(LC_ALL, saved.c_str());
  // Under the German locale 2.5 would stop at the point and 1,5 would read as one and a half; here
  // the comma ends the number, leaving 1.
  EXPECT_EQ(values(v), (std::vector<double>{2.5, 1}));
}

}  // namespace
