#pragma once
// JsonLists: the reader of the member lists of the JSON form of documents,
// shared by the plain document (CoreXml_, marks jsonMarks) and the scrambled
// dialects 3 to 8 (their dlgjsmarks table and the document key). It builds
// the node tree of CoreXmln:
//
// - a member whose key, trimmed, begins with a letter becomes a node named
//   by the key as read (case and blanks kept; an escape mark drops itself
//   and the byte after it); any other member is read and dropped;
// - a value becomes the member's value node: one blank in front when not
//   empty, every pair of backslashes reduced to one and an escaped quote to
//   the quote; inside quotes every byte is the value's own (list, object
//   and separator marks too) but the closing quote and the escape mark,
//   which keeps the byte after it from closing the value;
// - an object value gives its members to the member's node; an empty object
//   gives a value node named by the empty text;
// - the elements of a list become nodes of the key's name: the first uses
//   the member's node, every later one a new node appended to the same
//   parent.
//
// With a key (other than the text "0"), every name and value is unscrambled
// with it (dscrm) before it is used. Malformed texts give whatever tree the
// rules build; nesting deeper than CoreXmlb::kMaxDepth is refused (TooDeep),
// and so is a member whose key is valid but no element name the XML subset
// can write and read back: one holding "<" or ">", or longer than
// CoreXmlb::kMaxTag (BadName), since the tree is later written as XML. An allocation failure propagates after the node being added is
// deleted, so every node made is either in the tree or freed.
#include <cstddef>
#include <cstdint>

#include "engine/documents/CoreXmln.h"
#include "engine/documents/DialectMarks.h"
#include "engine/runtime/CoreStrg.h"

class JsonLists {
 public:
  // Thrown when the lists nest deeper than CoreXmlb::kMaxDepth.
  struct TooDeep {};
  // Thrown for a valid key that is not a valid element name.
  struct BadName {
    CoreStrg name;
  };

  // marks: the punctuation; key: the unscrambling key, or null for none.
  // Both must outlive the reader.
  JsonLists(const DlgJsonMarks& marks, const CoreStrg* key) noexcept;

  // read: reads members from `pos` into `node` (null: read and drop) at
  // nesting `level`, and leaves `pos` on the end mark that ended them, or at
  // `n`.
  void read(const char* s, std::size_t n, std::size_t& pos, std::int32_t level, CoreXmln* node) const;

 private:
  // member: one member whose opening name mark was just read; true when the
  // list ended inside it (its end mark, or the end of the text).
  bool member(const char* s, std::size_t n, std::size_t& pos, std::int32_t level, CoreXmln* node) const;
  // text: a name or value as read, unscrambled when there is a key.
  CoreStrg text(const char* raw) const;

  const DlgJsonMarks& m_;
  const CoreStrg* key_;
};
