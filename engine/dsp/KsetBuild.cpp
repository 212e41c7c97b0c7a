#include "engine/dsp/KsetBuild.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/dsp/WavLoad.h"
#include "engine/platform/Settings.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/ListUtil.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/TextUtil.h"

namespace {

// setting: a positive whole number from the settings, else `fallback`.
int64_t setting(const char* name, int64_t fallback) {
  const std::string v = plat::readSetting(kKsetLimitSection, name);
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(v.c_str(), &end, 10);
  if (errno != 0 || end == v.c_str() || n <= 0) return fallback;
  while (*end == ' ' || *end == '\t') ++end;
  return *end == 0 ? static_cast<int64_t>(n) : fallback;
}

// Budget: what one set may still make. Every selector counts its two-channel
// output and every leaf kernel two channels of the kernel length, before
// they are allocated; the selectors made are remembered so that a refused
// set can be taken out of the holder again.
struct Budget {
  KsetLimits left;
  int64_t klen = 0;
  bool exceeded = false;
  std::vector<CoreSvca*> made;

  // take: counts one selector with `kernels` kernels; false when the set
  // would go beyond its limits.
  bool take(int64_t kernels) {
    const int64_t bytes = (1 + kernels) * 2 * klen * static_cast<int64_t>(sizeof(double));
    if (exceeded || left.selectors < 1 || bytes > left.bytes) {
      exceeded = true;
      return false;
    }
    left.selectors -= 1;
    left.bytes -= bytes;
    return true;
  }
};

// value: the value of the entry named `name`, false when there is none.
bool value(CoreList<nmtext>& list, const CoreStrg& name, CoreStrg& out) {
  const nmtext* e = list.findn(name);
  if (e == nullptr) return false;
  out = e->value;
  return true;
}

// names: the ';'-separated names of a value; false when one is empty.
bool names(const CoreStrg& text, CoreVect<CoreStrg>& out) {
  txtlist(text, out);
  for (uint32_t i = 0; i < out.count(); ++i)
    if (out.at(i)->size() <= 0) return false;
  return true;
}

// breakpoints: the numbers of a value; false unless there is at least one
// and they are finite and ascending (equal neighbours make a step).
bool breakpoints(const CoreStrg& text, CoreVect<double>& out) {
  numlist(text, out);
  if (out.count() == 0) return false;
  for (uint32_t i = 0; i < out.count(); ++i) {
    if (!std::isfinite(*out.at(i))) return false;
    if (i > 0 && *out.at(i) < *out.at(i - 1)) return false;
  }
  return true;
}

template <class S>
S* hold(CoreSvhl& holder, Budget& budget, S* sel) {
  CoreHndl<CoreSvca> h(sel);
  budget.made.push_back(sel);
  *holder.addnw() = h;
  return sel;
}

// discard: takes every selector of a refused set out of the holder, which
// frees it (the holder may be shared: other sets' selectors stay).
void discard(CoreSvhl& holder, std::vector<CoreSvca*>& made) {
  if (made.empty()) return;
  std::sort(made.begin(), made.end());
  CoreLock g(holder.lock);
  for (int32_t i = 0; i < holder.array.count();) {
    CoreHndl<CoreSvca>* h = holder.array[i];
    if (h != nullptr && std::binary_search(made.begin(), made.end(), h->get())) {
      holder.array.remove(i);
      delete h;
    } else {
      ++i;
    }
  }
  made.clear();
}

// refused: logs a set refused for its size.
void refused(const CoreStrg& key, const KsetLimits& limits) {
  logerr(CoreStrg("Kernel set ") + key + CoreStrg(" refused: more than ") +
             CoreStrg(std::to_string(limits.selectors).c_str()) + CoreStrg(" selectors or ") +
             CoreStrg(std::to_string(limits.bytes).c_str()) + CoreStrg(" kernel bytes"),
         1);
}

// guarded: runs one whole set's build; a set that is refused or throws
// leaves nothing in the holder.
template <class S, class Build>
S* guarded(CoreSvhl& holder, const CoreStrg& key, int32_t klen, Build build) {
  const KsetLimits limits = ksetlimits();
  Budget budget;
  budget.left = limits;
  budget.klen = klen;
  S* root = nullptr;
  try {
    root = build(budget);
  } catch (...) {
    discard(holder, budget.made);
    throw;
  }
  if (root == nullptr) {
    if (budget.exceeded) refused(key, limits);
    discard(holder, budget.made);
  }
  return root;
}

// load: the kernel of one file, loaded into a new buffer. File names come
// from documents and are joined to the kernel folder, so a name that could
// leave it (absolute, with a drive or a ".." part) is not loaded and its
// kernel blends as silence, like a missing file.
void load(CoreSvca& s, uint32_t i, const CoreStrg& pathpfx, const CoreStrg& file, const CoreHndl<CoreFsys>& fsys) {
  CoreHndl<CoreAbuf>& k = *s.kernels.at(i);
  k = CoreHndl<CoreAbuf>(new CoreAbuf());
  int32_t outrate = 0;
  if (CoreFsys::confined(file)) wavload(pathpfx + replch(file, '\\', '/'), k, outrate, s.pool, s.rate, s.klen, fsys);
  *s.knames.at(i) = file;
}

}  // namespace

