#include "engine/documents/CoreXml_.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/documents/JsonLists.h"
#include "engine/platform/NumberText.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/FileUtil.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/PathUtil.h"
#include "engine/runtime/TextUtil.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

// Thrown inside the readers when a document breaks a limit or is malformed;
// the public entry points turn every exception into an empty CoreAnsx.
struct BadDoc {};

bool isMissingMark(const CoreStrg& s) noexcept { return std::strcmp(s.text(), "0") == 0; }

// The five predefined entities and the characters they stand for. The
// writer escapes these characters in values and the reader decodes only
// these entities, so a value holding markup stays a value.
struct XmlEntity {
  const char* text;
  std::size_t length;
  char c;
};
constexpr XmlEntity kXmlEntities[] = {
    {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&amp;", 5, '&'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''},
};

// xmlDecodeTo: appends character data with the predefined entities decoded; an
// "&" that begins none of them is kept as written.
void xmlDecodeTo(std::string& out, const std::string& data) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '&') {
      const XmlEntity* hit = nullptr;
      for (const XmlEntity& e : kXmlEntities)
        if (data.compare(i, e.length, e.text) == 0) hit = &e;
      if (hit != nullptr) {
        out += hit->c;
        i += hit->length - 1;
        continue;
      }
    }
    out += data[i];
  }
}

// xmlEscapeTo: appends the n bytes of a value with its markup characters as
// entities; the runs between them go in whole.
void xmlEscapeTo(std::string& out, const char* value, std::size_t n) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const XmlEntity* hit = nullptr;
    for (const XmlEntity& e : kXmlEntities)
      if (e.c == value[i]) hit = &e;
    if (hit == nullptr) continue;
    out.append(value + from, i - from);
    out += hit->text;
    from = i + 1;
  }
  out.append(value + from, n - from);
}

// The value node name for character data: one blank in front when not
// empty, the entities decoded.
CoreXmln* valueNode(const std::string& data) {
  if (data.empty()) return new CoreXmln(tokEmpty);
  std::string named;
  named.reserve(data.size() + 1);
  named += ' ';
  xmlDecodeTo(named, data);
  return new CoreXmln(CoreStrg(named.c_str()));
}

// Appends a freshly made node, deleting it when the append fails.
void attach(CoreXmln* parent, CoreXmln* child) {
  try {
    parent->addch(child);
  } catch (...) {
    delete child;
    throw;
  }
}

}  // namespace

CoreXml_::CoreXml_(bool strip) : strip_(strip ? 1 : 0) {}

CoreXml_::~CoreXml_() = default;  // the base deletes an owned tree

void CoreXml_::clear() {
  if (!owns_) return;
  dropt();
  json_ = 0;
}

CoreXmln* CoreXml_::parse(CoreStrg text) { return load(text, false, false); }

void CoreXml_::setrt(CoreXmln* root) {
  clear();
  adopt(root);
  json_ = 0;
}

void CoreXml_::newdc(CoreStrg name) {
  parse(tokLt + name + tokGt + tokLtSlash + name + tokGt);
}

CoreXmln* CoreXml_::rdfil(CoreStrg file, bool utf16) { return load(file, true, utf16); }

CoreXmln* CoreXml_::load(CoreStrg text, bool fromFile, bool utf16) {
  clear();
  if (fromFile) text = readtxt(text);
  if (isMissingMark(text)) return nullptr;
  if (utf16) text = bomstrip(text);
  if (!isMissingMark(text) && text.text()[0] == '{') {
    json_ = 1;
    return jsdoc(text);
  }
  return xmprs(text);
}

// ---------------------------------------------------------------- XML reader

CoreStrg stripcmt(const CoreStrg& text) {
  std::string s(text.text());
  std::size_t from = 0;
  for (;;) {
    const std::size_t p = s.find("<!--", from);
    if (p == std::string::npos) break;
    const std::size_t e = s.find("-->", p);
    if (e == std::string::npos) {
      s.erase(p);  // an unterminated comment runs to the end of the text
      break;
    }
    s.erase(p, e + 3 - p);
    // The splice may have joined a new opener across the cut.
    from = p >= 3 ? p - 3 : 0;
  }
  return CoreStrg(s.c_str());
}

