/*
 * Forwards a call that names a host parameter, meter or set-up item to the instances that own it,
 * translating the index on the way. Each switch method first looks its code up in one constant
 * table, and a code without a fitting rule is handed back as unrouted for the caller to deal with.
 * Otherwise the owner tables choose the instances, the offsets give the index each one sees, and
 * the call goes on. A caller's index is lent to those calls and restored afterwards. The tables
 * are only read here, but even a get can write to an instance.
 */
#include "engine/skin/CorePtbl.h"
#include "engine/core/PrcsCodes.h"

#include <cstdio>
#include <cstdlib>

namespace {

using Sw = CorePtbl::Sw;
using Rule = CorePtbl::Rule;

namespace dbl = prcscode::dbl;
namespace bln = prcscode::bln;
namespace i16 = prcscode::i16;
namespace int_ = prcscode::int_;
namespace txt = prcscode::txt;

// A row's rule must suit its switch: a GetI row naming anything but SlotGet would be reported as
// unrouted, while a SetD row with any rule other than SlopeSet would run as a DoubleSet.
constexpr CorePtbl::Row kRows[] = {
    {Sw::GetD, dbl::kCtlNorm, Rule::DoubleGet},              {Sw::GetD, dbl::kCtlNormFirst, Rule::DoubleGet},
    {Sw::GetD, dbl::kCtlValue, Rule::DoubleGet},             {Sw::GetD, dbl::kCtlValueFirst, Rule::DoubleGet},
    {Sw::GetD, dbl::kCtlNormPublish, Rule::DoubleGet},       {Sw::GetD, dbl::kCtlShared, Rule::DoubleGet},
    {Sw::GetD, dbl::kCtlDisplay, Rule::DoubleGet},           {Sw::GetD, dbl::kMeter, Rule::MeterGet},
    {Sw::GetD, dbl::kLevel, Rule::LevelGet},                 {Sw::GetD, dbl::kCtlSlope, Rule::SlopeGet},

    {Sw::SetD, dbl::kCtlNorm, Rule::DoubleSet},              {Sw::SetD, dbl::kCtlNormFirst, Rule::DoubleSet},
    {Sw::SetD, dbl::kCtlValue, Rule::DoubleSet},             {Sw::SetD, dbl::kCtlValueFirst, Rule::DoubleSet},
    {Sw::SetD, dbl::kCtlRawEnable, Rule::DoubleSet},         {Sw::SetD, dbl::kCtlRawEnableFirst, Rule::DoubleSet},
    {Sw::SetD, dbl::kCtlNormPublish, Rule::DoubleSet},       {Sw::SetD, dbl::kCtlShared, Rule::DoubleSet},
    {Sw::SetD, dbl::kCtlDisplay, Rule::DoubleSet},           {Sw::SetD, dbl::kCtlSlope, Rule::SlopeSet},

    {Sw::GetI, int_::kSlot, Rule::SlotGet},                  {Sw::SetI, int_::kKeyItem, Rule::KeyItemSet},
    {Sw::GetB, bln::kPresetMember, Rule::PresetMemberGet},   {Sw::GetB, bln::kKeyIndexBuilt, Rule::PresetMemberGet},
    {Sw::GetH, i16::kParamCell, Rule::ParamCellGet},         {Sw::GetS, txt::kCtlLabel, Rule::TextGet},
    {Sw::GetS, txt::kCtlDisplay, Rule::TextGet},             {Sw::GetS, txt::kCtlUnit, Rule::TextGet},
    {Sw::GetS, txt::kCtlNumber, Rule::TextGet},              {Sw::SetS, txt::kPostedKey, Rule::TextSet},
    {Sw::SetS, txt::kPostedValue, Rule::TextSet},            {Sw::GetA, bln::kCtlsChanged, Rule::ChangedFlags},
};

// Arg: the caller's call index (or a local one when none was given), put
// back as it was when the rule ends.
class Arg {
 public:
  explicit Arg(CoreCidx* ix) : ix_(ix ? ix : &local_), saved_(*ix_) {}
  // Restoring in the destructor covers every return path, and also an exception thrown by a
  // forwarded call.
  ~Arg() { *ix_ = saved_; }
  // A copy would restore the index a second time, and its pointer could still refer to the other
  // object's local index.
  Arg(const Arg&) = delete;
  Arg& operator=(const Arg&) = delete;
  // Taken from the saved copy, so the parameter stays the same after at() or with() has moved the
  // live index.
  int32_t p() const noexcept { return saved_.index; }
  // at: the index set to `i` (sub as the caller gave it), for the next call.
  CoreCidx* at(int32_t i) noexcept {
    *ix_ = saved_;
    ix_->index = i;
    return ix_;
  }
  // Sets both fields, so nothing left over from an earlier call in a loop gets through.
  CoreCidx* with(int32_t i, int32_t sub) noexcept {
    ix_->index = i;
    ix_->sub = sub;
    return ix_;
  }

