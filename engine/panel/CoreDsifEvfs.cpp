// CoreDsif's envelope-follower and envelope edit pages (states 10 and 11).
// Each shows one modulation source, chosen with the page-index buttons:
// the follower page one of 16 envelope followers (detector type, attack
// and release time ranges with their sources, balance, high-pass filter),
// the envelope page one of two envelopes (activation sources, four stages
// of level, time and curve, two amounts with their sources). A change of
// any field writes the page's whole group in its fixed order and then the
// source's apply command. Times are kept by the engine in samples and
// shown in milliseconds. Entering a page or moving to another source
// writes nothing: every view's starting value is acknowledged.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>

#include "engine/core/PrcsCodes.h"
#include "engine/panel/CoreDsif.h"
#include "engine/runtime/TextUtil.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

namespace efcode {
// Envelope follower {follower, -1}.
constexpr int32_t kType = 112;        // i16: detector type
constexpr int32_t kBalanceIn = 113;   // double: input/output balance as read
constexpr int32_t kAttMin = 114;      // i32: shortest attack, samples
constexpr int32_t kAttMax = 115;      // i32: longest attack, samples
constexpr int32_t kAttSrc = 116;      // text: source of the attack time
constexpr int32_t kRelMin = 117;      // i32: shortest release, samples
constexpr int32_t kRelMax = 118;      // i32: longest release, samples
constexpr int32_t kRelSrc = 119;      // text: source of the release time
constexpr int32_t kBalanceOut = 120;  // double: input/output balance as written
constexpr int32_t kEvfApply = 121;    // command: the follower takes its settings
constexpr int32_t kDynAttSrc = 252;   // text: dynamic attack source
constexpr int32_t kDynRelSrc = 253;   // text: dynamic release source
constexpr int32_t kHpFreq = 259;      // double: high-pass frequency, Hz
constexpr int32_t kHpOrder = 260;     // int: high-pass order (2, 4, 6 or 8)
constexpr int32_t kHpSrc = 261;       // text: high-pass frequency source
// Envelope {envelope, stage} or {envelope, -1 / 3}.
constexpr int32_t kLevel = 134;       // double: stage level (stage 0 below 0: joins)
constexpr int32_t kLevelAmt = 135;    // double: level amount
constexpr int32_t kTimeAmt = 136;     // double: time amount
constexpr int32_t kTime = 137;        // i32: stage time, samples
constexpr int32_t kCurve = 138;       // i16: stage curve
constexpr int32_t kActSrc = 139;      // text: activation source
constexpr int32_t kDeactSrc = 140;    // text: deactivation source
constexpr int32_t kLevelSrc = 141;    // text: level amount source
constexpr int32_t kTimeSrc = 142;     // text: time amount source
constexpr int32_t kEnvApply = 143;    // command: the envelope takes its settings
}  // namespace efcode

constexpr int16_t kEvfViews = 13;
constexpr int16_t kEnvViews = 18;
constexpr int16_t kEvfLast = 15;      // highest follower index
constexpr int16_t kEnvLast = 1;       // highest envelope index
constexpr int32_t kWideSub = 3;       // sub-index of the envelope-wide codes after the stage loop
constexpr double kEfSameTime = 1e-9;  // relative difference of two equal times

// What a field holds and how it is read and written.
enum class EfKind : uint8_t {
  type,     // detector type: i16 index
  time,     // i32 samples shown in milliseconds
  source,   // text: a source name
  balance,  // double read as a fraction, shown in percent
  number,   // double as shown
  order,    // int: the option whose text is its number
  curve,    // i16 index; one outside the list shows the first option
  join,     // double; below 0 shows "JOIN" and is written as -1
};

struct EfField {
  int16_t view;
  int16_t x, y, w;
  const CoreStrg* unit;  // nullptr: none
  bool integer;
  EfKind kind;
  int32_t code;
  int32_t sub;           // selector sub-index (-1: the page's default)
  double lo, hi;
};

