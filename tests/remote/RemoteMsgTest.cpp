// Remote-call messages read from and written to a channel: empty fields,
// failures part-way that leave zeros, sizes a peer may not send, field
// storage that only grows, texts, the status check of a call, and channel
// records that give their pool back every byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/remote/ChanRec.h"
#include "engine/remote/CoreRmsg.h"
#include "engine/runtime/CoreAnsx.h"
#include "tests/remote/RemoteRig.h"

using namespace rrig;

namespace {

// MsgLink: a TCP-kind channel on a stream pair and a message of byte fields.
struct MsgLink {
  explicit MsgLink(int fields, int16_t kind = 5) : chan(kChanTcp), msg(pool) {
    auto pair = pairOf(SOCK_STREAM);
    chan.attach(std::move(pair.first));
    peer = std::move(pair.second);
    for (int i = 0; i < fields; ++i) msg.addfd(kind);
  }
  // Looks at the whole capacity and not just bytes(), so old contents beyond a field's current
  // size would be found as well.
  bool allZero() const {
    for (int32_t i = 0; i < msg.count(); ++i)
      for (int32_t b = 0; b < msg.field(i).capacity(); ++b)
        if (msg.field(i).data()[b] != 0) return false;
    return true;
  }
  // Must stay above msg: members are built in the order they are declared, and msg is built from
  // the pool.
  CoreHndl<CorePool> pool{new CorePool};
  CoreSckt chan;
  CoreRmsg msg;
  plat::Socket peer;
};

// A whole int field as it travels: the size 4, then the value.
std::string status(int32_t v) { return le32(4) + le32(v); }

}  // namespace

TEST(RemoteMsg, ReadTakesEachFieldOrZeroesTheMessage) {
  struct Case {
    const char* label;
    std::string bytes;
    bool closeAfter;
    bool ok;
    std::vector<int32_t> sizes;  // when ok
  };
  // On the wire a field is its 4-byte size followed by that many bytes. The cap is set to 1000
  // below, so 1001 is refused though all its bytes are there, while 1000 passes.
  const Case cases[] = {
      {"a size-0 field: the next size follows at once", le32(2) + "ab" + le32(0) + le32(3) + "cde", false, true,
       {2, 0, 3}},
      {"the third field cut short", le32(2) + "ab" + le32(1) + "c" + le32(9) + "def", true, false, {}},
      {"a negative size", le32(2) + "ab" + le32(-1), false, false, {}},
      {"a size one above the cap", le32(2) + "ab" + le32(1001) + pattern(1001), false, false, {}},
      {"a size at the cap", le32(0) + le32(0) + le32(1000) + pattern(1000), false, true, {0, 0, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MsgLink l(3);
    l.chan.limits().fieldCap = 1000;
    l.chan.limits().replyMs = 2000;
    // Fills 16 bytes of each field with 0x5a, the letter 'Z', so that a failed read has something
    // to wipe and an empty field shows whether it was touched.
    for (int32_t i = 0; i < 3; ++i) l.msg.field(i).setCount(16);  // earlier contents
    for (int32_t i = 0; i < 3; ++i) std::memset(l.msg.field(i).data(), 0x5a, 16);
    put(l.peer, c.bytes);
    // With the peer gone the cut field fails on the end of the stream; otherwise the read would
    // wait for the 2000 ms limit.
    if (c.closeAfter) l.peer.close();
    EXPECT_EQ(l.msg.read(l.chan), c.ok);
    if (c.ok) {
      for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(l.msg.field(i).bytes(), c.sizes[i]) << "field " << i;
      // A size of 0 leaves the storage as it was: in the last case field 0 counts 0 bytes but
      // still holds "ZZ".
      EXPECT_EQ(std::string(reinterpret_cast<char*>(l.msg.field(0).data()), 2), c.sizes[0] ? "ab" : std::string(2, 'Z'));
      EXPECT_TRUE(l.chan.ready());
    } else {
      EXPECT_TRUE(l.allZero()) << "every field's whole storage";
      EXPECT_FALSE(l.chan.ready()) << "the stream's place is lost";
      // The refused 1001 bytes must not have been allocated before the size was checked.
      EXPECT_LE(l.msg.field(2).capacity(), 1000);
    }
  }
}

TEST(RemoteMsg, FieldStorageOnlyGrowsAndTextsKeepTheirZero) {
  CoreHndl<CorePool> pool(new CorePool);
  CoreRmsg msg(pool);
  msg.addfd(CoreRfld::kInt);
  msg.addfd(CoreRfld::kText);
  CoreRfld& f = msg.field(0);
  EXPECT_EQ(f.capacity(), 4);
  f.data()[0] = 7;
  unsigned char* before = f.data();
  // 2 fits in the 4 bytes an int field starts with, so pointer and contents stay; 64 does not, and
  // the new storage starts as zeros without the old 7.
  f.resze(2);
  EXPECT_EQ(f.data(), before) << "smaller keeps the storage";
  EXPECT_EQ(f.data()[0], 7);
  f.resze(64);
  EXPECT_EQ(f.capacity(), 64);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f.data()), 64), std::string(64, '\0')) << "larger is zeroed";

  // The count takes in the closing zero: 3 characters make 4.
  msg.settx(1, CoreStrg("abc"));
  EXPECT_EQ(msg.field(1).count(), 4);
  EXPECT_EQ(msg.field(1).bytes(), 4);
  EXPECT_EQ(std::string(msg.gettx().text()), "abc");
  msg.settx(1, CoreStrg(""));
  EXPECT_EQ(msg.field(1).bytes(), 4) << "an empty text keeps the size";
  EXPECT_EQ(std::string(msg.gettx().text()), "");
  EXPECT_THROW(msg.settx(2, CoreStrg("x")), CoreAnsx);

  // A received text without its zero ends at the bytes received.
  MsgLink l(2, CoreRfld::kText);
  // Leaves 16 bytes in the field first. If the text did not end at the 3 bytes received, the old
  // rest would show as "xyzdefghijklmno".
  l.msg.settx(1, CoreStrg("abcdefghijklmno"));
  put(l.peer, le32(1) + "t" + le32(3) + "xyz");
  ASSERT_TRUE(l.msg.read(l.chan));
  EXPECT_EQ(std::string(l.msg.gettx().text()), "xyz");
}

