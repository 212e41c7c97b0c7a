#include "engine/documents/JsonLists.h"

#include <string>

#include "engine/documents/CoreXmlb.h"
#include "engine/documents/KeyShift.h"

namespace {

// Appends a freshly made node, deleting it when the append fails.
CoreXmln* jsonAttach(CoreXmln* parent, CoreXmln* child) {
  try {
    parent->addch(child);
  } catch (...) {
    delete child;
    throw;
  }
  return child;
}

// A key is valid when, trimmed, it is not empty and begins with a letter.
bool validKey(const CoreStrg& name) {
  const char c = name.trim().text()[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// An element name the XML subset writes and reads back unchanged: no tag
// marks in it and no longer than a tag may be.
bool jsonElementName(const CoreStrg& name) {
  if (name.size() > CoreXmlb::kMaxTag) return false;
  for (const char* c = name.text(); *c != '\0'; ++c)
    if (*c == '<' || *c == '>') return false;
  return true;
}

// The value node of a value: every pair of backslashes reduced to one, an
// escaped name mark (a quote) reduced to the mark, and one blank in front
// when not empty.
CoreXmln* jsonValueNode(const CoreStrg& value, const DlgJsonMarks& m) {
  const char* v = value.text();
  std::string named;
  if (v[0] != '\0') named += ' ';
  for (std::size_t i = 0; v[i] != '\0'; ++i) {
    const auto b = static_cast<std::uint8_t>(v[i]), next = static_cast<std::uint8_t>(v[i + 1]);
    if (b == '\\' && next == '\\') {
      ++i;
    } else if (b == m.escape && next == m.name && next != 0) {
      ++i;
      named += v[i];
      continue;
    }
    named += v[i];
  }
  return new CoreXmln(CoreStrg(named.c_str()));
}

}  // namespace

JsonLists::JsonLists(const DlgJsonMarks& marks, const CoreStrg* key) noexcept : m_(marks), key_(key) {}

CoreStrg JsonLists::text(const char* raw) const {
  CoreStrg t(raw);
  if (key_ != nullptr && *key_ != CoreStrg("0")) dscrm(t, *key_);
  return t;
}

void JsonLists::read(const char* s, std::size_t n, std::size_t& pos, std::int32_t level, CoreXmln* node) const {
  if (level > CoreXmlb::kMaxDepth) throw TooDeep{};
  bool empty = true;
  while (pos < n) {
    const auto b = static_cast<std::uint8_t>(s[pos++]);
    if (b == m_.end) {
      --pos;  // left for the caller
      if (empty && node) jsonAttach(node, new CoreXmln(CoreStrg("")));
      return;
    }
    if (b == m_.child) {
      read(s, n, pos, level + 1, node);
      empty = false;
    } else if (b == m_.name) {
      empty = false;
      if (member(s, n, pos, level, node)) return;
    }
  }
}

bool JsonLists::member(const char* s, std::size_t n, std::size_t& pos, std::int32_t level, CoreXmln* node) const {
  // The name, up to the next name mark; an escape mark drops itself and the
  // byte after it.
  std::string raw;
  while (pos < n) {
    const auto b = static_cast<std::uint8_t>(s[pos++]);
    if (b == m_.name) break;
    if (b == m_.escape) {
      if (pos < n) ++pos;
      continue;
    }
    raw += static_cast<char>(b);
  }
  const CoreStrg name = text(raw.c_str());
  if (node && validKey(name) && !jsonElementName(name)) throw BadName{name};
  CoreXmln* elem = node && validKey(name) ? jsonAttach(node, new CoreXmln(name)) : nullptr;
  // The node a value or object goes to: the member's own, or for the later
  // elements of a list a new node of the member's name.
  const auto target = [&](int mode) -> CoreXmln* {
    if (!elem || (mode != 2 && mode != 3)) return elem;
    return jsonAttach(node, new CoreXmln(name));
  };

  int mode = 0;  // 0 plain, 1 first list element, 2 later element, 3 list ended
  std::string value;
  for (;;) {
    value.clear();
    bool collecting = mode == 1 || mode == 2;
    bool quoted = false, done = false, ended = false, object = false;
    while (!done && pos < n) {
      const auto b = static_cast<std::uint8_t>(s[pos]);
      if (quoted) {
        // Inside quotes every byte is the value's own but the closing mark
        // and the escape mark, which keeps the byte after it in the value
        // (so an escaped mark does not close it; the pair is reduced later).
        ++pos;
        if (b == m_.name) {
          quoted = false;
          collecting = false;  // nothing after the closing mark belongs to it
          continue;
        }
        value += static_cast<char>(b);
        if (b == m_.escape && pos < n) value += s[pos++];
        continue;
      }
      if (b == m_.end) {  // ends the whole list; left for the caller
        ended = done = true;
        continue;
      }
      ++pos;
      if (b == m_.name) {
        if (!collecting) continue;
        quoted = true;
        value.clear();  // blanks before the opening mark are dropped
      } else if (b == m_.sep) {
        collecting = false;
        done = true;
      } else if (b == m_.value) {
        collecting = true;
      } else if (b == m_.lopen) {
        mode = 1;
      } else if (b == m_.lclose) {
        mode = 3;
        collecting = false;
        done = true;
      } else if (b == m_.child) {
        object = true;
        read(s, n, pos, level + 1, target(mode));
        if (pos < n) ++pos;  // past the end mark of the object
      } else if (collecting) {
        value += static_cast<char>(b);
      }
    }
    if (!object && elem) {
      CoreXmln* to = target(mode);
      jsonAttach(to, jsonValueNode(text(value.c_str()), m_));
    }
    if (ended) return true;
    // A text that ends inside a list would otherwise add empty elements for
    // ever: the member ends with the text.
    if (pos >= n) return true;
    if (mode == 1) mode = 2;
    else if (mode == 3) mode = 0;
    if (mode == 0) return false;
  }
}
