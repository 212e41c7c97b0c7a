/*
 * Pins the text helpers case by case: replacing, cutting, padding, centring, abbreviating,
 * filtering, turning bytes into text and matching a value against options. Most tests walk a table
 * of inputs and expected texts, converting each result to a std::string first so that zero bytes
 * count in the comparison. Content with zero bytes is built through a separate helper, since a C
 * string literal would end at the first one. Many cases fix edge behaviour that callers could trip
 * over, such as an empty text that reads as one space.
 */
#include "engine/runtime/TextUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds the string from the size rather than up to a zero byte, so embedded zeros stay visible to
// the checks.
std::string strTextUtil(const CoreStrg& s) { return s.size() > 0 ? std::string(s.text(), s.size()) : std::string(); }

// The length passed includes the terminating zero that c_str() supplies; size() does not count it
// afterwards, as the bomstrip check on three bytes shows.
CoreStrg binaryTextUtil(const std::string& content) {
  CoreStrg s;
  s.putat(content.c_str(), 0, static_cast<std::int32_t>(content.size()) + 1, true);
  return s;
}

}  // namespace

TEST(TextUtil, ReplchReplacesOrDeletesBytes) {
  struct Case { CoreStrg text; char a, b; const char* expected; };
  // A replacement of '\0' means delete. The result must be in text mode even when the input was
  // binary.
  const Case cases[] = {
      {CoreStrg("a\\b"), '\\', '/', "a/b"},
      {CoreStrg("a\\b"), '\\', '\0', "ab"},
      {CoreStrg("C:\\x\\y\\"), '\\', '/', "C:/x/y/"},
      {binaryTextUtil(std::string("a\0b\\", 4)), '\\', '/', "ab/"},  // zero bytes dropped
      {CoreStrg(""), 'a', 'b', ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    CoreStrg r = replch(c.text, c.a, c.b);
    EXPECT_EQ(strTextUtil(r), c.expected);
    EXPECT_TRUE(r.txtmode());
  }
}

TEST(TextUtil, ReplacementFunctions) {
  struct Case { const char* text; const char* pat; const char* rep; const char* all; const char* scan; };
  // replall repeats until no match is left, replscan goes through once: "a////b" shrinks to
  // "a///b", "a//b" and "a/b" in the first, but in the second its two pairs each become one slash,
  // giving "a//b". Where the replacement contains the pattern, repeating would never end, so both
  // give the single-pass result.
  const Case cases[] = {
      {"a////b", "//", "/", "a/b", "a//b"},             // replall collapses a run
      {"xaaay", "aa", "a", "xay", "xaay"},
      {"abab", "ab", "", "", ""},
      {"hello", "xyz", "q", "hello", "hello"},
      {"abc", "bcd", "X", "abc", "abc"},                // partial match at the end is copied
      {"aXbXc", "X", "YY", "aYYbYYc", "aYYbYYc"},
      {"baa", "ba", "ab", "aab", "aba"},                // replall finds new occurrences left of the change
      {"a&b", "&", "&amp;", "a&amp;b", "a&amp;b"},      // replacement contains the pattern: one pass
      {"&&", "&", "&&", "&&&&", "&&&&"},
      {"abc", "", "x", "abc", "abc"},                   // empty pattern: unchanged
      {"", "a", "b", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pat + " / " + c.rep);
    EXPECT_EQ(strTextUtil(replall(CoreStrg(c.text), CoreStrg(c.pat), CoreStrg(c.rep))), c.all);
    EXPECT_EQ(strTextUtil(replscan(CoreStrg(c.text), CoreStrg(c.pat), CoreStrg(c.rep))), c.scan);
  }
  // A pass drops zero bytes of binary content.
  EXPECT_EQ(strTextUtil(replscan(binaryTextUtil(std::string("a\0&", 3)), CoreStrg("&"), CoreStrg("+"))), "a+");
}

TEST(TextUtil, ReplchgOnlyEverSetsTheFlag) {
  bool changed = false;
  EXPECT_EQ(strTextUtil(replchg(CoreStrg("abc"), CoreStrg("x"), CoreStrg("y"), changed)), "abc");
  EXPECT_FALSE(changed);
  EXPECT_EQ(strTextUtil(replchg(CoreStrg("abc"), CoreStrg("b"), CoreStrg("y"), changed)), "ayc");
  EXPECT_TRUE(changed);
  // A later call without a change keeps the collected flag.
  replchg(CoreStrg("abc"), CoreStrg("x"), CoreStrg("y"), changed);
  EXPECT_TRUE(changed);
  bool same = false;
  // A match was replaced by the same text, so nothing differs and the flag stays false.
  EXPECT_EQ(strTextUtil(replchg(CoreStrg("abc"), CoreStrg("b"), CoreStrg("b"), same)), "abc");
  EXPECT_FALSE(same);
}

TEST(TextUtil, Substr0) {
  struct Case { const char* text; std::int32_t start, n; const char* expected; };
  // Starts count from 1, and lower ones are taken as 1 without shortening the piece: -3 with
  // length 2 still gives "ab". A length of 0 or less runs to the end. A start past the end gives
  // one space, not an empty text.
  const Case cases[] = {
      {"abcdef", 2, 3, "bcd"}, {"abcdef", 0, 2, "ab"}, {"abcdef", -3, 2, "ab"}, {"abcdef", 4, 0, "def"},
      {"abcdef", 4, -7, "def"}, {"abcdef", 5, 9, "ef"}, {"abcdef", 7, 1, " "},  {"abcdef", 6, 1, "f"},
      {"", 0, 3, " "},         {"", 1, 0, " "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(strTextUtil(substr0(CoreStrg(c.text), c.start, c.n)), c.expected) << c.text << ' ' << c.start << ' ' << c.n;
}

TEST(TextUtil, PaddingCutsThenFills) {
  struct Case { const char* text; std::int32_t n; char fill; const char* left; const char* right; };
  // Both directions keep the first n characters when cutting. An empty text counts as one space,
  // so padding it to 3 adds only two zeros. A width of 0 or less, or a zero fill byte, adds
  // nothing.
  const Case cases[] = {
      {"7", 3, '0', "007", "700"},  {"abcd", 2, '-', "ab", "ab"},     {"", 3, '0', "00 ", " 00"},
      {"ab", 4, '-', "--ab", "ab--"}, {"abc", 0, '*', "abc", "abc"}, {"abc", -2, '*', "abc", "abc"},
      {"ab", 5, '\0', "ab", "ab"},  {"abc", 3, '.', "abc", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " to " + std::to_string(c.n));
    EXPECT_EQ(strTextUtil(padleft(CoreStrg(c.text), c.n, c.fill)), c.left);
    EXPECT_EQ(strTextUtil(padright(CoreStrg(c.text), c.n, c.fill)), c.right);
  }
}

TEST(TextUtil, Centring) {
  struct Case { const char* text; const char* expected; };
  // An odd spare space goes to the left: "abc" leaves 5, split into 3 before and 2 after.
  const Case eight[] = {
      {"ab", "   ab   "}, {"abc", "   abc  "}, {"abcdefghij", "abcdefgh"}, {"abcdefgh", "abcdefgh"},
      {"", "        "},   {"a", "    a   "},
  };
  for (const Case& c : eight) EXPECT_EQ(strTextUtil(center8(CoreStrg(c.text))), c.expected) << c.text;
  // Only the left side is filled, by half of the spare width rounded down: "ab" leaves 3 and gets
  // 1. Outer blanks do not count as width, so " ab " gains a space where "abcd" does not. Longer
  // text is not cut.
  const Case five[] = {
      {"a", "  a"}, {"ab", " ab"}, {"abc", " abc"}, {" ab ", "  ab "}, {"abcd", "abcd"}, {"abcdefg", "abcdefg"},
      {"", "  "},
  };
  for (const Case& c : five) EXPECT_EQ(strTextUtil(center5(CoreStrg(c.text))), c.expected) << c.text;
}

TEST(TextUtil, Abbr5) {
  struct Case { const char* text; const char* expected; };
  // Long all-capital names lose later vowels before the cut: MODULATION keeps MOD, drops U and A,
  // and reaches MODLT. Mixed-case names are simply cut at five characters, even if that leaves a
  // trailing blank.
  const Case cases[] = {
      {"Gain Left", "Gain "},   {"THRESHOLD", "THRSH"}, {"Threshold", "Thres"}, {"Mix", "Mix"},
      {"MIXER", "MIXER"},       {"MODULATION", "MODLT"}, {"Threshold Left", "Thres"},
      {"ABCAEIOU", "ABC"},       {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(strTextUtil(abbr5(CoreStrg(c.text))), c.expected) << c.text;
}

TEST(TextUtil, FiltersAndByteText) {
  // The comma becomes a point before the filter applies, so it survives here but vanishes below,
  // where the allowed set has no point.
  EXPECT_EQ(strTextUtil(filtch(CoreStrg("1,5 dB"), CoreStrg("0123456789.-"))), "1.5");
  EXPECT_EQ(strTextUtil(filtch(CoreStrg("-3,25e"), CoreStrg("0123456789"))), "325");
  EXPECT_EQ(strTextUtil(filtch(CoreStrg("abc"), CoreStrg(""))), "");

  const unsigned char utf16[] = {0xFF, 0xFE, 'A', 0, 'B', 0};
  const unsigned char latin[] = {'h', 0xE9, 'l', 'l', 'o'};
  const unsigned char mixed[] = {'a', 0, 'b', 0x80, 0x7F};
  EXPECT_EQ(strTextUtil(bytestxt(utf16, sizeof utf16)), "AB");
  EXPECT_EQ(strTextUtil(bytestxt(latin, sizeof latin)), "hllo");
  EXPECT_EQ(strTextUtil(bytestxt(mixed, sizeof mixed)), "ab\x7F");
  EXPECT_EQ(strTextUtil(bytestxt(utf16, 1)), "");  // a lone 0xFF is no mark, and above 127
  EXPECT_EQ(strTextUtil(bytestxt(nullptr, 4)), "");
  EXPECT_EQ(strTextUtil(bytestxt(utf16, -1)), "");

  // The literal is split because the A would otherwise be read as another hex digit of the \xFE
  // escape.
  CoreStrg marked = binaryTextUtil(std::string("\xFF\xFE" "A\0B\0", 6));
  CoreStrg stripped = bomstrip(marked);
  EXPECT_EQ(strTextUtil(stripped), "AB");
  EXPECT_TRUE(stripped.txtmode());
  CoreStrg plain = binaryTextUtil(std::string("A\0B", 3));
  EXPECT_EQ(strTextUtil(bomstrip(plain)), std::string("A\0B", 3));  // unchanged
}

TEST(TextUtil, MissingValueTexts) {
  struct Case { const char* text; const char* null; const char* zero; };
  // The match is on the text, not the number: "0.0" and " 0" pass through both. Blanks count as
  // missing for nulltxt only.
  const Case cases[] = {
      {"0", "NULL", "0 "}, {"   ", "NULL", "   "}, {"", "NULL", "0 "}, {"x", "x", "x"},
      {"0.0", "0.0", "0.0"}, {" 0", " 0", " 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(strTextUtil(nulltxt(CoreStrg(c.text))), c.null);
    EXPECT_EQ(strTextUtil(zerotxt(CoreStrg(c.text))), c.zero);
  }
  EXPECT_EQ(strTextUtil(inttxt(0)), "0");
  EXPECT_EQ(strTextUtil(inttxt(-42)), "-42");
}

TEST(TextUtil, CmpvlFindsOptions) {
  const std::vector<CoreStrg> rates = {CoreStrg("22.05"), CoreStrg("44.1"), CoreStrg("48")};
  const std::vector<CoreStrg> pair = {CoreStrg("1"), CoreStrg("3")};
  const std::vector<CoreStrg> modes = {CoreStrg("STEREO"), CoreStrg("MONO")};
  const std::vector<CoreStrg> odd = {CoreStrg("nan"), CoreStrg("5")};
  struct Case { const char* value; const std::vector<CoreStrg>* list; bool numeric, notFound; std::int32_t expected; };
  // Numeric mode picks the nearest option, the first on a tie (2 between 1 and 3 gives 0), and
  // passes over an option that is no number. Text mode ignores case and outer blanks. With no
  // match, notFound selects -1 instead of index 0.
  const Case cases[] = {
      {"44.1", &rates, true, true, 1},  {"45", &rates, true, true, 1},    {"1000", &rates, true, false, 2},
      {"-5", &rates, true, false, 0},   {"2", &pair, true, false, 0},     {" mono ", &modes, false, true, 1},
      {"stereo", &modes, false, false, 0}, {"x", &modes, false, true, -1}, {"x", &modes, false, false, 0},
      {"4", &odd, true, true, 1},       {"nan", &odd, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(cmpvl(CoreStrg(c.value), static_cast<std::int32_t>(c.list->size()), c.list->data(), c.numeric,
                    c.notFound),
              c.expected);
  }
  EXPECT_EQ(cmpvl(CoreStrg("1"), 0, rates.data(), true, true), -1);
  // A null list must be caught before the count of 3 is used to read it.
  EXPECT_EQ(cmpvl(CoreStrg("1"), 3, nullptr, false, false), 0);
}
