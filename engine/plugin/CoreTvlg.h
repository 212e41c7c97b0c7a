#pragma once
// CoreTvlg: the VST 2.4 effect of the engine library, one per plug-in
// instance. It owns what one instance needs: the plug-in context with its
// engine object, display interface and skin model, the controller, the host
// chunk holder, the optional recorder, the parameter map, the popup records
// and the speaker arrangements it reports.
//
// Open builds all of that (a failure leaves the effect disabled, reported as
// "Fatal error" with the unique id "XXXX"); close takes it down again. While
// disabled every host call answers at once with its neutral result.
//
// Audio blocks never take a lock of the effect: a block counts itself in
// while it runs, and close first marks the effect disabled and then waits
// until no block is inside before it releases the engine.
//
// Program selections, state restores and sample-rate changes load on the
// effect's request queue (HostQueue), not on the host's thread: the last
// request wins, the program the host reads back is the one playing (a host
// choosing again the program it chose last, before that one has loaded,
// queues nothing: it would load the program twice), and a
// latency that changed when a request took over is reported to the host
// (initial delay and an I/O change) from the queue's thread. No host call
// waits for a queued request: a suspend or resume meanwhile runs on the
// queue behind it, a state read answers the state asked for, program names
// come from the names read at open, and a host parameter written after a
// request is written again once the request has loaded (the later one wins
// whatever finishes first). A state restore
// runs at the host's rate whatever rate it was saved at; the host's call
// returns once a quick look (the chunk holder's `restorable`) found nothing
// that makes it fail, and one that still fails on the queue puts back what
// played before.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/core/CoreFtab.h"
#include "engine/plugin/CoreCapi.h"
#include "engine/plugin/CoreChnk.h"
#include "engine/plugin/CtrlBase.h"
#include "engine/plugin/CoreDiro.h"
#include "engine/plugin/CoreDgrd.h"
#include "engine/plugin/CoreEngn.h"
#include "engine/plugin/CoreEnln.h"
#include "engine/plugin/CoreEvtq.h"
#include "engine/plugin/CorePctx.h"
#include "engine/skin/CorePmap.h"
#include "engine/plugin/CorePmtb.h"
#include "engine/plugin/CorePpwr.h"
#include "engine/plugin/CoreSrec.h"
#include "engine/plugin/CtrlFace.h"
#include "engine/plugin/HostQueue.h"
#include "engine/plugin/PctxMake.h"
#include "engine/plugin/VstEffect.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/LockRank.h"
#include "engine/runtime/CoreStrg.h"

class CoreTvlg : public VstEffect, public CorePpwr, public CtrlFace {
 public:
  // Host constructor: the host's callback.
  explicit CoreTvlg(audioMasterCallback host);
  // Handle constructor: made behind a handle of the exported family, with
  // the family's own host callback.
  explicit CoreTvlg(CoreCapi* handle);
  // CoreTvlg: either of the above with the host callback given, the handle
  // (or null), the makers the plug-in context builds its engine and skin
  // with (the real ones when empty) and the controller flag its opens use
  // (1: the controller's thread is not started, for callers that run its
  // passes themselves).
  CoreTvlg(audioMasterCallback host, CoreCapi* handle, PctxMake make, uint8_t ctrlflag = 0);
  ~CoreTvlg() override;

  // The host callback of an effect made behind a handle: it answers the
  // version (2400) and 0 to everything else.
  static VstIntPtr hstcb(AEffect* effect, int op, int index, VstIntPtr value, void* ptr, float opt);

  // ---- lifecycle ----
  void open() override;
  void close() override;
  // openr: the open routine (handle or null, name, mode 0 Master / 1 Slave,
  // controller flag 1 = controller thread not started).
  void openr(CoreCapi* handle, CoreStrg name, uint8_t mode, uint8_t ctrlflag);
  // closer: the close routine.
  void closer();
  // bndhd: re-opens the effect on a handle and gives the handle the engine.
  void bndhd(CoreCapi* handle, uint8_t ctrlflag);

