/*
 * Turns typed gets, sets, array reads and audio blocks into message exchanges over three channel
 * records. Most calls pass a filler and, when they want an answer, a taker to exchange, which
 * holds the record's lock from the first write to the status check. The prepared messages are
 * shared by all calls on a record, and a reply is read into the request's own fields, so fillers
 * must set sizes anew each time. links or protos must have filled the slots first. Audio takes its
 * own path: rpcsize reserves the storage, then rpcaudio sends parts that fit it without waiting
 * for the lock.
 */
#include "engine/remote/CoreRpcs.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "engine/remote/RemoteCmds.h"
#include "engine/runtime/CoreLock.h"

namespace {

// Scalar request fields.
constexpr int32_t kFCode = 0, kFValue = 1, kFHasIx = 2, kFIndex = 3, kFSub = 4, kFFlags = 5;
// Array request fields.
constexpr int32_t kACode = 0, kACount = 1, kAFlags = 2, kASel = 3, kAValues = 4, kAIndex = 5, kASub = 6;

// put: one element of `v` into field `f`, sized to its kind's width first.
template <class T>
void put(CoreRfld& f, T v) {
  // A reply read into this message may have left another byte size, so the field is set back to
  // one element before the copy.
  f.setCount(1);
  std::memcpy(f.data(), &v, std::min<std::size_t>(sizeof v, static_cast<std::size_t>(f.bytes())));
}

// take: at most one T from field `f`; a shorter field leaves the rest 0.
template <class T>
T take(const CoreRfld& f) {
  T v{};
  const int32_t held = std::min(f.bytes(), f.capacity());
  if (held > 0) std::memcpy(&v, f.data(), std::min<std::size_t>(sizeof v, static_cast<std::size_t>(held)));
  return v;
}

// wire: the wire form of a result type (a bool is one byte).
template <class T>
using Wire = std::conditional_t<std::is_same_v<T, bool>, uint8_t, T>;

// scalarHead: the fields every scalar request shares: code, index record
// (or has-index 0 and the previous index), instance flags.
void scalarHead(CoreRmsg& m, int32_t code, CoreCidx* ix, int16_t flags) {
  put<int32_t>(m.field(kFCode), code);
  put<uint8_t>(m.field(kFHasIx), ix != nullptr ? 1 : 0);
  // Both fields go out at full size even without an index record, since the layout is the same for
  // every scalar request.
  m.field(kFIndex).setCount(1);
  m.field(kFSub).setCount(1);
  if (ix != nullptr) {
    put<int32_t>(m.field(kFIndex), ix->index);
    put<int32_t>(m.field(kFSub), ix->sub);
  }
  put<int16_t>(m.field(kFFlags), flags);
}

}  // namespace

void CoreRpcs::protos(ChanRec& rec, CoreHndl<CorePool> pool) {
  // The position in this list is the slot number, so its order must follow the numbering of the
  // slots.
  constexpr int16_t kKinds[] = {CoreRfld::kText,  CoreRfld::kInt,    CoreRfld::kFlag, CoreRfld::kShort,
                                CoreRfld::kInt,   CoreRfld::kDouble, CoreRfld::kFlag, CoreRfld::kWide};
  constexpr int16_t kArray[] = {CoreRfld::kInt, CoreRfld::kFlag, CoreRfld::kDouble, CoreRfld::kShort};
  if (rec.protos.count() <= kRpcArrShort) rec.protos.grow(kRpcArrShort + 1);
  for (int32_t s = 0; s < 8; ++s) rpcmsga(*rec.protos.at(static_cast<uint32_t>(s)), pool, kKinds[s]);
  for (int32_t s = 0; s < 4; ++s)
    rpcmsgb(*rec.protos.at(static_cast<uint32_t>(kRpcArrInt + s)), pool, kArray[s]);
  CoreHndl<CoreRmsg> status(new CoreRmsg(pool));
  status->addfd(CoreRfld::kInt);
  *rec.protos.at(kRpcStatus) = status;
  CoreHndl<CoreRmsg> header(new CoreRmsg(pool));
  header->addfd(CoreRfld::kShort);
  *rec.protos.at(kRpcHeader) = header;
}

