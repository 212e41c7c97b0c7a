/*
 * Checks that numbers are formatted and parsed with a decimal point while the process locale uses
 * a comma. The NumberText fixture sets that locale before each test and restores it afterwards,
 * and localeText shows through plain snprintf that it is really active.
 */
#include "engine/platform/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "tests/platform/NumberTextLocale.h"

TEST_F(NumberText, FormatsWithADecimalPointWhateverTheLocale) {
  // Without this check the table could pass simply because the comma locale was not in force.
  ASSERT_EQ(localeText(1.5), "1,50");
  struct Case { const char* fmt; double v; const char* expected; };
  const Case cases[] = {
      {"%G", 0.5, "0.5"}, {"%G", 1e6, "1E+06"}, {"%.3f", -2.25, "-2.250"}, {"%g", 1234567.0, "1.23457e+06"},
      {"%e", 0.0, "0.000000e+00"}, {"%'.1f", 1234.5, "1234.5"},  // C locale: no grouping
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fmt);
    char buf[64];
    const int n = plat::formatC(buf, sizeof buf, c.fmt, c.v);
    EXPECT_STREQ(buf, c.expected) << c.fmt;
    EXPECT_EQ(n, static_cast<int>(std::string(c.expected).size()));
  }
  // The calling thread is back in the process locale afterwards.
  EXPECT_EQ(localeText(1.5), "1,50");
}

TEST_F(NumberText, ReportsTheFullLengthWhenTheBufferIsShort) {
  char buf[4] = {'x', 'x', 'x', 'x'};
  // "12.500" has six characters. The four-byte buffer takes three of them and the terminator,
  // while the return value still reports six, as snprintf does.
  EXPECT_EQ(plat::formatC(buf, sizeof buf, "%.3f", 12.5), 6);
  EXPECT_STREQ(buf, "12.");
  // 301 digits, the point and six decimals make 308; a null buffer of size zero only measures.
  EXPECT_EQ(plat::formatC(nullptr, 0, "%f", 1e300), 308);
}

TEST_F(NumberText, ParsesDoublesByCRules) {
  struct Case { const char* text; double value; std::size_t consumed; };
  // In " 2.5e1x" the blank counts as consumed, giving 6, and "1,5" stops at the comma after 1.
  // Text without a number consumes nothing.
  const Case cases[] = {
      {" 2.5e1x", 25.0, 6}, {"1,5", 1.0, 1}, {"-0.125", -0.125, 6}, {"abc", 0.0, 0}, {"", 0.0, 0},
      {"\t+3.", 3.0, 4},     {"0x10", 16.0, 4}, {"1e400", HUGE_VAL, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const char* end = nullptr;
    EXPECT_DOUBLE_EQ(plat::parseDouble(c.text, &end), c.value);
    EXPECT_EQ(static_cast<std::size_t>(end - c.text), c.consumed);
  }
  EXPECT_EQ(plat::parseDouble(nullptr), 0.0);
}

TEST_F(NumberText, ParsesIntegersByAtoiRulesAndSaturates) {
  struct Case { const char* text; std::int32_t value; };
  // Values outside 32 bits stop at the nearest limit, and a sign must be followed directly by a
  // digit, so "- 5" gives 0.
  const Case cases[] = {
      {"42", 42},          {"  -12ab", -12},      {"+7", 7},           {"\n\v\f\r 9", 9},
      {"abc", 0},          {"", 0},               {"-", 0},            {"- 5", 0},
      {"3.9", 3},          {"1,5", 1},            {"2147483647", INT32_MAX}, {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN}, {"-2147483649", INT32_MIN},
      {"99999999999999999999999", INT32_MAX}, {"-0000000000000000000001", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::parseInt(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(plat::parseInt(nullptr), 0);
}
