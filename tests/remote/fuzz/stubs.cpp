// libFuzzer target for the replies a remote engine sends to the typed call
// stubs: the peer's bytes wait in a socket pair on each of the three
// channels (the same bytes on all three), and the first byte picks the order
// in which every stub, the state chunk get and the audio call read them. The
// peer keeps its reading side open, so every request goes out and its reply
// is read; the target checks that the calls took the peer's bytes (what is
// left unread in the channels' sockets), so a change that stops the replies
// from being read stops the run. Nothing may crash, overrun, leak, hang or
// copy past what a result holds.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/remote/CoreRpcs.h"
#include "engine/runtime/CoreAnsx.h"

namespace {

constexpr int64_t kFuzzCap = 1 << 16;

// call: stub number `k` over `rpc`; any status is fine.
void call(CoreRpcs& rpc, int k) {
  CoreCidx ix{1, 2};
  try {
    switch (k % 12) {
      case 0: rpc.rpcgeti(kCmdGetbi, 5, &ix, 0); break;
      case 1: rpc.rpcgetd(kCmdGetbd, 5, nullptr, 0); break;
      case 2: rpc.rpcgetb(kCmdGetbb, 226, nullptr, 0); break;
      case 3: rpc.rpcgets(kCmdGetbs, 5, nullptr, 0); break;
      case 4: rpc.rpcgeth(5, nullptr, 0); break;
      case 5: rpc.rpcgeta(kCmdGetbl, 5, nullptr); break;
      case 6: {
        CoreFtab<double> t;
        t.count = 3;
        t.req.assign(3, 1);
        t.vec1.assign(3, 0);
        t.vec2.assign(3, 0);
        t.vals.assign(3, 0.0);
        rpc.rpcgtad(5, t, 0);
        break;
      }
      case 7: {
        std::vector<uint8_t> chunk;
        rpc.rpcgetk(false, chunk);
        break;
      }
      case 8: {
        float in[2][16] = {}, out[2][16] = {};
        void* ip[4] = {in[0], in[1], in[0], in[1]};
        void* op[2] = {out[0], out[1]};
        rpc.rpcaudio(BlockCtx::make(ip, op, 16, false, k % 2 == 0, 2, 2, 0, 0.0));
        break;
      }
      case 9: rpc.rpcsetl(5, 1, nullptr, 0); break;
      case 10: {
        float in[4] = {}, out[4] = {};
        rpc.rpcsdla(1, 2, in, 4, out, 0);
        break;
      }
      default: rpc.rpcgetl(226, &ix, 0); break;
    }
  } catch (const CoreAnsx&) {
    // The pool's refusal of storage beyond what it may give.
  }
}

// unread: the bytes waiting in the socket of `fd`.
int unread(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  CoreHndl<CorePool> pool(new CorePool);
  ChanRec recs[3];
  plat::Socket theirs[3], spies[3];
  for (int c = 0; c < 3; ++c) {
    ChanRec& rec = recs[c];
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    plat::Socket mine(fds[0]);
    theirs[c] = plat::Socket(fds[1]);
    if (size > 1 &&
        ::send(theirs[c].fd(), data + 1, size - 1, MSG_DONTWAIT | MSG_NOSIGNAL) != static_cast<ssize_t>(size - 1))
      return 0;
    // The peer has said all it says, and still reads what the calls send.
    ::shutdown(theirs[c].fd(), SHUT_WR);
    // A second handle on the channel's socket tells what its reads left.
    spies[c] = plat::Socket(::dup(mine.fd()));
    rec.chan = CoreHndl<CoreSckt>(new CoreSckt(kChanTcp));
    rec.chan->attach(std::move(mine));
    rec.chan->limits().replyMs = 0;
    rec.chan->limits().fieldCap = kFuzzCap;
    CoreRpcs::links(rec, pool);
  }
  CoreRpcs rpc(recs);
  rpc.rpcsize(16);
  for (int i = 0; i < 12; ++i) call(rpc, data[0] + i);
  // Every call reads a reply first: with bytes waiting, some were taken.
  int64_t taken = 0;
  for (const plat::Socket& spy : spies) taken += static_cast<int64_t>(size - 1) - unread(spy.fd());
  if (size > 1 && taken <= 0) __builtin_trap();
  return 0;
}
