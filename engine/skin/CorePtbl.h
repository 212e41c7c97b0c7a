#pragma once
// CorePtbl: parameter routing across instances. Per host parameter p the
// tables say which instance owns p in each layer, at which index the owner
// sees it, whether it goes to every instance, and which parameters are linked
// to it. The routed switches (per-parameter codes addressed to all instances)
// are listed as data: a row per switch and code names the rule that routes
// it. A lookup outside a table yields that table's default element; an owner
// counts only when it is 0 or more and below the instance count. Every rule
// restores the caller's argument index before it returns.
//
// The tables are filled once and then only read; the engine replaces a
// table set as a whole through its counted handle.
#include <cstdint>
#include <optional>

#include "engine/core/CoreCidx.h"
#include "engine/core/CoreFtab.h"
#include "engine/skin/MhstList.h"
#include "engine/runtime/CoreDvec.h"
#include "engine/runtime/CoreStrg.h"

class CorePtbl {
 public:
  using Tab = CoreDvec<int16_t>;
  using Layers = CoreDvec<Tab>;

  // Typed switches a routed code arrives on.
  enum class Sw : uint8_t { GetD, SetD, GetI, SetI, GetB, GetH, GetS, SetS, GetA };
  // Rules a switch row names.
  enum class Rule : uint8_t {
    None,
    DoubleGet,   // owner (or alternative owner) asked, alternative answer echoed as 292
    DoubleSet,   // broadcast, or every layer's owner, then the links
    MeterGet,         // double 219: the layer-0 meter owner (fallbacks for 2, 3 and the rest)
    LevelGet,         // double 263: the largest level over the meter layers
    SlopeGet,         // double 568: the set-up item's layer-0 owner
    SlopeSet,         // double 568 set: the same owner
    SlotGet,          // int 67: the set-up item's layer-0 owner, clamped to the list
    KeyItemSet,       // int 287 set: every layer's owner of the value, value + its offset
    PresetMemberGet,  // bool 289 and 290: the set-up item's owner at p + its offset
    ParamCellGet,     // 16-bit 314: the group owner's control table value, else p's owner
    TextGet,
    TextSet,
    ChangedFlags,     // flag array 397: each control's owner answers its flag
  };
  struct Row {
    Sw sw;
    int32_t code;
    Rule rule;
  };

  Tab altowner;
  Tab offset;
  Tab altoffset;
  Tab fourth;  // kept for the skin's use; not read here
  Tab fixedowner;
  Tab groupowner;  // a slider's GROUPROUTING instance (16-bit get 314), -1 none
  Tab groupmix;    // its GROUPMIX control there
  CoreDvec<uint8_t> bcast;
  Tab setupoffset;  // a set-up item's ROUTINGDISPLACEMENT (int set 287, text set 224)
  CoreDvec<uint8_t> setupbcast;  // a set-up item's BROADCAST: text sets 223 and 224 go to every instance
  Layers links;
  Layers meterowners;  // per routing layer, a meter's owner (double gets 219 and 263)
  Tab meterevf;        // a meter's EVF index (the sub of double get 263)
  int32_t meterlayers = 0;
  Layers setupowners;  // per routing layer, a set-up item's owner (codes 67, 287, 289, 568, 223)
  int32_t setuplayers = 0;
  Layers owners;
  int32_t layers = 0;

  // rule: the rule of a switch and code; None when the code is not routed.
  static Rule rule(Sw sw, int32_t code) noexcept;

  // prsel: layer 0 only: p has an alternative owner and its layer-0 owner
  // refuses p (bool 192 false at p + offset).
  bool prsel(const MhstList& list, int32_t layer, int32_t p) const;
  // proff: the offset instance i sees p at (altoffset when i refuses p + offset).
  int16_t proff(const MhstList& list, int32_t i, int32_t p) const;
  // prins: owner of p in `layer` (the fixed owner first when `fixed`), -1 none.
  int32_t prins(const MhstList& list, int32_t layer, int32_t p, bool fixed) const;

  // Routed switches: empty (or false) when the code is not routed, so that
  // the caller handles it. A missing call index reads as parameter 0.
  std::optional<double> getbd(const MhstList& list, int32_t code, CoreCidx* ix) const;
  bool setbd(const MhstList& list, int32_t code, double value, CoreCidx* ix) const;
  std::optional<int> getbi(const MhstList& list, int32_t code, CoreCidx* ix) const;
  bool setbi(const MhstList& list, int32_t code, int value, CoreCidx* ix) const;
  std::optional<bool> getbb(const MhstList& list, int32_t code, CoreCidx* ix) const;
  std::optional<int16_t> getbh(const MhstList& list, int32_t code, CoreCidx* ix) const;
  std::optional<CoreStrg> getbs(const MhstList& list, int32_t code, CoreCidx* ix) const;
  bool setbs(const MhstList& list, int32_t code, const CoreStrg& text, CoreCidx* ix) const;
  bool getab(const MhstList& list, int32_t code, CoreFtab<bool>& table) const;

 private:
  static int16_t at(const Tab& t, int32_t i) noexcept { return *t.at(i); }
  static int16_t at(const Layers& t, int32_t layer, int32_t i) noexcept { return *t.at(layer)->at(i); }
  static InstanceApi* valid(const MhstList& list, int32_t o) noexcept {
    return o >= 0 && o < list.count() ? list.inst(o) : nullptr;
  }
};
