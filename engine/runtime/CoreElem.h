#pragma once
// CoreElem: one record of a program's element table (a CoreVect<CoreElem>
// holding one record per element plus one). A new record has its flag and
// every value cleared and a fresh empty handle of its own for the kernel node
// tree and for each of its two pointer arrays.
//
// Teardown releases the two array handles, the second first, and then the
// node tree handle; the members are declared so that their destruction runs
// in exactly that order.
#include <cstdint>

#include "engine/runtime/CoreArry.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreNode.h"

class CoreElem {
 public:
  std::uint8_t flag = 0;
  CoreHndl<CoreNode> tree;        // the element's kernel node tree
  CoreHndl<CoreArry<void>> arr1;  // first heap pointer array
  CoreHndl<CoreArry<void>> arr2;  // second heap pointer array
  std::uint64_t vals[6] = {};     // the six values after the handles
  std::uint64_t ends[3] = {};     // the three values that end the record

  CoreElem() = default;
  CoreElem(const CoreElem&) = delete;
  CoreElem& operator=(const CoreElem&) = delete;
  // ~CoreElem: arr2, then arr1, then tree are released (reverse declaration
  // order); each last release tears its object down.
  ~CoreElem() = default;
};
