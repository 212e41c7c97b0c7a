// The render command against the engine's own effect library beside a
// generated demo library: an impulse comes out delayed by exactly the
// latency the effect reports, the effect lists the bank's programs, and the
// one-kernel program gives its kernel back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/documents/CoreFsys.h"
#include "engine/runtime/CoreBstr.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/EngineDir.h"
#include "tests/support/Signals.h"
#include "tests/support/TreePath.h"
#include "tools/demo/DemoLibrary.h"
#include "tools/render/Render.h"
#include "tools/wavfile/WavFile.h"

namespace {

// kKernelWarmup: seconds of paced warm-up before a kernel check, for the
// program's kernels to be installed by the effect's background threads even
// on a loaded machine.
constexpr double kKernelWarmup = 1.5;

RenderOptions impulseThrough(const EngineDir& d, const std::string& program, int32_t block, bool dbl) {
  RenderOptions o;
  o.library = d.library;
  o.input = d.dir / "impulse.wav";
  o.output = d.dir / "out.wav";
  o.program = program;
  o.block = block;
  o.dbl = dbl;
  o.warmup = 0.5;
  o.impulseAt = 1000;
  return o;
}

// levelDb: the mean power in dB of x over the 20 ms from `at` seconds plus
// `shift` frames (the part past the end counts as silence).
double levelDb(const std::vector<double>& x, double at, size_t shift) {
  const auto from = static_cast<size_t>(at * DemoLibrary::kRate) + shift;
  const auto n = static_cast<size_t>(0.02 * DemoLibrary::kRate);
  double sum = 0.0;
  for (size_t i = from; i < from + n && i < x.size(); ++i) sum += x[i] * x[i];
  return 10.0 * std::log10(std::max(sum / static_cast<double>(n), 1e-30));
}

}  // namespace

TEST(RenderEngine, AnImpulseComesOutAtTheReportedLatency) {
  EngineDir d(TV_TALVONCORE);
  const struct {
    const char* label;
    const char* program;     // the program to select; empty: keep the start program
    const char* expectName;  // the program the effect then plays
    int32_t block;
    bool dbl;
  } cases[] = {
      {"start program, 64, float", "", "RUdezu", 64, false},
      {"start program, 333, double", "", "RUdezu", 333, true},
      {"one kernel", "Impulse", "Impulse", 64, false},
      {"room kernel", "Room", "Room", 64, false},
      {"compressor and clipper", "Dynamics", "Dynamics", 64, false},
      {"LFO on the gain pad", "Tremolo", "Tremolo", 333, true},
  };
  for (const auto& c : cases) {
    RenderReport r;
    std::string error;
    ASSERT_TRUE(Render::run(impulseThrough(d, c.program, c.block, c.dbl), r, error)) << c.label << ": " << error;
    EXPECT_EQ(r.programName, c.expectName) << c.label;
    EXPECT_GT(r.latency, 0) << c.label << ": the engine buffers, so it must report a delay";
    EXPECT_EQ(r.measuredDelay, r.latency) << c.label;
  }
}

