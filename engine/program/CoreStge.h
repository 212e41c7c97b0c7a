#pragma once
// CoreStge: one stage record of a program. The program keeps a fixed table of
// kCount of them, built when the program is made and destroyed with it. A new
// record has an empty name, value 0 and fresh empty handles of its own: the
// first to a kernel node tree, the other two to heap pointer arrays.
//
// As a program's raw vector set: name "RAW" + n, value its active byte, tree
// the root of the set's RAW element tree, arr1 and arr2 the tree's leaf and
// other nodes, and curve a node of the set's own that outlives every load:
// the curve engines hold it as the set's user curve while the loader points
// it at whichever tree is loaded.
#include <cstdint>

#include "engine/runtime/CoreArry.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/program/CoreNode.h"
#include "engine/runtime/CoreStrg.h"

class CoreStge {
 public:
  // Stage records in a program's table.
  static constexpr int kCount = 5;

  CoreStrg name{""};
  std::int32_t value = 0;
  CoreHndl<CoreNode> tree;        // kernel node tree
  CoreHndl<CoreArry<void>> arr1;  // first heap pointer array
  CoreHndl<CoreArry<void>> arr2;  // second heap pointer array
  CoreHndl<CoreNode> curve;       // stable user-curve node (program's raw sets)

  CoreStge() = default;
  CoreStge(const CoreStge&) = delete;
  CoreStge& operator=(const CoreStge&) = delete;
};
