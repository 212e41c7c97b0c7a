// Three real instances over the demo program library, made the way the
// effect makes its engine: each instance plays its own program from one
// state document of all instances, and the state taken from the engine
// restores a fresh engine of the same configuration to the same programs
// and the same output, with the instances called one after another or
// through their call threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/documents/CoreXml_.h"
#include "engine/plugin/CorePctx.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tools/demo/DemoLibrary.h"

namespace {

constexpr int16_t kAll = -1;
constexpr int32_t kBlock = 256;
constexpr int32_t kRate = DemoLibrary::kRate;
// Frames compared from: past the reported latency (1 ms) and the fade-in of
// the instances' start (5 ms).
constexpr std::size_t kSettle = 4800;

using Chans = std::vector<std::vector<double>>;

// ThreeLib: the demo library with a master configuration for three instances
// in the call mode given (2: one after another; 0: broadcast to the call
// threads). The context names instance n's bank after the first one's with
// n and an upper-case extension (DemoBank2.XML): the further instances read
// copies of the bank under those names.
struct ThreeLib {
  TempDir dir;
  explicit ThreeLib(int16_t callmode) {
    std::string error;
    EXPECT_TRUE(DemoLibrary::write(dir.path(), "talvoncore", error)) << error;
    std::string master = TempDir::read(dir / "talvoncore.xml");
    const std::size_t end = master.find("</MASTER>");
    EXPECT_NE(end, std::string::npos);
    // A value written 0 reads as an absent key: the broadcast mode is
    // written 0.0. No audio runs while a state is restored, so each
    // instance's start waits out its fade bound: a short fade keeps the
    // restores quick.
    const std::string mode = callmode == 0 ? "0.0" : std::to_string(callmode);
    // The three stand side by side in the first stage (ROW written 0.0: a
    // written 0 reads as absent), the first one's output the engine's: a
    // chain's output is not the same from two engines made alike, so the
    // round trip is compared on this arrangement.
    master.insert(end, "<SETUPS>3</SETUPS><DISABLEPARALLELVARSBATCH>" + mode +
                           "</DISABLEPARALLELVARSBATCH><FADEINBYPASS>5000</FADEINBYPASS><ROW>0.0</ROW>");
    dir.put("talvoncore.xml", master);
    const std::string bank = TempDir::read(dir / "data/Setup/DemoBank.xml");
    dir.put("data/Setup/DemoBank2.XML", bank);
    dir.put("data/Setup/DemoBank3.XML", bank);
  }
  // open: a plug-in context with the default makers (the real engine), set
  // up as the effect's open and resume set it up.
  CoreHndl<CorePctx> open() const {
    CoreHndl<CorePctx> ctx(new CorePctx(CoreStrg((dir.path() + "/").c_str()), kRate, CoreStrg("talvoncore"), nullptr,
                                        nullptr, nullptr, 0));
    CoreEngn& e = *ctx->engine();
    e.setbb(372, false, nullptr, kAll);
    e.setbi(78, kRate, nullptr, kAll);
    e.setbi(294, kBlock, nullptr, kAll);
    e.setbv(584, nullptr, kAll);
    return ctx;
  }
};

// programText: the state text of the library's program `p` (text 318).
std::string programText(CoreEngn& e, int32_t p) {
  CoreCidx ix{p, -1};
  return e.getbs(318, &ix, kAll).text();
}

// allInstances: a state document of all instances giving instance k the
// library's program picks[k]: the first one's state text, extended under its
// SETUP with MULTI and the others' texts as SETUP2 and SETUP3.
std::string allInstances(CoreEngn& e, const std::vector<int32_t>& picks) {
  std::string doc = programText(e, picks[0]);
  const std::size_t end = doc.rfind("</SETUP>");
  EXPECT_NE(end, std::string::npos) << doc;
  std::string more = "<MULTI>" + std::to_string(picks.size()) + "</MULTI>";
  for (std::size_t k = 1; k < picks.size(); ++k) {
    const std::string key = "SETUP" + std::to_string(k + 1);
    more += "<" + key + ">" + programText(e, picks[k]) + "</" + key + ">";
  }
  return doc.insert(end, more);
}

void restore(CoreEngn& e, const std::string& state) {
  static_cast<CoreEngs&>(e).setck(CoreStrg(state.c_str()), static_cast<int32_t>(state.size()), 0, false);
}

std::string state(CoreEngn& e, uint8_t option) {
  CoreStrg out("");
  static_cast<CoreEngs&>(e).getck(out, option, 0);
  return out.text();
}

// playing: the program name each instance plays.
std::vector<std::string> playing(CoreEngn& e) {
  std::vector<std::string> names;
  for (int16_t k = 0; k < e.count(); ++k) names.emplace_back(e.getbs(56, nullptr, k).text());
  return names;
}

// slots: the program slot each instance plays.
std::vector<int32_t> slots(CoreEngn& e) {
  std::vector<int32_t> out;
  for (int16_t k = 0; k < e.count(); ++k) out.push_back(e.getbi(67, nullptr, k));
  return out;
}

std::vector<std::string> namesOf(const std::vector<int32_t>& picks) {
  std::vector<std::string> names;
  for (int32_t p : picks) names.push_back(DemoLibrary::programs()[static_cast<std::size_t>(p)].name);
  return names;
}

// input: a stereo noise signal, the channels different.
Chans input(std::size_t frames) {
  return {testsig::noise(frames, 4601, 0.4), testsig::noise(frames, 4602, 0.4)};
}

// play: the engine's output for `in`, block by block through its audio call.
Chans play(CoreEngn& e, const Chans& in) {
  const std::size_t n = in[0].size();
  Chans out(2, std::vector<double>(n, 0.0));
  for (std::size_t at = 0; at < n; at += kBlock) {
    const auto frames = static_cast<int32_t>(std::min<std::size_t>(kBlock, n - at));
    void* ip[2] = {const_cast<double*>(in[0].data() + at), const_cast<double*>(in[1].data() + at)};
    void* op[2] = {out[0].data() + at, out[1].data() + at};
    e.prcss(BlockCtx{.in = ip, .out = op, .frames = frames, .format = SampleFormat::f64, .hostChannels = 2});
  }
  EXPECT_EQ(e.empties(), 0) << "blocks took the empty-graph path";
  return out;
}

// firstDifference: the first frame at or after `from` where the outputs
// differ on either channel; -1 when they agree.
int64_t firstDifference(const Chans& a, const Chans& b, std::size_t from) {
  for (std::size_t i = from; i < a[0].size(); ++i)
    for (std::size_t c = 0; c < 2; ++c)
      if (a[c][i] != b[c][i]) return static_cast<int64_t>(i);
  return -1;
}

// canonical: a state text with the children of every node in sorted order.
// A program restored from a state text writes its sections in another order
// than one loaded from its library file; what they hold is the same.
std::string canonical(const CoreXmln* n) {
  std::vector<std::string> kids;
  for (int32_t i = 0; i < n->nkids(); ++i) kids.push_back(canonical(n->kid(i)));
  std::sort(kids.begin(), kids.end());
  std::string out = std::string("(") + n->name.text();
  for (const std::string& k : kids) out += k;
  return out + ")";
}
std::string canonical(const std::string& text) {
  CoreXml_ doc;
  const CoreXmln* root = doc.parse(CoreStrg(text.c_str()));
  return root != nullptr ? canonical(root) : "<not parsed>";
}

// Picks of three distinct programs: Room, Dynamics, Tremolo.
const std::vector<int32_t> kPicks = {1, 2, 3};

}  // namespace