TEST(RemoteMsg, ACallChecksTheStatusOfItsReply) {
  struct Case {
    const char* label;
    std::string reply;
    bool ready;
    bool throws;
  };
  // Each ready case holds both fields in full, so a throw there comes from the status and not from
  // a stream that ran short.
  const Case cases[] = {
      {"1313: whatever the rest holds", status(1313) + le32(3) + "any", true, false},
      {"1314", status(1314) + le32(0), true, true},
      {"a short status field", le32(2) + "ab" + le32(0), true, true},
      {"a channel not ready", "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MsgLink l(2);
    l.msg.field(0).setCount(4);
    if (!c.ready) l.chan.close();
    // The reply can be sent ahead, since the socket keeps it until the call reads it; no peer
    // thread is needed.
    put(l.peer, c.reply);
    l.chan.write("req", 3);
    try {
      l.msg.call(l.chan, CoreStrg("setbv"));
      // Reached only when the call returned, so a case that should have thrown fails here, and the
      // catch block checks the opposite.
      EXPECT_FALSE(c.throws);
      EXPECT_EQ(l.msg.field(1).bytes(), 3);
    } catch (const CoreAnsx& e) {
      EXPECT_TRUE(c.throws);
      EXPECT_STREQ(e.msg().text(), "setbv");
    }
    if (c.ready) {
      EXPECT_EQ(take(l.peer, 3), "req") << "the request left first";
    }
  }
}

TEST(RemoteMsg, ChannelRecordsStartEmptyAndGiveTheirPoolBackEveryByte) {
  CoreHndl<CorePool> pool(new CorePool);
  const int64_t before = pool->allocated();
  {
    // Raw bytes, aligned for the type: chanrec builds a record in place, and no destructor runs at
    // the end of the block, so chanrcdt has to be called for each one.
    alignas(ChanRec) unsigned char storage[3][sizeof(ChanRec)];
    ChanRec* recs[3];
    for (int r = 0; r < 3; ++r) recs[r] = chanrec(storage[r]);
    EXPECT_EQ(recs[0]->index, -1);
    EXPECT_FALSE(recs[0]->chan.valid());
    EXPECT_EQ(recs[0]->protos.count(), 0u);
    EXPECT_TRUE(recs[0]->lock->tryac()) << "the lock is free";
    recs[0]->lock->relse();

    for (ChanRec* rec : recs) {
      rec->protos.resize(4);
      rpcmsga(*rec->protos.at(0), pool, CoreRfld::kText);
      rpcmsga(*rec->protos.at(1), pool, CoreRfld::kDouble);
      rpcmsgb(*rec->protos.at(2), pool, CoreRfld::kShort);
      rpcmsgb(*rec->protos.at(3), pool, CoreRfld::kWide);
      (*rec->protos.at(0))->settx(1, CoreStrg("a longer text than one byte"));
      rec->lists[0].resize(4);
      rec->chan = CoreHndl<CoreSckt>(new CoreSckt(kChanPipe));
    }
    // Shows that the records did take memory from the pool; without it the final comparison could
    // pass with nothing ever allocated.
    EXPECT_GT(pool->allocated(), before);
    for (ChanRec* rec : recs) chanrcdt(rec);
  }
  EXPECT_EQ(pool->allocated(), before);
}
