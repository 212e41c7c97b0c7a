/*
 * Gives the remote calls one buffered byte stream over several transports, chosen once by kind_ in
 * the constructor. open makes the socket and cnnct reaches the peer, or attach takes over a
 * connection that already exists; after that, write collects bytes, flush sends them as one unit
 * and readn fetches exact counts. Datagram kinds go through rudp_, the pipe kind through pipe_,
 * and the rest use sock_ directly. ready_ gates both directions: a failed send or read closes the
 * channel, and later ones are refused until it is opened or attached again.
 */
#include "engine/remote/CoreSckt.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "engine/remote/PeerOwner.h"
#include "engine/remote/RemotePeer.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/Logger.h"
#include "engine/vocabulary/SocketPath.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

// The greeting: the text and its terminating zero.
constexpr int32_t kGreetingBytes = 9;

bool datagramKind(int32_t kind) { return kind == kChanDatagram || kind == kChanBroadcast; }

}  // namespace

// The range check runs before anything is allocated. rudp_ and pipe_ are made only for the kinds
// that use them, so code elsewhere has to test the kind before it touches either. The closing
// setbf creates the first write buffer.
CoreSckt::CoreSckt(int32_t kind) : kind_(kind), limits_(RemoteLimits::fromSettings()) {
  if (kind < kChanTcp || kind > kChanBroadcast) throw CoreAnsx(CoreStrg("Unknown remote channel kind"));
  if (datagramKind(kind)) rudp_ = CoreHndl<CoreRudp>(new CoreRudp);
  if (kind == kChanPipe) pipe_ = CoreHndl<CorePipe>(new CorePipe);
  setbf(kind == kChanPipe ? kPipeBuffer : kSocketBuffer);
}

CoreSckt::~CoreSckt() {
  sock_.close();
  opened_ = ready_ = false;
}

// Both ends derive the path from a channel number, so open uses it for its own socket and cnnct
// for the peer's. Failures are logged and come back as an empty string, which callers must test.
std::string CoreSckt::localPath(int32_t number) {
  std::string path;
  try {
    path = std::string(localSocketPrefix().text()) + std::to_string(number);
  } catch (const CoreAnsx& e) {
    logerr(e.msg(), 1);
    return std::string();
  }
  if (!plat::Socket::fitsLocal(path)) {
    logerr(CoreStrg("Local socket path too long: ") + CoreStrg(path.c_str()), 1);
    return std::string();
  }
  return path;
}

bool CoreSckt::open(int32_t number) {
  close();
  number_ = number;
  switch (kind_) {
    case kChanTcp: sock_ = plat::Socket(plat::Socket::Kind::tcp); break;
    case kChanDatagram: sock_ = plat::Socket(plat::Socket::Kind::udp); break;
    case kChanBroadcast:
      sock_ = plat::Socket(plat::Socket::Kind::udp);
      // SO_REUSEADDR only matters if set before the bind in cnnct. When either option fails the
      // socket is closed, so the valid check below makes open fail.
      if (!sock_.option(SOL_SOCKET, SO_BROADCAST, 1) || !sock_.option(SOL_SOCKET, SO_REUSEADDR, 1)) sock_.close();
      break;
    case kChanLocal:
      path_ = localPath(number);
      if (!path_.empty()) sock_ = plat::Socket(plat::Socket::Kind::local);
      break;
    // ready_ stays false here, so a pipe channel refuses to flush or read until cnnct or attach
    // succeeds.
    default: return true;  // a pipe makes its connection in cnnct
  }
  if (!sock_.valid()) return false;
  opened_ = ready_ = true;
  return true;
}

void CoreSckt::close() {
  sock_.close();
  opened_ = ready_ = false;
}

