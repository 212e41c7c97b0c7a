/*
 * Turns named text lists into a tree of curve nodes and re-evaluates that tree whenever its
 * controls move. scfbuild walks the names depth first, so children are already in the owner list
 * when their parent stores plain pointers to them; that list must outlive the tree. An update
 * starts at the root: an inner node refreshes the two children around its control value, then
 * merges them into its own levels and values. Look-ups read those arrays, so an inner node has no
 * points until its first update.
 */
#include "engine/blocks/CoreEnvl.h"

#include <algorithm>

#include "engine/runtime/ListUtil.h"

CoreEnvl::CoreEnvl(int32_t n) {
  const uint32_t c = static_cast<uint32_t>(std::max(n, 1));
  levels_.resize(c);
  values_.resize(c);
}

// The list must be ascending. An x equal to an entry selects the one before it: in {-40, -20, 0},
// x = -20 gives 0 and x = -19 gives 1.
int32_t CoreEnvl::below(const double* a, int32_t n, double x) noexcept {
  if (n <= 0) return 0;
  const int32_t i = static_cast<int32_t>(std::lower_bound(a, a + n, x) - a);
  return i > 0 ? i - 1 : 0;
}

void CoreEnvl::leaf(const CoreVect<double>& levels, const CoreVect<double>& values) {
  const uint32_t n = std::min({levels.count(), values.count(), levels_.count()});
  srcv_.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    *levels_.at(i) = *levels.at(i);
    *srcv_.at(i) = *values.at(i);
  }
  count_ = static_cast<int32_t>(n);
  nchild_ = 0;
  restore();
}

void CoreEnvl::restore() noexcept {
  for (uint32_t i = 0; i < srcv_.count(); ++i) *values_.at(i) = *srcv_.at(i);
}

void CoreEnvl::setin(const CoreVect<double>& breakpoints, CoreEnvl* const* children, int32_t depth) {
  const uint32_t n = breakpoints.count();
  bp_.resize(n);
  inv_.resize(n);
  kids_.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    *bp_.at(i) = *breakpoints.at(i);
    *kids_.at(i) = children[i];
  }
  // The last slot is not written, and updte does not read it. Two equal breakpoints give infinity
  // here, which the clamp on t in updte absorbs.
  for (uint32_t i = 0; i + 1 < n; ++i) *inv_.at(i) = 1.0 / (*bp_.at(i + 1) - *bp_.at(i));
  nchild_ = static_cast<int32_t>(n);
  control_ = depth;
}

void CoreEnvl::updte(const double* controls) noexcept {
  if (nchild_ == 0) {
    restore();
    return;
  }
  // The array must reach index control_, the depth given to setin.
  const double v = controls[control_];
  const int32_t i = below(bp_.at(0), nchild_, v);
  CoreEnvl* a = *kids_.at(static_cast<uint32_t>(i));
  // At the last breakpoint both pointers name the same child, which is then updated once and
  // merged with itself at t = 0. With breakpoints {0, 10}, v = 2.5 blends at t = 0.25, v = -5
  // clamps to the first child and v = 15 uses the last.
  CoreEnvl* b = *kids_.at(static_cast<uint32_t>(std::min(i + 1, nchild_ - 1)));
  a->updte(controls);
  if (b != a) b->updte(controls);
  double t = 0.0;
  if (i + 1 < nchild_) {
    t = (v - *bp_.at(static_cast<uint32_t>(i))) * *inv_.at(static_cast<uint32_t>(i));
    t = t >= 0.0 ? std::min(t, 1.0) : 0.0;  // also catches NaN
  }
  merge(*a, *b, t);
}

namespace {
// The value of curve c at level x, read on the straight line between its
// points j - 1 and j (held constant beyond its ends).
double interp(const CoreEnvl& c, int32_t j, double x) noexcept {
  if (j <= 0) return c.val(0);
  if (j >= c.count()) return c.val(c.count() - 1);
  const double x0 = c.level(j - 1), x1 = c.level(j);
  const double y0 = c.val(j - 1), y1 = c.val(j);
  return x1 != x0 ? y0 + (y1 - y0) * (x - x0) / (x1 - x0) : y1;
}
}  // namespace

