// Int settings of an engine instance: the case table of the int switch pair,
// MIDI event input with its channel and boot filters, key-index items, the
// worker-mode decision and the flag-array get.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "tests/core/AudioRig.h"
#include "tests/core/LatencyModule.h"
#include "tests/core/LoadRig.h"
#include "tests/core/PrcsRig.h"
#include "tests/core/UnitElems.h"
#include "tests/runtime/LogCapture.h"
#include "tests/core/PrcsHooks.h"

using namespace prcscode::int_;

namespace {

bool loggedPrcsInt(const LogCapture& log, const std::string& text) {
  for (const std::string& l : log.raw())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// A key index that records the items it is given.
class RecKidx : public KidxFace {
 public:
  std::vector<std::vector<int32_t>> items;
  bool setit(int32_t v, int32_t w, int32_t l) override {
    items.push_back({v, w, l});
    return v < 1000;
  }
  void rebld() override {}
  int64_t subst(int64_t sum, int32_t) override { return sum; }
  bool membr(int64_t, int32_t) override { return false; }
  bool built() override { return !items.empty(); }
};

// A library whose slots carry three category levels; it lists, filters and
// steps its filter like a library's category browser and records the slot
// searches it is asked.
class CatLib : public FakeLib {
 public:
  CatLib(std::shared_ptr<LibCalls> log, std::vector<std::vector<std::string>> slots)
      : FakeLib(std::move(log), 9), slots_(std::move(slots)) {}
  void catls(CoreVect<CoreStrg>& out, const CoreStrg* filter, int32_t n) override {
    std::vector<std::string> vals;
    for (const auto& s : slots_) {
      bool match = true;
      for (int32_t k = 0; k < n; ++k) match = match && s[static_cast<std::size_t>(k)] == filter[k].text();
      const std::string& v = s[static_cast<std::size_t>(n)];
      if (match && !v.empty() && std::find(vals.begin(), vals.end(), v) == vals.end()) vals.push_back(v);
    }
    out.resize(static_cast<uint32_t>(vals.size()));
    for (uint32_t i = 0; i < vals.size(); ++i) *out.at(i) = CoreStrg(vals[i].c_str());
  }
  int32_t fdept() override { return depth; }
  void setfd(int32_t d) override { depth = d < 0 ? 0 : (d > 2 ? 2 : d); }
  CoreStrg fltxt(int32_t level) override { return CoreStrg(filter[static_cast<std::size_t>(level)].c_str()); }
  int32_t trcnt() override { return children; }
  int32_t setsl(int32_t start, int16_t step, const CoreStrg* f, int32_t n) override {
    asked = std::to_string(start) + " " + std::to_string(step) + " " + std::to_string(n);
    for (int32_t k = 0; k < n && f != nullptr; ++k) asked += " " + std::string(f[k].text());
    return 42;
  }
  int32_t fndlk(CoreStrg name, bool) override { return std::string(name.text()) == "Warm" ? 3 : -1; }
  int32_t depth = 0;
  std::string filter[3] = {"A", "B", ""};
  int32_t children = 0;
  std::string asked;

 private:
  std::vector<std::vector<std::string>> slots_;
};

// withlib: an instance of `rig` whose program library (the first library
// the instance makes) is `lib`, and whose memory-preset library, when
// `presets` is given, is that one (the configuration's preset folder asks
// for it); any further library is the rig's.
std::unique_ptr<CorePrcs> withlib(PrcsRig& rig, PlibFace* lib, PlibFace* presets = nullptr) {
  PrcsMake m = rig.make();
  std::vector<CoreHndl<PlibFace>> given{CoreHndl<PlibFace>(lib)};
  if (presets != nullptr) given.emplace_back(presets);
  auto rest = m.plib;
  m.plib = [given, rest](const PlibArgs& a) mutable {
    if (given.empty()) return rest(a);
    CoreHndl<PlibFace> made = given.front();
    given.erase(given.begin());
    return made;
  };
  const std::string keys = presets != nullptr ? "<PRESETSUBPATH>presets/</PRESETSUBPATH>" : "";
  return std::make_unique<CorePrcs>(rig.init(1, rig.master(keys)), m);
}

// Control-change word, lowest byte first: channel, status, controller, value.
int word(int chan, int status, int ctrl, int value) { return chan | status << 8 | ctrl << 16 | value << 24; }

}  // namespace

struct IntRow {
  const char* label;
  bool booted;
  std::function<void(CorePrcs&)> setup;  // sets and field changes before the get
  int32_t code;
  bool indexed;
  CoreCidx ix;
  int want;
};

TEST(PrcsInt, CaseTable) {
  const IntRow rows[] = {
      {"rate set and read", true, [](CorePrcs& p) { p.setbi(kRate, 44100, nullptr); }, kRate, false, {}, 44100},
      {"slot", true, [](CorePrcs& p) { p.setbi(kSlot, 5, nullptr); }, kSlot, false, {}, 5},
      // The boot selects program 0: no selection yet is a boot not run yet.
      {"slot before any selection", false, nullptr, kSlot, false, {}, -1},
      {"work buffer", true, nullptr, kWorkBuffer, false, {}, 4096},
      {"host block while booting", false, [](CorePrcs& p) { p.setbi(kHostBlock, 256, nullptr); }, kHostBlock,
       false, {}, 256},
      {"boot state while booting", false, [](CorePrcs& p) { p.setbi(kBootState, 7, nullptr); }, kBootState, false,
       {}, -2},
      {"boot state booted", true, [](CorePrcs& p) { p.setbi(kBootState, 7, nullptr); }, kBootState, false, {}, 7},
      {"host buffer 0 without a size: base block", true,
       [](CorePrcs& p) {
         PrcsHooks::hostdim(p, 0);
         p.setbi(kHostBuffer, 0, nullptr);
       },
       kHostBuffer, false, {}, -3},
      {"host buffer while booting unchanged", false, [](CorePrcs& p) { p.setbi(kHostBuffer, 77, nullptr); },
       kHostBuffer, false, {}, 1024},
      {"host buffer set", true, [](CorePrcs& p) { p.setbi(kHostBuffer, 77, nullptr); }, kHostBuffer, false, {}, 77},
      // 90.5 ms of work over 4800 frames (100 ms at 48 kHz): 90 percent.
      {"measurement scaled", true, [](CorePrcs& p) { loadvalue(p, 1, 90.5, 4800); }, kMeasure, true, {1, 0}, 90},
      {"measurement low 16 bits", true, [](CorePrcs& p) { PrcsHooks::measure(p, 0, 0.02); }, kMeasure, true, {0, 0},
       static_cast<int16_t>(96000)},
      {"measurement null index", true, [](CorePrcs& p) { loadvalue(p, 0, 90.5, 4800); }, kMeasure, false, {}, 0},
      {"measurement index 2", true, nullptr, kMeasure, true, {2, 0}, 0},
      {"measurement index -1", true, nullptr, kMeasure, true, {-1, 0}, 0},
      {"value 589", true, [](CorePrcs& p) { p.setbi(kArmedExtra, 12, nullptr); }, kArmedExtra, false, {}, 12},
      {"gui refresh without the program flag", true, nullptr, kGuiRefresh, false, {}, -1},
      {"selected MIDI slot's controller", true, [](CorePrcs& p) { p.setbh(prcscode::i16::kMidiSelect, 0, nullptr); },
       kMidiCtrl, false, {}, 127},
      {"first channel", true, nullptr, kFirstChannel, false, {}, 0},
      {"EVF value 260", false, [](CorePrcs& p) { CoreCidx i{15, 0}; p.setbi(kEvfInt, 33, &i); }, kEvfInt, true, {15, 0}, 33},
      {"EVF value 260 one past", false, nullptr, kEvfInt, true, {16, 0}, 0},
      {"scope drain without a scope", true, nullptr, kScopeDrain, true, {2, 0}, 0},
      {"scope drain null index", true, nullptr, kScopeDrain, false, {}, 0},
      {"XY first filled slot", true,
       [](CorePrcs& p) {
         const double v[2] = {1.0, 2.0};
         p.program()->getxyb(4)->write(2, v, 2);
       },
       kXyFirst, true, {4, 0}, 2},
      {"XY first with nothing filled", true, [](CorePrcs& p) { p.program()->getxyb(4)->reset(3); }, kXyFirst, true, {4, 0}, -1},
      {"XY first one past", true, nullptr, kXyFirst, true, {12, 0}, 0},
      {"XY take without a selection", true, nullptr, kXyTake, true, {4, 0}, 0},
      {"data folder count", true,
       [](CorePrcs& p) {
         p.setbs(prcscode::txt::kAddDataFolder, CoreStrg("/x"), nullptr);
         p.setbs(prcscode::txt::kAddDataFolder, CoreStrg("/y"), nullptr);
       },
       kDataFolders, false, {}, 2},
      {"program value 566", true, [](CorePrcs& p) { PrcsHooks::monitormode(p, -4); }, kMonitorMode, false, {}, -4},
      {"memory preset by name without a match", true,
       [](CorePrcs& p) { p.setbs(prcscode::txt::kPresetText, CoreStrg("none"), nullptr); }, kPresetByName, false, {},
       -1},
      {"memory preset by name without a library", true, [](CorePrcs& p) { ASSERT_FALSE(p.presetlibrary().valid()); },
       kPresetByName, false, {}, -1},
      {"preset tree without a library", true, [](CorePrcs& p) { ASSERT_FALSE(p.presetlibrary().valid()); }, kPresetTreeCount,
       false, {}, 0},
      {"first table value", true,
       [](CorePrcs& p) {
         CoreCntl& c = *p.program()->controls[5];
         c.hasenable = c.hasmenu = 1;
         c.menu = 11;
       },
       kCtlTable1, true, {5, 0}, 11},
      {"second table value without its entry flag", true,
       [](CorePrcs& p) {
         CoreCntl& c = *p.program()->controls[5];
         c.hasenable = c.hasmenu = 1;
         c.bitmap = 12;
       },
       kCtlTable2, true, {5, 0}, -1},
      {"second table value", true,
       [](CorePrcs& p) {
         CoreCntl& c = *p.program()->controls[5];
         c.hasenable = c.hasbitmap = 1;
         c.bitmap = 12;
       },
       kCtlTable2, true, {5, 0}, 12},
      {"first table value without the table flag", true,
       [](CorePrcs& p) {
         CoreCntl& c = *p.program()->controls[5];
         c.hasmenu = 1;
         c.menu = 11;
       },
       kCtlTable1, true, {5, 0}, -1},
      {"first table value null index", true, nullptr, kCtlTable1, false, {}, 0},
      {"category step null index", true, nullptr, kCategoryStep, false, {}, 0},
      {"filtered next slot null index", true, nullptr, kNextFiltered, false, {}, 0},
      {"unknown code", true, nullptr, 9999, false, {}, 0},
  };
  for (const IntRow& r : rows) {
    SCOPED_TRACE(r.label);
    PrcsRig rig;
    // The kernel slots' timing given (OTIMED): a boot measures nothing.
    auto p = rig.build(1, rig.master("<WORKBUFFER>4096</WORKBUFFER><HOSTBUFFER>1024</HOSTBUFFER><OTIMED>3</OTIMED>"));
    ASSERT_FALSE(p->failed());
    if (r.booted) {
      ASSERT_TRUE(rig.boot(*p));
    }
    if (r.setup) r.setup(*p);
    CoreCidx ix = r.ix;
    const int want = r.want == -3 ? p->baseblocksize() : r.want;
    EXPECT_EQ(p->getbi(r.code, r.indexed ? &ix : nullptr), want);
  }
}

// The rate set logs the old rate, does nothing for the same rate, and a
// busy processing lock makes the measurement answer its last value.
TEST(PrcsInt, RateLogAndMeasurementFallback) {
  PrcsRig rig;
  auto p = rig.build(1, rig.master(""));
  ASSERT_FALSE(p->failed());
  {
    LogCapture log(7);
    p->setbi(kRate, 48000, nullptr);
    EXPECT_FALSE(loggedPrcsInt(log, "beanrate"));
    p->setbi(kRate, 96000, nullptr);
    EXPECT_TRUE(loggedPrcsInt(log, "beanrate *rate: 48000"));
  }
  p->setbi(kRate, 48000, nullptr);
  // Loads of 45.5 and then 90.5 ms over 4800 frames (100 ms at 48 kHz).
  CoreCidx ix{0, 0};
  loadvalue(*p, 0, 45.5, 4800);
  EXPECT_EQ(p->getbi(kMeasure, &ix), 45);
  loadvalue(*p, 0, 90.5, 4800);
  p->jobdonelock()->acqre();
  EXPECT_EQ(p->getbi(kMeasure, &ix), 45);
  p->jobdonelock()->relse();
  EXPECT_EQ(p->getbi(kMeasure, &ix), 90);
}

// MIDI event in: only while booted and for MIDICHANNEL's channel (any
// channel when it is negative); the event reaches the learn table.
TEST(PrcsInt, MidiEventFilters) {
  struct Row {
    const char* label;
    const char* keys;
    bool booted;
    bool indexed;
    int32_t sub;
    bool applied;
  };
  const Row rows[] = {
      {"any channel", "", true, true, 9, true},
      {"matching channel", "<MIDICHANNEL>3</MIDICHANNEL>", true, true, 3, true},
      {"other channel", "<MIDICHANNEL>3</MIDICHANNEL>", true, true, 4, false},
      {"boot pending", "", false, true, 0, false},
      {"null index", "", true, false, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    PrcsRig rig;
    // The kernel slots' timing given (OTIMED): a boot measures nothing.
    auto p = rig.build(1, rig.master(std::string(r.keys) + "<OTIMED>3</OTIMED>"));
    ASSERT_FALSE(p->failed());
    if (r.booted) {
      ASSERT_TRUE(rig.boot(*p));
    }
    CoreCidx ix{0, r.sub};
    p->setbi(kMidiEvent, word(0, 176, 127, 64), r.indexed ? &ix : nullptr);
    EXPECT_EQ(p->learntable()->changed(), r.applied ? 1 : 0);
    if (r.applied) {
      p->setbh(prcscode::i16::kMidiSelect, 0, nullptr);  // copies slot 1's values
      EXPECT_EQ(p->getbi(kMidiValue, nullptr), 64);
      EXPECT_EQ(p->getbi(kMidiChan, nullptr), 1);
    }
  }
}

// Engine rate report: ignored while the last request waits for its
// snapshot; raises the rate-conversion request for a listed rate other than
// the two reference rates.
TEST(PrcsInt, EngineRateReport) {
  struct Row {
    const char* label;
    const char* type;
    int32_t slot;
    int32_t rate;
    uint8_t waiting;
    int32_t reported;
    uint8_t request;
  };
  const Row rows[] = {
      {"listed rate", "3", 2, 96000, 0, 96000, 1},
      {"unlisted rate", "3", 2, 12345, 0, 12345, 0},
      {"the load rate", "3", 2, 44100, 0, 44100, 0},
      {"no program selected", "3", 0, 96000, 0, 96000, 0},
      {"type 1", "1", 2, 96000, 0, 96000, 0},
      // The earlier report that raised the taken request stays the one recorded.
      {"snapshot pending", "3", 2, 96000, 1, 88200, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    PrcsRig rig;
    const std::string keys =
        std::string("<DYNAMICRATECONVERSION>1</DYNAMICRATECONVERSION><DYNAMICRATECONVERSIONTYPE>") + r.type +
        "</DYNAMICRATECONVERSIONTYPE>";
    auto p = rig.build(1, rig.master(r.waiting != 0 ? PrcsRig::bootkeys(keys) : keys));
    ASSERT_FALSE(p->failed());
    // Bool get 337 answers a booted instance only: the waiting rows boot.
    if (r.waiting != 0) {
      ASSERT_TRUE(rig.boot(*p));
    }
    ASSERT_TRUE(p->rateplantable().valid());
    *p->rateplantable()->rates().addnw() = CoreStrg("96000");
    *p->rateplantable()->rates().addnw() = CoreStrg("88200");
    // A program of base rate 48000 Hz (its FORCERATE, applied by the load)
    // loaded while the host runs at 44100 Hz: slot 1, its text from the
    // library, its vectors in the data folder.
    rig.libs->slotfiles[1] = "one.xml";
    rig.libs->texts[1] = "<PROGRAM><NAME>One</NAME><FORCERATE>48000</FORCERATE><A1><GAIN>-3</GAIN></A1></PROGRAM>";
    rig.container("vec1", "one.wav", "RIFF");
    p->setbi(kRate, 44100, nullptr);
    ASSERT_TRUE(p->loadp(1, true, true, false, false));
    ASSERT_EQ(p->loadedrate(), 44100);
    p->setbi(prcscode::int_::kSlot, r.slot, nullptr);
    if (r.waiting != 0) {
      // An earlier report of a listed rate raised the request and bool get
      // 337 took it: the snapshot it asks for is pending.
      p->setbi(kEngineRate, 88200, nullptr);
      ASSERT_TRUE(p->getbb(prcscode::bln::kRateRequest, nullptr));
      ASSERT_EQ(p->ratelisttaken(), 1);
    }
    p->setbi(kEngineRate, r.rate, nullptr);
    EXPECT_EQ(p->reportedrate(), r.reported);
    EXPECT_EQ(p->raterequest(), r.request);
  }
}

// MIDI learn results that move a control mark the controls changed and
// clear the touch cell.
TEST(PrcsInt, MidiResultsClearTheTouchCell) {
  AudioRig rig;
  CorePrcs* p = &rig.open("", true);
  ASSERT_FALSE(p->failed());
  p->program()->controls[2]->enabl();
  rig.clip();
  ASSERT_EQ(p->clipstate()->value(), 1);
  CoreMidi::Outs outs{};
  outs[2].changed = 1;
  outs[2].value = 0.9f;
  p->midap(outs);
  EXPECT_EQ(p->controlschanged().load(), 1);
  EXPECT_EQ(p->clipstate()->value(), 0);
}

// Key-index items: the item, weight and level reach the index; a negative
// item or a null index never does, and a refused item is logged.
TEST(PrcsInt, KeyItems) {
  PrcsRig rig;
  auto* k = new RecKidx();
  const CoreHndl<KidxFace> index(k);
  rig.keyindex = [index] { return index; };
  auto p = rig.build(1, rig.master(""));
  ASSERT_FALSE(p->failed());
  ASSERT_EQ(p->keyindex().get(), k);
  LogCapture log(7);
  CoreCidx ix{4, 2};
  p->setbi(kKeyItem, 3, &ix);
  p->setbi(kKeyItem, -1, &ix);
  p->setbi(kKeyItem, 5, nullptr);
  EXPECT_EQ(k->items, (std::vector<std::vector<int32_t>>{{3, 4, 2}}));
  EXPECT_TRUE(loggedPrcsInt(log, "key item refused: -1"));
  p->setbi(kKeyItem, 5000, &ix);
  EXPECT_TRUE(loggedPrcsInt(log, "key item refused: 5000"));
}

// Worker mode: forced by a unit, or by a decision block below the base block
// while threads are configured; off without threads. A row whose mode is on
// before its host block has an earlier host block put it on.
TEST(PrcsInt, WorkerMode) {
  struct Row {
    const char* label;
    int32_t threads;
    uint8_t autothread;
    int32_t mindim;
    uint8_t forced;
    int32_t host;
    uint8_t before;  // the mode before the row's host block
    uint8_t want;
  };
  const Row rows[] = {
      {"no threads: a small host block leaves the mode off", 0, 1, 2048, 0, 64, 0, 0},
      {"forced without threads", 0, 1, 2048, 1, 64, 0, 0},
      {"forced with threads", 1, 1, 2048, 1, 1 << 20, 0, 1},
      {"small host block", 1, 1, 2048, 0, 64, 0, 1},
      {"large host block", 1, 1, 2048, 0, 1 << 20, 1, 0},
      {"fixed minimum block", 1, 0, 64, 0, 1 << 20, 0, 1},
      {"fixed minimum block too large", 1, 0, 65536, 0, 64, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    AudioRig rig;
    // The configuration text "0" is its missing value; "0.0" is a zero.
    auto num = [](int32_t v) { return v == 0 ? std::string("0.0") : std::to_string(v); };
    CorePrcs& q = rig.open("<DSPBUFFER>512</DSPBUFFER><THREADS>" + num(r.threads) + "</THREADS><AUTOTHREAD>" +
                               num(r.autothread) + "</AUTOTHREAD><THREADSMINDIM>" + num(r.mindim) + "</THREADSMINDIM>",
                           true);
    ASSERT_EQ(q.configuration().THREADS, r.threads);
    ASSERT_EQ(q.configuration().AUTOTHREAD, r.autothread);
    ASSERT_EQ(q.configuration().THREADSMINDIM, r.mindim);
    if (r.forced) {
      // An element length set that leaves unit 0 on a slot that must run on
      // the worker forces the worker mode from then on.
      rig.kernel({1.0}, 0, 1);
      sized(q, 0, 240, 240);
      const_cast<CoreKslt&>(q.kernelunits()[0].player()->table()[0]).gpu = 1;
      CoreCidx at{0, 0};
      q.setbd(prcscode::dbl::kElemLength, 10000.0, &at);
      ASSERT_EQ(q.program()->elems.at(0)->iVirn2dim, 480);
      ASSERT_EQ(q.postsall(), 1);
    }
    if (r.before != 0) {
      // A host block of 32 samples, decided on automatically, puts the mode
      // on; the row's own decision setting follows.
      q.setbb(prcscode::bln::kAutoThread, true, nullptr);
      q.setbi(kHostBlock, 32, nullptr);
      ASSERT_EQ(q.onworker(), 1);
      q.setbb(prcscode::bln::kAutoThread, r.autothread != 0, nullptr);
      ASSERT_EQ(q.configuration().AUTOTHREAD, r.autothread);
    }
    ASSERT_EQ(q.onworker(), r.before);
    q.setbi(kHostBlock, r.host, nullptr);
    EXPECT_EQ(q.onworker(), r.want);
    EXPECT_EQ(q.blocklength(), r.want ? q.sizing().dspbf : q.baseblocksize());
  }
}

// The flag-array get: the request flags while boot is pending; booted, the
// requested entries answer whether their control is on its second slot;
// unknown codes and entries past the vectors change nothing.
TEST(PrcsInt, FlagArray) {
  PrcsRig rig;
  auto p = rig.build(1, rig.master("<OTIMED>3</OTIMED>"));
  ASSERT_FALSE(p->failed());
  CoreFtab<bool> t(4);
  t.req = {1, 0, 1, 1};
  t.vec1 = {0, 1, 2, 300};
  t.vals = {false, true, true, true};
  p->getab(154, t);
  EXPECT_EQ(t.vals, (std::vector<bool>{true, false, true, true}));
  ASSERT_TRUE(rig.boot(*p));
  t.vals = {true, true, true, true};
  p->getab(154, t);
  if (p->program()->controls[0].valid()) {
    EXPECT_FALSE(t.vals[0]);  // slot 0 in use
  }
  EXPECT_TRUE(t.vals[1]);  // not requested: kept
  t.vals = {true, true, true, true};
  p->getab(9, t);
  EXPECT_EQ(t.vals, (std::vector<bool>{true, true, true, true}));
  t.count = 9;  // more than the vectors hold
  p->getab(154, t);
}

// Flag-array code 154 over all 128 controls, booted: each requested entry
// answers what bool get 154 answers for its control, before any control left
// its first slot, on the scan right after controls are switched to their
// second slot, and once they are back; unrequested entries are kept.
TEST(PrcsInt, FlagArrayAlternateSlotsFollowEachSwitch) {
  PrcsRig rig;
  // The kernel slots' timing given (OTIMED): the boot measures nothing.
  auto p = rig.build(1, rig.master("<OTIMED>3</OTIMED>"));
  ASSERT_FALSE(p->failed());
  ASSERT_TRUE(rig.boot(*p));
  CoreFtab<bool> t(128);
  for (int32_t i = 0; i < 128; ++i) {
    t.req[static_cast<std::size_t>(i)] = i % 5 == 4 ? 0 : 1;
    t.vec1[static_cast<std::size_t>(i)] = i;
  }
  auto scan = [&](const char* when, std::vector<int32_t> second) {
    SCOPED_TRACE(when);
    t.vals.assign(128, true);
    p->getab(prcscode::bln::kCtlAltSlot, t);
    for (int32_t i = 0; i < 128; ++i) {
      CoreCidx ix{i, -1};
      const bool on = std::find(second.begin(), second.end(), i) != second.end();
      ASSERT_EQ(p->getbb(prcscode::bln::kCtlAltSlot, &ix), on) << i;
      EXPECT_EQ(t.vals[static_cast<std::size_t>(i)], i % 5 == 4 || on) << i;
    }
  };
  scan("all in the first slot", {});
  for (int32_t i : {2, 77, 127}) {
    CoreCidx ix{i, -1};
    p->setbb(prcscode::bln::kCtlSlot1, true, &ix);
  }
  scan("three switched", {2, 77, 127});
  for (int32_t i : {2, 127}) {
    CoreCidx ix{i, -1};
    p->setbb(prcscode::bln::kCtlSlot1, false, &ix);
  }
  scan("two back", {77});
}

// Four-channel buffers: made when four channels are offered and the program
// (or FORCEQUADRORUNNING) asks for them, freed when no longer wanted: the
// host offers two input channels (which PROCESSCHANNELS overrides) and then
// the program stops asking (which FORCEQUADRORUNNING overrides); the
// program gets the state either way.
TEST(PrcsInt, QuadBuffers) {
  struct Row {
    const char* label;
    int16_t channels;
    uint8_t forcespeaker, forcerunning, progasks;
    uint8_t want;
    uint8_t twoinputs;  // wanted once the host offers two input channels
    uint8_t noprogram;  // wanted once the program stops asking as well
  };
  const Row rows[] = {
      {"four channels, forced running", 4, 0, 1, 0, 1, 1, 1},
      {"four channels, program asks", 4, 0, 0, 1, 1, 1, 0},
      {"four channels, nobody asks", 4, 0, 0, 0, 0, 0, 0},
      {"two channels", 2, 0, 1, 1, 0, 0, 0},
      {"two channels, forced speakers", 2, 1, 1, 0, 1, 1, 1},
      {"channels unset keeps four", -1, 0, 1, 0, 1, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    PrcsRig rig;
    // The channel keys as the master configuration gives them (no
    // PROCESSCHANNELS: unset).
    std::string keys = "<WORKBUFFER>4096</WORKBUFFER><FORCESPEAKERQUADRO>" + std::to_string(r.forcespeaker) +
                       "</FORCESPEAKERQUADRO><FORCEQUADRORUNNING>" + std::to_string(r.forcerunning) +
                       "</FORCEQUADRORUNNING>";
    if (r.channels >= 0) keys += "<PROCESSCHANNELS>" + std::to_string(r.channels) + "</PROCESSCHANNELS>";
    auto p = rig.build(1, rig.master(keys));
    ASSERT_FALSE(p->failed());
    ASSERT_EQ(p->configuration().PROCESSCHANNELS, r.channels);
    ASSERT_EQ(p->configuration().FORCESPEAKERQUADRO, r.forcespeaker);
    ASSERT_EQ(p->configuration().FORCEQUADRORUNNING, r.forcerunning);
    const int64_t before = rig.pool->allocated();
    p->program()->quadrorunning0 = r.progasks;
    p->quadb();
    EXPECT_EQ(p->quadon(), r.want);
    EXPECT_EQ(p->program()->quadrorunning1, r.want);
    ASSERT_EQ(p->quadbuffers().size(), r.want ? 2u : 0u);
    for (const CorePbuf& b : p->quadbuffers()) EXPECT_EQ(b.count(), p->configuration().WORKBUFFER);
    const int64_t made = rig.pool->allocated();
    // expectKept: the buffers kept as made, or freed with the pool back
    // where it was before them.
    auto expectKept = [&](const char* when, uint8_t kept) {
      SCOPED_TRACE(when);
      EXPECT_EQ(p->quadon(), kept);
      EXPECT_EQ(p->program()->quadrorunning1, kept);
      EXPECT_EQ(p->quadbuffers().size(), kept ? 2u : 0u);
      EXPECT_EQ(rig.pool->allocated(), kept ? made : before);
    };
    p->setbb(prcscode::bln::kFourChannelInput, false, nullptr);
    expectKept("two input channels", r.twoinputs);
    p->program()->quadrorunning0 = 0;
    p->quadb();
    expectKept("the program no longer asks", r.noprogram);
  }
}

// Rate-conversion request: a program other than 0 at a rate of the plan
// table's list that differs from its load and own rates.
TEST(PrcsInt, RateConversionRequest) {
  LoadRig rig;
  auto p = rig.load("<DYNAMICRATECONVERSION>1</DYNAMICRATECONVERSION>", false);
  ASSERT_FALSE(p->failed());
  ASSERT_TRUE(p->rateplantable().valid());
  // Slot 4's program turns the conversion off by its own key, slot 5's
  // does not.
  rig.lib->slots[4] =
      mkslot("Off", "off.xml", "0", progtext("Off", "<FORCEDISABLERATECONVERSION>1</FORCEDISABLERATECONVERSION>"));
  rig.lib->slots[5] = mkslot("On", "on.xml", "0", progtext("On"));
  rig.container("Vectors/off.T2V", "off.wav", "RIFF0000");
  rig.container("Vectors/on.T2V", "on.wav", "RIFF0000");
  // Slot 3's program, loaded at 44100 Hz: its load rate and its own rate
  // (a gain-only program runs at the rate it was loaded at).
  rig.lib->slots[3] = mkslot("Three", "three.xml", "0", progtext("Three"));
  rig.container("Vectors/three.T2V", "three.wav", "RIFF0000");
  p->setbi(kRate, 44100, nullptr);
  ASSERT_TRUE(p->loadp(3, true, false, false, false));
  ASSERT_EQ(p->loadedrate(), 44100);
  p->setbi(prcscode::int_::kSlot, 3, nullptr);
  p->setbi(kRate, 48000, nullptr);
  EXPECT_EQ(p->raterequest(), 1);
  p->setbi(kRate, 44100, nullptr);
  EXPECT_EQ(p->raterequest(), 0);
  ASSERT_TRUE(p->loadp(4, true, false, false, false));
  p->setbi(kRate, 48000, nullptr);
  EXPECT_EQ(p->raterequest(), 0);
  p->setbi(kRate, 44100, nullptr);
  ASSERT_TRUE(p->loadp(5, true, false, false, false));
  p->setbi(kRate, 48000, nullptr);
  EXPECT_EQ(p->raterequest(), 1) << "a program that converts";
  p->setbi(prcscode::int_::kSlot, 0, nullptr);
  p->setbi(kRate, 44100, nullptr);
  p->setbi(kRate, 48000, nullptr);
  EXPECT_EQ(p->raterequest(), 0);
}

TEST(PrcsInt, RateConversionValueAndPageCode) {
  PrcsRig rig;
  auto p = rig.build(1, rig.master("<RATECONVERSION>3</RATECONVERSION>"));
  ASSERT_FALSE(p->failed());
  p->program()->rateconversion = 9;
  p->setrc(-1);
  EXPECT_EQ(p->program()->rateconversion, 3);
  p->setrc(5);
  EXPECT_EQ(p->program()->rateconversion, 5);
  EXPECT_EQ(p->configuration().RATECONVERSION, 5);
  const std::pair<int16_t, int32_t> pages[] = {{0, -2}, {1, -1}, {2, 0}, {3, 1}, {4, 2}, {5, -1}, {-1, -1}};
  for (const auto& [code, want] : pages) EXPECT_EQ(CorePrcs::dspcd(code), want) << "code " << code;
}

// Follower counters: padding and feeding up to a count reach the sample
// counter; an index outside the follower table is ignored.
TEST(PrcsInt, FollowerCounters) {
  PrcsRig rig;
  auto p = rig.build(1, rig.master(""));
  ASSERT_FALSE(p->failed());
  CoreCidx ix{0, 0};
  const int start = p->getbi(kEvfCounter, &ix);
  p->setbi(kEvfPad, 600, &ix);
  const int padded = p->getbi(kEvfCounter, &ix);
  EXPECT_GE(padded, start + 514);  // the counter takes frames in batches
  p->setbi(kEvfFeed, padded, &ix);  // already there: nothing pushed
  EXPECT_EQ(p->getbi(kEvfCounter, &ix), padded);
  for (int32_t bad : {-1, 16}) {
    CoreCidx b{bad, 0};
    p->setbi(kEvfPad, 600, &b);
    EXPECT_EQ(p->getbi(kEvfCounter, &b), 0);
  }
  EXPECT_EQ(p->getbi(kEvfCounter, nullptr), 0);
  EXPECT_EQ(p->getbi(kEvfCounter, &ix), padded);
}

// Control step: an index past the table selects control 0; a null index or
// a value of 0 changes nothing.
TEST(PrcsInt, ControlStep) {
  PrcsRig rig;
  auto p = rig.build(1, rig.master(""));
  ASSERT_FALSE(p->failed());
  ASSERT_TRUE(p->program()->controls[0].valid());
  ASSERT_TRUE(p->program()->controls[5].valid());
  CoreCidx five{5, 0}, past{200, 0}, neg{-3, 0};
  p->setbi(kStep, 4, &five);
  EXPECT_DOUBLE_EQ(p->program()->controls[5]->step, 0.25);
  p->setbi(kStep, 8, &past);
  EXPECT_DOUBLE_EQ(p->program()->controls[0]->step, 0.125);
  p->setbi(kStep, 2, &neg);
  EXPECT_DOUBLE_EQ(p->program()->controls[0]->step, 0.5);
  p->setbi(kStep, 0, &five);
  p->setbi(kStep, 16, nullptr);
  EXPECT_DOUBLE_EQ(p->program()->controls[5]->step, 0.25);
}

// Int get 257 answers the bytes taken from the memory pool of the shared
// resource pool the instance was given (not the instance's own pool), and 0
// without one.
TEST(PrcsInt, SharedResourcePoolBytes) {
  PrcsRig rig;
  CoreHndl<CorePool> shared(new CorePool());
  void* block = shared->alloc(0, 1000, CoreStrg("T"));
  PrcsInit a = rig.init(1, rig.master(""));
  a.respool = CoreHndl<CoreShrp>(new CoreShrp(shared));
  auto p = std::make_unique<CorePrcs>(a, rig.make());
  ASSERT_FALSE(p->failed());
  ASSERT_GE(shared->allocated(), 8000);
  EXPECT_EQ(p->getbi(kShrpAlloc, nullptr), shared->allocated());
  shared->giveb(block);
  EXPECT_EQ(p->getbi(kShrpAlloc, nullptr), 0);
  auto none = rig.build(1, rig.master(""));
  ASSERT_FALSE(none->failed());
  EXPECT_EQ(none->getbi(kShrpAlloc, nullptr), 0);
}

// Int set 82, the wheel on the touched control (32-bit set 83 names it; a
// number above 127 touches control 0): value x value steps of the
// control's step, down for a value of 0 or less, held to 0..1.
TEST(PrcsInt, WheelStepsTheTouchedControl) {
  namespace dc = prcscode::dbl;
  struct Row {
    const char* label;
    int32_t touched;
    double start;
    int32_t steps;
    double want;
  };
  const Row rows[] = {
      {"two steps up move four", 5, 0.5, 2, 0.5 + 4.0 / 128.0},
      {"three steps down move nine", 5, 0.5, -3, 0.5 - 9.0 / 128.0},
      {"held to 1", 5, 0.99, 2, 1.0},
      {"held to 0", 5, 0.01, -2, 0.0},
      {"zero steps move nothing", 5, 0.5, 0, 0.5},
      {"a number past the table touches control 0", 200, 0.25, 1, 0.25 + 1.0 / 128.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    PrcsRig rig;
    // The kernel slots' timing given (OTIMED): the boot measures nothing.
    auto p = rig.build(1, rig.master("<OTIMED>3</OTIMED>"));
    ASSERT_FALSE(p->failed());
    ASSERT_TRUE(rig.boot(*p));
    const int32_t c = r.touched > 127 ? 0 : r.touched;
    CoreCidx at{c, 0}, other{c == 5 ? 6 : 5, 0};
    // Both controls' value slots enabled at their start values, as a
    // program's controls are.
    p->program()->controls[static_cast<std::size_t>(at.index)]->setrw(0.0, true, true, false);
    p->program()->controls[static_cast<std::size_t>(other.index)]->setrw(0.0, true, true, false);
    p->setbd(dc::kCtlNorm, r.start, &at);
    p->setbd(dc::kCtlNorm, 0.5, &other);
    p->setbl(prcscode::i32::kTouchedControl, r.touched, nullptr);
    p->setbi(kWheelStep, r.steps, nullptr);
    EXPECT_NEAR(p->getbd(dc::kCtlNorm, &at), r.want, 1e-12);
    EXPECT_NEAR(p->getbd(dc::kCtlNorm, &other), 0.5, 1e-12) << "an untouched control moved";
  }
}

// An XY-scope buffer is read by selecting a filled slot (603), taking it
// (604) and reading its values one by one with double get 605, which
// answers 0 past the values taken.
TEST(PrcsInt, XyScopeReadOut) {
  PrcsRig rig;
  auto p = rig.build(1, rig.master(""));
  ASSERT_FALSE(p->failed());
  CoreCidx ix{3, 0};
  const double v[3] = {0.5, -0.25, 1.0};
  p->program()->getxyb(3)->write(1, v, 3);
  EXPECT_EQ(p->getbd(prcscode::dbl::kXyNext, &ix), 0.0);
  EXPECT_EQ(p->getbi(kXyFirst, &ix), 1);
  EXPECT_EQ(p->getbi(kXyTake, &ix), 3);
  for (double want : {0.5, -0.25, 1.0, 0.0, 0.0}) EXPECT_EQ(p->getbd(prcscode::dbl::kXyNext, &ix), want);
  EXPECT_EQ(p->getbi(kXyFirst, &ix), -1);
  CoreCidx past{12, 0};
  EXPECT_EQ(p->getbd(prcscode::dbl::kXyNext, &past), 0.0);
  EXPECT_EQ(p->getbd(prcscode::dbl::kXyNext, nullptr), 0.0);

  // The instance hands out the program's own buffer object (the scope feeds
  // share it), and nothing outside the twelve.
  EXPECT_EQ(p->xybuf(3).get(), p->program()->getxyb(3).get());
  EXPECT_EQ(p->xybuf(11).get(), p->program()->xybufs.at(11).get());
  EXPECT_FALSE(p->xybuf(12).valid());
  EXPECT_FALSE(p->xybuf(-1).valid());
}

// Flag-array code 397: entry i is control i, flagged when requested and its
// normalised value differs from its shared value; entries past the vectors
// are not touched.
TEST(PrcsInt, FlagArrayChangedControls) {
  PrcsRig rig;
  // The kernel slots' timing given (OTIMED): the boot measures nothing.
  auto p = rig.build(1, rig.master("<OTIMED>3</OTIMED>"));
  ASSERT_FALSE(p->failed());
  ASSERT_TRUE(rig.boot(*p));
  CoreCidx c1{1, 0}, c2{2, 0};
  // The program the boot loads names no control: controls 1 and 2 are
  // enabled and the host puts them at their middle.
  for (int32_t c : {1, 2}) {
    p->program()->controls[c]->enabl();
    p->sparm(c, 0.5, true);
  }
  ASSERT_EQ(p->getbd(prcscode::dbl::kCtlNorm, &c1), 0.5);
  ASSERT_EQ(p->getbd(prcscode::dbl::kCtlNorm, &c2), 0.5);
  // Control 1 and 2 both stand at 0.5 normalised; control 1's shared value
  // agrees, control 2's does not.
  p->setbd(prcscode::dbl::kCtlShared, p->getbd(prcscode::dbl::kCtlNorm, &c1), &c1);
  p->setbd(prcscode::dbl::kCtlShared, 0.25, &c2);
  p->program()->controls[3]->aux = std::nan("");
  CoreFtab<bool> t(5);
  t.req = {0, 1, 1, 1, 0};
  t.vals = {true, true, false, false, true};
  p->getab(prcscode::bln::kCtlsChanged, t);
  EXPECT_EQ(t.vals, (std::vector<bool>{false, false, true, true, false}));
  t.count = 40;  // more than the vectors hold
  p->getab(prcscode::bln::kCtlsChanged, t);

  // A value moved since the last scan is flagged on the next one, and no
  // longer once its shared value follows it (the controller's push).
  t = CoreFtab<bool>(5);
  t.req = {1, 1, 1, 1, 1};
  p->setbd(prcscode::dbl::kCtlShared, 0.5, &c2);
  p->getab(prcscode::bln::kCtlsChanged, t);
  EXPECT_EQ(t.vals[2], false);
  CoreCntl& moved = *p->program()->controls[2];
  moved.value[moved.cur] = moved.min + 0.75 / moved.invrange;
  ASSERT_EQ(p->getbd(prcscode::dbl::kCtlNorm, &c2), 0.75);
  p->getab(prcscode::bln::kCtlsChanged, t);
  EXPECT_EQ(t.vals[2], true);
  p->setbd(prcscode::dbl::kCtlShared, p->getbd(prcscode::dbl::kCtlNorm, &c2), &c2);
  p->getab(prcscode::bln::kCtlsChanged, t);
  EXPECT_EQ(t.vals[2], false);
}

// Flag-array code 397 over all 128 controls answers, entry by entry, what
// the two double reads it compares answer, booted and while booting (the
// normalised read is 0 then): the scan reads nothing else.
TEST(PrcsInt, FlagArrayChangedControlsAgreeWithTheirReads) {
  for (const bool booting : {false, true}) {
    SCOPED_TRACE(booting ? "booting" : "booted");
    PrcsRig rig;
    // The kernel slots' timing given (OTIMED): the boot measures nothing.
    // While booting: the instance as constructed.
    auto p = rig.build(1, rig.master("<OTIMED>3</OTIMED>"));
    ASSERT_FALSE(p->failed());
    if (!booting) {
      ASSERT_TRUE(rig.boot(*p));
    }
    ASSERT_EQ(p->booting(), booting);
    // Shared values: some agree with the normalised value, some differ, one
    // is not a number; every third entry unrequested.
    CoreFtab<bool> t(128);
    for (int32_t i = 0; i < 128; ++i) {
      CoreCidx ix{i, 0};
      const double norm = p->getbd(prcscode::dbl::kCtlNorm, &ix);
      p->setbd(prcscode::dbl::kCtlShared, i % 4 == 0 ? norm : (i % 4 == 1 ? 0.0 : norm + 0.125), &ix);
      t.req[static_cast<std::size_t>(i)] = i % 3 == 0 ? 0 : 1;
    }
    p->program()->controls[7]->aux = std::nan("");
    std::vector<bool> want(128);
    int32_t flagged = 0;
    for (int32_t i = 0; i < 128; ++i) {
      CoreCidx ix{i, 0};
      const double a = p->getbd(prcscode::dbl::kCtlNorm, &ix), b = p->getbd(prcscode::dbl::kCtlShared, &ix);
      want[static_cast<std::size_t>(i)] = t.req[static_cast<std::size_t>(i)] != 0 && (a != b || std::isnan(a) || std::isnan(b));
      flagged += want[static_cast<std::size_t>(i)] ? 1 : 0;
    }
    ASSERT_GT(flagged, 0);
    ASSERT_LT(flagged, 128);
    t.vals.assign(128, true);
    p->getab(prcscode::bln::kCtlsChanged, t);
    EXPECT_EQ(t.vals, want);
    // The pair read the unselected scan takes (through the parameter table)
    // answers the two reads, for any call index the gets take.
    CoreCidx odd[] = {{7, 0}, {300, 0}, {-5, 0}, {3, 9}};
    for (CoreCidx& ix : odd) {
      double a = -1.0, b = -1.0;
      p->ctlpair(&ix, a, b);
      const double ga = p->getbd(prcscode::dbl::kCtlNorm, &ix), gb = p->getbd(prcscode::dbl::kCtlShared, &ix);
      EXPECT_TRUE(a == ga || (std::isnan(a) && std::isnan(ga))) << ix.index;
      EXPECT_TRUE(b == gb || (std::isnan(b) && std::isnan(gb))) << ix.index;
    }
    double a = -1.0, b = -1.0;
    p->ctlpair(nullptr, a, b);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(0.0, 0.0));
  }
}

// External latency of a module instance reporting `total` samples: the
// reported latency is what EXTDELAYCOMPENSATION leaves uncovered of the
// total, the compensation limit what it leaves of itself; 32-bit get 569
// answers the smaller of that and the configured margin.
TEST(PrcsInt, ExternalLatency) {
  struct Row {
    const char* label;
    const char* keys;
    int32_t total;
    int32_t latency;
    int32_t limit;
    int32_t extdelay;
  };
  const Row rows[] = {
      {"no compensation", "", 300, 300, -1, -1},
      {"compensation above the total", "<EXTDELAYCOMPENSATION>1000</EXTDELAYCOMPENSATION>", 300, 0, 700, -1},
      {"total above the compensation", "<EXTDELAYCOMPENSATION>1000</EXTDELAYCOMPENSATION>", 1200, 200, 0, -1},
      {"dynamic compensation",
       "<EXTDELAYCOMPENSATION>1000</EXTDELAYCOMPENSATION><DYNAMICEXTDELAYCOMPENSATION>1</DYNAMICEXTDELAYCOMPENSATION>"
       "<MINEXTDELAYCOMPENSATION>600</MINEXTDELAYCOMPENSATION>",
       300, 0, 700, 400},
      {"dynamic compensation, ghost",
       "<EXTDELAYCOMPENSATION>1000</EXTDELAYCOMPENSATION><DYNAMICEXTDELAYCOMPENSATION>1</DYNAMICEXTDELAYCOMPENSATION>"
       "<GHOST>1</GHOST>",
       300, 0, 700, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    PrcsRig rig;
    auto p = rig.build(1, rig.master(r.keys));
    ASSERT_FALSE(p->failed());
    ASSERT_TRUE(latencyProgram(*p, r.total));
    p->extlt(true, 0, false);
    EXPECT_EQ(p->externallatency(), r.latency);
    EXPECT_EQ(p->extdelaylimit(), r.limit);
    EXPECT_EQ(p->getbl(prcscode::i32::kExtDelay, nullptr), r.extdelay);
    // Both locks are free again.
    EXPECT_TRUE(p->processinglock()->tryac());
    EXPECT_TRUE(p->jobdonelock()->tryac());
    p->jobdonelock()->relse();
    p->processinglock()->relse();
    p->setbl(prcscode::i32::kExtDelay, 900, nullptr);
    EXPECT_EQ(p->extdelaysetting(), 900);
  }
}

// Category browsing of the program library: counts at the filter level, at
// the top without a filter, and after a level step that is kept within 0..2
// and steps back one when it finds nothing; the filtered next-slot search
// hands the filter texts of one level more than the current one.
TEST(PrcsInt, CategoryBrowsing) {
  const std::vector<std::vector<std::string>> slots = {
      {"A", "B", "X"}, {"A", "B", "Y"}, {"A", "C", ""}, {"D", "", ""}, {"A", "B", "X"}};
  struct Row {
    const char* label;
    int32_t depth;
    int32_t code;
    int32_t index;
    int want;
    int32_t depthafter;
  };
  const Row rows[] = {
      {"top level ignores the filter", 2, kCategoriesTop, 0, 2, 2},
      {"level 1 under A", 1, kCategories, 0, 2, 1},
      {"level 2 under A/B, duplicates once", 2, kCategories, 0, 2, 2},
      {"step from 0 to 1", 0, kCategoryStep, 1, 2, 1},
      {"step -5 at level 1 stays at 0", 1, kCategoryStep, -5, 2, 0},
      {"step past 2 is kept at 2", 1, kCategoryStep, 7, 2, 2},
      {"step with the largest index", 1, kCategoryStep, INT32_MAX, 2, 2},
      {"step with the smallest index", 1, kCategoryStep, INT32_MIN, 2, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    PrcsRig rig;
    auto* lib = new CatLib(rig.libs, slots);
    auto p = withlib(rig, lib);
    ASSERT_FALSE(p->failed());
    ASSERT_EQ(p->proglibrary().get(), lib);
    lib->depth = r.depth;
    CoreCidx ix{r.index, 0};
    EXPECT_EQ(p->getbi(r.code, &ix), r.want);
    EXPECT_EQ(lib->depth, r.depthafter);
    EXPECT_EQ(static_cast<int>(p->librarystates()[0].cats.count()), r.want);
  }

  // A step to a level where nothing is listed answers 0 and goes back one.
  PrcsRig rig;
  auto* lib = new CatLib(rig.libs, slots);
  auto* presets = new CatLib(rig.libs, slots);
  auto p = withlib(rig, lib, presets);
  ASSERT_EQ(p->proglibrary().get(), lib);
  ASSERT_EQ(p->presetlibrary().get(), presets);
  lib->filter[0] = "D";
  lib->filter[1] = "";
  lib->depth = 1;
  CoreCidx step{1, 0};
  EXPECT_EQ(p->getbi(kCategoryStep, &step), 0);
  EXPECT_EQ(lib->depth, 1);

  lib->depth = 1;
  CoreCidx from{7, -1};
  EXPECT_EQ(p->getbi(kNextFiltered, &from), 42);
  EXPECT_EQ(lib->asked, "7 -1 2 D ");

  lib->children = 4;
  EXPECT_EQ(p->getbi(kTreeCount, nullptr), 4);
  p->setbs(prcscode::txt::kPresetText, CoreStrg("Warm"), nullptr);
  EXPECT_EQ(p->getbi(kPresetByName, nullptr), 3);
}

// Integer tables of the two libraries: an index inside the table writes its
// entry, one outside writes the fallback value; a null index writes nothing.
TEST(PrcsInt, LibraryIntegerTables) {
  struct Row {
    const char* label;
    int32_t code;
    bool indexed;
    int32_t index;
    std::vector<int32_t> table;
    int32_t fallback;
  };
  const Row rows[] = {
      {"program library entry 1", kLibInt, true, 1, {0, 9, 0}, 0},
      {"program library index -1", kLibInt, true, -1, {0, 0, 0}, 9},
      {"program library one past", kLibInt, true, 3, {0, 0, 0}, 9},
      {"program library smallest index", kLibInt, true, INT32_MIN, {0, 0, 0}, 9},
      {"preset library entry 0", kPresetInt, true, 0, {9, 0, 0}, 0},
      {"preset library one past", kPresetInt, true, 3, {0, 0, 0}, 9},
      {"null index", kLibInt, false, 0, {0, 0, 0}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    PrcsRig rig;
    auto p = rig.build(1, rig.master(""));
    ASSERT_FALSE(p->failed());
    for (int lib : {0, 1}) PrcsHooks::libints(*p, lib, {0, 0, 0});
    CoreCidx ix{r.index, 0};
    p->setbi(r.code, 9, r.indexed ? &ix : nullptr);
    const auto& s = p->librarystates()[r.code == kLibInt ? 0 : 1];
    const auto& other = p->librarystates()[r.code == kLibInt ? 1 : 0];
    EXPECT_EQ(s.ints, r.table);
    EXPECT_EQ(s.fallback, r.fallback);
    EXPECT_EQ(other.ints, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(other.fallback, 0);
  }
}