int32_t CoreRpcs::chanOf(int16_t cmd, int32_t code, bool bycmd) noexcept {
  // Only callers that pass bycmd can reach channel 1. The others are routed by code alone:
  // kRpcPolled goes to 2, the rest to 0.
  if (bycmd && cmd == kCmdAudio) return 1;
  return code == kRpcPolled ? 2 : 0;
}

template <class Fill, class Take>
RpcStatus CoreRpcs::exchange(int32_t chan, RpcSlot slot, int16_t cmd, Fill fill, Take* take) {
  ChanRec& rec = recs_[chan];
  // Held until the status is checked: the messages and the stream are shared, and a second caller
  // in between would mix up both requests and replies.
  CoreLock guard(*rec.lock);
  CoreSckt* ch = rec.chan.get();
  // A channel that is gone (or closed after a lost reply) stays closed.
  if (ch == nullptr || !ch->ready() || rec.protos.count() <= static_cast<uint32_t>(std::max<int32_t>(slot, kRpcHeader)))
    return RpcStatus::closed;
  for (const int32_t s : {static_cast<int32_t>(slot), static_cast<int32_t>(kRpcHeader), static_cast<int32_t>(kRpcStatus)})
    if (!rec.protos.at(static_cast<uint32_t>(s))->valid()) return RpcStatus::closed;
  CoreRmsg& head = **rec.protos.at(kRpcHeader);
  CoreRmsg& req = **rec.protos.at(static_cast<uint32_t>(slot));
  CoreRmsg& status = **rec.protos.at(kRpcStatus);
  put<int16_t>(head.field(0), cmd);
  fill(req);
  // Header and request are only written here; the flush below, or the one inside status.reply,
  // sends them.
  head.write(*ch);
  req.write(*ch);
  // A get has two replies: the request's own fields first, then the status. A set passes no taker,
  // skips this read and gets the status alone. A failure part way leaves the stream position
  // unknown, so the channel is closed.
  if (take != nullptr && (!ch->flush() || !req.read(*ch) || !ch->ready())) {
    ch->close();
    return RpcStatus::lost;
  }
  status.field(0).setCount(1);
  // A refused status was read whole, so the channel stays open for the next call; only a lost one
  // closes it.
  const RpcStatus said = status.reply(*ch);
  if (said != RpcStatus::ok) return said;
  // The answer is taken only from a reply the server said was one.
  if (take != nullptr && !(*take)(req)) return RpcStatus::refused;
  return RpcStatus::ok;
}

template <class T>
RpcGot<T> CoreRpcs::getScalar(int32_t chan, RpcSlot slot, int16_t cmd, int32_t code, CoreCidx* ix, int16_t flags) {
  T out{};
  auto fill = [&](CoreRmsg& m) {
    scalarHead(m, code, ix, flags);
    // Only the size is set: a reply may have changed it, and the layout expects one whole element
    // here.
    m.field(kFValue).setCount(1);  // sent as the last exchange left it
  };
  auto got = [&](CoreRmsg& m) {
    // The value is copied out while exchange still holds the lock, because the next call on this
    // slot overwrites the field.
    out = static_cast<T>(take<Wire<T>>(m.field(kFValue)));
    return true;
  };
  const RpcStatus st = exchange(chan, slot, cmd, fill, &got);
  return st == RpcStatus::ok ? RpcGot<T>(out) : RpcGot<T>(st);
}

template <class T>
RpcStatus CoreRpcs::setScalar(int32_t chan, RpcSlot slot, int16_t cmd, int32_t code, T v, CoreCidx* ix,
                              int16_t flags) {
  auto fill = [&](CoreRmsg& m) {
    scalarHead(m, code, ix, flags);
    // A bool is converted to one byte first, so the wire form does not depend on how the platform
    // stores a bool.
    put<Wire<T>>(m.field(kFValue), static_cast<Wire<T>>(v));
  };
  // The null is given a function type so that the template can deduce Take; exchange tests it
  // before any call.
  return exchange(chan, slot, cmd, fill, static_cast<bool (*)(CoreRmsg&)>(nullptr));
}