// An offline render starts once the program has loaded, however long the
// load takes: the same render gives the same bytes and the same reports
// every time, the LFO's phase and the latency changes included. The room's
// long kernel runs partitioned on several threads, whose sums may round
// differently from run to run (about 1e-9).
TEST(RenderEngine, AnOfflineRenderIsTheSameEveryTime) {
  EngineDir d(TV_TALVONCORE);
  const struct {
    const char* program;
    double tolerance;
  } cases[] = {{"Tremolo", 0.0}, {"Room", 1e-7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    RenderOptions o = impulseThrough(d, c.program, 64, false);
    o.offline = true;
    std::vector<std::vector<double>> first;
    RenderReport was;
    for (int run = 0; run < 3; ++run) {
      RenderReport r;
      std::string error;
      ASSERT_TRUE(Render::run(o, r, error)) << error;
      WavFile w;
      ASSERT_TRUE(w.read(o.output, error)) << error;
      if (run == 0) {
        first = w.channels;
        was = r;
        continue;
      }
      ASSERT_EQ(w.channels.size(), first.size());
      double most = 0.0;
      for (size_t ch = 0; ch < first.size(); ++ch) {
        ASSERT_EQ(w.channels[ch].size(), first[ch].size());
        for (size_t i = 0; i < first[ch].size(); ++i) most = std::max(most, std::fabs(w.channels[ch][i] - first[ch][i]));
      }
      EXPECT_LE(most, c.tolerance) << "run " << run << " differs";
      EXPECT_EQ(r.ioChanges, was.ioChanges) << "run " << run;
      EXPECT_EQ(r.latency, was.latency) << "run " << run;
    }
  }
}

// A host may take its time over the display update the effect sends from
// its request queue once the program is named (a host redrawing its windows
// there): the resume sent meanwhile waits on the queue behind it. An offline
// render waits for that resume without sending a block, so the LFO stands at
// the same phase when the impulse comes, however slow the host was.
TEST(RenderEngine, AnOfflineRenderIsTheSameWhenTheHostRedrawsSlowly) {
  EngineDir d(TV_TALVONCORE);
  RenderOptions o = impulseThrough(d, "Tremolo", 64, false);
  o.offline = true;
  const struct {
    const char* label;
    int32_t displayUpdateMs;
  } cases[] = {{"a host that redraws at once", 0}, {"a host that takes 300 ms to redraw", 300}};
  std::vector<std::vector<double>> first;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    o.displayUpdateMs = c.displayUpdateMs;
    RenderReport r;
    std::string error;
    ASSERT_TRUE(Render::run(o, r, error)) << error;
    EXPECT_EQ(r.programName, "Tremolo");
    WavFile w;
    ASSERT_TRUE(w.read(o.output, error)) << error;
    if (first.empty()) {
      first = w.channels;
      continue;
    }
    ASSERT_EQ(w.channels.size(), first.size());
    for (size_t ch = 0; ch < first.size(); ++ch) {
      ASSERT_EQ(w.channels[ch].size(), first[ch].size());
      double most = 0.0;
      for (size_t i = 0; i < first[ch].size(); ++i) most = std::max(most, std::fabs(w.channels[ch][i] - first[ch][i]));
      EXPECT_EQ(most, 0.0) << "channel " << ch;
    }
  }
}

// Selecting a preset restores its state, which boots the instance first;
// the impulse then comes back as the kernel, at the reported latency: the
// short kernel through the direct-convolution slot, the room's second-long
// tail through the partitioned one.
TEST(RenderEngine, TheKernelProgramsGiveTheirKernelsBack) {
  EngineDir d(TV_TALVONCORE);
  const struct {
    const char* label;
    const char* program;
    const char* kernel;
  } cases[] = {
      {"one short kernel", "Impulse", "data/Vectors/Impulse.wav"},
      {"room with its long tail", "Room", "data/Vectors/Room.wav"},
  };
  for (const auto& c : cases) {
    RenderOptions o = impulseThrough(d, c.program, 64, false);
    o.expectKernel = d.dir / c.kernel;
    o.pacedWarmup = true;
    o.offline = true;
    o.warmup = kKernelWarmup;
    RenderReport r;
    std::string error;
    ASSERT_TRUE(Render::run(o, r, error)) << c.label << ": " << error;
    EXPECT_EQ(r.programName, c.program) << c.label;
    EXPECT_EQ(r.measuredDelay, r.latency) << c.label;
    EXPECT_GE(r.kernelError, 0.0) << c.label;
    EXPECT_LT(r.kernelError, 1e-4) << c.label;
  }
}

