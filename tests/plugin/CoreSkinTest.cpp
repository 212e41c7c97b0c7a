// The skin model: records read from small inline skins (one row each), the
// sources a skin is assembled from and what a broken or hostile skin gives,
// and the bitmap registry.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/runtime/CoreHunt.h"
#include "engine/runtime/CoreLock.h"
#include "engine/skin/CoreSkin.h"
#include "tests/documents/ContainerBuilder.h"
#include "tests/fixtures/SkinFixtures.h"
#include "tests/plugin/SkinDump.h"
#include "tests/support/Golden.h"
#include "tests/support/HeapInUse.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"

namespace {

// A skin folder holding one ROM.XML; the model built from it.
CoreHndl<CoreSkin> skinof(const TempDir& t, const std::string& rom, uint8_t altprio = 0) {
  // The text is written as it stands, whatever its form: FontElementsStopAtTheCount passes JSON
  // through here under the same ROM.XML name.
  t.put("skin/ROM.XML", rom);
  SkinArgs a;
  a.path = CoreStrg((t / "skin").c_str());
  a.flag1 = altprio;
  return CoreHndl<CoreSkin>(new CoreSkin(std::move(a)));
}

// Returns a std::string, so the checks compare texts by content rather than by pointer, and the
// result does not depend on the CoreStrg it came from.
std::string S(const CoreStrg& s) { return s.text(); }

// Hands out a plain reference into the layout, which keeps nothing alive: the model must outlive
// every use of the result.
const CoreSkly& L(const CoreSkin& s) { return *s.layout(); }

// One case of the table: its skin is the markup without the outer SKIN tag, which the loop at the
// end adds, and its check runs on the model built from that skin alone. The label in what is
// printed with a failure.
struct SkinRow {
  const char* what;
  std::string skin;  // the content of SKIN
  std::function<void(const CoreSkin&)> check;
};

// Repeats one element n times in a row, so that a row can overrun a table by a single child. An n
// of 0 gives an empty string.
std::string many(const std::string& open, const std::string& body, const std::string& close, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += open + body + close;
  return s;
}

// Each row gets its own folder and model, so no row sees what another one left behind. An ASSERT
// inside a check leaves only that lambda; the loop then goes on to the next row.
TEST(CoreSkinRecords, TableOfSnippets) {
  const std::vector<SkinRow> rows = {
      {"0 is absent, 0.0 a zero",
       "<SLIDERS><MIX1><DEFAULTVALUE>0</DEFAULTVALUE></MIX1><MIX2><DEFAULTVALUE>0.0</DEFAULTVALUE></MIX2></SLIDERS>",
       [](const CoreSkin& s) {
         // The texts "0" and "0.0" differ: a bare 0 counts as not given and the slider falls back
         // to 0.5, while 0.0 is taken as a real zero.
         EXPECT_EQ(L(s).sliders.at(0)->defvalue, 0.5);
         EXPECT_EQ(L(s).sliders.at(1)->defvalue, 0.0);
       }},
      {"DISPLAYX 0", "<GLOBAL><DISPLAYX>0</DISPLAYX></GLOBAL>",
       [](const CoreSkin& s) {
         // geo(0) is the slot of DISPLAYX, and -1 is its "not given" value. A bare 0 ends up the
         // same as leaving the key out, so the display stays off as well.
         EXPECT_EQ(s.global().geo(0), -1);
         EXPECT_EQ(s.global().displayon, 0);
       }},
      {"DISPLAYX 12", "<GLOBAL><DISPLAYX>12</DISPLAYX></GLOBAL>",
       [](const CoreSkin& s) {
         EXPECT_EQ(s.global().geo(0), 12);
         EXPECT_EQ(s.global().displayon, 1);
       }},
      {"LEDOVERFLOW with LED NULL",
       "<GLOBAL><DISPLAYX>1</DISPLAYX><LEDOVERFLOW><LED>NULL</LED><LEDX>5</LEDX><FRAMES>3</FRAMES></LEDOVERFLOW>"
       "</GLOBAL>",
       [](const CoreSkin& s) {
         // Slots 15 to 19 belong to the overflow LED. With its bitmap NULL the whole block is
         // dropped, so the LEDX of 5 and the FRAMES of 3 must not show up in any of them.
         for (int i = 15; i <= 19; ++i) EXPECT_EQ(s.global().geo(i), -1) << i;
         EXPECT_EQ(s.global().overflowon, 0);
       }},
      {"SEQUENCE 4 in VORSEK4 and in a set-up item",
       "<VORSEK4><BUTTON1><BUTTON>b.png</BUTTON><SEQUENCE>4</SEQUENCE></BUTTON1></VORSEK4>"
       "<SETUP><ITEM1><SEQUENCE>4</SEQUENCE></ITEM1></SETUP>",
       [](const CoreSkin& s) {
         // The same text 4 is stored in two ways: a VORSEK4 button keeps it counted from zero, 4 -
         // 1 = 3, while a set-up item keeps the 4. The sequence table from sqtb() has to agree
         // with the layout's item.
         EXPECT_EQ(L(s).v4buttons.at(0)->sequence, 3);
         EXPECT_EQ(L(s).v4buttons.at(0)->active, 1);
         EXPECT_EQ(L(s).items.at(0)->sequence, 4);
         EXPECT_EQ(s.sqtb()->items.at(0)->sequence, 4);
       }},
      {"MIX9 beside GAININ",
       "<SLIDERS><MIX9><SLIDER>m9.png</SLIDER></MIX9><GAININ><SLIDER>g.png</SLIDER></GAININ></SLIDERS>",
       [](const CoreSkin& s) {
         // MIX9 has index 9 - 1 = 8, and GAININ uses that same slot. When a skin gives both, the
         // strip of GAININ is the one that stays, and the loop below checks that no other slider
         // was switched on by it.
         EXPECT_EQ(S(*L(s).sliders.at(8)->bitmaps.at(0)), "g.png");
         for (int j = 0; j < 128; ++j) {
           if (j != 8) {
             EXPECT_EQ(L(s).sliders.at(j)->on, 0) << j;
           }
         }
       }},
      {"SLIDER3 and SLIDER7 packed, QUANTIZED fallback",
       "<SLIDERS><MIX1><SLIDER>b.png</SLIDER><SLIDER3>b3.png</SLIDER3><SLIDER7>b7.png</SLIDER7>"
       "<QUANTIZED>5</QUANTIZED><QUANTIZED3>2</QUANTIZED3></MIX1></SLIDERS>",
       [](const CoreSkin& s) {
         // Numbered strips are packed into the next free slot, not stored at their number: SLIDER
         // takes slot 0, SLIDER3 slot 1 and SLIDER7 slot 2, with numbers keeping the 3 and the 7.
         // QUANTIZED3 gives slot 1 its 2; there is no QUANTIZED7, so slot 2 falls back to the
         // plain QUANTIZED of 5. The first slot past them reads NULL.
         const CoreSksl& sl = *L(s).sliders.at(0);
         EXPECT_EQ(S(*sl.bitmaps.at(1)), "b3.png");
         EXPECT_EQ(*sl.numbers.at(1), 3);
         EXPECT_EQ(*sl.quantize.at(1), 2);
         EXPECT_EQ(S(*sl.bitmaps.at(2)), "b7.png");
         EXPECT_EQ(*sl.numbers.at(2), 7);
         EXPECT_EQ(*sl.quantize.at(2), 5);
         EXPECT_EQ(S(*sl.bitmaps.at(3)), "NULL");
       }},
      {"SLIDERFRMW 40",
       "<SLIDERS><MIX1><SLIDERMINX>100</SLIDERMINX><SLIDERMAXX>300</SLIDERMAXX><SLIDERFRMW>40</SLIDERFRMW></MIX1>"
       "</SLIDERS>",
       [](const CoreSkin& s) { EXPECT_EQ(L(s).sliders.at(0)->maxx, 140); }},
      {"ROUTING children 3, 5 then ROUTING1 7",
       "<SLIDERS><MIX3><ROUTING>3</ROUTING><ROUTING>5</ROUTING><ROUTING1>7</ROUTING1></MIX3></SLIDERS>",
       [](const CoreSkin& s) {
         // Rows are layers and columns are sliders, both counted from zero, so MIX3 is column 2
         // and targets are stored one lower. The two ROUTING children fill rows 0 and 1 with 3 and
         // 5; ROUTING1 then replaces the first, giving 7 - 1 = 6 in row 0 and 5 - 1 = 4 in row 1.
         // Row 2 has no target and holds -1.
         const CorePtbl& t = *s.rtbl();
         EXPECT_EQ(*t.owners.at(0)->at(2), 6);
         EXPECT_EQ(*t.owners.at(1)->at(2), 4);
         EXPECT_EQ(*t.owners.at(2)->at(2), -1);
         EXPECT_EQ(*t.owners.at(0)->at(1), 0);  // other sliders keep row 0
         EXPECT_GE(t.layers, 2);
       }},
      {"display characters 4, 0, 6",
       "<SLIDERS><MIX1><DISPLAYADDCHARS>4</DISPLAYADDCHARS></MIX1><MIX2><DISPLAYADDCHARS>0</DISPLAYADDCHARS></MIX2>"
       "<MIX3><DISPLAYADDCHARS>6</DISPLAYADDCHARS><DISPLAYADDX>7</DISPLAYADDX></MIX3></SLIDERS>",
       [](const CoreSkin& s) {
         // Sliders share one run of display characters, handed out in order with an exclusive end:
         // MIX1 gets 0 to 4, MIX2 asks for none and is marked -1, and MIX3 goes on from 4 to 4 + 6
         // = 10. An empty slider therefore leaves no gap in the run.
         const auto& sl = L(s).sliders;
         EXPECT_EQ(sl.at(0)->firstchar, 0);
         EXPECT_EQ(sl.at(0)->endchar, 4);
         EXPECT_EQ(sl.at(1)->firstchar, -1);
         EXPECT_EQ(sl.at(2)->firstchar, 4);
         EXPECT_EQ(sl.at(2)->endchar, 10);
         EXPECT_EQ(sl.at(2)->addx, 7);
         // The total of the run, 4 + 0 + 6, lands in slot 8 although the skin has no GLOBAL
         // section. Slots 9 to 12 become 0 instead of -1, while slot 2 keeps its "not given"
         // value.
         EXPECT_EQ(s.global().geo(8), 10);
         for (int i = 9; i <= 12; ++i) EXPECT_EQ(s.global().geo(i), 0);
         EXPECT_EQ(s.global().geo(2), -1);
       }},
      {"user presets 3, -5, 5",
       "<SETUP><ITEM1><SEQUENCE>1</SEQUENCE><USERPRESETSAVE>3</USERPRESETSAVE></ITEM1>"
       "<ITEM2><SEQUENCE>1</SEQUENCE><USERPRESETSAVE>3</USERPRESETSAVE><USERPRESETLOAD>5</USERPRESETLOAD></ITEM2>"
       "<ITEM3><SEQUENCE>1</SEQUENCE><USERPRESETSAVE>3</USERPRESETSAVE><USERPRESETLOAD>5</USERPRESETLOAD>"
       "<USERPRESETACTION>1</USERPRESETACTION></ITEM3></SETUP>",
       [](const CoreSkin& s) {
         // One signed number carries both the preset and what to do with it. A save gives +3; a
         // load beside it takes over and is stored negated as -5; with USERPRESETACTION set to 1
         // the same load number stays positive.
         EXPECT_EQ(L(s).items.at(0)->preset, 3);
         EXPECT_EQ(L(s).items.at(1)->preset, -5);
         EXPECT_EQ(L(s).items.at(2)->preset, 5);
       }},
      {"SETUPLED item over a SETUP item",
       "<SETUP><ITEM1><SEQUENCE>2</SEQUENCE><LED>a.png</LED><PRIORITY>4</PRIORITY><SHIFT>3</SHIFT></ITEM1></SETUP>"
       "<SETUPLED><ITEM1><SEQUENCE>2</SEQUENCE><LED>b.png</LED></ITEM1></SETUPLED>",
       [](const CoreSkin& s) {
         // A SETUPLED item replaces the SETUP item of the same number instead of merging into it.
         // The PRIORITY of 4 and the SHIFT of 3 from the first pass must be gone, back at 0 and
         // -1, and ledpass tells which pass the record came from.
         const CoreSkbt& b = *L(s).items.at(0);
         EXPECT_EQ(b.active, 1);
         EXPECT_EQ(b.ledpass, 1);
         EXPECT_EQ(S(b.leds.at(0)->bitmap), "b.png");
         EXPECT_EQ(b.priority, 0);
         EXPECT_EQ(b.shift, -1);
       }},
      {"an item with sequence 0",
       "<SETUP><ITEM2><SEQUENCE>0.0</SEQUENCE><BUTTON>x.png</BUTTON><SHIFT>3</SHIFT></ITEM2></SETUP>",
       [](const CoreSkin& s) {
         // The item still counts towards lastitem, as the highest number present, but a sequence
         // of zero ends its reading: neither the button nor the shift given after it reaches the
         // record.
         EXPECT_EQ(L(s).lastitem, 2);
         EXPECT_EQ(L(s).items.at(1)->sequence, 0);
         EXPECT_EQ(L(s).items.at(1)->active, 0);
         EXPECT_EQ(S(L(s).items.at(1)->button), "");
         EXPECT_EQ(L(s).items.at(1)->shift, -1);
       }},
      {"IFACES with ORDER",
       "<IFACES><IFACE1><IFACENAME>Gain</IFACENAME><IFACEUNIT>dB</IFACEUNIT></IFACE1>"
       "<IFACE2><IFACENAME>Mix</IFACENAME><DEFAULTVALUE>0.25</DEFAULTVALUE></IFACE2>"
       "<IFACE3><IFACENAME>Drive</IFACENAME><ORDER>1</ORDER></IFACE3></IFACES>",
       [](const CoreSkin& s) {
         // pmap() is called on a non-const model, hence the cast; the checks only read from the
         // map.
         CorePmap& m = *const_cast<CoreSkin&>(s).pmap();
         EXPECT_TRUE(m.enabled());
         // ORDER 1 moves the third interface to the front and the other two follow in their
         // document order, so positions 0, 1, 2 lead to targets 2, 0, 1.
         EXPECT_EQ(m.fwd(0)->target, 2);
         EXPECT_EQ(S(m.fwd(0)->name), "Drive");
         EXPECT_EQ(m.fwd(1)->target, 0);
         EXPECT_EQ(S(m.fwd(1)->label), "dB");
         EXPECT_EQ(m.fwd(2)->target, 1);
         EXPECT_EQ(m.fwd(2)->value, 0.25);
         // Positions past the named interfaces map to themselves and carry the marks of an unnamed
         // entry: the name NULL, ownname 0 and a value of -2.0, which lies outside the range of
         // the defaults used here.
         EXPECT_EQ(m.fwd(127)->target, 127);
         EXPECT_EQ(S(m.fwd(127)->name), "NULL");
         EXPECT_EQ(m.fwd(127)->ownname, 0);
         EXPECT_EQ(m.fwd(127)->value, -2.0);
         // rev is the inverse of fwd: position 0 leads to target 2, so target 2 leads back to
         // position 0, and target 0 to position 1.
         EXPECT_EQ(m.rev(2)->target, 0);
         EXPECT_EQ(m.rev(0)->target, 1);
         EXPECT_EQ(m.nmcount(), 128);
       }},
      {"LEDDB -20, -40, 0 and two equal keys",
       "<METERS><METER1><LED1><LED>a</LED><LEDDB>-20</LEDDB></LED1><LED2><LED>b</LED><LEDDB>-40</LEDDB></LED2>"
       "<LED3><LED>c</LED><LEDDB>0.0</LEDDB></LED3><LED4><LED>d</LED><LEDDB>-20</LEDDB></LED4></METER1></METERS>",
       [](const CoreSkin& s) {
         // LEDs are sorted by rising level, not kept by number. The keys -20, -40, 0, -20 come out
         // as b, a, d, c: the two at -20 keep their document order, so the sort has to be stable.
         auto& leds = const_cast<CoreSkmt&>(*L(s).meters.at(0)).leds;
         ASSERT_EQ(leds.count(), 4);
         const char* order[] = {"b", "a", "d", "c"};
         for (int i = 0; i < 4; ++i) EXPECT_EQ(S(leds.at(i)->bitmap), order[i]) << i;
         EXPECT_EQ(L(s).meters.at(0)->hasdb, 1);
       }},
      {"a template's LEDs with the meter's own offsets",
       "<TEMPLATES><T1><LED1><LED>t.png</LED><LEDX>1</LEDX><LEDY>2</LEDY></LED1></T1></TEMPLATES>"
       "<METERS><METER1><TEMPLATE>T1</TEMPLATE><OFFSETX>10</OFFSETX><OFFSETY>20</OFFSETY>"
       "<LED1><LED>own.png</LED></LED1></METER1></METERS>",
       [](const CoreSkin& s) {
         // With a template named, its LEDs stand in for the meter's own, so own.png does not
         // appear. The meter still places them: 1 + 10 = 11 across and 2 + 20 = 22 down.
         auto& leds = const_cast<CoreSkmt&>(*L(s).meters.at(0)).leds;
         ASSERT_EQ(leds.count(), 1);
         EXPECT_EQ(S(leds.at(0)->bitmap), "t.png");
         EXPECT_EQ(leds.at(0)->x, 11);
         EXPECT_EQ(leds.at(0)->y, 22);
       }},
      {"an LED gap",
       "<BITMAPS><BITMAP1><LED1><LED>a</LED></LED1><LED2><LED>b</LED></LED2><LED4><LED>d</LED></LED4></BITMAP1>"
       "</BITMAPS>",
       [](const CoreSkin& s) { EXPECT_EQ(L(s).bitmaps.at(0)->count, 2); }},
      {"type-1 breakpoints",
       "<BITMAPS><BITMAP2><TYPE>1</TYPE><LED1><SLOPEVALUE>100</SLOPEVALUE></LED1><LED2><SLOPEVALUE>0.0</SLOPEVALUE>"
       "</LED2><LED3><SLOPEVALUE>50</SLOPEVALUE></LED3></BITMAP2></BITMAPS>",
       [](const CoreSkin& s) {
         // The slope values 100, 0 and 50 are sorted and scaled to the range 0 to 1, giving 0, 0.5
         // and 1. Each LED's position must match its breakpoint, since the two are held
         // separately.
         auto& b = const_cast<CoreSkbi&>(*L(s).bitmaps.at(1));
         ASSERT_EQ(b.count, 3);
         const double want[] = {0.0, 0.5, 1.0};
         for (int j = 0; j < 3; ++j) {
           EXPECT_DOUBLE_EQ(*b.brk.at(static_cast<uint32_t>(j)), want[j]);
           EXPECT_DOUBLE_EQ(b.leds.at(j)->pos, want[j]);
         }
         // The look-up runs on the grid, step and start that the model prepared beside the
         // breakpoints. These are evenly spaced, so 0.75, halfway between the last two, comes back
         // unchanged.
         EXPECT_DOUBLE_EQ(CoreHunt::look(b.brk, b.grid, b.stepw, b.start, b.desc, 0, 0.75), 0.75);
       }},
      {"a one-LED indicator", "<BITMAPS><BITMAP1><LED1><LED>a</LED></LED1></BITMAP1></BITMAPS>",
       [](const CoreSkin& s) {
         // Spreading positions over count - 1 steps would divide zero by zero here; the single LED
         // has to sit at exactly 0.0.
         auto& b = const_cast<CoreSkbi&>(*L(s).bitmaps.at(0));
         ASSERT_EQ(b.count, 1);
         EXPECT_EQ(b.leds.at(0)->pos, 0.0);
       }},
      {"the ninth EVFSCOPE and seventeenth METERSCOPE are not read",
       "<EVFSCOPES><EVFSCOPE9><WORKBUFFER>3</WORKBUFFER></EVFSCOPE9></EVFSCOPES>"
       "<METERSCOPES><METERSCOPE16><MARGINX>2</MARGINX></METERSCOPE16><METERSCOPE17><MARGINX>3</MARGINX>"
       "</METERSCOPE17></METERSCOPES>",
       [](const CoreSkin& s) {
         // The tables have fixed sizes, 8 and 16. EVFSCOPE9 must not switch on any of the eight,
         // and METERSCOPE17 must not spill into the last slot, which keeps the margin of 2 from
         // METERSCOPE16.
         CoreSksc& h = *s.scopes();
         EXPECT_EQ(h.evf.count(), 8u);
         for (uint32_t i = 0; i < h.evf.count(); ++i) EXPECT_EQ(h.evf.at(i).on, 0);
         EXPECT_EQ(h.meter.count(), 16u);
         EXPECT_EQ(h.meter.at(15).on, 1);
         EXPECT_EQ(h.meter.at(15).marginx, 2);
       }},
      {"three font ELEMENTs",
       "<FONTS><ELEMENT><FONTNAME>One</FONTNAME><FONT1>f1.png</FONT1></ELEMENT><OTHER>x</OTHER>"
       "<ELEMENT><FONTWIDTH>7</FONTWIDTH></ELEMENT><ELEMENT><FONTNAME>Three</FONTNAME></ELEMENT></FONTS>",
       [](const CoreSkin& s) {
         // Only ELEMENT children are counted, so OTHER takes no index. The second one has no name
         // but still holds its place with NULL, which keeps names and fonts in step by index.
         EXPECT_EQ(s.elements(), 3);
         EXPECT_EQ(S(*s.global().fontnames.at(0)), "One");
         EXPECT_EQ(S(*s.global().fontnames.at(1)), "NULL");
         EXPECT_EQ(S(*s.global().fontnames.at(2)), "Three");
         EXPECT_EQ(S(*L(s).fonts.at(0)->strips.at(0)), "f1.png");
         EXPECT_EQ(L(s).fonts.at(1)->width, 7);
       }},
      {"ROUTING children beyond the rows",
       "<SLIDERS><MIX1>" + many("<ROUTING>", "2", "</ROUTING>", 11) + "</MIX1></SLIDERS>" +
           "<SETUP><ITEM1><SEQUENCE>1</SEQUENCE>" + many("<ROUTING>", "3", "</ROUTING>", 16) + "</ITEM1></SETUP>" +
           "<METERS><METER1>" + many("<ROUTING>", "4", "</ROUTING>", 11) + "</METER1></METERS>",
       [](const CoreSkin& s) {
         // Each list is one child longer than its table: 11 for 10 slider rows, 16 for 15 set-up
         // rows and 11 for 10 meter rows. The extra child is dropped, the last row is still
         // filled, and the targets 2, 3 and 4 are stored as 1, 2 and 3.
         const CorePtbl& t = *s.rtbl();
         EXPECT_EQ(t.layers, 10);
         EXPECT_EQ(*t.owners.at(9)->at(0), 1);
         EXPECT_EQ(t.setuplayers, 15);
         EXPECT_EQ(*t.setupowners.at(14)->at(0), 2);
         EXPECT_EQ(t.meterlayers, 10);
         EXPECT_EQ(*t.meterowners.at(9)->at(0), 3);
       }},
      {"input displacements outside 0..127 are none",
       "<SLIDERS><MIX1><ROUTINGINPUTDISPLACEMENT>200</ROUTINGINPUTDISPLACEMENT></MIX1>"
       "<MIX2><ROUTINGINPUTDISPLACEMENT>3</ROUTINGINPUTDISPLACEMENT></MIX2>"
       "<MIX3><ROUTINGINPUTDISPLACEMENT>-5</ROUTINGINPUTDISPLACEMENT></MIX3></SLIDERS>",
       [](const CoreSkin& s) {
         // inmap() fills one entry per slider into the caller's array, which is sized for all 128.
         // An entry is the slider's own index plus its displacement, so MIX2 gives 1 + 3 = 4 and a
         // slider without one gives its index. 200 and -5 are out of range and give -1, not a
         // clamped value.
         int16_t m[128];
         s.inmap(m);
         EXPECT_EQ(m[0], -1);
         EXPECT_EQ(m[1], 4);
         EXPECT_EQ(m[2], -1);
         EXPECT_EQ(m[3], 3);
       }},
      {"bitmap names that leave the skin read as NULL",
       "<GLOBAL><BACKGROUND>../outside.png</BACKGROUND><BACKGROUNDRU>/etc/x.png</BACKGROUNDRU></GLOBAL>"
       "<SCREWS><SCREW1><LED>sub/../../s.png</LED></SCREW1></SCREWS>",
       [](const CoreSkin& s) {
         // Three ways out of the skin folder: a leading "..", an absolute path, and a path that
         // enters sub and then climbs two levels, ending one above the start. The last is why
         // looking at the start of a name is not enough.
         EXPECT_EQ(S(s.global().background), "NULL");
         EXPECT_EQ(S(s.global().background2), "NULL");
         EXPECT_EQ(S(L(s).screws.at(0)->bitmap), "NULL");
         // The refused names must not reach the registry either, so it stays empty.
         EXPECT_EQ(s.registry()->bmcount(), 0);
       }},
      {"pads: axes by MIX name, R and Z unmatched, a map with points",
       "<SLIDERS><PADXY1><CONTROLX>MIX3</CONTROLX><CONTROLY>MIX10</CONTROLY><CONTROLR>GAININ</CONTROLR>"
       "<MAP><CONTROLX>MIX1</CONTROLX><CONTROLY>MIX2</CONTROLY><MAP><SLIDERMINX>4</SLIDERMINX>"
       "<CONTROLX>0.5</CONTROLX></MAP><MAP><SLIDERMINY>9</SLIDERMINY></MAP></MAP></PADXY1></SLIDERS>",
       [](const CoreSkin& s) {
         // An axis is matched by its MIX name and stored as a zero-based index: MIX3 gives 2,
         // MIX10 gives 9. CONTROLR names GAININ, which is not matched here, and CONTROLZ is not
         // given; both read -1.
         CoreSkpd& p = const_cast<CoreSkpd&>(*s.global().pads.at(0));
         EXPECT_EQ(p.sx, 2);
         EXPECT_EQ(p.sy, 9);
         EXPECT_EQ(p.sr, -1);
         EXPECT_EQ(p.sz, -1);
         // The tag CONTROLX changes meaning with depth. Directly in the outer MAP it names a
         // slider, MIX1, stored as 0; in a nested MAP, which is one point, it is a number such as
         // 0.5.
         EXPECT_EQ(p.mapx, 0);
         EXPECT_EQ(p.mapy, 1);
         ASSERT_EQ(p.points.count(), 2);
         EXPECT_EQ(p.points.at(0)->x, 4);
         EXPECT_EQ(p.points.at(0)->vx, 0.5);
         EXPECT_EQ(p.points.at(1)->y, 9);
       }},
      {"set-up map groups and ALT priority",
       "<SETUP><ITEM3><SEQUENCE>1</SEQUENCE><SEQMAPOFFSET>5</SEQMAPOFFSET><SEQMAPGROUP>2</SEQMAPGROUP>"
       "<LED>led_alt.png</LED></ITEM3></SETUP>",
       [](const CoreSkin& s) {
         // rtenabled() and routes() are reached through a non-const model; nothing is changed.
         CoreSkin& w = const_cast<CoreSkin&>(s);
         EXPECT_TRUE(w.rtenabled());
         // There is one pair per set-up item, offset first and group second, so ITEM3 is entry 2.
         // A group of -1 marks an item that belongs to none.
         ASSERT_EQ(w.routes().size(), 320u);
         EXPECT_EQ(w.routes()[2].first, 5);
         EXPECT_EQ(w.routes()[2].second, 2);
         EXPECT_EQ(w.routes()[0].second, -1);
         EXPECT_EQ(L(s).items.at(2)->leds.at(0)->priority, 0);  // the ALT flag is off here
         // Reading the LED also registered its bitmap. The look-up ignores case and outer blanks,
         // so this spelling finds led_alt.png.
         EXPECT_TRUE(s.registry()->bmfind(CoreStrg(" LED_ALT.PNG ")).valid());
       }},
  };
  for (const SkinRow& r : rows) {
    SCOPED_TRACE(r.what);
    TempDir t;
    CoreHndl<CoreSkin> s = skinof(t, "<SKIN>" + r.skin + "</SKIN>");
    r.check(*s);
  }
}

// Font elements beyond the 16-bit count are not read (written in the JSON
// form, which keeps a document of 40000 elements small).
TEST(CoreSkinRecords, FontElementsStopAtTheCount) {
  // The first element is written without a comma, the rest with one, which keeps the array well
  // formed. An empty string is enough to count as an ELEMENT.
  std::string rom = "{\"SKIN\":{\"FONTS\":{\"ELEMENT\":[";
  for (int i = 0; i < 40000; ++i) rom += i == 0 ? "\"\"" : ",\"\"";
  rom += "]}}}";
  TempDir t;
  CoreHndl<CoreSkin> s = skinof(t, rom);
  // 32767 is the largest signed 16-bit value. A count of 40000 stored in that type would wrap to a
  // negative number, so reading stops here and the font and name tables stop with it.
  EXPECT_EQ(s->elements(), 32767);
  EXPECT_EQ(L(*s).fonts.count(), 32767u);
  EXPECT_EQ(s->global().fontnames.count(), 32767u);
  // The last index that was read exists and holds plain defaults, which shows that the tables were
  // filled up to their end.
  EXPECT_EQ(S(*s->global().fontnames.at(32766)), "NULL");
  EXPECT_EQ(L(*s).fonts.at(32766)->width, -1);
}

// A set-up LED whose file name contains "alt" takes the flag as its priority. " my_Alt.png " shows
// that case and blanks do not matter; plain.png keeps its own LEDPRIORITY of 3 under both flags.
TEST(CoreSkinRecords, AltPriorityRaisesSetupLedsNamedAlt) {
  const std::string rom =
      "<SKIN><SETUP><ITEM1><SEQUENCE>1</SEQUENCE><LED> my_Alt.png </LED></ITEM1><ITEM2><SEQUENCE>1</SEQUENCE>"
      "<LED>plain.png</LED><LEDPRIORITY>3</LEDPRIORITY></ITEM2></SETUP></SKIN>";
  for (uint8_t flag : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(flag));
    TempDir t;
    CoreHndl<CoreSkin> s = skinof(t, rom, flag);
    EXPECT_EQ(L(*s).items.at(0)->leds.at(0)->priority, flag);
    EXPECT_EQ(L(*s).items.at(1)->leds.at(0)->priority, 3);
  }
}

