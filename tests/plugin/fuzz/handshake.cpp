// libFuzzer target for the handshake as the engine object's remote link
// reads it: a server's bytes wait in a socket pair on the first channel, and
// the link checks the greeting they start with, then makes the handshake
// exchange (remote mode from the first byte) and reads the server's reply.
// Nothing may crash, overrun, leak or hang, and the reply value takes at
// most its own four bytes. The target checks that the link took some of the
// server's bytes (what is left unread in the channel's socket), so a change
// that keeps them from the greeting's reader stops the run.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "engine/runtime/Logger.h"
#include "tests/plugin/fuzz/PeerBytes.h"
#include "tests/plugin/fuzz/QuietInstance.h"

namespace {

constexpr int64_t kHandshakeFuzzCap = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CoreHndl<CoreEngn> engine = [] {
    loginit(-1);
    return EngineOver(1);
  }();
  if (size < 1 || size > (1u << 16)) return 0;
  PeerBytes peer(data + 1, size - 1);
  if (!peer.ok) return 0;
  ChanRec& rec = engine->link()[0];
  const plat::Socket spy(::dup(peer.mine.fd()));
  rec.lock->acqre();
  rec.chan = CoreHndl<CoreSckt>(new CoreSckt(kChanTcp));
  rec.chan->attach(std::move(peer.mine));
  rec.chan->limits().replyMs = 0;
  rec.chan->limits().fieldCap = kHandshakeFuzzCap;
  // The greeting is checked first, as the link's connect does: a short one
  // closes the channel and the exchange then sends and reads nothing.
  (void)rec.chan->hello();
  int32_t reply = 0;
  (void)engine->rmcal((data[0] & 1) != 0, CoreStrg("cfg/"), CoreStrg("talvoncore.xml"), reply);
  rec.chan->close();
  rec.lock->relse();
  int unread = 0;
  if (::ioctl(spy.fd(), FIONREAD, &unread) != 0) unread = 0;
  if (size > 1 && unread >= static_cast<int>(size - 1)) __builtin_trap();
  return 0;
}
