#pragma once
// CoreDiro: a direct processor: runs modules of an engine instance on a
// caller's own buffers, outside the instance's block processing. A binding
// holds counted references to the instance and to the modules it bound, and
// the instance's program generation at binding time: once a program load
// started since, a run passes the input through and clears the bound flag
// until the caller binds again. Unbound processors pass their input through.
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/core/InstanceApi.h"
#include "engine/plugin/CoreEngn.h"
#include "engine/runtime/CoreHndl.h"

class CoreMins;
class CorePrcs;

class CoreDiro {
 public:
  // The kinds a caller asks for (CoreTvlg::newdirp).
  static constexpr int32_t kModule = 0;    // one module (CoreDire)
  static constexpr int32_t kRange = 1;     // a range of module slots (CoreDirc)
  static constexpr int32_t kFollower = 2;  // an envelope follower (CoreDirf)

  CoreDiro() = default;
  virtual ~CoreDiro();
  CoreDiro(const CoreDiro&) = delete;
  CoreDiro& operator=(const CoreDiro&) = delete;

  // bindp: binds to instance `inst` of the engine, at `sub` (the meaning
  // depends on the kind). The engine reference is released before return.
  virtual bool bindp(int32_t inst, int32_t sub, CoreHndl<CoreEngn> engine);
  // prd64 / prd32: one block of two channels, in to out.
  virtual void prd64(double** in, double** out, int32_t frames) noexcept;
  virtual void prd32(float** in, float** out, int32_t frames) noexcept;
  virtual void setvl(int32_t code, int32_t value);
  virtual int32_t getvl(int32_t code);
  virtual double getvx(int32_t code);
  // setrg: the first and last module slot of a range.
  virtual void setrg(int32_t first, int32_t last);

  bool bound() const noexcept { return bound_.load(std::memory_order_acquire) != 0; }

 protected:
  // attach: fetches the instance at `inst` and keeps a reference to it and
  // its program generation; null when there is none or it has no program.
  CorePrcs* attach(int32_t inst, CoreHndl<CoreEngn>& engine);
  // live: bound and no program load started since the binding; clears the
  // bound flag otherwise.
  bool live() noexcept;
  void setbound(bool on) noexcept { bound_.store(on ? 1 : 0, std::memory_order_release); }
  // direct: gives module `m` the instance's direct block (its setting 10
  // and int 84).
  static void direct(CorePrcs& p, CoreMins& m);
  // Pass-through of two channels.
  template <class T>
  static void pass(T** in, T** out, int32_t frames) noexcept;

 private:
  std::atomic<uint8_t> bound_{0};
  std::shared_ptr<InstanceApi> inst_;
  const CorePrcs* prcs_ = nullptr;
  uint32_t gen_ = 0;
};
