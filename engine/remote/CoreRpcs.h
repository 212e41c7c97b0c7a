#pragma once
// CoreRpcs: the client stubs of the typed calls on a remote engine, over the
// three channel records of an engine's remote link. A stub takes its
// channel's lock, fills the request prototype of its call type, sends the
// header (the command code) and the request at one flush, reads the reply of
// a get into the prototype and checks the status that closes the exchange.
//
// Every path gives the channel's lock back, also a status that raises. A
// reply that cannot be read closes the channel (its place in the stream is
// lost): the get returns its default (0, false, 0.0, "0"), and every later
// call on that channel raises CoreAnsx with the call's name. Copies out of a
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

  int32_t rpcgetl(int32_t code, CoreCidx* ix, int16_t flags, CoreStrg name);
  void rpcsetl(int32_t code, int32_t v, CoreCidx* ix, int16_t flags, CoreStrg name);
  int32_t rpcgeti(int16_t cmd, int32_t code, CoreCidx* ix, int16_t flags, CoreStrg name);
  void rpcseti(int16_t cmd, int32_t code, int32_t v, CoreCidx* ix, int16_t flags, CoreStrg name);
  double rpcgetd(int16_t cmd, int32_t code, CoreCidx* ix, int16_t flags, CoreStrg name);
  void rpcsetd(int16_t cmd, int32_t code, double v, CoreCidx* ix, int16_t flags, CoreStrg name);
  bool rpcgetb(int16_t cmd, int32_t code, CoreCidx* ix, int16_t flags, CoreStrg name);
  // rpcsetb: setbb (slot kRpcBool) or setbv (slot kRpcVoid, which always
  // sends false).
  void rpcsetb(int16_t cmd, RpcSlot slot, int32_t code, bool v, CoreCidx* ix, int16_t flags, CoreStrg name);
  int16_t rpcgeth(int32_t code, CoreCidx* ix, int16_t flags, CoreStrg name);
  void rpcseth(int32_t code, int16_t v, CoreCidx* ix, int16_t flags, CoreStrg name);
  // rpcgets: the reply's text, "0" when none could be read.
  CoreStrg rpcgets(int16_t cmd, int32_t code, CoreCidx* ix, int16_t flags, CoreStrg name);
  void rpcsets(int16_t cmd, int32_t code, CoreStrg text, CoreCidx* ix, int16_t flags, CoreStrg name);
  // rpcgeta, rpcseta: always sent for all instances (flags -1).
  int64_t rpcgeta(int16_t cmd, int32_t code, CoreCidx* ix, CoreStrg name);
  void rpcseta(int16_t cmd, int32_t code, int64_t v, CoreCidx* ix, CoreStrg name);
  // Array gets: the table's n request flags, vectors and results; a reply
  // that cannot be read leaves the results untouched.
  void rpcgtai(int32_t code, CoreFtab<int32_t>& t, int16_t flags, CoreStrg name);
  void rpcgtab(int32_t code, CoreFtab<bool>& t, int16_t flags, CoreStrg name);
  void rpcgtad(int32_t code, CoreFtab<double>& t, int16_t flags, CoreStrg name);
  void rpcgtah(int32_t code, CoreFtab<int16_t>& t, int16_t flags, CoreStrg name);

  // rpcgetk: the state chunk (channel 0) into `buf`, which only grows; its
  // byte count n, 0 when the reply could not be read or its n differs from
  // the bytes it carries (`buf` then untouched).
  int32_t rpcgetk(bool flag, std::vector<uint8_t>& buf);
  // rpcsetk: restores a state chunk of n bytes.
  void rpcsetk(const uint8_t* bytes, int32_t n, bool flag);
  // rpclink: the engine-link value to every channel: command 0 and a
  // one-field message, nothing read back.
  void rpclink(int32_t value);
  // rpcsdld: the module data call: the reply's handle field as a flag, false
  // when the reply could not be read.
  bool rpcsdld(int32_t module, int64_t handle, int32_t a, int32_t b, int32_t c, int32_t d, const uint8_t* data,
               int32_t count);
  // rpcsdla: the module array call: at most `count` outputs copied, the
  // reply's flag as the result (false when unreadable).
  bool rpcsdla(int32_t module, int64_t handle, const float* in, int32_t count, float* out, int32_t e);

  // rpcsize: sizes the audio fields and channel 1's write buffer for blocks
  // of up to `frames` frames (off the audio thread, under channel 1's lock);
  // the block size the audio call cuts longer blocks into.
  void rpcsize(int32_t frames);
  int32_t audioBlock() const noexcept { return block_; }
  // rpcaudio: one host block on channel 1, in sub-blocks of the sized block.
  // One try at the channel's lock: when busy, closed or failing, the block
  // is silence when replacing and left as it was when adding; when adding,
  // the reply is added to the outputs. No status is read. False when the
  // block did not come back.
  bool rpcaudio(const BlockCtx& b) noexcept;

 private:
  // audioPart: one sub-block of at most the sized block; false when its
  // reply could not be read or its audio fields do not hold the block.
  bool audioPart(CoreSckt& ch, ChanRec& rec, const BlockCtx& b, int32_t off, int32_t n) noexcept;

  template <class T>
  T getScalar(int32_t chan, RpcSlot slot, int16_t cmd, int32_t code, CoreCidx* ix, int16_t flags,
              const CoreStrg& name);
  template <class T>
  void setScalar(int32_t chan, RpcSlot slot, int16_t cmd, int32_t code, T v, CoreCidx* ix, int16_t flags,
                 const CoreStrg& name);
  template <class T>
  void getArray(RpcSlot slot, int16_t cmd, int32_t code, CoreFtab<T>& t, int16_t flags, const CoreStrg& name);
  // exchange: one call on channel `chan` with the prototype `slot`: `fill`
  // writes the request, `take` (when given) reads the reply. False when the
  // reply could not be read (the channel is then closed).
  template <class Fill, class Take>
  bool exchange(int32_t chan, RpcSlot slot, int16_t cmd, const CoreStrg& name, Fill fill, Take* take);

  ChanRec* recs_;
  int32_t block_ = 0;
};
