// Hostile peers: frames and datagrams whose lengths lie, field sizes out of
// bounds, peers that close part-way or stall. Every read fails within the
// channel's limit, takes nothing beyond its buffers and the field cap, and
// closes the channel. (These run under the address sanitizer in CI.)
#include <gtest/gtest.h>

#include <string>

#include "engine/remote/CoreRmsg.h"
#include "tests/remote/RemoteRig.h"

using namespace rrig;

namespace {

constexpr int32_t kReplyMs = 300;
constexpr int64_t kCap = 4096;

}  // namespace

TEST(RemoteHostile, LyingPeersFailTheReadInTimeAndCloseTheChannel) {
  struct Case {
    const char* label;
    int32_t kind;
    std::string bytes;  // what the peer sends (datagrams: one each, split at '|' by `dgrams`)
    bool close;         // the peer closes afterwards
    bool message;       // read a message of three fields (else 16 raw bytes)
  };
  // More bytes than a frame buffer holds, so a length taken on trust would
  // overrun it or read a frame the peer never made.
  const std::string payload = pattern(9000);
  const Case cases[] = {
      {"pipe frame length 0", kChanPipe, "TVSV" + le32(0) + le32(12) + payload, false, false},
      {"pipe frame length 11", kChanPipe, "TVSV" + le32(11) + le32(12) + payload, false, false},
      {"pipe frame length 8193", kChanPipe, "TVSV" + le32(8193) + le32(12) + payload, false, false},
      {"pipe frame length -1", kChanPipe, "TVSV" + le32(-1) + le32(12) + payload, false, false},
      {"pipe frame length 2^31-1", kChanPipe, "TVSV" + le32(INT32_MAX) + le32(12) + payload, false, false},
      {"pipe: closed mid-frame", kChanPipe, "TVSV" + le32(112) + le32(12) + payload.substr(0, 10), true, false},
      {"pipe: closed mid-header", kChanPipe, "TVSV" + le32(112), true, false},
      {"pipe: a stall", kChanPipe, "", false, false},
      {"stream: closed mid-field", kChanTcp, le32(4) + "abcd" + le32(40) + "abc", true, true},
      {"stream: field size -1", kChanTcp, le32(-1), false, true},
      {"stream: field size cap+1", kChanTcp, le32(static_cast<int32_t>(kCap) + 1) + payload, false, true},
      {"stream: field size 2^31-1", kChanTcp, le32(INT32_MAX) + payload, false, true},
      {"stream: a stall mid-field", kChanTcp, le32(4) + "ab", false, true},
      {"pipe: field size -1 in a frame", kChanPipe, pipeFrame(12, le32(-1)), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CoreHndl<CorePool> pool(new CorePool);
    CoreRmsg msg(pool);
    for (int i = 0; i < 3; ++i) msg.addfd(5);
    auto [mine, theirs] = pairOf(SOCK_STREAM);
    CoreSckt chan(c.kind);
    chan.attach(std::move(mine));
    chan.limits().replyMs = kReplyMs;
    chan.limits().fieldCap = kCap;
    put(theirs, c.bytes);
    if (c.close) theirs.close();
    const uint64_t start = plat::monoMs();
    if (c.message) {
      EXPECT_FALSE(msg.read(chan));
    } else {
      char got[16];
      EXPECT_FALSE(chan.readn(got, sizeof got));
    }
    EXPECT_LT(msSince(start), static_cast<uint64_t>(kReplyMs) + 5000u);
    EXPECT_FALSE(chan.ready());
    EXPECT_LE(pool->allocated(), kCap + 3 * (CorePool::kExtra + 16));
    char more;
    EXPECT_FALSE(chan.readn(&more, 1)) << "a closed channel reads nothing";
  }
}

TEST(RemoteHostile, MalformedDatagramsAreDroppedAndSilenceEndsTheRead) {
  struct Case {
    const char* label;
    std::string datagram;
  };
  const Case cases[] = {
      {"length above its size", "TVSV" + le32(40) + le32(0) + le32(3) + "abcd"},
      {"length below its size", "TVSV" + le32(17) + le32(0) + le32(3) + "abcd"},
      {"length negative", "TVSV" + le32(-1) + le32(0) + le32(3) + "abcd"},
      {"shorter than a header", "TVSV" + le32(8)},
      {"longer than a frame", dgramFrame(0, 3, pattern(8177))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto [mine, theirs] = udpPair();
    CoreSckt chan(kChanDatagram);
    chan.attach(std::move(mine));
    chan.limits().replyMs = kReplyMs;
    chan.limits().dataWaitMs = 100;
    putDatagram(theirs, c.datagram);
    putDatagram(theirs, dgramFrame(0, 3, "good"));
    char got[4];
    ASSERT_TRUE(chan.readn(got, 4));
    EXPECT_EQ(std::string(got, 4), "good");
    EXPECT_EQ(takeDatagram(theirs), dgramFrame(0, 2, "")) << "only the good frame is acknowledged";

    const uint64_t start = plat::monoMs();
    EXPECT_FALSE(chan.readn(got, 4)) << "silence";
    const uint64_t took = msSince(start);
    EXPECT_GE(took, static_cast<uint64_t>(kReplyMs) - 20u) << "the data wait repeats up to the reply limit";
    EXPECT_LT(took, static_cast<uint64_t>(kReplyMs) + 5000u);
    EXPECT_FALSE(chan.ready());
  }
}
