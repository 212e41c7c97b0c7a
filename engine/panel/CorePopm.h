#pragma once
// CorePopm: one popup menu of the front panel: a tree of labelled nodes
// kept in a document (a node's name is its label, its children the
// submenu; a node without children is a choosable entry), turned on request
// into the flat table the editor shows: row 0 the title, then the tree
// depth first (each row naming its parent's row, -1 at the top level), the
// last row the status text. The table is built aside and swapped into the
// effect's table under the effect's lock, so the editor's copy never reads
// rows being freed; an unwired menu keeps the table itself.
#include <array>
#include <cstdint>

#include "engine/documents/CoreXml_.h"
#include "engine/documents/CoreXmln.h"
#include "engine/plugin/CoreEnln.h"
#include "engine/plugin/CorePmtb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

class CorePopm {
 public:
  static constexpr int32_t kText = 127;  // characters of a row's text

  CorePopm();
  CorePopm(const CorePopm&) = delete;
  CorePopm& operator=(const CorePopm&) = delete;

  // bind: the engine link the builders use and the menu number; the tree
  // is reset and the table counts as not built.
  void bind(CoreHndl<CoreEnln> link, int32_t number);
  // reset: a new empty tree.
  void reset();
  // setan: the placement sent with the menu's header: 0, row, extent, 2.
  void setan(int16_t row, int16_t extent);
  // wire: the effect's table this menu writes to and the lock it is read
  // under (null: the menu's own table).
  void wire(CorePmtb* table, CoreSema* lock);

  // cntnd: nodes below a node, at all depths.
  static int32_t cntnd(const CoreXmln* node);
  // table: rebuilds the table from the tree with the title and status
  // rows; gives its row count (nodes + 2).
  int32_t table(const CoreStrg& title, const CoreStrg& status);
  // add: appends a node labelled `label` to `parent` (the root when null).
  CoreXmln* add(CoreXmln* parent, const CoreStrg& label);

  CoreXmln* root() const noexcept { return root_; }
  const CoreHndl<CoreEnln>& link() const noexcept { return link_; }
  int32_t number() const noexcept { return number_; }
  const std::array<int16_t, 4>& anchor() const noexcept { return anchor_; }
  int32_t built = 0;  // the table was made from the tree

  // rows: a copy of the table's rows (under the table's lock).
  std::vector<CorePopi> rows();

 private:
  static int32_t flatn(const CoreXmln* node, int32_t row, int32_t parent, CorePopi* rows, int32_t n);

  std::array<int16_t, 4> anchor_{};
  int32_t number_ = -1;
  CoreHndl<CoreEnln> link_;
  CoreHndl<CoreXml_> doc_;
  CoreXmln* root_ = nullptr;
  CorePmtb own_;
  CorePmtb* table_ = &own_;
  CoreSema* lock_ = nullptr;
  CoreSema wirelock_;
};
