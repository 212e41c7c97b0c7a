/*
 * Splits a kernel into FFT segments of growing partition sizes and sums their outputs per call.
 * rows_ builds the kernel rows and empties the plan, confg turns options into addsg calls, and
 * addsg creates a segment, connects it to the loaded rows and publishes a new run list. Kernels
 * enter through setkn and go to their row; audio enters through procs, which walks the published
 * list, or through procb, which first gathers whole blocks. segLock_ guards segs_, whose handles
 * keep the segments alive, while run_ is the atomic pointer that processing reads.
 */
#include "engine/dsp/Core7.h"

#include <algorithm>
#include <cstring>

#include "engine/dsp/CoreFrti.h"
#include "engine/dsp/CoreFrtn.h"
#include "engine/dsp/CoreFrtt.h"
#include "engine/dsp/CoreFrtz.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"

Core7::Core7(CorePool* pool, int16_t id, CoreBusx* bus, CoreSlot* options, CoreSema* lock)
    : pool_(pool), bus_(bus), options_(options), id_(id), lock_(lock) {}

Core7::~Core7() {
  // The run list holds raw pointers, so it is withdrawn before the handles in segs_ go; running
  // then answers the empty list.
  run_.store(nullptr, std::memory_order_release);
  {
    CoreLock guard(segLock_);
    segs_.clear();
  }
  rows_v.clear();  // each row stops its worker first
}

void Core7::publish() {
  auto list = std::make_unique<RunList>();
  {
    CoreLock guard(segLock_);
    list->segs.reserve(segs_.size());
    for (const Entry& e : segs_) list->segs.push_back(e.seg.get());
  }
  // The release store pairs with the acquire load in running: a reader that sees the new pointer
  // also sees the filled vector.
  run_.store(list.get(), std::memory_order_release);
  lists_.push_back(std::move(list));
}

const Core7::RunList& Core7::running() const noexcept {
  // Stands in before any plan and after rows_, so callers can loop without a null test.
  static const RunList none;
  const RunList* l = run_.load(std::memory_order_acquire);
  return l != nullptr ? *l : none;
}

int32_t Core7::rndp2(int32_t v) noexcept {
  if (v < 1) return 0;
  if (v >= 2 && (v & (v - 1)) == 0) return v;
  // Larger values are cut to 2^30, because the doubling below would overflow int32_t. Otherwise 48
  // gives 64, 64 stays 64 and 1 gives 2.
  if (v > (1 << 30)) return 1 << 30;
  int32_t p = 2;
  while (p <= v) p <<= 1;
  return p;
}

void Core7::rows_(int32_t kernelLength, Core7* sibling, int16_t firstSlot, int16_t lastSlot,
                  int32_t rowThreadMode, int32_t rowCount, int32_t threadMode, int16_t lastSpectral,
                  uint32_t runRows, uint32_t loadRows) {
  klen_ = kernelLength < 1 ? 1 : kernelLength;
  slotsPerRow_ = 2;
  rowCount_ = rowCount < 1 ? 1 : rowCount;
  // Set before any segment is planned, since addsg passes this mask to the FFT segments it
  // creates.
  runRows_ = runRows;
  rows_v.clear();
  for (int32_t r = 0; r < rowCount_; ++r) {
    if (!CoreFrts::inRows(loadRows, r)) {
      // The empty handle holds the place, so that index r in rows_v stays the row number.
      rows_v.emplace_back();  // never loaded: no kernel row, no work areas
      continue;
    }
    rows_v.emplace_back(new CoreFrti(pool_, id_, bus_, options_, lock_, klen_, r, firstSlot, lastSlot,
                                     lastSpectral, rowThreadMode));
  }
  sibling_ = sibling;
  // Must come before lists_.clear(), which frees the list that run_ points to.
  run_.store(nullptr, std::memory_order_release);
  lists_.clear();
  {
    CoreLock guard(segLock_);
    segs_.clear();
  }
  largest_ = 0;
  mode_ = 3;
  threadMode_ = threadMode;
  block_ = 0;
  refused_ = false;
  inblk_.resize(static_cast<uint32_t>(rowCount_));
  outblk_.resize(static_cast<uint32_t>(rowCount_));
  windex_.assign(static_cast<size_t>(rowCount_), 0);
  rindex_.assign(static_cast<size_t>(rowCount_), 0);
  half_.assign(static_cast<size_t>(rowCount_), 1);
}

