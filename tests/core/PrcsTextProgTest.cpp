// Text codes of the program, its modules and controls, the program library,
// the memory presets and the posted action: a case table of gets after a
// set-up (run again under a decimal-comma locale), sets read back, indices
// naming no module, and the posted-action exchange with a fake interpreter.
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "engine/core/PrcsFrame.h"
#include "engine/modulation/CoreEnv_.h"
#include "engine/modulation/CoreEvfm.h"
#include "engine/modulation/CoreFun_.h"
#include "engine/modulation/CoreLfo_.h"
#include "engine/program/CorePrm_.h"
#include "tests/core/PrcsRig.h"
#include "tests/core/PrcsHooks.h"

namespace {

// A library with three slots, slot 1 unused, that records header sets.
class TextLib : public FakeLib {
 public:
  explicit TextLib(std::shared_ptr<LibCalls> log) : FakeLib(std::move(log), 9) {}
  struct Slot {
    bool used = true;
    std::string name, cat[3], descr, vendor;
  };
  std::vector<Slot> slots{{true, "Hall", {"REV", "", ""}, "big", "ACME"}, {false, "", {}, "", ""},
                          {true, "Room", {"REV", "SMA", ""}, "small", "Other"}};
  std::string filter[3];
  int32_t depth = 0;
  std::string chunk = "<SETUP><SELECTEDPROGRAM>3</SELECTEDPROGRAM></SETUP>";
  std::vector<std::string> cats;  // what catls answers, at any level and filter

  Slot* at(int32_t i) {
    return i >= 0 && i < static_cast<int32_t>(slots.size()) && slots[static_cast<size_t>(i)].used
               ? &slots[static_cast<size_t>(i)]
               : nullptr;
  }
  CoreStrg name(int32_t i) override { return at(i) ? CoreStrg(at(i)->name.c_str()) : CoreStrg(""); }
  CoreStrg categ(int32_t i, int32_t l) override {
    return at(i) ? CoreStrg(at(i)->cat[l].c_str()) : CoreStrg("0");
  }
  CoreStrg descr(int32_t i) override { return at(i) ? CoreStrg(at(i)->descr.c_str()) : CoreStrg("0"); }
  CoreStrg vendr(int32_t i) override { return at(i) ? CoreStrg(at(i)->vendor.c_str()) : CoreStrg("0"); }
  void sethd(int32_t i, int32_t f, CoreStrg t) override {
    Slot* s = at(i);
    if (s == nullptr) return;
    if (f == 0) s->name = t.text();
    else if (f == 4) s->descr = t.text();
    else s->cat[f - 1] = t.text();
  }
  void setfl(int32_t l, CoreStrg t) override { filter[l] = t.text(); }
  void setfd(int32_t d) override { depth = d; }
  void catls(CoreVect<CoreStrg>& out, const CoreStrg*, int32_t) override {
    out.resize(static_cast<uint32_t>(cats.size()));
    for (uint32_t i = 0; i < out.count(); ++i) *out.at(i) = CoreStrg(cats[i].c_str());
  }
  CoreStrg chkwr(int32_t, bool, const CoreHndl<CoreXmlb>&) override { return CoreStrg(chunk.c_str()); }
};

// A dictionary with one vendor display text.
class TextDict : public DictFace {
 public:
  CoreStrg lookp(CoreStrg group, CoreStrg key) override {
    if (std::string(group.text()) == "VENDOR" && std::string(key.text()) == "ACME") return CoreStrg("Acme Audio");
    return key;
  }
};

struct TextRig {
  PrcsRig rig;
  std::unique_ptr<CorePrcs> p;
  TextLib* lib = nullptr;
  TextLib* presets = nullptr;
  std::string keys;  // the MASTER keys the instance is built with
  bool booted;       // false: the instance stays as constructed, its boot pending

  explicit TextRig(const std::string& k = "", bool b = true) : keys(k), booted(b) { open(0); }