  // ---- audio and transport ----
  void suspend() override;
  void resume() override;
  // hostTurn: an I/O change the request queue's thread left pending reaches
  // the host now, on its own thread.
  void hostTurn() override;
  // dtrmv: the resume body (also run by open with fromResume false); on the
  // request queue's thread (`queued`) it never waits for the open/close
  // lock, which a close holds while it waits for the queue.
  void dtrmv(bool fromResume, bool queued = false);
  void setSampleRate(float rate) override;
  void setBlockSize(int32_t n) override;
  void setBlockSizeAndSampleRate(int32_t n, float rate) override;
  int32_t getBlockSize() override;
  void process(float** in, float** out, int32_t frames) override;
  void processReplacing(float** in, float** out, int32_t frames) override;
  void processDoubleReplacing(double** in, double** out, int32_t frames) override;
  bool setSpeakerArrangement(VstSpeakerArrangement* in, VstSpeakerArrangement* out) override;
  bool getSpeakerArrangement(VstSpeakerArrangement** in, VstSpeakerArrangement** out) override;
  int32_t getNumMidiInputChannels() override { return 1; }
  int32_t processEvents(VstEvents* events) override;
  int32_t getGetTailSize() override;
  int32_t canDo(char* text) override;

  // ---- parameters, programs, chunks, names ----
  void setParameter(int32_t index, float value) override;
  float getParameter(int32_t index) override;
  void getParameterName(int32_t index, char* text) override;
  void getParameterDisplay(int32_t index, char* text) override;
  void getParameterLabel(int32_t index, char* text) override;
  // canParameterBeAutomated: a slot below the parameter count that maps a
  // control (every such slot while the skin's map is disabled; a reserved
  // slot maps none).
  bool canParameterBeAutomated(int32_t index) override;
  void setProgram(int32_t p) override;
  // getProgram: the host program playing (a request still queued is not).
  int32_t getProgram() override { return playing_.load(std::memory_order_acquire); }
  void getProgramName(char* name) override;
  bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
  int32_t getChunk(void** data, bool preset) override;
  int32_t setChunk(void* data, int32_t size, bool preset) override;
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  int32_t getVendorVersion() override { return 1200; }
  int32_t getPlugCategory() override { return vst::kCategoryEffect; }

  void fault(const char* where) noexcept override;

  // ---- vendor-specific requests and editor messages ----
  // vendorSpecific: the wrappers' private requests (indices 0..10) and the
  // queued-requests query (vsQueued).
  VstIntPtr vendorSpecific(int32_t index, VstIntPtr value, void* ptr, float opt) override;
  // Editor message values: read and written under the value lock, since
  // the controller and the display call these beside the editor's reads.
  int32_t getmv(int32_t id, int32_t flag, int32_t reserved, void* out, int32_t cap) override;
  // setms: as the interface's, except the index-value request (100107),
  // served outside the interface lock: it takes the controller's tick lock,
  // which a controller pass holds while it sends through the interface, so
  // the tick lock is always the first of the two.
  int32_t setms(int32_t id, int32_t flag, int32_t reserved, const void* data, int32_t size) override;
  int32_t setmv(int32_t id, int32_t flag, int32_t reserved, const void* data, int32_t size) override;
  int32_t getmz(int32_t id, int32_t flag, int32_t reserved, int32_t* size, uint8_t* scratch) override;
  void autom(int32_t slot, float value) override;
  void gestr(int32_t slot, bool begin) override;
  double getsr() override;

  // ---- the controller's view ----
  void rfprm() override;
  double hostsr() override;
  int32_t hostbs() override;
  CorePpwr* msgs() override { return this; }

