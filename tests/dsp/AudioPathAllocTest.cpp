// Processing calls of the signal-processing components allocate nothing once
// set up: every component is built and warmed up (first calls may set things
// up), then its processing calls run under an allocation guard.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dsp/Core7.h"
#include "engine/dsp/CoreAdaa.h"
#include "engine/dsp/CoreBiqd.h"
#include "engine/dsp/CoreDlyb.h"
#include "engine/dsp/CoreDlyl.h"
#include "engine/dsp/CoreDlym.h"
#include "engine/dsp/CoreDlyx.h"
#include "engine/dsp/CoreEf10.h"
#include "engine/dsp/CoreEf11.h"
#include "engine/dsp/CoreEvf1.h"
#include "engine/dsp/CoreEvf2.h"
#include "engine/dsp/CoreEvf3.h"
#include "engine/dsp/CoreEvf4.h"
#include "engine/dsp/CoreEvf5.h"
#include "engine/dsp/CoreEvf6.h"
#include "engine/dsp/CoreEvf7.h"
#include "engine/dsp/CoreEvf8.h"
#include "engine/dsp/CoreEvf9.h"
#include "engine/dsp/CoreIirf.h"
#include "engine/dsp/CoreKply.h"
#include "engine/dsp/CoreLmod.h"
#include "engine/dsp/CoreOvsm.h"
#include "engine/dsp/CorePzfl.h"
#include "engine/dsp/CoreRsmp.h"
#include "engine/dsp/CoreScnf.h"
#include "engine/dsp/CoreScnp.h"
#include "engine/dsp/CoreSvfz.h"
#include "engine/dsp/CoreXfbf.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/NaiveRef.h"
#include "tests/support/Signals.h"
#include "tests/support/AllocGuard.h"

using testsig::noise;
using Vec = std::vector<double>;

