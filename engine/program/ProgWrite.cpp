#include "engine/program/ProgWrite.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/platform/NumberText.h"

namespace {

constexpr double kGainFloor = -192.64;
const char* const kZero = "0.0";

}  // namespace

ProgWrite::ProgWrite(CoreHndl<CoreXmlb> doc) : doc_(doc) {
  if (doc_.valid() && doc_->root() == nullptr) doc_->setrt(nullptr);
}

namespace {

// Writes the "%i" text of v (no locale touches it) at `at`; gives its end.
char* digits(char* at, char* end, int32_t v) noexcept { return std::to_chars(at, end, v).ptr; }

}  // namespace

const char* ProgWrite::integer(int32_t v, Digits& out) noexcept {
  if (v == 0) return std::strcpy(out, kZero);
  *digits(out, out + sizeof out - 1, v) = '\0';
  return out;
}

// "%G" in the C locale, as CoreStrg(double) formats it: at most 13
// characters ("-1.23457E+308").
const char* ProgWrite::decimal(double x, Digits& out) noexcept {
  if (x == 0.0) return std::strcpy(out, kZero);
  plat::formatC(out, sizeof out, "%G", x);
  return out;
}

const char* ProgWrite::time(int64_t samples, int32_t rate, Digits& out) noexcept {
  if (rate >= 1) return decimal(static_cast<double>(samples) * 1000000.0 / static_cast<double>(rate), out);
  return decimal(static_cast<double>(samples), out);
}

CoreStrg ProgWrite::integer(int32_t v) {
  Digits text;
  return CoreStrg(integer(v, text));
}

CoreStrg ProgWrite::decimal(double x) {
  Digits text;
  return CoreStrg(decimal(x, text));
}

CoreStrg ProgWrite::gain(double x) {
  double db = kGainFloor;
  if (std::isnormal(x) && x > 0.0) db = std::max(20.0 * std::log10(x), kGainFloor);
  return decimal(db);
}

CoreStrg ProgWrite::time(int64_t samples, int32_t rate) {
  Digits text;
  return CoreStrg(time(samples, rate, text));
}

CoreStrg ProgWrite::numbered(const char* key, int32_t n) {
  char text[48];
  const std::size_t k = std::strlen(key);
  if (k + 16 > sizeof text) return CoreStrg(key) + CoreStrg(static_cast<int>(n));
  std::memcpy(text, key, k);
  *digits(text + k, text + sizeof text - 1, n) = '\0';
  return CoreStrg(text);
}

CoreXmln* ProgWrite::pair(const CoreStrg& key, const CoreStrg& value) {
  auto k = std::make_unique<CoreXmln>(key);
  auto v = std::make_unique<CoreXmln>(value);
  k->addch(v.get());
  v.release();
  return k.release();
}

void ProgWrite::add(CoreXmln& section, const CoreStrg& key, const CoreStrg& value) {
  std::unique_ptr<CoreXmln> k(pair(key, value));
  section.addch(k.get());
  k.release();
}

CoreXmln& ProgWrite::root() {
  if (doc_->root() == nullptr) doc_->setrt(nullptr);
  return *doc_->root();
}

CoreXmln& ProgWrite::at(Path parents) { return *root().mkpth(parents.begin(), static_cast<int32_t>(parents.size())); }

void ProgWrite::put(Path parents, CoreXmln* node) {
  std::unique_ptr<CoreXmln> owned(node);
  CoreXmln& parent = at(parents);
  parent.path(&node->name, 1, true, false);
  parent.addch(node);
  owned.release();
}

