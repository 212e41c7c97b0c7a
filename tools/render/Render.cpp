#include "tools/render/Render.h"

#include <ebur128.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <thread>

#include "tools/vsthost/VstHost.h"
#include "tools/wavfile/WavFile.h"

namespace {

double cpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int64_t peakMemoryKb() {
  rusage use{};
  return getrusage(RUSAGE_SELF, &use) == 0 ? use.ru_maxrss : 0;
}

bool toInt(const std::string& s, int64_t lo, int64_t hi, int32_t& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0' || v < lo || v > hi) return false;
  out = static_cast<int32_t>(v);
  return true;
}

bool toReal(const std::string& s, double lo, double hi, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end == nullptr || *end != '\0' || !(v >= lo && v <= hi)) return false;
  out = v;
  return true;
}

// Runs `frames` frames of `in` (from `from`, zeros past its end) through the
// host in blocks, appending the output to `out` when `keep` is set.
template <typename T>
void runBlocks(vsthost::VstHost& h, const std::vector<std::vector<double>>& in, int64_t from, int64_t frames,
               int32_t block, bool keep, std::vector<std::vector<double>>& out) {
  const auto ni = static_cast<size_t>(std::max(h.numInputs(), 0));
  const auto no = static_cast<size_t>(std::max(h.numOutputs(), 0));
  std::vector<std::vector<T>> ib(std::max<size_t>(ni, 1), std::vector<T>(static_cast<size_t>(block)));
  std::vector<std::vector<T>> ob(std::max<size_t>(no, 1), std::vector<T>(static_cast<size_t>(block)));
  std::vector<T*> ip(ib.size()), op(ob.size());
  for (size_t c = 0; c < ib.size(); ++c) ip[c] = ib[c].data();
  for (size_t c = 0; c < ob.size(); ++c) op[c] = ob[c].data();
  for (int64_t done = 0; done < frames;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(block, frames - done));
    for (size_t c = 0; c < ni; ++c) {
      // A mono input feeds every effect input; inputs beyond the file's
      // channels get silence.
      const std::vector<double>* src = in.size() == 1 ? &in[0] : c < in.size() ? &in[c] : nullptr;
      for (int32_t i = 0; i < n; ++i) {
        const int64_t at = from + done + i;
        const bool inside = src != nullptr && at >= 0 && at < static_cast<int64_t>(src->size());
        ib[c][static_cast<size_t>(i)] = inside ? static_cast<T>((*src)[static_cast<size_t>(at)]) : T(0);
      }
    }
    for (auto& o : ob) std::fill(o.begin(), o.begin() + n, T(0));
    h.process(ip.data(), op.data(), n);
    if (keep)
      for (size_t c = 0; c < no; ++c) out[c].insert(out[c].end(), ob[c].begin(), ob[c].begin() + n);
    done += n;
  }
}

}  // namespace

const char* Render::usage() {
  return "usage: talvon-render --library <effect.so> --in <input.wav> --out <output.wav>\n"
         "                     [--program <name or index>] [--set <parameter>=<value>]... [--rate <Hz>]\n"
         "                     [--block <frames>] [--double]\n"
         "                     [--offline] [--warmup <s>] [--paced-warmup] [--tail <s>] [--compensate]\n"
         "                     [--impulse-at <frame>] [--expect-kernel <kernel.wav>] [--same-as <earlier.wav>]\n"
         "       talvon-render --library <effect.so> --list\n";
}

