#pragma once
// CoreXml_: the engine's plain document: reads and writes the engine's XML
// subset and, for texts that begin with "{", the JSON form.
//
// XML subset: elements only. A tag is the text between "<" and the next ">";
// "</" starts a close tag, "<?" and "<!" a declaration (skipped up to its
// first ">"). An open tag's whole text is the element's name as written. The
// character data after an open tag, up to the next "<", becomes the element's
// value node (named by the data with one blank in front when not empty) when
// the element closes before a child opens. Every close tag closes the current
// element whatever it names; one close tag too many is an error. The root
// "ROOT" does not appear in the text: the outermost elements are its children.
// Values are written with "<", ">", "&", '"' and "'" as the five predefined
// entities, and the reader decodes those five in character data (any other
// "&" stays as written), so a value holding markup stays a value. Element
// names are written as they stand; a tree with a name holding "<" or ">" is
// not written.
//
// JSON form: objects are sections, members keys, every value a string; the
// writer sorts members by trimmed name and writes runs of equal names as
// arrays (see the JSON writer's comment in the .cpp for the exact layout).
// Values are written in quotes with backslashes doubled and quotes escaped;
// inside a quoted value the reader takes every byte as it stands but the
// closing quote and the escape, so brackets, braces, commas and colons in a
// value are the value's own.
//
// Failures: a malformed XML text (one close tag too many, a tag longer than
// kMaxTag characters, nesting deeper than kMaxDepth) and a JSON text nested
// deeper than kMaxDepth clear the document and throw CoreAnsx with an empty
// message; so does running out of memory while reading. A JSON member whose
// key would be a valid member but is no element name (it holds "<" or ">", or
// is longer than kMaxTag) refuses the whole text: CoreAnsx saying so, and an
// error line in the log. Writers give "0" for a missing tree, one deeper than
// kMaxDepth or one with a name they cannot write.
#include <cstdint>

#include "engine/documents/CoreXmlb.h"
#include "engine/documents/CoreXmln.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

class CoreXml_ : public CoreXmlb {
 public:
  // No tree, not owning, JSON mode off; `strip` cuts comments out before
  // reading XML.
  explicit CoreXml_(bool strip = false);
  ~CoreXml_() override;

  // clear: when owning, delete the tree: root null, not owning, JSON mode off.
  // Does nothing when the tree is not owned.
  void clear();
  // jsonmode: the last text loaded began with "{" and was read as JSON.
  bool jsonmode() const noexcept { return json_ != 0; }
  // stripping: comments are cut out before reading XML.
  bool stripping() const noexcept { return strip_ != 0; }

  // totxt: the XML text of the whole tree; "0" when there is no tree.
  CoreStrg totxt(bool indent, bool blank) override;
  // parse: load(text, not from a file, no UTF-16 reduction).
  CoreXmln* parse(CoreStrg text) override;
  // setrt: clear, then adopt the root (or a new "ROOT"); owning; JSON off.
  void setrt(CoreXmln* root) override;
  // newdc: new document: parse "<name></name>", giving ROOT > name > "".
  void newdc(CoreStrg name) override;

  // load: clear; read the file named by `text` when `fromFile` (a file that
  // cannot be read gives null); null for the text "0"; reduce UTF-16 LE with a
  // byte-order mark when `utf16`; then read JSON when the text begins with
  // "{", else XML. Gives the new root.
  CoreXmln* load(CoreStrg text, bool fromFile, bool utf16);
  // rdfil: read file: load(file name, from a file, utf16).
  CoreXmln* rdfil(CoreStrg file, bool utf16);
  // xmprs: XML parse: read the XML subset into a new owned root and give it.
  CoreXmln* xmprs(CoreStrg text);
  // text: the XML text, or with `json` the JSON text (which ignores `blank`).
  CoreStrg text(bool indent, bool blank, bool json);
  // save: write totxt with the XML declaration and generator lines, or with
  // `json` the JSON text alone, to the file through a temporary file renamed
  // into place. False when there is no tree, the tree is too deep to write or
  // the file cannot be written (an existing file then stays as it was).
  bool save(CoreStrg file, bool indent, bool blank, bool json);
  // xmtxt: XML text of a node's children (the node's own name is not
  // written) at a nesting level; `holds` (optional) is set when the node
  // holds a value node. "0" for a null node or a subtree deeper than
  // kMaxDepth.
  static CoreStrg xmtxt(const CoreXmln* node, std::int32_t level, bool indent, bool blank, bool* holds = nullptr);
  // setvl: set value: a new node names[n - 1] holding the value node, put at
  // the path with putpt on the root (ownership of `value` passes).
  void setvl(const CoreStrg* names, std::int32_t n, CoreXmln* value, bool replace);

  // jsdoc: JSON document: owning, a new root "ROOT" and, unless the text is
  // "0", its members read into it. Gives the root.
  CoreXmln* jsdoc(CoreStrg text);
  // jsprs: JSON parse: read members from `pos` into `node` (null: read and
  // drop) and leave `pos` on the "}" that ended them, or at the end.
  void jsprs(const CoreStrg& text, std::int32_t& pos, std::int32_t level, CoreXmln* node);
  // jstxt: JSON text of a node's children at a level; `holds` (optional) is
  // set when the node holds value nodes. "0" for a null node or a subtree
  // deeper than kMaxDepth.
  static CoreStrg jstxt(const CoreXmln* node, std::int32_t level, bool indent, bool* holds = nullptr);

  // mrgsc: merge section: merge the first top-level section of the other
  // document into this one (implemented with the document stores).
  void mrgsc(CoreHndl<CoreXmlb> other);

 private:
  std::uint8_t strip_;     // 1: cut comments before reading XML
  std::uint8_t json_ = 0;  // 1: last load was read as JSON
};

// stripcmt: strip comments: a copy of the text with every "<!--" ... "-->"
// cut out (comments may span lines and hold tags); an opener without a closer
// drops the rest of the text.
CoreStrg stripcmt(const CoreStrg& text);
