#pragma once
// Test rig of the remote transport: a private socket folder for the test,
// channels connected to a peer socket the test drives, and the peer's side of
// the pipe frames, datagram frames and pipe rendezvous, written out by hand.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "engine/platform/Clock.h"
#include "engine/platform/Socket.h"
#include "engine/remote/CoreSckt.h"
#include "tests/support/SocketFolder.h"
#include "tests/support/TempDir.h"

namespace rrig {

// le32 / at32: little-endian 32-bit integers as text bytes.
inline std::string le32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
  return s;
}
inline int32_t at32(const std::string& s, std::size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return static_cast<int32_t>(v);
}
// pipeFrame / dgramFrame: a frame as the peer writes it.
inline std::string pipeFrame(int32_t kind, const std::string& payload) {
  return "TVSV" + le32(static_cast<int32_t>(payload.size()) + 12) + le32(kind) + payload;
}
inline std::string dgramFrame(int32_t number, int32_t kind, const std::string& payload) {
  return "TVSV" + le32(static_cast<int32_t>(payload.size()) + 16) + le32(number) + le32(kind) + payload;
}
// pattern: n bytes that differ from position to position.
inline std::string pattern(std::size_t n, int seed = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed) * 13 + 1) & 0xff);
  return s;
}

// take: exactly n bytes from a stream within `ms` ("" when they did not come).
inline std::string take(plat::Socket& s, std::size_t n, int32_t ms = 5000) {
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    const long r = s.recvSome(out.data() + got, n - got, ms);
    if (r <= 0) return std::string();
    got += static_cast<std::size_t>(r);
  }
  return out;
}
// put: every byte to a stream.
inline bool put(plat::Socket& s, const std::string& bytes) { return s.sendAll(bytes.data(), bytes.size(), 5000); }
// takePipeFrame: one whole pipe frame ("" when none came).
inline std::string takePipeFrame(plat::Socket& s, int32_t ms = 5000) {
  const std::string head = take(s, 12, ms);
  if (head.empty()) return head;
  return head + take(s, static_cast<std::size_t>(at32(head, 4) - 12), ms);
}
// takeDatagram: one datagram ("" when none came within `ms`).
inline std::string takeDatagram(plat::Socket& s, int32_t ms = 5000) {
  std::string out(70000, '\0');
  const long r = s.recvDatagram(out.data(), out.size(), ms);
  return r < 0 ? std::string() : out.substr(0, static_cast<std::size_t>(r));
}
inline bool putDatagram(plat::Socket& s, const std::string& bytes) {
  return ::send(s.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// pairOf: two connected local sockets of `type` (SOCK_STREAM, SOCK_DGRAM).
inline std::pair<plat::Socket, plat::Socket> pairOf(int type) {
  int fds[2] = {-1, -1};
  if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds) != 0) return {};
  return {plat::Socket(fds[0]), plat::Socket(fds[1])};
}

// udpPair: two loopback UDP sockets connected to each other.
inline std::pair<plat::Socket, plat::Socket> udpPair() {
  plat::Socket a(plat::Socket::Kind::udp), b(plat::Socket::Kind::udp);
  a.bindInet(0);
  b.bindInet(0);
  const uint32_t lo = htonl(INADDR_LOOPBACK);
  a.connectInet(lo, static_cast<uint16_t>(b.localPort()), 1000);
  b.connectInet(lo, static_cast<uint16_t>(a.localPort()), 1000);
  return {std::move(a), std::move(b)};
}

// Dgram: a datagram channel attached to a connected loopback peer.
struct Dgram {
  Dgram() : chan(kChanDatagram) {
    auto pair = udpPair();
    chan.attach(std::move(pair.first));
    peer = std::move(pair.second);
  }
  std::string read(int32_t n) {
    std::string out(static_cast<std::size_t>(n), '\0');
    return chan.readn(out.data(), n) ? out : std::string("<failed>");
  }
  CoreSckt chan;
  plat::Socket peer;
};

using SocketFolder = ::SocketFolder;

// listenAt: a local socket listening at `path`.
inline plat::Socket listenAt(const std::string& path) {
  plat::Socket s(plat::Socket::Kind::local);
  s.bindLocal(path);
  s.listen(4);
  return s;
}

// PipeServer: the server side of a pipe rendezvous on a thread of its own:
// listens at its public socket, takes one announcement frame and, unless
// told not to, connects back to the socket it names. `seen` keeps the frame
// and the modes of the folder and the private socket as it found them.
class PipeServer {
 public:
  PipeServer(const SocketFolder& folder, int32_t number, bool connectBack = true)
      : folder_(folder.path()), listener_(listenAt(folder / ("ZARURAROVIDE_" + std::to_string(number)))) {
    thread_ = std::thread([this, connectBack] {
      plat::Socket in = listener_.accept(10000);
      if (!in.valid()) return;
      frame = takePipeFrame(in);
      if (frame.size() < 12 + 1) return;
      const std::string name = frame.substr(12).c_str();
      struct stat st {};
      if (::stat((folder_ + "/" + name).c_str(), &st) == 0) socketMode = st.st_mode & 07777;
      if (::stat(folder_.c_str(), &st) == 0) folderMode = st.st_mode & 07777;
      if (!connectBack) return;
      plat::Socket back(plat::Socket::Kind::local);
      if (back.connectLocal(folder_ + "/" + name, 5000) == 0) peer = std::move(back);
    });
  }
  ~PipeServer() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

  std::string frame;
  unsigned socketMode = 0, folderMode = 0;
  plat::Socket peer;  // the connection back, once joined

 private:
  std::string folder_;
  plat::Socket listener_;
  std::thread thread_;
};

// Link: a channel of `kind` connected over loopback to a peer socket of the
// test: kind 0 over TCP, kind 2 by a rendezvous, kind 3 over a local socket.
struct Link {
  explicit Link(int32_t kind) : chan(kind) {
    constexpr int32_t kServer = 5;
    if (kind == kChanPipe) {
      PipeServer server(folder, kServer);
      ok = chan.cnnct(kServer, CoreStrg());
      server.join();
      peer = std::move(server.peer);
      return;
    }
    plat::Socket listener;
    if (kind == kChanTcp) {
      listener = plat::Socket(plat::Socket::Kind::tcp);
      listener.bindInet(0);
      listener.listen(4);
      ok = chan.open(0) && chan.cnnct(listener.localPort(), CoreStrg("127.0.0.1"));
    } else {
      listener = listenAt(folder / ("ZaruraRovide_" + std::to_string(kServer)));
      ok = chan.open(0) && chan.cnnct(kServer, CoreStrg());
    }
    peer = listener.accept(5000);
  }
  // peerTake: n bytes of the channel's stream as the peer receives them.
  std::string peerTake(std::size_t n) {
    if (chan.kind() != kChanPipe) return take(peer, n);
    std::string out;
    while (out.size() < n) {
      const std::string f = takePipeFrame(peer);
      if (f.empty()) return std::string();
      out += f.substr(12);
    }
    return out;
  }
  // peerSend: bytes into the channel's stream from the peer.
  bool peerSend(const std::string& bytes) {
    return put(peer, chan.kind() == kChanPipe ? pipeFrame(12, bytes) : bytes);
  }

  SocketFolder folder;
  CoreSckt chan;
  plat::Socket peer;
  bool ok = false;
};

// msSince: milliseconds since `start` (a monotonic reading).
inline uint64_t msSince(uint64_t start) { return plat::monoMs() - start; }

}  // namespace rrig
