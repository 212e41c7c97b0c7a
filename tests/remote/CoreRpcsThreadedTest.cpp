// Typed call stubs from two threads on one channel: the channel's lock keeps
// every exchange whole, so the peer reads complete requests one after another.
#include "engine/remote/CoreRpcs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "tests/remote/RemoteRig.h"

using namespace rrig;

TEST(CoreRpcsThreaded, CallsOfTwoThreadsOnOneChannelNeverInterleave) {
  constexpr int kCalls = 40;
  CoreHndl<CorePool> pool(new CorePool);
  ChanRec recs[3];
  auto pair = pairOf(SOCK_STREAM);
  CoreHndl<CoreSckt> ch(new CoreSckt(kChanTcp));
  ch->attach(std::move(pair.first));
  recs[0].chan = ch;
  plat::Socket peer = std::move(pair.second);
  for (ChanRec& r : recs) CoreRpcs::protos(r, pool);
  CoreRpcs rpc(recs);

  // The peer reads each request whole (header and six fields) and answers
  // with a good status; a request whose value does not belong to its code
  // was mixed with another.
  int whole = 0;
  std::thread server([&] {
    for (int n = 0; n < 2 * kCalls; ++n) {
      std::string f[7];
      for (std::string& x : f) {
        const std::string size = take(peer, 4);
        if (size.size() < 4) return;
        x = take(peer, static_cast<std::size_t>(at32(size, 0)));
      }
      int16_t cmd = 0;
      std::memcpy(&cmd, f[0].data(), 2);
      if (cmd == kCmdSetbl && f[1].size() == 4 && f[2].size() == 4 && at32(f[2], 0) / 1000 == at32(f[1], 0)) ++whole;
      put(peer, le32(4) + le32(kRemoteStatusOk));
    }
  });
  auto caller = [&](int32_t code) {
    for (int32_t k = 0; k < kCalls; ++k) EXPECT_EQ(rpc.rpcsetl(code, code * 1000 + k, nullptr, 0), RpcStatus::ok);
  };
  std::thread a(caller, 1), b(caller, 2);
  a.join();
  b.join();
  server.join();
  EXPECT_EQ(whole, 2 * kCalls);
}
