#include "tools/demo/DemoLibrary.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/documents/CoreFsys.h"
#include "engine/runtime/CorePool.h"
#include "tools/demo/DemoSkin.h"
#include "tools/wavfile/WavFile.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

// Noise: a fixed-seed uniform generator in -1..1.
struct Noise {
  uint32_t state;
  explicit Noise(uint32_t seed) : state(seed) {}
  double next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double>(state) / 2147483648.0 - 1.0;
  }
};

std::string key(const std::string& name, const std::string& value) {
  return "<" + name + ">" + value + "</" + name + ">";
}

bool putText(const fs::path& p, const std::string& text, std::string& error) {
  std::ofstream o(p, std::ios::binary | std::ios::trunc);
  o << text;
  o.close();
  if (!o) {
    error = "cannot write '" + p.string() + "'";
    return false;
  }
  return true;
}

bool putWav(const fs::path& p, std::vector<std::vector<double>> channels, std::string& error) {
  WavFile w;
  w.rate = DemoLibrary::kRate;
  w.channels = std::move(channels);
  return w.write(p.string(), error);
}

// unitEnergy: scales every channel of a kernel by one factor so that the
// channel of most energy has unit energy (the sum of its squared samples is
// 1): a broadband signal keeps its level through the kernel, and the demo
// signal's renders stay below full scale.
std::vector<std::vector<double>> unitEnergy(std::vector<std::vector<double>> k) {
  double most = 0.0;
  for (const auto& ch : k) {
    double e = 0.0;
    for (double x : ch) e += x * x;
    most = std::max(most, e);
  }
  if (most > 0.0) {
    const double g = 1.0 / std::sqrt(most);
    for (auto& ch : k)
      for (double& x : ch) x *= g;
  }
  return k;
}

// A room: the direct sound at frame 0 (the kernel's largest sample, so the
// engine's alignment leaves it in place), six early reflections per channel
// and a noise tail decaying by 60 dB in `rt60` seconds; unit energy.
std::vector<std::vector<double>> room(double seconds, double rt60) {
  const auto n = static_cast<size_t>(seconds * DemoLibrary::kRate);
  std::vector<std::vector<double>> k(2, std::vector<double>(n, 0.0));
  const double taps[2][6] = {{7.1, 11.3, 17.9, 23.4, 31.7, 41.2}, {8.3, 12.9, 16.4, 25.8, 29.9, 43.6}};
  const double gains[6] = {0.32, -0.27, 0.22, -0.18, 0.14, -0.11};
  for (int c = 0; c < 2; ++c) {
    Noise noise(c == 0 ? 0x1234567u : 0x7654321u);
    k[c][0] = 1.0;
    for (int t = 0; t < 6; ++t) k[c][static_cast<size_t>(taps[c][t] * 1e-3 * DemoLibrary::kRate)] += gains[t];
    const auto start = static_cast<size_t>(0.012 * DemoLibrary::kRate);
    for (size_t i = start; i < n; ++i) {
      const double t = static_cast<double>(i) / DemoLibrary::kRate;
      k[c][i] += 0.02 * noise.next() * std::exp(-6.907755 * t / rt60);
    }
  }
  return unitEnergy(std::move(k));
}

