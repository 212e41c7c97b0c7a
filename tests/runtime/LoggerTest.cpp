/*
 * Drives the logger through its free functions and reads back the file they wrote. Binding, level,
 * folder, name and size bound are shared by the whole process, so a test that writes first makes a
 * LogCapture, which binds its own texts and a fresh folder and restores the old binding and level
 * at the end; the size bound is restored by a guard of its own. The checks cover the form of a
 * line, the settings that keep it from being written, the links and permissions around the file,
 * and the change to a new file at the bound.
 */
#include "engine/runtime/Logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/platform/Thread.h"
#include "engine/runtime/LogHook.h"
#include "tests/runtime/LogCapture.h"

namespace {

struct LineCase {
  const char* what;
  int16_t level;                 // log level in force
  std::function<void()> write;   // the call
  const char* line;              // the line text written, null for none
};

}  // namespace

TEST(Logger, LineFormsOverTheLevels) {
  // A message is written when its own level is not above the one in force, which is why level -1
  // still passes with the log at -1. Depth 2 becomes two dashes and a negative depth none. logetag
  // takes no level and behaves like level 1, while logapnd writes its text bare even with the log
  // off.
  const std::vector<LineCase> cases = {
      {"msg at its level", 3, [] { logmsg(CoreStrg("m"), 0, 3); }, ">m<"},
      {"msg above the level", 3, [] { logmsg(CoreStrg("m"), 2, 4); }, nullptr},
      {"msg nested two deep", 3, [] { logmsg(CoreStrg("m"), 2, 2); }, ">--m<"},
      {"msg negative depth", 3, [] { logmsg(CoreStrg("m"), -4, 0); }, ">m<"},
      {"msg with log off", -1, [] { logmsg(CoreStrg("m"), 0, 0); }, nullptr},
      {"msg level -1 with log off", -1, [] { logmsg(CoreStrg("m"), 0, -1); }, ">m<"},
      {"err above the level", 0, [] { logerr(CoreStrg("m"), 1); }, nullptr},
      {"err at its level", 1, [] { logerr(CoreStrg("m"), 1); }, "***ERROR***> m"},
      {"tag at level 0", 0, [] { logetag(CoreStrg("m")); }, nullptr},
      {"tag at level 1", 1, [] { logetag(CoreStrg("m")); }, "***ERROR***>Error in tag m"},
      {"tag at level 7", 7, [] { logetag(CoreStrg("m")); }, "***ERROR***>Error in tag m"},
      {"file above the level", 1, [] { logefile(CoreStrg("m"), 2); }, nullptr},
      {"file at its level", 2, [] { logefile(CoreStrg("m"), 2); }, "***ERROR***>Error in file m"},
      {"append ignores the level", -1, [] { logapnd(CoreStrg("raw")); }, "raw"},
  };
  for (const LineCase& c : cases) {
    // A capture per case gives an empty log, so a line found there comes from this case alone.
    LogCapture cap(c.level);
    c.write();
    std::vector<std::string> lines = cap.lines();
    if (c.line == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.what;
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.what;
      EXPECT_EQ(lines[0], c.line) << c.what;
    }
  }
}

TEST(Logger, EachLineOpensWithProcessAndThreadId) {
  LogCapture cap(0);
  logmsg(CoreStrg("one"), 0, 0);
  logmsg(CoreStrg("two"), 1, 0);
  char open[40];
  std::snprintf(open, sizeof open, "%i-%lu ", static_cast<int>(plat::processId()),
                static_cast<unsigned long>(plat::threadId()));
  // lines() cuts off everything up to the first space, so the ids can only be compared on the raw
  // text.
  std::vector<std::string> raw = cap.raw();
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_EQ(raw[0], std::string(open) + ">one<");
  EXPECT_EQ(raw[1], std::string(open) + ">-two<");
}

