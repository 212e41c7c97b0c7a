// Data-entry checks of the keyword and front-panel groups of the vocabulary:
// how many constants each group holds, that the groups are built in one run
// each and in order, that equal texts exist only where they are meant to, and
// that keywords which differ by a digit, a letter or an escape stay apart.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/vocabulary/Vocabulary.h"

namespace {

// One definition of Vocabulary.inc, in build order: a single constant (literal
// or computed) or an array with its element count.
struct Definition {
  const char* group;
  const char* name;
  const CoreStrg* first;  // the constant, or element 0 of the array
  int count;              // 1 for a single constant
  bool array;
};
const Definition definitions[] = {
#define TV_TEXT(group, ident, literal) {#group, #ident, &ident, 1, false},
#define TV_COMPUTED(group, ident, expr) {#group, #ident, &ident, 1, false},
#define TV_ARRAY_BEGIN(group, ident, count) {#group, #ident, &ident[0], count, true},
#include "engine/vocabulary/Vocabulary.inc"
};

// The groups of front-panel texts, document tokens and keywords. The three
// groups built before them (identity, encoding, messages) are checked only
// for their place in the build order here.
bool keywordGroup(const std::string& g) {
  static const char* const groups[] = {"panel_main", "panel_edit", "doctokens", "program",      "modulation",
                                       "processor",  "library",    "master",    "skin",         "program_more",
                                       "processor_more"};
  for (const char* k : groups)
    if (g == k) return true;
  return false;
}

std::string textVocabularyGroups(const CoreStrg& s) { return std::string(s.text(), static_cast<std::size_t>(s.size())); }

}  // namespace

TEST(VocabularyGroups, EachGroupHoldsTheCountedConstants) {
  struct Count {
    const char* group;
    int singles;
    int arrays;
    int elements;
  };
  // Counted by hand from the reference lists; a shared constant (a label
  // that two pages show, a keyword that a later list only mentions again) is
  // counted where it is first defined.
  const Count expected[] = {
      // 7 unit suffixes, 9 status texts, 3 program-page labels, 21 master
      // labels, 3 MIDI heads and the empty line start, 9 disk figures and
      // selectors, 6 kernel-page labels (its title is the master's
      // "KERNELS"), 5 about lines; 12 menus (the processing menu serves both
      // OPT fields): 2+9+5+26+20+2+2+2+7+5+10+21 entries.
      {"panel_main", 64, 12, 111},
      // memory 8 (with "0" and "<empty>"), LFO 7, global 13 and "MIX",
      // function 4, follower 13, envelope 18 (12 stage labels with three
      // pairs, "JOIN"), dynamics 7 (its own "Curve:"), list 3 (with
      // "UNDEFINED"), parameter 9 ("A:", "B:", "FUN:" are the function
      // page's); 9 menus: 8+2+32+58+4+10+2+10+9 entries.
      {"panel_edit", 83, 9, 135},
      // 9 markup tokens, two "ROOT", two further empty texts, 5 skin
      // defaults, the shape key, 13 source names.
      {"doctokens", 32, 0, 0},
      // header 9 and "PROGRAMLAZY", 32 program-wide values, 23 kernel
      // options, 32 element-tree keys ("PROGRAMRATE" again not counted), 5
      // master keys not listed before.
      {"program", 102, 0, 0},
      // LFO 8, function 12 (the second "A"), envelope 14, follower 19 and
      // EAT/ERT/ECT, dynamics 6, parameter 3 (its own "PRM") and 8 labels;
      // keys of the program document that these sections reuse are not
      // counted again.
      {"modulation", 73, 0, 0},
      // 13+5+14+5+3+1+15 keys read only by processors.
      {"processor", 56, 0, 0},
      // one per table row
      {"library", 30, 0, 0},
      // the 232 keys the list states, and 7 further keywords of the engine
      // instance
      {"master", 239, 0, 0},
      // stated: 188 constants
      {"skin", 188, 0, 0},
      // stated: 99 constants
      {"program_more", 99, 0, 0},
      // one per table row
      {"processor_more", 37, 0, 0},
  };
  for (const Count& e : expected) {
    int singles = 0, arrays = 0, elements = 0;
    for (const Definition& d : definitions) {
      if (std::strcmp(d.group, e.group) != 0) continue;
      if (d.array) {
        ++arrays;
        elements += d.count;
      } else {
        ++singles;
      }
    }
    EXPECT_EQ(singles, e.singles) << e.group;
    EXPECT_EQ(arrays, e.arrays) << e.group;
    EXPECT_EQ(elements, e.elements) << e.group;
  }
}