// The follower page's views, in view order.
const EfField kEvfFields[kEvfViews] = {
    {0, 14, 2, 10, nullptr, false, EfKind::type, efcode::kType, -1, 0, 0},
    {1, 14, 3, 5, &unitMs, true, EfKind::time, efcode::kAttMin, -1, 1, 600},
    {2, 14, 4, 5, &unitMs, true, EfKind::time, efcode::kAttMax, -1, 1, 5000},
    {3, 14, 5, 7, nullptr, false, EfKind::source, efcode::kAttSrc, -1, 0, 0},
    {4, 14, 6, 5, &unitMs, true, EfKind::time, efcode::kRelMin, -1, 1, 600},
    {5, 14, 7, 5, &unitMs, true, EfKind::time, efcode::kRelMax, -1, 1, 5000},
    {6, 14, 8, 7, nullptr, false, EfKind::source, efcode::kRelSrc, -1, 0, 0},
    {7, 14, 9, 4, &unitPercent, true, EfKind::balance, efcode::kBalanceIn, -1, 0, 100},
    {8, 45, 5, 7, nullptr, false, EfKind::source, efcode::kDynAttSrc, -1, 0, 0},
    {9, 45, 8, 7, nullptr, false, EfKind::source, efcode::kDynRelSrc, -1, 0, 0},
    {10, 14, 10, 5, &unitHz, true, EfKind::number, efcode::kHpFreq, -1, 0, 5000},
    {11, 26, 10, 1, nullptr, false, EfKind::order, efcode::kHpOrder, -1, 0, 0},
    {12, 45, 10, 7, nullptr, false, EfKind::source, efcode::kHpSrc, -1, 0, 0},
};
// The follower group's write order (views); the balance goes to its own
// write code.
constexpr int16_t kEvfOrder[kEvfViews] = {1, 2, 3, 4, 5, 6, 7, 0, 8, 9, 10, 11, 12};
// The follower's minimum and maximum views of attack and release.
constexpr std::pair<int16_t, int16_t> kEvfPairs[] = {{1, 2}, {4, 5}};

// The envelope page's views, in view order: the two activation sources,
// the stage levels, the level amount and its source, the stage times, the
// time amount and its source, the stage curves.
const EfField kEnvFields[kEnvViews] = {
    {0, 10, 1, 7, nullptr, false, EfKind::source, efcode::kActSrc, -1, 0, 0},
    {1, 30, 1, 7, nullptr, false, EfKind::source, efcode::kDeactSrc, -1, 0, 0},
    {2, 10, 4, 5, nullptr, false, EfKind::join, efcode::kLevel, 0, 0, 1},
    {3, 10, 5, 5, nullptr, false, EfKind::number, efcode::kLevel, 1, 0, 1},
    {4, 10, 6, 5, nullptr, false, EfKind::number, efcode::kLevel, 2, 0, 1},
    {5, 10, 7, 5, nullptr, false, EfKind::number, efcode::kLevel, 3, 0, 1},
    {6, 10, 8, 5, nullptr, false, EfKind::number, efcode::kLevelAmt, kWideSub, 0, 1},
    {7, 10, 9, 7, nullptr, false, EfKind::source, efcode::kLevelSrc, kWideSub, 0, 0},
    {8, 30, 4, 7, &unitMs, true, EfKind::time, efcode::kTime, 0, 1, 600},
    {9, 30, 5, 7, &unitMs, true, EfKind::time, efcode::kTime, 1, 1, 600},
    {10, 30, 6, 7, &unitMs, true, EfKind::time, efcode::kTime, 2, 1, 600},
    {11, 30, 7, 7, &unitMs, true, EfKind::time, efcode::kTime, 3, 1, 600},
    {12, 30, 8, 5, nullptr, false, EfKind::number, efcode::kTimeAmt, kWideSub, 0, 1},
    {13, 30, 9, 7, nullptr, false, EfKind::source, efcode::kTimeSrc, kWideSub, 0, 0},
    {14, 40, 4, 7, nullptr, false, EfKind::curve, efcode::kCurve, 0, 0, 0},
    {15, 40, 5, 7, nullptr, false, EfKind::curve, efcode::kCurve, 1, 0, 0},
    {16, 40, 6, 7, nullptr, false, EfKind::curve, efcode::kCurve, 2, 0, 0},
    {17, 40, 7, 7, nullptr, false, EfKind::curve, efcode::kCurve, 3, 0, 0},
};
// The envelope group's write order (views): level, time and curve of each
// stage, then the envelope-wide fields.
constexpr int16_t kEnvOrder[kEnvViews] = {2, 8, 14, 3, 9, 15, 4, 10, 16, 5, 11, 17, 0, 1, 6, 7, 12, 13};

