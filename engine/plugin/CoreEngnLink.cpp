// The engine object's remote link: the three channels to an engine server,
// the connection with and without handshake, the move to another server, the
// close, and the module calls that only a server answers.
#include <algorithm>
#include <cstring>

#include "engine/core/PrcsCodes.h"
#include "engine/plugin/CoreEngn.h"
#include "engine/remote/RemoteCmds.h"
#include "engine/remote/RemoteLimits.h"
#include "engine/runtime/LockRank.h"
#include "engine/runtime/Logger.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

// Greeting a datagram channel sends first, so that the server learns its peer.
bool greets(int32_t kind) noexcept { return kind == kChanDatagram || kind == kChanBroadcast; }

}  // namespace

CoreEngn::CoreEngn(EngInit init) : CoreEngs(std::move(init)), address_(""), linkpool_(new CorePool) {
  // The engine lock's place in the lock order (engine/LOCKS.md).
  lock().setRank(LockRank::engineSet);
  for (ChanRec& rec : recs_) CoreRpcs::links(rec, linkpool_);
}

CoreEngn::~CoreEngn() { dscnt(); }

CoreEngn::AllLocked::AllLocked(CoreEngn& e) noexcept : e_(e) { e_.lockAll(); }

CoreEngn::AllLocked::~AllLocked() { e_.unlockAll(); }

void CoreEngn::lockAll() noexcept {
  for (ChanRec& rec : recs_) rec.lock->acqre();
}

void CoreEngn::unlockAll() noexcept {
  for (ChanRec& rec : recs_) rec.lock->relse();
}

bool CoreEngn::chopn(int32_t kind, const CoreStrg& address, int32_t port, uint64_t until) {
  for (int32_t c = 0; c < kLinkChannels; ++c) {
    ChanRec& rec = recs_[c];
    bool ok = false;
    try {
      rec.chan = CoreHndl<CoreSckt>(new CoreSckt(kind));
      CoreSckt& ch = *rec.chan;
      RemoteLimits& lim = ch.limits();
      // The audio channel's reply is what the audio thread waits for.
      if (c == 1) lim.replyMs = lim.audioMs;
      // Until the link stands, every wait ends by the set-up's deadline and
      // a field holds little: a silent, slow or flooding server costs the
      // open a few seconds and a little memory, then the engine runs here.
      linkCap_ = lim.fieldCap;
      lim.fieldCap = std::min(lim.fieldCap, kSetupFieldCap);
      lim.until = until;
      ok = ch.open(c) && ch.cnnct(port, address);
      if (ok && greets(kind)) {
        const CoreStrg& hello = txtRemoteGreeting;
        ch.write(hello.text(), hello.size() + 1);
        ok = ch.flush();
      }
      ok = ok && ch.hello();
    } catch (...) {
      ok = false;
    }
    // The first channel that fails ends the set-up.
    if (!ok) {
      chdrop();
      return false;
    }
  }
  return true;
}

void CoreEngn::chdrop() noexcept {
  standing_.store(false, std::memory_order_release);
  for (ChanRec& rec : recs_) rec.chan = CoreHndl<CoreSckt>();
}

void CoreEngn::setupDone() noexcept {
  dropped_.store(false, std::memory_order_release);
  standing_.store(true, std::memory_order_release);
  for (ChanRec& rec : recs_) {
    if (!rec.chan.valid()) continue;
    RemoteLimits& lim = rec.chan->limits();
    lim.until = 0;
    lim.fieldCap = linkCap_;
  }
}

bool CoreEngn::linkOpen(int32_t kind, const CoreStrg& address, int32_t port, uint64_t until) {
  if (!chopn(kind, address, port, until)) return false;
  // The audio fields are sized here, before any block: for the block the
  // host announced, else the link's default.
  const int32_t announced = [&] {
    for (int32_t i = 0; i < count(); ++i)
      if (InstanceApi* in = inst(i)) return in->getbi(prcscode::int_::kHostBuffer, nullptr);
    return 0;
  }();
  recs_[1].lock->relse();
  bool sized = true;
  try {
    rpc_.rpcsize(announced > 0 ? announced : kLinkBlock);
  } catch (...) {
    sized = false;
  }
  recs_[1].lock->acqre();
  if (!sized) chdrop();
  return sized;
}

