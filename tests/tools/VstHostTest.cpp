// The VST 2.4 test host against a delay-line fixture effect: load errors, the
// answers of its host callback, the processing entries at many block sizes,
// programs, chunks, bypass, and the automation and I/O changes it records.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"
#include "tests/tools/HostRun.h"
#include "tools/vsthost/VstHost.h"

using vsthost::HostScript;
using vsthost::VstHost;

namespace {

// The fixture's fixed facts and its vendor-specific calls.
constexpr int32_t kVstHostLatency = 37;
// Opcode 50 carries every request made through tell(); the letters below travel in its index
// argument and pick what the fixture does.
constexpr int32_t kVendorSpecific = 50;
constexpr int32_t kTellAutomate = 'A';
constexpr int32_t kTellLatency = 'L';
constexpr int32_t kTellAsk = 'Q';
constexpr int32_t kTellAutomateInProcess = 'P';
// The value sent with this one selects what the effect noted during its last process call: 0 the
// position, 1 the tempo in thousandths, 2 the process level.
constexpr int32_t kTellSeen = 'S';
constexpr int32_t kTellAccepted = 'I';

// Host callback opcodes of the binary interface the tests ask about.
constexpr int32_t kAskVersion = 1;
// The answer is the tempo times 10000, so a scripted 92.5 comes back as 925000.
constexpr int32_t kAskTempoAt = 10;
constexpr int32_t kAskSampleRate = 16;
constexpr int32_t kAskBlockSize = 17;
constexpr int32_t kAskProcessLevel = 23;
constexpr int32_t kAskCanDo = 37;

// loadRunning: the effect library at `path` loaded, opened at the script's
// rate and block size, and resumed.
std::unique_ptr<VstHost> loadRunning(const std::string& path, HostScript script = {}) {
  std::string error;
  auto h = VstHost::load(path, error, script);
  // A fatal ASSERT cannot be used in a function that returns a value, so a failed load is only
  // reported here and null is returned; callers must check the pointer before using it.
  EXPECT_NE(h, nullptr) << error;
  if (h) {
    // Rate and block size are set between open and resume because a VST 2 effect expects both to
    // change only while it is suspended.
    h->open();
    h->setRate(script.rate);
    h->setBlock(script.block);
    h->resume();
  }
  return h;
}

std::unique_ptr<VstHost> loadFixture(HostScript script = {}) { return loadRunning(TV_VSTFIXTURE, script); }

// The result is whatever the effect returns from the dispatch. For kTellAsk, `value` is the host
// opcode to ask and `ptr` its text argument, so the answer comes from the host callback by way of
// the effect.
intptr_t tell(VstHost& h, int32_t what, intptr_t value = 0, float opt = 0.0f, void* ptr = nullptr) {
  return h.dispatch(kVendorSpecific, what, value, ptr, opt);
}

using hostrun::Chans;
using hostrun::Entry;

Chans signal(int32_t n) { return hostrun::noise(static_cast<size_t>(n), 12345, 1.0); }

// The first call may set things up; with `guard` every later one must not
// allocate. Accumulation starts from an output of 0.25.
Chans render(VstHost& h, Entry entry, const Chans& in, const std::vector<int32_t>& blocks, bool guard = false) {
  // -1 leaves the allocation check off. The 0.25 start value is what the accumulating cases must
  // pass to expectDelayed as `base`.
  return hostrun::run(h, entry, in, blocks, guard ? 1 : -1, entry == Entry::Accumulate ? 0.25f : 0.0f);
}

// The fixture's output for `in`: delayed by `latency`, times `gain`, plus
// `base` (accumulation).
void expectDelayed(const std::vector<std::vector<double>>& in, const std::vector<std::vector<double>>& out,
                   int32_t latency, double gain, double base, double tol, const std::string& label) {
  for (size_t c = 0; c < 2; ++c)
    for (size_t i = 0; i < in[c].size(); ++i) {
      // The test on i comes first because i - latency is unsigned and would wrap below the
      // latency. With latency 37 and gain 1.5, frame 36 must equal `base` alone and frame 37 must
      // equal base + 1.5 * in[c][0].
      const double want = base + (i >= static_cast<size_t>(latency) ? gain * in[c][i - latency] : 0.0);
      // The fatal check ends this helper at the first wrong frame, which avoids thousands of
      // messages, but it does not end the calling test.
      ASSERT_NEAR(out[c][i], want, tol) << label << " channel " << c << " frame " << i;
    }
}

}  // namespace

