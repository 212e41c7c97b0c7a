// The engine object's remote link against the test engine server, a child
// process serving a real engine on the demo library, over TCP loopback and
// over the pipe substitute: typed calls, array gets, the state chunk and
// audio answer as a local engine of the same configuration does; the wire
// carries the commands of the shared table on the channels they belong to;
// the handshake moves to a second server only when the first asks for one the
// transport may reach; a refusing, oversized, closing or stalling server
// gives the documented results without hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/dsp/CoreModl.h"
#include "engine/plugin/PctxMake.h"
#include "engine/remote/RemoteCmds.h"
#include "engine/runtime/CoreAnsx.h"
#include "tests/plugin/ServerRig.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/TreePath.h"
#include "tests/remote/RemoteRig.h"
#include "tools/demo/DemoLibrary.h"

namespace {

// The audio cases compare this process's engine with the test server's, so
// both must plan their transforms the same way: measured plans are chosen
// per process and may differ in the last bits. Estimated planning is set
// before anything in this program plans (the test command sets it too; a
// setting already given is kept), and the server started here inherits it.
const bool kEstimatedPlans = setenv("TALVON_FFT_PLANNING", "estimate", 0) == 0;

}  // namespace

namespace {

constexpr int16_t kLinkAll = -1;
constexpr int32_t kLinkRate = DemoLibrary::kRate;
constexpr int32_t kLinkBlock = 256;

// Library: the demo library in a folder of its own and a private socket
// folder for the pipe substitute.
struct Library {
  rrig::SocketFolder sockets;
  TempDir dir;
  Library() {
    std::string error;
    EXPECT_TRUE(DemoLibrary::write(dir.path(), "talvoncore", error)) << error;
  }
  // engine: an engine object of the library, as the effect makes it.
  CoreHndl<CoreEngn> engine() const {
    PctxEngine a;
    a.pool = CoreHndl<CorePool>(new CorePool);
    a.folder = CoreStrg((dir.path() + "/").c_str());
    a.name = CoreStrg("talvoncore");
    a.rate = kLinkRate;
    a.stamp = CoreHndl<CoreTstp>(new CoreTstp);
    return pctxeng(a);
  }
};

// boot: the calls the effect's open and resume make.
void boot(CoreEngn& e) {
  e.setbb(372, false, nullptr, kLinkAll);
  e.setbi(78, kLinkRate, nullptr, kLinkAll);
  e.setbi(294, kLinkBlock, nullptr, kLinkAll);
  e.setbv(584, nullptr, kLinkAll);
}

// connect: `e` to the server over TCP (pipe false) or the pipe substitute.
bool connect(CoreEngn& e, const ServerRig& s, bool pipe) {
  return pipe ? e.conct(CoreStrg("."), s.pipe()) : e.conct(CoreStrg("127.0.0.1"), s.port());
}

// count: record lines holding every one of `parts`.
int count(const std::vector<std::string>& rec, std::initializer_list<std::string> parts) {
  return static_cast<int>(std::count_if(rec.begin(), rec.end(), [&](const std::string& l) {
    return std::all_of(parts.begin(), parts.end(), [&](const std::string& p) { return l.find(p) != std::string::npos; });
  }));
}

// settled: record lines of `s` holding every one of `parts`, waiting up to
// two seconds for `want` of them: messages that get no reply may still be
// on their way to the server when the client's call returns.
int settled(const ServerRig& s, std::initializer_list<std::string> parts, int want) {
  int n = count(s.record(), parts);
  for (int i = 0; i < 200 && n < want; ++i, n = count(s.record(), parts)) ::usleep(10000);
  return n;
}

// Tables of the array gets with mixed request flags.
template <class T>
CoreFtab<T> table(uint32_t n) {
  CoreFtab<T> t;
  t.count = n;
  t.req.assign(n, 0);
  t.vec1.assign(n, 0);
  t.vec2.assign(n, 0);
  t.vals.assign(n, T{});
  for (uint32_t i = 0; i < n; i += 2) t.req[i] = 1;
  return t;
}

// Answers: what a sequence of typed calls returned, as text.
std::string answers(CoreEngn& e) {
  std::string out;
  CoreCidx ix{0, -1};
  out += "int67=" + std::to_string(e.getbi(67, &ix, kLinkAll)) + "\n";
  out += "text47=" + std::string(e.getbs(47, nullptr, kLinkAll).text()) + "\n";
  out += "text18=" + std::string(e.getbs(18, nullptr, kLinkAll).text()) + "\n";
  out += "int44=" + std::to_string(e.getbi(44, nullptr, kLinkAll)) + "\n";
  out += "text56=" + std::string(e.getbs(56, nullptr, kLinkAll).text()) + "\n";
  out += "text64=" + std::string(e.getbs(64, nullptr, 0).text()) + "\n";
  out += "dbl0=" + std::to_string(e.getbd(0, nullptr, kLinkAll)) + "\n";
  out += "bool41=" + std::to_string(e.getbb(41, nullptr, kLinkAll)) + "\n";
  out += "long44=" + std::to_string(e.getbl(44, nullptr, 0)) + "\n";
  out += "short265=" + std::to_string(e.getbh(265, nullptr, kLinkAll)) + "\n";
  e.setbi(313, 0, nullptr, kLinkAll);
  e.setbd(0, 0.5, nullptr, kLinkAll);
  out += "dbl0'=" + std::to_string(e.getbd(0, nullptr, kLinkAll)) + "\n";
  auto ti = table<int32_t>(4);
  e.getai(67, &ti, kLinkAll);
  auto tb = table<bool>(5);
  e.getab(41, &tb, kLinkAll);
  auto td = table<double>(3);
  e.getad(0, &td, kLinkAll);
  auto th = table<int16_t>(4);
  e.getah(265, &th, kLinkAll);
  for (auto v : ti.vals) out += " i" + std::to_string(v);
  for (bool v : tb.vals) out += " b" + std::to_string(v);
  for (auto v : td.vals) out += " d" + std::to_string(v);
  for (auto v : th.vals) out += " h" + std::to_string(v);
  return out;
}

class RemoteLink : public ::testing::TestWithParam<bool> {};

}  // namespace

