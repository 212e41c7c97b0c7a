#include "engine/plugin/CoreTvlg.h"

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/core/PrcsCodes.h"
#include "engine/platform/RtMark.h"
#include "engine/plugin/CoreTvlgInside.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"
#include "kernels/TvArBr01/TvArBr01Fft.h"
#include "kernels/TvAsBr01/TvAsBr01.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

constexpr int16_t kTvlgAll = -1;  // instance selector: all instances

// maskfp: masks every floating-point exception (invalid, denormal, divide by
// zero, overflow, underflow, inexact) in the calling thread.
void maskfp() noexcept {
#if defined(__GLIBC__)
  fedisableexcept(FE_ALL_EXCEPT);
#endif
#if defined(__SSE__) || defined(__x86_64__)
  _mm_setcsr(_mm_getcsr() | 0x1F80u);
#endif
}

void logline(const std::string& text, int32_t depth, int16_t level) { logmsg(CoreStrg(text.c_str()), depth, level); }

bool blank(const CoreStrg& t) noexcept { return t.text()[0] == '\0'; }

}  // namespace


// ---------------------------------------------------------------- lifecycle

CoreTvlg::CoreTvlg(audioMasterCallback host) : CoreTvlg(host, nullptr, PctxMake{}) {}

namespace {

// capimake: the makers of an effect made behind a handle: the handle's
// display and controller makers.
PctxMake capimake(const CoreCapi* handle) {
  PctxMake m;
  if (handle != nullptr) {
    m.display = handle->display;
    m.control = handle->control;
  }
  return m;
}

}  // namespace

CoreTvlg::CoreTvlg(CoreCapi* handle) : CoreTvlg(&CoreTvlg::hstcb, handle, capimake(handle)) {}

CoreTvlg::CoreTvlg(audioMasterCallback host, CoreCapi* handle, PctxMake make, uint8_t ctrlflag)
    : VstEffect(host, 1, 128), make_(std::move(make)), ctrlflag_(ctrlflag) {
  maskfp();
  astnt(1);
  (void)asmbridge_issm2();
  opened_ = 0;
  disabled_.store(1);
  suspended_ = 0;
  if (handle != nullptr) reopen_ = CoreStrg("0");
  openr(handle, CoreStrg("0"), 0, ctrlflag_);
  if (!disabled()) {
    single_ = engine_->getbb(prcscode::bln::kExtPresetDisable, nullptr, kTvlgAll) ? 1 : 0;
    setNumPrograms(single_ ? 1 : engine_->getbi(prcscode::int_::kPresets, nullptr, kTvlgAll) + 1);
    readnames();
  }
}

CoreTvlg::~CoreTvlg() {
  dirclr();
  {
    CoreLock guard(oclock_);
    try {
      closer();
    } catch (...) {
      fault("destructor");
    }
  }
  deallocateArrangement(&arrin_);
  deallocateArrangement(&arrout_);
  pmap_.reset();
  setpop(0);
  chnk_.reset();
  rec_.reset();
  ctrl_.reset();
  pctx_.reset();
  queue_.reset();
  link_.reset();
  engine_.reset();
}

VstIntPtr CoreTvlg::hstcb(AEffect*, int op, int, VstIntPtr, void*, float) {
  return op == vst::hostVersion ? vst::kVersion : 0;
}

void CoreTvlg::open() {
  CoreLock guard(oclock_);
  const bool was = opened_ != 0;
  openr(nullptr, reopen_, 0, ctrlflag_);
  if (!was && !disabled()) readnames();
}

void CoreTvlg::close() {
  CoreLock guard(oclock_);
  closer();
}

void CoreTvlg::setpop(int32_t n) {
  popm_.reset();
  popn_ = 0;
  if (n > 0) {
    popm_ = std::make_unique<CorePmtb[]>(static_cast<std::size_t>(n));
    popn_ = n;
  }
}

