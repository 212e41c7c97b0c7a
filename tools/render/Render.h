#pragma once
// Render: the work of the talvon-render command. It loads an effect library
// by path through the VST 2.4 test host (as any host does: entry point, host
// callback, open, sample rate, block size, resume), selects a program through
// the host's program calls, runs an input WAV through the effect in blocks of
// a chosen size and writes the output WAV; then it reports the effect's
// latency, the output's peak and integrated loudness, the processing cost and,
// for an impulse input, the measured delay and the difference from an
// expected kernel.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RenderOptions {
  std::string library;
  std::string input;
  std::string output;
  std::string program;      // a name, or an index in decimal; empty: keep the effect's own
  // Host parameter writes (index, value 0..1) made once the program plays,
  // before the warm-up, in the order given.
  std::vector<std::pair<int32_t, float>> params;
  int32_t rate = 0;         // 0: the input's rate
  int32_t block = 512;
  bool dbl = false;         // 64-bit processing
  bool offline = false;     // answer the offline process level
  double warmup = 0.0;      // seconds of silence processed (and dropped) before the input
  bool pacedWarmup = false; // release the warm-up's blocks at the real rate, as a playing host does
  double tail = 0.0;        // seconds appended after the input and the latency
  bool compensate = false;  // drop the first latency samples of the output
  int32_t impulseAt = -1;   // where the input's impulse stands (measures the delay)
  std::string expectKernel; // the kernel the impulse should give back
  std::string sameAs;       // an earlier render the output is compared with
  bool list = false;        // list the programs and stop
  // How long (ms) the host takes over the effect's display updates (not on
  // the command line: tests play a host that redraws slowly with it).
  int32_t displayUpdateMs = 0;
};

struct RenderReport {
  std::vector<std::string> programs;  // the effect's program names
  int32_t programIndex = -1;
  std::string programName;
  int32_t latency = 0;         // as the effect reported it after the program change
  int32_t latencyAtOpen = 0;   // as it reported it after opening
  int32_t ioChanges = 0;       // I/O changes the effect reported
  int64_t frames = 0;          // output frames written
  double peak = 0.0;           // largest absolute output sample
  double loudness = 0.0;       // integrated loudness (LUFS); -inf for silence
  double cpuSeconds = 0.0;     // processing CPU time
  double audioSeconds = 0.0;   // audio processed (warm-up, input and tail)
  int64_t peakMemoryKb = 0;    // the process's peak resident size
  int64_t memoryBeforeKb = 0;  // the same before the effect was loaded
  int32_t measuredDelay = -1;  // with impulseAt: the output's largest sample minus impulseAt
  double kernelError = -1.0;   // with expectKernel: largest difference after the measured delay
  double sameAsError = -1.0;   // with sameAs: largest sample difference (0: the same; -1: other shape)
};

class Render {
 public:
  // parse: the command line into options; false with `error` (usage text
  // included) when it cannot be understood.
  static bool parse(const std::vector<std::string>& args, RenderOptions& o, std::string& error);
  // run: the whole render; false with `error` when a file, the library or the
  // program is missing or cannot be used.
  static bool run(const RenderOptions& o, RenderReport& r, std::string& error);
  // text: the report as the command prints it.
  static std::string text(const RenderOptions& o, const RenderReport& r);
  static const char* usage();
};
