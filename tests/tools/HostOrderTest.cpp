// The engine's effect in the VST 2.4 test host, driven the way hosts drive
// it: created with the host's rate unknown (0), 44100 or the real rate, then
// given the real rate; program selections and state restores in the orders
// hosts send them. Each ends playing the last request, the effect names it,
// the LFO program keeps its period in seconds, an impulse comes out at the
// latency the host was last told, a latency that changes while running
// reaches the host once, from outside its audio thread, a parameter set
// right after a request outlives its load, and a prepare at the rate the
// effect has leaves nothing queued behind the resume.
#include <gtest/gtest.h>

#ifdef TV_TALVONCORE

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/plugin/VstCodes.h"
#include "tests/support/EngineDir.h"
#include "tests/support/Signals.h"
#include "tests/support/TreePath.h"
#include "tests/tools/HostRun.h"
#include "tools/vsthost/VstHost.h"

using vsthost::HostScript;
using vsthost::VstHost;

namespace {

constexpr int32_t kBlock = 256;
// The demo library's programs as the host numbers them (0 is the start
// program's own entry).
constexpr int32_t kImpulse = 1;
constexpr int32_t kDynamics = 3;
constexpr int32_t kTremolo = 4;

using Chans = hostrun::Chans;

// open: the effect as a host creates it: `answer` is what the host says when
// asked for its rate at creation (0: it does not know yet), then it sets
// `rate` and the block size.
std::unique_ptr<VstHost> open(const EngineDir& d, double answer, double rate) {
  HostScript s;
  s.rate = answer;
  s.block = kBlock;
  std::string error;
  auto h = VstHost::load(d.library, error, s);
  EXPECT_NE(h, nullptr) << error;
  if (!h) return h;
  h->open();
  h->script().rate = rate;
  h->setRate(rate);
  h->setBlock(kBlock);
  return h;
}

using hostrun::settle;

// through: `in` through the effect in blocks.
Chans through(VstHost& h, const Chans& in) { return hostrun::run(h, hostrun::Entry::Float, in, {kBlock}); }

Chans constant(size_t n, double v) { return Chans(2, std::vector<double>(n, v)); }

// delayOf: where an impulse at frame `at` comes out loudest, minus `at`.
int32_t delayOf(VstHost& h, double rate) {
  const auto n = static_cast<size_t>(rate / 4);
  const size_t at = 1000;
  Chans in = constant(n, 0.0);
  in[0][at] = in[1][at] = 1.0;
  const Chans out = through(h, in);
  size_t loud = 0;
  for (size_t i = 0; i < n; ++i)
    if (std::fabs(out[0][i]) > std::fabs(out[0][loud])) loud = i;
  return static_cast<int32_t>(loud) - static_cast<int32_t>(at);
}

// Request: one host request of a sequence.
struct Request {
  enum Kind { Program, State, Suspend, Resume } kind;
  int32_t program;  // the program, or the program the state was saved with
};

using States = std::map<int32_t, std::vector<uint8_t>>;

// saved: states saved at 44.1 kHz, one per program asked for.
States saved(const EngineDir& d) {
  States out;
  auto h = open(d, 44100, 44100);
  for (int32_t p : {kImpulse, kDynamics}) {
    h->setProgram(p);
    out[p] = h->chunk();
  }
  return out;
}

void give(VstHost& h, States& states, const Request& r) {
  switch (r.kind) {
    case Request::Program: h.setProgram(r.program); break;
    case Request::State: EXPECT_TRUE(h.setChunk(states[r.program])); break;
    case Request::Suspend: h.suspend(); break;
    case Request::Resume: h.resume(); break;
  }
}

// compare: the outputs of two instances for the same noise, each read at the
// latency it reports, after the first `skip` frames. Once the requests have
// taken over (a state save waits for them) nothing for the host's rate is
// left running, so one comparison decides.
void compare(VstHost& a, VstHost& b, double rate, const std::string& label) {
  const Chans in = hostrun::noise(static_cast<size_t>(rate / 2), 99, 0.5);
  const Chans x = through(a, in), y = through(b, in);
  const size_t la = static_cast<size_t>(a.latency()), lb = static_cast<size_t>(b.latency());
  const auto skip = static_cast<size_t>(rate / 10);
  double worst = 0.0, level = 0.0;
  for (size_t c = 0; c < 2; ++c)
    for (size_t i = skip; i + std::max(la, lb) < in[c].size(); ++i) {
      worst = std::max(worst, std::fabs(x[c][i + la] - y[c][i + lb]));
      level = std::max(level, std::fabs(y[c][i + lb]));
    }
  EXPECT_GT(level, 0.01) << label << ": silent";
  EXPECT_LT(worst, 1e-3) << label << ": differs from a fresh instance given only the last request";
}

}  // namespace