TEST(Logger, NothingIsWrittenWhileFolderOrNameIsUnset) {
  struct Case {
    const char* folder;  // null: keep the capture's folder
    const char* name;    // null: keep "test.log"
  };
  const Case cases[] = {{"0", nullptr}, {"", nullptr}, {nullptr, "0"}, {nullptr, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture cap(7);
    if (c.folder) logfold(CoreStrg(c.folder));
    if (c.name) logname(CoreStrg(c.name));
    // Level 0 is well below the 7 in force, so only the unset folder or name can hold these lines
    // back.
    logmsg(CoreStrg("m"), 0, 0);
    logerr(CoreStrg("m"), 0);
    EXPECT_TRUE(cap.lines().empty()) << (c.folder ? c.folder : "-") << "/" << (c.name ? c.name : "-");
    // nor under the path the unset setting would have made
    EXPECT_FALSE(std::ifstream(cap.dir() + "/0").good());
    // Folder and name are joined as they stand, so a "0" taken literally would give "0test.log"
    // and an empty folder "test.log", both in the working directory.
    EXPECT_FALSE(std::ifstream("0test.log").good());
    EXPECT_FALSE(std::ifstream("test.log").good());
  }
}

TEST(Logger, UnboundLoggerWritesNothingAndIgnoresSetters) {
  LogCapture cap(7);
  // logbind hands back the binding it replaces, which the test needs to bind the capture's texts
  // again afterwards.
  const LogTexts* mine = logbind(nullptr);
  logfold(CoreStrg("elsewhere/"));
  logmsg(CoreStrg("m"), 0, 0);
  logbind(mine);
  EXPECT_EQ(std::string(cap.folder.text()), cap.dir() + "/");
  EXPECT_TRUE(cap.lines().empty());
}

TEST(Logger, SettersKeepTheOldTextForAnUnbuiltString) {
  LogCapture cap(0);
  logname(CoreStrg(CoreStrg::Unbuilt{}));
  EXPECT_STREQ(cap.name.text(), "test.log");
}

TEST(Logger, FolderWithoutSeparatorIsGluedToTheName) {
  LogCapture cap(0);
  logfold(CoreStrg((cap.dir() + "/logs").c_str()));
  logname(CoreStrg("RUdezu.log"));
  logmsg(CoreStrg("m"), 0, 0);
  std::vector<std::string> lines = cap.lines(cap.dir() + "/logsRUdezu.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], ">m<");
}

TEST(Logger, FileIsOwnerOnlyAndNeverReachedThroughASymlink) {
  LogCapture cap(0);
  logmsg(CoreStrg("m"), 0, 0);
  struct stat st {};
  ASSERT_EQ(::stat(cap.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);

  const std::string target = cap.dir() + "/target";
  { std::ofstream(target) << "keep\n"; }
  ASSERT_EQ(::symlink(target.c_str(), (cap.dir() + "/link.log").c_str()), 0);
  logname(CoreStrg("link.log"));
  logmsg(CoreStrg("through the link"), 0, 0);
  std::ifstream in(target);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "keep\n");
}

TEST(Logger, ControlCharactersAreEscapedSoAMessageIsOneLine) {
  LogCapture cap(1);
  // The space behind \x7F also ends the hex escape in the source, which would otherwise take the e
  // of "end" as another digit.
  logmsg(CoreStrg("two\nlines\r\tand\x01\x7F end"), 0, 0);
  // Unescaped, the rest of this text would start a line that looks like an entry of process 123.
  logerr(CoreStrg("forged\n123-456 >fake<"), 1);
  EXPECT_EQ(cap.lines(), (std::vector<std::string>{">two\\nlines\\x0D\\x09and\\x01\\x7F end<",
                                                   "***ERROR***> forged\\n123-456 >fake<"}));
}

TEST(Logger, HookReportsBecomeErrorLines) {
  LogCapture cap(1);
  logHook("CoreSema lock taken over");
  loginit(0);
  logHook("not written below level 1");
  std::vector<std::string> lines = cap.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "***ERROR***> CoreSema lock taken over");
}

namespace {

// LimitScope: a log size bound for the life of the object.
class LimitScope {
 public:
  explicit LimitScope(int64_t bytes) : old_(loglimitnow()) { loglimit(bytes); }
  ~LimitScope() { loglimit(old_); }
  LimitScope(const LimitScope&) = delete;
  LimitScope& operator=(const LimitScope&) = delete;

 private:
  int64_t old_;
};

int64_t fileSize(const std::string& path) {
  struct stat st {};
  // lstat measures a link itself and not its target. A missing file gives -1, which also passes
  // the upper checks before the first older file exists.
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace

TEST(Logger, TheFileStaysWithinItsBoundWithOneOlderFileKept) {
  LogCapture cap(0);
  LimitScope bound(kLogLimitMin);
  const std::string older = cap.path() + ".1";
  int rotations = 0;
  int64_t last = 0;
  for (int i = 0; i < 2000; ++i) {
    logmsg(CoreStrg(("line " + std::to_string(i) + std::string(40, '.')).c_str()), 0, 0);
    const int64_t now = fileSize(cap.path());
    ASSERT_LE(now, kLogLimitMin) << "after line " << i;
    ASSERT_LE(fileSize(older), kLogLimitMin) << "after line " << i;
    // The file only grows while lines are added, so a smaller size means that a new one was begun.
    if (now < last) ++rotations;
    last = now;
  }
  EXPECT_GT(rotations, 10);
  // The newest line is in the file, the lines just before the newest file
  // began in the older one, and the older one of those is gone.
  const std::vector<std::string> lines = cap.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), ">line 1999" + std::string(40, '.') + "<");
  const std::vector<std::string> kept = cap.lines(older);
  ASSERT_FALSE(kept.empty());
  const std::string next = kept.back().substr(6, kept.back().find('.') - 6);
  EXPECT_EQ(lines.front(), ">line " + std::to_string(std::stoi(next) + 1) + std::string(40, '.') + "<");

  // A line longer than the bound is cut to it.
  logmsg(CoreStrg(std::string(3 * kLogLimitMin, 'x').c_str()), 0, 0);
  EXPECT_EQ(fileSize(cap.path()), kLogLimitMin);
  // The newline takes the last byte of the bound and getline drops it, hence one less.
  EXPECT_EQ(cap.raw().back().size(), static_cast<size_t>(kLogLimitMin - 1));
}

TEST(Logger, SmallerBoundsThanTheLeastAreRaised) {
  LimitScope bound(0);
  EXPECT_EQ(loglimitnow(), kLogLimitMin);
  loglimit(-5);
  EXPECT_EQ(loglimitnow(), kLogLimitMin);
  loglimit(kLogLimitDefault);
  EXPECT_EQ(loglimitnow(), int64_t{1} << 20);
}

TEST(Logger, LinksAndOpenPermissionsAroundTheLogAreRefusedOrMended) {
  // Table: what is at the log's folder, its file or its older file before a
  // line is written; whether the line reaches the log; the log's mode after;
  // and a file outside the log that must keep its content.
  struct Case {
    const char* what;
    std::function<void(const std::string& dir, const std::string& outside)> prepare;
    const char* folder;  // the log folder below the capture's own ("" for its own)
    bool written;
    mode_t mode;         // the log's permissions after the line (when written)
  };
  // The mode is set after the stream is closed because the mode of a newly created file is
  // narrowed by the umask.
  auto put = [](const std::string& path, const std::string& text, mode_t mode) {
    { std::ofstream(path) << text; }
    ::chmod(path.c_str(), mode);
  };
  const std::vector<Case> cases = {
      {"a new log is owner-only", [](const std::string&, const std::string&) {}, "", true, 0600},
      {"an existing open log becomes owner-only",
       [&](const std::string& d, const std::string&) { put(d + "/test.log", "old\n", 0666); }, "", true, 0600},
      {"an existing log readable by the group becomes owner-only",
       [&](const std::string& d, const std::string&) { put(d + "/test.log", "old\n", 0640); }, "", true, 0600},
      {"a log folder that is a link to another folder",
       [](const std::string& d, const std::string& outside) {
         // A failed ASSERT leaves just this lambda; the case itself runs on.
         ASSERT_EQ(::symlink(outside.c_str(), (d + "/linked").c_str()), 0);
       },
       "linked", false, 0},
      {"a log folder that does not exist is not made", [](const std::string&, const std::string&) {}, "missing",
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture cap(0);
    TempDir elsewhere;
    c.prepare(cap.dir(), elsewhere.path());
    const std::string folder = *c.folder ? cap.dir() + "/" + c.folder + "/" : cap.dir() + "/";
    logfold(CoreStrg(folder.c_str()));
    logmsg(CoreStrg("m"), 0, 0);
    const std::string log = folder + "test.log";
    struct stat st {};
    const bool there = ::lstat(log.c_str(), &st) == 0;
    const std::vector<std::string> got = there ? cap.lines(log) : std::vector<std::string>{};
    // An existing log keeps its old line in front, so the new one is looked for at the end.
    EXPECT_EQ(!got.empty() && got.back() == ">m<", c.written);
    if (c.written) {
      // The mask takes in the set-id and sticky bits too, so the mode must be exactly 0600.
      EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "test.log")) << "written through a linked folder";
    if (std::string(c.folder) == "missing") {
      EXPECT_FALSE(std::filesystem::exists(cap.dir() + "/missing"));
    }
  }
}

TEST(Logger, TheOlderFileReplacesALinkAtItsNameNotItsTarget) {
  LogCapture cap(0);
  LimitScope bound(kLogLimitMin);
  TempDir elsewhere;
  const std::string target = elsewhere / "precious";
  { std::ofstream(target) << "keep\n"; }
  ASSERT_EQ(::symlink(target.c_str(), (cap.path() + ".1").c_str()), 0);
  // Enough text to pass the bound, so the log is renamed onto the name where the link stands.
  for (int i = 0; i < 200; ++i) logmsg(CoreStrg(std::string(60, 'y').c_str()), 0, 0);
  EXPECT_EQ(TempDir::read(target), "keep\n");
  struct stat st {};
  // stat would follow a link left in place to the regular target and pass; lstat looks at the name
  // itself.
  ASSERT_EQ(::lstat((cap.path() + ".1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the older file is the renamed log";
}