// The layout holds its 320 set-up items, 128 sliders and 40 meters whatever
// the skin uses; a record the skin leaves unread holds its fixed texts lent
// by literals and an item no LED slots, so it costs no heap beyond the
// record itself. An item's four LED slots are made with its first LED (a
// numbered one alone too), and every LED an item does not give reads as
// before: no bitmap, off, at 0. The model of a skin with one item held
// about 931 KB with texts and LED slots of every record's own; now
// about 423 KB.
TEST(CoreSkinRecords, UnreadRecordsHoldNoTextsOrLedSlotsOfTheirOwn) {
  // The limit lies between the two sizes given above: it leaves room over 423 KB for differences
  // between allocators, yet fails if every record went back to owning its texts and slots.
  constexpr int64_t kModelKb = 600;
  TempDir t;
  // Measured before and after the load, so the difference is what the finished model keeps; memory
  // that parsing used and released again does not count.
  const int64_t before = heapInUse();
  CoreHndl<CoreSkin> s = skinof(t, "<SKIN><SETUP><ITEM2><SEQUENCE>1</SEQUENCE><BUTTON>b.png</BUTTON>"
                                   "<LED3><LED>c.png</LED><LEDX>4</LEDX></LED3></ITEM2></SETUP></SKIN>");
  const int64_t held = heapInUse() - before;
  EXPECT_LT(held / 1024, kModelKb) << "the model of a skin with one item";
  // Stores the size in the test report, so that growth below the limit can be followed too.
  RecordProperty("model_kb", static_cast<int>(held / 1024));

  // Only LED3 is given, yet all four slots exist, and the LED lands in slot 2 by its number. LEDs
  // are not packed together as slider strips are.
  const CoreSkbt& read = *L(*s).items.at(1);
  EXPECT_EQ(read.leds.count(), static_cast<uint32_t>(CoreSkbt::kLeds));
  EXPECT_EQ(S(read.button), "b.png");
  EXPECT_EQ(S(read.leds.at(2)->bitmap), "c.png");
  EXPECT_EQ(read.leds.at(2)->on, 1);
  EXPECT_EQ(read.leds.at(2)->x, 4);
  EXPECT_EQ(S(read.leds.at(0)->bitmap), "NULL");  // its LED key absent
  // The first item, the one right after the item in use, and the last: all three are unread.
  for (int32_t k : {0, 2, CoreSkly::kItems - 1}) {
    SCOPED_TRACE(k);
    const CoreSkbt& b = *L(*s).items.at(k);
    EXPECT_EQ(b.leds.count(), 0u);
    EXPECT_TRUE(b.button.lent());
    EXPECT_EQ(S(b.button), "");
    // The slot count is 0 here, and at() is still called for all four indexes. It must answer with
    // a default LED, since readers of the layout do not check the count first.
    for (int32_t n = 0; n < CoreSkbt::kLeds; ++n) {
      const CoreSkld& d = *b.leds.at(n);
      EXPECT_EQ(S(d.bitmap), "NULL");
      EXPECT_EQ(S(d.name), "");
      EXPECT_EQ(d.on, 0);
      EXPECT_EQ(d.x, 0);
      EXPECT_EQ(d.priority, 0);
    }
  }
  const CoreSksl& unread = *L(*s).sliders.at(CoreSkly::kSliders - 1);
  EXPECT_TRUE(unread.bitmaps.at(0)->lent());
  EXPECT_EQ(S(*unread.bitmaps.at(CoreSksl::kBitmaps - 1)), "NULL");
  EXPECT_EQ(S(unread.numled), "NULL");
}

