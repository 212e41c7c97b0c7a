/*
 * Pins down how CoreStrg stores, compares, converts and allocates its text. A string carries a
 * buffer, a length that counts the closing NUL, a capacity, and a mode: text rules stop at the
 * first zero byte, binary rules keep zero bytes as content. Expected values come mostly from case
 * tables, and the two helpers let a test build and read content that C string functions would cut
 * short. Allocation failures are injected through a counter shared by the whole process, so a test
 * that arms it must use up or cancel the failures before it goes on. The number tests run under a
 * comma locale to show that conversions ignore it.
 */
#include "engine/runtime/CoreStrg.h"

#include "engine/platform/Alloc.h"

#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// All content bytes of a string, zero bytes included.
std::string bytes(const CoreStrg& s) { return s.size() > 0 ? std::string(s.text(), s.size()) : std::string(); }

// A binary string holding exactly `content`.
CoreStrg binaryStrg(const std::string& content) {
  CoreStrg s;
  // The count given to a binary write includes the closing byte, hence the + 1: "ab" is written
  // with n = 3, and the third byte is the terminator that c_str() supplies. Empty content still
  // gives n = 1, which matters because a resulting length of 0 is refused.
  s.putat(content.c_str(), 0, static_cast<std::int32_t>(content.size()) + 1, true);
  return s;
}

}  // namespace

// A fresh string gets (len & ~7) + 8 bytes, so a length that is a multiple of 8 already takes the
// next step: "1.4.379" has len 8 and gets 16, while "abcdef" has len 7 and gets 8. A null pointer
// reads as the empty string, whose len is 1 for the NUL.
TEST(CoreStrg, LengthAndCapacityFollowTheGrowthRule) {
  struct Case { const char* text; std::int32_t len, cap; };
  const Case cases[] = {
      {nullptr, 1, 8}, {"", 1, 8}, {"abcdef", 7, 8}, {"1.4.379", 8, 16},
      {"abcdefghijklmno", 16, 24}, {"abcdefghijklmnopqrstuvwxyz01234", 32, 40},
  };
  for (const Case& c : cases) {
    CoreStrg s(c.text);
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(s.len(), c.len);
    EXPECT_EQ(s.size(), c.len - 1);
    EXPECT_EQ(s.cap(), c.cap);
    EXPECT_TRUE(s.txtmode());
    EXPECT_TRUE(s.tagged());
  }
}

TEST(CoreStrg, GrowsInStepsOfEightAndNeverShrinks) {
  CoreStrg s("");
  std::vector<std::int32_t> caps;
  for (int i = 0; i < 17; ++i) {
    s += CoreStrg('x');
    caps.push_back(s.cap());
  }
  // The buffer grows only when len exceeds cap, and then to (len & ~7) + 8:
  // len 8 still fits in 8 bytes, len 9 gets 16, len 17 gets 24.
  const std::vector<std::int32_t> expected = {8, 8, 8, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 16, 24, 24};
  EXPECT_EQ(caps, expected);
  // Assigning a shorter text reuses the buffer: len drops to 2 but the 24 bytes reached by the
  // loop stay.
  s = CoreStrg("a");
  EXPECT_EQ(s.len(), 2);
  EXPECT_EQ(s.cap(), 24);
}

