// The engine-level settings: per typed switch, a table of the codes the
// engine handles itself. A row marked `any` is handled so whatever the
// selector says; the others only when the request addresses all instances
// (selector below 0). Codes without a row, and rows not applying, go to the
// instance the selector names, or for all instances to instance 0 (gets) or
// every instance in list order (sets).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <type_traits>

#include "engine/dsp/CoreLmod.h"
#include "engine/core/PrcsCodes.h"
#include "engine/plugin/CoreEngb.h"
#include "engine/runtime/CoreLock.h"

namespace {

enum Act : uint8_t {
  kFirst,     // the first instance
  kLast,      // the last instance
  kOr,        // OR over all, no short cut
  kAnd,       // AND over all (true with none)
  kMax,       // largest answer, from a floor
  kSum,       // sum of the answers
  kEvery,     // every instance, as one broadcast
  kSub,       // the instance the argument's sub value names (none outside)
  kSubClamp,  // the same, clamped into the list
  kSel,       // the instance the selector names, clamped (negative: first)
  kRouted,    // the parameter routing tables
  kOwn,       // the engine's own handling (in the switch's body)
};

struct Row {
  int32_t code;
  bool any;
  Act act;
};

constexpr bool kAny = true;
constexpr bool kAll = false;

template <std::size_t N>
const Row* rowOf(const Row (&rows)[N], int32_t code) {
  for (const Row& r : rows)
    if (r.code == code) return &r;
  return nullptr;
}

const Row kGetbb[] = {
    {442, kAny, kOwn},   {535, kAny, kOwn},   {496, kAny, kOwn},   {248, kAny, kLast},  {325, kAny, kFirst},
    {349, kAny, kFirst}, {81, kAll, kOr},     {218, kAll, kOr},    {255, kAll, kOr},    {337, kAll, kOr},
    {342, kAll, kOr},    {399, kAll, kOr},    {440, kAll, kOr},    {495, kAll, kOr},    {526, kAll, kOr},
    {530, kAll, kOr},    {531, kAll, kOr},    {537, kAll, kOr},    {540, kAll, kOr},    {226, kAll, kOwn},
    {258, kAll, kOwn},   {289, kAll, kRouted}, {290, kAll, kRouted}, {407, kAll, kAnd}, {410, kAll, kAnd},
};
const Row kSetbb[] = {
    {144, kAny, kEvery}, {258, kAny, kEvery}, {392, kAny, kOwn}, {434, kAny, kOwn},
};
const Row kGetbl[] = {
    {49, kAll, kOwn}, {570, kAll, kOwn}, {445, kAll, kOwn}, {580, kAll, kOwn}, {61, kAll, kMax},
};
const Row kGetbh[] = {
    {498, kAny, kOwn}, {306, kAll, kOwn}, {314, kAll, kRouted},
};
const Row kGetbi[] = {
    {246, kAny, kLast},     {343, kAny, kLast},     {582, kAny, kOwn},      {587, kAny, kSubClamp},
    {588, kAny, kSubClamp}, {601, kAny, kSubClamp}, {603, kAny, kSubClamp}, {604, kAny, kSubClamp},
    {606, kAny, kSubClamp}, {609, kAny, kSubClamp}, {610, kAny, kSubClamp}, {316, kAny, kSel},
    {322, kAny, kSel},      {67, kAll, kOwn},       {166, kAll, kSum},      {299, kAll, kMax},
    {383, kAll, kOwn},
};
const Row kSetbi[] = {
    {78, kAny, kOwn},  {245, kAny, kLast}, {321, kAny, kFirst}, {566, kAny, kOwn},  {583, kAny, kOwn},
    {593, kAny, kOwn}, {607, kAny, kSub},  {611, kAny, kSub},   {186, kAll, kOwn},  {383, kAll, kOwn},
    {287, kAll, kRouted},
};
const Row kGetbd[] = {
    {348, kAny, kOwn},    {579, kAny, kSub},    {602, kAny, kSub},    {605, kAny, kSub},    {4, kAll, kLast},
    {219, kAll, kRouted}, {263, kAll, kRouted}, {568, kAll, kOwn},    {155, kAll, kRouted}, {156, kAll, kRouted},
    {188, kAll, kRouted}, {189, kAll, kRouted}, {193, kAll, kRouted}, {235, kAll, kRouted}, {575, kAll, kRouted},
};
const Row kSetbd[] = {
    {579, kAll, kSub},    {568, kAll, kOwn},    {571, kAll, kOwn},    {155, kAll, kRouted}, {156, kAll, kRouted},
    {188, kAll, kRouted}, {189, kAll, kRouted}, {190, kAll, kRouted}, {191, kAll, kRouted}, {193, kAll, kRouted},
    {235, kAll, kRouted}, {575, kAll, kRouted},
};
const Row kGetbs[] = {
    {87, kAny, kLast},    {177, kAny, kLast},   {247, kAny, kLast},   {249, kAny, kLast},   {341, kAny, kLast},
    {343, kAny, kLast},   {317, kAny, kFirst},  {318, kAny, kFirst},  {319, kAny, kFirst},  {323, kAny, kFirst},
    {324, kAny, kFirst},  {383, kAny, kOwn},    {408, kAny, kOwn},    {427, kAny, kOwn},    {430, kAny, kOwn},
    {433, kAny, kOwn},    {496, kAny, kOwn},    {440, kAny, kOwn},    {229, kAll, kRouted}, {230, kAll, kRouted},
    {231, kAll, kRouted}, {585, kAll, kRouted},
};
const Row kSetbs[] = {
    {344, kAny, kLast}, {345, kAny, kLast}, {383, kAny, kOwn},    {408, kAny, kOwn},
    {427, kAny, kOwn},  {430, kAny, kOwn},  {496, kAny, kOwn},    {223, kAll, kRouted}, {224, kAll, kRouted},
};
const Row kSetbv[] = {
    {244, kAny, kLast}, {320, kAny, kFirst}, {541, kAny, kOwn}, {584, kAny, kEvery},
};

// applies: the row decides for this selector.
bool applies(const Row* r, int16_t sel) { return r != nullptr && (r->any || sel < 0); }

int16_t clamp16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

const CoreStrg kZero("0");
const CoreStrg kNull("NULL");

// owner: the instance the first owner-287 layer names for parameter p
// (codes 67 and 568); the table default outside it.
int32_t owner(const CorePtbl& t, int32_t p) { return *t.owners287.at(0)->at(p); }

}  // namespace

