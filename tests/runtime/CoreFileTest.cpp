/*
 * Tests the holder of a C file stream and its path, which owns the stream and closes it on
 * replacement, on close() and when the last handle goes. Each closing is checked from two sides:
 * the descriptor is no longer open, and the buffered text has reached the disk.
 */
#include "engine/runtime/CoreFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/runtime/CoreHndl.h"
#include "tests/support/TempDir.h"

namespace {

// The descriptor is no longer open (the stream behind it was closed).
bool closedFd(int fd) { return fcntl(fd, F_GETFD) == -1; }

class CoreFileTest : public ::testing::Test {
 protected:
  TempDir tmp;
};

TEST_F(CoreFileTest, SetfpClosesTheOpenStreamFirstAndTakesTheNewOne) {
  const std::string first = tmp / "first.txt";
  const std::string second = tmp / "second.txt";
  CoreFile f;
  f.setfp(std::fopen(first.c_str(), "wb"), CoreStrg(first.c_str()));
  ASSERT_NE(f.fp, nullptr);
  std::fputs("buffered", f.fp);  // stays in the stream's buffer until closed
  // Taken while the stream is open, since the FILE must not be touched once setfp has closed it.
  const int firstFd = fileno(f.fp);
  EXPECT_EQ(TempDir::read(first), "");

  // Opened while the first file is still open, so it cannot be given the same descriptor number,
  // which would make the old one look open below.
  FILE* next = std::fopen(second.c_str(), "wb");
  f.setfp(next, CoreStrg(second.c_str()));
  EXPECT_TRUE(closedFd(firstFd));
  EXPECT_EQ(TempDir::read(first), "buffered") << "closing flushes the old stream";
  EXPECT_EQ(f.fp, next);
  EXPECT_STREQ(f.path.text(), second.c_str());
}

TEST_F(CoreFileTest, SetfpKeepsThePathWhenTheNewOneIsNotAString) {
  CoreFile f;
  f.setfp(nullptr, CoreStrg("kept.bin"));
  // An unbuilt string leaves the stored path alone, while the stream is still replaced.
  f.setfp(nullptr, CoreStrg(CoreStrg::Unbuilt{}));
  EXPECT_STREQ(f.path.text(), "kept.bin");
  EXPECT_EQ(f.fp, nullptr);
}

TEST_F(CoreFileTest, CloseClosesAndFreesThePathAndMayBeRepeated) {
  const std::string file = tmp / "a.txt";
  CoreFile f;
  f.setfp(std::fopen(file.c_str(), "wb"), CoreStrg(file.c_str()));
  std::fputs("abc", f.fp);
  const int fd = fileno(f.fp);
  f.close();
  EXPECT_EQ(f.fp, nullptr);
  EXPECT_TRUE(closedFd(fd));
  // After close the path reads as an empty string, not as a null pointer.
  EXPECT_STREQ(f.path.text(), "");
  EXPECT_EQ(TempDir::read(file), "abc");

  f.setfp(nullptr, CoreStrg("again"));
  f.close();  // on a closed holder only the path goes
  EXPECT_EQ(f.fp, nullptr);
  EXPECT_STREQ(f.path.text(), "");
}

TEST_F(CoreFileTest, TheLastHandleClosesTheFile) {
  const std::string file = tmp / "shared.txt";
  int fd = -1;
  {
    CoreHndl<CoreFile> a(new CoreFile);
    a->setfp(std::fopen(file.c_str(), "wb"), CoreStrg(file.c_str()));
    fd = fileno(a->fp);
    {
      // The copy shares the same FILE, so both texts go through one buffer and arrive in order as
      // "onetwo".
      CoreHndl<CoreFile> b(a);
      std::fputs("one", b->fp);
    }
    EXPECT_FALSE(closedFd(fd)) << "another holder still has the file";
    std::fputs("two", a->fp);
  }
  EXPECT_TRUE(closedFd(fd));
  EXPECT_EQ(TempDir::read(file), "onetwo");
}

}  // namespace
