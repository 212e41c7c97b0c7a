// The skin's indicator sections: LED meters (with their routing rows),
// bitmap indicators and the four kinds of scopes.
#include "engine/runtime/CoreHunt.h"
#include "engine/runtime/NumParse.h"
#include "engine/skin/CoreSkin.h"
#include "engine/skin/SkinKeys.h"

namespace {

// Reads the meters, bitmap indicators and scopes from their skin sections. Meters and indicators
// share addled for their LEDs and ledsource, which lets a template supply the LED list; meters
// also fill columns of the routing tables, and indicators turn their LED values into a break table
// for CoreHunt. The four scope readers share one pattern: members walks the numbered elements,
// clears each present flag and calls a reader for those that exist. The same walk is used again
// inside each scope for its lines, inputs or channels.
constexpr int32_t kMeterRows = 10;

// One LED of a meter's or an indicator's list, read from the LED's child:
// bitmap, present flag and position with the record's own offsets.
CoreSkld* addled(CoreList<CoreSkld>& leds, const CoreXmln* c, double keyvalue, int32_t ox, int32_t oy) {
  // The LED is filed under a key made from its dB or slope value, not under its LED number, so
  // code that walks the list must not take the index for that number.
  CoreSkld* d = leds.insnm(numkey(keyvalue, 10000.0));
  d->bitmap = skbmp(c, skw("LED"));
  d->on = d->bitmap != skw("NULL") ? 1 : 0;
  d->x = skint(c, skw("LEDX"), 0) + ox;
  d->y = skint(c, skw("LEDY"), 0) + oy;
  return d;
}
}  // namespace

// Only the LED children are taken from the template; callers keep reading offsets and all other
// values from m itself. With TEMPLATE absent or 0, no template section, or no template of that
// name, m supplies its own LEDs. templates_ must therefore be set before meters and indicators are
// read.
const CoreXmln* CoreSkin::ledsource(const CoreXmln* m) {
  const CoreStrg name = sktxt(m, skw("TEMPLATE"), skw("0"));
  if (name != skw("0") && templates_ != nullptr) {
    if (const CoreXmln* t = skkid(templates_, name)) return t;
  }
  return m;
}

// Fills one meter record and one column of the meter routing tables per METERn. Records and
// columns count from 0, so METER1 uses column 0.
void CoreSkin::rdmeters(const CoreXmln* s) {
  CoreSkly& l = *made_;
  CorePtbl& rt = *global_.rtbl;
  l.meterson = 1;
  l.groupmode = skflag(s, skw("GROUPMODE")) ? 1 : 0;
  for (int32_t n = 1; n <= CoreSkly::kMeters; ++n) {
    CoreSkmt& mt = *l.meters.at(n - 1);
    // Cleared before the presence test, so a meter missing from the section ends up off.
    mt.on = 0;
    const CoreStrg key = sknum("METER", n);
    if (!skon(s, key)) continue;
    const CoreXmln* m = skkid(s, key);
    mt.on = 1;
    // The offsets move the meter's own LED and all LEDs of its list, which lets several meters
    // share one template: LEDX 12 lands at 112 for a meter with OFFSETX 100 and at 212 for one
    // with 200.
    const int32_t ox = skint(m, skw("OFFSETX"), 0);
    const int32_t oy = skint(m, skw("OFFSETY"), 0);
    mt.led = skbmp(m, skw("LED"));
    mt.ledx = skint(m, skw("LEDX"), 0) + ox;
    mt.ledy = skint(m, skw("LEDY"), 0) + oy;
    int32_t rows = 0;
    // ROUTING may repeat, so the children are walked instead of fetched by key. Each ROUTING takes
    // the next row, and those past the tenth are dropped; of several EVF children the last one
    // stays.
    for (int32_t i = 0; i < m->nkids(); ++i) {
      const CoreXmln* c = m->kid(i);
      const CoreXmln* v = c->first();
      const double d = v != nullptr ? sknumber(v->name) : 0.0;
      // Clamped before the cast, as an out-of-range double has no defined int value, and then made
      // zero-based: 1 becomes 0, and a child without text becomes -1.
      const int32_t t = static_cast<int32_t>(d > 32767.0 ? 32767.0 : (d < -32767.0 ? -32767.0 : d)) - 1;
      if (normeq(c->name, skw("ROUTING"), true)) {
        if (rows < kMeterRows) *rt.meterowners.at(rows++)->at(n - 1) = sk16(t);
      } else if (normeq(c->name, skw("EVF"), true)) {
        *rt.meterevf.at(n - 1) = sk16(t);
      }
    }
    // The layer count is shared by all meters, so it keeps the largest number of rows.
    if (rows > rt.meterlayers) rt.meterlayers = rows;
    mt.offreversed = skflag(m, skw("OFFREVERSED")) ? 1 : 0;
    mt.dbexact = skflag(m, skw("LEDDBEXACT")) ? 1 : 0;
    mt.nospeed = skflag(m, skw("DISABLELEDSPEED")) ? 1 : 0;
    mt.numstrip = skbmp(m, skw("NUMERICSTRIP"));
    mt.numformat = sktxt(m, skw("NUMERICFORMAT"), skw("NULL"));
    mt.numformatmin = sktxt(m, skw("NUMERICFORMATMINERR"), skw("NULL"));
    mt.numformatmax = sktxt(m, skw("NUMERICFORMATMAXERR"), skw("NULL"));
    mt.nummin = skdbl(m, skw("NUMERICFORMATMIN"), 0.0);
    mt.nummax = skdbl(m, skw("NUMERICFORMATMAX"), 0.0);
    mt.numadjust = skdbl(m, skw("NUMERICADJUST"), 0.0);
    const CoreXmln* src = ledsource(m);
    // The list ends at the first missing number: with LED1, LED2 and LED4 only two LEDs are read.
    // The presence test is on src, which may be the template.
    for (int32_t i = 1; skon(src, sknum("LED", i)); ++i) {
      const CoreXmln* c = skkid(src, sknum("LED", i));
      const double db = skdbl(c, skw("LEDDB"), -1.0);
      CoreSkld* d = addled(mt.leds, c, db, ox, oy);
      d->db = db;
      d->numpos = skint(c, skw("NUMERICLEDPOSITION"), -1);
      mt.hasdb = skon(c, skw("LEDDB")) ? 1 : 0;
    }
  }
}