// The defaults a model falls back to.
void expectdefaults(const CoreSkin& s) {
  // Without any ELEMENT the model still has one font, a named one without a strip, so index 0 can
  // be read in every model.
  EXPECT_EQ(s.elements(), 1);
  EXPECT_EQ(S(*s.global().fontnames.at(0)), "Talvon Classic");
  EXPECT_EQ(S(*L(s).fonts.at(0)->strips.at(0)), "NULL");
  for (int i = 0; i < 34; ++i) EXPECT_EQ(s.global().geo(i), -1) << i;
  int16_t m[128];
  s.inmap(m);
  // With no displacement given, each slider maps to itself.
  for (int i = 0; i < 128; ++i) EXPECT_EQ(m[i], i);
  EXPECT_EQ(L(s).slideron, 0);
  EXPECT_EQ(L(s).setupon, 0);
  EXPECT_FALSE(s.buttons());
}

// Constructing the model must succeed whatever the source holds. The malformed case has a
// well-formed DISPLAYX of 3 ahead of the stray closing tags; the shared check expects -1 there, so
// a broken document is dropped whole and not read up to the error.
TEST(CoreSkinSources, MissingBrokenOrHostileSkinGivesDefaults) {
  struct Case {
    const char* what;
    std::string rom;  // "" writes no ROM.XML
  };
  const Case cases[] = {
      {"no ROM.XML", ""},
      {"malformed", "<SKIN><GLOBAL><DISPLAYX>3</DISPLAYX></GLOBAL></SKIN></SKIN></SKIN>"},
      {"no SKIN", "<OTHER><FONTS><ELEMENT><FONTNAME>x</FONTNAME></ELEMENT></FONTS></OTHER>"},
      {"malformed JSON", "{\"SKIN\": {\"GLOBAL\": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    // The folder is made in every case, so the first one tests a missing ROM.XML and not a missing
    // folder.
    t.dir("skin");
    if (!c.rom.empty()) t.put("skin/ROM.XML", c.rom);
    SkinArgs a;
    a.path = CoreStrg((t / "skin").c_str());
    CoreSkin s(std::move(a));
    expectdefaults(s);
  }
}

// Patch entries are merged key by key: DISPLAYX changes from 3 to 30, while DISPLAYY, which the
// patch does not name, keeps its 4.
TEST(CoreSkinSources, PatchStoreSkinEntryOverridesAValue) {
  TempDir t;
  t.put("skin/ROM.XML", "<SKIN><GLOBAL><DISPLAYX>3</DISPLAYX><DISPLAYY>4</DISPLAYY></GLOBAL></SKIN>");
  SkinArgs a;
  a.path = CoreStrg((t / "skin").c_str());
  a.patches = CoreHndl<CorePtcl>(new CorePtcl());
  a.patches->load(CoreStrg("<SKIN><GLOBAL><DISPLAYX>30</DISPLAYX></GLOBAL></SKIN>"), CoreStrg("SKIN"));
  CoreSkin s(std::move(a));
  EXPECT_EQ(s.global().geo(0), 30);
  EXPECT_EQ(s.global().geo(1), 4);
  // The base skin contains no "30", so finding it shows that doc() returns the document after the
  // merge.
  EXPECT_NE(S(s.doc()).find("30"), std::string::npos);
}

TEST(CoreSkinSources, ExtraFolderReplacesKeysAndServesItsBitmapsFromMemory) {
  TempDir t;
  t.put("skin/ROM.XML", "<SKIN><GLOBAL><DISPLAYX>3</DISPLAYX><DISPLAYY>4</DISPLAYY></GLOBAL></SKIN>");
  t.put("extra/ROM.XML", "<SKIN><GLOBAL><DISPLAYY>40</DISPLAYY><COLORTEXT>7</COLORTEXT></GLOBAL></SKIN>");
  t.put("extra/knob.png", "PNGBYTES");
  SkinArgs a;
  a.path = CoreStrg((t / "skin").c_str());
  a.names.push_back(CoreStrg((t / "extra").c_str()));
  // A source that does not exist is passed over without disturbing the one listed before it.
  a.names.push_back(CoreStrg((t / "missing").c_str()));
  CoreSkin s(std::move(a));
  // The three possible origins of a key: in the skin alone (3), in both, where the extra folder
  // wins (40), and in the extra folder alone (7).
  EXPECT_EQ(s.global().geo(0), 3);
  EXPECT_EQ(s.global().geo(1), 40);
  EXPECT_EQ(s.global().colortext, 7);
  CoreHndl<CoreFsys> fs = s.fsys();
  const int32_t id = fs->getid(CoreStrg("knob.png"));
  // A negative id means the item was not found, so the test stops here rather than pass it on.
  ASSERT_GE(id, 0);
  EXPECT_TRUE(fs->inmem(id));
  uint8_t* p = nullptr;
  // datap() returns the byte count and points p at the bytes. The string below is built with that
  // length, since the data need not end in a zero.
  ASSERT_EQ(fs->datap(id, p), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 8), "PNGBYTES");
  // The folder comes back with a trailing slash although the path was given without one.
  EXPECT_EQ(S(s.folder()), t / "skin/");
}

