// Dictionary of display texts: loading rules and lookups.
#include <gtest/gtest.h>

#include <string>

#include "engine/library/CoreDict.h"
#include "tests/support/TempDir.h"

namespace {

// A lookup that finds nothing answers with the key, so a miss shows up as the key's own text.
std::string look(CoreDict& d, const char* g, const char* k) { return d.lookp(CoreStrg(g), CoreStrg(k)).text(); }

// The odd spellings are deliberate input: spaces and lower case in names, a key given twice, a
// group that appears again later, and texts that are empty, blank or 0.
const char* const kDoc =
    "<DICTIONARY>"
    "< category ><EQ>Equaliser</EQ><ZRO>0</ZRO><EMP></EMP><BLK>   </BLK>"
    "<dly> Delays </dly><DLY>Second</DLY><0>zero</0><BARE></BARE></ category >"
    "<LABELS><LST>List</LST></LABELS>"
    "<CATEGORY><REV>Reverbs</REV><EQ>Late</EQ></CATEGORY>"
    "</DICTIONARY>";

}  // namespace

TEST(CoreDict, LookupsFollowTheLoadingRules) {
  TempDir dir;
  CoreDict d(CoreStrg(dir.put("dict.xml", kDoc).c_str()));
  ASSERT_TRUE(d.loaded());
  // Where want equals key, the row expects a miss. For "eq" a lookup that normalised its key would
  // find "Equaliser" instead, so the row tells the two apart.
  struct Row {
    const char* label;
    const char* group;
    const char* key;
    const char* want;
  } rows[] = {
      {"stored text", "CATEGORY", "EQ", "Equaliser"},
      {"text '0' is skipped", "CATEGORY", "ZRO", "ZRO"},
      {"empty text is skipped", "CATEGORY", "EMP", "EMP"},
      {"blank text is skipped", "CATEGORY", "BLK", "BLK"},
      {"key normalised, text trimmed, first wins", "CATEGORY", "DLY", "Delays"},
      {"key '0' answers itself", "CATEGORY", "0", "0"},
      {"second group", "LABELS", "LST", "List"},
      {"repeated group merged", "CATEGORY", "REV", "Reverbs"},
      {"merged group keeps first text", "CATEGORY", "EQ", "Equaliser"},
      {"lookup does not normalise the group", " category ", "EQ", "EQ"},
      {"lookup does not normalise the key", "CATEGORY", "eq", "eq"},
      {"group '0'", "0", "EQ", "EQ"},
      {"unknown group", "OTHER", "EQ", "EQ"},
  };
  for (const Row& r : rows) EXPECT_EQ(look(d, r.group, r.key), r.want) << r.label;
}

TEST(CoreDict, UnreadableDocumentsLeaveItEmpty) {
  TempDir dir;
  // Each text still carries the EQ entry or an outer section, so a loader that kept partial
  // results would be noticed. The malformed one is complete except for one closing tag too many.
  struct Row {
    const char* label;
    const char* text;  // null: no file
  } rows[] = {
      {"missing file", nullptr},
      {"no DICTIONARY section", "<OTHER><CATEGORY><EQ>Eq</EQ></CATEGORY></OTHER>"},
      {"section valued 0", "<DICTIONARY>0</DICTIONARY>"},
      {"malformed", "<DICTIONARY><CATEGORY><EQ>Eq</EQ></CATEGORY></DICTIONARY></DICTIONARY>"},
  };
  for (const Row& r : rows) {
    // none.xml is not created, so that row tests a path without a file; the other rows write d.xml
    // anew.
    const std::string path = r.text != nullptr ? dir.put("d.xml", r.text) : dir / "none.xml";
    CoreDict d(CoreStrg(path.c_str()));
    EXPECT_FALSE(d.loaded()) << r.label;
    // Lookups must keep working on an empty dictionary and answer with the key.
    EXPECT_EQ(look(d, "CATEGORY", "EQ"), "EQ") << r.label;
  }
}

TEST(CoreDict, ReadsTheJsonForm) {
  TempDir dir;
  // Nested objects take the place of nested elements, and the same lookup must give the same text.
  CoreDict d(CoreStrg(dir.put("d.json", "{\"DICTIONARY\":{\"CATEGORY\":{\"EQ\":\"Equaliser\"}}}").c_str()));
  EXPECT_EQ(look(d, "CATEGORY", "EQ"), "Equaliser");
}
