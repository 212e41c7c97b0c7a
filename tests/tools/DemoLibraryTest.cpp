// The demo library as the engine reads it: the master configuration through
// the instance's configuration reader, the bank through the program library,
// every program through the program loader, and the kernels and signals
// through the tools' WAV reader; its skin through the skin model.
#include <gtest/gtest.h>
#include <cairo.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>

#include "engine/core/CoreMidi.h"
#include "engine/core/PrcsConfig.h"
#include "engine/core/PrcsRouting.h"
#include "engine/core/PrcsSizes.h"
#include "engine/documents/CorePtcl.h"
#include "engine/documents/CoreXml_.h"
#include "engine/library/CorePlib.h"
#include "engine/program/CoreProg.h"
#include "engine/panel/CoreTxta.h"
#include "engine/runtime/CoreLock.h"
#include "engine/skin/CoreSkin.h"
#include "tests/support/TempDir.h"
#include "tools/demo/DemoLibrary.h"
#include "tools/demo/DemoSkin.h"
#include "tools/wavfile/WavFile.h"

namespace {

// Each test builds its own Demo, which writes a whole library into a fresh temporary folder. The
// order of the members matters: data is made from dir.path(), so dir must be declared, and
// therefore built, first. The folder is deleted with the object, so the Demo has to stay in scope
// for as long as a test opens files below it.
struct Demo {
  TempDir dir;
  std::string data = dir.path() + "/data/";
  Demo() {
    std::string error;
    // EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor. A failed write therefore marks the test as failed, but its body still runs.
    EXPECT_TRUE(DemoLibrary::write(dir.path(), "talvoncore", error)) << error;
  }
};

}  // namespace

TEST(DemoLibrary, TheConfigurationBesideTheEngineNamesTheDataAndTheKernelOffset) {
  Demo d;
  PrcsConfig cfg;
  CorePtcl patches;
  CoreMidi midi;
  PrcsRouting routing;
  PrcsArgs a;
  // TempDir::path() has no trailing separator, so it is added here.
  a.folder = CoreStrg((d.dir.path() + "/").c_str());
  a.name = CoreStrg("talvoncore");  // the engine library's base name
  a.rate = 48000;
  cfg.rdcfg(a, patches, midi, routing);
  ASSERT_EQ(cfg.cfgRead, 1) << "no configuration read from " << cfg.path.text();
  EXPECT_STREQ(cfg.DATAPATH.text(), d.data.c_str());
  EXPECT_STREQ(cfg.SETUPROMNAME.text(), "DemoBank.xml");
  EXPECT_STREQ(cfg.PROGRAMSUBPATH.text(), "Programs/");
  EXPECT_STREQ(cfg.PRESETSUBPATH.text(), "./") << "the data folder is also the preset library hosts list";
  EXPECT_TRUE(cfg.has(PrcsKeyId::FORCEOFFSET)) << "an offset written 0 would read as absent";
  // The checks above see the values as rdcfg left them; those below see them after dflts.
  cfg.dflts();
  EXPECT_EQ(cfg.EXTPRESETDISABLE, 0) << "absent, it counts as set and a host sees one program only";
  PrcsSizes sz;
  szblk(cfg, sz);
  szlat(cfg, sz, 48000);
  // 48000 samples a second times 0.001 s gives 48 samples.
  EXPECT_EQ(sz.offset, 48) << "the kernels' 1 ms sync offset at 48 kHz";
  EXPECT_EQ(sz.delay, 1024);
  // The delay of 1024 is checked on its own and is no term of this sum.
  EXPECT_EQ(sz.compensation, sz.ahead + sz.procLatency + sz.offset) << "the whole latency is reported";
}

TEST(DemoLibrary, TheBankFillsOneSlotPerProgramInOrder) {
  Demo d;
  // The data folder read as the program library and, through PRESETSUBPATH
  // "./", as the preset library.
  for (const std::string& folder : {d.data, d.data + "./"}) {
    // The pool and the library are made anew for each folder, so the second pass cannot pass on
    // what the first one loaded. Both strings name the same directory, the second with "./" after
    // the final slash.
    PlibArgs a;
    a.pool = CoreHndl<CorePool>(new CorePool());
    a.datadir = CoreStrg(folder.c_str());
    a.setupsub = CoreStrg("Setup/");
    a.progsub = CoreStrg("Programs/");
    a.vecsub = CoreStrg("Vectors/");
    CorePlib lib(a);
    ASSERT_TRUE(lib.ldbnk(CoreStrg("DemoBank.xml"), 0, 1, 48, 0, 0, 1, CoreStrg("0"))) << folder;
    const auto& programs = DemoLibrary::programs();
    ASSERT_EQ(lib.filled(), static_cast<int32_t>(programs.size())) << folder;
    ASSERT_EQ(lib.inrow(), static_cast<int32_t>(programs.size())) << folder;
    // Held to the end of this folder's pass, so that the entries slot points to are read under the
    // library's lock.
    CoreLock hold(lib.lock());
    for (size_t i = 0; i < programs.size(); ++i) {
      const CorePent* p = lib.slot(static_cast<int32_t>(i));
      ASSERT_NE(p, nullptr);
      EXPECT_STREQ(p->name.text(), programs[i].name.c_str()) << folder << " slot " << i;
    }
  }
}