 private:
  // Declaration order matters: local_ must be initialised before ix_ may point to it, and ix_
  // before saved_ reads through it.
  CoreCidx local_{};
  CoreCidx* ix_;
  CoreCidx saved_;
};

CoreStrg decimal(long v) {
  // 32 bytes hold any 64-bit long: at most 19 digits, a sign and the terminator.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld", v);
  return CoreStrg(buf);
}

}  // namespace

CorePtbl::Rule CorePtbl::rule(Sw sw, int32_t code) noexcept {
  for (const Row& r : kRows)
    if (r.sw == sw && r.code == code) return r.rule;
  return Rule::None;
}

bool CorePtbl::prsel(const MhstList& list, int32_t layer, int32_t p) const {
  if (layer != 0 || at(altowner, p) < 0) return false;
  // Without a usable layer-0 owner there is nobody to refuse, so the alternative owner is not
  // chosen either.
  InstanceApi* o = valid(list, at(owners, 0, p));
  if (!o) return false;
  CoreCidx ix{p + at(offset, p), -1};
  return !o->getbb(prcscode::bln::kCtlEnabled, &ix);
}

int16_t CorePtbl::proff(const MhstList& list, int32_t i, int32_t p) const {
  const int16_t off = at(offset, p);
  const int16_t alt = at(altoffset, p);
  // An altoffset of 0 means there is no alternative. With p = 10, offset 4 and altoffset -3, the
  // instance is asked about 14; if it refuses, -3 is returned and the caller uses index 7.
  if (alt == 0) return off;
  InstanceApi* o = valid(list, i);
  if (!o) return off;
  CoreCidx ix{p + off, -1};
  return o->getbb(prcscode::bln::kCtlEnabled, &ix) ? off : alt;
}

int32_t CorePtbl::prins(const MhstList& list, int32_t layer, int32_t p, bool fixed) const {
  // The fixed owner is returned without a check against the instance count, so the caller has to
  // validate it.
  if (fixed && at(fixedowner, p) >= 0) return at(fixedowner, p);
  const int32_t o = prsel(list, layer, p) ? at(altowner, p) : at(owners, layer, p);
  return valid(list, o) ? o : -1;
}

std::optional<double> CorePtbl::getbd(const MhstList& list, int32_t code, CoreCidx* ix) const {
  const Rule r = rule(Sw::GetD, code);
  if (r == Rule::None) return std::nullopt;
  Arg a(ix);
  const int32_t p = a.p();
  switch (r) {
    case Rule::DoubleGet: {
      const bool alt = prsel(list, 0, p);
      const int32_t o = alt ? at(altowner, p) : at(owners, 0, p);
      InstanceApi* in = valid(list, o);
      // 0.0 rather than an empty result: the code is routed, and the caller must not handle it
      // again.
      if (!in) return 0.0;
      const double v = in->getbd(code, a.at(p + proff(list, o, p)));
      if (alt) {
        // The layer-0 owner is given the value the alternative owner reported, at its plain offset
        // because it has just refused that control. This makes the read a write as well.
        if (InstanceApi* l0 = valid(list, at(owners, 0, p))) l0->setbd(prcscode::dbl::kCtlFirstNorm, v, a.at(p + at(offset, p)));
      }
      return v;
    }
    case Rule::MeterGet: {
      InstanceApi* in = valid(list, at(meterowners, 0, p));
      // Meters 2 and 3 fall back to the last instance, and whatever is still unresolved falls back
      // to instance 0.
      if (!in && (p == 2 || p == 3)) in = valid(list, list.count() - 1);
      if (!in) in = valid(list, 0);
      return in ? in->getbd(code, a.at(p)) : 0.0;
    }
    case Rule::LevelGet: {
      // The starting value is also the answer when no layer has a valid owner. Level p uses table
      // entry p + 4, so p = 1 reads entry 5, but the instance is still asked with index 1.
      double best = -192.64;
      for (int32_t l = 0; l < meterlayers; ++l) {
        InstanceApi* in = valid(list, at(meterowners, l, p + 4));
        if (!in) continue;
        const double v = in->getbd(code, a.with(p, at(meterevf, p + 4)));
        if (v > best) best = v;
      }
      return best;
    }
    case Rule::SlopeGet: {
      InstanceApi* in = valid(list, at(setupowners, 0, p));
      return in ? in->getbd(code, a.at(p)) : 0.0;
    }
    default:
      return std::nullopt;
  }
}

