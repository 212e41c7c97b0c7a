// The typed call stubs against a scripted peer on each of three channels:
// which channel and command a call takes, the request fields it sends, the
// answers it copies back (bounded by the result), a status other than 1313,
// and a peer that closes or stalls (the default returned, the channel closed,
// later calls raising, the lock always given back).
#include "engine/remote/CoreRpcs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/runtime/CoreAnsx.h"
#include "tests/remote/RemoteRig.h"

using namespace rrig;

namespace {

// field: one field on the wire, its size and then its bytes.
std::string field(const std::string& bytes) { return le32(static_cast<int32_t>(bytes.size())) + bytes; }
template <class T>
std::string bytesOf(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}
std::string statusField(int32_t v) { return field(le32(v)); }
// scalarReply: a scalar reply whose value field holds `value`.
std::string scalarReply(const std::string& value) {
  return field(le32(0)) + field(value) + field(std::string(1, '\0')) + field(le32(0)) + field(le32(0)) +
         field(bytesOf<int16_t>(0));
}

// Wire: the three channel records on stream pairs and their scripted peers.
struct Wire {
  Wire() {
    for (int c = 0; c < 3; ++c) {
      auto pair = pairOf(SOCK_STREAM);
      CoreHndl<CoreSckt> ch(new CoreSckt(kChanTcp));
      ch->attach(std::move(pair.first));
      ch->limits().replyMs = 300;  // a stalled peer is given up quickly
      recs[c].chan = ch;
      peers[c] = std::move(pair.second);
      CoreRpcs::protos(recs[c], pool);
    }
  }
  // request: the next request on channel `c` as the peer reads it: the
  // header's command and the fields of the request (`n` of them).
  struct Request {
    int16_t cmd = 0;
    std::vector<std::string> f;
  };
  Request request(int c, int n) {
    Request r;
    std::string head = takeField(c);
    if (head.size() == 2) std::memcpy(&r.cmd, head.data(), 2);
    for (int i = 0; i < n; ++i) r.f.push_back(takeField(c));
    return r;
  }
  std::string takeField(int c) {
    const std::string size = take(peers[c], 4, 1000);
    if (size.size() < 4) return "<none>";
    return take(peers[c], static_cast<std::size_t>(at32(size, 0)), 1000);
  }
  // pending: whether channel `c` carries bytes the peer has not read.
  bool pending(int c) { return !take(peers[c], 1, 20).empty(); }
  void send(int c, const std::string& bytes) { ASSERT_TRUE(put(peers[c], bytes)); }

  CoreHndl<CorePool> pool{new CorePool};
  ChanRec recs[3];
  plat::Socket peers[3];
  CoreRpcs rpc{recs};
};

template <class T>
T val(const std::string& s) {
  T v{};
  std::memcpy(&v, s.data(), std::min(sizeof v, s.size()));
  return v;
}

}  // namespace