TEST_P(RemoteLink, TypedCallsAnswerAsTheLocalEngine) {
  Library lib;
  ServerRig server(lib.dir.path(), "", 41);
  ASSERT_GT(server.port(), 0);
  CoreHndl<CoreEngn> local = lib.engine(), client = lib.engine();
  ASSERT_TRUE(connect(*client, server, GetParam()));
  EXPECT_TRUE(client->remote());
  boot(*local);
  boot(*client);
  const std::string want = answers(*local);
  EXPECT_NE(want.find("text47=1.4.908"), std::string::npos) << want;
  EXPECT_EQ(answers(*client), want);
  // The array gets never use the audio channel.
  EXPECT_GT(count(server.record(), {"type=getai"}), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, RemoteLink, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? std::string("Pipe") : std::string("Tcp"); });

namespace {

// Block: one host block's channels in float or double, with a test signal
// on the inputs and a marker on the outputs.
struct Block {
  Block(int32_t frames, bool dbl, int32_t offset) : frames(frames), dbl(dbl) {
    const std::size_t w = dbl ? sizeof(double) : sizeof(float);
    for (int c = 0; c < 4; ++c) {
      in[c].assign(static_cast<std::size_t>(frames) * w, 0);
      for (int32_t i = 0; i < frames; ++i) set(in[c], i, 0.25 * std::sin(0.01 * (offset + i) * (c + 1)));
      ip[c] = in[c].data();
    }
    for (int c = 0; c < 2; ++c) {
      out[c].assign(static_cast<std::size_t>(frames) * w, 0);
      for (int32_t i = 0; i < frames; ++i) set(out[c], i, 0.125);
      op[c] = out[c].data();
    }
  }
  void set(std::vector<unsigned char>& b, int32_t i, double v) const {
    if (dbl) {
      std::memcpy(b.data() + 8 * i, &v, 8);
    } else {
      const auto f = static_cast<float>(v);
      std::memcpy(b.data() + 4 * i, &f, 4);
    }
  }
  int32_t frames;
  bool dbl;
  std::vector<unsigned char> in[4], out[2];
  void* ip[4];
  void* op[2];
};

// runBlocks: `blocks` blocks of `frames` through `e`; the outputs' bytes.
std::string runBlocks(CoreEngn& e, int32_t frames, bool dbl, bool replacing, int16_t channels, int blocks) {
  std::string bytes;
  for (int b = 0; b < blocks; ++b) {
    Block k(frames, dbl, b * frames);
    e.prcss(BlockCtx{.in = k.ip,
                     .out = k.op,
                     .frames = frames,
                     .format = dbl ? SampleFormat::f64 : SampleFormat::f32,
                     .replacing = replacing,
                     .channels = channels,
                     .hostChannels = channels,
                     .tempo = 120.0});
    for (auto& o : k.out) bytes.append(o.begin(), o.end());
  }
  return bytes;
}

// apart: the largest distance between two outputs' samples (infinite when
// their sizes differ).
double apart(const std::string& a, const std::string& b, bool dbl) {
  if (a.size() != b.size()) return HUGE_VAL;
  double most = 0.0;
  const std::size_t w = dbl ? 8 : 4;
  for (std::size_t i = 0; i + w <= a.size(); i += w) {
    double x = 0.0, y = 0.0;
    if (dbl) {
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
    } else {
      float fx, fy;
      std::memcpy(&fx, a.data() + i, 4);
      std::memcpy(&fy, b.data() + i, 4);
      x = fx;
      y = fy;
    }
    most = std::max(most, std::fabs(x - y));
  }
  return most;
}

// playProgram: a program of the library loaded into `e` by its state text.
void playProgram(CoreEngn& e, int32_t program) {
  CoreCidx ix{program, -1};
  const std::string doc = e.getbs(318, &ix, kLinkAll).text();
  ASSERT_FALSE(doc.empty());
  e.setck(reinterpret_cast<const uint8_t*>(doc.data()), static_cast<int32_t>(doc.size()), false);
}

}  // namespace

