// The typed call stubs against a scripted peer on each of three channels:
// which channel and command a call takes, the request fields it sends, the
// answers it copies back (bounded by the result), and the one status each
// call ends with: ok, refused (a status other than 1313), lost (a peer that
// closes or stalls; the channel closed) and closed (every later call), with
// a value only when ok and the lock always given back. The audio call
// allocates nothing, whatever its reply.
#include "engine/remote/CoreRpcs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/AllocGuard.h"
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
    std::function<RpcStatus()> call;
    int chan;
    int16_t cmd;
    bool get;
    std::string value;  // the value field sent ("" when not checked)
    int16_t flags;
  };
  const Case cases[] = {
      {"getbl 226 on channel 2", [&] { return w.rpc.rpcgetl(226, &ix, 3).status(); }, 2, kCmdGetbl, true, "", 3},
      {"setbl on channel 0", [&] { return w.rpc.rpcsetl(5, 42, &ix, 3); }, 0, kCmdSetbl, false,
       bytesOf<int32_t>(42), 3},
      {"getbi 1000 on channel 1 even for 226", [&] { return w.rpc.rpcgeti(kCmdAudio, 226, &ix, 1).status(); }, 1,
       kCmdAudio, true, "", 1},
      {"getbi 362 as command 4", [&] { return w.rpc.rpcgeti(4, 362, &ix, 1).status(); }, 0, 4, true, "", 1},
      {"setbd", [&] { return w.rpc.rpcsetd(kCmdSetbd, 8, 0.25, &ix, kRpcAll); }, 0, kCmdSetbd, false,
       bytesOf<double>(0.25), kRpcAll},
      {"setbh 226 on channel 2", [&] { return w.rpc.rpcseth(226, 300, &ix, 0); }, 2, kCmdSetbh, false,
       bytesOf<int16_t>(300), 0},
      {"setbb", [&] { return w.rpc.rpcsetb(kCmdSetbb, kRpcBool, 4, true, &ix, 0); }, 0, kCmdSetbb,
       false, std::string(1, '\1'), 0},
      {"setbv sends false", [&] { return w.rpc.rpcsetb(kCmdSetbv, kRpcVoid, 584, true, &ix, 0); }, 0,
       kCmdSetbv, false, std::string(1, '\0'), 0},
      {"setbs with its zero", [&] { return w.rpc.rpcsets(kCmdSetbs, 18, CoreStrg("ab"), &ix, 0); }, 0,
       kCmdSetbs, false, std::string("ab\0", 3), 0},
      {"setba for all", [&] { return w.rpc.rpcseta(77, 6, int64_t{1} << 40, &ix); }, 0, 77, false,
       bytesOf<int64_t>(int64_t{1} << 40), -1},
      {"getba for all", [&] { return w.rpc.rpcgeta(77, 6, &ix).status(); }, 0, 77, true, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.get) w.send(c.chan, scalarReply(std::string(8, '\0')));
    w.send(c.chan, statusField(kRemoteStatusOk));
    ASSERT_EQ(c.call(), RpcStatus::ok);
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
  EXPECT_EQ(w.rpc.rpcsetl(5, 1, nullptr, 0), RpcStatus::ok);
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
  EXPECT_EQ(w.rpc.rpcgetl(5, nullptr, 0).value(), 0x01020304);
  w.send(0, scalarReply(std::string("\x05", 1)) + statusField(kRemoteStatusOk));
  EXPECT_EQ(w.rpc.rpcgeti(kCmdGetbi, 5, nullptr, 0).value(), 5);
  w.send(0, scalarReply(bytesOf<double>(1.5)) + statusField(kRemoteStatusOk));
  EXPECT_EQ(w.rpc.rpcgetd(kCmdGetbd, 5, nullptr, 0).value(), 1.5);
  w.send(2, scalarReply(std::string(1, '\1')) + statusField(kRemoteStatusOk));
  EXPECT_TRUE(w.rpc.rpcgetb(kCmdGetbb, 226, nullptr, 0).value());
  w.send(0, scalarReply(std::string("name\0", 5)) + statusField(kRemoteStatusOk));
  EXPECT_EQ(std::string(w.rpc.rpcgets(kCmdGetbs, 5, nullptr, 0).value().text()), "name");
  w.send(0, scalarReply("") + statusField(kRemoteStatusOk));
  EXPECT_EQ(std::string(w.rpc.rpcgets(kCmdGetbs, 5, nullptr, 0).value().text()), "0");
  // The next request's one-element fields have their widths again.
  w.send(0, statusField(kRemoteStatusOk));
  EXPECT_EQ(w.rpc.rpcsetl(5, 1, nullptr, 0), RpcStatus::ok);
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
  EXPECT_EQ(w.rpc.rpcgtai(5, t, 2), RpcStatus::ok);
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
  EXPECT_EQ(w.rpc.rpcgtad(5, d, 0), RpcStatus::ok);
  EXPECT_EQ(d.vals, (std::vector<double>{2.5, -1}));
}

