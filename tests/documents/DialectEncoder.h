#pragma once
// Test-only writer of the scrambled document dialects 2 to 8. The engine
// itself only reads them; the tests write documents with this encoder and
// read them back through xmlopen to check every reader against a known tree.
//
// A document is a list of elements; an element holds either a value or a
// non-empty list of child elements. Names and values are scrambled with the
// inverse of the keyed shift (unless the key is "0"), and the dialect header
// "$", two digits, the key and "@" is put in front.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/documents/DialectMarks.h"
#include "tests/documents/TreeDump.h"

namespace dlgenc {

struct Elem {
  std::string name;
  bool isValue = true;
  std::string value;       // when isValue
  std::vector<Elem> kids;  // when !isValue (never empty)
};

struct Options {
  bool lists = false;    // runs of two or more equal names as one value list (3 to 8)
  bool escapes = false;  // sprinkle escape pairs into names (3 to 8)
  bool noise = false;    // declarations, line ends and skipped bytes between tags
};

inline int posmod(int v, int m) { return ((v % m) + m) % m; }

// scramble: the inverse of dscrm: letters and digits shifted forward.
inline std::string scramble(std::string s, const std::string& key) {
  if (key == "0" || key.empty()) return s;
  std::size_t j = 0;
  for (char& ch : s) {
    const int c = static_cast<unsigned char>(ch);
    const int k = j < key.size() ? static_cast<unsigned char>(key[j]) : 0;
    if (c >= 'A' && c <= 'Z') ch = static_cast<char>('A' + posmod(c + k - 'A', 26));
    if (c >= '0' && c <= '9') ch = static_cast<char>('0' + posmod(c + k - '0', 10));
    j = j + 1 > key.size() ? 0 : j + 1;
  }
  return s;
}

inline std::string header(int dialect, const std::string& key) {
  std::string h = "$";
  h += static_cast<char>('0' + dialect / 10);
  h += static_cast<char>('0' + dialect % 10);
  return h + key + "@";
}

class Encoder {
 public:
  Encoder(int dialect, std::string key, Options opt) : d_(dialect), key_(std::move(key)), opt_(opt) {}

  // encode: header and body of a document whose top level holds `top`.
  std::string encode(const std::vector<Elem>& top) {
    std::string out = header(d_, key_);
    if (d_ == 2) {
      for (const Elem& e : top) xml(e, 0, out);
    } else {
      list(top, out);
    }
    return out;
  }

 private:
  static char ch(std::uint8_t b) { return static_cast<char>(b); }
  std::string scr(const std::string& s) const { return scramble(s, key_); }

  // Dialect 2: tags with the dialect's opener and closer; a value between the
  // tags of its element.
  void xml(const Elem& e, int level, std::string& out) {
    const Dlg2Marks& m = dlg2marks;
    if (opt_.noise) out += std::string("\r\n") + std::string(2 * level, ' ');
    if (opt_.noise && level % 2 == 0) out += std::string(1, ch(m.open)) + ch(level % 4 == 0 ? m.decl1 : m.decl2) + "x" + ch(m.close);
    out += ch(m.open) + scr(e.name) + ch(m.close);
    if (e.isValue) {
      out += scr(e.value);
    } else {
      for (const Elem& k : e.kids) xml(k, level + 1, out);
    }
    out += std::string(2, ch(m.open)) + scr(e.name) + ch(m.close);
    if (opt_.noise) out += "  ";
  }

  const DlgJsonMarks& jm() const { return dlgjsmarks[d_ - 3]; }

  // Dialects 3 to 8: a member list between the child mark and the end mark.
  void list(const std::vector<Elem>& kids, std::string& out) {
    const DlgJsonMarks& m = jm();
    out += ch(m.child);
    for (std::size_t i = 0; i < kids.size();) {
      std::size_t run = 1;
      if (opt_.lists) {
        while (i + run < kids.size() && kids[i + run].name == kids[i].name) ++run;
      }
      if (i > 0) out += ch(m.sep);
      if (opt_.noise) out += "\r\n ";
      out += ch(m.name) + name(kids[i].name) + ch(m.name) + ch(m.value);
      if (run >= 2) {
        out += ch(m.lopen);
        for (std::size_t r = 0; r < run; ++r) {
          if (r > 0) out += ch(m.sep);
          item(kids[i + r], out);
        }
        out += ch(m.lclose);
      } else {
        item(kids[i], out);
      }
      i += run;
    }
    out += ch(m.end);
  }

  void item(const Elem& e, std::string& out) {
    const DlgJsonMarks& m = jm();
    if (e.isValue) {
      std::string v;
      for (char c : e.value) {
        v += c;
        if (c == '\\') v += c;  // the reader reduces each backslash pair
      }
      out += ch(m.name) + scr(v) + ch(m.name);
    } else {
      list(e.kids, out);
    }
  }

  // The scrambled name, with escape pairs (dropped by the reader) put in
  // front of every third byte when asked for.
  std::string name(const std::string& n) {
    const DlgJsonMarks& m = jm();
    const std::string s = scr(n);
    if (!opt_.escapes) return s;
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (i % 3 == 1) {
        out += ch(m.escape);
        out += (i % 2 == 0) ? ch(m.name) : ch(m.end);  // the escaped byte is dropped too
      }
      out += s[i];
    }
    return out;
  }

  int d_;
  std::string key_;
  Options opt_;
};

}  // namespace dlgenc

// ---------------------------------------------------------------- checking

namespace dlgenc {

// expected: the dump of the tree a reader should build for `top`: dialect 2
// names a value node by the value exactly, dialects 3 to 8 (like the JSON
// form) with one blank in front of a non-empty value.
inline std::string expected(int dialect, const std::vector<Elem>& top) {
  std::string out = "[ROOT]";
  if (top.empty()) return out;
  struct Walk {
    int d;
    void list(const std::vector<Elem>& kids, std::string& o) {
      o += "(";
      for (const Elem& e : kids) {
        o += "[" + quote(e.name) + "]";
        if (e.isValue) {
          const std::string v = (d == 2 || e.value.empty()) ? e.value : " " + e.value;
          o += "([" + quote(v) + "])";
        } else {
          list(e.kids, o);
        }
      }
      o += ")";
    }
  } w{dialect};
  w.list(top, out);
  return out;
}

}  // namespace dlgenc
