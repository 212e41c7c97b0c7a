// libFuzzer target for the test engine server's request reader: a client's
// bytes (headers, typed requests of every kind, the handshake, the state
// chunk, audio) arrive on a socket pair and the server serves them to an
// engine object over quiet instances until the bytes run out; its replies
// are drained on a thread of their own. Nothing may crash, overrun, leak,
// hang or allocate beyond what the request carried.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <thread>

#include "engine/runtime/Logger.h"
#include "tests/plugin/fuzz/PeerBytes.h"
#include "tests/plugin/fuzz/QuietInstance.h"
#include "tests/plugin/server/EngineServer.h"

namespace {

constexpr int64_t kServerFuzzCap = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CoreHndl<CoreEngn> engine = [] {
    loginit(-1);
    return EngineOver(2);
  }();
  static EngineServer server(*engine, ServerScript::parse("text 366 1.4.379\nint 489 0\n"), "");
  if (size > (1u << 16)) return 0;
  PeerBytes peer(data, size);
  if (!peer.ok) return 0;
  // The client reads every reply, so that the server never waits to send.
  std::thread drain([fd = peer.theirs.fd()] {
    unsigned char buf[4096];
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
  });
  {
    CoreSckt ch(kChanTcp);
    ch.attach(std::move(peer.mine));
    ch.limits().fieldCap = kServerFuzzCap;
    server.serve(ch, 0);
    ch.close();
  }
  drain.join();
  return 0;
}
