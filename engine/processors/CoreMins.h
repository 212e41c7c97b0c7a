#pragma once
// CoreMins: module instance: one processor slot of a program. Binds a named
// processor definition to the program's modulation sources, files and audio
// path; prepares it for a rate and block size, refreshes its 32 parameters
// once per control period, publishes its four outputs to bus slots and EVF
// modules, and runs it on six work channels in fixed frames or sub-blocks.
// The audio path (procs, the direct path, ctlup, pusho) allocates nothing and
// never waits: an EVF mailbox whose lock is busy keeps its count for the
// next publication.
//
// Where preparation departs from the bare callback contract (one release
// after a failed init, a frame count below 1 run as 1, the failure log line,
// extra callback arguments processors must not rely on): see CoreMreg.h.
#include <cstdint>

#include "engine/dsp/CoreAbuf.h"
#include "engine/dsp/CoreDlym.h"
#include "engine/dsp/CoreLmod.h"
#include "engine/dsp/CoreModh.h"
#include "engine/dsp/CoreModl.h"
#include "engine/documents/CoreFsys.h"
#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/modulation/ModuleText.h"
#include "engine/processors/CoreMcur.h"
#include "engine/processors/CoreMreg.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/EvfInput.h"
#include "engine/processors/ModLoad.h"
#include "engine/runtime/CoreBarr.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

// The program's EVF modules, indexed from 0 (module number 1).
using EvfArray = CoreBarr<CoreHndl<EvfInput>>;

class CoreMins : public ModuleText {
 public:
  // CoreMins: an empty instance (state 0) with the program's registries,
  // pool, module host, EVF and XY-scope arrays and engine settings.
  CoreMins(CoreStrg name, CoreHndl<CoreMreg> reg, CoreHndl<CoreMsrc> msrc, CoreHndl<CorePool> pool,
           CoreHndl<CoreModh> host, EvfArray* evfs, uint8_t subblk, int32_t pushus, int32_t fadeus, int32_t xparam,
           int32_t holddiv, CoreStrg modfolder, CoreVect<void*>* scopes);
  ~CoreMins() override;
  CoreMins(const CoreMins&) = delete;
  CoreMins& operator=(const CoreMins&) = delete;

  // clone: a new loaded (not prepared) instance from the source's
  // construction and load values; files and documents are read again.
  static CoreHndl<CoreMins> clone(const CoreMins& src, CoreHndl<CoreFsys> fsys);

  // ldprg: load program: stores the section's values and runs setup.
  void ldprg(CoreHndl<CoreFsys> fsys, const ModLoad& values);
  // prepr: prepare for rate and block; the latency, 0 when nothing was
  // prepared (a failed preparation releases once, logs and leaves the
  // instance unloaded so the audio passes untouched).
  int32_t prepr(int32_t rate, int32_t block, CoreHndl<CoreFsys> fsys, uint8_t force);
  // ctlup: control update: one control period.
  void ctlup(double ctlval, uint8_t force, uint8_t flag, int32_t value) noexcept;
  // procs: processes count samples of left and right in place.
  void procs(double* left, double* right, int32_t count, double* scl, double* scr, uint8_t force,
             uint8_t nocount) noexcept;
  // clrdl: zeroes the delay lines (dry, latency, processor and side-chain
  // delays) with their positions kept, so a flush leaves no earlier signal
  // in them. Allocates nothing.
  void clrdl() noexcept;
  // pusho: publish outputs to bus slots and EVF modules.
  void pusho() noexcept;
  // unprp: unprepare: releases the processor when prepared; state 1.
  void unprp();
  // unlod: unload: unprepares; state 0.
  void unlod();

  // Direct path. setbk: set block (allocates the float buffer); timrs: timer
  // reset (periods to samples); prcrt: double path; prcfl: float path.
  void setbk(int32_t ctlus, int32_t frames);
  void timrs() noexcept;
  void prcrt(double* inl, double* inr, double* scl, double* scr, int32_t count) noexcept;
  void prcfl(const float* inl, const float* inr, float* outl, float* outr, int32_t count) noexcept;

