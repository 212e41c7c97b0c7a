// CoreDsif's list pages: the program browser of the full page set (state 1,
// up to three category levels, a toggle to show every program) and of the
// simple page set (state 17, one category level). Both redraw everything
// each tick: a category column on the right, program cells in columns of
// sixteen characters, paging buttons and a status line; a click on a cell
// loads the program drawn there on the previous tick.
#include <cstdio>

#include "engine/core/PrcsCodes.h"
#include "engine/panel/CoreDsif.h"
#include "engine/runtime/TextUtil.h"

namespace {

namespace lscode {
constexpr int32_t kNewAction = 225;  // command: prepare a new action
}  // namespace lscode

constexpr int16_t kLsColWidth = 20;    // columns between program cell columns
constexpr int16_t kLsCellWidth = 16;   // characters of a program cell
constexpr int16_t kLsScrollCol = 46;   // column of the category scroll bar
constexpr int16_t kLsCatCol = 48;      // column of the category rows
constexpr int16_t kLsCatFirstCol = 47;  // first column a category click counts on
constexpr int16_t kLsCatWidth = 9;     // characters of a category row
constexpr int16_t kLsTitleWidth = 36;
constexpr int32_t kLsMaxDepth = 2;     // deepest category level
constexpr int32_t kLsNameChars = 32;   // characters of the loaded program's name shown

CoreStrg lshead(const CoreStrg& t, int32_t n) { return t.size() > 0 && n > 0 ? t.mid(1, n) : CoreStrg(""); }

CoreStrg lsnum(int32_t v) { return CoreStrg(static_cast<int>(v)); }

CoreStrg lsglyph(char c) {
  const char t[2] = {c, '\0'};
  return CoreStrg(t);
}

}  // namespace

void CoreDsif::listpages() {
  page(dsLIST, DsifPage{[](CoreDsif& d) { d.views_->clear(); }, [](CoreDsif& d) { d.listhandler(true); }});
  page(dsLIST2, DsifPage{[](CoreDsif& d) {
                           d.views_->clear();
                           d.catdepth_ = 0;
                         },
                         [](CoreDsif& d) { d.listhandler(false); }});
}

void CoreDsif::catls(std::vector<CoreStrg>& list, int32_t& count, int32_t code) {
  // The count comes from the engine, which may be a peer: bounded before
  // anything is sized by it.
  const int32_t n = link_->getbi(code, nullptr);
  count = n < 0 ? 0 : (n > kListCats ? kListCats : n);
  list.assign(static_cast<std::size_t>(count), CoreStrg(""));
  for (int32_t i = 0; i < count; ++i) {
    CoreCidx ix{i, -1};
    list[static_cast<std::size_t>(i)] = link_->getbs(prcscode::txt::kCategoryText, &ix);
  }
}

void CoreDsif::listload(int32_t n) {
  setpg(n, true, false);
  link_->setbv(lscode::kNewAction, nullptr);
  actat(CoreStrg("LOADED"), CoreStrg("LOADED:"), nullptr);
  actat(CoreStrg("LOADING"), CoreStrg("LOADING:"), nullptr);
  actat(CoreStrg("NEWPROGRAM"), lsnum(n), nullptr);
  actat(CoreStrg("ACTION"), CoreStrg("LIST"), nullptr);
  actat(CoreStrg("NEXTSTEP"), CoreStrg("READPROGRAM"), nullptr);
  event = CoreStrg("BTCH");
  callb(kCbLoad);
}

