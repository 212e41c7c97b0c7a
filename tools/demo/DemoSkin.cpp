#include "tools/demo/DemoSkin.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/panel/CoreTxta.h"
#include "tools/skinart/SkinArt.h"

namespace demoskin {
namespace {

using skinart::kv;
using skinart::num;
using skinart::sec;

constexpr double kPi = 3.14159265358979323846;

// Places (pixels of the background).
constexpr int kDisplayX = kDisplayArea.x, kDisplayY = kDisplayArea.y;  // the display's main cells
constexpr int kAddX = 28, kAddY = 226;         // its status rows
constexpr int kKnob = 56;                      // knob frame edge
constexpr int kKnobY = 70;
struct Knob {
  const char* key;    // the slider slot's key
  const char* label;  // engraved under it
  int x;
};
constexpr Knob kKnobs[] = {{"GAININ", "INPUT", 404}, {"MIX1", "THRESH", 478}, {"GAINOUT", "OUTPUT", 552}};
constexpr int kLedW = 14, kLedH = 8, kLedStep = 12;
constexpr int kMeterX[] = {652, 672};
static_assert(kMeterSegment(1, 1).x == kMeterX[1] && kMeterSegment(1, 1).y == kMeterArea.y + kLedStep &&
                  kMeterSegment(0, 0).w == kLedW && kMeterSegment(0, 0).h == kLedH && kMeterSegmentStep == kLedStep,
              "a meter segment's area is the segment");
constexpr int kMeterTop = 74;  // y of the top segment (LED1)
// The editor shows a meter without LEDDB values in plain dB: its position is
// the level below 0 dB times kSegmentsPerDb, and every segment from LED1 (the
// top) down to that position is set to how much of it the position covers.
// So a segment's value is how much of it stays dark: LED l + 1 (l from 0 at
// the top) is fully lit from -l / kSegmentsPerDb dB up and fully dark at
// -(l + 1) / kSegmentsPerDb dB and below, and silence darkens every one.
constexpr double kSegmentsPerDb = 0.5;
// The scale's marks: the segments labelled with the level that lights them.
constexpr int kScaleLeds[] = {0, 3, 6, 9, 11};
constexpr int kLamp = 12;
constexpr int kLampAX = kOverLamp.x, kLampAY = kOverLamp.y;  // overload
constexpr int kLampBX = kActiveLamp.x, kLampBY = kActiveLamp.y;  // lit while the effect processes
constexpr int kButtonW = 64, kButtonH = 22, kButtonX = 404, kButtonY = 230;
constexpr int kScrew = 12;
static_assert(kLamp == kOverLamp.w && kLamp == kOverLamp.h && kLamp == kActiveLamp.w && kLamp == kActiveLamp.h,
              "the lamps' areas are the lamps");
static_assert(kMeterArea.x == kMeterX[0] && kMeterArea.x + kMeterArea.w == kMeterX[1] + kLedW &&
                  kMeterArea.y == kMeterTop && kMeterArea.y + kMeterArea.h == kMeterTop + kLedStep * (kMeterLeds - 1) + kLedH,
              "the meters' area holds their segments");
static_assert(kDisplayY >= kLiveTop && kKnobY >= kLiveTop && kMeterTop >= kLiveTop,
              "a view showing the engine's state starts above the live band");
static_assert(kLampAY + kLamp <= kLiveBottom && kLampBY + kLamp <= kLiveBottom && kButtonY + kButtonH <= kLiveBottom,
              "a view showing the engine's state ends below the live band");
constexpr int kScrews[4][2] = {{6, 6}, {kWidth - 6 - kScrew, 6}, {6, kHeight - 6 - kScrew}, {kWidth - 6 - kScrew, kHeight - 6 - kScrew}};

// Colours.
struct Rgb {
  double r, g, b;
};
constexpr Rgb kLcd{0.043, 0.169, 0.149};
constexpr Rgb kLcdInk{0.62, 0.94, 0.78};
constexpr Rgb kEngrave{0.80, 0.82, 0.80};

void colour(cairo_t* c, Rgb v, double a = 1.0) { cairo_set_source_rgba(c, v.r, v.g, v.b, a); }

// ledy: the top of segment l, counted from 0 at the top.
int ledy(int l) { return kMeterTop + kLedStep * l; }

// The colour of segment l when lit: red for the top one (the last 2 dB
// below full scale), amber for the two below it, green further down.
Rgb ledcolour(int l) {
  if (l < 1) return {0.95, 0.18, 0.12};
  if (l < 3) return {0.98, 0.78, 0.16};
  return {0.30, 0.92, 0.36};
}
std::string ledname(int l) {
  if (l < 1) return "led_red.png";
  if (l < 3) return "led_amber.png";
  return "led_green.png";
}

// The level (dB) that lights segment l fully.
int leddb(int l) { return static_cast<int>(-l / kSegmentsPerDb); }

void text(cairo_t* c, const std::string& s, double x, double y, double size, bool bold, bool centred) {
  cairo_select_font_face(c, "sans-serif", CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(c, size);
  cairo_text_extents_t e;
  cairo_text_extents(c, s.c_str(), &e);
  cairo_move_to(c, centred ? x - e.width / 2 - e.x_bearing : x, y);
  cairo_show_text(c, s.c_str());
}

void rounded(cairo_t* c, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(c);
  cairo_arc(c, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(c, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(c, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(c, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(c);
}

// One unlit or lit segment at the origin.
void segment(cairo_t* c, Rgb lit, double level) {
  cairo_set_source_rgb(c, 0.07, 0.08, 0.08);
  cairo_rectangle(c, 0, 0, kLedW, kLedH);
  cairo_fill(c);
  const Rgb off{0.12 + lit.r * 0.12, 0.12 + lit.g * 0.12, 0.12 + lit.b * 0.12};
  const Rgb v{off.r + (lit.r - off.r) * level, off.g + (lit.g - off.g) * level, off.b + (lit.b - off.b) * level};
  colour(c, v);
  cairo_rectangle(c, 1, 1, kLedW - 2, kLedH - 2);
  cairo_fill(c);
  cairo_set_source_rgba(c, 1, 1, 1, 0.10 + 0.25 * level);
  cairo_rectangle(c, 1, 1, kLedW - 2, 2);
  cairo_fill(c);
}

void panel(cairo_t* c) {
  // Body: a vertical gradient with fine brushed lines of fixed noise.
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, kHeight);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.25, 0.27, 0.29);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.14, 0.15, 0.17);
  cairo_set_source(c, g);
  cairo_paint(c);
  cairo_pattern_destroy(g);
  uint32_t seed = 0x5EEDu;
  for (int y = 34; y < kHeight; ++y) {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    cairo_set_source_rgba(c, 1, 1, 1, 0.012 + 0.02 * static_cast<double>(seed % 100) / 100.0);
    cairo_rectangle(c, 0, y, kWidth, 1);
    cairo_fill(c);
  }
  // Title band.
  cairo_set_source_rgb(c, 0.09, 0.10, 0.11);
  cairo_rectangle(c, 0, 0, kWidth, 32);
  cairo_fill(c);
  cairo_set_source_rgba(c, 1, 1, 1, 0.18);
  cairo_rectangle(c, 0, 32, kWidth, 1);
  cairo_fill(c);
  cairo_set_source_rgb(c, 0.91, 0.87, 0.76);
  text(c, "TALVON", 28, 23, 18, true, false);
  cairo_set_source_rgb(c, 0.60, 0.64, 0.68);
  text(c, "demo effect", 128, 23, 12, false, false);

  // The display's window: a bezel around the screen, the glass below it.
  cairo_set_source_rgb(c, 0.05, 0.05, 0.06);
  rounded(c, 16, 40, 372, 234, 6);
  cairo_fill(c);
  colour(c, kLcd);
  cairo_rectangle(c, 22, 44, 360, 224);
  cairo_fill(c);
  cairo_set_source_rgba(c, 0, 0, 0, 0.35);
  cairo_rectangle(c, 22, 44, 360, 3);
  cairo_fill(c);

  // Knob wells with their scales.
  for (const Knob& k : kKnobs) {
    const double cx = k.x + kKnob / 2.0, cy = kKnobY + kKnob / 2.0;
    cairo_set_source_rgba(c, 0, 0, 0, 0.45);
    cairo_arc(c, cx, cy + 1, kKnob / 2.0 + 2, 0, 2 * kPi);
    cairo_fill(c);
    cairo_set_source_rgb(c, 0.62, 0.66, 0.70);
    cairo_set_line_width(c, 1.2);
    for (int t = 0; t <= 10; ++t) {
      const double a = (-225.0 + 27.0 * t) * kPi / 180.0;
      cairo_move_to(c, cx + std::cos(a) * (kKnob / 2.0 + 4), cy + std::sin(a) * (kKnob / 2.0 + 4));
      cairo_line_to(c, cx + std::cos(a) * (kKnob / 2.0 + 8), cy + std::sin(a) * (kKnob / 2.0 + 8));
    }
    cairo_stroke(c);
    colour(c, kEngrave);
    text(c, k.label, cx, kKnobY + kKnob + 24, 10, true, true);
  }

  // Meters: housing, unlit segments, scale and channel names.
  cairo_set_source_rgb(c, 0.05, 0.05, 0.06);
  rounded(c, 644, ledy(0) - 8, 50, kLedStep * (kMeterLeds - 1) + kLedH + 16, 4);
  cairo_fill(c);
  for (int m = 0; m < 2; ++m)
    for (int l = 0; l < kMeterLeds; ++l) {
      cairo_save(c);
      cairo_translate(c, kMeterX[m], ledy(l));
      segment(c, ledcolour(l), 0.0);
      cairo_restore(c);
    }
  colour(c, kEngrave);
  for (int l : kScaleLeds) text(c, std::to_string(leddb(l)), 630, ledy(l) + 7, 8, false, true);
  text(c, "L", kMeterX[0] + kLedW / 2.0, ledy(kMeterLeds - 1) + kLedH + 14, 9, true, true);
  text(c, "R", kMeterX[1] + kLedW / 2.0, ledy(kMeterLeds - 1) + kLedH + 14, 9, true, true);
  text(c, "OVER", kLampAX - 18, kLampAY + 10, 9, true, true);
  text(c, "ACTIVE", kLampBX + kLamp + 6, kLampBY + 10, 9, true, false);
  text(c, "LEVEL", 669, 58, 9, true, true);
}

void knob(cairo_t* c, int k) {
  const double r = kKnob / 2.0, v = static_cast<double>(k) / (kKnobFrames - 1);
  const double a0 = -225.0 * kPi / 180.0, a = a0 + v * 270.0 * kPi / 180.0;
  cairo_translate(c, r, r);
  // Value arc.
  cairo_set_line_width(c, 3);
  cairo_set_source_rgba(c, 0, 0, 0, 0.6);
  cairo_arc(c, 0, 0, r - 3, a0, a0 + 270.0 * kPi / 180.0);
  cairo_stroke(c);
  if (k > 0) {
    cairo_set_source_rgb(c, 0.98, 0.62, 0.18);
    cairo_arc(c, 0, 0, r - 3, a0, a);
    cairo_stroke(c);
  }
  // Body.
  cairo_pattern_t* g = cairo_pattern_create_radial(-6, -8, 2, 0, 0, r - 6);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.52, 0.55, 0.58);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.16, 0.17, 0.19);
  cairo_set_source(c, g);
  cairo_arc(c, 0, 0, r - 7, 0, 2 * kPi);
  cairo_fill(c);
  cairo_pattern_destroy(g);
  cairo_set_source_rgba(c, 0, 0, 0, 0.8);
  cairo_set_line_width(c, 1);
  cairo_arc(c, 0, 0, r - 7, 0, 2 * kPi);
  cairo_stroke(c);
  // Pointer.
  cairo_set_source_rgb(c, 0.96, 0.94, 0.88);
  cairo_set_line_width(c, 2.5);
  cairo_set_line_cap(c, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(c, std::cos(a) * 6, std::sin(a) * 6);
  cairo_line_to(c, std::cos(a) * (r - 11), std::sin(a) * (r - 11));
  cairo_stroke(c);
}

// lamp: a round lamp, lit or not, red (the overload) or green (processing).
void lamp(cairo_t* c, bool on, bool green) {
  const double r = kLamp / 2.0;
  cairo_set_source_rgb(c, 0.05, 0.05, 0.05);
  cairo_arc(c, r, r, r, 0, 2 * kPi);
  cairo_fill(c);
  cairo_pattern_t* g = cairo_pattern_create_radial(r - 1.5, r - 1.5, 0.5, r, r, r - 1);
  if (on && green) {
    cairo_pattern_add_color_stop_rgb(g, 0, 0.80, 1.0, 0.75);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.12, 0.78, 0.22);
  } else if (on) {
    cairo_pattern_add_color_stop_rgb(g, 0, 1.0, 0.85, 0.6);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.9, 0.15, 0.08);
  } else if (green) {
    cairo_pattern_add_color_stop_rgb(g, 0, 0.20, 0.36, 0.21);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.05, 0.16, 0.06);
  } else {
    cairo_pattern_add_color_stop_rgb(g, 0, 0.40, 0.20, 0.18);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.20, 0.06, 0.05);
  }
  cairo_set_source(c, g);
  cairo_arc(c, r, r, r - 1, 0, 2 * kPi);
  cairo_fill(c);
  cairo_pattern_destroy(g);
}

