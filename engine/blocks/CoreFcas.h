#pragma once
// CoreFcas: a cascade of FIR kernel entries combined into one FIR per
// channel. Each entry is a CoreVfir used only as a kernel generator (its
// coordinates, listening mode and blend pick its current row-0 kernel).
// Whenever an entry's kernel changes, the entries' kernels of each channel
// are convolved together (a product of N-point spectra, so circular over the
// combined length N), scaled by the product of the entry gains, faded in and
// out, and loaded from index `start` on into one partitioned convolver per
// channel, which the audio runs through. An optional mid/side split sends a
// share of mid and side around the filter, delayed by the global offset.
//
// Set-up (allocates): construct, setch, fill the entry records and call each
// entry's setkn, then confg. Per control change updte (a length change
// rebuilds the plan and the convolvers there); per block procs, which
// allocates nothing. One thread at a time; no locks.
#include <cstdint>
#include <string>

#include "engine/blocks/CoreVfir.h"
#include "engine/dsp/CoreAbuf.h"
#include "engine/dsp/CoreDlym.h"
#include "engine/dsp/CoreFftp.h"
#include "engine/dsp/CoreSbuf.h"
#include "engine/dsp/CoreScnv.h"
#include "engine/runtime/CoreBarr.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreFcas {
 public:
  // Entry: what the loader tells about one kernel entry.
  struct Entry {
    int32_t offset = 0;  // the entry kernel's own delay, samples
    int32_t length = 0;  // kernel length, samples
    double gain = 1.0;   // linear
  };
  // Config: the engine document and the convolver settings.
  struct Config {
    bool midside = false;
    CoreStrg lengths{"NULL"};    // combined lengths, seconds (";" list)
    CoreStrg listening{"NULL"};  // listening values (";" list), also every entry's
    CoreStrg widths{"NULL"};     // mid/side widths (";" list, -1 .. 1)
    double offset = 0.0;         // global offset, seconds
    double fadein = 0.0;         // seconds
    double fadeout = 0.0;        // seconds
    int32_t block = 0;           // convolver block B (a power of two)
    int32_t maxbuf = 0;
    int32_t hint = 0;
    bool zeroLatency = false;    // convolvers take any call length up to B
  };

  explicit CoreFcas(CoreHndl<CorePool> pool);
  ~CoreFcas() = default;
  CoreFcas(const CoreFcas&) = delete;
  CoreFcas& operator=(const CoreFcas&) = delete;

  // setch: channels, rate, entry count and coordinates per entry; makes one
  // kernel engine per entry (channels, coordinates, row 0 only).
  void setch(int32_t channels, int32_t rate, int32_t entries, int32_t coords);
  // confg: reads the entry records and the configuration, builds windows,
  // plan and convolvers and loads the first combined kernels. False (the
  // cause in why()) when the start index lies outside the longest entry
  // kernel or a convolver refuses the block. offset: the global offset in
  // samples.
  bool confg(const Config& cfg, int32_t& offset);
  // setln: combined length from L seconds (a power of two, never below the
  // kernel size); new plan, work buffers and convolvers holding zero
  // kernels. False when a convolver refuses the block.
  bool setln(double seconds);
  // rbker: rebuilds and loads every channel's combined kernel.
  void rbker() noexcept;
  // updte: the length selector a, the listening selector b and the width c
  // (all 0..1).
  void updte(double a, double b, double c);
  // procs: frames samples of every channel in place.
  void procs(double* const* ch, int32_t frames) noexcept;

  // entry: kernel engine i; record: entry record i.
  CoreVfir& entry(int32_t i) { return *engines.at(static_cast<uint32_t>(i)); }
  Entry& record(int32_t i) { return *records.at(static_cast<uint32_t>(i)); }
  // kernel: channel c's combined kernel (N values, before the start cut).
  const double* kernel(int32_t c) const { return kernels.at(static_cast<uint32_t>(c))->at(0); }
  const std::string& why() const noexcept { return why_; }

  int32_t entries = 0;
  int32_t coords = 0;
  int32_t channels = 0;
  int32_t rate = 0;
  int32_t ksize = 0;    // longest entry kernel rounded up to a power of two
  int32_t N = 0;        // combined length
  int32_t LI = 0, LO = 0;
  int32_t foStart = 0;  // fade-out start (N - fade-out length in use)
  int32_t start = 0;    // offset sum - global offset
  int32_t goffset = 0;  // global offset, samples
  double G = 1.0;       // product of the entry gains
  int32_t mode = 0;     // listening mode (integer part of the listening value)
  double mapped[3] = {0.0, 0.0, 0.0};  // current length, listening value, width
  double lastv[3] = {10000000.0, 10000000.0, 10000000.0};
  double msg[4] = {1.0, 1.0, 0.0, 0.0};  // mid through, side through, mid bypass, side bypass
  // Every entry's own listening value (set by the processor's update).
  CoreVect<int32_t> listen;

 private:
  // roundp2: a length rounded up to a power of two (1 counts as 2, below 1: 0).
  static int32_t roundp2(int64_t n);
  // windows: the fade windows for the current N.
  void windows();

  CoreHndl<CorePool> pool_;
  CoreBarr<CoreHndl<CoreVfir>> engines;
  CoreVect<Entry> records;
  CoreVect<CoreVect<double>> tables;  // 0 lengths, 1 listening values, 2 widths
  Config cfg_;
  CoreHndl<CoreFftp> plan_;
  CoreSbuf wa_, wb_;
  CoreHndl<CoreAbuf> side_;
  CoreHndl<CoreDlym> sdelay_;
  CorePbuf fin_, fout_;
  int32_t lin_ = 0, lout_ = 0;  // fade lengths in use
  CoreVect<CoreVect<double>> kernels;
  CoreBarr<CoreHndl<CoreScnv>> convs;
  bool ms_ = false;
  std::string why_;
};