CoreXmln* CoreXml_::xmprs(CoreStrg text) {
  try {
    if (strip_) text = stripcmt(text);
    dropt();
    adopt(nullptr);
    if (isMissingMark(text)) return root_;

    const char* s = text.text();
    const std::size_t n = std::strlen(s);
    std::size_t pos = 0;
    CoreArry<CoreXmln> open;  // stack of open elements, the root at the bottom
    open.append(root_);
    std::string tag, data;
    bool pending = false;

    for (;;) {
      // Read one tag.
      while (pos < n && s[pos] != '<' && s[pos] != '>') ++pos;
      if (pos >= n) break;
      if (s[pos] == '>') {  // a ">" before any "<": an empty tag, skipped
        ++pos;
        continue;
      }
      char kind = 0;
      bool closed = false, first = true;
      tag.clear();
      while (pos < n) {
        const char c = s[pos];
        if (c == '<') {
          if (!first) tag += c;
          first = false;
          ++pos;
          if (pos < n) {
            kind = s[pos];
            if (kind == '/') ++pos;
          }
        } else if (c == '>') {
          ++pos;
          closed = true;
          break;
        } else {
          tag += c;
          ++pos;
        }
      }
      if (!closed) break;  // the text ended inside the tag
      if (kind == '?' || kind == '!') continue;
      if (tag.size() > static_cast<std::size_t>(kMaxTag)) throw BadDoc{};
      CoreXmln* cur = open[open.count() - 1];

      if (kind == '/') {
        if (pending) {
          attach(cur, valueNode(data));
          pending = false;
        }
        if (open.count() <= 1) throw BadDoc{};  // one close tag too many
        open.resize(open.count() - 1);
        continue;
      }

      if (open.count() > kMaxDepth) throw BadDoc{};
      // An empty-element tag ("<A/>", "<A k=\"v\"/>") is the element closed
      // at once: it holds an empty value, as "<A></A>" does, and what follows
      // belongs to its parent.
      const bool empty = !tag.empty() && tag.back() == '/';
      if (empty) tag.pop_back();
      CoreXmln* el = new CoreXmln(CoreStrg(tag.c_str()));
      attach(cur, el);
      if (empty) {
        attach(el, valueNode(std::string()));
        pending = false;
        continue;
      }
      open.append(el);
      data.clear();
      const std::size_t start = pos;
      while (pos < n && s[pos] != '<') ++pos;
      data.assign(s + start, pos - start);
      pending = true;
    }
    return root_;
  } catch (...) {
    dropt();
    json_ = 0;
    throw CoreAnsx(tokEmpty);
  }
}

// ------------------------------------------------------------ copy as read

namespace {

// plainTag: an element name the writer writes and the reader reads back as
// it is: not empty, no tag marks, not starting as a closing tag, a
// declaration or a comment, not ending as an empty-element tag, and not
// longer than the reader takes.
bool plainTag(const CoreStrg& name) {
  const char* s = name.text();
  const std::size_t n = std::strlen(s);
  if (n == 0 || n > static_cast<std::size_t>(CoreXmlb::kMaxTag)) return false;
  if (s[0] == '/' || s[0] == '?' || s[0] == '!' || s[n - 1] == '/') return false;
  return std::strpbrk(s, "<>") == nullptr;
}

// copyRead: appends to `to` the children of `from` as the reader reads back
// what the writer writes of them: elements by their names, a value (alone
// under an element) as the reader makes it from the written text (one
// blank, the trimmed value and the blanks the writer puts around it; empty
// for an empty value). False when they would not come back node for node
// (the caller then writes and reads).
bool copyRead(const CoreXmln* from, CoreXmln* to, std::int32_t depth) {
  if (depth >= CoreXmlb::kMaxDepth - 1) return false;
  const std::int32_t n = from->nkids();
  for (std::int32_t i = 0; i < n; ++i) {
    const CoreXmln* c = from->kid(i);
    if (c->nkids() == 0) {
      // The root's values are not written; an element's value next to other
      // children is not read back.
      if (depth == 0 || n != 1) return false;
      const CoreStrg t = c->name.trim();
      attach(to, new CoreXmln(t.size() == 0 ? CoreStrg("") : CoreStrg(("  " + std::string(t.text()) + " ").c_str())));
      continue;
    }
    if (!plainTag(c->name)) return false;
    CoreXmln* e = new CoreXmln(CoreStrg(c->name.text()));
    attach(to, e);
    if (!copyRead(c, e, depth + 1)) return false;
  }
  return true;
}

}  // namespace

CoreXmln* CoreXml_::reread(CoreXmlb& from) {
  const CoreXmln* r = from.root();
  // An empty tree is written as an empty text, which the reader answers in
  // its own way.
  if (r != nullptr && r->nkids() > 0) {
    clear();
    adopt(nullptr);
    if (copyRead(r, root_, 0)) return root_;
  }
  return parse(from.totxt(false, false));
}