// `message` is only a part of the expected error text, so the wording around it may change without
// breaking the test.
struct LoadCase {
  const char* label;
  std::string path;
  const char* message;
};

TEST(VstHostLoad, BrokenLibrariesGiveClearErrors) {
  TempDir dir;
  const std::string text = dir / "notalib.so";
  {
    // The inner scope closes the stream, so the text is on disk before the loader opens the file.
    std::ofstream f(text);
    f << "not a shared library";
  }
  // The rows follow the stages of loading: finding the file, loading it as a library, finding the
  // entry point, getting an effect from it, and checking that effect's magic. Each stage has its
  // own message.
  const LoadCase cases[] = {
      {"missing file", dir / "absent.so", "no effect library"},
      {"empty path", "", "no effect library"},
      {"a folder", dir.path(), "no effect library"},
      {"not a library", text, "cannot load"},
      {"no entry point", TV_NOENTRY, "no VSTPluginMain"},
      {"no effect", TV_NULLEFFECT, "gave no effect"},
      {"no magic", TV_BADMAGIC, "without the VST magic"},
  };
  for (const LoadCase& c : cases) {
    std::string error;
    auto h = VstHost::load(c.path, error);
    EXPECT_EQ(h, nullptr) << c.label;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.label << ": " << error;
  }
}

// A library that exports its entry point as `main` only loads through it:
// the fixture built that way plays as the fixture does, and a Debian
// plug-in built that way (when one is installed) opens and plays.
TEST(VstHostLoad, EntryExportedAsMainOnly) {
  auto h = loadRunning(TV_MAINONLY);
  ASSERT_TRUE(h);
  // The id packs four characters with the first in the top byte: 'T', 'v', 'F', 'x' give
  // 0x54764678.
  EXPECT_EQ(h->uniqueId(), ('T' << 24) | ('v' << 16) | ('F' << 8) | 'x');
  const Chans in = signal(500);
  expectDelayed(in, render(*h, Entry::Float, in, {64}), kVstHostLatency, 1.0, 0.0, 1e-6, "main only");

  const std::string debian = "/usr/lib/vst/PingPongPan-vst.so";
  // The skip returns from the test at this point, after the fixture half has run, so a machine
  // without the plug-in still checks that half.
  if (!std::filesystem::exists(debian)) GTEST_SKIP() << "no Debian plug-in exporting only main at " << debian;
  auto d = loadRunning(debian);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->numOutputs(), 2);
  const Chans out = render(*d, Entry::Float, signal(4800), {256});
  double energy = 0.0;
  for (const auto& ch : out)
    for (double v : ch) {
      // Finiteness is checked per sample because an infinite energy would still pass the
      // comparison below.
      ASSERT_TRUE(std::isfinite(v));
      energy += v * v;
    }
  EXPECT_GT(energy, 0.0);
}

TEST(VstHostLoad, FieldsAndQuestionsOfTheEffect) {
  auto h = loadFixture();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->uniqueId(), ('T' << 24) | ('v' << 16) | ('F' << 8) | 'x');
  EXPECT_EQ(h->latency(), kVstHostLatency);
  EXPECT_EQ(h->numInputs(), 2);
  EXPECT_EQ(h->numOutputs(), 2);
  EXPECT_TRUE(h->canReplacing());
  EXPECT_TRUE(h->canDouble());
  EXPECT_TRUE(h->hasChunks());
  EXPECT_TRUE(h->hasAccumulating());
  EXPECT_EQ(h->vstVersion(), 2400);
  // A pure delay keeps sounding for exactly the length of its line, so the tail equals the
  // latency.
  EXPECT_EQ(h->tailSize(), kVstHostLatency);
  EXPECT_EQ(h->effectName(), "Delay fixture");
  EXPECT_EQ(h->canDo("bypass"), 1);
  // In VST 2.4 a can-do answer of 1 means yes, -1 means a definite no and 0 means not known.
  EXPECT_EQ(h->canDo("receiveVstEvents"), -1);
  EXPECT_EQ(h->paramName(0), "Gain");
}