// pick: a get through its row (or the general rule when none applies).
template <class T, class Ask>
static T pick(CoreEngb& eng, const Row* r, int16_t sel, CoreCidx* ix, T floor, Ask ask) {
  if (!applies(r, sel)) {
    CoreEnst* e = eng.instc(sel < 0 ? int16_t{0} : sel);
    return e ? ask(*e->inst) : T{};
  }
  CoreEnst* e = nullptr;
  switch (r->act) {
    case kFirst: e = eng.instc(0); break;
    case kLast: e = eng.instc(static_cast<int16_t>(eng.last())); break;
    case kSel: e = eng.instc(sel); break;
    case kSub:
      if (ix == nullptr || ix->sub < 0 || ix->sub > eng.last()) return T{};
      e = eng.instc(static_cast<int16_t>(ix->sub));
      break;
    case kSubClamp:
      if (ix == nullptr) return T{};
      e = eng.instc(clamp16(ix->sub));
      break;
    case kOr:
    case kAnd:
    case kMax:
    case kSum: {
      T acc = floor;
      eng.each([&](InstanceApi& in) {
        const T v = ask(in);
        if constexpr (std::is_same_v<T, bool>) {
          acc = r->act == kOr ? (acc || v) : (acc && v);
        } else {
          acc = r->act == kMax ? std::max(acc, v) : static_cast<T>(acc + v);
        }
      });
      return acc;
    }
    default: return T{};
  }
  return e ? ask(*e->inst) : T{};
}

// put: a set through its row (or the general rule when none applies).
template <class Do>
static void put(CoreEngb& eng, const Row* r, int16_t sel, CoreCidx* ix, Do d, const TprcJob* every = nullptr) {
  if (!applies(r, sel)) {
    if (sel >= 0) {
      if (CoreEnst* e = eng.instc(sel)) d(*e->inst);
    } else {
      eng.each(d);
    }
    return;
  }
  CoreEnst* e = nullptr;
  switch (r->act) {
    case kFirst: e = eng.instc(0); break;
    case kLast: e = eng.instc(static_cast<int16_t>(eng.last())); break;
    case kSel: e = eng.instc(sel); break;
    case kSub:
      if (ix == nullptr || ix->sub < 0 || ix->sub > eng.last()) return;
      e = eng.instc(static_cast<int16_t>(ix->sub));
      break;
    case kSubClamp:
      if (ix == nullptr) return;
      e = eng.instc(clamp16(ix->sub));
      break;
    case kEvery:
      // Only setbb and setbv rows broadcast; they hand their job along.
      if (every != nullptr) eng.bcast(*every);
      else eng.each(d);
      return;
    default: return;
  }
  if (e) d(*e->inst);
}

