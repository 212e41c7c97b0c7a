// CoreDsif's master pages and MIDI page: the engine-wide settings of the
// full mode (state 2) and the simple mode (state 19), and the table of the
// eight MIDI controller slots (state 3). Entering a page reads the engine
// and sets its views or fields up without writing anything back: each view's
// initial value is acknowledged, so only a value the user changed is sent.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "engine/panel/CoreDsif.h"
#include "engine/runtime/FileUtil.h"
#include "engine/runtime/PathUtil.h"
#include "engine/runtime/TextUtil.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

namespace bln = prcscode::bln;
namespace i16 = prcscode::i16;
namespace i32 = prcscode::i32;
namespace dbl = prcscode::dbl;

namespace mscode {
constexpr int32_t kVersion = prcscode::txt::kEngineVersion;
constexpr int32_t kSkinPath = prcscode::txt::kSkinPath;  // the current skin file
constexpr int32_t kSave = prcscode::cmd::kSaveConfig;
constexpr int16_t kAll = -1;         // every instance (flags word 0xFFFF)
constexpr int32_t kElementWarn = 42; // 32-bit: nonzero marks the timed engine's option
}  // namespace mscode

// The views of the full page, in order; the simple page has the first three.
enum MsView : int16_t {
  kMsMode,       // full or simple page
  kMsMeters,     // meter type of every instance
  kMsColour,     // font colour
  kMsQuality,    // export quality
  kMsOptTimed,   // timed kernel slot
  kMsLTimed,     // timing length of slot 0, ms
  kMsOptFreqd,   // frequency-domain kernel slot
  kMsLFreqd,     // timing length of slot 1, s
  kMsProgRate,   // program rate, ms
  kMsGuiRate,    // GUI rate, ms
  kMsOffset,     // forced offset, ms
  kMsAhead,      // look-ahead, ms
  kMsKernels,    // kernel count (HDIM)
  kMsRateCnv,    // rate conversion, ms
  kMsScanBoot,   // boot with a library scan
  kMsFastBoot,   // fast boot
  kMsGhost,      // no-drop mode
  kMsDspBuffer,  // DSP buffer length
  kMsLoader,     // loader priority
  kMsSkin,       // skin file (only while the skin is shown)
};

// How a view of the full page writes what the user chose: the option index
// plus one as a 16-bit value, the shown value in microseconds (`thousands`
// factors of 1000 from the shown unit) as a 32-bit or double value, or an
// option other than the first as a bool. Views without a row are written by
// the handler itself.
enum class MsPut : uint8_t { kOption16, kMicros32, kMicrosDbl, kFlag };
constexpr int32_t kMsNoIndex = -2;  // the setting takes no call index
struct MsRow {
  int16_t view;
  MsPut put;
  int32_t code;
  int8_t thousands;
  int32_t index;  // first field of the call index, or kMsNoIndex
};
constexpr MsRow kMsRows[] = {
    {kMsQuality, MsPut::kOption16, i16::kExportQuality, 0, kMsNoIndex},
    {kMsLTimed, MsPut::kMicros32, i32::kTimeFreq, 1, 0},
    {kMsLFreqd, MsPut::kMicros32, i32::kTimeFreq, 2, 1},
    {kMsProgRate, MsPut::kMicros32, i32::kProgramRate, 1, kMsNoIndex},
    {kMsGuiRate, MsPut::kMicros32, i32::kGuiRate, 1, kMsNoIndex},
    {kMsOffset, MsPut::kMicros32, i32::kForceOffset, 1, kMsNoIndex},
    {kMsAhead, MsPut::kMicrosDbl, dbl::kLookahead, 1, kMsNoIndex},
    {kMsKernels, MsPut::kOption16, i16::kHdim, 0, kMsNoIndex},
    {kMsRateCnv, MsPut::kMicros32, i32::kRateConversion, 1, kMsNoIndex},
    {kMsScanBoot, MsPut::kFlag, bln::kScanBoot, 0, kMsNoIndex},
    {kMsFastBoot, MsPut::kFlag, bln::kFastBoot, 0, kMsNoIndex},
    {kMsGhost, MsPut::kFlag, bln::kNoDrop, 0, kMsNoIndex},
};

