// The exported C family as another program drives it: only dlopen and dlsym
// on the built library, a handle from T4_newt4 to T4_delte. (The thread-count
// check reads the arithmetic library the plug-in library shares with us.)
// The DL analysis end to end: a demo library whose data folder holds a DL
// container, driven by rate, blocks, selection and result.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <functional>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/dsp/CoreDlan.h"
#include "kernels/TvArBr01/TvArBr01Fft.h"
#include "tests/dsp/DlRig.h"
#include "tests/support/PlainContainer.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"
#include "tests/support/Until.h"
#include "tests/plugin/SkinEngineDir.h"
#include "tools/demo/DemoLibrary.h"

namespace {

struct Capi;
using Newt4 = void (*)(Capi**, const char*, const char*, int, int64_t, int64_t);
using Delte = void (*)(Capi*);
using Getbb = bool (*)(Capi*, bool*, int, int, int);
using Getbi = int (*)(Capi*, int*, int, int, int);
using Setbi = void (*)(Capi*, int, int, int, int);
using Getbd = double (*)(Capi*, double*, int, int, int);
using Getbh = short (*)(Capi*, short*, int, int, int);
using Getbs = void (*)(Capi*, char*, int, int, int);
using Getbz = int (*)(Capi*, char*, int, int, int, int);
using Setbs = void (*)(Capi*, const char*, int, int, int);
using Setbv = void (*)(Capi*, int, int, int);
using Getbp = void (*)(Capi*, void**);
using Prcss = void (*)(Capi*, double**, double**, int);
using Prc32 = void (*)(Capi*, float**, float**, int);
using Prd64 = void (*)(Capi*, int, double**, double**, int);
using Prd32 = void (*)(Capi*, int, float**, float**, int);

struct Lib {
  void* h = dlopen(TALVON_CORE_LIB, RTLD_NOW | RTLD_LOCAL);
  ~Lib() {
    if (h != nullptr) dlclose(h);
  }
  template <class F>
  F fn(const char* name) const {
    return reinterpret_cast<F>(dlsym(h, name));
  }
  Newt4 newt4 = fn<Newt4>("T4_newt4");
  Delte delte = fn<Delte>("T4_delte");
  Getbb getbb = fn<Getbb>("T4_getbb");
  Getbi getbi = fn<Getbi>("T4_getbi");
  Setbi setbi = fn<Setbi>("T4_setbi");
  Getbd getbd = fn<Getbd>("T4_getbd");
  Getbh getbh = fn<Getbh>("T4_getbh");
  Getbs getbs = fn<Getbs>("T4_getbs");
  Getbz getbz = fn<Getbz>("T4_getbz");
  Setbs setbs = fn<Setbs>("T4_setbs");
  Setbv setbv = fn<Setbv>("T4_setbv");
  Getbp getbp = fn<Getbp>("T4_getbp");
  Prcss prcss = fn<Prcss>("T4_prcss");
  Prc32 prc32 = fn<Prc32>("T4_prc32");
  Prd64 prd64 = fn<Prd64>("T4_prd64");
  Prd32 prd32 = fn<Prd32>("T4_prd32");
};

// Events: what the display reports through the callback, from the
// controller's thread.
struct Events {
  std::mutex m;
  std::vector<int32_t> seen;
  static bool cb(int64_t ctx, int32_t event) {
    auto* e = reinterpret_cast<Events*>(ctx);
    std::lock_guard<std::mutex> g(e->m);
    e->seen.push_back(event);
    return true;
  }
  std::vector<int32_t> now() {
    std::lock_guard<std::mutex> g(m);
    return seen;
  }
  // waitfor: true once `event` was reported (generous deadline).
  bool waitfor(int32_t event) {
    return until([&] {
      const auto v = now();
      return std::find(v.begin(), v.end(), event) != v.end();
    });
  }
};

// The display's events: a posted program read, an ended batch step, a
// finished boot, the display made (an active one: the effect's own
// engine) and the program page shown.
constexpr int32_t kPosted = 0;
constexpr int32_t kBatch = 1;
constexpr int32_t kBooted = 2;
constexpr int32_t kMade = 5;
constexpr int32_t kPage = 6;

// CapiExports: the library loaded, a temporary folder for a demo library
// named "CLIENT", the display's events and the handle under test; a handle
// still held at the end has its effect destroyed and is deleted.
class CapiExports : public ::testing::Test {
 protected:
  Lib lib;
  TempDir dir;
  Events events;
  Capi* h = nullptr;

