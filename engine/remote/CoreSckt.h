#pragma once
// CoreSckt: one remote channel: a two-way byte stream to a remote engine
// server over one of five transports, fixed at construction:
//   0 TCP stream, 1 acknowledged datagrams (CoreRudp), 2 named pipe on local
//   sockets (CorePipe), 3 local stream socket, 4 broadcast datagrams.
// Bytes gather in a write buffer and leave on a flush; a read takes exactly n
// bytes. Every wait ends within the channel's limits (RemoteLimits). A send
// or receive that fails or times out closes the channel, since its place in
// the stream is lost: the channel is then not ready, and messages write and
// read nothing on it. A channel is used by one thread at a time.
#include <cstdint>
#include <string>

#include "engine/remote/CoreAblk.h"
#include "engine/remote/CorePipe.h"
#include "engine/remote/CoreRudp.h"
#include "engine/remote/CoreSckl.h"
#include "engine/remote/RemoteLimits.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

// Channel kinds.
inline constexpr int32_t kChanTcp = 0;
inline constexpr int32_t kChanDatagram = 1;
inline constexpr int32_t kChanPipe = 2;
inline constexpr int32_t kChanLocal = 3;
inline constexpr int32_t kChanBroadcast = 4;

class CoreSckt : public CoreSckl {
 public:
  // The write buffer of the pipe kind and of the others; the tries of a pipe
  // rendezvous.
  static constexpr int32_t kPipeBuffer = 8192;
  static constexpr int32_t kSocketBuffer = 1024;
  static constexpr int kPipeTries = 10;

  // CoreSckt: a channel of `kind`, not ready, its limits from the settings
  // file. Throws CoreAnsx for a kind outside 0..4.
  explicit CoreSckt(int32_t kind);
  ~CoreSckt() override;

  // open: makes the socket of the kind for channel `number` (kinds 1 and 4:
  // the local port; kind 3: the local socket path). Kind 2 makes nothing.
  bool open(int32_t number) override;
  // close: closes the socket and clears the ready flag (a pipe stays
  // connected).
  void close() override;
  // flush: sends every pending byte; the buffer is empty afterwards. False
  // when not every byte went out (the channel is then closed).
  bool flush() override;
  // setbf: sets the buffer size; below the pending bytes it flushes first,
  // above the capacity it flushes and makes a fresh, larger buffer. Sizes
  // below 1 are ignored.
  void setbf(int32_t size) override;

  // bind: binds the socket to the channel's local address.
  bool bind();
  // cnnct: connects to the server: kinds 0, 1 and 4 at `host` (dotted IPv4,
  // loopback or a host of RemoteHosts) and `port`; kind 2 by a rendezvous
  // with pipe server `port`; kind 3 at the local socket of number `port`.
  // A server on this machine must be this user's: a TCP server whose socket
  // another user owns (or whose owner cannot be found) is refused, as is a
  // local socket or pipe server of another user.
  bool cnnct(int32_t port, CoreStrg host);
  // write: appends n bytes to the write buffer, flushing each time it fills.
  void write(const void* bytes, int32_t n);
  // readn: reads exactly n bytes within the reply limit; false (and the
  // channel closed) when the peer closed, failed or stayed silent.
  bool readn(void* bytes, int32_t n);
  // hello: reads and checks the server's 9-byte greeting; false without
  // reading on a channel that is not ready.
  bool hello();

  // attach: carries the channel over a connection made elsewhere (tests and
  // tools): a connected stream socket for kinds 0, 2 and 3, a connected
  // datagram socket for kinds 1 and 4. The channel becomes ready.
  void attach(plat::Socket conn);

  bool ready() const noexcept { return ready_; }
  int32_t kind() const noexcept { return kind_; }
  int32_t pending() const noexcept { return pending_; }
  int32_t size() const noexcept { return size_; }
  int32_t capacity() const noexcept { return capacity_; }
  // limits: the channel's time limits and field cap, settable by its user.
  RemoteLimits& limits() noexcept { return limits_; }
  const RemoteLimits& limits() const noexcept { return limits_; }
  // pipe / rudp: the transport parts (empty handles for other kinds).
  const CoreHndl<CorePipe>& pipe() const noexcept { return pipe_; }
  const CoreHndl<CoreRudp>& rudp() const noexcept { return rudp_; }

 private:
  // localPath: the local socket path of `number`, empty when there is no
  // private socket folder or the path does not fit.
  static std::string localPath(int32_t number);
  // ownPeer: the TCP server just reached at `addr` (network byte order) may
  // serve: its socket belongs to this user, or it is a host on another
  // machine (one RemoteHosts lists). A refusal is logged.
  bool ownPeer(uint32_t addr);
  // fail: a transport failure: the channel closes.
  bool fail();

  CoreHndl<CoreRudp> rudp_;
  CoreAblk buf_;
  CoreHndl<CorePipe> pipe_;
  std::string path_;  // kind 3: the local socket path of `open`
  int32_t pending_ = 0;
  int32_t size_ = 0;
  int32_t capacity_ = 0;
  int32_t kind_;
  bool ready_ = false;
  RemoteLimits limits_;
};

// chnkind: the channel kind for a server address: 2 (pipe) for the local
// machine written "." (blanks around it ignored), else 0 (TCP).
int32_t chnkind(CoreStrg address);
