// The option menus of the front panel: entry counts, stated widths (entries
// padded with blanks on the right) and the texts at both ends of each menu,
// where a lost or trimmed blank would change what the display shows.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "engine/vocabulary/Vocabulary.h"

namespace {

struct Menu {
  const char* name;
  const CoreStrg* entries;
  std::size_t size;     // the array's size as declared
  std::size_t count;    // the number of entries the menu lists
  int width;            // the stated width of every entry, or -1 where none is stated
  const char* first;    // entry 0
  const char* last;     // entry count-1
};

template <std::size_t N>
Menu menu(const char* name, const CoreStrg (&a)[N], std::size_t count, int width, const char* first, const char* last) {
  return {name, a, N, count, width, first, last};
}

std::string text(const CoreStrg& s) { return std::string(s.text(), static_cast<std::size_t>(s.size())); }

}  // namespace

TEST(Menus, CountsWidthsAndEndsAsListed) {
  const Menu menus[] = {
      // master page
      menu("mode", menuMode, 2, 15, "0 Simple       ", "1 Guru         "),
      menu("meters", menuMeters, 9, 15, "0 Average      ", "8 TRUE RMS 17  "),
      menu("quality", menuQuality, 5, -1, "1", "5"),
      menu("processing", menuProcessing, 26, 15, "1 FPU 1Stereo  ", "26IPPS 7l 2Mono"),
      menu("kernels", menuKernels, 20, 13, "Clean only   ", "20 (19th hrm)"),
      menu("scan boot", menuScanBoot, 2, -1, "0 fast", "1 recovery"),
      menu("boot", menuBoot, 2, -1, "0 slow", "1 fast"),
      menu("ghost mode", menuGhostMode, 2, -1, "0 no", "1 yes"),
      menu("dsp buffer", menuDspBuffer, 7, -1, "128", "8192"),
      menu("loader priority", menuLoaderPriority, 5, -1, "0 lowest", "4 highest"),
      // disk and kernel pages
      menu("bank range", menuBankRange, 10, 8, "100..199", "000..099"),
      menu("kernel select", menuKernelSelect, 21, 8, "0 Max   ", "20(19th)"),
      // edit pages
      menu("rate quantize", menuRateQuantize, 8, -1, "-1", "64"),
      menu("switch", menuSwitch, 2, 3, "OFF", "ON "),
      menu("smooth curve", menuSmoothCurve, 32, -1, "OFF", "HANN"),
      menu("follower type", menuFollowerType, 58, 7, "AVR    ", "E 128lT"),
      menu("high-pass order", menuHighpassOrder, 4, 1, "2", "8"),
      menu("stage curve", menuStageCurve, 10, -1, "LINEAR", "EXP"),
      menu("dynamics type", menuDynamicsType, 2, -1, "COMP", "EXPN"),
      menu("dynamics curve", menuDynamicsCurve, 10, -1, "LINEAR", "EXP 8"),
      menu("assign mix", menuAssignMix, 9, -1, "No ", "MIX8"),
  };
  for (const Menu& m : menus) {
    ASSERT_EQ(m.size, m.count) << m.name;
    EXPECT_EQ(text(m.entries[0]), m.first) << m.name;
    EXPECT_EQ(text(m.entries[m.count - 1]), m.last) << m.name;
    for (std::size_t i = 0; i < m.count; ++i) {
      const CoreStrg& e = m.entries[i];
      EXPECT_TRUE(e.tagged()) << m.name << "[" << i << "]";
      EXPECT_EQ(static_cast<int>(std::strlen(e.text())), e.size()) << m.name << "[" << i << "]";
      if (m.width >= 0) {
        EXPECT_EQ(e.size(), m.width) << m.name << "[" << i << "] \"" << e.text() << "\"";
      }
      // an entry never starts with a blank; padding goes on the right
      if (e.size() > 0) {
        EXPECT_NE(e.text()[0], ' ') << m.name << "[" << i << "]";
      }
      // no two entries of a menu are equal (a row entered twice)
      for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(e == m.entries[j]) << m.name << "[" << j << "] and [" << i << "]";
    }
  }
}

TEST(Menus, EntriesThatTheListSpellsOut) {
  struct Entry {
    const CoreStrg& s;
    const char* text;
  };
  const Entry entries[] = {
      // the processing menu's number prefixes: one digit and a blank, then
      // two digits with no blank; two reserved entries padded with blanks
      {menuProcessing[8], "9 IPPS 2Mono   "},
      {menuProcessing[9], "10IPPS pa 2Mono"},
      {menuProcessing[15], "16RESE         "},
      {menuProcessing[16], "17RESE         "},
      // entries 19 and 21 carry the same letters; 22 a question mark
      {menuProcessing[18], "19IPPS 7t 2Mono"},
      {menuProcessing[20], "21IPPS 7t 2Mono"},
      {menuProcessing[21], "22IPPS 7? 2Mono"},
      // the master page's kernel menu shortens "harm" from the 11th entry on
      {menuKernels[9], "10 (9th harm)"},
      {menuKernels[10], "11 (10th hrm)"},
      // the kernel selector: padding up to entry 9, none from 10 on, "13rd"
      {menuKernelSelect[1], "1 Clean "},
      {menuKernelSelect[9], "9 (8th) "},
      {menuKernelSelect[10], "10 (9th)"},
      {menuKernelSelect[11], "11(10th)"},
      {menuKernelSelect[14], "14(13rd)"},
      // follower types: trailing blanks and letters in place of blanks
      {menuFollowerType[8], "TRMS 17"},
      {menuFollowerType[9], "OFF    "},
      {menuFollowerType[30], "RMS M  "},
      {menuFollowerType[47], "J Peak "},
      {menuFollowerType[50], "EPeakM4"},
      // smoothing curves: a blank before one digit, none before two
      {menuSmoothCurve[9], "POW 9"},
      {menuSmoothCurve[10], "POW10"},
      {menuSmoothCurve[20], "EXP"},
      {menuSmoothCurve[21], "LINDB"},
      // the buffer menu covers 2^7 to 2^13
      {menuDspBuffer[3], "1024"},
      {menuBankRange[8], "900..999"},
  };
  for (const Entry& e : entries) EXPECT_EQ(text(e.s), e.text);
}
