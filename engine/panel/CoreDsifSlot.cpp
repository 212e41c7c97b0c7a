// CoreDsif's slot loading: a chosen popup-menu text made effective (a
// program read, a preset's chunk or mix values, a set-up applied and handed
// to the engine) and the set-ups re-applied from the engine's selections.
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/core/PrcsCodes.h"
#include "engine/documents/CoreXml_.h"
#include "engine/panel/CoreDsif.h"
#include "engine/plugin/CorePmsg.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"

namespace {

constexpr int16_t kSlAll = -1;        // every instance
constexpr int16_t kSlFirst = 0;       // instance 0
constexpr int32_t kSlSlotTexts = 11;  // slots whose selection the list and text 496 keep
constexpr int32_t kSlMixFirst = 1;    // mix controls a preset may set: MIX1 ..
constexpr int32_t kSlMixLast = 128;   // .. MIX128
constexpr int32_t kSlChunkFlag = 1;   // a chunk handed over from the panel

// mixcontrol: the control number of a mix preset key "MIXk" (k from 1 to
// 128, digits only), 0 for any other name.
int32_t mixcontrol(const CoreStrg& name) {
  const std::string t = name.text();
  if (t.size() < 4 || t.size() > 6 || t.compare(0, 3, "MIX") != 0) return 0;
  int32_t k = 0;
  for (std::size_t i = 3; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return 0;
    k = k * 10 + (t[i] - '0');
  }
  return k >= kSlMixFirst && k <= kSlMixLast ? k : 0;
}

// finitenum: a whole text read as a finite number.
bool finitenum(const CoreStrg& text, double& out) {
  const char* s = text.text();
  char* end = nullptr;
  out = std::strtod(s, &end);
  if (end == s) return false;
  while (*end == ' ' || *end == '\t') ++end;
  return *end == '\0' && std::isfinite(out);
}

// slchunk: a preset's chunk text handed to the engine at its full length.
// Kept on purpose: the length one less than the text's, which a chunk
// length counting a terminating zero would need, would cut the document's
// closing character here, since CoreStrg::size counts no terminator.
void slchunk(CoreEngn& e, const CoreStrg& text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.text());
  e.setck(bytes, text.size() > 0 ? text.size() : 0, kSlChunkFlag != 0);
}

}  // namespace

void CoreDsif::loaded() {
  // The skin's images changed (or the caller wants the editor told anyway).
  if (effect_ == nullptr) return;
  const uint8_t one = 1;
  (void)effect_->setms(CorePmsg::kLoaded, 0, 0, &one, 1);
  effect_->notfy(CorePmsg::kLoaded);
}

void CoreDsif::mixpr(const CoreStrg& mix) {
  CoreEnln& e = *link_;
  CoreXml_ doc;
  const CoreXmln* top = nullptr;
  try {
    top = doc.parse(mix);
  } catch (...) {
    // A mix text that is no document sets nothing.
    top = nullptr;
  }
  const CoreXmln* prog = top != nullptr ? top->findc(CoreStrg("PROGRAM")) : nullptr;
  if (prog == nullptr) return;
  for (int32_t i = 0; i < prog->nkids(); ++i) {
    const CoreXmln* c = prog->kid(i);
    const int32_t k = c != nullptr ? mixcontrol(c->name) : 0;
    double v = 0.0;
    if (k == 0 || c->first() == nullptr || !finitenum(c->first()->name, v)) continue;
    double x = (v + 1.0) * 0.5;
    if (std::fpclassify(x) == FP_SUBNORMAL || x == 0.0) x = 0.0;
    CoreCidx ix{k - 1, -1};
    e.setbd(prcscode::dbl::kCtlNormFirst, x, &ix);
  }
}

