#pragma once
// CoreXmlb: the document reader base. Every document object (the XML/JSON
// document CoreXml_ and the dialect readers) turns a text into a node tree
// and is used through this interface, so the code that opens a document does
// not need to know its form. Documents shared by several owners are held by
// CoreHndl<CoreXmlb>; the last handle destroys the document and an owned tree.
//
// The base keeps the tree pointer and the ownership flag that every derived
// document has, and gives the shared bodies of root, dtach and addpt. A bare
// base never gets a tree: its totxt gives "0", parse gives null, setrt, setky
// and newdc do nothing.
#include <cstdint>

#include "engine/documents/CoreXmln.h"
#include "engine/runtime/CoreStrg.h"

class CoreXmlb {
 public:
  // Deepest element nesting the readers accept and the writers write; deeper
  // documents fail cleanly instead of exhausting the stack.
  static constexpr std::int32_t kMaxDepth = 1000;
  // Longest open or close tag text the XML readers accept (characters).
  static constexpr std::int32_t kMaxTag = 255;

  // Dialect number: 1 for CoreXml_, 2..8 for the scrambled dialect readers.
  std::int32_t dialect = 1;

  CoreXmlb() = default;
  CoreXmlb(const CoreXmlb&) = delete;
  CoreXmlb& operator=(const CoreXmlb&) = delete;
  // Deletes the tree when the document owns it.
  virtual ~CoreXmlb();

  // totxt: the document as text (indent, blank line after outermost open
  // tags); "0" in the base.
  virtual CoreStrg totxt(bool indent, bool blank);
  // parse: replace the tree by the one read from the text; gives its root
  // (owned by the document). Null in the base.
  virtual CoreXmln* parse(CoreStrg text);
  // setrt: set root: replace the tree by the given root (or a new "ROOT").
  // Nothing in the base.
  virtual void setrt(CoreXmln* root);
  // setky: set key: the dialect key; ignored in the base.
  virtual void setky(CoreStrg key);
  // root: the root node, null when there is no tree.
  virtual CoreXmln* root();
  // dtach: detach: forget the tree without deleting it; the caller owns it.
  virtual void dtach();
  // newdc: new document holding one empty element `name`; nothing in the base.
  virtual void newdc(CoreStrg name);
  // addpt: add at path: append the node (ownership passes) to the node at the
  // n names under the root, creating missing nodes of the path; the node is
  // deleted when there is no root.
  virtual void addpt(const CoreStrg* names, std::int32_t n, CoreXmln* node);

 protected:
  // dropt: drop tree: delete the tree when owned; root null, not owning.
  void dropt() noexcept;
  // adopt: dropt, then take `root` (or a new node "ROOT" when null) as the
  // owned root.
  void adopt(CoreXmln* root);

  CoreXmln* root_ = nullptr;  // the tree, or null
  std::uint8_t owns_ = 0;     // 1: the document deletes the tree
};
