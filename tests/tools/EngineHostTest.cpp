// The engine's effect library (talvoncore) in the VST 2.4 test host, beside a
// generated demo library: open/close cycles, every processing entry at many
// block sizes giving one and the same output, the sample rates, suspend and
// resume, and no allocation after warm-up in any program, entry or block size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/panel/CoreDsif.h"
#include "engine/panel/CoreScrn.h"
#include "tests/panel/PanelRig.h"
#include "tests/panel/ScreenDump.h"
#include "engine/core/PrcsCodes.h"
#include "engine/plugin/CoreTvlg.h"
#include "engine/plugin/VstAbi.h"
#include "engine/plugin/VstCodes.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/EngineDir.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"
#include "tests/support/Until.h"
#include "tests/tools/HostRun.h"
#include "tools/demo/DemoLibrary.h"
#include "tools/vsthost/VstHost.h"

using vsthost::HostScript;
using vsthost::VstHost;

namespace {

// HostDir: the demo library with the effect library beside it, and the VST
// test host that loads it from there, opened and running.
struct HostDir : EngineDir {
  HostDir() : EngineDir(TV_TALVONCORE) {}
  std::unique_ptr<VstHost> start(double rate, int32_t block) const {
    HostScript s;
    s.rate = rate;
    s.block = block;
    std::string error;
    auto h = VstHost::load(library, error, s);
    EXPECT_NE(h, nullptr) << error;
    if (h) {
      h->open();
      h->setRate(rate);
      h->setBlock(block);
      h->resume();
    }
    return h;
  }
};

using hostrun::Chans;
using hostrun::Entry;

Chans noise(size_t n) { return hostrun::noise(n, 777, 0.5); }

// With `guard` every call after the first four must allocate nothing.
Chans drive(VstHost& h, Entry entry, const Chans& in, const std::vector<int32_t>& blocks, bool guard = false) {
  return hostrun::run(h, entry, in, blocks, guard ? 4 : -1);
}

// The VST 2.4 opcodes these tests ask the effect directly.
constexpr int32_t kGetParamLabel = 6;
constexpr int32_t kCanBeAutomated = 26;

std::string paramLabel(VstHost& h, int32_t slot) {
  char text[64] = {};
  h.dispatch(kGetParamLabel, slot, 0, text, 0.0f);
  return text;
}

double largestDifference(const Chans& a, const Chans& b) {
  double d = 0.0;
  for (size_t c = 0; c < a.size(); ++c)
    for (size_t i = 0; i < a[c].size(); ++i) d = std::max(d, std::fabs(a[c][i] - b[c][i]));
  return d;
}

// The frame of the largest sample of channel c.
size_t loudest(const std::vector<double>& x) {
  size_t at = 0;
  for (size_t i = 0; i < x.size(); ++i)
    if (std::fabs(x[i]) > std::fabs(x[at])) at = i;
  return at;
}

// changes: waits (at most 10 s) until the effect's state is no longer
// `was`.
bool changes(VstHost& h, const std::vector<uint8_t>& was) {
  for (int i = 0; i < 1000; ++i) {
    if (h.chunk() != was) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// steady: the output of `in` once the effect's background work has settled:
// run after run until two in a row agree from frame `from` on (for at most
// 10 s); empty when they never do.
Chans steady(VstHost& h, const Chans& in, size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  Chans last = drive(h, Entry::Float, in, {256});
  while (std::chrono::steady_clock::now() < deadline) {
    Chans next = drive(h, Entry::Float, in, {256});
    bool same = true;
    for (size_t c = 0; c < in.size() && same; ++c)
      same = std::equal(next[c].begin() + static_cast<std::ptrdiff_t>(from), next[c].end(),
                        last[c].begin() + static_cast<std::ptrdiff_t>(from));
    if (same) return next;
    last = std::move(next);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

}  // namespace

TEST(EngineHost, OpenCloseCycles) {
  HostDir d;
  const Chans in = noise(2048);
  for (int cycle = 0; cycle < 4; ++cycle) {
    auto h = d.start(48000, 256);
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->canReplacing());
    EXPECT_EQ(h->vstVersion(), 2400);
    EXPECT_EQ(h->numOutputs(), 2);
    drive(*h, cycle % 2 != 0 ? Entry::Double : Entry::Float, in, {256});
    h->suspend();
    h->close();
  }
}

TEST(EngineHost, EveryEntryAndBlockSizeGivesTheSameOutput) {
  HostDir d;
  const Chans in = noise(24000);
  Chans reference;
  {
    auto h = d.start(48000, 64);
    ASSERT_TRUE(h);
    reference = drive(*h, Entry::Float, in, {64});
  }
  double energy = 0.0;
  for (const auto& ch : reference)
    for (double v : ch) energy += v * v;
  ASSERT_GT(energy, 0.0) << "the effect gives silence";
  const struct {
    const char* label;
    Entry entry;
    std::vector<int32_t> blocks;
    double tol;
  } cases[] = {
      {"float, 1", Entry::Float, {1}, 0.0},
      {"float, 7", Entry::Float, {7}, 0.0},
      {"float, 333", Entry::Float, {333}, 0.0},
      {"float, 4096", Entry::Float, {4096}, 0.0},
      {"float, 8192", Entry::Float, {8192}, 0.0},
      {"float, alternating", Entry::Float, {1, 4096, 7, 333, 64, 8192}, 0.0},
      {"double, 64", Entry::Double, {64}, 1e-6},
      {"double, alternating", Entry::Double, {333, 7, 4096}, 1e-6},
      {"accumulating, 64", Entry::Accumulate, {64}, 0.0},
  };
  for (const auto& c : cases) {
    auto h = d.start(48000, *std::max_element(c.blocks.begin(), c.blocks.end()));
    ASSERT_TRUE(h) << c.label;
    if (c.entry == Entry::Double) {
      ASSERT_TRUE(h->canDouble()) << c.label;
    }
    if (c.entry == Entry::Accumulate) {
      ASSERT_TRUE(h->hasAccumulating()) << c.label;
    }
    const Chans out = drive(*h, c.entry, in, c.blocks);
    EXPECT_LE(largestDifference(out, reference), c.tol) << c.label;
  }
}

TEST(EngineHost, AnImpulseAtEveryRateComesOutOnceOnBothChannels) {
  HostDir d;
  for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
    auto h = d.start(rate, 512);
    ASSERT_TRUE(h) << rate;
    Chans in(2, std::vector<double>(static_cast<size_t>(rate / 2), 0.0));
    in[0][100] = in[1][100] = 0.5;
    const Chans out = drive(*h, Entry::Double, in, {512});
    const size_t l = loudest(out[0]);
    EXPECT_EQ(loudest(out[1]), l) << rate;
    EXPECT_GE(l, 100u) << rate << ": output before the input";
    EXPECT_NEAR(out[0][l], 0.5, 1e-6) << rate;
    for (const auto& ch : out)
      for (size_t i = 0; i < ch.size(); ++i) ASSERT_TRUE(std::isfinite(ch[i])) << rate << " frame " << i;
  }
}

// After a suspension the path settles again to the output it gave before for
// the same input (past the latency and the fade-in).
TEST(EngineHost, SuspendAndResumeSettleToTheSameOutput) {
  HostDir d;
  const Chans in = noise(24000);
  auto h = d.start(48000, 128);
  ASSERT_TRUE(h);
  const Chans first = drive(*h, Entry::Float, in, {128});
  h->suspend();
  EXPECT_FALSE(h->isResumed());
  h->resume();
  const Chans again = drive(*h, Entry::Float, in, {128});
  for (size_t c = 0; c < 2; ++c)
    for (size_t i = 16000; i < in[c].size(); ++i) ASSERT_EQ(again[c][i], first[c][i]) << "channel " << c << " frame " << i;
}

// A state chunk taken from a fresh effect (no editor, no program chosen)
// once it has booted by itself and given back to another leaves that one
// giving the same output.
TEST(EngineHost, StateChunkRestoreGivesTheSameOutput) {
  HostDir d;
  const Chans in = noise(24000);
  auto h = d.start(48000, 256);
  ASSERT_TRUE(h);
  ASSERT_TRUE(h->hasChunks());
  // The effect boots on the controller's thread: its state stops being the
  // engine's empty one.
  const std::vector<uint8_t> empty = h->chunk();
  ASSERT_TRUE(changes(*h, empty)) << "the effect never booted";
  hostrun::settle(*h);
  const std::vector<uint8_t> saved = h->chunk();
  ASSERT_FALSE(saved.empty());
  auto other = d.start(48000, 256);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->setChunk(saved));
  hostrun::settle(*other);
  // Both programs' kernels are installed in the background, part by part,
  // and a slow machine can give two equal runs before the last part is in:
  // the two effects are run until each has settled, again and again (for at
  // most 30 s), until they agree. Settled outputs that differ never do.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  Chans before, after;
  bool agree = false;
  while (!agree && std::chrono::steady_clock::now() < deadline) {
    before = steady(*h, in, 16000);
    after = steady(*other, in, 16000);
    agree = !before.empty() && !after.empty();
    for (size_t c = 0; c < 2 && agree; ++c)
      agree = std::equal(after[c].begin() + 16000, after[c].end(), before[c].begin() + 16000);
  }
  ASSERT_FALSE(before.empty()) << "the output never settled";
  ASSERT_FALSE(after.empty()) << "the restored output never settled";
  for (size_t c = 0; c < 2; ++c)
    for (size_t i = 16000; i < in[c].size(); ++i) ASSERT_EQ(after[c][i], before[c][i]) << "channel " << c << " frame " << i;
}

// Every demo program and the start program, through every processing entry
// at a power-of-two and an odd block size: after a short warm-up no call
// allocates. Each program must change the signal (so that it is the program
// that runs, not a pass-through), and its kernels' and modulators' slow
// steps (the room's longest partitions, the tremolo's whole cycle) fall
// inside the guarded calls.
TEST(EngineHost, NoProgramAllocatesInAnyEntryAfterWarmUp) {
  HostDir d;
  const Chans in = noise(72000);
  std::vector<std::string> programs = {""};  // "": the start program, as booted
  for (const DemoLibrary::Program& p : DemoLibrary::programs()) programs.push_back(p.name);
  for (const std::string& program : programs) {
    for (const int32_t block : {64, 333}) {
      auto h = d.start(48000, block);
      ASSERT_TRUE(h);
      ASSERT_TRUE(h->canDouble());
      ASSERT_TRUE(h->hasAccumulating());
      if (!program.empty()) {
        const int32_t index = h->findProgram(program);
        ASSERT_GE(index, 0) << program;
        h->setProgram(index);
        hostrun::settle(*h);
        ASSERT_EQ(h->programName(), program);
      }
      const auto latency = static_cast<size_t>(std::max(h->latency(), 0));
      for (const Entry entry : {Entry::Float, Entry::Double, Entry::Accumulate}) {
        const std::string label = (program.empty() ? std::string("start program") : program) + ", block " +
                                  std::to_string(block) + ", entry " + std::to_string(static_cast<int>(entry));
        SCOPED_TRACE(label);
        const Chans out = drive(*h, entry, in, {block}, true);
        double changed = 0.0;
        for (size_t c = 0; c < 2; ++c)
          for (size_t i = latency; i < in[c].size(); ++i)
            changed = std::max(changed, std::fabs(out[c][i] - in[c][i - latency]));
        if (!program.empty()) {
          EXPECT_GT(changed, 1e-3) << "the output is the input delayed: the program does not run";
        }
      }
    }
  }
}

// The meters' followers of a demo program are switched off by the heuristic
// optimisation (the program reads no signal level) and run while an editor
// shows the meters (bool 701, which the controller sets): only then do the
// meters read the signal, and the output stays the same bytes either way.
TEST(EngineHost, ShownMetersFollowTheSignalWithoutChangingTheOutput) {
  HostDir d;
  auto h = d.start(48000, 256);
  ASSERT_TRUE(h);
  h->setProgram(h->findProgram("Impulse"));
  hostrun::settle(*h);
  ASSERT_GT(h->program(), 0);
  auto* fx = static_cast<CoreTvlg*>(static_cast<VstEffect*>(h->effect()->object));
  CoreEngn& e = *fx->engine();
  ASSERT_TRUE(until([&] { return !e.getbb(prcscode::bln::kBooting2, nullptr, -1); }));
  // Noise, then silence long enough to empty the kernel and the followers'
  // input: every run starts from the same state.
  Chans in = noise(9600);
  for (auto& c : in) c.resize(c.size() + 48000, 0.0);
  // The output level the meter refresh publishes after the noise.
  auto run = [&](bool shown, double& level) {
    e.setbb(prcscode::bln::kMetersShown, shown, nullptr, -1);
    auto part = [&](size_t from, size_t to) {
      Chans p;
      for (const auto& ch : in) p.emplace_back(ch.begin() + static_cast<std::ptrdiff_t>(from), ch.begin() + static_cast<std::ptrdiff_t>(to));
      return p;
    };
    Chans out = drive(*h, Entry::Float, part(0, 9600), {256});
    (void)e.getbb(prcscode::bln::kMeterRefresh, nullptr, -1);
    CoreCidx ix{2, -1};
    level = e.getbd(prcscode::dbl::kMeter, &ix, -1);
    const Chans rest = drive(*h, Entry::Float, part(9600, in[0].size()), {256});
    for (size_t c = 0; c < out.size(); ++c) out[c].insert(out[c].end(), rest[c].begin(), rest[c].end());
    return out;
  };
  double first = 0.0, hidden = 0.0, shown = 0.0, again = 0.0;
  (void)run(false, first);
  const Chans a = run(false, hidden);
  const Chans b = run(true, shown);
  const Chans c = run(false, again);
  EXPECT_LT(hidden, -100.0) << "the followers run while no editor shows them";
  EXPECT_GT(shown, -20.0) << "the meters do not read the signal";
  EXPECT_EQ(largestDifference(a, b), 0.0);
  EXPECT_EQ(largestDifference(a, c), 0.0);
}

// A host's offline bounce (it reports the offline process level) plays its
// blocks right after choosing the program, without waiting: the effect's
// first block waits until the program has loaded, so every bounce is the
// same, the free-running LFO's phase included.
TEST(EngineHost, AnOfflineBounceRightAfterAProgramChoiceIsTheSameEveryTime) {
  HostDir d;
  const Chans in = noise(24000);
  Chans first;
  for (int run = 0; run < 3; ++run) {
    HostScript s;
    s.rate = 48000;
    s.block = 256;
    s.level = 4;  // offline
    std::string error;
    auto h = VstHost::load(d.library, error, s);
    ASSERT_NE(h, nullptr) << error;
    h->open();
    h->setRate(48000);
    h->setBlock(256);
    h->setProgram(h->findProgram("Tremolo"));
    h->resume();
    const Chans out = drive(*h, Entry::Float, in, {256});
    if (run == 0) first = out;
    else EXPECT_EQ(largestDifference(out, first), 0.0) << "bounce " << run;
    EXPECT_EQ(h->programName(), "Tremolo");
  }
}

// Every program choice and state restore tells the host to read the
// parameters again once what it asked for has loaded: the names and values
// it reads then are the loaded program's.
TEST(EngineHost, LoadsTellTheHostToReadTheParametersAgain) {
  HostDir d;
  auto h = d.start(48000, 256);
  ASSERT_TRUE(h);
  h->setProgram(h->findProgram("Tremolo"));
  hostrun::settle(*h);
  ASSERT_GT(h->program(), 0);
  const std::vector<uint8_t> tremolo = h->chunk();
  const std::string tremoloName = h->paramName(0);
  const float tremoloValue = h->param(0);
  const int32_t dynamics = h->findProgram("Dynamics");
  const struct {
    const char* what;
    std::function<void()> load;
    std::string name;
    float value;
  } cases[] = {
      {"program choice", [&] { h->setProgram(dynamics); }, "Thresh", 0.85f},
      {"state restore", [&] { h->setChunk(tremolo); }, tremoloName, tremoloValue},
  };
  ASSERT_NE(tremoloName, "Thresh");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h->clearRecords();
    c.load();
    ASSERT_TRUE(until([&] { return h->displayUpdates() > 0; })) << "the host was not told";
    EXPECT_EQ(h->paramName(0), c.name);
    EXPECT_NEAR(h->param(0), c.value, 1e-6);
  }
}