// The processor chain of a loaded program runs: the compressor and the
// clipper change the test signal's peak, where a chain left unprepared
// passes it through untouched.
TEST(RenderEngine, TheProcessorChainOfALoadedProgramShapesTheSignal) {
  EngineDir d(TV_TALVONCORE);
  WavFile in;
  std::string error;
  ASSERT_TRUE(in.read(d.dir / "signal.wav", error)) << error;
  double inPeak = 0.0;
  for (const auto& c : in.channels)
    for (double v : c) inPeak = std::max(inPeak, std::abs(v));
  ASSERT_GT(inPeak, 0.0);

  RenderOptions o = impulseThrough(d, "Dynamics", 64, false);
  o.input = d.dir / "signal.wav";
  o.impulseAt = -1;
  RenderReport r;
  ASSERT_TRUE(Render::run(o, r, error)) << error;
  const double changeDb = 20.0 * std::log10(r.peak / inPeak);
  EXPECT_GT(std::abs(changeDb), 1.0) << "output peak " << r.peak << " against the input's " << inPeak;

  // The test signal's first second swells up and down: at its top it stands
  // well above the compressor's threshold, 0.2 s in about 9 dB lower. The
  // compressor narrows that spread.
  WavFile out;
  ASSERT_TRUE(out.read(o.output, error)) << error;
  const auto shift = static_cast<size_t>(std::max(r.latency, 0));
  const double spreadIn = levelDb(in.channels[0], 0.5, 0) - levelDb(in.channels[0], 0.2, 0);
  const double spreadOut = levelDb(out.channels[0], 0.5, shift) - levelDb(out.channels[0], 0.2, shift);
  EXPECT_LT(spreadOut, spreadIn - 2.0) << "input spread " << spreadIn << " dB, output " << spreadOut << " dB";
}

// A program's LFO drives its gain: a steady tone comes out with an envelope
// that swings at the LFO's rate (2 Hz: the same level half a second later,
// another a quarter second later), where an unmodulated gain leaves it flat.
TEST(RenderEngine, AnLfoOnTheGainMovesTheEnvelopeAtItsRate) {
  EngineDir d(TV_TALVONCORE);
  const int32_t rate = DemoLibrary::kRate;
  WavFile tone;
  tone.rate = rate;
  tone.channels.assign(2, testsig::sine(static_cast<size_t>(3 * rate), 1000.0, rate, 0.25));
  std::string error;
  ASSERT_TRUE(tone.write(d.dir / "tone.wav", error)) << error;

  RenderOptions o = impulseThrough(d, "Tremolo", 64, false);
  o.input = d.dir / "tone.wav";
  o.impulseAt = -1;
  RenderReport r;
  ASSERT_TRUE(Render::run(o, r, error)) << error;
  WavFile out;
  ASSERT_TRUE(out.read(o.output, error)) << error;
  // level: the left channel's level in dB over the 20 ms from `at` seconds.
  const auto shift = static_cast<size_t>(std::max(r.latency, 0));
  auto level = [&](double at) { return levelDb(out.channels[0], at, shift); };
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  for (double t = 0.5; t < 2.5; t += 0.02) {
    lo = std::min(lo, level(t));
    hi = std::max(hi, level(t));
  }
  ASSERT_GT(lo, -300.0) << "the output falls silent";
  EXPECT_GT(hi - lo, 6.0) << "the envelope barely moves: " << lo << " dB to " << hi << " dB";
  int periodic = 0, shifted = 0;
  for (double t = 0.5; t < 1.0; t += 0.05) {
    periodic += std::abs(level(t + 0.5) - level(t)) < 1.0 ? 1 : 0;
    shifted += std::abs(level(t + 0.25) - level(t)) > 1.0 ? 1 : 0;
  }
  EXPECT_GE(periodic, 9) << "the envelope does not repeat every half second";
  EXPECT_GE(shifted, 6) << "the envelope does not change within a half period";
}

TEST(RenderEngine, TheHostSeesTheBankBesideTheFixedFirstProgram) {
  EngineDir d(TV_TALVONCORE);
  RenderOptions o;
  o.library = d.library;
  o.list = true;
  RenderReport r;
  std::string error;
  ASSERT_TRUE(Render::run(o, r, error)) << error;
  EXPECT_EQ(r.programs.size(), DemoLibrary::programs().size() + 1);
}