TEST_P(RemoteLink, AudioAndStateAsTheLocalEngine) {
  Library lib;
  ServerRig server(lib.dir.path(), "", 42);
  ASSERT_GT(server.port(), 0);
  CoreHndl<CoreEngn> local = lib.engine(), client = lib.engine();
  ASSERT_TRUE(connect(*client, server, GetParam()));
  boot(*local);
  boot(*client);
  playProgram(*local, 1);
  playProgram(*client, 1);
  // Adding with four inputs, the local engine adds to the host's outputs in
  // more than one step, while the server adds into zeroed outputs and the
  // client adds that sum once: o + a + b against o + (a + b), one rounding
  // apart (with silent outputs they agree exactly). Those cases allow one
  // unit in the last place of the outputs (below 1 here); every other case
  // is exact.
  struct Case {
    int32_t frames;
    bool dbl, replacing;
    int16_t channels;
    bool rounded;
  };
  const Case cases[] = {{64, false, true, 2, false},  {64, true, false, 2, false}, {1, false, false, 2, false},
                        {4096, true, true, 2, false}, {64, false, true, 4, false}, {64, true, true, 4, false},
                        {64, false, false, 4, true},  {64, true, false, 4, true}};
  bool heard = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + (c.dbl ? " double" : " float") + (c.replacing ? " replacing" : " adding") +
                 " " + std::to_string(c.channels) + " inputs");
    const std::string want = runBlocks(*local, c.frames, c.dbl, c.replacing, c.channels, 3);
    const std::string got = runBlocks(*client, c.frames, c.dbl, c.replacing, c.channels, 3);
    if (c.rounded) {
      EXPECT_LE(apart(got, want, c.dbl), c.dbl ? DBL_EPSILON : FLT_EPSILON);
    } else {
      EXPECT_TRUE(got == want);
    }
    heard = heard || std::any_of(got.begin(), got.end(), [](char b) { return b != 0; });
  }
  EXPECT_TRUE(heard);

  // The state taken from the server restores on it as on a local engine.
  std::vector<uint8_t> state, again, mine, mineAgain;
  ASSERT_GT(client->getck(state, false), 0);
  ASSERT_GT(local->getck(mine, false), 0);
  EXPECT_EQ(state, mine);
  client->setck(state.data(), static_cast<int32_t>(state.size()), false);
  local->setck(mine.data(), static_cast<int32_t>(mine.size()), false);
  ASSERT_GT(client->getck(again, false), 0);
  ASSERT_GT(local->getck(mineAgain, false), 0);
  EXPECT_EQ(again, mineAgain);
  const uint8_t* p = nullptr;
  EXPECT_EQ(client->getck(&p, false), static_cast<int32_t>(again.size()));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), p));
}