// The gains' texts: what the host shows for Gain out (its display text and
// its unit) is what the panel's program page shows and what the audio does.
// The Impulse program is linear, so the output's level follows the gain.
TEST(EngineHost, GainTextsAgreeWithThePanelAndTheAudio) {
  HostDir d;
  auto h = d.start(48000, 256);
  ASSERT_TRUE(h);
  h->setProgram(h->findProgram("Impulse"));
  hostrun::settle(*h);
  ASSERT_GT(h->program(), 0);
  auto* fx = static_cast<CoreTvlg*>(static_cast<VstEffect*>(h->effect()->object));
  ASSERT_TRUE(fx->ctrl().valid() && fx->ctrl()->dsif().valid());
  auto& disp = static_cast<CoreDsif&>(*fx->ctrl()->dsif());
  const Chans in = noise(9600);
  auto level = [](const Chans& x) {
    double e = 0.0;
    for (const auto& c : x)
      for (size_t i = c.size() / 2; i < c.size(); ++i) e += c[i] * c[i];
    return e;
  };
  const Chans unity = steady(*h, in, 0);
  ASSERT_FALSE(unity.empty());
  const struct {
    float value;
    const char* shown;
  } cases[] = {{0.5f, "0.0000"}, {0.25f, "-6.020"}, {0.1f, "-13.97"}, {1.0f, "6.0206"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    h->setParam(9, c.value);
    // The host's text carries the unit (a host that shows only the display
    // text shows it too) in the eight characters it has room for, and its
    // label does not give it again.
    EXPECT_EQ(h->paramDisplay(9), std::string(c.shown) + "dB");
    EXPECT_EQ(paramLabel(*h, 9), "");
    // The panel's line: the same number and unit.
    const std::string line = std::string(c.shown) + " dB";
    EXPECT_TRUE(until([&] { return screendump(*disp.screen()).find(line) != std::string::npos; }))
        << screendump(*disp.screen());
    const Chans out = steady(*h, in, 0);
    ASSERT_FALSE(out.empty());
    const double db = 10.0 * std::log10(level(out) / level(unity));
    EXPECT_NEAR(db, std::stod(c.shown), 0.01);
  }
}

// The ten host parameters are the program's controls: each can be automated,
// names itself and shows its value as its control does, and keeps the value
// the host sets. The demo Dynamics program names its first control through
// its display section and takes its clipper threshold from it.
TEST(EngineHost, ParametersAnswerThroughTheirControls) {
  HostDir d;
  auto h = d.start(48000, 256);
  ASSERT_TRUE(h);
  ASSERT_EQ(h->numParams(), 10);
  for (int32_t slot : {-1, 0, 5, 9, 10, 127, 128}) {
    const bool mapped = slot >= 0 && slot < 10;
    EXPECT_EQ(h->dispatch(kCanBeAutomated, slot, 0, nullptr, 0.0f), mapped ? 1 : 0) << "slot " << slot;
  }
  h->setProgram(h->findProgram("Dynamics"));
  hostrun::settle(*h);
  ASSERT_GT(h->program(), 0);
  const Chans in = noise(9600);
  drive(*h, Entry::Float, in, {256});

  struct Slot {
    int32_t slot;
    const char* name;
    const char* label;
    float before;
    const char* shown;  // display text at `before`
    float set;
    const char* after;  // display text at `set`
  } slots[] = {
      {0, "Thresh", "", 0.85f, "0.7", 0.3f, "-0.4"},
      // The gains' texts carry their unit, which their labels do not repeat.
      {8, "Gain in", "", 0.5f, "0.0000dB", 0.25f, "-6.020dB"},
      {9, "Gain out", "", 0.5f, "0.0000dB", 0.25f, "-6.020dB"},
  };
  for (const Slot& s : slots) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(h->paramName(s.slot), s.name);
    EXPECT_EQ(paramLabel(*h, s.slot), s.label);
    EXPECT_NEAR(h->param(s.slot), s.before, 1e-6);
    EXPECT_EQ(h->paramDisplay(s.slot).rfind(s.shown, 0), 0u) << h->paramDisplay(s.slot);
    h->setParam(s.slot, s.set);
    EXPECT_NEAR(h->param(s.slot), s.set, 1e-6);
    EXPECT_EQ(h->paramDisplay(s.slot).rfind(s.after, 0), 0u) << h->paramDisplay(s.slot);
    h->setParam(s.slot, s.before);
  }

  // The threshold the host sets is the one the clipper plays (full-scale
  // noise reaches it).
  const Chans loud = hostrun::noise(9600, 99, 2.0);
  const Chans at07 = drive(*h, Entry::Float, loud, {256});
  h->setParam(0, 0.55f);  // threshold 0.1
  drive(*h, Entry::Float, loud, {256});
  const Chans at01 = drive(*h, Entry::Float, loud, {256});
  EXPECT_GT(largestDifference(at07, at01), 1e-3);
}