  // open: the instance (built again when there is one) with its memory-preset
  // library, which the configuration's preset folder asks for and which
  // counts `count` programs in a row.
  void open(int32_t count) {
    p.reset();
    libs.clear();
    rig.libs->inrow = count;
    PrcsMake m = rig.make();
    std::shared_ptr<LibCalls> log = rig.libs;
    std::vector<TextLib*>* made = &libs;
    m.plib = [log, made](const PlibArgs&) {
      auto* l = new TextLib(log);
      made->push_back(l);
      return CoreHndl<PlibFace>(l);
    };
    m.dict = [](CoreStrg) { return CoreHndl<DictFace>(new TextDict()); };
    const std::string all = "<PRESETSUBPATH>presets/</PRESETSUBPATH>" + keys;
    p = std::make_unique<CorePrcs>(rig.init(1, rig.master(booted ? PrcsRig::bootkeys(all) : all)), m);
    lib = dynamic_cast<TextLib*>(p->proglibrary().get());
    presets = dynamic_cast<TextLib*>(p->presetlibrary().get());
    ASSERT_NE(presets, nullptr);
    ASSERT_EQ(p->presetprograms(), count);
    if (booted) {
      ASSERT_TRUE(rig.boot(*p));
    }
  }
  std::vector<TextLib*> libs;