  void SetUp() override { ASSERT_NE(lib.h, nullptr) << dlerror(); }
  void TearDown() override { drop(); }

  // demo: the demo library "CLIENT" in the folder, with the full skin when
  // asked.
  ::testing::AssertionResult demo(bool fullSkin = false) {
    std::string error;
    if (!DemoLibrary::write(dir.path(), "CLIENT", error)) return ::testing::AssertionFailure() << error;
    if (fullSkin && !useFullSkin(dir.path(), "CLIENT.xml")) return ::testing::AssertionFailure() << "no full skin";
    return ::testing::AssertionSuccess();
  }
  // make: a new handle over `folder` and `name` (null: none) at `rate`,
  // its display heard when `heard`.
  ::testing::AssertionResult make(const char* folder, const char* name, bool heard, int rate = 48000) {
    lib.newt4(&h, folder, name, rate, heard ? reinterpret_cast<int64_t>(&Events::cb) : 0,
              heard ? reinterpret_cast<int64_t>(&events) : 0);
    if (h == nullptr) return ::testing::AssertionFailure() << "no handle";
    return ::testing::AssertionSuccess();
  }
  // client: a handle over the demo library's folder with its effect made.
  ::testing::AssertionResult client(bool heard = false) {
    const std::string folder = dir.path() + "/";
    ::testing::AssertionResult made = make(folder.c_str(), "CLIENT", heard);
    if (!made) return made;
    if (!lib.getbb(h, nullptr, 511, 0, 0)) return ::testing::AssertionFailure() << "no effect";
    return ::testing::AssertionSuccess();
  }
  // drop: the effect destroyed and the handle deleted.
  void drop() {
    if (h == nullptr) return;
    lib.getbb(h, nullptr, 512, 0, 0);
    lib.delte(h);
    h = nullptr;
  }
};

TEST_F(CapiExports, EveryNameIsExportedUndecorated) {
  for (const char* name : {"T4_newt4", "T4_delte", "T4_getbb", "T4_setbb", "T4_getbs", "T4_setbs", "T4_getbi",
                           "T4_setbi", "T4_getbd", "T4_setbd", "T4_getbl", "T4_setbl", "T4_getbh", "T4_setbh",
                           "T4_setbv", "T4_getbp", "T4_prcss", "T4_prc32", "T4_prd64", "T4_prd32", "T4_getbz"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(dlsym(lib.h, name), nullptr);
  }
}

TEST_F(CapiExports, ClientRunsTheWholeOrder) {
  ASSERT_TRUE(make(nullptr, nullptr, true));
  lib.setbi(h, 64, 513, 0, 0);
  lib.setbs(h, "skin.xml", 300, 0, 0);
  bool out = false;
  EXPECT_TRUE(lib.getbb(h, &out, 511, 0, 0));
  EXPECT_TRUE(out);
  EXPECT_FALSE(lib.getbb(h, &out, 511, 0, 0)) << "a second effect is refused";
  EXPECT_FALSE(out);

  // Codes that change nothing, and the null pointer answer.
  lib.setbv(h, 421, 0, 0);
  lib.setbs(h, "ignored", 414, 0, 0);
  void* p = &out;
  lib.getbp(h, &p);
  EXPECT_EQ(p, nullptr);

  // Blocks through the effect, both widths.
  std::vector<double> dl(64, 0.25), dr(64, -0.25);
  double* dio[2] = {dl.data(), dr.data()};
  lib.prcss(h, dio, dio, 64);
  std::vector<float> fl(64, 0.25f), fr(64, -0.25f);
  float* fio[2] = {fl.data(), fr.data()};
  lib.prc32(h, fio, fio, 64);

  // Direct processors: numbered in creation order, an unknown kind holds
  // none, and unbound ones pass their input through.
  struct Made {
    const char* label;
    int type;
  };
  const Made made[] = {{"module", 0}, {"range", 1}, {"follower", 2}, {"unknown", 9}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(made[i].label);
    EXPECT_EQ(lib.getbi(h, nullptr, 564, made[i].type, 0), i);
    EXPECT_FALSE(lib.getbb(h, nullptr, 565, i, 0)) << "created unbound";
  }
  std::vector<double> in(32, 0.5), o1(32, 0.0), o2(32, 0.0);
  double* ip[2] = {in.data(), in.data()};
  double* op[2] = {o1.data(), o2.data()};
  lib.prd64(h, 0, ip, op, 32);
  EXPECT_EQ(o1, in);
  EXPECT_EQ(o2, in);
  std::vector<float> fin(32, 0.5f), f1(32, 0.0f), f2(32, 0.0f);
  float* fip[2] = {fin.data(), fin.data()};
  float* fop[2] = {f1.data(), f2.data()};
  lib.prd32(h, 1, fip, fop, 32);
  EXPECT_EQ(f1, fin);
  // No processor (unknown kind, outside the list): outputs untouched.
  for (int n : {3, 4, -1}) {
    std::fill(o1.begin(), o1.end(), 7.0);
    lib.prd64(h, n, ip, op, 32);
    EXPECT_EQ(o1[0], 7.0) << n;
  }
  // Binding to an instance the engine lacks fails; latency of a module
  // processor without a module is 0; the follower reads 0.
  lib.setbi(h, 99, 565, 0, 0);
  EXPECT_FALSE(lib.getbb(h, nullptr, 565, 0, 0));
  EXPECT_EQ(lib.getbi(h, nullptr, 573, 1, 0), 0);
  EXPECT_EQ(lib.getbd(h, nullptr, 578, 2, 0), 0.0);

  EXPECT_TRUE(lib.getbb(h, nullptr, 512, 0, 0));
  EXPECT_FALSE(lib.getbb(h, nullptr, 512, 0, 0)) << "no effect left to destroy";
  // Without an effect the blocks return at once.
  lib.prcss(h, dio, dio, 64);
}

// The effect holds the display busy, so its controller boots the engine on
// the demo library stage by stage; the display reports itself made (it is
// active: the engine is the effect's own), then the finished boot once.
TEST_F(CapiExports, ClientCallbackHearsTheFinishedBoot) {
  ASSERT_TRUE(demo());
  ASSERT_TRUE(make((dir.path() + "/").c_str(), "CLIENT", true));
  EXPECT_TRUE(events.now().empty()) << "no display before the effect";
  ASSERT_TRUE(lib.getbb(h, nullptr, 511, 0, 0));
  EXPECT_TRUE(events.waitfor(kBooted));
  EXPECT_TRUE(lib.getbb(h, nullptr, 512, 0, 0));
  drop();
  const auto seen = events.now();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), kBooted), 1);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), kMade) << "the display reports itself made first";
  EXPECT_EQ(std::count(seen.begin(), seen.end(), kMade), 1);
  for (int32_t e : seen) EXPECT_TRUE(e == kMade || e == kBooted || e == kPage) << e << ": no load in this order";
}

