#pragma once
// CoreRpcs: the client stubs of the typed calls on a remote engine, over the
// three channel records of an engine's remote link. A stub takes its
// channel's lock, fills the request prototype of its call type, sends the
// header (the command code) and the request at one flush, reads the reply of
// a get into the prototype and checks the status that closes the exchange.
//
// Every call ends with one status (RpcStatus) and gives the channel's lock
// back; a stub never raises for a failed exchange. A reply that cannot be
// read closes the channel (its place in the stream is lost): that call is
// lost and every later call on the channel finds it closed. A get's answer
// holds a value only when the server's status said success; what a failure
// means for the caller is the engine object's decision. Copies out of a
// reply are bounded by the result: a scalar takes at most its own width (a
// shorter field leaves the rest 0), an array at most its n elements.
// One-element request fields are given their kind's width before each call,
// whatever sizes the previous reply left.
#include <cstdint>

#include <vector>

#include "engine/core/BlockCtx.h"
#include "engine/core/CoreCidx.h"
#include "engine/core/CoreFtab.h"
#include "engine/remote/ChanRec.h"
#include "engine/remote/RpcStatus.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"

// RpcSlot: prototype slots of a channel record's message set that the stubs use.
enum RpcSlot : int32_t {
  kRpcText = 0,     // getbs, setbs: value kind text
  kRpcInt = 1,      // getbi, setbi: i32
  kRpcBool = 2,     // getbb, setbb: bool
  kRpcShort = 3,    // getbh, setbh: i16
  kRpcLong = 4,     // getbl, setbl: i32
  kRpcDouble = 5,   // getbd, setbd: double
  kRpcVoid = 6,     // setbv: a second bool prototype
  kRpcWide = 7,     // getba, setba: eight-byte value
  kRpcChunk = 8,    // getck, setck: byte count, bytes, flag
  kRpcAudio = 9,    // the audio call: block values and four audio fields
  kRpcStatus = 10,  // the status message closing every exchange
  kRpcHeader = 11,  // the header: the command code
  kRpcHello = 12,   // the handshake: reply value and two texts
  kRpcArrInt = 14,  // getai
  kRpcArrBool = 15, // getab
  kRpcArrDbl = 16,  // getad
  kRpcArrShort = 17, // getah
  kRpcImage = 18,   // module image: byte count, bytes
  kRpcSdData = 21,  // module data call
  kRpcSdArray = 22, // module array call
  kRpcSlots = 23    // prototypes of a channel record (19 and 20 stay empty)
};

// Command codes the stubs send when the caller gives none.
enum RpcCommand : int16_t {
  kCmdAudio = 1000,  // the audio call, which owns channel 1
  kCmdGetbb = 1001,
  kCmdSetbb = 1002,
  kCmdGetbd = 1003,
  kCmdSetbd = 1004,
  kCmdGetbl = 1005,
  kCmdSetbl = 1006,
  kCmdGetbi = 1007,
  kCmdSetbi = 1008,
  kCmdGetbh = 1009,
  kCmdSetbh = 1010,
  kCmdGetbs = 1011,
  kCmdSetbs = 1012,
  kCmdSetbv = 1013,
  kCmdGetai = 1017,
  kCmdGetab = 1018,
  kCmdGetad = 1019,
  kCmdGetah = 1020,
};

// kRpcAll: instance flags that address every instance.
inline constexpr int16_t kRpcAll = static_cast<int16_t>(0x8000);
// kRpcPolled: the setting the display polls, carried on channel 2.
inline constexpr int32_t kRpcPolled = 226;

class CoreRpcs {
 public:
  // CoreRpcs: stubs over `recs`, three channel records (not owned).
  explicit CoreRpcs(ChanRec* recs) noexcept : recs_(recs) {}

  // protos: builds in `rec` the prototypes of the typed-call slots above on
  // `pool`; links: all 23 slots of an engine's channel record.
  static void protos(ChanRec& rec, CoreHndl<CorePool> pool);
  static void links(ChanRec& rec, CoreHndl<CorePool> pool);
  // chanOf: the channel a call takes: 1 for the audio command (when the
  // command counts), else 2 for the polled setting, else 0.
  static int32_t chanOf(int16_t cmd, int32_t code, bool bycmd) noexcept;