namespace {

// One processing call of a set-up component.
using Call = std::function<void()>;

// A component: its label and a maker that builds and sets it up (allocating
// freely) and answers its processing call.
struct PathCase {
  std::string label;
  // Runs before the guard is armed. Its locals are gone by the time the call runs, so the call
  // must own what it uses. The cases therefore capture shared_ptrs by value, which also keeps the
  // closure copyable, as std::function demands.
  std::function<Call()> make;
};

// Step of the guarded run for calls that cycle through states: the monitoring crossfader has eight
// commands, so warm-up uses steps 0 to 2 and the 20 guarded calls use steps 3 to 22, which meets
// each command at least twice.
constexpr int kWarmUp = 3;
constexpr int kCalls = 20;

// checkCases: per case, warms the call up, then runs it under a guard.
void checkCases(const std::vector<PathCase>& cases) {
  for (const PathCase& c : cases) {
    Call call = c.make();
    // A fatal failure while making a component ends the whole list, as its call may not be usable.
    // The makers use EXPECT, which records a failure and goes on, because ASSERT cannot be used in
    // a lambda that returns a value.
    if (testing::Test::HasFatalFailure()) return;
    for (int i = 0; i < kWarmUp; ++i) call();
    AllocGuard g;
    for (int i = 0; i < kCalls; ++i) call();
    // Disarmed before the expectation, so that strings built for a failure message are not counted
    // against the component.
    g.disarm();
    EXPECT_EQ(g.count(), 0) << c.label << ": " << g.report();
  }
}

CoreHndl<CorePool> newPool() { return CoreHndl<CorePool>(new CorePool); }

// A stereo block of noise that the calls read and write.
struct Block {
  Vec l, r, outL, outR;
  // The channels take neighbouring seeds, 1 and 2 by default, so a test block does not feed one
  // seed's noise to both sides. The outputs start as n zeros.
  explicit Block(int32_t n, uint32_t seed = 1) : l(noise(n, seed)), r(noise(n, seed + 1)), outL(n), outR(n) {}
  // Copies the left channel only, narrowed to float, for the components that read single
  // precision.
  std::vector<float> lf() const { return std::vector<float>(l.begin(), l.end()); }
};

// The biquad, cascade and pole-zero calls filter their block in place, so each call works on the
// output of the one before. That is enough here because only allocations are checked, not sample
// values.
TEST(AudioPathAlloc, Filters) {
  std::vector<PathCase> cases;
  for (int32_t type = 0; type <= 8; ++type) {
    cases.push_back({"biquad type " + std::to_string(type), [type] {
                       auto b = std::make_shared<CoreBiqd>();
                       b->type = type;
                       b->freq = 0.05;
                       b->gain = 6.0;
                       // Run after type, freq and gain are set, since the design can only take in
                       // what the fields hold at this point.
                       b->dsgnb();
                       auto x = std::make_shared<Block>(256);
                       // The glide runs once per block and inside the guarded call, so it is held
                       // to the same rule as the per-sample ticks.
                       return Call([b, x] {
                         b->glide();
                         for (double& v : x->l) v = b->tick_(v);
                       });
                     }});
  }
  for (int kind = 0; kind <= 3; ++kind) {
    cases.push_back({"iir cascade kind " + std::to_string(kind), [kind] {
                       auto f = std::make_shared<CoreIirf>(4);
                       f->setmd(kind);
                       f->setfc(2000.0, 0.0, 48000.0, 4);
                       auto x = std::make_shared<Block>(256);
                       return Call([f, x] {
                         for (double& v : x->l) v = f->tick_(v);
                       });
                     }});
  }
  cases.push_back({"pole-zero filter", [] {
                     const double zeros[2] = {-1.0, 0.5};
                     const double poles[3] = {0.9, 0.5, -0.3};
                     auto p = std::make_shared<CorePzfl>(zeros, 2, poles, 3);
                     auto x = std::make_shared<Block>(256);
                     return Call([p, x] {
                       for (double& v : x->l) v = p->tick_(v);
                     });
                   }});
  cases.push_back({"state-variable filter gliding", [] {
                     auto f = std::make_shared<CoreSvfz>();
                     f->setsr(48000.0f);
                     f->T = 300.0f;  // the cutoff glides on every call
                     for (int i = 0; i < 4; ++i) f->G[i].target = 0.5f;
                     // The running state is kept apart from the filter and handed to each procs
                     // call, so it has to live as long as the filter does and not be made anew per
                     // block.
                     auto st = std::make_shared<CoreSvfz::State>();
                     auto x = std::make_shared<Block>(256);
                     return Call([f, st, x] {
                       f->procs(*st, x->l.data(), x->outL.data(), 256);
                       // Flips the value for the next call: 300, then 4000, then 300 again. Every
                       // call thus gets another cutoff than the call before it, and the gliding
                       // path is run rather than a settled one.
                       f->T = f->T > 1000.0f ? 300.0f : 4000.0f;
                     });
                   }});
  checkCases(cases);
}

TEST(AudioPathAlloc, DelayLines) {
  // Static storage lets the captureless makers below name the table, and keeps the pointers handed
  // to the delay lines valid for as long as those lines live.
  static const Vec weights = {0.0, 0.25, 0.5, 0.75, 1.0, 1.0};
  const std::vector<PathCase> cases = {
      {"delay line with crossfaded changes",
       [] {
         auto line = std::make_shared<CoreDlyl>(newPool(), 100, 4, weights.data(), weights.data());
         auto x = std::make_shared<Block>(64);
         // The captures of a non-mutable lambda are const, so the length that changes from call to
         // call is kept behind a pointer.
         auto d = std::make_shared<int32_t>(3);
         return Call([line, x, d] {
           *d = *d == 3 ? 40 : 3;
           // The length changes ahead of every block, 40 on the first call, then 3, then 40, so
           // each guarded call includes a change and not only steady running.
           line->setdl(*d);
           for (double& v : x->l) v = line->tick_(v);
         });
       }},
      {"delay line set",
       [] {
         auto set = std::make_shared<CoreDlym>(newPool(), 2);
         set->setdl(50);
         auto x = std::make_shared<Block>(64);
         return Call([set, x] {
           for (size_t i = 0; i < x->l.size(); ++i) set->tickst(x->l[i], x->r[i]);
         });
       }},
      {"swapping delay pair",
       [] {
         auto pair = std::make_shared<CoreDlyx>(newPool(), 64, 8, 4, weights.data(), weights.data());
         auto x = std::make_shared<Block>(64);
         return Call([pair, x] {
           // Asks for the delay that was not asked for last time, 10 or 30, so every block of 64
           // samples begins with a new request.
           pair->request = pair->request == 10 ? 30 : 10;
           for (double& v : x->l) pair->procs(v);
         });
       }},
      {"block pointer delay",
       [] {
         auto bd = std::make_shared<CoreDlyb>(newPool());
         bd->setdl(3);
         auto x = std::make_shared<Block>(8);
         return Call([bd, x] {
           // The pointers are taken from the block again on every call, so whatever tick2 does to
           // l and r cannot carry over into the next one.
           void* l = x->l.data();
           void* r = x->r.data();
           bd->tick2(l, r);
         });
       }},
  };
  checkCases(cases);
}

TEST(AudioPathAlloc, Crossfaders) {
  const std::vector<PathCase> cases = {
      {"monitoring crossfader through its commands",
       [] {
         auto x = std::make_shared<CoreLmod>();
         x->setup(newPool(), 3, 4, 1, CoreStrg("test"), 64);
         auto b = std::make_shared<Block>(64);
         auto step = std::make_shared<int>(0);
         return Call([x, b, step] {
           static const int cmds[] = {10, 0, 5, 0, 10, 10, 0, 0};
           // Preparation follows only when the command is accepted. Both steps are inside the
           // guarded call, so changing state must not allocate either.
           if (x->cmmnd(cmds[(*step)++ % 8])) x->prepr(3);
           // Output is mixed only when the capture succeeds and the crossfader is not idle, so
           // some calls of the cycle may end after the capture.
           if (x->captr(b->l.data(), b->r.data(), 64) && x->state() != CoreLmod::kIdle) {
             double* o[2] = {b->outL.data(), b->outR.data()};
             x->xfadd(o, 64);
           }
         });
       }},
      {"two-buffer crossfader",
       [] {
         auto xf = std::make_shared<CoreXfbf>();
         xf->setup(newPool(), 16, 8, 64, CoreStrg("xf"));
         auto b = std::make_shared<Block>(64);
         return Call([xf, b] {
           xf->fillc(b->l.data(), 64, 0, xf->bufA());
           // The 64 filled samples are blended in two halves of 32. The position returned by the
           // first is passed to the second, which makes the fade go on across the split instead of
           // starting again.
           int32_t pos = xf->blend(b->outL.data(), 32, 0, xf->bufA(), 0);
           xf->blend(b->outL.data() + 32, 32, 0, xf->bufA(), pos);
         });
       }},
  };
  checkCases(cases);
}

// detector: a detector set up as its owner does (block at least 16), fed
// blocks of noise and read after each.
PathCase detector(const std::string& label, std::function<CoreEvfb*()> make, bool pair = false) {
  return {label, [make, pair] {
            // The detector is owned and deleted through the base pointer that make returns, so
            // CoreEvfb must keep a virtual destructor.
            std::shared_ptr<CoreEvfb> d(make());
            // Starts at -1 for a detector that sets no block size. That value, or a request below
            // 16, is replaced by 1024 before init_, while a larger request is used as it is. The
            // same size then sets the length of the noise and of every processing call.
            int32_t block = -1, grain = 1;
            d->blkrq(block, grain);
            if (block < 16) block = 1024;
            d->init_(48000.0f, block);
            auto x = std::make_shared<std::vector<float>>(Block(block).lf());
            return Call([d, x, block, pair] {
              // A pair detector gets the same samples on both sides; the point is to run its
              // two-channel entry, not to check a reading.
              if (pair)
                d->prcs2(x->data(), x->data(), block);
              else
                d->procs(x->data(), block);
              (void)d->read_();
            });
          }};
}

TEST(AudioPathAlloc, Detectors) {
  std::vector<PathCase> cases = {
      detector("average", [] { return new CoreEvf1; }),
      detector("oversampled peak", [] { return new CoreEvf2; }),
      detector("true peak", [] { return new CoreEvf3; }),
      detector("fast peak", [] { return new CoreEvf4; }),
      detector("slow peak", [] { return new CoreEvf5; }),
      detector("rms", [] { return new CoreEvf6; }),
      detector("peak meter", [] { return new CoreEvf7; }),
      detector("loudness meter", [] { return new CoreEvf8(false); }),
      detector("loudness meter integrated", [] { return new CoreEvf8(true); }),
      detector("peak follower", [] { return new CoreEvf9; }),
      detector("correlation", [] { return new CoreEf11; }, true),
  };
  // Each mode is tried alone, so an allocation is reported under the one measurement that caused
  // it.
  for (int mode : {EBUR128_MODE_M, EBUR128_MODE_S, EBUR128_MODE_I, EBUR128_MODE_LRA,
                   EBUR128_MODE_SAMPLE_PEAK, EBUR128_MODE_TRUE_PEAK}) {
    cases.push_back(detector("loudness library mode " + std::to_string(mode), [mode] { return new CoreEf10(mode); }));
  }
  checkCases(cases);
}

// The loudness library's history is kept in histograms: a long run adds no
// memory, the readings keep working.
TEST(AudioPathAlloc, LoudnessLibraryRunsLongWithoutAllocating) {
  CoreEf10 d(EBUR128_MODE_I | EBUR128_MODE_LRA);
  // Blocks of 1200 frames last 25 ms at 48000 Hz, so 40 blocks make a second and the guarded loop
  // of 40 * 60 = 2400 blocks makes a minute.
  d.init_(48000.0f, 1200);
  std::vector<float> x(1200);
  // The block holds exactly 1000 * 1200 / 48000 = 25 periods, so feeding it over and over gives
  // one unbroken sine without a jump at the block edges. Another frequency or block length must
  // keep a whole number of periods.
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.1f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
  for (int i = 0; i < 40; ++i) d.procs(x.data(), 1200);  // 1 s
  AllocGuard g;
  for (int i = 0; i < 40 * 60; ++i) d.procs(x.data(), 1200);  // a minute
  g.disarm();
  EXPECT_EQ(g.count(), 0) << g.report();
  // A sine of amplitude 0.1 has a mean square of 0.005, about -23 dB, which is the first term.
  // With the other two terms the expected reading is -30.
  EXPECT_NEAR(d.lufsin(), -23.0 - 10 + 3, 0.1);
  EXPECT_NEAR(d.lufsrg(), -3.0, 0.1);  // a steady tone has no range
}


TEST(AudioPathAlloc, ResamplerWaveshaperAndClipper) {
  const std::vector<PathCase> cases = {
      {"resampler up",
       [] {
         auto r = std::make_shared<CoreRsmp>();
         EXPECT_EQ(r->setup(48000, 192000, 1.0), 0);
         auto x = std::make_shared<std::vector<float>>(Block(256).lf());
         auto y = std::make_shared<std::vector<float>>(1024);
         return Call([r, x, y] {
           // The descriptor is written anew for each call, so nothing procs leaves in it carries
           // over. The output size follows from the rates: 256 * 192000 / 48000 = 1024 frames.
           r->blk = {256, 1024, x->data(), y->data()};
           r->procs();
         });
       }},
      {"resampler down",
       [] {
         auto r = std::make_shared<CoreRsmp>();
         EXPECT_EQ(r->setup(44100, 16000, 1.0), 0);
         auto x = std::make_shared<std::vector<float>>(Block(441).lf());
         auto y = std::make_shared<std::vector<float>>(160);
         return Call([r, x, y] {
           // Whole frames again: 441 * 16000 / 44100 = 160. Other input sizes would need an output
           // size worked out to match.
           r->blk = {441, 160, x->data(), y->data()};
           r->procs();
         });
       }},
      {"waveshaper",
       [] {
         auto s = std::make_shared<CoreAdaa>(true);
         // A table of 17 points: the levels run from -40 in steps of 3 up to 8, and the gains fall
         // from 0 to -3.2.
         CoreVect<double> levels(17), gains(17);
         for (uint32_t i = 0; i < 17; ++i) {
           *levels.at(i) = -40.0 + 3.0 * i;
           *gains.at(i) = -0.2 * i;
         }
         EXPECT_TRUE(s->tabld(3, levels, gains));
         s->prepr(newPool(), 2);
         auto x = std::make_shared<Block>(128);
         return Call([s, x] {
           double gain = 0.0;
           for (size_t i = 0; i < x->l.size(); ++i) {
             // Channel 0 asks for the gain and channel 1 passes null, so both forms of the call
             // are covered. The two indices match the 2 given to prepr.
             x->outL[i] = s->tick_(0, x->l[i], &gain);
             x->outR[i] = s->tick_(1, x->r[i], nullptr);
           }
         });
       }},
  };
  checkCases(cases);
}

// Callback run by the oversampler on its raised-rate signal. It works in place, answers the frame
// count unchanged and touches ch[0] and ch[1] without a check, so it fits two-channel set-ups
// only.
int32_t halve(void*, double** ch, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    ch[0][i] *= 0.5;
    ch[1][i] *= 0.5;
  }
  return n;
}

