#pragma once
// CorePmap: the skin's host parameter map: when enabled, host slot n is
// the forward table's target of n and engine control j reports to the
// reverse table's target of j; when disabled, slot and control are the same
// number. A lookup outside a table answers that table's default entry.
// The skin model fills the map before it is shared; afterwards it is read
// only.
#include <cstdint>

#include "engine/skin/CorePmen.h"
#include "engine/runtime/CoreDvec.h"
#include "engine/runtime/CoreList.h"

class CorePmap {
 public:
  CorePmap() = default;
  CorePmap(const CorePmap&) = delete;
  CorePmap& operator=(const CorePmap&) = delete;

  bool enabled() const noexcept { return enabled_ != 0; }
  void enable(bool on) noexcept { enabled_ = on ? 1 : 0; }

  // fwd / rev: the entry of host slot n / of engine control j (the default
  // entry outside the table).
  const CorePmen* fwd(int32_t n) const noexcept { return fwd_.at(n); }
  const CorePmen* rev(int32_t j) const noexcept { return rev_.at(j); }
  // ctrl: the engine control of host slot n (n itself when disabled).
  int32_t ctrl(int32_t n) const noexcept { return enabled() ? fwd(n)->target : n; }
  // slot: the host slot of engine control j (j itself when disabled).
  int32_t slot(int32_t j) const noexcept { return enabled() ? rev(j)->target : j; }

  // The tables themselves, for the skin model that fills them.
  CoreDvec<CorePmen>& fwdtab() noexcept { return fwd_; }
  CoreDvec<CorePmen>& revtab() noexcept { return rev_; }

  // addnm: appends a record of three texts to the record list (under its
  // lock).
  void addnm(const CoreStrg& a, const CoreStrg& b, const CoreStrg& c);
  // clrnm: deletes every record of the list; nmcount: records held.
  void clrnm();
  int32_t nmcount();

 private:
  struct Names {
    CoreStrg a, b, c;
  };

  uint8_t enabled_ = 0;
  CoreList<Names> names_;  // locked by the list itself
  CoreDvec<CorePmen> fwd_;
  CoreDvec<CorePmen> rev_;
};
