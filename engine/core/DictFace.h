#pragma once
// DictFace: the category dictionary an engine instance hands to its program
// libraries. The instance only holds and passes it on; its contents are the
// libraries' business.
class DictFace {
 public:
  virtual ~DictFace() = default;
};
