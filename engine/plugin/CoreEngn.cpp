#include "engine/plugin/CoreEngn.h"

#include "engine/core/CorePrcs.h"
#include "engine/core/PrcsCodes.h"
#include "engine/remote/RemoteCmds.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"

#include <algorithm>
#include <cstring>
#include <vector>

void CoreEngn::failed(RpcStatus status, const char* name) {
  // Every remote call that did not succeed raises with its name: a refused
  // call (the server said no), a lost one (the link broke off during it) and
  // one on a channel that is already closed. None of them gives a value that
  // could pass for the server's answer. A lost or closed channel gives up
  // the whole link: the calls after this one answer here.
  if (status == RpcStatus::lost || status == RpcStatus::closed) lost();
  throw CoreAnsx(CoreStrg(name));
}

void CoreEngn::settle(RpcStatus status, RpcType t) {
  if (status != RpcStatus::ok) failed(status, RemoteCmds::name(t));
}

CoreHndl<CoreXy_b> CoreEngn::xybuf(int32_t inst, int16_t buf) {
  if (remote()) return CoreHndl<CoreXy_b>();
  return CoreEngs::xybuf(inst, buf);
}

int32_t CoreEngn::getbl(int32_t code, CoreCidx* ix, int16_t sel) {
  if (remote()) return answer(rpc_.rpcgetl(code, ix, sel), RpcType::getbl);
  return CoreEngs::getbl(code, ix, sel);
}

void CoreEngn::setbl(int32_t code, int32_t value, CoreCidx* ix, int16_t sel) {
  if (remote()) return settle(rpc_.rpcsetl(code, value, ix, sel), RpcType::setbl);
  RdSlot slot(lock());
  if (sel >= 0) {
    if (CoreEnst* e = instc(sel)) e->inst->setbl(code, value, ix);
    return;
  }
  each([&](InstanceApi& in) { in.setbl(code, value, ix); });
}

void CoreEngn::setbh(int32_t code, int16_t value, CoreCidx* ix, int16_t sel) {
  if (remote()) return settle(rpc_.rpcseth(code, value, ix, sel), RpcType::setbh);
  RdSlot slot(lock());
  if (sel >= 0) {
    if (CoreEnst* e = instc(sel)) e->inst->setbh(code, value, ix);
    return;
  }
  each([&](InstanceApi& in) { in.setbh(code, value, ix); });
}

int32_t CoreEngn::getbi(int32_t code, CoreCidx* ix, int16_t sel) {
  if (remote()) return answer(rpc_.rpcgeti(RemoteCmds::of(RpcType::getbi, code), code, ix, sel), RpcType::getbi);
  RdSlot slot(lock());
  return CoreEngb::getbi(code, ix, sel);
}

