// CoreDsif's global, LFO and function edit pages (states 8, 7 and 9). The
// global page edits the program's pads, control rate, element smoothing,
// feedback, look-ahead, dry level, the eight mixes and their sources; the
// LFO page the four LFOs side by side; the function page the eight
// two-operand functions. Each page reads every value from the engine when it
// is drawn and writes a value back only when the user changed its view (the
// edit-page rules of CoreDsifEdit.cpp).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/PrcsCodes.h"
#include "engine/documents/Levels.h"
#include "engine/panel/CoreDsif.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/TextUtil.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

namespace dbl = prcscode::dbl;
namespace bln = prcscode::bln;

// Settings of these pages that the codes header does not name.
namespace glcode {
constexpr int32_t kFineRate = 57;       // bool: the control rate may go down to 0.046 ms
constexpr int32_t kFeedbackSrc = 9;     // text: feedback amount's source
constexpr int32_t kDrySrc = 13;         // text: dry level's source
constexpr int32_t kAheadSrc = 39;       // text: look-ahead's source
constexpr int32_t kNewAction = 225;     // command: prepare a new action
constexpr int32_t kLfoRateSrc = 89;     // text: an LFO's rate source (read)
constexpr int32_t kLfoShape = 90;       // text: an LFO's shape
constexpr int32_t kLfoPhaseSrc = 91;    // text: an LFO's phase source
constexpr int32_t kLfoSetRateSrc = 100; // text: an LFO's rate source (written)
constexpr int32_t kFunOp = 103;         // text: a function's operator (short name read, full name written)
constexpr int32_t kFunSetA = 104;       // text: operand A written (a number or a source name)
constexpr int32_t kFunSetB = 105;       // text: operand B written
constexpr int32_t kFunSrcA = 110;       // text: operand A's source
constexpr int32_t kFunSrcB = 111;       // text: operand B's source
}  // namespace glcode

constexpr int16_t kGlViews = 27;       // views of the global page
constexpr int16_t kGlMixes = 8;        // mix switches and values
constexpr int16_t kGlMixSwitch = 10;   // first mix switch view
constexpr int16_t kGlMixValue = 18;    // first mix value view
constexpr int16_t kGlAheadSrc = 26;    // look-ahead source view
constexpr int32_t kGlSmoothings = 32;  // SMOOTH options
constexpr double kGlRateMax = 200.0;   // the rate shown is capped here (ms)
constexpr double kGlRateFine = 0.046;  // rate minimum with the fine rate (ms)
constexpr double kGlRateCoarse = 0.25; // rate minimum otherwise (ms)
constexpr int16_t kLfoCount = 4;       // LFOs of the program
constexpr int16_t kLfoFields = 7;      // views per LFO
constexpr int32_t kLfoQs = 8;          // Q options
constexpr int16_t kFunCount = 8;       // functions of the program
constexpr int16_t kFunFields = 3;      // views per function: A, B, operator
constexpr int16_t kFunReadout = 8;     // width of a constant's decibel read-out

// glus: milliseconds as whole microseconds, to the nearest one (a time
// shown as 0.29 ms is 290 us, though 0.29 * 1000 falls just below 290).
int32_t glus(double ms) { return static_cast<int32_t>(truncsat(std::round(ms * 1000.0), INT32_MIN, INT32_MAX)); }

CoreStrg glnum(int n) { return CoreStrg(n); }

}  // namespace

void CoreDsif::globpages() {
  page(dsGLOB, DsifPage{[](CoreDsif& d) { d.globentry(); }, [](CoreDsif& d) { d.globhandler(); }});
  page(dsLFOS, DsifPage{[](CoreDsif& d) { d.lfoentry(); }, [](CoreDsif& d) { d.lfohandler(); }});
  page(dsFUNS, DsifPage{[](CoreDsif& d) { d.funentry(); }, [](CoreDsif& d) { d.funhandler(); }});
}

// ------------------------------------------------------------ global page

void CoreDsif::globrate(bool entry) {
  CoreEnln& e = *link_;
  const double lo = e.getbb(glcode::kFineRate, nullptr) ? kGlRateFine : kGlRateCoarse;
  const double rate = std::min(kGlRateMax, e.getbl(prcscode::i32::kEffectiveRate, nullptr) * 0.001);
  if (entry) {
    edrange(2, 10, 3, 5, unitMs, lo, kGlRateMax, rate);
    return;
  }
  CoreHndl<CorePvew> v = views_->view(2);
  if (!v.valid()) return;
  v->setrg(lo, kGlRateMax, rate);
}