// Every configuration of the processing latency: DSP buffers of 64, 256 and
// 1024 samples; a look-ahead (AHEADLENGTH 2000 us) or none (written 0.0);
// zero latency with and without the preserved offset; without and with the
// worker thread. Each kernel program plays its kernel (not the input passed
// through), and its impulse comes out at exactly the latency the effect
// reports.
TEST(RenderEngine, TheReportedLatencyIsTheMeasuredDelayInEveryConfiguration) {
  struct Mode {
    const char* label;
    const char* keys;
  };
  const Mode modes[] = {{"look-ahead", "<AHEADLENGTH>2000</AHEADLENGTH>"},
                        {"no look-ahead", "<AHEADLENGTH>0.0</AHEADLENGTH>"},
                        {"zero latency", "<ZEROLATENCY>1</ZEROLATENCY>"},
                        {"zero latency, offset preserved", "<ZEROLATENCY>1</ZEROLATENCY><PRESERVEOFFSET>1</PRESERVEOFFSET>"}};
  const struct {
    const char* program;
    const char* kernel;
  } programs[] = {{"Impulse", "data/Vectors/Impulse.wav"}, {"Room", "data/Vectors/Room.wav"}};
  for (int32_t dsp : {64, 256, 1024}) {
    for (const Mode& m : modes) {
      for (const char* threads : {"0.0", "1"}) {
        const std::string label =
            "DSPBUFFER " + std::to_string(dsp) + ", " + m.label + ", THREADS " + std::string(threads);
        SCOPED_TRACE(label);
        EngineDir d(TV_TALVONCORE);
        std::string master = TempDir::read(d.dir / "talvoncore.xml");
        const std::string from = "<DSPBUFFER>1024</DSPBUFFER>";
        const std::size_t at = master.find(from);
        ASSERT_NE(at, std::string::npos) << master;
        master.replace(at, from.size(),
                       "<DSPBUFFER>" + std::to_string(dsp) + "</DSPBUFFER>" + m.keys + "<THREADS>" + threads +
                           "</THREADS>");
        d.dir.put("talvoncore.xml", master);
        for (const auto& p : programs) {
          // The room's long tail once per mode is enough.
          if (std::string(p.program) == "Room" && dsp != 256) continue;
          SCOPED_TRACE(p.program);
          RenderOptions o = impulseThrough(d, p.program, 64, false);
          o.expectKernel = d.dir / p.kernel;
          o.pacedWarmup = true;
          o.offline = true;
          o.warmup = kKernelWarmup;
          RenderReport r;
          std::string error;
          ASSERT_TRUE(Render::run(o, r, error)) << error;
          EXPECT_EQ(r.programName, p.program);
          EXPECT_EQ(r.measuredDelay, r.latency);
          EXPECT_GE(r.kernelError, 0.0);
          EXPECT_LT(r.kernelError, 1e-4);
        }
      }
    }
  }
}

