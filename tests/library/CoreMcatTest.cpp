// Module catalogue: building from description files, keys and lookups.
#include <gtest/gtest.h>

#include <string>

#include "engine/library/CoreMcat.h"
#include "tests/support/TempDir.h"

namespace {

struct Found {
  bool ok;
  std::string file, category, datasub;
};

Found find(CoreMcat& m, const char* name) {
  CoreStrg f("untouched"), c("untouched"), d("untouched");
  const bool ok = m.path(CoreStrg(name), f, c, d);
  return {ok, f.text(), c.text(), d.text()};
}

}  // namespace

TEST(CoreMcat, KeyDropsSlashesAndBackslashes) {
  struct Row {
    const char* in;
    const char* want;
  } rows[] = {{"A/B\\C", "ABC"}, {"//x\\\\", "x"}, {"plain", "plain"}, {"", ""}};
  for (const Row& r : rows) EXPECT_EQ(std::string(mcatkey(CoreStrg(r.in)).text()), r.want) << r.in;
}

TEST(CoreMcat, CataloguesTheFirstDefinitionOfEachName) {
  TempDir dir;
  // Names are listed in whatever order the system gives; each name is
  // defined by exactly one readable file except the deliberate duplicates,
  // which are told apart below by what they hold.
  dir.put("Modules/amp.xml",
          "<MODULE><NAME>AB</NAME><DATASUBPATH>Mods/Amp/</DATASUBPATH><CATEGORY>Dyn</CATEGORY></MODULE>");
  dir.put("Modules/noname.xml", "<MODULE><CATEGORY>X</CATEGORY></MODULE>");
  dir.put("Modules/slash.xml", "<MODULE><NAME>S/T</NAME></MODULE>");
  dir.put("Modules/none.xml", "<OTHER><NAME>Q</NAME></OTHER>");
  dir.put("Modules/bad.xml", "<MODULE><NAME>B</NAME></MODULE></MODULE>");
  dir.put("Modules/json.XML", "{\"MODULE\":{\"NAME\":\"J\",\"DATASUBPATH\":\"Mods/J/\"}}");
  dir.put("Modules/notxml.txt", "<MODULE><NAME>T</NAME></MODULE>");
  CoreMcat m(CoreStrg((dir.path() + "/").c_str()), CoreStrg("Modules/"));
  EXPECT_EQ(std::string(m.folder().text()), dir.path() + "/");
  EXPECT_EQ(m.count(), 4);  // AB, NULL, S/T, J

  const Found ab = find(m, "A/B");
  EXPECT_TRUE(ab.ok);
  EXPECT_EQ(ab.file, "amp.xml");
  EXPECT_EQ(ab.category, "Dyn");
  EXPECT_EQ(ab.datasub, "Mods/Amp/");
  const Found null = find(m, "NULL");
  EXPECT_TRUE(null.ok);
  EXPECT_EQ(null.datasub, "NULL");
  EXPECT_EQ(null.category, "X");
  EXPECT_TRUE(find(m, "J").ok);
  // Stored as read, looked up by key: a NAME with a slash is never found.
  const Found st = find(m, "S/T");
  EXPECT_FALSE(st.ok);
  EXPECT_EQ(st.file, "untouched");
  EXPECT_FALSE(find(m, "B").ok);
  EXPECT_FALSE(find(m, "Q").ok);
  EXPECT_FALSE(find(m, "T").ok);

  // Catalogue order is name order.
  CoreStrg n, d;
  std::string order;
  for (int32_t i = 0; m.modat(i, n, d); ++i) order += std::string(n.text()) + ",";
  EXPECT_EQ(order, "AB,J,NULL,S/T,");
  EXPECT_FALSE(m.modat(-1, n, d));
}

TEST(CoreMcat, TheFirstFileWinsARepeatedName) {
  TempDir dir;
  dir.put("Modules/a.xml", "<MODULE><NAME>M</NAME><CATEGORY>first</CATEGORY></MODULE>");
  CoreMcat one(CoreStrg((dir.path() + "/").c_str()), CoreStrg("Modules/"));
  // A second file read later defines the name again and changes nothing;
  // further files without NAME add nothing after the first "NULL".
  dir.put("Modules/b.xml", "<MODULE><NAME>M</NAME><CATEGORY>second</CATEGORY></MODULE>");
  one.rdmod(CoreStrg((dir / "Modules/b.xml").c_str()));
  one.rdmod(CoreStrg(dir.put("n1.xml", "<MODULE><CATEGORY>n1</CATEGORY></MODULE>").c_str()));
  one.rdmod(CoreStrg(dir.put("n2.xml", "<MODULE><CATEGORY>n2</CATEGORY></MODULE>").c_str()));
  EXPECT_EQ(one.count(), 2);
  EXPECT_EQ(find(one, "M").category, "first");
  EXPECT_EQ(find(one, "NULL").category, "n1");
}

TEST(CoreMcat, NoModuleFolderGivesAnEmptyCatalogue) {
  TempDir dir;
  dir.put("Modules/a.xml", "<MODULE><NAME>M</NAME></MODULE>");
  CoreMcat none(CoreStrg((dir.path() + "/").c_str()), CoreStrg(""));
  EXPECT_EQ(none.count(), 0);
  EXPECT_EQ(std::string(none.folder().text()), "");
  EXPECT_FALSE(find(none, "M").ok);
  CoreMcat missing(CoreStrg((dir.path() + "/").c_str()), CoreStrg("Nowhere/"));
  EXPECT_EQ(missing.count(), 0);
}
