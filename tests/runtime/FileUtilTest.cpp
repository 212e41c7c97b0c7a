/*
 * Exercises the file helpers against real files in a temporary folder: reading and writing,
 * listing, creating and removing folders, file times, the module path, settings lookups and
 * loading an item's bytes. Many cases ask for a name in another letter case than the one on disk,
 * since lookups must find it anyway. Failures are expected as plain results, such as the text "0",
 * a size of 0, false or null. Time zone, current directory, settings path and image decoder belong
 * to the whole process, so the tests that change them set them again before they end.
 */
#include "engine/runtime/FileUtil.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/Settings.h"
#include "tests/runtime/HookRecorder.h"
#include "tests/support/TempDir.h"

namespace {

// Builds the string from pointer and size, so zero bytes inside the text stay visible to the
// comparison.
std::string strFileUtil(const CoreStrg& s) { return s.size() > 0 ? std::string(s.text(), s.size()) : std::string(); }

// Returns the names in the order dirlist gave them, since the tests compare order too. The count
// starts at -1, so a call that never sets it fails here.
std::vector<std::string> listed(const std::string& folder, const char* filepat, const char* folderpat) {
  CoreVect<CoreStrg> names;
  names.resize(2);  // stale content that the call must drop
  int32_t count = -1;
  dirlist(CoreStrg(folder.c_str()), CoreStrg(filepat), names, count, CoreStrg(folderpat));
  EXPECT_EQ(count, static_cast<int32_t>(names.count()));
  std::vector<std::string> out;
  for (uint32_t i = 0; i < names.count(); ++i) out.push_back(strFileUtil(*names.at(i)));
  return out;
}

// Sets TZ for one test and restores the previous zone afterwards.
class Zone {
 public:
  // The old value is copied at once, because setenv may invalidate the pointer from getenv. had_
  // tells an unset variable from an empty one, so the destructor knows whether to unset it.
  // Without tzset, the C library could go on using the zone it had already read.
  explicit Zone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~Zone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// A file-system manager stand-in with one item in memory.
class FakeFsys : public FsysItems {
 public:
  // Hands out id as it stands, so a test can set it to -1 to play a failed registration.
  int32_t regit(CoreStrg name, uint8_t& existed, int32_t, int32_t, int32_t, int32_t, CoreStrg attr1, CoreStrg,
                CoreStrg) override {
    registered = strFileUtil(name);
    attr = strFileUtil(attr1);
    existed = 1;
    return id;
  }
  int32_t loadi(int32_t itemId, int32_t mode, CoreStrg) override {
    loadedId = itemId;
    loadMode = mode;
    return static_cast<int32_t>(bytes.size());
  }
  // Gives a pointer into bytes rather than a copy, valid only while that string is left unchanged.
  bool memitem(int32_t itemId, const uint8_t*& data, int32_t& size) override {
    if (!inMemory || itemId != id) return false;
    data = reinterpret_cast<const uint8_t*>(bytes.data());
    size = static_cast<int32_t>(bytes.size());
    return true;
  }