  std::string get(int32_t code, CoreCidx* ix) {
    CoreStrg out("?");
    const bool known = code < 1000 && (p->gettp(code, ix, out) || p->gettl(code, ix, out));
    return known ? out.text() : "<unknown>";
  }
  void set(int32_t code, const std::string& text, CoreCidx* ix) {
    const CoreStrg t(text.c_str());
    if (!p->settp(code, t, ix)) p->settl(code, t, ix);
  }
};

struct TextRow {
  const char* label;
  int32_t code;
  bool indexed;
  CoreCidx ix;
  std::function<void(TextRig&)> setup;
  std::string want;
  std::string keys = "";  // MASTER keys of the instance
  bool booted = true;     // false: the get comes while the boot is pending
};

void setctl(CorePrcs& p, int32_t i, int16_t mode, const char* label, const char* unit, double norm) {
  CoreCntl& c = *p.program()->controls[i];
  c.mode = mode;
  c.label = CoreStrg(label);
  c.unit = CoreStrg(unit);
  c.hasnum = 0;
  c.value[c.cur] = c.min + norm * (c.max - c.min);
}

void setprm(CorePrcs& p, int32_t i, const char* label, const char* unit, const char* pre, const char* post) {
  CorePrm_& m = *p.program()->prms[i];
  m.label = CoreStrg(label);
  m.unit = CoreStrg(unit);
  m.preunit = CoreStrg(pre);
  m.postunit = CoreStrg(post);
}

std::vector<TextRow> rows() {
  auto none = [](TextRig&) {};
  return {
      {"176 level 0 category", 176, true, {0, 0}, [](TextRig& r) { r.p->program()->category[0] = CoreStrg("DLY"); }, "DLY"},
      {"176 empty level 1", 176, true, {1, 0}, [](TextRig& r) { r.p->program()->category[0] = CoreStrg("DLY"); }, ""},
      {"176 level 3 is empty", 176, true, {3, 0}, [](TextRig& r) { r.p->program()->category[2] = CoreStrg("X"); }, ""},
      {"176 negative level", 176, true, {-1, 0}, none, ""},
      {"176 without index", 176, false, {}, none, ""},
      {"56 name", 56, false, {}, [](TextRig& r) { r.p->program()->name = CoreStrg("Plate"); }, "Plate"},
      {"339 vendor", 339, false, {}, [](TextRig& r) { r.p->program()->vendor = CoreStrg("V"); }, "V"},
      {"90 LFO 4 names no module", 90, true, {4, 0}, none, ""},
      {"90 LFO -1 names no module", 90, true, {-1, 0}, none, ""},
      {"110 FUN 24 names no module", 110, true, {24, 0}, none, ""},
      {"127 DNM 2 names no module", 127, true, {2, 0}, none, ""},
      {"198 PRM 16 names no module", 198, true, {16, 0}, none, ""},
      {"198 PRM label", 198, true, {3, 0}, [](TextRig& r) { setprm(*r.p, 3, "Decay", "s", "", ""); }, "Decay"},
      {"229 mode 3 reads PRM 3's label", 229, true, {5, 0},
       [](TextRig& r) {
         setprm(*r.p, 3, "Decay", "s", "", "");
         setctl(*r.p, 5, 3, "Knob", "Hz", 0.5);
       },
       "Decay"},
      {"229 unassigned reads its own label", 229, true, {5, 0},
       [](TextRig& r) { setctl(*r.p, 5, static_cast<int16_t>(0x8000), "Knob", "Hz", 0.5); }, "Knob"},
      {"229 mode 40 names no PRM", 229, true, {5, 0}, [](TextRig& r) { setctl(*r.p, 5, 40, "Knob", "Hz", 0.5); }, ""},
      {"231 mode 3 reads PRM 3's unit", 231, true, {5, 0},
       [](TextRig& r) {
         setprm(*r.p, 3, "Decay", "s", "", "");
         setctl(*r.p, 5, 3, "Knob", "Hz", 0.5);
       },
       "s"},
      {"231 unassigned reads its own unit", 231, true, {5, 0},
       [](TextRig& r) { setctl(*r.p, 5, static_cast<int16_t>(0x8000), "Knob", "Hz", 0.5); }, "Hz"},
      {"229 index 300 selects control 0", 229, true, {300, 0},
       [](TextRig& r) { setctl(*r.p, 0, static_cast<int16_t>(0x8000), "First", "", 0.5); }, "First"},
      // A gain in dB plays twice its normalised value: full scale is +6 dB,
      // half scale unity; shown as the panel shows it (six characters) with
      // the unit, the number alone for 585.
      {"230 dB at full scale", 230, true, {5, 0},
       [](TextRig& r) { setctl(*r.p, 5, static_cast<int16_t>(0x8000), "Gain", "dB", 1.0); }, "6.0206dB"},
      {"230 dB at zero is floored", 230, true, {5, 0},
       [](TextRig& r) { setctl(*r.p, 5, static_cast<int16_t>(0x8000), "Gain", "dB", 0.0); }, "-192.6dB"},
      {"230 plain unit shows the normalised value", 230, true, {5, 0},
       [](TextRig& r) { setctl(*r.p, 5, static_cast<int16_t>(0x8000), "Mix", "%", 0.25); }, "0.25"},
      {"230 dB at half scale", 230, true, {5, 0},
       [](TextRig& r) { setctl(*r.p, 5, static_cast<int16_t>(0x8000), "Gain", "dB", 0.5); }, "0.0000dB"},
      {"585 dB at half scale is the number alone", 585, true, {5, 0},
       [](TextRig& r) { setctl(*r.p, 5, static_cast<int16_t>(0x8000), "Gain", "dB", 0.5); }, "0.0000"},
      {"152 label", 152, true, {7, 0}, [](TextRig& r) { setctl(*r.p, 7, 0, "Lbl", "U", 0); }, "Lbl"},
      {"152 while boot is pending", 152, true, {7, 0}, [](TextRig& r) { setctl(*r.p, 7, 0, "Lbl", "U", 0); }, "", "",
       false},
      // Library and presets.
      {"167 slot name", 167, true, {2, 0}, none, "Room"},
      {"167 unused slot", 167, true, {1, 0}, none, ""},
      {"175 level 1", 175, true, {2, 1}, none, "SMA"},
      {"175 level 3 is empty", 175, true, {2, 3}, none, ""},
      {"175 level -1 is empty", 175, true, {2, -1}, none, ""},
      {"177 description", 177, true, {0, 0}, none, "big"},
      {"341 vendor through the dictionary", 341, true, {0, 0}, none, "Acme Audio"},
      {"170 category list entry", 170, true, {1, 0},
       [](TextRig& r) {
         // The top level's count lists the categories the library answers.
         r.lib->cats = {"DLY", "REV"};
         r.p->getbi(prcscode::int_::kCategoriesTop, nullptr);
       },
       "REV"},
      {"170 entry past the list", 170, true, {2, 0}, none, ""},
      {"250 no last category: the dictionary's key", 250, false, {}, none, "LST"},
      {"317 no presets", 317, true, {0, 0}, none, ""},
      {"317 preset name", 317, true, {2, 0}, [](TextRig& r) { r.open(3); }, "Room"},
      {"318 index at the count", 318, true, {3, 0}, [](TextRig& r) { r.open(3); }, ""},
      {"318 negative index", 318, true, {-1, 0}, [](TextRig& r) { r.open(3); }, ""},
      {"318 chunk as it is", 318, true, {0, 0}, [](TextRig& r) { r.open(3); },
       "<SETUP><SELECTEDPROGRAM>3</SELECTEDPROGRAM></SETUP>"},
      {"318 selected program replaced", 318, true, {0, 0},
       [](TextRig& r) { r.open(3); }, "<SETUP><TRUEDUMMY>3</TRUEDUMMY></SETUP>",
       "<PRESETSNOTSELECTEDPROGRAM>1</PRESETSNOTSELECTEDPROGRAM>"},
      {"224 key never put", 224, false, {}, none, "NULL"},
      // Module texts.
      {"116 attack constant in the fixed form", 116, true, {3, 0},
       [](TextRig& r) { r.p->program()->evfs.at(3)->timevar(0)->setsr(CoreStrg("0.5"), 1.0, 2.0); }, "0.5000000000"},
      {"119 release source", 119, true, {0, 0},
       [](TextRig& r) { r.p->program()->evfs.at(0)->timevar(1)->setsr(CoreStrg("LFO1"), 1.0, 2.0); }, "LFO1"},
      {"252 stored direct attack source", 252, true, {1, 0},
       [](TextRig& r) { r.p->program()->evfs.at(1)->stored(2) = CoreStrg("ENV1"); }, "ENV1"},
      {"253 stored direct release source", 253, true, {1, 0},
       [](TextRig& r) { r.p->program()->evfs.at(1)->stored(3) = CoreStrg("ENV2"); }, "ENV2"},
      {"261 stored filter source", 261, true, {15, 0},
       [](TextRig& r) { r.p->program()->evfs.at(15)->stored(4) = CoreStrg("LFO4"); }, "LFO4"},
      {"116 EVF 16 names no module", 116, true, {16, 0}, none, ""},
      {"261 EVF -1 names no module", 261, true, {-1, 0}, none, ""},
      {"139 activation source", 139, true, {1, 0},
       [](TextRig& r) { r.p->program()->envs[1]->getvr(0)->setsr(CoreStrg("LFO2"), -1.0, 1.0); }, "LFO2"},
      {"142 source of the time variable", 142, true, {0, 0},
       [](TextRig& r) { r.p->program()->envs[0]->getvr(3)->setsr(CoreStrg("0.75"), 0.0, 1.0); }, "0.75"},
      {"140 ENV 2 names no module", 140, true, {2, 0}, none, ""},
      {"103 function name", 103, true, {4, 0}, [](TextRig& r) { r.p->program()->funs[4]->fname = CoreStrg("MUL"); }, "MUL"},
      {"204 PRM function name", 204, true, {6, 0}, [](TextRig& r) { r.p->program()->prms[6]->funname = CoreStrg("ADD"); },
       "ADD"},
      {"357 alternative name of slot index + 1", 357, true, {0, 0},
       [](TextRig& r) { r.p->program()->sources->slotn(1)->altname = CoreStrg("Wobble"); }, "Wobble"},
      {"357 past the registry", 357, true, {CoreMsrc::kSlots - 1, 0}, none, ""},
      {"357 index -2", 357, true, {-2, 0}, none, ""},
      {"unknown code", 9999, false, {}, none, "<unknown>"},
  };
}

void runrows() {
  for (const TextRow& r : rows()) {
    SCOPED_TRACE(r.label);
    TextRig t(r.keys, r.booted);
    ASSERT_FALSE(t.p->failed());
    ASSERT_EQ(t.p->booting(), !r.booted);
    r.setup(t);
    CoreCidx ix = r.ix;
    EXPECT_EQ(t.get(r.code, r.indexed ? &ix : nullptr), r.want);
  }
}

}  // namespace