struct EfLabel {
  const CoreStrg* text;
  int16_t x, y;
};
const EfLabel kEvfLabels[] = {
    {&lblEnvType, 0, 2}, {&lblAttMin, 0, 3},  {&lblAttMax, 0, 4},    {&lblAttSc, 0, 5},     {&lblDynAttSc, 30, 5},
    {&lblRelMin, 0, 6},  {&lblRelMax, 0, 7},  {&lblRelSc, 0, 8},     {&lblDynRelSc, 30, 8}, {&lblIOBal, 0, 9},
    {&lblHighpass, 0, 10}, {&lblO, 23, 10}, {&lblHighpassSc, 30, 10},
};
const EfLabel kEnvLabels[] = {
    {&lblActivSc, 0, 1},  {&lblDeactSc, 20, 1}, {&lblLevel, 10, 3},   {&lblTime, 30, 3},       {&lblCurve, 40, 3},
    {&lblStart, 0, 4},    {&lblAttack, 0, 5},   {&lblBreak, 0, 6},    {&lblSustain, 0, 7},     {&lblAmount, 0, 8},
    {&lblAmountSc, 0, 9}, {&lblAttack_2, 20, 4}, {&lblDecay, 20, 5},  {&lblSlope, 20, 6},      {&lblRelease, 20, 7},
    {&lblAmount_2, 20, 8}, {&lblAmountSc_2, 20, 9},
};

CoreStrg efunit(const EfField& f) { return f.unit != nullptr ? *f.unit : CoreStrg(""); }

}  // namespace

void CoreDsif::evfpages() {
  page(dsEVFS, DsifPage{[](CoreDsif& d) { d.efentry(false); }, [](CoreDsif& d) { d.efhandler(false); }});
  page(dsENVS, DsifPage{[](CoreDsif& d) { d.efentry(true); }, [](CoreDsif& d) { d.efhandler(true); }});
  page(dsDYNS, DsifPage{[](CoreDsif& d) { d.dynentry(); }, [](CoreDsif& d) { d.dynhandler(); }});
}

// ------------------------------------------------------- time conversions

double CoreDsif::smpus(int32_t count) {
  const int32_t r = link_->getbi(prcscode::int_::kRate, nullptr);
  return r > 0 ? static_cast<double>(count) * 1000000.0 / r : static_cast<double>(count);
}

int32_t CoreDsif::ussmp(double us) {
  const int32_t r = link_->getbi(prcscode::int_::kRate, nullptr);
  // A time outside the 32-bit range (or not a number) is held within it.
  const double lo = std::numeric_limits<int32_t>::min();
  const double hi = std::numeric_limits<int32_t>::max();
  const int64_t n = std::isnan(us) ? 0 : static_cast<int64_t>(std::clamp(std::trunc(us), lo, hi));
  if (n <= 0 || r <= 0) return static_cast<int32_t>(n);
  const int64_t samples = n * int64_t{r} / 1000000;
  return static_cast<int32_t>(std::min<int64_t>(samples, std::numeric_limits<int32_t>::max()));
}

// --------------------------------------------- follower and envelope pages

namespace {

// EfPage: what the two pages differ in.
struct EfPage {
  const char* title;
  const EfLabel* labels;
  std::size_t nlabels;
  const EfField* fields;
  int16_t views;
  const int16_t* order;
  int32_t apply;
  int16_t last;  // highest source index
};

const EfPage& efpage(bool env) {
  static const EfPage evf{"  EditMode: EVFs", kEvfLabels, std::size(kEvfLabels), kEvfFields, kEvfViews,
                          kEvfOrder, efcode::kEvfApply, kEvfLast};
  static const EfPage envl{"  EditMode: ENVs", kEnvLabels, std::size(kEnvLabels), kEnvFields, kEnvViews,
                           kEnvOrder, efcode::kEnvApply, kEnvLast};
  return env ? envl : evf;
}

}  // namespace

