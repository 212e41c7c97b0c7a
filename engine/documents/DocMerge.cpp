#include "engine/documents/DocMerge.h"

#include <cstring>
#include <vector>

#include "engine/documents/CoreXml_.h"
#include "engine/documents/Levels.h"
#include "engine/runtime/TextUtil.h"
#include "engine/vocabulary/Vocabulary.h"

bool xmlhaskv(const CoreXmln* node, const CoreStrg& key, const CoreStrg& value) {
  if (!node || key == CoreStrg("0")) return false;
  std::vector<const CoreXmln*> todo{node};
  while (!todo.empty()) {
    const CoreXmln* n = todo.back();
    todo.pop_back();
    const bool named = n->name == key;
    for (std::int32_t i = 0; i < n->nkids(); ++i) {
      const CoreXmln* c = n->kid(i);
      if (named && c->name.trim() == value) return true;
      todo.push_back(c);
    }
  }
  return false;
}

namespace {

// One level of xmlcopy: a source node whose children are being merged into
// a destination node.
struct CopyFrame {
  const CoreXmln* src;
  CoreXmln* dst;
  std::int32_t level;
  bool keyed;     // the key still selects branches at this level
  bool selected;  // with a key: the source's subtree holds the pair
  std::int32_t next;
};

}  // namespace

void xmlcopy(const CoreXmln* source, std::int32_t level, CoreXmln* dest, const CoreStrg& key, const CoreStrg& value) {
  std::vector<CopyFrame> stack;
  // Opens a level: a key child holding the value frees this level and
  // everything below it from the key.
  const auto open = [&](const CoreXmln* src, CoreXmln* dst, std::int32_t lvl, bool keyed) {
    if (!src || !dst || src->nkids() == 0) return;
    if (keyed) {
      for (std::int32_t i = 0; i < src->nkids(); ++i) {
        const CoreXmln* c = src->kid(i);
        if (c->name == key && xmlhaskv(c, key, value)) keyed = false;
      }
    }
    const bool selected = !keyed || xmlhaskv(src, key, value);
    stack.push_back(CopyFrame{src, dst, lvl, keyed, selected, 0});
  };

  open(source, dest, level, key.size() > 0);
  while (!stack.empty()) {
    CopyFrame& f = stack.back();
    if (!f.selected || f.next >= f.src->nkids()) {
      stack.pop_back();
      continue;
    }
    const CoreXmln* c = f.src->kid(f.next++);
    CoreXmln* dst = f.dst;
    if (c->nkids() == 0) {
      // A value replaces whatever the destination held.
      while (dst->nkids() > 0) dst->remch(dst->kid(dst->nkids() - 1), false);
    }
    CoreXmln* d = dst->findc(c->name);
    if (!d) {
      d = new CoreXmln(c->name);
      dst->addch(d);
    }
    const std::int32_t lvl = f.level + 1;
    const bool keyed = f.keyed;
    open(c, d, lvl, keyed);  // may move the stack: f is not used after this
  }
}

CoreStrg patchvec(const CoreStrg& text, const CoreXmln* node) {
  CoreStrg result = text;
  if (!node || !node->haskv(kwPATCH)) return result;
  const CoreXmln* patch = node->findc(kwPATCH);
  const std::size_t plen = std::strlen(kwREPLACE.text());
  for (std::int32_t i = 0; patch && i < patch->nkids(); ++i) {
    const CoreXmln* r = patch->kid(i);
    if (std::strncmp(r->name.text(), kwREPLACE.text(), plen) != 0) continue;
    const CoreStrg v = r->first() ? r->first()->name : CoreStrg("");
    // replall puts a value that holds its own pattern in once.
    result = replall(result, CoreStrg("$") + r->name, v);
  }
  return result;
}

void seqindex(CoreList<seqitem>& list, const CoreXmln* node, const CoreStrg& key, CoreXmln* owner) {
  if (!node) return;
  struct Frame {
    const CoreXmln* node;
    CoreXmln* owner;
    std::int32_t next;
  };
  const CoreStrg k = xmlnorm(key);
  std::vector<Frame> stack{Frame{node, owner, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.node->nkids()) {
      stack.pop_back();
      continue;
    }
    CoreXmln* c = f.node->kid(f.next++);
    if (c->nkids() == 0) continue;
    if (xmlnorm(c->name) == k) {
      seqitem* item = list.insnm(c->first()->name);
      item->node = f.owner;
    } else {
      CoreXmln* o = f.owner ? f.owner : c;
      stack.push_back(Frame{c, o, 0});
    }
  }
}

void seqsync(CoreXmln* source, CoreXmln* dest, const CoreStrg& section) {
  if (!source || !dest) return;
  CoreXmln* from = source->fndrc(section);
  CoreXmln* to = dest->fndrc(section);
  if (!from || !to || from == to) return;

  CoreList<seqitem> a;
  CoreList<seqitem> b;
  seqindex(a, from, kwSEQUENCE, nullptr);
  seqindex(b, to, kwSEQUENCE, nullptr);

  // An entry can carry several values; once it is moved or deleted, every
  // item that points to it is cleared so that it is never touched again.
  const auto forget = [](CoreList<seqitem>& list, const CoreXmln* node) {
    for (std::int32_t i = 0; i < list.count(); ++i) {
      seqitem* it = list.at(i);
      if (it && it->node == node) it->node = nullptr;
    }
  };

  for (std::int32_t i = 0; i < a.count(); ++i) {
    seqitem* item = a.at(i);
    if (!item || !item->node) continue;
    std::int32_t cmp = 0;
    const std::int32_t pos = b.bsrch(item->name, cmp);
    seqitem* match = pos > 0 ? b.at(pos - 1) : nullptr;
    if (match && match->node && listcmp::bincmp(match->name, item->name) == 0) {
      CoreXmln* old = match->node;
      forget(b, old);
      to->remch(old, false);
    }
    CoreXmln* moved = item->node;
    forget(a, moved);
    if (from->remch(moved, true)) to->addch(moved);
  }
}

void CoreXml_::mrgsc(CoreHndl<CoreXmlb> other) {
  CoreXmln* theirs = other.valid() ? other->root() : nullptr;
  if (!theirs || theirs->nkids() == 0 || !root_) return;
  CoreXmln* section = theirs->first();
  CoreStrg names[2] = {section->name, CoreStrg("")};
  // Each round moves the section's last entry (or the first one of its name)
  // to the end of this document's section, replacing up to two entries of
  // that name here.
  while (section->nkids() > 0) {
    names[1] = section->kid(section->nkids() - 1)->name;
    root_->path(names, 2, true, false);
    CoreXmln* kept = theirs->path(names, 2, true, true);
    root_->path(names, 2, true, false);
    CoreXmln* mine = root_->path(names, 1, false, false);
    if (!kept) break;
    if (mine) {
      mine->addch(kept);
    } else {
      delete kept;
    }
  }
}
