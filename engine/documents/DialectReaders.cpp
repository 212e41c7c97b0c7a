#include "engine/documents/DialectReaders.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/documents/KeyShift.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/TextUtil.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

bool isnull(const CoreStrg& s) { return s == CoreStrg("0"); }

// Thrown inside the readers for a text they refuse (nesting past the limit,
// an end tag too many); turned into CoreAnsx after the tree is cleared.
struct Refused {};

}  // namespace

// ---------------------------------------------------------------- shared

void DlgReader::setrt(CoreXmln* root) { adopt(root); }

void DlgReader::setky(CoreStrg key) {
  if (key.tagged()) key_ = key;
}

void DlgReader::newdc(CoreStrg name) {
  setrt(nullptr);
  root_->addch(new CoreXmln(name));
}

void DlgReader::unscr(CoreStrg& text) const {
  if (!isnull(key_)) dscrm(text, key_);
}

// ---------------------------------------------------------------- dialect 2

CoreStrg dlcmnt(const CoreStrg& text) {
  const std::string open = dlg2CommentOpen.text();
  const std::string close = dlg2CommentClose.text();
  std::string s = text.text();
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t a = s.find(open, pos);
    if (a == std::string::npos) {
      out.append(s, pos, std::string::npos);
      break;
    }
    out.append(s, pos, a - pos);
    const std::size_t b = s.find(close, a + open.size());
    if (b == std::string::npos) break;  // unterminated: the rest is dropped
    pos = b + close.size();
  }
  return CoreStrg(out.c_str());
}

CoreXmln* CoreXml2::xmprs(CoreStrg text) {
  dropt();
  if (isnull(text)) return nullptr;
  if (strip_) text = dlcmnt(text);
  adopt(new CoreXmln(dlg2ROOT));
  if (isnull(text)) return root_;

  const Dlg2Marks& m = dlg2marks;
  const char* s = text.text();
  const std::size_t n = std::strlen(s);
  const auto at = [s](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };

  try {
    std::vector<CoreXmln*> open{root_};  // the stack of open elements
    std::string value;
    bool pending = false;
    std::size_t p = 0;
    for (;;) {
      // Next tag: skip to an opener; a second opener makes an end tag; the
      // tag text runs to the next closer. No closer ends the reading.
      while (p < n && at(p) != m.open) ++p;
      if (p >= n) break;
      ++p;
      bool endtag = false;
      if (p < n && at(p) == m.open) {
        endtag = true;
        ++p;
      }
      const std::size_t start = p;
      while (p < n && at(p) != m.close) ++p;
      if (p >= n) break;
      const std::size_t tlen = p - start;
      ++p;
      if (!endtag && tlen > 0 && (at(start) == m.decl1 || at(start) == m.decl2)) continue;

      if (!endtag) {
        if (static_cast<std::int32_t>(open.size()) > kMaxDepth) throw Refused{};
        CoreStrg name(std::string(s + start, tlen).c_str());
        unscr(name);
        auto* node = new CoreXmln(name);
        open.back()->addch(node);
        open.push_back(node);
        // The value runs to the next opener; it is dropped when a child
        // element opens before the end tag.
        std::size_t e = p;
        while (e < n && at(e) != m.open) ++e;
        value.assign(s + p, e - p);
        pending = true;
      } else {
        if (pending) {
          CoreStrg v(value.c_str());
          unscr(v);
          open.back()->addch(new CoreXmln(v));
          pending = false;
        }
        if (open.size() <= 1) throw Refused{};  // an end tag too many
        open.pop_back();
      }
    }
  } catch (...) {
    dropt();
    throw CoreAnsx(dlg2Empty);
  }
  return root_;
}

// ---------------------------------------------------------------- dialects 3 to 8

struct DlgJsonReader::Cursor {
  const char* s;
  std::size_t n;
  std::size_t p;
  std::uint8_t at() const { return static_cast<std::uint8_t>(s[p]); }
  bool end() const { return p >= n; }
};

CoreXmln* DlgJsonReader::xmprs(CoreStrg text) {
  dropt();
  if (isnull(text)) return nullptr;
  adopt(new CoreXmln(dlg3ROOT));
  Cursor c{text.text(), std::strlen(text.text()), 0};
  try {
    rdrec(c, root_, 0);
  } catch (const Refused&) {
    dropt();
    throw CoreAnsx(dlg3Empty);
  }
  return root_;
}