// ---------------------------------------------------------------- XML writer

namespace {

// Writes the children of `node`; false when the subtree is deeper than the
// limit or an element name holds "<" or ">". `holds` is set when the node holds a value node.
bool xmlwrite(const CoreXmln* node, std::int32_t level, std::int32_t depth, bool indent, bool blank,
              std::string& out, bool& holds) {
  holds = false;
  if (depth > CoreXmlb::kMaxDepth) return false;
  const std::string ind(indent && level > 0 ? static_cast<std::size_t>(2 * level) : 0, ' ');
  for (std::int32_t i = 0; i < node->nkids(); ++i) {
    const CoreXmln* c = node->kid(i);
    if (c->nkids() == 0) {
      // The value trimmed where it stands.
      const char* b = c->name.text();
      while (plat::isBlank(*b)) ++b;
      const char* e = b + std::strlen(b);
      while (e > b && plat::isBlank(e[-1])) --e;
      if (e > b) {
        out += ' ';
        xmlEscapeTo(out, b, static_cast<std::size_t>(e - b));
        out += ' ';
      }
      holds = true;
      continue;
    }
    // A name holding a tag mark would write markup the reader takes apart:
    // such a tree is not written at all.
    const char* name = c->name.text();
    const char* end = name;
    for (; *end != '\0'; ++end)
      if (*end == '<' || *end == '>') return false;
    const std::size_t length = static_cast<std::size_t>(end - name);
    if (indent && i == 0) out += "\r\n";
    out += ind;
    out += '<';
    out.append(name, length);
    out += '>';
    if (blank && indent && level == 0) out += "\r\n";
    bool inner = false;
    if (!xmlwrite(c, level + 1, depth + 1, indent, false, out, inner)) return false;
    if (!inner) out += ind;
    out += "</";
    out.append(name, length);
    out += '>';
    if (indent) out += "\r\n";
  }
  return true;
}

}  // namespace

CoreStrg CoreXml_::xmtxt(const CoreXmln* node, std::int32_t level, bool indent, bool blank, bool* holds) {
  bool h = false;
  if (holds) *holds = false;
  if (!node) return CoreStrg("0");
  std::string out;
  out.reserve(4096);  // a program's text is several times that: fewer regrowths
  if (!xmlwrite(node, level, 0, indent, blank, out, h)) return CoreStrg("0");
  if (holds) *holds = h;
  return CoreStrg(out.c_str());
}

CoreStrg CoreXml_::totxt(bool indent, bool blank) {
  if (!root_) return CoreStrg("0");
  return xmtxt(root_, 0, indent, blank);
}

CoreStrg CoreXml_::text(bool indent, bool blank, bool json) {
  if (json) return jstxt(root_, 0, indent);
  return totxt(indent, blank);
}

bool CoreXml_::save(CoreStrg file, bool indent, bool blank, bool json) {
  if (!root_) return false;
  const CoreStrg body = text(indent, blank, json);
  if (isMissingMark(body)) return false;  // too deep to write
  return savef(file, body, json);
}

void CoreXml_::setvl(const CoreStrg* names, std::int32_t n, CoreXmln* value, bool replace) {
  if (n < 1 || !names) {
    delete value;
    return;
  }
  CoreXmln* key = nullptr;
  try {
    if (!root_) setrt(nullptr);
    key = new CoreXmln(names[n - 1]);
  } catch (...) {
    delete value;
    throw;
  }
  attach(key, value);   // on failure the key (holding nothing) is deleted...
  root_->putpt(names, n, key, replace);  // ...and putpt deletes the key on failure
}

// ---------------------------------------------------------------- JSON reader

void CoreXml_::jsprs(const CoreStrg& text, std::int32_t& pos, std::int32_t level, CoreXmln* node) {
  const char* s = text.text();
  const std::size_t n = std::strlen(s);
  std::size_t p = pos < 0 ? 0 : static_cast<std::size_t>(pos);
  if (p > n) p = n;
  JsonLists(jsonMarks, nullptr).read(s, n, p, level, node);
  pos = static_cast<std::int32_t>(p);
}

