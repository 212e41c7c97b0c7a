/*
 * Records stereo audio into memory and saves each full capture as a numbered file, with a
 * parameter document beside it when an engine link is present. `captr` fills `cap_`, swaps it with
 * `out_` and raises `pending_`; the writer thread saves `out_` and then clears the flag. While
 * `pending_` is set, `out_` belongs to the writing side, so `resiz` must drain before it touches
 * the buffers. `lock_` keeps capturing, resizing and stopping apart.
 */
#include "engine/plugin/CoreSrec.h"

#include <algorithm>
#include <random>

#include "engine/core/PrcsCodes.h"
#include "engine/documents/CoreFsys.h"
#include "engine/documents/CoreWavw.h"
#include "engine/documents/CoreXml_.h"
#include "engine/platform/Clock.h"
#include "engine/platform/Thread.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/FileUtil.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/PathUtil.h"
#include "engine/runtime/TextUtil.h"

namespace {

// Poll step of the writer thread and of drain (ms).
constexpr int32_t kPoll = 2;

// Seconds, the unit `interval_` is compared in: 1500 ms gives 1.5.
double uptime() { return static_cast<double>(plat::monoMs()) * 0.001; }

// The index record of text 430's entries (0: sync identity, 1: version).
CoreCidx metaix(int32_t k) { return CoreCidx{k, -1}; }

}  // namespace

CoreSrec::CoreSrec(CoreHndl<CoreEnln> link, CoreHndl<CorePmap> map, CoreStrg folder, int32_t interval,
                   int32_t seconds, int32_t rate, int32_t params, Clock clock)
    : seconds_(seconds),
      params_(params),
      interval_(interval),
      clock_(clock != nullptr ? clock : &uptime),
      pool_(new CorePool()),
      link_(std::move(link)),
      map_(std::move(map)) {
  // Recorder id: day, millisecond tick, "_", process, thread and a random
  // number below 16384.
  const uint32_t ms = plat::tickMs();
  std::minstd_rand gen(ms);
  const int r = static_cast<int>(gen() % 16384u);
  id_ = padleft(CoreStrg(static_cast<int>(dayutc())), 6, '0') + padleft(CoreStrg(static_cast<long>(ms)), 10, '0') +
        CoreStrg("_") + CoreStrg(static_cast<long>(plat::processId())) + CoreStrg(static_cast<long>(plat::threadId())) +
        CoreStrg(r);
  // Keeps the generated id, because `wrsyl` may replace `id_` and later compares the two.
  firstid_ = id_;
  folder_ = slashes(folder + id_ + CoreStrg("/"));
  mkdirs(folder_);
  last_ = clock_();
  resiz(rate);
  logmsg(CoreStrg("CoreSrec capture is on: ") + folder_, 0, 3);
  // Started last, once the folder exists and `resiz` has sized the buffers the thread reads.
  writer_.start();
}

// The writer member, declared last, ends the thread before the members it
// reads go.
CoreSrec::~CoreSrec() = default;

// The flag is cleared only after `write` returns; clearing it earlier would let `captr` swap
// `out_` while it is being saved.
void CoreSrec::writer() {
  while (!writer_.quitting()) {
    if (pending_.load(std::memory_order_acquire)) {
      write();
      pending_.store(false, std::memory_order_release);
    } else {
      plat::sleepMs(kPoll);
    }
  }
}

// Holding `lock_` makes `captr` drop its blocks, so no new capture can be handed over during the
// drain. Audio gathered so far in `cap_` is discarded.
void CoreSrec::resiz(int32_t rate) {
  CoreLock g(lock_);
  drain();  // the writer may still read the handed capture
  rate_ = rate;
  // Multiplied in 64 bits because 192000 frames times 20000 seconds is 3.84 billion, beyond 32
  // bits. Negative inputs count as 0, and with 0 frames nothing is ever handed over.
  const int64_t want = static_cast<int64_t>(rate > 0 ? rate : 0) * (seconds_ > 0 ? seconds_ : 0);
  frames_ = std::min(want, kMaxFrames);
  for (int c = 0; c < 2; ++c) {
    cap_[c].assign(static_cast<std::size_t>(frames_), 0.0f);
    out_[c].assign(static_cast<std::size_t>(frames_), 0.0f);
  }
  pos_ = 0;
}

