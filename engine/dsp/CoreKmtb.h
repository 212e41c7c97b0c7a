#pragma once
// CoreKmtb: the kernel method table: 27 algorithm slots, each a record of the
// functions and settings of one convolution strategy for a kernel unit (a
// stereo convolution stage). Every kernel player (CoreKply) builds its own
// copy of the table at construction; the copies are identical and never
// change afterwards.
//
// Every slot function receives the player's two records: the working state
// (CoreKwst: per-call values and the buffers a strategy keeps) and the kernel
// descriptor (CoreKdsc: the sizes and options the strategy is built from).
//
// Mirrored rings: the player's two rings hold 3u doubles (u = ring unit); the
// position p runs from u to 2u - 1; a strategy adds every future output sample
// both at its place and at its copy one ring unit away, so a run of samples
// written beyond 2u is found at the wrapped position. The output of a call is
// read at p.
#include <cstdint>

#include "engine/dsp/CoreSbuf.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreSema.h"

class CoreBusx;
class CoreCudb;
class CoreSlot;
class Core7;
struct CoreKcpr;

// CoreKwst: the working state of a kernel unit's strategy.
struct CoreKwst {
  // Per-call and per-program values set by the player and the engine.
  int32_t block = 0;          // block length of the current call
  uint8_t* kchg = nullptr;    // the unit's kernel-changed flag (none: never changed)
  int32_t tap = 0;            // one-tap index (slots 16, 17)
  uint8_t mono = 0;           // both channels use the left kernel
  uint8_t force = 0;          // force the kernel hand-over (slots 18-26)
  int16_t sub = 0;            // chain sub-block counter (multi-unit forms)
  int16_t bus0 = -1;          // per-call first bus slot (-1 outside a call)
  int16_t bus1 = -1;          // per-call last bus slot
  int16_t third = -1;         // per-call third value
  uint8_t exact = 0;          // sample-exact (either flag given to setal)
  uint8_t offline = 0;        // the host renders offline: the engine pair waits for its lock
  CoreCudb* gpu = nullptr;    // the GPU bridge (none without one)
  CoreBusx* bus = nullptr;    // the bus exchange (none without one)
  CoreSlot* opts = nullptr;   // kernel options of the partitioned engine

  // FFT strategies (slots 9-12).
  int32_t F = 0;              // transform length (also the ring unit)
  int32_t N = 0;              // slot 9: samples of each kernel vector (padded length)
  int32_t C = 0;              // partition count
  int32_t P = 0;              // partition size
  CoreSbuf plen;              // partition lengths, C 32-bit values (bytes)
  CoreSbuf work;              // work buffer, 3F doubles (slots 9-11)
  int64_t plan = 0;           // FFT plan of F points (slots 9-11)
  CoreSbuf pwork;             // the plan's work area
  CoreSbuf kspec[2];           // per channel kernel spectra, C x F doubles
  CoreSbuf acc[2];            // per channel accumulators, C x F doubles
  int32_t* rot = nullptr;     // the descriptor's rotating index

  // Bus product of the kernel (slots 10, 11; first bus slot 0 or more).
  int32_t busklen = 0;        // bus kernel length
  int32_t L = 0;              // bus transform length
  CoreSbuf busA;              // L doubles
  CoreSbuf busB;              // L doubles
  int64_t busplan = 0;        // FFT plan of L points
  CoreSbuf buswork;           // its work area

  // Chain modes (slots 8, 11, 14, 15, 18-26): 3 alone, 0 head, 1 add into
  // the chain, 2 take the chain and output.
  static constexpr int16_t kChainHead = 0;
  static constexpr int16_t kChainAdd = 1;
  static constexpr int16_t kChainOutput = 2;
  static constexpr int16_t kChainAlone = 3;
  int16_t cmode = kChainAlone;
  double* exch = nullptr;     // the chain's spectra (slot 8, 11)
  int32_t exlen = 0;          // exchange length
  CoreSbuf ownex;             // own exchange buffer in mode 0 (2 x exlen doubles)

  // Engine pair (slots 18-26).
  CoreKcpr* pair = nullptr;