template <class T>
RpcStatus CoreRpcs::getArray(RpcSlot slot, int16_t cmd, int32_t code, CoreFtab<T>& t, int16_t flags) {
  // n never exceeds what the caller's arrays hold.
  const std::size_t n =
      std::min({static_cast<std::size_t>(t.count), t.req.size(), t.vec1.size(), t.vec2.size(), t.vals.size()});
  const auto count = static_cast<int32_t>(n);
  auto fill = [&](CoreRmsg& m) {
    put<int32_t>(m.field(kACode), code);
    put<int32_t>(m.field(kACount), count);
    put<int16_t>(m.field(kAFlags), flags);
    // These fields are given room for all elements, the values too, although the request fills
    // only the other three.
    for (int32_t f : {kASel, kAValues, kAIndex, kASub}) m.field(f).setCount(count);
    for (std::size_t i = 0; i < n; ++i) {
      // The selector takes one byte per element, while index and sub take four: element 3 lies at
      // byte 3 here and at byte 12 in the two below.
      m.field(kASel).data()[i] = t.req[i];
      std::memcpy(m.field(kAIndex).data() + 4 * i, &t.vec1[i], 4);
      std::memcpy(m.field(kASub).data() + 4 * i, &t.vec2[i], 4);
    }
  };
  auto got = [&](CoreRmsg& m) {
    const CoreRfld& f = m.field(kAValues);
    const std::size_t w = sizeof(Wire<T>);
    const std::size_t held = static_cast<std::size_t>(std::max(0, std::min(f.bytes(), f.capacity())));
    // A short reply fills only the front. With 5 doubles asked for and 32 bytes held, 32 / 8 gives
    // 4, and vals[4] keeps what it had.
    const std::size_t k = std::min(n, held / w);
    for (std::size_t i = 0; i < k; ++i) {
      Wire<T> v{};
      // Copied through a local value because the field is raw bytes, and because a bool arrives as
      // a byte that still has to be converted.
      std::memcpy(&v, f.data() + w * i, w);
      t.vals[i] = static_cast<T>(v);
    }
    return true;
  };
  return exchange(chanOf(cmd, code, false), slot, cmd, fill, &got);
}

