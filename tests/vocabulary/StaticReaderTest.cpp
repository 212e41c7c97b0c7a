// A static object of this translation unit reads constants during ordinary
// static initialisation; the constants are built before it, whatever the
// order of the units.
#include <gtest/gtest.h>

#include <string>

#include "engine/vocabulary/Vocabulary.h"

namespace {

struct Reader {
  std::string word{kwKavro.text()};
  std::string copy{kwKavroCopy.text()};
  std::string lastOfArray{menuMode[1].text()};
  int len = txtEngineVersion.len();
  bool lockFree = lockGlobal.count() == 1;
};
Reader early;

}  // namespace

TEST(VocabularyLoad, StaticObjectOfAnotherUnitSeesBuiltConstants) {
  EXPECT_EQ(early.word, "Kavro");
  EXPECT_EQ(early.copy, "Kavro");
  EXPECT_EQ(early.lastOfArray, "1 Guru         ");
  EXPECT_EQ(early.len, 8);
  EXPECT_TRUE(early.lockFree);
}
