/*
 * Holds what the direct processors share: the tie to an instance, the test that it still holds,
 * and the plain copy used when it does not. A derived bindp calls attach, fetches its modules and
 * then sets the bound flag; live() is asked before those modules run. The base class itself never
 * binds, and its run methods write nothing.
 */
#include "engine/plugin/CoreDiro.h"

#include <cstring>

#include "engine/core/CorePrcs.h"
#include "engine/core/PrcsCodes.h"

CoreDiro::~CoreDiro() = default;

bool CoreDiro::bindp(int32_t, int32_t, CoreHndl<CoreEngn> engine) {
  engine.reset();
  return false;
}

void CoreDiro::prd64(double**, double**, int32_t) noexcept {}
void CoreDiro::prd32(float**, float**, int32_t) noexcept {}
void CoreDiro::setvl(int32_t, int32_t) {}
int32_t CoreDiro::getvl(int32_t) { return 0; }
double CoreDiro::getvx(int32_t) { return 0.0; }
void CoreDiro::setrg(int32_t, int32_t) {}

void CoreDiro::direct(CorePrcs& p, CoreMins& m) { m.setbk(p.getbl(prcscode::i32::kEffectiveRate, nullptr), p.getbi(prcscode::int_::kHostBlock, nullptr)); }

CorePrcs* CoreDiro::attach(int32_t inst, CoreHndl<CoreEngn>& engine) {
  setbound(false);
  inst_.reset();
  prcs_ = nullptr;
  if (!engine.valid()) return nullptr;
  std::shared_ptr<InstanceApi> found = engine->share(inst);
  // The binding keeps the instance alive through inst_, not the engine.
  engine.reset();
  auto* p = dynamic_cast<CorePrcs*>(found.get());
  if (p == nullptr || !p->program().valid()) return nullptr;
  // Taken before the caller fetches its modules, so a program load that starts in between makes
  // live() fail.
  gen_ = p->generation().now();
  inst_ = std::move(found);
  prcs_ = p;
  return p;
}

bool CoreDiro::live() noexcept {
  if (!bound()) return false;
  if (prcs_ == nullptr || prcs_->generation().now() != gen_) {
    setbound(false);
    return false;
  }
  return true;
}

template <class T>
void CoreDiro::pass(T** in, T** out, int32_t frames) noexcept {
  if (in == nullptr || out == nullptr || frames <= 0) return;
  for (int c = 0; c < 2; ++c) {
    if (in[c] != nullptr && out[c] != nullptr && in[c] != out[c])
      std::memmove(out[c], in[c], static_cast<std::size_t>(frames) * sizeof(T));
  }
}

// The template's body is in a source file, so the two sample types are instantiated here for
// derived classes compiled elsewhere.
template void CoreDiro::pass<double>(double**, double**, int32_t) noexcept;
template void CoreDiro::pass<float>(float**, float**, int32_t) noexcept;