void CoreDsif::listcats(bool full) {
  // The category column: scroll bar, the click on it or on a category row,
  // the rows themselves and the filter text of the current depth.
  CoreEnln& e = *link_;
  const int16_t R = rows_;
  const int16_t last = static_cast<int16_t>(R - 3);
  screen_->prtat(lsglyph(8), kLsScrollCol, 1, CoreTxta::kBody, 0, false);
  screen_->prtat(lsglyph(9), kLsScrollCol, last, CoreTxta::kBody, 0, false);
  for (int16_t y = 2; y <= R - 4; ++y) screen_->prtat(lsglyph(7), kLsScrollCol, y, CoreTxta::kBody, 0, false);
  catls(catlist_, catcount_, full ? prcscode::int_::kCategories : prcscode::int_::kCategoriesTop);
  const auto visible = [&] {
    const int32_t left = catcount_ - catfirst_;
    return left < 0 ? 0 : (left < last ? left : static_cast<int32_t>(last));
  };
  int32_t v = visible();
  if (clicky >= 1 && clickx == kLsScrollCol) {
    if (clicky == 1 && catfirst_ > 0) --catfirst_;
    if (clicky == last && catcount_ - catfirst_ > v) ++catfirst_;
    v = visible();
  } else if (clicky >= 1 && clicky <= v && clickx >= kLsCatFirstCol) {
    const int32_t pick = clicky + catfirst_ - 1;
    if (full && pick == catsel_) {
      CoreCidx ix{1, -1};
      const int32_t deeper = e.getbi(prcscode::int_::kCategoryStep, &ix);
      catcount_ = deeper < 0 ? 0 : (deeper > kListCats ? kListCats : deeper);
      if (deeper != 0 && catdepth_ < kLsMaxDepth) {
        catsaved_[static_cast<std::size_t>(catdepth_)] = catsel_;
        catfirst_ = 0;
        catsel_ = 0;
        ++catdepth_;
        // The new level's texts, read at once so the rows and the filter
        // text sent below belong to it.
        catls(catlist_, catcount_, prcscode::int_::kCategories);
        v = visible();
      }
    } else {
      catsel_ = pick;
      selected_ = 0;
    }
  }
  for (int32_t i = 0; i < v; ++i) {
    const int32_t k = catfirst_ + i;
    const CoreStrg row = padright(CoreStrg(" ") + padright(lsnum(k), 4, ' ') + catlist_[static_cast<std::size_t>(k)],
                                  kLsCatWidth, ' ');
    screen_->prtat(row, kLsCatCol, static_cast<int16_t>(i + 1), k == catsel_ ? CoreTxta::kTitle : CoreTxta::kBody, 0,
                   false);
  }
  // A selection the list lacks (no categories, or a restored selection
  // beyond a smaller level) filters nothing.
  CoreStrg& text = cattext_[static_cast<std::size_t>(catdepth_)];
  if (catsel_ >= 0 && catsel_ < static_cast<int32_t>(catlist_.size()))
    text = catlist_[static_cast<std::size_t>(catsel_)];
  else
    text = CoreStrg("0");
}

