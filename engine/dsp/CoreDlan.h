#pragma once
// CoreDlan: DL analysis: listens to the engine's input, keeps the loudest
// capture segment of each cycle, turns it into spectrogram images (mid and
// side magnitudes, mid phase, Bark-scaled rows, high frequencies first) and
// hands them to the prediction module, whose values, with a template and
// routes, become a suggested program document (root "PROGRAM").
//
// Its configuration and data live in one container file whose "ROM.XML"
// holds a DLSETUP node. A set-up that is missing or out of range leaves the
// analysis disabled (one log line): every call is then a no-op.
//
// Threads: feed_ runs on the audio thread and never waits: it tries the
// capture lock and skips the block (counted) when the lock is held. Select,
// result, rate change and close serialise on a second lock and hold the
// capture lock only for short swaps of buffers; every buffer is allocated
// off the audio thread. Segment hand-overs swap buffers, never copy them.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/documents/CoreFsys.h"
#include "engine/documents/CoreXmln.h"
#include "engine/dsp/CoreDlmd.h"
#include "engine/dsp/CoreModh.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"

class CoreDlan {
 public:
  // Limits of the set-up.
  static constexpr double kMaxSegmentUs = 30e6;
  static constexpr int32_t kMaxWindowUs = 1000000;
  static constexpr int32_t kMaxPixels = 4096;
  static constexpr int32_t kMaxChannels = 16;
  static constexpr int64_t kMaxImage = int64_t{1} << 24;
  // The platform name joined to the module item's base name.
  static constexpr const char* kPlatform = "x64";

  // CoreDlan: reads the container at `container` (threshold in dB, cycle
  // length in microseconds); its entries are trusted as `trust` (the data
  // and configuration folders) allows.
  CoreDlan(CoreStrg container, double thresholdDb, int32_t cycleUs, CoreHndl<CorePool> pool,
           CoreHndl<CoreModh> host, std::vector<std::string> trust);
  ~CoreDlan();
  CoreDlan(const CoreDlan&) = delete;
  CoreDlan& operator=(const CoreDlan&) = delete;

  // close: drops the capture buffers and the module; disabled after.
  void close();
  // selct: select program: opens the module and loads the program's model;
  // true when a result can be asked for.
  bool selct(const CoreStrg& name);
  // rsult: result: the suggested program document, or the empty text when
  // the model is not loaded, no segment was published since the last rate
  // change, or the prediction fails.
  CoreStrg rsult();
  // setsr: set sample rate: sizes the capture for the rate.
  void setsr(int32_t rate);
  // feed_: one input block: `count` samples of `chans` channels (float or
  // double by `dbl`). Audio thread; never waits, never allocates.
  void feed_(const void* const* in, int32_t count, bool dbl, int32_t chans) noexcept;

  bool enabled() const noexcept { return enabled_; }
  // skips: blocks feed_ skipped because the capture lock was held.
  int64_t skips() const noexcept { return skips_.load(std::memory_order_relaxed); }

  // Pieces, public for their tests.
  // winlen: analysis window length in samples for `wsec` seconds at `rate`.
  static int64_t winlen(double wsec, int32_t rate) noexcept;
  // mixlist: the children of the document's "PROGRAM" node named `prefix`
  // + a number, in number order, with their value texts; false without a
  // "PROGRAM" node.
  static bool mixlist(CoreXmln* root, std::vector<std::string>& names, std::vector<std::string>& values,
                      const char* prefix);
  // image: the images of `seg` (two channels of n samples) at `rate` into
  // fimage(); false when disabled or without samples.
  bool image(const std::vector<double>& left, const std::vector<double>& right, int32_t rate);
  // mkprg: the suggested program for template `tmpl` from predictions().
  CoreStrg mkprg(int32_t tmpl) const;
  const std::vector<float>& fimage() const noexcept { return fimage_; }
  std::vector<float>& predictions() noexcept { return preds_; }
  const std::vector<std::string>& mixes() const noexcept { return mixes_; }
  // published: a copy of the published segment's channel (tests).
  std::vector<double> published(int ch);
  bool haspub() const noexcept { return published_; }
  int32_t timepx() const noexcept { return tpx_; }
  int32_t freqpx() const noexcept { return fpx_; }
  int32_t chanpx() const noexcept { return cpx_; }
  // holdcap, dropcap: take and give back the capture lock as the control
  // side's buffer swaps do (tests).
  void holdcap() noexcept { lockcap(); }
  void dropcap() noexcept { unlockcap(); }

 private:
  struct Seg {
    std::vector<double> ch[2];
  };
  struct Prog {
    std::string model;
    int32_t tmpl = 0;
  };
  using Template = std::map<std::string, double>;

  void setup(CoreXmln* dl);
  bool tmpld(const CoreStrg& item, Template& into);
  CoreXmln* parse(const CoreStrg& item, class CoreXml_& doc);
  void refuse(const char* why);
  double spect(const std::vector<double>& sig, int32_t chan, int32_t rate, double hop, double dur, int64_t n,
               double bark, bool phase, std::vector<double>& work);
  void lockcap() noexcept;
  void unlockcap() noexcept { cap_.store(false, std::memory_order_release); }

  // Set-up.
  int64_t segus_ = 0;
  int32_t percycle_ = 1;
  int32_t tpx_ = 0, fpx_ = 0, cpx_ = 1, wpx_ = 0, rawcpx_ = 0;
  double threshold_ = 0.0, rdbmin_ = 0.0, wsec_ = 0.0;
  CoreStrg moditem_;
  std::vector<std::string> mixes_;
  std::map<std::string, Prog> progs_;
  std::vector<Template> templates_;
  std::map<std::string, std::string> routes_;
  std::atomic<bool> enabled_{false};
  // Capture (audio thread, under the capture lock).
  int64_t caplen_ = 0, widx_ = 0;
  int32_t counter_ = 0, loud_ = 0, best_ = 0;
  bool bestpending_ = false, firstcycle_ = true, published_ = false;
  uint64_t pubseq_ = 0;  // counts publications
  Seg cur_, best_seg_, pub_;
  std::atomic<bool> cap_{false};
  std::atomic<int64_t> skips_{0};
  // Control side (under ctl_).
  std::mutex ctl_;
  int32_t rate_ = 0;
  Seg spare_;
  CoreHndl<CoreDlmd> binding_;
  CoreHndl<CoreFsys> fsys_;
  CoreHndl<CorePool> pool_;
  CoreHndl<CoreModh> host_;
  std::vector<float> fimage_;
  std::vector<double> dimage_;
  std::vector<float> preds_;
};