TEST(VocabularyGroups, GroupsAreBuiltInOneRunEachAndInOrder) {
  const std::vector<std::string> order = {"identity", "encoding",  "messages", "panel_main",   "panel_edit",
                                          "doctokens", "program",  "modulation", "processor",  "library",
                                          "master",    "skin",     "program_more", "processor_more"};
  std::vector<std::string> runs;
  for (const Definition& d : definitions)
    if (runs.empty() || runs.back() != d.group) runs.push_back(d.group);
  EXPECT_EQ(runs, order);

  // The first and last text of each list: a row moved out of place or lost
  // at either end shows here.
  struct Ends {
    const char* group;
    const char* first;
    const char* last;
  };
  const Ends ends[] = {
      {"panel_main", " ms", nullptr},  // the about lines at its end are our own
      {"panel_edit", "BANK:", "MIX8"},
      {"doctokens", "<", "PRM"},
      {"program", "PROGRAM", "GAINDRYTRIMOUTCOMPENSATION"},
      {"modulation", "LFO", "BARMAXVALUE"},
      {"processor", "DATTACK", "SMOOTHGRACE"},
      {"library", "SETUP", "PERSISTENT"},
      {"master", "MASTER", "PLAYERINIT"},
      {"skin", "SEQUENCENOT", "SIZEDOWN"},
      {"program_more", "FORCEPEAK", "SSCOPERATE"},
      {"processor_more", "DLSETUP", "ADAA"},
  };
  for (const Ends& e : ends) {
    const Definition* first = nullptr;
    const Definition* last = nullptr;
    for (const Definition& d : definitions) {
      if (std::strcmp(d.group, e.group) != 0) continue;
      if (!first) first = &d;
      last = &d;
    }
    ASSERT_NE(first, nullptr) << e.group;
    EXPECT_STREQ(first->first->text(), e.first) << e.group;
    if (e.last) {
      EXPECT_STREQ(last->first[last->count - 1].text(), e.last) << e.group;
    }
  }
  // The 232nd key of the master list closes the configuration reader's keys.
  EXPECT_STREQ(kwKAVROINITPOS.text(), "KAVROINITPOS");
  int masterIndex = 0;
  for (const Definition& d : definitions) {
    if (std::strcmp(d.group, "master") != 0) continue;
    ++masterIndex;
    if (d.first == &kwKAVROINITPOS) break;
  }
  EXPECT_EQ(masterIndex, 232);
}

TEST(VocabularyGroups, EqualTextsOnlyWhereTheyAreSeparateConstantsByDesign) {
  // Every single constant of these groups whose text another one of them
  // shares, with the number of copies. A row entered twice, or a keyword
  // mistyped into another one, adds a text here or a copy to one of these.
  const std::map<std::string, int> allowed = {
      {"", 7},           // the MIDI line start, the three empty texts of the tokens and the about page's empty lines
      {"ROOT", 2},       // the documents' root and the preset store's
      {"A", 2},          // the function key and the section-name prefix
      {"MIX", 3},        // the program key, the display's column prefix, the processors' key
      {"PRM", 2},        // the source name and the parameter section
      {"MODE", 2},       // the master label and the master key
      {"METERS", 2},     // the master label and the skin key
      {"SKIN", 2},       // the skin default key and the skin keyword
      {"GAININ", 2},     // program and skin
      {"GAINOUT", 2},    // program and skin
      {"VENDOR", 2},     // program and master
      {"VALIDATIONREQUIRED", 2},  // program and library
      {"LED", 2},        // the skin's two LED prefixes
      {"Attack:", 2},    // the envelope page's two columns
      {"Amount:", 2},
      {"AmountSc:", 2},
      {"Curve:", 2},     // the envelope and the dynamics pages
  };
  std::map<std::string, std::vector<std::string>> copies;
  for (const Definition& d : definitions)
    if (!d.array && keywordGroup(d.group)) copies[textVocabularyGroups(*d.first)].push_back(d.name);
  for (const auto& [t, names] : copies) {
    if (names.size() < 2) continue;
    const auto it = allowed.find(t);
    std::string list;
    for (const std::string& n : names) list += n + " ";
    if (it == allowed.end()) {
      ADD_FAILURE() << "\"" << t << "\" is held by " << list;
      continue;
    }
    EXPECT_EQ(static_cast<int>(names.size()), it->second) << "\"" << t << "\" is held by " << list;
  }
  for (const auto& [t, n] : allowed) EXPECT_EQ(static_cast<int>(copies[t].size()), n) << "\"" << t << "\"";
}

