// The skin's control sections: sliders (with their routing rows and input
// displacements), the XY pads and the set-up items with their sequence
// table.
#include <cstdlib>

#include "engine/skin/CoreSkin.h"
#include "engine/skin/SkinKeys.h"

namespace {

// Turns the slider, pad and set-up elements of the skin into layout records under made_ and into
// routing, sequence and input tables under global_. rdsliders visits the slots in order, hands
// each present one to rdslider with a running count of display characters, stores the final count
// and then reads the pads from the same section. rdsetup makes two passes, buttons first and LEDs
// second, and rditem writes each item both to its layout record and to the engine's sequence
// entry. The routing tables have one row per layer and one column per slider or item, and their
// layer counts only grow here.
constexpr int32_t kSliderRows = 10;
constexpr int32_t kSetupRows = 15;

// The key slider slot j is read from: GAININ and GAINOUT for slots 8 and 9,
// MIX followed by j + 1 for the others.
CoreStrg slotkey(int32_t j) {
  // The test on j comes first because these two slots have names of their own: slot 0 reads MIX1
  // and slot 7 reads MIX8, but slot 8 reads GAININ, not MIX9.
  if (j == 8) return skw("GAININ");
  if (j == 9) return skw("GAINOUT");
  return sknum("MIX", j + 1);
}

// The slot a pad's control text names (MIX followed by k + 1), -1 for none.
int32_t padslot(const CoreXmln* e, const char* key) {
  // A missing control reads as NULL, which equals none of the MIX names, so it ends as -1. The
  // names here run on without the gain exception of slotkey: MIX9 gives slot 8.
  const CoreStrg text = sktxt(e, skw(key), skw("NULL"));
  for (int32_t k = 0; k < CoreSkly::kSliders; ++k)
    if (text == sknum("MIX", k + 1)) return k;
  return -1;
}

// Fills routing rows of column `col` from the children named ROUTING, in
// document order, up to the table's rows; gives the rows written.
int32_t routingrows(const CoreXmln* m, CorePtbl::Layers& rows, int32_t nrows, int32_t col) {
  // The number is the name of the child's first child, which is how this tree holds element text.
  // An element without text counts as 0 and so is stored as -1.
  const CoreStrg routing = skw("ROUTING");
  int32_t r = 0;
  for (int32_t i = 0; i < m->nkids() && r < nrows; ++i) {
    const CoreXmln* c = m->kid(i);
    if (!normeq(c->name, routing, true)) continue;
    const CoreXmln* v = c->first();
    const double d = v != nullptr ? sknumber(v->name) : 0.0;
    // The value is clamped before the cast because converting a double outside the int range is
    // undefined. The low limit is -32767 so that the one-based to zero-based step still fits 16
    // bits: 3 is stored as 2, 40000 as 32766 and -40000 as -32768.
    const int32_t t = static_cast<int32_t>(d > 32767.0 ? 32767.0 : (d < -32767.0 ? -32767.0 : d));
    *rows.at(r)->at(col) = sk16(t - 1);
    // Only a ROUTING child advances the row, so other children between them leave no gaps.
    ++r;
  }
  return r;
}
}  // namespace

// Expects made_ and the tables in global_ to exist. Slots the section lacks are not passed to
// rdslider, so apart from their character claim they keep what they held.
void CoreSkin::rdsliders(const CoreXmln* s) {
  CoreSkly& l = *made_;
  l.slideron = 1;
  l.slidermemory = skint(s, skw("MEMORY"), 1) != 0 ? 1 : 0;
  l.gainmemoff = skint(s, skw("DISABLEGAINMEMORY"), 0) != 0 ? 1 : 0;
  int32_t total = 0;
  for (int32_t j = 0; j < CoreSkly::kSliders; ++j) {
    CoreSksl& sl = *l.sliders.at(j);
    // The claim is cleared for absent slots too, so a slot without display characters reads as -1
    // and not as an old range.
    sl.firstchar = -1;
    sl.endchar = -1;
    const CoreStrg key = slotkey(j);
    if (skon(s, key)) rdslider(skkid(s, key), j, total);
  }
  // Stored only after the loop, when total is the sum of all claims.
  global_.chartotal = total;
  rdpads(s);
}

