#pragma once
// CoreTfun: a program's background job thread for its time-stretch job. The
// program loader posts the job (postj) or clears it (clrjb); the vector loader
// binds it to its target vector's node (bind); the control step fires it
// whenever the job's control value changes (fire), never waiting: a job that
// still runs makes the firing wait for a later control block. The thread
// then runs the selected algorithm's callback on the job block and gives the
// done lock back.
//
// The done lock serialises posting, binding, firing and the callback. Posting,
// clearing, binding and firing run on the program's threads one at a time
// (the loader never runs concurrently with the control step); the job thread
// touches only the job block and the selected entry, and only between a
// firing and its release of the done lock.
#include <cstdint>

#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/program/CoreTstr.h"
#include "engine/runtime/CoreEvnt.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/program/CoreNode.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreThmb.h"

class CoreTfun {
 public:
  // Last value after construction and after every post, so that the first
  // control value after a post always differs.
  static constexpr double kUnset = 10000000.0;

  // CoreTfun: the job thread of a program's job `name`: control "<name>_A"
  // (a modulated variable of range -1..1 on `sources`), the algorithm
  // registry, a new job event and done lock. The thread is not started.
  CoreTfun(CoreStrg name, CoreHndl<CoreTstr> algorithms, CoreHndl<CoreMsrc> sources);
  // ~CoreTfun: asks the thread to end and joins it.
  ~CoreTfun();
  CoreTfun(const CoreTfun&) = delete;
  CoreTfun& operator=(const CoreTfun&) = delete;

  // postj (post job): under the done lock defines the job: control bound to
  // source text `a` (range -1..1), the last registry entry named `fun` (entry 0
  // when none is), target index `target` - 1, bounds low, mid and high, no
  // result node yet (unbound). Then starts the thread on the first post.
  void postj(const CoreStrg& a, const CoreStrg& fun, int32_t target, double low, double mid, double high);
  // clrjb (clear job): under the done lock clears the defined and bound flags
  // and drops the result node; a job already fired still runs once.
  void clrjb();
  // bindable: a job is defined and its target index lies in 0 .. count - 1,
  // count being the program's number of vectors.
  bool bindable(int32_t count) const noexcept { return defined_ && target_ >= 0 && target_ < count; }
  // bind: under the done lock shares the target vector's node as the job's
  // result node and arms the job. False, changing nothing, when no job is
  // defined.
  bool bind(const CoreHndl<CoreNode>& node);
  // fire: the control step's call, once per control block: when the job is
  // armed, its thread runs and the control value differs from the last fired
  // one, tries the done lock without waiting; on success records the value,
  // sets the job value to (v + 1) / 2 and wakes the thread. Allocates nothing.
  void fire() noexcept;

  // run: the thread body: waits for the job event in 1 ms polls and runs the
  // selected callback for every firing, until asked to quit.
  void run();

  bool defined() const noexcept { return defined_ != 0; }
  bool bound() const noexcept { return bound_ != 0; }
  // started: the thread was started and runs.
  bool started() const noexcept { return started_ != 0; }
  int32_t target() const noexcept { return target_; }
  const CoreStrg& ctlname() const noexcept { return ctlname_; }
  const CoreStrg& algname() const noexcept { return algname_; }
  double last() const noexcept { return last_; }
  const CoreHndl<CoreMvar>& control() const noexcept { return control_; }
  const CoreHndl<CoreTstr::Entry>& selected() const noexcept { return selected_; }
  // job: the job block (read it only while no job runs).
  const CoreTstr::Job& job() const noexcept { return job_; }

 private:
  uint8_t defined_ = 0;
  uint8_t bound_ = 0;
  uint8_t started_ = 0;
  int32_t target_ = -1;
  CoreHndl<CoreMvar> control_;
  CoreHndl<CoreTstr> algorithms_;
  CoreHndl<CoreMsrc> sources_;
  CoreHndl<CoreTstr::Entry> selected_;
  CoreTstr::Job job_;
  CoreStrg ctlname_;
  CoreStrg algname_;
  double last_ = kUnset;
  CoreHndl<CoreEvnt> event_;
  CoreHndl<CoreSema> done_;
  CoreThmb thread_{[this] { run(); }};  // last: joined before the members above go
};