// The bitmap registry's cases, in order on one registry.
TEST(CoreSkinRegistry, AddTakeAndChangedFlags) {
  CoreSkrg l;
  const uint8_t bytes[] = {1, 2, 3};
  std::vector<CoreHndl<CoreSkbe>> out;
  // takbm() is called with the registry's lock held. The guard ends with the lambda, so the lock
  // is free again before the next addbm().
  auto take = [&] {
    CoreLock g(l.reglock());
    l.takbm(out);
  };
  // NULL and an all-blank name stand for "no bitmap" and make no entry, even with data and the
  // mark given.
  EXPECT_FALSE(l.addbm(CoreStrg("NULL"), 1, true, 3, bytes, CoreStrg("x")));
  EXPECT_FALSE(l.addbm(CoreStrg("   "), 1, true, 3, bytes, CoreStrg("x")));
  EXPECT_EQ(l.bmcount(), 0);
  // addbm() returns true only when it makes a new entry, not when it updates one. This entry has
  // no data yet and does not raise the changed flag.
  EXPECT_TRUE(l.addbm(CoreStrg("a.png"), 1, false, 0, nullptr, CoreStrg("a")));
  EXPECT_FALSE(l.bmfind(CoreStrg("a.png"))->data.valid());
  EXPECT_FALSE(l.bmchg());
  // Data without the mark on a clean entry changes nothing.
  EXPECT_FALSE(l.addbm(CoreStrg("a.png"), 1, false, 3, bytes, CoreStrg("s")));
  EXPECT_FALSE(l.bmfind(CoreStrg("A.PNG"))->data.valid());
  // Case and blanks address the same entry; the mark stores and flags.
  EXPECT_FALSE(l.addbm(CoreStrg(" A.png "), 1, true, 3, bytes, CoreStrg("src")));
  EXPECT_EQ(l.bmcount(), 1);
  EXPECT_TRUE(l.bmchg());
  take();
  ASSERT_EQ(out.size(), 1u);
  // The stored name is the normalised one, trimmed and in upper case. The source is the one given
  // with the marked call, replacing the "a" from when the entry was made.
  EXPECT_EQ(S(out[0]->name), "A.PNG");
  EXPECT_EQ(S(out[0]->source), "src");
  ASSERT_TRUE(out[0]->data.valid());
  EXPECT_EQ(out[0]->data->count(), 3u);
  EXPECT_EQ(*out[0]->data->at(2), 3);
  // Taking the entries clears their marks. A second take finds nothing and leaves out empty, so
  // the vector is refilled each time and not appended to.
  EXPECT_FALSE(l.bmchg());
  take();
  EXPECT_TRUE(out.empty());
  // Byte count 0 clears an entry's mark.
  l.addbm(CoreStrg("a.png"), 1, true, 3, bytes, CoreStrg("src"));
  l.addbm(CoreStrg("a.png"), 1, false, 0, nullptr, CoreStrg("src"));
  take();
  EXPECT_TRUE(out.empty());
  // Entries stay sorted by normalised name.
  EXPECT_TRUE(l.addbm(CoreStrg("c"), 0, false, 0, nullptr, CoreStrg("")));
  EXPECT_TRUE(l.addbm(CoreStrg("b"), 0, false, 0, nullptr, CoreStrg("")));
  EXPECT_FALSE(l.addbm(CoreStrg("B"), 0, false, 0, nullptr, CoreStrg("")));
  // The three are A.PNG, B and C; "B" met the existing "b". Finding both after adding c before b
  // shows that the order is kept on insertion, not left to the caller.
  EXPECT_EQ(l.bmcount(), 3);
  EXPECT_TRUE(l.bmfind(CoreStrg("b")).valid());
  EXPECT_TRUE(l.bmfind(CoreStrg("c")).valid());
  EXPECT_FALSE(l.bmfind(CoreStrg("d")).valid());
}

