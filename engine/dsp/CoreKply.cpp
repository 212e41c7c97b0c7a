/*
 * Runs one convolution slot over stereo samples. setal copies a table slot's functions and
 * settings, prepr builds its state and the two rings, start adds the chain set-up, and play turns
 * a plan's block into process calls. The forms of play reach the slot through call, which passes
 * the ring position and moves it on. ws_ and kd_ carry settings and state between these steps and
 * into the slot functions. Release works through the function copies, so rlset and rlini must run
 * before setal replaces them or clrfn drops them.
 */
#include "engine/dsp/CoreKply.h"

#include <algorithm>
#include <cstring>

#include "engine/dsp/CoreCubr.h"
#include "engine/dsp/KmtbSlots.h"
#include "engine/platform/Clock.h"
#include "engine/runtime/Logger.h"
#include "engine/vocabulary/Vocabulary.h"
#include "kernels/TvAsBr01/TvAsBr01.h"

namespace {

double nowMs() { return static_cast<double>(plat::monoMs()); }

}  // namespace

CoreKply::CoreKply(CorePool* pool, CoreStrg name, CoreCudb* gpu, CoreBusx* bus, CoreSlot* opts)
    : name_(name), pool_(pool), gpu_(gpu), bus_(bus), opts_(opts) {
  ws_.gpu = gpu;
  ws_.bus = bus;
  ws_.opts = opts;
  kd_.pool = pool;
  caps_[0] = asmbridge_issm2() != 0 ? 1 : 0;
  caps_[1] = 0;
  desc_ = descr();
  caps_[2] = desc_ != txtNotAvailable ? 1 : 0;
}

// The two releases need the function copies, so clrfn comes after them. If the owner has already
// made the same four calls, each one here finds its flag or pointer cleared and does nothing.
CoreKply::~CoreKply() {
  rlset();
  rlini();
  clrfn();
  free_();
}

CoreStrg CoreKply::descr() {
  CoreStrg d = txtNotAvailable;
  if (gpu_ != nullptr && gpu_->load_() && gpu_->devcs() >= 1) d = CoreStrg(gpu_->versn().c_str());
  return d;
}

void CoreKply::setmn(uint8_t m) {
  if (m != 0 && !kc7mono(&ws_)) logerr(CoreStrg("player ") + name_ + CoreStrg(": no running state for mono"), 1);
  ws_.mono = m;
}

bool CoreKply::usabl(int32_t i, bool exact) const {
  const CoreKslt& s = table_[i];
  return (!exact || s.gran == 1) && (s.test == nullptr || s.test(caps_));
}

int32_t CoreKply::setal(int32_t s, int32_t b, int32_t shortLen, int32_t padded, int32_t part,
                        int32_t klen, int16_t bus0, int16_t bus1, int32_t hostLimit, bool exact,
                        bool hostLimited, int32_t opt32, int16_t opt16a, int16_t opt16b,
                        int16_t busSpec) {
  const bool inRange = s >= 0 && s < CoreKmtb::kSlots;
  slot_ = static_cast<int16_t>(s);
  fallback_ = 0;
  // Host limiting demands granularity 1 just as exactness does.
  if (!inRange || !usabl(s, exact || hostLimited)) {
    fallback_ = 1;
    // inRange is tested first because table_[s] must not be read for an s such as 27, which goes
    // to slot 3. A slot in range goes to alt_ only when it takes its kernel as a whole block.
    slot_ = (inRange && table_[s].blockKind) ? alt_ : 3;
    // An alternative slot outside the table would index past it.
    if (slot_ < 0 || slot_ >= CoreKmtb::kSlots) slot_ = 3;
  }
  ready_ = 0;
  if (b < 1) return -1;
  const CoreKslt& t = table_[slot_];

  ws_.exact = (exact || hostLimited) ? 1 : 0;
  // Mono and force are dropped on each selection, so setmn has to follow setal. In contrast, setsh
  // and setalt must precede it, since shared_ and alt_ are read here.
  ws_.mono = 0;
  ws_.force = 0;
  kd_.hostLimited = hostLimited ? 1 : 0;
  kd_.shared = shared_;
  kd_.exlen = -1;
  kd_.bus0 = bus0;
  kd_.bus1 = bus1;
  kd_.busSpec = busSpec;
  kd_.hostLimit = hostLimit;
  kd_.opt32 = opt32;
  kd_.opt16a = opt16a;
  kd_.opt16b = opt16b;

  process_ = t.process;
  init_ = t.init;
  relInit_ = t.relInit;
  clear_ = t.clear;
  setup_ = t.setup;
  relSetup_ = t.relSetup;
  untimed_ = t.untimed;

  // A slot with a fixed length ignores b: with t.block 2 and b 64 each call covers 2 samples, with
  // -1 it covers 64.
  block_ = t.block == -1 ? b : t.block;
  ws_.block = block_;
  kd_.blockKind = t.blockKind;
  // A slot that consumes the kernel as a whole block plays the element's
  // fast-rate kernel; the others play its slow-rate one.
  fast_ = t.blockKind != 0 ? 1 : 0;

  short_ = shortLen;
  // Default ring unit, which stands for slots without an init; prepr passes unit_ to init by
  // address so that it can be overwritten.
  unit_ = shortLen;
  // Zero or negative sizes keep the values of the previous selection.
  if (padded > 0) kd_.padded = padded;
  if (part > 0) kd_.part = part;
  if (klen > 0) kd_.klen = klen;

  // Only the answer is limited: with block_ 512 and hostLimit 256 the caller gets 256 while block_
  // stays 512.
  if (hostLimited && hostLimit < block_) return hostLimit;
  return block_;
}

