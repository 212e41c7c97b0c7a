#pragma once
// CoreSckl: base of a remote channel: the socket, the number it was last
// opened with and whether a socket exists. The channel (CoreSckt) overrides
// the four operations.
#include <cstdint>

#include "engine/platform/Socket.h"

class CoreSckl {
 public:
  CoreSckl() = default;
  virtual ~CoreSckl() = default;
  CoreSckl(const CoreSckl&) = delete;
  CoreSckl& operator=(const CoreSckl&) = delete;

  // open: makes the socket for channel `number`; the base makes none.
  virtual bool open(int32_t /*number*/) { return false; }
  // close: closes the socket; the base does nothing.
  virtual void close() {}
  // flush: sends what is pending; the base has nothing to send.
  virtual bool flush() { return true; }
  // setbf: sets the write buffer size; the base has none.
  virtual void setbf(int32_t /*size*/) {}

  int32_t number() const noexcept { return number_; }
  bool opened() const noexcept { return opened_; }

 protected:
  plat::Socket sock_;
  int32_t number_ = 0;
  bool opened_ = false;
};