TEST(CoreStrg, PutatWritesTextAndBinary) {
  struct Case {
    const char* name;
    std::string initial;
    bool initialBinary;
    std::string src;  // may hold zero bytes
    // pos counts from 1, so writing "Z" at 3 in "abcdef" replaces the 'c' and gives "abZ"; pos
    // equal to len lands on the closing NUL and therefore appends. n counts bytes including the
    // closing one, and -1 means up to the source's own NUL.
    std::int32_t pos, n;
    bool binary;
    std::string expected;
    bool expectText;
  };
  const Case cases[] = {
      {"position 0 replaces", "xyz123", false, "abc", 0, -1, false, "abc", true},
      {"tail is dropped", "abcdef", false, "Z", 3, -1, false, "abZ", true},
      {"position len appends", "ab", false, "cd", 3, -1, false, "abcd", true},
      {"n limits a text write, NUL counted", "abcdef", false, "XYZ", 2, 3, false, "aXY", true},
      {"text write stops at the source NUL", "", false, std::string("ab\0cd", 5), 0, 5, false, "ab", true},
      {"binary write keeps zero bytes", "ab", false, std::string("c\0d\0", 4), 3, 4, true,
       std::string("abc\0d", 5), false},
      {"binary write's last byte becomes NUL", "", false, "xyzw", 0, 3, true, "xy", false},
      {"text write keeps binary mode", "ab", true, "q", 2, -1, false, "aq", false},
      {"gap past the end is zero-filled", "ab", false, "x", 6, -1, false, std::string("ab\0\0\0x", 6), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The starting mode matters as well as the starting bytes: a binary write makes a text string
    // binary, but a text write at a later position does not turn a binary string back into text.
    CoreStrg s = c.initialBinary ? binaryStrg(c.initial) : CoreStrg(c.initial.c_str());
    const std::int32_t capBefore = s.cap();
    char* buf = s.putat(c.src.data(), c.pos, c.n, c.binary);
    // A write may move the text to a larger buffer, so the returned pointer has to be the address
    // after the write, not the one held before it.
    EXPECT_EQ(buf, s.text());
    EXPECT_EQ(bytes(s), c.expected);
    EXPECT_EQ(s.len(), static_cast<std::int32_t>(c.expected.size()) + 1);
    EXPECT_EQ(s.text()[s.len() - 1], '\0');
    EXPECT_EQ(s.txtmode(), c.expectText);
    EXPECT_GE(s.cap(), capBefore);
    // This is cap >= len: the closing NUL must fit in the buffer too.
    EXPECT_GT(s.cap(), s.len() - 1);
  }
}

TEST(CoreStrg, CopyAppendAndAssignFollowTheSourceMode) {
  CoreStrg ab("ab");
  CoreStrg sum = ab + CoreStrg("cd");
  EXPECT_STREQ(sum.text(), "abcd");
  EXPECT_EQ(sum.len(), 5);

  CoreStrg withZero = binaryStrg(std::string("x\0y", 3));
  CoreStrg appended = ab;
  // Appending binary content makes the result binary; in text mode the zero byte between x and y
  // would end the string at "abx".
  appended += withZero;
  EXPECT_FALSE(appended.txtmode());
  EXPECT_EQ(bytes(appended), std::string("abx\0y", 5));

  CoreStrg copy(withZero);
  EXPECT_FALSE(copy.txtmode());
  EXPECT_EQ(bytes(copy), std::string("x\0y", 3));

  // A text assigned to a binary string is copied verbatim and stays binary.
  CoreStrg target = binaryStrg("zz");
  target = CoreStrg("ab");
  EXPECT_FALSE(target.txtmode());
  EXPECT_EQ(bytes(target), "ab");
  // Binary rules: the shorter string comes first (text rules would say equal).
  EXPECT_TRUE(target < binaryStrg(std::string("ab\0", 3)));

  // cpyat at position 0 assigns, at len appends.
  CoreStrg c("hello");
  c.cpyat(CoreStrg("J"), 0);
  EXPECT_STREQ(c.text(), "J");
  // After the first call c is "J" with len 2, so position 2 is its closing NUL and "ay" starts
  // there.
  c.cpyat(CoreStrg("ay"), c.len());
  EXPECT_STREQ(c.text(), "Jay");
}

TEST(CoreStrg, SelfAppendAndSelfAssignReadTheirOwnBuffer) {
  CoreStrg s("abcdef");  // cap 8: appending itself must reallocate
  // The result needs 6 + 6 + 1 = 13 bytes and so a 16-byte buffer. Source and destination are the
  // same object, so the old buffer must stay readable until its bytes have been copied.
  s += s;
  EXPECT_STREQ(s.text(), "abcdefabcdef");
  s += s;
  EXPECT_STREQ(s.text(), "abcdefabcdefabcdefabcdef");
  const CoreStrg& same = s;  // through a reference: clang warns at a plain self-assignment
  s = same;
  EXPECT_STREQ(s.text(), "abcdefabcdefabcdefabcdef");
  CoreStrg t("0123456789");
  // The source points into the buffer being written, two bytes past the destination, and the nine
  // bytes moved overlap it. The copy has to tolerate overlap, and the buffer must not be cleared
  // or freed first.
  t.putat(t.text() + 2, 0, -1, false);  // overlapping move to the front
  EXPECT_STREQ(t.text(), "23456789");
}

TEST(CoreStrg, AssignmentFromUnbuiltStorageIsIgnored) {
  // Unbuilt storage has no tag and a len of 0, unlike an empty string, whose len is 1. Reading its
  // text still gives "" rather than a null pointer.
  const CoreStrg unbuilt{CoreStrg::Unbuilt{}};
  EXPECT_FALSE(unbuilt.tagged());
  EXPECT_EQ(unbuilt.len(), 0);
  EXPECT_EQ(unbuilt.cap(), 0);
  EXPECT_STREQ(unbuilt.text(), "");

  CoreStrg target("keep");
  target = unbuilt;
  EXPECT_STREQ(target.text(), "keep");
  EXPECT_EQ(target.len(), 5);
  EXPECT_TRUE(target.txtmode());
}

// A start below 1 is taken as 1, and a count running past the end is cut: from 5 for 10 in
// "abcdef" gives "ef". The negative counts in the table read to the end, but that does not hold
// for -1, which is refused at the end of this test.
TEST(CoreStrg, MidUsesOneBasedPositionsAndItsOwnRangeRules) {
  struct Case { const char* text; std::int32_t start, count; const char* expected; std::int32_t size; };
  const Case cases[] = {
      {"abcdef", 0, 3, "abc", 3}, {"abcdef", 1, 3, "abc", 3},  {"abcdef", 5, 10, "ef", 2},
      {"abcdef", 3, -5, "cdef", 4}, {"abcdef", -4, -2, "abcdef", 6}, {"abc", 2, 0, "", 0},
      {"abc", 3, 1, "c", 1},       {"abc", 4, 1, "", -1},       {"", 1, 1, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.start) + " for " + std::to_string(c.count));
    CoreStrg m = CoreStrg(c.text).mid(c.start, c.count);
    EXPECT_STREQ(m.text(), c.expected);
    EXPECT_EQ(m.size(), c.size);
    EXPECT_TRUE(m.txtmode());
    // A start past the last character yields len 0, hence size -1 and no buffer at all. A count of
    // 0 inside the text differs: it gives a proper empty string of size 0.
    if (c.size < 0) {
      EXPECT_EQ(m.cap(), 0);  // past the end: no buffer
    }
  }
  // Mid stops at a zero byte of a binary string.
  EXPECT_STREQ(binaryStrg(std::string("ab\0cd", 5)).mid(1, 10).text(), "ab");
  EXPECT_THROW(CoreStrg("abc").mid(1, -1), std::bad_alloc);
}

