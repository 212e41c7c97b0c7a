#pragma once
// Stand-in: the registry and its entries; the algorithms are registered by the processor modules.
//
// CoreTstr: a program's registry of time-stretch algorithms, in registration
// order. An algorithm is a named entry with a callback that a program's
// background job thread runs on a job block: a job value in 0..1, the low,
// middle and high bounds of the stretch amount, and the node the amount
// applies to. Entries are shared by CoreHndl<Entry>; the registry is filled
// while a program is built and only read afterwards.
#include <cstdint>
#include <vector>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreNode.h"
#include "engine/runtime/CoreStrg.h"

class CoreTstr {
 public:
  // Job: the job block handed to an algorithm's callback.
  struct Job {
    double value = 0.0;       // the job value, 0..1
    double low = 0.0;         // stretch amount at value 0
    double mid = 0.0;         // stretch amount at value 0.5
    double high = 0.0;        // stretch amount at value 1
    CoreHndl<CoreNode> node;  // the node the result applies to (may be empty)
  };
  struct Entry;
  // Callback: runs the algorithm of `entry` on `job`.
  using Callback = void (*)(Job* job, Entry* entry);
  // Entry: one registered algorithm.
  struct Entry {
    CoreStrg name;             // the name a program's job selects it by
    CoreStrg name2;            // a second name
    Callback call = nullptr;   // the algorithm
  };

  CoreTstr() = default;
  CoreTstr(const CoreTstr&) = delete;
  CoreTstr& operator=(const CoreTstr&) = delete;

  // regst: register: appends an entry with the two names and the callback.
  void regst(CoreStrg name, CoreStrg name2, Callback call) {
    entries_.push_back(CoreHndl<Entry>(new Entry{name, name2, call}));
  }
  // count: the number of registered entries.
  int32_t count() const noexcept { return static_cast<int32_t>(entries_.size()); }
  // entry: a handle sharing entry i; an empty handle when i is out of range.
  CoreHndl<Entry> entry(int32_t i) const {
    return i >= 0 && i < count() ? entries_[static_cast<size_t>(i)] : CoreHndl<Entry>();
  }

 private:
  std::vector<CoreHndl<Entry>> entries_;
};