TEST(PrcsTextProg, CaseTable) { runrows(); }

TEST(PrcsTextProg, CaseTableUnderDecimalComma) {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "locale de_DE.UTF-8 missing";
  runrows();
  std::setlocale(LC_ALL, "C");
}

// Sets read back through their gets; sets naming no module, no slot or a
// level outside 0..2 change nothing.
TEST(PrcsTextProg, SetsReadBack) {
  struct Row {
    const char* label;
    int32_t code;
    CoreCidx ix;
    std::string text;
    int32_t getcode;
    CoreCidx getix;
    std::string want;
  };
  const std::vector<Row> rows = {
      {"176 level 2 only", 176, {2, 0}, "VOC", 176, {2, 0}, "VOC"},
      {"176 leaves level 1", 176, {2, 0}, "VOC", 176, {1, 0}, ""},
      {"64 description", 64, {0, 0}, "long text", 64, {0, 0}, "long text"},
      {"56 name", 56, {0, 0}, "New", 56, {0, 0}, "New"},
      {"9 feedback source", 9, {0, 0}, "0.5", 9, {0, 0}, "0.5"},
      {"91 LFO phase source", 91, {1, 0}, "0.25", 91, {1, 0}, "0.25"},
      {"198 PRM label", 198, {2, 0}, "Size", 198, {2, 0}, "Size"},
      {"202 PRM post-unit", 202, {2, 0}, " ms", 202, {2, 0}, " ms"},
      {"198 PRM 16 does nothing", 198, {16, 0}, "Size", 198, {15, 0}, ""},
      {"167 slot name", 167, {2, 0}, "Chamber", 167, {2, 0}, "Chamber"},
      {"167 unused slot stays unused", 167, {1, 0}, "Ghost", 167, {1, 0}, ""},
      {"177 description", 177, {0, 0}, "huge", 177, {0, 0}, "huge"},
      {"170 level 2 of the slot", 170, {0, 2}, "Tail", 175, {0, 2}, "Tail"},
      {"170 level 3 does nothing", 170, {0, 3}, "Tail", 175, {0, 0}, "REV"},
      {"223 posted key", 223, {0, 0}, "mode", 223, {0, 0}, "mode"},
      {"252 direct attack source", 252, {2, 0}, "LFO1", 252, {2, 0}, "LFO1"},
      {"253 direct release source", 253, {2, 0}, "LFO2", 253, {2, 0}, "LFO2"},
      {"261 filter source", 261, {2, 0}, "LFO3", 261, {2, 0}, "LFO3"},
      {"261 EVF 16 does nothing", 261, {16, 0}, "LFO3", 261, {15, 0}, ""},
      {"203 PRM unit", 203, {4, 0}, "Hz", 203, {4, 0}, "Hz"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    TextRig t;
    CoreCidx ix = r.ix;
    t.set(r.code, r.text, &ix);
    CoreCidx gx = r.getix;
    EXPECT_EQ(t.get(r.getcode, &gx), r.want);
  }
}

// The category filter takes levels 0..2 only; the index becomes the depth.
TEST(PrcsTextProg, CategoryFilterLevels) {
  struct Row {
    const char* label;
    int32_t level;
    int32_t depth;
    std::string f0, f1, f2;
  };
  const std::vector<Row> rows = {
      {"level 1", 1, 1, "", "REV", ""},
      {"level 2", 2, 2, "", "", "REV"},
      {"level 3 ignored", 3, 0, "", "", ""},
      {"level -1 ignored", -1, 0, "", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    TextRig t;
    ASSERT_NE(t.lib, nullptr);
    CoreCidx ix{r.level, 0};
    t.set(171, "REV", &ix);
    EXPECT_EQ(t.lib->depth, r.depth);
    EXPECT_EQ(t.lib->filter[0], r.f0);
    EXPECT_EQ(t.lib->filter[1], r.f1);
    EXPECT_EQ(t.lib->filter[2], r.f2);
  }
}

// Setting the name marks it changed; nothing else does.
TEST(PrcsTextProg, NameSetMarksTheNameChanged) {
  struct Row {
    const char* label;
    int32_t code;
    bool marks;
  };
  const std::vector<Row> rows = {{"56 name", 56, true}, {"64 description", 64, false}, {"176 category", 176, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    TextRig t;
    t.p->program()->nameset = 0;
    CoreCidx ix{0, 0};
    t.set(r.code, "Text", &ix);
    EXPECT_EQ(t.p->program()->nameset != 0, r.marks);
  }
}

// The first-group sets do nothing while boot is pending.
TEST(PrcsTextProg, BootPendingKeepsName) {
  TextRig t("", false);
  ASSERT_TRUE(t.p->booting());
  t.p->program()->name = CoreStrg("Old");
  t.set(56, "New", nullptr);
  // The name as get 56 answers it once booted (a pending boot answers
  // every get empty).
  EXPECT_EQ(std::string(t.p->program()->name.text()), "Old");
}

// The posted-action exchange: empty the store, put key and value pairs, run
// the interpreter (bool get 226) on them, read back its output and what it
// left in the store.
TEST(PrcsTextProg, PostedActionExchange) {
  TextRig t;
  ASSERT_TRUE(t.p->messagestore().valid());
  t.p->messagestore()->reset();
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"nextstep", "DELETEMEMORYLOC"}, {"prog", "0"}, {"deleted", "Deleted"}, {"name", "X"}};
  for (const auto& [k, v] : fields) {
    t.set(223, k, nullptr);
    t.set(224, v, nullptr);
  }
  // The step's status line is its output; it names the next step. The
  // store hands the interpreter a stored "0" back as "0".
  EXPECT_FALSE(t.p->getbb(prcscode::bln::kAction, nullptr)) << "the chain goes on";
  EXPECT_EQ(t.get(226, nullptr), "Deleted 0");
  t.set(223, "nextstep", nullptr);
  EXPECT_EQ(t.get(223, nullptr), "nextstep");
  EXPECT_EQ(t.get(224, nullptr), "END");
  t.set(223, "name", nullptr);
  EXPECT_EQ(t.get(224, nullptr), "X");
  // The exchange answers "NULL" for a stored "0".
  t.set(223, "prog", nullptr);
  EXPECT_EQ(t.get(224, nullptr), "NULL");
  // Emptying the store forgets every value.
  t.p->messagestore()->reset();
  EXPECT_EQ(t.get(224, nullptr), "NULL");
}

// Functions chosen by name: a known name selects that row-1 entry of the
// shape library; an unknown one selects the row's first entry, and the
// function name reads back as the entry's own name.
TEST(PrcsTextProg, FunctionsChosenByName) {
  TextRig t;
  CoreShlb& lib = *t.p->program()->shapes;
  ASSERT_GT(lib.count(1), 1u);
  const std::string first = lib.entry(1, 0)->name.text();
  const std::string last = lib.entry(1, lib.count(1) - 1)->name.text();
  struct Row {
    const char* label;
    int32_t code;
    std::string text, want;
  };
  const std::vector<Row> rows = {
      {"FUN known name", 103, last, last},
      {"FUN unknown name", 103, "no such function", first},
      {"PRM known name", 204, last, last},
      {"PRM unknown name", 204, "no such function", first},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    CoreCidx ix{1, 0};
    t.set(r.code, r.text, &ix);
    EXPECT_EQ(t.get(r.code, &ix), r.want);
    const CoreHndl<CoreNent>& fn = r.code == 103 ? t.p->program()->funs[1]->function : t.p->program()->prms[1]->op;
    ASSERT_TRUE(fn.valid());
    EXPECT_EQ(std::string(fn->name.text()), r.want);
  }
}

// Stored module texts take effect when the module is set up again (commands
// 121, 133 and 143); a command on an index naming no module does nothing.
TEST(PrcsTextProg, ModuleCommandsBindTheStoredTexts) {
  struct Row {
    const char* label;
    int32_t set;
    CoreCidx ix;
    int32_t command;
    CoreCidx cmdix;
    std::string want;  // the get of the set code after the command
  };
  const std::vector<Row> rows = {
      {"121 binds the attack text", 116, {2, 0}, 121, {2, 0}, "0.2500000000"},
      {"133 binds the threshold text", 127, {1, 0}, 133, {1, 0}, "0.25"},
      {"143 binds the level text", 141, {1, 0}, 143, {1, 0}, "0.25"},
      {"121 on another EVF leaves it", 116, {2, 0}, 121, {3, 0}, "<unchanged>"},
      {"121 EVF 16", 116, {2, 0}, 121, {16, 0}, "<unchanged>"},
      {"133 DNM 2", 127, {1, 0}, 133, {2, 0}, "<unchanged>"},
      {"143 ENV -1", 141, {1, 0}, 143, {-1, 0}, "<unchanged>"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    TextRig t;
    CoreCidx ix = r.ix;
    const std::string before = t.get(r.set, &ix);
    t.set(r.set, "0.25", &ix);
    EXPECT_EQ(t.get(r.set, &ix), before) << "a stored text waits for the set-up";
    CoreCidx cx = r.cmdix;
    t.p->setbv(r.command, &cx);
    EXPECT_EQ(t.get(r.set, &ix), r.want == "<unchanged>" ? before : r.want);
  }
}

// Text 68: the whole current program as compact document text.
TEST(PrcsTextProg, WholeProgramText) {
  TextRig t;
  t.set(56, "Cathedral", nullptr);
  t.set(64, "long tail", nullptr);
  const std::string text = t.get(68, nullptr);
  EXPECT_NE(text.find("Cathedral"), std::string::npos) << text;
  EXPECT_NE(text.find("long tail"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << "compact form";
}
