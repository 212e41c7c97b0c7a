/*
 * Builds and drives the cell views of a text display panel, with one set of cells per skin font.
 * dspnl works out geometry, cell counts and glyph strips and leaves every cell pointer null; dsgrd
 * then creates the views for all fonts inside a container. showf reads the current grid values and
 * makes one font's cells match them, hiding the font shown before. The shown flags record which
 * cells have been shown, so showc and hidec are called only on a change. dropc undoes dsgrd, and
 * the panel can then be opened again.
 */
#include "engine/editor/CoreDisp.h"

#include <algorithm>

#include "engine/editor/edplace.h"
#include "engine/panel/DsifBase.h"
#include "engine/plugin/CorePmsg.h"
#include "engine/skin/CoreSkin.h"

namespace {

// Area table columns.
constexpr int kAddCols = 0, kMainCols = 1, kAddRows = 2, kMainRows = 3;

// glyphpx: a skin glyph size, or the default when below 1.
int32_t glyphpx(int32_t skin, int32_t dflt) { return skin >= 1 ? skin : dflt; }

}  // namespace

// The views are released here in the body, while the pool handle and the other members still
// exist.
CoreDisp::~CoreDisp() {
  dropc();
  grid.clear();
}

// Hides only cells whose flag is set and clears the flag, so a repeated call does nothing. A font
// number out of range is ignored.
void CoreDisp::hidef(int16_t n) {
  if (n < 0 || n >= static_cast<int32_t>(glyphs.size())) return;
  const auto f = static_cast<std::size_t>(n);
  auto hide = [](std::vector<uint8_t>& flags, std::vector<CoreFont*>& cells) {
    for (std::size_t i = 0; i < flags.size() && i < cells.size(); ++i) {
      if (!flags[i]) continue;
      if (cells[i] != nullptr) cells[i]->hidec();
      flags[i] = 0;
    }
  };
  for (CoreDgls& s : glyphs[f]) hide(s.shown, s.cells);
  if (f < edges.size()) hide(edges[f].shown, edges[f].cells);
}

// Hiding comes first because hidef needs the cell pointers. Each pointer is nulled after its
// reference is released, so a second call, as from the destructor after a close, releases nothing
// twice.
void CoreDisp::dropc() {
  for (int32_t f = 0; f < static_cast<int32_t>(glyphs.size()); ++f) hidef(static_cast<int16_t>(f));
  auto drop = [](std::vector<CoreFont*>& cells) {
    for (CoreFont*& c : cells) {
      if (c != nullptr) c->release();
      c = nullptr;
    }
  };
  for (auto& set : glyphs)
    for (CoreDgls& s : set) drop(s.cells);
  for (CoreDmrg& m : edges) drop(m.cells);
  // With -1 here the next showf has no earlier font to hide.
  shown = -1;
  container.reset();
}

// Brings font n up to date with the grid. A number out of range selects font 0, and repeating the
// current number only refreshes its cells.
void CoreDisp::showf(int16_t n) {
  const auto count = static_cast<int32_t>(glyphs.size());
  if (count <= 0) return;
  if (n < 0 || n >= count) n = 0;
  if (n != shown && shown >= 0) hidef(shown);
  shown = n;
  // The values of every grid cell, sized by the panel's own grid (without
  // an effect the table keeps what it held).
  if (plugin != nullptr && grid.slots > 0 && grid.values.size() >= static_cast<std::size_t>(grid.slots))
    CorePmsg::get(plugin, CorePmsg::kMeters, grid.values.data(), grid.slots * static_cast<int32_t>(sizeof(double)));
  const auto f = static_cast<std::size_t>(n);
  for (int32_t k = 0; k < kKinds; ++k) {
    CoreDgls& s = glyphs[f][static_cast<std::size_t>(k)];
    const auto& a = areas[static_cast<std::size_t>(k)];
    // Kinds beyond the grid's areas read every cell as empty, so any of their cells still showing
    // get hidden.
    const bool gridded = k < grid.areas;
    const auto ak = static_cast<std::size_t>(k);
    // i counts cells across rows, main rows first and additional rows after them, the order in
    // which dsgrd fills the array. With 2 main rows of 16 and one additional row of 4, the
    // additional cells are 32 to 35.
    int32_t i = 0;
    const int32_t rows = a[kMainRows] + a[kAddRows];
    for (int32_t m = 0; m < rows; ++m) {
      const int32_t cols = m < a[kMainRows] ? a[kMainCols] : a[kAddCols];
      // A row or column the grid does not have reads as an empty cell.
      const bool rowok = gridded && m < static_cast<int32_t>(grid.first[ak].size());
      for (int32_t c = 0; c < cols && i < s.total; ++c, ++i) {
        // A negative value marks an empty cell; zero is already a glyph to show.
        double v = -1.0;
        if (rowok && c < grid.cols[ak]) {
          // first holds the index of a row's first value. The sum is made in 64 bits so it cannot
          // overflow before the range check.
          const int64_t slot = int64_t{grid.first[ak][static_cast<std::size_t>(m)]} + c;
          if (slot >= 0 && slot < static_cast<int64_t>(grid.values.size())) v = grid.values[static_cast<std::size_t>(slot)];
        }
        CoreFont* cell = s.cells[static_cast<std::size_t>(i)];
        uint8_t& flag = s.shown[static_cast<std::size_t>(i)];
        if (cell == nullptr) continue;
        if (v >= 0.0) {
          if (!flag) {
            cell->showc();
            flag = 1;
          }
          cell->setValue(v);
        } else if (flag) {
          cell->hidec();
          flag = 0;
        }
      }
    }
  }
  // Margin cells carry no grid value: they are shown once with their font and stay until hidef.
  if (f < edges.size()) {
    CoreDmrg& e = edges[f];
    for (std::size_t i = 0; i < e.cells.size() && i < e.shown.size(); ++i) {
      if (e.shown[i] || e.cells[i] == nullptr) continue;
      e.cells[i]->showc();
      e.shown[i] = 1;
    }
  }
}