void CoreDsif::efentry(bool env) {
  CoreEnln& e = *link_;
  const EfPage& pg = efpage(env);
  const int16_t src = env ? envidx_ : evfidx_;
  for (std::size_t i = 0; i < pg.nlabels; ++i)
    screen_->prtat(*pg.labels[i].text, pg.labels[i].x, pg.labels[i].y, CoreTxta::kBody, 0, false);
  edbuild(pg.views);
  times_ = {};
  std::size_t t = 0;
  for (int16_t i = 0; i < pg.views; ++i) {
    const EfField& f = pg.fields[i];
    // The envelope's activation sources are read at sub-index -1, every
    // other envelope-wide field at the sub-index the stage loop leaves.
    CoreCidx ix{src, env ? f.sub : -1};
    const CoreStrg unit = efunit(f);
    switch (f.kind) {
      case EfKind::type:
        edopts(f.view, f.x, f.y, f.w, unit, static_cast<int32_t>(std::size(menuFollowerType)), menuFollowerType,
               e.getbh(f.code, &ix));
        break;
      case EfKind::time: {
        const int32_t count = e.getbl(f.code, &ix);
        const double shown = smpus(count) * 0.001;
        edrange(f.view, f.x, f.y, f.w, unit, f.lo, f.hi, shown, f.integer);
        if (t < times_.size()) times_[t++] = EfTime{f.view, count, shown};
        break;
      }
      case EfKind::source: edlist(f.view, f.x, f.y, f.w, edSources, e.getbs(f.code, &ix)); break;
      case EfKind::balance:
        edrange(f.view, f.x, f.y, f.w, unit, f.lo, f.hi, e.getbd(f.code, &ix) * 100.0, f.integer);
        break;
      case EfKind::number: edrange(f.view, f.x, f.y, f.w, unit, f.lo, f.hi, e.getbd(f.code, &ix), f.integer); break;
      case EfKind::order: {
        const auto n = static_cast<int32_t>(std::size(menuHighpassOrder));
        edopts(f.view, f.x, f.y, f.w, unit, n, menuHighpassOrder,
               edfind(CoreStrg(static_cast<int>(e.getbi(f.code, &ix))), n, menuHighpassOrder));
        break;
      }
      case EfKind::curve: {
        // A curve outside the list shows the first one.
        const auto n = static_cast<int32_t>(std::size(menuStageCurve));
        const int32_t c = e.getbh(f.code, &ix);
        edopts(f.view, f.x, f.y, f.w, unit, n, menuStageCurve, c >= 0 && c < n ? c : 0);
        break;
      }
      case EfKind::join: {
        // A level below 0 joins the previous run: the view shows "JOIN"
        // until a number is chosen.
        CoreHndl<CorePvew> v = views_->view(f.view);
        if (!v.valid()) break;
        const double level = e.getbd(f.code, &ix);
        const bool joins = level < 0.0;
        v->setup(f.x, f.y, f.w, unit, f.integer, -1);
        v->setsr(1, &lblJoin, f.lo, f.hi, joins, 0, joins ? 0.0 : level);
        v->ackvl();
        break;
      }
    }
  }
}

int32_t CoreDsif::efsamples(int16_t view) {
  const double value = edval(view);
  // A time showing what a time view was drawn with goes back as the count
  // it was drawn from (the follower's lifted maximum takes its minimum's
  // count): converting it again could lose a sample on every write. A view
  // linked to a control recomputes its value from its position, so a
  // difference of rounding noise still counts as the same time.
  for (const EfTime& t : times_)
    if (t.view >= 0 && std::abs(t.shown - value) <= kEfSameTime * std::max(1.0, std::abs(t.shown))) return t.count;
  return ussmp(value * 1000.0);
}

void CoreDsif::efhandler(bool env) {
  CoreEnln& e = *link_;
  const EfPage& pg = efpage(env);
  int16_t& src = env ? envidx_ : evfidx_;
  edtitle(CoreStrg(pg.title));
  edptr();
  // The follower page asks up to its first changed view (the rest report
  // on later ticks), the envelope page asks every view.
  bool changed = false;
  for (int16_t i = 0; i < pg.views && (env || !changed); ++i)
    if (edchg(i)) changed = true;
  if (changed) {
    for (int16_t k = 0; k < pg.views; ++k) {
      const EfField& f = pg.fields[pg.order[k]];
      CoreCidx ix{src, env ? (f.sub >= 0 ? f.sub : kWideSub) : -1};
      switch (f.kind) {
        case EfKind::type:
        case EfKind::curve: e.setbh(f.code, static_cast<int16_t>(edstep(f.view)), &ix); break;
        case EfKind::time: e.setbl(f.code, efsamples(f.view), &ix); break;
        case EfKind::source: e.setbs(f.code, edname(f.view, edSources), &ix); break;
        case EfKind::balance: e.setbd(efcode::kBalanceOut, edval(f.view) * 0.01, &ix); break;
        case EfKind::number: e.setbd(f.code, edval(f.view), &ix); break;
        case EfKind::order: e.setbi(f.code, static_cast<int32_t>(ednum(f.view)), &ix); break;
        case EfKind::join: {
          CoreHndl<CorePvew> v = views_->view(f.view);
          e.setbd(f.code, v.valid() && v->hasvl() ? v->getvl() : -1.0, &ix);
          break;
        }
      }
    }
    CoreCidx ix{src, env ? kWideSub : -1};
    e.setbv(pg.apply, &ix);
    // A minimum above its maximum lifts the maximum; the lifted view
    // reports its change, and so is written, on the next tick.
    if (!env) {
      for (const auto& [lo, hi] : kEvfPairs)
        if (edval(lo) > edval(hi)) edset(hi, edval(lo));
    }
  }
  edexit();
  edindex(src, pg.last);
}
