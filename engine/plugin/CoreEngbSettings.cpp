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

namespace bc = prcscode::bln;
namespace lc = prcscode::i32;
namespace hc = prcscode::i16;
namespace ic = prcscode::int_;
namespace dc = prcscode::dbl;
namespace tc = prcscode::txt;
namespace cc = prcscode::cmd;

namespace {

// The row's `act` says who answers. pick and put carry out the instance choices, and pick also the
// combinations. kOwn and kRouted are dealt with in each setting body before it calls them, so
// there they fall to the default branch, which gives T{} or does nothing.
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

// Row: one code's rule. rowOf returns the first match, so a second row for the same code in one
// table would never be reached.
struct Row {
  int32_t code;
  bool any;
  Act act;
};

// Names for Row::any. kAll does not mean every selector: it limits the row to requests that
// address all instances (selector below 0).
constexpr bool kAny = true;
constexpr bool kAll = false;

// rowOf: linear search by code. The array length is deduced, so the tables need no end marker; a
// code without a row gives null, which applies() takes as not applying.
template <std::size_t N>
const Row* rowOf(const Row (&rows)[N], int32_t code) {
  for (const Row& r : rows)
    if (r.code == code) return &r;
  return nullptr;
}

// Bypass is not symmetric with kSetbb: its get row is kAll, so selector 2 reads instance 2's own
// bypass, while its set row is kAny and reaches every instance whatever the selector.
const Row kGetbb[] = {
    {bc::kRebuildMap, kAny, kOwn},
    {bc::kRebuildGrid, kAny, kOwn},
    {bc::kReapplySetups, kAny, kOwn},
    {bc::kProgramLeaf, kAny, kLast},
    {bc::kPresetLeaf, kAny, kFirst},
    {bc::kMeterRefresh2, kAny, kFirst},
    {bc::kMeterRefresh, kAll, kOr},
    {bc::kTouchCopy, kAll, kOr},
    {bc::kFourChannelEngine, kAll, kOr},
    {bc::kRateRequest, kAll, kOr},
    {bc::kBooting2, kAll, kOr},
    {bc::kLatched, kAll, kOr},
    {bc::kRoutingLoaded, kAll, kOr},
    {bc::kAddon, kAll, kOr},
    {bc::kAddonUnmarked, kAll, kOr},
    {bc::kReboot, kAll, kOr},
    {bc::kRateSnapshot, kAll, kOr},
    {bc::kCarbonCopy, kAll, kOr},
    {bc::kRoutingRequest, kAll, kOr},
    {bc::kAction, kAll, kOwn},
    {bc::kBypass, kAll, kOwn},
    {bc::kPresetMember, kAll, kRouted},
    {bc::kKeyIndexBuilt, kAll, kRouted},
    {bc::kLoadDone, kAll, kAnd},
    {bc::kFileLoadSettled, kAll, kAnd},
};
const Row kSetbb[] = {
    {bc::kBootStage, kAny, kEvery},
    {bc::kBypass, kAny, kEvery},
    {bc::kHostSilent, kAny, kOwn},
    {bc::kHostBypass, kAny, kOwn},
};
// With a selector of 0 or more these rows do not apply, and the instance named gives its own
// latency instead of the processing host's.
const Row kGetbl[] = {
    {lc::kDelayCompensation, kAll, kOwn},
    {lc::kHostLatencyAligned, kAll, kOwn},
    {lc::kHostLatencyStored, kAll, kOwn},
    {lc::kHostLatencyStoredAligned, kAll, kOwn},
    {lc::kLongestLimit, kAll, kMax},
};
const Row kGetbh[] = {
    {hc::kArmed, kAny, kOwn},
    {hc::kOne, kAll, kOwn},
    {hc::kParamCell, kAll, kRouted},
};
const Row kGetbi[] = {
    {ic::kTreeCount, kAny, kLast},
    {ic::kDataFolders, kAny, kLast},
    {ic::kMonitorHold, kAny, kOwn},
    {ic::kCtlTable1, kAny, kSubClamp},
    {ic::kCtlTable2, kAny, kSubClamp},
    {ic::kScopeDrain, kAny, kSubClamp},
    {ic::kXyFirst, kAny, kSubClamp},
    {ic::kXyTake, kAny, kSubClamp},
    {ic::kEvfCounter, kAny, kSubClamp},
    {ic::kEvfCounter2, kAny, kSubClamp},
    {ic::kEvfCounter3, kAny, kSubClamp},
    {ic::kPresets, kAny, kSel},
    {ic::kPresetTreeCount, kAny, kSel},
    {ic::kSlot, kAll, kOwn},
    {ic::kMeasure, kAll, kSum},
    {ic::kGuiRefresh, kAll, kMax},
    {ic::kBootState, kAll, kOwn},
};
const Row kSetbi[] = {
    {ic::kEngineRate, kAny, kOwn},
    {ic::kLibInt, kAny, kLast},
    {ic::kPresetInt, kAny, kFirst},
    {ic::kMonitorMode, kAny, kOwn},
    {ic::kMonitorRelease, kAny, kOwn},
    {ic::kStateBypass, kAny, kOwn},
    {ic::kEvfFeed, kAny, kSub},
    {ic::kEvfPad, kAny, kSub},
    {ic::kMidiEvent, kAll, kOwn},
    {ic::kBootState, kAll, kOwn},
    {ic::kKeyItem, kAll, kRouted},
};
const Row kGetbd[] = {
    {dc::kMeter2, kAny, kOwn},
    {dc::kCtlNormFirst2, kAny, kSub},
    {dc::kScopeNext, kAny, kSub},
    {dc::kXyNext, kAny, kSub},
    {dc::kGainOutNorm, kAll, kLast},
    {dc::kMeter, kAll, kRouted},
    {dc::kLevel, kAll, kRouted},
    {dc::kCtlSlope, kAll, kOwn},
    {dc::kCtlNorm, kAll, kRouted},
    {dc::kCtlNormFirst, kAll, kRouted},
    {dc::kCtlValue, kAll, kRouted},
    {dc::kCtlValueFirst, kAll, kRouted},
    {dc::kCtlNormPublish, kAll, kRouted},
    {dc::kCtlShared, kAll, kRouted},
    {dc::kCtlDisplay, kAll, kRouted},
};
// kCtlNormFirst2 is kAll here but kAny in kGetbd: a set with selector 2 goes to instance 2, while
// a get with the same selector still goes to the instance in `ix->sub`.
const Row kSetbd[] = {
    {dc::kCtlNormFirst2, kAll, kSub},
    {dc::kCtlSlope, kAll, kOwn},
    {dc::kCtlNormSub, kAll, kOwn},
    {dc::kCtlNorm, kAll, kRouted},
    {dc::kCtlNormFirst, kAll, kRouted},
    {dc::kCtlValue, kAll, kRouted},
    {dc::kCtlValueFirst, kAll, kRouted},
    {dc::kCtlRawEnable, kAll, kRouted},
    {dc::kCtlRawEnableFirst, kAll, kRouted},
    {dc::kCtlNormPublish, kAll, kRouted},
    {dc::kCtlShared, kAll, kRouted},
    {dc::kCtlDisplay, kAll, kRouted},
};
// Data folders are read from the last instance, and kSetbs adds and removes them there too. Moving
// only one side to another instance would make reads miss the writes.
const Row kGetbs[] = {
    {tc::kOriginalFileName, kAny, kLast},
    {tc::kSlotDescription, kAny, kLast},
    {tc::kLibNodeName, kAny, kLast},
    {tc::kLibNodeText, kAny, kLast},
    {tc::kSlotVendorText, kAny, kLast},
    {tc::kDataFolderEntry, kAny, kLast},
    {tc::kPresetName, kAny, kFirst},
    {tc::kPresetChunk, kAny, kFirst},
    {tc::kPresetCategoryMenu, kAny, kFirst},
    {tc::kPresetNodeName, kAny, kFirst},
    {tc::kPresetNodeText, kAny, kFirst},
    {tc::kElementName, kAny, kOwn},
    {tc::kElementGroup, kAny, kOwn},
    {tc::kMixPreset, kAny, kOwn},
    {tc::kMetaText, kAny, kOwn},
    {tc::kMetaStored, kAny, kOwn},
    {tc::kSlotChoice, kAny, kOwn},
    {tc::kRoutingName, kAny, kOwn},
    {tc::kCtlLabel, kAll, kRouted},
    {tc::kCtlDisplay, kAll, kRouted},
    {tc::kCtlUnit, kAll, kRouted},
    {tc::kCtlNumber, kAll, kRouted},
};
const Row kSetbs[] = {
    {tc::kAddDataFolder, kAny, kLast},
    {tc::kRemoveDataFolder, kAny, kLast},
    {tc::kElementName, kAny, kOwn},
    {tc::kElementGroup, kAny, kOwn},
    {tc::kMixPreset, kAny, kOwn},
    {tc::kMetaText, kAny, kOwn},
    {tc::kSlotChoice, kAny, kOwn},
    {tc::kPostedKey, kAll, kRouted},
    {tc::kPostedValue, kAll, kRouted},
};
const Row kSetbv[] = {
    {cc::kLibTreeRebuild, kAny, kLast},
    {cc::kPresetTreeRebuild, kAny, kFirst},
    {cc::kRoutingNumbers, kAny, kOwn},
    {cc::kExtLatencyReset, kAny, kEvery},
};

// applies: the row decides for this selector.
bool applies(const Row* r, int16_t sel) { return r != nullptr && (r->any || sel < 0); }

// clamp16: instc takes 16 bits, and a plain cast would wrap: 65536 would become 0 and name the
// first instance. Clamped it is 32767, which instc then brings down to the last index.
int16_t clamp16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

// The text meta() and popup() give for an empty entry, so a comparison with it tells whether a
// text was set.
const CoreStrg kZero("0");
const CoreStrg kNull("NULL");

// owner: the instance the first set-up owner layer names for parameter p
// (codes 67 and 568); the table default outside it.
int32_t owner(const CorePtbl& t, int32_t p) { return *t.setupowners.at(0)->at(p); }

}  // namespace