bool CoreKply::prepr() {
  ready_ = 0;
  if (init_ != nullptr && !init_(kd_.padded, &kd_, &ws_, block_, &unit_)) return false;
  const int32_t u = std::max(unit_, 0);
  // With u = 256 each ring holds 768 doubles and the position runs from 256 up to, but not
  // including, 512.
  size_ = 3 * u;
  wrap_ = u;
  end_ = 2 * u;
  pos_ = u;
  // Rings of the right size are reused. They are zeroed below in either case, so no tail of the
  // earlier run is heard.
  if (size_ != alloc_) {
    free_();
    if (size_ >= 1) {
      ringL_.resze(pool_, size_);
      ringR_.resze(pool_, size_);
      held_ = 1;
      alloc_ = size_;
    } else {
      size_ = 0;
    }
  }
  if (held_) {
    std::fill(ringL_.view(), ringL_.view() + alloc_, 0.0);
    std::fill(ringR_.view(), ringR_.view() + alloc_, 0.0);
  }
  // Decided last, because free_ above clears ready_. A ring unit of 0 counts as ready only if an
  // init ran and left it so.
  ready_ = (held_ != 0 && alloc_ > 0) || (init_ != nullptr && u == 0) ? 1 : 0;
  logmsg(CoreStrg("player ") + name_ + CoreStrg(": ") + CoreStrg(short_) + CoreStrg(":") +
             CoreStrg(kd_.padded) + CoreStrg(":") + CoreStrg(unit_),
         1, 3);
  return true;
}

bool CoreKply::start() {
  rlset();
  if (setup_ == nullptr) return true;
  kd_.exUse = exch_;
  const bool ok = setup_(&kd_, &ws_, exch_, mode_, exlen_);
  // Set even when set up fails, so that the next rlset still calls relSetup_ for whatever was made
  // before the failure.
  setupDone_ = 1;
  if (!ok) kd_.exUse = nullptr;
  return ok;
}

void CoreKply::free_() noexcept {
  if (held_) {
    ringL_.free_();
    ringR_.free_();
  }
  held_ = 0;
  alloc_ = 0;
  fast_ = 0;
  ready_ = 0;
}

void CoreKply::rlset() {
  if (!setupDone_) return;
  if (relSetup_ != nullptr) relSetup_(&kd_, &ws_);
  setupDone_ = 0;
}

void CoreKply::rlini() {
  // Unlike rlset, this has no done flag: relInit_ is called on each use until clrfn or a new
  // selection changes the pointer.
  if (relInit_ != nullptr) relInit_(&kd_, &ws_);
}

void CoreKply::clear(bool flag) {
  if (clear_ != nullptr) clear_(&kd_, &ws_, flag);
}

void CoreKply::clrfn() noexcept {
  ready_ = 0;
  process_ = nullptr;
  init_ = nullptr;
  relInit_ = nullptr;
  clear_ = nullptr;
  setup_ = nullptr;
  relSetup_ = nullptr;
}

namespace {

// addspan: record r accumulates the time since its start (its only writer is
// the processing thread, so a load and a store suffice).
void addspan(CoreKtim& r, double now) noexcept {
  constexpr auto relaxed = std::memory_order_relaxed;
  r.acc.store(r.acc.load(relaxed) + (now - r.start.load(relaxed)), relaxed);
}

}  // namespace

// ta collects the time between process calls and tb the time inside them, each closing where the
// other starts. If ta started at 100, timeIn at 110 and timeOut at 113 add 10 to ta and 3 to tb,
// and ta restarts at 113.
void CoreKply::timeIn(CoreKtim& ta, CoreKtim& tb) {
  if (untimed_) return;
  const double now = nowMs();
  addspan(ta, now);
  tb.start.store(now, std::memory_order_relaxed);
}

