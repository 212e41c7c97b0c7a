/*
 * Wraps a descriptor so that its waits run through poll against a deadline on the monotonic clock.
 * Each public call turns its time-out into one deadline at the start of its wait, and retries
 * after a signal or a false wake-up use only what is left of it. connectWithin serves both connect
 * calls and recvWithin both receive calls. A server goes through bind, listen and accept in that
 * order; accept hands back a new Socket that owns its descriptor. The send counter is kept per
 * thread, not per socket.
 */
#include "engine/platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/platform/Clock.h"

namespace plat {

namespace {

thread_local uint64_t tSendCalls = 0;

// leftMs: milliseconds until `deadline` (never negative).
int leftMs(uint64_t deadline) noexcept {
  // The comparison comes before the unsigned subtraction, which would wrap to a huge value once
  // the deadline has passed.
  const uint64_t now = monoMs();
  return now >= deadline ? 0 : static_cast<int>(deadline - now);
}

// A negative time-out counts as 0, so the caller still gets one poll that does not wait.
uint64_t deadlineIn(int32_t ms) noexcept { return monoMs() + static_cast<uint64_t>(ms < 0 ? 0 : ms); }

// waitFor: poll for `events` until `deadline`; true when they came.
bool waitFor(int fd, short events, uint64_t deadline) noexcept {
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, leftMs(deadline));
    // poll also returns a positive count for an error or a hang-up, so true means only that the
    // next call on the descriptor will have something to report, not that it will succeed.
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool localAddress(const std::string& path, sockaddr_un* a) noexcept {
  // An empty path would leave sun_path starting with a zero byte, which Linux reads as an abstract
  // name instead of a file.
  if (path.empty() || !Socket::fitsLocal(path)) return false;
  std::memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  std::memcpy(a->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// connectWithin: a non-blocking connect finished within `ms`: 0 or errno.
int connectWithin(int fd, const sockaddr* a, socklen_t len, int32_t ms) noexcept {
  // The old flags are kept so that the descriptor can be put back into its former mode after the
  // attempt, whether it succeeded or not.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  int err = 0;
  if (::connect(fd, a, len) != 0) {
    err = errno;
    // EAGAIN (a local listener's queue is full) means no connection is under
    // way: the caller may try again.
    if (err == EINPROGRESS || err == EINTR) {
      // An interrupted connect carries on in the background like one in progress, so it is waited
      // for and not issued again.
      if (!waitFor(fd, POLLOUT, deadlineIn(ms))) {
        err = ETIMEDOUT;
      } else {
        // Writability only says that the attempt has ended; SO_ERROR holds the outcome, 0 when the
        // connection stands.
        socklen_t sl = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &sl) != 0) err = errno;
      }
    }
  }
  ::fcntl(fd, F_SETFL, flags);
  return err;
}

}  // namespace

Socket::Socket(Kind kind) noexcept {
  switch (kind) {
    case Kind::tcp: fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); break;
    case Kind::udp: fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP); break;
    case Kind::local: fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); break;
  }
  if (fd_ < 0) fd_ = -1;
}

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Socket::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Socket::option(int level, int name, int value) noexcept {
  return fd_ >= 0 && ::setsockopt(fd_, level, name, &value, sizeof value) == 0;
}

bool Socket::bindInet(uint16_t port) noexcept {
  if (fd_ < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  return ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool Socket::bindLocal(const std::string& path, int* error) noexcept {
  sockaddr_un a;
  if (fd_ < 0 || !localAddress(path, &a)) {
    if (error) *error = ENAMETOOLONG;
    return false;
  }
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return true;
  if (error) *error = errno;
  return false;
}

bool Socket::listen(int backlog) noexcept { return fd_ >= 0 && ::listen(fd_, backlog) == 0; }

Socket Socket::accept(int32_t ms) noexcept {
  if (fd_ < 0) return Socket();
  const uint64_t deadline = deadlineIn(ms);
  while (waitFor(fd_, POLLIN, deadline)) {
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c >= 0) {
      // The accepted socket blocks like every other; the waits are our own.
      const int flags = ::fcntl(c, F_GETFL);
      if (flags >= 0) ::fcntl(c, F_SETFL, flags & ~O_NONBLOCK);
      return Socket(c);
    }
    // A connection that was dropped while still queued does not end the call; the loop waits for
    // the next one within the same deadline.
    if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) break;
  }
  return Socket();
}

