#include "engine/plugin/CoreCapi.h"

#include <utility>

#include "engine/core/PrcsCodes.h"
#include "engine/plugin/CtrlBase.h"
#include "engine/plugin/DsifFace.h"
#include "engine/plugin/CorePctx.h"
#include "engine/skin/CoreSkin.h"
#include "engine/plugin/CoreTvlg.h"
#include "engine/plugin/VstCodes.h"

namespace {
constexpr int16_t kAllInst = -1;

// The codes the handle answers itself, per typed call, before the engine.
namespace capi {
constexpr int32_t kMakeEffect = 511;     // bool get: creates the effect
constexpr int32_t kDropEffect = 512;     // bool get: destroys the effect
constexpr int32_t kDirectBound = 565;    // bool get: direct processor (index) bound; int set: binds it
constexpr int32_t kThirdText = 300;      // text get: the skin document; text set: the third text
constexpr int32_t kMenuItem = 517;       // text get: item sub of menu definition index (from 1)
constexpr int32_t kSlotChunk = 510;      // text set: a state chunk into program slot (index)
constexpr int32_t kSlotChunk2 = 514;     // text set: the same
constexpr int32_t kIgnoredText = 414;    // text set: nothing
constexpr int32_t kNewDirect = 564;      // int get: appends a direct processor of type (index)
constexpr int32_t kStateBypassGet = 591;  // int get: the engine's state-bypass get
constexpr int32_t kProgramChange = 311;  // int set: a program change through the display
constexpr int32_t kBlockSize = 513;      // int set: the handle's block size
constexpr int32_t kDirectRange = 574;    // int set: module slots (index, sub) of direct processor (value)
constexpr int32_t kStateBypassSet = 592;  // int set: the engine's state-bypass set
constexpr int32_t kSkinBody = 303;       // 16-bit get: the skin body count and text (into the third text)
constexpr int32_t kIgnoredCmd = 421;     // command: nothing
constexpr int32_t kStartDeferred = 422;  // command: starts a deferred controller thread
}  // namespace capi

// get: the engine's typed read of `code` at {index, sub} on all instances;
// `none` without an engine.
template <class T>
T get(const CoreHndl<CoreEngn>& engine, T (CoreEngn::*read)(int32_t, CoreCidx*, int16_t), int32_t code,
      int32_t index, int32_t sub, T none) {
  if (!engine.valid()) return none;
  CoreCidx ix{index, sub};
  return ((*engine).*read)(code, &ix, kAllInst);
}

// set: the engine's typed write of `code` at {index, sub} on all
// instances; nothing without an engine.
template <class T>
void set(const CoreHndl<CoreEngn>& engine, void (CoreEngn::*write)(int32_t, T, CoreCidx*, int16_t), int32_t code,
         T value, int32_t index, int32_t sub) {
  if (!engine.valid()) return;
  CoreCidx ix{index, sub};
  ((*engine).*write)(code, std::move(value), &ix, kAllInst);
}

// dirp: the direct processor numbered n of the handle's effect.
std::optional<CoreHndl<CoreDiro>> dirp(CoreTvlg* effect, int32_t n) {
  if (effect == nullptr) return std::nullopt;
  return effect->dirp(n);
}
}  // namespace

CoreCapi::~CoreCapi() {
  drop();
  folder = CoreStrg("0");
  base = CoreStrg("0");
  third = CoreStrg("0");
  rate = 0;
  ctrl = nullptr;
  context = 0;
  callback = nullptr;
  engine.reset();
}

