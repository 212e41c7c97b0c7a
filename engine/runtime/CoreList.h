#pragma once
// CoreList<T>: list of owned items shared between threads: a CoreArry<T> of
// item pointers guarded by a CoreSema of its own. The list makes its items
// (default construction) and destroys them (delete) in its destructor,
// `delall` and `remnm`; owners may also store items through `array` while
// they hold `lock`.
//
// Named lists: items whose first member is a CoreStrg `name`, kept in
// ascending CoreStrg order of name by `insnm` (the mode of the key being
// placed or sought decides the comparison). Equal names are allowed and stay
// in insertion order: a new item goes after every item of equal name. Nothing
// re-sorts the list: renamed items and items added with `addnw` stay put.
//
// Every operation holds `lock` for its whole search and change, and `insnm`
// names the item before it becomes visible, so a search never sees an
// unnamed item or a position that another thread has just changed. The lock
// is not re-entrant: an item destructor must not use the list destroying it.
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/runtime/CoreArry.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

namespace listcmp {

// strgcmp: the engine's order of `key` against `name`, the key's mode
// deciding: negative when the key comes first, 0 when equal.
inline int strgcmp(const CoreStrg& key, const CoreStrg& name) noexcept {
  if (key < name) return -1;
  return key == name ? 0 : 1;
}

// bincmp: binary order whatever the modes: bytes over the shorter content,
// then the shorter string first.
inline int bincmp(const CoreStrg& key, const CoreStrg& name) noexcept {
  const int32_t a = key.size() > 0 ? key.size() : 0;
  const int32_t b = name.size() > 0 ? name.size() : 0;
  const int32_t k = a < b ? a : b;
  if (k > 0) {
    const int c = std::memcmp(key.text(), name.text(), static_cast<std::size_t>(k));
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace listcmp

template <class T>
class CoreList {
 public:
  CoreArry<T> array;  // the item pointers (null slots allowed)
  CoreSema lock;      // guards `array` and the items' placement

  // CoreList: empty list, lock free.
  CoreList() = default;
  // ~CoreList: destroys every item (skipping null slots) and the storage.
  ~CoreList() { delall(); }
  CoreList(const CoreList&) = delete;
  CoreList& operator=(const CoreList&) = delete;

  // delall: destroys every item and frees the storage; the list stays usable.
  void delall() noexcept {
    CoreLock g(lock);
    for (int32_t i = 0; i < array.count(); ++i) delete array[i];
    array.free_();
  }

  // count: number of slots now.
  int32_t count() noexcept {
    CoreLock g(lock);
    return array.count();
  }

  // at: the item at `index`, null when the index is out of range.
  T* at(int32_t index) noexcept {
    CoreLock g(lock);
    return index >= 0 && index < array.count() ? array[index] : nullptr;
  }

  // addnw: makes a default item and appends it after the last slot.
  T* addnw() {
    CoreLock g(lock);
    std::unique_ptr<T> item(new T());
    array.insert(item.get(), -1);
    return item.release();
  }

  // upbnd: the index at which an item named `key` is inserted, that is the
  // number of items whose name is not greater than the key; -1 when the list
  // is empty or the search meets a null slot.
  int32_t upbnd(CoreStrg key) {
    CoreLock g(lock);
    return search(key, &listcmp::strgcmp, nullptr);
  }

  // insnm: makes a default item named `key` and places it at upbnd's index
  // (the end when the search fails). Never fails for a duplicate name.
  T* insnm(CoreStrg key) {
    std::unique_ptr<T> item(new T());
    item->name = key;
    CoreLock g(lock);
    const int32_t p = search(key, &listcmp::strgcmp, nullptr);
    array.insert(item.get(), p >= 0 && p < array.count() ? p : -1);
    return item.release();
  }

  // remnm: removes and destroys the last item named `key`; false when there
  // is none.
  bool remnm(CoreStrg key) {
    CoreLock g(lock);
    const int32_t i = lastNamed(key);
    if (i < 0) return false;
    delete array[i];
    array.remove(i);
    return true;
  }

  // findn: the last item named `key`, or null.
  T* findn(CoreStrg key) {
    CoreLock g(lock);
    const int32_t i = lastNamed(key);
    return i < 0 ? nullptr : array[i];
  }

  // bsrch: upbnd with the key always compared in binary mode; `cmp` receives
  // the result of the last comparison made (-1 when none was made).
  int32_t bsrch(const CoreStrg& key, int32_t& cmp) {
    cmp = -1;
    CoreLock g(lock);
    return search(key, &listcmp::bincmp, &cmp);
  }

 private:
  using CmpFn = int (*)(const CoreStrg&, const CoreStrg&) noexcept;

  // search: binary search for the insertion index of `key`; lock held. The
  // first probe is at count / 2; item 0 is probed only when the search narrows
  // down to it.
  int32_t search(const CoreStrg& key, CmpFn cmpfn, int32_t* last) const {
    const int32_t n = array.count();
    if (n <= 0) return -1;
    int32_t lo = 0;
    int32_t hi = n;
    for (;;) {
      const int32_t mid = (lo + hi) >> 1;
      const T* item = array[mid];
      if (item == nullptr) return -1;
      const int c = cmpfn(key, item->name);
      if (last != nullptr) *last = c;
      if (c < 0) {
        hi = mid;
      } else {
        lo = mid;
      }
      if (hi == lo) return mid;
      if (hi == lo + 1 && c >= 0) return mid + 1;
    }
  }

  // lastNamed: index of the last item named `key`, -1 when none; lock held.
  int32_t lastNamed(const CoreStrg& key) const {
    const int32_t i = search(key, &listcmp::strgcmp, nullptr) - 1;
    if (i < 0 || i >= array.count()) return -1;
    const T* item = array[i];
    return item != nullptr && key == item->name ? i : -1;
  }
};
