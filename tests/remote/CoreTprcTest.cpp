// The call thread of an instance: a posted call runs off the caller's thread
// and its exception reaches the waiter; without a thread it runs inline.
#include "engine/remote/CoreTprc.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "tests/core/InstanceFake.h"

TEST(CoreTprc, PostedCallsRunOnTheThreadAndHandBackExceptions) {
  struct Case {
    const char* label;
    bool nothread;
  };
  for (const Case& c : {Case{"thread", false}, Case{"no thread: inline", true}}) {
    SCOPED_TRACE(c.label);
    InstanceFake fake;
    if (c.nothread) plat::failNextThreadStarts(1);
    CoreTprc caller(&fake);
    std::thread::id ran;
    CoreTprc::Job job = [&](InstanceApi& in) {
      ran = std::this_thread::get_id();
      in.setbv(5, nullptr);
    };
    caller.post(&job);
    caller.wait();
    EXPECT_EQ(fake.count("setbv", 5), 1u);
    EXPECT_EQ(ran == std::this_thread::get_id(), c.nothread);

    CoreTprc::Job fails = [](InstanceApi&) { throw std::runtime_error("failed"); };
    caller.post(&fails);
    EXPECT_THROW(caller.wait(), std::runtime_error);
    caller.post(&job);  // the thread keeps serving after a failure
    EXPECT_NO_THROW(caller.wait());
    EXPECT_EQ(fake.count("setbv", 5), 2u);
  }
}
