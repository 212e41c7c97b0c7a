#pragma once
// Stand-in: CoreNode, owned by the program model; declared here because the
// runtime's stage and element records hold it.
//
// A node of a program's kernel node tree, shared by CoreHndl<CoreNode>; the
// last handle destroys the node. Holds what the runtime's records need: a
// node type that handles can share and release.
class CoreNode {
 public:
  CoreNode() = default;
  CoreNode(const CoreNode&) = delete;
  CoreNode& operator=(const CoreNode&) = delete;
  virtual ~CoreNode() = default;
};