namespace {

CoreSvca* build1(CoreHndl<CorePool> pool, CoreHndl<CoreFsys> fsys, int32_t rate, int32_t klen, CoreSvhl& holder,
                 CoreList<nmtext>& list, CoreStrg key, CoreStrg prefix, CoreStrg bpsuf, CoreStrg fsuf,
                 CoreStrg pathpfx, int32_t depth, CoreSema* lock, Budget& budget) {
  if (depth > kKsetMaxDepth || klen < 1) return nullptr;
  CoreStrg text;
  CoreVect<double> bp;
  CoreVect<CoreStrg> nm;
  if (value(list, key, text)) {
    CoreStrg bptext;
    if (!names(text, nm) || !value(list, key + bpsuf, bptext) || !breakpoints(bptext, bp) || nm.count() < bp.count())
      return nullptr;
    if (!budget.take(0)) return nullptr;
    CoreSvca* s = hold(holder, budget, new CoreSvca(pool, rate, klen));
    CoreVect<CoreSvca*> members(bp.count());
    int32_t levels = 0;
    for (uint32_t i = 0; i < bp.count(); ++i) {
      CoreSvca* m = build1(pool, fsys, rate, klen, holder, list, prefix + *nm.at(i), prefix, bpsuf, fsuf, pathpfx,
                           depth + 1, lock, budget);
      if (m == nullptr) return nullptr;
      *members.at(i) = m;
      levels = std::max(levels, m->levels);
    }
    s->setbp(bp, depth);
    s->members.resize(bp.count());
    for (uint32_t i = 0; i < bp.count(); ++i) *s->members.at(i) = *members.at(i);
    s->levels = levels;
    return s;
  }
  CoreStrg ftext, bptext;
  if (!value(list, key + fsuf, ftext) || !names(ftext, nm) || !value(list, key + bpsuf, bptext) ||
      !breakpoints(bptext, bp) || nm.count() < bp.count() || !budget.take(bp.count()))
    return nullptr;
  CoreSvca* s = hold(holder, budget, new CoreSvca(pool, rate, klen));
  CoreLock g(lock);
  s->setbp(bp, depth);
  s->kernels.resize(bp.count());
  s->knames.resize(bp.count());
  for (uint32_t i = 0; i < bp.count(); ++i) load(*s, i, pathpfx, *nm.at(i), fsys);
  s->levels = std::max(s->levels, depth);
  s->kmode = 1;
  return s;
}

CoreSvcs* build2(CoreHndl<CorePool> pool, CoreHndl<CoreFsys> fsys, int32_t rate, int32_t klen, CoreSvhl& holder,
                 CoreList<nmtext>& list, CoreStrg key, CoreStrg prefix, CoreStrg fsuf, CoreStrg pathpfx,
                 int32_t depth, int32_t fadein, int32_t fadeout, Budget& budget) {
  if (depth > kKsetMaxDepth || klen < 1) return nullptr;
  CoreStrg text;
  CoreVect<CoreStrg> nm;
  if (value(list, key, text)) {
    if (!names(text, nm) || nm.count() == 0 || !budget.take(0)) return nullptr;
    CoreSvcs* s = hold(holder, budget, new CoreSvcs(pool, rate, klen));
    s->members.resize(nm.count());
    int32_t levels = 0;
    for (uint32_t i = 0; i < nm.count(); ++i) {
      CoreSvcs* m = build2(pool, fsys, rate, klen, holder, list, prefix + *nm.at(i), prefix, fsuf, pathpfx,
                           depth + 1, fadein, fadeout, budget);
      if (m == nullptr) return nullptr;
      *s->members.at(i) = m;
      levels = std::max(levels, m->levels);
    }
    s->setct(static_cast<int32_t>(nm.count()), depth);
    s->levels = levels;
    return s;
  }
  if (!value(list, key + fsuf, text) || !names(text, nm) || nm.count() == 0 || !budget.take(nm.count()))
    return nullptr;
  CoreSvcs* s = hold(holder, budget, new CoreSvcs(pool, rate, klen));
  s->setct(static_cast<int32_t>(nm.count()), depth);
  s->kernels.resize(nm.count());
  s->knames.resize(nm.count());
  CorePbuf table;
  for (uint32_t i = 0; i < nm.count(); ++i) {
    load(*s, i, pathpfx, *nm.at(i), fsys);
    CoreAbuf& k = **s->kernels.at(i);
    const int32_t fi = std::min(fadein, k.samples());
    if (fi > 0) {
      table.allcz(pool, fi, CoreStrg(""));
      fadecrv(fi, table.dbl(), 1);
      fadeinv(fi, table.dbl());
      k.mulvc(table.dbl(), fi, 0);
    }
    const int32_t fo = std::min(fadeout, k.samples());
    if (fo > 0) {
      table.allcz(pool, fo, CoreStrg(""));
      fadecrv(fo, table.dbl(), 1);
      k.mulvc(table.dbl(), fo, k.samples() - fo);
    }
  }
  s->levels = std::max(s->levels, depth + 1);
  s->kmode = 1;
  return s;
}

}  // namespace

