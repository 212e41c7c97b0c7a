#pragma once
// CoreRmsg: a remote-call message: an ordered list of typed fields
// (CoreRfld). On the wire each field is its byte size (32-bit little-endian)
// followed by that many bytes, with nothing around them; both sides know the
// layout. A message is used by one thread at a time, under its channel
// record's lock.
#include <cstdint>

#include "engine/remote/CoreRfld.h"
#include "engine/remote/CoreSckt.h"
#include "engine/remote/RpcStatus.h"
#include "engine/runtime/CoreArry.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"

// kRemoteStatusOk: the first field of a reply's status message when the call
// succeeded.
inline constexpr int32_t kRemoteStatusOk = 1313;

class CoreRmsg {
 public:
  // CoreRmsg: an empty message on `pool` (the handle is shared).
  explicit CoreRmsg(CoreHndl<CorePool> pool);
  ~CoreRmsg();
  CoreRmsg(const CoreRmsg&) = delete;
  CoreRmsg& operator=(const CoreRmsg&) = delete;

  // addfd: appends a field of `kind` holding one element.
  void addfd(int16_t kind);
  // settx: field `index` holds `text` with its terminating zero (an empty
  // text keeps the size and holds an empty text). Throws CoreAnsx for an
  // index that names no field.
  void settx(int32_t index, CoreStrg text);
  // gettx: the text of field 1, up to its first zero within the bytes it
  // holds; empty when it holds none.
  CoreStrg gettx() const;
  // write: writes every field to the channel (nothing on a channel that is
  // not ready).
  void write(CoreSckt& chan) const;
  // read: reads every field from the channel. A failed read, a negative
  // size or one above the channel's field cap zero-fills every field and
  // returns false (the channel is then closed). On a channel that is not
  // ready every field becomes empty and the result is true.
  bool read(CoreSckt& chan);
  // readHeld: reads every field into the storage it holds already, as the
  // audio call's reply is read: a field larger than its storage fails the
  // read before any storage is touched (the channel is then closed).
  // Allocates nothing; otherwise as `read`.
  bool readHeld(CoreSckt& chan) noexcept;
  // reply: flushes the request written, reads the reply into this message
  // and checks its status (field 0 holds 1313): ok, refused (another
  // status), closed (the channel was not ready) or lost (nothing whole came
  // back; the channel is then closed).
  RpcStatus reply(CoreSckt& chan);
  // call: flushes the request written, reads the reply into this message
  // and checks its status (field 0 holds 1313); throws CoreAnsx carrying
  // `name` when the reply is missing or its status is not that.
  void call(CoreSckt& chan, CoreStrg name);
  // wiresz: the bytes the message takes on the wire.
  int64_t wiresz() const noexcept;

  int32_t count() const noexcept { return flds_->count(); }
  CoreRfld& field(int32_t i) const noexcept { return *(*flds_)[i]; }

 private:
  // readFields: `read` (grow) or `readHeld` (not grow).
  bool readFields(CoreSckt& chan, bool grow);

  CoreHndl<CoreArry<CoreRfld>> flds_;
  CoreHndl<CorePool> pool_;
};