struct AskCase {
  const char* label;
  int32_t opcode;
  const char* text;  // the question of a can-do call
  intptr_t want;
};

TEST(VstHostCallback, AnswersFromTheScript) {
  HostScript s;
  s.rate = 96000;
  s.block = 333;
  s.tempo = 92.5;
  s.acceptIOChanges = false;
  auto h = loadFixture(s);
  ASSERT_TRUE(h);
  const AskCase cases[] = {
      {"version", kAskVersion, nullptr, 2400},
      {"sample rate", kAskSampleRate, nullptr, 96000},
      {"block size", kAskBlockSize, nullptr, 333},
      {"tempo", kAskTempoAt, nullptr, 925000},
      {"level outside processing", kAskProcessLevel, nullptr, 1},
      {"refuses I/O changes as scripted", kAskCanDo, "acceptIOChanges", 0},
      {"sends time info", kAskCanDo, "sendVstTimeInfo", 1},
      {"unknown question", kAskCanDo, "sendVstMidiEvent", 0},
  };
  for (const AskCase& c : cases) {
    // The dispatch pointer is a non-const void*, so the literal is copied into a string that
    // outlives the call. Questions without text pass null rather than a pointer to an empty
    // string.
    std::string q = c.text != nullptr ? c.text : "";
    EXPECT_EQ(tell(*h, kTellAsk, c.opcode, 0.0f, c.text != nullptr ? q.data() : nullptr), c.want) << c.label;
  }
  // script() gives access to the settings the callback consults when it is asked, so this change
  // takes effect without loading the effect again.
  h->script().acceptIOChanges = true;
  std::string q = "acceptIOChanges";
  EXPECT_EQ(tell(*h, kTellAsk, kAskCanDo, 0.0f, q.data()), 1) << "script changed after loading";
}

TEST(VstHostCallback, TimeInfoAndLevelSeenWhileProcessing) {
  HostScript s;
  s.tempo = 140;
  auto h = loadFixture(s);
  ASSERT_TRUE(h);
  const auto in = signal(1000);
  // 1000 frames in blocks of 256 start at 0, 256, 512 and 768, and the last block holds only 232
  // frames.
  render(*h, Entry::Float, in, {256});
  // The last block started at 768: the position before it was advanced.
  EXPECT_EQ(tell(*h, kTellSeen, 0), 768);
  EXPECT_EQ(tell(*h, kTellSeen, 1), 140000);
  EXPECT_EQ(tell(*h, kTellSeen, 2), 2) << "realtime inside a process call";
  // The position advances by the frames really processed: a full last block would have given 1024.
  EXPECT_EQ(h->samplePosition(), 1000);
  // A level set in the script replaces the 2 that the effect saw during processing above.
  h->script().level = 4;
  render(*h, Entry::Float, signal(10), {10});
  EXPECT_EQ(tell(*h, kTellSeen, 2), 4) << "a scripted offline level";
}

// `tol` tells the precisions apart: 1e-15 on the double entry would fail if samples passed through
// float on the way, while the float entries are allowed 1e-7.
struct ProcessCase {
  const char* label;
  Entry entry;
  std::vector<int32_t> blocks;
  double base;
  double tol;
};