void Core7::refuse(const char* why) {
  refused_ = true;
  // With no block, ltncy reports 0 and procb falls through to procs, which leaves zeros while
  // refused_ is set.
  block_ = 0;
  logmsg(CoreStrg("Core7 plan refused: ") + CoreStrg(why), 0, 1);
}

bool Core7::confg(const Options& o) {
  // Only the block size starts afresh here. Segments already in the plan stay until rows_ empties
  // it, so rows_ has to come before a plan with other options.
  block_ = 0;
  const bool zerolatency = o.zeroLatency;
  const bool fixed = o.fixed;
  const int32_t growth = o.growthCap;
  const int32_t a = rndp2(o.blockBuffer);
  const int32_t m = std::min(rndp2(o.dspBuffer), 8192);
  const int32_t u = rndp2(o.maxBuffer);
  const int32_t d = o.maxBuffer;
  // Compares the rounded sizes: a block buffer of 48 counts as 64 and is a small head for a DSP
  // buffer of 512, but not for one of 64.
  const bool smallHead = a >= 32 && a < m;
  logmsg(CoreStrg("Configure Core7: zerolatency ") + CoreStrg(zerolatency ? 1 : 0) + CoreStrg(", blockbuffer ") +
             CoreStrg(a) + CoreStrg(", dspbuffer ") + CoreStrg(m) + CoreStrg(", maxbuffer ") + CoreStrg(d) +
             CoreStrg(", maxbufferhint ") + CoreStrg(static_cast<int32_t>(o.growth)),
         0, 3);
  if (rows_v.empty()) {
    refuse("no rows");
    return false;
  }
  const size_t before = segs_.size();
  int32_t head = 0;
  if (!smallHead || fixed) {
    head = m;
    if (m < 1) {
      refuse("no partition size");
      return false;
    }
    // A power-of-two cap keeps each k a power of two, so the sizes land exactly on u instead of
    // stepping past it.
    const bool capOk = growth >= 2 && (growth & (growth - 1)) == 0;
    if (d < m && !fixed) {
      addsg(0, m, 0, -1, true);
    } else if (o.growth == Growth::none) {
      addsg(0, m, 0, -1, true);
    } else if (o.growth == Growth::doubling) {
      if (u <= m) {
        addsg(0, m, 0, -1, true);  // no room to grow: one segment covers the kernel
      } else {
        // With m = 512 and u = 2048: size 512 covers samples 0 to 1023 (partitions 0 and 1), size
        // 1024 covers 1024 to 2047 (partition 1), and size 2048 takes the rest from its partition
        // 1. A segment's range is counted in its own partition size, so the ranges meet without
        // gap or overlap.
        addsg(0, m, 0, 2, false);
        for (int32_t s = 2 * m; s < u; s *= 2) addsg(0, s, 1, 2, false);
        addsg(0, u, 1, -1, true);
      }
    } else if (o.growth == Growth::capped || o.growth == Growth::withinKernel) {
      if (!capOk) {
        refuse("growth cap is not a power of two of at least 2");
        return false;
      }
      // Reached only with a fixed plan. Here u / m would be 0, s would start at 0, and u / s in
      // the loops below would divide by zero.
      if (u >= 1 && u < m) {
        refuse("maximum buffer below the head size");
        return false;
      }
      if (o.growth == Growth::capped) {
        if (u == 0) {
          refuse("maximum buffer 0 with bounded growth");
          return false;
        }
        // With m = 256, u = 2048 and a cap of 4: k = 4 covers samples 0 to 1023, then size 1024
        // gets k = min(2, 4) = 2 and covers up to 2047, and the tail of size 2048 starts there.
        int32_t k = std::min(u / m, growth);
        addsg(0, m, 0, k, false);
        int64_t s = static_cast<int64_t>(k) * m;
        while (s < u) {
          k = std::min(static_cast<int32_t>(u / s), growth);
          addsg(0, static_cast<int32_t>(s), 1, k, false);
          s *= k;
        }
        addsg(0, u, 1, -1, true);
      } else if (klen_ <= m) {
        // A kernel no longer than the head: one partition of the head size,
        // computed whenever a whole partition arrives.
        addsg(0, m, 0, -1, true);
      } else {
        // Without a maximum buffer k is 0, which addsg reads as an open end: the one segment
        // covers the whole kernel and is planned as the tail.
        int32_t k = u >= 1 ? std::min(u / m, growth) : 0;
        int32_t first = 0;
        if (m < klen_) {
          addsg(0, m, 0, k, u < 1);
          first = 1;
        }
        // The sizes step on even where no segment is added. With m = 256, u = 4096, a cap of 4 and
        // a kernel of 1000 samples, size 1024 is skipped because it would start at sample 1024.
        int64_t s = static_cast<int64_t>(k) * m;
        while (u >= 1 && s < u) {
          k = std::min(static_cast<int32_t>(u / s), growth);
          if (s < klen_) {
            addsg(0, static_cast<int32_t>(s), first, k, false);
            first = 1;
          }
          s *= k;
        }
        if (u >= 1) addsg(0, u, first, -1, true);
      }
    } else {
      refuse("unknown maximum buffer hint");
      return false;
    }
    block_ = m;
  } else {
    head = a;
    if (o.head == Head::twoSizes) {
      addsg(0, a, 0, m / a, false);
      addsg(0, m, 1, -1, true);
    } else if (o.head == Head::doubling) {
      addsg(0, a, 0, 2, false);
      for (int32_t s = 2 * a; s < m; s *= 2) addsg(0, s, 1, 2, false);
      addsg(0, m, 1, -1, true);
    } else if (o.head == Head::quadrupling) {
      // With a = 64 and m = 512: size 64 takes 4 partitions (samples 0 to 255), size 256 takes
      // min(2, 4) = 2 and ends at 511, and the tail of size 512 follows. The min stops the last
      // step at m when the ratio is not a power of four.
      addsg(0, a, 0, std::min(m / a, 4), false);
      for (int32_t s = 4 * a; s < m; s *= 4) addsg(0, s, 1, std::min(m / s, 4), false);
      addsg(0, m, 1, -1, true);
    } else {
      refuse("unknown plan type");
      return false;
    }
    block_ = a;
  }
  // The direct head gets the size of the plan's first partition, m or a.
  if (zerolatency) addsg(2, head, 0, -1, false);
  if (segs_.size() == before && segs_.empty()) {
    refuse("no segment");
    return false;
  }
  if (!o.buffered || zerolatency) {
    block_ = 0;
    return true;
  }
  for (int32_t r = 0; r < rowCount_; ++r) {
    // The output buffer holds two blocks, so procb can read one half while the other is filled.
    inblk_.at(static_cast<uint32_t>(r))->resze(pool_, block_);
    outblk_.at(static_cast<uint32_t>(r))->resze(pool_, 2 * block_);
    rindex_[static_cast<size_t>(r)] = 0;
    windex_[static_cast<size_t>(r)] = 0;
    half_[static_cast<size_t>(r)] = 1;
  }
  return true;
}

