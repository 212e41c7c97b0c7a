#pragma once
// CoreMdef: definition of one named processor: its names and the callbacks
// through which a module instance runs it. The processor registry builds one
// per processor when a program is made; module instances hold them by
// CoreHndl<CoreMdef>. Filled once by the constructor, never changed.
//
// The state block and the channel block belong to the module instance and
// the processor; they travel here as untyped pointers.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

class CoreMdef {
 public:
  // init: prepares the state; returns the latency in samples, negative when
  // the processor cannot run with that state (the instance stays unprepared).
  using Init = std::int32_t (*)(void* state);
  // release: undoes init.
  using Release = void (*)(void* state, const CoreMdef* def);
  // update: control-rate update after the parameters were re-read; `changed`
  // tells whether any of them changed. Called with amount 0.5. The amount
  // and the flag are extra arguments processors must not rely on: an update
  // recomputes from all parameters.
  using Update = void (*)(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  // meter: true when new meter values wait in the state block.
  using Meter = bool (*)(void* state, const CoreMdef* def);
  // process: processes `frames` frames of the channel block in place.
  using Process = void (*)(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
  // preupd: extension called before update when hasext is set; `value` is
  // an extra argument processors must not rely on.
  using Preupd = void (*)(void* state, std::uint8_t flag, const CoreMdef* def, std::int32_t value);
  // getobj: extension giving the object whose release runs before release.
  using Getobj = void* (*)(void* state);

  CoreStrg name;     // processor name, by which instances select it
  CoreStrg aname;    // second name, mostly equal to name
  std::uint8_t hasext;  // preupd and getobj are present
  Init init;
  Release release;
  Update update;
  Meter meter;
  Process process;
  Preupd preupd;
  Getobj getobj;

  // CoreMdef: fills the record; names as for CoreNent (taken only when they
  // are constructed strings, otherwise empty). The argument strings are
  // consumed. The registry passes 0 for the last three.
  CoreMdef(CoreStrg nm, CoreStrg anm, Init in, Release rel, Update upd, Meter met, Process proc,
           std::uint8_t ext = 0, Preupd pre = nullptr, Getobj get = nullptr)
      : name(""), aname(""), hasext(ext), init(in), release(rel), update(upd), meter(met), process(proc),
        preupd(pre), getobj(get) {
    name = nm;
    aname = anm;
  }
  CoreMdef(const CoreMdef&) = delete;
  CoreMdef& operator=(const CoreMdef&) = delete;
};
