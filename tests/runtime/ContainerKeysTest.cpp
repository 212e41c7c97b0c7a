/*
 * Tests the table of container keys: its defaults, the lookup from a code to an index, and the
 * loading of a key file that overrides entries. A load either succeeds as a whole or leaves the
 * table as it was, so the failing cases compare against a second, freshly built table. Errors are
 * compared as full strings, which pins the line number and the wording.
 */
#include "engine/runtime/ContainerKeys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "engine/platform/Files.h"
#include "tests/support/TempDir.h"

namespace {

// Built from the size, not up to the first zero byte, so stray bytes in a key or message would
// show in a comparison.
std::string str(const CoreStrg& s) { return s.size() > 0 ? std::string(s.text(), s.size()) : std::string(); }

const char* kKeyA = "OWNKEY1 ABCDEFGHIJKLM";  // 21 characters, a blank inside
const char* kKeyB = "OWNKEY2 NOPQRSTUVWXYZ";

}  // namespace

TEST(ContainerKeys, DefaultsFollowTheContainerFormat) {
  const ContainerKeys k;
  std::string codes;
  for (int32_t i = 0; i < ContainerKeys::kCount; ++i) {
    codes += str(k.codes[i]) + " ";
    EXPECT_EQ(k.keys[i].size(), ContainerKeys::kKeyLength) << i;
    for (int32_t j = 0; j < i; ++j) EXPECT_NE(k.keys[i], k.keys[j]) << i << " " << j;
  }
  // Code 14 does not exist, so index and code drift apart: "13" sits at index 12, "15" at 13 and
  // "24" at 22.
  EXPECT_EQ(codes, "01 02 03 04 05 06 07 08 09 10 11 12 13 15 16 17 18 19 20 21 22 23 24 ");
  EXPECT_GE(k.keyof(k.capture), 0);
  EXPECT_EQ(k.keyof(CoreStrg(" 24 ")), 22);
  EXPECT_EQ(k.keyof(CoreStrg("14")), -1);
  EXPECT_EQ(k.keyof(CoreStrg("1")), -1);  // "1" is not "01"
}

TEST(ContainerKeys, AKeyFileReplacesTheKeysItNames) {
  TempDir t;
  // Mixes CRLF and LF endings, a comment and an empty line. The carriage return must not count as
  // part of the key, or the first key would be 22 characters long.
  t.put("keys.txt", std::string("# keys of this installation\r\n01 ") + kKeyA + "\r\n\n24 " + kKeyB +
                        "\ncapture 15\n");
  ContainerKeys k;
  const ContainerKeys defaults;
  CoreStrg error("none");
  ASSERT_TRUE(k.readkeys(CoreStrg((t / "keys.txt").c_str()), error));
  EXPECT_EQ(str(k.keys[0]), kKeyA);
  EXPECT_EQ(str(k.keys[22]), kKeyB);
  EXPECT_EQ(k.keys[1], defaults.keys[1]);
  EXPECT_EQ(str(k.capture), "15");
}

TEST(ContainerKeys, ABadKeyFileChangesNothingAndNamesNoKey) {
  TempDir t;
  struct Case {
    std::string content, error;
  };
  // The messages tell the line and the reason but never the key text. The zero byte case needs its
  // explicit length of 25, since a plain literal would end at the zero.
  const Case cases[] = {
      {std::string("01 ") + kKeyA + "\n14 " + kKeyB + "\n", "key file line 2: code is not a code of the table"},
      {std::string("01 ") + kKeyA + "X\n", "key file line 1: key is not 21 characters long"},
      {"01  SHORT\n", "key file line 1: key is not 21 characters long"},
      {std::string("1 ") + kKeyA + "\n", "key file line 1: not an entry"},
      {std::string("01 ") + kKeyA + "\ncapture 14\n", "key file line 2: capture code is not a code of the table"},
      {std::string("01 OWNKEY1\0ABCDEFGHIJKLM\n", 25), "key file line 1: zero byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    t.put("bad.txt", c.content);
    ContainerKeys k;
    const ContainerKeys defaults;
    CoreStrg error;
    EXPECT_FALSE(k.readkeys(CoreStrg((t / "bad.txt").c_str()), error));
    EXPECT_EQ(str(error), c.error);
    EXPECT_EQ(k.keys[0], defaults.keys[0]);  // not even the good first line is taken
    EXPECT_EQ(k.capture, defaults.capture);
  }
  ContainerKeys k;
  CoreStrg error;
  EXPECT_FALSE(k.readkeys(CoreStrg((t / "missing.txt").c_str()), error));
  EXPECT_EQ(str(error), "key file cannot be read");
}

TEST(ContainerKeys, KeyFilesThatAreNotSmallRegularFilesAreRefused) {
  TempDir t;
  // One valid entry of 25 bytes followed by as many filler bytes as the cap allows, so the file is
  // 25 bytes too large and is refused although its first line is good.
  t.put("big.txt", std::string("01 ") + kKeyA + "\n" + std::string(plat::kSmallFileCap, '#'));
  // Opening a fifo for reading normally waits for a writer. None ever comes here, so a loader that
  // opened it that way would hang the test.
  ASSERT_EQ(::mkfifo((t / "fifo.txt").c_str(), 0600), 0);
  struct Case {
    const char* label;
    std::string path;
    const char* error;
  };
  const Case cases[] = {
      {"device", "/dev/zero", "key file is not a regular file"},
      {"fifo", t / "fifo.txt", "key file is not a regular file"},
      {"oversized", t / "big.txt", "key file is larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    ContainerKeys k;
    const ContainerKeys defaults;
    CoreStrg error;
    EXPECT_FALSE(k.readkeys(CoreStrg(c.path.c_str()), error)) << c.label;
    EXPECT_EQ(str(error), c.error) << c.label;
    EXPECT_EQ(k.keys[0], defaults.keys[0]) << c.label;
  }
}
