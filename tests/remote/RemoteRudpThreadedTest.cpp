// The acknowledged datagram channel against a peer thread on loopback: the
// five sends of a frame nobody answers and the opening exchange of cnnct.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/remote/CoreSckt.h"
#include "tests/remote/RemoteRig.h"

using namespace rrig;

// The peer thread only listens and never replies. It ends by itself once 300 ms pass without a
// datagram, well beyond the gap of about 30 ms between two sends, so the join below needs no stop
// signal.
TEST(RemoteRudp, AFrameNobodyAnswersIsSentFiveTimesThenFails) {
  Dgram d;
  std::vector<std::string> seen;
  std::thread peer([&] {
    for (std::string f; !(f = takeDatagram(d.peer, 300)).empty();) {
      seen.push_back(f);
    }
  });
  d.chan.write("x", 1);
  const uint64_t start = plat::monoMs();
  EXPECT_FALSE(d.chan.flush());
  const uint64_t took = msSince(start);
  peer.join();
  // The thread fills this list without a lock; reading it is sound only after the join.
  ASSERT_EQ(seen.size(), 5u);
  for (const std::string& f : seen) EXPECT_EQ(f, dgramFrame(0, 3, "x")) << "the same frame, the same number";
  EXPECT_GE(took, 140u) << "a wait of about 30 ms after each of the five sends";
  EXPECT_LT(took, 2000u);
  // The number moves on only with an acknowledgement, so a frame that failed leaves it at 0.
  EXPECT_EQ(d.chan.rudp()->counter(), 0);
  EXPECT_FALSE(d.chan.ready());
}

// Each side sends a frame of kind 0 and acknowledges the other's with kind 2. Both directions
// start at number 0, so the two acknowledgements look alike.
TEST(RemoteRudp, ConnectingExchangesHelloFrames) {
  plat::Socket server(plat::Socket::Kind::udp);
  ASSERT_TRUE(server.bindInet(0));
  std::string hello, ack;
  std::thread peer([&] {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    std::string buf(9000, '\0');
    // The bounded wait lets the thread end, and the join return, even if nothing arrives.
    if (!server.readable(5000)) return;
    const ssize_t n = ::recvfrom(server.fd(), buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    // A failed receive gives an empty string, which then fails the comparison below.
    hello = buf.substr(0, n < 0 ? 0 : static_cast<std::size_t>(n));
    const std::string reply = dgramFrame(0, 2, "");
    ::sendto(server.fd(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    const std::string answer = dgramFrame(0, 0, "");
    ::sendto(server.fd(), answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    if (!server.readable(5000)) return;
    const ssize_t m = ::recv(server.fd(), buf.data(), buf.size(), 0);
    ack = buf.substr(0, m < 0 ? 0 : static_cast<std::size_t>(m));
  });
  CoreSckt chan(kChanDatagram);
  chan.limits().ackWaitMs = 5000;  // the peer thread may start late on a busy machine
  ASSERT_TRUE(chan.open(0));
  EXPECT_TRUE(chan.cnnct(server.localPort(), CoreStrg("127.0.0.1")));
  peer.join();
  EXPECT_EQ(hello, dgramFrame(0, 0, ""));
  EXPECT_EQ(ack, dgramFrame(0, 2, ""));
  EXPECT_TRUE(chan.ready());
  EXPECT_EQ(chan.rudp()->counter(), 1);
}
