#pragma once
// Test helper: a node tree as one line of text, "[name](children...)", with
// unprintable bytes of names shown as \xNN, so that tests compare whole trees
// at once and failures show where they differ.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/documents/CoreXmln.h"

namespace dlgenc {

// quote: a name with its unprintable bytes as \xNN, for readable failures.
inline std::string quote(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '[' && c != ']') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// dump: a node tree as one line: [name](children...), walked without
// recursion so deep trees are fine.
inline std::string dump(const CoreXmln* node) {
  if (!node) return "null";
  std::string out;
  struct Frame {
    const CoreXmln* n;
    std::int32_t next;
  };
  std::vector<Frame> stack{{node, 0}};
  out += "[" + quote(node->name.text()) + "]";
  if (node->nkids() > 0) out += "(";
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.n->nkids()) {
      if (f.n->nkids() > 0) out += ")";
      stack.pop_back();
      continue;
    }
    const CoreXmln* c = f.n->kid(f.next++);
    out += "[" + quote(c->name.text()) + "]";
    if (c->nkids() > 0) {
      out += "(";
      stack.push_back({c, 0});
    }
  }
  return out;
}

}  // namespace dlgenc
