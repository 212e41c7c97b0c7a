#include "engine/documents/CoreXmln.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/documents/Levels.h"
#include "engine/platform/NumberText.h"
#include "engine/runtime/TextUtil.h"

namespace {

const CoreStrg& missing() {
  static const CoreStrg zero("0");
  return zero;
}

unsigned char up(unsigned char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// The content of a text-mode string as a byte range, optionally trimmed.
struct Span {
  const unsigned char* p;
  std::size_t n;
};

Span span(const CoreStrg& s, bool trim) noexcept {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.text());
  std::size_t n = std::strlen(s.text());
  if (trim) {
    while (n > 0 && plat::isBlank(p[0])) ++p, --n;
    while (n > 0 && plat::isBlank(p[n - 1])) --n;
  }
  return {p, n};
}

bool nodeMissingMark(const CoreStrg& s) noexcept { return std::strcmp(s.text(), "0") == 0; }

// xmlnorm(a) == xmlnorm(b), computed in place.
bool xmlnormeq(const CoreStrg& a, const CoreStrg& b) noexcept {
  Span x = nodeMissingMark(a) ? Span{nullptr, 0} : span(a, true);
  Span y = nodeMissingMark(b) ? Span{nullptr, 0} : span(b, true);
  if (x.n != y.n) return false;
  for (std::size_t i = 0; i < x.n; ++i)
    if (up(x.p[i]) != up(y.p[i])) return false;
  return true;
}

// The number prefix of a trimmed text: optional sign, digits, ".", digits,
// then an exponent when digits follow it. Length 0 when there is no digit.
std::size_t numberPrefix(const char* s) noexcept {
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  std::size_t digits = 0;
  while (s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (s[i] == '.') {
    ++i;
    while (s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (s[i] == 'e' || s[i] == 'E') {
    std::size_t j = i + 1;
    if (s[j] == '+' || s[j] == '-') ++j;
    if (s[j] >= '0' && s[j] <= '9') {
      while (s[j] >= '0' && s[j] <= '9') ++j;
      i = j;
    }
  }
  return i;
}

// Truncation toward zero, clamped to the 32-bit range.
std::int32_t truncInt(double v) noexcept {
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace

bool normeq(const CoreStrg& name, const CoreStrg& key, bool normkey) noexcept {
  if (normkey) {
    // Both trimmed and upper-cased, in one pass: past the leading blanks the
    // two agree up to the first difference, and they are equal exactly when
    // what follows it on each side is blanks only (or nothing).
    const unsigned char* x = reinterpret_cast<const unsigned char*>(name.text());
    const unsigned char* y = reinterpret_cast<const unsigned char*>(key.text());
    while (plat::isBlank(*x)) ++x;
    while (plat::isBlank(*y)) ++y;
    while (*x != 0 && up(*x) == up(*y)) ++x, ++y;
    while (plat::isBlank(*x)) ++x;
    while (plat::isBlank(*y)) ++y;
    return *x == 0 && *y == 0;
  }
  const Span x = span(name, true);
  const Span y = span(key, normkey);
  if (x.n != y.n) return false;
  for (std::size_t i = 0; i < x.n; ++i) {
    const unsigned char k = normkey ? up(y.p[i]) : y.p[i];
    if (up(x.p[i]) != k) return false;
  }
  return true;
}

CoreXmln::CoreXmln(const CoreStrg& text) : name(text), kids_(new CoreArry<CoreXmln>) {}

CoreXmln::CoreXmln(double x) : name(replch(CoreStrg(x), ',', '.')), kids_(new CoreArry<CoreXmln>) {}

CoreXmln::CoreXmln(int v) : name(CoreStrg(v)), kids_(new CoreArry<CoreXmln>) {}

CoreXmln::CoreXmln(std::uint8_t v) : name(CoreStrg(static_cast<int>(v))), kids_(new CoreArry<CoreXmln>) {}

// Iterative teardown without allocating: the array being drained is the work
// list. Descending into a node p stores the array we came from in p's child
// slot and the owner of that array in the array slot p has just left, so the
// way back up needs no memory beyond the tree itself.
CoreXmln::~CoreXmln() {
  CoreArry<CoreXmln>* a = kids_;
  kids_ = nullptr;
  if (!a) return;
  CoreXmln* owner = nullptr;  // node whose children `a` holds (null: this)
  for (;;) {
    if (a->count() > 0) {
      CoreXmln* p = (*a)[a->count() - 1];
      a->resize(a->count() - 1);  // keeps the storage: the slot stays free
      if (p && p->kids_ && p->kids_->count() > 0) {
        a->append(owner);  // fits in the slot just freed
        CoreArry<CoreXmln>* k = p->kids_;
        p->kids_ = a;
        a = k;
        owner = p;
      } else {
        delete p;  // no grandchildren: its own teardown is immediate
      }
    } else {
      delete a;
      if (!owner) break;
      a = owner->kids_;
      owner->kids_ = nullptr;
      CoreXmln* up = (*a)[a->count() - 1];
      a->resize(a->count() - 1);
      delete owner;
      owner = up;
    }
  }
}

CoreXmln* CoreXmln::kid(std::int32_t i) const noexcept {
  if (!kids_ || i < 0 || i >= kids_->count()) return nullptr;
  return (*kids_)[i];
}

void CoreXmln::addch(CoreXmln* child) {
  if (!kids_) kids_ = new CoreArry<CoreXmln>;
  kids_->append(child);
}

CoreXmln* CoreXmln::findc(const CoreStrg& key) const {
  for (std::int32_t i = nkids() - 1; i >= 0; --i) {
    CoreXmln* c = (*kids_)[i];
    if (normeq(c->name, key, true)) return c;
  }
  return nullptr;
}

CoreXmln* CoreXmln::takec(const CoreStrg& key) {
  const std::int32_t n = nkids();
  for (std::int32_t i = 0; i < n; ++i) {
    CoreXmln* c = (*kids_)[i];
    if (normeq(c->name, key, true)) {
      kids_->remove(i);
      return c;
    }
  }
  return nullptr;
}

void CoreXmln::movec(CoreXmln* source, const CoreStrg& key) {
  if (!source) return;
  CoreXmln* c = source->takec(key);
  if (!c) return;
  try {
    addch(c);
  } catch (...) {
    delete c;
    throw;
  }
}

bool CoreXmln::remch(CoreXmln* child, bool keep) {
  bool removed = false;
  for (std::int32_t i = nkids() - 1; i >= 0; --i) {
    if ((*kids_)[i] != child) continue;
    if (!keep && !removed) delete child;  // one pointer, deleted once
    kids_->remove(i);
    removed = true;
  }
  if (kids_ && kids_->count() == 0) {
    delete kids_;
    kids_ = nullptr;
  }
  return removed;
}

std::int32_t CoreXmln::count(const CoreStrg& key) const {
  std::int32_t k = 0;
  for (std::int32_t i = 0; i < nkids(); ++i)
    if (normeq((*kids_)[i]->name, key, false)) ++k;
  return k;
}

CoreStrg CoreXmln::getnt(const CoreStrg& key, std::int32_t n) const {
  std::int32_t k = 0;
  for (std::int32_t i = 0; i < nkids(); ++i) {
    const CoreXmln* c = (*kids_)[i];
    if (!normeq(c->name, key, false)) continue;
    if (k++ == n) {
      const CoreXmln* v = c->first();
      return v ? v->name.trim().upper() : CoreStrg("");
    }
  }
  return CoreStrg("");
}

CoreXmln* CoreXmln::fndrc(const CoreStrg& key) {
  if (xmlnormeq(name, key)) return this;
  // Depth-first, in document order, with an explicit stack of (node, next
  // child index) so deep trees cannot exhaust the call stack.
  struct Frame {
    CoreXmln* node;
    std::int32_t next;
  };
  Frame* stack = nullptr;
  std::int32_t depth = 0, cap = 0;
  CoreXmln* found = nullptr;
  auto push = [&](CoreXmln* n) {
    if (depth == cap) {
      cap = cap ? cap * 2 : 16;
      Frame* grown = static_cast<Frame*>(std::realloc(stack, sizeof(Frame) * static_cast<std::size_t>(cap)));
      if (!grown) {
        std::free(stack);
        throw std::bad_alloc();
      }
      stack = grown;
    }
    stack[depth++] = {n, 0};
  };
  push(this);
  while (depth > 0 && !found) {
    Frame& f = stack[depth - 1];
    CoreXmln* c = f.node->kid(f.next++);
    if (!c) {
      --depth;
      continue;
    }
    if (xmlnormeq(c->name, key)) found = c;
    else if (c->nkids() > 0) push(c);
  }
  std::free(stack);
  return found;
}

CoreStrg CoreXmln::valrw(const CoreStrg& key) const {
  const CoreXmln* k = findc(key);
  const CoreXmln* v = k ? k->first() : nullptr;
  return v ? v->name : missing();
}

bool CoreXmln::haskv(const CoreStrg& key) const { return !nodeMissingMark(valrw(key)); }

CoreStrg CoreXmln::getst(const CoreStrg& key) const {
  const CoreStrg raw = valrw(key);
  return nodeMissingMark(raw) ? CoreStrg("") : raw.trim();
}

double CoreXmln::getdb(const CoreStrg& key) const {
  const CoreStrg raw = valrw(key);
  if (nodeMissingMark(raw) || raw.text()[0] == '\0') return 0.0;
  const CoreStrg t = replch(raw, ',', '.').trim();
  const std::size_t n = numberPrefix(t.text());
  if (n == 0) return 0.0;
  return CoreStrg(t.mid(1, static_cast<std::int32_t>(n))).todbl();
}

std::int32_t CoreXmln::getin(const CoreStrg& key) const {
  const CoreStrg raw = valrw(key);
  if (nodeMissingMark(raw) || raw.text()[0] == '\0') return 0;
  const CoreStrg t = raw.trim();
  const char* s = t.text();
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  std::int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    if (v > 2147483648LL) v = 2147483648LL;  // clamped below
  }
  if (neg) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

bool CoreXmln::getbo(const CoreStrg& key) const { return getin(key) != 0; }

std::int32_t CoreXmln::getid(const CoreStrg& key, std::int32_t def) const {
  return haskv(key) ? truncInt(getdb(key)) : def;
}

double CoreXmln::getdd(const CoreStrg& key, double def) const { return haskv(key) ? getdb(key) : def; }

bool CoreXmln::getfl(const CoreStrg& key) const { return haskv(key) && truncInt(getdb(key)) != 0; }

CoreXmln* CoreXmln::path(const CoreStrg* names, std::int32_t n, bool remove, bool keep) {
  if (n < 1 || !names) return nullptr;
  CoreXmln* cur = this;
  for (std::int32_t j = 0; j < n; ++j) {
    CoreXmln* hit = nullptr;
    std::int32_t at = -1;
    for (std::int32_t i = 0; i < cur->nkids(); ++i) {
      CoreXmln* c = (*cur->kids_)[i];
      if (normeq(c->name, names[j], true)) {
        hit = c;
        at = i;
        break;
      }
    }
    if (!hit) {
      if (j == n - 1) return nullptr;  // the last name is never created
      CoreXmln* made = new CoreXmln(names[j]);
      try {
        cur->addch(made);
      } catch (...) {
        delete made;
        throw;
      }
      cur = made;
      continue;
    }
    if (j < n - 1) {
      cur = hit;
      continue;
    }
    if (!remove) return hit;
    cur->kids_->remove(at);  // an emptied array gives back its storage, stays
    if (keep) return hit;
    delete hit;
    return nullptr;
  }
  return nullptr;
}

void CoreXmln::clrpt(const CoreStrg& a, const CoreStrg& b) {
  const CoreStrg names[2] = {a, b};
  for (;;) {
    CoreXmln* sect = nullptr;
    for (std::int32_t i = 0; i < nkids() && !sect; ++i)
      if (normeq((*kids_)[i]->name, a, true)) sect = (*kids_)[i];
    if (!sect) {
      CoreXmln* made = new CoreXmln(a);
      try {
        addch(made);
      } catch (...) {
        delete made;
        throw;
      }
      return;
    }
    bool has = false;
    for (std::int32_t i = 0; i < sect->nkids() && !has; ++i) has = normeq((*sect->kids_)[i]->name, b, true);
    if (!has) return;
    path(names, 2, true, false);
  }
}

void CoreXmln::putpt(const CoreStrg* names, std::int32_t n, CoreXmln* node, bool replace) {
  try {
    if (n < 1 || !names) {
      delete node;  // no place to put it; ownership had passed
      return;
    }
    if (replace) path(names, n, true, false);
    // The parent path is walked with every level created, so the node is
    // never lost, with or without replacement.
    CoreXmln* parent = mkpth(names, n - 1);
    parent->addch(node);
  } catch (...) {
    delete node;
    throw;
  }
}

CoreXmln* CoreXmln::mkpth(const CoreStrg* names, std::int32_t n) {
  CoreXmln* cur = this;
  for (std::int32_t j = 0; j < n && names; ++j) {
    CoreXmln* hit = nullptr;
    for (std::int32_t i = 0; i < cur->nkids() && !hit; ++i)
      if (normeq((*cur->kids_)[i]->name, names[j], true)) hit = (*cur->kids_)[i];
    if (!hit) {
      hit = new CoreXmln(names[j]);
      try {
        cur->addch(hit);
      } catch (...) {
        delete hit;
        throw;
      }
    }
    cur = hit;
  }
  return cur;
}

CoreStrg xmlgetsd(const CoreXmln* node, const CoreStrg& key, const CoreStrg& def) {
  if (node && node->haskv(key)) return node->getst(key);
  return def;
}

bool xmlkeyon(const CoreXmln& node, const CoreStrg& key) { return node.valrw(key).trim() != CoreStrg("0"); }
