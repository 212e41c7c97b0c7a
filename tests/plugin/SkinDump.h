/*
 * Walks a skin model in one fixed order and appends each value to a single text buffer, which is
 * returned as one string. skindump does the walk; the helpers in skindump_detail format the values
 * and the record shapes that occur in several places. A record is a head line at the left margin
 * followed by indented fields, and nothing marks its end, so a field belongs to the last head
 * written before it. Order and labels are part of the result: moving or renaming a line changes
 * the text for every skin and breaks comparison with stored text. The model's bitmap registry is
 * not written, so two models that differ only there give equal text.
 */
#pragma once
// skindump: every record of a skin model as text, one field a line, so two
// models compare line by line and a golden file shows what a skin gives.
// Default records (present flag 0, never written) are left out.
#include <cstdio>
#include <sstream>
#include <string>

#include "engine/skin/CoreSkin.h"

namespace skindump_detail {

// Collects the text. The overloads of f pick the format from the field's C++ type, so changing a
// member's type in the skin model can change its text here without any edit to the calls.
class Out {
 public:
  void head(const std::string& h) { s_ << h << "\n"; }
  // The quotes make an empty text and leading or trailing spaces visible. The text itself goes in
  // unescaped.
  void f(const char* n, const CoreStrg& v) { s_ << "  " << n << " = \"" << v.text() << "\"\n"; }
  // Ten significant digits: 0.5 prints as 0.5 and a third as 0.3333333333. Values that differ only
  // beyond the tenth digit print alike and so compare as equal.
  void f(const char* n, double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.10g", v);
    s_ << "  " << n << " = " << b << "\n";
  }
  void f(const char* n, int32_t v) { s_ << "  " << n << " = " << v << "\n"; }
  // The cast selects the int32_t overload; without it the call would resolve to this same function
  // and recurse without end.
  void f(const char* n, int16_t v) { f(n, static_cast<int32_t>(v)); }
  // Widened so that a byte prints as a number: a stream would write the value 65 as the letter A.
  void f(const char* n, uint8_t v) { f(n, static_cast<int32_t>(v)); }
  // Puts a whole table on one line, so a changed entry shows as one changed line. The entries 3
  // and -1 under the name offset give "offset = 3 -1"; an empty table still gives its name and the
  // equals sign.
  void tab(const char* n, const CoreDvec<int16_t>& t) {
    s_ << "  " << n << " =";
    for (uint32_t i = 0; i < t.count(); ++i) s_ << " " << *t.at(static_cast<int32_t>(i));
    s_ << "\n";
  }
  void tab(const char* n, const CoreDvec<uint8_t>& t) {
    s_ << "  " << n << " =";
    // The cast keeps the stream from writing the bytes as characters.
    for (uint32_t i = 0; i < t.count(); ++i) s_ << " " << static_cast<int>(*t.at(static_cast<int32_t>(i)));
    s_ << "\n";
  }
  std::string str() const { return s_.str(); }

 private:
  std::ostringstream s_;
};

// Writes the LED without looking at its on flag; whether an unused one is left out is the caller's
// choice. button tests the flag first, ledlist does not.
inline void led(Out& o, const std::string& h, const CoreSkld& l) {
  o.head(h);
  o.f("key", l.name);
  o.f("on", l.on);
  o.f("bitmap", l.bitmap);
  o.f("x", l.x);
  o.f("y", l.y);
  o.f("priority", l.priority);
  o.f("db", l.db);
  o.f("slope", l.slope);
  o.f("value", l.value);
  o.f("pos", l.pos);
  o.f("numpos", l.numpos);
}

// Writes the button's own fields, then its lit-up LED records under heads derived from h. The
// caller decides whether the button is worth writing, since the set-up items and the two button
// groups use different tests for that.
inline void button(Out& o, const std::string& h, const CoreSkbt& b) {
  o.head(h);
  o.f("hasbutton", b.hasbutton);
  o.f("active", b.active);
  o.f("ledpass", b.ledpass);
  o.f("sequence", b.sequence);
  o.f("seqnot", b.seqnot);
  o.f("preoffset", b.preoffset);
  o.f("postoffset", b.postoffset);
  o.f("shift", b.shift);
  o.f("logic", b.logic);
  o.f("button", b.button);
  o.f("bx", b.bx);
  o.f("by", b.by);
  o.f("buttonoff", b.buttonoff);
  o.f("offx", b.offx);
  o.f("offy", b.offy);
  o.f("priority", b.priority);
  o.f("slopemix", b.slopemix);
  o.f("slope", b.slope);
  o.f("conddisp", b.conddisp);
  o.f("condrefresh", b.condrefresh);
  o.f("action", b.action);
  o.f("mixslave", b.mixslave);
  o.f("condmixslave", b.condmixslave);
  o.f("preset", b.preset);
  o.f("presetaction", b.presetaction);
  o.f("enablemix", b.enablemix);
  o.f("enablerouting", b.enablerouting);
  // The LED number in the head is its position in the button, not a running count: with only
  // positions 0 and 2 on, item4 gets item4.led0 and item4.led2.
  for (int32_t i = 0; i < CoreSkbt::kLeds; ++i)
    if (b.leds.at(i)->on != 0) led(o, h + ".led" + std::to_string(i), *b.leds.at(i));
}

// Writes each LED the list holds, including those with on at 0, so the number of heads equals the
// list's count.
inline void ledlist(Out& o, const std::string& h, CoreList<CoreSkld>& l) {
  for (int32_t i = 0; i < l.count(); ++i) led(o, h + ".led" + std::to_string(i), *l.at(i));
}

}  // namespace skindump_detail

