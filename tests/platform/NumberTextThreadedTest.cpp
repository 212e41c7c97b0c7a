// The number texts from another thread than the one that set the locale.
#include "engine/platform/NumberText.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/platform/NumberTextLocale.h"

namespace {

TEST_F(NumberText, OtherThreadsGetTheSameText) {
  std::string fromThread;
  std::thread t([&] {
    char buf[32];
    plat::formatC(buf, sizeof buf, "%.2f", 0.75);
    fromThread = buf;
    fromThread += plat::parseDouble("0.5") == 0.5 ? " ok" : " bad";
  });
  t.join();
  EXPECT_EQ(fromThread, "0.75 ok");
}

}  // namespace