TEST(CoreRpcs, EachCallTakesItsChannelAndCommandAndSendsItsFields) {
  Wire w;
  CoreCidx ix{7, 9};
  struct Case {
    const char* label;
    std::function<void()> call;
    int chan;
    int16_t cmd;
    bool get;
    std::string value;  // the value field sent ("" when not checked)
    int16_t flags;
  };
  const Case cases[] = {
      {"getbl 226 on channel 2", [&] { w.rpc.rpcgetl(226, &ix, 3, CoreStrg("getbl")); }, 2, kCmdGetbl, true, "", 3},
      {"setbl on channel 0", [&] { w.rpc.rpcsetl(5, 42, &ix, 3, CoreStrg("setbl")); }, 0, kCmdSetbl, false,
       bytesOf<int32_t>(42), 3},
      {"getbi 1000 on channel 1 even for 226", [&] { w.rpc.rpcgeti(kCmdAudio, 226, &ix, 1, CoreStrg("getbi")); }, 1,
       kCmdAudio, true, "", 1},
      {"getbi 362 as command 4", [&] { w.rpc.rpcgeti(4, 362, &ix, 1, CoreStrg("getbi")); }, 0, 4, true, "", 1},
      {"setbd", [&] { w.rpc.rpcsetd(kCmdSetbd, 8, 0.25, &ix, kRpcAll, CoreStrg("setbd")); }, 0, kCmdSetbd, false,
       bytesOf<double>(0.25), kRpcAll},
      {"setbh 226 on channel 2", [&] { w.rpc.rpcseth(226, 300, &ix, 0, CoreStrg("setbh")); }, 2, kCmdSetbh, false,
       bytesOf<int16_t>(300), 0},
      {"setbb", [&] { w.rpc.rpcsetb(kCmdSetbb, kRpcBool, 4, true, &ix, 0, CoreStrg("setbb")); }, 0, kCmdSetbb,
       false, std::string(1, '\1'), 0},
      {"setbv sends false", [&] { w.rpc.rpcsetb(kCmdSetbv, kRpcVoid, 584, true, &ix, 0, CoreStrg("setbv")); }, 0,
       kCmdSetbv, false, std::string(1, '\0'), 0},
      {"setbs with its zero", [&] { w.rpc.rpcsets(kCmdSetbs, 18, CoreStrg("ab"), &ix, 0, CoreStrg("setbs")); }, 0,
       kCmdSetbs, false, std::string("ab\0", 3), 0},
      {"setba for all", [&] { w.rpc.rpcseta(77, 6, int64_t{1} << 40, &ix, CoreStrg("setba")); }, 0, 77, false,
       bytesOf<int64_t>(int64_t{1} << 40), -1},
      {"getba for all", [&] { w.rpc.rpcgeta(77, 6, &ix, CoreStrg("getba")); }, 0, 77, true, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.get) w.send(c.chan, scalarReply(std::string(8, '\0')));
    w.send(c.chan, statusField(kRemoteStatusOk));
    ASSERT_NO_THROW(c.call());
    const Wire::Request r = w.request(c.chan, 6);
    EXPECT_EQ(r.cmd, c.cmd);
    EXPECT_EQ(r.f[2], std::string(1, '\1'));
    EXPECT_EQ(val<int32_t>(r.f[3]), 7);
    EXPECT_EQ(val<int32_t>(r.f[4]), 9);
    EXPECT_EQ(r.f[5], bytesOf<int16_t>(c.flags));
    if (!c.value.empty()) {
      EXPECT_EQ(r.f[1], c.value);
    }
    for (int other = 0; other < 3; ++other) EXPECT_FALSE(w.pending(other));
  }
  // Without an index record: has-index 0, the previous index sent again.
  w.send(0, statusField(kRemoteStatusOk));
  w.rpc.rpcsetl(5, 1, nullptr, 0, CoreStrg("setbl"));
  const Wire::Request r = w.request(0, 6);
  EXPECT_EQ(r.f[2], std::string(1, '\0'));
  EXPECT_EQ(val<int32_t>(r.f[3]), 7);
  EXPECT_EQ(val<int32_t>(r.f[4]), 9);
}