TEST(AudioPathAlloc, Oversampler) {
  struct Setting {
    int32_t factor, phaseBlock;
    bool single, buffered;
    int32_t rsize, call;
  };
  const Setting settings[] = {
      {4, 0, false, false, 0, 37},  {2, 0, true, false, 0, 50},  {4, 32, false, false, 0, 29},
      {4, 32, false, false, 64, 64}, {3, 0, false, false, 0, 41}, {2, 16, false, true, 0, 100},
  };
  std::vector<PathCase> cases;
  for (const Setting& s : settings) {
    cases.push_back({"oversampler factor " + std::to_string(s.factor) + " call " + std::to_string(s.call), [s] {
                       auto o = std::make_shared<CoreOvsm>(newPool());
                       o->setup(2, 0, 0, s.factor, &halve, nullptr, s.phaseBlock, 0, 2, s.single, s.buffered,
                                false, -1, s.buffered ? 2 : 0);
                       const Vec h = noise(96, 3);
                       o->prepr(96, h.data());
                       // Only the fourth setting has a non-zero rsize, 64, the same as its call
                       // length. The others leave the oversampler as prepr set it up.
                       if (s.rsize > 0) o->rsize(s.rsize);
                       auto x = std::make_shared<Block>(s.call);
                       return Call([o, x, s] {
                         double* ch[2] = {x->l.data(), x->r.data()};
                         o->procs(ch, s.call);
                       });
                     }});
  }
  checkCases(cases);
}

