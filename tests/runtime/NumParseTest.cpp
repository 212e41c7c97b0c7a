/*
 * Pins down the number and text helpers with tables of inputs and expected results: parsing typed
 * numbers, note names and fractions, writing sizes and sortable keys, and the small random,
 * percentage and bit helpers. parsenum answers twice, through its return value and through the
 * flag it writes, so the parsing tests check both. One test switches the process-wide locale,
 * collects its results and switches back before comparing them.
 */
#include "engine/runtime/NumParse.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/runtime/UnitTexts.h"

namespace {

double parse(const char* s, int& flag) { return parsenum(s, static_cast<int32_t>(std::strlen(s)), flag); }

TEST(NumParse, ParsenumTable) {
  // A tol of 0 demands the exact value; the note rows allow 0.005 because their wanted frequencies
  // are rounded to two decimals.
  struct Case {
    const char* text;
    double want;
    int flag;
    double tol;
  };
  // A fraction counts quarters: "3/8" is 4 * 3 / 8 = 1.5, and a zero or unreadable divisor gives
  // 1. A K inside a number also marks the decimal point, so "4K7" is 4.7 * 1000. "1E3" is 13,
  // because no exponent is read.
  const Case cases[] = {
      {"a4", 440, 0, 1e-9},           {"A4", 440, 0, 1e-9},         {"C#4", 277.18, 0, 0.005},
      {"B4", 493.88, 0, 0.005},       {"C4", 261.63, 0, 0.005},     {"C5", 523.25, 0, 0.005},
      {"A", 27.5, 0, 1e-9},           {"g#2", 103.83, 0, 0.005},    {"1/4", 1, 1, 0},
      {"3/8", 1.5, 1, 0},             {"3/0", 1, 1, 0},             {"1/x", 1, 1, 0},
      {"2B", 2, 1, 0},                {"4B", 4, 1, 0},              {"abc", 0, 1, 0},
      {"2,5", 2.5, 0, 0},             {"4K7", 4700, 0, 1e-9},       {"10K", 10000, 0, 0},
      {"1M5", 15000000, 0, 0},        {"44K1", 44100, 0, 1e-6},     {"2M", 2000000, 0, 0},
      {"xyz", 0, 0, 0},               {"-12.25", -12.25, 0, 0},     {"1E3", 13, 0, 0},
      {"", 0, 0, 0},                  {"1k5m", 1.5e9, 0, 1e-3},
  };
  for (const Case& c : cases) {
    // 7 is neither of the expected flags, so a path that forgets to write the flag shows up.
    int flag = 7;
    EXPECT_NEAR(parse(c.text, flag), c.want, c.tol) << "'" << c.text << "'";
    EXPECT_EQ(flag, c.flag) << "'" << c.text << "'";
  }
}

TEST(NumParse, ParsenumBytes) {
  int flag = 7;
  // A UTF-16 little-endian text with its byte-order mark.
  const unsigned char wide[] = {0xFF, 0xFE, '4', 0, 'K', 0, '7', 0};
  EXPECT_NEAR(parsenum(wide, sizeof wide, flag), 4700, 1e-9);
  EXPECT_EQ(parsenum(nullptr, 5, flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(parsenum("12", 0, flag), 0);
  EXPECT_EQ(parsenum("12345", 2, flag), 12);  // only `length` bytes are read
}

TEST(NumParse, NotefreqAndNames) {
  double f = -1;
  EXPECT_TRUE(notefreq(CoreStrg("A4"), f));
  EXPECT_DOUBLE_EQ(f, 440);
  // Without a digit the octave is 0, which puts E 53 semitones below A4: 440 * 2^(-53/12) = 20.60.
  EXPECT_TRUE(notefreq(CoreStrg("E"), f));
  EXPECT_NEAR(f, 20.60, 0.01);  // octave 0 counts from C
  // Set back to -1 so that the check after the loop shows refused names leave the output alone.
  // "a4" is refused here although parsenum accepts it.
  f = -1;
  for (const char* no : {"H4", "Bb4", "", "a4", "X1"}) {
    EXPECT_FALSE(notefreq(CoreStrg(no), f)) << no;
  }
  EXPECT_EQ(f, -1);
  // Starting with three entries shows that notenames sets the size; appending would give 15.
  CoreVect<CoreStrg> names(3);
  notenames(names);
  ASSERT_EQ(names.count(), 12u);
  EXPECT_STREQ(names.at(0)->text(), "A");
  EXPECT_STREQ(names.at(11)->text(), "G#");
  for (int i = 0; i < unittxt::kNoteCount; ++i) EXPECT_STREQ(names.at(i)->text(), unittxt::kNoteNames[i]);
  EXPECT_TRUE(hastext(CoreStrg("1/4"), CoreStrg("/")));
  EXPECT_FALSE(hastext(CoreStrg("14"), CoreStrg("/")));
}

TEST(NumParse, Sizetxt) {
  struct Case { double x; const char* want; };
  // The unit steps up at 1024, so 1536 is 1.5 kB. Negative sizes stay in bytes, and EB is the last
  // unit, so 1024^7 bytes stays 1024.0 EB.
  for (Case c : {Case{1023, "1023.0 B"}, Case{1024, "1.0 kB"}, Case{1536, "1.5 kB"}, Case{512, "512.0 B"},
                 Case{1048576, "1.0 MB"}, Case{-5000, "-5000.0 B"}, Case{0, "0.0 B"},
                 Case{1024.0 * 1024 * 1024 * 1024 * 1024 * 1024 * 1024, "1024.0 EB"}}) {
    EXPECT_STREQ(sizetxt(c.x).text(), c.want) << c.x;
  }
  // Far beyond the largest unit the text is long, and still whole.
  const std::string huge = sizetxt(1e300).text();
  EXPECT_GT(huge.size(), 250u);
  EXPECT_EQ(huge.substr(huge.size() - 3), " EB");
}

TEST(NumParse, Numkey) {
  EXPECT_STREQ(numkey(1.5, 0).text(), "000000001.5000000000");
  EXPECT_STREQ(numkey(-1, 0).text(), "-00000001.0000000000");
  EXPECT_STREQ(numkey(2, 3).text(), "000000005.0000000000");
  // The zero padding makes text order follow number order: unpadded, "9.5" would sort after "10".
  EXPECT_LT(std::strcmp(numkey(9.5, 0).text(), numkey(10, 0).text()), 0);
  // A value too wide for twenty characters is written whole.
  const std::string wide = numkey(1e30, 0).text();
  EXPECT_EQ(wide.substr(0, 2), "10");
  // 31 digits before the point, then the point and ten decimals.
  EXPECT_EQ(wide.size(), 31u + 11u);
}

TEST(NumParse, NumberTextIgnoresTheProcessLocale) {
  // Copied into a string because the next setlocale call may overwrite the text this pointer
  // refers to.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "locale de_DE.UTF-8 missing";
  int flag = 0;
  const double v = parse("2.5", flag);
  const std::string size = sizetxt(1536).text();
  const std::string key = numkey(1.5, 0).text();
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(v, 2.5);
  EXPECT_EQ(size, "1.5 kB");
  EXPECT_EQ(key, "000000001.5000000000");
}

TEST(NumParse, Randint) {
  EXPECT_EQ(randint(0), 0);
  EXPECT_EQ(randint(-5), 0);
  std::set<int> seen;
  for (int i = 0; i < 20000; ++i) {
    const int r = randint(65535);
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
    seen.insert(r);
  }
  // About 15000 different values are expected from 20000 even draws out of 32768, so 10000 leaves
  // ample room.
  EXPECT_GT(seen.size(), 10000u);
  for (int i = 0; i < 1000; ++i) {
    const int r = randint(7);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 7);
  }
}

TEST(NumParse, Pctscale) {
  EXPECT_EQ(pctscale(0, 50), 50);
  EXPECT_DOUBLE_EQ(pctscale(1, 50), 0.5);
  EXPECT_EQ(pctscale(2, 50), 0);
  EXPECT_EQ(pctscale(-1, 50), 0);
}

TEST(NumParse, Progbit) {
  struct Case { int16_t v, s, k, d, m, want; };
  // The rule works on v - d and adds d back: for {4, 3, 1, 4, 1} the difference is 0, a non-zero s
  // in mode 1 flips bit 1 to give 2, and the result is 6. Mode -1 sets the bit from s, and bit
  // number 33 acts like 1.
  for (Case c : {Case{5, 1, 0, 4, -1, 5}, Case{5, 0, 0, 4, -1, 4}, Case{5, 0, 0, 4, 0, 4}, Case{5, 1, 0, 4, 0, 4},
                 Case{5, 1, 0, 4, 2, 5}, Case{4, -1, 0, 4, 0, 4}, Case{5, -1, 0, 4, 0, 4}, Case{4, 0, 1, 4, 1, 4},
                 Case{4, 3, 1, 4, 1, 6}, Case{4, 1, 1, 4, -1, 6}, Case{0, 1, 15, 0, 1, INT16_MIN},
                 Case{3, 1, 33, 1, 1, 1}}) {
    EXPECT_EQ(progbit(c.v, c.s, c.k, c.d, c.m), c.want)
        << "v " << c.v << " s " << c.s << " k " << c.k << " d " << c.d << " m " << c.m;
  }
}

}  // namespace