CoreStrg Core7::addsg(int32_t kind, int32_t size, int32_t first, int32_t end, bool tail) {
  if (size < 1) return CoreStrg("");
  // Rounds up in 64 bits, as length plus size can exceed int32_t. A kernel of 1000 samples at size
  // 256 gives 4 partitions.
  if (end < 1) end = static_cast<int32_t>((static_cast<int64_t>(klen_) + size - 1) / size);
  if (end < 1) end = 1;
  const bool threaded = kind != 2 && threadMode_ != 0 && tail;
  const CoreStrg name = CoreFrts::name_(size, kind == 2 ? 'Z' : (threaded ? 'T' : 'N'));
  {
    CoreLock guard(segLock_);
    for (const Entry& e : segs_)
      if (e.name == name && (kind == 2 || (e.first == first && e.end == end))) {
        // Released early so that the log call runs outside the list lock.
        guard.relse();
        logmsg(CoreStrg("Core7 segment already planned: ") + name, 0, 3);
        return name;
      }
  }
  CoreHndl<CoreFrts> seg;
  if (kind == 2)
    seg = CoreHndl<CoreFrts>(new CoreFrtz(pool_, size, sibling_, slotsPerRow_, rowCount_));
  else if (threaded)
    seg = CoreHndl<CoreFrts>(new CoreFrtt(pool_, kind, size, first, end, sibling_, slotsPerRow_, rowCount_,
                                          threadMode_ != 1 && lock_ != nullptr, threadMode_ == 3, lock_, 'T',
                                          runRows_));
  else if (kind != 2 && tail)
    // Without a tail thread the tail still spreads its late products over
    // the period after each completion, in the same order as all at once
    // (the same bits), so no single block carries the whole tail. It keeps
    // the plain segment's name.
    seg = CoreHndl<CoreFrts>(new CoreFrtt(pool_, kind, size, first, end, sibling_, slotsPerRow_, rowCount_, false,
                                          false, nullptr, 'N', runRows_));
  else
    seg = CoreHndl<CoreFrts>(
        new CoreFrtn(pool_, kind, size, first, end, sibling_, slotsPerRow_, rowCount_, 'N', runRows_));
  if (auto* fft = dynamic_cast<CoreFrtn*>(seg.get()))
    fft->beyond(static_cast<int64_t>(first) * size >= klen_);
  {
    CoreLock guard(segLock_);
    // Keeps segs_ sorted by name, which the binary search in fndsg relies on.
    auto at = std::upper_bound(segs_.begin(), segs_.end(), name,
                               [](const CoreStrg& n, const Entry& e) { return n < e.name; });
    segs_.insert(at, Entry{name, seg, first, end});
  }
  largest_ = std::max(largest_, size);
  for (auto& r : rows_v)
    if (r.valid()) r->addcn(seg, size, end);
  publish();
  // Earlier segments are told too: procs hands over chunks of up to largest_ samples, which this
  // segment may just have raised. publish has to run first, or the new segment would be missed.
  for (CoreFrts* s : running().segs) s->rsize(largest_);
  refused_ = false;
  return name;
}