// Only space, tab, CR, LF, VT and FF are stripped, and only at the ends. Byte 0xA0 stays, so the
// test for white space must not depend on a locale or on the sign of char.
TEST(CoreStrg, TrimRemovesTheSixWhiteSpaceCharacters) {
  struct Case { const char* text; const char* expected; };
  const Case cases[] = {
      {"  a b \t", "a b"}, {"   ", ""}, {"", ""}, {"\r\n\v\fx\f\v\n\r", "x"}, {"\xA0x\xA0", "\xA0x\xA0"},
      {"x", "x"},
  };
  for (const Case& c : cases) EXPECT_STREQ(CoreStrg(c.text).trim().text(), c.expected) << '"' << c.text << '"';
}

// 0 is free to mean "not found" because positions start at 1; an empty search text is found at 1.
TEST(CoreStrg, FindGivesOneBasedPositions) {
  struct Case { const char* text; const char* what; std::int32_t pos; };
  const Case cases[] = {{"abcabc", "ca", 3}, {"abc", "x", 0}, {"abc", "", 1}, {"abc", "abc", 1}, {"", "a", 0}};
  for (const Case& c : cases) EXPECT_EQ(CoreStrg(c.text).find(CoreStrg(c.what)), c.pos) << c.text << " / " << c.what;
}

