/*
 * Puts the skin's global record into its starting state. The reset builds new routing tables,
 * sequence tables and a parameter map and sets the plain fields to defaults; the constructor runs
 * it too, so a new record and a reset one start from the same values.
 */
#include "engine/skin/CoreSkgl.h"

#include "engine/skin/CoreSkly.h"

namespace {
// The routing tables before a skin is read: no alternatives, groups or
// links; row 0 of every routing kind targets 0, the other rows nothing.
std::shared_ptr<CorePtbl> freshtables() {
  auto t = std::make_shared<CorePtbl>();
  auto fill = [](CorePtbl::Tab& tab, uint32_t n, int16_t v) {
    tab.resize(n);
    for (uint32_t i = 0; i < n; ++i) *tab.at(static_cast<int32_t>(i)) = v;
  };
  auto rows = [&fill](CorePtbl::Layers& l, uint32_t nrows, uint32_t n) {
    l.resize(nrows);
    // Row 0 names instance 0 and the rest -1, so every parameter has an owner before any skin
    // assigns one.
    for (uint32_t r = 0; r < nrows; ++r) fill(*l.at(static_cast<int32_t>(r)), n, r == 0 ? 0 : -1);
  };
  constexpr uint32_t kSliders = CoreSkly::kSliders;
  constexpr uint32_t kItems = CoreSkly::kItems;
  constexpr uint32_t kMeters = CoreSkly::kMeters;
  fill(t->altowner, kSliders, -1);
  fill(t->offset, kSliders, 0);
  fill(t->altoffset, kSliders, 0);
  fill(t->fourth, kSliders, 0);
  fill(t->fixedowner, kSliders, -1);
  fill(t->groupowner, kSliders, -1);
  fill(t->groupmix, kSliders, -1);
  t->bcast.resize(kSliders);
  fill(t->setupoffset, kItems, 0);
  t->setupbcast.resize(kItems);
  t->links.resize(kSliders);
  // Three entries per parameter, because CorePtbl::setbd reads links 0 to 2; -1 marks an unused
  // one.
  for (uint32_t p = 0; p < kSliders; ++p) fill(*t->links.at(static_cast<int32_t>(p)), 3, -1);
  rows(t->meterowners, 10, kMeters);
  fill(t->meterevf, kMeters, -1);
  t->meterlayers = 1;
  rows(t->setupowners, 15, kItems);
  t->setuplayers = 1;
  rows(t->owners, 10, kSliders);
  // Ten rows exist but only the first is in use until this count is raised.
  t->layers = 1;
  return t;
}
}  // namespace

void CoreSkgl::reset() {
  edit = 0;
  fontcount = 0;
  fontnames.clear();
  globalon = 0;
  background = CoreStrg("NULL");
  background2 = CoreStrg("NULL");
  displayon = 1;
  geometry.resize(kGeometry);
  for (int32_t i = 0; i < kGeometry; ++i) *geometry.at(i) = -1;
  overflowon = 0;
  overflowled = CoreStrg("NULL");
  overflowoff = CoreStrg("NULL");
  bypasson = 0;
  bypassled = CoreStrg("NULL");
  bypassoff = CoreStrg("NULL");
  bypassbutton = 0;
  bypassbmp = CoreStrg("NULL");
  bypassx = 0;
  bypassy = 0;
  pads.resize(kPads);
  // A new table set, not the old one cleared, so anyone still holding the earlier handle keeps its
  // contents.
  rtbl = freshtables();
  sqtb = CoreHndl<CoreSqtb>(new CoreSqtb());
  colortext = 0;
  colorback = 0;
  addons.resize(kAddons);
  // Identity map: slot 5 starts on input 5.
  for (int32_t i = 0; i < kInputs; ++i) inmap[i] = static_cast<int16_t>(i);
  pmap = CoreHndl<CorePmap>(new CorePmap());
  chartotal = 0;
}
