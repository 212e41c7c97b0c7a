// The skin's general sections: fonts, global look and display geometry,
// add-ons, the host parameter interface, the two fixed button rows and the
// screws.
#include <algorithm>
#include <vector>

#include "engine/runtime/TextUtil.h"
#include "engine/skin/CoreSkin.h"
#include "engine/skin/SkinKeys.h"

// Reads the general sections of the skin, each method taking one section element and filling
// global_, the layout in made_, or both. Numbered elements count from 1 and go to records counted
// from 0, and an absent optional value gets a marker such as -1 or the text NULL, which later
// lines test to set the presence flags. rdglobal also enters the backgrounds in the bitmap
// registry. rdifaces sorts the host parameters and writes a forward and a reverse table that must
// stay each other's inverse.
void CoreSkin::rdfonts(const CoreXmln* s) {
  const CoreStrg element = skw("ELEMENT");
  int32_t n = 0;
  // The elements are counted first so that the font records and names are sized once. The filling
  // loop below applies the same name test and stops at n, so it can't run past those arrays;
  // elements beyond kMaxFonts are ignored.
  for (int32_t i = 0; i < s->nkids() && n < kMaxFonts; ++i)
    if (normeq(s->kid(i)->name, element, true)) ++n;
  CoreSkly& l = *made_;
  l.rsfnt(n);
  global_.fontnames.resize(static_cast<uint32_t>(n));
  global_.fontcount = static_cast<int16_t>(n);
  int32_t f = 0;
  for (int32_t i = 0; i < s->nkids() && f < n; ++i) {
    const CoreXmln* e = s->kid(i);
    if (!normeq(e->name, element, true)) continue;
    *global_.fontnames.at(static_cast<uint32_t>(f)) = sktxt(e, skw("FONTNAME"), skw("NULL"));
    CoreSkft& ft = *l.fonts.at(static_cast<uint32_t>(f));
    *ft.strips.at(0) = skbmp(e, skw("FONT1"));
    *ft.strips.at(1) = skbmp(e, skw("FONTNEG"));
    *ft.strips.at(2) = skbmp(e, skw("FONT2"));
    ft.width = sk16(skint(e, skw("FONTWIDTH"), -1));
    ft.height = sk16(skint(e, skw("FONTHEIGHT"), -1));
    ++f;
  }
}

namespace {
// The display geometry keys read from GLOBAL, by index.
struct GeoKey {
  // The place in the geometry array, written out per row because the numbers have a gap: 14 is
  // followed by 25, and this table leaves 15 to 24 alone.
  int32_t index;
  const char* key;
};
constexpr GeoKey kGeoKeys[] = {
    {0, "DISPLAYX"},          {1, "DISPLAYY"},          {2, "DISPLAYADDX"},       {3, "DISPLAYADDY"},
    {4, "DISPLAYTOP"},        {5, "DISPLAYBOTTOM"},     {6, "DISPLAYLEFT"},       {7, "DISPLAYRIGHT"},
    {8, "DISPLAYADDCHARS"},   {9, "DISPLAYADDTOP"},     {10, "DISPLAYADDBOTTOM"}, {11, "DISPLAYADDLEFT"},
    {12, "DISPLAYADDRIGHT"},  {13, "DISPLAYMINICHARSX"}, {14, "DISPLAYMINICHARSY"}, {25, "RACKMINX"},
    {26, "RACKMINY"},         {27, "RACKRUWIDTH"},      {28, "RACKRUHEIGHT"},     {29, "PRESETSMENUMINX"},
    {30, "PRESETSMENUMAXX"},  {31, "PRESETSMENUMINY"},  {32, "PRESETSMENUMAXY"},  {33, "PRESETSMENUDISABLELAST"},
};
}  // namespace

