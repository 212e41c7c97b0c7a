#include "engine/vocabulary/DescramblerKey.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/platform/Settings.h"
#include "engine/vocabulary/Vocabulary.h"
#include "tests/support/TempDir.h"

namespace {

// A settings file of the test's own, read instead of the installation's
// while the object lives.
class SettingsFixture {
 public:
  SettingsFixture() { plat::setSettingsFile(dir_ / "settings.ini"); }
  ~SettingsFixture() { plat::setSettingsFile(""); }
  void write(const std::string& content) const { dir_.put("settings.ini", content); }

 private:
  TempDir dir_;
};

}  // namespace

TEST(DescramblerKey, DefaultIsEightUpperCaseLetters) {
  const std::string key = txtShapeKeyDefault.text();
  ASSERT_EQ(key.size(), 8u);
  for (char c : key) EXPECT_TRUE(c >= 'A' && c <= 'Z');
}

TEST(DescramblerKey, SettingReplacesTheDefaultOnlyWhenWellFormed) {
  SettingsFixture settings;
  const std::string def = txtShapeKeyDefault.text();
  EXPECT_EQ(std::string(descramblerkey().text()), def);  // no settings file
  struct Case {
    const char* file;
    std::string expected;
  };
  const Case cases[] = {
      {"[Software\\Talvon\\Engine]\nShapeLibraryKey=ABCDEFGH\n", "ABCDEFGH"},
      {"[software/talvon/engine]\r\nshapelibrarykey = ZYXWVUTS \r\n", "ZYXWVUTS"},  // case-blind names, blanks
      {"[Software\\Talvon\\Engine]\nOther=ABCDEFGH\n", def},                     // the file names no key
      {"[Software\\Talvon]\nShapeLibraryKey=ABCDEFGH\n", def},                   // another key path
      {"[Software\\Talvon\\Engine]\nShapeLibraryKey=abcdefgh\n", def},           // lower case
      {"[Software\\Talvon\\Engine]\nShapeLibraryKey=ABCDEFG\n", def},            // seven letters
      {"[Software\\Talvon\\Engine]\nShapeLibraryKey=ABCDEFGHI\n", def},          // nine letters
      {"[Software\\Talvon\\Engine]\nShapeLibraryKey=ABCD EFG\n", def},           // a blank inside
      {"[Software\\Talvon\\Engine]\nShapeLibraryKey=ABCDEFG1\n", def},           // a digit
      {"[Software\\Talvon\\Engine]\nShapeLibraryKey=\n", def},                   // empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    settings.write(c.file);
    const CoreStrg key = descramblerkey();
    EXPECT_EQ(std::string(key.text()), c.expected) << c.file;
    EXPECT_TRUE(key.txtmode());
  }
  // the default constant itself is left as it was
  EXPECT_EQ(std::string(txtShapeKeyDefault.text()), def);
}
