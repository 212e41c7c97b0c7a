#pragma once
// CoreStte: table of state transitions keyed by (current state, event name).
// The owner fills it with add before the first lookup; trans then answers the
// next state under the table's lock and writes every lookup to the log.
#include <cstdint>

#include "engine/runtime/CoreArry.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

class CoreStte {
 public:
  CoreStte() = default;
  ~CoreStte();
  CoreStte(const CoreStte&) = delete;
  CoreStte& operator=(const CoreStte&) = delete;

  // add: appends the transition from state `from` (negative: any state) on
  // event `event` to state `to`. Not locked: must not overlap lookups.
  void add(int32_t from, CoreStrg event, int32_t to);
  // trans: the state that event `event` leads to from state `state`: the first
  // record, in the order added, whose from state is `state` or any state and
  // whose event equals `event`; `state` itself when none matches. Sets the
  // changed flag when the result differs from `state`, clears it otherwise,
  // and logs "CoreStte: <state> -> <result>(<event>)" at depth 7, level 3.
  int32_t trans(int32_t state, CoreStrg event);
  // changed: the last lookup moved to another state.
  bool changed() const noexcept { return changed_; }

 private:
  // One transition record.
  struct Tran {
    int32_t from;
    CoreStrg event;
    int32_t to;
  };

  bool changed_ = false;
  CoreArry<Tran> trans_;
  CoreSema lock_;
};