// The LFO program at each host rate, whatever the host answered at creation:
// its period is 0.5 s and an impulse comes out at the reported latency.
TEST(HostOrder, TheHostRateRulesWhateverWasAnsweredAtCreation) {
  EngineDir d(TV_TALVONCORE);
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    for (double answer : {0.0, 44100.0, rate}) {
      if (answer == rate && rate == 44100.0) continue;  // the same row as 44100
      const std::string label = std::to_string(static_cast<int>(rate)) + " Hz, answered " +
                                std::to_string(static_cast<int>(answer));
      SCOPED_TRACE(label);
      auto h = open(d, answer, rate);
      ASSERT_TRUE(h);
      h->setProgram(kTremolo);
      h->resume();
      settle(*h);
      EXPECT_EQ(h->program(), kTremolo);
      const Chans out = through(*h, constant(static_cast<size_t>(rate * 1.8), 0.5));
      EXPECT_NEAR(testsig::crossingPeriod(out[0], static_cast<size_t>(rate * 0.2), rate), 0.5, 0.005);
      EXPECT_EQ(delayOf(*h, rate), h->latency());
    }
  }
}

// An effect built at 44.1 kHz and moved by the host to 96 kHz (suspended,
// given the rate, resumed, as hosts do) plays a kernel program with the
// impulse's loudest sample at the latency it reports: an offline host (the
// block driver waits for the worker's frames) after a warm-up paced at the
// real rate, so the kernels installed in the background are in place.
TEST(HostOrder, AKernelProgramMovedToAnotherRateComesOutAtItsLatency) {
  EngineDir d(TV_TALVONCORE);
  const double rate = 96000.0;
  HostScript s;
  s.rate = 44100.0;
  s.block = kBlock;
  s.level = 4;  // offline
  std::string error;
  auto h = VstHost::load(d.library, error, s);
  ASSERT_NE(h, nullptr) << error;
  h->open();
  h->setBlock(kBlock);
  h->setProgram(kImpulse);
  h->resume();
  settle(*h);
  through(*h, constant(kBlock * 8, 0.0));
  h->suspend();
  h->script().rate = rate;
  h->setRate(rate);
  h->resume();
  settle(*h);
  ASSERT_EQ(h->program(), kImpulse);
  const Chans quiet = constant(kBlock * 16, 0.0);
  const double step = static_cast<double>(quiet[0].size()) / rate;
  const auto start = std::chrono::steady_clock::now();
  for (double done = step; done < 1.5; done += step) {
    through(*h, quiet);
    std::this_thread::sleep_until(start + std::chrono::duration<double>(done));
  }
  EXPECT_EQ(delayOf(*h, rate), h->latency());
}

struct Sequence {
  const char* label;
  std::vector<Request> requests;  // the last program or state request wins
};

