#include "engine/platform/Settings.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TempDir.h"

namespace {

// Points the settings store at a file of the test and back at the default
// location afterwards.
class SettingsFile {
 public:
  SettingsFile(const TempDir& t, const std::string& content) {
    t.put("settings.ini", content);
    plat::setSettingsFile(t / "settings.ini");
  }
  ~SettingsFile() { plat::setSettingsFile(""); }
};

}  // namespace

TEST(Settings, ValuesAreFoundByKeyAndNameInAnyCase) {
  TempDir t;
  SettingsFile s(t,
                 "# installation values\r\n"
                 "[Software\\Talvon\\Engine]\r\n"
                 "DataPath=/opt/talvon/data/\r\n"
                 "  Spaced Name  = value with blanks \r\n"
                 "@=the unnamed value\r\n"
                 "Formula=a=b\r\n"
                 "DataPath=second, ignored\r\n"
                 "; another comment\n"
                 "[Other]\n"
                 "DataPath=elsewhere\n"
                 "Empty=\n"
                 "Last=no line feed");
  struct Case {
    const char* key;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"Software\\Talvon\\Engine", "DataPath", "/opt/talvon/data/"},
      {"SOFTWARE/TALVON/ENGINE", "datapath", "/opt/talvon/data/"},  // case and separator blind
      {"\\Software\\Talvon\\Engine\\", "DataPath", "/opt/talvon/data/"},
      {"Software\\Talvon\\Engine", "spaced name", " value with blanks "},
      {"Software\\Talvon\\Engine", "", "the unnamed value"},
      {"Software\\Talvon\\Engine", "@", "the unnamed value"},
      {"Software\\Talvon\\Engine", "Formula", "a=b"},
      {"Other", "DataPath", "elsewhere"},
      {"Other", "Empty", ""},
      {"Other", "Last", "no line feed"},
      {"Software\\Talvon\\Engine", "Missing", "0"},
      {"Software\\Talvon", "DataPath", "0"},  // keys are whole paths, not prefixes
      {"Missing", "DataPath", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::readSetting(c.key, c.name), c.expected) << c.key << " " << c.name;
}

TEST(Settings, MissingFileReadsZeroAndTheLocationCanBeSet) {
  TempDir t;
  plat::setSettingsFile(t / "none.ini");
  EXPECT_EQ(plat::settingsFile(), t / "none.ini");
  EXPECT_EQ(plat::readSetting("Any", "Value"), "0");
  plat::setSettingsFile("");
  EXPECT_NE(plat::settingsFile(), t / "none.ini");
  EXPECT_NE(plat::settingsFile().find("talvon/settings.ini"), std::string::npos);
}
