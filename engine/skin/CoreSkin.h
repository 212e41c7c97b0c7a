#pragma once
// CoreSkin: the skin model: the one description of how the plug-in looks
// and how its controls reach the engine. Built once by the plug-in context
// from a skin folder or a ".T2S" container, with the patch store's "SKIN"
// patch and extra skin folders and containers merged over it; afterwards
// read only, except its bitmap registry. Construction never throws: any
// failure while reading leaves a model with defaults (one font, no
// sections, identity input map).
//
// The layout (CoreSkly) is made from two inputs alone: the merged document
// tree the sections are read from and the ALT flag (flag1). Every model
// still reads its skin (its registry and its other records are filled by
// that read), then hands the layout it read to the process's cache
// (CoreSklc) under a key made of those two inputs and holds the cache's
// layout of that key: the models of one process that play one skin hold
// one layout. The parsed document is dropped once read; its text (doc)
// stays.
//
// What the plug-in context and the effect read: the merged document as
// indented XML (doc), the font count (elements), whether the skin has a
// BUTTONS section, the host parameter map, the routing tables handed to the
// engine, and the set-up items' map (rtenabled, routes). The display
// interface's two sizes stay settable by whoever builds the model.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/documents/CoreFsys.h"
#include "engine/documents/CorePtcl.h"
#include "engine/documents/CoreXml_.h"
#include "engine/dsp/CoreModh.h"
#include "engine/skin/CorePmap.h"
#include "engine/skin/CorePtbl.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/skin/CoreSkgl.h"
#include "engine/skin/CoreSkly.h"
#include "engine/skin/CoreSkrg.h"
#include "engine/skin/CoreSksc.h"

// SkinArgs: what the plug-in context builds the skin model from.
struct SkinArgs {
  CoreHndl<CorePool> pool;
  CoreStrg path;                  // skin location: a folder or a ".T2S" container
  CoreHndl<CoreFsys> fsys;        // the plug-in's file-system manager (may be empty)
  CoreHndl<CorePtcl> patches;     // patch store (may be empty)
  CoreStrg alt;                   // alternative container path (may be empty)
  std::vector<CoreStrg> names;    // extra skin locations
  CoreHndl<CoreModh> modbind;     // module-binding holder (not read)
  CoreStrg name;                  // skin name (not read)
  uint8_t flag1 = 0;              // ALT priority: set-up LEDs named "ALT" get priority 1
  uint8_t flag2 = 0;              // not read
  // The layout is the model's own, never shared, and writable after the
  // read (ownlay): for rigs that set a layout's records up beyond what a
  // document gives.
  uint8_t unshared = 0;
};

// SkinRoute: one entry of the set-up items' map: the two numbers of the
// index record under which the item's position is stored (map offset, map
// group; a negative group maps nothing).
struct SkinRoute {
  int16_t first = 0;
  int16_t second = 0;
};

// nullzr: a copy of the text, or "0" for "NULL" (no bitmap).
CoreStrg nullzr(const CoreStrg& text);

class CoreSkin {
 public:
  static constexpr int32_t kMaxFile = 64 << 20;   // largest skin file read
  static constexpr int32_t kMaxFonts = 32767;     // font elements read

  // skinfile: the path names a regular file (symbolic links followed) of
  // at most kMaxFile bytes: what a skin file read from disk must be.
  static bool skinfile(const CoreStrg& path);

  explicit CoreSkin(SkinArgs args);
  virtual ~CoreSkin();
  CoreSkin(const CoreSkin&) = delete;
  CoreSkin& operator=(const CoreSkin&) = delete;

  const SkinArgs& args() const noexcept { return args_; }
  // doc: the merged skin document as indented XML (empty without one).
  const CoreStrg& doc() const noexcept { return doc_; }
  // elements: the font count (at least 1).
  int32_t elements() const noexcept { return global_.fontcount; }
  // buttons: the skin has a BUTTONS section.
  bool buttons() const noexcept { return buttons_ != 0; }
  void setbuttons(bool on) noexcept { buttons_ = on ? 1 : 0; }