// For each indicator the LEDs are all inserted first; only then are the break table and the
// relative positions worked out, since both depend on the final count and order.
void CoreSkin::rdbitmaps(const CoreXmln* s) {
  CoreSkly& l = *made_;
  l.bitmapson = 1;
  for (int32_t n = 1; n <= CoreSkly::kBitmaps; ++n) {
    const CoreStrg key = sknum("BITMAP", n);
    if (!skon(s, key)) continue;
    const CoreXmln* m = skkid(s, key);
    CoreSkbi& b = *l.bitmaps.at(n - 1);
    const int32_t ox = skint(m, skw("OFFSETX"), 0);
    const int32_t oy = skint(m, skw("OFFSETY"), 0);
    b.on = 1;
    b.routing = skidx(m, skw("ROUTING"));
    b.mix = skidx(m, skw("MIX"));
    b.priority = skint(m, skw("PRIORITY"), 0);
    b.type = skint(m, skw("TYPE"), 0);
    b.single = skflag(m, skw("SINGLE")) ? 1 : 0;
    b.enablerouting = skidx(m, skw("ENABLEROUTING"));
    b.enablemix = skidx(m, skw("ENABLEMIX"));
    b.mixon = b.enablemix >= 0 ? 1 : 0;
    const CoreXmln* src = ledsource(m);
    for (int32_t i = 1; skon(src, sknum("LED", i)); ++i) {
      const CoreXmln* c = skkid(src, sknum("LED", i));
      const double slope = skdbl(c, skw("SLOPEVALUE"), 0.0);
      CoreSkld* d = addled(b.leds, c, slope, ox, oy);
      d->slope = slope;
      // Type 0 compares with the slope as written, type 1 takes it as a percentage, so 50 becomes
      // 0.5, and other types get 0.
      d->value = b.type == 0 ? slope : (b.type == 1 ? slope * 0.01 : 0.0);
    }
    b.count = b.leds.count();
    b.brk.resize(static_cast<uint32_t>(b.count));
    // Break j belongs to LED j of the finished list, so the two must keep the same order and
    // length.
    for (int32_t j = 0; j < b.count; ++j) {
      CoreSkld* d = b.leds.at(j);
      *b.brk.at(static_cast<uint32_t>(j)) = d->value;
      // Spreads the LEDs evenly from 0 to 1 by index: five LEDs get 0, 0.25, 0.5, 0.75 and 1. A
      // single LED gets 0, which avoids dividing by zero.
      d->pos = b.count > 1 ? static_cast<double>(j) / (b.count - 1) : 0.0;
    }
    // Works from the finished break table, so it must come after the loop and be repeated whenever
    // the breaks change.
    CoreHunt::init(b.brk, b.grid, b.stepw, b.start, b.desc);
  }
}

