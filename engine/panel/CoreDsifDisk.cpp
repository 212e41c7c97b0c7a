// CoreDsif's disk and kernel pages. The disk page (state 4) shows the
// engine's resources and picks a library file and a bank range to load,
// clear or save through a batch action; on a tick given the context flag
// it shows the resources only. The kernel page (state 5) sets
// how many harmonic kernels the program uses, the lengths and fades of the
// clean, even and odd kernel groups and their side, and posts the mode
// changes that need a reload. Entering either page writes nothing to the
// engine: each view's starting value is acknowledged, so only a view the
// user moved is written back.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/PrcsCodes.h"
#include "engine/panel/CoreDsif.h"
#include "engine/runtime/TextUtil.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

namespace dkcode {
constexpr int32_t kNewAction = 225;     // command: prepare a new action
constexpr int32_t kLocalMem = 85;       // text: local memory
constexpr int32_t kSharedMem = 257;     // text: shared memory
constexpr int32_t kBridge = 40;         // text: kernel bridge ("N/A" without one)
constexpr int32_t kLibFolder = 15;      // text: folder of the library files
constexpr int32_t kLibCurrent = 18;     // text: file name of the current library
constexpr int32_t kBuffersZero = 296;   // bool: the buffers row shows " (0)"
constexpr int32_t kDirFolder = 237;     // text: folder of a listing
constexpr int32_t kDirPattern = 238;    // text: file pattern of a listing
constexpr int32_t kDirList = 239;       // command: list; int: entry count; text {i}: entry i
}  // namespace dkcode

constexpr int32_t kDkDirMax = 4096;       // listing entries taken from the engine
constexpr int32_t kDkBankCurrent = 9;     // bank range of the current library
constexpr int16_t kDkValueCol = 17;       // column of the disk page's values
constexpr int16_t kDkGroups = 3;          // kernel groups: clean, even, odd
constexpr int32_t kDkKernelOpts = 21;     // KERNELS options
constexpr int32_t kDkFadeSub = 1;         // sub-index of the fade settings

CoreStrg dknum(int32_t v) { return CoreStrg(static_cast<int>(v)); }

CoreStrg dkhead(const CoreStrg& t, int32_t n) { return t.size() > 0 && n > 0 ? t.mid(1, n) : CoreStrg(""); }

}  // namespace

void CoreDsif::dirls(CoreStrg folder, CoreStrg pattern, std::vector<CoreStrg>& list, int32_t& count) {
  CoreEnln& e = *link_;
  e.setbs(dkcode::kDirFolder, folder, nullptr);
  e.setbs(dkcode::kDirPattern, pattern, nullptr);
  e.setbv(dkcode::kDirList, nullptr);
  // The engine may be a peer: its count is bounded before anything is sized.
  count = std::clamp(e.getbi(dkcode::kDirList, nullptr), 0, kDkDirMax);
  list.assign(static_cast<std::size_t>(count), CoreStrg(""));
  for (int32_t i = 0; i < count; ++i) {
    CoreCidx ix{i, -1};
    list[static_cast<std::size_t>(i)] = e.getbs(dkcode::kDirList, &ix);
  }
}

void CoreDsif::diskpages() {
  page(dsDISK, DsifPage{[](CoreDsif& d) { d.diskentry(); }, [](CoreDsif& d) { d.diskhandler(); }});
  page(dsKERN, DsifPage{[](CoreDsif& d) { d.kernentry(); }, [](CoreDsif& d) { d.kernhandler(); }});
}

// ---------------------------------------------------------------- disk page