  // ---- state, for the vendor protocol, the exported family and tests ----
  bool disabled() const noexcept { return disabled_.load(std::memory_order_acquire) != 0; }
  bool opened() const noexcept { return opened_ != 0; }
  int32_t latency() const noexcept { return latency_.load(std::memory_order_acquire); }
  // settle: waits until the queued requests have run (they have taken
  // over when it returns).
  void settle();
  int32_t bank() const noexcept { return bank_; }
  int32_t maxIn() const noexcept { return maxin_; }
  int32_t maxOut() const noexcept { return maxout_; }
  int32_t activeIn() const noexcept { return actin_.load(std::memory_order_relaxed); }
  int32_t activeOut() const noexcept { return actout_; }
  int32_t pendingRate() const noexcept { return pendrate_; }
  int32_t appliedRate() const noexcept { return apprate_; }
  bool reloadPending() const noexcept { return reload_ != 0; }
  bool flexible() const noexcept { return flex_ != 0; }
  int32_t stateMode() const noexcept { return statemode_; }
  const CoreStrg& plugName() const noexcept { return name_; }
  const CoreHndl<CoreEngn>& engine() const noexcept { return engine_; }
  const CoreHndl<CoreEnln>& link() const noexcept { return link_; }
  const CoreHndl<CorePctx>& pctx() const noexcept { return pctx_; }
  const CoreHndl<CtrlBase>& ctrl() const noexcept { return ctrl_; }
  const CoreHndl<CoreSrec>& recorder() const noexcept { return rec_; }
  const CoreHndl<CoreChnk>& chunks() const noexcept { return chnk_; }
  int32_t popups() const noexcept { return popn_; }
  // setTempo: the vendor protocol's tempo override (on with a tempo, off).
  void setTempo(bool on, double tempo) noexcept;

  // ---- direct processors (numbered by their position in the list) ----
  // newdirp: appends a processor of `type` (0 one module, 1 a module range,
  // 2 an envelope follower; any other type an entry without one) and
  // returns its number.
  int32_t newdirp(int32_t type);
  // dirp: the processor numbered `n` (a counted copy taken under the list
  // lock); none outside the list or for an entry without one.
  std::optional<CoreHndl<CoreDiro>> dirp(int32_t n);
  // dirclr: releases every processor and empties the list.
  void dirclr();

  // uniqueId: the unique id made of the first four characters of `text`
  // (zero bytes past its end), the first in the highest byte.
  static int32_t uniqueId(const char* text) noexcept;

 private:
  // Inside: counts an audio block (or host parameter call) in while it
  // touches the engine; `ok` is false when the effect is disabled.
  class Inside;

  template <class T>
  void block(T** in, T** out, int32_t frames, bool replacing, bool dbl);
  // landed: waits (at most a minute, and never once the effect closes)
  // until the requested program or state has landed: no request queued or
  // running and the engine booted. Only an offline host's block waits.
  void landed();
  void setpop(int32_t n);
  const CorePmen* own(int32_t slot) const noexcept;
  int32_t mapped(int32_t slot) const noexcept;
  bool reserved(const CorePmen* e) const;
  void nameNoExt(char* dst, vst::TextKind kind) const;
  void failed();
  // Request bodies, on the queue's thread.
  void take(const HostQueue::Request& r);
  void takerate(int32_t hz);
  // takemains: a suspend (false) or resume (true) the queue held back.
  void takemains(bool resume);
  // takeblock: gives the engine the host block size `n` (the queue's, or the
  // host's call with nothing queued).
  void takeblock(int32_t n);
  // restore: restores `data`, then writes again the host parameters written
  // after the request stamped `stamp`.
  void restore(const void* data, int32_t size, uint64_t stamp);
  // apply: restores `data`; when the program it names fails to load (the
  // engine fell back to its start program) the state saved just before is
  // restored again, so the program playing stays. False when it failed.
  bool apply(const void* data, int32_t size, uint64_t stamp);
  // write: host parameter `index` set to `value`; a host write (`host`) is
  // stamped among the requests, the effect's own report of an engine value
  // is not.
  void write(int32_t index, float value, bool host);
  // post: stamps `r` among the host's parameter writes and queues it; a
  // selection of the program the newest request selects, while that request
  // still waits or loads, is not queued again.
  void post(HostQueue::Request r);
  // took: the request stamped `stamp` has run: the effect names program
  // `now` (-1: the one named stays), and a later selection of the program
  // that request selected loads it again.
  void took(uint64_t stamp, int32_t now);
  // rewrite: the host parameters written after `stamp`, written again.
  void rewrite(uint64_t stamp);
  // readnames: the program names, read from the engine.
  void readnames();
  // runmains: the resume body, or the suspend command; `queued` on the
  // request queue's thread.
  void runmains(bool resume, bool queued);
  // named: the host program whose name the engine's current program has; 0
  // when none has.
  int32_t named();
  // report: a latency that differs from the one the host was told becomes
  // the initial delay, and the host hears of the change at its next call
  // (report runs on the request queue's thread).
  void report();