// Reads one slider into slot j and column j of the routing tables. total is both input and output:
// it is the first free display character on entry and moves past this slider's claim.
void CoreSkin::rdslider(const CoreXmln* m, int32_t j, int32_t& total) {
  CoreSksl& sl = *made_->sliders.at(j);
  CorePtbl& rt = *global_.rtbl;
  sl.on = 1;
  sl.untag = skflag(m, skw("UNTAG")) ? 1 : 0;
  sl.nobackground = skflag(m, skw("NOBACKGROUND")) ? 1 : 0;
  *sl.bitmaps.at(0) = skbmp(m, skw("SLIDER"));
  sl.syncseq = skflag(m, skw("SYNCSEQUENCE")) ? 1 : 0;
  *sl.quantize.at(0) = skint(m, skw("QUANTIZED"), -1);
  // Numbered bitmaps are packed behind the plain one. With only SLIDER3 and SLIDER7 present, slots
  // 1 and 2 hold them and numbers keeps 3 and 7. A slot without its own QUANTIZEDn takes the plain
  // QUANTIZED value, so slot 0 must be read first.
  int32_t k = 1;
  for (int32_t n = 1; n <= 19 && k < CoreSksl::kBitmaps; ++n) {
    if (!skon(m, sknum("SLIDER", n))) continue;
    *sl.bitmaps.at(k) = skbmp(m, sknum("SLIDER", n));
    *sl.numbers.at(k) = static_cast<uint8_t>(n);
    *sl.quantize.at(k) = skint(m, sknum("QUANTIZED", n), *sl.quantize.at(0));
    ++k;
  }
  sl.minx = skint(m, skw("SLIDERMINX"), 0);
  sl.miny = skint(m, skw("SLIDERMINY"), 0);
  sl.maxx = skint(m, skw("SLIDERMAXX"), 0);
  sl.maxy = skint(m, skw("SLIDERMAXY"), 0);
  sl.height = skint(m, skw("SLIDERHEIGHT"), 0);
  sl.priority = skint(m, skw("PRIORITY"), 0);
  sl.knob = skflag(m, skw("KNOBMODE")) ? 1 : 0;
  sl.horizontal = skflag(m, skw("HORIZONTALMODE")) ? 1 : 0;
  sl.reversed = skflag(m, skw("REVERSED")) ? 1 : 0;
  sl.defvalue = skdbl(m, skw("DEFAULTVALUE"), 0.5);
  sl.sequence = skint(m, skw("SEQUENCE"), -1);

  sl.numstrip = skbmp(m, skw("NUMERICSTRIP"));
  // The text NULL marks a missing bitmap, so the strip alone decides whether the read-out exists;
  // without it the fields below stay as they were.
  sl.numon = sl.numstrip != skw("NULL") ? 1 : 0;
  if (sl.numon != 0) {
    sl.numformat = sktxt(m, skw("NUMERICFORMAT"), skw("NULL"));
    sl.numled = skbmp(m, skw("LED"));
    sl.numledx = skint(m, skw("LEDX"), 0);
    sl.numledy = skint(m, skw("LEDY"), 0);
    sl.numlength = skint(m, skw("NUMERICLENGTH"), 0);
    sl.numspacex = skint(m, skw("NUMERICSPACEX"), 0);
    sl.numalign = skint(m, skw("NUMERICALIGN"), 0);
    sl.numenable = skint(m, skw("NUMERICENABLETYPE"), 0);
  }

  // The owner goes into the table even when there is no group, while the group mix is written only
  // for a slider with a valid routing.
  sl.grouprouting = skidx(m, skw("GROUPROUTING"));
  *rt.groupowner.at(j) = sk16(sl.grouprouting);
  sl.groupon = sl.grouprouting >= 0 ? 1 : 0;
  if (sl.groupon != 0) {
    sl.groupmix = skidx(m, skw("GROUPMIX"));
    *rt.groupmix.at(j) = sk16(sl.groupmix);
  }

  // A positive frame size replaces the maximum read above, so this must follow the SLIDERMIN and
  // SLIDERMAX reads. SLIDERMINX 10 with SLIDERFRMW 64 gives maxx 74, whatever SLIDERMAXX says.
  const int32_t w = skint(m, skw("SLIDERFRMW"), -1);
  const int32_t h = skint(m, skw("SLIDERFRMH"), -1);
  if (w > 0) sl.maxx = sl.minx + w;
  if (h > 0) sl.maxy = sl.miny + h;

  // Plain ROUTING children fill rows from 0 first, then ROUTINGn overwrites row n - 1. Two plain
  // children and a ROUTING5 write rows 0, 1 and 4, and layers becomes at least 5, since it is the
  // highest row in use over all sliders.
  const int32_t rows = routingrows(m, rt.owners, kSliderRows, j);
  if (rows > rt.layers) rt.layers = rows;
  for (int32_t n = 1; n <= kSliderRows; ++n) {
    if (!skon(m, sknum("ROUTING", n))) continue;
    *rt.owners.at(n - 1)->at(j) = sk16(skidx(m, sknum("ROUTING", n)));
    if (n > rt.layers) rt.layers = n;
  }

  *rt.altowner.at(j) = sk16(skidx(m, skw("ROUTINGALT")));
  *rt.fixedowner.at(j) = sk16(skidx(m, skw("ROUTINGGROUP")));
  // Each key owns a fixed link place, 0 to 2, and a missing key leaves its place untouched.
  const char* const slaves[] = {"MIXSLAVEALT", "MIXSLAVEALT2", "MIXSLAVEALT3"};
  for (int32_t i = 0; i < 3; ++i)
    if (skon(m, skw(slaves[i]))) *rt.links.at(j)->at(i) = sk16(skidx(m, skw(slaves[i])));

  *rt.offset.at(j) = sk16(skint(m, skw("ROUTINGDISPLACEMENT"), 0));
  *rt.altoffset.at(j) = sk16(skint(m, skw("ROUTINGDISPLACEMENTALT"), 0));
  *rt.bcast.at(j) = skflag(m, skw("BROADCAST")) ? 1 : 0;
  const int32_t in = skint(m, skw("ROUTINGINPUTDISPLACEMENT"), 0);
  *rt.fourth.at(j) = sk16(in);
  // The input map indexes 128-entry tables: an input outside them is none.
  const int64_t entry = static_cast<int64_t>(global_.inmap[j]) + in;
  // The displacement is added to the entry already in the map, so the map must be filled
  // beforehand, and reading twice without refilling it would shift twice. Entry 4 with
  // displacement 2 becomes 6, with -5 it becomes -1. The sum is 64-bit so that it can't overflow
  // before the range test.
  global_.inmap[j] = entry >= 0 && entry < CoreSkgl::kInputs ? static_cast<int16_t>(entry) : -1;

  const int32_t chars = skint(m, skw("DISPLAYADDCHARS"), 0);
  // The second test keeps total from overflowing; a refused claim leaves the range at -1. With
  // total at 12, a slider asking for 5 characters gets 12 up to but not including 17, and the next
  // one starts at 17.
  if (chars > 0 && total <= INT32_MAX - chars) {
    sl.firstchar = total;
    total += chars;
    sl.endchar = total;
    sl.addx = skint(m, skw("DISPLAYADDX"), -1);
    sl.addy = skint(m, skw("DISPLAYADDY"), -1);
  }

  sl.ledtop = skbmp(m, skw("LEDTOP"));
  // The bottom LED is read only when there is a top one.
  if (sl.ledtop != skw("NULL")) {
    sl.topled = 1;
    sl.topx = skint(m, skw("LEDTOPX"), 0);
    sl.topy = skint(m, skw("LEDTOPY"), 0);
    sl.ledbottom = skbmp(m, skw("LEDBOTTOM"));
    sl.bottomx = skint(m, skw("LEDBOTTOMX"), 0);
    sl.bottomy = skint(m, skw("LEDBOTTOMY"), 0);
  }
}

