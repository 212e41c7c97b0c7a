#pragma once
// CoreStge: one stage record of a program. The program keeps a fixed table of
// kCount of them, built when the program is made and destroyed with it. A new
// record has an empty name, value 0 and fresh empty handles of its own: the
// first to a kernel node tree, the other two to heap pointer arrays.
#include <cstdint>

#include "engine/runtime/CoreArry.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreNode.h"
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

  CoreStge() = default;
  CoreStge(const CoreStge&) = delete;
  CoreStge& operator=(const CoreStge&) = delete;
};
