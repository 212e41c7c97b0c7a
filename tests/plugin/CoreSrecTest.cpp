// The context recorder: captures handed over once an interval has passed
// and the buffer is full, written as numbered containers that the engine's
// own container and WAV readers give back as the input; the sync state with
// the host parameter values; a second recorder of the same engine adopting
// the first one's id; and an audio path that allocates nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/documents/CoreFsys.h"
#include "engine/documents/CoreXml_.h"
#include "engine/dsp/CoreWavr.h"
#include "engine/platform/Clock.h"
#include "engine/plugin/CoreSrec.h"
#include "tests/plugin/EngFixture.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/TempDir.h"
#include "tests/support/Until.h"

namespace {

double gNow = 0.0;
double now() { return gNow; }

// ParamFake: an instance whose control values (double 156) are 1 + index / 4.
class ParamFake : public InstanceFake {
 public:
  double getbd(int32_t c, CoreCidx* ix) override {
    InstanceFake::getbd(c, ix);
    return c == 156 && ix != nullptr ? 1.0 + ix->index * 0.25 : 0.0;
  }
};

struct SrecRig {
  TempDir dir;
  std::shared_ptr<ParamFake> fake = std::make_shared<ParamFake>();
  CoreHndl<CoreEngn> eng;
  CoreHndl<CoreEnln> link;
  CoreHndl<CorePmap> map{new CorePmap()};

  SrecRig() {
    nullSlots(*fake);
    EngInit init;
    init.make = [f = fake](int32_t) { return std::shared_ptr<InstanceApi>(f); };
    eng = CoreHndl<CoreEngn>(new CoreEngn(std::move(init)));
    // Routing tables of one layer owned by the instance: control values
    // reach it at their own index.
    auto tables = std::make_shared<CorePtbl>();
    tables->layers = 1;
    eng->setpt(tables);
    link = CoreHndl<CoreEnln>(new CoreEnln(eng, false));
    gNow = 0.0;
  }

  std::unique_ptr<CoreSrec> recorder(int32_t interval, int32_t seconds, int32_t rate, int32_t params = 0) {
    return std::make_unique<CoreSrec>(link, map, CoreStrg((dir.path() + "/cap").c_str()), interval, seconds, rate,
                                      params, &now);
  }
};

// Signal: two channels of float or double samples, with block pointers.
template <class T>
struct Signal {
  std::vector<T> l, r;
  explicit Signal(std::size_t n) : l(n), r(n) {
    for (std::size_t i = 0; i < n; ++i) {
      l[i] = static_cast<T>(std::sin(0.01 * static_cast<double>(i)) * 0.8 + 1e-9 * static_cast<double>(i));
      r[i] = static_cast<T>(-0.5 * static_cast<double>(l[i]));
    }
  }
  // feed: frames [at, at + n) as one block of `channels` channels.
  void feed(CoreSrec& s, std::size_t at, int32_t n, int32_t channels) {
    const void* ch[2] = {l.data() + at, r.data() + at};
    s.captr(ch, n, sizeof(T) == 8, channels);
  }
};

// readCapture: the two channels of capture file `n` through the container
// reader and the WAV reader; empty when either fails.
std::vector<std::vector<double>> readCapture(const CoreSrec& s, int n, int32_t frames) {
  CoreHndl<CorePool> pool(new CorePool());
  CoreHndl<CoreFsys> fs(new CoreFsys(pool));
  const CoreStrg path = s.folder() + CoreStrg(n) + CoreStrg(".T2K");
  if (!fs->ldfil(path)) return {};
  CoreWavr w(pool, fs);
  w.open(CoreStrg(".WAV"), false);
  if (!w.found()) return {};
  std::vector<std::vector<double>> ch(2, std::vector<double>(static_cast<std::size_t>(frames) + 16, 7.0));
  const int32_t got = w.read(frames + 16, ch[0].data(), ch[1].data());
  if (got != frames) return {};
  ch[0].resize(static_cast<std::size_t>(frames));
  ch[1].resize(static_cast<std::size_t>(frames));
  return ch;
}

TEST(CoreSrecCapture, FullBuffersWrittenOncePerIntervalNumberedFromOne) {
  SrecRig rig;
  auto s = rig.recorder(5, 1, 1000);
  ASSERT_EQ(s->frames(), 1000);
  Signal<float> x(4000);

  gNow = 1.0;  // before the first interval: fill, write nothing
  for (int b = 0; b < 4; ++b) x.feed(*s, static_cast<std::size_t>(300 * b), 300, 2);
  EXPECT_EQ(s->position(), 1000);  // the last 200 frames were dropped
  s->drain();
  EXPECT_EQ(s->files(), 0);

  gNow = 6.0;  // an interval passed: the full capture goes to file 1
  x.feed(*s, 1200, 300, 2);
  EXPECT_EQ(s->position(), 0);
  s->drain();
  ASSERT_EQ(s->files(), 1);

  gNow = 7.0;
  for (int b = 0; b < 4; ++b) x.feed(*s, static_cast<std::size_t>(1500 + 250 * b), 250, 2);
  gNow = 12.0;
  x.feed(*s, 2500, 10, 2);
  s->drain();
  ASSERT_EQ(s->files(), 2);

  const std::size_t starts[] = {0, 1500};
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE("file " + std::to_string(n));
    const auto ch = readCapture(*s, n, 1000);
    ASSERT_EQ(ch.size(), 2u);
    int diffs = 0;
    for (std::size_t i = 0; i < 1000; ++i) {
      diffs += ch[0][i] != static_cast<double>(x.l[starts[n - 1] + i]);
      diffs += ch[1][i] != static_cast<double>(x.r[starts[n - 1] + i]);
    }
    EXPECT_EQ(diffs, 0);
  }
}