// pick: a get through its row (or the general rule when none applies).
template <class T, class Ask>
static T pick(CoreEngb& eng, const Row* r, int16_t sel, CoreCidx* ix, T floor, Ask ask) {
  // No row decides: the selector names the instance, and a negative one falls to instance 0,
  // because a get can return only one answer. put differs here and reaches every instance.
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
      // Checked before instc, which clamps: with 4 instances a sub value of 9 would otherwise be
      // answered by instance 3 instead of giving T{}.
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
      // The floor is also the answer when the list is empty: true for kAnd, false for kOr, and for
      // kMax or kSum the number the caller passes.
      T acc = floor;
      eng.each([&](InstanceApi& in) {
        // Asked before combining, so every instance gets the call even once the OR or AND is
        // settled. Moving the call to the right of || or && would skip instances.
        const T v = ask(in);
        if constexpr (std::is_same_v<T, bool>) {
          acc = r->act == kOr ? (acc || v) : (acc && v);
        } else {
          // With floor -1 and answers -1, 3, 2 the maximum is 3. A floor of 0 hides negative
          // answers.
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
  // No row decides: a selector of 0 or more sets one instance, clamped into the list, and a
  // negative one sets each instance in list order.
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
      // A sub value outside the list drops the set; clamping it would write to an instance the
      // caller did not name.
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
  // Order matters in these bodies: kOwn and kRouted rows have to be handled before pick, which
  // would answer them with T{}.
  if (applies(r, sel) && r->act == kOwn) {
    switch (code) {
      case bc::kRebuildMap: rbmap(); return true;
      case bc::kRebuildGrid: rbgrd(); return true;
      // Reads and clears the flag in one atomic step, so each change is reported once and one made
      // meanwhile by setbs (kSlotChoice) stays pending for the next call.
      case bc::kReapplySetups: return popchanged_.exchange(0) != 0;
      case bc::kAction: {
        // OR over all: with callmode 0 as one broadcast to the call threads
        // (answers combined after all ran), otherwise one after another.
        if (callmode_ == 0) return bcast(TprcJob{TprcCall::getbb, code, false, ix});
        bool any = false;
        // The call stands left of ||, so each instance is asked even after one has answered true.
        each([&](InstanceApi& in) { any = in.getbb(code, ix) || any; });
        return any;
      }
      case bc::kBypass:
        // The first instance that answers false to kNoBypass decides. If 0 and 1 answer true and 2
        // answers false, the result is instance 2's bypass and later ones are not asked. False
        // when every instance answers true, or there is none.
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
  // No selector test is needed: both kOwn rows of kSetbb are kAny.
  if (r && r->act == kOwn) {
    if (code == bc::kHostSilent) host_->silent(value);
    else host_->dbypass(value);
    // The host has taken the value; the null row now sends it on by the general rule, to the
    // instance named or to all of them.
    put(*this, nullptr, sel, ix, d);
    return;
  }
  // The same call as `d`, in the form bcast takes. put uses the job for kEvery rows and `d` for
  // codes without a row.
  const TprcJob every{TprcCall::setbb, code, value, ix};
  put(*this, r, sel, ix, d, &every);
}

int32_t CoreEngb::getbl(int32_t code, CoreCidx* ix, int16_t sel) {
  const Row* r = rowOf(kGetbl, code);
  if (applies(r, sel) && r->act == kOwn) {
    switch (code) {
      case lc::kDelayCompensation: return host_->latcy(false);
      case lc::kHostLatencyAligned: return host_->latcy(true);
      case lc::kHostLatencyStored: return host_->latcc(false);
      // Stands for kHostLatencyStoredAligned, the one kOwn row of kGetbl not named above.
      default: return host_->latcc(true);
    }
  }
  return pick<int32_t>(*this, r, sel, ix, 0, [&](InstanceApi& in) { return in.getbl(code, ix); });
}

int16_t CoreEngb::getbh(int32_t code, CoreCidx* ix, int16_t sel) {
  const Row* r = rowOf(kGetbh, code);
  if (applies(r, sel) && r->act == kOwn) {
    if (code == hc::kOne) return count_;
    int16_t answer = 0;  // 498: every instance reads and clears its own
    // No early exit: each instance has to be asked for its value to be cleared. The last nonzero
    // answer wins, so 0, 2, 5, 0 gives 5.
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
      case ic::kMonitorHold: return monhd(ix);
      case ic::kSlot: {
        // Without an argument or tables the owner is 0, and an owner outside the list is clamped,
        // so -1 asks instance 0. Codes using entry(o), as in getbd, give nothing for such an
        // owner.
        int32_t o = 0;
        if (ix != nullptr) {
          auto t = tables();
          o = t ? owner(*t, ix->index) : 0;
        }
        CoreEnst* e = instc(clamp16(o));
        return e ? ask(*e->inst) : 0;
      }
      case ic::kBootState: {
        // A number left in META text 4 overrides the instances. setbi stores value + 1, so 6 is
        // kept as "7" and read back as 6, and a stored 0 becomes "1", distinct from the "0" of an
        // unset text.
        const CoreStrg m4 = meta(4);
        if (m4 != kZero) return m4.toint() - 1;
        int32_t best = -1;
        for (int32_t i = 0;; ++i) {
          CoreEnst* e = entry(i);
          if (e == nullptr) break;
          const int32_t v = ask(*e->inst);
          // An answer of -2 outranks all others and ends the search. Otherwise the largest answer
          // counts, and -1 is the result with no instances.
          if (v == -2) return -2;
          best = std::max(best, v);
        }
        return best;
      }
    }
  }
  // The refresh maximum starts from -1 so that an answer of 0 can be told from no answer above -1;
  // with floor 0 both would read 0.
  return pick<int32_t>(*this, r, sel, ix, code == ic::kGuiRefresh ? -1 : 0, ask);
}

void CoreEngb::setbi(int32_t code, int32_t value, CoreCidx* ix, int16_t sel) {
  const Row* r = rowOf(kSetbi, code);
  auto d = [&](InstanceApi& in) { in.setbi(code, value, ix); };
  if (applies(r, sel) && r->act == kOwn) {
    switch (code) {
      case ic::kEngineRate:
        // The analysis is sized for the new rate; the instances hear of it
        // only when the first asked so.
        if (dlan_ && dlan_->enabled()) dlan_->setsr(value);
        // Set by what the first instance asked for; when it is clear the new rate stops here and
        // no instance hears of it, whatever the selector.
        if (firstflag_) each(d);
        return;
      case ic::kMonitorMode:
        host_->mode(value);
        put(*this, nullptr, sel, ix, d);
        return;
      case ic::kMonitorRelease:
        // The crossfader exists only while monitoring is on; with monitoring off the value is
        // dropped.
        if (CoreLmod* x = xf_.get()) x->hldrl(value);
        return;
      case ic::kStateBypass:
        if (CoreLmod* x = xf_.get()) x->hldrl(value);
        return;
      case ic::kMidiEvent:
        if (ix != nullptr) {
          // Only the low 16 bits count, read as signed: 0x10002 names instance 2, while 0xffff
          // becomes -1, names no instance and falls through to kBootState.
          const int16_t s = static_cast<int16_t>(ix->sub & 0xffff);
          if (s >= 0 && s <= last()) {
            // The host's event call, on the audio thread: the lock-free
            // instance view, no list lock.
            if (InstanceApi* in = inst(s)) d(*in);
            return;
          }
        }
        [[fallthrough]];
      case ic::kBootState:
        // Also reached from the audio thread (above): no allocation, no lock.
        if (value >= 0) {
          // One more than the value is stored, which getbi takes off again. The number becomes
          // text only when META text 4 is next read, so this path needs no string work.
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
    if (code == dc::kMeter2) {
      // Indices 0 to 3 are read from instance 0 even when the selector names another; the rest go
      // by the selector.
      if (ix != nullptr && ix->index >= 0 && ix->index <= 3) {
        CoreEnst* e = entry(0);
        return e ? ask(*e->inst) : 0.0;
      }
      r = nullptr;  // other indices: the general rule
    } else {  // 568: the first owner-287 layer's owner
      auto t = tables();
      // Without tables or an argument the owner is -1, which entry() finds outside the list, so
      // the answer is 0.0.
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
    // -1 stands for no target, and the write is then dropped. For kCtlNormSub `ix->index` is
    // itself the instance index, used exactly and not clamped; kCtlSlope looks up the parameter's
    // owner in the tables.
    int32_t o = -1;
    if (ix != nullptr) {
      if (code == dc::kCtlNormSub) {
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
      case tc::kElementName:
      case tc::kElementGroup: {
        // META text 3 or 5, once set, takes the place of instance 0's own name or group. setbs
        // writes the same texts under the zero-based positions 2 and 4.
        const CoreStrg m = meta(code == tc::kElementName ? 3 : 5);
        if (m != kZero) return m;
        CoreEnst* e = entry(0);
        return e ? ask(*e->inst) : CoreStrg();
      }
      case tc::kMixPreset: return dlan_ ? dlan_->rsult() : CoreStrg();  // the suggested program
      case tc::kMetaText:
      case tc::kMetaStored: {
        // Index 0 to 4 maps to META text 1 to 5. An unset text reads as empty through kMetaText,
        // while kMetaStored returns the "0" itself.
        if (ix == nullptr || ix->index < 0 || ix->index >= kMeta) return CoreStrg();
        const CoreStrg m = meta(ix->index + 1);
        return (code == tc::kMetaText && m == kZero) ? CoreStrg() : m;
      }
      case tc::kSlotChoice: {
        if (ix == nullptr || ix->index < 0 || ix->index >= kPopup) return CoreStrg();
        const CoreStrg m = popup(ix->index);
        return m == kZero ? CoreStrg() : m;
      }
      case tc::kRoutingName:
        // The first answer other than "NULL" wins, even an empty one; "NULL" comes back when no
        // instance has a name.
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
      case tc::kMixPreset:  // selects the analysis's program
        if (dlan_) dlan_->selct(text);
        return;
      case tc::kElementName:
      case tc::kElementGroup:
      case tc::kMetaText: {
        // Zero-based position in meta_. It stays -1 for kMetaText with a missing or out-of-range
        // index, and the write is then dropped.
        int32_t k = code == tc::kElementName ? 2 : code == tc::kElementGroup ? 4 : -1;
        if (code == tc::kMetaText && ix != nullptr && ix->index >= 0 && ix->index < kMeta) k = ix->index;
        if (k < 0) return;
        const CoreStrg copy(text);  // copied outside the lock
        CoreLock guard(textlock_);
        // Position 3 is META text 4. A number still waiting in meta4_ is older than this text and
        // would overwrite it at the next read, so it is dropped under the same lock.
        if (k == 3) meta4_.store(kNoMeta4);
        meta_[static_cast<std::size_t>(k)] = copy;
        return;
      }
      case tc::kSlotChoice:
        if (ix != nullptr && ix->index >= 0 && ix->index < kPopup) {
          const CoreStrg copy(text);
          CoreLock guard(textlock_);
          CoreStrg& m = popup_[static_cast<std::size_t>(ix->index)];
          // Writing the same text again leaves popchanged_ alone, so kReapplySetups answers true
          // only after a real change. Comparing and storing under one lock keeps another write
          // from coming between.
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
  // A routed code arrives here with a selector of 0 or more or without an argument. put would drop
  // a kRouted row that applies, so the null row makes it follow the general rule.
  put(*this, (r && r->act == kRouted) ? nullptr : r, sel, ix, d);
}

void CoreEngb::setbv(int32_t code, CoreCidx* ix, int16_t sel) {
  const Row* r = rowOf(kSetbv, code);
  // The only kOwn row of kSetbv is kAny, so the routing update runs for any selector and the
  // argument is not used.
  if (r && r->act == kOwn) {  // 541
    rtupd();
    return;
  }
  const TprcJob every{TprcCall::setbv, code, false, ix};
  put(*this, r, sel, ix, [&](InstanceApi& in) { in.setbv(code, ix); }, &every);
}

void CoreEngb::getab(int32_t code, CoreFtab<bool>& table, int16_t sel) {
  if (code == bc::kPresetMember || code == bc::kKeyIndexBuilt) {
    // The smallest of the three sizes bounds the loop: with a count of 500, 480 requests and 512
    // values only 480 entries are visited, so neither vector is read past its end.
    const std::size_t n = std::min<std::size_t>(table.count, std::min(table.req.size(), table.vals.size()));
    for (std::size_t i = 0; i < n; ++i) {
      // Entries not requested keep the value the caller left in them.
      if (!table.req[i]) continue;
      CoreCidx at{static_cast<int32_t>(i), -1};
      // Goes through getbb entry by entry, so the selector rule holds here too: the routing tables
      // answer for all instances, one instance for a selector of 0 or more.
      table.vals[i] = getbb(code, &at, sel);
    }
    return;
  }
  // The routing tables fill the whole table in one call; with none installed it is left untouched.
  if (sel < 0 && code == bc::kCtlsChanged) {
    if (auto t = tables()) t->getab(*this, code, table);
    return;
  }
  // Any other table comes from a single instance, instance 0 for a negative selector; answers are
  // not combined over the list.
  CoreEnst* e = instc(sel < 0 ? int16_t{0} : sel);
  if (e) e->inst->getab(code, table);
}
