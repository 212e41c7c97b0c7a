#pragma once
// LoadRig: a program whose file-system manager reads a folder of test files
// (its in-memory file copies on a pool of their own, so the program's pool
// shows only what the loaders hold), with element trees and raw sets built
// directly from nodes, as the document readers would leave them.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "engine/program/CoreNraw.h"
#include "tests/program/ProgRig.h"
#include "tests/support/TempDir.h"

// One leaf of an element: its vector files and its timing keys
// (microseconds; -1 lengths: not given).
struct LeafSpec {
  std::vector<std::string> files;
  int32_t offset = 0;
  int32_t fadein = 0;
  int32_t fadeout[2] = {0, 0};
  int32_t lenrt[2] = {-1, -1};
  std::vector<int32_t> slotid = {};  // per-slot displacement (0 when not given)
  bool normalise = false;            // GAINLIMITER: the leaf scales to GAINIR
};

struct LoadRig {
  TempDir own;
  std::string folder;
  ProgRig rig;
  CoreHndl<CorePool> fpool{new CorePool()};
  CoreProg prog;

  // LoadRig: files read from `dir` (a fresh folder when empty); `respool`
  // (when valid) is the instance's shared resource pool.
  explicit LoadRig(CoreHndl<CoreShrp> respool = CoreHndl<CoreShrp>(), const std::string& dir = "")
      : folder(dir.empty() ? own.path() : dir), prog(args(respool)) {}

  ProgArgs args(const CoreHndl<CoreShrp>& respool) {
    rig.fsys = CoreHndl<CoreFsys>(new CoreFsys(fpool));
    rig.fsys->setdr(CoreStrg((folder + "/").c_str()));
    ProgArgs a = rig.args();
    if (respool.valid()) a.respool = respool;
    return a;
  }

  void file(const std::string& name, const std::string& bytes) const {
    std::ofstream f(folder + "/" + name, std::ios::binary);
    f << bytes;
  }

  // leaf: a kernel leaf with one slot per file, at positions 0, 1, ...
  CoreNode* leaf(const LeafSpec& s) const {
    const auto n = static_cast<int32_t>(s.files.size());
    std::vector<CoreStrg> names;
    for (const std::string& f : s.files) names.emplace_back(f.c_str());
    std::vector<double> pos(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) pos[static_cast<size_t>(k)] = k;
    std::vector<CoreNode*> kids(static_cast<size_t>(n), nullptr);
    std::vector<int32_t> ids = s.slotid;
    ids.resize(static_cast<size_t>(n), 0);
    auto* nd = new CoreNode(prog.pool, prog.respool, nullptr, 1, n, names.data(), pos.data(), kids.data(), 0.0,
                            std::max(n - 1.0, 0.0), pos.data(), 0.0, 1.0, CoreStrg("leaf"), prog.sources, 0.5,
                            CoreStrg("1"), s.offset, s.fadein, s.fadeout, s.lenrt, 0, -1, -1, CoreHndl<CoreBusx>(), -1,
                            0, ids.data(), 0, 0, 0, 0);
    if (s.normalise)
      nd->setct(1, 0.0, std::max(n - 1.0, 0.0), CoreStrg("0"), 0, CoreStrg(""), 0.0, CoreStrg("0"), 1.0, CoreStrg("0"),
                0, CoreStrg("0"), 1, 0.0, 1.0);
    return nd;
  }

  // element: element e's tree: the single leaf itself, or an inner root
  // over the leaves. Counts the element as read.
  void element(int e, std::vector<CoreNode*> leaves) {
    CoreElem& el = *prog.elems.at(static_cast<uint32_t>(e));
    CoreNode* root = leaves.size() == 1 ? leaves[0] : nullptr;
    if (root == nullptr) {
      const auto n = static_cast<int32_t>(leaves.size());
      std::vector<CoreStrg> names(leaves.size(), CoreStrg(""));
      std::vector<double> pos(leaves.size());
      for (int32_t k = 0; k < n; ++k) pos[static_cast<size_t>(k)] = k;
      const int32_t minus[2] = {-1, -1};
      const int32_t zero[2] = {0, 0};
      root =
          new CoreNode(prog.pool, prog.respool, nullptr, 0, n, names.data(), pos.data(), leaves.data(), 0.0,
                       std::max(n - 1.0, 0.0), pos.data(), 0.0, 1.0, CoreStrg("root"), prog.sources, 0.5, CoreStrg("1"),
                       0, 0, zero, minus, 0, -1, -1, CoreHndl<CoreBusx>(), -1, 0, nullptr, 0, 0, 0, 0);
      el.arr2->append(root);
    }
    for (CoreNode* l : leaves) el.arr1->append(l);
    el.tree = CoreHndl<CoreNode>(root);
    el.flag = 1;
    if (e < prog.elemcount) prog.hloaded = static_cast<int16_t>(std::max<int>(prog.hloaded, e + 1));
  }

  // rawnode: a RAW node with one slot per file name, or an inner node over
  // `kids`.
  CoreNraw* rawnode(std::vector<std::string> names, std::vector<CoreNode*> kids = {}) const {
    const auto n = static_cast<int32_t>(std::max(names.size(), kids.size()));
    std::vector<CoreStrg> nm;
    for (const std::string& s : names) nm.emplace_back(s.c_str());
    nm.resize(static_cast<size_t>(n), CoreStrg(""));
    std::vector<double> pos(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) pos[static_cast<size_t>(k)] = k;
    const uint8_t isleaf = kids.empty() ? 1 : 0;
    if (isleaf) kids.assign(static_cast<size_t>(n), nullptr);
    auto* r = new CoreNraw(prog.pool, prog.respool, isleaf, n, nm.data(), kids.data(), pos.data(), 0.0,
                           std::max(n - 1.0, 0.0), pos.data(), 0.0, 1.0, prog.sources, prog.envkinds, 0.5, CoreStrg(""),
                           -1, 0, -1, 0, CoreStrg("OFF"), CoreStrg(""), 0);
    r->setct(1, 0.0, std::max(n - 1.0, 0.0), CoreStrg("OFF"), 0, CoreStrg(""));
    return r;
  }

  // rawset: raw set s (0..4) active with a root over the leaves (the single
  // leaf itself when there is one).
  void rawset(int s, std::vector<CoreNraw*> leaves) {
    CoreStge& r = prog.raws[s];
    r.value = 1;
    CoreNode* root = leaves.size() == 1 ? leaves[0] : nullptr;
    if (root == nullptr) root = rawnode({}, std::vector<CoreNode*>(leaves.begin(), leaves.end()));
    r.tree = CoreHndl<CoreNode>(root);
    for (CoreNraw* l : leaves) r.arr1->append(l);
    if (leaves.size() != 1) r.arr2->append(root);
  }

  // slot: the first n values of a node's left vector v.
  static std::vector<double> slot(const CoreNode* nd, uint32_t v, int32_t n) {
    const double* p = *nd->vecl.at(v);
    return std::vector<double>(p, p + n);
  }
};