// A program with kernels reports the longest kernel's length as its tail;
// one without kernels reports none.
TEST(EngineHost, TailIsTheLongestKernel) {
  HostDir d;
  auto h = d.start(48000, 256);
  ASSERT_TRUE(h);
  const struct {
    const char* program;
    int32_t tail;
  } cases[] = {{"Room", 62400}, {"Impulse", 480}, {"Dynamics", 0}, {"Tremolo", 0}};
  for (const auto& c : cases) {
    h->setProgram(h->findProgram(c.program));
    hostrun::settle(*h);
    drive(*h, Entry::Float, noise(2048), {256});
    EXPECT_EQ(h->tailSize(), c.tail) << c.program;
  }
}


// An effect that a host opens and plays without an editor, a program
// selection or a state restore boots by itself (its display runs the boot
// stages on the controller's thread): its state becomes a real one and its
// start program plays (the output is neither silence nor the input).
TEST(EngineHost, WithoutEditorProgramOrStateTheStartProgramPlays) {
  HostDir d;
  const Chans in = noise(24000);
  auto h = d.start(48000, 256);
  ASSERT_TRUE(h);
  // The state of an effect not booted yet: the engine's empty state.
  const std::vector<uint8_t> empty = h->chunk();
  ASSERT_TRUE(changes(*h, empty)) << "the state is still the empty one";
  const Chans out = drive(*h, Entry::Float, in, {256});
  Chans silence = in;
  for (auto& c : silence) std::fill(c.begin(), c.end(), 0.0);
  EXPECT_GT(largestDifference(out, silence), 1e-3) << "the start program plays";
  EXPECT_GT(largestDifference(out, in), 1e-3) << "the start program changes the signal";
}