TEST(VstHostProcess, EveryEntryAtEveryBlockSizeGivesTheDelayedSignal) {
  const ProcessCase cases[] = {
      {"float, 1", Entry::Float, {1}, 0.0, 1e-7},
      {"float, 7", Entry::Float, {7}, 0.0, 1e-7},
      {"float, 64", Entry::Float, {64}, 0.0, 1e-7},
      {"float, 333", Entry::Float, {333}, 0.0, 1e-7},
      {"float, 4096", Entry::Float, {4096}, 0.0, 1e-7},
      {"float, 8192", Entry::Float, {8192}, 0.0, 1e-7},
      {"float, alternating", Entry::Float, {1, 4096, 7, 333, 64}, 0.0, 1e-7},
      {"double, 1", Entry::Double, {1}, 0.0, 1e-15},
      {"double, 333", Entry::Double, {333}, 0.0, 1e-15},
      {"double, alternating", Entry::Double, {8192, 7, 64, 1}, 0.0, 1e-15},
      {"accumulating, 7", Entry::Accumulate, {7}, 0.25, 1e-7},
      {"accumulating, alternating", Entry::Accumulate, {64, 1, 333}, 0.25, 1e-7},
  };
  // The length is more than twice the largest block, 8192, so even that case carries its delay
  // line across block borders and ends on a short block.
  const auto in = signal(20000);
  for (const ProcessCase& c : cases) {
    // Each case needs a fresh host, since samples left in the delay line by the previous case
    // would show up in the first 37 frames.
    auto h = loadFixture();
    ASSERT_TRUE(h);
    h->setParam(0, 0.75f);  // gain 1.5
    const auto out = render(*h, c.entry, in, c.blocks, true);
    expectDelayed(in, out, kVstHostLatency, 1.5, c.base, c.tol, c.label);
  }
}

TEST(VstHostProcess, BypassAndSuspendKeepTheLatencyAndClearTheLine) {
  auto h = loadFixture();
  ASSERT_TRUE(h);
  // The gain is twice the parameter, so 0.25 means 0.5. The bypassed render must still come out at
  // 1.0, which shows that bypass ignores the gain but keeps the delay.
  h->setParam(0, 0.25f);
  ASSERT_TRUE(h->setBypass(true));
  const auto in = signal(500);
  expectDelayed(in, render(*h, Entry::Float, in, {64}), kVstHostLatency, 1.0, 0.0, 1e-7, "bypassed: unity, delayed");
  ASSERT_TRUE(h->setBypass(false));
  // Without this suspend and resume the next render would begin with the last 37 frames of the
  // bypassed one.
  h->suspend();
  EXPECT_FALSE(h->isResumed());
  h->resume();
  // After the suspension the line holds nothing of the signal before it.
  expectDelayed(in, render(*h, Entry::Float, in, {64}), kVstHostLatency, 0.5, 0.0, 1e-7, "resumed: a fresh line");
}

TEST(VstHostPrograms, ByIndexAndByName) {
  auto h = loadFixture();
  ASSERT_TRUE(h);
  ASSERT_EQ(h->numPrograms(), 2);
  EXPECT_EQ(h->programNameAt(0), "Unity");
  EXPECT_EQ(h->programNameAt(1), "Quiet");
  EXPECT_EQ(h->programNameAt(2), "") << "past the last program";
  EXPECT_EQ(h->findProgram("Quiet"), 1);
  EXPECT_EQ(h->findProgram("Loud"), -1);
  h->setProgram(1);
  EXPECT_EQ(h->program(), 1);
  EXPECT_EQ(h->programName(), "Quiet");
  // Selecting a program also loads its parameters; nothing else here sets the gain.
  EXPECT_FLOAT_EQ(h->param(0), 0.25f);
}

TEST(VstHostChunks, RestoreGivesTheSameOutputAndBadChunksChangeNothing) {
  auto h = loadFixture();
  ASSERT_TRUE(h);
  h->setProgram(1);
  // This must follow setProgram, which would overwrite the gain. 0.3 differs from the program's
  // own 0.25, so the chunk has to carry the live value and not just the program number.
  h->setParam(0, 0.3f);
  const std::vector<uint8_t> saved = h->chunk();
  ASSERT_EQ(saved.size(), 12u);
  const auto in = signal(300);
  // Both renders start from a cleared delay line; otherwise the second would contain the tail of
  // the first and could not be equal to it.
  h->suspend();
  h->resume();
  const auto before = render(*h, Entry::Double, in, {100});

  // Program and gain are both moved away from the saved state, so only setChunk can bring them
  // back.
  h->setProgram(0);
  h->setParam(0, 0.9f);
  ASSERT_TRUE(h->setChunk(saved));
  EXPECT_EQ(h->program(), 1);
  h->suspend();
  h->resume();
  // The comparison is exact, without a tolerance: equal state and equal input must give identical
  // samples.
  EXPECT_EQ(render(*h, Entry::Double, in, {100}), before);

  std::vector<uint8_t> wrongMagic = saved;
  wrongMagic[0] ^= 0xFF;
  const struct {
    const char* label;
    std::vector<uint8_t> bytes;
  } bad[] = {{"empty", {}}, {"short", std::vector<uint8_t>(saved.begin(), saved.begin() + 5)}, {"wrong magic", wrongMagic}};
  for (const auto& b : bad) {
    EXPECT_FALSE(h->setChunk(b.bytes)) << b.label;
    // The gain still reads 0.3 after each refusal, so a chunk must be rejected before any of it is
    // applied.
    EXPECT_FLOAT_EQ(h->param(0), 0.3f) << b.label;
  }
}

