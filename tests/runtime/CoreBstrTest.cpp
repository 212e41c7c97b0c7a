/*
 * Tests the byte stream that works on a memory image or on an open file, depending on its mode.
 * Reads and writes answer 1 when the whole count was handled, 0 when it was not, and -1 on a
 * closed stream. The memory tests set pos directly, because reads and writes share that one
 * position. The file tests switch a stream over with attach() and then look at the file on disk
 * after the stream has let go of it. The last test goes through fopenbs, which finds and opens the
 * file itself.
 */
#include "engine/runtime/CoreBstr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/runtime/CoreFile.h"
#include "engine/runtime/CoreHndl.h"
#include "tests/support/TempDir.h"

namespace {

std::string imageBstr(const CoreBstr& s) {
  return s.mem.count() == 0 ? std::string() : std::string(reinterpret_cast<const char*>(s.mem.at(0)), s.mem.count());
}

int32_t put(CoreBstr& s, const std::string& bytes) { return s.write(bytes.data(), static_cast<int32_t>(bytes.size())); }

// Puts a stream into file mode the way the file opener does: close, install
// the file handle, mode 1.
void attach(CoreBstr& s, const CoreHndl<CoreFile>& file) {
  // Must come first: close() drops the file handle and sets the mode to closed, so calling it
  // later would undo the two assignments.
  s.close();
  s.file = file;
  s.mode = CoreBstr::kFile;
}

// A failed fopen puts a null pointer into the holder, which is why callers check fp before they go
// on.
CoreHndl<CoreFile> openFile(const std::string& path, const char* how) {
  CoreHndl<CoreFile> f(new CoreFile);
  f->setfp(std::fopen(path.c_str(), how), CoreStrg(path.c_str()));
  return f;
}

TEST(CoreBstrMemoryTest, ANewStreamIsAnEmptyMemoryImage) {
  CoreBstr s;
  EXPECT_EQ(s.mode, CoreBstr::kMemory);
  EXPECT_EQ(s.mem.count(), 0u);
  EXPECT_EQ(s.pos, 0);
  EXPECT_EQ(s.eof, 0);
  EXPECT_FALSE(s.file.valid());
  char buf[4] = {1, 2, 3, 4};
  EXPECT_EQ(s.read(buf, 4), 0);
  EXPECT_EQ(s.eof, 1);
  EXPECT_EQ(buf[0], 1) << "nothing to copy";
}

TEST(CoreBstrMemoryTest, WritesGrowTheImageAndShareThePositionWithReads) {
  CoreBstr s;
  EXPECT_EQ(put(s, "abc"), 1);
  EXPECT_EQ(put(s, "de"), 1);
  EXPECT_EQ(imageBstr(s), "abcde");
  EXPECT_EQ(s.pos, 5);
  char buf[8] = {};
  EXPECT_EQ(s.read(buf, 1), 0) << "the shared position stands at the end";
  EXPECT_EQ(s.eof, 1);

  // Moving the position back is all it takes to read what was written.
  s.pos = 1;
  EXPECT_EQ(s.read(buf, 3), 1);
  EXPECT_EQ(std::string(buf, 3), "bcd");
  EXPECT_EQ(s.eof, 0) << "a full read clears the flag";
  EXPECT_EQ(s.pos, 4);

  // From position 4 of 5 one byte is left: it is copied and the position moves, yet the answer is
  // 0 because four were asked for.
  EXPECT_EQ(s.read(buf, 4), 0) << "a short read copies what there is";
  EXPECT_EQ(buf[0], 'e');
  EXPECT_EQ(s.pos, 5);
  EXPECT_EQ(s.eof, 1);
}

TEST(CoreBstrMemoryTest, OverwritingKeepsTheSizeAndAGapReadsAsZeros) {
  CoreBstr s;
  put(s, "abcdef");
  s.pos = 2;
  EXPECT_EQ(put(s, "XY"), 1);
  EXPECT_EQ(imageBstr(s), "abXYef");
  EXPECT_EQ(s.pos, 4);

  // Position 9 lies three bytes past the end of the six-byte image. The bytes 6 to 8 are filled
  // with zeros, "Z" lands at 9, and the size becomes 10.
  s.pos = 9;
  EXPECT_EQ(put(s, "Z"), 1);
  EXPECT_EQ(imageBstr(s), std::string("abXYef\0\0\0Z", 10));
  EXPECT_EQ(s.pos, 10);

  EXPECT_EQ(s.write(nullptr, 0), 1) << "an empty write succeeds";
  EXPECT_EQ(s.mem.count(), 10u);
}

// The cases are sums above INT32_MAX, a negative count and a negative position. A refused write
// must leave both the image and the position alone.
TEST(CoreBstrMemoryTest, PositionsThatWouldOverflowAreRefused) {
  CoreBstr s;
  put(s, "abc");
  char buf[8] = {};
  struct Case {
    int32_t pos;
    int32_t n;
  } cases[] = {{INT32_MAX, 1}, {INT32_MAX - 2, 8}, {1, INT32_MAX}, {0, -1}, {-1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "position " << c.pos << ", count " << c.n);
    s.pos = c.pos;
    EXPECT_EQ(s.write(buf, c.n), 0) << c.pos << " + " << c.n;
    EXPECT_EQ(s.mem.count(), 3u);
    EXPECT_EQ(s.pos, c.pos);
  }
  // Reads far past the end or of huge counts copy nothing and never wrap.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "position " << c.pos << ", count " << c.n);
    s.pos = c.pos;
    std::memset(buf, 0x11, sizeof buf);
    // Position 1 with a huge count is left out here because it does copy bytes; it is checked on
    // its own after the loop.
    if (c.pos >= 3 || c.pos < 0 || c.n < 0) {
      EXPECT_EQ(s.read(buf, c.n), 0);
      EXPECT_EQ(s.eof, 1);
      EXPECT_EQ(buf[0], 0x11);
    }
  }
  // Two of the three bytes remain, so the read stops there instead of computing 1 + INT32_MAX.
  s.pos = 1;
  EXPECT_EQ(s.read(buf, INT32_MAX), 0);
  EXPECT_EQ(std::string(buf, 2), "bc");
  EXPECT_EQ(s.pos, 3);
}