TEST(CoreSkinSources, NullzrTurnsNullIntoZero) {
  EXPECT_EQ(S(nullzr(CoreStrg("NULL"))), "0");
  EXPECT_EQ(S(nullzr(CoreStrg("a.png"))), "a.png");
}

// The fixture skins, written once per test into a temporary folder.
class CoreSkinFixture : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so no test works on half-written
  // fixtures.
  void SetUp() override { ASSERT_TRUE(skinfix::write(dir.path())); }
  // The location may be a folder or a container file. The alternative and the extra sources are
  // left out by default; extras are handed over in the order listed.
  CoreHndl<CoreSkin> load(const std::string& loc, const std::string& alt = "",
                          std::vector<std::string> extra = {}) {
    SkinArgs a;
    a.path = CoreStrg(loc.c_str());
    a.alt = CoreStrg(alt.c_str());
    for (const std::string& e : extra) a.names.push_back(CoreStrg(e.c_str()));
    return CoreHndl<CoreSkin>(new CoreSkin(std::move(a)));
  }
  // A container holding one ROM.XML and, optionally, one more item.
  std::string pack(const std::string& name, const std::string& rom, const std::string& item = "") {
    std::vector<cbuild::Entry> es(1);
    es[0].name = "ROM.XML";
    es[0].data = rom;
    if (!item.empty()) {
      es.emplace_back();
      es.back().name = item;
      es.back().data = "ITEMBYTES";
    }
    cbuild::Layout l;
    // The builder asks for a key by its code. An unknown code gives a negative index, which is
    // answered with an empty string before it could be used on the table. put() returns the path
    // of the written file, and so does pack().
    return dir.put(name, cbuild::build(es, l, [](const std::string& code) {
                           const int32_t p = fsyskeys().keyof(CoreStrg(code.c_str()));
                           return p < 0 ? std::string() : std::string(fsyskeys().keys[p].text());
                         }).bytes);
  }
  // The bytes of an item of a model's file-system manager ("" when none).
  static std::string item(CoreSkin& s, const char* name) {
    CoreHndl<CoreFsys> fs = s.fsys();
    const int32_t id = fs->getid(CoreStrg(name));
    uint8_t* p = nullptr;
    // The bytes are asked for only when the id is valid and the item is in memory; otherwise n
    // stays 0 and p is not used. The result is a copy, so it outlasts the local handle.
    const int32_t n = id >= 0 && fs->inmem(id) ? fs->datap(id, p) : 0;
    return n > 0 ? std::string(reinterpret_cast<char*>(p), static_cast<std::size_t>(n)) : std::string();
  }
  TempDir dir;
};