void CoreDsif::diskentry() {
  CoreEnln& e = *link_;
  CoreScrn& s = *screen_;
  const auto row = [&](const CoreStrg& caption, const CoreStrg& value, int16_t y) {
    s.prtat(caption, 0, y, CoreTxta::kBody, 0, false);
    s.prtat(value, kDkValueCol, y, CoreTxta::kBody, 0, false);
  };
  row(lblLatency, dknum(e.getbl(prcscode::i32::kDelayCompensation, nullptr)), 6);
  row(lblLocalMem, e.getbs(dkcode::kLocalMem, nullptr), 7);
  row(lblSharedMem, e.getbs(dkcode::kSharedMem, nullptr), 8);
  row(lblBuffers, CoreStrg(""), 9);
  row(lblDiskVersion, txtProductName + CoreStrg(" ") + txtEngineVersion, 10);
  row(lblBridge, e.getbs(dkcode::kBridge, nullptr), 11);
  const CoreStrg addr = engaddr(e);
  row(lblServer, addr == CoreStrg("0") ? txtNotAvailable : addr, 12);

  views_->build(2, true, true, CoreTxta::kTitle);
  CoreHndl<CorePvew> lib = views_->view(0);
  lib->setup(kDkValueCol, 3, 16, CoreStrg(""), false, -1);
  files_.clear();
  filecount_ = 0;
  // A tick given the context flag runs no page handler: the page offers
  // nothing to select or press.
  if (tickflag_ != 0) return;
  s.prtat(lblSelectLibrary, 0, 3, CoreTxta::kBody, 0, false);
  s.prtat(lblSelectBank, 0, 4, CoreTxta::kBody, 0, false);
  dirls(e.getbs(dkcode::kLibFolder, nullptr), CoreStrg("*") + CoreStrg(".XML"), files_, filecount_);
  lib->setst(filecount_, files_.data(), 0);
  lib->ackvl();
  CoreHndl<CorePvew> bank = views_->view(1);
  bank->setup(kDkValueCol, 4, 9, CoreStrg(""), false, -1);
  bank->setst(static_cast<int32_t>(std::size(menuBankRange)), menuBankRange, 0);
  bank->ackvl();
}

