// State chunks on a booted instance over a small generated library: light
// and full round trips into a fresh instance, the NOCHUNK and ignore rules,
// deferral, the rate snapshot, hostile chunks, the host parameter write and
// the GUI update request.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/core/LoadRig.h"

namespace {

// Two plain programs: slot 0 and slot 1.
void lib2(LoadRig& r, LoadLib& lib) {
  lib.slots[0] = mkslot("Rom", "rom.xml", "0", progtext("Rom"));
  lib.slots[1] = mkslot("Two", "two.xml", "0", progtext("Two"));
  r.write("Programs/rom.xml", progtext("Rom"));
  r.write("Programs/two.xml", progtext("Two"));
  r.container("Vectors/rom.T2V", "rom.wav", "RIFF0000");
  r.container("Vectors/two.T2V", "two.wav", "RIFF0000");
}

// A booted instance with the two programs and program 1 selected.
std::unique_ptr<CorePrcs> booted(LoadRig& r, const std::string& keys) {
  auto p = r.load(keys);
  lib2(r, *r.lib);
  p->selpr(1, true, false, false, false, true);
  EXPECT_EQ(p->fellback, 0);
  p->samplerate = 48000;
  return p;
}

std::string text(const CoreStrg& s) { return std::string(s.text(), static_cast<size_t>(s.size())); }

std::string light(CorePrcs& p) {
  CoreStrg out("");
  const int32_t n = p.getck(out, 1);
  EXPECT_EQ(n, out.size() + 1);
  return text(out);
}

void restore(CorePrcs& p, const std::string& t, int32_t defer = 0) {
  p.setck(CoreStrg(t.c_str()), static_cast<int32_t>(t.size()), defer);
}

double plain(CorePrcs& p, int i) { return p.prog->controls[i]->value[0]; }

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
    for (const auto& [i, v] : c.values) a->prog->controls[i]->setrw(v, true, true, false);
    a->samplerate = c.rate;
    const std::string chunk = light(*a);
    EXPECT_NE(chunk.find("<SELECTEDPROGRAM> 1 </SELECTEDPROGRAM>"), std::string::npos) << chunk;
    LoadRig rb;
    auto b = rb.load(c.keys);
    lib2(rb, *rb.lib);
    b->selpr(0, true, false, false, false, true);
    b->samplerate = 48000;
    restore(*b, chunk);
    EXPECT_EQ(b->curslot, 1);
    for (const auto& [i, v] : c.values) EXPECT_DOUBLE_EQ(plain(*b, i), plain(*a, i)) << "slot " << i;
    EXPECT_EQ(b->samplerate, c.rate);
    EXPECT_EQ(b->restoring.load(), 0);
  }
}

TEST(CorePrcsChnk, LightChunkMappingAndZero) {
  LoadRig r;
  auto p = booted(r, "");
  CoreCntl& c0 = *p->prog->controls[0];
  // Slot 0 at normalised 0.75 is written 2v - 1; slot 8 without MIX9 as is.
  p->prog->controls[0]->setrw(c0.min + 0.75 * c0.range, true, true, false);
  CoreCntl& c8 = *p->prog->controls[8];
  p->prog->controls[8]->setrw(c8.min + 0.75 * c8.range, true, true, false);
  // A control at its middle maps to an exact zero, written so that it reads back.
  CoreCntl& c1 = *p->prog->controls[1];
  p->prog->controls[1]->setrw(c1.min + 0.5 * c1.range, true, true, false);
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
    if (c.select) p->selpr(1, true, false, false, false, true);
    p->fellback = c.fallback ? 1 : 0;
    p->patchflag = c.patch ? 1 : 0;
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
  EXPECT_EQ(b->curslot, 1);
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
    EXPECT_EQ(p->curslot, c.slot);
    EXPECT_EQ(!r.lib->calls.empty() && r.lib->calls[0] == "chkrd", c.askedlib);
    EXPECT_EQ(p->progchanged, 1);
    EXPECT_DOUBLE_EQ(plain(*p, 0), before);
    EXPECT_EQ(p->restoring.load(), 0);
  }
}

TEST(CorePrcsChnk, NonFiniteAndZeroValuesAreIgnored) {
  LoadRig r;
  auto p = booted(r, "");
  p->prog->controls[0]->setrw(0.3, true, true, false);
  p->prog->controls[1]->setrw(0.3, true, true, false);
  p->prog->controls[2]->setrw(0.3, true, true, false);
  restore(*p,
          "<SETUP><PROGRAMLAZY><MIX1>nan</MIX1><MIX2>0</MIX2><MIX3>0.0</MIX3><FORCERATE>0</FORCERATE>"
          "</PROGRAMLAZY></SETUP>");
  EXPECT_DOUBLE_EQ(plain(*p, 0), 0.3);
  EXPECT_DOUBLE_EQ(plain(*p, 1), 0.3);  // "0" counts as absent
  EXPECT_DOUBLE_EQ(plain(*p, 2), 0.0);  // "0.0" is a real zero
  EXPECT_EQ(p->samplerate, 48000);
  EXPECT_EQ(p->curslot, 1);            // no slot named: nothing selected
}