// Each sequence at each rate (at 44.1 and 48 kHz the creation answer taken in
// turn): the effect
// ends playing the last request, names it and sounds as a fresh instance
// given only that request. The states were saved at 44.1 kHz.
TEST(HostOrder, TheLastRequestPlaysInAnyOrder) {
  EngineDir d(TV_TALVONCORE);
  States states = saved(d);
  using R = Request;
  const Sequence sequences[] = {
      {"program then state", {{R::Program, kImpulse}, {R::State, kDynamics}}},
      {"state then program", {{R::State, kDynamics}, {R::Program, kImpulse}}},
      {"two programs back to back", {{R::Program, kDynamics}, {R::Program, kImpulse}}},
      {"program, state, program", {{R::Program, kImpulse}, {R::State, kDynamics}, {R::Program, kImpulse}}},
      {"suspend, two programs, resume",
       {{R::Suspend, 0}, {R::Program, kImpulse}, {R::Program, kDynamics}, {R::Resume, 0}}},
  };
  int turn = 0;
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    std::map<int32_t, std::unique_ptr<VstHost>> fresh;
    for (const Sequence& s : sequences) {
      // At 96 kHz the instance is created at that rate.
      const double answers[] = {0.0, 44100.0, rate};
      const double answer = rate > 48000.0 ? rate : answers[turn++ % 3];
      const std::string label = std::string(s.label) + " at " + std::to_string(static_cast<int>(rate)) +
                                " Hz, answered " + std::to_string(static_cast<int>(answer));
      SCOPED_TRACE(label);
      const Request* last = nullptr;
      for (const Request& r : s.requests)
        if (r.kind == R::Program || r.kind == R::State) last = &r;
      ASSERT_NE(last, nullptr);
      auto h = open(d, answer, rate);
      ASSERT_TRUE(h);
      h->resume();
      for (const Request& r : s.requests) give(*h, states, r);
      if (!h->isResumed()) h->resume();
      settle(*h);
      EXPECT_EQ(h->program(), last->program);
      auto& ref = fresh[last->kind * 10 + last->program];
      if (!ref) {
        ref = open(d, rate, rate);
        ref->resume();
        give(*ref, states, *last);
        settle(*ref);
      }
      compare(*h, *ref, rate, label);
    }
  }
}

// A state saved at one rate restores at another to the same program, and
// back; a state the engine cannot read is refused and the program playing
// stays.
TEST(HostOrder, StatesCrossRatesAndUnreadableOnesAreRefused) {
  EngineDir d(TV_TALVONCORE);
  for (double from : {44100.0, 48000.0}) {
    const double to = from == 44100.0 ? 48000.0 : 44100.0;
    SCOPED_TRACE(std::to_string(static_cast<int>(from)) + " Hz to " + std::to_string(static_cast<int>(to)));
    auto saver = open(d, from, from);
    saver->setProgram(kDynamics);
    const std::vector<uint8_t> state = saver->chunk();
    auto h = open(d, to, to);
    h->resume();
    h->setProgram(kImpulse);
    ASSERT_TRUE(h->setChunk(state));
    settle(*h);
    EXPECT_EQ(h->program(), kDynamics);
    EXPECT_EQ(delayOf(*h, to), h->latency());
    auto ref = open(d, to, to);
    ref->resume();
    ref->setProgram(kDynamics);
    settle(*ref);
    compare(*h, *ref, to, "restored across rates");

    const std::vector<uint8_t> broken[] = {{}, {'N', 'O', 'C', 'H', 'U', 'N', 'K', 0, 1, 2, 3}, {0x7f, 'E', 'L', 'F'}};
    for (const auto& b : broken) {
      EXPECT_FALSE(h->setChunk(b));
      settle(*h);
      EXPECT_EQ(h->program(), kDynamics);
    }
    compare(*h, *ref, to, "after refused states");
  }
}

// A readable state whose program cannot be loaded here (the document its
// compressor reads is missing from this data folder) is refused: the host
// hears failure, the effect names and plays the program it played before,
// at its latency.
TEST(HostOrder, AStateWhoseProgramCannotLoadIsRefused) {
  EngineDir d(TV_TALVONCORE), bare(TV_TALVONCORE);
  const double rate = 48000.0;
  auto saver = open(d, rate, rate);
  saver->setProgram(kDynamics);
  const std::vector<uint8_t> state = saver->chunk();
  ASSERT_TRUE(std::filesystem::remove(bare.dir / "data/Vectors/Dynamics.T2V"));
  ASSERT_TRUE(std::filesystem::remove_all(bare.dir / "data/Vectors/Dynamics") > 0);
  auto h = open(bare, rate, rate);
  h->resume();
  h->setProgram(kImpulse);
  settle(*h);
  ASSERT_EQ(h->program(), kImpulse);
  const int32_t before = h->latency();
  EXPECT_FALSE(h->setChunk(state));
  settle(*h);
  EXPECT_EQ(h->program(), kImpulse);
  EXPECT_EQ(h->latency(), before);
  auto ref = open(bare, rate, rate);
  ref->resume();
  ref->setProgram(kImpulse);
  settle(*ref);
  compare(*h, *ref, rate, "after a state that cannot load");
}

