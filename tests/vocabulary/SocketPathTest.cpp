/*
 * Checks which folder the socket names live in: a private runtime folder is used directly, an
 * unsuitable one gives way to a per-user folder under the given root, and a fallback that is a
 * link or open to others ends in CoreAnsx. Temporary folders stand in for both places.
 */
#include "engine/vocabulary/SocketPath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/runtime/CoreAnsx.h"
#include "tests/support/TempDir.h"

namespace {

// The number is the effective user id: root "/r" and id 1000 give "/r/talvon-1000".
std::string uidFolder(const std::string& root) { return root + "/talvon-" + std::to_string(::geteuid()); }

}  // namespace

TEST(SocketPath, PrivateRuntimeFolderIsUsed) {
  TempDir run;  // made private (0700)
  EXPECT_STREQ(socketPrefixIn(run.path().c_str(), "/nonexistent").text(), (run.path() + "/ZaruraRovide_").c_str());
}

TEST(SocketPath, UnsafeOrMissingRuntimeFolderFallsBackToAPrivateOne) {
  TempDir root;
  TempDir open;
  ::chmod(open.path().c_str(), 0755);  // others may enter
  const std::string link = root.path() + "/link";
  // The target is private itself, so being a link is what must turn this candidate down.
  TempDir target;
  ASSERT_EQ(::symlink(target.path().c_str(), link.c_str()), 0);
  const std::string expected = uidFolder(root.path()) + "/ZaruraRovide_";
  for (const char* candidate : {(const char*)nullptr, "", "relative/dir", open.path().c_str(), link.c_str()}) {
    EXPECT_STREQ(socketPrefixIn(candidate, root.path().c_str()).text(), expected.c_str()) << (candidate ? candidate : "null");
  }
  // lstat does not follow links, so a link to a folder would fail the S_ISDIR check.
  struct stat st {};
  ASSERT_EQ(::lstat(uidFolder(root.path()).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SocketPath, TakenFallbackFolderIsRefused) {
  TempDir root;
  TempDir elsewhere;
  // Somebody put a link where the private folder belongs.
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), uidFolder(root.path()).c_str()), 0);
  EXPECT_THROW(socketPrefixIn(nullptr, root.path().c_str()), CoreAnsx);
  ::unlink(uidFolder(root.path()).c_str());
  // A folder others may enter.
  ASSERT_EQ(::mkdir(uidFolder(root.path()).c_str(), 0777), 0);
  ::chmod(uidFolder(root.path()).c_str(), 0777);
  EXPECT_THROW(socketPrefixIn(nullptr, root.path().c_str()), CoreAnsx);
}

TEST(SocketPath, BothEndsGetTheSamePrefix) {
  EXPECT_STREQ(localSocketPrefix().text(), localSocketPrefix().text());
}