// ---- Bodies ----------------------------------------------------------------

bool CoreEngb::getbb(int32_t code, CoreCidx* ix, int16_t sel) {
  const Row* r = rowOf(kGetbb, code);
  auto ask = [&](InstanceApi& in) { return in.getbb(code, ix); };
  if (applies(r, sel) && r->act == kOwn) {
    switch (code) {
      case 442: rbmap(); return true;
      case 535: rbgrd(); return true;
      case 496: return popchanged_.exchange(0) != 0;
      case 226: {
        // OR over all: with callmode 0 as one broadcast to the call threads
        // (answers combined after all ran), otherwise one after another.
        if (callmode_ == 0) return bcast(TprcJob{TprcCall::getbb, code, false, ix});
        bool any = false;
        each([&](InstanceApi& in) { any = in.getbb(code, ix) || any; });
        return any;
      }
      case 258:
        for (int32_t i = 0;; ++i) {
          CoreEnst* e = entry(i);
          if (e == nullptr) return false;
          if (!e->inst->getbb(prcscode::bln::kNoBypass, nullptr)) return e->inst->getbb(prcscode::bln::kBypass, ix);
        }
    }
  }
  if (applies(r, sel) && r->act == kRouted) {
    auto t = tables();
    return t ? t->getbb(*this, code, ix).value_or(false) : false;
  }
  return pick<bool>(*this, r, sel, ix, r && r->act == kAnd, ask);
}

void CoreEngb::setbb(int32_t code, bool value, CoreCidx* ix, int16_t sel) {
  const Row* r = rowOf(kSetbb, code);
  auto d = [&](InstanceApi& in) { in.setbb(code, value, ix); };
  if (r && r->act == kOwn) {
    if (code == 392) host_->silent(value);
    else host_->dbypass(value);
    put(*this, nullptr, sel, ix, d);
    return;
  }
  const TprcJob every{TprcCall::setbb, code, value, ix};
  put(*this, r, sel, ix, d, &every);
}

int32_t CoreEngb::getbl(int32_t code, CoreCidx* ix, int16_t sel) {
  const Row* r = rowOf(kGetbl, code);
  if (applies(r, sel) && r->act == kOwn) {
    switch (code) {
      case 49: return host_->latcy(false);
      case 570: return host_->latcy(true);
      case 445: return host_->latcc(false);
      default: return host_->latcc(true);
    }
  }
  return pick<int32_t>(*this, r, sel, ix, 0, [&](InstanceApi& in) { return in.getbl(code, ix); });
}

int16_t CoreEngb::getbh(int32_t code, CoreCidx* ix, int16_t sel) {
  const Row* r = rowOf(kGetbh, code);
  if (applies(r, sel) && r->act == kOwn) {
    if (code == 306) return count_;
    int16_t answer = 0;  // 498: every instance reads and clears its own
    each([&](InstanceApi& in) {
      const int16_t v = in.getbh(code, ix);
      if (v != 0) answer = v;
    });
    return answer;
  }
  if (applies(r, sel) && r->act == kRouted) {
    auto t = tables();
    return t ? t->getbh(*this, code, ix).value_or(int16_t{0}) : int16_t{0};
  }
  return pick<int16_t>(*this, r, sel, ix, 0, [&](InstanceApi& in) { return in.getbh(code, ix); });
}

