#pragma once
// Kernel slot strategies that run on the processor: the process, init,
// release, clear and chain set-up functions of the method table's slots 0 to
// 11 and 17 to 26 (see CoreKmtb.h for the records and signatures).
#include <atomic>
#include <cstdint>

#include "engine/dsp/Core7.h"
#include "engine/dsp/CoreKmtb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"

// CoreKcpr: the engine pair of slots 18 to 26: one partitioned engine per
// channel sharing one processing lock. The process routine makes one
// attempt at the lock, which set-up takes between blocks, and a bus row's
// worker (`threads`) takes between the caller's blocks: held, the call's
// output is silent and counted in `busy`. Tail threads never take it.
// A host rendering offline (the working state's `offline`) waits for it.
struct CoreKcpr {
  CorePool* pool = nullptr;
  CoreBusx* bus = nullptr;
  CoreSlot* opts = nullptr;
  CoreHndl<Core7> left;
  CoreHndl<Core7> right;
  CoreSema lock;
  std::atomic<int64_t> busy{0};  // calls that found the lock held
  uint8_t pending = 0;
  uint8_t threads = 0;  // either engine runs a row worker that takes the lock
};

#define KMTB_PROCESS(name)                                                                  \
  int32_t name(double* inL, double* inR, double* outL, double* outR, const double* kL,     \
               const double* kR, double* ringL, double* ringR, int32_t u, int32_t p,       \
               void* state)

// kcnvdir: direct convolution of one stereo sample (slot 0).
KMTB_PROCESS(kcnvdir);
// kcnvm2 / kcnvm6: two samples per call through the library (slots 2, 5).
KMTB_PROCESS(kcnvm2);
KMTB_PROCESS(kcnvm6);
// kcnvm4: per channel library convolution of one sample (slot 3).
KMTB_PROCESS(kcnvm4);
// kgain1: one-tap gain: the input delayed by the one-tap index and scaled by
// that tap (slots 16, 17).
KMTB_PROCESS(kgain1);
// knoprc: the empty process of the placeholder slots 6 to 8.
KMTB_PROCESS(knoprc);

// Placeholders (slots 6-8): inits A and C, release C, clears A, B, D.
bool kphinia(int32_t padded, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit);
bool kphinic(int32_t padded, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit);
void kphrelc(CoreKdsc* d, CoreKwst* w);
void kphclr(CoreKdsc* d, CoreKwst* w, bool flag);

// kfftblk: single-block FFT convolution (slot 9) with its init, release, clear.
KMTB_PROCESS(kfftblk);
bool kfftbki(int32_t padded, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit);
void kfftbkr(CoreKdsc* d, CoreKwst* w);
void kfftbkc(CoreKdsc* d, CoreKwst* w, bool flag);

// kfftprt: uniformly partitioned FFT convolution (slot 10).
KMTB_PROCESS(kfftprt);
bool kfftpti(int32_t padded, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit);
void kfftptr(CoreKdsc* d, CoreKwst* w);
void kfftptc(CoreKdsc* d, CoreKwst* w, bool flag);

// kfftbus: partitioned FFT with the bus kernel and chain modes (slot 11).
KMTB_PROCESS(kfftbus);
bool kfftbsi(int32_t padded, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit);
void kfftbsr(CoreKdsc* d, CoreKwst* w);
// kbuskrn: bus kernel: the kernel multiplied in the spectrum with every
// active bus slot from the per-call first to the last (bus channel c); the
// answer points into the working state's bus buffer. Runs on the audio
// path: each slot's lock is tried once; `held` answers that one was held
// (the answer is then not a kernel: the caller keeps the spectra it has and
// tries again at its next call).
const double* kbuskrn(CoreKwst* w, const double* kernel, int32_t c, bool& held);
// kexset / kexrel: chain set-up of slots 8 and 11 and its release.
bool kexset(CoreKdsc* d, CoreKwst* w, void* exch, int32_t mode, int32_t exlen);
void kexrel(CoreKdsc* d, CoreKwst* w);

// kcore7p: partitioned engine pair (slots 18-26); init per variant.
KMTB_PROCESS(kcore7p);
bool kc7ini18(int32_t padded, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit);
bool kc7ini19(int32_t padded, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit);
bool kc7ini20(int32_t padded, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit);
bool kc7ini21(int32_t padded, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit);
bool kc7ini22(int32_t padded, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit);
bool kc7ini23(int32_t padded, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit);
bool kc7ini24(int32_t padded, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit);
bool kc7ini25(int32_t padded, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit);
bool kc7ini26(int32_t padded, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit);
void kc7rel(CoreKdsc* d, CoreKwst* w);
void kc7clr(CoreKdsc* d, CoreKwst* w, bool flag);
bool kc7set(CoreKdsc* d, CoreKwst* w, void* exch, int32_t mode, int32_t exlen);
void kc7rls(CoreKdsc* d, CoreKwst* w);
// kc7mono: readies a pair for mono: the right engine's running state for
// the left kernel's row, made under the pair's lock (set-up only: it
// allocates). True when the pair can play mono (also with no pair).
bool kc7mono(CoreKwst* w);
