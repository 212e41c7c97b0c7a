// Golden bytes of the remote wire formats, derived by hand: pipe frames (the
// greeting flush, the cut at 8180 payload bytes, the empty write), datagram
// acknowledgements, a message of three fields, and the field kinds of the
// two prototype builders (the announcement and the acknowledged chunks,
// which need a peer thread, are in RemoteWireThreadedTest.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/remote/ChanRec.h"
#include "engine/remote/CorePipe.h"
#include "engine/remote/CoreRmsg.h"
#include "engine/remote/CoreSckt.h"
#include "tests/remote/RemoteRig.h"

using namespace rrig;

// The length in a pipe frame's header counts the 12 header bytes too: 8180 bytes of payload give
// 8192, and the single byte left over from 8181 gives 13. A piece that is followed by another has
// kind 11; the last one has the kind the caller passed.
TEST(RemoteWire, PipeFramesCutWritesAt8180PayloadBytes) {
  struct Case {
    const char* label;
    std::string bytes;
    int32_t kind;
    std::vector<std::string> frames;
  };
  const std::string big = pattern(8181);
  const Case cases[] = {
      {"the greeting: one frame of kind 12", std::string("L9Wvoshs", 9), 12,
       {"TVSV" + le32(21) + le32(12) + std::string("L9Wvoshs", 9)}},
      {"8180 bytes: one full frame of the caller's kind", big.substr(0, 8180), 10,
       {"TVSV" + le32(8192) + le32(10) + big.substr(0, 8180)}},
      {"8181 bytes: 8180 with kind 11, then 1 with the caller's kind", big, 12,
       {"TVSV" + le32(8192) + le32(11) + big.substr(0, 8180), "TVSV" + le32(13) + le32(12) + big.substr(8180)}},
      {"an empty write: one empty frame", "", 12, {"TVSV" + le32(12) + le32(12)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto [mine, theirs] = pairOf(SOCK_STREAM);
    CorePipe pipe;
    pipe.name(-1);
    ASSERT_TRUE(pipe.wrfrm(mine, c.bytes.data(), static_cast<int32_t>(c.bytes.size()), c.kind, 1000));
    for (const std::string& f : c.frames) EXPECT_EQ(takePipeFrame(theirs), f);
    // All expected frames have been taken by now, so anything still readable would be a surplus
    // frame.
    EXPECT_FALSE(theirs.readable(0)) << "no further frame";
  }
}

// The greeting is 8 characters and its terminating zero, 9 bytes, which with the 12 of the header
// makes the 21 read below. The caller names no kind here: the flush itself picks 12.
TEST(RemoteWire, TheGreetingFlushOfAPipeChannelIsOneFrame) {
  auto [mine, theirs] = pairOf(SOCK_STREAM);
  CoreSckt chan(kChanPipe);
  chan.attach(std::move(mine));
  chan.write("L9Wvoshs", 9);
  ASSERT_TRUE(chan.flush());
  EXPECT_EQ(take(theirs, 21), "TVSV" + le32(21) + le32(12) + std::string("L9Wvoshs", 9));
  // The server's greeting comes back as plain stream bytes in a frame.
  put(theirs, pipeFrame(12, std::string("L9Wvoshs", 9)));
  // The reply was put in the socket before this call, so one thread can play both sides.
  EXPECT_TRUE(chan.hello());
}

// The acknowledgement must be sent by the read itself, since nothing else is called on the
// channel. It has no payload: tag, length 16, the received number 7 and kind 2, four bytes each.
TEST(RemoteWire, AnAcknowledgementRepeatsTheNumberReceived) {
  auto [mine, theirs] = udpPair();
  CoreSckt chan(kChanDatagram);
  chan.attach(std::move(mine));
  putDatagram(theirs, dgramFrame(7, 3, "abc"));
  char got[3];
  ASSERT_TRUE(chan.readn(got, 3));
  EXPECT_EQ(std::string(got, 3), "abc");
  EXPECT_EQ(takeDatagram(theirs), "TVSV" + le32(16) + le32(7) + le32(2));
}

// Each field costs 4 bytes of size plus its data: 4 + 4 for the integer, 4 + 1 for the flag and 4
// + 9 for the text, whose terminating zero is counted, 26 in all.
TEST(RemoteWire, AMessageIsEachFieldsSizeAndBytes) {
  CoreHndl<CorePool> pool(new CorePool);
  CoreRmsg msg(pool);
  msg.addfd(CoreRfld::kInt);
  msg.addfd(CoreRfld::kFlag);
  msg.addfd(CoreRfld::kText);
  const int32_t value = 0x01020304;
  std::memcpy(msg.field(0).data(), &value, 4);
  msg.field(1).data()[0] = 1;
  msg.settx(2, CoreStrg("abcdefgh"));
  EXPECT_EQ(msg.wiresz(), 26);

  auto [mine, theirs] = pairOf(SOCK_STREAM);
  CoreSckt chan(kChanTcp);
  chan.attach(std::move(mine));
  msg.write(chan);
  ASSERT_TRUE(chan.flush());
  EXPECT_EQ(take(theirs, 26),
            le32(4) + le32(value) + le32(1) + std::string(1, '\1') + le32(9) + std::string("abcdefgh", 9));
  EXPECT_FALSE(theirs.readable(0));
}

// The kind passed as n lands at index 1 in the first builder and at index 4 in the second; the
// other kinds stay fixed.
TEST(RemoteWire, PrototypeBuildersLayTheirFieldsOut) {
  struct Case {
    const char* label;
    void (*build)(CoreHndl<CoreRmsg>&, CoreHndl<CorePool>, int16_t);
    int16_t n;
    std::vector<int16_t> kinds;
    int32_t nthWidth;  // the width of the field of kind n
    // The index is stated because a search by kind would be ambiguous: in the "b, short" case kind
    // 6 stands at both 2 and 4.
    int32_t nth;
  };
  const Case cases[] = {
      {"a, text", &rpcmsga, 7, {2, 7, 4, 2, 2, 6}, 1, 1},
      {"a, double", &rpcmsga, 0, {2, 0, 4, 2, 2, 6}, 8, 1},
      {"b, short", &rpcmsgb, 6, {2, 2, 6, 4, 6, 2, 2}, 2, 4},
      {"b, double", &rpcmsgb, 0, {2, 2, 6, 4, 0, 2, 2}, 8, 4},
  };
  CoreHndl<CorePool> pool(new CorePool);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CoreHndl<CoreRmsg> msg;
    c.build(msg, pool, c.n);
    ASSERT_TRUE(msg.valid());
    ASSERT_EQ(msg->count(), static_cast<int32_t>(c.kinds.size()));
    for (int32_t i = 0; i < msg->count(); ++i) {
      EXPECT_EQ(msg->field(i).kind(), c.kinds[i]) << "field " << i;
      // With one element per field, the byte count must equal the element width.
      EXPECT_EQ(msg->field(i).count(), 1);
      EXPECT_EQ(msg->field(i).bytes(), msg->field(i).width());
    }
    EXPECT_EQ(msg->field(c.nth).width(), c.nthWidth);
  }
}