TEST_F(CoreSkinFixture, GeneratorWritesTheSameBytesTwice) {
  TempDir again;
  ASSERT_TRUE(skinfix::write(again.path()));
  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!e.is_regular_file()) continue;
    const std::string rel = std::filesystem::relative(e.path(), dir.path()).string();
    EXPECT_EQ(TempDir::read(e.path().string()), TempDir::read(again / rel)) << rel;
    ++files;
  }
  // Without a lower bound the loop above would also pass on an empty folder.
  EXPECT_GT(files, 40);
}

// Both forms of the skin must give the same dump, so a single golden file covers the XML and the
// JSON reader.
TEST_F(CoreSkinFixture, FullSkinAndJsonTwinGiveTheGoldenRecords) {
  CoreHndl<CoreSkin> xml = load(dir / "full");
  CoreHndl<CoreSkin> json = load(dir / "json");
  const std::string dump = skindump(*xml);
  EXPECT_EQ(dump, skindump(*json));
  golden(TALVON_PLUGIN_GOLDEN_DIR, "skin_full.txt", dump);
  // The merged document comes back as indented XML.
  EXPECT_NE(S(xml->doc()).find("<SKIN>"), std::string::npos);
  EXPECT_NE(S(xml->doc()).find("\n"), std::string::npos);
}