void button(cairo_t* c, int k) {
  const bool down = k == 1;
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, kButtonH);
  cairo_pattern_add_color_stop_rgb(g, 0, down ? 0.20 : 0.42, down ? 0.21 : 0.44, down ? 0.23 : 0.47);
  cairo_pattern_add_color_stop_rgb(g, 1, down ? 0.28 : 0.22, down ? 0.29 : 0.23, down ? 0.31 : 0.25);
  cairo_set_source(c, g);
  rounded(c, 0.5, 0.5, kButtonW - 1, kButtonH - 1, 4);
  cairo_fill_preserve(c);
  cairo_pattern_destroy(g);
  cairo_set_source_rgb(c, 0.04, 0.04, 0.05);
  cairo_set_line_width(c, 1);
  cairo_stroke(c);
  cairo_set_source_rgb(c, 0.90, 0.90, 0.86);
  text(c, "BYPASS", kButtonW / 2.0, kButtonH / 2.0 + 4 + (down ? 1 : 0), 10, true, true);
}

void screw(cairo_t* c) {
  const double r = kScrew / 2.0;
  cairo_pattern_t* g = cairo_pattern_create_radial(r - 2, r - 2, 1, r, r, r);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.80, 0.80, 0.78);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.35, 0.35, 0.34);
  cairo_set_source(c, g);
  cairo_arc(c, r, r, r - 0.5, 0, 2 * kPi);
  cairo_fill(c);
  cairo_pattern_destroy(g);
  cairo_set_source_rgb(c, 0.15, 0.15, 0.15);
  cairo_set_line_width(c, 1.5);
  cairo_move_to(c, 2.5, r + 1.5);
  cairo_line_to(c, kScrew - 2.5, r - 1.5);
  cairo_stroke(c);
}