// msput: writes view row `r`'s setting from the chosen option and value.
void msput(CoreEnln& e, const MsRow& r, int32_t step, double value) {
  CoreCidx ix{r.index, -1};
  CoreCidx* at = r.index == kMsNoIndex ? nullptr : &ix;
  double micros = value;
  for (int8_t k = 0; k < r.thousands; ++k) micros *= 1000.0;
  switch (r.put) {
    case MsPut::kOption16: e.setbh(r.code, static_cast<int16_t>(step + 1), at); break;
    case MsPut::kMicros32: e.setbl(r.code, static_cast<int32_t>(micros), at); break;
    case MsPut::kMicrosDbl: e.setbd(r.code, micros, at); break;
    case MsPut::kFlag: e.setbb(r.code, step != 0, at); break;
  }
}

const MsRow* msrow(int16_t view) {
  for (const MsRow& r : kMsRows)
    if (r.view == view) return &r;
  return nullptr;
}

constexpr int16_t kMsViews = 20;       // views of the full page with the skin selector
constexpr int16_t kMsSimpleViews = 3;  // views of the simple page
constexpr int32_t kMsKernelOpts = 20;  // KERNELS options offered at most
constexpr int32_t kMsSlots = 8;        // MIDI slots of the page
constexpr int32_t kMsControls = 16;    // program controls searched for a slot's name
constexpr int16_t kMsButtonCol = 32;   // column of a slot's button

CoreStrg mshead(const CoreStrg& t, int32_t n) { return t.size() > 0 && n > 0 ? t.mid(1, n) : CoreStrg(""); }

CoreStrg msfmt(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%G", v);
  return CoreStrg(buf);
}

CoreStrg mscolon(const CoreStrg& keyword) { return keyword + CoreStrg(":"); }

// dspindex: the DSPBUFFER option of a buffer length: the power of two at or
// below it, the first option for anything outside 128 to 8192 (and for 0
// or less, whose logarithm is not taken).
int32_t dspindex(int32_t length) {
  if (length <= 0) return 0;
  const auto k = static_cast<int32_t>(std::log(static_cast<double>(length)) / std::log(2.0)) - 7;
  return k >= 0 && k <= 6 ? k : 0;
}

// loaderprio: the batch thread's priority of a LOADER PR level (0 to 4
// map to -2 .. 2).
int32_t loaderprio(int32_t level) { return std::clamp(level, 0, 4) - 2; }

}  // namespace

void CoreDsif::mastpages() {
  page(dsMAST, DsifPage{[](CoreDsif& d) { d.mastentry(true); }, [](CoreDsif& d) { d.masthandler(true); }});
  page(dsMAST2, DsifPage{[](CoreDsif& d) { d.mastentry(false); }, [](CoreDsif& d) { d.masthandler(false); }});
  page(dsMIDI, DsifPage{[](CoreDsif& d) { d.midientry(); }, [](CoreDsif& d) { d.midihandler(); }});
}

void CoreDsif::label(CoreStrg first, CoreStrg rest, int16_t x, int16_t y) {
  if (first.size() == 0) {
    screen_->prtat(rest, x, y, CoreTxta::kBody, 0, false);
    return;
  }
  screen_->prtat(first.mid(1, 1), x, y, CoreTxta::kTitle, 0, false);
  screen_->prtat(CoreStrg(" ") + rest, static_cast<int16_t>(x + first.size()), y, CoreTxta::kBody, 0, false);
}

void CoreDsif::savms() {
  link_->setbv(mscode::kSave, nullptr);
  if (engine_.valid() && engine_->remote()) engine_->setbv(mscode::kSave, nullptr, mscode::kAll);
}