void CoreTvlg::openr(CoreCapi* handle, CoreStrg name, uint8_t mode, uint8_t ctrlflag) {
  if (opened_) return;
  opened_ = 1;
  const char* side = handle != nullptr ? "(Slave)" : "(Master)";
  logline(std::string("CoreTvlg open starts ") + side, 0, 7);

  fta_ = CoreFtab<bool>(128);
  ftb_ = CoreFtab<bool>(128);
  for (uint32_t i = 0; i < 128; ++i) {
    fta_.req[i] = 1;
    fta_.vec1[i] = static_cast<int32_t>(i);
    ftb_.vec1[i] = static_cast<int32_t>(i);
  }
  grid_.slots = 0;
  bank_ = 0;
  maxin_ = 2;
  maxout_ = 2;
  hostin_ = hostout_ = 0;
  actin_.store(0, std::memory_order_relaxed);
  actout_ = 0;
  flex_ = 0;

  try {
    updateSampleRate();
    updateBlockSize();

    // An empty name (a host effect re-opened after a close) names nothing,
    // as "0" does, so the engine finds the same configuration again.
    CoreStrg folder("0"), base("0");
    const std::string nm = name.text();
    if (!nm.empty() && nm != "0") {
      const std::size_t cut = nm.find_last_of("/\\");
      const std::string dir = cut == std::string::npos ? std::string() : nm.substr(0, cut + 1);
      std::string file = cut == std::string::npos ? nm : nm.substr(cut + 1);
      const std::size_t dot = file.rfind('.');
      if (dot != std::string::npos) file.erase(dot);
      folder = CoreStrg(dir.c_str());
      base = CoreStrg(file.c_str());
    }

    pctx_ = CoreHndl<CorePctx>(new CorePctx(folder, static_cast<int32_t>(sampleRate()), base, nullptr, this,
                                            handle, mode, make_));
    name_ = pctx_->first();

    DsifFace* ds = pctx_->dsif().get();
    const int32_t n = ds != nullptr ? ds->popn() : 0;
    setpop(n);
    for (int32_t i = 0; i < n; ++i) ds->poptg(i, &popm_[static_cast<std::size_t>(i)], &vallock_);
    if (ds != nullptr) ds->mkgrd(grid_);

    engine_ = pctx_->engine();
    if (!engine_.valid()) throw std::runtime_error("the plug-in context holds no engine object");
    if (ds != nullptr) link_ = ds->link();
    // Without a display link the effect talks to all instances itself.
    if (!link_.valid()) link_ = CoreHndl<CoreEnln>(new CoreEnln(engine_, false));
    queue_ = pctx_->queue();
    CoreHndl<CoreSkin> skin = pctx_->skin();
    if (skin.valid()) pmap_ = skin->pmap();

    if (make_.control) {
      CtrlArgs a;
      a.effect = this;
      a.ctx = pctx_;
      a.nothread = ctrlflag;
      ctrl_ = make_.control(a);
    }
    // The controller's editor, when it made one, takes the host's editor calls.
    setEditor(ctrl_.valid() ? ctrl_->vsted() : nullptr);
    if (skin.valid()) skin->rstsh();

    CoreEngn& e = *engine_;
    params_ = static_cast<int32_t>(e.getbh(prcscode::i16::kExpansions, nullptr, kTvlgAll)) + 10;
    setNumParams(params_);

    const int32_t l = e.getbl(prcscode::i32::kDelayCompensation, nullptr, kTvlgAll);
    setInitialDelay(l > 0 ? l : 0);
    latency_.store(0, std::memory_order_release);

    chnk_ = CoreHndl<CoreChnk>(new CoreChnk(engine_, e.getbi(prcscode::int_::kChunkType, nullptr, kTvlgAll)));
    queuedrate_ = 0;
    {
      std::lock_guard<std::mutex> g(parmx_);
      poststamp_ = 0;
      postprog_ = -1;
    }
    hq_ = std::make_unique<HostQueue>([this](const HostQueue::Request& r) { take(r); },
                                      [this](int32_t hz) { takerate(hz); },
                                      [this](bool resume) { takemains(resume); },
                                      [this](bool four) {
                                        if (!disabled())
                                          engine_->setbb(prcscode::bln::kFourChannelInput, four, nullptr, kTvlgAll);
                                      },
                                      [this](int32_t n) { takeblock(n); });
    if (ctrl_.valid()) ctrl_->setchk(chnk_, !blank(chnk_->base()));

    if (!e.getbb(prcscode::bln::kLegacyStereoChannel, nullptr, kTvlgAll)) {
      const int16_t c = e.getbh(prcscode::i16::kInputChannels, nullptr, kTvlgAll);
      maxin_ = c < 0 ? 4 : c;
      maxout_ = 2;
      flex_ = e.getbb(prcscode::bln::kCarbonCopy, nullptr, kTvlgAll) ? 1 : 0;
    }
    actin_.store(maxin_, std::memory_order_relaxed);
    actout_ = maxout_;
    setNumInputs(maxin_);
    setNumOutputs(maxout_);

    CoreStrg idtext = e.getbs(prcscode::txt::kMagic, nullptr, kTvlgAll);
    if (std::strcmp(idtext.text(), "0") == 0) idtext = CoreStrg("o010");
    setUniqueID(uniqueId(idtext.text()));

    canMono();
    canDoubleReplacing();
    e.setbb(prcscode::bln::kRaiseOnly, false, nullptr, kTvlgAll);
    noTail(false);
    canProcessReplacing();
    canDoubleReplacing();
    programsAreChunks();
    program_ = 0;
    playing_.store(0, std::memory_order_release);

    iochg_ = canHostDo("acceptIOChanges") == 1 ? 1 : 0;

    dtrmv(false);

    suspended_ = 0;
    updateSampleRate();
    updateBlockSize();
    if (!e.getbb(prcscode::bln::kKeepHostRate, nullptr, kTvlgAll)) e.setbi(prcscode::int_::kEngineRate, static_cast<int32_t>(sampleRate()), nullptr, kTvlgAll);
    e.setbi(prcscode::int_::kHostBuffer, blockSize(), nullptr, kTvlgAll);

    std::memset(mouse_, 0, sizeof mouse_);
    std::memset(ctrlblk_, 0, sizeof ctrlblk_);
    dflag_ = 0;

    // The capture folder: an empty text is none, and so is "0", what a failed
    // instance answers to every text (a relative "0" folder would fill the
    // host's working folder with captures).
    const CoreStrg recdir = e.getbs(prcscode::txt::kCaptureDir, nullptr, kTvlgAll);
    recon_ = blank(recdir) || recdir == CoreStrg("0") ? 0 : 1;
    tempoOn_.store(0);
    reload_ = 0;
    if (recon_)
      rec_ = CoreHndl<CoreSrec>(new CoreSrec(link_, pmap_, recdir, e.getbi(prcscode::int_::kAqPeriod, nullptr, kTvlgAll),
                                             e.getbi(prcscode::int_::kAqTime, nullptr, kTvlgAll), static_cast<int32_t>(sampleRate()),
                                             params_));

    statemode_ = e.getbi(prcscode::int_::kRateConvType, nullptr, kTvlgAll);
    if (statemode_ == 4) chnk_->mkxml();

    disabled_.store(0, std::memory_order_seq_cst);
  } catch (...) {
    failed();
  }

  try {
    allocateArrangement(&arrin_, maxin_);
    allocateArrangement(&arrout_, maxout_);
    arrin_->type = vst::kArrUserDefined;
    arrout_->type = vst::kArrUserDefined;
  } catch (...) {
    // Without arrangements the effect answers every query for them with
    // none; it stays usable.
    deallocateArrangement(&arrin_);
    deallocateArrangement(&arrout_);
  }
  logline(std::string("CoreTvlg open ends ") + side, 0, 7);
}