TEST(CoreStrg, UpperAndLowerMapOnlyAsciiLetters) {
  EXPECT_STREQ(CoreStrg("a1\xE9z").upper().text(), "A1\xE9Z");
  EXPECT_STREQ(CoreStrg("A1\xC9Z").lower().text(), "a1\xC9z");
  CoreStrg bin = binaryStrg(std::string("ab\0cd", 5));
  CoreStrg up = bin.upper();
  EXPECT_STREQ(up.text(), "AB");  // up to the first NUL, text mode
  EXPECT_TRUE(up.txtmode());
}

TEST(CoreStrg, ComparisonOrderFollowsTheLeftOperandsMode) {
  struct Case { CoreStrg left, right; int order; const char* name; };
  // Starting past the end gives a string with no buffer, used below to check that comparisons
  // treat it as empty on either side.
  const CoreStrg noBuffer = CoreStrg("abc").mid(9, 1);
  const Case cases[] = {
      {CoreStrg("abc"), CoreStrg("abd"), -1, "last byte decides"},
      {CoreStrg("ab"), CoreStrg("abc"), -1, "prefix first"},
      {CoreStrg("Z"), CoreStrg("a"), -1, "byte values, not letters"},
      {CoreStrg("abc"), CoreStrg("abc"), 0, "equal"},
      {CoreStrg("z"), CoreStrg("\xE9"), -1, "bytes above 127 sort last"},
      {CoreStrg(""), noBuffer, 0, "no buffer reads as empty"},
      {noBuffer, CoreStrg("a"), -1, "no buffer on the left"},
      {binaryStrg("ab"), binaryStrg(std::string("ab\0", 3)), -1, "binary: shorter first"},
      {binaryStrg("b"), binaryStrg("ab"), 1, "binary: bytes before length"},
      {binaryStrg(std::string("a\0c", 3)), binaryStrg(std::string("a\0b", 3)), 1, "binary: past a zero byte"},
      {binaryStrg("\xE9"), binaryStrg("z"), 1, "binary: unsigned bytes"},
      {binaryStrg("abc"), CoreStrg("abc"), 0, "binary equals text of the same bytes"},
      {CoreStrg("ab"), binaryStrg(std::string("ab\0x", 4)), 0, "text mode stops at the NUL"},
  };
  // The left operand picks the rules, so swapping operands can change the answer: text "ab" equals
  // binary "ab\0x" because text rules stop at the NUL, while binary rules go on to compare lengths
  // once the common bytes match. All four operators are checked against one order so that they
  // cannot disagree.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.left == c.right, c.order == 0);
    EXPECT_EQ(c.left != c.right, c.order != 0);
    EXPECT_EQ(c.left < c.right, c.order < 0);
    EXPECT_EQ(c.left <= c.right, c.order <= 0);
  }
}

