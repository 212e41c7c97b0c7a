#include "engine/platform/Settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "engine/platform/Files.h"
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

TEST(Settings, FilesThatAreNotSmallRegularFilesAreRefused) {
  // Table: a FIFO with no writer (would block a plain open), an endless
  // device (would grow the reader without bound), a folder, and a file above
  // the size cap whose first line holds the value.
  TempDir t;
  ASSERT_EQ(::mkfifo((t / "fifo.ini").c_str(), 0600), 0);
  t.put("big.ini", "[K]\nV=found\n" + std::string(plat::kSmallFileCap, '#'));
  t.put("sub/x", "");
  struct Case {
    const char* label;
    std::string path;
    const char* problem;
  };
  const Case cases[] = {
      {"fifo", t / "fifo.ini", "not a regular file"},
      {"device", "/dev/zero", "not a regular file"},
      {"folder", t / "sub", "not a regular file"},
      {"oversized", t / "big.ini", "larger than"},
  };
  for (const Case& c : cases) {
    plat::setSettingsFile(c.path);
    std::string problem;
    EXPECT_EQ(plat::readSetting("K", "V", &problem), "0") << c.label;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.label << ": " << problem;
    EXPECT_NE(problem.find(c.path), std::string::npos) << c.label << ": " << problem;
  }
  // At the cap the file is read; a missing file is no problem to report.
  t.put("cap.ini", "[K]\nV=found\n" + std::string(plat::kSmallFileCap - 12, '#'));
  plat::setSettingsFile(t / "cap.ini");
  std::string problem;
  EXPECT_EQ(plat::readSetting("K", "V", &problem), "found");
  plat::setSettingsFile(t / "missing.ini");
  EXPECT_EQ(plat::readSetting("K", "V", &problem), "0");
  EXPECT_EQ(problem, "");
  plat::setSettingsFile("");
}

TEST(Settings, AFileAnotherUserCouldChangeIsRefused) {
  // Table: the settings file as a link, with permissions that let users other
  // than its owner write it, and the private forms that are read.
  TempDir t;
  t.put("real.ini", "[K]\nV=found\n");
  ::chmod((t / "real.ini").c_str(), 0600);
  ASSERT_EQ(::symlink((t / "real.ini").c_str(), (t / "link.ini").c_str()), 0);
  struct Case {
    const char* label;
    std::string path;
    mode_t mode;          // given to the file itself (0: left alone)
    const char* problem;  // null: the value is read
  };
  const Case cases[] = {
      {"owner only", t / "a.ini", 0600, nullptr},
      {"readable by all", t / "b.ini", 0644, nullptr},
      {"read-only", t / "c.ini", 0400, nullptr},
      {"writable by all", t / "d.ini", 0666, "writable by other users"},
      {"writable by the group", t / "e.ini", 0664, "writable by other users"},
      {"writable by others only", t / "f.ini", 0602, "writable by other users"},
      {"a link to a private file", t / "link.ini", 0, "symbolic link"},
  };
  for (const Case& c : cases) {
    if (c.mode != 0) {
      t.put(c.path.substr(t.path().size() + 1), "[K]\nV=found\n");
      ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0) << c.label;
    }
    plat::setSettingsFile(c.path);
    std::string problem;
    const std::string v = plat::readSetting("K", "V", &problem);
    if (c.problem == nullptr) {
      EXPECT_EQ(v, "found") << c.label;
      EXPECT_EQ(problem, "") << c.label;
    } else {
      EXPECT_EQ(v, "0") << c.label << ": the default is used";
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.label << ": " << problem;
      EXPECT_NE(problem.find(c.path), std::string::npos) << c.label << ": " << problem;
    }
  }
  plat::setSettingsFile("");
}
