/*
 * Parses a settings text once and answers lookups in one section of its tree. The constructor
 * leaves section_ null or pointing into the tree held through doc_, and the lookups cope with
 * null. readm joins the other two: keysw gathers the names, gets supplies each value.
 */
#include "engine/documents/CoreXset.h"

#include "engine/documents/CoreXml_.h"
#include "engine/vocabulary/Vocabulary.h"

CoreXset::CoreXset(const CoreStrg& text, const CoreStrg& section) : doc_(new CoreXml_(false)) {
  const CoreXmln* root = doc_->parse(text);
  if (!root) return;
  // With top-level nodes A, B, A and an empty section name, this looks up A and gets the second
  // one.
  if (section.size() <= 0 && root->first()) {
    section_ = root->findc(root->first()->name);
  } else {
    section_ = root->findc(section);
  }
}

CoreStrg CoreXset::gets(const CoreStrg& key) const {
  if (!section_) return CoreStrg("0");
  return section_->haskv(key) ? section_->getst(key) : CoreStrg(kwNULL);
}

void CoreXset::keysw(const CoreStrg& fragment, CoreBarr<CoreStrg>& names) const {
  for (std::int32_t i = 0; section_ && i < section_->nkids(); ++i) {
    const CoreStrg& name = section_->kid(i)->name;
    if (name.find(fragment) > 0) names.at(names.count()) = name;
  }
}

void CoreXset::readm(const CoreStrg& fragment, CoreList<nmtext>& map) const {
  CoreBarr<CoreStrg> names;
  keysw(fragment, names);
  CoreBarr<CoreStrg> values;
  for (std::uint32_t i = 0; i < names.count(); ++i) values.at(i) = gets(names.at(i));
  for (std::uint32_t i = 0; i < names.count(); ++i) map.insnm(names.at(i))->value = values.at(i);
}