// Accepts the peer when its socket belongs to the effective user of this process. When the lookup
// finds the socket on no local account because the host is elsewhere, only a non-loopback address
// passes; a loopback peer has to be found. Every other outcome is logged and refused.
bool CoreSckt::ownPeer(uint32_t addr) {
  const PeerOwner owner = peerOwner(sock_.fd(), limits_.wait(limits_.connectMs));
  const bool loopback = (ntohl(addr) >> 24) == 127;
  if (owner.find == PeerFind::found && owner.uid == static_cast<uint32_t>(::geteuid())) return true;
  // A listed host on another machine has no socket here to look at.
  if (owner.find == PeerFind::elsewhere && !loopback) return true;
  logerr(CoreStrg(owner.find == PeerFind::found ? "Remote server refused: its socket belongs to another user"
                                                : "Remote server refused: the owner of its socket is unknown"),
         1);
  return false;
}

// Closes and returns false, so a caller can write `return ok || fail()` and leave no half-open
// channel behind.
bool CoreSckt::fail() {
  close();
  return false;
}

bool CoreSckt::bind() {
  if (kind_ == kChanPipe) return true;
  if (!opened_) return false;
  if (kind_ == kChanLocal) return sock_.bindLocal(path_);
  // The range is tested before the cast, which would otherwise wrap: 65536 would become port 0.
  return number_ >= 0 && number_ <= 65535 && sock_.bindInet(static_cast<uint16_t>(number_));
}

bool CoreSckt::cnnct(int32_t port, CoreStrg host) {
  uint32_t addr = 0;
  switch (kind_) {
    case kChanTcp:
      if (!opened_ || !remotePeer(host, port, &addr)) return false;
      if (!sock_.connectInet(addr, static_cast<uint16_t>(port), limits_.wait(limits_.connectMs))) return fail();
      // The owner lookup works on the connected descriptor, so it can only follow the connect.
      return ownPeer(addr) || fail();
    case kChanDatagram:
    case kChanBroadcast: {
      if (!opened_ || !remotePeer(host, port, &addr)) return false;
      // Connected to its peer, the socket takes datagrams from that peer only.
      if (!bind() || !sock_.connectInet(addr, static_cast<uint16_t>(port), limits_.wait(limits_.connectMs)))
        return fail();
      rudp_->prepare(&sock_, &limits_);
      if (!rudp_->sndfr(nullptr, 0, CoreRudp::kHello)) return fail();
      rudp_->prepare(&sock_, &limits_);
      int32_t kind = 0;
      // Reading 0 bytes waits for one frame, so the opening completes once the peer has sent a
      // frame of its own, not merely acknowledged ours.
      if (!rudp_->rdfrm(nullptr, 0, kind, limits_.deadline(limits_.replyMs))) return fail();
      return true;
    }
    case kChanPipe: {
      // The tries share one time limit, so a missing server fails within it.
      const uint64_t deadline = limits_.deadline(limits_.connectMs);
      bool ok = false;
      for (int i = 0; i < kPipeTries && !ok; ++i) {
        ok = pipe_->open(port, deadline);
        // Checked after the try, so at least one attempt is made and a success at the last moment
        // still counts.
        if (msLeft(deadline) == 0) break;
      }
      ready_ = ok;
      return ok;
    }
    default: {  // kChanLocal
      if (!opened_) return false;
      const std::string path = localPath(port);
      if (path.empty()) return false;
      if (sock_.connectLocal(path, limits_.wait(limits_.connectMs)) != 0) return fail();
      if (sock_.peerUid() != static_cast<long>(::geteuid())) {
        logerr(CoreStrg("Remote server refused: its socket belongs to another user: ") + CoreStrg(path.c_str()), 1);
        return fail();
      }
      return true;
    }
  }
}