TEST(RemoteLinkWire, CommandsGoOnTheirChannelsAsTheTableSays) {
  Library lib;
  ServerRig server(lib.dir.path(), "", 43);
  CoreHndl<CoreEngn> client = lib.engine();
  ASSERT_TRUE(connect(*client, server, false));
  CoreCidx ix{2, 3};
  client->getbi(362, nullptr, kLinkAll);
  client->getbi(361, nullptr, kLinkAll);
  client->getbd(467, nullptr, kLinkAll);
  client->setbi(467, 5, nullptr, kLinkAll);
  client->getbl(226, &ix, 1);
  client->setbv(584, nullptr, kLinkAll);
  client->setbb(41, true, &ix, kLinkAll);
  client->setbi(358, 77, &ix, 2);
  EXPECT_TRUE(client->getbb(398, nullptr, kLinkAll));
  client->prcss(BlockCtx{.in = nullptr, .out = nullptr, .frames = 0, .hostChannels = 2});
  EXPECT_EQ(client->rmldm(reinterpret_cast<const uint8_t*>("img"), 3), -1);
  client->getbl(5, &ix, 0);
  client->getbl(6, nullptr, 0);  // without index: has-index 0, the previous index
  const auto rec = server.record();
  EXPECT_EQ(count(rec, {"conn=0 cmd=4 type=getbi code=362"}), 1);
  EXPECT_EQ(count(rec, {"conn=0 cmd=1007 type=getbi code=361"}), 1);
  EXPECT_EQ(count(rec, {"conn=0 cmd=5034 type=getbd code=467"}), 1);
  EXPECT_EQ(count(rec, {"conn=0 cmd=5034 type=setbi code=467"}), 1);
  EXPECT_EQ(count(rec, {"conn=2 cmd=1005 type=getbl code=226 sel=1 hasix=1 ix=2"}), 1);
  EXPECT_EQ(settled(server, {"cmd=1013 type=setbv code=584", "value=0"}, 1), 1);
  EXPECT_EQ(settled(server, {"cmd=1002 type=setbb code=41", "value=1"}, 1), 1);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(settled(server, {"conn=" + std::to_string(c) + " cmd=0 value=77"}, 1), 1) << c;
  }
  EXPECT_EQ(count(rec, {"type=getbb code=398"}), 0);
  EXPECT_EQ(count(rec, {"type=prcss"}), 0);
  EXPECT_EQ(count(rec, {"cmd=7000"}), 0);
  EXPECT_EQ(count(rec, {"conn=0 cmd=1005 type=getbl code=6 sel=0 hasix=0 ix=2"}), 1);
  EXPECT_EQ(count(rec, {"conn=1 "}), count(rec, {"conn=1 cmd=0"}));  // the audio channel saw no typed call

  // A call on an instance's own entry stays in this process.
  const std::size_t before = server.record().size();
  ASSERT_NE(client->insta(0), nullptr);
  EXPECT_EQ(client->insta(0)->getbi(44, nullptr), kLinkRate);
  EXPECT_EQ(server.record().size(), before);

  // Closing the engine sends the close command on all three channels.
  client = CoreHndl<CoreEngn>();
  for (int i = 0; i < 200 && count(server.record(), {"cmd=3"}) < 3; ++i) ::usleep(10000);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(count(server.record(), {"conn=" + std::to_string(c) + " cmd=3"}), 1) << c;
}

