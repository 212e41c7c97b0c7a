// The numeric field: formatting, change reports with a refresh period,
// alignment, glyphs, and formats from skin documents that are refused.
#include <gtest/gtest.h>

#include <string>

#include "engine/panel/CoreNfld.h"

namespace {

CoreNfld digits(int32_t align = CoreNfld::kRight, int32_t period = 0) {
  CoreNfld f;
  f.setup(" 0123456789.-", " ", align, period);
  return f;
}

std::string text(const CoreNfld& f) { return f.text().text(); }

TEST(CoreNfld, FormatsAlignsAndReportsChanges) {
  CoreNfld f = digits();
  EXPECT_TRUE(f.fmtvl("%.1f", 2.5, 5));
  EXPECT_EQ(text(f), "  2.5");
  EXPECT_FALSE(f.fmtvl("%.1f", 2.5, 5));
  EXPECT_EQ(text(f), "  2.5");
  EXPECT_TRUE(f.fmtvl("%.1f", -2.5, 5));
  EXPECT_FALSE(f.fmtvl("%.1f", -2.5, 0)) << "width 0 aligns nothing";
  EXPECT_EQ(text(f), "-2.5");
  EXPECT_DOUBLE_EQ(f.value(), -2.5);
}

TEST(CoreNfld, RefreshPeriodForcesEveryFourthReport) {
  CoreNfld f = digits(CoreNfld::kRight, 3);
  std::string got;
  for (int i = 0; i < 12; ++i) got += f.fmtvl("%.1f", 1.0, 4) ? 'T' : 'F';
  EXPECT_EQ(got, "TFFTFFFTFFFT");
}

TEST(CoreNfld, Alignments) {
  struct Case {
    int32_t align;
    const char* format;
    int32_t width;
    const char* want;
  };
  const std::vector<Case> cases = {
      {CoreNfld::kCentre, "%.0f", 6, "  12  "},   {CoreNfld::kCentre, "%.0f", 5, "  12 "},
      {CoreNfld::kCentre, "%.3f", 4, "12.0"},     {CoreNfld::kLeft, "%.3f", 4, "12.0"},
      {CoreNfld::kLeft, "%.0f", 4, "12  "},       {CoreNfld::kRight, "%.3f", 4, "12.0"},
      {7, "%.0f", 6, "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.align << " " << c.format << " " << c.width);
    CoreNfld f = digits(c.align);
    EXPECT_TRUE(f.fmtvl(c.format, 12.0, c.width));
    EXPECT_EQ(text(f), c.want);
  }
  // A steady text is right-aligned whatever the alignment.
  CoreNfld f = digits(CoreNfld::kLeft);
  f.fmtvl("%.0f", 12.0, 4);
  EXPECT_FALSE(f.fmtvl("%.0f", 12.0, 4));
  EXPECT_EQ(text(f), "  12");
}

TEST(CoreNfld, Glyphs) {
  CoreNfld f = digits();
  f.fmtvl("%.1f", -2.5, 6);
  EXPECT_EQ(f.count(), 13);
  EXPECT_DOUBLE_EQ(f.step(), 1.0 / 12);
  EXPECT_EQ(f.glyph(2), 12);   // '-'
  EXPECT_EQ(f.glyph(3), 3);    // '2'
  EXPECT_EQ(f.glyph(4), 11);   // '.'
  EXPECT_EQ(f.glyph(6), 0) << "past the text: the fill glyph";
  f.settx("2x");
  EXPECT_EQ(f.glyph(1), 0) << "a character outside the set";
  EXPECT_DOUBLE_EQ(f.value(), 0.0);
  CoreNfld one;
  one.setup("0", " ", 0, 0);
  EXPECT_EQ(one.step(), 0.0) << "a set of fewer than two glyphs has no step";
  one.setup("", "", 0, 0);
  EXPECT_EQ(one.step(), 0.0);
  EXPECT_TRUE(one.fmtvl("%.0f", 5.0, 2));
  EXPECT_EQ(one.fillglyph(), 0);
}

TEST(CoreNfld, FormatsOtherThanOneFloatingConversionAreFormattedAsG) {
  const std::vector<std::pair<const char*, const char*>> kept = {
      {"%.2f", "3.14"}, {"%8.3e", "3.142e+00"}, {"%%%.1f%%", "%3.1%"}, {"%+06.1f", "+003.1"}, {"dB", "dB"},
      {"%-4.0f|", "3   |"}, {"%lf", "3.141590"}, {"%99.1G", ""},
  };
  for (const auto& [format, want] : kept) {
    SCOPED_TRACE(format);
    EXPECT_TRUE(CoreNfld::safefmt(format));
    CoreNfld f = digits();
    f.fmtvl(format, 3.14159, 0);
    if (*want != 0) {
      EXPECT_EQ(text(f), want);
    }
  }
  for (const char* format : {"%s", "%n", "%d", "%Lf", "%f%f", "%*f", "%.*f", "%200f", "%.100f", "%", "%5", "%hf"}) {
    SCOPED_TRACE(format);
    EXPECT_FALSE(CoreNfld::safefmt(format));
    CoreNfld f = digits();
    f.fmtvl(format, 3.14159, 0);
    EXPECT_EQ(text(f), "3.14159");
  }
}

}  // namespace