  CoreStrg name_;
  CoreStrg reopen_;
  std::atomic<int32_t> latency_{0};
  // An I/O change for the host, told at its next call on its own thread.
  std::atomic<bool> iopend_{false};
  // Serialises the latency updates of resume and of the request queue's
  // thread (both write the host's initial delay); never taken on the audio
  // thread.
  std::mutex latmx_;
  std::atomic<int32_t> playing_{0};
  int32_t bank_ = 0;
  int32_t maxin_ = 2, maxout_ = 2;
  int32_t hostin_ = 0, hostout_ = 0;
  std::atomic<int32_t> actin_{0};
  int32_t actout_ = 0;
  int32_t pendrate_ = 0, apprate_ = 0;
  // The host rate last handed to the request queue (0: none yet); under the
  // open/close lock.
  int32_t queuedrate_ = 0;
  uint8_t iochg_ = 0;
  std::atomic<uint8_t> disabled_{1};
  uint8_t reload_ = 0;
  uint8_t opened_ = 0;
  uint8_t single_ = 0;
  uint8_t recon_ = 0;
  std::atomic<uint8_t> tempoOn_{0};
  std::atomic<double> tempo_{0.0};
  uint8_t flex_ = 0;
  std::atomic<uint8_t> suspended_{0};  // also read by the request queue
  int32_t params_ = 128;
  CoreHndl<CoreEngn> engine_;
  CoreHndl<CoreEnln> link_;
  CoreHndl<CoreEvtq> queue_;
  CoreSema oclock_{LockRank::effectOpen};
  CoreSema autolock_;
  CoreSema chunklock_{LockRank::effectState};
  CoreHndl<CorePctx> pctx_;
  CoreHndl<CtrlBase> ctrl_;
  int32_t statemode_ = 0;
  CoreHndl<CoreSrec> rec_;
  CoreHndl<CoreChnk> chnk_;
  uint8_t mouse_[12] = {};
  uint8_t ctrlblk_[2640] = {};
  CoreDgrd grid_;
  uint8_t dflag_ = 0;
  VstSpeakerArrangement* arrin_ = nullptr;
  VstSpeakerArrangement* arrout_ = nullptr;
  std::unique_ptr<CorePmtb[]> popm_;
  int32_t popn_ = 0;
  uint8_t ixreq_[8] = {};
  CoreHndl<CorePmap> pmap_;
  CoreFtab<bool> fta_;
  CoreFtab<bool> ftb_;
  PctxMake make_;
  uint8_t ctrlflag_ = 0;
  std::atomic<int32_t> inside_{0};
  std::atomic<bool> faulted_{false};
  // Guards the editor message values (mouse, controller block, display
  // flag and cells, popups, index-value request).
  CoreSema vallock_;
  int32_t setprm(int32_t n, const uint8_t* rec);
  void getprm(int32_t n, uint8_t* rec);
  // msgsize: the size of message `id`'s value (-1: no such message); the
  // value lock is held.
  int32_t msgsize(int32_t id, bool open) const;
  CoreSema dirlock_;
  std::vector<CoreHndl<CoreDiro>> dirs_;
  std::unique_ptr<HostQueue> hq_;
  // The host's parameter writes, stamped from the counter that also stamps
  // the requests: a request replays the writes stamped after it. Guards the
  // table and orders a write against a replay.
  std::mutex parmx_;
  uint64_t stamp_ = 0;
  // The newest request queued: its stamp, and the program it selects until
  // it has run (-1: a state restore, or it has run); under the same lock.
  uint64_t poststamp_ = 0;
  int32_t postprog_ = -1;
  uint64_t pstamp_[128] = {};
  float pvalue_[128] = {};
  // Program names (index 1 on) as last read from the engine; read while a
  // request is queued, the engine may be loading.
  std::mutex namemx_;
  std::vector<CoreStrg> names_;
  // The state handed to the host by a state read while a request is queued.
  std::mutex askmx_;
  std::vector<uint8_t> asked_;
};
