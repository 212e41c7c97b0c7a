// State chunks on a booted instance over a small generated library: light
// and full round trips into a fresh instance, the NOCHUNK and ignore rules,
// deferral, the rate snapshot, hostile chunks, the host parameter write and
// the GUI update request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "engine/documents/DocMerge.h"
#include "tests/core/AudioRig.h"
#include "tests/core/ChnkKit.h"
#include "tests/core/LoadRig.h"
#include "tests/core/PrcsHooks.h"
#include "tests/core/RateTaken.h"

namespace {

void restore(CorePrcs& p, const std::string& t, int32_t defer = 0) {
  p.setck(CoreStrg(t.c_str()), static_cast<int32_t>(t.size()), defer);
}

double plain(CorePrcs& p, int i) { return p.program()->controls[i]->value[0]; }

// snapshot: bool get 531 keeps the light chunk of the state as it stands as
// the rate snapshot of the taken request.
void snapshot(CorePrcs& p) {
  EXPECT_FALSE(p.getbb(prcscode::bln::kRateSnapshot, nullptr));
  ASSERT_EQ(p.ratelisttaken(), 0);
  ASSERT_GT(p.ratesnapshot().size(), 0);
}

}  // namespace

TEST(CorePrcsChnk, LightRoundTripIntoAFreshInstance) {
  struct Case {
    const char* label;
    std::string keys;
    std::vector<std::pair<int, double>> values;  // host slot, plain value
    int32_t rate;                                // instance rate before the chunk
  };
  const std::vector<Case> cases = {
      {"mixes at the low end", "", {{0, 0.0}, {1, 0.0}}, 48000},
      {"mix at the middle is kept", "", {{0, 0.5}, {2, 0.5}}, 48000},
      {"mixes at the high end", "", {{0, 1.0}, {9, 1.0}}, 48000},
      {"ninth and tenth unmapped", "", {{8, 0.25}, {9, 0.75}}, 48000},
      {"ninth and tenth mapped", "<MIX9> 1 </MIX9><MIX10>1</MIX10>", {{8, 0.25}, {9, 0.0}}, 48000},
      {"expanded by 4", "<EXPANDEDMIXES>4</EXPANDEDMIXES>", {{13, 0.75}, {10, 0.0}}, 48000},
      {"expanded by 200 is bounded", "<EXPANDEDMIXES>200</EXPANDEDMIXES>", {{127, 0.5}}, 48000},
      {"forced rate", "", {{0, 0.25}}, 44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadRig ra;
    auto a = booted(ra, c.keys);
    for (const auto& [i, v] : c.values) a->program()->controls[i]->setrw(v, true, true, false);
    a->setsr(c.rate, false);
    const std::string chunk = light(*a);
    EXPECT_NE(chunk.find("<SELECTEDPROGRAM> 1 </SELECTEDPROGRAM>"), std::string::npos) << chunk;
    LoadRig rb;
    auto b = rb.load(c.keys);
    lib2(rb, *rb.lib);
    b->selpr(0, true, false, false, false, true);
    ASSERT_EQ(b->currentrate(), 48000);
    restore(*b, chunk);
    EXPECT_EQ(b->currentslot(), 1);
    for (const auto& [i, v] : c.values) EXPECT_DOUBLE_EQ(plain(*b, i), plain(*a, i)) << "slot " << i;
    EXPECT_EQ(b->currentrate(), c.rate);
    EXPECT_EQ(b->restorerunning().load(), 0);
  }
}

TEST(CorePrcsChnk, LightChunkMappingAndZero) {
  LoadRig r;
  auto p = booted(r, "");
  CoreCntl& c0 = *p->program()->controls[0];
  // Slot 0 at normalised 0.75 is written 2v - 1; slot 8 without MIX9 as is.
  p->program()->controls[0]->setrw(c0.min + 0.75 * c0.range, true, true, false);
  CoreCntl& c8 = *p->program()->controls[8];
  p->program()->controls[8]->setrw(c8.min + 0.75 * c8.range, true, true, false);
  // A control at its middle maps to an exact zero, written so that it reads back.
  CoreCntl& c1 = *p->program()->controls[1];
  p->program()->controls[1]->setrw(c1.min + 0.5 * c1.range, true, true, false);
  const std::string t = light(*p);
  EXPECT_NE(t.find("<MIX1> 0.5 </MIX1>"), std::string::npos) << t;
  EXPECT_NE(t.find("<MIX9> 0.75 </MIX9>"), std::string::npos) << t;
  EXPECT_NE(t.find("<MIX2> 0.0 </MIX2>"), std::string::npos) << t;
  EXPECT_NE(t.find("<FORCERATE> 48000 </FORCERATE>"), std::string::npos) << t;
}

TEST(CorePrcsChnk, FullChunkRules) {
  struct Case {
    const char* label;
    bool select;   // a program was selected
    bool fallback;
    bool patch;
    bool nochunk;
  };
  const std::vector<Case> cases = {
      {"fresh instance", false, false, false, true},
      {"after a selection", true, false, false, false},
      {"after a fallback", true, true, false, true},
      {"fallback on a patch slot", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadRig r;
    auto p = r.load("");
    lib2(r, *r.lib);
    r.lib->slots[1].patch = c.patch;  // the library marks slot 1 a patch entry
    // Without its vector container slot 1 cannot load: the loader falls
    // back to program 0.
    if (c.fallback && !c.patch) std::filesystem::remove(r.datadir + "Vectors/two.T2V");
    if (c.select) p->selpr(1, true, false, false, false, true);
    ASSERT_EQ(p->patchloading().load(), c.patch ? 1 : 0);
    ASSERT_EQ(p->fellbackflag().load(), c.fallback ? 1 : 0);
    CoreStrg out("");
    const int32_t n = p->getck(out, 0);
    if (c.nochunk) {
      EXPECT_EQ(n, 8);
      EXPECT_EQ(text(out), "NOCHUNK");
    } else {
      EXPECT_NE(text(out).find("<SELECTEDPROGRAM>1</SELECTEDPROGRAM>"), std::string::npos) << text(out);
    }
  }
}

TEST(CorePrcsChnk, FullRoundTripSelectsTheSlot) {
  LoadRig ra;
  auto a = booted(ra, "");
  CoreStrg out("");
  a->getck(out, 0);
  LoadRig rb;
  auto b = rb.load("");
  lib2(rb, *rb.lib);
  b->selpr(0, true, false, false, false, true);
  restore(*b, text(out));
  EXPECT_EQ(b->currentslot(), 1);
}

TEST(CorePrcsChnk, RestoreRules) {
  struct Case {
    const char* label;
    std::string keys;
    std::string chunk;
    int32_t slot;      // current slot after the restore
    bool askedlib;     // the library read the chunk
  };
  const std::string light1 = "<SETUP><SELECTEDPROGRAM>1</SELECTEDPROGRAM><PROGRAMLAZY></PROGRAMLAZY></SETUP>";
  const std::vector<Case> cases = {
      {"NOCHUNK changes nothing", "", "NOCHUNK", 0, false},
      {"NOCHUNK with spaces", "", "  NOCHUNK \n", 0, false},
      {"lower case goes to the library", "", "nochunk", 0, true},
      {"light chunk selects", "", light1, 1, true},
      {"CHUNKIGNORE", "<CHUNKIGNORE>1</CHUNKIGNORE>", light1, 0, true},
      {"CHUNKIGNORELAZY skips a light chunk", "<CHUNKIGNORELAZY>1</CHUNKIGNORELAZY>", light1, 0, true},
      {"ignore mark in the chunk", "", "<SETUP><CHUNKIGNORE>1</CHUNKIGNORE><SELECTEDPROGRAM>1</SELECTEDPROGRAM></SETUP>",
       0, true},
      {"malformed", "", "<SETUP><SELECTEDPROGRAM>1", 0, true},
      {"huge slot", "", "<SETUP><SELECTEDPROGRAM>99999999999999</SELECTEDPROGRAM><PROGRAMLAZY></PROGRAMLAZY></SETUP>", 0, true},
      {"name leaving the folder", "",
       "<SETUP><ORIGINALFILENAME>../../x.xml</ORIGINALFILENAME><PROGRAMLAZY><MIX1>nan</MIX1></PROGRAMLAZY></SETUP>", 0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadRig r;
    auto p = r.load(c.keys);
    lib2(r, *r.lib);
    p->selpr(0, true, false, false, false, true);
    const double before = plain(*p, 0);
    r.lib->calls.clear();
    restore(*p, c.chunk);
    EXPECT_EQ(p->currentslot(), c.slot);
    EXPECT_EQ(!r.lib->calls.empty() && r.lib->calls[0] == "chkrd", c.askedlib);
    EXPECT_EQ(p->programselected().load(), 1);
    EXPECT_DOUBLE_EQ(plain(*p, 0), before);
    EXPECT_EQ(p->restorerunning().load(), 0);
  }
}

// The quick look a host's thread takes before a restore is queued: a text
// holding no state, or selecting a program whose files are not there, is
// refused; what a restore handles without a load, or only a load can tell,
// passes. Nothing is restored.
TEST(CorePrcsChnk, AQuickLookRefusesStatesThatCannotRestore) {
  struct Case {
    const char* label;
    std::string chunk;
    bool booted;
    bool ok;
  };
  auto sel = [](int slot) { return "<SETUP><SELECTEDPROGRAM>" + std::to_string(slot) + "</SELECTEDPROGRAM></SETUP>"; };
  auto own = [](const std::string& keys) {
    return "<SETUP><SELECTEDPROGRAM>1</SELECTEDPROGRAM><PROGRAM><NAME>Own</NAME><SEQUENCE>5</SEQUENCE>" + keys +
           "</PROGRAM></SETUP>";
  };
  const std::vector<Case> cases = {
      {"NOCHUNK", "  NOCHUNK \n", true, true},
      {"no document", "plain words", true, false},
      {"no SETUP", "<OTHER><SELECTEDPROGRAM>1</SELECTEDPROGRAM></OTHER>", true, false},
      {"a program that is there", sel(1), true, true},
      {"no selection", "<SETUP><MULTI>1</MULTI></SETUP>", true, true},
      {"its vector container missing", sel(2), true, false},
      {"a slot the library has not", sel(7), true, false},
      {"a patch slot", sel(3), true, false},
      {"light chunk, container missing", "<SETUP><SELECTEDPROGRAM>2</SELECTEDPROGRAM><PROGRAMLAZY/></SETUP>", true,
       false},
      {"ignore mark", "<SETUP><CHUNKIGNORE>1</CHUNKIGNORE><SELECTEDPROGRAM>2</SELECTEDPROGRAM></SETUP>", true, true},
      {"library not read yet", sel(2), false, true},
      {"its own program, container there", own("<ORIGINALFILENAME>two.xml</ORIGINALFILENAME>"), true, true},
      {"its own program, container found under the program folder",
       own("<ORIGINALFILENAME>alt.xml</ORIGINALFILENAME>"), true, true},
      {"its own program, container missing", own("<ORIGINALFILENAME>gone.xml</ORIGINALFILENAME>"), true, false},
      {"its own program before the library is read", own("<ORIGINALFILENAME>gone.xml</ORIGINALFILENAME>"), false,
       false},
      {"its own program, vector name leaving the folder",
       own("<ORIGINALFILENAME>two.xml</ORIGINALFILENAME><VECTORFILENAME>../../two.xml</VECTORFILENAME>"), true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadRig r;
    auto p = r.load("", c.booted);
    lib2(r, *r.lib);
    r.lib->slots[2] = mkslot("Gone", "gone.xml", "0", progtext("Gone"));
    r.lib->slots[3] = mkslot("Patch", "two.xml", "0", progtext("Patch"));
    r.lib->slots[3].patch = true;
    r.container("Programs/alt.T2V", "alt.wav", "RIFF0000");
    const int32_t slot = p->currentslot();
    r.lib->calls.clear();
    EXPECT_EQ(p->ckchk(CoreStrg(c.chunk.c_str()), static_cast<int32_t>(c.chunk.size())), c.ok);
    EXPECT_EQ(p->currentslot(), slot);
    EXPECT_TRUE(r.lib->calls.empty());
  }
}

TEST(CorePrcsChnk, NonFiniteAndZeroValuesAreIgnored) {
  LoadRig r;
  auto p = booted(r, "");
  p->program()->controls[0]->setrw(0.3, true, true, false);
  p->program()->controls[1]->setrw(0.3, true, true, false);
  p->program()->controls[2]->setrw(0.3, true, true, false);
  restore(*p,
          "<SETUP><PROGRAMLAZY><MIX1>nan</MIX1><MIX2>0</MIX2><MIX3>0.0</MIX3><FORCERATE>0</FORCERATE>"
          "</PROGRAMLAZY></SETUP>");
  EXPECT_DOUBLE_EQ(plain(*p, 0), 0.3);
  EXPECT_DOUBLE_EQ(plain(*p, 1), 0.3);  // "0" counts as absent
  EXPECT_DOUBLE_EQ(plain(*p, 2), 0.0);  // "0.0" is a real zero
  EXPECT_EQ(p->currentrate(), 48000);
  EXPECT_EQ(p->currentslot(), 1);            // no slot named: nothing selected
}

TEST(CorePrcsChnk, ForcedRateOnlyOnTheFirstLightRestore) {
  LoadRig r;
  auto p = booted(r, "");
  restore(*p, "<SETUP><PROGRAMLAZY><FORCERATE>44100</FORCERATE></PROGRAMLAZY></SETUP>");
  EXPECT_EQ(p->currentrate(), 44100);
  restore(*p, "<SETUP><PROGRAMLAZY><FORCERATE>96000</FORCERATE></PROGRAMLAZY></SETUP>");
  EXPECT_EQ(p->currentrate(), 44100);
}

TEST(CorePrcsChnk, DeferralAndSnapshot) {
  LoadRig r;
  auto p = booted(r, kTakenRateRequests);
  p->selpr(0, true, false, false, false, true);
  const std::string c = "<SETUP><SELECTEDPROGRAM>1</SELECTEDPROGRAM><PROGRAMLAZY></PROGRAMLAZY></SETUP>";
  restore(*p, c, 1);
  EXPECT_EQ(p->currentslot(), 0);
  EXPECT_EQ(text(p->deferredchunk()), c);
  // Replay: the kept text restored like any chunk.
  const CoreStrg kept = p->deferredchunk();
  p->setck(kept, kept.size(), 0);
  EXPECT_EQ(p->currentslot(), 1);
  // A snapshot replaces the chunk it is given once: the request is taken on
  // program 1, the snapshot kept once program 0 is selected.
  ratetaken(*p);
  p->selpr(0, true, false, false, false, true);
  snapshot(*p);
  EXPECT_NE(text(p->ratesnapshot()).find("<SELECTEDPROGRAM> 0 </SELECTEDPROGRAM>"), std::string::npos);
  restore(*p, c);
  EXPECT_EQ(p->currentslot(), 0);
  EXPECT_EQ(p->ratesnapshot().size(), 0);
}

TEST(CorePrcsChnk, HostParameterWrite) {
  // The program the boot loaded, played gain-only; no selection has raised
  // the program-selected flag yet. Its loud blocks clipped.
  AudioRig r;
  CorePrcs* p = &r.open("", true);
  ASSERT_EQ(p->programselected().load(), 0);
  CoreCntl& c = *p->program()->controls[0];
  c.enabl();
  const double now = (c.value[c.cur] - c.min) * c.invrange;
  r.clip();
  ASSERT_EQ(p->clipstate()->value(), 1);
  p->sparm(200, now, true);  // slot above 127 addresses slot 0; same value
  EXPECT_EQ(p->programselected().load(), 0);
  EXPECT_EQ(p->clipstate()->value(), 1);
  const double x = now > 0.5 ? 0.25 : 0.75;
  p->sparm(200, x, true);
  EXPECT_EQ(p->programselected().load(), 1);
  EXPECT_EQ(p->clipstate()->value(), 0);
  EXPECT_DOUBLE_EQ((c.value[0] - c.min) * c.invrange, x);
  // While the boot is pending (an instance as constructed) the host's write
  // changes nothing.
  AudioRig fresh;
  CorePrcs* q = &fresh.open("");
  ASSERT_TRUE(q->booting());
  CoreCntl& d = *q->program()->controls[0];
  d.enabl();
  const double was = (d.value[d.cur] - d.min) * d.invrange;
  ASSERT_NE(was, 0.1);
  q->sparm(0, 0.1, true);
  EXPECT_DOUBLE_EQ((d.value[0] - d.min) * d.invrange, was);
}

TEST(CorePrcsChnk, GuiUpdate) {
  struct Case {
    const char* label;
    int boot, standby;
    int held;  // lock held elsewhere: 0 none, 1 the done lock, 2 the rate lock
    int32_t rate;
    int32_t initrate;    // afterwards; 22050 before
    int32_t samplerate;  // afterwards
    uint8_t changed;     // values-changed flag afterwards
    int32_t ruled = 0;   // the host's rate given through the rate setting
  };
  const std::vector<Case> cases = {
      {"a host's rate rules: left to its own reload", 0, 0, 0, 44100, 22050, 48000, 1, 48000},
      {"booting records only", 1, 0, 0, 44100, 44100, 48000, 0},
      {"standby records only", 0, 1, 0, 44100, 44100, 48000, 0},
      {"lock held elsewhere", 0, 0, 1, 44100, 44100, 48000, 0},
      {"rate lock held elsewhere", 0, 0, 2, 44100, 22050, 48000, 0},
      {"same rate steps", 0, 0, 0, 48000, 48000, 48000, 1},
      {"new rate", 0, 0, 0, 44100, 44100, 44100, 1},
      {"rate 0", 0, 0, 0, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadRig r;
    // Booting: the instance as constructed, its library described. Booted:
    // its boot has run with no audio running (no block has made a control
    // step yet), program 1 selected.
    auto p = r.load("<FADEINBYPASS>1000</FADEINBYPASS><OTIMED>3</OTIMED><FASTBOOT>1</FASTBOOT>", false);
    lib2(r, *r.lib);
    if (c.boot == 0) {
      ASSERT_TRUE(LoadRig::bootall(*p));
      p->selpr(1, true, false, false, false, true);
      ASSERT_EQ(p->currentslot(), 1);
      ASSERT_EQ(p->valueschangedflag(), 0);
    }
    ASSERT_EQ(p->booting(), c.boot != 0);
    ASSERT_EQ(p->currentrate(), 48000);
    // An update whose rate change a busy lock skips still records the
    // initial rate.
    p->jobdonelock()->acqre();
    p->updgu(22050);
    p->jobdonelock()->relse();
    ASSERT_EQ(p->initialrate(), 22050);
    ASSERT_EQ(p->currentrate(), 48000);
    if (c.ruled != 0) p->hostrt(c.ruled);  // the rate in force: recorded only
    p->setbb(prcscode::bln::kBypassProcessing, c.standby, nullptr);
    CoreSema* held = c.held == 1 ? p->jobdonelock().get() : c.held == 2 ? &PrcsHooks::ratelock(*p) : nullptr;
    if (held != nullptr) held->acqre();
    p->updgu(c.rate);
    if (held != nullptr) held->relse();
    EXPECT_EQ(p->initialrate(), c.initrate);
    EXPECT_EQ(p->currentrate(), c.samplerate);
    EXPECT_EQ(p->valueschangedflag(), c.changed);
    // All three locks are free again.
    EXPECT_TRUE(p->processinglock()->tryac());
    p->processinglock()->relse();
    EXPECT_TRUE(p->jobdonelock()->tryac());
    p->jobdonelock()->relse();
    EXPECT_TRUE(PrcsHooks::ratelock(*p).tryac());
    PrcsHooks::ratelock(*p).relse();
  }
}

// The host's new rate reloads the program there even when the periodic GUI
// update (the controller's thread) met that rate first: the update leaves a
// rate the host rules to the host's own call.
TEST(CorePrcsChnk, AHostRateTheGuiUpdateMetFirstStillReloads) {
  LoadRig r;
  auto p = booted(r, "");
  p->setbi(prcscode::int_::kRate, 44100, nullptr);
  ASSERT_EQ(p->loadedrate(), 44100);
  p->updgu(48000);
  p->setbi(prcscode::int_::kRate, 48000, nullptr);
  EXPECT_EQ(p->currentrate(), 48000);
  EXPECT_EQ(p->loadedrate(), 48000) << "the program was not loaded again at the host's new rate";
  EXPECT_EQ(p->currentslot(), 1);
}

namespace {

// patched: the patch document's SETUP holds a key `key` with value `value`.
bool patched(CorePrcs& p, const char* key, const char* value) {
  const CoreHndl<CoreXmlb> d = p.patchof();
  return d.valid() && d->root() != nullptr && xmlhaskv(d->root(), CoreStrg(key), CoreStrg(value));
}

const char* const kTwoEntries =
    "<SETUP><E1><SEQUENCE>1</SEQUENCE><V>7</V></E1><E2><SEQUENCE>2</SEQUENCE><V>8</V></E2></SETUP>";

}  // namespace

TEST(CorePrcsChnk, LightRoundTripCarriesTheState) {
  struct Case {
    const char* label;
    std::string keys, body;
    int32_t kind;        // chunk kind the host asked for
    bool selected;       // selected-program flag
    std::function<void(CorePrcs&)> prepare;
    int32_t slot;        // the restoring instance's slot afterwards
    std::function<void(const std::string&, CorePrcs&, CorePrcs&)> check;
  };
  auto has = [](const std::string& t, const char* part) { return t.find(part) != std::string::npos; };
  const std::vector<Case> cases = {
      {"kind 4 names the file", "", "", 4, true, [](CorePrcs&) {}, 1,
       [&](const std::string& t, CorePrcs&, CorePrcs&) { EXPECT_TRUE(has(t, "two.xml")) << t; }},
      {"kind 6 names the file", "", "", 6, true, [](CorePrcs&) {}, 1,
       [&](const std::string& t, CorePrcs&, CorePrcs&) { EXPECT_TRUE(has(t, "two.xml")) << t; }},
      {"kind 3 names no file", "", "", 3, true, [](CorePrcs&) {}, 1,
       [&](const std::string& t, CorePrcs&, CorePrcs&) { EXPECT_FALSE(has(t, "ORIGINALFILENAME")) << t; }},
      {"selected-program flag off: values into the current program", "", "", 4, false,
       [](CorePrcs& a) { a.program()->controls[0]->setrw(0.25, true, true, false); }, 0,
       [&](const std::string& t, CorePrcs& a, CorePrcs& b) {
         EXPECT_FALSE(has(t, "SELECTEDPROGRAM")) << t;
         EXPECT_FALSE(has(t, "ORIGINALFILENAME")) << t;
         EXPECT_DOUBLE_EQ(plain(b, 0), plain(a, 0));
       }},
      {"EXPANDEDMIXES 0 carries ten mixes", "<EXPANDEDMIXES>0</EXPANDEDMIXES>", "", 3, true,
       [](CorePrcs& a) {
         a.program()->controls[10]->enabl();
         a.program()->controls[9]->setrw(0.75, true, true, false);
         a.program()->controls[10]->setrw(0.75, true, true, false);
       },
       1,
       [&](const std::string& t, CorePrcs& a, CorePrcs& b) {
         EXPECT_TRUE(has(t, "<MIX10>")) << t;
         EXPECT_FALSE(has(t, "<MIX11>")) << t;
         EXPECT_DOUBLE_EQ(plain(b, 9), plain(a, 9));
         EXPECT_NE(plain(b, 10), plain(a, 10));
       }},
      {"module values", "<LAZYEXTERNALSKIP>1</LAZYEXTERNALSKIP>", modbody("LFO1"), 3, true,
       [](CorePrcs& a) {
         module1(a).param(0).slot->value.store(0.5);
         ASSERT_TRUE(a.ckrfsh());  // the controller's refresh of the copy getck serves
       },
       1,
       [&](const std::string& t, CorePrcs&, CorePrcs& b) {
         EXPECT_TRUE(has(t, "<EXTERNAL1>")) << t;
         EXPECT_DOUBLE_EQ(module1(b).param(0).value(), 0.5);
       }},
      {"no module values without LAZYEXTERNALSKIP", "", modbody("LFO1"), 3, true,
       [](CorePrcs& a) { module1(a).param(0).slot->value.store(0.5); }, 1,
       [&](const std::string& t, CorePrcs&, CorePrcs& b) {
         EXPECT_FALSE(has(t, "EXTERNAL")) << t;
         EXPECT_NE(module1(b).param(0).value(), 0.5);
       }},
      {"patch, whole", "", "", 3, true, [](CorePrcs& a) { a.ptapp(CoreStrg(kTwoEntries), false); }, 1,
       [&](const std::string& t, CorePrcs&, CorePrcs& b) {
         EXPECT_TRUE(has(t, "<PATCH>")) << t;
         EXPECT_TRUE(patched(b, "V", "7"));
         EXPECT_TRUE(patched(b, "V", "8"));
       }},
      {"patch, the current program's branch only", "<CHUNKADDONSETUP>1</CHUNKADDONSETUP>", "", 3, true,
       [](CorePrcs& a) { a.ptapp(CoreStrg(kTwoEntries), false); }, 1,
       [&](const std::string& t, CorePrcs&, CorePrcs& b) {
         EXPECT_TRUE(has(t, "<PATCH>")) << t;
         EXPECT_TRUE(patched(b, "V", "7"));
         EXPECT_FALSE(patched(b, "V", "8"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadRig ra;
    auto a = booted(ra, c.keys, c.body);
    a->setbi(prcscode::int_::kChunkPacking, c.kind, nullptr);
    a->setbb(prcscode::bln::kChunkNamesProgram, c.selected, nullptr);
    c.prepare(*a);
    const std::string chunk = light(*a);
    LoadRig rb;
    auto b = rb.load(c.keys);
    lib2(rb, *rb.lib, c.body);
    b->selpr(0, true, false, false, false, true);
    ASSERT_EQ(b->currentrate(), 48000);
    restore(*b, chunk);
    EXPECT_EQ(b->currentslot(), c.slot);
    EXPECT_EQ(b->patchpending()->value(), 0);
    EXPECT_EQ(b->restorerunning().load(), 0);
    c.check(chunk, *a, *b);
  }
}

TEST(CorePrcsChnk, ModuleValueRestoreRules) {
  struct Case {
    const char* label;
    std::string keys, source, values;
    bool zerorange;  // the variable's range is made 0 before the restore
    double value;    // the variable's value afterwards
    double slot;     // its bound source's value afterwards (when it has one)
  };
  const std::string skip = "<LAZYEXTERNALSKIP>1</LAZYEXTERNALSKIP>";
  const std::vector<Case> cases = {
      {"bound source takes the value", skip, "LFO1", "0.5;", false, 0.5, 0.5},
      {"further numbers are ignored", skip, "LFO1", "0.5;0.1;0.2;0.3;0.4;0.5;0.6;0.7;0.8;0.9;1;1;1;1;1;1;1;1;1;1;1;1;1;"
                                                    "1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1",
       false, 0.5, 0.5},
      {"OFF is left alone", skip, "OFF", "0.3;", false, -1.0, -1.0},
      {"ON is left alone", skip, "ON", "-1;", false, 1.0, 1.0},
      {"a constant is left alone", skip, "0.25", "0.9;", false, 0.25, 0.0},
      {"range 0 is left alone", skip, "LFO1", "0.7;", true, 0.5, 0.1},
      {"not a number is ignored", skip, "LFO1", "nan;", false, 0.1, 0.1},
      {"no restore without LAZYEXTERNALSKIP", "", "LFO1", "0.5;", false, 0.1, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadRig r;
    auto p = booted(r, c.keys, modbody(c.source));
    CoreMvar& v = module1(*p).param(0);
    ASSERT_TRUE(module1(*p).loaded());
    if (v.slot.valid() && c.source == "LFO1") v.slot->value.store(0.1);
    if (c.zerorange) v.setsr(v.source, 0.5, 0.5);
    restore(*p, "<SETUP><PROGRAMLAZY><EXTERNAL1>" + c.values + "</EXTERNAL1></PROGRAMLAZY></SETUP>");
    EXPECT_NEAR(v.value(), c.value, 1e-12);
    if (v.slot.valid()) {
      EXPECT_NEAR(v.slot->value.load(), c.slot, 1e-12);
    }
  }
}

TEST(CorePrcsChnk, LazyOptimizationLoadsOnlyAnotherProgram) {
  struct Case {
    const char* label;
    std::string keys;
    int32_t selected;  // SELECTEDPROGRAM of the chunk (the instance is on 1)
    bool loads;
  };
  const std::string lazyon = "<LAZYOPTIMIZATION>1</LAZYOPTIMIZATION>";
  const std::vector<Case> cases = {
      {"same program: values only", lazyon, 1, false},
      {"same program without the key: reloaded", "", 1, true},
      {"another program: loaded", lazyon, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadRig r;
    auto p = booted(r, c.keys);
    const uint32_t gen = p->generation().now();
    restore(*p, "<SETUP><SELECTEDPROGRAM>" + std::to_string(c.selected) +
                    "</SELECTEDPROGRAM><PROGRAMLAZY><MIX1>0.5</MIX1></PROGRAMLAZY></SETUP>");
    EXPECT_EQ(p->generation().now() != gen, c.loads);
    EXPECT_EQ(p->currentslot(), c.selected);
    CoreCntl& k = *p->program()->controls[0];
    EXPECT_DOUBLE_EQ((k.value[0] - k.min) * k.invrange, 0.75);  // MIX1 0.5 is 2v - 1
  }
}

TEST(CorePrcsChnk, PatchTextMergesUnderSetup) {
  LoadRig r;
  auto p = booted(r, "");
  p->ptapp(CoreStrg(""), false);
  EXPECT_FALSE(p->patchof().valid());
  p->ptapp(CoreStrg("<SETUP><E1><V>7</V></E1></SETUP>"), false);
  const CoreHndl<CoreXmlb> first = p->patchof();
  // A section outside SETUP goes under it; a later text merges into the
  // same names; the document a reader holds is never changed.
  p->ptapp(CoreStrg("<E2><V>8</V></E2><SETUP><E1><V>9</V></E1></SETUP>"), false);
  EXPECT_TRUE(patched(*p, "V", "9"));
  EXPECT_FALSE(patched(*p, "V", "7"));
  EXPECT_TRUE(patched(*p, "V", "8"));
  const CoreXmln* setup = p->patchof()->root()->findc(CoreStrg("SETUP"));
  ASSERT_NE(setup, nullptr);
  EXPECT_NE(setup->findc(CoreStrg("E2")), nullptr);
  EXPECT_TRUE(xmlhaskv(first->root(), CoreStrg("V"), CoreStrg("7")));
  EXPECT_EQ(p->patchpending()->value(), 0);
}

TEST(CorePrcsChnk, GuiUpdateReloadForANewSourceRate) {
  struct Case {
    const char* label;
    int32_t type;      // DYNAMICRATECONVERSIONTYPE
    int32_t slot;      // program loaded
    int32_t rate;      // the host's new rate
    int32_t loadrate;  // rate at load
    int32_t baserate;  // the program's base rate
    bool noconv;       // the program turns rate conversion off
    bool reload;
  };
  const std::vector<Case> cases = {
      {"type 1, a listed rate: reloaded", 1, 1, 96000, 48000, 44100, false, true},
      {"a program without conversion is still reloaded", 1, 1, 96000, 48000, 44100, true, true},
      {"program 0: no reload", 1, 0, 96000, 48000, 44100, false, false},
      {"the rate at load: no reload", 1, 1, 96000, 96000, 44100, false, false},
      {"the base rate: no reload", 1, 1, 96000, 48000, 96000, false, false},
      {"a rate no plan converts from: no reload", 1, 1, 12345, 48000, 44100, false, false},
      {"type 3: no reload", 3, 1, 96000, 48000, 44100, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadRig r;
    // Program 1 turns the conversion off by its own key; its base rate is
    // its FORCERATE, which a selection that lets the program set the rate
    // applies.
    const std::string body = std::string(c.noconv ? "<FORCEDISABLERATECONVERSION>1</FORCEDISABLERATECONVERSION>" : "") +
                             "<FORCERATE>" + std::to_string(c.baserate) + "</FORCERATE>";
    auto p = booted(r, "<DYNAMICRATECONVERSION>1</DYNAMICRATECONVERSION><DYNAMICRATECONVERSIONTYPE>" +
                           std::to_string(c.type) + "</DYNAMICRATECONVERSIONTYPE><FADEINBYPASS>1000</FADEINBYPASS>",
                    body);
    ASSERT_TRUE(p->rateplantable().valid());
    p->selpr(c.slot, true, true, false, false, true);
    p->setbb(prcscode::bln::kBypassProcessing, false, nullptr);
    // Loaded at another rate: a GUI update at that rate reloads the program
    // (a listed rate other than its load and own rates), selected again
    // there with its own rate; a GUI update to a rate no plan converts from
    // reloads nothing, and the instance runs there.
    const int32_t running = c.loadrate != 48000 ? 12345 : 48000;
    if (c.loadrate != 48000) {
      ASSERT_EQ(c.type, 1);
      p->updgu(c.loadrate);
      p->selpr(c.slot, true, true, false, false, true);
      ASSERT_EQ(p->loadedrate(), c.loadrate);
      p->updgu(running);
    }
    ASSERT_EQ(p->loadedrate(), c.loadrate);
    ASSERT_EQ(p->currentrate(), running);
    ASSERT_EQ(p->program()->forcedisableratechange, c.noconv ? 1 : 0);
    // A value the program's own would overwrite on a reload.
    p->program()->controls[0]->setrw(0.25, true, true, false);
    const uint32_t gen = p->generation().now();
    p->updgu(c.rate);
    EXPECT_EQ(p->currentrate(), c.rate);
    EXPECT_EQ(p->generation().now() != gen, c.reload);
    EXPECT_EQ(p->currentslot(), c.slot);
    EXPECT_DOUBLE_EQ(plain(*p, 0), 0.25) << "the state survives";
    EXPECT_EQ(p->standbystate()->value(), 0);
    EXPECT_EQ(p->restorerunning().load(), 0);
  }
}

TEST(CorePrcsChnk, ReloadsTakeTheSlotFromTheRateConversionLibrary) {
  struct Case {
    const char* label;
    bool ratelib;     // a rate-conversion library exists
    bool gui;         // reload by the GUI update (else by a snapshot restore)
    bool copied;
  };
  const std::vector<Case> cases = {
      {"snapshot restore", true, false, true},
      {"snapshot restore without the library", false, false, false},
      {"GUI update reload", true, true, true},
      {"GUI update reload without the library", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadRig r;
    // The GUI update reloads under type 1; a snapshot is taken of a request
    // of types 2 to 4.
    auto p = r.load("<DYNAMICRATECONVERSION>1</DYNAMICRATECONVERSION><DYNAMICRATECONVERSIONTYPE>" +
                        std::string(c.gui ? "1" : "3") + "</DYNAMICRATECONVERSIONTYPE><FADEINBYPASS>1000</FADEINBYPASS>"
                        "<OTIMED>3</OTIMED><FASTBOOT>1</FASTBOOT>",
                    false);
    lib2(r, *r.lib);
    // The boot makes the rate-conversion library: a copy of the program
    // library, unless that cannot be copied. Program 1 is selected after it
    // (the boot ends on program 0).
    r.lib->copyable = c.ratelib;
    ASSERT_TRUE(LoadRig::bootall(*p));
    p->selpr(1, true, false, false, false, true);
    ASSERT_EQ(p->currentslot(), 1);
    if (c.ratelib) {
      ASSERT_NE(r.lib->copied, nullptr);
      // The converted program has another name and text.
      r.lib->copied->slots[1] = mkslot("Two96", "two.xml", "0", progtext("Two96"));
    }
    p->setbb(prcscode::bln::kBypassProcessing, false, nullptr);
    ASSERT_EQ(p->loadedrate(), 48000);  // the program's own rate: 44100 Hz
    r.lib->calls.clear();
    if (c.gui) {
      p->updgu(96000);
    } else {
      ratetaken(*p);
      snapshot(*p);
      r.lib->calls.clear();
      restore(*p, "NOCHUNK");
    }
    const bool asked = std::find(r.lib->calls.begin(), r.lib->calls.end(), "cpyfr 1 1") != r.lib->calls.end();
    EXPECT_EQ(asked, c.copied);
    EXPECT_EQ(r.lib->slots[1].name, c.copied ? "Two96" : "Two");
    EXPECT_EQ(p->currentslot(), 1);
  }
}

TEST(CorePrcsChnk, HostileJsonChunksRestoreAsValuesOrNotAtAll) {
  // A patch value holding close tags stays a value of the patch and the
  // program it names is selected; a chunk whose names no element can carry
  // is no document: the library answers its slot for an unreadable chunk.
  // Neither throws out of the restore, and no load falls back.
  LoadRig r;
  auto p = booted(r, "");
  EXPECT_NO_THROW(restore(*p, R"({"SETUP":{"SELECTEDPROGRAM":"1","PATCH":{"A":"x</B></C></D>y"}}})"));
  EXPECT_TRUE(patched(*p, "A", "x</B></C></D>y"));
  EXPECT_EQ(p->currentslot(), 1);
  for (const char* bad : {R"({"SETUP":{"SELECTEDPROGRAM":"1","PATCH":{"A<B":"1"}}})",
                          "<SETUP><PATCH><A>1</A></PATCH></SETUP></SETUP>"}) {
    SCOPED_TRACE(bad);
    EXPECT_NO_THROW(restore(*p, bad));
  }
  EXPECT_EQ(p->fellbackflag(), 0);
}