  // prmtx: parameter text: the values of the parameters up to the last bound.
  // Writes nothing (the values are peeked), so a state read may run it
  // beside the blocks.
  CoreStrg prmtx() const;
  // doctx: document text of document index (under its lock).
  CoreStrg doctx(uint32_t index);
  // gtext: get text: document text for a control.
  CoreStrg gtext(int32_t index) override { return index < 0 ? CoreStrg("") : doctx(static_cast<uint32_t>(index)); }

  // Read access for the program, engine and tests.
  CoreMstb& stb() noexcept { return st_; }
  int32_t state() const noexcept { return state_; }
  bool loaded() const noexcept { return loaded_ != 0; }
  bool prepared() const noexcept { return prepared_ != 0; }
  bool ghost() const noexcept { return ghost_ != 0; }
  const CoreStrg& name() const noexcept { return name_; }
  const CoreStrg& procname() const noexcept { return pname_; }
  const CoreHndl<CoreMdef>& definition() const noexcept { return def_; }
  const CoreHndl<CoreModl>& modl() const noexcept { return module_; }
  CoreMvar& param(uint32_t i) noexcept { return **pvars_.at(i); }
  int32_t monitoring() const noexcept { return moncmd_; }

  // setrec: the program slot's current-instance record: kept for clones and
  // this instance registered in it. slotrec: that record (null when none).
  void setrec(CoreMcur* rec) noexcept;
  CoreMcur* slotrec() const noexcept { return slotrec_; }

 private:
  void setup(CoreHndl<CoreFsys> fsys);
  void dropm();
  void fail(const char* why);
  void readwave(const CoreHndl<CoreFsys>& fsys, uint32_t i, const CoreStrg& path);
  void readdoc(const CoreHndl<CoreFsys>& fsys, uint32_t i, const CoreStrg& path, const CoreHndl<CoreModl>& kept);
  void gather(double* left, double* right, int32_t count, const double* scl, const double* scr, bool sc) noexcept;
  void writeback(double* left, double* right, int32_t j, double lo, double ro) noexcept;

  // Construction values.
  CoreStrg cname_;
  CoreHndl<CoreMreg> reg_;
  CoreHndl<CoreMsrc> msrc_;
  CoreHndl<CorePool> pool_;
  CoreHndl<CoreModh> mhost_;
  EvfArray* evfs_;
  uint8_t csubblk_;
  int32_t cpushus_, cfadeus_, cxparam_, choldiv_;
  CoreStrg cmodfolder_;
  CoreVect<void*>* scopes_;
  CoreMcur* slotrec_ = nullptr;  // the slot's record, handed to clones
  // Load values.
  ModLoad load_;
  // Working members.
  CoreStrg name_, pname_, modfolder_;
  uint8_t loaded_ = 0, modebound_ = 0, evfrev_ = 0, ghost_ = 0, holding_ = 0, prepared_ = 0;
  int32_t sincepush_ = 0;
  int32_t dctlus_ = 0, dctl_ = 0, dcount_ = 0;
  int32_t pushus_ = 0, push_ = 0, pushcount_ = 0;
  int32_t lastctl_ = 0, holdcount_ = 0, holddiv_ = 0;
  int32_t state_ = 0, type_ = 0, wpos_ = 0;
  CoreHndl<CoreAbuf> workb_, outb_, directb_;
  CoreHndl<CoreDlym> drydly_, typedly_, stdly_, scdly_;
  CoreVect<CoreHndl<CoreMvar>> pvars_;
  CoreHndl<CoreMvar> modevar_;
  CoreHndl<CoreMslt> oslots_[4];
  CoreVect<EvfInput*> evfl_[4];
  CoreVect<int32_t> evfdue_[4];  // counts a busy mailbox refused, per module
  double lastp_[32];
  double lasto_[4];
  CoreHndl<CoreModl> module_;
  CoreHndl<CoreMdef> def_;
  CoreHndl<CoreLmod> lmod_;
  double modeval_ = 0.0, lastmode_ = 1e7;
  int32_t moncmd_ = 0;
  CoreMcur* regrec_ = nullptr;  // the record this instance may be registered in
  CoreMstb st_;
};