bool Core7::fetch(size_t i, CoreHndl<CoreFrts>& out) {
  CoreLock guard(segLock_);
  if (i >= segs_.size()) return false;
  // The handle is copied under the lock, so the caller's copy keeps the segment alive after the
  // lock is released.
  out = segs_[i].seg;
  return true;
}

CoreHndl<CoreFrts> Core7::segat(int32_t i) {
  CoreHndl<CoreFrts> s;
  if (i >= 0) fetch(static_cast<size_t>(i), s);
  return s;
}

bool Core7::threads() const noexcept {
  if (lock_ == nullptr) return false;
  for (const auto& r : rows_v)
    if (r.valid() && r->threaded()) return true;
  return false;
}

CoreFrti* Core7::row(int32_t r) const noexcept {
  // Null both for an index out of range and for a row left out by loadRows; callers test for it.
  return r >= 0 && r < static_cast<int32_t>(rows_v.size()) ? rows_v[static_cast<size_t>(r)].get() : nullptr;
}

CoreHndl<CoreFrts> Core7::fndsg(Core7* engine, const CoreStrg& name) {
  if (engine == nullptr) return CoreHndl<CoreFrts>();
  CoreLock guard(engine->segLock_);
  auto it = std::lower_bound(engine->segs_.begin(), engine->segs_.end(), name,
                             [](const Entry& e, const CoreStrg& n) { return e.name < n; });
  if (it != engine->segs_.end() && it->name == name) return it->seg;
  return CoreHndl<CoreFrts>();
}

