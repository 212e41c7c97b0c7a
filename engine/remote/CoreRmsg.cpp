/*
 * Builds, sends and receives messages made of sized fields. addfd fixes the layout once; after
 * that the same fields are filled, written and overwritten by the reply, so a request does not
 * survive its own answer. read and readHeld share readFields and differ only in whether a field
 * may grow. reply ties the steps together by flushing, reading and checking the status, and call
 * turns any failure of it into an exception.
 */
#include "engine/remote/CoreRmsg.h"

#include <cstring>
#include <string>

#include "engine/remote/WireInt.h"
#include "engine/runtime/CoreAnsx.h"

CoreRmsg::CoreRmsg(CoreHndl<CorePool> pool) : flds_(new CoreArry<CoreRfld>), pool_(pool) {}

CoreRmsg::~CoreRmsg() {
  // The array holds plain pointers to fields made by addfd, and the message owns them.
  for (int32_t i = 0; i < flds_->count(); ++i) delete (*flds_)[i];
}

void CoreRmsg::addfd(int16_t kind) {
  auto* f = new CoreRfld(pool_, kind);
  try {
    f->setCount(1);
    flds_->append(f);
  } catch (...) {
    // Until append succeeds the field belongs to this method, so a failure in either step must
    // free it here.
    delete f;
    throw;
  }
}

void CoreRmsg::settx(int32_t index, CoreStrg text) {
  if (index < 0 || index >= count()) throw CoreAnsx(CoreStrg("No such message field"));
  CoreRfld& f = field(index);
  const int32_t len = text.size() + 1;  // with the terminating zero
  // "abc" gives a len of 4 and is copied with its zero; an empty text gives 1 and takes the branch
  // below.
  if (len > 1 && f.width() > 0) {
    f.setCount(len);
    std::memcpy(f.data(), text.text(), static_cast<std::size_t>(len));
  } else if (f.capacity() > 0) {
    f.data()[0] = 0;
  }
}

CoreStrg CoreRmsg::gettx() const {
  if (count() < 2) return CoreStrg();
  const CoreRfld& f = field(1);
  const int32_t held = f.bytes() < f.capacity() ? f.bytes() : f.capacity();
  if (held <= 0 || f.data() == nullptr) return CoreStrg();
  const auto* p = reinterpret_cast<const char*>(f.data());
  // The bytes may come from a peer that sent no zero, so the search stops at the bytes held.
  const void* zero = std::memchr(p, 0, static_cast<std::size_t>(held));
  const std::size_t n = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - p) : static_cast<std::size_t>(held);
  return CoreStrg(std::string(p, n).c_str());
}

void CoreRmsg::write(CoreSckt& chan) const {
  if (!chan.ready()) return;
  for (int32_t i = 0; i < count(); ++i) {
    const CoreRfld& f = field(i);
    unsigned char size[4];
    putLe32(size, f.bytes());
    chan.write(size, 4);
    chan.write(f.data(), f.bytes());
  }
}

bool CoreRmsg::read(CoreSckt& chan) { return readFields(chan, true); }

bool CoreRmsg::readHeld(CoreSckt& chan) noexcept {
  try {
    return readFields(chan, false);
  } catch (...) {
    return false;  // nothing grows here, so nothing can throw; kept for the contract
  }
}

bool CoreRmsg::readFields(CoreSckt& chan, bool grow) {
  const bool ready = chan.ready();
  for (int32_t i = 0; i < count(); ++i) {
    CoreRfld& f = field(i);
    int32_t size = 0;
    bool ok = true;
    if (ready) {
      unsigned char b[4];
      ok = chan.readn(b, 4);
      if (ok) size = getLe32(b);
      // A size the peer may not send (for a prepared read: one the field has
      // no room for) leaves the stream's position unknown.
      if (ok && (size < 0 || size > chan.limits().fieldCap || (!grow && size > f.capacity()))) {
        chan.close();
        ok = false;
      }
    }
    if (ok) {
      // On a channel that is not ready, size is still 0, so the field becomes empty without any
      // read.
      f.setBytes(size);
      if (ready && size > 0) ok = chan.readn(f.data(), size);
    }
    if (!ok) {
      // Fields already read are wiped as well, over their full capacity, so that no mix of new and
      // old values is left.
      for (int32_t j = 0; j < count(); ++j) {
        CoreRfld& z = field(j);
        if (z.capacity() > 0) std::memset(z.data(), 0, static_cast<std::size_t>(z.capacity()));
      }
      return false;
    }
  }
  return true;
}

RpcStatus CoreRmsg::reply(CoreSckt& chan) {
  if (!chan.ready()) return RpcStatus::closed;
  // ready is asked again because read returns true on a channel that is not ready.
  if (!chan.flush() || !read(chan) || !chan.ready()) {
    chan.close();
    return RpcStatus::lost;
  }
  if (count() < 1 || field(0).bytes() < 4 || getLe32(field(0).data()) != kRemoteStatusOk) return RpcStatus::refused;
  return RpcStatus::ok;
}

void CoreRmsg::call(CoreSckt& chan, CoreStrg name) {
  if (reply(chan) != RpcStatus::ok) throw CoreAnsx(name);
}

int64_t CoreRmsg::wiresz() const noexcept {
  int64_t n = 0;
  // Each field adds 4 for its size: an int of 4 bytes and a text of 3 make 15.
  for (int32_t i = 0; i < count(); ++i) n += field(i).bytes() + 4;
  return n;
}
