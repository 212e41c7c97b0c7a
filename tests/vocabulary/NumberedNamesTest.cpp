// Keywords that readers use as name prefixes: a reader appends the item's
// decimal number, counted from 1, with no separator ("RATELFO" and 2 give
// "RATELFO2"). The joined names must come out as the documents spell them,
// and must not coincide with a keyword of their own.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

#include "engine/vocabulary/Vocabulary.h"

namespace {

CoreStrg numbered(const CoreStrg& prefix, int n) { return prefix + CoreStrg(n); }

// Every prefix that the program object, the program loader and the skin
// reader number, with the highest number the documents use (0: open-ended,
// checked up to 99).
struct Prefix {
  const CoreStrg& s;
  int highest;
};
const Prefix prefixes[] = {
    {kwLFO, 0},    {kwRATELFO, 0}, {kwFUN, 0},      {kwRAWFUN, 0},   {kwENV, 0},       {kwEVF, 0},
    {kwEAT, 0},    {kwERT, 0},     {kwECT, 0},      {kwDNM, 0},      {kwPRM_Modulation, 0},
    {kwRAW, 0},    {kwH, 0},       {kwA_2, 0},      {kwPLAIN, 2},    {kwPLAINKEY, 2},  {kwCONST, 48},
    {kwCONSTSTRING, 24},           {kwBLENDER, 12}, {kwTMS, 1},      {kwENABLEDIRECTMIX, 0},
    {kwENABLETYPEMIX, 0},          {kwENABLEMENUMIX, 0},             {kwENABLEBITMAPMIX, 0},
    {kwENABLEGROUPMIX, 0},         {kwSLOPEMIX, 0}, {kwADDON, 0},    {kwSLIDER, 0},    {kwQUANTIZED, 0},
    {kwPADXY, 0},  {kwBUTTON, 0},  {kwIFACE, 0},    {kwBITMAP, 0},   {kwMETER, 0},     {kwSCREW, 0},
    {kwLED, 0},    {kwLED_2, 0},   {kwEVFSCOPE, 0}, {kwXYSCOPE, 0},  {kwEQSCOPE, 0},   {kwMETERSCOPE, 0},
    {kwMIX, 0},    {kwITEM_Library, 0},             {kwROUTING, 0},  {kwEXTERNAL, 0},
};

}  // namespace

TEST(NumberedNames, PrefixAndNumberJoinWithoutSeparator) {
  struct Case {
    const CoreStrg& prefix;
    int n;
    const char* name;
  };
  const Case cases[] = {
      {kwRATELFO, 2, "RATELFO2"},  // the rate source of LFO 2
      {kwEVF, 3, "EVF3"},          // follower 3 and its three further sources
      {kwEAT, 3, "EAT3"},
      {kwERT, 3, "ERT3"},
      {kwECT, 3, "ECT3"},
      {kwLFO, 1, "LFO1"},          // counting starts at 1
      {kwPRM_Modulation, 16, "PRM16"},
      {kwA_2, 1, "A1"},
      {kwH, 2, "H2"},
      {kwCONST, 48, "CONST48"},    // the highest numbers the loader reads
      {kwCONSTSTRING, 24, "CONSTSTRING24"},
      {kwBLENDER, 12, "BLENDER12"},
      {kwTMS, 1, "TMS1"},
      {kwPLAINKEY, 2, "PLAINKEY2"},
      {kwLED, 1, "LED1"},          // both LED constants give the skin's numbered LEDs
      {kwLED_2, 3, "LED3"},
      {kwENABLEGROUPMIX, 10, "ENABLEGROUPMIX10"},
  };
  for (const Case& c : cases) EXPECT_STREQ(numbered(c.prefix, c.n).text(), c.name) << c.prefix.text() << " " << c.n;
}

TEST(NumberedNames, JoinedNamesAgreeWithTheListedTexts) {
  // The display's mix column heads ("MIX" and 1 to 8) are the entries of the
  // parameter page's mix menu.
  for (int n = 1; n <= 8; ++n) {
    EXPECT_TRUE(numbered(lblMix, n) == menuAssignMix[n]) << n;
    EXPECT_TRUE(numbered(kwMIX, n) == menuAssignMix[n]) << n;
  }
  // The master configuration lists the ninth and tenth mixes as keys.
  EXPECT_TRUE(numbered(kwMIX, 9) == kwMIX9);
  EXPECT_TRUE(numbered(kwMIX_ProcessorMore, 10) == kwMIX10);
}

TEST(NumberedNames, NoNumberedNameIsAKeywordOfItsOwn) {
  // Keywords that end in a digit ("OUTPUT2", "FONT1", "GRADIENTCOLOR2",
  // "TIMESTRETCHF1") are keys of their own; no prefix may produce one of
  // them, or a reader would take the key for a numbered item. Only the
  // master's "MIX9" and "MIX10" are the numbered mixes by design.
  // The literals as one table: inserting them statement by statement makes a
  // function so large that the optimiser takes over a minute on it.
  static const char* const literals[] = {
#define TV_TEXT(group, ident, literal) literal,
#include "engine/vocabulary/Vocabulary.inc"
  };
  const std::set<std::string> keywords(std::begin(literals), std::end(literals));
  const std::set<std::string> intended = {"MIX9", "MIX10"};
  for (const Prefix& p : prefixes) {
    const int highest = p.highest > 0 ? p.highest : 99;
    for (int n = 1; n <= highest; ++n) {
      const std::string name = numbered(p.s, n).text();
      if (intended.count(name)) continue;
      EXPECT_EQ(keywords.count(name), 0u) << p.s.text() << " " << n;
    }
  }
}