namespace {

// The engine's current slot and a library program's name by slot.
constexpr int kSlotCode = 67;
constexpr int kNameCode = 167;

std::string slotName(const Lib& lib, Capi* h, int slot) {
  char text[256] = {};
  lib.getbz(h, text, static_cast<int>(sizeof text), kNameCode, slot, 0);
  return text;
}

// played: the left output of the last of 32 blocks of 64 frames of a sine
// through the effect (past the fade of a program change).
std::vector<float> played(const Lib& lib, Capi* h) {
  std::vector<float> l(64), r(64), ol(64), orr(64);
  for (int b = 0; b < 32; ++b) {
    for (size_t i = 0; i < l.size(); ++i) l[i] = r[i] = 0.4f * std::sin(0.05f * static_cast<float>(i));
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    lib.prc32(h, in, out, 64);
  }
  return ol;
}

}  // namespace

// A client's effect boots (the effect holds the editor count raised), then
// shows the program page; a chosen slot text "2 - x" and a program number
// each load that program of the demo library: the display posts the read,
// the batch reports its end, and the engine plays the program named.
TEST_F(CapiExports, ClientBootsShowsTheProgramPageAndLoadsPrograms) {
  ASSERT_TRUE(demo());
  ASSERT_TRUE(make((dir.path() + "/").c_str(), "CLIENT", true));
  lib.setbi(h, 64, 513, 0, 0);
  ASSERT_TRUE(lib.getbb(h, nullptr, 511, 0, 0));
  ASSERT_TRUE(events.waitfor(kBooted));
  ASSERT_TRUE(events.waitfor(kPage)) << "the program page never showed";
  {
    const auto v = events.now();
    EXPECT_LT(std::find(v.begin(), v.end(), kBooted) - v.begin(), std::find(v.begin(), v.end(), kPage) - v.begin())
        << "the page before the boot ended";
  }
  const struct {
    const char* label;
    int slot;
    std::function<void()> load;
  } loads[] = {
      {"slot text 510", 2, [&] { lib.setbs(h, "2 - x", 510, 0, 0); }},
      {"program number 311", 3, [&] { lib.setbi(h, 3, 311, 0, 0); }},
  };
  std::vector<float> before = played(lib, h);
  for (const auto& c : loads) {
    SCOPED_TRACE(c.label);
    ASSERT_NE(lib.getbi(h, nullptr, kSlotCode, 0, 0), c.slot);
    const size_t mark = events.now().size();
    c.load();
    auto after = [&](int32_t e) {
      return until([&] {
        const auto v = events.now();
        return std::find(v.begin() + static_cast<std::ptrdiff_t>(mark), v.end(), e) != v.end();
      });
    };
    ASSERT_TRUE(after(kPosted)) << "no read posted";
    EXPECT_TRUE(after(kBatch)) << "no batch end reported";
    EXPECT_TRUE(until([&] { return lib.getbi(h, nullptr, kSlotCode, 0, 0) == c.slot; }));
    EXPECT_EQ(slotName(lib, h, lib.getbi(h, nullptr, kSlotCode, 0, 0)), DemoLibrary::programs()[c.slot].name);
    // A program installs its kernels in the background: its output may come
    // a few blocks after the slot changed (bounded).
    std::vector<float> now;
    const bool changed = until([&] {
      now = played(lib, h);
      float d = 0.0f;
      for (size_t i = 0; i < now.size(); ++i) d = std::max(d, std::fabs(now[i] - before[i]));
      return d > 1e-3f;
    });
    EXPECT_TRUE(changed) << "the output did not change with the program";
    before = now;
  }
  EXPECT_TRUE(lib.getbb(h, nullptr, 512, 0, 0));
}

