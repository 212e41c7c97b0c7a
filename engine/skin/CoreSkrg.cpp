/*
 * Keeps bitmap entries under normalised names and hands out copies that share the stored bytes. A
 * name must be registered by one addbm call before a later, marked one can store bytes; that
 * raises the flags bmchg reports and takbm clears. find takes no registry lock itself, so addbm
 * and bmfind hold it around the call.
 */
#include "engine/skin/CoreSkrg.h"

#include <cstring>

#include "engine/runtime/CoreLock.h"

namespace {
CoreStrg normname(const CoreStrg& name) { return name.trim().upper(); }

// A copy of an entry that shares its bytes.
CoreHndl<CoreSkbe> copyof(const CoreSkbe& e) {
  CoreHndl<CoreSkbe> copy(new CoreSkbe());
  copy->name = e.name;
  copy->changed = e.changed;
  copy->kind = e.kind;
  copy->data = e.data;
  copy->source = e.source;
  return copy;
}
}  // namespace

CoreSkbe* CoreSkrg::find(const CoreStrg& key) {
  // Upper bound in the sorted list, then the entry before it.
  const int32_t p = registry_.upbnd(key);
  // With entries A and C, key B gives p = 1 and finds A, which the name test rejects; a key before
  // A gives 0.
  if (p <= 0) return nullptr;
  CoreSkbe* e = registry_.at(p - 1);
  return e != nullptr && e->name == key ? e : nullptr;
}

bool CoreSkrg::addbm(const CoreStrg& name, int32_t kind, bool mark, int32_t n, const uint8_t* bytes,
                     const CoreStrg& source) {
  if (name == CoreStrg("NULL")) return false;
  const CoreStrg key = normname(name);
  if (key.size() <= 0) return false;
  CoreLock g(reglock_);
  if (CoreSkbe* e = find(key)) {
    if (n <= 0 || bytes == nullptr) {
      e->changed = 0;
      return false;
    }
    // Unmarked bytes only replace a change still waiting to be taken.
    if (!mark && e->changed == 0) return false;
    // A fresh buffer, because copies handed out earlier still share the old one.
    CoreHndl<CoreVect<uint8_t>> data(new CoreVect<uint8_t>(static_cast<uint32_t>(n)));
    std::memcpy(data->at(0), bytes, static_cast<std::size_t>(n));
    if (mark) {
      if (e->changed == 0) changed_ = 1;
      e->changed = 1;
    }
    e->data = data;
    if (source.tagged()) e->source = source;
    return false;
  }
  CoreSkbe* e = registry_.insnm(key);
  // Set only here; later calls for this name leave kind alone.
  e->kind = kind;
  e->source = source;
  return true;
}

void CoreSkrg::takbm(std::vector<CoreHndl<CoreSkbe>>& out) {
  out.clear();
  changed_ = 0;
  CoreLock g(registry_.lock);
  for (int32_t i = 0; i < registry_.array.count(); ++i) {
    CoreSkbe* e = registry_.array[i];
    if (e == nullptr || e->changed == 0) continue;
    out.push_back(copyof(*e));
    e->changed = 0;
  }
}

bool CoreSkrg::bmchg() {
  CoreLock g(reglock_);
  return changed_ != 0;
}

CoreHndl<CoreSkbe> CoreSkrg::bmfind(const CoreStrg& name) {
  CoreLock g(reglock_);
  CoreSkbe* e = find(normname(name));
  return e != nullptr ? copyof(*e) : CoreHndl<CoreSkbe>();
}
