#pragma once
// Test helpers for document trees: a seeded generator of random documents
// inside the subset every writer and reader here (and outside tools) agree
// on, and a canonical text of a tree for comparing read-back trees.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/documents/CoreXmln.h"

namespace doctest {

// Raw names, value blanks included.
inline std::string raw(const CoreXmln* n) {
  std::string s;
  for (int32_t i = 0; i < n->nkids(); ++i) {
    const CoreXmln* c = n->kid(i);
    s += "[" + std::string(c->name.text()) + "]";
    if (c->nkids()) s += "(" + raw(c) + ")";
  }
  return s;
}


// canon: one text per tree: element names as they stand, value nodes by their
// trimmed name (the readers put a blank in front of read values), children in
// document order or, with `sortMembers`, stably sorted by trimmed name (the
// JSON writer sorts members).
inline std::string canon(const CoreXmln* n, bool sortMembers) {
  std::vector<std::pair<std::string, std::string>> kids;
  for (int32_t i = 0; i < n->nkids(); ++i) {
    const CoreXmln* c = n->kid(i);
    if (c->nkids() == 0) {
      kids.emplace_back("", "=" + std::string(c->name.trim().text()));
    } else {
      kids.emplace_back(c->name.trim().text(), std::string(c->name.text()) + "{" + canon(c, sortMembers) + "}");
    }
  }
  if (sortMembers)
    std::stable_sort(kids.begin(), kids.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& k : kids) out += k.second + ";";
  return out;
}

// Random documents: every element is either a key holding exactly one value
// node or a section holding 1 to `fan` elements. Names are XML names; values
// hold no markup characters, quotes, braces, brackets or control characters,
// but may hold blanks, commas, colons, slashes and backslashes.
class TreeGen {
 public:
  explicit TreeGen(uint32_t seed, bool backslashes = true) : rng_(seed), backslashes_(backslashes) {}

  // doc: a root "ROOT" holding `tops` elements nested at most `depth` deep.
  CoreXmln* doc(int tops, int depth, int fan = 4) {
    CoreXmln* root = new CoreXmln("ROOT");
    for (int i = 0; i < tops; ++i) root->addch(element(depth, fan));
    return root;
  }

  std::string name() {
    static const char first[] = "ABCDEFGHKMNPQRSTVWXYZabcdeghk";
    static const char rest[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
    std::string s(1, first[pick(sizeof first - 1)]);
    const int len = static_cast<int>(pick(6));
    for (int i = 0; i < len; ++i) s += rest[pick(sizeof rest - 1)];
    return s;
  }

  std::string value() {
    static const char chars[] = "abcXYZ0123456789 .,:-_/+=\\";
    const std::size_t n = backslashes_ ? sizeof chars - 1 : sizeof chars - 2;
    std::string s;
    const int len = static_cast<int>(pick(12));
    for (int i = 0; i < len; ++i) s += chars[pick(n)];
    return s;
  }

 private:
  CoreXmln* element(int depth, int fan) {
    // Reuse a small pool of names so that runs of equal names occur.
    static const char* common[] = {"VEC", "Item", "GAIN"};
    CoreXmln* e = new CoreXmln(pick(4) == 0 ? std::string(common[pick(3)]).c_str() : name().c_str());
    if (depth <= 1 || pick(3) == 0) {
      const std::string v = value();
      e->addch(new CoreXmln(v.c_str()));
      return e;
    }
    const int n = 1 + static_cast<int>(pick(static_cast<uint32_t>(fan)));
    for (int i = 0; i < n; ++i) e->addch(element(depth - 1, fan));
    return e;
  }

  uint32_t pick(std::size_t n) { return static_cast<uint32_t>(rng_() % n); }

  std::mt19937 rng_;
  bool backslashes_;
};

}  // namespace doctest
