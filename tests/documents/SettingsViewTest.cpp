// Processor settings view: section choice, single settings, key lists and
// name-to-value maps.
#include <gtest/gtest.h>

#include <string>

#include "engine/documents/CoreXset.h"
#include "engine/runtime/CoreAnsx.h"

namespace {

std::string str(const CoreStrg& s) { return s.text(); }

}  // namespace

TEST(SettingsView, ReadsSettingsOfTheNamedSection) {
  const CoreXset view(CoreStrg("<X><GAIN>9</GAIN></X><CONTENT><GAIN> 0.5 </GAIN><ZERO>0</ZERO><NONE></NONE></CONTENT>"),
                      CoreStrg("CONTENT"));
  struct Case {
    const char* key;
    const char* want;
  };
  const Case cases[] = {
      {"GAIN", "0.5"}, {"gain", "0.5"}, {" Gain ", "0.5"},  // lookups normalise
      {"FREQ", "NULL"},                                    // missing
      {"ZERO", "0"},                                       // a read 0 is a value
      {"NONE", ""},                                        // an empty element has an empty value
  };
  for (const Case& c : cases) EXPECT_EQ(str(view.gets(CoreStrg(c.key))), c.want) << c.key;
}

TEST(SettingsView, SectionChoice) {
  // Empty section name: the last top-level node named like the first one.
  const CoreXset first(CoreStrg("<A><V>1</V></A><B><V>2</V></B><A><V>3</V></A>"), CoreStrg(""));
  EXPECT_EQ(str(first.gets(CoreStrg("V"))), "3");
  // The last section of the given name.
  const CoreXset last(CoreStrg("<CONTENT><V>1</V></CONTENT><CONTENT><V>2</V></CONTENT>"), CoreStrg("CONTENT"));
  EXPECT_EQ(str(last.gets(CoreStrg("V"))), "2");

  const char* sectionless[][2] = {{"0", "CONTENT"}, {"<OTHER><V>1</V></OTHER>", "CONTENT"}, {"", ""}};
  for (const auto& c : sectionless) {
    const CoreXset view{CoreStrg(c[0]), CoreStrg(c[1])};
    EXPECT_EQ(view.section(), nullptr) << c[0];
    EXPECT_EQ(str(view.gets(CoreStrg("V"))), "0") << c[0];
    CoreBarr<CoreStrg> names;
    view.keysw(CoreStrg(""), names);
    EXPECT_EQ(names.count(), 0u);
  }
  EXPECT_THROW(CoreXset(CoreStrg("<A></A></A>"), CoreStrg("")), CoreAnsx);
}

TEST(SettingsView, KeyListsAndMaps) {
  const CoreXset view(
      CoreStrg("<CONTENT><BAND1>1</BAND1><GAIN>2</GAIN><BAND2>3</BAND2><XBAND>4</XBAND><band3>5</band3>"
               "<BAND1>6</BAND1></CONTENT>"),
      CoreStrg("CONTENT"));
  CoreBarr<CoreStrg> names;
  names.at(0) = CoreStrg("KEPT");
  view.keysw(CoreStrg("BAND"), names);
  const char* want[] = {"KEPT", "BAND1", "BAND2", "XBAND", "BAND1"};
  ASSERT_EQ(names.count(), 5u);
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(str(names.at(i)), want[i]);

  CoreBarr<CoreStrg> all;
  view.keysw(CoreStrg(""), all);
  EXPECT_EQ(all.count(), 6u);

  CoreList<nmtext> map;
  view.readm(CoreStrg("BAND"), map);
  ASSERT_EQ(map.count(), 4);
  const char* items[][2] = {{"BAND1", "6"}, {"BAND1", "6"}, {"BAND2", "3"}, {"XBAND", "4"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(str(map.at(i)->name), items[i][0]);
    EXPECT_EQ(str(map.at(i)->value), items[i][1]);  // equal names read the last one
  }
}