  // GPU strategies (slots 12-15). Slot 12 keeps its bridge memory and plans
  // here; slots 13-15 keep a pointer to the descriptor's bridge handle.
  int32_t bins = 0;           // F/2 + 1 (slot 15: F)
  double scale = 0.0;         // 1 / F
  float* gstage = nullptr;    // staging buffer (16 x bins bytes)
  void* gplanf = nullptr;     // forward plan
  void* gplani = nullptr;     // inverse plan
  void* gplank[2] = {nullptr, nullptr};   // per channel kernel plans
  float* gspec[2] = {nullptr, nullptr};   // per channel kernel spectra
  float* gacc[2] = {nullptr, nullptr};    // per channel accumulators
  void** ghandle = nullptr;   // the descriptor's bridge handle
};

// CoreKdsc: the kernel descriptor: what a strategy is built from, and the
// sizes and buffers its init writes.
struct CoreKdsc {
  int16_t shared = 0;         // engine-wide setting (id of the partitioned engine)
  uint8_t blockKind = 0;      // the selected slot consumes the kernel as a block
  int32_t padded = 0;         // padded kernel length
  int32_t part = 0;           // partition size
  int32_t klen = 0;           // kernel length
  int16_t bus0 = -1;          // first bus slot
  int16_t bus1 = -1;          // last bus slot
  int16_t busSpec = -1;       // last spectral slot
  int32_t hostLimit = 0;      // host block limit
  uint8_t hostLimited = 0;    // host-limited flag
  int32_t opt32 = 0;          // engine option: maximum buffer
  int16_t opt16a = 0;         // engine option: maximum buffer hint
  int16_t opt16b = 0;         // engine option: growth cap
  uint8_t chainCap = 0;       // the strategy can run in a chain
  int32_t exlen = -1;         // exchange length (-1 = none)
  CorePool* pool = nullptr;   // every strategy buffer comes from here

  uint8_t init1 = 0;          // initialised (set by init, cleared by release)
  uint8_t init2 = 0;          // second initialised byte
  int32_t F = 0;              // transform length
  int32_t C = 0;              // partition count
  int32_t rot = 0;            // rotating index (frequency-domain delay line)
  void* exUse = nullptr;      // exchange buffer in use (read back by the engine)
  void* ghandle = nullptr;    // GPU bridge handle (slots 13-15)
};

// Process: convolves one call's samples of both channels. Inputs and outputs
// point at the current sample of the caller's buffers; kernels are the unit's
// current kernel vectors; rings the player's rings; state the CoreKwst. The
// same signature as the library's direct routines, so those fill slots 1 and
// 4 as they are. The answer is ignored.
using CoreKprc = int32_t (*)(double* inL, double* inR, double* outL, double* outR,
                             const double* kL, const double* kR, double* ringL,
                             double* ringR, int32_t u, int32_t p, void* state);
// Test: availability test on the player's capability triple.
using CoreKtst = bool (*)(const uint8_t* caps);
// Init: makes the strategy's state; writes the ring unit; true on success.
using CoreKini = bool (*)(int32_t padded, CoreKdsc* d, CoreKwst* w, int32_t block,
                          int32_t* ringUnit);
// Release init, release set up: frees what init / set up made.
using CoreKrel = void (*)(CoreKdsc* d, CoreKwst* w);
// Clear: zeroes the strategy's history (with the flag also its kernel).
using CoreKclr = void (*)(CoreKdsc* d, CoreKwst* w, bool flag);
// Set up: configures chain mode with the exchange buffer; true on success.
using CoreKset = bool (*)(CoreKdsc* d, CoreKwst* w, void* exch, int32_t mode, int32_t exlen);

// CoreKgns: gains record of the mixer element function.
struct CoreKgns {
  double gain = 0.0;          // weight of every input outside pair mode
  double scale = 1.0;         // the outputs are first scaled by this
  double ll = 0.0;            // matrix: left to left
  double lr = 0.0;            // matrix: left to right
  double rl = 0.0;            // matrix: right to left
  double rr = 0.0;            // matrix: right to right
  double w[2] = {0.0, 0.0};   // pair weights
  int32_t idx[2] = {-1, -1};  // pair input indexes (-1 = none)
};

// Element functions: the kernel node trees allocate, copy, scale, prepare and
// mix the vectors they hand to a unit through these (context = the player's
// GPU bridge).
using CoreKesz = int32_t (*)();
using CoreKalc = double* (*)(CoreCudb* ctx, CorePool* pool, int32_t n);
using CoreKfre = void (*)(CoreCudb* ctx, CorePool* pool, double* block);
using CoreKcpy = void (*)(CoreCudb* ctx, double* dst, const double* src, int32_t n,
                          uint8_t unused, int32_t offset, bool flush);