int32_t CoreEngb::getbi(int32_t code, CoreCidx* ix, int16_t sel) {
  const Row* r = rowOf(kGetbi, code);
  auto ask = [&](InstanceApi& in) { return static_cast<int32_t>(in.getbi(code, ix)); };
  if (applies(r, sel) && r->act == kOwn) {
    switch (code) {
      case 582: return monhd(ix);
      case 67: {
        int32_t o = 0;
        if (ix != nullptr) {
          auto t = tables();
          o = t ? owner(*t, ix->index) : 0;
        }
        CoreEnst* e = instc(clamp16(o));
        return e ? ask(*e->inst) : 0;
      }
      case 383: {
        const CoreStrg m4 = meta(4);
        if (m4 != kZero) return m4.toint() - 1;
        int32_t best = -1;
        for (int32_t i = 0;; ++i) {
          CoreEnst* e = entry(i);
          if (e == nullptr) break;
          const int32_t v = ask(*e->inst);
          if (v == -2) return -2;
          best = std::max(best, v);
        }
        return best;
      }
    }
  }
  return pick<int32_t>(*this, r, sel, ix, code == 299 ? -1 : 0, ask);
}

void CoreEngb::setbi(int32_t code, int32_t value, CoreCidx* ix, int16_t sel) {
  const Row* r = rowOf(kSetbi, code);
  auto d = [&](InstanceApi& in) { in.setbi(code, value, ix); };
  if (applies(r, sel) && r->act == kOwn) {
    switch (code) {
      case 78:
        // The analysis is sized for the new rate; the instances hear of it
        // only when the first asked so.
        if (dlan_ && dlan_->enabled()) dlan_->setsr(value);
        if (firstflag_) each(d);
        return;
      case 566:
        host_->mode(value);
        put(*this, nullptr, sel, ix, d);
        return;
      case 583:
        if (CoreLmod* x = xf_.get()) x->hldrl(value);
        return;
      case 593:
        if (CoreLmod* x = xf_.get()) x->hldrl(value);
        return;
      case 186:
        if (ix != nullptr) {
          const int16_t s = static_cast<int16_t>(ix->sub & 0xffff);
          if (s >= 0 && s <= last()) {
            // The host's event call, on the audio thread: the lock-free
            // instance view, no list lock.
            if (InstanceApi* in = inst(s)) d(*in);
            return;
          }
        }
        [[fallthrough]];
      case 383:
        // Also reached from the audio thread (above): no allocation, no lock.
        if (value >= 0) {
          meta4_.store(static_cast<int64_t>(value) + 1);
        } else {
          for (int32_t i = 0;; ++i) {
            CoreEnst* e = entry(i);
            if (e == nullptr) break;
            d(*e->inst);
          }
        }
        return;
    }
  }
  if (applies(r, sel) && r->act == kRouted) {
    if (auto t = tables()) t->setbi(*this, code, value, ix);
    return;
  }
  put(*this, r, sel, ix, d);
}

double CoreEngb::getbd(int32_t code, CoreCidx* ix, int16_t sel) {
  const Row* r = rowOf(kGetbd, code);
  auto ask = [&](InstanceApi& in) { return in.getbd(code, ix); };
  if (applies(r, sel) && r->act == kOwn) {
    if (code == 348) {
      if (ix != nullptr && ix->index >= 0 && ix->index <= 3) {
        CoreEnst* e = entry(0);
        return e ? ask(*e->inst) : 0.0;
      }
      r = nullptr;  // other indices: the general rule
    } else {  // 568: the first owner-287 layer's owner
      auto t = tables();
      const int32_t o = (t && ix) ? owner(*t, ix->index) : -1;
      CoreEnst* e = entry(o);
      return e ? ask(*e->inst) : 0.0;
    }
  }
  if (applies(r, sel) && r->act == kRouted) {
    auto t = tables();
    return t ? t->getbd(*this, code, ix).value_or(0.0) : 0.0;
  }
  return pick<double>(*this, r, sel, ix, 0.0, ask);
}

void CoreEngb::setbd(int32_t code, double value, CoreCidx* ix, int16_t sel) {
  const Row* r = rowOf(kSetbd, code);
  auto d = [&](InstanceApi& in) { in.setbd(code, value, ix); };
  if (applies(r, sel) && r->act == kOwn) {
    int32_t o = -1;
    if (ix != nullptr) {
      if (code == 571) {
        o = ix->index;
      } else if (auto t = tables()) {
        o = owner(*t, ix->index);
      }
    }
    if (CoreEnst* e = entry(o)) d(*e->inst);
    return;
  }
  if (applies(r, sel) && r->act == kRouted) {
    if (auto t = tables()) t->setbd(*this, code, value, ix);
    return;
  }
  put(*this, r, sel, ix, d);
}