// The test signal: two tones under a slow swell, then decaying noise bursts,
// then a logarithmic sweep; peak about -6 dBFS.
std::vector<std::vector<double>> testSignal() {
  const int32_t r = DemoLibrary::kRate;
  const auto n = static_cast<size_t>(3 * r);
  std::vector<std::vector<double>> s(2, std::vector<double>(n, 0.0));
  Noise noise(0xBADC0DEu);
  double phase = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / r;
    double l = 0.0, rr = 0.0;
    if (t < 1.0) {
      const double swell = 0.5 - 0.5 * std::cos(2.0 * kPi * t);
      l = 0.25 * swell * (std::sin(2.0 * kPi * 220.0 * t) + std::sin(2.0 * kPi * 330.0 * t));
      rr = 0.25 * swell * (std::sin(2.0 * kPi * 220.0 * t) + std::sin(2.0 * kPi * 440.0 * t));
    } else if (t < 2.0) {
      const double local = std::fmod(t - 1.0, 0.25);
      const double env = local < 0.05 ? std::exp(-local * 60.0) : 0.0;
      l = 0.5 * env * noise.next();
      rr = 0.5 * env * noise.next();
    } else {
      const double u = t - 2.0;
      const double f = 100.0 * std::pow(80.0, u);  // 100 Hz to 8 kHz in a second
      phase += 2.0 * kPi * f / r;
      l = rr = 0.25 * std::sin(phase);
    }
    s[0][i] = l;
    s[1][i] = rr;
  }
  return s;
}

// putContainer: the program's vector container at `p`, holding the files of
// `entries` (paths below `from`) under their relative names. The engine
// opens a program's vector container before it loads the program; a
// container holds at least one entry, so a program without files of its own
// gets its document (`entries` may name any file below `from`).
bool putContainer(const fs::path& p, const fs::path& from, const std::vector<std::string>& entries,
                  std::string& error) {
  CoreFsys c(CoreHndl<CorePool>(new CorePool()), CoreStrg(""), false);
  for (const std::string& e : entries) {
    std::ifstream in(from / e, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      error = "cannot read '" + (from / e).string() + "'";
      return false;
    }
    uint8_t existed = 0;
    const int32_t id = c.regit(existed, CoreStrg(e.c_str()), true, true, true, false);
    c.setit(id, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), true,
            CoreStrg("0"), false, false);
  }
  if (!c.save(CoreStrg(p.string().c_str()), CoreHndl<CoreBstr>(), 0, 2)) {
    error = "cannot write '" + p.string() + "'";
    return false;
  }
  return true;
}

}  // namespace

const std::vector<DemoLibrary::Program>& DemoLibrary::programs() {
  static const std::vector<Program> list = {
      {"Impulse", "Impulse.xml"}, {"Room", "Room.xml"}, {"Dynamics", "Dynamics.xml"}, {"Tremolo", "Tremolo.xml"}};
  return list;
}

std::vector<double> DemoLibrary::impulseKernel() {
  // 256 samples of decaying noise, then silence: the engine places the sync
  // point the forced offset into its kernel buffer, which the kernel's own
  // length bounds, so the kernel's last offset's worth of samples is not
  // played; here that part is silent and the kernel comes back whole. Unit
  // energy, as every demo kernel.
  std::vector<double> k(384, 0.0);
  Noise noise(0xC0FFEEu);
  k[0] = 1.0;
  for (size_t i = 1; i < 256; ++i) k[i] = 0.5 * noise.next() * std::exp(-static_cast<double>(i) / 40.0);
  return unitEnergy({k}).front();
}

std::string DemoLibrary::masterConfig(bool skin) {
  // FORCEOFFSET: an absent offset reports no delay compensation at all. A
  // kernel's sync point sits at least one sample into the kernel, so the
  // offset is the kernels' own (kOffsetUs): the engine reports it, delays
  // the direct path by it and takes it back from a kernel program's
  // look-ahead. LFREQD lets the room kernel keep its whole tail.
  // EXTPRESETDISABLE is written 0.0: a value written 0 reads as an absent
  // key, and an absent EXTPRESETDISABLE counts as set, which shows a host one
  // program only. PRESETSUBPATH "./" makes the data folder itself the preset
  // library, whose programs are the ones a host lists and selects.
  // CURRENTDATAPATH makes DATAPATH relative to the configuration's folder, so
  // the folder can be moved or installed anywhere. SKINSUBPATH and SKINNAME
  // name the editor's skin, a folder below the data folder.
  const std::string look = skin ? key("SKINSUBPATH", "Skins/") + key("SKINNAME", kSkin) : std::string();
  return "<MASTER>" + key("CURRENTDATAPATH", "1") + key("DATAPATH", "data/") + key("PROGRAMSUBPATH", "Programs/") +
         key("VECTORSUBPATH", "Vectors/") + key("SETUPSUBPATH", "Setup/") + key("PRESETSUBPATH", "./") +
         key("SETUPROMNAME", "DemoBank.xml") +
         key("FORCEOFFSET", std::to_string(kOffsetUs)) + key("EXTPRESETDISABLE", "0.0") + key("DSPBUFFER", "1024") + key("HOSTBUFFER", "1024") + key("DL4", "3") + key("LFREQD", "2000000") +
         look + "</MASTER>\n";
}