// Prepares the panel without creating any view. A null display, or one without a screen, gives
// zero rows and leaves the grid as constructed.
CoreHndl<CoreDisp> dspnl(const DsifBase* display, CoreHndl<CoreBitm> pool, CoreList<CoreBmce>& editor,
                         CoreHndl<CoreFsys> fsys, const CoreSkin& skin, CorePpwr* plugin) {
  CoreHndl<CoreDisp> h(new CoreDisp());
  CoreDisp& d = *h;
  const CoreSkgl& g = skin.global();
  // 1. Geometry: the skin's values where it gives them (>= 0).
  const auto take = [&g](int32_t& field, int32_t key) {
    if (g.geo(key) >= 0) field = g.geo(key);
  };
  take(d.x, CoreSkgl::kDisplayX);
  take(d.y, CoreSkgl::kDisplayY);
  take(d.ax, CoreSkgl::kAddX);
  take(d.ay, CoreSkgl::kAddY);
  take(d.top, CoreSkgl::kDisplayTop);
  take(d.bottom, CoreSkgl::kDisplayBottom);
  take(d.left, CoreSkgl::kDisplayLeft);
  take(d.right, CoreSkgl::kDisplayRight);
  take(d.atop, CoreSkgl::kAddTop);
  take(d.aleft, CoreSkgl::kAddLeft);
  take(d.aright, CoreSkgl::kAddRight);
  d.present = g.displayon;

  // 2. Placements, from the sliders when the skin has them.
  const std::shared_ptr<const CoreSkly>& layout = skin.layout();
  if (layout && layout->slideron) {
    // A missing slider leaves its placement at the defaults; one that is switched off only records
    // that it is absent.
    for (int32_t n = 0; n < CoreDisp::kPlacements; ++n) {
      const CoreSksl* s = layout->sliders.at(n);
      if (s == nullptr) continue;
      CoreDplc& p = d.place[static_cast<std::size_t>(n)];
      p.present = s->on;
      if (!s->on) continue;
      p.first = s->firstchar;
      p.end = s->endchar;
      p.x = s->addx;
      p.y = s->addy;
    }
  }

  // 3. Edges and counts from the screen.
  const CoreScrn* scr = display != nullptr ? display->screen().get() : nullptr;
  const int32_t rows = scr != nullptr ? scr->rows() : 0;
  const int32_t addchars = scr != nullptr ? scr->lowerw() : 0;
  d.redge = d.x + CoreDisp::kWidth;
  d.bedge = d.y + CoreDisp::kRowHeight * rows;
  d.aredge = d.ax + CoreDisp::kAddStep * addchars;
  for (int16_t k = 0; k < CoreDisp::kKinds && scr != nullptr; ++k) {
    const CoreTxta& t = scr->txta(k);
    // Raising both divisors to at least 1 prevents a division by zero.
    const int32_t w = std::max<int32_t>(1, t.w()), hh = std::max<int32_t>(1, t.h());
    // The order must match the column constants at the top. Division rounds down: 41 screen
    // columns with a divisor of 2 give 20 main columns.
    d.areas[static_cast<std::size_t>(k)] = {scr->lowerw() / w, scr->cols() / w, scr->lower() / hh, scr->rows() / hh};
  }
  d.acols = d.areas[0][kAddCols];
  d.mcols = d.areas[0][kMainCols];
  d.arows = d.areas[0][kAddRows];
  d.mrows = d.areas[0][kMainRows];
  // Must equal the number of edge calls dsgrd makes per font: two per main row, main column and
  // additional row, one per additional column, and 4 + 2 corners. For 2 x 16 main and 1 x 4
  // additional cells that is 4 + 32 + 2 + 4 + 6 = 48.
  d.margins = 2 * d.mrows + 2 * d.mcols + 2 * d.arows + d.acols + 6;

  // 4. Glyph sets and margin cells per font.
  d.fonts = std::max(0, skin.elements());
  d.glyphs.resize(static_cast<std::size_t>(d.fonts));
  d.edges.resize(static_cast<std::size_t>(d.fonts));
  for (int32_t j = 0; j < d.fonts; ++j) {
    const CoreSkft* ft =
        layout && static_cast<uint32_t>(j) < layout->fonts.count() ? layout->fonts.at(static_cast<uint32_t>(j)) : nullptr;
    for (int32_t k = 0; k < CoreDisp::kKinds; ++k) {
      CoreDgls& s = d.glyphs[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
      const auto& a = d.areas[static_cast<std::size_t>(k)];
      // Kind 2 doubles the glyph size, so a skin width of 8 becomes 16; a missing size doubles the
      // default.
      const int32_t scale = k == 2 ? 2 : 1;
      s.gw = scale * glyphpx(ft != nullptr ? ft->width : -1, CoreDisp::kGlyphW);
      s.gh = scale * glyphpx(ft != nullptr ? ft->height : -1, CoreDisp::kGlyphH);
      s.kind = CoreDisp::kKindId + k;
      // A font without a strip for this kind asks for "0", which bmload answers with the
      // placeholder of id s.kind. Fonts lacking the same kind therefore share one placeholder.
      const CoreStrg name = ft != nullptr && ft->strips.at(k) != nullptr ? nullzr(*ft->strips.at(k)) : CoreStrg("0");
      bmload(pool.get(), editor, fsys, name, &s.strip, s.kind, CoreHndl<CoreFsys>(), false);
      s.mcols = a[kMainCols];
      s.acols = a[kAddCols];
      s.main = a[kMainRows] * a[kMainCols];
      s.add = a[kAddRows] * a[kAddCols];
      s.total = s.main + s.add;
      s.frames = scr != nullptr ? scr->txta(static_cast<int16_t>(k)).highest() + 1 : 1;
      s.shown.assign(static_cast<std::size_t>(s.total), 0);
      s.cells.assign(static_cast<std::size_t>(s.total), nullptr);
      s.tags.resize(static_cast<std::size_t>(s.total));
      // Tags overlap between kinds: cell 1 of kind 0 and cell 0 of kind 1 both get kKindId + 2, so
      // a tag alone does not identify a cell.
      for (int32_t i = 0; i < s.total; ++i) s.tags[static_cast<std::size_t>(i)] = s.kind + 1 + i;
    }
    CoreDmrg& m = d.edges[static_cast<std::size_t>(j)];
    m.shown.assign(static_cast<std::size_t>(d.margins), 0);
    m.cells.assign(static_cast<std::size_t>(d.margins), nullptr);
  }

  // 5. The grid.
  if (display != nullptr) display->mkgrd(d.grid);
  // Moved only now because the bmload calls above still use it. The panel keeps the handle since
  // the strips are plain pointers into bitmaps the pool holds.
  d.pool = std::move(pool);
  d.plugin = plugin;
  return h;
}

// Creates the views of every font, not just the initial one, so showf can switch fonts without
// building anything. tag is advanced by each margin cell made, and the caller goes on from the
// value left in it; text cells use their own tags.
void dsgrd(CoreDisp& d, tvgui::ControlListener* listener, int32_t& tag, CoreHndl<CoreFrme> container,
           int16_t initial) {
  d.dropc();  // cells of an earlier open, if any
  d.listener = listener;
  // Has to follow dropc, which resets this handle.
  d.container = container;
  if (container.valid()) {
    CoreFrme& f = *container;
    f.dleft = d.x, f.dtop = d.y, f.dright = d.redge, f.dbottom = d.bedge;
    f.cellw = d.glyphs.empty() ? CoreDisp::kGlyphW : d.glyphs[0][0].gw;
    f.cellh = d.glyphs.empty() ? CoreDisp::kGlyphH : d.glyphs[0][0].gh;
    f.dclicks = d.present;
  }
  for (int32_t j = 0; j < static_cast<int32_t>(d.glyphs.size()); ++j) {
    const bool now = j == initial;
    auto& set = d.glyphs[static_cast<std::size_t>(j)];
    // Places one text cell with its top left corner at the given point, sized by its own set. The
    // panel's reference to the new view is given up in dropc.
    auto make = [&](CoreDgls& s, int32_t i, EdPoint at) {
      EdRect r;
      rcset(r, at.x, at.y, at.x + s.gw, at.y + s.gh);
      s.cells[static_cast<std::size_t>(i)] =
          new CoreFont(todbl(r), listener, s.tags[static_cast<std::size_t>(i)], s.frames, s.gh, s.strip, container, now);
    };
    // 1. Main cells, row by row.
    for (CoreDgls& s : set) {
      // The body runs only when main is above 0, so mcols cannot be 0 in the divisions. With 16
      // columns and 6 x 12 glyphs, cell 17 lies at offset (6, 12).
      for (int32_t i = 0; i < s.main; ++i) {
        EdPoint at;
        ptset(at, d.x, d.y);
        ptoff(at, (i % s.mcols) * s.gw, (i / s.mcols) * s.gh);
        make(s, i, at);
      }
    }
    // 2. and 4. Margin cells: blank glyphs of kind 0 around both parts.
    const CoreDgls& k0 = set[0];
    const int32_t w0 = k0.gw, h0 = k0.gh;
    CoreDmrg& m = d.edges[static_cast<std::size_t>(j)];
    std::size_t next = 0;
    // Fills the next margin slot. Once the slots counted in dspnl are used up it does nothing and
    // takes no tag.
    auto edge = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
      if (next >= m.cells.size()) return;
      EdPoint a, z;
      ptset(a, l, t);
      ptset(z, r, b);
      m.cells[next++] = new CoreFont(todbl(rccrn(a, z)), listener, tag++, 1, h0, k0.strip, container, now);
    };
    for (int32_t r = 0; r < d.mrows; ++r) {
      edge(d.x - d.left, d.y + r * h0, d.x, d.y + (r + 1) * h0);
      edge(d.redge, d.y + r * h0, d.redge + d.right, d.y + (r + 1) * h0);
    }
    for (int32_t c = 0; c < d.mcols; ++c) {
      edge(d.x + c * w0, d.y - d.top, d.x + (c + 1) * w0, d.y);
      edge(d.x + c * w0, d.bedge, d.x + (c + 1) * w0, d.bedge + d.bottom);
    }
    edge(d.x - d.left, d.y - d.top, d.x, d.y);
    edge(d.x - d.left, d.bedge, d.x, d.bedge + d.bottom);
    edge(d.redge, d.y - d.top, d.redge + d.right, d.y);
    edge(d.redge, d.bedge, d.redge + d.right, d.bedge + d.bottom);
    // 3. Additional cells: at a slider's placement when one claims the
    // column, else in the additional part.
    for (CoreDgls& s : set) {
      for (int32_t z = 0; z < s.add; ++z) {
        const int32_t row = z / s.acols, col = z % s.acols;
        EdPoint at;
        ptset(at, d.ax + col * s.gw, d.ay + row * s.gh);
        for (const CoreDplc& p : d.place) {
          // The range is half open and the first matching placement wins. With first 4 and end 8,
          // column 5 lands one glyph right of the placement's x.
          if (p.first <= col && col < p.end) {
            ptset(at, p.x + (col - p.first) * s.gw, p.y + row * s.gh);
            break;
          }
        }
        // Additional cells follow the main ones in the array, where showf expects them.
        make(s, s.main + z, at);
      }
    }
    for (int32_t r = 0; r < d.arows; ++r) {
      edge(d.ax - d.aleft, d.ay + r * h0, d.ax, d.ay + (r + 1) * h0);
      edge(d.aredge, d.ay + r * h0, d.aredge + d.aright, d.ay + (r + 1) * h0);
    }
    // The additional part has margins above and at both sides but none below, hence one cell per
    // column and two corners.
    for (int32_t c = 0; c < d.acols; ++c) edge(d.ax + c * w0, d.ay - d.atop, d.ax + (c + 1) * w0, d.ay);
    edge(d.ax - d.aleft, d.ay - d.atop, d.ax, d.ay);
    edge(d.aredge, d.ay - d.atop, d.aredge + d.aright, d.ay);
  }
  // No font counts as shown yet and all flags are still 0, so the first showf calls showc on every
  // cell it needs.
  d.shown = -1;
}
