/*
 * Draws the pages' text controls, passes actions and program choices on to the engine link, and
 * turns the screen's glyph cells into numbers for the editor. Controls are drawn and hit-tested in
 * the same call, so a page must call them on each tick with the current click. For the grid,
 * mkgrd() fixes the layout and allocates, and mtrdt() then refills the values in place; it relies
 * on that layout and must come second.
 */
#include "engine/panel/DsifBase.h"

#include "engine/modulation/DragStep.h"
#include "engine/panel/PanelPtr.h"

CoreHndl<CoreEnln> DsifBase::mklink(CoreHndl<CoreEngn> engine, bool edit) {
  CoreHndl<CoreEnln> link(new CoreEnln(std::move(engine), edit));
  // The engine's own setting is read first and combined with `edit`, so `edit` can switch
  // selection on but never off.
  const bool b = link->getbb(CoreEnln::kSelectable, nullptr);
  link->setbb(CoreEnln::kSelectable, b || edit, nullptr);
  return link;
}

bool DsifBase::buttn(int16_t col, int16_t row, const CoreStrg& label, int16_t cx, int16_t cy) {
  // A label of 4 characters at column 10 is hit in columns 10 to 13.
  const bool hit = cx >= col && cx < col + label.size() && cy == row;
  screen_->prtat(label, col, row, hit ? CoreTxta::kBody : CoreTxta::kTitle, 0, false);
  return hit;
}

bool DsifBase::toggl(int16_t col, int16_t row, const CoreStrg& off, const CoreStrg& on, bool ison, int16_t cx,
                     int16_t cy) {
  const CoreStrg& shown = ison ? on : off;
  // The two extra columns are the mark and the trailing blank, and the width follows the label now
  // shown: "On" at column 5 is hit from 5 to 8.
  const bool hit = cx >= col && cx < col + shown.size() + 2 && cy == row;
  const int16_t area = hit ? CoreTxta::kBody : CoreTxta::kTitle;
  static const CoreStrg space(" ");  // read only, shared by every display
  static const CoreStrg dot(".");
  screen_->prtat(shown + space, static_cast<int16_t>(col + 1), row, area, 0, false);
  screen_->prtat(ison ? dot : space, col, row, area, ison ? 1 : 0, false);
  return hit;
}

void DsifBase::actat(const CoreStrg& name, const CoreStrg& value, CoreCidx* ix) {
  link_->setbs(kActName, name, ix);
  link_->setbs(kActValue, value, ix);
}

void DsifBase::setpg(int32_t n, bool list, bool selected) {
  // Program 1234 becomes bank 12, number 34.
  bank_ = n / 100;
  number_ = n % 100;
  if (list) list_ = n;
  if (selected) selected_ = n;
}

double DsifBase::dragv(double v, int32_t& lastx, int32_t& lasty) {
  int32_t x = 0, y = 0;
  // A failed read leaves lastx and lasty alone, so the next drag is measured from the last
  // position that was read.
  if (!ptrread(effect_, x, y)) return v;
  double lx = lastx, ly = lasty;
  const double r = dragstep(v, lx, ly, x, y);
  lastx = x;
  lasty = y;
  return r;
}

void DsifBase::evprm() {
  CoreEngn* e = link_->engine();
  if (e != nullptr) e->setbv(kEvalPrm, nullptr, link_->sel());
}

void DsifBase::mkgrd(CoreDgrd& grid) const {
  const CoreScrn& s = *screen_;
  grid.areas = CoreDgrd::kAreas;
  grid.slots = 0;
  for (int16_t a = 0; a < CoreDgrd::kAreas; ++a) {
    const CoreTxta& t = s.txta(a);
    // The two parts are divided separately and each rounds down: 50 and 100 with a height of 30
    // give 1 + 3 = 4 rows, not 5.
    grid.rows[static_cast<std::size_t>(a)] = s.lower() / t.h() + s.rows() / t.h();
    grid.cols[static_cast<std::size_t>(a)] = s.cols() / t.w();
    grid.slots += grid.rows[static_cast<std::size_t>(a)] * grid.cols[static_cast<std::size_t>(a)];
  }
  grid.values.assign(static_cast<std::size_t>(grid.slots), 0.0);
  int32_t next = 0;
  for (std::size_t a = 0; a < CoreDgrd::kAreas; ++a) {
    grid.first[a].assign(static_cast<std::size_t>(grid.rows[a]), 0);
    for (int32_t r = 0; r < grid.rows[a]; ++r) {
      grid.first[a][static_cast<std::size_t>(r)] = next;
      next += grid.cols[a];
    }
  }
}

void DsifBase::mtrdt(CoreDgrd& grid) const {
  const CoreScrn& s = *screen_;
  const CoreBlnk* blink = s.blink().get();
  // Sampled once, so all blinking cells of one export share the same phase. Without a blink clock
  // they stay visible.
  const bool lit = blink == nullptr || blink->shown(blink->now());
  const int32_t areas = grid.areas < CoreDgrd::kAreas ? grid.areas : CoreDgrd::kAreas;
  double* out = grid.values.data();
  const auto room = static_cast<int64_t>(grid.values.size());
  for (int32_t a = 0; a < areas; ++a) {
    const auto ai = static_cast<std::size_t>(a);
    const CoreTxta& t = s.txta(static_cast<int16_t>(a));
    const double step = t.step();
    const int32_t cols = grid.cols[ai];
    const auto rows = static_cast<int32_t>(
        grid.rows[ai] < static_cast<int32_t>(grid.first[ai].size()) ? grid.rows[ai] : grid.first[ai].size());
    for (int32_t r = 0; r < rows; ++r) {
      const int32_t base = grid.first[ai][static_cast<std::size_t>(r)];
      if (base < 0 || int64_t{base} + cols > room) continue;  // a grid of another screen
      const int y = r * t.h();
      for (int32_t c = 0; c < cols; ++c) {
        const uint32_t w = s.word(c * t.w(), y);
        double v = -1.0;
        // The low byte of a cell word is its area, the next byte its character, and the rest marks
        // blinking: 0x14102 is a blinking 'A' of area 2.
        if (w != CoreScrn::kNone && static_cast<int32_t>(w & 0xFF) == a) {
          uint8_t ch = static_cast<uint8_t>(w >> 8);
          if ((w >> 16) != 0 && !lit) ch = ' ';
          // With step 0.01, glyph 5 gives 0.055, midway between 0.05 and 0.06.
          v = t.glyph(ch) * step + step * 0.5;
        }
        out[base + c] = v;
      }
    }
  }
}