RpcGot<int32_t> CoreRpcs::rpcgetl(int32_t code, CoreCidx* ix, int16_t flags) {
  // The fixed command plays no part in the routing, so only the code can move this call off
  // channel 0.
  return getScalar<int32_t>(chanOf(kCmdGetbl, code, false), kRpcLong, kCmdGetbl, code, ix, flags);
}
RpcStatus CoreRpcs::rpcsetl(int32_t code, int32_t v, CoreCidx* ix, int16_t flags) {
  return setScalar<int32_t>(chanOf(kCmdSetbl, code, false), kRpcLong, kCmdSetbl, code, v, ix, flags);
}
RpcGot<int32_t> CoreRpcs::rpcgeti(int16_t cmd, int32_t code, CoreCidx* ix, int16_t flags) {
  return getScalar<int32_t>(chanOf(cmd, code, true), kRpcInt, cmd, code, ix, flags);
}
RpcStatus CoreRpcs::rpcseti(int16_t cmd, int32_t code, int32_t v, CoreCidx* ix, int16_t flags) {
  return setScalar<int32_t>(chanOf(cmd, code, true), kRpcInt, cmd, code, v, ix, flags);
}
RpcGot<double> CoreRpcs::rpcgetd(int16_t cmd, int32_t code, CoreCidx* ix, int16_t flags) {
  return getScalar<double>(chanOf(cmd, code, true), kRpcDouble, cmd, code, ix, flags);
}
RpcStatus CoreRpcs::rpcsetd(int16_t cmd, int32_t code, double v, CoreCidx* ix, int16_t flags) {
  return setScalar<double>(chanOf(cmd, code, true), kRpcDouble, cmd, code, v, ix, flags);
}
RpcGot<bool> CoreRpcs::rpcgetb(int16_t cmd, int32_t code, CoreCidx* ix, int16_t flags) {
  const RpcGot<uint8_t> got = getScalar<uint8_t>(chanOf(cmd, code, true), kRpcBool, cmd, code, ix, flags);
  // Any byte other than 0 counts as true; a failed exchange passes its status on instead of a
  // value.
  return got.ok() ? RpcGot<bool>(got.value() != 0) : RpcGot<bool>(got.status());
}
RpcStatus CoreRpcs::rpcsetb(int16_t cmd, RpcSlot slot, int32_t code, bool v, CoreCidx* ix, int16_t flags) {
  // The void slot has the same layout but carries no meaningful value, so false is sent whatever
  // the caller gave. Any other slot ends up as kRpcBool.
  const bool value = slot == kRpcVoid ? false : v;
  return setScalar<bool>(chanOf(cmd, code, true), slot == kRpcVoid ? kRpcVoid : kRpcBool, cmd, code, value, ix,
                         flags);
}
RpcGot<int16_t> CoreRpcs::rpcgeth(int32_t code, CoreCidx* ix, int16_t flags) {
  return getScalar<int16_t>(chanOf(kCmdGetbh, code, false), kRpcShort, kCmdGetbh, code, ix, flags);
}
RpcStatus CoreRpcs::rpcseth(int32_t code, int16_t v, CoreCidx* ix, int16_t flags) {
  return setScalar<int16_t>(chanOf(kCmdSetbh, code, false), kRpcShort, kCmdSetbh, code, v, ix, flags);
}
RpcGot<CoreStrg> CoreRpcs::rpcgets(int16_t cmd, int32_t code, CoreCidx* ix, int16_t flags) {
  // Returned when the call succeeds but the value field comes back with no bytes at all; a lone
  // terminating zero gives an empty text instead.
  CoreStrg out("0");
  // The value field is left alone, so it travels with the text of the last exchange on this slot.
  auto fill = [&](CoreRmsg& m) { scalarHead(m, code, ix, flags); };
  auto got = [&](CoreRmsg& m) {
    // gettx reads field 1, which is kFValue in this layout.
    if (m.field(kFValue).bytes() > 0) out = m.gettx();
    return true;
  };
  const RpcStatus st = exchange(chanOf(cmd, code, true), kRpcText, cmd, fill, &got);
  return st == RpcStatus::ok ? RpcGot<CoreStrg>(out) : RpcGot<CoreStrg>(st);
}
RpcStatus CoreRpcs::rpcsets(int16_t cmd, int32_t code, CoreStrg text, CoreCidx* ix, int16_t flags) {
  auto fill = [&](CoreRmsg& m) {
    scalarHead(m, code, ix, flags);
    // An empty text keeps the field's size: after "abc" it still sends 4 bytes, the first of them
    // 0.
    m.settx(kFValue, text);
  };
  return exchange(chanOf(cmd, code, true), kRpcText, cmd, fill, static_cast<bool (*)(CoreRmsg&)>(nullptr));
}
RpcGot<int64_t> CoreRpcs::rpcgeta(int16_t cmd, int32_t code, CoreCidx* ix) {
  // The signature has no flags, so -1 goes out in the flags field; rpcseta does the same.
  return getScalar<int64_t>(chanOf(cmd, code, true), kRpcWide, cmd, code, ix, -1);
}
RpcStatus CoreRpcs::rpcseta(int16_t cmd, int32_t code, int64_t v, CoreCidx* ix) {
  return setScalar<int64_t>(chanOf(cmd, code, true), kRpcWide, cmd, code, v, ix, -1);
}
RpcStatus CoreRpcs::rpcgtai(int32_t code, CoreFtab<int32_t>& t, int16_t flags) {
  return getArray(kRpcArrInt, kCmdGetai, code, t, flags);
}
RpcStatus CoreRpcs::rpcgtab(int32_t code, CoreFtab<bool>& t, int16_t flags) {
  return getArray(kRpcArrBool, kCmdGetab, code, t, flags);
}
RpcStatus CoreRpcs::rpcgtad(int32_t code, CoreFtab<double>& t, int16_t flags) {
  return getArray(kRpcArrDbl, kCmdGetad, code, t, flags);
}
RpcStatus CoreRpcs::rpcgtah(int32_t code, CoreFtab<int16_t>& t, int16_t flags) {
  return getArray(kRpcArrShort, kCmdGetah, code, t, flags);
}

