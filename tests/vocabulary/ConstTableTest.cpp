#include "engine/vocabulary/ConstTable.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "engine/vocabulary/ConstArr.h"
#include "engine/vocabulary/ConstStrg.h"

namespace {

// A small table of its own: a literal, a four-element array and a computed
// constant that joins the two.
constinit ConstStrg one{sizeof("A")};
constinit ConstArr<4> arr{.s = {TV_CONST_ELEMENT(0, "x"), TV_CONST_ELEMENT(1, "yy"), TV_CONST_ELEMENT(2, "zzz"),
                                TV_CONST_ELEMENT(3, "wwwwwwww")}};
constinit ConstStrg joined;
constexpr const char* items[] = {"x", "yy", "zzz", "wwwwwwww"};
bool makeFails = false;
CoreStrg makeJoined() {
  if (makeFails) throw std::bad_alloc();
  return one.s + arr.s[3];
}
constexpr ConstEntry entries[] = {
    {&one.s, 1, "A", nullptr, nullptr},
    {arr.s, 4, nullptr, items, nullptr},
    {&joined.s, 1, nullptr, nullptr, &makeJoined},
};

// A literal builder that fails on its `failAt`-th call (1-based; 0: never).
int calls = 0;
int failAt = 0;
void countingBuild(CoreStrg& s, const char* literal) {
  if (++calls == failAt) throw std::bad_alloc();
  s.build(literal);
}

std::vector<std::string> texts() {
  std::vector<std::string> out{one.s.text()};
  for (const CoreStrg& e : arr.s) out.emplace_back(e.text());
  out.emplace_back(joined.s.text());
  return out;
}

const std::vector<std::string> kEmpty(6, "");

}  // namespace

TEST(ConstTable, ImagesBeforeBuildAndTextsAfter) {
  // Before building: element 0 and the literal carry their image, further
  // elements and the computed constant are all zero.
  EXPECT_EQ(one.s.len(), 2);
  EXPECT_EQ(one.s.cap(), 8);
  EXPECT_TRUE(one.s.tagged());
  EXPECT_EQ(arr.s[0].len(), 2);
  EXPECT_FALSE(arr.s[1].tagged());
  EXPECT_EQ(arr.s[1].cap(), 0);
  EXPECT_FALSE(joined.s.tagged());
  EXPECT_EQ(texts(), kEmpty);

  ConstTable table(entries, 3);
  table.build();
  EXPECT_EQ(table.built(), 3);
  EXPECT_EQ(texts(), (std::vector<std::string>{"A", "x", "yy", "zzz", "wwwwwwww", "Awwwwwwww"}));
  EXPECT_EQ(arr.s[3].len(), 9);
  EXPECT_EQ(arr.s[3].cap(), 16);
  EXPECT_TRUE(arr.s[2].tagged());
  EXPECT_TRUE(joined.s.txtmode());

  table.release();
  EXPECT_EQ(table.built(), 0);
  EXPECT_EQ(texts(), kEmpty);
  EXPECT_EQ(arr.s[3].len(), 9);  // the fields stay, only the text is gone
  table.release();               // nothing left to release
}

// A failure anywhere releases everything built so far (AddressSanitizer's
// leak check sees any text left over) and the table can be built again.
TEST(ConstTable, FailedAllocationReleasesWhatWasBuilt) {
  struct Case {
    const char* what;
    int failAt;
    bool computedFails;
  };
  const Case cases[] = {
      {"the first literal", 1, false},
      {"the array's first element", 2, false},
      {"the array's third element", 4, false},
      {"the array's last element", 5, false},
      {"the computed constant", 0, true},
  };
  for (const Case& c : cases) {
    ConstTable table(entries, 3);
    calls = 0;
    failAt = c.failAt;
    makeFails = c.computedFails;
    ConstTable::setBuilder(&countingBuild);
    EXPECT_THROW(table.build(), std::bad_alloc) << c.what;
    EXPECT_EQ(table.built(), 0) << c.what;
    EXPECT_EQ(texts(), kEmpty) << c.what;

    failAt = 0;
    makeFails = false;
    table.build();
    EXPECT_EQ(texts()[5], "Awwwwwwww") << c.what;
    table.release();
    ConstTable::setBuilder(nullptr);
  }
}