bool CoreDsif::tgbtn(int16_t row, CoreStrg off, CoreStrg on, bool state, int16_t cx, int16_t cy) {
  const CoreStrg& shown = state ? on : off;
  const bool hit = (cx != 0 || cy != 0) && cy == row && cx >= kMsButtonCol && cx <= kMsButtonCol - 1 + shown.size();
  screen_->prtat(shown, kMsButtonCol, row, hit ? CoreTxta::kBody : CoreTxta::kTitle, 0, false);
  return hit;
}

// msview / msrange: view i set up with its place, unit and decimals, then
// given an option list or a range; its initial value is acknowledged.
namespace {
struct MsOpts {
  int32_t n;
  const CoreStrg* texts;
  int32_t index;
};
void msview(CoreVlst& views, int16_t i, int16_t x, int16_t y, int16_t w, const CoreStrg& unit, int16_t dec,
            const MsOpts& o) {
  CoreHndl<CorePvew> v = views.view(i);
  if (!v.valid()) return;
  v->setup(x, y, w, unit, false, dec);
  v->setst(o.n, o.texts, o.n > 0 ? std::clamp(o.index, 0, o.n - 1) : 0);
  v->ackvl();
}
void msrange(CoreVlst& views, int16_t i, int16_t x, int16_t y, int16_t w, const CoreStrg& unit, int16_t dec,
             double lo, double hi, double value) {
  CoreHndl<CorePvew> v = views.view(i);
  if (!v.valid()) return;
  v->setup(x, y, w, unit, false, dec);
  v->setrg(lo, hi, value);
  v->ackvl();
}
}  // namespace