void CoreSrec::captr(const void* const* channels, int32_t frames, bool dbl, int32_t count) noexcept {
  if (!running_.load(std::memory_order_acquire) || channels == nullptr || frames <= 0 || count <= 0) return;
  if (!lock_.tryac()) return;  // the host is resizing or stopping: drop this block
  const double now = clock_();
  bool passed = false;
  // An interval of 0 or less lets every block pass. Otherwise `last_` advances in whole intervals,
  // which keeps the grid steady: with interval 10, `last_` 0 and `now` 25 it ends at 20, and the
  // block passes once.
  if (interval_ <= 0.0) {
    last_ = now;
    passed = true;
  } else if (interval_ < now - last_) {
    while (interval_ < now - last_) last_ += interval_;
    passed = true;
  }
  // A mono input is recorded on both sides.
  const void* src[2] = {channels[0], count >= 2 ? channels[1] : channels[0]};
  // Frames beyond the end of the capture are dropped: with 100 places left, a block of 512 stores
  // 100, and later blocks store none until the swap resets `pos_`.
  const int64_t k = std::min<int64_t>(frames, frames_ - pos_);
  for (int c = 0; c < 2 && k > 0; ++c) {
    float* dst = cap_[c].data() + pos_;
    if (src[c] == nullptr) {
      std::fill(dst, dst + k, 0.0f);
    } else if (dbl) {
      const double* d = static_cast<const double*>(src[c]);
      for (int64_t i = 0; i < k; ++i) dst[i] = static_cast<float>(d[i]);
    } else {
      std::copy_n(static_cast<const float*>(src[c]), k, dst);
    }
  }
  if (k > 0) pos_ += k;
  // A full capture goes to the writer once an interval has passed; while the
  // writer is still busy the capture waits for the next interval.
  if (passed && frames_ > 0 && pos_ >= frames_ && !pending_.load(std::memory_order_acquire)) {
    // Swapping exchanges storage without copying or allocating, and `resiz` gave both pairs the
    // same length. Old samples left in `cap_` are overwritten from position 0.
    cap_[0].swap(out_[0]);
    cap_[1].swap(out_[1]);
    pos_ = 0;
    // The release store comes after the swaps, so a thread that sees the flag set also sees the
    // swapped buffers.
    pending_.store(true, std::memory_order_release);
  }
  lock_.relse();
}

void CoreSrec::write() {
  // The number is taken provisionally and stored only after the save. If the save throws at number
  // 4, the counter stays at 3 and the next capture tries 4 again.
  const int32_t n = counter_.load() + 1;
  const CoreStrg path = folder_ + CoreStrg(static_cast<int>(n)) + CoreStrg(".T2K");
  try {
    const auto frames = static_cast<int32_t>(out_[0].size());
    CoreWavw wav(pool_, 2, rate_, frames, false);
    constexpr int32_t kChunk = 4096;
    std::vector<double> left(kChunk), right(kChunk);
    // Widens the samples to double in pieces: 10000 frames go out as 4096, 4096 and 1808.
    for (int32_t at = 0; at < frames; at += kChunk) {
      const int32_t n = std::min(kChunk, frames - at);
      std::copy_n(out_[0].data() + at, n, left.begin());
      std::copy_n(out_[1].data() + at, n, right.begin());
      wav.put(n, left.data(), right.data());
    }
    // Done after the last chunk, when `mempos` covers all the sample data.
    wav.hdrsz(wav.mempos());
    std::vector<uint8_t> image(CoreWavw::kHeader + static_cast<std::size_t>(wav.mempos()));
    std::copy_n(wav.header(), CoreWavw::kHeader, image.begin());
    std::copy_n(wav.buffer(), static_cast<std::size_t>(wav.mempos()), image.begin() + CoreWavw::kHeader);

    CoreFsys fs(pool_);
    uint8_t existed = 0;
    const int32_t id = fs.regit(existed, CoreStrg(".WAV"), true, false, false, false);
    fs.setit(id, image.data(), static_cast<int32_t>(image.size()), true, CoreStrg("0"), false, false);
    fs.wrkey(fsyskeys().capture);
    fs.save(path, CoreHndl<CoreBstr>(), 1, 2);
    counter_.store(n);
    if (link_.valid()) wrsyn(true);
  } catch (...) {
    // Failures of the capture write are not reported; capturing goes on.
  }
}