TEST(VocabularyGroups, LookAlikeKeywordsStayDistinct) {
  struct Pair {
    const CoreStrg& a;
    const char* textA;
    const CoreStrg& b;
    const char* textB;
  };
  const Pair pairs[] = {
      // a digit at the end or inside
      {kwOUTPUT, "OUTPUT", kwOUTPUT2, "OUTPUT2"},
      {kwSOATHRESHOLD, "SOATHRESHOLD", kwSOATHRESHOLD2, "SOATHRESHOLD2"},
      {kwSUBCATEGORY1, "SUBCATEGORY1", kwSUBCATEGORY2, "SUBCATEGORY2"},
      {kwFONT1, "FONT1", kwFONT2, "FONT2"},
      {kwGRADIENTCOLOR, "GRADIENTCOLOR", kwGRADIENTCOLOR1, "GRADIENTCOLOR1"},
      {kwGRADIENTCOLOR1, "GRADIENTCOLOR1", kwGRADIENTCOLOR2, "GRADIENTCOLOR2"},
      {kwTIMESTRETCHF1, "TIMESTRETCHF1", kwTIMESTRETCHF2, "TIMESTRETCHF2"},
      {kwGAINPADINTRIMSOURCE, "GAINPADINTRIMSOURCE", kwGAINPADINTRIM2SOURCE, "GAINPADINTRIM2SOURCE"},
      {kwGAINPADOUTTRIMSOURCE, "GAINPADOUTTRIMSOURCE", kwGAINPADOUTTRIM2SOURCE, "GAINPADOUTTRIM2SOURCE"},
      {kwHOLDATTACKFACTOR, "HOLDATTACKFACTOR", kwHOLD2ATTACKFACTOR, "HOLD2ATTACKFACTOR"},
      {kwMIX9, "MIX9", kwMIX10, "MIX10"},
      {kwTALVON4, "TALVON4", kwVORSEK4, "VORSEK4"},
      // a longer keyword that starts with a shorter one
      {kwSEQUENCE, "SEQUENCE", kwSEQUENCENOT, "SEQUENCENOT"},
      {kwCACHE, "CACHE", kwCACHEDFILE, "CACHEDFILE"},
      {kwCACHE, "CACHE", kwCACHE2NDLEVEL, "CACHE2NDLEVEL"},
      {kwVECTORSUBPATH, "VECTORSUBPATH", kwVECTORSUBPATHPRIORITARY, "VECTORSUBPATHPRIORITARY"},
      {kwLED, "LED", kwLEDX, "LEDX"},
      {kwLED_2, "LED", kwLEDTOP, "LEDTOP"},
      {kwLEDDB, "LEDDB", kwLEDDBEXACT, "LEDDBEXACT"},
      {kwH, "H", kwHDIM, "HDIM"},
      {kwDL, "DL", kwDLSETUP, "DLSETUP"},
      {kwTRANSFORM, "TRANSFORM", kwCONSTTRANSFORM, "CONSTTRANSFORM"},
      {kwTRANSFORM, "TRANSFORM", kwFILENAMEDOCUMENTTRANSFORM, "FILENAMEDOCUMENTTRANSFORM"},
      {kwTRANSFORM, "TRANSFORM", kwEXTERNALTRANSFORM, "EXTERNALTRANSFORM"},
      {kwTRANSFORM, "TRANSFORM", kwTYPETRANSFORM, "TYPETRANSFORM"},
      // one letter apart
      {kwALTERNATIVESKINNAME, "ALTERNATIVESKINNAME", kwALTERNATESKINNAME, "ALTERNATESKINNAME"},
      {kwHPF, "HPF", kwLPF, "LPF"},
      {kwVF, "VF", kwVT, "VT"},
      {kwGAININ, "GAININ", kwGAINPADIN, "GAINPADIN"},
      // the master's colour is spelled with "OU", the skin's without
      {kwFONTCOLOUR, "FONTCOLOUR", kwCOLORTEXT, "COLORTEXT"},
      {kwLINECOLOR, "LINECOLOR", kwFILLCOLOR, "FILLCOLOR"},
      {kwCOLORBACKGROUND, "COLORBACKGROUND", kwFONTCOLOUR, "FONTCOLOUR"},
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(textVocabularyGroups(p.a), p.textA);
    EXPECT_EQ(textVocabularyGroups(p.b), p.textB);
    EXPECT_FALSE(p.a == p.b) << p.textA << " / " << p.textB;
    EXPECT_FALSE(p.b == p.a) << p.textB << " / " << p.textA;
  }
  // short keys are whole keys of their own
  EXPECT_EQ(textVocabularyGroups(kwMS), "MS");
  EXPECT_EQ(textVocabularyGroups(kwEAR), "EAR");
}