TEST(AudioPathAlloc, Convolvers) {
  struct Setting {
    int32_t K, a, maxbuf, growth;
    bool zl;
    int32_t call;
  };
  // The settings with zl are called with 37 frames and with 1, sizes unrelated to a. Those without
  // it are called with exactly a = 128 frames. The last has a kernel of 50, shorter than one such
  // block.
  const Setting settings[] = {
      {3000, 64, 1024, 4, true, 37}, {500, 32, 256, 2, true, 1}, {5000, 128, 2048, 4, false, 128},
      {50, 128, 0, 2, false, 128},
  };
  std::vector<PathCase> cases;
  for (const Setting& s : settings) {
    cases.push_back({"partitioned convolver kernel " + std::to_string(s.K), [s] {
                       auto c = std::make_shared<CoreScnf>(newPool(), s.K, s.a, s.maxbuf, s.growth, s.zl);
                       const Vec k = noise(s.K, 3);
                       c->setkn(k.data(), 0);
                       auto x = std::make_shared<Block>(s.call);
                       return Call([c, x, s] { c->procd(x->l.data(), x->outL.data(), s.call, 0); });
                     }});
  }
  cases.push_back({"single-block convolver", [] {
                     auto c = std::make_shared<CoreScnp>(newPool(), 128);
                     const Vec k = noise(128, 3);  // the convolver reads one block of kernel
                     c->setkn(k.data(), 0);
                     auto x = std::make_shared<Block>(128);
                     return Call([c, x] { c->procd(x->l.data(), x->outL.data(), 128, 0); });
                   }});
  checkCases(cases);
}

