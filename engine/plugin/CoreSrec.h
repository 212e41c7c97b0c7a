#pragma once
// CoreSrec: the context recorder: gives the effect a recorder id, captures
// the effect's input at intervals into numbered container files holding one
// WAV image each, and writes the sync-state document PARAM.XML with the
// current host parameter values.
//
// The audio thread only tries the recorder's lock and copies frames into a
// buffer allocated beforehand (never waiting, allocating or calling the
// system); a full capture is handed to the recorder's writer thread, which
// writes the container and the sync state. Capture lengths are computed in
// 64 bits and capped at kMaxFrames.
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/plugin/CoreEnln.h"
#include "engine/skin/CorePmap.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreThmb.h"

class CoreSrec {
 public:
  // Longest capture, in frames per channel (87 s at 48 kHz).
  static constexpr int64_t kMaxFrames = int64_t{1} << 22;
  // Uptime clock in seconds (tests inject their own).
  using Clock = double (*)();

  // CoreSrec: engine link, parameter map, base folder of the captures,
  // capture interval and length in seconds, sample rate and number of host
  // parameters in the sync state. Logs that capture is on.
  CoreSrec(CoreHndl<CoreEnln> link, CoreHndl<CorePmap> map, CoreStrg folder, int32_t interval, int32_t seconds,
           int32_t rate, int32_t params, Clock clock = nullptr);
  ~CoreSrec();
  CoreSrec(const CoreSrec&) = delete;
  CoreSrec& operator=(const CoreSrec&) = delete;

  // resiz: a new sample rate: new capture buffers, write position 0.
  void resiz(int32_t rate);
  // captr: one block of the effect's input (float or double channels);
  // audio thread.
  void captr(const void* const* channels, int32_t frames, bool dbl, int32_t count) noexcept;
  // wrsyn: writes the sync state; with `lock` it takes the sync lock first,
  // without it the caller holds that lock. The host's threads and the writer
  // both call it.
  void wrsyn(bool lock);
  // drain: waits until the writer has written every capture handed to it;
  // when the writer thread could not be made, writes the handed capture on
  // the calling thread instead.
  void drain();

  // running: captures are taken while set; stop clears it under the lock.
  bool running() const noexcept { return running_.load(std::memory_order_acquire); }
  void stop();
  CoreSema& lock() noexcept { return lock_; }

  const CoreStrg& id() const noexcept { return id_; }
  const CoreStrg& firstid() const noexcept { return firstid_; }
  const CoreStrg& version() const noexcept { return version_; }
  const CoreStrg& folder() const noexcept { return folder_; }
  int64_t frames() const noexcept { return frames_; }
  int64_t position() const noexcept { return pos_; }
  int32_t files() const noexcept { return counter_.load(); }

 private:
  // writer: the writer thread's body: writes each capture the audio thread
  // hands over, polling every few milliseconds, until quit.
  void writer();
  void write();  // the writer's work for one handed capture
  void wrsyl();  // wrsyn's body (lock held)

  CoreStrg id_;
  CoreStrg firstid_;
  CoreStrg version_{"1"};
  CoreStrg folder_;
  std::atomic<int32_t> counter_{0};
  int32_t seconds_ = 0;
  int64_t frames_ = 0;
  int64_t pos_ = 0;
  int32_t params_ = 0;
  int32_t rate_ = 0;
  double last_ = 0.0;
  double interval_ = 0.0;
  uint8_t bumped_ = 0;
  Clock clock_;
  // Samples are kept as 32-bit floats, the width of the captured WAV.
  std::vector<float> cap_[2];   // capture buffer, filled by the audio thread
  std::vector<float> out_[2];   // capture handed to the writer
  std::atomic<bool> pending_{false};
  std::atomic<bool> running_{true};
  CoreHndl<CorePool> pool_;
  CoreHndl<CoreEnln> link_;
  CoreHndl<CorePmap> map_;
  CoreSema lock_;
  CoreSema synclock_;  // serialises sync writes of the writer and the host
  CoreSema standin_;   // serialises drains writing in place of a missing writer
  CoreThmb writer_{[this] { writer(); }};  // last: joined before the members above go
};