// Pads are numbered from 1 in the skin and stored from 0. The controls are kept as slider slots,
// with -1 for an unassigned one.
void CoreSkin::rdpads(const CoreXmln* s) {
  for (int32_t n = 1; n <= CoreSkgl::kPads; ++n) {
    const CoreStrg key = sknum("PADXY", n);
    if (!skon(s, key)) continue;
    const CoreXmln* e = skkid(s, key);
    CoreSkpd& p = *global_.pads.at(n - 1);
    p.on = 1;
    // Points are added one at a time below, so the list is emptied first to keep those of an
    // earlier read out.
    p.points.delall();
    p.bitmap = skbmp(e, skw("SLIDER"));
    p.minx = skint(e, skw("SLIDERMINX"), 0);
    p.miny = skint(e, skw("SLIDERMINY"), 0);
    p.maxx = skint(e, skw("SLIDERMAXX"), 0);
    p.maxy = skint(e, skw("SLIDERMAXY"), 0);
    p.qx = skint(e, skw("QUANTIZEX"), 0);
    p.qy = skint(e, skw("QUANTIZEY"), 0);
    p.sx = padslot(e, "CONTROLX");
    p.sy = padslot(e, "CONTROLY");
    p.sr = padslot(e, "CONTROLR");
    p.sz = padslot(e, "CONTROLZ");
    if (!skon(e, skw("MAP"))) continue;
    const CoreXmln* map = skkid(e, skw("MAP"));
    p.mapx = padslot(map, "CONTROLX");
    p.mapy = padslot(map, "CONTROLY");
    // The points are children of MAP that are themselves named MAP, so they are found by walking
    // the children and not by a numbered key.
    for (int32_t i = 0; i < map->nkids(); ++i) {
      const CoreXmln* pt = map->kid(i);
      if (!normeq(pt->name, skw("MAP"), true)) continue;
      CoreSkpm* q = p.points.addnw();
      q->x = skint(pt, skw("SLIDERMINX"), 0);
      q->y = skint(pt, skw("SLIDERMINY"), 0);
      // Inside a point CONTROLX and CONTROLY are numbers, whereas on the enclosing MAP the same
      // keys name sliders.
      q->vx = skdbl(pt, skw("CONTROLX"), 0.0);
      q->vy = skdbl(pt, skw("CONTROLY"), 0.0);
    }
  }
}