void CoreKply::timeOut(CoreKtim& ta, CoreKtim& tb) {
  if (untimed_) return;
  const double now = nowMs();
  addspan(tb, now);
  ta.start.store(now, std::memory_order_relaxed);
}

void CoreKply::call(double* inL, double* inR, double* outL, double* outR, const double* kL,
                    const double* kR) {
  // The position returns to wrap_ rather than dropping by one ring unit, so the ring stays in step
  // only if block_ divides the unit. With unit 512 and block 128 it takes 512, 640, 768, 896, then
  // 512 again.
  if (pos_ >= end_) pos_ = wrap_;
  if (process_ != nullptr)
    process_(inL, inR, outL, outR, kL, kR, ringL_.view(), ringR_.view(), unit_, pos_, &ws_);
  // Advances by the full block even when ws_.block was cut short for a last call.
  pos_ += block_;
}

void CoreKply::run(double* inL, double* inR, double* outL, double* outR, const double* kL,
                   const double* kR, int32_t n, int32_t cap, bool count, CoreKtim& ta,
                   CoreKtim& tb) {
  if (block_ < 1) return;
  if (cap > 0) n = std::min(n, cap);
  if (count) ws_.sub = 0;
  timeIn(ta, tb);
  for (int32_t off = 0; off < n; off += block_) {
    // With a cap the last call is shortened: 100 samples at block 64 give calls of 64 and 36.
    // Without one both calls take 64, so the buffers must reach the next multiple of block_, here
    // 128.
    ws_.block = cap > 0 ? std::min(n - off, block_) : block_;
    call(inL + off, inR + off, outL + off, outR + off, kL, kR);
    if (count) ++ws_.sub;
  }
  timeOut(ta, tb);
}

namespace {

// power: K := input (fresh) or K x input over n samples, both channels.
void power(bool fresh, const double* inL, const double* inR, double* const* K, int32_t n) {
  // Successive units raise the input to rising powers: a sample of 0.5 gives 0.5, then 0.25, then
  // 0.125.
  for (int32_t i = 0; i < n; ++i) {
    K[0][i] = fresh ? inL[i] : K[0][i] * inL[i];
    K[1][i] = fresh ? inR[i] : K[1][i] * inR[i];
  }
}

// gather: output := J (first) or output += J over n samples.
void gather(bool first, double* outL, double* outR, double* const* J, int32_t n) {
  // The first unit overwrites the output, so nobody has to zero it beforehand.
  for (int32_t i = 0; i < n; ++i) {
    outL[i] = first ? J[0][i] : outL[i] + J[0][i];
    outR[i] = first ? J[1][i] : outR[i] + J[1][i];
  }
}

int32_t capped(int32_t n, int32_t cap) { return cap > 0 ? std::min(n, cap) : n; }

// kNoBus: the per-call values of a plan without bus cells.
constexpr int16_t kNoBus[3] = {-1, -1, -1};

const int16_t* busOf(const KernelPlan& plan) { return plan.bus != nullptr ? plan.bus : kNoBus; }

// capOf: the plan's cap of chained and faded calls, at least 1; 0 (none)
// without a cap cell.
int32_t capOf(const KernelPlan& plan) { return plan.cap != nullptr ? std::max(*plan.cap, 1) : 0; }

}  // namespace

void CoreKply::play(const KernelPlan& plan, const KernelPlan::Block& block) {
  switch (block.form) {
    case KernelPlan::Form::alone:
      playAlone(plan, block);
      return;
    case KernelPlan::Form::power:
      playPower(plan, block);
      return;
    case KernelPlan::Form::chain:
      playChain(plan, block);
      return;
    case KernelPlan::Form::fade:
      playFade(plan, block);
      return;
    case KernelPlan::Form::fadeChain:
      playFadeChain(plan, block);
      return;
  }
}

void CoreKply::playAlone(const KernelPlan& plan, const KernelPlan::Block& b) {
  const int16_t* v = busOf(plan);
  CoreKtim& ta = plan.timing[0];
  CoreKtim& tb = plan.timing[1];
  // One timed call per block length; the last one covers what is left.
  const int32_t step = std::max(block_, 1);
  for (int32_t off = 0; off < b.frames; off += step) {
    ws_.bus0 = v[0];
    ws_.bus1 = v[1];
    ws_.third = v[2];
    ws_.block = std::min(step, b.frames - off);
    timeIn(ta, tb);
    call(b.in[0] + off, b.in[1] + off, b.out[0] + off, b.out[1] + off, b.kernel[0], b.kernel[1]);
    timeOut(ta, tb);
    ws_.bus0 = ws_.bus1 = ws_.third = -1;
  }
}