TEST(CoreBstrMemoryTest, CloseFreesTheImageAndAClosedStreamAnswersMinusOne) {
  CoreBstr s;
  put(s, "abcd");
  s.pos = 2;
  s.close();
  EXPECT_EQ(s.mode, CoreBstr::kClosed);
  EXPECT_EQ(s.mem.count(), 0u);
  EXPECT_EQ(s.pos, 2) << "close leaves the position";
  char buf[2] = {7, 7};
  EXPECT_EQ(put(s, "xy"), -1);
  EXPECT_EQ(s.read(buf, 2), -1);
  EXPECT_EQ(s.mem.count(), 0u);
  EXPECT_EQ(s.pos, 2);
  // A read from a closed stream does not raise the end flag; the -1 alone tells the caller.
  EXPECT_EQ(s.eof, 0);
  EXPECT_EQ(buf[0], 7);
  s.close();  // closing twice is harmless
  EXPECT_EQ(s.mode, CoreBstr::kClosed);
}

class CoreBstrFileTest : public ::testing::Test {
 protected:
  // The streams are locals of the test bodies, so they are gone before this fixture member is
  // destroyed.
  TempDir tmp;
};

TEST_F(CoreBstrFileTest, WritesAndReadsWholeItemsThroughTheFile) {
  const std::string path = tmp / "stream.bin";
  CoreBstr s;
  attach(s, openFile(path, "w+b"));
  ASSERT_NE(s.file->fp, nullptr);
  EXPECT_EQ(put(s, std::string("ab\0cd", 5)), 1);
  EXPECT_EQ(s.write(nullptr, 0), 1);
  EXPECT_EQ(s.mem.count(), 0u) << "file mode keeps no image";
  // Needed for two reasons: the file position stands after the written bytes, and C requires a
  // repositioning or flush between writing and reading the same stream.
  std::rewind(s.file->fp);
  char buf[8] = {};
  EXPECT_EQ(s.read(buf, 5), 1);
  EXPECT_EQ(std::string(buf, 5), std::string("ab\0cd", 5));
  EXPECT_EQ(s.read(buf, 1), 0) << "a short file read fails";
  s.close();
  EXPECT_EQ(TempDir::read(path), std::string("ab\0cd", 5));
}