bool Core7::setkn(const double* kernel, int32_t r, bool force) {
  CoreFrti* rw = row(r);
  if (rw == nullptr) return false;
  return rw->setkn(kernel, force);
}

void Core7::procs(const double* in, double* out, int32_t n, int32_t r) {
  if (out == nullptr || n < 1) return;
  // The output is cleared before the input is read, so in and out must not overlap.
  std::fill(out, out + n, 0.0);
  if (r < 0 || r >= rowCount_ || in == nullptr || refused_ || largest_ < 1) return;
  if (CoreFrti* rw = row(r)) rw->retry();
  // A call longer than the largest partition runs in mode 3 and in chunks: with largest_ = 512, n
  // = 1200 becomes 512, 512 and 176.
  const int32_t mode = n > largest_ ? 3 : mode_;
  for (int32_t done = 0; done < n; done += largest_) {
    const int32_t chunk = std::min(largest_, n - done);
    // The published list: one atomic load, no lock; the plan-time list
    // holds the segments alive.
    for (CoreFrts* seg : running().segs) seg->procs(r, in + done, out + done, chunk, mode);
  }
}

void Core7::procb(const double* in, double* out, int32_t n) {
  if (block_ < 1 || refused_) {
    procs(in, out, n, 0);
    return;
  }
  if (in == nullptr || out == nullptr || n < 1) return;
  double* ib = inblk_.at(0)->view();
  double* ob = outblk_.at(0)->view();
  int32_t& w = windex_[0];
  int32_t& rd = rindex_[0];
  int32_t& h = half_[0];
  for (int32_t i = 0; i < n; ++i) {
    // The input sample is stored before the output is written, so in buffered operation both may
    // be the same array.
    ib[w++] = in[i];
    out[i] = ob[rd++];
    if (w >= block_) {
      // h starts at 1. With a block of 64, the first 64 outputs are the zeros of half 0 while the
      // result goes to half 1, which is read next while half 0 is refilled. That is the one block
      // of latency.
      procs(ib, ob + static_cast<size_t>(h) * block_, block_, 0);
      w = 0;
      if (h == 0) rd = 0;
      h ^= 1;
    }
  }
}

void Core7::hush() noexcept {
  for (CoreFrts* s : running().segs) s->hush();
}

void Core7::reset(bool clear) {
  if (clear)
    for (auto& r : rows_v)
      if (r.valid()) r->rreset();
  for (CoreFrts* s : running().segs) s->reset(clear);
  // The positions in windex_, rindex_ and half_ stay, so procb goes on at the same point of its
  // block, reading silence.
  if (block_ > 0)
    for (int32_t r = 0; r < rowCount_; ++r) {
      CoreSbuf* ib = inblk_.at(static_cast<uint32_t>(r));
      CoreSbuf* ob = outblk_.at(static_cast<uint32_t>(r));
      if (ib->view() != nullptr) std::fill(ib->view(), ib->view() + ib->count(), 0.0);
      if (ob->view() != nullptr) std::fill(ob->view(), ob->view() + ob->count(), 0.0);
    }
}

bool Core7::runrw(int32_t r) {
  if (runs(r)) return true;
  if (r < 0 || r >= rowCount_ || mode_ == 1 || mode_ == 2) return false;
  if (threadMode_ != 0 && threadMode_ != 1 && lock_ != nullptr) return false;
  // Handles are copied so that addrw, which allocates, runs without the list lock and the segments
  // stay alive meanwhile.
  std::vector<CoreHndl<CoreFrts>> segs;
  {
    CoreLock guard(segLock_);
    segs.reserve(segs_.size());
    for (const Entry& e : segs_) segs.push_back(e.seg);
  }
  for (auto& s : segs) s->addrw(r);
  // Segments planned later take the row from this mask. The shift stays below 32, since runs has
  // already answered true for higher rows.
  runRows_ |= 1u << r;
  return true;
}

void Core7::setmd(int32_t mode, Core7* linked) {
  // Only segments already published hear of the mode, so the plan should be complete before this
  // call.
  for (CoreFrts* s : running().segs) s->setmd(mode, linked);
  mode_ = mode;
}