bool CoreEngn::conct(const CoreStrg& address, int32_t port) {
  address_ = address + CoreStrg(":") + CoreStrg(static_cast<int>(port));
  const int32_t kind = chnkind(address);
  AllLocked all(*this);
  const bool up = linkOpen(kind, address, port, deadlineIn(kSetupMs));
  if (up) setupDone();
  remote_.store(up, std::memory_order_release);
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

bool CoreEngn::handshake(int32_t kind, const CoreStrg& address, int32_t port, const CoreStrg& folder,
                         const CoreStrg& file, bool mode, uint64_t until) {
  int32_t reply = 0;
  {
    AllLocked all(*this);
    const bool up = linkOpen(kind, address, port, until) && rmcal(mode, folder, file, reply);
    remote_.store(up, std::memory_order_release);
    if (!up) return false;
  }
  setbi(kRemoteLinkCode, reply, nullptr, kRpcAll);
  // A server older than the protocol that can move its clients keeps them.
  if (getbs(kRemoteVersion, nullptr, kRpcAll) < txtRemoteVersionMin) return true;
  const int32_t movePort = getbi(kRemoteMovePort, nullptr, kRpcAll);
  if (movePort <= 0) return true;
  const CoreStrg moveHost = getbs(kRemoteMoveHost, nullptr, kRpcAll);
  int32_t second = 0;
  {
    AllLocked all(*this);
    chcls();
    // The move goes through the transport's list of reachable hosts: a host
    // it refuses is a failed connection, and the link goes back to the first
    // server and repeats the handshake there.
    bool up = linkOpen(kChanTcp, moveHost, movePort, until);
    if (!up) up = linkOpen(kind, address, port, until);
    up = up && rmcal(mode, folder, file, second);
    remote_.store(up, std::memory_order_release);
    if (!up) return false;
  }
  setbi(kRemoteLinkCode, second, nullptr, kRpcAll);
  return true;
}

bool CoreEngn::cnhsk(const CoreStrg& address, int32_t port, const CoreStrg& folder, const CoreStrg& file,
                     bool mode) {
  address_ = address + CoreStrg(":") + CoreStrg(static_cast<int>(port));
  bool up = false;
  try {
    up = handshake(chnkind(address), address, port, folder, file, mode, deadlineIn(kSetupMs));
  } catch (...) {
    up = false;  // a call of the handshake that failed
  }
  // Whatever went wrong on the way, a link that is not up leaves the engine
  // local, with no channel kept.
  AllLocked all(*this);
  if (up) {
    setupDone();
  } else {
    chdrop();
    logmsg(CoreStrg("remote engine: no link to ") + address_ + CoreStrg("; the engine runs here"), 0, 1);
  }
  remote_.store(up, std::memory_order_release);
  return up;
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
  if (!remote() && !dropped_.load(std::memory_order_acquire)) return;
  AllLocked all(*this);
  // A lost link is told nothing: its channels only close.
  if (remote()) chcls();
  for (ChanRec& rec : recs_)
    if (rec.chan.valid()) rec.chan->close();
  standing_.store(false, std::memory_order_release);
  remote_.store(false, std::memory_order_release);
}

void CoreEngn::lost() noexcept {
  if (!standing_.exchange(false, std::memory_order_acq_rel)) return;
  // Blocks play dry from the moment the remote flag is clear; the calls
  // after it answer here.
  dropped_.store(true, std::memory_order_release);
  remote_.store(false, std::memory_order_release);
  // A channel another call holds is closed by that call's own failure (a
  // server that is gone fails it at once).
  for (ChanRec& rec : recs_) {
    if (!rec.lock->tryac()) continue;
    try {
      if (rec.chan.valid()) rec.chan->close();
    } catch (...) {
    }
    rec.lock->relse();
  }
  LogLine line("remote engine: the link to ");
  line.add(address_.text()).add(" is lost; the effect plays on here without it (the dry input)");
  logerr(line, 1);
}

int32_t CoreEngn::rmldm(const uint8_t* /*image*/, int32_t /*count*/) {
  // Modules load only from the configured module folder, on either side.
  if (!imageLogged_.exchange(true))
    logmsg(CoreStrg("remote engine: module images are not sent to a server"), 0, 1);
  return -1;
}

int64_t CoreEngn::getba(int16_t cmd, int32_t code, CoreCidx* ix) {
  if (!remote()) return 0;
  const RpcGot<int64_t> got = rpc_.rpcgeta(cmd, code, ix);
  if (!got.ok()) failed(got.status(), "getba");
  return got.value();
}

void CoreEngn::setba(int16_t cmd, int32_t code, int64_t value, CoreCidx* ix) {
  if (!remote()) return;
  const RpcStatus st = rpc_.rpcseta(cmd, code, value, ix);
  if (st != RpcStatus::ok) failed(st, "setba");
}

bool CoreEngn::sdilo(int32_t module, int64_t handle, int32_t a, int32_t b, int32_t c, int32_t d,
                     const uint8_t* data, int32_t count) {
  if (!remote()) return false;
  return answer(rpc_.rpcsdld(module, handle, a, b, c, d, data, count), RpcType::sdiloData);
}

bool CoreEngn::sdilo(int32_t module, int64_t handle, const float* in, int32_t count, float* out, int32_t e) {
  if (!remote()) return false;
  return answer(rpc_.rpcsdla(module, handle, in, count, out, e), RpcType::sdiloArray);
}