void CoreKply::playPower(const KernelPlan& plan, const KernelPlan::Block& b) {
  const int32_t n = b.frames;
  if (n < 1) return;
  const int16_t* v = busOf(plan);
  ws_.bus0 = v[0];
  ws_.bus1 = v[1];
  ws_.third = v[2];
  double* const* K = plan.power;
  double* const* J = plan.result;
  power(b.first, b.in[0], b.in[1], K, n);
  // Passing n as the cap drops no samples but makes run shorten the last call.
  run(K[0], K[1], J[0], J[1], b.kernel[0], b.kernel[1], n, n, true, plan.timing[0], plan.timing[1]);
  gather(b.first, b.out[0], b.out[1], J, n);
  ws_.bus0 = ws_.bus1 = ws_.third = -1;
}

void CoreKply::playChain(const KernelPlan& plan, const KernelPlan::Block& b) {
  const int32_t cap = capOf(plan);
  const int32_t n = capped(b.frames, cap);
  if (n < 1) return;
  double* const* K = plan.power;
  double* const* J = plan.result;
  // A restart begins the powers afresh, yet gather below looks at first alone, so the restarted
  // unit still adds to the output.
  power(b.restart || b.first, b.in[0], b.in[1], K, n);
  run(K[0], K[1], J[0], J[1], b.kernel[0], b.kernel[1], n, cap, true, plan.timing[0], plan.timing[1]);
  gather(b.first, b.out[0], b.out[1], J, n);
}

void CoreKply::playFade(const KernelPlan& plan, const KernelPlan::Block& b) {
  const int32_t L = block_;
  const double* table = plan.fades != nullptr ? plan.fades[b.first ? 0 : 1] : nullptr;
  int32_t* fade = plan.fadeIndex;
  if (L < 1 || fade == nullptr || table == nullptr) return;
  const int32_t cap = capOf(plan);
  const int32_t n = capped(L, cap);
  double* const* J = plan.result;
  double* outL = b.out[0];
  double* outR = b.out[1];
  run(b.in[0], b.in[1], J[0], J[1], b.kernel[0], b.kernel[1], n, cap, false, plan.timing[0], plan.timing[1]);
  if (b.first) {
    // The first unit reads the fade index without moving it, so the adding unit that follows
    // starts from the same place. The floor of L - 1 keeps m - j at 0 or above, since n is at most
    // L.
    const int32_t m = std::max(*fade, L - 1);
    for (int32_t j = 0; j < n; ++j) {
      outL[j] = J[0][j] * table[m - j];
      outR[j] = J[1][j] * table[m - j];
    }
  } else {
    // With L = 4 and an index of 7, this block uses entries 7 to 4 and leaves 3; the next uses 3
    // to 0 and leaves -1, which is raised to 3 here.
    if (*fade < L - 1) *fade = L - 1;
    for (int32_t j = 0; j < n; ++j) {
      outL[j] += J[0][j] * table[*fade];
      outR[j] += J[1][j] * table[*fade];
      *fade -= 1;
    }
  }
}

void CoreKply::playFadeChain(const KernelPlan& plan, const KernelPlan::Block& b) {
  const int32_t L = block_;
  const int32_t cap = capOf(plan);
  const int32_t n = capped(b.frames, cap);
  const double* table = plan.fades != nullptr ? plan.fades[b.first ? 0 : 1] : nullptr;
  int32_t* fade = plan.fadeIndex;
  if (L < 1 || n < 1 || fade == nullptr || table == nullptr) return;
  double* const* K = plan.power;
  double* const* J = plan.result;
  const double* inL = b.in[0];
  const double* inR = b.in[1];
  double* outL = b.out[0];
  double* outR = b.out[1];
  run(b.in[0], b.in[1], J[0], J[1], b.kernel[0], b.kernel[1], n, cap, false, plan.timing[0], plan.timing[1]);
  if (b.first) {
    int32_t v = std::max(*fade, L - 1);
    for (int32_t j = 0; j < n; ++j) {
      // Here n may exceed L, so the index can run out inside the loop: L = 4, n = 6 and a start of
      // 3 read entries 3, 2, 1, 0, 3, 2.
      if (v < 0) v = L - 1;
      outL[j] = J[0][j] * table[v];
      outR[j] = J[1][j] * table[v];
      --v;
      // Seeds the powers for later units, which multiply K by their input. The output is written
      // first, so input and output must be separate buffers.
      K[0][j] = inL[j];
      K[1][j] = inR[j];
    }
  } else {
    if (*fade < L - 1) *fade = L - 1;
    for (int32_t j = 0; j < n; ++j) {
      if (*fade < 0) *fade = L - 1;
      outL[j] += J[0][j] * table[*fade];
      outR[j] += J[1][j] * table[*fade];
      *fade -= 1;
    }
  }
}
