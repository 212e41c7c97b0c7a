// The acknowledged datagram channel against a peer script on loopback: an
// acknowledgement of another number, repeated frames, a frame that arrives
// while an acknowledgement is awaited and datagrams of a stranger (the cases
// with a peer thread are in RemoteRudpThreadedTest.cpp).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/remote/CoreSckt.h"
#include "tests/remote/RemoteRig.h"

using namespace rrig;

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