// A MIDI program change (sent as the audio thread sends it, before a
// block) loads that program of the library through the display: the
// controller posts the read the audio thread queued and the batch loads it.
TEST(EngineHost, AMidiProgramChangeLoadsItsProgram) {
  HostDir d;
  auto h = d.start(48000, 256);
  ASSERT_TRUE(h);
  // The tremolo plays first (library program 3); program 2 is the
  // compressor.
  const int32_t first = h->findProgram("Tremolo");
  ASSERT_GT(first, 0);
  h->setProgram(first);
  hostrun::settle(*h);
  const Chans in = noise(16384);
  const Chans before = drive(*h, Entry::Float, in, {256});
  const std::vector<uint8_t> state = h->chunk();
  VstMidiEvent change{};
  change.type = static_cast<t_fstEventType>(vst::kMidiType);
  change.byteSize = sizeof change;
  change.midiData[0] = static_cast<unsigned char>(0xC0);
  change.midiData[1] = 2;
  std::vector<char> mem(sizeof(VstEvents) + sizeof(VstEvent*), 0);
  auto* list = reinterpret_cast<VstEvents*>(mem.data());
  list->numEvents = 1;
  list->events[0] = reinterpret_cast<VstEvent*>(&change);
  CoreEnln& link = *static_cast<CoreTvlg*>(static_cast<VstEffect*>(h->effect()->object))->ctrl()->dsif()->link();
  ASSERT_EQ(link.getbi(prcscode::int_::kSlot, nullptr), 3);
  // The event call allocates nothing (it only queues the read).
  AllocGuard g(AllocGuard::Scope::Thread);
  h->dispatch(vst::effProcessEvents, 0, 0, list, 0.0f);
  g.disarm();
  EXPECT_EQ(g.count(), 0) << g.report();
  // The read runs on the controller's next passes; the display's own boot
  // may change the state before it, so the slot decides.
  ASSERT_TRUE(until([&] { return link.getbi(prcscode::int_::kSlot, nullptr) == 2; })) << "program 2 is read";
  ASSERT_TRUE(changes(*h, state)) << "the state still holds the program before";
  const Chans after = drive(*h, Entry::Float, in, {256});
  EXPECT_GT(largestDifference(after, before), 1e-3) << "program 2 plays";
}

