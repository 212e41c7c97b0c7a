// Three channels driven from three threads at once, each against a peer
// thread of its own: requests and replies go through whole, with nothing
// shared between the channels but the pool of their messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/remote/CoreRmsg.h"
#include "engine/runtime/CoreAnsx.h"
#include "tests/remote/RemoteRig.h"

using namespace rrig;

TEST(RemoteChanThreaded, ThreeChannelsCarryCallsAtOnce) {
  constexpr int kCalls = 40;
  CoreHndl<CorePool> pool(new CorePool);
  std::vector<std::unique_ptr<Link>> links;
  for (const int32_t kind : {kChanTcp, kChanPipe, kChanLocal}) {
    links.push_back(std::make_unique<Link>(kind));
    ASSERT_TRUE(links.back()->ok) << "kind " << kind;
  }
  std::vector<std::thread> threads;
  std::vector<int> answered(links.size(), 0);
  for (std::size_t t = 0; t < links.size(); ++t) {
    Link& link = *links[t];
    threads.emplace_back([&link] {  // the peer: answers each request with its number
      for (int i = 0; i < kCalls; ++i) {
        const std::string request = link.peerTake(4 + 4 + 4 + 17);
        if (request.empty()) return;
        link.peerSend(le32(4) + le32(1313) + le32(4) + request.substr(4, 4));
      }
    });
    threads.emplace_back([&link, &pool, &answered, t] {  // the caller
      CoreRmsg request(pool), reply(pool);
      request.addfd(CoreRfld::kInt);
      request.addfd(CoreRfld::kText);
      reply.addfd(CoreRfld::kInt);
      reply.addfd(CoreRfld::kInt);
      for (int i = 0; i < kCalls; ++i) {
        std::memcpy(request.field(0).data(), &i, 4);
        request.settx(1, CoreStrg(("call number " + std::to_string(1000 + i)).c_str()));
        request.write(link.chan);
        try {
          reply.call(link.chan, CoreStrg("echo"));
        } catch (const CoreAnsx&) {
          return;
        }
        int32_t back = -1;
        std::memcpy(&back, reply.field(1).data(), 4);
        if (back == i) ++answered[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (std::size_t t = 0; t < links.size(); ++t) EXPECT_EQ(answered[t], kCalls) << "channel " << t;
  while (!links.empty()) links.pop_back();  // the socket folders go last first
}