void CoreDsif::diskhandler() {
  CoreEnln& e = *link_;
  CoreScrn& s = *screen_;
  s.prtat(padright(CoreStrg("  DiskMode"), kPageCols, ' '), 0, 0, CoreTxta::kTitle, 0, false);
  s.prtat(CoreStrg("MEM: ") + dkhead(e.getbs(prcscode::txt::kMemoryText, nullptr), 8), 44, 0, CoreTxta::kTitle, 0,
          false);
  views_->touch(clickx, clicky, held_);
  views_->updte();
  CoreHndl<CorePvew> vlib = views_->view(0);
  CoreHndl<CorePvew> vbank = views_->view(1);
  if (!vlib.valid() || !vbank.valid()) return;
  const int32_t n = filecount_;
  const int32_t lib = std::clamp(vlib->stepi(), 0, std::max(n - 1, 0));
  const int32_t k = std::clamp(vbank->stepi(), 0, kDkBankCurrent);
  const CoreStrg current = e.getbs(dkcode::kLibCurrent, nullptr).upper();
  // An empty folder has no entry to compare: neither selector moves.
  const bool have = n > 0;
  const bool iscur = have && files_[static_cast<std::size_t>(lib)].upper() == current;
  if (vbank->chngd()) {
    if (have && k == kDkBankCurrent)
      vlib->setix(cmpvl(current, n, files_.data(), false, false));
    else if (iscur)
      vlib->setix((lib + 1) % n);
  } else if (vlib->chngd()) {
    if (iscur)
      vbank->setix(kDkBankCurrent);
    else if (have && k == kDkBankCurrent)
      vbank->setix(0);
  }
  const int32_t banknum = k < kDkBankCurrent ? k + 1 : 0;
  const CoreStrg banktext = k < kDkBankCurrent ? dknum(banknum) : CoreStrg("+0");
  const CoreStrg library = have ? files_[static_cast<std::size_t>(lib)] : CoreStrg("");
  const auto post = [&](const char* next) {
    actat(CoreStrg("ACTION"), CoreStrg("DISK"), nullptr);
    actat(CoreStrg("NEXTSTEP"), CoreStrg(next), nullptr);
    event = CoreStrg("BTCH");
    rebuild_ = 1;
  };
  if (buttn(50, 1, CoreStrg("  LOAD  "), clickx, clicky) && banknum != 0 && have) {
    e.setbv(dkcode::kNewAction, nullptr);
    actat(CoreStrg("LIBRARY"), library, nullptr);
    actat(CoreStrg("BANK"), banktext, nullptr);
    actat(CoreStrg("BANKCLEARED"), CoreStrg("BANK CLEARED"), nullptr);
    actat(CoreStrg("LOADED"), CoreStrg("LOADED:"), nullptr);
    post("READSETUP");
  }
  if (buttn(50, 2, CoreStrg("  CLEAR "), clickx, clicky) && banknum != 0) {
    e.setbv(dkcode::kNewAction, nullptr);
    actat(CoreStrg("BANK"), banktext, nullptr);
    actat(CoreStrg("BANKCLEARED"), CoreStrg("BANK CLEARED"), nullptr);
    actat(CoreStrg("LOADED"), CoreStrg("LOADED:"), nullptr);
    post("CLEARBANK");
  }
  if (buttn(50, 3, CoreStrg("  SAVE  "), clickx, clicky) && have) {
    e.setbv(dkcode::kNewAction, nullptr);
    actat(CoreStrg("LIBRARY"), library, nullptr);
    actat(CoreStrg("BANK"), banktext, nullptr);
    actat(CoreStrg("BANKSAVED"), CoreStrg("BANK SAVED:"), nullptr);
    actat(CoreStrg("BANKSTRING"), menuBankRange[k], nullptr);
    post("SAVEBANK");
  }
  if (!(e.getbs(dkcode::kBridge, nullptr) == txtNotAvailable)) {
    CoreCidx ix{1, -1};
    s.prtat(padleft(dknum(e.getbi(prcscode::int_::kMeasure, &ix)), 3, ' ') + CoreStrg(" %"), 52, 11, CoreTxta::kBody,
            0, false);
  }
  CoreStrg buffers = dknum(e.getbi(prcscode::int_::kHostBuffer, nullptr)) + CoreStrg("/") +
                     dknum(e.getbi(prcscode::int_::kBaseBlock, nullptr));
  if (e.getbb(dkcode::kBuffersZero, nullptr)) buffers = buffers + CoreStrg(" (0)");
  s.prtat(padright(buffers, 40, ' '), kDkValueCol, 9, CoreTxta::kBody, 0, false);
}

// -------------------------------------------------------------- kernel page

void CoreDsif::kernentry() {
  CoreEnln& e = *link_;
  CoreScrn& s = *screen_;
  // No user parameter is selected once this page was shown.
  prmrow_ = -1;
  const CoreStrg colon(":");
  s.prtat(lblKernels + colon, 0, 1, CoreTxta::kBody, 0, false);
  s.prtat(lblClean + colon, 0, 5, CoreTxta::kBody, 0, false);
  s.prtat(lblEven + colon, 0, 6, CoreTxta::kBody, 0, false);
  s.prtat(lblOdd + colon, 0, 7, CoreTxta::kBody, 0, false);
  s.prtat(lblTimed, 13, 4, CoreTxta::kBody, 0, false);
  s.prtat(lblFreqd, 31, 4, CoreTxta::kBody, 0, false);
  s.prtat(lblFade, 42, 4, CoreTxta::kBody, 0, false);

  views_->build(10, true, true, CoreTxta::kTitle);
  CoreHndl<CorePvew> kern = views_->view(0);
  kern->setup(13, 1, 8, CoreStrg(""), false, -1);
  // The master page's KERNELS setting caps the options offered here.
  const int32_t opts = std::clamp<int32_t>(e.getbh(prcscode::i16::kHdim, nullptr), 0, kDkKernelOpts - 1) + 1;
  kern->setst(opts, menuKernelSelect, e.getbh(prcscode::i16::kProgramHdim, nullptr));
  kern->ackvl();
  for (int16_t g = 0; g < kDkGroups; ++g) {
    const auto r = static_cast<int16_t>(g + 5);
    const auto range = [&](int16_t v, int16_t x, int16_t w, int32_t most, int32_t code, int32_t sub) {
      CoreHndl<CorePvew> view = views_->view(v);
      view->setup(x, r, w, unitMs, false, 1);
      CoreCidx ix{g, sub};
      const double hi = e.getbd(most, &ix) * 0.001;
      view->setrg(0.0, hi, e.getbd(code, &ix) * 0.001);
      view->ackvl();
    };
    range(static_cast<int16_t>(g + 1), 13, 5, prcscode::dbl::kElemMost, prcscode::dbl::kElemLength, 0);
    range(static_cast<int16_t>(g + 4), 31, 6, prcscode::dbl::kElemMost, prcscode::dbl::kElemLength, 1);
    range(static_cast<int16_t>(g + 7), 42, 6, prcscode::dbl::kElemFadeRoom, prcscode::dbl::kElemFade, kDkFadeSub);
  }
}