TEST(RemoteLinkHandshake, ModeVersionAndMoveDecideTheServer) {
  Library lib;
  // said: record lines with `what`, waiting a little for messages that get
  // no reply (the server may not have read them yet).
  const auto said = [](const ServerRig& s, const std::string& what, int want = -1) {
    int n = count(s.record(), {what});
    for (int i = 0; i < 200 && want >= 0 && n < want; ++i, n = count(s.record(), {what})) ::usleep(10000);
    return n;
  };
  const CoreStrg lo("127.0.0.1"), folder("cfg/"), file("talvoncore.xml");
  {  // remote mode false sends command 1, true command 2; an old server keeps its clients
    ServerRig s(lib.dir.path(), "text 366 1.4.378\nint 489 9\nhello 5\n", 51);
    CoreHndl<CoreEngn> a = lib.engine(), b = lib.engine();
    EXPECT_TRUE(a->cnhsk(lo, s.port(), folder, file, false));
    EXPECT_TRUE(b->cnhsk(lo, s.port(), folder, file, true));
    EXPECT_EQ(said(s, " cmd=1 folder=cfg/"), 1);
    EXPECT_EQ(said(s, " cmd=2 folder=cfg/"), 1);
    EXPECT_EQ(said(s, "cmd=0 value=5", 6), 6);  // the reply to all three channels of both
    EXPECT_EQ(said(s, "code=489"), 0);
  }
  {  // a current server that names no port keeps its clients
    ServerRig s(lib.dir.path(), "text 366 1.4.379\nint 489 0\n", 52);
    CoreHndl<CoreEngn> a = lib.engine();
    EXPECT_TRUE(a->cnhsk(lo, s.port(), folder, file, false));
    EXPECT_EQ(said(s, "code=489"), 1);
    EXPECT_EQ(said(s, "code=488"), 0);
    EXPECT_EQ(said(s, "cmd=3"), 0);
  }
  {  // a move to a second loopback server: there, with its reply
    ServerRig second(lib.dir.path(), "hello 9\n", 53);
    ServerRig s(lib.dir.path(),
                "text 366 1.4.380\nint 489 " + std::to_string(second.port()) + "\ntext 488 127.0.0.1\n", 54);
    CoreHndl<CoreEngn> a = lib.engine();
    EXPECT_TRUE(a->cnhsk(lo, s.port(), folder, file, false));
    EXPECT_EQ(said(second, " cmd=1 folder=cfg/"), 1);
    EXPECT_EQ(said(second, "cmd=0 value=9", 3), 3);
    EXPECT_EQ(said(s, "cmd=3", 3), 3);
  }
  {  // a move to a host the transport may not reach, or to nobody: back on the first
    ServerRig s(lib.dir.path(), "text 366 1.4.379\nint 489 1\ntext 488 192.0.2.1\nhello 4\n", 55);
    CoreHndl<CoreEngn> a = lib.engine();
    EXPECT_TRUE(a->cnhsk(lo, s.port(), folder, file, false));
    EXPECT_EQ(said(s, " cmd=1 folder=cfg/"), 2);
    EXPECT_TRUE(a->remote());
    EXPECT_EQ(a->getbi(44, nullptr, kLinkAll), kLinkRate);
  }
}