bool CoreCapi::make() {
  if (effect != nullptr) return false;
  auto* fx = new CoreTvlg(this);
  AEffect* rec = fx->getAeffect();
  rec->dispatcher(rec, vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
  rec->dispatcher(rec, vst::effSetBlockSize, 0, block, nullptr, 0.0f);
  if (fx->ctrl().valid()) {
    ctrl = fx->ctrl().get();
    if (ctrl->pctx().valid()) engine = ctrl->pctx()->engine();
  }
  effect = fx;
  if (ctrl != nullptr) {
    ctrl->busyinc();
    if (ctrl->dsif().valid()) ctrl->dsif()->attach(true);
  }
  return true;
}

bool CoreCapi::drop() {
  if (effect == nullptr) return false;
  if (ctrl != nullptr) ctrl->busydec();
  CoreTvlg* fx = effect;
  effect = nullptr;
  ctrl = nullptr;
  delete fx;
  return true;
}

bool CoreCapi::getbb(int32_t code, int32_t index, int32_t sub) {
  if (code == capi::kMakeEffect) return make();
  if (code == capi::kDropEffect) return drop();
  if (code == capi::kDirectBound) {
    auto d = dirp(effect, index);
    return d && (*d)->bound();
  }
  return get(engine, &CoreEngn::getbb, code, index, sub, false);
}

void CoreCapi::setbb(bool value, int32_t code, int32_t index, int32_t sub) {
  set(engine, &CoreEngn::setbb, code, value, index, sub);
}

CoreStrg CoreCapi::getbs(int32_t code, int32_t index, int32_t sub) {
  if (code == capi::kThirdText) {
    if (ctrl == nullptr || !ctrl->pctx().valid()) return CoreStrg("");
    CoreHndl<CoreSkin> skin = ctrl->pctx()->skin();
    return skin.valid() ? skin->doc() : CoreStrg("");
  }
  if (code == capi::kMenuItem) {
    // The entry name of set-up store (index - 1) at entry `sub`.
    if (ctrl == nullptr || !ctrl->dsif().valid()) return CoreStrg("");
    return ctrl->dsif()->mnutx(index - 1, sub);
  }
  return get(engine, &CoreEngn::getbs, code, index, sub, CoreStrg(""));
}

void CoreCapi::setbs(const char* text, int32_t code, int32_t index, int32_t sub) {
  CoreStrg value(text != nullptr ? text : "");
  if (code == capi::kThirdText) {
    third = value;
    return;
  }
  if (code == capi::kSlotChunk || code == capi::kSlotChunk2) {
    // A chosen text for popup slot `index`.
    if (ctrl != nullptr) (void)ctrl->chunkset(value, static_cast<uint32_t>(index));
    return;
  }
  if (code == capi::kIgnoredText) return;
  set(engine, &CoreEngn::setbs, code, std::move(value), index, sub);
}

int32_t CoreCapi::getbi(int32_t code, int32_t index, int32_t sub) {
  if (code == capi::kNewDirect) return effect != nullptr ? effect->newdirp(index) : 0;
  if (code == prcscode::direct::kLatency) {
    auto d = dirp(effect, index);
    return d ? (*d)->getvl(code) : 0;
  }
  if (!engine.valid()) return 0;
  if (code == capi::kStateBypassGet) {
    CoreCidx ix{engine->getbi(prcscode::int_::kRate, nullptr, kAllInst), -1};
    return engine->getbi(prcscode::int_::kMonitorHold, &ix, kAllInst);
  }
  return get(engine, &CoreEngn::getbi, code, index, sub, 0);
}

void CoreCapi::setbi(int32_t value, int32_t code, int32_t index, int32_t sub) {
  switch (code) {
    case capi::kBlockSize:
      block = value;
      return;
    case capi::kDirectBound:
      if (auto d = dirp(effect, index)) (*d)->bindp(value, sub, engine);
      return;
    case prcscode::direct::kControlPeriod:
    case prcscode::direct::kFollowerReset:
      if (auto d = dirp(effect, index)) (*d)->setvl(code, value);
      return;
    case capi::kDirectRange:
      if (auto d = dirp(effect, value)) (*d)->setrg(index, sub);
      return;
    default:
      break;
  }
  if (!engine.valid()) return;
  if (code == capi::kProgramChange) {
    engine->setbv(prcscode::cmd::kProgramChange, nullptr, kAllInst);
    if (ctrl != nullptr && ctrl->dsif().valid()) ctrl->dsif()->nxtst(value, 42);
    return;
  }
  if (code == capi::kStateBypassSet) {
    CoreCidx ix{-1, -1};
    engine->setbi(prcscode::int_::kStateBypass, value, &ix, kAllInst);
    return;
  }
  set(engine, &CoreEngn::setbi, code, value, index, sub);
}

double CoreCapi::getbd(int32_t code, int32_t index, int32_t sub) {
  if (code == prcscode::direct::kFollowerOutput) {
    auto d = dirp(effect, index);
    return d ? (*d)->getvx(code) : 0.0;
  }
  return get(engine, &CoreEngn::getbd, code, index, sub, 0.0);
}

void CoreCapi::setbd(double value, int32_t code, int32_t index, int32_t sub) {
  set(engine, &CoreEngn::setbd, code, value, index, sub);
}

int32_t CoreCapi::getbl(int32_t code, int32_t index, int32_t sub) {
  return get(engine, &CoreEngn::getbl, code, index, sub, 0);
}

void CoreCapi::setbl(int32_t value, int32_t code, int32_t index, int32_t sub) {
  set(engine, &CoreEngn::setbl, code, value, index, sub);
}

int16_t CoreCapi::getbh(int32_t code, int32_t index, int32_t sub) {
  if (!engine.valid()) return 0;
  if (code == capi::kSkinBody) {
    if (engine->getbb(prcscode::bln::kRebuildPending, nullptr, kAllInst))
      engine->setbv(prcscode::cmd::kInstancesRebuilt, nullptr, kAllInst);
    const int16_t sel = index == 1 ? 0 : engine->lastsel();
    CoreCidx all{-1, -1};
    int16_t n = engine->getbh(prcscode::i16::kSkinCount, &all, sel);
    if (index < n) n = static_cast<int16_t>(index);
    CoreCidx at{n, -1};
    third = engine->getbs(prcscode::txt::kSkinBody, &at, sel);
    return n;
  }
  return get(engine, &CoreEngn::getbh, code, index, sub, int16_t{0});
}

void CoreCapi::setbh(int16_t value, int32_t code, int32_t index, int32_t sub) {
  set(engine, &CoreEngn::setbh, code, value, index, sub);
}

void CoreCapi::setbv(int32_t code, int32_t index, int32_t sub) {
  if (code == capi::kIgnoredCmd) return;
  if (code == capi::kStartDeferred) {
    if (ctrl != nullptr && ctrl->deferred()) ctrl->start();
    return;
  }
  if (!engine.valid()) return;
  CoreCidx ix{index, sub};
  engine->setbv(code, &ix, kAllInst);
}