void CoreDsif::mastentry(bool full) {
  CoreEnln& e = *link_;
  const CoreStrg none("");
  screen_->prtat(mscolon(lblVersion), 0, 1, CoreTxta::kBody, 0, false);
  screen_->prtat(e.getbs(mscode::kVersion, nullptr) + CoreStrg(" ") + txtBuildIdentity, 13, 1, CoreTxta::kBody, 0,
                 false);
  std::vector<CoreStrg> fonts;
  if (skin_.valid()) {
    const CoreSkgl& g = skin_->global();
    const int32_t n = std::min<int32_t>(g.fontcount, static_cast<int32_t>(g.fontnames.count()));
    for (int32_t i = 0; i < n; ++i) fonts.push_back(*g.fontnames.at(i));
  }
  const MsOpts mode{2, menuMode, e.getbb(bln::kMode, nullptr) ? 1 : 0};
  const MsOpts meters{9, menuMeters, e.getbh(i16::kMeterType, nullptr)};
  const MsOpts colour{static_cast<int32_t>(fonts.size()), fonts.data(), e.getbh(i16::kFontColour, nullptr)};
  CoreVlst& v = *views_;
  if (!full) {
    label(none, mscolon(lblMode), 0, 3);
    label(none, mscolon(lblMeters), 0, 4);
    label(none, mscolon(lblColour), 0, 5);
    v.build(kMsSimpleViews, false, true, 0);
    msview(v, kMsMode, 13, 3, 16, none, -1, mode);
    msview(v, kMsMeters, 13, 4, 16, none, -1, meters);
    msview(v, kMsColour, 13, 5, 16, none, -1, colour);
    return;
  }
  const bool skin = fromdef_ == 0;
  static const CoreStrg* const left[] = {&lblMode,   &lblColour,  &lblOptTimed,      &lblOptFreqd,  &lblProgRate,
                                         &lblStarOffset, &lblKernels, &lblStarScanBoot, &lblGhostMode, &lblLoaderPr};
  static const CoreStrg* const right[] = {&lblMeters, &lblQuality,  &lblStarLTimed,   &lblStarLFreqd,     &lblStarGuiRate,
                                          &lblStarAhead, &lblRateCnv, &lblStarBoot, &lblStarDspbuffer, &lblStarSkin};
  for (int16_t r = 0; r < 10; ++r) {
    label(none, mscolon(*left[r]), 0, static_cast<int16_t>(r + 3));
    if (r < 9 || skin) label(none, mscolon(*right[r]), 30, static_cast<int16_t>(r + 3));
  }
  v.build(skin ? kMsViews : static_cast<int16_t>(kMsViews - 1), false, true, 0);
  const double k = 0.001;
  msview(v, kMsMode, 13, 3, 16, none, -1, mode);
  msview(v, kMsMeters, 43, 3, 15, none, -1, meters);
  msview(v, kMsColour, 13, 4, 16, none, -1, colour);
  msview(v, kMsQuality, 43, 4, 9, unitTimes, -1, MsOpts{5, menuQuality, e.getbh(i16::kExportQuality, nullptr) - 1});
  msview(v, kMsOptTimed, 13, 5, 16, none, -1, MsOpts{26, menuProcessing, e.getbh(i16::kOtimed, nullptr) - 1});
  CoreCidx t0{0, -1}, t1{1, -1};
  msrange(v, kMsLTimed, 43, 5, 12, unitMs, 1, 6.0, 30.0, static_cast<double>(e.getbl(i32::kTimeFreq, &t0)) * k);
  msview(v, kMsOptFreqd, 13, 6, 16, none, -1, MsOpts{26, menuProcessing, e.getbh(i16::kOfreqd, nullptr) - 1});
  msrange(v, kMsLFreqd, 43, 6, 13, unitS, 3, 0.006, e.getbd(dbl::kDspBufferTime, nullptr) * 0.000001,
          static_cast<double>(e.getbl(i32::kTimeFreq, &t1)) * 0.000001);
  msrange(v, kMsProgRate, 13, 7, 13, unitMs, 1, 1.0, 40.0,
          static_cast<double>(e.getbl(i32::kProgramRate, nullptr)) * k);
  msrange(v, kMsGuiRate, 43, 7, 12, unitMs, 1, 5.0, 150.0, static_cast<double>(e.getbl(i32::kGuiRate, nullptr)) * k);
  msrange(v, kMsOffset, 13, 8, 13, unitMs, 1, 0.5, 2.0, static_cast<double>(e.getbl(i32::kForceOffset, nullptr)) * k);
  msrange(v, kMsAhead, 43, 8, 12, unitMs, 1, 0.0, 6.0, e.getbd(dbl::kLookahead, nullptr) * k);
  const int32_t kernels = std::clamp<int32_t>(kernels_, 0, kMsKernelOpts);
  msview(v, kMsKernels, 13, 9, 16, none, -1, MsOpts{kernels, menuKernels, e.getbh(i16::kHdim, nullptr) - 1});
  msrange(v, kMsRateCnv, 43, 9, 12, unitMs, 2, 0.0, 9000.0,
          static_cast<double>(e.getbl(i32::kRateConversion, nullptr)) * k);
  msview(v, kMsScanBoot, 13, 10, 16, none, -1, MsOpts{2, menuScanBoot, e.getbb(bln::kScanBoot, nullptr) ? 1 : 0});
  msview(v, kMsFastBoot, 43, 10, 15, none, -1, MsOpts{2, menuBoot, e.getbb(bln::kFastBoot, nullptr) ? 1 : 0});
  msview(v, kMsGhost, 13, 11, 16, none, -1, MsOpts{2, menuGhostMode, e.getbb(bln::kNoDrop, nullptr) ? 1 : 0});
  msview(v, kMsDspBuffer, 43, 11, 15, none, -1,
         MsOpts{7, menuDspBuffer, dspindex(e.getbl(i32::kDspBufferChoice, nullptr))});
  msview(v, kMsLoader, 13, 12, 16, none, -1, MsOpts{5, menuLoaderPriority, e.getbh(i16::kLoaderPriority, nullptr)});
  if (!skin) return;
  // The skin files of the current skin's folder, then its sub-folders.
  const CoreStrg path = engine_.valid() ? engine_->getbs(mscode::kSkinPath, nullptr, mscode::kAll) : CoreStrg("");
  // A skin path without a folder lists nothing (not the process's current
  // directory).
  const CoreStrg folder = pathdir(path);
  CoreVect<CoreStrg> names;
  int32_t count = 0;
  if (folder.size() > 0) dirlist(folder, CoreStrg("*.T2S"), names, count, CoreStrg("*"));
  skins_.clear();
  for (int32_t i = 0; i < static_cast<int32_t>(names.count()); ++i) skins_.push_back(*names.at(i));
  const int32_t at = skins_.empty() ? 0
                                    : cmpvl(filename(path, false), static_cast<int32_t>(skins_.size()), skins_.data(),
                                            false, true);
  msview(v, kMsSkin, 43, 12, 15, none, -1,
         MsOpts{static_cast<int32_t>(skins_.size()), skins_.data(), std::max(at, 0)});
}

