#pragma once
// CoreSkin: the skin model in its least form: one ELEMENT entry, no BUTTONS
// entry and an empty document; its host parameter map, routing table and
// display sizes (popup menus, screen cells) start empty (disabled), and its
// parameter routing tables send every host parameter to the first instance;
// whoever builds the skin may replace them (tests fill them to drive the
// plug-in context and the effect). The context hands the tables and the map on to the engine object
// and the effect.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/documents/CoreFsys.h"
#include "engine/documents/CorePtcl.h"
#include "engine/dsp/CoreModh.h"
#include "engine/plugin/CorePmap.h"
#include "engine/plugin/CorePtbl.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"

// SkinArgs: what the plug-in context builds the skin model from.
struct SkinArgs {
  CoreHndl<CorePool> pool;
  CoreStrg path;                  // skin file path
  CoreHndl<CoreFsys> fsys;        // file-system manager (may be empty)
  CoreHndl<CorePtcl> patches;     // patch store
  CoreStrg alt;                   // alternative skin text
  std::vector<CoreStrg> names;    // name list
  CoreHndl<CoreModh> modbind;     // module-binding holder
  CoreStrg name;                  // skin name
  uint8_t flag1 = 0;
  uint8_t flag2 = 0;
};

// SkinRoute: one entry of the skin's routing table: the two numbers of the
// index record under which the entry's position is stored.
struct SkinRoute {
  int16_t first = 0;
  int16_t second = 0;
};

class CoreSkin {
 public:
  explicit CoreSkin(SkinArgs args);
  virtual ~CoreSkin() = default;
  CoreSkin(const CoreSkin&) = delete;
  CoreSkin& operator=(const CoreSkin&) = delete;

  const SkinArgs& args() const noexcept { return args_; }
  // doc: the skin document as text.
  const CoreStrg& doc() const noexcept { return doc_; }
  // elements: number of ELEMENT entries (at least 1).
  int32_t elements() const noexcept { return elements_; }
  // buttons: the skin has a BUTTONS entry.
  bool buttons() const noexcept { return buttons_ != 0; }
  void setbuttons(bool on) noexcept { buttons_ = on ? 1 : 0; }

  // pmap: the host parameter map (shared by the effect at open).
  CoreHndl<CorePmap>& pmap() noexcept { return pmap_; }
  // ptbl: the parameter routing tables (null: none).
  const std::shared_ptr<const CorePtbl>& ptbl() const noexcept { return ptbl_; }
  void setptbl(std::shared_ptr<const CorePtbl> t) noexcept { ptbl_ = std::move(t); }
  // Routing table: enabled flag and entries.
  bool rtenabled() const noexcept { return rtenabled_ != 0; }
  void setrtenabled(bool on) noexcept { rtenabled_ = on ? 1 : 0; }
  std::vector<SkinRoute>& routes() noexcept { return routes_; }

  // Display sizes the display interface takes from the skin: its number of
  // popup menus and the glyph cells of its screen (none in the least form).
  int32_t popups() const noexcept { return popups_; }
  void setpopups(int32_t n) noexcept { popups_ = n > 0 ? n : 0; }
  int32_t cells() const noexcept { return cells_; }
  void setcells(int32_t n) noexcept { cells_ = n > 0 ? n : 0; }

  // shared: the object handle the effect empties at open (the patch store
  // the skin holds); rstsh empties it.
  bool shared() const noexcept { return shared_.valid(); }
  void rstsh() { shared_.reset(); }

 private:
  SkinArgs args_;
  CoreStrg doc_;
  int32_t elements_ = 1;
  uint8_t buttons_ = 0;
  int32_t popups_ = 0;
  int32_t cells_ = 0;
  CoreHndl<CorePmap> pmap_;
  std::shared_ptr<const CorePtbl> ptbl_;
  uint8_t rtenabled_ = 0;
  std::vector<SkinRoute> routes_;
  CoreHndl<CorePtcl> shared_;
};