bool CorePtbl::setbd(const MhstList& list, int32_t code, double value, CoreCidx* ix) const {
  const Rule r = rule(Sw::SetD, code);
  if (r == Rule::None) return false;
  Arg a(ix);
  const int32_t p = a.p();
  if (r == Rule::SlopeSet) {
    if (InstanceApi* in = valid(list, at(setupowners, 0, p))) in->setbd(code, value, a.at(p));
    return true;
  }
  const int32_t n = list.count();
  // A broadcast takes its index from instance 0 and uses it for every instance. It returns early,
  // so neither layers nor links are visited.
  if (*bcast.at(p) != 0) {
    const int32_t idx = p + proff(list, 0, p);
    for (int32_t i = 0; i < n; ++i)
      if (InstanceApi* in = list.inst(i)) in->setbd(code, value, a.at(idx));
    return true;
  }
  for (int32_t l = 0; l < layers; ++l) {
    const int32_t o = prsel(list, l, p) ? at(altowner, p) : at(owners, l, p);
    InstanceApi* in = valid(list, o);
    if (!in) continue;
    const int32_t idx = p + proff(list, o, p);
    // The old value has to be read before the write below, since only a real change starts the
    // countdown on the flagged instances.
    if (code == dbl::kCtlNormFirst && in->getbd(dbl::kCtlNorm, a.at(idx)) != value && list.anyflag()) {
      for (int32_t i = 0; i < n; ++i)
        if (list.busflag(i))
          if (InstanceApi* b = list.inst(i)) b->setbv(prcscode::cmd::kMixCountdown, nullptr);
    }
    in->setbd(code, value, a.at(idx));
  }
  // A linked parameter is followed only while its own layer-0 owner refuses it and it has an
  // alternative. Its layers from 1 up then receive the value; layer 0 is left out.
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t q = *links.at(p)->at(k);
    if (q < 0 || !prsel(list, 0, q)) continue;
    for (int32_t l = 1; l < layers; ++l) {
      const int32_t t = at(owners, l, q);
      if (InstanceApi* in = valid(list, t)) in->setbd(code, value, a.at(q + proff(list, t, q)));
    }
  }
  return true;
}

std::optional<int> CorePtbl::getbi(const MhstList& list, int32_t code, CoreCidx* ix) const {
  if (rule(Sw::GetI, code) != Rule::SlotGet) return std::nullopt;
  const int32_t n = list.count();
  // Must come before the clamp, which would turn an empty list into index -1. With four instances,
  // owner -1 becomes 0 and owner 7 becomes 3.
  if (n <= 0) return 0;
  Arg a(ix);
  int32_t o = at(setupowners, 0, a.p());
  o = o < 0 ? 0 : (o >= n ? n - 1 : o);
  InstanceApi* in = list.inst(o);
  return in ? in->getbi(code, a.at(a.p())) : 0;
}

bool CorePtbl::setbi(const MhstList& list, int32_t code, int value, CoreCidx* ix) const {
  if (rule(Sw::SetI, code) != Rule::KeyItemSet) return false;
  Arg a(ix);
  // The value itself is the set-up item that selects the owners, while the caller's index passes
  // through unchanged. Value 12 with a set-up offset of 3 arrives as 15.
  for (int32_t l = 0; l < setuplayers; ++l)
    if (InstanceApi* in = valid(list, at(setupowners, l, value)))
      in->setbi(code, value + at(setupoffset, value), a.at(a.p()));
  return true;
}