void CoreDsif::masthandler(bool full) {
  CoreEnln& e = *link_;
  screen_->prtat(padright(CoreStrg("  MasterMode"), kPageCols, ' '), 0, 0, CoreTxta::kTitle, 0, false);
  if (full)
    screen_->prtat(CoreStrg("RTE: ") + mshead(msfmt(e.getbl(i32::kEffectiveRate, nullptr) * 0.001), 5) + unitMs, 16, 0,
                   CoreTxta::kTitle, 0, false);
  screen_->prtat(padleft(CoreStrg(static_cast<int>(e.getbi(prcscode::int_::kRate, nullptr))), 5, ' ') + unitHz, 48, 0,
                 CoreTxta::kTitle, 0, false);
  views_->touch(clickx, clicky, held_);
  views_->updte();
  const int16_t n = full ? static_cast<int16_t>(fromdef_ != 0 ? kMsViews - 1 : kMsViews) : kMsSimpleViews;
  for (int16_t i = 0; i < n; ++i) {
    if (full && i == kMsLTimed) {
      const bool mark = e.getbl(mscode::kElementWarn, nullptr) != 0;
      screen_->prtat(CoreStrg(mark ? "!" : " "), 11, 5, CoreTxta::kBody, mark ? 1 : 0, false);
    }
    CoreHndl<CorePvew> v = views_->view(i);
    if (!v.valid() || !v->chngd()) continue;
    const int32_t step = v->stepi();
    const double value = v->getvl();
    if (const MsRow* r = msrow(i)) {
      msput(e, *r, step, value);
      continue;
    }
    switch (i) {
      case kMsMode:
        if (full && step == 0) {
          e.setbb(bln::kMode, false, nullptr);
          event = CoreStrg("MAS2");
        } else if (!full && step == 1) {
          e.setbb(bln::kMode, true, nullptr);
          event = CoreStrg("MAST");
        }
        break;
      case kMsMeters: engbcast(e, static_cast<int16_t>(step)); break;
      case kMsColour:
        colour_ = static_cast<int16_t>(step);
        e.setbh(i16::kFontColour, static_cast<int16_t>(step), nullptr);
        break;
      case kMsOptTimed:
        if (e.getbh(i16::kOtimed, nullptr) != step + 1) e.setbh(i16::kOtimed, static_cast<int16_t>(step + 1), nullptr);
        break;
      case kMsOptFreqd: {
        e.setbh(i16::kOfreqd, static_cast<int16_t>(step + 1), nullptr);
        CoreCidx ix{step + 1, -1};
        const bool usable = e.getbb(bln::kPlayerUsable, &ix);
        screen_->prtat(CoreStrg(usable ? " " : "!"), 11, 6, CoreTxta::kBody, usable ? 0 : 1, false);
        break;
      }
      case kMsDspBuffer: e.setbl(i32::kDspBufferChoice, int32_t{1} << std::clamp(step + 7, 7, 13), nullptr); break;
      case kMsLoader:
        e.setbh(i16::kLoaderPriority, static_cast<int16_t>(step), nullptr);
        priority_.store(loaderprio(step));
        break;
      case kMsSkin:
        if (engine_.valid()) engine_->setbs(mscode::kSkinPath, v->stptx(step), nullptr, mscode::kAll);
        break;
      default: break;
    }
  }
  if (buttn(50, 1, CoreStrg("  SAVE  "), clickx, clicky)) savms();
  if (!full) return;
  if (buttn(40, 1, CoreStrg("  ABOUT "), clickx, clicky)) event = CoreStrg("ABOUT");
  if (buttn(55, 2, CoreStrg(" T "), clickx, clicky)) event = CoreStrg("TEST");
}

