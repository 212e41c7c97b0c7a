#pragma once
// CoreTprc: the call thread of one engine instance. The engine object arms
// the threads of all its instances, posts one job to each and then waits for
// each, so a broadcast runs on all instances at once.
//
// Hand-over, which every poster follows: `arm` takes the start lock (waiting
// for the previous job's end) and then the done lock; `post` stores the job
// and signals the job event; `wait` takes the done lock and gives it back,
// and so returns when the job has run. The thread releases the done lock and
// then the start lock after every job, also one that threw: its exception is
// kept and handed on by `wait`. When no thread could be started, `post` runs
// the job on the poster.
#include <cstdint>
#include <exception>

#include "engine/core/InstanceApi.h"
#include "engine/runtime/CoreEvnt.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreThmb.h"

// TprcCall: the call a job performs on the instance.
enum class TprcCall : int32_t {
  none = 0,    // no call: the job completes at once
  getbb = 11,  // getbb(code, ix); the answer goes into `value`
  setbb = 12,  // setbb(code, value, ix)
  setbv = 23,  // setbv(code, ix)
  setck = 24,  // setck(*chunk, length, flag), only when length > 0
};

// TprcJob: the job record: the call and the arguments it reads. The poster
// keeps the index record and the chunk alive until its wait has returned.
struct TprcJob {
  TprcCall call = TprcCall::none;
  int32_t code = 0;                 // setting code
  bool value = false;               // setbb's argument, getbb's answer
  CoreCidx* ix = nullptr;           // index record, null when none
  const CoreStrg* chunk = nullptr;  // setck's chunk text
  int32_t length = 0;               // setck's chunk length
  int32_t flag = 0;                 // setck's chunk flag
};

class CoreTprc {
 public:
  // CoreTprc: the thread of `inst` (not owned), the instance at `index` of the
  // engine's list; started at once.
  explicit CoreTprc(InstanceApi* inst, int32_t index = 0);
  // ~CoreTprc: an idle thread ends at once, a busy one after its job.
  ~CoreTprc();
  CoreTprc(const CoreTprc&) = delete;
  CoreTprc& operator=(const CoreTprc&) = delete;

  // arm: takes the start lock, then the done lock, and clears the posted flag.
  void arm() noexcept;
  // post: stores `job` and wakes the thread (or runs the job here when the
  // thread never started).
  void post(const TprcJob& job);
  // wait: returns once the posted job has run; rethrows its exception.
  void wait();
  // job: the job record; after `wait`, `value` holds getbb's answer.
  const TprcJob& job() const noexcept { return job_; }
  int32_t index() const noexcept { return index_; }
  // alive: the call thread runs (false when it could not be created: jobs
  // then run on the poster).
  bool alive() noexcept { return thread_.alive(); }

  // perform: runs one job's call on `inst` (the thread's step, shared with
  // callers that run jobs one after another on their own thread).
  static void perform(InstanceApi& inst, TprcJob& job);

 private:
  // run: the loop: waits for the job event (set by a post or the quit, never
  // woken otherwise), performs the job, releases the done lock and then the
  // start lock; ends at the quit.
  void run();
  // finish: performs the posted job, keeps its exception and releases the
  // done lock and then the start lock, whatever the job did.
  void finish() noexcept;

  InstanceApi* inst_;
  int32_t index_;
  CoreSema start_;
  CoreSema done_;
  CoreHndl<CoreEvnt> event_;
  bool posted_ = false;  // the poster's own flag; the thread never reads it
  TprcJob job_;
  std::exception_ptr error_;
  CoreThmb thread_{[this] { run(); }};  // last: joined before the members above go
};