TEST(CorePrcsChnk, ForcedRateOnlyOnTheFirstLightRestore) {
  LoadRig r;
  auto p = booted(r, "");
  restore(*p, "<SETUP><PROGRAMLAZY><FORCERATE>44100</FORCERATE></PROGRAMLAZY></SETUP>");
  EXPECT_EQ(p->samplerate, 44100);
  restore(*p, "<SETUP><PROGRAMLAZY><FORCERATE>96000</FORCERATE></PROGRAMLAZY></SETUP>");
  EXPECT_EQ(p->samplerate, 44100);
}

TEST(CorePrcsChnk, DeferralAndSnapshot) {
  LoadRig r;
  auto p = booted(r, "");
  p->selpr(0, true, false, false, false, true);
  const std::string c = "<SETUP><SELECTEDPROGRAM>1</SELECTEDPROGRAM><PROGRAMLAZY></PROGRAMLAZY></SETUP>";
  restore(*p, c, 1);
  EXPECT_EQ(p->curslot, 0);
  EXPECT_EQ(text(p->delayedck), c);
  // Replay: the kept text restored like any chunk.
  const CoreStrg kept = p->delayedck;
  p->setck(kept, kept.size(), 0);
  EXPECT_EQ(p->curslot, 1);
  // A snapshot replaces the chunk it is given once.
  p->ratesnap = CoreStrg("<SETUP><SELECTEDPROGRAM>0</SELECTEDPROGRAM><PROGRAMLAZY></PROGRAMLAZY></SETUP>");
  restore(*p, c);
  EXPECT_EQ(p->curslot, 0);
  EXPECT_EQ(p->ratesnap.size(), 0);
}

TEST(CorePrcsChnk, HostParameterWrite) {
  LoadRig r;
  auto p = r.load("");
  lib2(r, *r.lib);
  p->selpr(0, true, false, false, false, true);
  p->progchanged = 0;
  CoreCntl& c = *p->prog->controls[0];
  c.enabl();
  const double now = (c.value[c.cur] - c.min) * c.invrange;
  p->clipcell->store(1);
  p->sparm(200, now, true);  // slot above 127 addresses slot 0; same value
  EXPECT_EQ(p->progchanged, 0);
  EXPECT_EQ(p->clipcell->value(), 1);
  const double x = now > 0.5 ? 0.25 : 0.75;
  p->sparm(200, x, true);
  EXPECT_EQ(p->progchanged, 1);
  EXPECT_EQ(p->clipcell->value(), 0);
  EXPECT_DOUBLE_EQ((c.value[0] - c.min) * c.invrange, x);
  p->bootcell->store(1);
  p->sparm(0, 0.1, true);
  EXPECT_DOUBLE_EQ((c.value[0] - c.min) * c.invrange, x);
}

TEST(CorePrcsChnk, GuiUpdate) {
  struct Case {
    const char* label;
    int boot, standby;
    bool lockheld;
    int32_t rate;
    int32_t samplerate;  // afterwards
    uint8_t changed;     // values-changed flag afterwards
  };
  const std::vector<Case> cases = {
      {"booting records only", 1, 0, false, 44100, 48000, 0},
      {"standby records only", 0, 1, false, 44100, 48000, 0},
      {"lock held elsewhere", 0, 0, true, 44100, 48000, 0},
      {"same rate steps", 0, 0, false, 48000, 48000, 1},
      {"new rate", 0, 0, false, 44100, 44100, 1},
      {"rate 0", 0, 0, false, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadRig r;
    auto p = booted(r, "");
    p->samplerate = 48000;
    p->valueschanged = 0;
    p->bootcell->store(c.boot);
    p->standbycell->store(c.standby);
    if (c.lockheld) p->donelock->acqre();
    p->updgu(c.rate);
    if (c.lockheld) p->donelock->relse();
    EXPECT_EQ(p->initrate, c.rate);
    EXPECT_EQ(p->samplerate, c.samplerate);
    EXPECT_EQ(p->valueschanged, c.changed);
    // Both locks are free again.
    EXPECT_TRUE(p->proclock->tryac());
    p->proclock->relse();
    EXPECT_TRUE(p->donelock->tryac());
    p->donelock->relse();
  }
}