// Ties the stored seed files to the generator: a change to one without the other fails here. Each
// seed also has to stay below 8192 bytes.
TEST_F(CoreSkinFixture, FuzzSeedsAreTheGeneratorsDocuments) {
  const std::filesystem::path seeds = std::filesystem::path(TALVON_PLUGIN_GOLDEN_DIR).parent_path() / "fuzz/skin.seeds";
  for (const auto& [name, text] : skinfix::seeds()) {
    EXPECT_LT(text.size(), 8192u) << name;
    golden(seeds, name, text);
  }
}

// A container must give the same model as the folder it was packed from, and the same bytes for an
// item. The full skin has its sliders on and the minimal one has them off, so slideron tells which
// of the two was mounted.
TEST_F(CoreSkinFixture, ContainerSkinMountsItselfOrTheAlternative) {
  CoreHndl<CoreSkin> folder = load(dir / "full");
  CoreHndl<CoreSkin> packed = load(dir / "full.T2S");
  EXPECT_EQ(skindump(*packed), skindump(*folder));
  EXPECT_EQ(item(*packed, "strip.png"), TempDir::read(dir / "full/strip.png"));
  // An existing alternative container is mounted instead.
  const std::string alt = pack("alt.T2S", skinfix::minimalxml());
  CoreHndl<CoreSkin> swapped = load(dir / "full.T2S", alt);
  EXPECT_EQ(swapped->elements(), 2);
  EXPECT_EQ(swapped->global().geo(0), 10);
  EXPECT_EQ(L(*swapped).slideron, 0);
  // A missing one is passed over.
  CoreHndl<CoreSkin> missing = load(dir / "full.T2S", dir / "nothing.T2S");
  EXPECT_EQ(L(*missing).slideron, 1);
}

// The container's DISPLAYX of 77 replaces the skin's own value, DISPLAYY keeps the 12 of the
// minimal skin, and the packed item can be read through the model's file system.
TEST_F(CoreSkinFixture, ExtraContainerMergesItsDocumentAndItems) {
  const std::string extra =
      pack("extra.T2S", "<SKIN><GLOBAL><DISPLAYX>77</DISPLAYX></GLOBAL></SKIN>", "extra.png");
  CoreHndl<CoreSkin> s = load(dir / "minimal", "", {extra});
  EXPECT_EQ(s->global().geo(0), 77);
  EXPECT_EQ(s->global().geo(1), 12);
  EXPECT_EQ(item(*s, "extra.png"), "ITEMBYTES");
}

}  // namespace