void CoreRpcs::links(ChanRec& rec, CoreHndl<CorePool> pool) {
  using F = CoreRfld;
  // The list is grown before any slot is filled, because the lines below store into slots by
  // position.
  if (rec.protos.count() < kRpcSlots) rec.protos.grow(kRpcSlots);
  protos(rec, pool);
  auto at = [&rec](RpcSlot s) -> CoreHndl<CoreRmsg>& { return *rec.protos.at(static_cast<uint32_t>(s)); };
  // The order of the kinds is the wire layout, and the fillers address fields by these positions:
  // in the chunk message 0 is the count, 1 the bytes and 2 the flag.
  rpcmsgk(at(kRpcChunk), pool, {F::kInt, F::kByte, F::kFlag});
  // Fields 7 to 10 carry the samples. They are declared as floats, but the audio path sizes them
  // in bytes, so blocks of doubles use them too.
  rpcmsgk(at(kRpcAudio), pool,
          {F::kInt, F::kFlag, F::kShort, F::kDouble, F::kFlag, F::kShort, F::kShort, F::kFloat, F::kFloat, F::kFloat,
           F::kFloat});
  rpcmsgk(at(kRpcHello), pool, {F::kInt, F::kText, F::kText});
  rpcmsgk(*rec.protos.at(13), pool, {F::kText, F::kInt, F::kByte});
  rpcmsgk(at(kRpcImage), pool, {F::kInt, F::kByte});
  rpcmsgk(at(kRpcSdData), pool,
          {F::kInt, F::kWide, F::kInt, F::kInt, F::kInt, F::kInt, F::kByte, F::kInt});
  rpcmsgk(at(kRpcSdArray), pool, {F::kInt, F::kWide, F::kFloat, F::kInt, F::kFloat, F::kInt, F::kFlag});
}

RpcGot<int32_t> CoreRpcs::rpcgetk(bool flag, std::vector<uint8_t>& buf) {
  int32_t n = 0;
  auto fill = [&](CoreRmsg& m) {
    // The request shares the reply's layout, so it goes out with a count of 0 and no bytes.
    put<int32_t>(m.field(0), 0);
    m.field(1).setCount(0);
    put<uint8_t>(m.field(2), flag ? 1 : 0);
  };
  auto got = [&](CoreRmsg& m) {
    const int32_t said = take<int32_t>(m.field(0));
    const CoreRfld& f = m.field(1);
    const int32_t held = std::min(f.bytes(), f.capacity());
    // A count that is not the bytes carried is a malformed reply.
    if (said < 0 || said != held) return false;
    // The buffer only grows. After a 100-byte chunk, one of 40 leaves its size at 100, so the
    // caller must use the returned count and not the buffer's size.
    if (buf.size() < static_cast<std::size_t>(said)) buf.resize(static_cast<std::size_t>(said));
    if (said > 0) std::memcpy(buf.data(), f.data(), static_cast<std::size_t>(said));
    n = said;
    return true;
  };
  const RpcStatus st = exchange(0, kRpcChunk, kCmdGetck, fill, &got);
  return st == RpcStatus::ok ? RpcGot<int32_t>(n) : RpcGot<int32_t>(st);
}

