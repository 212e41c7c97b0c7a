#pragma once
// CoreTstr: a program's registry of time-stretch algorithms, in registration
// order. An algorithm is a named entry with a callback that a program's
// background job thread runs on a job block: a job value in 0..1, the low,
// middle and high bounds of the stretch amount, and the node the amount
// applies to. Entries are shared by CoreHndl<Entry>; the registry is filled
// while a program is built and only read afterwards. A new registry holds
// one entry, "timestretch" (tsrun).
#include <cstdint>
#include <vector>

#include "engine/runtime/CoreHndl.h"
#include "engine/program/CoreNode.h"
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

  // CoreTstr: the registry with its one entry "timestretch" (both names),
  // whose callback is tsrun.
  CoreTstr();
  CoreTstr(const CoreTstr&) = delete;
  CoreTstr& operator=(const CoreTstr&) = delete;

  // regst: register: appends an entry with the two names and the callback.
  void regst(CoreStrg name, CoreStrg name2, Callback call) {
    entries_.push_back(CoreHndl<Entry>(new Entry{name, name2, call}));
  }
  // tsrun: the "timestretch" algorithm: maps the job value a to the ratio
  // low..mid for a <= 0.5 and mid..high above (exactly low, mid and high at
  // 0, 0.5 and 1), then, under the node's `lkset`, computes the stretched
  // vectors and, also under its `lkts`, installs them. An empty node handle
  // (a job not yet bound) does nothing.
  static void tsrun(Job* job, Entry* entry);
  // ratio: the ratio tsrun uses for job value a.
  static double ratio(double a, double low, double mid, double high) noexcept;

  // count: the number of registered entries.
  int32_t count() const noexcept { return static_cast<int32_t>(entries_.size()); }
  // entry: a handle sharing entry i; an empty handle when i is out of range.
  CoreHndl<Entry> entry(int32_t i) const {
    return i >= 0 && i < count() ? entries_[static_cast<size_t>(i)] : CoreHndl<Entry>();
  }

 private:
  std::vector<CoreHndl<Entry>> entries_;
};