// Walks both ascending level lists together and writes one point per distinct level, interpolating
// whichever curve has no point there. Levels {0, 10} with values {1, 3} against level {5} with
// value {7} at t = 0.5 give levels {0, 5, 10} and values {4, 4.5, 5}. Points beyond this node's
// capacity are dropped.
void CoreEnvl::merge(const CoreEnvl& a, const CoreEnvl& b, double t) noexcept {
  int32_t ia = 0, ib = 0, k = 0;
  const int32_t na = a.count(), nb = b.count(), cap = capacity();
  while ((ia < na || ib < nb) && k < cap) {
    // 1e300 stands for an exhausted curve, so real levels must lie below it.
    const double la = ia < na ? a.level(ia) : 1e300;
    const double lb = ib < nb ? b.level(ib) : 1e300;
    double x, va, vb;
    if (la < lb) {
      x = la;
      va = a.val(ia++);
      vb = nb > 0 ? interp(b, ib, x) : 0.0;
    } else if (lb < la) {
      x = lb;
      vb = b.val(ib++);
      va = na > 0 ? interp(a, ia, x) : 0.0;
    } else {
      x = la;
      va = a.val(ia++);
      vb = b.val(ib++);
    }
    *levels_.at(static_cast<uint32_t>(k)) = x;
    *values_.at(static_cast<uint32_t>(k)) = t * vb + (1.0 - t) * va;
    ++k;
  }
  count_ = k;
}

namespace {

constexpr int32_t kMaxDepth = 1;  // inner nodes read controls 0 and 1 only

// Path has a slot for two inner levels plus a leaf below them. It stores addresses, so a name must
// stay alive while its subtree is built.
struct Build {
  CoreVect<CoreHndl<CoreEnvl>>& owner;
  CoreList<nmtext>& entries;
  const CoreStrg& prefix;
  const CoreStrg& lsuffix;
  const CoreStrg& vsuffix;
  int32_t n;
  const CoreStrg* path[kMaxDepth + 2] = {};

  const CoreStrg* find(const CoreStrg& key) {
    nmtext* e = entries.findn(key);
    return e != nullptr ? &e->value : nullptr;
  }
  // Nodes are handed over at once, so a tree refused later still leaves its finished nodes in the
  // owner list.
  CoreEnvl* keep(CoreEnvl* node) {
    CoreHndl<CoreEnvl> h(node);
    const uint32_t c = owner.count();
    owner.grow(c + 1);
    *owner.at(c) = h;
    return node;
  }

  CoreEnvl* node(const CoreStrg& name, int32_t depth) {
    for (int32_t d = 0; d < depth; ++d)
      if (*path[d] == name) return nullptr;  // a name on its own path would recurse forever
    path[depth] = &name;
    const CoreStrg* inner = find(name);
    const CoreStrg* levels = find(name + lsuffix);
    if (levels == nullptr) return nullptr;
    CoreVect<double> lv;
    numlist(*levels, lv);
    if (inner == nullptr) {
      const CoreStrg* values = find(name + vsuffix);
      if (values == nullptr) return nullptr;
      CoreVect<double> vv;
      numlist(*values, vv);
      const int32_t points = static_cast<int32_t>(std::min(lv.count(), vv.count()));
      if (points < 1) return nullptr;
      CoreEnvl* leaf = keep(new CoreEnvl(std::max(n, points)));
      leaf->leaf(lv, vv);
      return leaf;
    }
    if (depth > kMaxDepth) return nullptr;
    CoreVect<CoreStrg> names;
    txtlist(*inner, names);
    const uint32_t k = lv.count();
    // Surplus child names are ignored; a shortage refuses the tree.
    if (k < 1 || names.count() < k) return nullptr;
    CoreVect<CoreEnvl*> kids(k);
    int32_t held = 0;
    for (uint32_t i = 0; i < k; ++i) {
      const CoreStrg child = prefix + *names.at(i);
      CoreEnvl* c = node(child, depth + 1);
      if (c == nullptr) return nullptr;
      *kids.at(i) = c;
      held += c->capacity();
    }
    // The sum of the children's capacities covers the union of any two neighbours, so merge cannot
    // run out of room.
    CoreEnvl* in = keep(new CoreEnvl(std::max(n, held)));
    in->setin(lv, kids.at(0), depth);
    return in;
  }
};

}  // namespace

CoreEnvl* scfbuild(CoreVect<CoreHndl<CoreEnvl>>& owner, CoreList<nmtext>& entries, const CoreStrg& name,
                   const CoreStrg& prefix, const CoreStrg& lsuffix, const CoreStrg& vsuffix, int32_t n, int32_t depth) {
  // A start at depth 1 makes an inner root read controls[1], and its children must then be leaves.
  if (depth < 0 || depth > kMaxDepth) return nullptr;
  Build b{owner, entries, prefix, lsuffix, vsuffix, n};
  // Names on the path above `depth` are unknown here; the walk starts fresh.
  const CoreStrg none("");
  // node dereferences each path slot above its own depth, so none of these may stay null.
  for (int32_t d = 0; d < depth; ++d) b.path[d] = &none;
  return b.node(name, depth);
}