TEST(DemoLibrary, EveryProgramLoadsWithTheEnginesReader) {
  Demo d;
  // One row per program, holding what its loaded form must show. A null external means that the
  // row expects nothing of that slot, and the loop below then skips it.
  const struct {
    const char* name;
    int kernelElements;  // H elements holding kernels
    bool gainpad;
    const char* externals[2];
    bool lfo;
  } cases[] = {
      {"Impulse", 1, false, {nullptr, nullptr}, false},
      {"Room", 1, false, {nullptr, nullptr}, false},
      {"Dynamics", 0, true, {"jetcomp", "basicclipper"}, false},
      {"Tremolo", 0, true, {nullptr, nullptr}, true},
  };
  // The rows find their programs by name, so this count is what makes a newly added program fail
  // until it gets a row.
  ASSERT_EQ(std::size(cases), DemoLibrary::programs().size());
  for (const auto& c : cases) {
    // Pool, file system and program are new for each row, so no program sees state left by the one
    // before. The file system, the bus slots and the arguments share the one pool.
    CoreHndl<CorePool> pool(new CorePool());
    CoreHndl<CoreFsys> fsys(new CoreFsys(pool));
    fsys->setdr(CoreStrg(d.data.c_str()));
    ProgArgs a;
    a.pool = pool;
    a.fsys = fsys;
    a.vecdir = CoreStrg("Vectors/");
    a.datadir = CoreStrg(d.data.c_str());
    a.cfgdir = CoreStrg((d.dir.path() + "/").c_str());
    a.ctlshare = CoreHndl<BlinkWave>(new BlinkWave());
    a.busslots = CoreHndl<CoreBusx>(new CoreBusx(8, pool));
    a.modbind = CoreHndl<CoreModh>(new CoreModh());
    CoreProg prog(a);
    // The rate and the block size are set before the load, and the same 48000 and 64 go to prepr
    // further down.
    prog.srate(48000);
    prog.setfsys(fsys);
    prog.minblockdim = 64;
    CoreXml_ doc;
    // TempDir::read answers the text "<missing>" for an absent file instead of failing, so a
    // program that was not written shows up only from the parse on.
    const std::string text = TempDir::read(d.dir / ("data/Programs/" + std::string(c.name) + ".xml"));
    const CoreXmln* root = doc.parse(CoreStrg(text.c_str()));
    ASSERT_NE(root, nullptr) << c.name;
    bool ok = false;
    // An exception is turned into a plain false, so that the assertion below can name the program
    // that failed.
    try {
      ok = prog.load_(root, false, false, false, false, 0, 0);
    } catch (...) {
      ok = false;
    }
    ASSERT_TRUE(ok) << c.name;
    EXPECT_STREQ(prog.name.text(), c.name);
    EXPECT_EQ(prog.hloaded, c.kernelElements) << c.name;
    if (c.kernelElements > 0) {
      // Only the first element is looked into; hloaded has already settled how many hold kernels.
      const CoreElem& e = *prog.elems.at(0);
      EXPECT_TRUE(e.tree.valid()) << c.name;
      EXPECT_GT(e.maxirlen, 0) << c.name << ": no kernel stored";
    }
    EXPECT_EQ(prog.hasgainpad != 0, c.gainpad) << c.name;
    for (int x = 0; x < 2; ++x) {
      // The slot is dereferenced before the row is consulted, so both slots must hold an object
      // even for a program that names no processor.
      CoreMins& ins = *prog.externals[x];
      if (c.externals[x] == nullptr) continue;
      EXPECT_TRUE(ins.loaded()) << c.name << " external " << x + 1;
      EXPECT_STREQ(ins.procname().text(), c.externals[x]) << c.name;
      // Preparation reads the processor's documents and makes its engines.
      ins.prepr(48000, 64, fsys, 1);
      EXPECT_TRUE(ins.prepared()) << c.name << " external " << x + 1 << " refused its set-up";
      // The compressor's settings come from its document, found below the
      // vector folder; without it every setting would read absent.
      if (std::string(c.externals[x]) == "jetcomp") {
        EXPECT_NE(std::string(ins.doctx(0).text()).find("THRESHOLD"), std::string::npos) << c.name;
      }
    }
    if (c.lfo) {
      // Equal limits leave the rate no range to move in: it is 2.0 at either end. The comparison
      // can be exact because 2.0 has an exact binary form.
      EXPECT_EQ(prog.getlfo(0)->minrate, 2.0) << c.name << ": LFO1 read";
      EXPECT_EQ(prog.getlfo(0)->maxrate, 2.0) << c.name << ": LFO1 read";
    }
  }
}