TEST(VocabularyGroups, BlanksBackslashesAndQuotesAreKeptExactly) {
  struct Exact {
    const CoreStrg& s;
    const char* text;
    int size;
  };
  const Exact cases[] = {
      {tokBlank, " ", 1},
      {tokEmpty, "", 0},
      {lblMidiLineStart, "", 0},
      {tokEscapedBackslash, "\\\\", 2},
      {txtSkinFolderSeparator, "\\", 1},
      {tokQuoteColon, "\":", 2},
      {tokCommentOpen, "<!--", 4},
      {tokCommentClose, "-->", 3},
      {unitMs, " ms", 3},
      {unitTimes, " times", 6},
      {unitPercent, " %", 2},
      {statSaving, "SAVING...", 9},
      {lblStarGuiRate, "*GUI RATE", 9},
      {lblIOBal, "I/O Bal:", 8},
      {lblDB, "(dB)", 4},
      {lblEmptySlot, "<empty>", 7},
      {txtSkinNameDefault, "Talvon Classic", 14},
  };
  for (const Exact& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.s.size(), c.size) << c.text;
    EXPECT_EQ(textVocabularyGroups(c.s), c.text);
  }
}

TEST(VocabularyGroups, LongestKeysFollowTheCapacityRule) {
  EXPECT_STREQ(kwORIGINALALTERNATIVEFILENAME.text(), "ORIGINALALTERNATIVEFILENAME");
  EXPECT_EQ(kwORIGINALALTERNATIVEFILENAME.len(), 28);
  EXPECT_EQ(kwORIGINALALTERNATIVEFILENAME.cap(), 32);
  EXPECT_STREQ(kwCACHE2NDLEVELCOMPACTIONTHRESHOLD.text(), "CACHE2NDLEVELCOMPACTIONTHRESHOLD");
  EXPECT_EQ(kwCACHE2NDLEVELCOMPACTIONTHRESHOLD.len(), 33);
  EXPECT_EQ(kwCACHE2NDLEVELCOMPACTIONTHRESHOLD.cap(), 40);
}

TEST(VocabularyGroups, KeywordsAreUpperCaseLettersAndDigits) {
  // Readers compare against names that the document layer has upper-cased,
  // so a keyword with a lower-case letter or a blank could never match.
  for (const Definition& d : definitions) {
    const std::string g = d.group;
    if (d.array || !keywordGroup(g) || g == "panel_main" || g == "panel_edit" || g == "doctokens") continue;
    const std::string t = textVocabularyGroups(*d.first);
    EXPECT_FALSE(t.empty()) << d.name;
    for (char c : t) EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << d.name << " \"" << t << "\"";
  }
}
