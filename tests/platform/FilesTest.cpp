/*
 * Checks path resolution, wildcard matching, listing, reading, writing and folder creation against
 * real files on disk. Apart from the wildcard table, the tests build a fresh TempDir, call the
 * plat functions with paths inside it, and confirm the outcome by a route of their own, such as
 * TempDir::read, stat or a second listing. Several expectations need a file system that tells
 * upper from lower case, because names differing only in case must be able to exist side by side.
 */
#include "engine/platform/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

// Uses EXPECT rather than ASSERT because gtest's fatal checks can't be used in a function that
// returns a value. A failed listing is recorded here and whatever names holds still goes to the
// caller's comparison.
std::vector<std::string> list(const std::string& folder, const char* pattern, plat::ListKind kind) {
  std::vector<std::string> names;
  EXPECT_TRUE(plat::listDir(folder.c_str(), pattern, kind, names));
  return names;
}

}  // namespace

TEST(Files, ResolverFindsNamesInAnyCaseAndWithEitherSeparator) {
  TempDir t;
  t.put("Data/Prog/Bank1.xml", "x");
  t.put("Data/Prog/bank2.XML", "y");
  // Needed by the row with "..": the folder must exist for "new" to be corrected to "New". The
  // expected text keeps "New/.." as it is, so the resolver is held to correcting names and not to
  // folding the path.
  t.dir("Data/New");
  struct Case {
    std::string asked, expected;
  };
  const std::string r = t.path();
  const Case cases[] = {
      {r + "/Data/Prog/Bank1.xml", r + "/Data/Prog/Bank1.xml"},      // exact
      {r + "/DATA/prog/BANK1.XML", r + "/Data/Prog/Bank1.xml"},      // every component differs in case
      {r + "\\data\\PROG\\bank2.xml", r + "/Data/Prog/bank2.XML"},   // backslashes
      {r + "/data/prog/Missing.xml", r + "/Data/Prog/Missing.xml"},  // new file: tail kept as written
      {r + "/data/Gone/Sub/x.xml", r + "/Data/Gone/Sub/x.xml"},      // first missing folder ends it
      {r + "/data/new/../PROG/bank1.xml", r + "/Data/New/../Prog/Bank1.xml"},
      {r + "/data//prog/", r + "/Data//Prog/"},                      // separators kept as written
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::resolvePath(c.asked.c_str()), c.expected) << c.asked;
}

// On disk both spellings exist, so a case-blind match alone would be ambiguous. An exact match has
// to win over the order in which the folder is read.
TEST(Files, ResolverPrefersTheExactNameWhenSeveralCasesExist) {
  TempDir t;
  t.put("a/Name.txt", "upper");
  t.put("a/name.txt", "lower");
  FILE* f = plat::openFile((t / "a/name.txt").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  // Both contents are five bytes long, so the count only proves a full read and the text below
  // tells which file was opened. The zeroed eight-byte buffer leaves a terminator after them.
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 5u);
  std::fclose(f);
  EXPECT_STREQ(buf, "lower");
  // Neither matches exactly: the first in case-blind, then byte order.
  EXPECT_EQ(plat::resolvePath((t / "a/NAME.TXT").c_str()), t / "a/Name.txt");
}

TEST(Files, RelativePathsResolveAgainstTheCurrentDirectory) {
  TempDir t;
  t.put("Sub/File.txt", "rel");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(t.path().c_str()), 0);
  const std::string resolved = plat::resolvePath("sub\\file.TXT");
  std::string bytes;
  const bool read = plat::readFile("SUB/FILE.TXT", bytes);
  // The working directory belongs to the whole process, so the results are kept in locals and the
  // old directory is restored before they are checked.
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(resolved, "Sub/File.txt");
  EXPECT_TRUE(read);
  EXPECT_EQ(bytes, "rel");
}