TEST_F(CoreBstrFileTest, AReadOnlyFileCanBeReadButNotWritten) {
  const std::string path = tmp.put("readonly.bin", "hello");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  CoreBstr s;
  attach(s, openFile(path, "rb"));
  ASSERT_NE(s.file->fp, nullptr);
  char buf[5] = {};
  EXPECT_EQ(s.read(buf, 5), 1);
  EXPECT_EQ(std::string(buf, 5), "hello");
  // The stream was opened with "rb", so the write fails whatever rights the user running the test
  // has. The answer is 0, not -1, as the stream itself is still open.
  EXPECT_EQ(put(s, "x"), 0) << "a failed write is reported";
  s.close();
  EXPECT_EQ(TempDir::read(path), "hello");
}

TEST_F(CoreBstrFileTest, CloseLeavesASharedFileOpenForItsOtherHolder) {
  const std::string path = tmp / "shared.bin";
  CoreHndl<CoreFile> file = openFile(path, "wb");
  CoreBstr s;
  attach(s, file);
  // One reference is held here and one by the stream, so the close below gives up just one of
  // them.
  EXPECT_EQ(file.count(), 2);
  put(s, "one");
  s.close();
  EXPECT_EQ(s.mode, CoreBstr::kClosed);
  EXPECT_FALSE(s.file.valid());
  EXPECT_EQ(file.count(), 1);
  ASSERT_NE(file->fp, nullptr) << "the other holder keeps the file open";
  EXPECT_GE(std::fputs("two", file->fp), 0);
  EXPECT_EQ(put(s, "x"), -1);
  // Releases the last reference, which closes the file and flushes "two" before the content is
  // read back.
  file.reset();
  EXPECT_EQ(TempDir::read(path), "onetwo");
}

// Covers a holder with no open file and then no holder at all. Both answer 0, since the mode is
// still file mode.
TEST_F(CoreBstrFileTest, AFileStreamWithoutAnOpenFileFailsSafely) {
  CoreBstr s;
  attach(s, CoreHndl<CoreFile>(new CoreFile));
  char buf[2] = {};
  EXPECT_EQ(put(s, "ab"), 0);
  EXPECT_EQ(s.read(buf, 2), 0);
  attach(s, CoreHndl<CoreFile>());
  EXPECT_EQ(put(s, "ab"), 0);
  EXPECT_EQ(s.read(buf, 2), 0);
}

TEST_F(CoreBstrFileTest, TheStreamsLastHandleClosesItsFile) {
  const std::string path = tmp / "last.bin";
  {
    // The inner scope ends the handle's life before the file is read; until then the bytes may
    // still sit in the stream's buffer.
    CoreHndl<CoreBstr> s(new CoreBstr);
    attach(*s, openFile(path, "wb"));
    put(*s, "kept");
  }
  EXPECT_EQ(TempDir::read(path), "kept") << "closing the file flushed it";
}

}  // namespace

TEST(CoreBstrOpenTest, FopenbsOpensRegularFilesWithTheirSize) {
  TempDir dir;
  { std::FILE* f = std::fopen((dir / "Data.BIN").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("abcdef", f);
    std::fclose(f); }
  const struct {
    const char* label;
    std::string name;
    int64_t size;  // -1: not opened
  } cases[] = {
      {"file as written", dir / "Data.BIN", 6},
      {"other letter case and separator", dir.path() + "\\data.bin", 6},
      {"missing file", dir / "none.bin", -1},
      {"a folder", dir.path(), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Neither expected result is 99, so the size has to be set on failure as well as on success.
    int64_t size = 99;
    CoreHndl<CoreBstr> s = fopenbs(CoreStrg(c.name.c_str()), size);
    EXPECT_EQ(size, c.size);
    // A file that cannot be opened still yields a valid handle, to a closed stream, so it may be
    // dereferenced without a check.
    EXPECT_EQ(s->mode, c.size < 0 ? CoreBstr::kClosed : CoreBstr::kFile);
    if (c.size < 0) continue;
    // One byte more than is read, so the zero left at the end terminates the string for the
    // comparison.
    char buf[7] = {};
    EXPECT_EQ(s->read(buf, 6), 1);
    EXPECT_STREQ(buf, "abcdef");
    EXPECT_EQ(s->read(buf, 1), 0) << "nothing past the end";
  }
}