void CoreDsif::kernhandler() {
  CoreEnln& e = *link_;
  CoreScrn& s = *screen_;
  s.prtat(padright(CoreStrg("  KernelMode"), kPageCols, ' '), 0, 0, CoreTxta::kTitle, 0, false);
  char rate[64];
  std::snprintf(rate, sizeof rate, "%G", e.getbl(prcscode::i32::kEffectiveRate, nullptr) * 0.001);
  s.prtat(CoreStrg("RTE: ") + dkhead(CoreStrg(rate), 5) + CoreStrg(" ms"), 16, 0, CoreTxta::kTitle, 0, false);
  {
    CoreCidx ix{0, -1};
    s.prtat(CoreStrg("PRF:") + padleft(dknum(e.getbi(prcscode::int_::kMeasure, &ix)), 3, ' ') + CoreStrg(" %"), 48, 0,
            CoreTxta::kTitle, 0, false);
  }
  views_->touch(clickx, clicky, held_);
  views_->updte();
  if (CoreHndl<CorePvew> v = views_->view(0); v.valid() && v->chngd())
    e.setbh(prcscode::i16::kProgramHdim, static_cast<int16_t>(v->stepi()), nullptr);

  const CoreStrg blank3("   ");
  // side: the group's mark at column 8 (TIMED) or 26 (FREQD) and the
  // button that moves kernels first..below `last` (step 2) to the other side.
  const auto side = [&](int16_t g, const CoreStrg& mark, int32_t first, int32_t last) {
    const auto r = static_cast<int16_t>(g + 5);
    CoreCidx gx{g, 0};
    const bool timed = e.getbb(prcscode::bln::kUnitState, &gx);
    if (buttn(23, r, CoreStrg(timed ? ">" : "<"), clickx, clicky)) {
      for (int32_t k = first; k < last; k += 2) {
        CoreCidx kx{k, 0};
        e.setbb(prcscode::bln::kElementSwitch, timed, &kx);
      }
      e.setbh(prcscode::i16::kOtimed, -1, nullptr);
    }
    s.prtat(timed ? mark : blank3, 8, r, CoreTxta::kBody, 0, false);
    s.prtat(timed ? blank3 : mark, 26, r, CoreTxta::kBody, 0, false);
  };
  if (e.getbb(prcscode::bln::kForceHybrid, nullptr)) {
    s.prtat(CoreStrg("(1)"), 8, 5, CoreTxta::kBody, 0, false);
    s.prtat(CoreStrg("(1)"), 26, 5, CoreTxta::kBody, 0, false);
  } else {
    const bool first = (static_cast<uint16_t>(e.getbh(prcscode::i16::kSelectedElement, nullptr)) & 0x8000u) != 0;
    side(0, CoreStrg(first ? "(1)" : "(2)"), 0, 1);
  }
  const int32_t K = e.getbh(prcscode::i16::kElementsInUse, nullptr);
  for (int16_t g = 1; g < kDkGroups; ++g) {
    const auto r = static_cast<int16_t>(g + 5);
    if (g < K) {
      const int32_t n = g == 1 ? K / 2 : (K + 1) / 2 - 1;
      side(g, CoreStrg("(") + dknum(n) + CoreStrg(")"), g, K);
    } else {
      s.prtat(blank3, 8, r, CoreTxta::kBody, 0, false);
      s.prtat(blank3, 26, r, CoreTxta::kBody, 0, false);
      s.prtat(CoreStrg(" "), 23, r, CoreTxta::kBody, 0, false);
    }
  }
  for (int16_t g = 0; g < kDkGroups; ++g) {
    const int32_t L = g == 0 ? 1 : K;
    if (g >= L) continue;
    const auto write = [&](int16_t v, int32_t code, int32_t sub) {
      CoreHndl<CorePvew> view = views_->view(v);
      if (!view.valid() || !view->chngd()) return;
      const double value = view->getvl() * 1000.0;
      for (int32_t k = g; k < L; k += 2) {
        CoreCidx kx{k, sub};
        e.setbd(code, value, &kx);
      }
    };
    write(static_cast<int16_t>(g + 1), prcscode::dbl::kElemLength, 0);
    write(static_cast<int16_t>(g + 4), prcscode::dbl::kElemLength, 1);
    write(static_cast<int16_t>(g + 7), prcscode::dbl::kElemFade, kDkFadeSub);
  }

  const int32_t p = bank_ * 100 + number_;
  const bool normal = e.getbb(prcscode::bln::kForceOt2, nullptr);
  if (toggl(50, 1, CoreStrg("ECONO "), CoreStrg("NORMAL"), normal, clickx, clicky)) {
    e.setbb(prcscode::bln::kForceOt2, !normal, nullptr);
    e.setbh(prcscode::i16::kOtimed, -1, nullptr);
  }
  const bool hybrid = e.getbb(prcscode::bln::kForceHybrid, nullptr);
  // reload: posts a mode change the program is reloaded for; `force`
  // names the mode's setting, which turns on when it was off.
  const auto reload = [&](const char* key, const char* text, const char* force, bool was, const char* step) {
    e.setbv(dkcode::kNewAction, nullptr);
    actat(CoreStrg(key), CoreStrg(text), nullptr);
    actat(CoreStrg("LOADED"), CoreStrg("LOADED:"), nullptr);
    actat(CoreStrg("LOADING"), CoreStrg("LOADING:"), nullptr);
    actat(CoreStrg("NEWPROGRAM"), dknum(p), nullptr);
    actat(CoreStrg(force), CoreStrg(was ? "0" : "1"), nullptr);
    actat(CoreStrg("ACTION"), CoreStrg("KERN"), nullptr);
    actat(CoreStrg("NEXTSTEP"), CoreStrg(step), nullptr);
    event = CoreStrg("BTCH");
  };
  if (toggl(50, 2, CoreStrg("SPLITH"), CoreStrg("CLASSC"), hybrid, clickx, clicky))
    reload("HYBRID", "HYBRID LOADING...", "BVFORCEHYBRID", hybrid, "CHANGEHYBRID");
  if (e.getbb(prcscode::bln::kWorkerMode, nullptr)) s.prtat(CoreStrg("T"), 45, 0, CoreTxta::kTitle, 1, false);

  progline(p);

  const bool stereo = e.getbb(prcscode::bln::kForceMono, nullptr);
  if (toggl(40, 1, CoreStrg("MONO-L"), CoreStrg("STEREO"), stereo, clickx, clicky))
    reload("MONO", "MONO LOADING...", "BVFORCEMONO", stereo, "CHANGEMONO");
  if (buttn(40, 2, CoreStrg(" SAVE   "), clickx, clicky)) {
    e.setbv(dkcode::kNewAction, nullptr);
    actat(CoreStrg("SAVING"), CoreStrg("SAVING..."), nullptr);
    actat(CoreStrg("ACTION"), CoreStrg("KERN"), nullptr);
    actat(CoreStrg("NEXTSTEP"), CoreStrg("SAVEPROGRAM"), nullptr);
    event = CoreStrg("BTCH");
  }
}