// Dynamics chosen while audio runs: the host's latency becomes the measured
// delay, and the change reaches the host once, not from inside a process
// call; the host's thread never waited for the load.
TEST(HostOrder, ALatencyChangeWhileRunningReachesTheHostOnce) {
  EngineDir d(TV_TALVONCORE);
  const double rate = 48000.0;
  auto h = open(d, rate, rate);
  h->setProgram(kImpulse);
  h->resume();
  settle(*h);
  const int32_t before = h->latency();
  h->clearRecords();
  const Chans block = constant(kBlock, 0.0);
  const auto t0 = std::chrono::steady_clock::now();
  h->setProgram(kDynamics);
  EXPECT_NE(h->program(), kDynamics) << "named before it plays";
  while (h->program() != kDynamics && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20)) {
    through(*h, block);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ASSERT_EQ(h->program(), kDynamics);
  const auto changes = h->ioChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_FALSE(changes[0].inProcess);
  EXPECT_NE(changes[0].latency, before);
  EXPECT_EQ(changes[0].latency, h->latency());
  EXPECT_EQ(delayOf(*h, rate), h->latency());
}

// Hosts prepare the effect before every bounce or export: suspended, given
// the rate and block size it already has, resumed. Nothing is left queued
// once the resume returns, so no engine work runs beside the host's next
// blocks (a rate change queued again made the resume wait behind it, and the
// late resume took the engine's locks while the host's first blocks played:
// they went out silent). A rate given and then taken back before it ran
// still ends at the rate given last.
TEST(HostOrder, APrepareAtTheRateItHasLeavesNothingQueued) {
  EngineDir d(TV_TALVONCORE);
  const double rate = 48000.0;
  auto h = open(d, rate, rate);
  ASSERT_TRUE(h);
  h->setProgram(kTremolo);
  h->resume();
  settle(*h);
  for (int round = 0; round < 20; ++round) {
    h->suspend();
    h->setRate(rate);
    h->setBlock(kBlock);
    h->resume();
    int32_t queued = -1;
    h->dispatch(vst::effVendorSpecific, vst::vsQueued, 0, &queued, 0.0f);
    ASSERT_EQ(queued, 0) << "round " << round << ": work queued behind the resume";
  }
  h->suspend();
  h->setRate(96000.0);
  h->setRate(rate);
  h->resume();
  settle(*h);
  const Chans out = through(*h, constant(static_cast<size_t>(rate * 1.8), 0.5));
  EXPECT_NEAR(testsig::crossingPeriod(out[0], static_cast<size_t>(rate * 0.2), rate), 0.5, 0.005);
  EXPECT_EQ(delayOf(*h, rate), h->latency());
}

// A parameter set right after a program choice or a state restore (at
// once, or 1, 10 or 100 ms later: before its load could finish, or while it
// runs) keeps its value once it has; two state saves after it give the same
// bytes, and that state gives a fresh instance the program with the
// parameter.
TEST(HostOrder, AParameterSetRightAfterARequestIsKept) {
  EngineDir d(TV_TALVONCORE);
  const double rate = 48000.0;
  States states = saved(d);
  for (const bool state : {false, true}) {
    for (const int ms : {0, 1, 10, 100}) {
      SCOPED_TRACE(std::string(state ? "after a state restore" : "after a program choice") + ", " +
                   std::to_string(ms) + " ms later");
      auto h = open(d, rate, rate);
      h->resume();
      if (state) {
        ASSERT_TRUE(h->setChunk(states[kDynamics]));
      } else {
        h->setProgram(kDynamics);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      h->setParam(0, 0.3f);
      settle(*h);
      ASSERT_EQ(h->program(), kDynamics);
      EXPECT_NEAR(h->param(0), 0.3f, 1e-6);
      const std::vector<uint8_t> saved = h->chunk();
      EXPECT_EQ(h->chunk(), saved) << "two state saves in a row differ";
      auto again = open(d, rate, rate);
      again->resume();
      ASSERT_TRUE(again->setChunk(saved));
      settle(*again);
      EXPECT_EQ(again->program(), kDynamics);
      EXPECT_NEAR(again->param(0), 0.3f, 1e-6);
    }
  }
}

#endif
