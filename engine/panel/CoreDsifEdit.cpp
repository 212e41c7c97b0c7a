// CoreDsif's edit-page rules, shared by the pages that edit the loaded
// program's modulation side: the title line, the view list's set-up and
// pointer step, option fields over fixed texts or over the display's name
// lists of sources, shapes and operators, the change walk of the write-back,
// the EXIT button and the page-index buttons. Every view a draw part sets up
// is acknowledged at once: entering or redrawing a page writes nothing to
// the engine, and only a view the user changed is written back.
#include <algorithm>
#include <cmath>

#include "engine/panel/CoreDsif.h"
#include "engine/runtime/TextUtil.h"

namespace {

constexpr int16_t kEdExitCol = 50;   // EXIT button column (row 0)
constexpr int16_t kEdPrevCol = 50;   // "<<" column (row 1)
constexpr int16_t kEdNextCol = 55;   // ">>" column (row 1)
constexpr int16_t kEdIndexCol = 53;  // page-index read-out column (row 1)
constexpr int16_t kEdIndexRow = 1;
constexpr double kEdSame = 1e-9;     // relative difference within which a number is unchanged

}  // namespace

void CoreDsif::edtitle(const CoreStrg& title) {
  screen_->prtat(padright(title, kEdTitleWidth, ' '), 0, 0, CoreTxta::kTitle, 0, false);
}

void CoreDsif::edbuild(int16_t n) { views_->build(n, true, true, CoreTxta::kTitle); }

void CoreDsif::edptr() {
  const int16_t before = views_->selected();
  views_->touch(clickx, clicky, held_);
  views_->updte();
  // Selecting a view is no edit: the value it takes from the control it is
  // now linked to (rounded on the way there and back) is acknowledged.
  const int16_t now = views_->selected();
  if (now != before)
    if (CoreHndl<CorePvew> v = views_->view(now); v.valid()) v->ackvl();
}

void CoreDsif::edset(int16_t i, double value) {
  CoreHndl<CorePvew> v = views_->view(i);
  if (!v.valid()) return;
  // A linked view's number comes back from its control rounded: within that
  // rounding it already shows the value, and setting it again would only
  // move it by the rounding step and report that as a change.
  if (std::fabs(value - v->getvl()) <= kEdSame * std::max(1.0, std::fabs(value))) return;
  v->setvl(value);
}

void CoreDsif::edack(int16_t i) {
  CoreHndl<CorePvew> v = views_->view(i);
  if (!v.valid()) return;
  // A linked view takes its control's value first, as the next tick will.
  if (v->linked()) v->refsh();
  v->ackvl();
}

void CoreDsif::edrange(int16_t i, int16_t x, int16_t y, int16_t w, const CoreStrg& unit, double lo, double hi,
                       double value, bool integer, int16_t decimals) {
  CoreHndl<CorePvew> v = views_->view(i);
  if (!v.valid()) return;
  v->setup(x, y, w, unit, integer, decimals);
  v->setrg(lo, hi, value);
  v->ackvl();
}

void CoreDsif::edopts(int16_t i, int16_t x, int16_t y, int16_t w, const CoreStrg& unit, int32_t n,
                      const CoreStrg* texts, int32_t index) {
  CoreHndl<CorePvew> v = views_->view(i);
  if (!v.valid()) return;
  n = texts != nullptr ? std::max(n, 0) : 0;
  v->setup(x, y, w, unit, false, -1);
  v->setst(n, texts, n > 0 ? std::clamp(index, 0, n - 1) : 0);
  v->ackvl();
}

void CoreDsif::edlist(int16_t i, int16_t x, int16_t y, int16_t w, EdList list, const CoreStrg& text) {
  // The engine's text is one of the names; the option shows its display form.
  const std::vector<CoreStrg>& shown = list == edSources ? srcdisplay_ : list == edShapes ? shpnames_ : opshort_;
  const std::vector<CoreStrg>& names = list == edSources ? srcnames_ : list == edShapes ? shpnames_ : opnames_;
  int32_t n = static_cast<int32_t>(std::min(shown.size(), names.size()));
  if (list == edOps) n = std::min(n, opcount_);
  edopts(i, x, y, w, CoreStrg(""), n, shown.data(), edfind(text, n, names.data()));
}

