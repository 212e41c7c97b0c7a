#include "engine/plugin/CoreCapi.h"

#include "engine/plugin/CoreCtrl.h"
#include "engine/plugin/CoreDsif.h"
#include "engine/plugin/CorePctx.h"
#include "engine/plugin/CoreSkin.h"
#include "engine/plugin/CoreTvlg.h"
#include "engine/plugin/VstCodes.h"

namespace {
constexpr int16_t kAllInst = -1;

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
    if (ctrl->dsif().valid()) ctrl->dsif()->setattached(true);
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
  if (code == 511) return make();
  if (code == 512) return drop();
  if (code == 565) {
    auto d = dirp(effect, index);
    return d && (*d)->bound();
  }
  if (!engine.valid()) return false;
  CoreCidx ix{index, sub};
  return engine->getbb(code, &ix, kAllInst);
}

void CoreCapi::setbb(bool value, int32_t code, int32_t index, int32_t sub) {
  if (!engine.valid()) return;
  CoreCidx ix{index, sub};
  engine->setbb(code, value, &ix, kAllInst);
}

CoreStrg CoreCapi::getbs(int32_t code, int32_t index, int32_t sub) {
  if (code == 300) {
    if (ctrl == nullptr || !ctrl->pctx().valid()) return CoreStrg("");
    CoreHndl<CoreSkin> skin = ctrl->pctx()->skin();
    return skin.valid() ? skin->doc() : CoreStrg("");
  }
  if (code == 517) return CoreStrg("");  // the display keeps no menu definitions yet
  if (!engine.valid()) return CoreStrg("");
  CoreCidx ix{index, sub};
  return engine->getbs(code, &ix, kAllInst);
}

void CoreCapi::setbs(const char* text, int32_t code, int32_t index, int32_t sub) {
  CoreStrg value(text != nullptr ? text : "");
  if (code == 300) {
    third = value;
    return;
  }
  if (code == 414 || code == 510 || code == 514) return;
  if (!engine.valid()) return;
  CoreCidx ix{index, sub};
  engine->setbs(code, value, &ix, kAllInst);
}

int32_t CoreCapi::getbi(int32_t code, int32_t index, int32_t sub) {
  if (code == 564) return effect != nullptr ? effect->newdirp(index) : 0;
  if (code == 573) {
    auto d = dirp(effect, index);
    return d ? (*d)->getvl(code) : 0;
  }
  if (!engine.valid()) return 0;
  if (code == 591) {
    CoreCidx ix{engine->getbi(44, nullptr, kAllInst), -1};
    return engine->getbi(582, &ix, kAllInst);
  }
  CoreCidx ix{index, sub};
  return engine->getbi(code, &ix, kAllInst);
}

void CoreCapi::setbi(int32_t value, int32_t code, int32_t index, int32_t sub) {
  switch (code) {
    case 513:
      block = value;
      return;
    case 565:
      if (auto d = dirp(effect, index)) (*d)->bindp(value, sub, engine);
      return;
    case 572:
    case 577:
      if (auto d = dirp(effect, index)) (*d)->setvl(code, value);
      return;
    case 574:
      if (auto d = dirp(effect, value)) (*d)->setrg(index, sub);
      return;
    default:
      break;
  }
  if (!engine.valid()) return;
  if (code == 311) {
    engine->setbv(351, nullptr, kAllInst);
    if (ctrl != nullptr && ctrl->dsif().valid()) ctrl->dsif()->nxtst(value, 42);
    return;
  }
  if (code == 592) {
    CoreCidx ix{-1, -1};
    engine->setbi(593, value, &ix, kAllInst);
    return;
  }
  CoreCidx ix{index, sub};
  engine->setbi(code, value, &ix, kAllInst);
}

double CoreCapi::getbd(int32_t code, int32_t index, int32_t sub) {
  if (code == 578) {
    auto d = dirp(effect, index);
    return d ? (*d)->getvx(code) : 0.0;
  }
  if (!engine.valid()) return 0.0;
  CoreCidx ix{index, sub};
  return engine->getbd(code, &ix, kAllInst);
}

void CoreCapi::setbd(double value, int32_t code, int32_t index, int32_t sub) {
  if (!engine.valid()) return;
  CoreCidx ix{index, sub};
  engine->setbd(code, value, &ix, kAllInst);
}

int32_t CoreCapi::getbl(int32_t code, int32_t index, int32_t sub) {
  if (!engine.valid()) return 0;
  CoreCidx ix{index, sub};
  return engine->getbl(code, &ix, kAllInst);
}

void CoreCapi::setbl(int32_t value, int32_t code, int32_t index, int32_t sub) {
  if (!engine.valid()) return;
  CoreCidx ix{index, sub};
  engine->setbl(code, value, &ix, kAllInst);
}

int16_t CoreCapi::getbh(int32_t code, int32_t index, int32_t sub) {
  if (!engine.valid()) return 0;
  if (code == 303) {
    if (engine->getbb(309, nullptr, kAllInst)) engine->setbv(352, nullptr, kAllInst);
    const auto sel = static_cast<int16_t>(index == 1 ? 0 : engine->count() - 1);
    CoreCidx all{-1, -1};
    int16_t n = engine->getbh(303, &all, sel);
    if (index < n) n = static_cast<int16_t>(index);
    CoreCidx at{n, -1};
    third = engine->getbs(267, &at, sel);
    return n;
  }
  CoreCidx ix{index, sub};
  return engine->getbh(code, &ix, kAllInst);
}

void CoreCapi::setbh(int16_t value, int32_t code, int32_t index, int32_t sub) {
  if (!engine.valid()) return;
  CoreCidx ix{index, sub};
  engine->setbh(code, value, &ix, kAllInst);
}

void CoreCapi::setbv(int32_t code, int32_t index, int32_t sub) {
  if (code == 421) return;
  if (code == 422) {
    if (ctrl != nullptr && ctrl->deferred()) ctrl->start();
    return;
  }
  if (!engine.valid()) return;
  CoreCidx ix{index, sub};
  engine->setbv(code, &ix, kAllInst);
}
