// CoreDsif's dynamics edit page (state 12): the program's two dynamics
// computers side by side, each with its input source, compress or expand,
// threshold and ratio sources, curve, range and make-up gain. A change of
// any of a computer's seven fields writes all seven in a fixed order and
// then the computer's apply command; the other computer is left alone.
// Entering the page writes nothing: every view's starting value is
// acknowledged.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "engine/panel/CoreDsif.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

namespace dycode {
constexpr int32_t kInputSrc = 126;   // text: input source
constexpr int32_t kThreshSrc = 127;  // text: threshold source
constexpr int32_t kRatioSrc = 128;   // text: ratio source
constexpr int32_t kType = 129;       // i16: 0 compress, 1 expand
constexpr int32_t kCurve = 130;      // i16: knee curve
constexpr int32_t kRange = 131;      // double: range, dB
constexpr int32_t kMakeup = 132;     // double: make-up gain, dB
constexpr int32_t kApply = 133;      // command: the computer takes its settings
}  // namespace dycode

constexpr int16_t kDyComputers = 2;
constexpr int16_t kDyFields = 7;     // views per computer
constexpr int16_t kDyFirstCol = 14;  // column of the first computer
constexpr int16_t kDyColStep = 11;   // columns between the computers

enum class DyKind : uint8_t { source, options, level };

struct DyField {
  int16_t y, w;
  DyKind kind;
  int32_t code;
  const CoreStrg* opts;  // option texts (options only)
  int32_t nopts;
};

// A computer's fields in view order (view 7d + f).
const DyField kDyTable[kDyFields] = {
    {2, 7, DyKind::source, dycode::kInputSrc, nullptr, 0},
    {3, 7, DyKind::options, dycode::kType, menuDynamicsType, static_cast<int32_t>(std::size(menuDynamicsType))},
    {4, 7, DyKind::source, dycode::kThreshSrc, nullptr, 0},
    {5, 7, DyKind::source, dycode::kRatioSrc, nullptr, 0},
    {6, 7, DyKind::options, dycode::kCurve, menuDynamicsCurve, static_cast<int32_t>(std::size(menuDynamicsCurve))},
    {7, 4, DyKind::level, dycode::kRange, nullptr, 0},
    {8, 4, DyKind::level, dycode::kMakeup, nullptr, 0},
};
// The group's write order (fields): type, threshold, input, ratio, curve,
// range, make-up.
constexpr int16_t kDyOrder[kDyFields] = {1, 2, 0, 3, 4, 5, 6};
constexpr double kDyLevelMax = 50.0;  // dB

const CoreStrg* const kDyLabels[kDyFields] = {&lblInputSc, &lblDynmcType, &lblTholdSc, &lblRatioSc,
                                               &lblCurve_2, &lblRange,     &lblMkeup};

}  // namespace

void CoreDsif::dynentry() {
  CoreEnln& e = *link_;
  for (int16_t f = 0; f < kDyFields; ++f) screen_->prtat(*kDyLabels[f], 0, kDyTable[f].y, CoreTxta::kBody, 0, false);
  edbuild(kDyComputers * kDyFields);
  for (int16_t d = 0; d < kDyComputers; ++d) {
    const auto c = static_cast<int16_t>(kDyFirstCol + kDyColStep * d);
    screen_->prtat(CoreStrg(static_cast<int>(d + 1)) + CoreStrg(":"), c, 1, CoreTxta::kBody, 0, false);
    CoreCidx ix{d, -1};
    for (int16_t f = 0; f < kDyFields; ++f) {
      const DyField& t = kDyTable[f];
      const auto i = static_cast<int16_t>(kDyFields * d + f);
      switch (t.kind) {
        case DyKind::source: edlist(i, c, t.y, t.w, edSources, e.getbs(t.code, &ix)); break;
        case DyKind::options: edopts(i, c, t.y, t.w, CoreStrg(""), t.nopts, t.opts, e.getbh(t.code, &ix)); break;
        case DyKind::level: edrange(i, c, t.y, t.w, unitDB, 0.0, kDyLevelMax, e.getbd(t.code, &ix)); break;
      }
    }
  }
}

void CoreDsif::dynhandler() {
  CoreEnln& e = *link_;
  edtitle(CoreStrg("  EditMode: DYNs"));
  edptr();
  for (int16_t d = 0; d < kDyComputers; ++d) {
    // Every view of the computer is asked, so each change is taken once.
    bool changed = false;
    for (int16_t f = 0; f < kDyFields; ++f)
      if (edchg(static_cast<int16_t>(kDyFields * d + f))) changed = true;
    if (!changed) continue;
    CoreCidx ix{d, -1};
    for (int16_t f : kDyOrder) {
      const DyField& t = kDyTable[f];
      const auto i = static_cast<int16_t>(kDyFields * d + f);
      switch (t.kind) {
        case DyKind::source: e.setbs(t.code, edname(i, edSources), &ix); break;
        case DyKind::options: e.setbh(t.code, static_cast<int16_t>(edstep(i)), &ix); break;
        case DyKind::level: e.setbd(t.code, edval(i), &ix); break;
      }
    }
    e.setbv(dycode::kApply, &ix);
  }
  edexit();
}