namespace {
// The canvas, margins and colours every scope kind shares.
template <class Scope>
void canvas(Scope& c, const CoreXmln* m) {
  // Sets the flag that members has just cleared, so a scope reader that doesn't call canvas must
  // set it itself.
  c.on = 1;
  c.minx = skint(m, skw("CANVASMINX"), 0);
  c.miny = skint(m, skw("CANVASMINY"), 0);
  c.maxx = skint(m, skw("CANVASMAXX"), 0);
  c.maxy = skint(m, skw("CANVASMAXY"), 0);
  c.frames = skflag(m, skw("FRAMES")) ? 1 : 0;
  c.marginx = skint(m, skw("MARGINX"), 0);
  c.marginy = skint(m, skw("MARGINY"), 0);
  // Slope and fill colour fall back to the text 0, the two bitmap layers to an empty text; these
  // match the starting values in CoreSkxy.
  c.slope = sktxt(m, skw("SLOPE"), skw("0"));
  c.fillcolor = sktxt(m, skw("FILLCOLOR"), skw("0"));
  c.background = sktxt(m, skw("BACKGROUND"), skw(""));
  c.foreground = sktxt(m, skw("FOREGROUND"), skw(""));
}

// The two gradient colours of the EVF, XY and EQ scopes.
template <class Scope>
void gradients(Scope& c, const CoreXmln* m) {
  c.gradient1 = sktxt(m, skw("GRADIENTCOLOR1"), skw("0"));
  c.gradient2 = sktxt(m, skw("GRADIENTCOLOR2"), skw("0"));
}

// What the external inputs of XY and EQ scopes share.
template <class Input>
void external(Input& e, const CoreXmln* x) {
  // As with canvas, the present flag is set here because members only clears it.
  e.on = 1;
  e.routing = skidx(x, skw("ROUTING"));
  e.external = skidx(x, skw("EXTERNAL"));
  e.linesize = skint(x, skw("LINESIZE"), 0);
  e.linecolor = sktxt(x, skw("LINECOLOR"), skw("0"));
  e.fillcolor = sktxt(x, skw("FILLCOLOR"), skw("0"));
  e.gradient = sktxt(x, skw("GRADIENTCOLOR"), skw("0"));
}

// Walks members word1..count of a section: clears each one's present flag
// and reads those the section has.
template <class Arr, class Fn>
void members(Arr& arr, uint32_t count, const CoreXmln* s, const char* word, Fn read) {
  // n is the number in the skin and n - 1 the place in the array, so arr must already hold count
  // records. An absent member only loses its flag; its other fields keep their values and mean
  // nothing while on is 0.
  for (uint32_t n = 1; n <= count; ++n) {
    auto& r = arr.at(n - 1);
    r.on = 0;
    const CoreStrg key = sknum(word, static_cast<int32_t>(n));
    if (skon(s, key)) read(r, skkid(s, key));
  }
}
}  // namespace

// Scope n comes from EVFSCOPEn and its line k from the EVFk inside it. The readers capture nothing
// and write only to the record they are given.
void CoreSkin::rdevf(const CoreXmln* s) {
  CoreSksc& h = *scopes_;
  h.evfon = 1;
  members(h.evf, CoreSksc::kEvf, s, "EVFSCOPE", [](CoreSkev& c, const CoreXmln* m) {
    canvas(c, m);
    // Defaults to 1 for a whole EVF scope, whereas the channels of a meter scope have a WORKBUFFER
    // each and default to 0.
    c.workbuffer = skint(m, skw("WORKBUFFER"), 1);
    gradients(c, m);
    c.redraw = skint(m, skw("REDRAW"), 0);
    c.stamprepair = skint(m, skw("TIMESTAMPREPAIR"), 0);
    members(c.lines, CoreSkev::kLines, m, "EVF", [](CoreSkel& e, const CoreXmln* x) {
      e.on = 1;
      e.routing = skidx(x, skw("ROUTING"));
      // The key EVF inside an EVFn element is an index, not another line.
      e.evf = skidx(x, skw("EVF"));
      e.smooth = skint(x, skw("SMOOTH"), 0);
      e.linesize = skint(x, skw("LINESIZE"), 0);
      e.linecolor = sktxt(x, skw("LINECOLOR"), skw("0"));
      e.fillcolor = sktxt(x, skw("FILLCOLOR"), skw("0"));
      e.reversed = skflag(x, skw("REVERSED")) ? 1 : 0;
      e.fillreversed = skflag(x, skw("FILLREVERSED")) ? 1 : 0;
      e.granularity = skint(x, skw("GRANULARITY"), 1);
      e.middle = sktxt(x, skw("MIDDLEGROUND"), skw(""));
      e.gradient = sktxt(x, skw("GRADIENTCOLOR"), skw("0"));
      e.minmax = skint(x, skw("MINMAX"), 0);
      e.groupsync = skint(x, skw("GROUPSYNC"), 0);
    });
  });
}