  // The typed calls. Each ends with one status (RpcStatus); a get's answer
  // carries its value only when the call succeeded. `cmd` is the command
  // sent where the caller chooses it.
  RpcGot<int32_t> rpcgetl(int32_t code, CoreCidx* ix, int16_t flags);
  RpcStatus rpcsetl(int32_t code, int32_t v, CoreCidx* ix, int16_t flags);
  RpcGot<int32_t> rpcgeti(int16_t cmd, int32_t code, CoreCidx* ix, int16_t flags);
  RpcStatus rpcseti(int16_t cmd, int32_t code, int32_t v, CoreCidx* ix, int16_t flags);
  RpcGot<double> rpcgetd(int16_t cmd, int32_t code, CoreCidx* ix, int16_t flags);
  RpcStatus rpcsetd(int16_t cmd, int32_t code, double v, CoreCidx* ix, int16_t flags);
  RpcGot<bool> rpcgetb(int16_t cmd, int32_t code, CoreCidx* ix, int16_t flags);
  // rpcsetb: setbb (slot kRpcBool) or setbv (slot kRpcVoid, which always
  // sends false).
  RpcStatus rpcsetb(int16_t cmd, RpcSlot slot, int32_t code, bool v, CoreCidx* ix, int16_t flags);
  RpcGot<int16_t> rpcgeth(int32_t code, CoreCidx* ix, int16_t flags);
  RpcStatus rpcseth(int32_t code, int16_t v, CoreCidx* ix, int16_t flags);
  // rpcgets: the reply's text ("0" when the reply's text field is empty).
  RpcGot<CoreStrg> rpcgets(int16_t cmd, int32_t code, CoreCidx* ix, int16_t flags);
  RpcStatus rpcsets(int16_t cmd, int32_t code, CoreStrg text, CoreCidx* ix, int16_t flags);
  // rpcgeta, rpcseta: always sent for all instances (flags -1).
  RpcGot<int64_t> rpcgeta(int16_t cmd, int32_t code, CoreCidx* ix);
  RpcStatus rpcseta(int16_t cmd, int32_t code, int64_t v, CoreCidx* ix);
  // Array gets: the table's n request flags and vectors; the results are
  // written only when the call succeeded (at most n of them).
  RpcStatus rpcgtai(int32_t code, CoreFtab<int32_t>& t, int16_t flags);
  RpcStatus rpcgtab(int32_t code, CoreFtab<bool>& t, int16_t flags);
  RpcStatus rpcgtad(int32_t code, CoreFtab<double>& t, int16_t flags);
  RpcStatus rpcgtah(int32_t code, CoreFtab<int16_t>& t, int16_t flags);

  // rpcgetk: the state chunk (channel 0) into `buf`, which only grows: its
  // byte count n. A reply whose n differs from the bytes it carries is
  // refused; `buf` is written only when the call succeeded.
  RpcGot<int32_t> rpcgetk(bool flag, std::vector<uint8_t>& buf);
  // rpcsetk: restores a state chunk of n bytes.
  RpcStatus rpcsetk(const uint8_t* bytes, int32_t n, bool flag);
  // rpclink: the engine-link value to every channel: command 0 and a
  // one-field message, nothing read back. Ok when every channel took it.
  RpcStatus rpclink(int32_t value);
  // rpcsdld: the module data call: the reply's handle field as a flag.
  RpcGot<bool> rpcsdld(int32_t module, int64_t handle, int32_t a, int32_t b, int32_t c, int32_t d,
                       const uint8_t* data, int32_t count);
  // rpcsdla: the module array call: at most `count` outputs copied (only
  // when the call succeeded), the reply's flag as the answer.
  RpcGot<bool> rpcsdla(int32_t module, int64_t handle, const float* in, int32_t count, float* out, int32_t e);

  // rpcsize: sizes the audio fields and channel 1's write buffer for blocks
  // of up to `frames` frames (off the audio thread, under channel 1's lock);
  // the block size the audio call cuts longer blocks into.
  void rpcsize(int32_t frames);
  int32_t audioBlock() const noexcept { return block_; }
  // rpcaudio: one host block on channel 1, in sub-blocks of the sized block;
  // the replies are written (replacing) or added (adding) to the outputs.
  // One try at the channel's lock (busy when held elsewhere); no status is
  // read, so refused means a reply that does not hold the block. Allocates
  // nothing: a reply field larger than prepared is refused before it is read.
  RpcStatus rpcaudio(const BlockCtx& b) noexcept;

 private:
  // audioPart: one sub-block of at most the sized block.
  RpcStatus audioPart(CoreSckt& ch, ChanRec& rec, const BlockCtx& b, int32_t off, int32_t n) noexcept;

  template <class T>
  RpcGot<T> getScalar(int32_t chan, RpcSlot slot, int16_t cmd, int32_t code, CoreCidx* ix, int16_t flags);
  template <class T>
  RpcStatus setScalar(int32_t chan, RpcSlot slot, int16_t cmd, int32_t code, T v, CoreCidx* ix, int16_t flags);
  template <class T>
  RpcStatus getArray(RpcSlot slot, int16_t cmd, int32_t code, CoreFtab<T>& t, int16_t flags);
  // exchange: one call on channel `chan` with the prototype `slot`: `fill`
  // writes the request; for a get, the reply is read into the prototype and
  // `take` reads it once the status said success. The one path of every
  // typed call: closed, lost (the channel is then closed), refused or ok.
  template <class Fill, class Take>
  RpcStatus exchange(int32_t chan, RpcSlot slot, int16_t cmd, Fill fill, Take* take);

  ChanRec* recs_;
  int32_t block_ = 0;
};