TEST(VstHostRecords, AutomationAndIOChangesAreRecorded) {
  auto h = loadFixture();
  ASSERT_TRUE(h);
  EXPECT_EQ(tell(*h, kTellAutomate, 0, 0.7f), 1);
  // This only arms the request; the effect reports 0.2 from inside a later process call, which is
  // why it is recorded after the 0.7 above.
  EXPECT_EQ(tell(*h, kTellAutomateInProcess, 0, 0.2f), 1);
  const auto in = signal(200);
  render(*h, Entry::Float, in, {50, 50}, true);  // the host records without allocating
  const auto autos = h->automations();
  // Exactly two records after several blocks also shows that the armed request fires once, not in
  // every block.
  ASSERT_EQ(autos.size(), 2u);
  EXPECT_EQ(autos[0].index, 0);
  EXPECT_FLOAT_EQ(autos[0].value, 0.7f);
  EXPECT_FLOAT_EQ(autos[1].value, 0.2f);
  EXPECT_FLOAT_EQ(h->param(0), 0.2f);

  EXPECT_EQ(tell(*h, kTellLatency, 100), 1);
  EXPECT_EQ(tell(*h, kTellAccepted), 1);
  ASSERT_EQ(h->ioChanges().size(), 1u);
  EXPECT_EQ(h->ioChanges()[0].latency, 100) << "the latency the effect declared when it reported";
  EXPECT_EQ(h->ioChanges()[0].outputs, 2);
  EXPECT_EQ(h->latency(), 100);

  h->script().acceptIOChanges = false;
  // The effect handles the request and returns 1 either way; the host's own answer is read
  // separately through kTellAccepted.
  EXPECT_EQ(tell(*h, kTellLatency, 12), 1);
  EXPECT_EQ(tell(*h, kTellAccepted), 0) << "a host refusing I/O changes answers 0";
  EXPECT_EQ(h->ioChanges().size(), 1u);

  h->clearRecords();
  EXPECT_TRUE(h->automations().empty());
  EXPECT_TRUE(h->ioChanges().empty());
}

TEST(VstHostLifeCycle, OpenCloseCyclesAndClosingWithoutOpening) {
  const auto in = signal(128);
  for (int cycle = 0; cycle < 20; ++cycle) {
    auto h = loadFixture();
    ASSERT_TRUE(h);
    // Even cycles use the float entry and odd ones the double entry, so both are followed by a
    // close ten times.
    render(*h, cycle % 2 != 0 ? Entry::Double : Entry::Float, in, {64});
    h->suspend();
    h->close();
    EXPECT_EQ(h->effect(), nullptr);
    // Nothing reaches a closed effect.
    float* none[2] = {nullptr, nullptr};
    // The null buffers make the check strict: an effect that was still called would write through
    // them and crash.
    h->process(none, none, 64);
    h->setParam(0, 0.5f);
    EXPECT_EQ(h->latency(), 0);
    EXPECT_TRUE(h->chunk().empty());
  }
  std::string error;
  auto unopened = VstHost::load(TV_VSTFIXTURE, error);
  ASSERT_TRUE(unopened) << error;
  unopened.reset();  // closed once by the destructor, never opened
}