// Takes the skin by non-const reference because it goes through accessors and records that are
// used as non-const below; it assigns nothing in the model itself.
inline std::string skindump(CoreSkin& s) {
  using namespace skindump_detail;
  Out o;
  const CoreSkgl& g = s.global();
  // A plain reference into the layout, which other models may share. It relies on the skin keeping
  // its hold on the layout until the dump is done.
  const CoreSkly& l = *s.layout();
  o.head("global");
  o.f("edit", g.edit);
  o.f("fontcount", g.fontcount);
  // Names repeat under one label, so their order is the only sign of their index. The same holds
  // for the strip, box, point and brk lines further down.
  for (uint32_t i = 0; i < g.fontnames.count(); ++i) o.f("fontname", *g.fontnames.at(i));
  o.f("globalon", g.globalon);
  o.f("background", g.background);
  o.f("background2", g.background2);
  o.f("displayon", g.displayon);
  for (int32_t i = 0; i < CoreSkgl::kGeometry; ++i) o.f(("geo" + std::to_string(i)).c_str(), g.geo(i));
  o.f("overflowon", g.overflowon);
  o.f("overflowled", g.overflowled);
  o.f("overflowoff", g.overflowoff);
  o.f("bypasson", g.bypasson);
  o.f("bypassled", g.bypassled);
  o.f("bypassoff", g.bypassoff);
  o.f("bypassbutton", g.bypassbutton);
  o.f("bypassbmp", g.bypassbmp);
  o.f("bypassx", g.bypassx);
  o.f("bypassy", g.bypassy);
  o.f("colortext", g.colortext);
  o.f("colorback", g.colorback);
  o.f("buttons", static_cast<uint8_t>(s.buttons() ? 1 : 0));
  // inmap fills the caller's array, which must have room for its 128 entries. They are joined into
  // one quoted field, each with a space before it, so the value starts with a space.
  int16_t in[128];
  s.inmap(in);
  std::string inm;
  for (int16_t v : in) inm += " " + std::to_string(v);
  o.f("inmap", CoreStrg(inm.c_str()));
  for (uint32_t i = 0; i < l.fonts.count(); ++i) {
    const CoreSkft& f = *l.fonts.at(i);
    o.head("font" + std::to_string(i));
    for (int32_t k = 0; k < CoreSkft::kStrips; ++k) o.f("strip", *f.strips.at(k));
    o.f("width", f.width);
    o.f("height", f.height);
  }
  // Add-ons have no present test here: all kAddons records are written, even unused ones.
  for (int32_t i = 0; i < CoreSkgl::kAddons; ++i) {
    const CoreSkad& a = *g.addons.at(i);
    o.head("addon" + std::to_string(i));
    o.f("root", a.root);
    o.f("suffix", a.suffix);
    // Only boxes 29 to 33 are written, five lines in index order; a difference in another box does
    // not show in the text.
    for (int32_t k = 29; k <= 33; ++k) o.f("box", *a.box.at(k));
    o.f("group", a.group);
    o.f("resize", a.resize);
    o.f("direct", a.direct);
    o.f("mixon", a.mixon);
    o.f("mix", a.mix);
    o.f("routing", a.routing);
    // The add-on has a second record in the layout with fields of the same names. The prefix keeps
    // the two sets apart.
    o.f("layout.mixon", l.addons[i].mixon);
    o.f("layout.mix", l.addons[i].mix);
    o.f("layout.routing", l.addons[i].routing);
  }
  // Written after the loop, so it stands below the last add-on's fields although it belongs to the
  // layout as a whole. The other switches written between sections, such as slideron and meterson,
  // fall under an earlier head in the same way.
  o.f("addonon", l.addonon);
  for (int32_t i = 0; i < CoreSkgl::kPads; ++i) {
    // g is const, and the cast lifts that for the pad so that its point list can be read as
    // non-const. Nothing is written through p.
    CoreSkpd& p = const_cast<CoreSkpd&>(*g.pads.at(i));
    if (p.on == 0) continue;
    o.head("pad" + std::to_string(i));
    o.f("bitmap", p.bitmap);
    // One line for the rectangle, in the order minx, miny, maxx, maxy.
    o.f("area", CoreStrg((std::to_string(p.minx) + " " + std::to_string(p.miny) + " " + std::to_string(p.maxx) + " " +
                          std::to_string(p.maxy)).c_str()));
    o.f("slots", CoreStrg((std::to_string(p.sx) + " " + std::to_string(p.sy) + " " + std::to_string(p.sz) + " " +
                           std::to_string(p.sr) + " " + std::to_string(p.mapx) + " " + std::to_string(p.mapy)).c_str()));
    o.f("qx", p.qx);
    o.f("qy", p.qy);
    for (int32_t k = 0; k < p.points.count(); ++k) {
      const CoreSkpm& m = *p.points.at(k);
      o.f("point", CoreStrg((std::to_string(m.x) + " " + std::to_string(m.y) + " " + std::to_string(m.vx) + " " +
                             std::to_string(m.vy)).c_str()));
    }
  }
  o.f("slideron", l.slideron);
  o.f("slidermemory", l.slidermemory);
  o.f("gainmemoff", l.gainmemoff);
  // Heads carry the slider's index, so skipped sliders leave gaps in the numbering and a slider
  // that moves to another index shows up as a difference.
  for (int32_t j = 0; j < CoreSkly::kSliders; ++j) {
    const CoreSksl& v = *l.sliders.at(j);
    if (v.on == 0) continue;
    o.head("slider" + std::to_string(j));
    // The text NULL marks a bitmap place without an image, and such places are skipped. The others
    // join name, number and quantize in one field: knob.png with number 2 and quantize 5 at place
    // 0 gives bitmap0 = "knob.png #2 q5".
    for (int32_t k = 0; k < CoreSksl::kBitmaps; ++k)
      if (*v.bitmaps.at(k) != CoreStrg("NULL"))
        o.f(("bitmap" + std::to_string(k)).c_str(),
            *v.bitmaps.at(k) + CoreStrg(" #") + CoreStrg(static_cast<int>(*v.numbers.at(k))) + CoreStrg(" q") +
                CoreStrg(static_cast<int>(*v.quantize.at(k))));
    o.f("knob", v.knob);
    o.f("horizontal", v.horizontal);
    o.f("reversed", v.reversed);
    o.f("syncseq", v.syncseq);
    o.f("minx", v.minx);
    o.f("miny", v.miny);
    o.f("maxx", v.maxx);
    o.f("maxy", v.maxy);
    o.f("height", v.height);
    o.f("topled", v.topled);
    o.f("untag", v.untag);
    o.f("ledtop", v.ledtop);
    o.f("topx", v.topx);
    o.f("topy", v.topy);
    o.f("ledbottom", v.ledbottom);
    o.f("bottomx", v.bottomx);
    o.f("bottomy", v.bottomy);
    o.f("nobackground", v.nobackground);
    o.f("firstchar", v.firstchar);
    o.f("endchar", v.endchar);
    o.f("addx", v.addx);
    o.f("addy", v.addy);
    o.f("priority", v.priority);
    o.f("sequence", v.sequence);
    o.f("defvalue", v.defvalue);
    o.f("numon", v.numon);
    o.f("numstrip", v.numstrip);
    o.f("numformat", v.numformat);
    o.f("numled", v.numled);
    o.f("numledx", v.numledx);
    o.f("numledy", v.numledy);
    o.f("numlength", v.numlength);
    o.f("numspacex", v.numspacex);
    o.f("numalign", v.numalign);
    o.f("numenable", v.numenable);
    o.f("groupon", v.groupon);
    o.f("grouprouting", v.grouprouting);
    o.f("groupmix", v.groupmix);
  }
  // Several labels in this section differ from the member they print: input is fourth, owner314 is
  // groupowner, index314 is groupmix, and the labels with 287, 223 and 263 stand for the setup and
  // meter members. Search by member when tracing a difference back to the table.
  const CorePtbl& t = *s.rtbl();
  o.head("routing");
  o.tab("altowner", t.altowner);
  o.tab("offset", t.offset);
  o.tab("altoffset", t.altoffset);
  o.tab("input", t.fourth);
  o.tab("fixedowner", t.fixedowner);
  o.tab("owner314", t.groupowner);
  o.tab("index314", t.groupmix);
  o.tab("bcast", t.bcast);
  o.tab("offset287", t.setupoffset);
  o.tab("bcast223", t.setupbcast);
  // Tables of tables get one line per row, with the row number in the label: links0, links1 and so
  // on. A row added or removed therefore also shows as a line.
  for (uint32_t p = 0; p < t.links.count(); ++p) o.tab(("links" + std::to_string(p)).c_str(), *t.links.at(static_cast<int32_t>(p)));
  for (uint32_t r = 0; r < t.owners.count(); ++r) o.tab(("owners" + std::to_string(r)).c_str(), *t.owners.at(static_cast<int32_t>(r)));
  o.f("layers", t.layers);
  for (uint32_t r = 0; r < t.setupowners.count(); ++r)
    o.tab(("owners287." + std::to_string(r)).c_str(), *t.setupowners.at(static_cast<int32_t>(r)));
  o.f("layers287", t.setuplayers);
  for (uint32_t r = 0; r < t.meterowners.count(); ++r)
    o.tab(("owners263." + std::to_string(r)).c_str(), *t.meterowners.at(static_cast<int32_t>(r)));
  o.tab("index263", t.meterevf);
  o.f("layers263", t.meterlayers);
  o.f("setupon", l.setupon);
  o.f("lastitem", l.lastitem);
  // A sequence of -1 marks an unused item. Numbers count from 0, so the document's ITEM1 appears
  // as item0.
  for (int32_t k = 0; k < CoreSkly::kItems; ++k)
    if (l.items.at(k)->sequence != -1) button(o, "item" + std::to_string(k), *l.items.at(k));
  const CoreSqtb& q = *s.sqtb();
  o.head("sequences");
  o.f("mapgroup", q.mapgroup);
  o.f("last", q.last);
  for (int32_t k = 0; k < CoreSqtb::kItems; ++k) {
    const CoreSqen& e = *q.items.at(k);
    // Both members must be -1 for the entry to be skipped: one with sequence -1 but mapgroup 2
    // still carries a mapping and is written.
    if (e.sequence == -1 && e.mapgroup == -1) continue;
    // Large enough for the longest line: ten integers of up to 11 characters, two numbers of up to
    // 17 and 11 spaces make 155.
    char b[256];
    std::snprintf(b, sizeof b, "%d %d %d %d %d %d %d %d %d %d %.10g %.10g", e.sequence, e.seqnot, e.preoffset,
                  e.postoffset, e.shift, e.logic, e.mapoffset, e.mapgroup, e.slopemix, e.spare, e.slope, e.precision);
    o.f(("seq" + std::to_string(k)).c_str(), CoreStrg(b));
  }
  o.f("vorsek4", l.vorsek4);
  // These buttons count as present when they name a button image, unlike the set-up items, which
  // go by their sequence. The same test is used for the talvon4 group below.
  for (int32_t k = 0; k < CoreSkly::kVorsek4; ++k)
    if (l.v4buttons.at(k)->button.size() > 0) button(o, "vorsek" + std::to_string(k), *l.v4buttons.at(k));
  o.f("talvon4", l.talvon4);
  for (int32_t k = 0; k < CoreSkly::kTalvon4; ++k)
    if (l.t4buttons.at(k)->button.size() > 0) button(o, "talvon" + std::to_string(k), *l.t4buttons.at(k));
  o.f("screwson", l.screwson);
  for (int32_t k = 0; k < CoreSkly::kScrews; ++k) {
    const CoreSksw& w = *l.screws.at(k);
    if (w.on == 0) continue;
    o.head("screw" + std::to_string(k));
    o.f("bitmap", w.bitmap);
    o.f("x", w.x);
    o.f("y", w.y);
  }
  CorePmap& m = *s.pmap();
  o.head("pmap");
  o.f("enabled", static_cast<uint8_t>(m.enabled() ? 1 : 0));
  // All 128 slots are written, with no test for use, so the section has the same number of slot
  // lines for each skin.
  for (int32_t j = 0; j < 128; ++j) {
    const CorePmen& e = *m.fwd(j);
    char b[160];
    // Bars separate the parts, so an empty text shows as two bars side by side. The last part
    // comes from the reverse entry at the same index j, not from the entry that this slot's target
    // points to.
    std::snprintf(b, sizeof b, "%s|%d|%s|%s|%d|%.10g|rev %d", e.first.text(), e.ownname, e.name.text(), e.label.text(),
                  e.target, e.value, m.rev(j)->target);
    o.f(("slot" + std::to_string(j)).c_str(), CoreStrg(b));
  }
  o.f("meterson", l.meterson);
  o.f("groupmode", l.groupmode);
  for (int32_t k = 0; k < CoreSkly::kMeters; ++k) {
    const CoreSkmt& mt = *l.meters.at(k);
    if (mt.on == 0) continue;
    o.head("meter" + std::to_string(k));
    o.f("hasdb", mt.hasdb);
    o.f("offreversed", mt.offreversed);
    o.f("dbexact", mt.dbexact);
    o.f("led", mt.led);
    o.f("ledx", mt.ledx);
    o.f("ledy", mt.ledy);
    o.f("nospeed", mt.nospeed);
    o.f("numstrip", mt.numstrip);
    o.f("numformat", mt.numformat);
    o.f("numformatmin", mt.numformatmin);
    o.f("numformatmax", mt.numformatmax);
    o.f("nummin", mt.nummin);
    o.f("nummax", mt.nummax);
    o.f("numadjust", mt.numadjust);
    // The meter's LEDs follow its own fields under heads such as meter0.led1.
    ledlist(o, "meter" + std::to_string(k), mt.leds);
  }
  o.f("bitmapson", l.bitmapson);
  for (int32_t k = 0; k < CoreSkly::kBitmaps; ++k) {
    const CoreSkbi& b = *l.bitmaps.at(k);
    if (b.on == 0) continue;
    o.head("indicator" + std::to_string(k));
    o.f("single", b.single);
    o.f("mixon", b.mixon);
    o.f("type", b.type);
    o.f("routing", b.routing);
    o.f("mix", b.mix);
    o.f("count", b.count);
    o.f("priority", b.priority);
    o.f("enablerouting", b.enablerouting);
    o.f("enablemix", b.enablemix);
    for (uint32_t j = 0; j < b.brk.count(); ++j) o.f("brk", *b.brk.at(j));
    ledlist(o, "indicator" + std::to_string(k), b.leds);
  }
  CoreSksc& h = *s.scopes();
  o.head("scopes");
  o.f("evfon", h.evfon);
  o.f("xyon", h.xyon);
  o.f("eqon", h.eqon);
  o.f("meteron", h.meteron);
  // Writes the fields that the four scope kinds have in common. It is generic, so it fits any
  // record with members of these names, and a member added here must exist in all four. It writes
  // no head, so the caller puts one out first.
  auto canvas = [&o](const auto& c) {
    o.f("canvas", CoreStrg((std::to_string(c.minx) + " " + std::to_string(c.miny) + " " + std::to_string(c.maxx) + " " +
                            std::to_string(c.maxy) + " m " + std::to_string(c.marginx) + " " + std::to_string(c.marginy))
                               .c_str()));
    o.f("frames", c.frames);
    o.f("slope", c.slope);
    o.f("fillcolor", c.fillcolor);
    o.f("background", c.background);
    o.f("foreground", c.foreground);
  };
  for (uint32_t k = 0; k < h.evf.count(); ++k) {
    CoreSkev& c = h.evf.at(k);
    // Skipping a scope skips its lines too, even those whose own flag is on.
    if (c.on == 0) continue;
    o.head("evf" + std::to_string(k));
    canvas(c);
    o.f("workbuffer", c.workbuffer);
    o.f("redraw", c.redraw);
    o.f("stamprepair", c.stamprepair);
    o.f("gradient1", c.gradient1);
    o.f("gradient2", c.gradient2);
    for (uint32_t i = 0; i < c.lines.count(); ++i) {
      CoreSkel& e = c.lines.at(i);
      if (e.on == 0) continue;
      // Both indices go into the head, since line numbers start again at 0 in each scope:
      // evf1.line0 is the first line of the second scope.
      o.head("evf" + std::to_string(k) + ".line" + std::to_string(i));
      o.f("routing", e.routing);
      o.f("evf", e.evf);
      o.f("smooth", e.smooth);
      o.f("linesize", e.linesize);
      o.f("granularity", e.granularity);
      o.f("linecolor", e.linecolor);
      o.f("fillcolor", e.fillcolor);
      o.f("gradient", e.gradient);
      o.f("middle", e.middle);
      o.f("reversed", e.reversed);
      o.f("fillreversed", e.fillreversed);
      o.f("minmax", e.minmax);
      o.f("groupsync", e.groupsync);
    }
  }
  for (uint32_t k = 0; k < h.xy.count(); ++k) {
    CoreSkxy& c = h.xy.at(k);
    if (c.on == 0) continue;
    // The head must come before canvas, or the shared fields would fall under the record written
    // before this one.
    o.head("xy" + std::to_string(k));
    canvas(c);
    o.f("slopetype", c.slopetype);
    o.f("slopemax", c.slopemax);
    o.f("gradient1", c.gradient1);
    o.f("gradient2", c.gradient2);
    for (uint32_t i = 0; i < c.inputs.count(); ++i) {
      CoreSkxe& e = c.inputs.at(i);
      if (e.on == 0) continue;
      o.head("xy" + std::to_string(k) + ".input" + std::to_string(i));
      o.f("routing", e.routing);
      o.f("external", e.external);
      o.f("linesize", e.linesize);
      o.f("smooth", e.smooth);
      o.f("linecolor", e.linecolor);
      o.f("fillcolor", e.fillcolor);
      o.f("fillreversed", e.fillreversed);
      o.f("evfon", e.evfon);
      o.f("evfrouting", e.evfrouting);
      o.f("evf", e.evf);
      o.f("evflinecolor", e.evflinecolor);
      o.f("evffillcolor", e.evffillcolor);
      o.f("evflinesize", e.evflinesize);
      o.f("middle", e.middle);
      o.f("gradient", e.gradient);
      o.f("evfgradient", e.evfgradient);
    }
  }
  for (uint32_t k = 0; k < h.eq.count(); ++k) {
    CoreSkeq& c = h.eq.at(k);
    if (c.on == 0) continue;
    o.head("eq" + std::to_string(k));
    canvas(c);
    o.f("smooth", c.smooth);
    o.f("frequency", c.frequency);
    o.f("gradient1", c.gradient1);
    o.f("gradient2", c.gradient2);
    o.f("linecolor", c.linecolor);
    for (uint32_t i = 0; i < c.inputs.count(); ++i) {
      CoreSkqe& e = c.inputs.at(i);
      // Inputs are tested on their own as well: a scope that is on can still have unused inputs,
      // and those leave gaps in the numbers.
      if (e.on == 0) continue;
      o.head("eq" + std::to_string(k) + ".input" + std::to_string(i));
      o.f("routing", e.routing);
      o.f("external", e.external);
      o.f("linesize", e.linesize);
      o.f("linecolor", e.linecolor);
      o.f("fillcolor", e.fillcolor);
      o.f("gradient", e.gradient);
    }
  }
  for (uint32_t k = 0; k < h.meter.count(); ++k) {
    CoreSkms& c = h.meter.at(k);
    if (c.on == 0) continue;
    // Called meterscope so that its heads cannot be confused with the meter heads of the layout's
    // meters above.
    o.head("meterscope" + std::to_string(k));
    canvas(c);
    for (uint32_t i = 0; i < c.channels.count(); ++i) {
      CoreSkmc& e = c.channels.at(i);
      if (e.on == 0) continue;
      o.head("meterscope" + std::to_string(k) + ".channel" + std::to_string(i));
      o.f("routing", e.routing);
      o.f("evf", e.evf);
      o.f("workbuffer", e.workbuffer);
      o.f("fillcolor", e.fillcolor);
      o.f("gradient", e.gradient);
      o.f("reversed", e.reversed);
      o.f("fillreversed", e.fillreversed);
      o.f("sizeup", e.sizeup);
      o.f("sizedown", e.sizedown);
      o.f("minmax", e.minmax);
      o.f("quantized", e.quantized);
    }
  }
  return o.str();
}