std::string DemoLibrary::bank() {
  std::string b = "<SETUP>";
  int seq = 0;
  for (const Program& p : programs()) {
    b += "<PROGRAM>" + key("FILENAME", p.file) + key("SEQUENCE", std::to_string(seq)) +
         (seq == 0 ? key("LOAD", "1") : "") + "</PROGRAM>";
    ++seq;
  }
  return b + "</SETUP>\n";
}

std::string DemoLibrary::programDocument(const std::string& name) {
  // GAININ and GAINOUT 0 dB: without them the program's gain controls stay
  // at the top of their range, 6 dB each.
  const std::string head =
      key("NAME", name) + key("CATEGORY", "Demo") + key("GAININ", "0.0") + key("GAINOUT", "0.0");
  // A kernel element: without lengths the engine keeps only the kernel's
  // first samples, so both rates get one (microseconds, at least the
  // kernel's own length, which then bounds it).
  // The slow-rate length is bounded by the master LTIMED (10 ms by default)
  // and is what a direct-convolution slot plays; a longer kernel sets
  // FORCEOT2, which runs its element on the partitioned slot over the whole
  // fast-rate length.
  auto kernel = [](const std::string& file, int32_t microseconds, bool fastRate) {
    const std::string len = std::to_string(microseconds);
    return "<H1>" + (fastRate ? key("FORCEOT2", "1") : std::string()) + "<ELEMENT><VECTOR><ELEMENT>" +
           key("FILENAME", file) + "</ELEMENT><COMMON>" + key("OFFSET", std::to_string(kOffsetUs)) +
           key("OT1", key("LENGTH", len) + key("FADEOUT", "0")) + key("OT2", key("LENGTH", len) + key("FADEOUT", "0")) +
           "</COMMON></VECTOR></ELEMENT></H1>";
  };
  // The kernel's sync point is placed OFFSET into the kernel buffer; a
  // program look-ahead of the same length moves the input that much
  // earlier, so the direct sound comes out at the latency the engine
  // reports. Both in microseconds, so they agree at every rate.
  const std::string ahead = key("LOOKAHEAD", std::to_string(kOffsetUs));
  std::string body;
  if (name == "Impulse") {
    body = key("DESCRIPTION", "One short kernel; a unit impulse gives it back at the reported latency") +
           ahead + kernel("Impulse.wav", 10000, false);
  } else if (name == "Room") {
    body = key("DESCRIPTION", "A synthesised room: direct sound, early reflections, a decaying noise tail") +
           ahead + kernel("Room.wav", 1300000, true);
  } else if (name == "Dynamics") {
    // The clipper's threshold is the program's first control (MIX1, a host
    // parameter), named and shown through the display section's PRM1, which
    // PRELABEL 1 binds to that control.
    body = key("DESCRIPTION", "A linked compressor followed by a saturating clipper") + key("MIX1", "0.7") +
           "<DISPLAY><PRM1>" + key("A", "MIX1") + key("FUN", "a") + key("LABEL", "Thresh") +
           key("PRELABEL", "1") + key("MINVALUE", "-1") + key("MAXVALUE", "1") + "</PRM1></DISPLAY>" +
           "<A1><MUTE>0</MUTE><CONTROL>" + key("GAINPADFACTOR", "0.0") + "</CONTROL></A1>" +
           "<EXTERNAL1>" + key("FUN", "jetcomp") + key("FILEPATH", "Dynamics/") +
           key("FILENAMEDOCUMENT1", "Compressor.xml") + key("CONST1", "64") + key("CONST2", "1") +
           key("CONST5", "1") + key("CONST8", "48") + "</EXTERNAL1>" +
           "<EXTERNAL2>" + key("FUN", "basicclipper") + key("CONST1", "64") + key("CONST2", "1") +
           key("CONST3", "3") + key("INPUTSOURCE1", "MIX1") + key("INPUTSOURCE2", "0.2") + "</EXTERNAL2>";
  } else if (name == "Tremolo") {
    body = key("DESCRIPTION", "An LFO at 2 Hz on the gain pad, 12 dB deep") + "<A1><MUTE>0</MUTE><CONTROL>" +
           key("GAINPADFACTOR", "-12") + key("GAINPADSOURCE", "LFO1") + "</CONTROL></A1>" + "<LFO1>" +
           key("MINRATE", "2") + key("MAXRATE", "2") + "</LFO1>";
  }
  return "<PROGRAM>" + head + body + "</PROGRAM>\n";
}