// The geometry loop writes every place listed in kGeoKeys, so a key the section lacks becomes -1
// and no old value survives.
void CoreSkin::rdglobal(const CoreXmln* s) {
  CoreSkgl& g = global_;
  CoreSkrg& r = *registry_;
  g.globalon = 1;
  g.background = skbmp(s, skw("BACKGROUND"));
  r.addbm(g.background, 0, false, 0, nullptr, g.background);
  g.background2 = skbmp(s, skw("BACKGROUNDRU"));
  r.addbm(g.background2, 0, false, 0, nullptr, g.background2);
  for (const GeoKey& k : kGeoKeys) *g.geometry.at(k.index) = skint(s, skw(k.key), -1);
  // Tests the value just read, so it must follow the loop. DISPLAYX alone decides whether there is
  // a display; 0 is a valid position and turns it on.
  g.displayon = g.geo(CoreSkgl::kDisplayX) != -1 ? 1 : 0;
  g.colortext = skint(s, skw("COLORTEXT"), 0);
  g.colorback = skint(s, skw("COLORBACKGROUND"), 0);
  // The two LEDs share their keys; geometry at base .. base + 4.
  auto led = [&g](const CoreXmln* e, int32_t base, uint8_t& on, CoreStrg& bmp, CoreStrg& off) {
    bmp = skbmp(e, skw("LED"));
    // Without a bitmap nothing else is stored: the flag, the five geometry places and the off
    // bitmap stay as they were, and the caller learns it from the result.
    if (bmp == skw("NULL")) return false;
    on = 1;
    *g.geometry.at(base) = skint(e, skw("LEDX"), 0);
    *g.geometry.at(base + 1) = skint(e, skw("LEDY"), 0);
    *g.geometry.at(base + 2) = skint(e, skw("LEDOFFX"), 0);
    *g.geometry.at(base + 3) = skint(e, skw("LEDOFFY"), 0);
    *g.geometry.at(base + 4) = skint(e, skw("FRAMES"), -1);
    off = skbmp(e, skw("LEDOFF"));
    return true;
  };
  if (skon(s, skw("LEDOVERFLOW")))
    led(skkid(s, skw("LEDOVERFLOW")), CoreSkgl::kOverflow, g.overflowon, g.overflowled, g.overflowoff);
  if (skon(s, skw("LEDBYPASS"))) {
    const CoreXmln* e = skkid(s, skw("LEDBYPASS"));
    // The bypass button is looked for only when the bypass LED has a bitmap.
    if (led(e, CoreSkgl::kBypass, g.bypasson, g.bypassled, g.bypassoff)) {
      g.bypassbmp = skbmp(e, skw("BUTTON"));
      g.bypassx = skint(e, skw("BUTTONX"), 0);
      g.bypassy = skint(e, skw("BUTTONY"), 0);
      g.bypassbutton = g.bypassbmp != skw("NULL") ? 1 : 0;
    }
  }
}

// Add-ons the section lacks are skipped and keep their records.
void CoreSkin::rdaddons(const CoreXmln* s) {
  CoreSkly& l = *made_;
  for (int32_t n = 1; n <= CoreSkgl::kAddons; ++n) {
    const CoreStrg key = sknum("ADDON", n);
    if (!skon(s, key)) continue;
    const CoreXmln* e = skkid(s, key);
    CoreSkad& a = *global_.addons.at(n - 1);
    a.root = sktxt(e, skw("ADDONROOTNAME"), skw("NULL"));
    *a.box.at(CoreSkgl::kMenuMinX) = skint(e, skw("PRESETSMENUMINX"), -1);
    *a.box.at(CoreSkgl::kMenuMinY) = skint(e, skw("PRESETSMENUMINY"), -1);
    *a.box.at(CoreSkgl::kMenuMaxX) = skint(e, skw("PRESETSMENUMAXX"), -1);
    *a.box.at(CoreSkgl::kMenuMaxY) = skint(e, skw("PRESETSMENUMAXY"), -1);
    *a.box.at(CoreSkgl::kMenuLast) = skint(e, skw("PRESETSMENUDISABLELAST"), -1);
    a.suffix = sktxt(e, skw("PERSISTENTSUFFIX"), skw("NULL"));
    a.resize = skflag(e, skw("RESIZEVALUE")) ? 1 : 0;
    a.direct = skflag(e, skw("DIRECT")) ? 1 : 0;
    a.group = skint(e, skw("GROUP"), -1);
    a.routing = skidx(e, skw("ENABLEROUTING"));
    a.mix = skidx(e, skw("ENABLEMIX"));
    // A mix index of 0 is valid, so the flag tests for 0 or above.
    a.mixon = a.mix >= 0 ? 1 : 0;
    // The layout gets its own copy of the three enabling values, taken after they are final in the
    // global record.
    CoreSkly::Addon& r = l.addons[n - 1];
    r.routing = a.routing;
    r.mix = a.mix;
    r.mixon = a.mixon;
    // Raised by any add-on with a mix and not lowered by one without.
    if (a.mixon != 0) l.addonon = 1;
  }
}

