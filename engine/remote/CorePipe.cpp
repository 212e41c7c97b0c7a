/*
 * Reaches a server through its public local socket, gets a private connection back and moves
 * framed bytes over it. open runs the handshake: creat makes the private listener, name clears the
 * read state and builds the public path, cnnct reaches that path and wrfrm sends the private name.
 * Writes pass from wrfrm to wrraw, which builds each frame in wbuf_. For reads, rdraw takes stream
 * bytes through rbuf_, and rdfrm keeps the current payload in fbuf_ so that a later read can go on
 * inside it. The read positions describe one stream at a time.
 */
#include "engine/remote/CorePipe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/platform/Thread.h"
#include "engine/remote/WireInt.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/Logger.h"
#include "engine/vocabulary/SocketPath.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

// The pause between tries while the server's public socket is not there yet.
constexpr int32_t kRetryPauseMs = 10;

std::string pipeName(int32_t number) { return std::string(txtPipeNameInfix.text()) + std::to_string(number); }

// Compares the peer's user id, as the socket reports it, with this process's effective user; cnnct
// and open both rely on it before using a connection.
bool ourUser(const plat::Socket& s) { return s.peerUid() == static_cast<long>(::geteuid()); }

}  // namespace

std::string CorePipe::folder() const {
  if (!folder_.empty()) return folder_;
  const std::string prefix = localSocketPrefix().text();
  // Drops the last slash and what follows it: a prefix of /a/b/c gives /a/b.
  return prefix.substr(0, prefix.rfind('/'));
}

void CorePipe::name(int32_t number) {
  // Equal positions mean empty: rpos_ == rfill_ makes rdraw receive, and ppos_ == plen_ makes
  // rdfrm read a new header.
  rpos_ = rfill_ = plen_ = ppos_ = 0;
  // attach passes -1, which resets the buffers but leaves the short name and path as they were.
  if (number >= 0) {
    short_ = CoreStrg(pipeName(number).c_str());
    path_ = folder() + "/" + short_.text();
  }
  fbuf_.resze(kFrameSize);
  rbuf_.resze(kTransfer);
  wbuf_.resze(kTransfer);
}

CoreStrg CorePipe::creat(plat::Socket& listener) {
  const std::string dir = folder();
  for (int32_t i = 0; i < kNameTries; ++i) {
    const std::string shortName = pipeName(i);
    const std::string path = dir + "/" + shortName;
    plat::Socket s(plat::Socket::Kind::local);
    int err = 0;
    if (!s.valid()) return CoreStrg();
    if (!s.bindLocal(path, &err)) {
      if (err == EADDRINUSE) continue;  // taken: try the next number
      return CoreStrg();
    }
    // The mode is set before listen, so no connection can be queued while the file still has the
    // mode that bind gave it.
    if (::chmod(path.c_str(), 0600) != 0 || !s.listen(1)) {
      ::unlink(path.c_str());
      return CoreStrg();
    }
    listener = std::move(s);
    return CoreStrg(shortName.c_str());
  }
  return CoreStrg();
}

bool CorePipe::cnnct(plat::Socket& sock, const std::string& path, uint64_t deadline) {
  for (;;) {
    // Each try uses a new socket; one that failed is dropped at the end of its pass.
    plat::Socket s(plat::Socket::Kind::local);
    if (!s.valid()) return false;
    const int err = s.connectLocal(path, msLeft(deadline));
    if (err == 0) {
      if (!ourUser(s)) {
        logerr(CoreStrg("Remote server refused: its socket belongs to another user: ") + CoreStrg(path.c_str()), 1);
        return false;
      }
      sock = std::move(s);
      return true;
    }
    // Nobody listens yet (the server may still be starting), or its queue is
    // full for a moment.
    if ((err != ENOENT && err != ECONNREFUSED && err != EAGAIN) || msLeft(deadline) == 0) return false;
    // The pause is cut to the time left: with 4 ms to go it sleeps 4, not 10.
    plat::sleepMs(std::min(kRetryPauseMs, msLeft(deadline)));
  }
}

