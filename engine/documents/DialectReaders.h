#pragma once
// The readers of the scrambled document dialects 2 to 8. They turn a
// dialect text into the same node tree as the plain document CoreXml_ and
// only read: their totxt is the base's and gives "0". They are made by
// xmlmake (Dialects.h), which also gives them the key of the document
// header; every element name and value is unscrambled with that key (dscrm)
// unless the key is the text "0".
//
// Dialect 2 is the XML subset written with the marks of dlg2marks; dialects
// 3 to 8 are the JSON form written with the marks of their dlgjsmarks table,
// all read by one algorithm. Nesting deeper than CoreXmlb::kMaxDepth fails
// cleanly: the tree is cleared and CoreAnsx with an empty message is thrown.
#include <cstdint>

#include "engine/documents/CoreXmlb.h"
#include "engine/documents/CoreXmln.h"
#include "engine/documents/DialectMarks.h"
#include "engine/runtime/CoreStrg.h"

// DlgReader: what the seven dialect readers share: the key, the comment
// flag, and the bodies of setrt, setky and newdc.
class DlgReader : public CoreXmlb {
 public:
  // setrt: set root: delete the owned tree and own the given root, or a new
  // empty "ROOT" when it is null.
  void setrt(CoreXmln* root) override;
  // setky: set key: store the key when it is a constructed string.
  void setky(CoreStrg key) override;
  // newdc: new document: an empty "ROOT" holding one node named `name`.
  void newdc(CoreStrg name) override;

  // key: the dialect key ("0": names and values are taken as they stand).
  const CoreStrg& key() const noexcept { return key_; }
  // stripping: comments are cut before reading (dialect 2 only; off unless
  // a reader is built with it).
  bool stripping() const noexcept { return strip_ != 0; }

 protected:
  explicit DlgReader(bool strip) : strip_(strip ? 1 : 0) {}
  // unscr: unscramble a name or value in place, unless the key is "0".
  void unscr(CoreStrg& text) const;

  std::uint8_t strip_;  // 1: cut comments before reading (dialect 2)
  CoreStrg key_;        // empty when made, then set by setky
};

// CoreXml2: dialect 2, the XML subset with substitute marks.
class CoreXml2 final : public DlgReader {
 public:
  explicit CoreXml2(bool strip = false) : DlgReader(strip) {}
  // parse: xmprs.
  CoreXmln* parse(CoreStrg text) override { return xmprs(text); }
  // xmprs: XML parse: null for the text "0"; otherwise a new owned "ROOT"
  // with the elements read from the text. An end tag with only the root
  // open, or too deep a nesting, clears the tree and throws CoreAnsx; so
  // does any other failure while reading tags.
  CoreXmln* xmprs(CoreStrg text);
  // clear: delete the owned tree (root null, not owning).
  void clear() noexcept { dropt(); }
};

// dlcmnt: dialect comments: a copy of the text with every comment of
// dialect 2 (dlg2CommentOpen ... dlg2CommentClose) cut out; an opener
// without a closer drops the rest of the text.
CoreStrg dlcmnt(const CoreStrg& text);

// DlgJsonReader: dialects 3 to 8, the JSON form with substitute marks. The
// classes below differ only in their mark table.
class DlgJsonReader : public DlgReader {
 public:
  // parse: xmprs.
  CoreXmln* parse(CoreStrg text) override { return xmprs(text); }
  // xmprs: null for the text "0"; otherwise a new owned "ROOT" with the
  // members read from the text. A malformed text gives the tree read before
  // the text ended; nesting deeper than kMaxDepth clears the tree and throws
  // CoreAnsx.
  CoreXmln* xmprs(CoreStrg text);
  // marks: this dialect's mark table.
  const DlgJsonMarks& marks() const noexcept { return m_; }

 protected:
  explicit DlgJsonReader(const DlgJsonMarks& m) : DlgReader(false), m_(m) {}

 private:
  const DlgJsonMarks& m_;
};

class CoreXml3 final : public DlgJsonReader {
 public:
  CoreXml3() : DlgJsonReader(dlgjsmarks[0]) {}
};
class CoreXml4 final : public DlgJsonReader {
 public:
  CoreXml4() : DlgJsonReader(dlgjsmarks[1]) {}
};
class CoreXml5 final : public DlgJsonReader {
 public:
  CoreXml5() : DlgJsonReader(dlgjsmarks[2]) {}
};
class CoreXml6 final : public DlgJsonReader {
 public:
  CoreXml6() : DlgJsonReader(dlgjsmarks[3]) {}
};
class CoreXml7 final : public DlgJsonReader {
 public:
  CoreXml7() : DlgJsonReader(dlgjsmarks[4]) {}
};
class CoreXml8 final : public DlgJsonReader {
 public:
  CoreXml8() : DlgJsonReader(dlgjsmarks[5]) {}
};
