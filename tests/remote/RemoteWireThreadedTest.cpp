// Golden bytes of the remote wire formats that need a peer thread: the pipe
// announcement a rendezvous server receives, and datagram chunks each
// waiting for the peer's acknowledgement.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/remote/CoreSckt.h"
#include "tests/remote/RemoteRig.h"

using namespace rrig;

TEST(RemoteWire, TheAnnouncementNamesThePrivateSocketThenZeros) {
  SocketFolder folder;
  PipeServer server(folder, 3, true);
  CoreSckt chan(kChanPipe);
  ASSERT_TRUE(chan.cnnct(3, CoreStrg()));
  server.join();
  const std::string name = "ZARURAROVIDE_0";
  EXPECT_EQ(server.frame, "TVSV" + le32(76) + le32(10) + name + std::string(64 - name.size(), '\0'));
}

TEST(RemoteWire, DatagramsAreAcknowledgedChunksOf8176Bytes) {
  auto [mine, theirs] = udpPair();
  CoreSckt chan(kChanDatagram);
  chan.attach(std::move(mine));
  chan.limits().ackWaitMs = 5000;  // the peer below takes its time on purpose
  chan.setbf(9000);
  const std::string bytes = pattern(8177);
  std::vector<std::string> seen;
  bool early = false;
  std::thread peer([&, &theirs = theirs] {
    for (int32_t n = 0; n < 2; ++n) {
      seen.push_back(takeDatagram(theirs));
      // The next chunk waits for this acknowledgement.
      early |= theirs.readable(100);
      putDatagram(theirs, dgramFrame(n, 2, ""));
    }
  });
  chan.write(bytes.data(), static_cast<int32_t>(bytes.size()));
  EXPECT_TRUE(chan.flush());
  peer.join();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], dgramFrame(0, 1, bytes.substr(0, 8176)));
  EXPECT_EQ(seen[1], dgramFrame(1, 3, bytes.substr(8176)));
  EXPECT_FALSE(early);
  EXPECT_EQ(chan.rudp()->counter(), 2);
}