// Engine plans without threads of their own (tail products deferred to the
// caller included); the threaded modes are in the threaded test.
TEST(AudioPathAlloc, PartitionedEngine) {
  struct Setting {
    int32_t type, bb, dsp;
    bool zl;
    int32_t maxbuf, hint, growth;
    bool fixed, buffered;
    int32_t threadMode, call;
  };
  // The call length depends on the mode: rows with neither zl nor buffered pass exactly dsp frames
  // (512 or 1024), while zl or buffered rows use odd sizes such as 100, 77, 50, 33 or 1. Keep to
  // this when adding a row.
  const Setting settings[] = {
      {0, 0, 512, false, 8192, 1, 2, true, false, 0, 512},   {0, 0, 512, false, 8192, 1, 2, true, true, 0, 77},
      {0, 0, 256, true, 16384, 2, 4, true, false, 0, 100},   {0, 0, 128, false, 4096, 3, 8, true, true, 0, 50},
      {0, 64, 1024, true, 0, 0, 2, false, false, 0, 1},      {2, 64, 1024, false, 0, 0, 2, false, false, 0, 1024},
      {1, 64, 1024, false, 0, 0, 2, false, false, 1, 1024},  {2, 32, 2048, true, 0, 0, 2, false, false, 1, 33},
  };
  std::vector<PathCase> cases;
  for (const Setting& s : settings) {
    cases.push_back({"engine type " + std::to_string(s.type) + " hint " + std::to_string(s.hint) + " call " + std::to_string(s.call), [s] {
                       auto pool = std::make_shared<CorePool>();
                       // The engine holds only a raw pointer to the pool. The deleter captures the
                       // shared pool, so the pool is released after the engine has been deleted,
                       // whichever handle goes last.
                       auto e = std::shared_ptr<Core7>(new Core7(pool.get(), 0, nullptr, nullptr, nullptr),
                                                       [pool](Core7* p) { delete p; });
                       // Set-up order: the kernel rows are sized for 6000 taps, then the plan is
                       // configured, and only then is a kernel of that length loaded.
                       e->rows_(6000, nullptr, -1, -1, 0, 1, s.threadMode, -1);
                       EXPECT_TRUE(e->confg({.head = static_cast<Core7::Head>(s.type), .blockBuffer = s.bb,
                                             .dspBuffer = s.dsp, .zeroLatency = s.zl, .maxBuffer = s.maxbuf,
                                             .growth = static_cast<Core7::Growth>(s.hint), .growthCap = s.growth,
                                             .fixed = s.fixed, .buffered = s.buffered}));
                       const Vec k = noise(6000, 5);
                       EXPECT_TRUE(e->setkn(k.data(), 0, false));
                       auto x = std::make_shared<Block>(s.call);
                       // Picks the entry point: procb for buffered plans, procs otherwise. A row
                       // with both buffered and zl set would go through procs.
                       const bool buffered = s.buffered && !s.zl;
                       return Call([e, x, s, buffered] {
                         if (buffered)
                           e->procb(x->l.data(), x->outL.data(), s.call);
                         else
                           e->procs(x->l.data(), x->outL.data(), s.call, 0);
                       });
                     }});
  }
  checkCases(cases);
}

