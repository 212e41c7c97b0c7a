#pragma once
// Pickers: turn a normalised parameter value into an entry of a value table or
// a text table (processor parameter displays), and read a document key as a
// 16-bit value with a default.
//
// Selector modes of the pickers:
//   0      the nearest entry for a position from 0 (first) to 1 (last);
//   1      x counts in hundredths: the entry at trunc(100 x + 0.05);
//   other  the first entry.
// Positions are clamped to the table before they become an index, so any x
// is safe: a value that is not a number picks entry 0, and an empty table
// gives 0 or the empty text.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

// tabpick: table pick: the entry of a value table that `mode` and `x` select.
double tabpick(int32_t mode, const CoreVect<double>& table, double x);

// tabpicks: table pick of a text: a copy of the text that `mode` and `x`
// select. In mode 0 the position b x with b = count - 1 (negative x taken as
// 0) rounds to the nearer text, a fraction of 0.5 rounding up. A text that was
// never constructed gives the empty text.
CoreStrg tabpicks(int32_t mode, const CoreVect<CoreStrg>& table, double x);

namespace pickers_detail {
// The low 16 bits of v truncated to a 32-bit integer; values beyond the
// 32-bit range saturate first, and a value that is not a number gives 0.
uint16_t low16(double v) noexcept;
}  // namespace pickers_detail

// xmlgetwd: document value as a 16-bit word: when `node` has `key` with a
// value other than "0" (Node::haskv), that value read as a number
// (Node::getdb), truncated to a 32-bit integer and cut to its low 16 bits;
// otherwise `def`. `Node` is the document node type (haskv and getdb, both
// taking the key by value).
template <class Node>
uint16_t xmlgetwd(const Node& node, CoreStrg key, uint16_t def) {
  if (!node.haskv(key)) return def;
  return pickers_detail::low16(node.getdb(key));
}