TEST(CoreSrecCapture, MonoFillsBothChannelsAndDoublesAreWidthOfTheFile) {
  struct Case {
    const char* label;
    bool dbl;
    int32_t channels;
  } cases[] = {{"float mono", false, 1}, {"double mono", true, 1}, {"double stereo", true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SrecRig rig;
    auto s = rig.recorder(1, 1, 500);
    Signal<float> f(600);
    Signal<double> d(600);
    auto feed = [&](std::size_t at, int32_t n) {
      if (c.dbl) {
        d.feed(*s, at, n, c.channels);
      } else {
        f.feed(*s, at, n, c.channels);
      }
    };
    feed(0, 500);
    gNow = 2.0;
    feed(500, 1);
    s->drain();
    const auto ch = readCapture(*s, 1, 500);
    ASSERT_EQ(ch.size(), 2u);
    int diffs = 0;
    for (std::size_t i = 0; i < 500; ++i) {
      const double l = c.dbl ? static_cast<double>(static_cast<float>(d.l[i])) : static_cast<double>(f.l[i]);
      const double r = c.dbl ? static_cast<double>(static_cast<float>(d.r[i])) : static_cast<double>(f.r[i]);
      diffs += ch[0][i] != l;
      diffs += ch[1][i] != (c.channels == 1 ? l : r);
    }
    EXPECT_EQ(diffs, 0);
  }
}

TEST(CoreSrecCapture, ZeroIntervalAndUnusableLengthsNeverHang) {
  SrecRig rig;
  auto s = rig.recorder(0, 1, 100);  // every full buffer is written
  Signal<float> x(1000);
  for (int b = 0; b < 3; ++b) {
    x.feed(*s, static_cast<std::size_t>(100 * b), 100, 2);
    s->drain();
  }
  EXPECT_EQ(s->files(), 3);

  struct Case {
    const char* label;
    int32_t seconds, rate;
    int64_t frames;
  } cases[] = {
      {"negative seconds", -3, 48000, 0},
      {"rate 0", 10, 0, 0},
      {"beyond 32 bits is capped", 100000, 48000, CoreSrec::kMaxFrames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SrecRig r2;
    auto t = r2.recorder(0, c.seconds, c.rate);
    EXPECT_EQ(t->frames(), c.frames);
    x.feed(*t, 0, 1000, 2);
    t->drain();
    EXPECT_EQ(t->files(), 0);
  }
}

TEST(CoreSrecCapture, AudioPathAllocatesNothingAndStopEndsCapture) {
  SrecRig rig;
  auto s = rig.recorder(1, 1, 256);
  Signal<float> x(2048);
  {
    AllocGuard g(AllocGuard::Scope::Thread);
    for (int b = 0; b < 8; ++b) {
      if (b == 4) gNow = 2.0;  // one hand-over to the writer inside the guard
      x.feed(*s, static_cast<std::size_t>(64 * b), 64, 2);
    }
    g.disarm();
    EXPECT_EQ(g.count(), 0) << g.report();
  }
  s->drain();
  EXPECT_EQ(s->files(), 1);

  s->stop();
  EXPECT_FALSE(s->running());
  const int64_t at = s->position();
  x.feed(*s, 0, 64, 2);
  EXPECT_EQ(s->position(), at);
}

// readParams: the keys of PARAM.XML under PROGRAM.
struct Params {
  std::vector<double> mix;
  std::string item, version;
};
Params readParams(const CoreSrec& s, int32_t n) {
  Params p;
  CoreXml_ doc;
  CoreXmln* root = doc.rdfil(s.folder() + CoreStrg("PARAM.XML"), false);
  CoreXmln* prog = root ? root->findc(CoreStrg("PROGRAM")) : nullptr;
  if (prog == nullptr) return p;
  for (int32_t k = 1; k <= n; ++k) p.mix.push_back(prog->getdb(CoreStrg("MIX") + CoreStrg(k)));
  p.item = prog->getst(CoreStrg("ITEM")).text();
  p.version = prog->getst(CoreStrg("SYNCVERSION")).text();
  return p;
}

TEST(CoreSrecSync, ParamFileHoldsEveryHostSlotThroughTheMap) {
  struct Case {
    const char* label;
    bool mapped;
    std::vector<double> mix;  // 1 + control / 4
  } cases[] = {
      {"map off: slot k is control k", false, {1.0, 1.25, 1.5}},
      {"map on: targets 7 and 3, default 9", true, {2.75, 1.75, 3.25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SrecRig rig;
    if (c.mapped) {
      rig.map->enable(true);
      rig.map->fwdtab().resize(2);
      rig.map->fwdtab().at(0)->target = 7;
      rig.map->fwdtab().at(1)->target = 3;
      rig.map->fwdtab().at(5)->target = 9;  // the default entry
    }
    auto s = rig.recorder(60, 1, 100, 3);
    s->wrsyn(true);
    const Params p = readParams(*s, 3);
    EXPECT_EQ(p.mix, c.mix);
    EXPECT_EQ(p.item, s->id().text());
    EXPECT_EQ(p.version, "1");
  }
}

TEST(CoreSrecSync, SecondRecorderAdoptsTheIdAndBumpsTheVersionOnce) {
  SrecRig rig;
  auto a = rig.recorder(60, 1, 100, 1);
  a->wrsyn(true);
  // A later millisecond, so that the second recorder makes another id.
  const uint32_t t0 = plat::tickMs();
  ASSERT_TRUE(until([&] { return plat::tickMs() != t0; }));
  auto b = rig.recorder(60, 1, 100, 1);
  ASSERT_NE(std::string(a->id().text()), b->firstid().text());

  b->wrsyn(true);
  EXPECT_STREQ(b->id().text(), a->id().text());
  EXPECT_STREQ(b->version().text(), "2");
  b->wrsyn(true);
  EXPECT_STREQ(b->version().text(), "2");  // once only
  const Params pb = readParams(*b, 1);
  EXPECT_EQ(pb.item, a->id().text());
  EXPECT_EQ(pb.version, "2");
  CoreCidx i1{1, -1};
  EXPECT_STREQ(rig.eng->getbs(430, &i1, -1).text(), "2");

  a->wrsyn(true);  // the first keeps its own id and version
  EXPECT_EQ(readParams(*a, 1).version, "1");
}

TEST(CoreSrecId, DayTickUnderscoreThenProcessThreadAndRandom) {
  SrecRig rig;
  auto s = rig.recorder(60, 1, 100);
  const std::string id = s->id().text();
  ASSERT_GE(id.size(), 18u);
  EXPECT_EQ(id[16], '_');
  for (std::size_t i = 0; i < id.size(); ++i)
    if (i != 16) {
      EXPECT_TRUE(id[i] >= '0' && id[i] <= '9') << id;
    }
  EXPECT_EQ(std::string(s->folder().text()), rig.dir.path() + "/cap" + id + "/");
}

}  // namespace