bool Render::parse(const std::vector<std::string>& args, RenderOptions& o, std::string& error) {
  auto fail = [&](const std::string& why) {
    error = why + "\n" + usage();
    return false;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    const std::string v = hasValue ? args[i + 1] : "";
    auto take = [&]() -> bool {
      if (!hasValue) return false;
      ++i;
      return true;
    };
    if (a == "--library") {
      if (!take()) return fail("--library needs a path");
      o.library = v;
    } else if (a == "--in") {
      if (!take()) return fail("--in needs a path");
      o.input = v;
    } else if (a == "--out") {
      if (!take()) return fail("--out needs a path");
      o.output = v;
    } else if (a == "--program") {
      if (!take()) return fail("--program needs a name or an index");
      o.program = v;
    } else if (a == "--set") {
      // <parameter index>=<value from 0 to 1>
      const size_t eq = v.find('=');
      int32_t index = 0;
      double value = 0.0;
      if (!take() || eq == std::string::npos || !toInt(v.substr(0, eq), 0, 127, index) ||
          !toReal(v.substr(eq + 1), 0.0, 1.0, value))
        return fail("--set needs <parameter index 0 to 127>=<value 0 to 1>");
      o.params.emplace_back(index, static_cast<float>(value));
    } else if (a == "--rate") {
      if (!take() || !toInt(v, 8000, 768000, o.rate)) return fail("--rate needs a rate from 8000 to 768000 Hz");
    } else if (a == "--block") {
      if (!take() || !toInt(v, 1, 65536, o.block)) return fail("--block needs a size from 1 to 65536 frames");
    } else if (a == "--warmup") {
      if (!take() || !toReal(v, 0.0, 3600.0, o.warmup)) return fail("--warmup needs seconds (0 to 3600)");
    } else if (a == "--tail") {
      if (!take() || !toReal(v, 0.0, 3600.0, o.tail)) return fail("--tail needs seconds (0 to 3600)");
    } else if (a == "--impulse-at") {
      if (!take() || !toInt(v, 0, std::numeric_limits<int32_t>::max(), o.impulseAt))
        return fail("--impulse-at needs a frame number");
    } else if (a == "--expect-kernel") {
      if (!take()) return fail("--expect-kernel needs a path");
      o.expectKernel = v;
    } else if (a == "--same-as") {
      if (!take()) return fail("--same-as needs a path");
      o.sameAs = v;
    } else if (a == "--double") {
      o.dbl = true;
    } else if (a == "--paced-warmup") {
      o.pacedWarmup = true;
    } else if (a == "--offline") {
      o.offline = true;
    } else if (a == "--compensate") {
      o.compensate = true;
    } else if (a == "--list") {
      o.list = true;
    } else {
      return fail("unknown argument '" + a + "'");
    }
  }
  if (o.library.empty()) return fail("--library is required");
  if (!o.list && (o.input.empty() || o.output.empty())) return fail("--in and --out are required");
  if (!o.expectKernel.empty() && o.impulseAt < 0) return fail("--expect-kernel needs --impulse-at");
  return true;
}