bool CorePipe::open(int32_t number, uint64_t deadline) {
  if (connected_) return false;
  std::string dir;
  try {
    dir = folder();
  } catch (const CoreAnsx& e) {
    logerr(e.msg(), 1);
    return false;
  }
  plat::Socket listener;
  // The listener must exist before the announcement, since the server can connect back as soon as
  // it has read the name.
  const CoreStrg mine = creat(listener);
  if (mine.size() <= 0) return false;
  const std::string minePath = dir + "/" + mine.text();

  name(number);
  plat::Socket pub;
  bool ok = cnnct(pub, path_, deadline);
  if (ok) {
    unsigned char note[kAnnounceBytes] = {};
    // At most 63 bytes go into the zeroed 64, so the name sent keeps its closing NUL.
    std::memcpy(note, mine.text(), std::min<std::size_t>(static_cast<std::size_t>(mine.size()), kAnnounceBytes - 1));
    ok = wrfrm(pub, note, kAnnounceBytes, kAnnounce, msLeft(deadline));
  }
  plat::Socket back;
  if (ok) {
    back = listener.accept(msLeft(deadline));
    ok = back.valid() && ourUser(back);
    if (back.valid() && !ok)
      logerr(CoreStrg("Remote server refused: it connected back as another user: ") + CoreStrg(minePath.c_str()), 1);
  }
  // These serve only the handshake, so they go whether it worked or not; an accepted connection
  // lives on without its listener.
  pub.close();
  listener.close();
  ::unlink(minePath.c_str());
  if (ok) {
    conn_ = std::move(back);
    connected_ = true;
  }
  return connected_;
}

void CorePipe::attach(plat::Socket conn) {
  name(-1);
  conn_ = std::move(conn);
  connected_ = conn_.valid();
}

bool CorePipe::wrraw(plat::Socket& sock, const void* bytes, int32_t n, int32_t kind, int32_t ms) {
  if (n < 0 || n > kFrameSize - kHeader) return false;
  if (wbuf_.size() < static_cast<uint32_t>(kTransfer)) wbuf_.resze(kTransfer);
  unsigned char* out = wbuf_.data();
  std::memcpy(out, kwTVSV.text(), 4);
  // The length counts the header too: 100 payload bytes are announced as 112.
  putLe32(out + 4, n + kHeader);
  putLe32(out + 8, kind);
  if (n > 0) std::memcpy(out + kHeader, bytes, static_cast<std::size_t>(n));
  return sock.sendAll(out, static_cast<std::size_t>(n + kHeader), ms);
}

bool CorePipe::wrfrm(plat::Socket& sock, const void* bytes, int32_t n, int32_t kind, int32_t ms) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  int32_t left = n < 0 ? 0 : n;
  do {
    const int32_t c = std::min(kFrameSize - kHeader, left);
    // c equals left only on the last frame: 10000 bytes go out as 8180 of kind 11, then 1820 of
    // `kind`.
    if (!wrraw(sock, p, c, c == left ? kind : kMore, ms)) return false;
    p += c;
    left -= c;
  } while (left > 0);
  return true;
}

bool CorePipe::rdraw(plat::Socket& sock, void* bytes, int32_t n, uint64_t deadline) {
  if (rbuf_.size() < static_cast<uint32_t>(kTransfer)) rbuf_.resze(kTransfer);
  auto* out = static_cast<unsigned char*>(bytes);
  int32_t left = n;
  while (left > 0) {
    // Receives only when the buffer is drained. One receive may bring more than was asked for; the
    // surplus waits between rpos_ and rfill_ for the next call.
    if (rpos_ == rfill_) {
      rpos_ = rfill_ = 0;
      const long got = sock.recvSome(rbuf_.data(), rbuf_.size(), msLeft(deadline));
      if (got <= 0) return false;
      rfill_ = static_cast<int32_t>(got);
    }
    const int32_t c = std::min(rfill_ - rpos_, left);
    std::memcpy(out, rbuf_.data() + rpos_, static_cast<std::size_t>(c));
    out += c;
    rpos_ += c;
    left -= c;
  }
  return true;
}

bool CorePipe::rdfrm(plat::Socket& sock, void* bytes, int32_t n, int32_t& kind, uint64_t deadline) {
  if (fbuf_.size() < static_cast<uint32_t>(kFrameSize)) fbuf_.resze(kFrameSize);
  // This value stands when the bytes come wholly from a payload still pending, because no header
  // is read then.
  kind = kData;
  auto* out = static_cast<unsigned char*>(bytes);
  int32_t left = n < 0 ? 0 : n;
  bool first = true;
  while (first || left > 0) {
    first = false;
    if (ppos_ == plen_) {
      unsigned char head[kHeader];
      if (!rdraw(sock, head, kHeader, deadline)) {
        kind = kFailed;
        return false;
      }
      const int32_t length = getLe32(head + 4);
      // A length outside one frame cannot be trusted: the stream is lost.
      if (length < kHeader || length > kFrameSize) {
        plen_ = ppos_ = 0;
        kind = kFailed;
        return false;
      }
      kind = getLe32(head + 8);
      plen_ = length - kHeader;
      ppos_ = 0;
      if (!rdraw(sock, fbuf_.data(), plen_, deadline)) {
        // ppos_ is already 0, so this marks the payload as used up and the partly filled fbuf_ is
        // not handed out later.
        plen_ = 0;
        kind = kFailed;
        return false;
      }
    }
    takePayload(fbuf_.data(), plen_, ppos_, out, left);
  }
  return true;
}
