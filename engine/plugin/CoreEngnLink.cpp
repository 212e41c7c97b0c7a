// The engine object's remote link: the three channels to an engine server,
// the connection with and without handshake, the move to another server, the
// close, and the module calls that only a server answers.
#include <algorithm>
#include <cstring>

#include "engine/core/PrcsCodes.h"
#include "engine/plugin/CoreEngn.h"
#include "engine/remote/RemoteCmds.h"
#include "engine/runtime/Logger.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

// Greeting a datagram channel sends first, so that the server learns its peer.
bool greets(int32_t kind) noexcept { return kind == kChanDatagram || kind == kChanBroadcast; }

}  // namespace

CoreEngn::CoreEngn(EngInit init) : CoreEngs(std::move(init)), address_(""), linkpool_(new CorePool) {
  for (ChanRec& rec : recs_) CoreRpcs::links(rec, linkpool_);
}

CoreEngn::~CoreEngn() { dscnt(); }

void CoreEngn::lockAll() noexcept {
  for (ChanRec& rec : recs_) rec.lock->acqre();
}

void CoreEngn::unlockAll() noexcept {
  for (ChanRec& rec : recs_) rec.lock->relse();
}

bool CoreEngn::chopn(int32_t kind, const CoreStrg& address, int32_t port) {
  bool all = true;
  for (int32_t c = 0; c < kLinkChannels; ++c) {
    ChanRec& rec = recs_[c];
    bool ok = false;
    try {
      rec.chan = CoreHndl<CoreSckt>(new CoreSckt(kind));
      CoreSckt& ch = *rec.chan;
      // The audio channel's reply is what the audio thread waits for.
      if (c == 1) ch.limits().replyMs = ch.limits().audioMs;
      ok = ch.open(c) && ch.cnnct(port, address);
      if (ok && greets(kind)) {
        const CoreStrg& hello = txtRemoteGreeting;
        ch.write(hello.text(), hello.size() + 1);
        ok = ch.flush();
      }
      ok = ok && ch.hello();
      if (!ok) ch.close();
    } catch (...) {
      ok = false;
    }
    all = all && ok;
  }
  return all;
}

bool CoreEngn::linkOpen(int32_t kind, const CoreStrg& address, int32_t port) {
  const bool up = chopn(kind, address, port);
  if (up) {
    // The audio fields are sized here, before any block: for the block the
    // host announced, else the link's default.
    const int32_t announced = [&] {
      for (int32_t i = 0; i < count(); ++i)
        if (InstanceApi* in = inst(i)) return in->getbi(prcscode::int_::kHostBuffer, nullptr);
      return 0;
    }();
    recs_[1].lock->relse();
    rpc_.rpcsize(announced > 0 ? announced : kLinkBlock);
    recs_[1].lock->acqre();
  }
  return up;
}

bool CoreEngn::conct(const CoreStrg& address, int32_t port) {
  address_ = address + CoreStrg(":") + CoreStrg(static_cast<int>(port));
  const int32_t kind = chnkind(address);
  lockAll();
  const bool up = linkOpen(kind, address, port);
  remote_.store(up, std::memory_order_release);
  unlockAll();
  return up;
}

bool CoreEngn::rmcal(bool mode, const CoreStrg& folder, const CoreStrg& file, int32_t& reply) {
  ChanRec& rec = recs_[0];
  CoreSckt* ch = rec.chan.get();
  if (ch == nullptr || !ch->ready()) return false;
  CoreRmsg& head = **rec.protos.at(kRpcHeader);
  CoreRmsg& hello = **rec.protos.at(kRpcHello);
  head.field(0).setCount(1);
  const int16_t cmd = mode ? kCmdRemoteMode : kCmdRemote;
  std::memcpy(head.field(0).data(), &cmd, sizeof cmd);
  hello.field(0).setCount(1);
  hello.settx(1, folder);
  hello.settx(2, file);
  head.write(*ch);
  hello.write(*ch);
  if (!ch->flush() || !hello.read(*ch) || !ch->ready()) return false;
  // At most the reply's own four bytes; a shorter field leaves the rest 0.
  const CoreRfld& f = hello.field(0);
  int32_t v = 0;
  const int32_t held = std::min(f.bytes(), f.capacity());
  if (held > 0) std::memcpy(&v, f.data(), static_cast<std::size_t>(std::min<int32_t>(held, sizeof v)));
  reply = v;
  return true;
}