CoreXmln* CoreXml_::jsdoc(CoreStrg text) {
  try {
    dropt();
    adopt(nullptr);
    if (!isMissingMark(text)) {
      const char* s = text.text();
      std::size_t pos = 0;
      JsonLists(jsonMarks, nullptr).read(s, std::strlen(s), pos, 0, root_);
    }
    return root_;
  } catch (const JsonLists::BadName& bad) {
    dropt();
    json_ = 0;
    // The name is shown cut short: it comes from outside and may be long.
    const std::string shown = std::string(bad.name.text()).substr(0, 64);
    const CoreStrg why = CoreStrg("JSON name is not a valid element name: ") + CoreStrg(shown.c_str());
    logerr(why, 2);
    throw CoreAnsx(why);
  } catch (...) {
    dropt();
    json_ = 0;
    throw CoreAnsx(tokEmpty);
  }
}

// ---------------------------------------------------------------- JSON writer

namespace {

struct Entry {
  std::string name;  // trimmed
  const CoreXmln* node;
};

// holdsValues: some child of the node is a value node (has no children).
bool holdsValues(const CoreXmln* node) {
  for (std::int32_t i = 0; i < node->nkids(); ++i)
    if (node->kid(i)->nkids() == 0) return true;
  return false;
}

// Writes the children of `node` at `level`; false when the subtree is deeper
// than the limit. Members are sorted by trimmed name in byte order (stable,
// so equal names keep their order) and runs of equal names become arrays.
bool jsonwrite(const CoreXmln* node, std::int32_t level, std::int32_t depth, bool indent, std::string& out,
               bool& holds) {
  holds = false;
  if (depth > CoreXmlb::kMaxDepth) return false;
  const std::string ind(indent ? static_cast<std::size_t>(2 * level + 1) : 0, ' ');
  if (level == 0) out += '{';

  const std::int32_t count = node->nkids();
  Entry* list = new Entry[static_cast<std::size_t>(count > 0 ? count : 1)];
  struct Guard {
    Entry* p;
    ~Guard() { delete[] p; }
  } guard{list};
  for (std::int32_t i = 0; i < count; ++i) {
    const CoreXmln* c = node->kid(i);
    list[i] = {c->name.trim().text(), c};
  }
  // A stable sort keeps equal names in document order.
  std::stable_sort(list, list + count, [](const Entry& x, const Entry& y) { return x.name < y.name; });

  // Where a member stands among its equally named neighbours: alone, the
  // first of a run (opens an array), inside one or the last (closes it).
  constexpr int kAlone = 0, kRunFirst = 1, kRunInside = 2, kRunLast = 3;
  int st = kAlone;
  for (std::int32_t k = 0; k < count; ++k) {
    const Entry& e = list[k];
    const bool same = k + 1 < count && list[k + 1].name == e.name;
    switch (st) {
      case kAlone: st = same ? kRunFirst : kAlone; break;
      case kRunFirst: st = same ? kRunInside : kRunLast; break;
      case kRunInside: st = same ? kRunInside : kRunLast; break;
      default: st = same ? kRunFirst : kAlone; break;
    }
    if (e.node->nkids() == 0) {  // a value node
      // Backslashes doubled and quotes escaped, so the reader takes the
      // value back whole whatever it holds.
      out += '"';
      for (char ch : e.name) {
        if (ch == '\\' || ch == '"') out += '\\';
        out += ch;
      }
      out += '"';
      holds = true;
      continue;
    }
    // The member's line is written straight into the output, so every
    // level's text is written once (linear in the document).
    if (indent) {
      if (k == 0) out += "\r\n";
      out += ind;
    }
    if (st == kAlone || st == kRunFirst) {
      out += '"';
      out += e.name;
      out += "\":";
    }
    if (st == kRunFirst) {
      out += '[';
      if (indent) {
        out += "\r\n";
        out += ind;
      }
    }
    const char* sep = indent && st != kAlone ? " " : "";
    out += sep;
    const bool values = holdsValues(e.node);
    if (!values) out += '{';
    bool inner = false;
    if (!jsonwrite(e.node, level + 1, depth + 1, indent, out, inner)) return false;
    if (!values) {
      out += ind;
      out += sep;
      out += '}';
    }
    if (st == kRunLast) {
      if (indent) {
        out += "\r\n";
        out += ind;
      }
      out += ']';
    }
    if (k != count - 1) out += ',';
    if (indent) out += "\r\n";
  }
  if (level == 0) out += '}';
  return true;
}

}  // namespace

CoreStrg CoreXml_::jstxt(const CoreXmln* node, std::int32_t level, bool indent, bool* holds) {
  bool h = false;
  if (holds) *holds = false;
  if (!node) return CoreStrg("0");
  std::string out;
  if (!jsonwrite(node, level, 0, indent, out, h)) return CoreStrg("0");
  if (holds) *holds = h;
  return CoreStrg(out.c_str());
}