void CoreDsif::globentry() {
  CoreEnln& e = *link_;
  const CoreStrg none("");
  edlabels({{&lblPadIn, 0, 1}, {&lblPadOut, 0, 2},    {&lblRate, 0, 3},  {&lblRateS, 0, 4},
            {&lblSmooth, 0, 5}, {&lblFeedbk, 30, 1},  {&lblFeedbkSc, 30, 2}, {&lblAhead, 30, 3},
            {&lblDry, 30, 4},   {&lblDrySc, 30, 5},   {&lblS, 0, 8},     {&lblV, 0, 9},
            {&lblAheadSc, 0, 11}});
  for (int16_t k = 0; k < kGlMixes; ++k) label(none, lblMix + glnum(k + 1), static_cast<int16_t>(4 + 7 * k), 7);
  edbuild(kGlViews);
  edrange(0, 10, 1, 5, unitDB, -40.0, 40.0, lintodb(e.getbd(dbl::kGainPadIn, nullptr)));
  edrange(1, 10, 2, 5, unitDB, -40.0, 40.0, lintodb(e.getbd(dbl::kGainPadOut, nullptr)));
  globrate(true);
  edopts(3, 10, 4, 9, none, 2, menuSwitch, e.getbb(bln::kProgramRate, nullptr) ? 1 : 0);
  // SMOOTH shows the engine's selection plus one ("OFF" for none).
  edopts(4, 10, 5, 8, none, kGlSmoothings, menuSmoothCurve,
         static_cast<int32_t>(truncsat(e.getbd(dbl::kSelectedElement, nullptr), INT32_MIN, INT32_MAX)));
  edrange(5, 42, 1, 6, unitPercent, 0.0, 100.0, e.getbd(dbl::kFeedback, nullptr) * 100.0);
  edlist(6, 42, 2, 8, edSources, e.getbs(glcode::kFeedbackSrc, nullptr));
  edrange(7, 42, 3, 5, unitMs, 0.0, e.getbd(dbl::kLookahead, nullptr) * 0.001,
          e.getbl(prcscode::i32::kProgLookahead, nullptr) * 0.001);
  edrange(8, 42, 4, 5, unitDB, -192.5, 0.0, lintodb(e.getbd(dbl::kDryGain, nullptr)));
  edlist(9, 42, 5, 8, edSources, e.getbs(glcode::kDrySrc, nullptr));
  for (int16_t k = 0; k < kGlMixes; ++k) {
    // A mix is a program control: its switch is whether the control is
    // enabled, its value the control's value in -1..1.
    CoreCidx ix{k, -1};
    const auto x = static_cast<int16_t>(4 + 7 * k);
    edopts(static_cast<int16_t>(kGlMixSwitch + k), x, 8, 5, none, 2, menuSwitch,
           e.getbb(bln::kCtlEnabled, &ix) ? 1 : 0);
    ix = CoreCidx{k, -1};
    edrange(static_cast<int16_t>(kGlMixValue + k), x, 9, 5, none, -1.0, 1.0,
            uni2bip(e.getbd(dbl::kCtlNormPublish, &ix)));
  }
  edlist(kGlAheadSrc, 10, 11, 8, edSources, e.getbs(glcode::kAheadSrc, nullptr));
}

void CoreDsif::globsmooth() {
  CoreEnln& e = *link_;
  // The engine takes the choice (option - 1, -1 for "OFF") with this query
  // and answers whether it took effect at once.
  CoreCidx ix{edstep(4) - 1, -1};
  if (e.getbb(bln::kElementView, &ix)) return;
  // The new kind takes effect only with the program loaded again.
  e.setbv(glcode::kNewAction, nullptr);
  actat(CoreStrg("LOADED"), statLoaded, nullptr);
  actat(CoreStrg("LOADING"), statLoading, nullptr);
  actat(CoreStrg("NEWPROGRAM"), glnum(e.getbi(prcscode::int_::kSlot, nullptr)), nullptr);
  actat(CoreStrg("ACTION"), CoreStrg("GLOB"), nullptr);
  actat(CoreStrg("NEXTSTEP"), CoreStrg("READPROGRAM"), nullptr);
  event = CoreStrg("BTCH");
}