// One glyph of the display: the character whose glyph index is `g` in the
// display's text area, drawn in a w x h cell (glyph 0 is the blank).
void glyph(cairo_t* c, const CoreTxta& area, int g, int w, int h, bool inverted) {
  colour(c, inverted ? kLcdInk : kLcd);
  cairo_paint(c);
  int code = -1;
  for (int ch = 1; ch < 256 && code < 0; ++ch)
    if (area.glyph(static_cast<uint8_t>(ch)) == g && g != 0) code = ch;
  if (code < 0) return;
  colour(c, inverted ? kLcd : kLcdInk);
  if (code >= 20 && code <= 25) {
    // Bar segments: one to five sixths of the cell, then all of it.
    cairo_rectangle(c, 0, 0, w * (26 - code) / 6.0, h);
    cairo_fill(c);
    return;
  }
  if (code >= 6 && code <= 19) {
    // The body font's last glyphs: a block rising by fourteenths.
    const double part = h * (code - 5) / 14.0;
    cairo_rectangle(c, 1, h - part, w - 2, part);
    cairo_fill(c);
    return;
  }
  const std::string s = code == 167 ? std::string("\xC2\xA7") : std::string(1, static_cast<char>(code));
  cairo_select_font_face(c, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(c, h * 0.82);
  cairo_text_extents_t e;
  cairo_text_extents(c, s.c_str(), &e);
  cairo_move_to(c, (w - e.width) / 2 - e.x_bearing, h * 0.78);
  cairo_show_text(c, s.c_str());
}

bool font(const std::string& path, int16_t area, int w, int h, bool inverted) {
  const CoreTxta a(area);
  return skinart::strip(path, a.highest() + 1, w, h, false,
                        [&](cairo_t* c, int k, int, int) { glyph(c, a, k, w, h, inverted); });
}

}  // namespace