bool Render::run(const RenderOptions& o, RenderReport& r, std::string& error) {
  r = RenderReport{};
  WavFile in;
  if (!o.list && !in.read(o.input, error)) return false;
  WavFile kernel;
  if (!o.expectKernel.empty() && !kernel.read(o.expectKernel, error)) return false;
  const int32_t rate = o.rate > 0 ? o.rate : (o.list ? 48000 : in.rate);
  r.memoryBeforeKb = peakMemoryKb();

  vsthost::HostScript script;
  script.rate = rate;
  script.block = o.block;
  if (o.offline) script.level = 4;
  script.displayUpdateMs = o.displayUpdateMs;
  auto h = vsthost::VstHost::load(o.library, error, script);
  if (!h) return false;
  h->open();
  h->setRate(rate);
  h->setBlock(o.block);
  for (int32_t i = 0; i < h->numPrograms(); ++i) r.programs.push_back(h->programNameAt(i));
  if (o.list) return true;
  if (h->numOutputs() < 1) {
    error = "the effect has no outputs";
    return false;
  }
  if (o.dbl && !h->canDouble()) {
    error = "the effect has no 64-bit processing";
    return false;
  }
  if (!o.dbl && !h->canReplacing()) {
    error = "the effect has no 32-bit replacing processing";
    return false;
  }
  h->setPrecision(o.dbl);
  r.latencyAtOpen = h->latency();

  int32_t index = -1;
  if (!o.program.empty()) {
    if (toInt(o.program, 0, std::numeric_limits<int32_t>::max(), index)) {
      if (index >= h->numPrograms()) {
        error = "no program " + o.program + ": the effect has " + std::to_string(h->numPrograms());
        return false;
      }
    } else {
      index = h->findProgram(o.program);
      if (index < 0) {
        error = "no program named '" + o.program + "'; the effect has:";
        for (const std::string& p : r.programs) error += " '" + p + "'";
        return false;
      }
    }
    h->setProgram(index);
  }
  // An effect may load a program in the background and name it once it
  // plays. An offline render waits for that before it resumes the effect,
  // whose first offline block then starts once the program has landed: the
  // output and the effect's reports do not depend on how fast the load was.
  // Otherwise silence runs through the effect meanwhile, as a host keeps
  // playing.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (o.offline && !o.program.empty() && h->program() != index && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  h->resume();
  if (!o.program.empty()) {
    // The resume queued behind the load runs after the program is named:
    // the engine effect is also asked until nothing of it is left queued,
    // so no queued work takes the effect's locks while the signal plays.
    // Offline this too is waited for without blocks: a block sent meanwhile
    // would move the effect's modulation one block ahead of the input
    // whenever the queue's thread happened to be slow.
    std::vector<std::vector<double>> none(static_cast<size_t>(h->numOutputs()));
    while ((h->program() != index || h->requestsQueued()) && std::chrono::steady_clock::now() < until) {
      if (!o.offline) {
        if (o.dbl) runBlocks<double>(*h, {}, 0, o.block, o.block, false, none);
        else runBlocks<float>(*h, {}, 0, o.block, o.block, false, none);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  r.programIndex = h->program();
  r.programName = h->programName();
  // Written once the program plays, as a host's user turns a control of
  // the program chosen: the warm-up runs at the values written.
  for (const auto& [index, value] : o.params) h->setParam(index, value);

  std::vector<std::vector<double>> out(static_cast<size_t>(h->numOutputs()));
  const std::vector<std::vector<double>> none;
  const auto warm = static_cast<int64_t>(std::llround(o.warmup * rate));
  const double t0 = cpuNow();
  // An effect may finish installing a program's kernels in the background
  // after it names the program: a paced warm-up gives that work the
  // wall-clock time a playing host would, however fast rendering runs.
  const int64_t tenMs = static_cast<int64_t>(rate) / 100 / o.block * o.block;
  const int64_t step = o.pacedWarmup ? std::max<int64_t>(o.block, tenMs) : warm;
  const auto start = std::chrono::steady_clock::now();
  for (int64_t done = 0; done < warm; done += step) {
    const int64_t n = std::min(step, warm - done);
    if (o.dbl) runBlocks<double>(*h, none, 0, n, o.block, false, out);
    else runBlocks<float>(*h, none, 0, n, o.block, false, out);
    if (o.pacedWarmup)
      std::this_thread::sleep_until(start + std::chrono::duration<double>(static_cast<double>(done + n) / rate));
  }
  // The latency is read after the warm-up: an effect that loads its program
  // in the background reports its final latency once it has.
  r.latency = h->latency();
  // The output grows by the latency: a latency beyond ten minutes is refused
  // rather than allocated.
  if (static_cast<int64_t>(r.latency) > static_cast<int64_t>(rate) * 600) {
    error = "the effect reports an implausible latency of " + std::to_string(r.latency) + " samples";
    return false;
  }
  int64_t frames =
      static_cast<int64_t>(in.frames()) + std::max(r.latency, 0) + static_cast<int64_t>(std::llround(o.tail * rate));
  // The expected kernel is compared whole: the output runs on until the
  // impulse's answer has come out in full, never cut at the input's end.
  if (!o.expectKernel.empty())
    frames = std::max(frames, static_cast<int64_t>(o.impulseAt) + std::max(r.latency, 0) + kernel.frames());
  if (o.dbl) runBlocks<double>(*h, in.channels, 0, frames, o.block, true, out);
  else runBlocks<float>(*h, in.channels, 0, frames, o.block, true, out);
  // A latency the effect changed during the run (it reports the change as
  // an I/O change) is followed: the output runs on by the growth, and the
  // report and the compensation take the latency in force at the end.
  const int32_t now = h->latency();
  if (now != r.latency && now >= 0 && static_cast<int64_t>(now) <= static_cast<int64_t>(rate) * 600) {
    const int64_t more = std::max<int64_t>(0, static_cast<int64_t>(now) - r.latency);
    if (o.dbl) runBlocks<double>(*h, in.channels, frames, more, o.block, true, out);
    else runBlocks<float>(*h, in.channels, frames, more, o.block, true, out);
    frames += more;
    r.latency = now;
  }
  r.cpuSeconds = cpuNow() - t0;
  r.audioSeconds = static_cast<double>(warm + frames) / rate;
  r.ioChanges = static_cast<int32_t>(h->ioChanges().size());
  h->suspend();
  h.reset();

  if (o.compensate && r.latency > 0)
    for (auto& c : out) c.erase(c.begin(), c.begin() + std::min<int64_t>(r.latency, static_cast<int64_t>(c.size())));

  WavFile w;
  w.rate = rate;
  w.channels = out;
  r.frames = w.frames();
  if (!w.write(o.output, error)) return false;
  if (!o.sameAs.empty()) {
    // Compared as written: both files hold the same sample format.
    WavFile now, earlier;
    if (!now.read(o.output, error) || !earlier.read(o.sameAs, error)) return false;
    if (now.channels.size() == earlier.channels.size() && now.frames() == earlier.frames()) {
      r.sameAsError = 0.0;
      for (size_t c = 0; c < now.channels.size(); ++c)
        for (size_t i = 0; i < now.channels[c].size(); ++i)
          r.sameAsError = std::max(r.sameAsError, std::fabs(now.channels[c][i] - earlier.channels[c][i]));
    }
  }

  // Peak and loudness of what was written.
  int64_t loudest = -1;
  for (const auto& c : out)
    for (size_t i = 0; i < c.size(); ++i)
      if (std::fabs(c[i]) > r.peak) {
        r.peak = std::fabs(c[i]);
        loudest = static_cast<int64_t>(i);
      }
  r.loudness = -std::numeric_limits<double>::infinity();
  if (ebur128_state* st = ebur128_init(static_cast<unsigned>(out.size()), static_cast<unsigned long>(rate),
                                       EBUR128_MODE_I)) {
    std::vector<double> inter;
    inter.reserve(out.size() * static_cast<size_t>(r.frames));
    for (int64_t f = 0; f < r.frames; ++f)
      for (const auto& c : out) inter.push_back(c[static_cast<size_t>(f)]);
    double lufs = 0.0;
    if (ebur128_add_frames_double(st, inter.data(), static_cast<size_t>(r.frames)) == EBUR128_SUCCESS &&
        ebur128_loudness_global(st, &lufs) == EBUR128_SUCCESS)
      r.loudness = lufs;
    ebur128_destroy(&st);
  }

  if (o.impulseAt >= 0 && loudest >= 0) {
    const int64_t shift = o.compensate ? r.latency : 0;
    r.measuredDelay = static_cast<int32_t>(loudest + shift - o.impulseAt);
    if (!o.expectKernel.empty()) {
      r.kernelError = 0.0;
      const int64_t start = loudest;
      for (size_t c = 0; c < out.size(); ++c) {
        const std::vector<double>& k = kernel.channels[std::min(c, kernel.channels.size() - 1)];
        for (size_t i = 0; i < k.size(); ++i) {
          const auto at = static_cast<size_t>(start) + i;
          const double y = at < out[c].size() ? out[c][at] : 0.0;
          r.kernelError = std::max(r.kernelError, std::fabs(y - k[i]));
        }
      }
    }
  }
  r.peakMemoryKb = peakMemoryKb();
  return true;
}

std::string Render::text(const RenderOptions& o, const RenderReport& r) {
  char buf[256];
  std::string t;
  if (o.list) {
    for (size_t i = 0; i < r.programs.size(); ++i) t += std::to_string(i) + " " + r.programs[i] + "\n";
    return t;
  }
  auto line = [&](const char* fmt, auto... v) {
    std::snprintf(buf, sizeof buf, fmt, v...);
    t += buf;
  };
  line("program: %d %s\n", r.programIndex, r.programName.c_str());
  line("latency: %d samples (at open %d, I/O changes %d)\n", r.latency, r.latencyAtOpen, r.ioChanges);
  line("output: %s, %lld frames%s\n", o.output.c_str(), static_cast<long long>(r.frames),
       o.compensate ? ", latency removed" : "");
  line("peak: %.6f (%.2f dBFS)\n", r.peak, r.peak > 0.0 ? 20.0 * std::log10(r.peak) : -HUGE_VAL);
  line("loudness: %.2f LUFS\n", r.loudness);
  const double perSecond = r.audioSeconds > 0.0 ? r.cpuSeconds / r.audioSeconds : 0.0;
  line("cpu: %.4f s per second of audio (%.1f instances in real time on one core)\n", perSecond,
       perSecond > 0.0 ? 1.0 / perSecond : 0.0);
  line("peak memory: %lld kB (whole process; %lld kB before the effect was loaded)\n",
       static_cast<long long>(r.peakMemoryKb), static_cast<long long>(r.memoryBeforeKb));
  if (o.impulseAt >= 0) line("measured delay: %d samples\n", r.measuredDelay);
  if (!o.expectKernel.empty()) line("kernel difference: %.3g\n", r.kernelError);
  if (!o.sameAs.empty()) line("difference from the earlier render: %.3g\n", r.sameAsError);
  return t;
}
