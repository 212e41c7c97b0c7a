#pragma once
// CoreNode: a node of a program's kernel node tree, shared by
// CoreHndl<CoreNode>; the last handle destroys the node with its children.
//
// Only what the runtime's records need so far: a node type that handles can
// share and release. The program model's task completes it (children,
// kernels, locks and the node's own teardown).
class CoreNode {
 public:
  CoreNode() = default;
  CoreNode(const CoreNode&) = delete;
  CoreNode& operator=(const CoreNode&) = delete;
  virtual ~CoreNode() = default;
};
