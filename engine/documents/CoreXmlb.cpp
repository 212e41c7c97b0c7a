/*
 * Changes the tree pointer and its ownership flag together in adopt, dropt and dtach, so the
 * destructor frees a tree only while it is still owned.
 */
#include "engine/documents/CoreXmlb.h"

#include "engine/vocabulary/Vocabulary.h"

CoreXmlb::~CoreXmlb() { dropt(); }

CoreStrg CoreXmlb::totxt(bool, bool) { return CoreStrg("0"); }

CoreXmln* CoreXmlb::parse(CoreStrg) { return nullptr; }

void CoreXmlb::setrt(CoreXmln*) {}

void CoreXmlb::setky(CoreStrg) {}

CoreXmln* CoreXmlb::root() { return root_; }

void CoreXmlb::dtach() {
  root_ = nullptr;
  owns_ = 0;
}

void CoreXmlb::newdc(CoreStrg) {}

void CoreXmlb::addpt(const CoreStrg* names, std::int32_t n, CoreXmln* node) {
  if (!root_) {
    delete node;  // nowhere to put it; ownership had passed
    return;
  }
  try {
    root_->mkpth(names, n)->addch(node);
  } catch (...) {
    // Levels that mkpth had already created stay in the tree.
    delete node;
    throw;
  }
}

void CoreXmlb::dropt() noexcept {
  if (owns_) delete root_;
  root_ = nullptr;
  owns_ = 0;
}

void CoreXmlb::adopt(CoreXmln* root) {
  // The old tree goes first, so `root` must not be the owned tree or part of it.
  dropt();
  root_ = root ? root : new CoreXmln(kwROOT);
  owns_ = 1;
}