TEST(CoreRpcs, AnswersAreCopiedBackWithinTheResult) {
  Wire w;
  // A reply value field longer than the result gives only the result's width
  // (the following fields still read in place); a shorter one leaves the rest 0.
  w.send(0, scalarReply(bytesOf<int32_t>(0x01020304) + std::string(65536, '\x7f')) + statusField(kRemoteStatusOk));
  EXPECT_EQ(w.rpc.rpcgetl(5, nullptr, 0, CoreStrg("getbl")), 0x01020304);
  w.send(0, scalarReply(std::string("\x05", 1)) + statusField(kRemoteStatusOk));
  EXPECT_EQ(w.rpc.rpcgeti(kCmdGetbi, 5, nullptr, 0, CoreStrg("getbi")), 5);
  w.send(0, scalarReply(bytesOf<double>(1.5)) + statusField(kRemoteStatusOk));
  EXPECT_EQ(w.rpc.rpcgetd(kCmdGetbd, 5, nullptr, 0, CoreStrg("getbd")), 1.5);
  w.send(2, scalarReply(std::string(1, '\1')) + statusField(kRemoteStatusOk));
  EXPECT_TRUE(w.rpc.rpcgetb(kCmdGetbb, 226, nullptr, 0, CoreStrg("getbb")));
  w.send(0, scalarReply(std::string("name\0", 5)) + statusField(kRemoteStatusOk));
  EXPECT_EQ(std::string(w.rpc.rpcgets(kCmdGetbs, 5, nullptr, 0, CoreStrg("getbs")).text()), "name");
  w.send(0, scalarReply("") + statusField(kRemoteStatusOk));
  EXPECT_EQ(std::string(w.rpc.rpcgets(kCmdGetbs, 5, nullptr, 0, CoreStrg("getbs")).text()), "0");
  // The next request's one-element fields have their widths again.
  w.send(0, statusField(kRemoteStatusOk));
  w.rpc.rpcsetl(5, 1, nullptr, 0, CoreStrg("setbl"));
  for (int i = 0; i < 5; ++i) w.request(0, 6);  // the five exchanges above on channel 0
  const Wire::Request r = w.request(0, 6);
  EXPECT_EQ(r.f[1].size(), 4u);

  // Arrays: at most n elements taken, whatever the reply holds.
  CoreFtab<int32_t> t(3);
  t.req = {1, 0, 1};
  t.vec1 = {10, 11, 12};
  t.vec2 = {20, 21, 22};
  std::string values;
  for (int32_t i = 0; i < 13; ++i) values += bytesOf<int32_t>(100 + i);
  w.send(0, field(le32(5)) + field(le32(13)) + field(bytesOf<int16_t>(0)) + field(std::string(13, '\1')) +
                field(values) + field(std::string(52, '\0')) + field(std::string(52, '\0')) +
                statusField(kRemoteStatusOk));
  w.rpc.rpcgtai(5, t, 2, CoreStrg("getai"));
  EXPECT_EQ(t.vals, (std::vector<int32_t>{100, 101, 102}));
  const Wire::Request a = w.request(0, 7);
  EXPECT_EQ(a.cmd, kCmdGetai);
  EXPECT_EQ(val<int32_t>(a.f[1]), 3);
  EXPECT_EQ(a.f[3], std::string("\1\0\1", 3));
  EXPECT_EQ(a.f[4].size(), 12u);
  EXPECT_EQ(val<int32_t>(a.f[5].substr(8)), 12);
  EXPECT_EQ(val<int32_t>(a.f[6].substr(4)), 21);
  // A shorter values field fills only the elements it holds.
  CoreFtab<double> d(2);
  d.vals = {-1, -1};
  w.send(0, field(le32(5)) + field(le32(2)) + field(bytesOf<int16_t>(0)) + field("") + field(bytesOf<double>(2.5)) +
                field("") + field("") + statusField(kRemoteStatusOk));
  w.rpc.rpcgtad(5, d, 0, CoreStrg("getad"));
  EXPECT_EQ(d.vals, (std::vector<double>{2.5, -1}));
}

TEST(CoreRpcs, AFailedStatusRaisesAndTheChannelStaysUsable) {
  Wire w;
  w.send(0, statusField(1314));
  try {
    w.rpc.rpcsetl(5, 1, nullptr, 0, CoreStrg("setbl"));
    ADD_FAILURE() << "no exception";
  } catch (const CoreAnsx& e) {
    EXPECT_EQ(std::string(e.msg().text()), "setbl");
  }
  // The lock was given back and the stream is in place: the next call works.
  w.send(0, scalarReply(bytesOf<int32_t>(8)) + statusField(kRemoteStatusOk));
  EXPECT_EQ(w.rpc.rpcgetl(5, nullptr, 0, CoreStrg("getbl")), 8);
}

TEST(CoreRpcs, ALostReplyGivesTheDefaultAndClosesTheChannel) {
  struct Case {
    const char* label;
    bool stall;  // the peer stays silent; otherwise it closes mid-reply
  };
  for (const Case& c : {Case{"peer closes mid-reply", false}, Case{"peer stalls", true}}) {
    SCOPED_TRACE(c.label);
    Wire w;
    CoreFtab<int16_t> t(2);
    t.vals = {4, 4};
    if (!c.stall) {
      w.send(0, field(le32(0)) + le32(4) + "ab");
      ::shutdown(w.peers[0].fd(), SHUT_WR);
    }
    EXPECT_EQ(w.rpc.rpcgetl(5, nullptr, 0, CoreStrg("getbl")), 0);
    EXPECT_FALSE(w.recs[0].chan->ready());
    // Every later call on that channel raises at once; the others still work.
    EXPECT_THROW(w.rpc.rpcgetd(kCmdGetbd, 5, nullptr, 0, CoreStrg("getbd")), CoreAnsx);
    EXPECT_THROW(w.rpc.rpcgtah(5, t, 0, CoreStrg("getah")), CoreAnsx);
    EXPECT_EQ(t.vals, (std::vector<int16_t>{4, 4}));
    EXPECT_THROW(w.rpc.rpcsetl(5, 1, nullptr, 0, CoreStrg("setbl")), CoreAnsx);
    w.send(2, scalarReply(std::string("x\0", 2)) + statusField(kRemoteStatusOk));
    EXPECT_EQ(std::string(w.rpc.rpcgets(kCmdGetbs, 226, nullptr, 0, CoreStrg("getbs")).text()), "x");
  }
}