std::optional<bool> CorePtbl::getbb(const MhstList& list, int32_t code, CoreCidx* ix) const {
  if (rule(Sw::GetB, code) != Rule::PresetMemberGet) return std::nullopt;
  Arg a(ix);
  const int32_t p = a.p();
  InstanceApi* in = valid(list, at(setupowners, 0, p));
  return in ? in->getbb(code, a.at(p + at(setupoffset, p))) : false;
}

std::optional<int16_t> CorePtbl::getbh(const MhstList& list, int32_t code, CoreCidx* ix) const {
  if (rule(Sw::GetH, code) != Rule::ParamCellGet) return std::nullopt;
  Arg a(ix);
  const int32_t p = a.p();
  // A group owner replaces the request: another code is read, at the group's mix control. If that
  // owner is outside the list the answer is 0, without trying the parameter's own owner.
  if (at(groupowner, p) >= 0) {
    InstanceApi* in = valid(list, at(groupowner, p));
    return in ? in->getbh(prcscode::i16::kCtlTable3, a.at(at(groupmix, p))) : int16_t{0};
  }
  int32_t o = prins(list, 0, p, true);
  if (o < 0) o = 0;
  InstanceApi* in = valid(list, o);
  return in ? in->getbh(code, a.at(p + proff(list, o, p))) : int16_t{0};
}

std::optional<CoreStrg> CorePtbl::getbs(const MhstList& list, int32_t code, CoreCidx* ix) const {
  if (rule(Sw::GetS, code) != Rule::TextGet) return std::nullopt;
  Arg a(ix);
  const int32_t p = a.p();
  // The highest layer that names an owner decides, even when that owner is outside the list; the
  // answer is then an empty text, not a lower layer's.
  for (int32_t l = layers - 1; l >= 0; --l) {
    const int32_t o = at(owners, l, p);
    if (o < 0) continue;
    InstanceApi* in = valid(list, o);
    if (!in) return CoreStrg("");
    return in->getbs(code, a.at(p + proff(list, o, p)));
  }
  InstanceApi* in = valid(list, 0);
  if (!in) return CoreStrg("");
  return in->getbs(code, a.at(p + at(offset, p)));
}

bool CorePtbl::setbs(const MhstList& list, int32_t code, const CoreStrg& text, CoreCidx* ix) const {
  if (rule(Sw::SetS, code) != Rule::TextSet) return false;
  Arg a(ix);
  const int32_t p = a.p();
  // The posted value carries a number: each receiver gets the caller's
  // number plus the offset, added once (also when it goes to every
  // instance).
  const bool num = code == txt::kPostedValue;
  // Computed afresh from the caller's text for each receiver: "12" with an offset of 5 gives "17"
  // every time. Text that does not start with a number counts as 0.
  auto textfor = [&]() {
    return num ? decimal(std::strtol(text.text(), nullptr, 10) + at(setupoffset, p)) : CoreStrg(text.text());
  };
  if (*setupbcast.at(p) != 0) {
    for (int32_t i = 0; i < list.count(); ++i)
      if (InstanceApi* in = list.inst(i)) in->setbs(code, textfor(), a.at(p));
    return true;
  }
  for (int32_t l = 0; l < setuplayers; ++l)
    if (InstanceApi* in = valid(list, at(setupowners, l, p))) in->setbs(code, textfor(), a.at(p));
  return true;
}

bool CorePtbl::getab(const MhstList& list, int32_t code, CoreFtab<bool>& table) const {
  if (rule(Sw::GetA, code) != Rule::ChangedFlags) return false;
  // The shortest array sets the limit. An entry whose request flag is 0 keeps its old value, and
  // one beyond the end of the request array counts as requested.
  for (uint32_t i = 0; i < table.count && i < table.vec1.size() && i < table.vals.size(); ++i) {
    if (i < table.req.size() && table.req[i] == 0) continue;
    const int32_t p = table.vec1[i];
    const int32_t o = prins(list, 0, p, false);
    if (o < 0) break;
    InstanceApi* in = list.inst(o);
    // Both values in one call, at the control the owner's slot names.
    CoreCidx ix{p + proff(list, o, p), 0};
    double cur, shared;
    in->ctlpair(&ix, cur, shared);
    table.vals[i] = cur != shared;
  }
  return true;
}
