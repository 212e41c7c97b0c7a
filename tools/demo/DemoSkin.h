#pragma once
// DemoSkin: the skin of the demo library, an effect panel drawn here with
// cairo (every image is made by this generator):
//
//   ROM.XML           the skin document
//   panel.png         the background: title band, the display's window,
//                     engraved labels, the meters' scale and unlit LEDs
//   knob.png          a knob of kKnobFrames frames, pointer and value arc
//   led_green.png, led_amber.png, led_red.png
//                     meter segments: fully lit, half and dark (the value
//                     the editor gives a segment is how much of it the
//                     level leaves dark)
//   lamp_on.png / lamp_off.png (red), lamp_active_on.png /
//   lamp_active_off.png (green), bypass.png (a push button, up and down),
//   screw.png         the lamps, the bypass button and the corner screws
//   font.png / font_neg.png / font_2x.png
//                     the display's glyph strips in the display's glyph
//                     order (body, inverted title, double size)
//
// The knobs are the programs' controls: GAININ and GAINOUT (input and output
// gain of every program) and MIX1 (the Dynamics program's clipper
// threshold). Two meters of kMeterLeds segments show the output levels in
// plain dB, 2 dB a segment from 0 dB at the top (LED1) down: a loud signal
// lights them from the bottom up to the top, silence leaves them dark. Lamp A
// shows the overload; lamp B, beside the bypass button and labelled ACTIVE,
// is lit while the effect processes (the editor raises it while the engine
// is not bypassed); the display panel takes the front panel's screen.
#include <string>

namespace demoskin {

// The background's size: the editor's window.
constexpr int kWidth = 700;
constexpr int kHeight = 300;
constexpr int kKnobFrames = 61;
// The rows between which views show the engine's state (the display, knobs,
// meters, lamps and the bypass button); above and below, the panel is still.
constexpr int kLiveTop = 50;
constexpr int kLiveBottom = 262;
constexpr int kMeterLeds = 12;

// Area: a rectangle of the editor's window, in pixels.
struct Area {
  int x, y, w, h;
};
// What a look at the editor's picture checks: the display's main cells
// (348 x 168 by default), both meters' segments (LED1, 0 dB, at the top),
// lamp A, the overload lamp, and lamp B, lit while the effect processes.
constexpr Area kDisplayArea{28, 50, 348, 168};
constexpr Area kMeterArea{652, 74, 34, 140};
constexpr Area kOverLamp{668, 240, 12, 12};
constexpr Area kActiveLamp{480, 235, 12, 12};
// kMeterSegment: the area of segment l (0 at the top) of meter m (0 or 1).
constexpr int kMeterSegmentStep = 12;
constexpr Area kMeterSegment(int m, int l) { return {kMeterArea.x + 20 * m, kMeterArea.y + kMeterSegmentStep * l, 14, 8}; }

// document: the skin document's text.
std::string document();
// write: the skin's files into `folder` (made when missing); false with
// `error` set when something cannot be written.
bool write(const std::string& folder, std::string& error);

}  // namespace demoskin