bool CoreEngn::cnhsk(const CoreStrg& address, int32_t port, const CoreStrg& folder, const CoreStrg& file,
                     bool mode) {
  address_ = address + CoreStrg(":") + CoreStrg(static_cast<int>(port));
  const int32_t kind = chnkind(address);
  int32_t reply = 0;
  lockAll();
  bool up = linkOpen(kind, address, port);
  if (up && !rmcal(mode, folder, file, reply)) up = false;
  remote_.store(up, std::memory_order_release);
  unlockAll();
  if (!up) return false;

  setbi(kRemoteLinkCode, reply, nullptr, kRpcAll);
  // A server older than the protocol that can move its clients keeps them.
  if (getbs(kRemoteVersion, nullptr, kRpcAll) < txtRemoteVersionMin) return remote();
  const int32_t movePort = getbi(kRemoteMovePort, nullptr, kRpcAll);
  if (movePort <= 0) return remote();
  const CoreStrg moveHost = getbs(kRemoteMoveHost, nullptr, kRpcAll);
  int32_t second = 0;
  lockAll();
  chcls();
  // The move goes through the transport's list of reachable hosts: a host
  // it refuses is a failed connection, and the link goes back to the first
  // server and repeats the handshake there.
  up = linkOpen(kChanTcp, moveHost, movePort);
  if (!up) up = linkOpen(kind, address, port);
  if (up && !rmcal(mode, folder, file, second)) up = false;
  remote_.store(up, std::memory_order_release);
  unlockAll();
  if (up) setbi(kRemoteLinkCode, second, nullptr, kRpcAll);
  return remote();
}

void CoreEngn::chcls() {
  for (ChanRec& rec : recs_) {
    CoreSckt* ch = rec.chan.get();
    if (ch == nullptr || !ch->ready()) continue;
    CoreRmsg& head = **rec.protos.at(kRpcHeader);
    head.field(0).setCount(1);
    const int16_t cmd = kCmdClose;
    std::memcpy(head.field(0).data(), &cmd, sizeof cmd);
    head.write(*ch);
    ch->flush();
  }
}

void CoreEngn::dscnt() {
  if (!remote()) return;
  lockAll();
  chcls();
  for (ChanRec& rec : recs_)
    if (rec.chan.valid()) rec.chan->close();
  remote_.store(false, std::memory_order_release);
  unlockAll();
}

int32_t CoreEngn::rmldm(const uint8_t* /*image*/, int32_t /*count*/) {
  // Modules load only from the configured module folder, on either side.
  if (!imageLogged_.exchange(true))
    logmsg(CoreStrg("remote engine: module images are not sent to a server"), 0, 1);
  return -1;
}

int64_t CoreEngn::getba(int16_t cmd, int32_t code, CoreCidx* ix) {
  if (!remote()) return 0;
  return rpc_.rpcgeta(cmd, code, ix, CoreStrg("getba"));
}

void CoreEngn::setba(int16_t cmd, int32_t code, int64_t value, CoreCidx* ix) {
  if (!remote()) return;
  rpc_.rpcseta(cmd, code, value, ix, CoreStrg("setba"));
}

bool CoreEngn::sdilo(int32_t module, int64_t handle, int32_t a, int32_t b, int32_t c, int32_t d,
                     const uint8_t* data, int32_t count) {
  if (!remote()) return false;
  return rpc_.rpcsdld(module, handle, a, b, c, d, data, count);
}

bool CoreEngn::sdilo(int32_t module, int64_t handle, const float* in, int32_t count, float* out, int32_t e) {
  if (!remote()) return false;
  return rpc_.rpcsdla(module, handle, in, count, out, e);
}
