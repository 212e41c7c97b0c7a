// The acknowledged datagram channel against a peer script on loopback: the
// five sends of a frame nobody answers, an acknowledgement of another
// number, repeated frames, a frame that arrives while an acknowledgement is
// awaited, datagrams of a stranger, and the opening exchange of cnnct.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/remote/CoreSckt.h"
#include "tests/remote/RemoteRig.h"

using namespace rrig;

namespace {

// Dgram: a datagram channel attached to a connected loopback peer.
struct Dgram {
  Dgram() : chan(kChanDatagram) {
    auto pair = udpPair();
    chan.attach(std::move(pair.first));
    peer = std::move(pair.second);
  }
  std::string read(int32_t n) {
    std::string out(static_cast<std::size_t>(n), '\0');
    return chan.readn(out.data(), n) ? out : std::string("<failed>");
  }
  CoreSckt chan;
  plat::Socket peer;
};

}  // namespace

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
  ASSERT_EQ(seen.size(), 5u);
  for (const std::string& f : seen) EXPECT_EQ(f, dgramFrame(0, 3, "x")) << "the same frame, the same number";
  EXPECT_GE(took, 140u) << "a wait of about 30 ms after each of the five sends";
  EXPECT_LT(took, 2000u);
  EXPECT_EQ(d.chan.rudp()->counter(), 0);
  EXPECT_FALSE(d.chan.ready());
}

TEST(RemoteRudp, AnAcknowledgementOfAnotherNumberSendsTheFrameAgain) {
  Dgram d;
  putDatagram(d.peer, dgramFrame(5, 2, ""));
  putDatagram(d.peer, dgramFrame(0, 2, ""));
  d.chan.write("hi", 2);
  EXPECT_TRUE(d.chan.flush());
  EXPECT_EQ(takeDatagram(d.peer), dgramFrame(0, 3, "hi"));
  EXPECT_EQ(takeDatagram(d.peer), dgramFrame(0, 3, "hi"));
  EXPECT_FALSE(d.peer.readable(50));
  EXPECT_EQ(d.chan.rudp()->counter(), 1);
}

TEST(RemoteRudp, ARepeatedFrameIsAcknowledgedAgainAndDeliveredOnce) {
  Dgram d;
  putDatagram(d.peer, dgramFrame(0, 1, "ab"));
  putDatagram(d.peer, dgramFrame(0, 1, "ab"));  // its acknowledgement was lost
  putDatagram(d.peer, dgramFrame(3, 2, ""));    // a late acknowledgement: not data
  putDatagram(d.peer, dgramFrame(1, 3, "cd"));
  EXPECT_EQ(d.read(4), "abcd");
  for (const int32_t n : {0, 0, 1}) EXPECT_EQ(takeDatagram(d.peer), dgramFrame(n, 2, ""));
  EXPECT_FALSE(d.peer.readable(50)) << "acknowledgements are not acknowledged";
}

TEST(RemoteRudp, AFrameDuringAnAcknowledgementWaitIsAcknowledgedAndReadOnce) {
  Dgram d;
  putDatagram(d.peer, dgramFrame(0, 3, "xy"));
  putDatagram(d.peer, dgramFrame(0, 2, ""));
  d.chan.write("hi", 2);
  EXPECT_TRUE(d.chan.flush());
  EXPECT_EQ(takeDatagram(d.peer), dgramFrame(0, 3, "hi"));
  EXPECT_EQ(takeDatagram(d.peer), dgramFrame(0, 2, "")) << "the frame taken in the wait";
  EXPECT_EQ(d.read(2), "xy");
  putDatagram(d.peer, dgramFrame(0, 3, "xy"));  // sent again: our acknowledgement was lost
  putDatagram(d.peer, dgramFrame(1, 3, "zz"));
  EXPECT_EQ(d.read(2), "zz");
}

TEST(RemoteRudp, DatagramsOfAStrangerHaveNoEffect) {
  Dgram d;
  plat::Socket stranger(plat::Socket::Kind::udp);
  sockaddr_in to{};
  // The channel's address: the one the peer is connected to.
  socklen_t len = sizeof to;
  ASSERT_EQ(::getpeername(d.peer.fd(), reinterpret_cast<sockaddr*>(&to), &len), 0);
  const std::string evil = dgramFrame(0, 3, "evil");
  ASSERT_EQ(::sendto(stranger.fd(), evil.data(), evil.size(), 0, reinterpret_cast<sockaddr*>(&to), len),
            static_cast<ssize_t>(evil.size()));
  putDatagram(d.peer, dgramFrame(0, 3, "good"));
  EXPECT_EQ(d.read(4), "good");
  EXPECT_FALSE(stranger.readable(50)) << "no acknowledgement went to the stranger";
}

TEST(RemoteRudp, ConnectingExchangesHelloFrames) {
  plat::Socket server(plat::Socket::Kind::udp);
  ASSERT_TRUE(server.bindInet(0));
  std::string hello, ack;
  std::thread peer([&] {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    std::string buf(9000, '\0');
    if (!server.readable(5000)) return;
    const ssize_t n = ::recvfrom(server.fd(), buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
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