namespace {

// messages: the editor's message interface of the effect the host loaded
// (the effect record's object is the effect).
CorePpwr& messages(VstHost& h) {
  return *static_cast<CoreTvlg*>(static_cast<VstEffect*>(h.effect()->object));
}

// cells: the display's cells (message 100104) read through the effect as
// the editor reads them, one value per glyph slot; empty when the message
// is refused.
std::vector<double> cells(CorePpwr& m) {
  int32_t size = 0;
  if (m.getms(100104, 0, 0, nullptr, &size) != 0 || size <= 0) return {};
  std::vector<double> out(static_cast<size_t>(size) / sizeof(double));
  if (m.getms(100104, 0, 0, out.data(), &size) != 0) return {};
  return out;
}

// showsLine: some row of the body area holds `line` (after the stage number
// the title area draws), checked glyph by glyph: each cell's value falls in
// its character's place in the body area's strip (glyph index times the
// area's step, up to one step further). The slots run area by area, each
// area row by row, as every screen of this geometry lays them out.
bool showsLine(const std::vector<double>& v, const std::string& line) {
  const CoreScrn screen(CoreHndl<CoreBlnk>(new CoreBlnk()), 58, 14, 49, 3);
  size_t first = 0;
  for (int16_t a = 0; a < CoreTxta::kBody; ++a) {
    const CoreTxta& t = screen.txta(a);
    first += static_cast<size_t>((screen.lower() / t.h() + screen.rows() / t.h()) * (screen.cols() / t.w()));
  }
  const CoreTxta& body = screen.txta(CoreTxta::kBody);
  const auto rows = static_cast<size_t>(screen.lower() / body.h() + screen.rows() / body.h());
  const auto cols = static_cast<size_t>(screen.cols() / body.w());
  if (line.size() > cols) return false;
  for (size_t r = 0; r < rows; ++r)
    for (size_t from = 0; from + line.size() <= cols; ++from) {
      const size_t at = first + r * cols + from;
      if (at + line.size() > v.size()) return false;
      bool all = true;
      for (size_t c = 0; c < line.size() && all; ++c)
        all = v[at + c] >= 0.0 &&
              static_cast<int32_t>(v[at + c] / body.step()) == body.glyph(static_cast<uint8_t>(line[c]));
      if (all) return true;
    }
  return false;
}

}  // namespace