// Every slot of the kernel method table that the player can use here, run
// with a changing kernel.
TEST(AudioPathAlloc, KernelPlayerSlots) {
  std::vector<PathCase> cases;
  for (int32_t slot = 0; slot < CoreKmtb::kSlots; ++slot) {
    {
      // A throwaway player answers whether the slot can be used. It goes away with its own pool at
      // the end of this scope, before the case builds its real player later in checkCases.
      CoreHndl<CorePool> pool(new CorePool);
      CoreKply probe(pool.get(), CoreStrg("H1"), nullptr, nullptr, nullptr);
      if (!probe.usabl(slot, false)) continue;
    }
    cases.push_back({"kernel slot " + std::to_string(slot), [slot] {
                       // Everything the player points to lives in one heap object, so the
                       // addresses of kchg, time and plan stay fixed while the closure is copied.
                       // The pool is declared before the player and is thus destroyed after it.
                       struct Unit {
                         CoreHndl<CorePool> pool{new CorePool};
                         std::unique_ptr<CoreKply> k;
                         uint8_t kchg = 1;
                         CoreKtim time[2];
                         KernelPlan plan;
                         int32_t step = 0;
                         Vec kl, kr;
                         Block x{1024};
                         int32_t at = 0;
                       };
                       auto u = std::make_shared<Unit>();
                       u->k = std::make_unique<CoreKply>(u->pool.get(), CoreStrg("H1"), nullptr, nullptr, nullptr);
                       const int32_t block = 64, klen = 300;
                       // A slot whose table entry has a block other than -1 is given the whole
                       // kernel length, 300; the rest are given 8.
                       const bool direct = u->k->table()[slot].block != -1;
                       // The size passed to rndp2 is 64 + 300 - 1 = 363, the length of the full
                       // convolution of one block with the kernel. The result is the number of
                       // frames to play per call.
                       u->step = u->k->setal(slot, block, direct ? klen : 8, Core7::rndp2(block + klen - 1), block,
                                             klen, -1, -1, 0, slot >= 20, false, 0, 0, 2, -1);
                       // Checks that the player really took the slot asked for; otherwise the case
                       // would measure another method under this label.
                       EXPECT_EQ(u->k->slot(), slot);
                       EXPECT_TRUE(u->k->prepr());
                       u->k->ws().kchg = &u->kchg;
                       u->plan.player = u->k.get();
                       u->plan.timing = u->time;
                       // The kernel buffers must cover the largest span the player may read: the
                       // taps, the padded length or the ring unit. The 1 keeps the length
                       // positive.
                       const int32_t len = std::max({klen, u->k->kd().padded, u->k->ringUnit(), 1});
                       u->kl = noise(len, 7);
                       u->kr = noise(len, 8);
                       // A step below 1 gives no usable frame count, so the block of 64 is played
                       // instead.
                       if (u->step < 1) u->step = block;
                       return Call([u] {
                         // Goes back to the start before a step would run past the 1024 samples.
                         // With a step of 64 the offsets are 0, 64 and so on up to 960, then 0
                         // again.
                         if (u->at + u->step > 1024) u->at = 0;
                         u->kchg = 1;  // a new kernel on every call
                         u->k->play(u->plan, {.in = {&u->x.l[u->at], &u->x.r[u->at]},
                                              .out = {&u->x.outL[u->at], &u->x.outR[u->at]},
                                              .kernel = {u->kl.data(), u->kr.data()}, .frames = u->step});
                         u->at += u->step;
                       });
                     }});
  }
  // Slots that cannot be used are skipped silently above, so this lower bound keeps the test from
  // passing with hardly any cases.
  EXPECT_GE(cases.size(), 19u);  // every CPU slot but the one-tap ones
  checkCases(cases);
}