RpcStatus CoreRpcs::rpcsetk(const uint8_t* bytes, int32_t n, bool flag) {
  // A null pointer or a count below 1 sends an empty chunk; the exchange still takes place.
  const int32_t count = bytes != nullptr && n > 0 ? n : 0;
  auto fill = [&](CoreRmsg& m) {
    put<int32_t>(m.field(0), count);
    m.field(1).setCount(count);
    if (count > 0) std::memcpy(m.field(1).data(), bytes, static_cast<std::size_t>(count));
    put<uint8_t>(m.field(2), flag ? 1 : 0);
  };
  return exchange(0, kRpcChunk, kCmdSetck, fill, static_cast<bool (*)(CoreRmsg&)>(nullptr));
}

// Sends a value on each channel in turn and waits for no reply, so an ok says only that the bytes
// were flushed. A channel that cannot be used does not stop the others.
RpcStatus CoreRpcs::rpclink(int32_t value) {
  RpcStatus all = RpcStatus::ok;
  for (int32_t c = 0; c < 3; ++c) {
    ChanRec& rec = recs_[c];
    CoreLock guard(*rec.lock);
    CoreSckt* ch = rec.chan.get();
    CoreRmsg* head = rec.protos.count() > kRpcHeader ? rec.protos.at(kRpcHeader)->get() : nullptr;
    CoreRmsg* one = rec.protos.count() > kRpcHeader ? rec.protos.at(kRpcStatus)->get() : nullptr;
    if (ch == nullptr || !ch->ready() || head == nullptr || one == nullptr) {
      // Closed is noted only over ok, while lost overwrites both: closed, lost, closed ends as
      // lost.
      if (all == RpcStatus::ok) all = RpcStatus::closed;
      continue;
    }
    put<int16_t>(head->field(0), kCmdNone);
    head->write(*ch);
    bool sent = ch->flush();
    // The status message is borrowed to carry the value; the lock keeps it from clashing with an
    // exchange.
    put<int32_t>(one->field(0), value);
    one->write(*ch);
    // The flush stands before `sent` so that it runs even when the first one failed.
    sent = ch->flush() && sent;
    if (!sent) all = RpcStatus::lost;
  }
  return all;
}

RpcGot<bool> CoreRpcs::rpcsdld(int32_t module, int64_t handle, int32_t a, int32_t b, int32_t c, int32_t d,
                               const uint8_t* data, int32_t count) {
  // Null data or a count below 1 becomes 0, so the data field and the count in field 7 agree.
  const int32_t n = data != nullptr && count > 0 ? count : 0;
  bool result = false;
  auto fill = [&](CoreRmsg& m) {
    put<int32_t>(m.field(0), module);
    put<int64_t>(m.field(1), handle);
    put<int32_t>(m.field(2), a);
    put<int32_t>(m.field(3), b);
    put<int32_t>(m.field(4), c);
    put<int32_t>(m.field(5), d);
    m.field(6).setCount(n);
    if (n > 0) std::memcpy(m.field(6).data(), data, static_cast<std::size_t>(n));
    put<int32_t>(m.field(7), n);
  };
  auto got = [&](CoreRmsg& m) {
    // The answer comes back in the field that carried the handle out; anything other than 0 means
    // true.
    result = take<int64_t>(m.field(1)) != 0;
    return true;
  };
  const RpcStatus st = exchange(0, kRpcSdData, kCmdSdiloData, fill, &got);
  return st == RpcStatus::ok ? RpcGot<bool>(result) : RpcGot<bool>(st);
}