void CoreEngn::setbi(int32_t code, int32_t value, CoreCidx* ix, int16_t sel) {
  if (remote()) {
    if (code == kRemoteLinkCode) return settle(rpc_.rpclink(value), RpcType::setbi);
    // The host's block size also sizes the audio call's fields, here, off
    // the audio thread.
    if (code == prcscode::int_::kHostBuffer) rpc_.rpcsize(value);
    return settle(rpc_.rpcseti(RemoteCmds::of(RpcType::setbi, code), code, value, ix, sel), RpcType::setbi);
  }
  if (code == prcscode::int_::kMidiEvent) {
    // The host's event call runs on the audio thread: one attempt at a
    // reader slot; while an instance-set rebuild holds the writer side the
    // event is dropped and counted.
    if (!lock().rdtry(kAudioTries)) {
      mididrops_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    try {
      CoreEngb::setbi(code, value, ix, sel);
    } catch (...) {
      lock().rdunl();
      throw;
    }
    lock().rdunl();
    return;
  }
  RdSlot slot(lock());
  CoreEngb::setbi(code, value, ix, sel);
}

double CoreEngn::getbd(int32_t code, CoreCidx* ix, int16_t sel) {
  if (remote()) return answer(rpc_.rpcgetd(RemoteCmds::of(RpcType::getbd, code), code, ix, sel), RpcType::getbd);
  RdSlot slot(lock());
  return CoreEngb::getbd(code, ix, sel);
}

void CoreEngn::setbd(int32_t code, double value, CoreCidx* ix, int16_t sel) {
  if (remote()) return settle(rpc_.rpcsetd(RemoteCmds::of(RpcType::setbd, code), code, value, ix, sel), RpcType::setbd);
  RdSlot slot(lock());
  CoreEngb::setbd(code, value, ix, sel);
}

int16_t CoreEngn::getbh(int32_t code, CoreCidx* ix, int16_t sel) {
  if (remote()) return answer(rpc_.rpcgeth(code, ix, sel), RpcType::getbh);
  RdSlot slot(lock());
  return CoreEngb::getbh(code, ix, sel);
}

bool CoreEngn::getbb(int32_t code, CoreCidx* ix, int16_t sel) {
  if (remote()) {
    if (code == kRemoteHereCode) return true;
    return answer(rpc_.rpcgetb(RemoteCmds::of(RpcType::getbb, code), code, ix, sel), RpcType::getbb);
  }
  return CoreEngs::getbb(code, ix, sel);
}

void CoreEngn::setbb(int32_t code, bool value, CoreCidx* ix, int16_t sel) {
  if (remote())
    return settle(rpc_.rpcsetb(RemoteCmds::of(RpcType::setbb, code), kRpcBool, code, value, ix, sel), RpcType::setbb);
  CoreEngs::setbb(code, value, ix, sel);
}

CoreStrg CoreEngn::getbs(int32_t code, CoreCidx* ix, int16_t sel) {
  if (remote()) return answer(rpc_.rpcgets(RemoteCmds::of(RpcType::getbs, code), code, ix, sel), RpcType::getbs);
  return CoreEngs::getbs(code, ix, sel);
}

void CoreEngn::setbs(int32_t code, CoreStrg text, CoreCidx* ix, int16_t sel) {
  if (remote()) return settle(rpc_.rpcsets(RemoteCmds::of(RpcType::setbs, code), code, text, ix, sel), RpcType::setbs);
  CoreEngs::setbs(code, text, ix, sel);
}

void CoreEngn::setbv(int32_t code, CoreCidx* ix, int16_t sel) {
  if (remote()) return settle(rpc_.rpcsetb(kCmdSetbv, kRpcVoid, code, false, ix, sel), RpcType::setbv);
  CoreEngs::setbv(code, ix, sel);
}

template <class T, class Get>
void CoreEngn::fill(CoreFtab<T>* table, Get get) {
  if (table == nullptr) return;
  const std::size_t n = std::min<std::size_t>(table->count, std::min(table->req.size(), table->vals.size()));
  RdSlot slot(lock());
  for (std::size_t i = 0; i < n; ++i) {
    table->vals[i] = T{};
    if (!table->req[i]) continue;
    CoreCidx at{static_cast<int32_t>(i), -1};
    table->vals[i] = get(&at);
  }
}

void CoreEngn::getai(int32_t code, CoreFtab<int32_t>* table, int16_t sel) {
  if (remote()) {
    if (table != nullptr) settle(rpc_.rpcgtai(code, *table, sel), RpcType::getai);
    return;
  }
  if (code != prcscode::int_::kSlot && code != prcscode::int_::kGuiRefresh) return;
  fill(table, [&](CoreCidx* at) { return CoreEngb::getbi(code, at, sel); });
}

void CoreEngn::getad(int32_t code, CoreFtab<double>* table, int16_t sel) {
  if (remote()) {
    if (table != nullptr) settle(rpc_.rpcgtad(code, *table, sel), RpcType::getad);
    return;
  }
  fill(table, [&](CoreCidx* at) { return CoreEngb::getbd(code, at, sel); });
}

void CoreEngn::getah(int32_t code, CoreFtab<int16_t>* table, int16_t sel) {
  if (remote()) {
    if (table != nullptr) settle(rpc_.rpcgtah(code, *table, sel), RpcType::getah);
    return;
  }
  fill(table, [&](CoreCidx* at) { return CoreEngb::getbh(code, at, sel); });
}

void CoreEngn::getab(int32_t code, CoreFtab<bool>* table, int16_t sel) {
  if (table == nullptr) return;
  if (remote()) return settle(rpc_.rpcgtab(code, *table, sel), RpcType::getab);
  RdSlot slot(lock());
  CoreEngb::getab(code, *table, sel);
}

int32_t CoreEngn::getck(const uint8_t** out, bool flag) {
  if (remote()) {
    const int32_t n = answer(rpc_.rpcgetk(flag, chunkbuf_), RpcType::getck);
    if (n > 0 && out != nullptr) *out = chunkbuf_.data();
    return n;
  }
  CoreStrg text;
  const int32_t n = CoreEngs::getck(text, flag ? 1 : 0, 0);
  if (out != nullptr) *out = reinterpret_cast<const uint8_t*>(chunkptr());
  return n;
}

int32_t CoreEngn::getck(std::vector<uint8_t>& out, bool flag) {
  out.clear();
  if (remote()) {
    const int32_t n = answer(rpc_.rpcgetk(flag, out), RpcType::getck);
    out.resize(static_cast<std::size_t>(n));
    return n;
  }
  // `text` is this call's own copy: a concurrent request cannot replace it.
  CoreStrg text;
  CoreEngs::getck(text, flag ? 1 : 0, 0);
  const auto* p = reinterpret_cast<const uint8_t*>(text.text());
  if (p != nullptr && text.size() > 0) out.assign(p, p + text.size());
  return static_cast<int32_t>(out.size());
}

namespace {

// chunktext: a host's chunk bytes as the instances take them. A binary
// write keeps n bytes with the last one made the NUL: the copy goes through
// a buffer one longer so that every byte of the chunk stays.
CoreStrg chunktext(const uint8_t* bytes, int32_t count) {
  CoreStrg text("");
  if (bytes != nullptr && count > 0) {
    std::vector<char> buf(static_cast<std::size_t>(count) + 1, '\0');
    std::memcpy(buf.data(), bytes, static_cast<std::size_t>(count));
    text.putat(buf.data(), 0, count + 1, true);
  }
  return text;
}

}  // namespace

void CoreEngn::setck(const uint8_t* bytes, int32_t count, bool flag) {
  if (remote()) return settle(rpc_.rpcsetk(bytes, count, flag), RpcType::setck);
  CoreEngs::setck(chunktext(bytes, count), bytes != nullptr && count > 0 ? count : 0, flag ? 1 : 0, false);
}

bool CoreEngn::ckchk(const uint8_t* bytes, int32_t count) {
  // A remote engine is not asked: the restore there answers for itself.
  if (remote()) return true;
  return CoreEngs::ckchk(chunktext(bytes, count), bytes != nullptr && count > 0 ? count : 0);
}

void CoreEngn::prcss(const BlockCtx& block) noexcept {
  bool replacing = block.replacing;
  if (block.frames < 1) return;
  if (remote()) {
    // A block the server did not give back is silence (replacing) or leaves
    // the outputs as they were (adding); the audio thread never raises. A
    // link lost on the way is given up, and this block already plays dry.
    const RpcStatus st = rpc_.rpcaudio(block);
    if (st == RpcStatus::lost || st == RpcStatus::closed) lost();
    if (st == RpcStatus::ok) return;
    if (!dropped_.load(std::memory_order_acquire)) {
      if (replacing) silence(block);
      return;
    }
  }
  if (dropped_.load(std::memory_order_acquire)) {
    dry(block);
    return;
  }
  CoreMhst* h = host();
  if (lock().rdtry(kAudioTries)) {
    // The host never throws: an instance fault ends its block on the
    // empty-graph path and is counted; such a block is silent here, adding
    // or not.
    const int64_t faults = h->faults();
    h->procs(block);
    lock().rdunl();
    if (h->faults() == faults) return;
    replacing = true;
  }
  empties_.fetch_add(1, std::memory_order_relaxed);
  if (replacing) silence(block);
}

void CoreEngn::silence(const BlockCtx& block) noexcept {
  if (block.out == nullptr || block.frames < 1) return;
  const std::size_t bytes = static_cast<std::size_t>(block.frames) * block.sampleBytes();
  for (int c = 0; c < 2; ++c)
    if (block.out[c] != nullptr) std::memset(block.out[c], 0, bytes);
}

void CoreEngn::dry(const BlockCtx& block) noexcept {
  if (block.out == nullptr || block.frames < 1) return;
  const auto n = static_cast<std::size_t>(block.frames);
  for (int c = 0; c < 2; ++c) {
    void* out = block.out[c];
    const void* in = block.in != nullptr ? block.in[c] : nullptr;
    if (out == nullptr) continue;
    if (block.replacing) {
      if (in == nullptr)
        std::memset(out, 0, n * block.sampleBytes());
      else if (in != out)
        std::memmove(out, in, n * block.sampleBytes());
    } else if (in != nullptr && block.dbl()) {
      auto* o = static_cast<double*>(out);
      const auto* x = static_cast<const double*>(in);
      for (std::size_t i = 0; i < n; ++i) o[i] += x[i];
    } else if (in != nullptr) {
      auto* o = static_cast<float*>(out);
      const auto* x = static_cast<const float*>(in);
      for (std::size_t i = 0; i < n; ++i) o[i] += x[i];
    }
  }
}

CoreHndl<CorePool> CoreEngn::inst0() {
  RdSlot slot(lock());
  CoreEnst* e = instc(0);
  if (e == nullptr) return CoreHndl<CorePool>();
  if (auto* p = dynamic_cast<CorePrcs*>(e->inst.get())) return p->memorypool();
  return CoreHndl<CorePool>();
}
