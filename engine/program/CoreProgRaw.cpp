// CoreProg: loading and releasing the raw vector sets: trees of RAW element
// nodes whose leaves hold plain value arrays read from CSV or WAV files.
#include <algorithm>
#include <vector>

#include "engine/modulation/CoreRvfr.h"
#include "engine/program/CoreNraw.h"
#include "engine/program/CoreProg.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/Logger.h"

namespace {

// A null handle and an index at or past the end both give nullptr, so callers test the leaf and
// not the array. A negative j is not caught; the loops here start at 0.
CoreNraw* rawleaf(const CoreHndl<CoreArry<void>>& a, int32_t j) noexcept {
  return a.valid() && j < a->count() ? static_cast<CoreNraw*>((*a)[j]) : nullptr;
}

int32_t rawcount(const CoreHndl<CoreArry<void>>& a) noexcept { return a.valid() ? a->count() : 0; }

CoreStrg quoted(const CoreStrg& name) { return CoreStrg("\"") + name + CoreStrg("\""); }

}  // namespace

void CoreProg::ldraw(int16_t s) {
  if (s < 0 || s >= kRaws) return;
  CoreStge& set = raws[s];
  // Log lines count sets from 1, while the node name set further down uses s itself: set 0 logs as
  // raw 1 and its root is named VECTOR0.
  const CoreStrg n(static_cast<int>(s + 1));
  logmsg(CoreStrg("starting raw ") + n, 2, 2);
  logmsg(CoreStrg("iVleafvectors:") + CoreStrg(static_cast<int>(rawcount(set.arr1))), 3, 3);
  logmsg(CoreStrg("iVcorevectors:") + CoreStrg(static_cast<int>(rawcount(set.arr2))), 3, 3);

  // Measure pass: every file is read once for its length. A file that gives
  // no value (an unreadable WAV gives -1) fails the set after the pass.
  bool failed = false;
  // One length for the whole set: with files of 100 and 250 values, maxlen ends at 250 and both
  // leaves are later installed at 250.
  int32_t maxlen = 0;
  try {
    CoreRvfr reader(pool, fsys);
    for (int32_t j = 0; j < rawcount(set.arr1); ++j) {
      CoreNraw* leaf = rawleaf(set.arr1, j);
      if (leaf == nullptr) continue;
      for (int32_t v = 0; v < leaf->count && static_cast<uint32_t>(v) < leaf->slotnm.count(); ++v) {
        const CoreStrg& name = *leaf->slotnm.at(static_cast<uint32_t>(v));
        const int32_t got = reader.load(name);
        // The loop goes on after a bad file, so one load logs every file that gave no value. A got
        // of -1 cannot lower maxlen, which starts at 0.
        if (got < 1) {
          logefile(quoted(name), 1);
          failed = true;
        }
        logmsg(CoreStrg("opened ") + quoted(name) + CoreStrg(":") + CoreStrg(static_cast<int>(got)), 3, 3);
        maxlen = std::max(maxlen, got);
      }
    }
  } catch (...) {
    failed = true;
  }
  // Leaving here, before the install pass, means a set with a bad file has had no leaf values
  // replaced.
  if (failed) throw CoreAnsx(CoreStrg(""));

  // Install pass: each leaf's slots read again and padded to maxlen.
  try {
    for (int32_t j = 0; j < rawcount(set.arr1); ++j) {
      CoreNraw* leaf = rawleaf(set.arr1, j);
      if (leaf == nullptr || leaf->count < 1) continue;
      const auto slots = static_cast<size_t>(leaf->count);
      // data holds plain pointers into the readers' values, so each slot needs its own reader and
      // all of them must live until setrw returns.
      std::vector<CoreHndl<CoreRvfr>> readers;
      std::vector<const double*> data(slots, nullptr);
      std::vector<int32_t> counts(slots, 0);
      for (size_t v = 0; v < slots && v < leaf->slotnm.count(); ++v) {
        readers.emplace_back(new CoreRvfr(pool, fsys));
        counts[v] = std::max(readers.back()->load(*leaf->slotnm.at(static_cast<uint32_t>(v))), 0);
        data[v] = readers.back()->values();
      }
      leaf->setrw(maxlen, data.data(), counts.data());
    }
  } catch (...) {
    failed = true;
  }

  if (!failed) {
    try {
      CoreNode* root = set.tree.get();
      if (root != nullptr) {
        // A set without file names leaves maxlen at 0; the root still gets length 1. The RAWFUN
        // arguments below copy outl and length, so this sizing and linking must come first.
        root->setln(std::max(maxlen, 1), -1, -1);
        root->linkc();
        root->setnm(CoreStrg("VECTOR") + CoreStrg(static_cast<int>(s)));
        for (CoreHndl<CoreRfun>& r : rawfuns) {
          if (!r.valid()) continue;
          if (r->cd[0] == set.name) {
            r->args.inc = root->outl;
            r->args.lenc = root->length;
          }
          if (r->cd[1] == set.name) {
            r->args.ind = root->outl;
            r->args.lend = root->length;
          }
        }
        // The set's stable user-curve node now stands for this tree.
        if (set.curve.valid()) static_cast<CoreNraw*>(set.curve.get())->refer = dynamic_cast<CoreNraw*>(root);
      }
    } catch (...) {
      failed = true;
    }
  }
  logmsg(CoreStrg("end raw ") + n, 2, 3);
  if (failed) throw CoreAnsx(CoreStrg(""));
}

void CoreProg::ldraws() {
  logmsg(CoreStrg("starting raw reader"), 2, 5);
  for (int16_t s = 0; s < kRaws; ++s) {
    if (raws[s].value == 0) continue;
    try {
      ldraw(s);
    } catch (...) {
      throw CoreAnsx(CoreStrg(""));
    }
  }
  // Checked after all sets are loaded because a module's two curves may come from different sets.
  // With either length 0 the module is switched off, and ctlstp then skips its evalu.
  for (CoreHndl<CoreRfun>& r : rawfuns)
    if (r.valid() && (r->args.lenc == 0 || r->args.lend == 0)) r->active = 0;
}

void CoreProg::relraw() noexcept {
  for (CoreStge& set : raws) {
    if (set.value == 0) continue;
    // Nothing may keep pointing into the tree that goes now.
    const CoreNode* root = set.tree.get();
    if (root != nullptr) {
      for (CoreHndl<CoreRfun>& r : rawfuns) {
        if (!r.valid()) continue;
        // The null test comes first so that an unbound argument does not match a root whose outl
        // is null too.
        if (r->args.inc != nullptr && r->args.inc == root->outl) {
          r->args.inc = nullptr;
          r->args.lenc = 0;
        }
        if (r->args.ind != nullptr && r->args.ind == root->outl) {
          r->args.ind = nullptr;
          r->args.lend = 0;
        }
      }
    }
    if (set.curve.valid()) static_cast<CoreNraw*>(set.curve.get())->refer = nullptr;
    // The tree goes after the RAWFUN arguments and the curve's refer were cleared, since both are
    // plain pointers into it. Clearing value makes ctlstp and a second relraw skip the set.
    set.tree.reset();
    set.value = 0;
    if (set.arr2.valid()) set.arr2->free_();
    if (set.arr1.valid()) set.arr1->free_();
  }
}