void CoreDsif::globhandler() {
  CoreEnln& e = *link_;
  edtitle(CoreStrg("  EditMode: Global"));
  edptr();
  if (edchg(0)) e.setbd(dbl::kGainPadIn, dbtolin(edval(0)), nullptr);
  if (edchg(1)) e.setbd(dbl::kGainPadOut, dbtolin(edval(1)), nullptr);
  const bool rate = edchg(2);
  const bool rates = edchg(3);
  if (rate || rates) {
    // RATE S is written when it changed, the rate only while RATE S is on;
    // either way the rate view shows the engine's rate again.
    const bool on = edstep(3) != 0;
    if (rates) e.setbb(bln::kProgramRate, on, nullptr);
    if (on) e.setbl(prcscode::i32::kEffectiveRate, glus(edval(2)), nullptr);
    globrate(false);
    edack(2);
    edack(3);
  }
  if (edchg(4)) globsmooth();
  if (edchg(5)) e.setbd(dbl::kFeedback, edval(5) * 0.01, nullptr);
  if (edchg(6)) e.setbs(glcode::kFeedbackSrc, edname(6, edSources), nullptr);
  if (edchg(7)) e.setbl(prcscode::i32::kProgLookahead, glus(edval(7)), nullptr);
  if (edchg(8)) e.setbd(dbl::kDryGain, dbtolin(edval(8)), nullptr);
  if (edchg(9)) e.setbs(glcode::kDrySrc, edname(9, edSources), nullptr);
  for (int16_t k = 0; k < kGlMixes; ++k) {
    const auto sw = static_cast<int16_t>(kGlMixSwitch + k);
    const auto val = static_cast<int16_t>(kGlMixValue + k);
    if (!edgrp({sw, val}, true)) continue;
    // The switch has no code of its own: the value written through one code
    // turns the mix on, through the other off.
    CoreCidx ix{k, -1};
    e.setbd(edstep(sw) != 0 ? dbl::kCtlRawEnableFirst : dbl::kCtlValueFirst, edval(val), &ix);
  }
  if (edchg(kGlAheadSrc)) e.setbs(glcode::kAheadSrc, edname(kGlAheadSrc, edSources), nullptr);
  edexit();
}

// --------------------------------------------------------------- LFO page

void CoreDsif::lfoentry() {
  CoreEnln& e = *link_;
  const CoreStrg none("");
  static const struct {
    const CoreStrg* text;
    int16_t x;
  } labels[] = {{&lblMnRate, 4}, {&lblMxRate, 13}, {&lblQ, 22},      {&lblRateSc, 26},
                {&lblShape, 35}, {&lblPhase, 43},  {&lblPhseSc, 51}};
  for (const auto& l : labels) label(none, *l.text, l.x, 3);
  edbuild(kLfoCount * kLfoFields);
  for (int16_t n = 0; n < kLfoCount; ++n) {
    const auto y = static_cast<int16_t>(4 + n);
    const auto v = static_cast<int16_t>(kLfoFields * n);
    label(none, glnum(n + 1) + CoreStrg(":"), 0, y);
    const auto get = [&](int32_t code) {
      CoreCidx ix{n, -1};
      return e.getbd(code, &ix);
    };
    const auto text = [&](int32_t code) {
      CoreCidx ix{n, -1};
      return e.getbs(code, &ix);
    };
    const double lo = get(dbl::kLfoRateLo), hi = get(dbl::kLfoRateHi);
    edrange(v, 4, y, 4, unitHz, lo, hi, get(dbl::kLfoRateMin));
    edrange(static_cast<int16_t>(v + 1), 13, y, 4, unitHz, lo, hi, get(dbl::kLfoRateMax));
    edopts(static_cast<int16_t>(v + 2), 22, y, 2, none, kLfoQs, menuRateQuantize,
           ednear(get(dbl::kLfoQuantize), kLfoQs, menuRateQuantize));
    edlist(static_cast<int16_t>(v + 3), 26, y, 7, edSources, text(glcode::kLfoRateSrc));
    edlist(static_cast<int16_t>(v + 4), 35, y, 6, edShapes, text(glcode::kLfoShape));
    edrange(static_cast<int16_t>(v + 5), 43, y, 3, unitDg, 0.0, 360.0, get(dbl::kLfoPhase));
    edlist(static_cast<int16_t>(v + 6), 51, y, 7, edSources, text(glcode::kLfoPhaseSrc));
  }
}