std::string document() {
  const std::string fonts = sec("FONTS", sec("ELEMENT", kv("FONTNAME", "Demo LCD") + kv("FONT1", "font.png") +
                                                           kv("FONTNEG", "font_neg.png") + kv("FONT2", "font_2x.png") +
                                                           kv("FONTWIDTH", 6) + kv("FONTHEIGHT", 12)));
  std::string global = kv("BACKGROUND", "panel.png") + kv("DISPLAYX", kDisplayX) + kv("DISPLAYY", kDisplayY) +
                       kv("DISPLAYADDX", kAddX) + kv("DISPLAYADDY", kAddY) + kv("DISPLAYTOP", 4) +
                       kv("DISPLAYBOTTOM", 4) + kv("DISPLAYLEFT", 4) + kv("DISPLAYRIGHT", 4);
  global += sec("LEDOVERFLOW", kv("LED", "lamp_on.png") + kv("LEDX", kLampAX) + kv("LEDY", kLampAY) +
                                   kv("LEDOFF", "lamp_off.png") + kv("LEDOFFX", kLampAX) + kv("LEDOFFY", kLampAY));
  // The editor shows a lamp's LED picture at level 0 and its LEDOFF picture
  // at level 1: lamp A falls to 0 on an overload (lit), lamp B rises to 1
  // while the engine processes and falls while it is bypassed. So lamp B,
  // lit while the effect processes, has its lit picture as LEDOFF.
  global += sec("LEDBYPASS", kv("LED", "lamp_active_off.png") + kv("LEDX", kLampBX) + kv("LEDY", kLampBY) +
                                 kv("LEDOFF", "lamp_active_on.png") + kv("LEDOFFX", kLampBX) + kv("LEDOFFY", kLampBY) +
                                 kv("BUTTON", "bypass.png") + kv("BUTTONX", kButtonX) + kv("BUTTONY", kButtonY));
  std::string sliders;
  for (const Knob& k : kKnobs)
    sliders += sec(k.key, kv("SLIDER", "knob.png") + kv("KNOBMODE", 1) + kv("SLIDERMINX", k.x) +
                              kv("SLIDERMINY", kKnobY) + kv("SLIDERFRMW", kKnob) + kv("SLIDERFRMH", kKnob));
  std::string meters;
  for (int m = 0; m < 2; ++m) {
    std::string leds;
    for (int l = 0; l < kMeterLeds; ++l)
      leds += sec(num("LED", l + 1), kv("LED", ledname(l)) + kv("LEDX", kMeterX[m]) + kv("LEDY", ledy(l)));
    meters += sec(num("METER", m + 1), leds);
  }
  std::string screws;
  for (int n = 0; n < 4; ++n)
    screws += sec(num("SCREW", n + 1), kv("LED", "screw.png") + kv("LEDX", kScrews[n][0]) + kv("LEDY", kScrews[n][1]));
  return sec("SKIN", fonts + sec("GLOBAL", global) + sec("SLIDERS", sliders) + sec("METERS", meters) +
                         sec("SCREWS", screws)) +
         "\n";
}

