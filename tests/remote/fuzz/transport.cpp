// libFuzzer target for what a remote peer sends. The first byte picks the
// reader: 0 the pipe-frame reader, 1 the datagram reader (the rest is cut
// into datagrams, each led by a 2-byte little-endian length), 2 and 3 a
// message read over a stream or a pipe channel, its field kinds picked by the
// first byte's upper bits. The peer's bytes wait in a socket pair before the
// read starts and the channel's limits are 0, so no read waits. The target
// checks that the reader took some of what the peer sent (what is left
// unread in the channel's socket), so a change that keeps the input from the
// reader stops the run. Nothing may crash, overrun, leak or take more than
// the field cap.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/remote/CoreRmsg.h"
#include "engine/remote/CoreSckt.h"
#include "engine/runtime/CoreAnsx.h"

namespace {

constexpr int64_t kFuzzCap = 1 << 16;

bool pairOf(int type, plat::Socket* mine, plat::Socket* theirs) {
  int fds[2];
  if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds) != 0) return false;
  *mine = plat::Socket(fds[0]);
  *theirs = plat::Socket(fds[1]);
  return true;
}

void quick(CoreSckt& chan) {
  chan.limits().replyMs = 0;
  chan.limits().dataWaitMs = 0;
  chan.limits().ackWaitMs = 0;
  chan.limits().fieldCap = kFuzzCap;
}

// Spy: a second handle on a channel's socket, which tells what the channel's
// reads left there.
struct Spy {
  explicit Spy(const plat::Socket& s) : fd(::dup(s.fd())) {}
  ~Spy() {
    if (fd >= 0) ::close(fd);
  }
  Spy(const Spy&) = delete;
  Spy& operator=(const Spy&) = delete;
  // unread: the bytes of a stream waiting there.
  int unread() const {
    int n = 0;
    return fd >= 0 && ::ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
  }
  // datagrams: takes and counts the datagrams waiting there.
  int datagrams() const {
    char b[1];
    int n = 0;
    while (fd >= 0 && ::recv(fd, b, sizeof b, MSG_DONTWAIT | MSG_TRUNC) >= 0) ++n;
    return n;
  }
  int fd;
};

void readAll(CoreSckt& chan) {
  unsigned char buf[37];
  while (chan.readn(buf, sizeof buf)) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  const unsigned mode = data[0] % 4;
  const std::uint8_t* body = data + 1;
  const std::size_t n = size - 1;
  plat::Socket mine, theirs;

  if (mode == 1) {
    if (!pairOf(SOCK_DGRAM, &mine, &theirs)) return 0;
    int sent = 0;
    for (std::size_t at = 0; at + 2 <= n;) {
      std::size_t len = body[at] | std::size_t{body[at + 1]} << 8;
      at += 2;
      if (len > n - at) len = n - at;
      if (::send(theirs.fd(), body + at, len, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) ++sent;
      at += len;
    }
    const Spy spy(mine);
    CoreSckt chan(kChanDatagram);
    chan.attach(std::move(mine));
    quick(chan);
    readAll(chan);
    if (sent > 0 && spy.datagrams() >= sent) __builtin_trap();
    return 0;
  }

  if (!pairOf(SOCK_STREAM, &mine, &theirs)) return 0;
  if (n > 0 && ::send(theirs.fd(), body, n, MSG_DONTWAIT | MSG_NOSIGNAL) != static_cast<ssize_t>(n)) return 0;
  ::shutdown(theirs.fd(), SHUT_WR);
  const Spy spy(mine);
  CoreSckt chan(mode == 2 ? kChanTcp : kChanPipe);
  chan.attach(std::move(mine));
  quick(chan);
  // taken: the reader took some of the peer's bytes, when there were any.
  const auto taken = [&] { return n == 0 || spy.unread() < static_cast<int>(n); };
  if (mode == 0) {
    readAll(chan);
    if (!taken()) __builtin_trap();
    return 0;
  }

  static const int16_t kKinds[] = {2, 7, 0, 5, 4, 6, 8, 1};
  CoreHndl<CorePool> pool(new CorePool);
  CoreRmsg msg(pool);
  const unsigned layout = data[0] / 4u;
  for (unsigned i = 0; i < 1 + layout % 6; ++i) msg.addfd(kKinds[(layout / 6 + i) % 8]);
  try {
    msg.call(chan, CoreStrg("fuzz"));
  } catch (const CoreAnsx&) {
  }
  if (!taken()) __builtin_trap();
  (void)msg.gettx();
  (void)msg.wiresz();
  if (pool->allocated() > 6 * (kFuzzCap + 64)) __builtin_trap();
  return 0;
}