// Matching ignores case, and brackets are ordinary characters: "[ab]" matches "[AB]", not a single
// letter. "*.*" also accepts a name without a dot, "?" needs one character to consume, and an
// empty pattern matches just an empty name. "a*b*c" fails on "aXXbYY" because nothing is left to
// match the final c.
TEST(Files, WildcardsMatchLikeTheEngineExpects) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*", "anything.xml", true},   {"*", ".hidden", true},      {"*.*", "noext", true},
      {"*.xml", "BANK.XML", true},   {"*.xml", "bank.xmlx", false}, {"b?nk*", "Bank1.t2p", true},
      {"?", "", false},              {"a*b*c", "aXXbYYc", true},  {"a*b*c", "aXXbYY", false},
      {"[ab]", "[AB]", true},        {"", "", true},              {"x", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::wildMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(Files, ListingSeparatesFilesAndFoldersInCaseBlindOrder) {
  TempDir t;
  t.put("b.xml", "");
  t.put("A.XML", "");
  t.put(".dotfile", "");
  t.put("c.t2p", "");
  t.dir("Zeta");
  t.dir("alpha");
  t.dir(".hiddenfolder");
  // A link counts by what it leads to: linkdir is listed as a folder, while dangling has no target
  // to be a folder and is listed as a file.
  ASSERT_EQ(symlink((t / "alpha").c_str(), (t / "linkdir").c_str()), 0);
  ASSERT_EQ(symlink((t / "nowhere").c_str(), (t / "dangling").c_str()), 0);
  EXPECT_EQ(list(t.path(), "*", plat::ListKind::kFiles),
            (std::vector<std::string>{".dotfile", "A.XML", "b.xml", "c.t2p", "dangling"}));
  EXPECT_EQ(list(t.path(), "*.xml", plat::ListKind::kFiles), (std::vector<std::string>{"A.XML", "b.xml"}));
  // Plain byte order would put "Zeta" before "alpha". The folder listing leaves out
  // ".hiddenfolder", although the file listing above does include ".dotfile".
  EXPECT_EQ(list(t.path(), "*", plat::ListKind::kFolders), (std::vector<std::string>{"alpha", "linkdir", "Zeta"}));
  // Filled beforehand to show that a failed listing leaves the caller's vector as it was, neither
  // cleared nor extended.
  std::vector<std::string> untouched{"kept"};
  EXPECT_FALSE(plat::listDir((t / "missing").c_str(), "*", plat::ListKind::kFiles, untouched));
  EXPECT_EQ(untouched, std::vector<std::string>{"kept"});
}

TEST(Files, WholeFileWriteReplacesContentAndKeepsPermissions) {
  TempDir t;
  const std::string f = t / "out.txt";
  // 21 bytes, longer than the three written later, so a write that failed to cut the old content
  // would leave a visible tail.
  ASSERT_TRUE(plat::writeFile(f.c_str(), "first, longer content", 21));
  // With the common umask 022 a newly created file would get 0644, so finding 0640 after the
  // second write shows that the mode was carried over.
  ASSERT_EQ(chmod(f.c_str(), 0640), 0);
  ASSERT_TRUE(plat::writeFile(f.c_str(), "new", 3));
  EXPECT_EQ(TempDir::read(f), "new");
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // No temporary file is left behind.
  EXPECT_EQ(list(t.path(), "*", plat::ListKind::kFiles), std::vector<std::string>{"out.txt"});
}

TEST(Files, WholeFileWriteFailuresLeaveTheOldFile) {
  TempDir t;
  t.put("ro.txt", "old");
  ASSERT_EQ(chmod((t / "ro.txt").c_str(), 0444), 0);
  // The folder is still writable, so replacing the file by a rename would be permitted by the
  // system. The file's own read-only mode has to be respected all the same.
  EXPECT_FALSE(plat::writeFile((t / "ro.txt").c_str(), "new", 3));
  EXPECT_EQ(TempDir::read(t / "ro.txt"), "old");
  t.dir("folder");
  EXPECT_FALSE(plat::writeFile((t / "folder").c_str(), "x", 1));
  EXPECT_TRUE(TempDir::isDir(t / "folder"));
  EXPECT_FALSE(plat::writeFile((t / "no/such/folder/x.txt").c_str(), "x", 1));
  EXPECT_EQ(list(t.path(), "*", plat::ListKind::kFiles), std::vector<std::string>{"ro.txt"});
}

TEST(Files, WritesNeverGoThroughALinkAtTheTarget) {
  // The whole-file writer, the appender and a writing open all refuse a
  // link at the path: the file it points at stays as it was, and so does
  // the link.
  struct Row {
    const char* label;
    // Returns true when the write was let through, so each row is expected to give false.
    std::function<bool(const std::string&)> write;
  } rows[] = {
      {"whole file", [](const std::string& p) { return plat::writeFile(p.c_str(), "new", 3); }},
      {"append", [](const std::string& p) { return plat::appendFile(p.c_str(), "new\r", 4, '\r'); }},
      {"open for writing",
       [](const std::string& p) {
         FILE* f = plat::openFile(p.c_str(), "wb");
         if (f != nullptr) std::fclose(f);
         return f != nullptr;
       }},
      {"open for appending",
       [](const std::string& p) {
         FILE* f = plat::openFile(p.c_str(), "ab");
         if (f != nullptr) std::fclose(f);
         return f != nullptr;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir t;
    t.put("target.txt", "old");
    ASSERT_EQ(symlink((t / "target.txt").c_str(), (t / "link.txt").c_str()), 0);
    // Asked for in another case than the link on disk, so the refusal must also hold for the name
    // found by the case-blind lookup.
    EXPECT_FALSE(row.write(t / "LINK.txt"));
    EXPECT_EQ(TempDir::read(t / "target.txt"), "old");
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(lstat((t / "link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

TEST(Files, AppendKeepsWholeRecords) {
  TempDir t;
  const std::string f = t / "list";
  EXPECT_TRUE(plat::appendFile(f.c_str(), "a\r", 2, '\r'));
  EXPECT_TRUE(plat::appendFile(f.c_str(), "b\r", 2, '\r'));
  EXPECT_EQ(TempDir::read(f), "a\rb\r");
  // A record an earlier failure cut short is dropped before the next one.
  t.put("list", "a\rb\rcut");
  // The content is kept up to and including the last '\r', so "a\rb\rcut" shrinks to "a\rb\r"
  // before "c\r" is added.
  EXPECT_TRUE(plat::appendFile(f.c_str(), "c\r", 2, '\r'));
  EXPECT_EQ(TempDir::read(f), "a\rb\rc\r");
  // Without any '\r' the whole content counts as one unfinished record, so nothing of it survives.
  t.put("list", "no end at all");
  EXPECT_TRUE(plat::appendFile(f.c_str(), "d\r", 2, '\r'));
  EXPECT_EQ(TempDir::read(f), "d\r");
  EXPECT_FALSE(plat::appendFile(t.path().c_str(), "x\r", 2, '\r'));  // a folder
}

TEST(Files, FolderTestAndCreation) {
  TempDir t;
  t.put("file.txt", "");
  EXPECT_TRUE(plat::isDir(t.path().c_str()));
  EXPECT_FALSE(plat::isDir((t / "file.txt").c_str()));
  EXPECT_FALSE(plat::isDir((t / "missing").c_str()));
  EXPECT_TRUE(plat::makeDir((t / "New").c_str()));
  EXPECT_FALSE(plat::makeDir((t / "NEW").c_str()));  // exists in another case
  EXPECT_EQ(list(t.path(), "*", plat::ListKind::kFolders), std::vector<std::string>{"New"});
}
