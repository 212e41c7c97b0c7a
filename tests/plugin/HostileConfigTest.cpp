// The engine made the way the effect makes it, over the demo program library,
// with one hostile value in its master configuration: a negative, zero, huge
// or non-numeric look-ahead, control period, initial rate, fade, partition,
// test-kernel length or element limit. The engine opens, plays its start
// program (not the muted fallback), and its log names the key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/plugin/CorePctx.h"
#include "tests/runtime/LogCapture.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tools/demo/DemoLibrary.h"

namespace {

constexpr int16_t kHostileConfigAll = -1;
constexpr int32_t kHostileConfigBlock = 256;
constexpr int32_t kHostileConfigRate = DemoLibrary::kRate;

struct Case {
  const char* key;
  const char* value;
  bool logged;
};

const Case kCases[] = {
    {"AHEADLENGTH", "-5000", true},         {"AHEADLENGTH", "2147483647", true}, {"AHEADLENGTH", "0.0", false},
    {"PROGRAMRATE", "-5000", true},         {"PROGRAMRATE", "1e", false},        {"PROGRAMRATE", "fast", true},
    {"FORCEINITRATE", "-5000", true},       {"FORCEINITRATE", "0.0", true},      {"FORCEINITRATE", "2147483647", true},
    {"FADEINBYPASS", "2147483647", true},   {"FADEOUTBYPASS", "-1", true},       {"MAXBUFFER", "2147483647", true},
    {"MAXBUFFER", "-1", true},              {"LTIMED", "2147483647", true},      {"HDIMMAX", "65536", true},
    {"HDIMMAX", "-1", true},                {"HDIMMAX", "0.0", true},            {"HDIMMAX", "x", true},
    {"FORCEOFFSET", "2147483647", true},    {"WORKBUFFER", "2147483647", true},
};

// withKey: the master configuration with `key` set to `value` (its first
// occurrence is the one read, so an existing key is replaced).
std::string withKey(std::string master, const std::string& key, const std::string& value) {
  const std::string open = "<" + key + ">", close = "</" + key + ">";
  const std::size_t at = master.find(open);
  if (at != std::string::npos) {
    const std::size_t end = master.find(close, at);
    return master.replace(at, end + close.size() - at, open + value + close);
  }
  return master.insert(master.find("</MASTER>"), open + value + close);
}

// logLines: every line of every log file below `dir`.
std::vector<std::string> logLines(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".log" && ext != ".LOG")) continue;
    std::ifstream in(e.path());
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
  }
  return out;
}

}  // namespace

TEST(HostileConfig, EngineOpensPlaysItsProgramAndLogsTheKey) {
  TempDir lib;
  std::string error;
  ASSERT_TRUE(DemoLibrary::write(lib.path(), "talvoncore", error)) << error;
  const std::string master = TempDir::read(lib / "talvoncore.xml");
  const std::vector<std::vector<double>> in = {testsig::noise(3 * kHostileConfigRate / 2, 5901, 0.4),
                                               testsig::noise(3 * kHostileConfigRate / 2, 5902, 0.4)};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    LogCapture log(7);
    std::filesystem::remove(lib / "data/RUdezu.log");
    lib.put("talvoncore.xml", withKey(master, c.key, c.value));
    CoreHndl<CorePctx> ctx(new CorePctx(CoreStrg((lib.path() + "/").c_str()), kHostileConfigRate, CoreStrg("talvoncore"),
                                        nullptr, nullptr, nullptr, 0));
    ASSERT_TRUE(ctx->engine().valid());
    CoreEngn& e = *ctx->engine();
    e.setbb(372, false, nullptr, kHostileConfigAll);
    e.setbi(78, kHostileConfigRate, nullptr, kHostileConfigAll);
    e.setbi(294, kHostileConfigBlock, nullptr, kHostileConfigAll);
    e.setbv(584, nullptr, kHostileConfigAll);

    const std::size_t n = in[0].size();
    std::vector<std::vector<double>> out(2, std::vector<double>(n, 0.0));
    for (std::size_t at = 0; at < n; at += kHostileConfigBlock) {
      const auto frames = static_cast<int32_t>(std::min<std::size_t>(kHostileConfigBlock, n - at));
      void* ip[2] = {const_cast<double*>(in[0].data() + at), const_cast<double*>(in[1].data() + at)};
      void* op[2] = {out[0].data() + at, out[1].data() + at};
      e.prcss(BlockCtx{.in = ip, .out = op, .frames = frames, .format = SampleFormat::f64, .hostChannels = 2});
    }
    // Past the longest latency a bounded value allows (a second of
    // look-ahead or offset), the output follows the input.
    double energy = 0.0;
    bool finite = true;
    for (const auto& ch : out)
      for (std::size_t i = n - n / 4; i < n; ++i) {
        finite = finite && std::isfinite(ch[i]);
        energy += ch[i] * ch[i];
      }
    EXPECT_TRUE(finite);
    // The start program passes the signal; the muted fallback would not.
    EXPECT_GT(energy, 1.0);

    std::vector<std::string> lines = log.lines();
    const std::vector<std::string> more = logLines(lib.path());
    lines.insert(lines.end(), more.begin(), more.end());
    const std::string mark = "Master configuration " + std::string(c.key) + ":";
    const bool named = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(mark) != std::string::npos; });
    EXPECT_EQ(named, c.logged);
    ctx = CoreHndl<CorePctx>();
  }
}