  // pmap: the host parameter map (shared by the effect at open).
  CoreHndl<CorePmap>& pmap() noexcept { return global_.pmap; }
  // ptbl: the parameter routing tables (null: none).
  const std::shared_ptr<const CorePtbl>& ptbl() const noexcept { return ptbl_; }
  void setptbl(std::shared_ptr<const CorePtbl> t) noexcept { ptbl_ = std::move(t); }
  // The set-up items' map: enabled when any item has a map group, one entry
  // per item.
  bool rtenabled() const noexcept { return rtenabled_ != 0; }
  void setrtenabled(bool on) noexcept { rtenabled_ = on ? 1 : 0; }
  std::vector<SkinRoute>& routes() noexcept { return routes_; }

  // Display sizes the display interface takes from the skin: its number of
  // popup menus and the glyph cells of its screen.
  int32_t popups() const noexcept { return popups_; }
  void setpopups(int32_t n) noexcept { popups_ = n > 0 ? n : 0; }
  int32_t cells() const noexcept { return cells_; }
  void setcells(int32_t n) noexcept { cells_ = n > 0 ? n : 0; }

  // shared: the patch store handle the effect empties at open; rstsh
  // empties it.
  bool shared() const noexcept { return shared_.valid(); }
  void rstsh() { shared_.reset(); }

  // fsys: the model's own file-system manager; skin files answer by name.
  CoreHndl<CoreFsys> fsys() const { return fsys_; }
  // inmap: copies the 128 entries of the input map.
  void inmap(int16_t* out) const;
  // folder: the skin location with a trailing '/'.
  const CoreStrg& folder() const noexcept { return folder_; }
  const CoreSkgl& global() const noexcept { return global_; }
  // layout: the layout the model plays, shared with the process's other
  // models of equal inputs.
  const std::shared_ptr<const CoreSkly>& layout() const noexcept { return layout_; }
  // ownlay: the layout of a model made `unshared`, to write; null for a
  // shared one.
  CoreSkly* ownlay() noexcept { return args_.unshared != 0 ? own_ : nullptr; }
  // registry: the model's own bitmap registry.
  const CoreHndl<CoreSkrg>& registry() const noexcept { return registry_; }
  CoreHndl<CoreSksc> scopes() const { return scopes_; }
  CoreHndl<CoreSqtb> sqtb() const { return global_.sqtb; }
  std::shared_ptr<const CorePtbl> rtbl() const { return global_.rtbl; }

 private:
  // Sources.
  void mount();
  void reset();
  bool readrom(CoreFsys& fs, CoreStrg& text);
  void extras();
  void extrafolder(const CoreStrg& folder);
  void extracontainer(const CoreStrg& path);
  void sections(const CoreXmln* skin);
  void finish();
  void publish();
  void share();

  // General sections.
  void rdfonts(const CoreXmln* s);
  void rdglobal(const CoreXmln* s);
  void rdaddons(const CoreXmln* s);
  void rdifaces(const CoreXmln* s);
  void rdvorsek(const CoreXmln* s);
  void rdtalvon(const CoreXmln* s);
  void rdscrews(const CoreXmln* s);
  // Controls.
  void rdsliders(const CoreXmln* s);
  void rdslider(const CoreXmln* m, int32_t j, int32_t& total);
  void rdpads(const CoreXmln* s);
  void rdsetup(const CoreXmln* skin);
  void rditem(const CoreXmln* m, int32_t k, int32_t pass);
  // Indicators and scopes.
  void rdmeters(const CoreXmln* s);
  void rdbitmaps(const CoreXmln* s);
  const CoreXmln* ledsource(const CoreXmln* m);
  void rdevf(const CoreXmln* s);
  void rdxy(const CoreXmln* s);
  void rdeq(const CoreXmln* s);
  void rdmsc(const CoreXmln* s);

  SkinArgs args_;
  CoreStrg folder_;
  CoreHndl<CoreXml_> docu_;
  CoreHndl<CoreFsys> fsys_;
  CoreSkgl global_;
  std::unique_ptr<CoreSkly> made_;            // the layout being read
  std::shared_ptr<const CoreSkly> layout_;    // the layout played (after the read)
  CoreSkly* own_ = nullptr;                   // layout_ of an unshared model
  CoreHndl<CoreSkrg> registry_;
  uint8_t buttons_ = 0;
  CoreHndl<CoreSksc> scopes_;
  const CoreXmln* templates_ = nullptr;

  CoreStrg doc_;
  int32_t popups_ = 0;
  int32_t cells_ = 0;
  std::shared_ptr<const CorePtbl> ptbl_;
  uint8_t rtenabled_ = 0;
  std::vector<SkinRoute> routes_;
  CoreHndl<CorePtcl> shared_;
};