void CoreDsif::listhandler(bool full) {
  CoreEnln& e = *link_;
  const int16_t R = rows_;
  const int16_t last = static_cast<int16_t>(R - 3);
  const int32_t cur = bank_ * 100 + number_;
  // Title, the engine's rate and the PRM evaluation.
  screen_->prtat(padright(CoreStrg("  ListMode"), kLsTitleWidth, ' '), 0, 0, CoreTxta::kTitle, 0, false);
  {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%G", e.getbl(prcscode::i32::kEffectiveRate, nullptr) * 0.001);
    screen_->prtat(CoreStrg("RTE: ") + lshead(CoreStrg(buf), 5) + CoreStrg(" ms"), 16, 0, CoreTxta::kTitle, 0, false);
  }
  evprm();
  if (!full) screen_->prtat(CoreStrg("       "), 50, 0, CoreTxta::kTitle, 0, false);

  const bool back = buttn(38, 0, CoreStrg(" << "), clickx, clicky);
  const bool fwd = buttn(44, 0, CoreStrg(" >> "), clickx, clicky);
  const int32_t s = back ? -1 : (fwd ? 1 : 0);

  if (full) {
    if (catdepth_ > 0) {
      if (buttn(50, 0, CoreStrg("  UP   "), clickx, clicky)) {
        --catdepth_;
        catfirst_ = 0;
        catsel_ = catsaved_[static_cast<std::size_t>(catdepth_)];
        CoreCidx ix{-1, -1};
        (void)e.getbi(prcscode::int_::kCategoryStep, &ix);
      }
    } else if (toggl(50, 0, CoreStrg(" ALL "), CoreStrg("CATEG"), listall_ != 0, clickx, clicky)) {
      listall_ = listall_ != 0 ? 0 : 1;
    }
  }
  const bool all = full && listall_ != 0;

  screen_->clrbk(CoreTxta::kBody, 0, 1, kPageCols, static_cast<int16_t>(R - 2));

  // Status line: the current program, the library's status and the
  // loaded program's name.
  {
    CoreCidx ix{0, -1};
    const CoreStrg first = CoreStrg("  ") + lsnum(cur) + CoreStrg(" ") +
                           e.getbs(prcscode::txt::kLibraryStatus, &ix).upper() + CoreStrg("/") +
                           e.getbs(prcscode::txt::kProgName, nullptr).upper() + CoreStrg("  ");
    const auto row = static_cast<int16_t>(R - 2);
    screen_->prtat(first, 0, row, CoreTxta::kTitle, 0, false);
    const int32_t room = kPageCols - first.size();
    if (room > 0)
      screen_->prtat(padright(CoreStrg("  ") + lshead(e.getbs(prcscode::txt::kProgDesc, nullptr), kLsNameChars), room,
                              ' '),
                     static_cast<int16_t>(first.size()), row, CoreTxta::kTitle, 0, false);
  }

  const int32_t columns = all ? 3 : 2;
  if (all)
    cattext_[static_cast<std::size_t>(catdepth_)] = CoreStrg("0");
  else
    listcats(full);
  {
    CoreCidx ix{catdepth_, -1};
    e.setbs(prcscode::txt::kCategoryFilter, cattext_[static_cast<std::size_t>(catdepth_)], &ix);
  }

  // A click on a program cell, against the cells of the previous tick.
  if (clicky >= 1 && clicky <= last) {
    const std::size_t c = clickx < kLsColWidth ? 0 : (clickx < 2 * kLsColWidth ? 1 : 2);
    const auto r = static_cast<std::size_t>(clicky - 1);
    if ((all || c != 2) && r < cells_[c].size() && cells_[c][r] >= 0) listload(cells_[c][r]);
  }

  // Paging and the start of the page.
  const int32_t cells = columns * last;
  if (s != 0) {
    for (int32_t k = 0; k < cells; ++k) {
      CoreCidx ix{selected_ + s, s};
      selected_ = e.getbi(prcscode::int_::kNextFiltered, &ix);
      if (selected_ == 0) break;
    }
  } else {
    CoreCidx ix{selected_, 1};
    selected_ = e.getbi(prcscode::int_::kNextFiltered, &ix);
  }
  int32_t n = selected_;
  if (!all) {
    CoreCidx ix{selected_, 1};
    n = e.getbi(prcscode::int_::kNextFiltered, &ix);
  }

  // The cells, column by column; the list ends at a program number of 0.
  bool ended = false;
  for (std::size_t j = 0; j < cells_.size(); ++j) {
    std::vector<int32_t>& col = cells_[j];
    for (std::size_t r = 0; r < col.size(); ++r) {
      if (static_cast<int32_t>(j) >= columns) {
        col[r] = -1;
        continue;
      }
      const auto x = static_cast<int16_t>(j * kLsColWidth);
      const auto y = static_cast<int16_t>(r + 1);
      if (ended) {
        screen_->prtat(padright(CoreStrg(""), kLsCellWidth, ' '), x, y, CoreTxta::kBody, 0, false);
        col[r] = -1;
        continue;
      }
      CoreCidx nx{n, -1};
      screen_->prtat(padright(e.getbs(prcscode::txt::kProgramName, &nx), kLsCellWidth, ' '), x, y,
                     n == cur ? CoreTxta::kTitle : CoreTxta::kBody, 0, false);
      col[r] = n;
      CoreCidx ix{n + 1, 1};
      n = e.getbi(prcscode::int_::kNextFiltered, &ix);
      if (n == 0) ended = true;
    }
  }
}