RpcGot<bool> CoreRpcs::rpcsdla(int32_t module, int64_t handle, const float* in, int32_t count, float* out,
                               int32_t e) {
  const int32_t n = in != nullptr && count > 0 ? count : 0;
  bool result = false;
  auto fill = [&](CoreRmsg& m) {
    put<int32_t>(m.field(0), module);
    put<int64_t>(m.field(1), handle);
    m.field(2).setCount(n);
    if (n > 0) std::memcpy(m.field(2).data(), in, sizeof(float) * static_cast<std::size_t>(n));
    put<int32_t>(m.field(3), n);
    // Sized like the input but not filled, so the request already has the shape of the reply.
    m.field(4).setCount(n);
    put<int32_t>(m.field(5), e);
    put<uint8_t>(m.field(6), 0);
  };
  auto got = [&](CoreRmsg& m) {
    const CoreRfld& f = m.field(4);
    const int32_t held = std::max(0, std::min(f.bytes(), f.capacity()));
    // Bounded by the caller's count and by the whole floats received: for a count of 256 and 100
    // bytes held, 25 floats are copied and the rest of `out` is unchanged.
    const int32_t k = out != nullptr && count > 0 ? std::min(count, held / static_cast<int32_t>(sizeof(float))) : 0;
    if (k > 0) std::memcpy(out, f.data(), sizeof(float) * static_cast<std::size_t>(k));
    result = take<uint8_t>(m.field(6)) != 0;
    return true;
  };
  const RpcStatus st = exchange(0, kRpcSdArray, kCmdSdiloArray, fill, &got);
  return st == RpcStatus::ok ? RpcGot<bool>(result) : RpcGot<bool>(st);
}

// Prepares the audio message for parts of `frames` samples. It may allocate and it waits for the
// lock, so it has to run before rpcaudio and away from the audio thread; until it has set block_,
// rpcaudio reports closed.
void CoreRpcs::rpcsize(int32_t frames) {
  if (frames < 1) return;
  ChanRec& rec = recs_[1];
  CoreLock guard(*rec.lock);
  if (rec.protos.count() <= kRpcAudio || !rec.protos.at(kRpcAudio)->valid()) return;
  CoreRmsg& m = **rec.protos.at(kRpcAudio);
  // Counted in doubles, the wider sample, so the same storage also holds a block of floats.
  const int32_t bytes = frames * static_cast<int32_t>(sizeof(double));
  for (int32_t f = 7; f <= 10; ++f) m.field(f).resze(bytes);
  // Eight bytes cover the widest of these values, the double in field 3, so filling them later
  // does not allocate.
  for (int32_t f = 0; f <= 6; ++f) m.field(f).resze(8);
  // The largest request: the header, seven values and four double fields.
  const int32_t total = 4 + 2 + 7 * 4 + 4 + 1 + 2 + 8 + 1 + 2 + 2 + 4 * (4 + bytes);
  // For 512 frames bytes is 4096, and the total is 6 + 28 + 20 + 4 * 4100 = 16454.
  if (rec.chan.valid()) rec.chan->setbf(total);
  // Set last, so a failed allocation above leaves the earlier part size in force.
  block_ = frames;
}