TEST(DemoLibrary, KernelsAndSignalsAreWhatTheChecksAssume) {
  Demo d;
  // Lengths are in frames, so 3 * kRate is three seconds at the library's own rate.
  const struct {
    const char* label;
    std::string file;
    int32_t channels;
    int32_t frames;
  } files[] = {
      {"impulse kernel", "data/Vectors/Impulse.wav", 2, 384},
      {"room kernel", "data/Vectors/Room.wav", 2, 57600},
      {"test signal", "signal.wav", 2, 3 * DemoLibrary::kRate},
      {"unit impulse", "impulse.wav", 2, DemoLibrary::kRate},
  };
  for (const auto& f : files) {
    WavFile w;
    std::string error;
    ASSERT_TRUE(w.read(d.dir / f.file, error)) << f.label << ": " << error;
    EXPECT_EQ(w.rate, DemoLibrary::kRate) << f.label;
    ASSERT_EQ(static_cast<int32_t>(w.channels.size()), f.channels) << f.label;
    EXPECT_EQ(w.frames(), f.frames) << f.label;
    // The peak is taken over all channels together, which the kernel check below relies on.
    double peak = 0.0;
    for (const auto& ch : w.channels)
      for (double x : ch) peak = std::max(peak, std::fabs(x));
    EXPECT_LE(peak, 1.0) << f.label;
    // A kernel's largest sample is its first, so alignment leaves it in place;
    // its louder channel has unit energy, so no render of the test signal
    // passes full scale.
    if (f.file.find("Vectors") != std::string::npos) {
      // Since peak spans both channels, this also demands that they start with the same magnitude,
      // though the signs may differ. Exact comparison works because both sides are the same stored
      // samples, with no arithmetic between.
      for (const auto& ch : w.channels) EXPECT_EQ(std::fabs(ch[0]), peak) << f.label;
      double most = 0.0;
      for (const auto& ch : w.channels) {
        // Energy is the sum of squares: samples 0.6 and -0.8 give 0.36 + 0.64 = 1. Only the larger
        // of the channel sums has to reach 1, so the other may lie below it.
        double e = 0.0;
        for (double x : ch) e += x * x;
        most = std::max(most, e);
      }
      EXPECT_NEAR(most, 1.0, 1e-5) << f.label;
    }
  }
  WavFile impulse;
  std::string error;
  ASSERT_TRUE(impulse.read(d.dir / "impulse.wav", error));
  EXPECT_EQ(impulse.channels[0][DemoLibrary::kImpulseAt], 1.0);
  WavFile kernel;
  ASSERT_TRUE(kernel.read(d.dir / "data/Vectors/Impulse.wav", error));
  const std::vector<double> k = DemoLibrary::impulseKernel();
  // The second channel is compared over the length of k. The tolerance admits rounding to single
  // precision, at most about 3e-8 for magnitudes up to 1, but not rounding to 16 bits, which can
  // be off by about 1.5e-5.
  for (size_t i = 0; i < k.size(); ++i) EXPECT_NEAR(kernel.channels[1][i], k[i], 1e-7) << i;
}

namespace {

// PNG size of a skin file, or (0, 0) when it does not read as a PNG.
std::pair<int, int> pngsize(const std::string& path) {
  // On failure cairo returns a surface in an error state, not null, so the status is asked first
  // and the surface is destroyed on either path.
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  std::pair<int, int> out{0, 0};
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS)
    out = {cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
  cairo_surface_destroy(s);
  return out;
}

// Fills cfg from the configuration in folder, which comes without a trailing separator. The other
// objects rdcfg needs are dropped on return. Success is not checked here: callers assert cfgRead
// before they use any value.
void readcfg(const std::string& folder, PrcsConfig& cfg) {
  CorePtcl patches;
  CoreMidi midi;
  PrcsRouting routing;
  PrcsArgs a;
  a.folder = CoreStrg((folder + "/").c_str());
  a.name = CoreStrg("talvoncore");
  a.rate = 48000;
  cfg.rdcfg(a, patches, midi, routing);
}

}  // namespace

