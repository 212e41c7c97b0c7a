#pragma once
// headlessRender: what the skinned editor over the skin in `folder` renders
// on the headless platform, as 0xRRGGBB words row by row, with its size;
// false when the editor does not open. The state is the one an effect shows
// at open: no refresh has run (engine values, meters and lamps keep the
// values open gives them) and the display's cells are hidden. Host tests
// compare their screenshots of an effect's editor with it (`differing`).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/editor/CoreEdit.h"
#include "engine/editor/gui/Frame.h"
#include "tests/editor/EditCtx.h"
#include "tests/support/FakeEngine.h"

inline bool headlessRender(const std::string& folder, std::vector<uint32_t>& px, int32_t& w, int32_t& h) {
  FakeEngine f{1};
  CoreHndl<CorePctx> ctx = editctx(f.engine, folder);
  CoreEdit::Opts o;
  o.platform = [](tvgui::Frame&, void*) { return std::unique_ptr<tvgui::PlatformFrame>(new tvgui::HeadlessPlatform()); };
  CoreEdit ed(ctx, nullptr, o);
  if (!ed.open(nullptr)) return false;
  ed.idle();
  tvgui::Frame* fr = ed.frame();
  w = static_cast<int32_t>(fr->getViewSize().getWidth());
  h = static_cast<int32_t>(fr->getViewSize().getHeight());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) px.push_back(fr->pixel(x, y) & 0xFFFFFFu);
  ed.close();
  return true;
}

// differing: pixels that differ between two pictures of the same size (all
// of the larger one when the sizes differ).
inline std::size_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
  return n;
}