TEST(CoreEngsPrograms, ThreeInstancesSurviveAStateRoundTrip) {
  struct Case {
    const char* label;
    int16_t callmode;
    uint8_t option;  // the state's option byte: 0 the whole programs, 1 the selections and values
  };
  const Case cases[] = {
      {"serial calls, whole programs", 2, 0},
      {"broadcast, whole programs", 0, 0},
      {"serial calls, selections", 2, 1},
      {"broadcast, selections", 0, 1},
  };
  const Chans in = input(kRate * 3 / 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ThreeLib lib(c.callmode);
    CoreHndl<CorePctx> a = lib.open();
    CoreEngn& e = *a->engine();
    ASSERT_EQ(e.count(), 3);
    EXPECT_EQ(e.callmode(), c.callmode);
    restore(e, allInstances(e, kPicks));
    ASSERT_EQ(playing(e), namesOf(kPicks));
    EXPECT_EQ(slots(e), kPicks);
    const Chans out = play(e, in);
    const std::string saved = state(e, c.option);

    CoreHndl<CorePctx> b = lib.open();
    CoreEngn& f = *b->engine();
    restore(f, saved);
    EXPECT_EQ(playing(f), namesOf(kPicks));
    EXPECT_EQ(slots(f), kPicks);
    EXPECT_EQ(firstDifference(out, play(f, in), kSettle), -1);
    // The restored engine gives the same state back.
    EXPECT_EQ(canonical(state(f, c.option)), canonical(saved));
  }
}

// The round trip's comparison sees every instance: the engine's output
// changes when any one instance plays another program.
TEST(CoreEngsPrograms, EachInstancesProgramShowsInTheOutput) {
  ThreeLib lib(2);
  const Chans in = input(kRate / 2);
  CoreHndl<CorePctx> base = lib.open();
  restore(*base->engine(), allInstances(*base->engine(), kPicks));
  const Chans out = play(*base->engine(), in);
  // Not silence, not the input passed through.
  EXPECT_NE(firstDifference(out, Chans(2, std::vector<double>(in[0].size(), 0.0)), kSettle), -1);
  EXPECT_NE(firstDifference(out, in, kSettle), -1);
  for (std::size_t k = 0; k < kPicks.size(); ++k) {
    SCOPED_TRACE("instance " + std::to_string(k) + " plays Impulse");
    std::vector<int32_t> picks = kPicks;
    picks[k] = 0;
    CoreHndl<CorePctx> other = lib.open();
    CoreEngn& e = *other->engine();
    restore(e, allInstances(e, picks));
    ASSERT_EQ(playing(e), namesOf(picks));
    EXPECT_NE(firstDifference(out, play(e, in), kSettle), -1);
  }
}