// The first pass takes BUTTONS, or SETUP when there is no BUTTONS; with both present SETUP is not
// read. The second pass takes SETUPLED and, for the same item number, writes over the fields of
// the first.
void CoreSkin::rdsetup(const CoreXmln* skin) {
  const bool setup = skon(skin, skw("SETUP"));
  const bool buttons = skon(skin, skw("BUTTONS"));
  const bool leds = skon(skin, skw("SETUPLED"));
  CoreSkly& l = *made_;
  l.setupon = setup || buttons || leds ? 1 : 0;
  buttons_ = buttons ? 1 : 0;
  for (int32_t pass = 0; pass < 2; ++pass) {
    const CoreXmln* sec = nullptr;
    if (pass == 0) sec = buttons ? skkid(skin, skw("BUTTONS")) : (setup ? skkid(skin, skw("SETUP")) : nullptr);
    if (pass == 1 && leds) sec = skkid(skin, skw("SETUPLED"));
    if (sec == nullptr) continue;
    const bool programs = pass == 1 || !buttons;  // PROGRAM stands in for a missing ITEM
    for (int32_t k = 0; k < CoreSkly::kItems; ++k) {
      CoreStrg key = sknum("ITEM", k + 1);
      if (!skon(sec, key) && programs) key = sknum("PROGRAM", k + 1);
      if (!skon(sec, key)) continue;
      rditem(skkid(sec, key), k, pass);
      CoreSkbt& b = *l.items.at(k);
      // The key still holds whichever of the two names was used, and the flag is taken from it.
      if (b.sequence > 0) b.program = key.upper().find(skw("PROGRAM")) > 0 ? 1 : 0;
    }
  }
}