CoreStrg CoreEngb::getbs(int32_t code, CoreCidx* ix, int16_t sel) {
  const Row* r = rowOf(kGetbs, code);
  auto ask = [&](InstanceApi& in) { return in.getbs(code, ix); };
  if (applies(r, sel) && r->act == kOwn) {
    switch (code) {
      case 383:
      case 408: {
        const CoreStrg m = meta(code == 383 ? 3 : 5);
        if (m != kZero) return m;
        CoreEnst* e = entry(0);
        return e ? ask(*e->inst) : CoreStrg();
      }
      case 427: return dlan_ ? dlan_->rsult() : CoreStrg();  // the suggested program
      case 430:
      case 433: {
        if (ix == nullptr || ix->index < 0 || ix->index >= kMeta) return CoreStrg();
        const CoreStrg m = meta(ix->index + 1);
        return (code == 430 && m == kZero) ? CoreStrg() : m;
      }
      case 496: {
        if (ix == nullptr || ix->index < 0 || ix->index >= kPopup) return CoreStrg();
        const CoreStrg m = popup(ix->index);
        return m == kZero ? CoreStrg() : m;
      }
      case 440:
        for (int32_t i = 0;; ++i) {
          CoreEnst* e = entry(i);
          if (e == nullptr) return kNull;
          CoreStrg t = ask(*e->inst);
          if (t != kNull) return t;
        }
    }
  }
  if (applies(r, sel) && r->act == kRouted) {
    auto t = tables();
    return t ? t->getbs(*this, code, ix).value_or(CoreStrg()) : CoreStrg();
  }
  return pick<CoreStrg>(*this, r, sel, ix, CoreStrg(), ask);
}

void CoreEngb::setbs(int32_t code, const CoreStrg& text, CoreCidx* ix, int16_t sel) {
  const Row* r = rowOf(kSetbs, code);
  auto d = [&](InstanceApi& in) { in.setbs(code, text, ix); };
  if (applies(r, sel) && r->act == kOwn) {
    switch (code) {
      case 427:  // selects the analysis's program
        if (dlan_) dlan_->selct(text);
        return;
      case 383:
      case 408:
      case 430: {
        int32_t k = code == 383 ? 2 : code == 408 ? 4 : -1;
        if (code == 430 && ix != nullptr && ix->index >= 0 && ix->index < kMeta) k = ix->index;
        if (k < 0) return;
        const CoreStrg copy(text);  // copied outside the lock
        CoreLock guard(textlock_);
        if (k == 3) meta4_.store(kNoMeta4);
        meta_[static_cast<std::size_t>(k)] = copy;
        return;
      }
      case 496:
        if (ix != nullptr && ix->index >= 0 && ix->index < kPopup) {
          const CoreStrg copy(text);
          CoreLock guard(textlock_);
          CoreStrg& m = popup_[static_cast<std::size_t>(ix->index)];
          if (m != copy) {
            popchanged_ = 1;
            m = copy;
          }
        }
        return;
    }
  }
  if (applies(r, sel) && r->act == kRouted && ix != nullptr) {
    if (auto t = tables()) t->setbs(*this, code, text, ix);
    return;
  }
  put(*this, (r && r->act == kRouted) ? nullptr : r, sel, ix, d);
}

void CoreEngb::setbv(int32_t code, CoreCidx* ix, int16_t sel) {
  const Row* r = rowOf(kSetbv, code);
  if (r && r->act == kOwn) {  // 541
    rtupd();
    return;
  }
  const TprcJob every{TprcCall::setbv, code, false, ix};
  put(*this, r, sel, ix, [&](InstanceApi& in) { in.setbv(code, ix); }, &every);
}

void CoreEngb::getab(int32_t code, CoreFtab<bool>& table, int16_t sel) {
  if (code == 289 || code == 290) {
    const std::size_t n = std::min<std::size_t>(table.count, std::min(table.req.size(), table.vals.size()));
    for (std::size_t i = 0; i < n; ++i) {
      if (!table.req[i]) continue;
      CoreCidx at{static_cast<int32_t>(i), -1};
      table.vals[i] = getbb(code, &at, sel);
    }
    return;
  }
  if (sel < 0 && code == 397) {
    if (auto t = tables()) t->getab(*this, code, table);
    return;
  }
  CoreEnst* e = instc(sel < 0 ? int16_t{0} : sel);
  if (e) e->inst->getab(code, table);
}
