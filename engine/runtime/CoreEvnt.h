#pragma once
// CoreEvnt: a manual-reset event in a box of its own, shared by several
// objects through CoreHndl<CoreEvnt>; the last handle's release closes it.
#include <cstdint>

#include "engine/platform/Event.h"

class CoreEvnt {
 public:
  // CoreEvnt: a new event, not signalled.
  CoreEvnt() = default;
  CoreEvnt(const CoreEvnt&) = delete;
  CoreEvnt& operator=(const CoreEvnt&) = delete;

  // event: the event itself, for waits.
  plat::Event& event() noexcept { return ev_; }

 private:
  plat::Event ev_;
};

// evreset: resets the event.
inline void evreset(CoreEvnt& e) noexcept { e.event().reset(); }
// evset: signals the event.
inline void evset(CoreEvnt& e) noexcept { e.event().set(); }
// evtry: signals the event when its lock is free at once; false otherwise.
inline bool evtry(CoreEvnt& e) noexcept { return e.event().tryset(); }