void CoreSkin::rditem(const CoreXmln* m, int32_t k, int32_t pass) {
  CoreSkly& l = *made_;
  CoreSqtb& q = *global_.sqtb;
  CorePtbl& rt = *global_.rtbl;
  CoreSkbt& b = *l.items.at(k);
  CoreSqen& e = *q.items.at(k);
  // Recorded before the sequence test, so an item without a usable sequence still counts as found.
  l.lastitem = k + 1;
  q.last = k + 1;
  b.sequence = sk16(skint(m, skw("SEQUENCE"), -1));
  e.sequence = b.sequence;
  // A sequence of 0 or below ends the item here: it gets neither pass flag and its remaining
  // fields keep their values.
  if (b.sequence <= 0) return;
  if (pass == 0)
    b.active = 1;
  else
    b.ledpass = 1;
  b.hasbutton = skon(m, skw("BUTTON")) ? 1 : 0;
  b.button = skbmp(m, skw("BUTTON"));
  b.bx = skint(m, skw("BUTTONX"), 0);
  b.by = skint(m, skw("BUTTONY"), 0);
  b.priority = skint(m, skw("PRIORITY"), 0);
  // The layout record and the sequence entry take the same value in one statement, so the two
  // can't drift apart.
  b.seqnot = e.seqnot = sk16(skint(m, skw("SEQUENCENOT"), -1));
  b.postoffset = e.postoffset = sk16(skint(m, skw("POSTOFFSET"), 0));
  b.preoffset = e.preoffset = sk16(skint(m, skw("PREOFFSET"), 0));
  b.shift = e.shift = sk16(skint(m, skw("SHIFT"), -1));
  b.logic = e.logic = sk16(skint(m, skw("LOGIC"), -1));
  e.mapoffset = sk16(skint(m, skw("SEQMAPOFFSET"), 0));
  e.mapgroup = sk16(skint(m, skw("SEQMAPGROUP"), -1));
  // One item with a group is enough, and later items without one don't clear the flag.
  if (e.mapgroup >= 0) q.mapgroup = 1;
  b.mixslave = sk16(skidx(m, skw("MIXSLAVEALT")));
  b.condmixslave = sk16(skidx(m, skw("CONDMIXSLAVEALT")));
  b.slopemix = skidx(m, skw("SLOPEMIX"));
  e.slopemix = sk16(b.slopemix);
  b.slope = e.slope = skdbl(m, skw("SLOPEVALUE"), 1.0);
  e.precision = skdbl(m, skw("SLOPEPRECISION"), 1.0);

  // Both keys end in one signed number: positive from USERPRESETSAVE, negative from
  // USERPRESETLOAD, which wins if both are given. SAVE 3 makes the default for load -3 and so u 3;
  // LOAD 5 gives -5. INT32_MIN has no positive counterpart, so it becomes INT32_MAX before either
  // negation can overflow.
  int32_t u = skint(m, skw("USERPRESETSAVE"), 0);
  u = u == INT32_MIN ? INT32_MAX : u;
  const int32_t load = skint(m, skw("USERPRESETLOAD"), -u);
  u = load == INT32_MIN ? INT32_MAX : -load;
  b.presetaction = sk16(skint(m, skw("USERPRESETACTION"), 0));
  // With an action set the sign is dropped, so LOAD 5 is kept as 5. u can't be INT32_MIN here,
  // which std::abs could not represent.
  if (b.presetaction != 0) u = std::abs(u);
  b.preset = sk16(u);

  b.enablemix = skidx(m, skw("ENABLEMIX"));
  b.enablerouting = skidx(m, skw("ENABLEROUTING"));

  CoreSkld& led = b.led(0);
  led.bitmap = skbmp(m, skw("LED"));
  led.priority = skint(m, skw("LEDPRIORITY"), 0);
  // Overrides LEDPRIORITY; the name is upper-cased for the test, so its letter case doesn't
  // matter.
  if (args_.flag1 != 0 && led.bitmap.trim().upper().find(skw("ALT")) > 0) led.priority = 1;
  led.on = led.bitmap != skw("NULL") ? 1 : 0;
  if (led.on != 0) registry_->addbm(led.bitmap, 1, false, 0, nullptr, led.bitmap);
  led.x = skint(m, skw("LEDX"), 0);
  led.y = skint(m, skw("LEDY"), 0);

  // The present value is the default, so a SETUPLED item without these keys keeps what the first
  // pass read.
  b.conddisp = sk16(skint(m, skw("CONDDISPLACEMENT"), b.conddisp));
  b.condrefresh = sk16(skint(m, skw("CONDFORCEGUIREFRESH"), b.condrefresh));

  for (int32_t n = 1; n <= CoreSkbt::kLeds; ++n) {
    const CoreStrg key = sknum("LED", n);
    if (!skon(m, key)) continue;
    const CoreXmln* c = skkid(m, key);
    // LED1 lands in the same record as the item's own LED above and replaces its bitmap, flag and
    // position, but not its priority.
    CoreSkld& s = b.led(n - 1);
    s.bitmap = skbmp(c, skw("LED"));
    s.on = s.bitmap != skw("NULL") ? 1 : 0;
    s.x = skint(c, skw("LEDX"), 0);
    s.y = skint(c, skw("LEDY"), 0);
  }

  b.buttonoff = skbmp(m, skw("BUTTONOFF"));
  b.offx = skint(m, skw("BUTTONOFFX"), 0);
  b.offy = skint(m, skw("BUTTONOFFY"), 0);

  const int32_t rows = routingrows(m, rt.setupowners, kSetupRows, k);
  if (rows > rt.setuplayers) rt.setuplayers = rows;

  const int32_t disp = skint(m, skw("ROUTINGDISPLACEMENT"), 0);
  *rt.setupoffset.at(k) = sk16(disp);
  *rt.setupbcast.at(k) = skflag(m, skw("BROADCAST")) ? 1 : 0;
  // Only the engine's entry is displaced; the layout record keeps the number from the skin.
  // SEQUENCE 20 with displacement 4 gives 24 here and 20 in b. A second pass doesn't add up,
  // because the entry is set afresh from the skin at the start of each call.
  e.sequence = sk16(e.sequence + disp);
  e.seqnot = sk16(e.seqnot + disp);
}
