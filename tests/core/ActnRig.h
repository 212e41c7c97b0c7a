#pragma once
// ActnRig: an engine instance over a generated library whose slots behave as
// a program library's do for the action steps: the used slot at or after a
// number (wrapping to 0), copies and moves, program texts, slot and bank
// clearing, bank documents loaded from a table and saved as calls; with a
// poster that drives an action through the instance's settings codes as a
// requester does (message keys, polls, status lines).
#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/core/LoadRig.h"

// ActnLib: the generated library with its slot operations.
class ActnLib : public LoadLib {
 public:
  int32_t size = 0;                                     // slots in the array (0: one after the last used)
  std::map<std::string, std::vector<LoadSlot>> banks;   // bank documents by file name

  int32_t count() override {
    const int32_t last = slots.empty() ? 0 : slots.rbegin()->first + 1;
    return std::max(size, last);
  }
  int32_t setsl(int32_t start, int16_t, const CoreStrg*, int32_t) override {
    const int32_t n = count();
    if (n == 0) return start;
    int32_t i = start >= n ? 0 : (start < 0 ? n - 1 : start);
    for (int32_t k = 0; k < 2 * n; ++k, i = (i + 1) % n)
      if (slots.count(i) != 0) return i;
    return start;
  }
  void copys(int32_t a, int32_t b, bool move) override {
    calls.push_back("copys " + std::to_string(a) + " " + std::to_string(b));
    if (a < 0 || b < 0 || a == b) return;
    if (slots.count(a) != 0) {
      slots[b] = slots[a];
    } else {
      slots.erase(b);
    }
    if (move) slots.erase(a);
  }
  void settx(int32_t i, CoreStrg text) override {
    calls.push_back("settx " + std::to_string(i));
    // The slot now holds a text of its own: loads read it, not the file.
    if (slots.count(i) != 0) {
      slots[i].text = text.text();
      slots[i].mem = true;
    }
  }
  void clear(int32_t i) override {
    calls.push_back("clear " + std::to_string(i));
    slots.erase(i);
  }
  void clrbk(int32_t b) override {
    calls.push_back("clrbk " + std::to_string(b));
    const int64_t from = 100 * static_cast<int64_t>(b);
    for (auto it = slots.begin(); it != slots.end();)
      it = it->first >= from && it->first < from + 100 ? slots.erase(it) : std::next(it);
  }
  bool svbnk(CoreStrg file, int32_t b) override {
    calls.push_back("svbnk " + std::string(file.text()) + " " + std::to_string(b));
    return true;
  }
  bool ldbnk(CoreStrg name, int32_t bank, uint8_t clear, double, double, uint8_t, uint8_t, CoreStrg) override {
    calls.push_back("ldbnk " + std::string(name.text()) + " " + std::to_string(bank) + " " + std::to_string(clear));
    auto it = banks.find(name.text());
    if (it == banks.end()) return bankok;
    for (std::size_t k = 0; k < it->second.size(); ++k)
      slots[static_cast<int32_t>(100 * static_cast<int64_t>(bank) + static_cast<int64_t>(k))] = it->second[k];
    return true;
  }
  // filnm: "0" for an unused slot, else its file name.
  CoreStrg filnm(int32_t i, int32_t) override {
    return slots.count(i) != 0 ? CoreStrg(slots[i].file.c_str()) : CoreStrg("0");
  }
  using LoadLib::filnm;
  // used: the used slots as "slot=name" in slot order.
  std::string used() const {
    std::string out;
    for (const auto& [i, s] : slots) out += (out.empty() ? "" : " ") + std::to_string(i) + "=" + s.name;
    return out;
  }
  // called: the library was asked `call`.
  bool called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
};

// ActnKidx: a memory-preset key index answering from a table once built,
// the item itself before.
class ActnKidx : public KidxFace {
 public:
  bool isbuilt = false;
  std::map<std::pair<int64_t, int32_t>, int64_t> table;  // {sum, item} -> new sum

  bool setit(int32_t, int32_t, int32_t) override { return false; }
  void rebld() override {}
  int64_t subst(int64_t sum, int32_t item) override {
    if (!isbuilt) return item;
    auto it = table.find({sum, item});
    return it == table.end() ? sum : it->second;
  }
  bool membr(int64_t, int32_t) override { return false; }
  bool built() override { return isbuilt; }
};

// Chain: what one posted action gave: the status line after each poll that
// answered "not finished", the NEXTSTEP after each poll, and whether a poll
// ended the action.
struct Chain {
  std::vector<std::string> status;
  std::vector<std::string> steps;
  bool ended = false;
};

struct ActnRig : LoadRig {
  ActnLib* alib = nullptr;    // owned by the instance
  ActnKidx* akidx = nullptr;  // owned by the instance

  // boot: an instance over the rig's library with `more` in MASTER; with
  // `booted` its boot has run (bootrom), the kernel slots' timing given
  // (bootkeys) so that it measures nothing.
  std::unique_ptr<CorePrcs> boot(const std::string& more, bool booted = true) {
    PrcsMake m = make();
    ActnLib** out = &alib;
    int made = 0;
    auto fake = m.plib;
    m.plib = [out, made, fake](const PlibArgs& a) mutable {
      if (made++ > 0) return fake(a);
      auto* l = new ActnLib();
      *out = l;
      return CoreHndl<PlibFace>(l);
    };
    ActnKidx** ix = &akidx;
    m.kidx = [ix] {
      auto* k = new ActnKidx();
      *ix = k;
      return CoreHndl<KidxFace>(k);
    };
    auto p = std::make_unique<CorePrcs>(init(1, master(keys(booted ? bootkeys(more) : more))), m);
    lib = alib;
    if (booted && !bootrom(*p)) ADD_FAILURE() << "the boot did not end";
    return p;
  }
  // prog: a plain program `name` whose mixes (1 to 8, 11 to 14) start at
  // -0.5, its files written to disk.
  LoadSlot prog(const std::string& name) {
    std::string file = name, mixes;
    for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14})
      mixes += "<MIX" + std::to_string(n) + ">-0.5</MIX" + std::to_string(n) + ">";
    const std::string text = progtext(name, mixes);
    write("Programs/" + file + ".xml", text);
    container("Vectors/" + file + ".T2V", file + ".wav", "RIFF0000");
    return mkslot(name, file + ".xml", "0", text);
  }
  // put: program `name` in slot `slot`.
  void put(int32_t slot, const std::string& name) { alib->slots[slot] = prog(name); }
  // post: a new action message with `keys`, through the settings codes.
  static void post(CorePrcs& p, const std::vector<std::pair<std::string, std::string>>& keys) {
    p.setbv(225, nullptr);
    for (const auto& [k, v] : keys) {
      p.setbs(223, CoreStrg(k.c_str()), nullptr);
      p.setbs(224, CoreStrg(v.c_str()), nullptr);
    }
  }
  // poll: polls at most `limit` times or until the action ends.
  static Chain poll(CorePrcs& p, int limit = 8) {
    Chain c;
    for (int k = 0; k < limit && !c.ended; ++k) {
      c.ended = p.getbb(226, nullptr);
      p.setbs(223, CoreStrg("NEXTSTEP"), nullptr);
      c.steps.emplace_back(p.getbs(224, nullptr).text());
      if (!c.ended) c.status.emplace_back(p.getbs(226, nullptr).text());
    }
    return c;
  }
};