// Follows the pattern of rdevf, with EXTERNALn for the inputs and an optional EVF part inside
// each.
void CoreSkin::rdxy(const CoreXmln* s) {
  CoreSksc& h = *scopes_;
  h.xyon = 1;
  members(h.xy, CoreSksc::kXy, s, "XYSCOPE", [](CoreSkxy& c, const CoreXmln* m) {
    canvas(c, m);
    gradients(c, m);
    c.slopetype = skint(m, skw("SLOPETYPE"), 0);
    c.slopemax = skdbl(m, skw("SLOPEMAX"), 0.0);
    members(c.inputs, CoreSkxy::kInputs, m, "EXTERNAL", [](CoreSkxe& e, const CoreXmln* x) {
      external(e, x);
      e.fillreversed = skflag(x, skw("FILLREVERSED")) ? 1 : 0;
      // The default is 1 here, as in CoreSkxe, but 0 for the lines of EVF scopes and for EQ
      // scopes.
      e.smooth = skint(x, skw("SMOOTH"), 1);
      e.middle = sktxt(x, skw("MIDDLEGROUND"), skw(""));
      // members clears only the input's own flag, so this one is cleared by hand before the early
      // return; otherwise an input that lost its EVF part would still show it.
      e.evfon = 0;
      if (!skon(x, skw("EVF"))) return;
      const CoreXmln* v = skkid(x, skw("EVF"));
      e.evfon = 1;
      e.evfrouting = skidx(v, skw("ROUTING"));
      // Here EVF is looked up inside the EVF element: the outer one is the section, the inner one
      // the index.
      e.evf = skidx(v, skw("EVF"));
      e.evflinesize = skint(v, skw("LINESIZE"), 0);
      e.evflinecolor = sktxt(v, skw("LINECOLOR"), skw("0"));
      e.evffillcolor = sktxt(v, skw("FILLCOLOR"), skw("0"));
      e.evfgradient = sktxt(v, skw("GRADIENTCOLOR"), skw("0"));
    });
  });
}

// Smoothing and line colour are read for the whole scope, while each input adds its own colours
// through external.
void CoreSkin::rdeq(const CoreXmln* s) {
  CoreSksc& h = *scopes_;
  h.eqon = 1;
  members(h.eq, CoreSksc::kEq, s, "EQSCOPE", [](CoreSkeq& c, const CoreXmln* m) {
    canvas(c, m);
    c.frequency = sktxt(m, skw("FREQUENCY"), skw("0"));
    gradients(c, m);
    c.linecolor = sktxt(m, skw("LINECOLOR"), skw("0"));
    c.smooth = skint(m, skw("SMOOTH"), 0);
    members(c.inputs, CoreSkeq::kInputs, m, "EXTERNAL", [](CoreSkqe& e, const CoreXmln* x) { external(e, x); });
  });
}

// Meter scopes have no gradient pair, so gradients isn't called; each channel has a single
// gradient colour instead. The channels are read from EVFn elements, like the lines of an EVF
// scope.
void CoreSkin::rdmsc(const CoreXmln* s) {
  CoreSksc& h = *scopes_;
  h.meteron = 1;
  members(h.meter, CoreSksc::kMeter, s, "METERSCOPE", [](CoreSkms& c, const CoreXmln* m) {
    canvas(c, m);
    members(c.channels, CoreSkms::kChannels, m, "EVF", [](CoreSkmc& e, const CoreXmln* x) {
      e.on = 1;
      e.routing = skidx(x, skw("ROUTING"));
      e.evf = skidx(x, skw("EVF"));
      e.workbuffer = skint(x, skw("WORKBUFFER"), 0);
      e.fillcolor = sktxt(x, skw("FILLCOLOR"), skw("0"));
      e.gradient = sktxt(x, skw("GRADIENTCOLOR"), skw("0"));
      e.reversed = skflag(x, skw("REVERSED")) ? 1 : 0;
      e.fillreversed = skflag(x, skw("FILLREVERSED")) ? 1 : 0;
      e.sizeup = skint(x, skw("SIZEUP"), 0);
      e.sizedown = skint(x, skw("SIZEDOWN"), 0);
      e.minmax = skint(x, skw("MINMAX"), 0);
      e.quantized = skint(x, skw("QUANTIZED"), 0);
    });
  });
}
