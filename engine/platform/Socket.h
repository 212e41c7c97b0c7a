#pragma once
// Socket: one BSD socket (TCP, UDP or a local stream socket) owned by the
// object and closed with it. Every wait is bounded: connect, accept and every
// receive wait in poll for at most the time given; every send waits for room
// the same way and goes with MSG_NOSIGNAL, so a peer that went away gives an
// error and never a signal. Calls interrupted by a signal are retried. TCP
// sockets send each write at once (TCP_NODELAY), so a request leaves whole
// at its flush.
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

class Socket {
 public:
  // Kind: which socket `Socket(kind)` makes.
  enum class Kind : uint8_t { tcp, udp, local };

  // Socket(): no socket.
  Socket() noexcept = default;
  // Socket(kind): a new socket of the kind; valid() tells whether it was made.
  explicit Socket(Kind kind) noexcept;
  // Socket(fd): takes over an open descriptor (null for a negative one).
  explicit Socket(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}
  ~Socket() { close(); }
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool valid() const noexcept { return fd_ >= 0; }
  int fd() const noexcept { return fd_; }
  // close: closes the socket; nothing happens without one.
  void close() noexcept;

  // option: setsockopt of an int value; true on success.
  bool option(int level, int name, int value) noexcept;
  // bindInet: binds to `port` (0: any free port) on every local IPv4 address.
  bool bindInet(uint16_t port) noexcept;
  // bindLocal: binds a local socket to `path`; false when the path does not
  // fit a local-socket address or bind fails. `error` receives errno.
  bool bindLocal(const std::string& path, int* error = nullptr) noexcept;
  // listen: starts accepting with the backlog given.
  bool listen(int backlog) noexcept;
  // accept: the next connection waiting or arriving within `ms`; an invalid
  // socket on time-out or error.
  Socket accept(int32_t ms) noexcept;

  // connectInet: connects to the IPv4 address `addr` (network byte order) and
  // `port` within `ms`; TCP sockets then send without delay.
  bool connectInet(uint32_t addr, uint16_t port, int32_t ms) noexcept;
  // connectLocal: connects a local socket to `path` within `ms`: 0 on success,
  // otherwise the errno of the failure (ETIMEDOUT when time ran out,
  // ENAMETOOLONG when the path does not fit, EAGAIN when the listener's
  // queue is full).
  int connectLocal(const std::string& path, int32_t ms) noexcept;

  // sendAll: sends every byte, waiting at most `ms` in all for room; false
  // when not every byte went out.
  bool sendAll(const void* bytes, std::size_t n, int32_t ms) noexcept;
  // recvSome: waits at most `ms` for data, then receives once from a stream:
  // the count received, 0 when the peer closed the stream, -1 on error or
  // time-out.
  long recvSome(void* bytes, std::size_t n, int32_t ms) noexcept;
  // recvDatagram: waits at most `ms` for a datagram and takes it: its full
  // size (larger than `n` when it did not fit; the bytes beyond `n` are
  // lost), -1 on error or time-out.
  long recvDatagram(void* bytes, std::size_t n, int32_t ms) noexcept;
  // readable: data (or the peer's end) is waiting within `ms`.
  bool readable(int32_t ms) const noexcept;

  // peerUid: the user id of the process at the other end of a local socket,
  // -1 when unknown.
  long peerUid() const noexcept;
  // localPort: the port the socket is bound to, -1 when none.
  int localPort() const noexcept;

  // fitsLocal: `path` fits a local-socket address with its terminating zero.
  static bool fitsLocal(const std::string& path) noexcept;
  // sendCalls: send calls the calling thread has made through this layer
  // (a count for tests: a flush that should send once sent once).
  static uint64_t sendCalls() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace plat
