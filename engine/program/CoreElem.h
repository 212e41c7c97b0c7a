#pragma once
// CoreElem: one record of a program's element table (a CoreVect<CoreElem>
// holding one record per element plus one). A new record has its flag and
// every value cleared and a fresh empty handle of its own for the kernel node
// tree and for each of its two pointer arrays.
//
// The program's element: flag is its active byte, tree its kernel node tree,
// arr1 and arr2 the tree's leaf nodes and its other nodes. The fields after
// them are the element's measures, the kernel lengths derived from them and
// references into buffers of the tree (the record owns none of those).
//
// Teardown releases the two array handles, the second first, and then the
// node tree handle; the members are declared so that their destruction runs
// in exactly that order.
#include <cstdint>

#include "engine/runtime/CoreArry.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/program/CoreNode.h"

class CoreKmtb;

class CoreElem {
 public:
  std::uint8_t flag = 0;
  CoreHndl<CoreNode> tree;        // the element's kernel node tree
  CoreHndl<CoreArry<void>> arr1;  // first heap pointer array
  CoreHndl<CoreArry<void>> arr2;  // second heap pointer array
  std::uint64_t vals[6] = {};     // the six values after the handles
  std::uint64_t ends[3] = {};     // the three values that end the record

  std::uint8_t vecready = 0;      // vectors synchronised and stored
  std::uint8_t shortir = 0;       // the vectors are short
  double* fadeintab = nullptr;    // fade-in table, iVtfadein points
  double* fadeouttab = nullptr;   // slow-rate fade-out table
  double* fadeouttabext = nullptr;  // fast-rate fade-out table
  double* fadetabsel = nullptr;   // fade-out table of the selected rate
  double* kernl = nullptr;        // root output pair of set 0
  double* kernr = nullptr;
  std::int32_t iVtoffset = 0;     // samples kept before the sync point
  std::int32_t iVtfadein = 0;
  std::int32_t iVtfadeout = 0;    // slow-rate fade-out length
  std::int32_t iVtfadeoutext = 0; // fast-rate fade-out length
  std::int32_t fadesel = 0;       // fade-out length of the selected rate
  std::int32_t ltimedsmp = 0;     // slow-rate program limit in samples
  std::int32_t lfreqdsmp = 0;     // fast-rate program limit in samples
  std::int32_t iVtlimitsize = 0;  // slow-rate length limit
  std::int32_t iVtlimitsizeext = 0;  // fast-rate length limit
  std::int32_t maxirlen = 0;      // longest stored vector
  std::int32_t maxtail = 0;       // longest vector behind its sync point
  std::int32_t n2len = 0, n3len = 0;  // head + slow / fast fade-out
  std::int32_t n2cap = 0, n3cap = 0;  // slow / fast length under the program limit
  std::int16_t syncbegin = -1, syncend = -1, syncaddmid = -1;
  std::int32_t iVirn2dim = 0;     // slow-rate kernel length
  std::int32_t iVirn3dim = 0;     // fast-rate kernel length
  std::int32_t iVirn3blockdim = 0;  // block length of the fast-rate kernel
  std::int32_t iVirn3paddim = 0;  // padded fast-rate length
  std::int32_t iVirmaxdim = 0;    // allocation length of every kernel buffer
  std::uint8_t forceot2 = 0;
  std::uint8_t dimschanged = 0;   // new dimensions were applied
  double trainthreshold = 0.0;
  std::int32_t copyend = 0;       // largest end index copied into the kernels
  std::int32_t dimsel = 0;        // kernel length of the selected rate
  double* kernl2 = nullptr;       // root output pair of set 1 (first element)
  double* kernr2 = nullptr;
  CoreKmtb* unit = nullptr;       // kernel method table, not owned
  std::int32_t vecalloc = 0;      // allocation length of the leaves' slot vectors (0: not known yet)
  std::int32_t pushed = 0;        // element value the instance pushed last
  std::int32_t aheadoff = 0;      // look-ahead offset in samples

  // clrptrs: forgets the vector state and every table reference.
  void clrptrs() noexcept {
    vecready = shortir = 0;
    vecalloc = 0;
    fadeintab = fadeouttab = fadeouttabext = fadetabsel = kernl = kernr = kernl2 = kernr2 = nullptr;
  }

  CoreElem() = default;
  CoreElem(const CoreElem&) = delete;
  CoreElem& operator=(const CoreElem&) = delete;
  // ~CoreElem: arr2, then arr1, then tree are released (reverse declaration
  // order); each last release tears its object down.
  ~CoreElem() = default;
};