namespace {

// addFilterProgram: a fifth program "Fiir" in the demo library: one
// "simplefiir" module (one entry, stereo, the correction FIR on) whose
// entry's kernel set is a flat kernel (its impulse 1 ms in) and whose filter
// sections are of kind `type`, smoothed and crossfaded (SMOOTH, SMOOTHGRACE).
void addFilterProgram(const EngineDir& d, const std::string& type) {
  auto kv = [](const std::string& k, const std::string& v) { return "<" + k + ">" + v + "</" + k + ">"; };
  const std::string vec = d.dir / "data/Vectors";
  WavFile flat;
  flat.channels.assign(1, std::vector<double>(960, 0.0));
  flat.channels[0][48] = 1.0;
  std::string error;
  std::filesystem::create_directories(vec + "/Fiir");
  ASSERT_TRUE(flat.write(vec + "/Fiir/flat.wav", error)) << error;
  d.dir.put("data/Vectors/Fiir/Entry.xml",
            "<CONTENT>" + kv("LENGTH", "0.02") + kv("OFFSET", "0.001") + kv("H1H", "A") + kv("H1HWEIGHT", "0;") +
                kv("H1HAWEIGHT", "0;0.5;1") + kv("H1HAOUTPUT", "flat.wav;flat.wav;flat.wav") +
                kv("ANALYZEORDER", "13") + kv("PARAMETERGAIN", "0") + kv("PARAMETERFREQUENCY", "5") +
                kv("PARAMETERSWITCHMODE", "-1") + kv("PARAMETERGAINPRECISION", "0.05") + kv("DEFAULTQ", "0.7") +
                kv("PARAMETERQSTEP", "0.25") + kv("EPOCHSPERSAMPLE", "1") + kv("ERRORPC", "0.01") +
                kv("TYPE", type) + kv("SMOOTH", "2000") + kv("SMOOTHGRACE", "500") + kv("HPF", "20") +
                kv("LPF", "20000") + kv("LISTENING", "0;100") + "</CONTENT>\n");
  CoreFsys c(CoreHndl<CorePool>(new CorePool()), CoreStrg(""), false);
  for (const std::string e : {"Fiir/Entry.xml", "Fiir/flat.wav"}) {
    const std::string bytes = TempDir::read(vec + "/" + e);
    uint8_t existed = 0;
    const int32_t id = c.regit(existed, CoreStrg(e.c_str()), true, true, true, false);
    c.setit(id, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), true,
            CoreStrg("0"), false, false);
  }
  ASSERT_TRUE(c.save(CoreStrg((vec + "/Fiir.T2V").c_str()), CoreHndl<CoreBstr>(), 0, 2));
  d.dir.put("data/Programs/Fiir.xml",
            "<PROGRAM>" + kv("NAME", "Fiir") + kv("CATEGORY", "Demo") + kv("GAININ", "0.0") + kv("GAINOUT", "0.0") +
                "<A1><MUTE>0</MUTE><CONTROL>" + kv("GAINPADFACTOR", "0.0") + "</CONTROL></A1><EXTERNAL1>" +
                kv("FUN", "simplefiir") + kv("FILEPATH", "Fiir/") + kv("FILENAMEDOCUMENT1", "Entry.xml") +
                kv("CONST1", "64") + kv("CONST3", "1") + kv("CONST4", "2") + kv("CONST5", "1") + kv("CONST6", "1") +
                kv("CONST7", "1") + kv("CONST11", "64") + kv("CONST13", "2") + "</EXTERNAL1></PROGRAM>\n");
  std::string bank = TempDir::read(d.dir / "data/Setup/DemoBank.xml");
  const std::size_t end = bank.rfind("</SETUP>");
  ASSERT_NE(end, std::string::npos);
  bank.insert(end, "<PROGRAM>" + kv("FILENAME", "Fiir.xml") + kv("SEQUENCE", "4") + "</PROGRAM>");
  d.dir.put("data/Setup/DemoBank.xml", bank);
}

}  // namespace

// A filter program whose sections are of a kind outside 0..5 (TYPE 7, -1):
// it loads and plays; its fitted sections run their smoothing and crossfade
// on every design and pass the audio, so the impulse comes through, later
// than the effect's start latency by the module's own delay (a module left
// unprepared would pass it at the start latency).
TEST(RenderEngine, AFilterProgramWithAnUnknownSectionKindPlays) {
  for (const char* type : {"7", "-1"}) {
    SCOPED_TRACE(std::string("TYPE ") + type);
    EngineDir d(TV_TALVONCORE);
    addFilterProgram(d, type);
    RenderOptions o = impulseThrough(d, "Fiir", 64, false);
    // Offline: the block driver waits for the worker's frames, so the
    // module's design is in place before the impulse whatever the speed of
    // the render (a render faster than real time otherwise reaches the
    // impulse while the design still runs in the background).
    o.offline = true;
    RenderReport r;
    std::string error;
    ASSERT_TRUE(Render::run(o, r, error)) << error;
    EXPECT_EQ(r.programName, "Fiir");
    EXPECT_TRUE(std::isfinite(r.peak));
    EXPECT_GT(r.peak, 0.5);
    EXPECT_GT(r.measuredDelay, r.latencyAtOpen) << "the module plays";
  }
}