// With `lock` false the caller must keep other calls out itself, since `wrsyl` changes `id_`,
// `version_` and `bumped_`.
void CoreSrec::wrsyn(bool lock) {
  if (lock) {
    CoreLock g(synclock_);
    wrsyl();
  } else {
    wrsyl();
  }
}

void CoreSrec::wrsyl() {
  if (!link_.valid()) return;
  CoreEnln& e = *link_;
  const CoreStrg path = folder_ + CoreStrg("PARAM") + CoreStrg(".XML");
  CoreCidx i0 = metaix(0);
  // The first recorder to find this text empty publishes its id; one that finds an id there adopts
  // it, so recorders on the same link share an identity.
  const CoreStrg t0 = e.getbs(prcscode::txt::kMetaText, &i0);
  if (t0.size() <= 0) {
    e.setbs(prcscode::txt::kMetaText, id_, &i0);
  } else {
    id_ = t0;
  }
  CoreCidx i1 = metaix(1);
  const CoreStrg t1 = e.getbs(prcscode::txt::kMetaText, &i1);
  if (t1.size() <= 0) {
    e.setbs(prcscode::txt::kMetaText, version_, &i1);
  } else if (id_ != firstid_ && bumped_ == 0) {
    // Raises the version once per recorder, and only after adopting a foreign id: a stored 7
    // becomes 8, and `bumped_` keeps later saves from raising it again.
    version_ = CoreStrg(static_cast<int>(t1.toint() + 1));
    bumped_ = 1;
    e.setbs(prcscode::txt::kMetaText, version_, &i1);
  }

  CoreXml_ doc;
  doc.newdc(CoreStrg("PROGRAM"));
  for (int32_t k = 0; k < params_; ++k) {
    // The map chooses which control is read, while the key follows the loop: k = 0 is stored as
    // MIX1 whichever control it maps to.
    CoreCidx ix{map_.valid() ? map_->ctrl(k) : k, -1};
    const double v = e.getbd(prcscode::dbl::kCtlNormFirst, &ix);
    const CoreStrg key[2] = {CoreStrg("PROGRAM"), CoreStrg("MIX") + CoreStrg(static_cast<int>(k + 1))};
    doc.setvl(key, 2, new CoreXmln(static_cast<double>(static_cast<float>(v))), true);
  }
  const CoreStrg item[2] = {CoreStrg("PROGRAM"), CoreStrg("ITEM")};
  doc.setvl(item, 2, new CoreXmln(id_), true);
  const CoreStrg ver[2] = {CoreStrg("PROGRAM"), CoreStrg("SYNCVERSION")};
  doc.setvl(ver, 2, new CoreXmln(version_), true);
  doc.save(path, true, false, false);
}

void CoreSrec::drain() {
  while (pending_.load(std::memory_order_acquire)) {
    if (!writer_.alive()) {
      // The writer thread could not be made: nothing else will write the
      // handed capture, so the waiting thread does (one at a time).
      CoreLock g(standin_);
      // Checked again under `standin_`, because another waiting thread may have written the
      // capture in the meantime.
      if (pending_.load(std::memory_order_acquire)) {
        write();
        pending_.store(false, std::memory_order_release);
      }
      return;
    }
    plat::sleepMs(kPoll);
  }
}

// Taking `lock_` waits for a block being copied to finish. It does not wait for the writer, so a
// capture already handed over may still be being saved on return.
void CoreSrec::stop() {
  CoreLock g(lock_);
  running_.store(false, std::memory_order_release);
}
