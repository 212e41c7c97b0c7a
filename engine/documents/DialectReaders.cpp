#include "engine/documents/DialectReaders.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/documents/JsonLists.h"
#include "engine/documents/KeyShift.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

bool dialectNull(const CoreStrg& s) { return s == CoreStrg("0"); }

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
  if (!dialectNull(key_)) dscrm(text, key_);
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
  if (dialectNull(text)) return nullptr;
  if (strip_) text = dlcmnt(text);
  adopt(new CoreXmln(dlg2ROOT));
  if (dialectNull(text)) return root_;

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
        std::unique_ptr<CoreXmln> made(new CoreXmln(name));
        open.back()->addch(made.get());  // on failure the node is freed here
        CoreXmln* node = made.release();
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
          std::unique_ptr<CoreXmln> made(new CoreXmln(v));
          open.back()->addch(made.get());
          made.release();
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

CoreXmln* DlgJsonReader::xmprs(CoreStrg text) {
  dropt();
  if (dialectNull(text)) return nullptr;
  adopt(new CoreXmln(dlg3ROOT));
  const char* s = text.text();
  std::size_t pos = 0;
  try {
    JsonLists(m_, &key_).read(s, std::strlen(s), pos, 0, root_);
  } catch (const JsonLists::TooDeep&) {
    dropt();
    throw CoreAnsx(dlg3Empty);
  } catch (const JsonLists::BadName&) {
    // A scrambled document's names are not shown.
    dropt();
    throw CoreAnsx(dlg3Empty);
  }
  return root_;
}