KsetLimits ksetlimits() {
  return KsetLimits{setting(kKsetMaxSelectorsName, kKsetMaxSelectors), setting(kKsetMaxBytesName, kKsetMaxBytes)};
}

CoreSvca* ksetbld1(CoreHndl<CorePool> pool, CoreHndl<CoreFsys> fsys, int32_t rate, int32_t klen, CoreSvhl& holder,
                   CoreList<nmtext>& list, CoreStrg key, CoreStrg prefix, CoreStrg bpsuf, CoreStrg fsuf,
                   CoreStrg pathpfx, int32_t depth, CoreSema* lock) {
  return guarded<CoreSvca>(holder, key, klen, [&](Budget& budget) {
    return build1(pool, fsys, rate, klen, holder, list, key, prefix, bpsuf, fsuf, pathpfx, depth, lock, budget);
  });
}

CoreSvcs* ksetbld2(CoreHndl<CorePool> pool, CoreHndl<CoreFsys> fsys, int32_t rate, int32_t klen, CoreSvhl& holder,
                   CoreList<nmtext>& list, CoreStrg key, CoreStrg prefix, CoreStrg fsuf, CoreStrg pathpfx,
                   int32_t depth, int32_t fadein, int32_t fadeout) {
  return guarded<CoreSvcs>(holder, key, klen, [&](Budget& budget) {
    return build2(pool, fsys, rate, klen, holder, list, key, prefix, fsuf, pathpfx, depth, fadein, fadeout, budget);
  });
}