// Makes an entry for each engine input, named or not, so both tables are filled completely.
// Forward entry j describes the parameter at sorted place j and targets its engine input; the
// reverse entry of that input targets j.
void CoreSkin::rdifaces(const CoreXmln* s) {
  struct Entry {
    CoreStrg key;
    int32_t engine;
    CoreStrg name;
    CoreStrg unit;
    double value;
  };
  CorePmap& m = *global_.pmap;
  m.enable(true);
  std::vector<Entry> list;
  list.reserve(CoreSkgl::kInputs);
  for (int32_t n = 1; n <= CoreSkgl::kInputs; ++n) {
    // Keys are compared as text, so numbers are padded to 20 digits to make 2 sort before 10. Z is
    // the prefix of an input without ORDER, and -2.0 stands where no default value is given.
    Entry e{skw("Z") + padleft(CoreStrg(static_cast<int>(n)), 20, '0'), n - 1, skw("NULL"), skw(""), -2.0};
    const CoreStrg key = sknum("IFACE", n);
    if (skon(s, key)) {
      const CoreXmln* f = skkid(s, key);
      e.name = sktxt(f, skw("IFACENAME"), skw("NULL"));
      e.unit = sktxt(f, skw("IFACEUNIT"), skw(""));
      e.value = skdbl(f, skw("DEFAULTVALUE"), -2.0);
      const CoreStrg order = sktxt(f, skw("ORDER"), skw("NULL"));
      // The A prefix puts every ordered input before the unordered ones. If only IFACE3 has ORDER,
      // it takes forward place 0 with target 2, IFACE1 moves to place 1, and reverse entry 2 has
      // target 0.
      if (order != skw("NULL")) e.key = skw("A") + padleft(order, 20, '0');
    }
    list.push_back(std::move(e));
  }
  // Sorted by key; equal keys keep IFACE number order.
  std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  // The names are added again one by one in sorted order, so the earlier ones must go first.
  m.clrnm();
  for (int32_t j = 0; j < static_cast<int32_t>(list.size()); ++j) {
    const Entry& e = list[static_cast<std::size_t>(j)];
    m.addnm(e.key, e.name, e.unit);
    CorePmen& f = *m.fwdtab().at(j);
    f.first = e.key;
    f.ownname = e.name != skw("NULL") ? 1 : 0;
    f.name = e.name;
    f.label = e.unit;
    f.target = e.engine;
    f.value = e.value;
    // Indexed by engine input, not by sorted place; mixing the two would break the lookup as soon
    // as one ORDER is given.
    CorePmen& r = *m.revtab().at(e.engine);
    r.first = e.key;
    r.ownname = f.ownname;
    r.name = e.name;
    r.label = e.unit;
    r.target = j;
    r.value = e.value;
  }
}

namespace {
// One button of the two fixed rows: its bitmap (active when given), place
// and off bitmap.
void rowbutton(CoreSkbt& b, const CoreXmln* e) {
  b.button = skbmp(e, skw("BUTTON"));
  b.active = b.button != skw("NULL") ? 1 : 0;
  b.bx = skint(e, skw("BUTTONX"), 0);
  b.by = skint(e, skw("BUTTONY"), 0);
  b.buttonoff = skbmp(e, skw("BUTTONOFF"));
}
}  // namespace

// Buttons are read by number, so a gap in the numbering leaves that record untouched and the later
// ones still get read.
void CoreSkin::rdvorsek(const CoreXmln* s) {
  CoreSkly& l = *made_;
  l.vorsek4 = 1;
  for (int32_t n = 1; n <= CoreSkly::kVorsek4; ++n) {
    const CoreStrg key = sknum("BUTTON", n);
    if (!skon(s, key)) continue;
    const CoreXmln* e = skkid(s, key);
    CoreSkbt& b = *l.v4buttons.at(n - 1);
    rowbutton(b, e);
    // Read through skidx like the routing indices, while rditem reads its SEQUENCE through skint.
    b.sequence = sk16(skidx(e, skw("SEQUENCE")));
    b.action = sk16(skidx(e, skw("ACTION")));
  }
}

void CoreSkin::rdtalvon(const CoreXmln* s) {
  CoreSkly& l = *made_;
  l.talvon4 = 1;
  for (int32_t n = 1; n <= CoreSkly::kTalvon4; ++n) {
    const CoreStrg key = sknum("BUTTON", n);
    if (!skon(s, key)) continue;
    const CoreXmln* e = skkid(s, key);
    CoreSkbt& b = *l.t4buttons.at(n - 1);
    rowbutton(b, e);
    // Only this row has a separate place for the off bitmap, so it is read here and not in
    // rowbutton.
    b.offx = skint(e, skw("BUTTONOFFX"), 0);
    b.offy = skint(e, skw("BUTTONOFFY"), 0);
  }
}

void CoreSkin::rdscrews(const CoreXmln* s) {
  CoreSkly& l = *made_;
  l.screwson = 1;
  for (int32_t n = 1; n <= CoreSkly::kScrews; ++n) {
    const CoreStrg key = sknum("SCREW", n);
    CoreSksw& w = *l.screws.at(n - 1);
    // Written for absent screws too, so one that is missing from the section is switched off even
    // if its record still holds a bitmap.
    w.on = skon(s, key) ? 1 : 0;
    if (w.on == 0) continue;
    const CoreXmln* e = skkid(s, key);
    w.bitmap = skbmp(e, skw("LED"));
    w.x = skint(e, skw("LEDX"), 0);
    w.y = skint(e, skw("LEDY"), 0);
  }
}