void DlgJsonReader::rdrec(Cursor& c, CoreXmln* parent, std::int32_t depth) {
  if (depth > kMaxDepth) throw Refused{};
  bool first = true;
  while (!c.end()) {
    const std::uint8_t b = c.at();
    ++c.p;
    if (b == m_.end) {
      --c.p;  // left for the caller
      if (first && parent) parent->addch(new CoreXmln(dlg3Empty));
      return;
    }
    if (b == m_.child) {
      rdrec(c, parent, depth + 1);
      first = false;
    } else if (b == m_.name) {
      first = false;
      if (rdelm(c, parent, depth)) return;
    }
  }
}

bool DlgJsonReader::rdelm(Cursor& c, CoreXmln* parent, std::int32_t depth) {
  // Name: up to the next name mark; an escape mark drops itself and the
  // byte after it.
  std::string raw;
  while (!c.end()) {
    const std::uint8_t b = c.at();
    ++c.p;
    if (b == m_.name) break;
    if (b == m_.escape) {
      if (!c.end()) ++c.p;
      continue;
    }
    raw += static_cast<char>(b);
  }
  CoreStrg name(raw.c_str());
  unscr(name);
  const CoreStrg key = name.trim().upper();
  const bool valid = key.size() > 0 && key.text()[0] >= 'A' && key.text()[0] <= 'Z';
  CoreXmln* elem = nullptr;
  if (valid && parent) {
    elem = new CoreXmln(name);
    parent->addch(elem);
  }

  // A further node of the element's name, for the later values of a list.
  const auto sibling = [&]() -> CoreXmln* {
    if (!elem) return nullptr;
    auto* node = new CoreXmln(name);
    parent->addch(node);
    return node;
  };

  int mode = 0;  // 0 plain, 1 first list value, 2 later list value, 3 list ended
  for (;;) {
    std::string value;
    bool collecting = mode == 1 || mode == 2;
    bool quoted = false;
    bool done = false;
    bool ended = false;
    bool hadChild = false;
    while (!done && !c.end()) {
      const std::uint8_t b = c.at();
      if (b == m_.end) {
        ended = done = true;
        collecting = false;
      } else if (b == m_.lopen) {
        mode = 1;
        ++c.p;
      } else if (b == m_.lclose) {
        collecting = false;
        mode = 3;
        done = true;
        ++c.p;
      } else if (b == m_.name) {
        ++c.p;
        if (collecting) {
          if (!quoted) {
            quoted = true;
            value.clear();
          } else {
            quoted = false;
            collecting = false;
          }
        }
      } else if (b == m_.value) {
        ++c.p;
        if (quoted) {
          value += static_cast<char>(b);
        } else {
          collecting = true;
        }
      } else if (b == m_.sep) {
        ++c.p;
        if (quoted) {
          value += static_cast<char>(b);
        } else {
          done = true;
          collecting = false;
        }
      } else if (b == m_.child) {
        ++c.p;
        hadChild = true;
        CoreXmln* target = (mode == 2 || mode == 3) ? sibling() : elem;
        rdrec(c, target, depth + 1);
        if (!c.end()) ++c.p;  // past the end mark the child list left
      } else {
        ++c.p;
        if (collecting) value += static_cast<char>(b);
      }
    }

    if (!hadChild && elem) {
      CoreStrg v(value.c_str());
      unscr(v);
      CoreStrg vt = v.size() > 0 ? dlg3Blank + v : CoreStrg(dlg3Empty);
      vt = replscan(vt, dlg3Backslash2, txtBackslash);
      CoreXmln* target = (mode == 2 || mode == 3) ? sibling() : elem;
      target->addch(new CoreXmln(vt));
    }
    if (ended) return true;
    if (mode == 1) {
      mode = 2;
    } else if (mode == 3) {
      mode = 0;
    }
    if (mode == 0) return false;
    // A value list cut off by the end of the text ends with it, instead of
    // adding empty values for ever.
    if (c.end()) return true;
  }
}