// Each way a call can end, for a scalar get, a set, an array get and the
// state chunk: a get carries its value, and an array or chunk get writes its
// results, only when the status is ok; a refused call leaves the channel in
// place, a lost one closes it and every later call on it finds it closed.
TEST(CoreRpcs, EveryCallEndsWithOneStatusAndAValueOnlyWhenOk) {
  enum class Peer { good, refuses, closesMidReply, stalls };
  struct Case {
    const char* label;
    Peer peer;
    RpcStatus want;
  };
  const Case cases[] = {
      {"a good status", Peer::good, RpcStatus::ok},
      {"status 1314", Peer::refuses, RpcStatus::refused},
      {"peer closes mid-reply", Peer::closesMidReply, RpcStatus::lost},
      {"peer stalls", Peer::stalls, RpcStatus::lost},
  };
  // The calls, each with the reply a peer gives it, and whether its results
  // were written.
  struct Call {
    const char* label;
    std::string reply;  // the reply before the status (gets only)
    std::function<RpcStatus(Wire&)> run;
    std::function<bool()> wrote;  // none for a set, which has no results
  };
  CoreFtab<int16_t> t(2);
  std::vector<uint8_t> chunk;
  RpcGot<int32_t> got(RpcStatus::closed);
  const Call calls[] = {
      {"getbl", scalarReply(bytesOf<int32_t>(7)),
       [&](Wire& w) {
         got = w.rpc.rpcgetl(5, nullptr, 0);
         return got.status();
       },
       [&] { return got.ok() && got.value() == 7; }},
      {"setbl", "", [&](Wire& w) { return w.rpc.rpcsetl(5, 1, nullptr, 0); }, nullptr},
      {"getah",
       field(le32(5)) + field(le32(2)) + field(bytesOf<int16_t>(0)) + field("") +
           field(bytesOf<int16_t>(9) + bytesOf<int16_t>(9)) + field("") + field(""),
       [&](Wire& w) { return w.rpc.rpcgtah(5, t, 0); },
       [&] { return t.vals == std::vector<int16_t>{9, 9}; }},
      {"getck", field(le32(3)) + field("abc") + field(std::string(1, '\0')),
       [&](Wire& w) {
         const RpcGot<int32_t> n = w.rpc.rpcgetk(false, chunk);
         return n.ok() && n.value() != 3 ? RpcStatus::refused : n.status();
       },
       [&] { return chunk == std::vector<uint8_t>{'a', 'b', 'c'}; }},
  };
  for (const Case& c : cases) {
    for (const Call& call : calls) {
      SCOPED_TRACE(std::string(c.label) + ", " + call.label);
      Wire w;
      CoreRpcs::links(w.recs[0], w.pool);  // with the state chunk's prototype
      t.vals = {4, 4};
      chunk.clear();
      got = RpcGot<int32_t>(RpcStatus::closed);
      switch (c.peer) {
        case Peer::good: w.send(0, call.reply + statusField(kRemoteStatusOk)); break;
        case Peer::refuses: w.send(0, call.reply + statusField(1314)); break;
        case Peer::closesMidReply:
          w.send(0, call.reply.empty() ? le32(4) + "ab" : call.reply.substr(0, call.reply.size() - 1));
          ::shutdown(w.peers[0].fd(), SHUT_WR);
          break;
        case Peer::stalls: break;
      }
      EXPECT_EQ(call.run(w), c.want);
      if (call.wrote) {
        EXPECT_EQ(call.wrote(), c.want == RpcStatus::ok);
      }
      EXPECT_EQ(w.recs[0].chan->ready(), c.want != RpcStatus::lost);
      if (c.want == RpcStatus::lost) {
        // Every later call on that channel finds it closed and sends
        // nothing; the other channels still work.
        EXPECT_EQ(w.rpc.rpcgetd(kCmdGetbd, 5, nullptr, 0).status(), RpcStatus::closed);
        EXPECT_EQ(w.rpc.rpcsetl(5, 1, nullptr, 0), RpcStatus::closed);
        w.send(2, scalarReply(std::string("x\0", 2)) + statusField(kRemoteStatusOk));
        EXPECT_EQ(std::string(w.rpc.rpcgets(kCmdGetbs, 226, nullptr, 0).value().text()), "x");
      } else {
        // The lock was given back and the stream is in place: the next call works.
        w.send(0, scalarReply(bytesOf<int32_t>(8)) + statusField(kRemoteStatusOk));
        EXPECT_EQ(w.rpc.rpcgetl(5, nullptr, 0).value(), 8);
      }
    }
  }
  // A get that failed has no value to hand out.
  EXPECT_THROW((void)RpcGot<int32_t>(RpcStatus::refused).value(), std::bad_optional_access);
}