namespace {

// exact: `s` reads as a fresh copy of the text `t` would (text mode, the
// same bytes and length).
bool exact(const CoreStrg& s, const char* t, std::size_t n) noexcept {
  return s.txtmode() && s.size() >= 0 && static_cast<std::size_t>(s.size()) == n &&
         std::memcmp(s.text(), t, n) == 0;
}

// writable: a text-mode string a text-mode source can be copied into.
bool writable(const CoreStrg& s) noexcept { return s.txtmode() && s.tagged(); }

// leaf: a value node as a fresh one is: no children, an empty child array.
bool leaf(const CoreXmln& v) noexcept { return v.chldn() != nullptr && v.nkids() == 0; }

// setto: `s` becomes a copy of the text-mode string `v`, written only when
// it differs.
void setto(CoreStrg& s, const CoreStrg& v) {
  const char* t = v.text();
  if (!exact(s, t, std::strlen(t))) s = v;
}

// setpair: the key node `k` becomes the pair key/value when it has the shape
// of one (one child, which has none and an empty child array) and every text
// involved is a text-mode one; false, with `k` unchanged, otherwise.
bool setpair(CoreXmln& k, const CoreStrg& key, const CoreStrg& value) {
  if (k.nkids() != 1 || !leaf(*k.kid(0))) return false;
  CoreXmln& v = *k.kid(0);
  if (!writable(key) || !writable(value) || !writable(k.name) || !writable(v.name)) return false;
  setto(k.name, key);
  setto(v.name, value);
  return true;
}

// valueat: the value text of child `i` of `section` when that child is a
// pair keyed exactly `key` whose value can be written over; otherwise null,
// the children from `i` on deleted.
CoreStrg* valueat(CoreXmln& section, int32_t i, const char* key) {
  if (i >= section.nkids()) return nullptr;
  CoreXmln& k = *section.kid(i);
  if (exact(k.name, key, std::strlen(key)) && k.nkids() == 1 && leaf(*k.kid(0)) && writable(k.kid(0)->name))
    return &k.kid(0)->name;
  ProgWrite::cut(section, i);
  return nullptr;
}

}  // namespace

void ProgWrite::key(Path parents, const CoreStrg& name, const CoreStrg& value) {
  CoreXmln& parent = at(parents);
  // The key written before is taken out and, when it is a pair, written
  // over and appended again: the tree of a fresh pair, without making one.
  std::unique_ptr<CoreXmln> old(parent.path(&name, 1, true, true));
  if (old == nullptr || !setpair(*old, name, value)) {
    old.reset(pair(name, value));
  }
  parent.addch(old.get());
  old.release();
}

void ProgWrite::keyat(CoreXmln& section, int32_t i, const char* key, const CoreStrg& value) {
  if (CoreStrg* v = valueat(section, i, key)) {
    if (writable(value)) {
      setto(*v, value);
      return;
    }
    cut(section, i);
  }
  add(section, CoreStrg(key), value);
}

void ProgWrite::keyat(CoreXmln& section, int32_t i, const char* key, const char* value) {
  if (CoreStrg* v = valueat(section, i, key)) {
    // A text write over a text-mode string: the copy CoreStrg(value) would be.
    if (!exact(*v, value, std::strlen(value))) v->putat(value, 0, -1, false);
    return;
  }
  add(section, CoreStrg(key), CoreStrg(value));
}

CoreXmln& ProgWrite::nodeat(CoreXmln& section, int32_t i, const CoreStrg& name) {
  if (i < section.nkids()) {
    CoreXmln& n = *section.kid(i);
    if (name.txtmode() && exact(n.name, name.text(), std::strlen(name.text()))) return n;
    cut(section, i);
  }
  std::unique_ptr<CoreXmln> made(new CoreXmln(name));
  section.addch(made.get());
  return *made.release();
}

void ProgWrite::cut(CoreXmln& node, int32_t i) {
  while (node.nkids() > i && i >= 0) {
    CoreXmln* last = node.kid(node.nkids() - 1);
    node.chldn()->resize(node.nkids() - 1);
    delete last;
  }
}

void ProgWrite::drop(Path path) {
  root().path(path.begin(), static_cast<int32_t>(path.size()), true, false);
}

const CoreXmln* ProgWrite::find(Path path) const {
  const CoreXmln* cur = doc_->root();
  for (const CoreStrg& name : path) {
    if (cur == nullptr) return nullptr;
    const CoreXmln* hit = nullptr;
    for (int32_t i = 0; i < cur->nkids() && hit == nullptr; ++i)
      if (normeq(cur->kid(i)->name, name, true)) hit = cur->kid(i);
    cur = hit;
  }
  return cur;
}
