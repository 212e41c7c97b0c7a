#pragma once
// CoreDict: the dictionary of display texts of an engine instance: groups of
// keys, each with its display text, read once from the dictionary document
// (XML subset or JSON form) and never changed afterwards.
//
// Document: a DICTIONARY section (found ignoring case and surrounding blanks;
// absent or "0" leaves the dictionary empty) whose children are the groups,
// their children the keys and each key's first child the display text.
// Group names and keys are upper-cased and trimmed, texts only trimmed; texts
// that are empty or "0" are not stored, a repeated group is merged and a
// repeated key keeps its first text. A missing or malformed file leaves the
// dictionary empty; every miss gives the key back.
//
// Both lists are sorted locked lists; each lookup takes a list's lock for the
// one element it reads.
#include <cstdint>

#include "engine/core/DictFace.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreStrg.h"

class CoreDict : public DictFace {
 public:
  explicit CoreDict(CoreStrg path);
  CoreDict(const CoreDict&) = delete;
  CoreDict& operator=(const CoreDict&) = delete;

  // lookp: the display text of `key` in `group` (both compared exactly, so
  // callers pass them normalised); the key itself on a miss, for "0" as
  // group or key, and while nothing was loaded.
  CoreStrg lookp(CoreStrg group, CoreStrg key) override;
  // loaded: the file was read and had a DICTIONARY section.
  bool loaded() const noexcept { return loaded_ != 0; }
  const CoreStrg& path() const noexcept { return path_; }

 private:
  struct Entry {
    CoreStrg name;
    CoreStrg value;
  };
  struct Group {
    CoreStrg name;
    CoreList<Entry> entries;
  };
  void load();
  // addgr: the group of this (normalised) name, added at its sorted place
  // when missing.
  Group* addgr(const CoreStrg& name);

  CoreStrg path_;
  uint8_t loaded_ = 0;
  CoreList<Group> groups_;
};