void CoreDsif::lfohandler() {
  CoreEnln& e = *link_;
  edtitle(CoreStrg("  EditMode: LFOs"));
  edptr();
  for (int16_t n = 0; n < kLfoCount; ++n) {
    const auto v = static_cast<int16_t>(kLfoFields * n);
    CoreCidx ix{n, -1};
    const auto at = [&]() -> CoreCidx* {
      ix = CoreCidx{n, -1};
      return &ix;
    };
    if (edchg(v)) e.setbd(dbl::kLfoSetMin, edval(v), at());
    if (edchg(static_cast<int16_t>(v + 1))) e.setbd(dbl::kLfoSetMax, edval(static_cast<int16_t>(v + 1)), at());
    if (edchg(static_cast<int16_t>(v + 2))) e.setbd(dbl::kLfoQuantize, ednum(static_cast<int16_t>(v + 2)), at());
    if (edchg(static_cast<int16_t>(v + 3)))
      e.setbs(glcode::kLfoSetRateSrc, edname(static_cast<int16_t>(v + 3), edSources), at());
    if (edchg(static_cast<int16_t>(v + 4)))
      e.setbs(glcode::kLfoShape, edname(static_cast<int16_t>(v + 4), edShapes), at());
    if (edchg(static_cast<int16_t>(v + 5))) e.setbd(dbl::kLfoPhase, edval(static_cast<int16_t>(v + 5)), at());
    if (edchg(static_cast<int16_t>(v + 6)))
      e.setbs(glcode::kLfoPhaseSrc, edname(static_cast<int16_t>(v + 6), edSources), at());
    // The engine may correct the rate pair: the views show its values at
    // once, and a corrected value is written once more on the next tick.
    for (int16_t f = 0; f < 2; ++f) {
      CoreHndl<CorePvew> view = views_->view(static_cast<int16_t>(v + f));
      if (!view.valid()) continue;
      const double now = e.getbd(f == 0 ? dbl::kLfoRateMin : dbl::kLfoRateMax, at());
      if (now != view->getvl()) edset(static_cast<int16_t>(v + f), now);
    }
  }
  edexit();
}

// ---------------------------------------------------------- function page

void CoreDsif::funentry() {
  CoreEnln& e = *link_;
  const CoreStrg none("");
  label(none, lblA, 4, 1);
  label(none, lblDB, 13, 1);
  label(none, lblB, 22, 1);
  label(none, lblDB, 31, 1);
  label(none, lblFun, 40, 1);
  edbuild(kFunCount * kFunFields);
  for (int16_t k = 0; k < kFunCount; ++k) {
    const auto y = static_cast<int16_t>(k + 2);
    const auto v = static_cast<int16_t>(kFunFields * k);
    label(none, glnum(k + 1) + CoreStrg(":"), 0, y);
    CoreCidx ix{k, -1};
    const auto at = [&]() -> CoreCidx* {
      ix = CoreCidx{k, -1};
      return &ix;
    };
    edengine(v, 4, y, CoreCidx{k, -1}, bln::kFunConstA, dbl::kFunConstA, glcode::kFunSrcA);
    edengine(static_cast<int16_t>(v + 1), 22, y, CoreCidx{k, -1}, bln::kFunConstB, dbl::kFunConstB,
             glcode::kFunSrcB);
    edlist(static_cast<int16_t>(v + 2), 40, y, 15, edOps, e.getbs(glcode::kFunOp, at()));
  }
}

void CoreDsif::funhandler() {
  CoreEnln& e = *link_;
  edtitle(CoreStrg("  EditMode: FUNs"));
  edptr();
  for (int16_t k = 0; k < kFunCount; ++k) {
    const auto y = static_cast<int16_t>(k + 2);
    const auto v = static_cast<int16_t>(kFunFields * k);
    CoreCidx ix{k, -1};
    const auto at = [&]() -> CoreCidx* {
      ix = CoreCidx{k, -1};
      return &ix;
    };
    if (edgrp({v, static_cast<int16_t>(v + 1), static_cast<int16_t>(v + 2)}, true)) {
      // The operands are written as texts (a number or a source name), the
      // operator by its full name.
      const CoreStrg a = edoperand(v);
      const CoreStrg b = edoperand(static_cast<int16_t>(v + 1));
      e.setbs(glcode::kFunSetA, a, at());
      e.setbs(glcode::kFunSetB, b, at());
      e.setbs(glcode::kFunOp, edname(static_cast<int16_t>(v + 2), edOps), at());
    }
    // A constant operand's level in decibels beside it.
    const auto readout = [&](int16_t x, int32_t isconst, int32_t constant) {
      CoreStrg text(" ");
      if (e.getbb(isconst, at())) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%4.1f", lintodb((e.getbd(constant, at()) + 1.0) / 2.0));
        text = CoreStrg("(") + CoreStrg(buf) + CoreStrg(")");
      }
      screen_->prtat(padright(text, kFunReadout, ' '), x, y, CoreTxta::kBody, 0, false);
    };
    readout(13, bln::kFunConstA, dbl::kFunConstA);
    readout(31, bln::kFunConstB, dbl::kFunConstB);
  }
  edexit();
}