// With an editor open (message 100103 raises the editor count) the
// display's cells, read through the effect as the editor reads them, show
// a boot stage's line glyph by glyph while the engine boots.
TEST(EngineHost, TheDisplayCellsShowTheBootLines) {
  HostDir d;
  HostScript s;
  s.rate = 48000;
  s.block = 256;
  std::string error;
  auto h = VstHost::load(d.library, error, s);
  ASSERT_TRUE(h) << error;
  h->open();
  // Watched from the start: the page that follows the boot clears its lines.
  CorePpwr& m = messages(*h);
  const uint8_t open = 1, closed = 0;
  ASSERT_EQ(m.setms(100103, 0, 0, &open, 1), 0);
  bool seen = false;
  for (int i = 0; i < 4000 && !seen; ++i) {
    seen = showsLine(cells(m), "PROGRAM MANAGER Ok");
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(seen) << "no boot line in the cells";
  m.setms(100103, 0, 0, &closed, 1);
}

// With dynamic rate conversion on (type 2), a host's rate change while a
// program plays raises the engine's rate request: the effect posts its
// dynamic reload through the display (logged when posted), the engine runs
// at the new rate, and the program plays on.
TEST(EngineHost, ARateChangeWithARateRequestPostsTheDynamicReload) {
  HostDir d;
  const std::string cfg = d.dir / "talvoncore.xml";
  std::string text = TempDir::read(cfg);
  const size_t end = text.find("</MASTER>");
  ASSERT_NE(end, std::string::npos);
  text.insert(end, "<DYNAMICRATECONVERSION>1</DYNAMICRATECONVERSION>"
                   "<DYNAMICRATECONVERSIONTYPE>2</DYNAMICRATECONVERSIONTYPE><DL4>3</DL4>");
  d.dir.put("talvoncore.xml", text);
  auto h = d.start(48000, 256);
  ASSERT_TRUE(h);
  CorePpwr& m = messages(*h);
  const uint8_t open = 1, closed = 0;
  ASSERT_EQ(m.setms(100103, 0, 0, &open, 1), 0);
  const int32_t program = h->findProgram("Dynamics");
  ASSERT_GT(program, 0);
  h->setProgram(program);
  hostrun::settle(*h);
  auto* fx = static_cast<CoreTvlg*>(static_cast<VstEffect*>(h->effect()->object));
  CoreEnln& link = *fx->ctrl()->dsif()->link();
  ASSERT_TRUE(until([&] { return !link.getbb(prcscode::bln::kBooting2, nullptr); }));
  const std::string log = d.dir / "data/RUdezu.log";
  // The log as written so far, the kept part of the file included.
  auto logged = [&] { return TempDir::read(log + ".1") + TempDir::read(log); };
  ASSERT_EQ(logged().find("DYNAMIC RELOAD SETDR"), std::string::npos);
  h->suspend();
  h->setRate(44100);
  h->resume();
  hostrun::settle(*h);
  EXPECT_TRUE(until([&] { return logged().find("DYNAMIC RELOAD SETDR") != std::string::npos; }))
      << "no dynamic reload posted";
  EXPECT_TRUE(until([&] { return link.getbi(prcscode::int_::kRate, nullptr) == 44100; }));
  const Chans in = noise(16384);
  const Chans out = drive(*h, Entry::Float, in, {256});
  Chans silence = in;
  for (auto& c : silence) std::fill(c.begin(), c.end(), 0.0);
  EXPECT_GT(largestDifference(out, silence), 1e-3) << "silent after the rate change";
  EXPECT_GT(largestDifference(out, in), 1e-3) << "the program no longer changes the signal";
  m.setms(100103, 0, 0, &closed, 1);
}

// An effect the host opens and plays without an editor boots by itself and
// shows its program page: the display's screen, read in process, names the
// start program (the bank's third program, marked to load at start) in its
// name line and holds its number in the program field beside it.
TEST(EngineHost, TheBootedScreenShowsTheStartProgram) {
  HostDir d;
  const std::string bankFile = d.dir / "data/Setup/DemoBank.xml";
  std::string bank = TempDir::read(bankFile);
  const std::string load = "<LOAD>1</LOAD>", third = "<SEQUENCE>2</SEQUENCE>";
  ASSERT_NE(bank.find(load), std::string::npos);
  bank.erase(bank.find(load), load.size());
  ASSERT_NE(bank.find(third), std::string::npos);
  bank.insert(bank.find(third) + third.size(), load);
  d.dir.put("data/Setup/DemoBank.xml", bank);
  auto h = d.start(48000, 256);
  ASSERT_TRUE(h);
  auto* fx = static_cast<CoreTvlg*>(static_cast<VstEffect*>(h->effect()->object));
  ASSERT_TRUE(fx->ctrl().valid() && fx->ctrl()->dsif().valid());
  auto& disp = static_cast<CoreDsif&>(*fx->ctrl()->dsif());
  // The name in double-width glyphs, then the program field.
  std::string shown;
  for (char c : DemoLibrary::programs()[2].name) shown += std::string(1, c) + " ";
  shown += "2";
  const auto row = [&] { return rowtext(*disp.screen(), 0, 2, static_cast<int>(shown.size())); };
  EXPECT_TRUE(until([&] { return disp.progshown.load() && row() == shown; }))
      << "name line: \"" << row() << "\"\n" << screendump(*disp.screen());
  EXPECT_EQ(disp.link()->getbi(prcscode::int_::kSlot, nullptr), 2);
}

namespace {

// The environment variable through which the planning comparison below
// starts its child case and receives the child's time.
constexpr const char* kPlanningReport = "TV_PLANNING_REPORT";
constexpr const char* kPlanningChild = "EngineHostPlanning.DISABLED_ChildTimesARoomChoice";

// choiceSeconds: this test program started again to run the child case
// alone, with estimated FFT plans or with the planning a host gets (the
// variable cleared); the seconds it reports, or a negative value (with a
// failure) when it failed or did not end within three minutes.
double choiceSeconds(bool estimated, const TempDir& dir, int run) {
  const std::string report = dir / ("seconds-" + std::to_string(run));
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "TALVON_FFT_PLANNING=", 20) != 0 && std::strncmp(*e, "TV_PLANNING_REPORT=", 19) != 0)
      env.emplace_back(*e);
  if (estimated) env.emplace_back("TALVON_FFT_PLANNING=estimate");
  env.push_back(std::string(kPlanningReport) + "=" + report);
  std::vector<std::string> args = {"/proc/self/exe", std::string("--gtest_filter=") + kPlanningChild,
                                   "--gtest_also_run_disabled_tests"};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The child's own test output goes to a file beside its report, shown
  // when it fails.
  const std::string log = report + ".log";
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &files, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return -1.0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the child case did not end within three minutes";
      return -1.0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream text(log);
    ADD_FAILURE() << "the child case failed:\n" << std::string(std::istreambuf_iterator<char>(text), {});
    return -1.0;
  }
  double seconds = -1.0;
  std::ifstream(report) >> seconds;
  return seconds;
}