// Takes ownership of `conn` after closing the old socket. A pipe connection goes to pipe_ and
// leaves sock_ unused; a datagram one needs prepare, because the frame layer keeps pointers to
// sock_ and limits_.
void CoreSckt::attach(plat::Socket conn) {
  close();
  if (kind_ == kChanPipe) {
    pipe_->attach(std::move(conn));
    ready_ = pipe_->connected();
    return;
  }
  sock_ = std::move(conn);
  opened_ = ready_ = sock_.valid();
  if (datagramKind(kind_)) rudp_->prepare(&sock_, &limits_);
}

// A full buffer is flushed only when another byte has to go in. With size_ 4, writing 10 bytes
// flushes twice and leaves 2 pending. Since a non-empty write always leaves something pending, the
// caller's final flush still reports a channel that was lost midway.
void CoreSckt::write(const void* bytes, int32_t n) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  while (n > 0) {
    if (pending_ == size_) flush();
    const int32_t c = std::min(size_ - pending_, n);
    std::memcpy(buf_.data() + pending_, p, static_cast<std::size_t>(c));
    pending_ += c;
    p += c;
    n -= c;
  }
}

bool CoreSckt::flush() {
  if (pending_ <= 0) return true;
  const int32_t n = pending_;
  // Cleared before sending, so a failed flush drops its bytes and the loop in write keeps
  // advancing instead of spinning on a full buffer.
  pending_ = 0;
  if (!ready_) return false;
  bool ok;
  switch (kind_) {
    case kChanDatagram:
    case kChanBroadcast: ok = rudp_->sndfr(buf_.data(), n, CoreRudp::kData); break;
    case kChanPipe: ok = pipe_->wrfrm(pipe_->conn(), buf_.data(), n, CorePipe::kData, limits_.wait(limits_.replyMs)); break;
    default: ok = sock_.sendAll(buf_.data(), static_cast<std::size_t>(n), limits_.wait(limits_.replyMs)); break;
  }
  return ok || fail();
}

void CoreSckt::setbf(int32_t size) {
  if (size < 1 || size == size_) return;
  if (size > capacity_) {
    if (capacity_ > 0) flush();
    buf_.resze(size);
    capacity_ = size_ = size;
    return;
  }
  // With 100 bytes pending and a new size of 60, write would compute a room of -40, so the surplus
  // is sent first. Shrinking keeps capacity_, and growing back within it needs no new buffer.
  if (size < pending_) flush();
  size_ = size;
}

// All or nothing: one deadline covers the whole count however many pieces it arrives in. A short
// read closes the channel, because the bytes already consumed leave the stream at an unknown
// place.
bool CoreSckt::readn(void* bytes, int32_t n) {
  if (!ready_) return false;
  if (n <= 0) return true;
  const uint64_t deadline = limits_.deadline(limits_.replyMs);
  int32_t kind = 0;
  bool ok;
  switch (kind_) {
    case kChanDatagram:
    case kChanBroadcast: ok = rudp_->rdfrm(bytes, n, kind, deadline); break;
    case kChanPipe: ok = pipe_->rdfrm(pipe_->conn(), bytes, n, kind, deadline); break;
    default: {
      auto* p = static_cast<unsigned char*>(bytes);
      int32_t got = 0;
      ok = true;
      while (ok && got < n) {
        const long r = sock_.recvSome(p + got, static_cast<std::size_t>(n - got), msLeft(deadline));
        ok = r > 0;  // 0: the peer closed before the whole read came
        if (ok) got += static_cast<int32_t>(r);
      }
      break;
    }
  }
  return ok || fail();
}

bool CoreSckt::hello() {
  if (!ready_) return false;
  unsigned char got[kGreetingBytes];
  if (!readn(got, kGreetingBytes)) return false;
  // The comparison includes the terminating zero, so a longer text with the same beginning does
  // not match.
  return std::memcmp(got, txtRemoteGreeting.text(), kGreetingBytes) == 0;
}

// Surrounding blanks are ignored; any address other than the local server's text selects TCP.
int32_t chnkind(CoreStrg address) { return address.trim() == txtLocalServerAddress ? kChanPipe : kChanTcp; }
