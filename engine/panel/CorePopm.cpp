/*
 * Holds a menu as a tree and flattens it into an array of rows on request. bind or reset starts a
 * new tree, add grows it, and table counts the nodes, fills a fresh array and swaps it into the
 * table chosen by wire. The locks cover only the swap, the rewiring and the copy made by rows, so
 * the tree must not change while table walks it.
 */
#include "engine/panel/CorePopm.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/runtime/CoreLock.h"

namespace {

// put: a row's parent and its text cut to the row's room.
void put(CorePopi& row, int32_t parent, const CoreStrg& text) {
  row.value = parent;
  // row.text needs kText + 1 bytes, as a cut text puts its zero at index 127.
  const std::size_t n = std::min<std::size_t>(std::strlen(text.text()), CorePopm::kText);
  std::memcpy(row.text, text.text(), n);
  row.text[n] = '\0';
}

}  // namespace

CorePopm::CorePopm() { reset(); }

void CorePopm::bind(CoreHndl<CoreEnln> link, int32_t number) {
  link_ = std::move(link);
  reset();
  built = 0;
  number_ = number;
}

void CorePopm::reset() {
  // The top node holds the root; the menu's entries are the root's
  // children.
  CoreHndl<CoreXml_> doc(new CoreXml_());
  auto* top = new CoreXmln("ROOT");
  auto* root = new CoreXmln("ROOT");
  top->addch(root);
  doc->setrt(top);
  doc_ = doc;
  root_ = root;
}

void CorePopm::setan(int16_t row, int16_t extent) { anchor_ = {0, row, extent, 2}; }

void CorePopm::wire(CorePmtb* table, CoreSema* lock) {
  CoreLock g(wirelock_);
  table_ = table != nullptr ? table : &own_;
  lock_ = table != nullptr ? lock : nullptr;
}

CoreXmln* CorePopm::add(CoreXmln* parent, const CoreStrg& label) {
  auto* n = new CoreXmln(label);
  (parent != nullptr ? parent : root_)->addch(n);
  return n;
}

int32_t CorePopm::cntnd(const CoreXmln* node) {
  // Iterative: a tree from a document may be deep.
  int32_t n = 0;
  std::vector<const CoreXmln*> todo{node};
  while (!todo.empty()) {
    const CoreXmln* x = todo.back();
    todo.pop_back();
    for (int32_t i = 0; i < x->nkids(); ++i) {
      ++n;
      todo.push_back(x->kid(i));
    }
  }
  return n;
}

int32_t CorePopm::flatn(const CoreXmln* node, int32_t row, int32_t parent, CorePopi* rows, int32_t n) {
  // Depth first, a node's row before its children's, siblings in order.
  struct Frame {
    const CoreXmln* node;
    int32_t next;
    int32_t parent;
  };
  std::vector<Frame> stack{{node, 0, parent}};
  while (!stack.empty()) {
    // f refers into the stack and must not be used after the push_back below, which may move the
    // frames.
    Frame& f = stack.back();
    if (f.next >= f.node->nkids()) {
      stack.pop_back();
      continue;
    }
    const CoreXmln* c = f.node->kid(f.next++);
    const int32_t p = f.parent;
    if (row < n) put(rows[row], p, c->name);
    stack.push_back(Frame{c, 0, row});
    ++row;
  }
  return row;
}

int32_t CorePopm::table(const CoreStrg& title, const CoreStrg& status) {
  const int32_t n = cntnd(root_) + 2;
  auto* rows = new CorePopi[static_cast<std::size_t>(n)];
  put(rows[0], -1, title);
  put(rows[n - 1], -1, status);
  // The limit n - 1 keeps the status row untouched. For A with child B, then C, the parents are
  // -1, 1 and -1 in rows 1 to 3, and n is 5.
  flatn(root_, 1, -1, rows, n - 1);
  CorePopi* old = nullptr;
  int32_t oldn = 0;
  {
    CoreLock w(wirelock_);
    // wirelock_ comes first here and in rows; it keeps wire from changing table_ and lock_ during
    // the swap.
    CoreLock g(lock_);
    old = table_->items;
    oldn = table_->count;
    table_->items = rows;
    table_->count = n;
  }
  // Freed after the swap, when a reader under the lock can no longer reach it.
  if (oldn != 0) delete[] old;
  return n;
}

std::vector<CorePopi> CorePopm::rows() {
  CoreLock w(wirelock_);
  CoreLock g(lock_);
  std::vector<CorePopi> out;
  if (table_->count > 0 && table_->items != nullptr) out.assign(table_->items, table_->items + table_->count);
  return out;
}