TEST_F(CapiExports, SkinTextIsTheMergedSkinDocument) {
  ASSERT_TRUE(demo(true));
  ASSERT_TRUE(client());
  const int size = lib.getbz(h, nullptr, 0, 300, 0, 0);
  std::vector<char> text(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
  lib.getbz(h, text.data(), size, 300, 0, 0);
  const std::string doc(text.data());
  EXPECT_NE(doc.find("<SKIN>"), std::string::npos);
  EXPECT_NE(doc.find("Fixture Sans"), std::string::npos);
  EXPECT_NE(doc.find("\n  "), std::string::npos) << "indented";
}

// Text 517 {store + 1, entry} answers the entry names of the display's
// set-up stores over a real set-up folder (the master configuration's
// ADDONSUBPATH) for the full skin's two add-ons: each store's documents
// ("Addon1*", "Addon2*") merged and sorted by name; a store or an entry that
// is not there answers "".
TEST_F(CapiExports, SetupEntryNamesThroughTheFamily) {
  ASSERT_TRUE(demo(true));
  std::string cfg = TempDir::read(dir / "CLIENT.xml");
  const std::size_t end = cfg.find("</MASTER>");
  ASSERT_NE(end, std::string::npos);
  cfg.insert(end, "<ADDONSUBPATH>Addons/</ADDONSUBPATH>");
  dir.put("CLIENT.xml", cfg);
  dir.put("Addons/Addon1.xml", "<SETUP><A><FILENAME>Warm</FILENAME></A><B><FILENAME>Bright</FILENAME></B></SETUP>");
  dir.put("Addons/Addon1_more.xml", "<SETUP><A><FILENAME>Airy</FILENAME></A></SETUP>");
  dir.put("Addons/Addon2.xml", "<SETUP><A><FILENAME>Box</FILENAME></A></SETUP>");
  ASSERT_TRUE(client());
  struct Row {
    const char* label;
    int store, entry;
    const char* want;
  };
  const Row rows[] = {{"first store, first entry", 1, 0, "Airy"}, {"first store, second entry", 1, 1, "Bright"},
                      {"first store, last entry", 1, 2, "Warm"},   {"second store", 2, 0, "Box"},
                      {"past the last entry", 1, 3, ""},           {"store 0 is none", 0, 0, ""},
                      {"no third store", 3, 0, ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    char text[64];
    std::memset(text, '#', sizeof text);
    lib.getbz(h, text, static_cast<int>(sizeof text), 517, r.store, r.entry);
    EXPECT_STREQ(text, r.want);
  }
}

TEST_F(CapiExports, NewHandleRunsTheArithmeticLibraryOnOneThread) {
  ASSERT_EQ(astnt(3), TVARBR01_OK);
  ASSERT_TRUE(make(nullptr, nullptr, false));
  int32_t threads = 0;
  ASSERT_EQ(agtnt(&threads), TVARBR01_OK);
  EXPECT_EQ(threads, 1);
}

TEST_F(CapiExports, DeleteWithoutDestroyingTheEffectFirstIsClean) {
  ASSERT_TRUE(make("", "", true, 44100));
  ASSERT_TRUE(lib.getbb(h, nullptr, 511, 0, 0));
  lib.getbi(h, nullptr, 564, 0, 0);
  // The effect and its controller go with the handle (a leak or a late
  // callback into `events` shows under AddressSanitizer).
  lib.delte(h);
  h = nullptr;
}

TEST_F(CapiExports, CallsWithoutWhatTheyNeedAnswerZero) {
  ASSERT_TRUE(make("f", "b", false));
  struct Case {
    const char* label;
    Capi* handle;
  };
  for (const Case& c : {Case{"null handle", nullptr}, Case{"handle without effect", h}}) {
    SCOPED_TRACE(c.label);
    int iv = 5;
    short hv = 5;
    double dv = 5.0;
    EXPECT_EQ(lib.getbi(c.handle, &iv, 591, 0, 0), 0);
    EXPECT_EQ(iv, 0);
    EXPECT_EQ(lib.getbi(c.handle, nullptr, 564, 0, 0), 0);
    EXPECT_EQ(lib.getbh(c.handle, &hv, 303, 1, 0), 0);
    EXPECT_EQ(hv, 0);
    EXPECT_EQ(lib.getbd(c.handle, &dv, 578, 0, 0), 0.0);
    EXPECT_FALSE(lib.getbb(c.handle, nullptr, 512, 0, 0));
    lib.setbi(c.handle, 3, 592, 0, 0);
    lib.setbv(c.handle, 422, 0, 0);
    char text[8] = "xxxxxxx";
    lib.getbs(c.handle, text, 517, 1, 0);
    EXPECT_STREQ(text, "");
    std::vector<float> f(8, 1.0f);
    float* io[2] = {f.data(), f.data()};
    lib.prd32(c.handle, 0, io, io, 8);
    lib.prc32(c.handle, io, io, 8);
    EXPECT_EQ(f[0], 1.0f);
  }
  lib.delte(nullptr);
}

TEST_F(CapiExports, SizedTextAnswersTheFullLength) {
  ASSERT_TRUE(make(nullptr, nullptr, false));
  ASSERT_TRUE(lib.getbb(h, nullptr, 511, 0, 0));
  std::vector<char> big(1 << 20, 'x');
  lib.getbs(h, big.data(), 300, 0, 0);
  const std::string full(big.data());
  struct Case {
    const char* label;
    int size;
  };
  for (const Case& c : {Case{"no room", 0}, Case{"one byte", 1}, Case{"short", 4}, Case{"exact", int(full.size()) + 1},
                        Case{"roomy", int(full.size()) + 40}}) {
    SCOPED_TRACE(c.label);
    std::vector<char> buf(static_cast<std::size_t>(c.size) + 1, '#');
    EXPECT_EQ(lib.getbz(h, buf.data(), c.size, 300, 0, 0), int(full.size()) + 1);
    EXPECT_EQ(buf[static_cast<std::size_t>(c.size)], '#') << "nothing past the size";
    if (c.size > 0) {
      const std::size_t kept = std::min<std::size_t>(full.size(), static_cast<std::size_t>(c.size) - 1);
      EXPECT_EQ(std::string(buf.data()), full.substr(0, kept));
    }
  }
  EXPECT_EQ(lib.getbz(h, nullptr, 0, 300, 0, 0), int(full.size()) + 1) << "null buffer: the size only";
}

TEST_F(CapiExports, BlockCallsAllocateNothingAfterWarmUp) {
  ASSERT_TRUE(make(nullptr, nullptr, false));
  lib.setbi(h, 64, 513, 0, 0);
  ASSERT_TRUE(lib.getbb(h, nullptr, 511, 0, 0));
  const int module = lib.getbi(h, nullptr, 564, 0, 0);
  const int range = lib.getbi(h, nullptr, 564, 1, 0);
  std::vector<double> dl(64, 0.1), dr(64, 0.2);
  std::vector<float> fl(64, 0.1f), fr(64, 0.2f);
  double* d[2] = {dl.data(), dr.data()};
  float* f[2] = {fl.data(), fr.data()};
  auto run = [&] {
    lib.prcss(h, d, d, 64);
    lib.prc32(h, f, f, 64);
    lib.prd64(h, module, d, d, 64);
    lib.prd32(h, range, f, f, 64);
  };
  for (int i = 0; i < 8; ++i) run();
  AllocGuard guard;
  for (int i = 0; i < 8; ++i) run();
  guard.disarm();
  EXPECT_EQ(guard.count(), 0) << guard.report();
}

}  // namespace

namespace {

// mixpreset: the suggested program the engine answers.
std::string mixpreset(const Lib& lib, Capi* h) {
  std::vector<char> buf(1 << 16);
  lib.getbz(h, buf.data(), static_cast<int>(buf.size()), 427, 0, 0);
  return buf.data();
}

// dlblocks: 64-frame float blocks of one capture cycle (four segments of
// 10 ms at 48 kHz) whose second segment is loud.
std::vector<std::vector<float>> dlblocks() {
  std::vector<float> sig(4 * 480);
  for (size_t i = 0; i < sig.size(); ++i)
    sig[i] = static_cast<float>((i >= 480 && i < 960 ? 0.8 : 0.01) * std::sin(0.3 * static_cast<double>(i)));
  std::vector<std::vector<float>> out;
  for (size_t at = 0; at < sig.size(); at += 64) out.emplace_back(sig.begin() + at, sig.begin() + at + 64);
  return out;
}

}  // namespace

TEST_F(CapiExports, DlAnalysisEndToEnd) {
  ASSERT_TRUE(demo());
  // The configuration names the container in the data folder, the
  // threshold and the cycle.
  std::string cfg = TempDir::read(dir / "CLIENT.xml");
  cfg.replace(cfg.find("</MASTER>"), 9,
              "<DLPRESETSUBPATH>data/DL.BIN</DLPRESETSUBPATH><DLTHRESHOLD>-6</DLTHRESHOLD>"
              "<DLWINDOW>40000</DLWINDOW></MASTER>");
  dir.put("CLIENT.xml", cfg);
  const std::string container = plaincntr(dlrig::entries(dlrig::romxml(dlrig::keys()),
                                                              dlrig::fileText(TV_DLMODEL_PATH)));
  dir.put("data/DL.BIN", container);
  // A copy outside both the data and the configuration's folder.
  TempDir elsewhere;
  elsewhere.put("DL.BIN", container);
  const std::string outside = "../" + std::filesystem::path(elsewhere.path()).filename().string() + "/DL.BIN";
  const std::string log = dir / "module.log";
  setenv("TV_DLMODEL_LOG", log.c_str(), 1);
  const auto blocks = dlblocks();
  auto feed = [&](int cycles) {
    std::vector<float> out(64);
    for (int c = 0; c < cycles; ++c)
      for (const auto& b : blocks) {
        std::vector<float> in = b;
        float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {out.data(), out.data()};
        lib.prc32(h, ins, outs, 64);
      }
  };

  // The expected document: the same analysis on the same signal here.
  std::string expected;
  {
    CoreHndl<CoreDlan> a(new CoreDlan(CoreStrg((dir / "data/DL.BIN").c_str()), -6.0, 40000,
                                      CoreHndl<CorePool>(new CorePool()), CoreHndl<CoreModh>(new CoreModh()),
                                      {dir / "data"}));
    ASSERT_TRUE(a->enabled());
    a->setsr(48000);
    for (const auto& b : blocks) {
      const void* in[1] = {b.data()};
      a->feed_(in, 64, false, 1);
    }
    ASSERT_TRUE(a->selct(CoreStrg("Room")));
    expected = a->rsult().text();
    ASSERT_NE(expected, "");
  }
  const size_t before = TempDir::read(log).size();

  ASSERT_TRUE(client());
  lib.setbi(h, 48000, 78, 0, 0);
  feed(1);
  lib.setbs(h, "Room", 427, 0, 0);
  EXPECT_EQ(mixpreset(lib, h), expected);
  {
    // The analysis's feed allocates nothing in the block.
    std::vector<float> in(blocks[0]), out(64);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    EXPECT_NO_ALLOC(lib.prc32(h, ins, outs, 64));
  }
  // An unknown program gives nothing.
  lib.setbs(h, "Cellar", 427, 0, 0);
  EXPECT_EQ(mixpreset(lib, h), "");
  // After a rate change, nothing until a segment is published.
  lib.setbs(h, "Room", 427, 0, 0);
  lib.setbi(h, 44100, 78, 0, 0);
  EXPECT_EQ(mixpreset(lib, h), "");
  feed(2);
  EXPECT_NE(mixpreset(lib, h), "");
  drop();
  // Every module instance made was deleted once at teardown.
  const std::string calls = TempDir::read(log).substr(before);
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = calls.find(what); at != std::string::npos; at = calls.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_GE(count("newi4"), 1u);
  EXPECT_EQ(count("newi4"), count("deli4"));

  // The container outside every trusted folder never runs its module.
  cfg.replace(cfg.find("data/DL.BIN"), 11, outside);
  dir.put("CLIENT.xml", cfg);
  const size_t mark = TempDir::read(log).size();
  ASSERT_TRUE(client());
  lib.setbi(h, 48000, 78, 0, 0);
  feed(1);
  lib.setbs(h, "Room", 427, 0, 0);
  EXPECT_EQ(mixpreset(lib, h), "");
  drop();
  EXPECT_EQ(TempDir::read(log).size(), mark);
  unsetenv("TV_DLMODEL_LOG");
}