void CoreDsif::eddual(int16_t i, int16_t x, int16_t y, int16_t w, bool constant, double value, const CoreStrg& text) {
  CoreHndl<CorePvew> v = views_->view(i);
  if (!v.valid()) return;
  const auto n = static_cast<int32_t>(std::min(srcdisplay_.size(), srcnames_.size()));
  v->setup(x, y, w, CoreStrg(""), false, -1);
  v->setsr(n, srcdisplay_.data(), -1.0, 1.0, !constant, edfind(text, n, srcnames_.data()), value);
  v->ackvl();
}

void CoreDsif::edlabels(std::initializer_list<EdLabel> labels) {
  for (const EdLabel& l : labels) label(CoreStrg(""), *l.text, l.x, l.y);
}

void CoreDsif::edengine(int16_t i, int16_t x, int16_t y, const CoreCidx& at, int32_t isconst, int32_t constant,
                        int32_t source) {
  CoreEnln& e = *link_;
  // Each read gets a fresh copy of the index (a call may change it).
  CoreCidx ix = at;
  const bool fixed = e.getbb(isconst, &ix);
  ix = at;
  if (fixed)
    eddual(i, x, y, 7, true, e.getbd(constant, &ix), CoreStrg(""));
  else
    eddual(i, x, y, 7, false, -1.0, e.getbs(source, &ix));
}

CoreStrg CoreDsif::edname(int16_t i, EdList list) {
  const std::vector<CoreStrg>& names = list == edSources ? srcnames_ : list == edShapes ? shpnames_ : opnames_;
  if (!views_->view(i).valid()) return CoreStrg("");
  const int32_t s = edstep(i);
  if (s < 0 || static_cast<std::size_t>(s) >= names.size()) return CoreStrg("");
  return names[static_cast<std::size_t>(s)];
}

CoreStrg CoreDsif::edoperand(int16_t i) {
  CoreHndl<CorePvew> v = views_->view(i);
  if (!v.valid()) return CoreStrg("");
  if (v->hasvl()) return CoreStrg(v->getvl());
  return edname(i, edSources);
}

CoreStrg CoreDsif::edtext(int16_t i) {
  CoreHndl<CorePvew> v = views_->view(i);
  return v.valid() ? v->stptx(v->stepi()) : CoreStrg("");
}

double CoreDsif::ednum(int16_t i) { return edtext(i).todbl(); }

double CoreDsif::edval(int16_t i) {
  CoreHndl<CorePvew> v = views_->view(i);
  return v.valid() ? v->getvl() : 0.0;
}

int32_t CoreDsif::edstep(int16_t i) {
  CoreHndl<CorePvew> v = views_->view(i);
  return v.valid() ? v->stepi() : 0;
}

int32_t CoreDsif::edfind(const CoreStrg& text, int32_t n, const CoreStrg* list) {
  return std::max(cmpvl(text, n, list, false, false), 0);
}

int32_t CoreDsif::ednear(double v, int32_t n, const CoreStrg* list) {
  return std::max(cmpvl(CoreStrg(v), n, list, true, false), 0);
}

bool CoreDsif::edchg(int16_t i) {
  CoreHndl<CorePvew> v = views_->view(i);
  return v.valid() && v->chngd();
}

bool CoreDsif::edgrp(std::initializer_list<int16_t> views, bool every) {
  bool any = false;
  for (int16_t i : views) {
    if (edchg(i)) any = true;
    if (any && !every) break;
  }
  return any;
}

bool CoreDsif::edexit() {
  if (!buttn(kEdExitCol, 0, CoreStrg("  EXIT  "), clickx, clicky)) return false;
  event = CoreStrg("PROG");
  return true;
}

bool CoreDsif::edindex(int16_t& index, int16_t max) {
  const int16_t before = index;
  if (buttn(kEdPrevCol, kEdIndexRow, CoreStrg("<<"), clickx, clicky) && index > 0) --index;
  if (buttn(kEdNextCol, kEdIndexRow, CoreStrg(">>"), clickx, clicky) && index < max) ++index;
  if (index != before) redraw = true;
  screen_->prtat(padright(CoreStrg(static_cast<int>(index + 1)), 2, ' '), kEdIndexCol, kEdIndexRow, CoreTxta::kBody,
                 0, false);
  return index != before;
}