void CoreTvlg::failed() {
  disabled_.store(1, std::memory_order_seq_cst);
  try {
    logerr(CoreStrg("Fatal error"), 1);
  } catch (...) {
  }
  setInitialDelay(0);
  setNumInputs(maxin_);
  setNumOutputs(maxout_);
  setUniqueID(uniqueId("XXXX"));
  canMono();
  canDoubleReplacing();
  noTail(false);
  canProcessReplacing();
  programsAreChunks();
}

void CoreTvlg::closer() {
  if (!opened_) return;
  logline("CoreTvlg close starts", 0, 7);
  opened_ = 0;
  disabled_.store(1, std::memory_order_seq_cst);
  // Blocks and parameter calls already inside finish before the engine goes;
  // so does a request already loading, and those still queued are dropped.
  while (inside_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  if (hq_) {
    hq_->drop();
    hq_.reset();
  }

  if (recon_ && rec_.valid()) rec_->stop();
  // The editor goes with the controller: the host's editor calls stop first.
  setEditor(nullptr);
  if (ctrl_.valid()) {
    ctrl_->close();
    ctrl_.reset();
  }
  grid_.clear();
  // The display may outlive the tables (a shared context): it lets go of
  // them first.
  if (pctx_.valid() && pctx_->dsif().valid())
    for (int32_t i = 0; i < popn_; ++i) pctx_->dsif()->poptg(i, nullptr, nullptr);
  setpop(0);
  pctx_.reset();
  chnk_.reset();
  engine_.reset();
  link_.reset();
  queue_.reset();
  logline("CoreTvlg close ends", 0, 7);
}

void CoreTvlg::bndhd(CoreCapi* handle, uint8_t ctrlflag) {
  closer();
  openr(handle, CoreStrg("0"), 1, ctrlflag);
  if (handle == nullptr || handle->engine.valid()) return;
  if (!ctrl_.valid() || !ctrl_->pctx().valid()) return;
  handle->engine = ctrl_->pctx()->engine();
  handle->ctrl = ctrl_.get();
  if (handle->engine.valid()) handle->engine->setbb(prcscode::bln::kSlave, true, nullptr, kTvlgAll);
}

void CoreTvlg::fault(const char* where) noexcept {
  if (faulted_.exchange(true)) return;
  // Put together in place: a fault on the audio path logs without allocating.
  logerr(LogLine("CoreTvlg: exception in ").add(where), 1);
}

int32_t CoreTvlg::uniqueId(const char* text) noexcept {
  uint32_t id = 0;
  bool ended = text == nullptr;
  for (int i = 0; i < 4; ++i) {
    const char c = ended ? '\0' : text[i];
    if (c == '\0') ended = true;
    const int32_t v = static_cast<int32_t>(static_cast<int8_t>(c));
    id |= static_cast<uint32_t>(v) << (8 * (3 - i));
  }
  return static_cast<int32_t>(id);
}

void CoreTvlg::setTempo(bool on, double tempo) noexcept {
  tempo_.store(tempo, std::memory_order_relaxed);
  tempoOn_.store(on ? 1 : 0, std::memory_order_release);
}

double CoreTvlg::hostsr() {
  const VstIntPtr r = hostcall(vst::hostGetSampleRate);
  return r > 0 ? static_cast<double>(r) : static_cast<double>(sampleRate());
}

int32_t CoreTvlg::hostbs() {
  const VstIntPtr n = hostcall(vst::hostGetBlockSize);
  return n > 0 ? static_cast<int32_t>(n) : blockSize();
}

// ------------------------------------------------------- audio and transport

void CoreTvlg::landed() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!disabled() && std::chrono::steady_clock::now() < end) {
    {
      Inside in_(*this);
      if (!in_.ok) return;
      if ((!hq_ || !hq_->busy()) && !engine_->getbb(prcscode::bln::kBooting2, nullptr, kTvlgAll)) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

template <class T>
void CoreTvlg::block(T** in, T** out, int32_t frames, bool replacing, bool dbl) {
  // An offline host (a render, a bounce) may wait: its blocks start once
  // what it asked for has loaded, so the same render gives the same output
  // every time. A realtime host's block never waits.
  const int32_t level = getCurrentProcessLevel();
  if (level == vst::kLevelOffline) landed();
  // The host's audio thread for the call: the locks it gives back never
  // signal a waiter (a blocking lock and a system call).
  plat::RtScope rt;
  Inside in_(*this);
  if (!in_.ok) {
    // A disabled effect (a failed open, or one closing) plays silence: the
    // replacing entries clear every output the host handed over, the adding
    // entry leaves the outputs as they are.
    if (replacing && out != nullptr && frames > 0) {
      const int32_t n = outputCount();
      for (int32_t ch = 0; ch < n; ++ch)
        if (out[ch] != nullptr) std::fill(out[ch], out[ch] + frames, T(0));
    }
    return;
  }
  CtrlBase* c = ctrl_.get();
  const bool four = c != nullptr && c->fourch();
  const bool two = c == nullptr || c->twoinputs();
  int32_t hostch = actin_.load(std::memory_order_relaxed);
  if (two && hostch > 2) hostch = 2;
  if (recon_ && rec_.valid())
    rec_->captr(reinterpret_cast<const void* const*>(in), frames, dbl, four ? 4 : 2);
  double tempo = 0.0;
  if (tempoOn_.load(std::memory_order_acquire)) {
    tempo = tempo_.load(std::memory_order_relaxed);
  } else {
    const VstTimeInfo* ti = getTimeInfo(vst::kTempoValid);
    if (ti != nullptr) tempo = ti->tempo;
  }
  // The block's context, made once here and handed down the whole path.
  engine_->prcss(BlockCtx::make(reinterpret_cast<void* const*>(in), reinterpret_cast<void* const*>(out), frames, dbl,
                               replacing, static_cast<int16_t>(four ? 4 : 2), static_cast<int16_t>(hostch),
                               static_cast<int16_t>(level), tempo));
}

void CoreTvlg::process(float** in, float** out, int32_t frames) { block(in, out, frames, false, false); }

void CoreTvlg::processReplacing(float** in, float** out, int32_t frames) { block(in, out, frames, true, false); }

void CoreTvlg::processDoubleReplacing(double** in, double** out, int32_t frames) {
  block(in, out, frames, true, true);
}

void CoreTvlg::suspend() {
  if (disabled()) return;
  suspended_ = 1;
  // The suspend command needs the instance's locks, which a load holds: a
  // suspend that comes while a request is queued waits behind it on the
  // queue, not on the host's thread.
  if (hq_ && hq_->mains(false)) return;
  runmains(false, false);
}

void CoreTvlg::resume() {
  // As the suspend: a resume meanwhile runs (and reports its latency) once
  // the queued request has loaded.
  if (!disabled() && hq_ && hq_->mains(true)) {
    wantEvents(1);
    return;
  }
  dtrmv(true);
}

void CoreTvlg::takemains(bool resume) {
  if (disabled()) return;
  runmains(resume, true);
}

void CoreTvlg::runmains(bool resume, bool queued) {
  if (resume) {
    dtrmv(true, queued);
    return;
  }
  engine_->setbv(prcscode::cmd::kFlush, nullptr, kTvlgAll);
}

void CoreTvlg::dtrmv(bool fromResume, bool queued) {
  // The host was asked on its own thread when the resume came.
  if (!queued) wantEvents(1);
  if (disabled()) return;
  CoreEngn& e = *engine_;
  if (statemode_ == 3 || statemode_ == 4) {
    // Open runs this body holding the open/close lock already. On the
    // request queue's thread the lock is only tried: a close holds it while
    // it waits for the queue, and then the body has nothing left to do.
    if (queued) {
      while (!oclock_.tryac()) {
        if (disabled()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    } else if (fromResume) {
      oclock_.acqre();
    }
    CoreLock guard(fromResume ? &oclock_ : nullptr, 0, CoreLock::adopted);
    if (pendrate_ != apprate_ || reload_) {
      reload_ = 0;
      apprate_ = pendrate_;
      e.setbi(prcscode::int_::kEngineRate, apprate_, nullptr, kTvlgAll);
      if (e.getbb(prcscode::bln::kBooting2, nullptr, kTvlgAll) || !e.getbb(prcscode::bln::kRateRequest, nullptr, kTvlgAll)) {
        reload_ = 1;
      } else {
        logline("DYNAMIC RELOAD: " + std::to_string(apprate_), 3, 3);
        (void)e.getbb(prcscode::bln::kRateSnapshot, nullptr, kTvlgAll);
        if (chnk_.valid()) chnk_->mkxml();
      }
      if (recon_ && rec_.valid()) rec_->resiz(apprate_);
    }
  }
  e.setbv(prcscode::cmd::kExtLatencyReset, nullptr, kTvlgAll);
  const int32_t code =
      fromResume && suspended_ ? prcscode::i32::kHostLatencyAligned : prcscode::i32::kDelayCompensation;
  int32_t l = e.getbl(code, nullptr, kTvlgAll);
  if (l < 0) l = 0;
  // The host reads the reported delay and hears of a change on its own
  // thread: at once when it called, at its next call when the request
  // queue's thread runs this (the effect record is the host's to read at any
  // time, so it is written on the host's thread only).
  {
    std::lock_guard<std::mutex> g(latmx_);
    if (!queued) setInitialDelay(l);
    latency_.store(l, std::memory_order_release);
  }
  if (queued)
    iopend_.store(true, std::memory_order_release);
  else
    ioChanged();
}

void CoreTvlg::hostTurn() {
  if (!iopend_.exchange(false, std::memory_order_acq_rel)) return;
  {
    std::lock_guard<std::mutex> g(latmx_);
    setInitialDelay(latency_.load(std::memory_order_acquire));
  }
  ioChanged();
}

void CoreTvlg::setSampleRate(float rate) {
  // Truncated toward zero; rates below 6000 (and no number at all) are
  // refused.
  if (!(rate >= 6000.0f)) return;
  const int32_t r = rate >= static_cast<float>(INT_MAX) ? INT_MAX : static_cast<int32_t>(rate);
  CoreLock guard(oclock_);
  pendrate_ = r;
  VstEffect::setSampleRate(rate);
  if (disabled()) return;
  // The rate request is raised and its dynamic reload posted before the
  // rate change is queued: the queue's thread moves the engine to the new
  // rate, after which the engine no longer raises a request for it.
  if (statemode_ >= 0 && statemode_ <= 2) {
    CoreEngn& e = *engine_;
    apprate_ = r;
    e.setbi(prcscode::int_::kEngineRate, r, nullptr, kTvlgAll);
    if (!e.getbb(prcscode::bln::kBooting2, nullptr, kTvlgAll) &&
        e.getbb(prcscode::bln::kRateRequest, nullptr, kTvlgAll)) {
      logline("DYNAMIC RELOAD: " + std::to_string(r), 3, 3);
      if (ctrl_.valid() && ctrl_->dsif().valid()) ctrl_->dsif()->dynrl(CoreStrg("DYNAMICRELOAD"));
    }
    if (recon_ && rec_.valid()) rec_->resiz(r);
  }
  // The engine moves to the host's rate on the request queue, which reloads
  // its program there (the latency the host hears follows). The rate the
  // queue was last given is not given again: hosts set it before every
  // resume (a bounce or an export prepares the effect anew), the engine is
  // already there (a restore moves it to the host's rate itself), and a
  // queued change would hold back the resume behind it, which would then
  // take the engine's locks while the host's first blocks play (silent
  // blocks in the middle of a bounce).
  if (hq_ && r != queuedrate_) {
    queuedrate_ = r;
    hq_->rate(r);
  }
}

void CoreTvlg::setBlockSize(int32_t n) {
  // The host reads its own size back at once.
  VstEffect::setBlockSize(n);
  if (disabled()) return;
  // A changed size takes the instance's locks, which a queued load holds:
  // while one is queued the size waits behind it on the queue (a later size
  // replacing it), not on the host's thread. Blocks of the new size played
  // meanwhile are safe: the engine takes a block longer than its host buffer
  // in pieces.
  if (hq_ && hq_->block(n)) return;
  takeblock(n);
}

void CoreTvlg::takeblock(int32_t n) {
  if (disabled()) return;
  engine_->setbi(prcscode::int_::kHostBlock, n, nullptr, kTvlgAll);
  engine_->setbi(prcscode::int_::kHostBuffer, n, nullptr, kTvlgAll);
}

void CoreTvlg::setBlockSizeAndSampleRate(int32_t n, float rate) {
  setBlockSize(n);
  setSampleRate(rate);
}

int32_t CoreTvlg::getBlockSize() { return disabled() ? 0 : blockSize(); }

int32_t CoreTvlg::getGetTailSize() { return disabled() ? 0 : engine_->getbl(prcscode::i32::kLongestLimit, nullptr, kTvlgAll); }

bool CoreTvlg::setSpeakerArrangement(VstSpeakerArrangement* in, VstSpeakerArrangement* out) {
  if (in == nullptr || out == nullptr) return false;
  bool four = false;
  bool ok = true;
  if (flex_) {
    hostin_ = in->numChannels;
    actin_.store(hostin_ < maxin_ ? hostin_ : maxin_, std::memory_order_relaxed);
    hostout_ = out->numChannels;
    actout_ = hostout_ < maxout_ ? hostout_ : maxout_;
    four = in->numChannels >= 4;
  } else {
    // The input's type first; a multi-channel type on the output side is
    // refused and ends the check.
    for (int side = 0; side < 2; ++side) {
      const int32_t t = side == 0 ? in->type : out->type;
      if (t == vst::kArrUserDefined) {
        four = maxin_ == 4;
        if (side == 1) {
          ok = false;
          break;
        }
      } else if (t == vst::kArrMono || t == vst::kArrStereo) {
      } else if (t >= vst::kArr31Cine && t <= vst::kArr102) {
        four = true;
        if (side == 1) {
          ok = false;
          break;
        }
      } else {
        ok = false;
      }
    }
  }
  // The four-channel input setting takes the instance's locks, which a
  // queued load holds: while one is queued the setting waits behind it on the
  // queue (and is checked against the program that loaded), not on the
  // host's thread. The answer depends on the requested layout only.
  if (!disabled() && (!hq_ || !hq_->layout(four)))
    engine_->setbb(prcscode::bln::kFourChannelInput, four, nullptr, kTvlgAll);
  return ok;
}

bool CoreTvlg::getSpeakerArrangement(VstSpeakerArrangement** in, VstSpeakerArrangement** out) {
  if (flex_) {
    *in = arrin_;
    *out = arrout_;
    return true;
  }
  *in = nullptr;
  *out = nullptr;
  return false;
}

int32_t CoreTvlg::canDo(char* text) {
  if (std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0) return 1;
  return -1;
}

int32_t CoreTvlg::processEvents(VstEvents* events) {
  if (disabled() || events == nullptr) return 1;
  plat::RtScope rt;  // the host's audio thread, as in the process calls
  CoreEngn& e = *engine_;
  for (int32_t k = 0; k < events->numEvents; ++k) {
    const VstEvent* ev = events->events[k];
    if (ev == nullptr || ev->type != vst::kMidiType) continue;
    const auto* m = reinterpret_cast<const VstMidiEvent*>(ev);
    const uint8_t status = m->midiData[0];
    const uint8_t hi = status & 0xF0;
    const int32_t ch = status & 0x0F;
    const uint8_t d1 = m->midiData[1] & 0x7F;
    const uint8_t d2 = m->midiData[2] & 0x7F;
    if (hi == 0xB0 && d1 == 32) {
      bank_ = d2 >= 100 ? 0 : d2;
    } else if (hi == 0x90 || hi == 0xB0) {
      const uint32_t word = static_cast<uint32_t>(ch) | (static_cast<uint32_t>(hi) << 8) |
                            (static_cast<uint32_t>(d1) << 16) | (static_cast<uint32_t>(d2) << 24);
      CoreCidx ix{ev->deltaFrames, ch};
      e.setbi(prcscode::int_::kMidiEvent, static_cast<int32_t>(word), &ix, kTvlgAll);
    } else if (hi == 0xC0) {
      // The audio thread only queues the read; the controller posts it.
      if (ctrl_.valid() && ctrl_->dsif().valid()) ctrl_->dsif()->nxtsq(bank_ * 100 + d1 % 100, ch);
    }
  }
  return 1;
}

// ------------------------------------------- parameters, programs and chunks

const CorePmen* CoreTvlg::own(int32_t slot) const noexcept {
  if (!pmap_.valid() || !pmap_->enabled()) return nullptr;
  return pmap_->fwd(slot);
}

int32_t CoreTvlg::mapped(int32_t slot) const noexcept {
  return pmap_.valid() ? pmap_->ctrl(slot) : slot;
}

bool CoreTvlg::reserved(const CorePmen* e) const {
  if (e == nullptr || !e->ownname) return false;
  return std::strcmp(e->name.trim().upper().text(), "RESERVED") == 0;
}

void CoreTvlg::setParameter(int32_t index, float value) { write(index, value, true); }

void CoreTvlg::write(int32_t index, float value, bool host) {
  if (static_cast<uint32_t>(index) > 127) return;
  Inside in_(*this);
  if (!in_.ok) return;
  const double x = static_cast<double>(value);
  CoreCidx ix{mapped(index), -1};
  {
    // A host write is stamped and written under the table's lock: a request
    // that loads meanwhile writes it again afterwards, never an older value
    // after it.
    std::lock_guard<std::mutex> g(parmx_);
    if (host) {
      pstamp_[index] = ++stamp_;
      pvalue_[index] = value;
    }
    link_->setbd(prcscode::dbl::kCtlNormFirst, x, &ix);
    link_->setbd(prcscode::dbl::kCtlShared, x, &ix);
  }
  if (ctrl_.valid()) ctrl_->prmev(index, x);
}

float CoreTvlg::getParameter(int32_t index) {
  if (static_cast<uint32_t>(index) > 127) return 0.0f;
  Inside in_(*this);
  if (!in_.ok) return 0.0f;
  CoreCidx ix{mapped(index), -1};
  return static_cast<float>(link_->getbd(prcscode::dbl::kCtlNormFirst, &ix));
}

void CoreTvlg::getParameterName(int32_t index, char* text) {
  if (static_cast<uint32_t>(index) > 127 || disabled() || text == nullptr) return;
  const CorePmen* e = own(index);
  if (e != nullptr && e->ownname) {
    puttx(text, e->name.text(), vst::textParam);
    return;
  }
  CoreCidx ix{mapped(index), -1};
  puttx(text, link_->getbs(prcscode::txt::kCtlLabel, &ix).text(), vst::textParam);
}

void CoreTvlg::getParameterDisplay(int32_t index, char* text) {
  if (static_cast<uint32_t>(index) > 127 || disabled() || text == nullptr) return;
  const CorePmen* e = own(index);
  if (reserved(e)) return;
  CoreCidx ix{mapped(index), -1};
  if (e != nullptr && e->ownname && !blank(e->label)) {
    const std::string s = std::string(link_->getbs(prcscode::txt::kCtlNumber, &ix).text()) + " " + e->label.text();
    puttx(text, s.c_str(), vst::textParam);
  } else {
    puttx(text, link_->getbs(prcscode::txt::kCtlDisplay, &ix).text(), vst::textParam);
  }
}

void CoreTvlg::getParameterLabel(int32_t index, char* text) {
  if (static_cast<uint32_t>(index) > 127 || disabled() || text == nullptr) return;
  const CorePmen* e = own(index);
  if (reserved(e)) return;
  if (e != nullptr && e->ownname && !blank(e->label)) return;
  CoreCidx ix{mapped(index), -1};
  // A unit the display text already ends with (the gains' "0.0000dB") is
  // not given again, so that a host showing both shows it once.
  const CoreStrg unit = link_->getbs(prcscode::txt::kCtlUnit, &ix);
  const std::string shown = link_->getbs(prcscode::txt::kCtlDisplay, &ix).text();
  const std::string tail = unit.text();
  if (!tail.empty() && shown.size() >= tail.size() && shown.compare(shown.size() - tail.size(), tail.size(), tail) == 0)
    return;
  puttx(text, unit.text(), vst::textParam);
}

bool CoreTvlg::canParameterBeAutomated(int32_t index) {
  if (index < 0 || index >= numParams() || index > 127 || disabled()) return false;
  if (!pmap_.valid() || !pmap_->enabled()) return true;
  const CorePmen* e = pmap_->fwd(index);
  return e != nullptr && e->target >= 0 && e->target <= 127 && !reserved(e);
}

void CoreTvlg::rfprm() {
  if (disabled()) return;
  CoreLock guard(autolock_);
  try {
    link_->getab(prcscode::bln::kCtlAltSlot, &fta_);
    for (uint32_t i = 0; i < 128; ++i) ftb_.req[i] = fta_.vals[i] ? 0 : 1;
    link_->getab(prcscode::bln::kCtlsChanged, &ftb_);
    for (int32_t j = 0; j < 128; ++j) {
      if (!ftb_.vals[static_cast<std::size_t>(j)]) continue;
      CoreCidx ix{j, -1};
      const double x = link_->getbd(prcscode::dbl::kCtlNorm, &ix);
      const int32_t h = pmap_.valid() ? pmap_->slot(j) : j;
      // The engine's own value, reported: no host write, so a request
      // queued before it never writes it again over what it loads (the
      // refresh of a booting program would otherwise come back over the
      // program the host chose).
      write(h, static_cast<float>(x), false);
      automated(h, static_cast<float>(x));
      link_->setbd(prcscode::dbl::kCtlShared, x, &ix);
    }
  } catch (...) {
    fault("rfprm");
  }
}

void CoreTvlg::setProgram(int32_t p) {
  if (disabled() || !hq_) {
    program_ = p;
    playing_.store(p, std::memory_order_release);
    return;
  }
  // A number the effect has no program for selects nothing.
  if (p < 0 || p >= numPrograms()) return;
  HostQueue::Request r;
  r.kind = HostQueue::Request::Kind::Program;
  r.program = p;
  if (p > 0) {
    try {
      // The program's own state (without its terminating zero): until it
      // has loaded, a state read answers it in the host's form. The load
      // reads it again when it starts.
      CoreCidx ix{p - 1, -1};
      const CoreStrg t = engine_->getbs(prcscode::txt::kPresetChunk, &ix, kTvlgAll);
      const auto* b = reinterpret_cast<const uint8_t*>(t.text());
      (void)chnk_->form(b, t.size() > 0 ? t.size() : 0, r.state);
    } catch (...) {
      fault("setProgram");
      return;
    }
  }
  post(std::move(r));
}

void CoreTvlg::post(HostQueue::Request r) {
  std::lock_guard<std::mutex> g(parmx_);
  const bool program = r.kind == HostQueue::Request::Kind::Program;
  // Until a selection has loaded the host reads the program playing before,
  // and a host that compares the two chooses the same program again: the
  // request still waiting or loading already brings it. Decided under the
  // lock `took` clears it under, so a selection made once the load has run
  // loads the program again (a host re-selecting it to reload).
  if (program && r.program == postprog_) return;
  r.stamp = ++stamp_;
  poststamp_ = r.stamp;
  postprog_ = program ? r.program : -1;
  hq_->post(std::move(r));
}

void CoreTvlg::took(uint64_t stamp, int32_t now) {
  std::lock_guard<std::mutex> g(parmx_);
  if (now >= 0) playing_.store(now, std::memory_order_release);
  if (stamp == poststamp_) postprog_ = -1;
}

void CoreTvlg::rewrite(uint64_t stamp) {
  std::lock_guard<std::mutex> g(parmx_);
  for (int32_t i = 0; i < 128; ++i) {
    if (pstamp_[i] <= stamp) continue;
    const double x = static_cast<double>(pvalue_[i]);
    CoreCidx ix{mapped(i), -1};
    link_->setbd(prcscode::dbl::kCtlNormFirst, x, &ix);
    link_->setbd(prcscode::dbl::kCtlShared, x, &ix);
  }
}

void CoreTvlg::readnames() {
  std::vector<CoreStrg> v;
  for (int32_t i = 1; i < numPrograms(); ++i) {
    CoreCidx ix{i - 1, -1};
    v.push_back(engine_->getbs(prcscode::txt::kPresetName, &ix, kTvlgAll));
  }
  std::lock_guard<std::mutex> g(namemx_);
  names_.swap(v);
}

void CoreTvlg::settle() {
  if (hq_) hq_->settle();
}

void CoreTvlg::take(const HostQueue::Request& r) {
  // However the request ends (an effect closing, a failure), it has run.
  struct Ran {
    CoreTvlg& fx;
    uint64_t stamp;
    ~Ran() { fx.took(stamp, -1); }
  } ran{*this, r.stamp};
  if (disabled()) return;
  // The program the effect names once the request has run; -1: the one
  // named before stays (its load failed and the state before came back).
  int32_t now = -1;
  if (r.kind == HostQueue::Request::Kind::Program) {
    // Program 0 loads nothing: the program playing stays.
    if (r.program > 0) {
      CoreCidx ix{r.program - 1, -1};
      const CoreStrg t = engine_->getbs(prcscode::txt::kPresetChunk, &ix, kTvlgAll);
      // The chunk is the program's text without its terminating zero.
      if (apply(t.text(), t.len() - 1, r.stamp)) now = r.program;
    } else {
      now = r.program;
    }
  } else {
    if (apply(r.bytes.data(), static_cast<int32_t>(r.bytes.size()), r.stamp)) now = named();
  }
  // The host hears of a changed latency before the program is named, so a
  // host that sees the new program already holds its latency.
  report();
  // A state read gives the state that plays before the program is named:
  // a host that sees the new program and then reads the state gets it as
  // every later read gives it, never the form the request answered while
  // it was queued or loading.
  hq_->loaded();
  took(r.stamp, now);
  // The parameters' names and values are the loaded program's now (or those
  // of the state put back): the host reads them again. Told from this
  // queue's thread, never from the audio thread.
  updateDisplay();
}

bool CoreTvlg::apply(const void* data, int32_t size, uint64_t stamp) {
  // The state playing now, in the holder's form (which a restore reads).
  std::vector<uint8_t> before;
  {
    CoreLock guard(chunklock_);
    if (chnk_->copy(before) <= 0) before.clear();
  }
  restore(data, size, stamp);
  if (!engine_->getbb(prcscode::bln::kLoadFellBack, nullptr, kTvlgAll)) return true;
  logerr(CoreStrg("the requested program could not be loaded; the program playing before stays"), 1);
  if (!before.empty()) restore(before.data(), static_cast<int32_t>(before.size()), stamp);
  return false;
}

void CoreTvlg::takerate(int32_t hz) {
  if (disabled()) return;
  {
    // Like a state load, a rate change never runs inside a display tick,
    // which may be booting the engine stage by stage.
    CoreLock c(ctrl_.valid() ? &ctrl_->lock() : nullptr);
    CoreLock d(ctrl_.valid() && ctrl_->dsif().valid() ? &ctrl_->dsif()->lock() : nullptr);
    engine_->setbi(prcscode::int_::kRate, hz, nullptr, kTvlgAll);
  }
  report();
}

int32_t CoreTvlg::named() {
  CoreCidx cur{engine_->getbi(prcscode::int_::kSlot, nullptr, kTvlgAll), -1};
  const CoreStrg name = engine_->getbs(prcscode::txt::kProgramName, &cur, kTvlgAll);
  if (blank(name)) return 0;
  for (int32_t i = 1; i < numPrograms(); ++i) {
    CoreCidx ix{i - 1, -1};
    if (engine_->getbs(prcscode::txt::kPresetName, &ix, kTvlgAll) == name) return i;
  }
  return 0;
}

void CoreTvlg::report() {
  // The latency code of the last resume (the aligned one once suspended).
  int32_t l = engine_->getbl(suspended_ ? prcscode::i32::kHostLatencyAligned : prcscode::i32::kDelayCompensation,
                                 nullptr, kTvlgAll);
  if (l < 0) l = 0;
  {
    std::lock_guard<std::mutex> g(latmx_);
    if (l == latency_.load(std::memory_order_acquire)) return;
    latency_.store(l, std::memory_order_release);
  }
  // The reported delay follows on the host's thread (hostTurn).
  iopend_.store(true, std::memory_order_release);
}

void CoreTvlg::getProgramName(char* name) { getProgramNameIndexed(0, getProgram(), name); }

bool CoreTvlg::getProgramNameIndexed(int32_t, int32_t index, char* text) {
  if (disabled() || index < 0 || index >= numPrograms() || text == nullptr) return false;
  if (index == 0) {
    puttx(text, "RUdezu", vst::textProgName);
    return true;
  }
  const auto at = static_cast<std::size_t>(index - 1);
  CoreStrg name;
  if (hq_ && hq_->busy()) {
    // The engine may be loading a queued request: the names read before
    // answer.
    std::lock_guard<std::mutex> g(namemx_);
    if (at < names_.size()) name = names_[at];
  } else {
    CoreCidx ix{index - 1, -1};
    name = engine_->getbs(prcscode::txt::kPresetName, &ix, kTvlgAll);
    std::lock_guard<std::mutex> g(namemx_);
    if (at < names_.size()) names_[at] = name;
  }
  puttx(text, name.text(), vst::textProgName);
  return true;
}

int32_t CoreTvlg::getChunk(void** data, bool) {
  if (disabled()) return 0;
  // The state saved is the one the requests asked for: while one is queued
  // or loading, it answers as asked, without waiting for the load.
  if (hq_) {
    std::lock_guard<std::mutex> g(askmx_);
    if (hq_->wanted(asked_)) {
      if (data != nullptr) *data = asked_.data();
      return static_cast<int32_t>(asked_.size());
    }
  }
  CoreLock guard(chunklock_);
  if (disabled()) return 0;
  if (recon_ && rec_.valid()) {
    try {
      rec_->wrsyn(true);
    } catch (...) {
      fault("getChunk");
      return 0;
    }
  }
  try {
    return chnk_->getck(data);
  } catch (...) {
    fault("getChunk");
    return 0;
  }
}

int32_t CoreTvlg::setChunk(void* data, int32_t size, bool) {
  if (disabled() || !hq_) return 1;
  try {
    // The answer comes from a quick look on the host's thread; the restore
    // runs on the request queue. One that still fails there puts back what
    // played before and logs it.
    if (!chnk_->restorable(data, size)) {
      logerr(CoreStrg("setChunk: the state cannot be restored here; the program playing stays"), 1);
      return 0;
    }
    updateSampleRate();
    updateBlockSize();
    HostQueue::Request r;
    r.kind = HostQueue::Request::Kind::State;
    const auto* b = static_cast<const uint8_t*>(data);
    r.bytes.assign(b, b + size);
    // Read back before it has loaded, the state is the host's own bytes.
    r.state = r.bytes;
    post(std::move(r));
  } catch (...) {
    fault("setChunk");
    return 0;
  }
  return 1;
}

void CoreTvlg::restore(const void* data, int32_t size, uint64_t stamp) {
  CoreLock guard(chunklock_);
  try {
    CoreSema* clk = ctrl_.valid() ? &ctrl_->lock() : nullptr;
    DsifFace* ds = ctrl_.valid() ? ctrl_->dsif().get() : nullptr;
    {
      CoreLock c(clk);
      CoreLock d(ds != nullptr ? &ds->lock() : nullptr);
      engine_->setbi(prcscode::int_::kEngineRate, static_cast<int32_t>(sampleRate()), nullptr, kTvlgAll);
      engine_->setbi(prcscode::int_::kHostBuffer, blockSize(), nullptr, kTvlgAll);
      chnk_->setck(data, size);
      // The engine follows a restored program's own rate until it is given
      // the host's: a host that gave a rate keeps it (the state's program is
      // then reloaded there); one that never gave a rate leaves the engine's.
      if (rateKnown()) engine_->setbi(prcscode::int_::kRate, static_cast<int32_t>(sampleRate()), nullptr, kTvlgAll);
      if (ds != nullptr && ds->follow() && ds->link().valid()) {
        ds->link()->setbv(prcscode::cmd::kInstanceAdded, nullptr);
        ds->link()->setsel(engine_->lastsel());
      }
      // Still inside the controller's pass lock, so its automation refresh
      // never reports a value of the state that a later host write replaces.
      rewrite(stamp);
    }
    {
      CoreLock c(clk);
      CoreLock d(ds != nullptr ? &ds->lock() : nullptr);
      if (ds != nullptr) ds->scrst();
    }
  } catch (...) {
    fault("setChunk");
  }
}

void CoreTvlg::nameNoExt(char* dst, vst::TextKind kind) const {
  std::string s = name_.text();
  const std::size_t dot = s.rfind('.');
  if (dot != std::string::npos) s.erase(dot);
  puttx(dst, s.c_str(), kind);
}

bool CoreTvlg::getEffectName(char* name) {
  nameNoExt(name, vst::textEffectName);
  return true;
}

bool CoreTvlg::getProductString(char* text) {
  nameNoExt(text, vst::textProduct);
  return true;
}

bool CoreTvlg::getVendorString(char* text) {
  if (disabled()) {
    puttx(text, "Kavro", vst::textVendor);
    return true;
  }
  puttx(text, engine_->getbs(prcscode::txt::kVendor, nullptr, kTvlgAll).text(), vst::textVendor);
  return true;
}