// Runs a test under a locale whose decimal separator is a comma and puts the
// previous locale back afterwards.
class DecimalCommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a null argument setlocale only reports the current locale. The result is copied into a
    // std::string because a later setlocale call may overwrite the storage it points to.
    saved_ = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 missing: run scripts/setup.sh";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    // Proves that the C library really prints a comma now; without this the conversion tests could
    // pass under a locale that never puts them to the test.
    ASSERT_STREQ(probe, "0,5");
  }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST_F(DecimalCommaLocale, NumberConstructorsGiveCLocaleText) {
  struct Case { CoreStrg s; const char* expected; };
  // Without a precision a double gets six significant digits and a capital E, so 1000000.0 becomes
  // "1E+06". With one it is fixed notation: 2.5 at 0 places gives "2", the tie going to the even
  // digit, and a negative precision falls back to six places. A long keeps only its low 32 bits,
  // read as signed: 0x100000005 gives "5" and 0x80000000 gives "-2147483648".
  const Case cases[] = {
      {CoreStrg(0.5), "0.5"},
      {CoreStrg(2.0), "2"},
      {CoreStrg(100000.0), "100000"},
      {CoreStrg(1000000.0), "1E+06"},
      {CoreStrg(1.23456789), "1.23457"},
      {CoreStrg(-0.25), "-0.25"},
      {CoreStrg(3.14159, 2), "3.14"},
      {CoreStrg(2.5, 0), "2"},
      {CoreStrg(2.5, -3), "2.500000"},
      {CoreStrg(-7), "-7"},
      {CoreStrg(INT_MIN), "-2147483648"},
      {CoreStrg(-1L), "-1"},
      {CoreStrg(0x100000005L), "5"},
      {CoreStrg(0x80000000L), "-2147483648"},
      {CoreStrg('A'), "A"},
      {CoreStrg('\0'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_STREQ(c.s.text(), c.expected);
    EXPECT_EQ(c.s.len(), static_cast<std::int32_t>(std::string(c.expected).size()) + 1) << c.expected;
    EXPECT_TRUE(c.s.txtmode());
  }
}

TEST_F(DecimalCommaLocale, TextToNumberUsesCLocaleRules) {
  struct Case { const char* text; double d; std::int32_t i; };
  // Both conversions skip leading white space and stop at the first character that does not fit,
  // giving 0 if nothing does. They stop at different places: " 2.5e1x" is 25.0 as a double but 2
  // as an integer, which ends at the point. "1,5" gives 1 although the locale's separator is a
  // comma, and integers out of range are clamped to the nearest limit.
  const Case cases[] = {
      {" 2.5e1x", 25.0, 2},   {"1.5", 1.5, 1},   {"-12ab", -12.0, -12}, {"abc", 0.0, 0},
      {"\t+7", 7.0, 7},       {"", 0.0, 0},      {"1,5", 1.0, 1},
      {"99999999999", 99999999999.0, INT32_MAX}, {"-99999999999", -99999999999.0, INT32_MIN},
      {"-2147483648", -2147483648.0, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(CoreStrg(c.text).todbl(), c.d);
    EXPECT_EQ(CoreStrg(c.text).toint(), c.i);
  }
}

TEST_F(DecimalCommaLocale, FormatKeepsTheModeAndHandlesLongResults) {
  CoreStrg s("old text");
  s.format("%.3f", 0.125);
  EXPECT_STREQ(s.text(), "0.125");
  EXPECT_TRUE(s.txtmode());

  CoreStrg b = binaryStrg(std::string("x\0y", 3));
  // Formatting replaces the content but not the mode, so b stays binary although its new text
  // holds no zero byte.
  b.format("%g", 1.5);
  EXPECT_STREQ(b.text(), "1.5");
  EXPECT_EQ(b.len(), 4);
  EXPECT_FALSE(b.txtmode());

  // Far beyond the 256-byte scratch: 1e300 in fixed notation.
  CoreStrg big("");
  big.format("%f", 1e300);
  // 1e300 has 301 digits before the point, then the point and six decimals. A double holds 1e300
  // only approximately, so just the first 16 digits are compared below.
  EXPECT_EQ(big.size(), 301 + 7);
  EXPECT_EQ(std::string(big.text()).substr(0, 16), "1000000000000000");
  EXPECT_EQ(std::string(big.text()).substr(301), ".000000");

  // The precision constructor must cope with long results too: "1." and 400 zeros make 402
  // characters.
  CoreStrg digits(1.0, 400);
  EXPECT_EQ(digits.size(), 402);
  EXPECT_EQ(std::string(digits.text()), "1." + std::string(400, '0'));
}

TEST(CoreStrg, FailedAllocationThrowsAndKeepsTheString) {
  // An allocation is attempted up to kAllocTries times before it throws, so one failure fewer than
  // that must go unnoticed by the caller.
  plat::failNextAllocs(plat::kAllocTries - 1);  // the 10th attempt succeeds
  CoreStrg ok("abc");
  EXPECT_STREQ(ok.text(), "abc");

  plat::failNextAllocs(plat::kAllocTries);
  EXPECT_THROW(CoreStrg("abc"), std::bad_alloc);
  plat::failNextAllocs(plat::kAllocTries);
  EXPECT_THROW(CoreStrg(1.5), std::bad_alloc);

  CoreStrg s("ab");
  plat::failNextAllocs(plat::kAllocTries);
  EXPECT_THROW(s += CoreStrg("0123456789"), std::bad_alloc);
  EXPECT_STREQ(s.text(), "ab");
  EXPECT_EQ(s.len(), 3);
  EXPECT_EQ(s.cap(), 8);
  plat::failNextAllocs(0);
  s += CoreStrg("cd");  // still usable
  EXPECT_STREQ(s.text(), "abcd");
}

TEST(CoreStrg, RefusedLengthsThrowAndKeepTheString) {
  CoreStrg s("abc");
  char src[] = "xy";
  // A length past the 32-bit range and one whose capacity is past it.
  EXPECT_THROW(s.putat(src, INT32_MAX, -1, false), std::bad_alloc);
  // Writing "xy" here needs len (INT32_MAX - 5) + 3 = INT32_MAX - 2, which still fits, but
  // rounding up to the next multiple of 8 gives a capacity of 2147483648, one past the range.
  EXPECT_THROW(s.putat(src, INT32_MAX - 4, -1, false), std::bad_alloc);
  // A result length of 0 or less.
  EXPECT_THROW(s.putat(src, 0, 0, true), std::bad_alloc);
  EXPECT_THROW(s.putat(src, 0, 0, false), std::bad_alloc);
  // Position 2 keeps one byte, and 1 - 3 = -2 is no valid length.
  EXPECT_THROW(s.putat(src, 2, -3, true), std::bad_alloc);
  // A negative position is reported as out_of_range, apart from the bad_alloc used for lengths
  // that cannot be held.
  EXPECT_THROW(s.putat(src, -1, -1, false), std::out_of_range);
  EXPECT_STREQ(s.text(), "abc");
  EXPECT_EQ(s.len(), 4);
  EXPECT_TRUE(s.txtmode());
}

TEST(CoreStrg, PresetImageIsBuiltAndReleased) {
  // constinit demands constant initialization, so the image carries only len and the capacity
  // derived from it, 16 for len 8; the buffer comes with build.
  static constinit CoreStrg version{CoreStrg::Image{}, 8};
  EXPECT_TRUE(version.tagged());
  EXPECT_EQ(version.len(), 8);
  EXPECT_EQ(version.cap(), 16);
  EXPECT_STREQ(version.text(), "");  // no buffer before it is built

  version.build("1.4.379");
  EXPECT_STREQ(version.text(), "1.4.379");
  EXPECT_TRUE(version.txtmode());
  version.release();
  EXPECT_STREQ(version.text(), "");
  EXPECT_EQ(version.len(), 8);  // len and cap stay
  EXPECT_EQ(version.cap(), 16);

  struct Case { std::int32_t len, cap; const char* literal; std::string expected; };
  // The len fixed in the image rules, not the literal: with len 4 only "abc" of "abcdef" is copied
  // and the fourth byte is the NUL. A shorter literal such as "ab" in len 5 ends at its own NUL.
  const Case cases[] = {{1, 8, "", ""}, {7, 8, "abcdef", "abcdef"}, {4, 8, "abcdef", "abc"}, {5, 8, "ab", "ab"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    CoreStrg k{CoreStrg::Image{}, c.len};
    EXPECT_EQ(k.cap(), c.cap);
    k.build(c.literal);
    EXPECT_EQ(std::string(k.text()), c.expected);
    EXPECT_EQ(k.text()[c.len - 1], '\0');
  }

  CoreStrg failing{CoreStrg::Image{}, 4};
  plat::failNextAllocs(plat::kAllocTries);
  EXPECT_THROW(failing.build("abc"), std::bad_alloc);
  EXPECT_STREQ(failing.text(), "");
  // A len of 0 leaves no room even for the NUL, so build refuses it although no failure is armed.
  CoreStrg unusable{CoreStrg::Image{}, 0};
  EXPECT_THROW(unusable.build(""), std::bad_alloc);
}

// A text lent by a literal reads as the string made from the literal, and
// every write gives the same result as on that string, in a buffer of its
// own: the literal is never written (a writable array stands in for it here,
// so a write into it would show), and a lent string allocates nothing until
// it is written.
TEST(CoreStrg, LentTextReadsAsItsCopyAndIsNeverWritten) {
  static char lentNull[] = "NULL";
  static char lentEmpty[] = "";
  static char lentLong[] = "abcdefghijklmno";
  using Write = void (*)(CoreStrg&);
  struct Case { const char* name; Write write; };
  // The same write can hit different paths on the three literals: position 12 leaves a zero-filled
  // gap after "NULL" but falls inside the 15-character text and cuts it there.
  const Case writes[] = {
      {"none", [](CoreStrg&) {}},
      {"append", [](CoreStrg& s) { s += CoreStrg("xy"); }},
      {"append past the capacity", [](CoreStrg& s) { s += CoreStrg("0123456789abcdefghij"); }},
      {"assign", [](CoreStrg& s) { s = CoreStrg("ab"); }},
      {"self append", [](CoreStrg& s) { s += s; }},
      {"putat inside", [](CoreStrg& s) { s.putat("Z", 2, -1, false); }},
      {"putat past the end", [](CoreStrg& s) { s.putat("Z", 12, -1, false); }},
      {"binary write", [](CoreStrg& s) { s.putat("a\0b", 0, 4, true); }},
      {"format", [](CoreStrg& s) { s.format("%.2f", 1.5); }},
  };
  for (char* literal : {lentNull, lentEmpty, lentLong})
    for (const Case& c : writes) {
      SCOPED_TRACE(std::string(c.name) + " on \"" + literal + "\"");
      const std::string before = literal;
      // One failure is armed as a tripwire: an allocation in the constructor would use it up, so
      // finding it still pending proves there was none. It is cancelled before the copy is built,
      // since the copy does allocate.
      plat::failNextAllocs(1);
      CoreStrg lent{CoreStrg::Lent{}, literal};
      EXPECT_TRUE(plat::allocFailuresPending()) << "a lent text allocates nothing";
      plat::failNextAllocs(0);
      CoreStrg copy(literal);
      EXPECT_TRUE(lent.lent());
      EXPECT_FALSE(copy.lent());
      c.write(lent);
      c.write(copy);
      EXPECT_EQ(bytes(lent), bytes(copy));
      EXPECT_EQ(lent.len(), copy.len());
      // The lent string must report the capacity its copy would have, although it owns no buffer,
      // because later growth starts from it: assigning "ab" over the 15-character text leaves cap
      // 24 on both.
      EXPECT_EQ(lent.cap(), copy.cap());
      EXPECT_EQ(lent.txtmode(), copy.txtmode());
      EXPECT_TRUE(lent.tagged());
      EXPECT_EQ(lent == copy, true);
      EXPECT_EQ(std::string(literal), before) << "the literal was written";
      if (std::string(c.name) == "none") {
        EXPECT_EQ(lent.text(), literal) << "the literal's own bytes";
        const CoreStrg again(lent);
        EXPECT_FALSE(again.lent()) << "a copy holds a buffer of its own";
        EXPECT_NE(again.text(), literal);
        EXPECT_EQ(bytes(again), before);
      } else {
        // Any of these writes, even one that would fit in the reported capacity, must first move
        // the text into a buffer of the string's own.
        EXPECT_FALSE(lent.lent());
        EXPECT_NE(lent.text(), literal);
      }
    }

  // A released lent text reads as a released string (no buffer, len and cap
  // kept) and frees nothing.
  CoreStrg released{CoreStrg::Lent{}, lentNull};
  released.release();
  EXPECT_FALSE(released.lent());
  EXPECT_STREQ(released.text(), "");
  EXPECT_EQ(released.len(), 5);
  EXPECT_EQ(released.cap(), 8);
  // A released string can be used again: the assignment gives it a buffer of its own and leaves
  // the literal alone.
  released = CoreStrg("ab");
  EXPECT_STREQ(released.text(), "ab");
  EXPECT_STREQ(lentNull, "NULL");

  // lend replaces a string's own buffer by the literal, as the constructor
  // holds it.
  CoreStrg s("a longer text than the literal");
  // Unlike assignment, lend does not keep the larger capacity: the 30-character text had 32 bytes,
  // and cap falls to 8, the value that goes with "NULL".
  s.lend(lentNull);
  EXPECT_TRUE(s.lent());
  EXPECT_EQ(s.text(), lentNull);
  EXPECT_EQ(s.len(), 5);
  EXPECT_EQ(s.cap(), 8);
  EXPECT_TRUE(s.txtmode());
}