// Sends and receives one part of a block. The caller must hold the record's lock, have checked
// both slots, and keep n within block_, because the fields are not meant to grow here. There is no
// separate status message: the returned sample fields are the answer.
RpcStatus CoreRpcs::audioPart(CoreSckt& ch, ChanRec& rec, const BlockCtx& b, int32_t off, int32_t n) noexcept {
  try {
    CoreRmsg& head = **rec.protos.at(kRpcHeader);
    CoreRmsg& m = **rec.protos.at(kRpcAudio);
    const auto w = static_cast<int32_t>(b.sampleBytes());
    const int32_t bytes = n * w;
    // The offset is in bytes: part 2 of a float block, starting at sample 512, begins at 2048.
    const std::size_t skip = static_cast<std::size_t>(off) * static_cast<std::size_t>(w);
    put<int16_t>(head.field(0), kCmdAudio);
    put<int32_t>(m.field(0), n);
    put<uint8_t>(m.field(1), b.replacing ? 1 : 0);
    put<int16_t>(m.field(2), b.level);
    put<double>(m.field(3), b.tempo);
    put<uint8_t>(m.field(4), b.dbl() ? 1 : 0);
    put<int16_t>(m.field(5), b.channels);
    put<int16_t>(m.field(6), b.hostChannels);
    for (int32_t k = 0; k < 4; ++k) {
      CoreRfld& f = m.field(7 + k);
      // The first two inputs go out in full. The other two do so only with more than two channels;
      // otherwise each shrinks to one zero sample, which keeps the layout whole.
      const bool carried = k < 2 || b.channels > 2;
      // setBytes is used because a block of doubles needs 8 bytes a sample, which the field's
      // declared float width would not give.
      f.setBytes(carried ? bytes : w);
      const auto* src = b.in != nullptr && carried ? static_cast<const unsigned char*>(b.in[k]) : nullptr;
      if (src != nullptr)
        std::memcpy(f.data(), src + skip, static_cast<std::size_t>(carried ? bytes : w));
      else
        std::memset(f.data(), 0, static_cast<std::size_t>(f.bytes()));
    }
    head.write(ch);
    m.write(ch);
    // The reply goes into the fields sized off the audio thread: a larger
    // one is refused before it is read, so nothing allocates here.
    if (!ch.flush() || !m.readHeld(ch) || !ch.ready()) {
      ch.close();
      return RpcStatus::lost;
    }
    // A reply that does not hold exactly the block is not taken.
    if (m.field(7).bytes() != bytes || m.field(8).bytes() != bytes) return RpcStatus::refused;
    // With no output wanted the reply has still been read in full, so the stream is ready for the
    // next part.
    if (b.out == nullptr) return RpcStatus::ok;
    for (int32_t c = 0; c < 2; ++c) {
      auto* dst = static_cast<unsigned char*>(b.out[c]);
      if (dst == nullptr) continue;
      const unsigned char* src = m.field(7 + c).data();
      // Replacing overwrites the output; otherwise the samples are added to what is there, in the
      // block's own sample type.
      if (b.replacing) {
        std::memcpy(dst + skip, src, static_cast<std::size_t>(bytes));
      } else if (b.dbl()) {
        auto* d = reinterpret_cast<double*>(dst + skip);
        for (int32_t i = 0; i < n; ++i) {
          double v;
          // Copied through a local because the field is plain bytes, to be read without treating
          // them as an array of doubles.
          std::memcpy(&v, src + 8 * i, 8);
          d[i] += v;
        }
      } else {
        auto* d = reinterpret_cast<float*>(dst + skip);
        for (int32_t i = 0; i < n; ++i) {
          float v;
          std::memcpy(&v, src + 4 * i, 4);
          d[i] += v;
        }
      }
    }
    return RpcStatus::ok;
  } catch (...) {
    // An exception may come after part of a message was written, so the channel cannot be used
    // further.
    ch.close();
    return RpcStatus::lost;
  }
}

// Splits a block into parts that fit the prepared storage. If a later part fails, the output of
// the earlier ones is already written and stays.
RpcStatus CoreRpcs::rpcaudio(const BlockCtx& b) noexcept {
  if (b.frames < 1) return RpcStatus::ok;
  ChanRec& rec = recs_[1];
  // Tries the lock instead of waiting, so a long exchange on this channel costs the audio thread
  // one busy result and not a stall.
  if (!rec.lock->tryac()) return RpcStatus::busy;
  CoreSckt* ch = rec.chan.get();
  // block_ is read under the lock that rpcsize holds while changing it; a value of 0 would also
  // keep the loop below from advancing.
  const bool usable = ch != nullptr && ch->ready() && block_ > 0 && rec.protos.count() > kRpcHeader &&
                      rec.protos.at(kRpcAudio)->valid() && rec.protos.at(kRpcHeader)->valid();
  RpcStatus st = usable ? RpcStatus::ok : RpcStatus::closed;
  // With block_ at 512, a block of 1200 frames goes as 512, 512 and 176.
  for (int32_t off = 0; st == RpcStatus::ok && off < b.frames; off += block_)
    st = audioPart(*ch, rec, b, off, std::min(block_, b.frames - off));
  // Released by hand because it was taken with tryac; audioPart is noexcept, so the loop cannot
  // leave without passing here.
  rec.lock->relse();
  return st;
}