bool write(const std::string& folder, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = "cannot make '" + folder + "': " + ec.message();
    return false;
  }
  const std::string d = folder + "/";
  bool ok = skinart::put(d + "ROM.XML", document());
  ok = skinart::strip(d + "panel.png", 1, kWidth, kHeight, false, [](cairo_t* c, int, int, int) { panel(c); }) && ok;
  ok = skinart::strip(d + "knob.png", kKnobFrames, kKnob, kKnob, true, [](cairo_t* c, int k, int, int) { knob(c, k); }) && ok;
  // A segment's frames go from lit (value 0) to dark (value 1): the value
  // is how much of the segment the level leaves dark.
  for (int l : {0, 1, kMeterLeds - 1})
    ok = skinart::strip(d + ledname(l), 3, kLedW, kLedH, false,
                        [l](cairo_t* c, int k, int, int) { segment(c, ledcolour(l), 1.0 - k / 2.0); }) &&
         ok;
  for (const bool green : {false, true})
    for (const bool on : {false, true}) {
      const std::string name = std::string(green ? "lamp_active_" : "lamp_") + (on ? "on.png" : "off.png");
      ok = skinart::strip(d + name, 1, kLamp, kLamp, true, [=](cairo_t* c, int, int, int) { lamp(c, on, green); }) && ok;
    }
  ok = skinart::strip(d + "bypass.png", 2, kButtonW, kButtonH, true, [](cairo_t* c, int k, int, int) { button(c, k); }) && ok;
  ok = skinart::strip(d + "screw.png", 1, kScrew, kScrew, true, [](cairo_t* c, int, int, int) { screw(c); }) && ok;
  ok = font(d + "font.png", CoreTxta::kBody, 6, 12, false) && ok;
  ok = font(d + "font_neg.png", CoreTxta::kTitle, 6, 12, true) && ok;
  ok = font(d + "font_2x.png", CoreTxta::kDouble, 12, 24, false) && ok;
  if (!ok) error = "cannot write the demo skin into '" + folder + "'";
  return ok;
}

}  // namespace demoskin