  int32_t id = 7;
  bool inMemory = true;
  // The explicit length of 8 keeps the zero byte and what follows; without it the string would end
  // after PNG.
  std::string bytes = std::string("PNG\0data", 8);
  std::string registered, attr;
  int32_t loadedId = -1, loadMode = -1;
};

// The result points to a static string, so it outlives the call, and the next decode overwrites
// it. The test casts it back to see which bytes arrived.
void* decodeForTest(const uint8_t* bytes, int32_t size) {
  static std::string seen;
  seen.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  return &seen;
}

}  // namespace

TEST(FileUtil, TextFilesAreReadWithZeroBytesDroppedAndWrittenWhole) {
  TempDir t;
  t.put("nul.txt", std::string("A\0B", 3));
  t.put("empty.txt", "");
  EXPECT_EQ(strFileUtil(readtxt(CoreStrg((t / "NUL.txt").c_str()))), "AB");
  EXPECT_EQ(readtxt(CoreStrg((t / "empty.txt").c_str())), CoreStrg(""));
  // A missing file reads as "0" and an empty one as "", so a caller can tell them apart.
  EXPECT_EQ(readtxt(CoreStrg((t / "missing.txt").c_str())), CoreStrg("0"));
  EXPECT_EQ(readtxt(CoreStrg(t.path().c_str())), CoreStrg("0"));  // a folder is no text file

  t.put("long.txt", "a much longer old content");
  ASSERT_TRUE(writetxt((t / "long.txt").c_str(), "short"));
  // The old content has 25 characters, so a write that did not cut the file would leave its tail
  // behind the new five.
  EXPECT_EQ(TempDir::read(t / "long.txt"), "short");
  EXPECT_FALSE(writetxt((t / "missing/x.txt").c_str(), "x"));
}

TEST(FileUtil, ByteStreamsOpenReadOnlyFilesForReading) {
  TempDir t;
  t.put("rw.bin", "0123456789");
  t.put("ro.bin", "readonly");
  // Without write permission, an open that also asks for writing fails for an ordinary user, so
  // this file shows that reading alone is enough.
  ASSERT_EQ(chmod((t / "ro.bin").c_str(), 0444), 0);
  struct Case {
    std::string path;
    int32_t size;
    std::string head;
  };
  const Case cases[] = {{t / "rw.bin", 10, "0123"}, {t / "RO.BIN", 8, "read"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int32_t size = -1;
    CoreHndl<CoreBstr> s = bstropen(CoreStrg(c.path.c_str()), size);
    ASSERT_TRUE(s.valid());
    EXPECT_EQ(s->mode, CoreBstr::kFile);
    EXPECT_EQ(size, c.size) << c.path;
    ASSERT_NE(s->file->fp, nullptr) << c.path;
    char buf[5] = {};
    // read reports success as 1, not as the number of bytes. The fifth byte of buf stays zero and
    // ends the string.
    EXPECT_EQ(s->read(buf, 4), 1);
    EXPECT_EQ(std::string(buf), c.head);
  }
  int32_t size = -1;
  CoreHndl<CoreBstr> missing = bstropen(CoreStrg((t / "none.bin").c_str()), size);
  EXPECT_EQ(size, 0);
  // A missing file still yields a stream object to look into; its file pointer is null and reads
  // from it return 0.
  EXPECT_EQ(missing->mode, CoreBstr::kFile);
  EXPECT_EQ(missing->file->fp, nullptr);
  char b;
  EXPECT_EQ(missing->read(&b, 1), 0);
}

TEST(FileUtil, FolderListingTakesFilesThenFolders) {
  TempDir t;
  t.put("b.t2p", "");
  t.put("A.xml", "");
  t.put("0", "");
  t.dir("Sub");
  t.dir(".svn");
  // The folder pattern "0" matches no folder here, while "*" adds Sub but still leaves out .svn.
  EXPECT_EQ(listed(t.path(), "*", "0"), (std::vector<std::string>{"0", "A.xml", "b.t2p"}));
  EXPECT_EQ(listed(t.path(), "*", "*"), (std::vector<std::string>{"0", "A.xml", "b.t2p", "Sub"}));
  // A trailing backslash on the folder is accepted, and both patterns ignore case: *.XML finds
  // A.xml and s* finds Sub.
  EXPECT_EQ(listed(t.path() + "\\", "*.XML", "s*"), (std::vector<std::string>{"A.xml", "Sub"}));
  EXPECT_EQ(listed(t / "missing", "*", "*"), std::vector<std::string>{});

  EXPECT_TRUE(direxist(t.path().c_str()));
  EXPECT_TRUE(direxist((t / "SUB").c_str()));
  EXPECT_FALSE(direxist((t / "A.xml").c_str()));
  EXPECT_FALSE(direxist((t / "missing").c_str()));
}

TEST(FileUtil, FolderCreationMakesTheFolderPartOnly) {
  struct Case {
    const char* rel;
    std::vector<const char*> made, notMade;
  };
  const Case cases[] = {
      {"a/b/file.txt", {"a", "a/b"}, {"a/b/file.txt"}},
      {"a/b", {"a"}, {"a/b"}},  // the last element is a file name
      {"a/b/", {"a", "a/b"}, {}},
      {"a\\b\\c\\", {"a", "a/b", "a/b/c"}, {}},
      {"data.old/cache/", {"data.old", "data.old/cache"}, {}},  // a dotted folder is a folder
      {"Existing/NEW/x.txt", {"Existing/NEW"}, {"EXISTING"}},  // existing folders found in any case
  };
  for (const Case& c : cases) {
    TempDir t;
    t.dir("existing");
    mkdirs(CoreStrg((t / c.rel).c_str()));
    for (const char* m : c.made) EXPECT_TRUE(direxist((t / m).c_str())) << c.rel << ": " << m;
    for (const char* m : c.notMade) EXPECT_FALSE(TempDir::exists(t / m)) << c.rel << ": " << m;
  }
}

TEST(FileUtil, FolderCreationKeepsRelativePathsRelative) {
  TempDir t;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // A relative path starts at the current directory, so the test steps into the temporary folder
  // for the call and back out before it checks.
  ASSERT_EQ(chdir(t.path().c_str()), 0);
  mkdirs(CoreStrg("tvrel_a/tvrel_b/x.txt"));
  ASSERT_EQ(chdir(old), 0);
  EXPECT_TRUE(TempDir::isDir(t / "tvrel_a/tvrel_b"));
  EXPECT_FALSE(TempDir::exists("/tvrel_a"));
}

TEST(FileUtil, DeletingFilesLeavesFoldersAndAFileNamedZero) {
  TempDir t;
  t.put("a.txt", "");
  t.put("b.xml", "");
  t.put("0", "");
  t.put("sub/inner.txt", "");
  delfiles(CoreStrg((t.path() + "/").c_str()));
  EXPECT_EQ(listed(t.path(), "*", "*"), (std::vector<std::string>{"0", "sub"}));
  EXPECT_TRUE(TempDir::exists(t / "sub/inner.txt"));
}

TEST(FileUtil, TreeRemovalNeverFollowsLinks) {
  TempDir t;
  t.put("outside/keep.txt", "precious");
  t.put("tree/a.txt", "");
  t.put("tree/sub/deeper/b.txt", "");
  t.put("tree/sub/ro.txt", "");
  // On POSIX systems the folder's permissions decide whether a file can be deleted, so a read-only
  // file must not stop the removal.
  ASSERT_EQ(chmod((t / "tree/sub/ro.txt").c_str(), 0444), 0);
  // Three ways lead out of the tree: a link to a folder, a link to a file and a link to the first
  // link. Each must be removed as a link; following one could destroy keep.txt.
  ASSERT_EQ(symlink((t / "outside").c_str(), (t / "tree/sub/dirlink").c_str()), 0);
  ASSERT_EQ(symlink((t / "outside/keep.txt").c_str(), (t / "tree/filelink").c_str()), 0);
  ASSERT_EQ(symlink((t / "tree/sub/dirlink").c_str(), (t / "tree/sub/deeper/chain").c_str()), 0);

  EXPECT_TRUE(rmtree((t / "tree").c_str()));
  EXPECT_FALSE(TempDir::exists(t / "tree"));
  EXPECT_EQ(TempDir::read(t / "outside/keep.txt"), "precious");

  // A link given as the folder is refused and its target kept.
  ASSERT_EQ(symlink((t / "outside").c_str(), (t / "top").c_str()), 0);
  EXPECT_FALSE(rmtree((t / "top").c_str()));
  EXPECT_EQ(TempDir::read(t / "outside/keep.txt"), "precious");
  EXPECT_FALSE(rmtree((t / "missing").c_str()));
  EXPECT_FALSE(rmtree((t / "outside/keep.txt").c_str()));
  EXPECT_FALSE(rmtree(nullptr));
}

TEST(FileUtil, FileTimesAreLocalDayNumbers) {
  TempDir t;
  t.put("f.txt", "x");
  struct Case {
    const char* tz;
    time_t utc;  // the last-write time set on the file
    double days;
  };
  // Day numbers count 25569 for 1970-01-01. 946728000 / 86400 is 10957.5, which gives 36526.5.
  // EST5 lies five hours behind UTC, so 946746000 - 18000 gives the same local noon; JST-9 lies
  // nine hours ahead, so 946695600 + 32400 does too.
  const Case cases[] = {
      {"UTC0", 946728000, 36526.5},         // 2000-01-01 12:00 UTC
      {"EST5", 946746000, 36526.5},         // 12:00 local, 17:00 UTC
      {"JST-9", 946695600, 36526.5},        // 12:00 local, 03:00 UTC
      {"EST5", 946695600, 36525.0 + 22.0 / 24.0},  // 03:00 UTC is the day before in EST
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    Zone zone(c.tz);
    const timespec times[2] = {{c.utc, 0}, {c.utc, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (t / "f.txt").c_str(), times, 0), 0);
    EXPECT_NEAR(filedays(CoreStrg((t / "F.TXT").c_str())), c.days, 1e-9) << c.tz;
  }
  EXPECT_EQ(filedays(CoreStrg((t / "missing").c_str())), 0.0);
}

TEST(FileUtil, TheCurrentDayAndUptime) {
  // The clock is read before and after the call, so the test also holds when midnight UTC passes
  // in between.
  const double before = std::floor(static_cast<double>(time(nullptr)) / 86400.0) + 25569.0;
  const double day = dayutc();
  const double after = std::floor(static_cast<double>(time(nullptr)) / 86400.0) + 25569.0;
  EXPECT_EQ(day, std::floor(day));
  EXPECT_GE(day, before);
  EXPECT_LE(day, after);
  const double up = nowdays();
  EXPECT_GE(up, 0.0);
  // 2^32 milliseconds are about 49.71 days, just under this bound.
  EXPECT_LT(up, 49.8);  // a 32-bit millisecond count
}

TEST(FileUtil, ModulePathSplitsTheEngineFile) {
  CoreStrg folder("unset");
  const CoreStrg name = modpath(nullptr, folder);
  char exe[4096];
  // readlink writes no terminator, so one byte is kept free for the zero set below.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  // The engine is linked into this test program.
  const std::string full(exe);
  // The folder keeps its final slash, hence the + 1, so folder and name join to the full path
  // again.
  EXPECT_EQ(strFileUtil(folder), full.substr(0, full.rfind('/') + 1));
  EXPECT_EQ(strFileUtil(name), full.substr(full.rfind('/') + 1));
}

TEST(FileUtil, RegistryValuesComeFromTheSettingsFile) {
  TempDir t;
  t.put("settings.ini", "[SOFTWARE\\Talvon]\nDataPath=/srv/talvon/\nLong=" + std::string(260, 'x') +
                            "\nFits=" + std::string(259, 'y') + "\n");
  plat::setSettingsFile(t / "settings.ini");
  EXPECT_EQ(strFileUtil(regread(CoreStrg("software\\talvon"), CoreStrg("DATAPATH"))), "/srv/talvon/");
  EXPECT_EQ(regread(CoreStrg("SOFTWARE\\Talvon"), CoreStrg("Missing")), CoreStrg("0"));
  EXPECT_EQ(regread(CoreStrg("SOFTWARE\\Other"), CoreStrg("DataPath")), CoreStrg("0"));
  // A value of 260 characters reads as "0" like a missing one, while 259 characters still come
  // back whole.
  EXPECT_EQ(regread(CoreStrg("SOFTWARE\\Talvon"), CoreStrg("Long")), CoreStrg("0"));
  EXPECT_EQ(regread(CoreStrg("SOFTWARE\\Talvon"), CoreStrg("Fits")).size(), 259);
  {
    HookRecorder hooks;
    plat::setSettingsFile(t / "none.ini");
    EXPECT_EQ(regread(CoreStrg("SOFTWARE\\Talvon"), CoreStrg("DataPath")), CoreStrg("0"));
    EXPECT_EQ(hooks.total(), 0);  // a missing file is not reported
    plat::setSettingsFile("/dev/zero");  // refused, not read without end
    EXPECT_EQ(regread(CoreStrg("SOFTWARE\\Talvon"), CoreStrg("DataPath")), CoreStrg("0"));
    EXPECT_EQ(hooks.count("not a regular file"), 1);
  }
  plat::setSettingsFile("");
}

TEST(FileUtil, ItemBytesReachTheEditorsDecoder) {
  FakeFsys fsys;
  CoreVect<uint8_t> bytes;
  // The name is registered, the returned id loaded with mode 1, and the bytes then taken from
  // memitem.
  ASSERT_TRUE(itembytes(fsys, CoreStrg("skin\\knob.png"), bytes));
  EXPECT_EQ(fsys.registered, "skin\\knob.png");
  EXPECT_EQ(fsys.attr, "0");
  EXPECT_EQ(fsys.loadedId, 7);
  EXPECT_EQ(fsys.loadMode, 1);
  ASSERT_EQ(bytes.count(), 8u);
  EXPECT_EQ(std::memcmp(bytes.at(0), "PNG\0data", 8), 0);

  EXPECT_EQ(bmpitem(fsys, CoreStrg("knob.png")), nullptr);  // no decoder installed
  // setbmpdecoder returns the decoder it replaces: null here, and decodeForTest in the last line,
  // which removes it again for later tests.
  EXPECT_EQ(setbmpdecoder(decodeForTest), nullptr);
  auto* seen = static_cast<std::string*>(bmpitem(fsys, CoreStrg("knob.png")));
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(*seen, std::string("PNG\0data", 8));

  fsys.inMemory = false;
  EXPECT_FALSE(itembytes(fsys, CoreStrg("knob.png"), bytes));
  EXPECT_EQ(bmpitem(fsys, CoreStrg("knob.png")), nullptr);
  fsys.inMemory = true;
  // The fake's memitem would still accept -1, as it equals id, so itembytes itself has to refuse
  // the failed registration.
  fsys.id = -1;
  EXPECT_FALSE(itembytes(fsys, CoreStrg("knob.png"), bytes));
  EXPECT_EQ(bytes.count(), 8u);  // untouched on failure
  EXPECT_EQ(setbmpdecoder(nullptr), decodeForTest);
}
