// The numeric field reader over items of a file-system manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/documents/CoreFrdr.h"
#include "tests/documents/FsysFixture.h"

namespace {

// Checks how semicolon-separated numbers are read from an item that lies either in a directory or
// in a loaded container. Each test gets a new file-system manager from SetUp and hands it to a
// CoreFrdr, which is used in a set order: open, next, parse, close. next() returns the number of
// fields gathered so far, and that number sizes the buffer which parse() then fills.
class NumFieldsTest : public FsysFixture {
 protected:
  void SetUp() override {
    FsysFixture::SetUp();
    fs = CoreHndl<CoreFsys>(new CoreFsys(pool, dirs(), false));
  }
  CoreHndl<CoreFsys> fs;
  int made_ = 0;

  // fields: the numbers read from a file holding `text`, as the modulation
  // sources read them.
  std::vector<double> fields(const std::string& text) {
    const std::string name = "table" + std::to_string(++made_) + ".csv";
    put(name, text);
    CoreFrdr r(pool, fs);
    r.open(CoreStrg(name.c_str()));
    EXPECT_TRUE(r.isopen());
    const int32_t n = r.next();
    // The -1 filling shows up any field that parse() leaves unwritten; a filling of 0 would look
    // like the 0 expected for empty or non-numeric fields.
    std::vector<double> out(static_cast<std::size_t>(n), -1.0);
    EXPECT_EQ(r.parse(out.data(), false), n);
    r.close();
    EXPECT_FALSE(r.isopen());
    return out;
  }
};

TEST_F(NumFieldsTest, FieldsEndAtSemicolons) {
  using V = std::vector<double>;
  // A field counts once its semicolon is seen, so "1.5;2;3" gives two numbers. A NUL byte is
  // skipped: the four bytes 1, NUL, 2 and ; read as 12.
  struct Case {
    std::string text;
    V want;
  } cases[] = {
      {"1.5;2;3", {1.5, 2}},
      {"1;\n2;\n", {1, 2}},
      {"1;;2;", {1, 0, 2}},
      {"", {}},
      {"1;\r\n2;", {1, 2}},
      {" -4e2 ;abc;7x;", {-400, 0, 7}},
      {std::string("1\0" "2;", 4), {12}},
  };
  for (const Case& c : cases) EXPECT_EQ(fields(c.text), c.want) << c.text;
}

TEST_F(NumFieldsTest, ContainerEntriesAndRepeatedNext) {
  // The item may live in a loaded container; every next() appends it again.
  const std::string img = v3({{"TAB.CSV", "4;5;"}});
  ASSERT_TRUE(fs->load(CoreStrg("0"), CoreStrg("0"), false, CoreHndl<CoreFsys>(), false,
                       reinterpret_cast<const uint8_t*>(img.data()), static_cast<int32_t>(img.size()), true));
  CoreFrdr r(pool, fs);
  r.open(CoreStrg("tab.csv"));
  ASSERT_TRUE(r.isopen());
  EXPECT_EQ(r.next(), 2);
  EXPECT_EQ(r.next(), 4);
  std::vector<double> out(4);
  EXPECT_EQ(r.parse(out.data(), false), 4);
  EXPECT_EQ(out, (std::vector<double>{4, 5, 4, 5}));
  EXPECT_EQ(r.parse(nullptr, true), 4);
}

TEST_F(NumFieldsTest, UnopenedReaderGivesNothing) {
  struct Case {
    const char* name;
  } cases[] = {{"missing.csv"}, {"../outside.csv"}, {"/etc/hostname"}};
  // This file exists, so its refusal comes from the path leading out of the directory and not from
  // a missing file.
  put("../outside.csv", "1;2;");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreFrdr r(pool, fs);
    r.open(CoreStrg(c.name));
    EXPECT_FALSE(r.isopen()) << c.name;
    EXPECT_EQ(r.next(), 0) << c.name;
    EXPECT_EQ(r.parse(nullptr, true), 0);
    r.close();
  }
}

TEST_F(NumFieldsTest, OpenAgainClosesTheFirstItem) {
  put("a.csv", "1;");
  put("b.csv", "2;3;");
  CoreFrdr r(pool, fs);
  r.open(CoreStrg("a.csv"));
  EXPECT_EQ(r.next(), 1);
  r.open(CoreStrg("b.csv"));
  // The line is never cleared: b's fields follow a's.
  EXPECT_EQ(r.next(), 3);
}

}  // namespace