// The audio call reads its reply into the fields sized for the block: a
// server's field larger than that is refused before any storage grows, so
// the audio thread allocates nothing, with a good reply or a hostile one.
TEST(CoreRpcs, TheAudioCallAllocatesNothingWhateverTheReplySays) {
  constexpr int32_t kFrames = 16;
  // audioReply: the reply to one block with output fields of `bytes` bytes.
  const auto audioReply = [](int32_t bytes) {
    std::string r = field(le32(kFrames)) + field(std::string(1, '\1')) + field(bytesOf<int16_t>(0)) +
                    field(bytesOf<double>(0.0)) + field(std::string(1, '\0')) + field(bytesOf<int16_t>(2)) +
                    field(bytesOf<int16_t>(2));
    const std::string samples = bytesOf<float>(0.5f);
    std::string out;
    for (int32_t i = 0; i < bytes / 4; ++i) out += samples;
    return r + field(out) + field(out) + field(bytesOf<float>(0.0f)) + field(bytesOf<float>(0.0f));
  };
  struct Case {
    const char* label;
    int32_t bytes;
    RpcStatus want;
    float first;  // the first output sample afterwards
  };
  const Case cases[] = {
      {"a reply of the block", kFrames * 4, RpcStatus::ok, 0.5f},
      {"a reply far larger than prepared", 1 << 16, RpcStatus::lost, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Wire w;
    CoreRpcs::links(w.recs[1], w.pool);
    w.rpc.rpcsize(kFrames);
    w.send(1, audioReply(c.bytes));
    float in[2][kFrames] = {}, out[2][kFrames];
    for (auto& o : out) std::fill(std::begin(o), std::end(o), -1.0f);
    void* ip[4] = {in[0], in[1], in[0], in[1]};
    void* op[2] = {out[0], out[1]};
    const BlockCtx block = BlockCtx::make(ip, op, kFrames, false, true, 2, 2, 0, 0.0);
    RpcStatus st = RpcStatus::closed;
    {
      AllocGuard guard;
      st = w.rpc.rpcaudio(block);
      EXPECT_EQ(guard.count(), 0) << guard.report();
    }
    EXPECT_EQ(st, c.want);
    EXPECT_EQ(out[0][0], c.first);
  }
}