bool DemoLibrary::write(const std::string& folder, const std::string& engine, std::string& error) {
  return write(folder, engine, error, Options());
}

bool DemoLibrary::write(const std::string& folder, const std::string& engine, std::string& error,
                        const Options& options) {
  error.clear();
  if (engine.empty() || engine.find('/') != std::string::npos) {
    error = "the engine's base name must be a plain file name";
    return false;
  }
  std::error_code ec;
  const fs::path root = fs::absolute(folder, ec);
  const fs::path data = root / "data";
  for (const fs::path& d : {data / "Setup", data / "Programs", data / "Vectors" / "Dynamics"}) {
    fs::create_directories(d, ec);
    if (ec) {
      error = "cannot make '" + d.string() + "': " + ec.message();
      return false;
    }
  }
  if (!putText(root / (engine + ".xml"), masterConfig(options.skin), error)) return false;
  if (options.skin && !demoskin::write((data / "Skins" / kSkin).string(), error)) return false;
  if (!putText(data / "Setup" / "DemoBank.xml", bank(), error)) return false;
  for (const Program& p : programs())
    if (!putText(data / "Programs" / p.file, programDocument(p.name), error)) return false;

  const std::vector<double> k = impulseKernel();
  if (!putWav(data / "Vectors" / "Impulse.wav", {k, k}, error)) return false;
  if (!putWav(data / "Vectors" / "Room.wav", room(1.2, 1.0), error)) return false;
  const std::string comp = "<CONTENT>" + key("THRESHOLD", "-18") + key("RATIO", "3") + key("ATTACK", "5") +
                           key("RELEASE", "120") + key("MAKEUP", "3") + key("MIX", "100") + key("HPF", "10") +
                           key("LOOKAHEAD", "1") + key("LISTENING", "0;") + key("ENVELOPEWEIGHT", "1") +
                           key("ATTACKWEIGHT", "1") + key("RELEASEWEIGHT", "1") + "</CONTENT>\n";
  if (!putText(data / "Vectors" / "Dynamics" / "Compressor.xml", comp, error)) return false;
  const fs::path vec = data / "Vectors";
  if (!putContainer(vec / "Impulse.T2V", vec, {"Impulse.wav"}, error) ||
      !putContainer(vec / "Room.T2V", vec, {"Room.wav"}, error) ||
      !putContainer(vec / "Dynamics.T2V", vec, {"Dynamics/Compressor.xml"}, error) ||
      !putContainer(vec / "Tremolo.T2V", data, {"Programs/Tremolo.xml"}, error))
    return false;

  if (!putWav(root / "signal.wav", testSignal(), error)) return false;
  std::vector<double> impulse(static_cast<size_t>(kRate), 0.0);
  impulse[kImpulseAt] = 1.0;
  return putWav(root / "impulse.wav", {impulse, impulse}, error);
}