// A mono switch of an engine pair playing stereo: the set-up side makes the
// right engine's running state for the left kernel's row before the flag
// is raised, so the first mono blocks, and those after, allocate nothing.
TEST(AudioPathAlloc, EnginePairSwitchesToMonoWithoutAllocating) {
  for (int32_t slot = 18; slot <= 26; ++slot) {
    SCOPED_TRACE(slot);
    CoreHndl<CorePool> pool(new CorePool);
    CoreKply k(pool.get(), CoreStrg("H1"), nullptr, nullptr, nullptr);
    if (!k.usabl(slot, false)) continue;
    const int32_t block = 64, klen = 3000;
    // The third argument from the end is 1 here, where the slot test passes 0. The kernel is ten
    // times as long, so the convolution size is 64 + 3000 - 1 = 3063.
    const int32_t step = k.setal(slot, block, 8, Core7::rndp2(block + klen - 1), block, klen, -1, -1, 0, slot >= 20,
                                 false, 0, 1, 2, -1);
    // Asserts can be used here because the test body returns nothing. They stop the whole test,
    // not just this slot, since playing an unprepared player would make no sense.
    ASSERT_EQ(k.slot(), slot);
    ASSERT_TRUE(k.prepr());
    // Raised once before the first block and not again by this test, unlike the slot test, so the
    // guarded blocks are not given a new kernel.
    uint8_t kchg = 1;
    k.ws().kchg = &kchg;
    CoreKtim time[2];
    KernelPlan plan;
    plan.player = &k;
    plan.timing = time;
    const int32_t len = std::max({klen, k.kd().padded, 1});
    const Vec kl = noise(len, 7), kr = noise(len, 8);
    Block x{1024};
    const int32_t n = step > 0 ? step : block;
    int32_t at = 0;
    auto call = [&] {
      if (at + n > 1024) at = 0;
      k.play(plan, {.in = {&x.l[at], &x.r[at]}, .out = {&x.outL[at], &x.outR[at]},
                    .kernel = {kl.data(), kr.data()}, .frames = n});
      at += n;
    };
    // Forty stereo blocks settle the pair first, so what is counted later can only come from
    // playing in mono.
    for (int i = 0; i < 40; ++i) call();
    // The switch comes before the guard, so it may allocate what mono playing needs. No warm-up
    // block may be put between it and the guard, as the very first mono block is what this test is
    // about.
    k.setmn(1);
    AllocGuard g;
    for (int i = 0; i < 40; ++i) call();
    g.disarm();
    EXPECT_EQ(g.count(), 0) << g.report();
    k.rlini();
  }
}

}  // namespace