TEST(RemoteLinkHostile, BoundedCopiesDefaultsAndNoHangs) {
  Library lib;
  {  // a refused call raises with its name; the next call works
    ServerRig s(lib.dir.path(), "refuse 1006\n", 61);
    CoreHndl<CoreEngn> e = lib.engine();
    ASSERT_TRUE(e->conct(CoreStrg("127.0.0.1"), s.port()));
    try {
      e->setbl(5, 1, nullptr, 0);
      ADD_FAILURE() << "no exception";
    } catch (const CoreAnsx& x) {
      EXPECT_EQ(std::string(x.msg().text()), "setbl");
    }
    EXPECT_EQ(e->getbi(44, nullptr, kLinkAll), kLinkRate);
  }
  {  // oversized replies are copied only as far as the result holds
    ServerRig s(lib.dir.path(), "oversize 1007\noversize 1017\noversize 1015\noversize 1000\n", 62);
    CoreHndl<CoreEngn> e = lib.engine();
    ASSERT_TRUE(e->conct(CoreStrg("127.0.0.1"), s.port()));
    EXPECT_EQ(e->getbi(44, nullptr, kLinkAll), 0x7f7f7f7f);
    auto t = table<int32_t>(3);
    e->getai(67, &t, kLinkAll);
    EXPECT_EQ(t.vals.size(), 3u);
    std::vector<uint8_t> chunk;  // a count that is not the bytes carried: refused
    EXPECT_THROW(e->getck(chunk, false), CoreAnsx);
    EXPECT_TRUE(chunk.empty());
    Block k(64, false, 0);
    e->prcss(BlockCtx{.in = k.ip, .out = k.op, .frames = 64, .hostChannels = 2});
    for (auto& o : k.out) EXPECT_TRUE(std::all_of(o.begin(), o.end(), [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(e->getbi(44, nullptr, kLinkAll), 0x7f7f7f7f);  // the channel still stands
  }
  {  // a stalled server: the call raises (no default passes for an answer)
     // and the link is given up whole: every channel closes, the calls
     // after it answer here at once and send nothing, blocks play the dry
     // input
    ServerRig s(lib.dir.path(), "stall 1003\n", 63);
    CoreHndl<CoreEngn> e = lib.engine();
    ASSERT_TRUE(e->conct(CoreStrg("127.0.0.1"), s.port()));
    for (int c = 0; c < 3; ++c) e->link()[c].chan->limits().replyMs = 300;
    // The stalled call ends at its 300 ms reply limit: within seconds
    // however loaded the machine, a hang would not.
    const uint64_t start = plat::monoMs();
    EXPECT_THROW(e->getbd(5, nullptr, kLinkAll), CoreAnsx);
    EXPECT_LT(plat::monoMs() - start, 15000u);
    EXPECT_FALSE(e->remote());
    for (int c = 0; c < 3; ++c) EXPECT_FALSE(e->link()[c].chan->ready()) << c;
    const int heard = count(s.record(), {""});
    // With a reply limit of a minute, a call that still went to the server
    // would take that minute.
    for (int c = 0; c < 3; ++c) e->link()[c].chan->limits().replyMs = 60000;
    const uint64_t before = plat::monoMs();
    EXPECT_EQ(e->getbi(44, nullptr, kLinkAll), kLinkRate);  // answered here
    boot(*e);
    Block k(64, true, 0);
    e->prcss(BlockCtx{.in = k.ip,
                      .out = k.op,
                      .frames = 64,
                      .format = SampleFormat::f64,
                      .replacing = false,
                      .hostChannels = 2});  // adding: the input added
    Block q(64, false, 0);
    e->prcss(BlockCtx{.in = q.ip, .out = q.op, .frames = 64, .hostChannels = 2});
    EXPECT_LT(plat::monoMs() - before, 10000u);
    for (int c = 0; c < 2; ++c)
      for (int32_t i = 0; i < 64; ++i) {
        double x, y;
        std::memcpy(&x, k.in[c].data() + 8 * i, 8);
        std::memcpy(&y, k.out[c].data() + 8 * i, 8);
        EXPECT_EQ(y, 0.125 + x) << c << " " << i;
      }
    for (int c = 0; c < 2; ++c) EXPECT_EQ(q.out[c], q.in[c]) << "replacing: the dry input";
    ::usleep(200000);
    EXPECT_EQ(count(s.record(), {""}), heard) << "a message reached the server after the loss";
  }
}

// A server killed during play: the block that finds it gone already plays
// the dry input, as every later one does; the remote flag is clear before
// the host's next call; every channel is closed; the calls a suspend and
// resume make answer here at once.
TEST(RemoteLinkLost, AServerKilledInPlayLeavesTheEffectPlayingDry) {
  Library lib;
  ServerRig s(lib.dir.path(), "", 64);
  CoreHndl<CoreEngn> e = lib.engine();
  ASSERT_TRUE(e->conct(CoreStrg("127.0.0.1"), s.port()));
  boot(*e);
  playProgram(*e, 1);
  runBlocks(*e, kLinkBlock, false, true, 2, 4);
  ASSERT_TRUE(e->remote());
  s.kill();
  const uint64_t start = plat::monoMs();
  int dry = 0;
  for (int b = 0; b < 8; ++b) {
    Block k(kLinkBlock, false, b * kLinkBlock);
    e->prcss(BlockCtx{.in = k.ip, .out = k.op, .frames = kLinkBlock, .hostChannels = 2});
    if (k.out[0] == k.in[0] && k.out[1] == k.in[1]) ++dry;
  }
  EXPECT_EQ(dry, 8) << "blocks after the loss that did not play the dry input";
  EXPECT_FALSE(e->remote());
  for (int c = 0; c < 3; ++c) EXPECT_FALSE(e->link()[c].chan->ready()) << c;
  // Suspend and resume: answered here, none waiting for a reply limit.
  e->setbv(80, nullptr, kLinkAll);  // the suspend's flush
  boot(*e);
  EXPECT_EQ(e->getbi(44, nullptr, kLinkAll), kLinkRate);
  EXPECT_LT(plat::monoMs() - start, 10000u);
}

// A configured server that is absent, silent, or that answers the greeting
// and then fails a call of the handshake: the open gives up within the
// set-up time (a few seconds for all three channels, never a wait per
// channel), keeps no channel, and the engine answers here as a local one.
TEST(RemoteLinkSetup, AFailedSetUpLeavesTheEngineLocalWithinItsTime) {
  Library lib;
  const CoreStrg lo("127.0.0.1"), folder("cfg/"), file("talvoncore.xml");
  // A port nobody listens on: a socket's port, taken and let go.
  const int32_t freePort = [] {
    plat::Socket s(plat::Socket::Kind::tcp);
    s.bindInet(0);
    return s.localPort();
  }();
  // A server that takes connections and never says a word.
  plat::Socket silent(plat::Socket::Kind::tcp);
  ASSERT_TRUE(silent.bindInet(0) && silent.listen(4));
  ServerRig refusing(lib.dir.path(), "refuse " + std::to_string(RemoteCmds::of(RpcType::getbs, kRemoteVersion)) + "\n",
                     81);
  ServerRig closing(lib.dir.path(),
                    "text 366 1.4.380\nclose " + std::to_string(RemoteCmds::of(RpcType::getbi, kRemoteMovePort)) +
                        "\n",
                    82);
  struct Case {
    const char* label;
    CoreStrg address;
    int32_t port;
  };
  const Case cases[] = {
      {"nobody listens", lo, freePort},
      {"no pipe server", CoreStrg("."), 83},
      {"a silent server", lo, silent.localPort()},
      {"the version call refused", lo, refusing.port()},
      {"the server closes during the move-port call", lo, closing.port()},
  };
  // The set-up is a few seconds; a limit per channel (three times the reply
  // limit, or the connect limit) would be a minute.
  constexpr uint64_t kGenerousMs = 20000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CoreHndl<CoreEngn> e = lib.engine();
    const uint64_t start = plat::monoMs();
    EXPECT_FALSE(e->cnhsk(c.address, c.port, folder, file, false));
    EXPECT_LT(plat::monoMs() - start, kGenerousMs);
    EXPECT_FALSE(e->remote());
    for (int ch = 0; ch < 3; ++ch) EXPECT_FALSE(e->link()[ch].chan.valid()) << ch;
    EXPECT_EQ(e->getbi(44, nullptr, kLinkAll), kLinkRate);  // answered here
  }
}

TEST(RemoteLinkAudio, AllocatesNothingAndNeverWaitsForABusyChannel) {
  Library lib;
  ServerRig s(lib.dir.path(), "", 71);
  CoreHndl<CoreEngn> e = lib.engine();
  ASSERT_TRUE(e->conct(CoreStrg("127.0.0.1"), s.port()));
  e->setbi(294, kLinkBlock, nullptr, kLinkAll);  // sizes the audio fields here
  Block k(kLinkBlock, false, 0);
  e->prcss(BlockCtx{.in = k.ip, .out = k.op, .frames = kLinkBlock, .hostChannels = 2});
  {
    AllocGuard guard;
    for (int i = 0; i < 4; ++i) e->prcss(BlockCtx{.in = k.ip, .out = k.op, .frames = kLinkBlock, .hostChannels = 2});
    EXPECT_EQ(guard.count(), 0) << guard.report();
  }
  // Channel 1 held elsewhere: silence at once (a block that waited for the
  // lock would never end while it is held).
  e->link()[1].lock->acqre();
  Block q(kLinkBlock, false, 0);
  const uint64_t before = plat::monoMs();
  e->prcss(BlockCtx{.in = q.ip, .out = q.op, .frames = kLinkBlock, .hostChannels = 2});
  EXPECT_LT(plat::monoMs() - before, 5000u);
  e->link()[1].lock->relse();
  for (auto& o : q.out) EXPECT_TRUE(std::all_of(o.begin(), o.end(), [](unsigned char b) { return b == 0; }));
}

// The module host's real client against the test server: the engine
// connects its host with "0" (no client); connected to a server, the client
// is an engine object of its own whose link stands, it sends no module image
// (-1 with no traffic), and the module then loads here.
TEST(RemoteLinkModules, TheModuleHostsClientLoadsModulesHere) {
  Library lib;
  ServerRig s(lib.dir.path(), "", 73);
  CoreHndl<CoreEngn> e = lib.engine();
  CoreHndl<CoreModh> host = e->modh();
  ASSERT_TRUE(host.valid());
  EXPECT_EQ(host->client(), nullptr);
  host->conct(CoreStrg("127.0.0.1"), s.port());
  ASSERT_NE(host->client(), nullptr);
  EXPECT_TRUE(host->connected());
  EXPECT_TRUE(host->client()->cnctd());
  const std::string image = TempDir::read(TV_DLMODEL_PATH);
  ASSERT_FALSE(image.empty());
  const auto* bytes = reinterpret_cast<const uint8_t*>(image.data());
  const auto size = static_cast<int32_t>(image.size());
  EXPECT_EQ(host->client()->rmldm(bytes, size), -1);
  {
    CoreModl m(bytes, size, host, true);
    EXPECT_EQ(m.sid(), -1);
    EXPECT_TRUE(m.resol(CoreModl::kPrdct));
    EXPECT_TRUE(m.library().valid());
    EXPECT_FALSE(m.served(CoreModl::kPrdct));
    EXPECT_TRUE(m.resol(CoreModl::kNewi4));
    EXPECT_NE(m.entry(CoreModl::kNewi4), nullptr);
  }
  // A prediction call whose reply carries more values than the caller's
  // output holds (the server sends the request's n back): two are copied.
  float in[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[4] = {-1, -1, -1, -1};
  host->client()->sdilo(ModClient::kCmdPredict, 3, 0, in, 8, out, 2);
  EXPECT_EQ(out[2], -1.0f);
  EXPECT_EQ(out[3], -1.0f);
  const auto rec = s.record();
  EXPECT_EQ(count(rec, {"cmd=7012 type=sdilo"}), 1);
  EXPECT_EQ(count(rec, {"cmd=7000"}), 0);
  EXPECT_EQ(count(rec, {"type=getbb code=501"}), 0);
  // The client's three connections close with the engine.
  e = CoreHndl<CoreEngn>();
  host = CoreHndl<CoreModh>();
  for (int i = 0; i < 200 && count(s.record(), {"cmd=3"}) < 3; ++i) ::usleep(10000);
  EXPECT_EQ(count(s.record(), {"cmd=3"}), 3);
}