void CoreDsif::midientry() {
  CoreEnln& e = *link_;
  const CoreStrg none("");
  views_->clear();
  label(none, lblCtr, 8, 1);
  label(none, lblCh, 16, 1);
  label(none, lblVal, 24, 1);
  fields_->build(kMsSlots);
  for (int16_t s = 0; s < kMsSlots; ++s) {
    const auto r = static_cast<int16_t>(s + 2);
    const CoreStrg num(static_cast<int>(s + 1));
    label(none, mscolon(num), 0, r);
    e.setbh(prcscode::i16::kMidiSelect, s, nullptr);
    const int32_t ctrl = e.getbi(prcscode::int_::kMidiCtrl, nullptr);
    if (CoreHndl<CoreEfld> f = fields_->field(s); f.valid()) {
      f->place(8, r, 3, true, CoreEfld::kInteger);
      f->setin(ctrl);
    }
    CoreStrg name("(-)");
    for (int32_t t = 0; t < kMsControls; ++t) {
      CoreCidx ix{t, -1};
      if (!e.getbb(prcscode::bln::kPrmShown, &ix)) continue;
      if (e.getbs(prcscode::txt::kPrmKey, &ix) != num) continue;
      name = mshead(e.getbs(prcscode::txt::kPrmName, &ix), 10);
      break;
    }
    screen_->prtat(name, 38, r, CoreTxta::kBody, 0, false);
  }
}

void CoreDsif::midihandler() {
  CoreEnln& e = *link_;
  screen_->prtat(padright(CoreStrg("  MidiMode"), kPageCols, ' '), 0, 0, CoreTxta::kTitle, 0, false);
  screen_->prtat(CoreStrg("BPM: ") + mshead(msfmt(e.getbd(prcscode::dbl::kTempo, nullptr)), 5), 35, 0,
                 CoreTxta::kTitle, 0, false);
  evprm();
  fields_->touch(clickx, clicky, held_);
  fields_->pumpk();
  if (e.getbb(prcscode::bln::kMidiActivity, nullptr))
    screen_->prtat(CoreStrg("IN"), 0, 1, CoreTxta::kTitle, 0, false);
  else
    screen_->prtat(CoreStrg("  "), 0, 1, CoreTxta::kBody, 0, false);
  for (int16_t s = 0; s < kMsSlots; ++s) {
    const auto r = static_cast<int16_t>(s + 2);
    CoreHndl<CoreEfld> f = fields_->field(s);
    if (f.valid()) {
      const int32_t n = f->getin();
      if (f->takvl()) {
        CoreCidx ix{n, -1};
        e.setbh(prcscode::i16::kMidiAssign, s, &ix);
      }
    }
    e.setbh(prcscode::i16::kMidiSelect, s, nullptr);
    const bool mark = e.getbb(prcscode::bln::kMidiLearn, nullptr);
    const int32_t ctrl = e.getbi(prcscode::int_::kMidiCtrl, nullptr);
    const int32_t chan = e.getbi(prcscode::int_::kMidiChan, nullptr);
    const int32_t val = e.getbi(prcscode::int_::kMidiValue, nullptr);
    if (f.valid()) f->setin(ctrl);
    screen_->prtat(padright(CoreStrg(static_cast<int>(chan)), 3, ' '), 16, r, CoreTxta::kBody, 0, false);
    screen_->prtat(padright(CoreStrg(static_cast<int>(val)), 3, ' '), 24, r, CoreTxta::kBody, 0, false);
    if (tgbtn(r, CoreStrg("<"), CoreStrg(" "), mark, clickx, clicky)) {
      CoreCidx ix{-1, -1};
      e.setbh(prcscode::i16::kMidiAssign, s, &ix);
    }
    screen_->prtat(CoreStrg(mark ? "->" : "   "), 4, r, CoreTxta::kBody, 0, false);
  }
  if (buttn(50, 1, CoreStrg("  SAVE  "), clickx, clicky)) savms();
}