bool CoreDsif::ldprog(const CoreStrg& text) {
  CoreEnln& e = *link_;
  // "12 - Name": the number before the "-", the name from the second
  // character after it; without a "-" the whole text's number, the name
  // from its second character.
  const int32_t d = text.find(CoreStrg("-"));
  int32_t program = (d > 0 ? text.mid(1, d) : text).trim().toint();
  CoreStrg rest = text.mid(d + 2, -2);
  if (rest.size() < 0) rest = CoreStrg("");
  if (menumode_ == 0) {
    nxtst(program, -1);
    return true;
  }
  if (preset_ == 2) {
    e.setbs(prcscode::txt::kPresetText, text, nullptr);
    program = e.getbi(prcscode::int_::kPresetByName, nullptr);
    rest = text;
  }
  CoreCidx at{program, -1};
  const CoreStrg preset = e.getbs(prcscode::txt::kPresetChunk, &at);
  engine_->setbs(prcscode::txt::kMixPreset, rest, nullptr, kSlFirst);
  const CoreStrg mix = engine_->getbs(prcscode::txt::kMixPreset, nullptr, kSlFirst);
  if (mix.size() <= 0) {
    slchunk(*engine_, preset);
    dynrl(CoreStrg("DELAYEDCHUNK"));
    return true;
  }
  mixpr(mix);
  return true;
}

bool CoreDsif::ldslt(CoreStrg text, int32_t n) {
  if (!ready() || n < 0) return false;
  CoreLock g(reload_);
  bool result = true;
  try {
    CoreEnln& e = *link_;
    const auto stores = static_cast<int32_t>(stores_.size());
    CoreSetp* store = n >= 1 && n <= stores ? stores_[static_cast<std::size_t>(n - 1)].get() : nullptr;
    if (n < kSlSlotTexts) {
      slots_->settx(static_cast<int16_t>(n), text);
      if (store == nullptr || !store->persistent()) {
        CoreCidx ix{n, -1};
        engine_->setbs(prcscode::txt::kSlotChoice, text, &ix, kSlAll);
      }
    }
    if (n < 1) {
      if (progshown.load()) result = ldprog(text);
    } else if (store != nullptr) {
      const CoreSetn* entry = nullptr;
      const CoreStrg r = store->apply(text, &entry, false);
      if (entry != nullptr) {
        const double v = entry->type == 0 ? entry->dflt : entry->type == 1 ? entry->dflt * 0.01 : 0.0;
        CoreCidx ix{entry->mix - 1, entry->routing - 1};
        e.setbd(prcscode::dbl::kCtlNormFirst2, v, &ix);
      } else {
        e.setbs(prcscode::txt::kAddonFile, r, nullptr);
        if (e.getbb(prcscode::bln::kAddon, nullptr)) {
          slchunk(*engine_, CoreStrg("NOCHUNK"));
          dynrl(CoreStrg("DELAYEDCHUNK"));
        } else {
          result = false;
        }
      }
      if (skin_.valid() && skin_->registry()->bmchg()) loaded();
    }
  } catch (...) {
    fail("CoreDsif slot load failed");
    result = false;
  }
  return result;
}

void CoreDsif::ldpnd(bool notify, bool engine) {
  if (!ready()) return;
  CoreLock g(reload_);
  try {
    CoreEnln& e = *link_;
    for (std::size_t i = 0; i < stores_.size(); ++i) {
      CoreSetp* store = stores_[i].get();
      if (store == nullptr) continue;
      CoreCidx ix{static_cast<int32_t>(i) + 1, -1};
      const CoreStrg t = e.getbs(prcscode::txt::kSlotChoice, &ix);
      slots_->settx(static_cast<int16_t>(i + 1), t);
      const CoreStrg r = store->apply(t, nullptr, true);
      if (engine) {
        e.setbs(prcscode::txt::kAddonFile, r, nullptr);
        (void)e.getbb(prcscode::bln::kAddonUnmarked, nullptr);
      }
    }
    const bool changed = skin_.valid() && skin_->registry()->bmchg();
    if (changed || notify) loaded();
    slots_->resend();
  } catch (...) {
    fail("CoreDsif set-up reload failed");
  }
}

CoreStrg CoreDsif::findn(int32_t store, bool next) {
  if (store < 0 || static_cast<std::size_t>(store) >= stores_.size() || !stores_[static_cast<std::size_t>(store)].valid())
    return CoreStrg("");
  return stores_[static_cast<std::size_t>(store)]->findn(next);
}