using CoreKscl = void (*)(CoreCudb* ctx, double* l, double* r, int32_t n, double gain);
using CoreKprp = void (*)(CoreCudb* ctx, int32_t a, double* l, double* r, int32_t wlen,
                          const double* window, int32_t e, const double* fade);
using CoreKmix = void (*)(CoreCudb* ctx, bool skip, bool pair, bool matrix, const CoreKgns* g,
                          int32_t n, int32_t k, double* outL, double* outR,
                          double* const* inL, double* const* inR);

// CoreKslt: one algorithm slot.
struct CoreKslt {
  CoreKprc process = nullptr;
  CoreKtst test = nullptr;    // none = always available
  int32_t block = -1;         // samples per call; -1 = the caller's block length
  uint8_t blockKind = 0;      // the kernel is consumed as a whole block
  uint8_t gpu = 0;            // runs through the GPU bridge
  uint8_t untimed = 1;        // 0 = process calls are timed
  int32_t hint = 2;           // processing buffer length the strategy wants
  int32_t gran = 1;           // 1 = no added latency (sample-exact capable)
  CoreKini init = nullptr;
  CoreKrel relInit = nullptr;
  CoreKclr clear = nullptr;
  CoreKset setup = nullptr;
  CoreKrel relSetup = nullptr;
  CoreKesz esize = nullptr;
  CoreKalc alloc = nullptr;
  CoreKfre free = nullptr;
  CoreKcpy copy = nullptr;
  CoreKscl scale = nullptr;
  CoreKprp prep = nullptr;
  CoreKmix mixer = nullptr;
};

// CoreKmtb: the 27 slots, filled by the constructor.
class CoreKmtb {
 public:
  static constexpr int32_t kSlots = 27;
  CoreKmtb();
  const CoreKslt& operator[](int32_t i) const noexcept { return slots_[i]; }
  const CoreKslt* slots() const noexcept { return slots_; }

 private:
  CoreKslt slots_[kSlots];
};

// GPU strategies of slots 12 to 15, defined with the GPU bridge binding.
// Slot 12: kmaacf (process), kmaacfi (init), kmaacfr (release), kmaacfc (clear).
int32_t kmaacf(double* inL, double* inR, double* outL, double* outR, const double* kL,
               const double* kR, double* ringL, double* ringR, int32_t u, int32_t p, void* state);
bool kmaacfi(int32_t padded, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit);
void kmaacfr(CoreKdsc* d, CoreKwst* w);
void kmaacfc(CoreKdsc* d, CoreKwst* w, bool flag);
// Slots 13 and 14 (first bridge family): process kdispat (13) / kdispch (14);
// init kop32pi (13) / kop32ci (14, chain-capable); release kop32d; clear
// kop32c; chain set up kopchp and its release kopchd (14).
int32_t kdispat(double* inL, double* inR, double* outL, double* outR, const double* kL,
                const double* kR, double* ringL, double* ringR, int32_t u, int32_t p, void* state);
int32_t kdispch(double* inL, double* inR, double* outL, double* outR, const double* kL,
                const double* kR, double* ringL, double* ringR, int32_t u, int32_t p, void* state);
bool kop32pi(int32_t padded, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit);
bool kop32ci(int32_t padded, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit);
void kop32d(CoreKdsc* d, CoreKwst* w);
void kop32c(CoreKdsc* d, CoreKwst* w, bool flag);
bool kopchp(CoreKdsc* d, CoreKwst* w, void* exch, int32_t mode, int32_t exlen);
void kopchd(CoreKdsc* d, CoreKwst* w);
// Slot 15 (second bridge family): process kdispaf, init kaf32pi, release
// kaf32d, clear kaf32c, chain set up kafchp, release kafchd.
int32_t kdispaf(double* inL, double* inR, double* outL, double* outR, const double* kL,
                const double* kR, double* ringL, double* ringR, int32_t u, int32_t p, void* state);
bool kaf32pi(int32_t padded, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit);
void kaf32d(CoreKdsc* d, CoreKwst* w);
void kaf32c(CoreKdsc* d, CoreKwst* w, bool flag);
bool kafchp(CoreKdsc* d, CoreKwst* w, void* exch, int32_t mode, int32_t exlen);
void kafchd(CoreKdsc* d, CoreKwst* w);