TEST(DemoLibrary, TheConfigurationNamesTheSkinTheModelReadsAsAnEffectPanel) {
  Demo d;
  PrcsConfig cfg;
  readcfg(d.dir.path(), cfg);
  ASSERT_EQ(cfg.cfgRead, 1);
  EXPECT_STREQ(cfg.SKINSUBPATH.text(), "Skins/");
  EXPECT_STREQ(cfg.SKINNAME.text(), DemoLibrary::kSkin);
  const std::string folder = d.data + "Skins/" + DemoLibrary::kSkin;

  SkinArgs a;
  a.path = CoreStrg(folder.c_str());
  CoreSkin skin(std::move(a));
  const CoreSkgl& g = skin.global();
  EXPECT_EQ(skin.elements(), 1) << "one display font";
  EXPECT_EQ(g.displayon, 1) << "the display panel";
  EXPECT_EQ(g.overflowon, 1) << "the overload lamp";
  EXPECT_STREQ(g.background.text(), "panel.png");
  const std::shared_ptr<const CoreSkly> l = skin.layout();
  ASSERT_TRUE(l);
  // Knobs on the programs' controls: MIX1 (slot 0), GAININ and GAINOUT.
  for (int32_t j = 0; j < CoreSkly::kSliders; ++j) {
    // Every other slider must be off, so a control added to the skin fails here until its index is
    // listed.
    const bool knob = j == 0 || j == 8 || j == 9;
    EXPECT_EQ(l->sliders.at(j)->on, knob ? 1 : 0) << "slider " << j;
    if (knob) {
      EXPECT_EQ(l->sliders.at(j)->knob, 1) << "slider " << j;
    }
  }
  // Just the first two meters are on, and only those have their LEDs counted.
  for (int32_t m = 0; m < CoreSkly::kMeters; ++m) {
    EXPECT_EQ(l->meters.at(m)->on, m < 2 ? 1 : 0) << "meter " << m;
    if (m < 2) {
      EXPECT_EQ(static_cast<int>(l->meters.at(m)->leds.count()), demoskin::kMeterLeds) << "meter " << m;
    }
  }

  // Every bitmap reads, at the sizes the document assumes.
  const struct {
    // Strip heights are cell height times cell count. The knob has kKnobFrames frames of 56 by 56,
    // one above the other. A font has a cell for each code from 0 to highest(), hence the + 1: a
    // highest code of 127 would need 12 * 128 = 1536 rows. The double font doubles both cell
    // sides, to 12 by 24.
    const char* file;
    int w;
    int h;
  } images[] = {
      {"panel.png", demoskin::kWidth, demoskin::kHeight},
      {"knob.png", 56, 56 * demoskin::kKnobFrames},
      {"font.png", 6, 12 * (CoreTxta(CoreTxta::kBody).highest() + 1)},
      {"font_neg.png", 6, 12 * (CoreTxta(CoreTxta::kTitle).highest() + 1)},
      {"font_2x.png", 12, 24 * (CoreTxta(CoreTxta::kDouble).highest() + 1)},
      {"led_green.png", 14, 24}, {"led_amber.png", 14, 24}, {"led_red.png", 14, 24},
      {"lamp_on.png", 12, 12}, {"lamp_off.png", 12, 12}, {"lamp_active_on.png", 12, 12},
      {"lamp_active_off.png", 12, 12}, {"bypass.png", 64, 44}, {"screw.png", 12, 12},
  };
  for (const auto& im : images) {
    // An unreadable picture comes back as (0, 0) and fails both checks under its own file name.
    const auto size = pngsize(folder + "/" + im.file);
    EXPECT_EQ(size.first, im.w) << im.file;
    EXPECT_EQ(size.second, im.h) << im.file;
  }
}

TEST(DemoLibrary, WithoutTheSkinTheConfigurationNamesNone) {
  // A bare TempDir, because Demo writes the library with the default options, and those include
  // the skin.
  TempDir dir;
  std::string error;
  DemoLibrary::Options o;
  o.skin = false;
  ASSERT_TRUE(DemoLibrary::write(dir.path(), "talvoncore", error, o)) << error;
  PrcsConfig cfg;
  readcfg(dir.path(), cfg);
  ASSERT_EQ(cfg.cfgRead, 1);
  EXPECT_EQ(cfg.SKINNAME.size(), 0);
  // The test is on the parent folder, so even an empty Skins folder would fail.
  EXPECT_FALSE(std::filesystem::exists(dir / "data/Skins"));
}
