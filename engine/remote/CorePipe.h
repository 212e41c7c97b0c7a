#pragma once
// CorePipe: the named-pipe part of a pipe channel, on local stream sockets in
// the user's private socket folder. It connects by a rendezvous: it makes a
// private listening socket of its own, tells the server its name through the
// server's public socket, and waits until the server connects back; that
// connection then carries the channel both ways. Both the server and the
// peer that connects back must run as this user.
//
// Everything travels in frames (32-bit little-endian integers): marker
// "TVSV", frame length (payload + 12), frame kind, payload.
#include <cstdint>
#include <string>

#include "engine/platform/Socket.h"
#include "engine/remote/CoreAblk.h"
#include "engine/remote/RemoteLimits.h"
#include "engine/runtime/CoreStrg.h"

class CorePipe {
 public:
  // The largest frame (header included), the header, the write and raw read
  // buffer size, the announcement payload and the private names tried.
  static constexpr int32_t kFrameSize = 8192;
  static constexpr int32_t kHeader = 12;
  static constexpr int32_t kTransfer = kFrameSize + kHeader;
  static constexpr int32_t kAnnounceBytes = 64;
  static constexpr int32_t kNameTries = 64;
  // Frame kinds.
  static constexpr int32_t kAnnounce = 10;  // payload: the private socket's name, NUL, zeros
  static constexpr int32_t kMore = 11;      // continuation: more frames of the write follow
  static constexpr int32_t kData = 12;      // last (or only) frame of a flush
  static constexpr int32_t kFailed = 13;    // never sent: a failed read reports it

  CorePipe() = default;
  CorePipe(const CorePipe&) = delete;
  CorePipe& operator=(const CorePipe&) = delete;

  // name: resets the buffers and positions and, for a number of 0 or more,
  // names the server's public socket: the short name (the pipe name prefix
  // and the number) and its path in the socket folder.
  void name(int32_t number);
  // creat: binds and listens (one waiting connection) on the first free
  // private name of the folder (at most 64 tried), with mode 0600; its short
  // name, empty when none could be had.
  CoreStrg creat(plat::Socket& listener);
  // cnnct: connects `sock` to `path`, trying again while nobody listens there
  // yet, until `deadline` (monotonic ms); refuses a listener of another user.
  bool cnnct(plat::Socket& sock, const std::string& path, uint64_t deadline);
  // open: the rendezvous with server `number` within `deadline`; false when
  // already connected.
  bool open(int32_t number, uint64_t deadline);

  // wrraw: writes one frame of n payload bytes; true when every byte went
  // out within `ms`.
  bool wrraw(plat::Socket& sock, const void* bytes, int32_t n, int32_t kind, int32_t ms);
  // wrfrm: writes n bytes as frames of at most 8180 payload bytes, every
  // frame but the last of kind 11, the last of `kind`; 0 bytes write one
  // empty frame.
  bool wrfrm(plat::Socket& sock, const void* bytes, int32_t n, int32_t kind, int32_t ms);
  // rdraw: reads exactly n raw bytes by `deadline`; false when the peer
  // closed, failed or stayed silent.
  bool rdraw(plat::Socket& sock, void* bytes, int32_t n, uint64_t deadline);
  // rdfrm: reads n payload bytes from frames (one frame when n is 0 and
  // nothing is pending); `kind` receives the last frame's kind, 13 when the
  // read failed or a frame's length was outside 12..8192.
  bool rdfrm(plat::Socket& sock, void* bytes, int32_t n, int32_t& kind, uint64_t deadline);

  // setFolder: the socket folder to use ("": the user's own, from the
  // local-socket prefix).
  void setFolder(const std::string& folder) { folder_ = folder; }
  // attach: carries the channel over a connection made elsewhere (tests).
  void attach(plat::Socket conn);

  bool connected() const noexcept { return connected_; }
  plat::Socket& conn() noexcept { return conn_; }
  const CoreStrg& shortName() const noexcept { return short_; }

 private:
  // folder: the socket folder; throws CoreAnsx when there is none.
  std::string folder() const;

  std::string folder_;
  CoreStrg short_;
  std::string path_;
  int32_t rpos_ = 0, plen_ = 0, rfill_ = 0, ppos_ = 0;
  bool connected_ = false;
  CoreAblk wbuf_, rbuf_, fbuf_;
  plat::Socket conn_;
};