double middle(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

// The child of the comparison below (run only by it): the demo library at
// 48 kHz in blocks of 1024 played at the real rate, half a second, then
// Room chosen; the seconds until the effect reports that the choice has
// run (the host's cue that the program plays), written to the file the
// comparison names.
TEST(EngineHostPlanning, DISABLED_ChildTimesARoomChoice) {
  const char* report = std::getenv(kPlanningReport);
  ASSERT_NE(report, nullptr) << "run by EngineHostPlanning.AProgramChoiceIsHeardAsSoonAsWithEstimatedPlans";
  HostDir d;
  auto h = d.start(48000, 1024);
  ASSERT_TRUE(h);
  const Chans in = noise(1024);
  std::vector<float> l(in[0].begin(), in[0].end()), r(in[1].begin(), in[1].end()), ol(1024), orr(1024);
  float* ins[2] = {l.data(), r.data()};
  float* outs[2] = {ol.data(), orr.data()};
  const auto period = std::chrono::microseconds(1024 * 1000000 / 48000);
  auto due = std::chrono::steady_clock::now();
  auto play = [&] {
    due += period;
    std::this_thread::sleep_until(due);
    h->process(ins, outs, 1024);
  };
  for (int b = 0; b < 24; ++b) play();
  const int32_t room = h->findProgram("Room");
  ASSERT_GT(room, 0);
  h->clearRecords();
  const auto t0 = std::chrono::steady_clock::now();
  h->setProgram(room);
  const auto deadline = t0 + std::chrono::minutes(1);
  while (h->displayUpdates() == 0 && std::chrono::steady_clock::now() < deadline) play();
  ASSERT_GT(h->displayUpdates(), 0) << "Room never played";
  std::ofstream(report) << std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A program choice with the FFT planning a host gets (no
// TALVON_FFT_PLANNING in the effect's process) is heard about as soon as
// the same choice with estimated plans: each side in fresh processes (the
// planning is chosen once per process), three alternating rounds, the
// medians compared. The planner measuring every size took such a choice
// 30 times as long; the bound leaves room for the load of a shared machine
// on a choice of about a tenth of a second.
TEST(EngineHostPlanning, AProgramChoiceIsHeardAsSoonAsWithEstimatedPlans) {
  TempDir dir;
  std::vector<double> estimated, host;
  for (int round = 0; round < 3; ++round) {
    estimated.push_back(choiceSeconds(true, dir, 2 * round));
    host.push_back(choiceSeconds(false, dir, 2 * round + 1));
    ASSERT_GT(estimated.back(), 0.0) << "the child with estimated plans failed";
    ASSERT_GT(host.back(), 0.0) << "the child with the host's planning failed";
  }
  const double ratio = middle(host) / middle(estimated);
  RecordProperty("host_over_estimated", std::to_string(ratio));
  EXPECT_LT(ratio, 3.0) << "host's planning " << middle(host) << " s, estimated " << middle(estimated) << " s";
}