bool Socket::connectInet(uint32_t addr, uint16_t port, int32_t ms) noexcept {
  if (fd_ < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = addr;
  if (connectWithin(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a, ms) != 0) return false;
  int type = 0;
  socklen_t tl = sizeof type;
  // The option exists only for TCP, so a datagram socket skips it. On a stream socket the result
  // also depends on the option: when it cannot be set, the call returns false.
  if (::getsockopt(fd_, SOL_SOCKET, SO_TYPE, &type, &tl) == 0 && type == SOCK_STREAM)
    return option(IPPROTO_TCP, TCP_NODELAY, 1);
  return true;
}

int Socket::connectLocal(const std::string& path, int32_t ms) noexcept {
  sockaddr_un a;
  if (fd_ < 0) return EBADF;
  if (!localAddress(path, &a)) return ENAMETOOLONG;
  return connectWithin(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a, ms);
}

bool Socket::sendAll(const void* bytes, std::size_t n, int32_t ms) noexcept {
  if (fd_ < 0) return false;
  const auto* p = static_cast<const char*>(bytes);
  const uint64_t deadline = deadlineIn(ms);
  std::size_t sent = 0;
  // The body runs before the test, so n == 0 still makes one send call, which on a datagram socket
  // sends an empty datagram.
  do {
    ++tSendCalls;
    const ssize_t r = ::send(fd_, p + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r >= 0) {
      sent += static_cast<std::size_t>(r);
      continue;
    }
    if (errno == EINTR) continue;
    // Only a full send buffer is worth waiting for. On false, part of the bytes may already have
    // gone out: with 10 bytes, a first send of 6 and then a time-out, the peer can still receive
    // those 6.
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(fd_, POLLOUT, deadline)) return false;
  } while (sent < n);
  return true;
}

namespace {

// MSG_DONTWAIT keeps the receive from blocking when poll reported data that is gone by the time of
// the call; EAGAIN then leads back to the wait with the time left.
long recvWithin(int fd, void* bytes, std::size_t n, int32_t ms, int flags) noexcept {
  if (fd < 0) return -1;
  const uint64_t deadline = deadlineIn(ms);
  for (;;) {
    if (!waitFor(fd, POLLIN, deadline)) return -1;
    const ssize_t r = ::recv(fd, bytes, n, MSG_DONTWAIT | flags);
    if (r >= 0) return static_cast<long>(r);
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
  }
}

}  // namespace

long Socket::recvSome(void* bytes, std::size_t n, int32_t ms) noexcept { return recvWithin(fd_, bytes, n, ms, 0); }

// MSG_TRUNC makes a datagram report its whole size, so a reader can tell one
// that did not fit (on a TCP stream it would discard data instead).
long Socket::recvDatagram(void* bytes, std::size_t n, int32_t ms) noexcept {
  return recvWithin(fd_, bytes, n, ms, MSG_TRUNC);
}

bool Socket::readable(int32_t ms) const noexcept { return fd_ >= 0 && waitFor(fd_, POLLIN, deadlineIn(ms)); }

long Socket::peerUid() const noexcept {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (fd_ < 0 || ::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return -1;
  return static_cast<long>(cred.uid);
}

int Socket::localPort() const noexcept {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  // After bindInet(0) this yields the port the system picked. The family test keeps the bytes of a
  // local address from being read as a port.
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return -1;
  return ntohs(a.sin_port);
}

bool Socket::fitsLocal(const std::string& path) noexcept {
  // With the 108 bytes Linux gives sun_path, a path of 107 bytes fits and one of 108 does not. A
  // zero byte inside is refused because the system would take the path as ending there.
  return path.size() + 1 <= sizeof(sockaddr_un{}.sun_path) && path.find('\0') == std::string::npos;
}

uint64_t Socket::sendCalls() noexcept { return tSendCalls; }

}  // namespace plat
