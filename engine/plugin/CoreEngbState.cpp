// CoreEngb's state document of all instances: the first instance's own state
// document extended under SETUP with the instance count, the other
// instances' states, the plug-in host's number and the META and POPUPMENU
// texts; its parsing and the hand-out of each instance's part.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/plugin/CoreEngb.h"

#include "engine/core/PrcsCodes.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"

namespace {

const CoreStrg kNoChunk("NOCHUNK");
const CoreStrg kSetup("SETUP");

CoreStrg stateKey(const char* head, int32_t n) { return CoreStrg((head + std::to_string(n)).c_str()); }

// addkey: appends key = value (a value node) to `at`.
void addkey(CoreXmln* at, const CoreStrg& key, CoreXmln* value) {
  CoreXmln* k = new CoreXmln(key);
  k->addch(value);
  at->addch(k);
}

// isnochunk: the first `length` bytes of the text (a trailing NUL aside)
// are exactly "NOCHUNK".
bool isnochunk(const CoreStrg& text, int32_t length) {
  int32_t n = std::min(length, text.size());
  if (length == text.size() + 1) n = text.size();
  return n == kNoChunk.size() && length <= kNoChunk.size() + 1 && std::memcmp(text.text(), kNoChunk.text(), 7) == 0;
}

// stateof: an instance's state text as the value of its SETUPn key: its
// parsed tree, or a plain text (such as "NOCHUNK") as one value node. A
// text that is neither (malformed markup) is kept as "NOCHUNK", so that it
// cannot break the document it is written into. False for such a text.
bool stateof(CoreXmln* key, const CoreStrg& text) {
  const CoreStrg t = text.trim();
  if (t.size() > 0 && t.text()[0] == '<') {
    CoreXml_ d;
    try {
      CoreXmln* root = d.parse(t);
      if (root != nullptr && root->nkids() > 0) {
        while (root->nkids() > 0) {
          CoreXmln* c = root->first();
          root->remch(c, true);
          key->addch(c);
        }
        return true;
      }
    } catch (...) {
    }
    logmsg(CoreStrg("getck: instance state not readable, kept as NOCHUNK"), 0, 2);
    key->addch(new CoreXmln(kNoChunk));
    return false;
  }
  if (std::strchr(t.text(), '<') != nullptr || std::strchr(t.text(), '>') != nullptr) {
    logmsg(CoreStrg("getck: instance state not readable, kept as NOCHUNK"), 0, 2);
    key->addch(new CoreXmln(kNoChunk));
    return false;
  }
  key->addch(new CoreXmln(t));
  return true;
}

}  // namespace

CoreStrg CoreEngb::chunk() {
  CoreLock guard(chunklock_);
  return chunk_;
}

const char* CoreEngb::chunkptr() {
  CoreLock guard(chunklock_);
  return chunk_.text();
}

int32_t CoreEngb::getck(CoreStrg& out, uint8_t option, int32_t popup) {
  // Everything the document is made of, read first (the instances are asked
  // in the same order as ever): the first instance's text, the instance
  // count, the POPUPMENU texts, the other instances' texts and plug-in
  // flags, the META texts.
  StateParts in;
  in.option = option;
  in.popup = popup;
  CoreEnst* e0 = entry(0);
  in.first = CoreStrg("");
  if (e0 != nullptr) e0->inst->getck(in.first, option);
  in.nochunk = e0 == nullptr || in.first == kNoChunk;
  if (!in.nochunk) {
    in.count = count();
    if (popup == 0)
      for (int32_t i = 0; i < kPopup; ++i) in.popups.push_back(this->popup(i));
    for (int32_t k = 1; k < in.count; ++k) {
      CoreEnst* e = entry(k);
      if (e == nullptr) break;
      CoreStrg st("");
      e->inst->getck(st, option);
      in.others.push_back({st, e->inst->getbb(prcscode::bln::kPluginProgram, nullptr)});
    }
    for (int32_t i = 1; i <= kMeta; ++i) in.metas.push_back(meta(i));
  }
  {
    // The same parts as the last read: its document, unchanged.
    CoreLock guard(chunklock_);
    if (last_.valid && last_.parts.same(in)) {
      out = chunk_;
      return chunk_.size() + 1;
    }
  }
  bool clean = true;
  const CoreStrg text = in.nochunk ? kNoChunk : stdoc(in, clean);
  CoreLock guard(chunklock_);
  chunk_ = text;
  // A document whose making logged a fault is made again next time, so that
  // every read logs it as before.
  last_.valid = clean;
  if (clean) last_.parts = std::move(in);
  out = chunk_;
  return chunk_.size() + 1;
}

bool CoreEngb::StateParts::same(const StateParts& o) const noexcept {
  auto eq = [](const CoreStrg& a, const CoreStrg& b) { return a.size() == b.size() && a == b; };
  auto eqs = [&](const std::vector<CoreStrg>& a, const std::vector<CoreStrg>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), eq);
  };
  return option == o.option && popup == o.popup && nochunk == o.nochunk && count == o.count && eq(first, o.first) &&
         eqs(popups, o.popups) && eqs(metas, o.metas) &&
         std::equal(others.begin(), others.end(), o.others.begin(), o.others.end(),
                    [&](const Other& a, const Other& b) { return a.plugin == b.plugin && eq(a.text, b.text); });
}

CoreStrg CoreEngb::stdoc(const StateParts& in, bool& clean) {
  CoreXml_ doc;
  try {
    doc.parse(in.first);
  } catch (...) {
    logmsg(CoreStrg("getck: first instance state not readable"), 0, 2);
    clean = false;
    doc.newdc(kSetup);
  }
  if (doc.root() == nullptr) doc.newdc(kSetup);
  CoreXmln* setup = doc.root()->findc(kSetup);
  if (setup == nullptr) {
    setup = new CoreXmln(kSetup);
    doc.root()->addch(setup);
  }
  const int32_t n = in.count;
  addkey(setup, CoreStrg("MULTI"), new CoreXmln(static_cast<int>(n)));
  for (std::size_t i = 0; i < in.popups.size(); ++i)
    if (in.popups[i] != CoreStrg("0"))
      addkey(setup, stateKey("POPUPMENU", static_cast<int32_t>(i)), new CoreXmln(in.popups[i]));
  int32_t plug = 0;
  for (std::size_t j = 0; j < in.others.size(); ++j) {
    CoreXmln* key = new CoreXmln(stateKey("SETUP", static_cast<int32_t>(j) + 2));
    setup->addch(key);
    if (!stateof(key, in.others[j].text)) clean = false;
    if (in.others[j].plugin) plug = n;
  }
  if (plug > 0) addkey(setup, CoreStrg("KAVROPLUGIN"), new CoreXmln(static_cast<int>(plug)));
  for (std::size_t i = 0; i < in.metas.size(); ++i)
    if (in.metas[i] != CoreStrg("0"))
      addkey(setup, stateKey("META", static_cast<int32_t>(i) + 1), new CoreXmln(in.metas[i]));
  return doc.totxt(false, false);
}

bool CoreEngb::prsck(const CoreStrg& text, int32_t length, CoreXml_& doc, int32_t& dcount, int32_t& plug) {
  dcount = 0;
  plug = -1;
  if (length <= 0 || isnochunk(text, length)) return false;
  dcount = 1;
  CoreXmln* setup = nullptr;
  try {
    const int32_t n = std::min(length, text.size());
    CoreXmln* root = doc.parse(n == text.size() ? text : CoreStrg(std::string(text.text(), static_cast<std::size_t>(n)).c_str()));
    setup = root != nullptr ? root->findc(kSetup) : nullptr;
  } catch (...) {
    logmsg(CoreStrg("setck: state document not readable, applied raw"), 0, 2);
    doc.clear();
    return false;
  }
  if (setup == nullptr) return false;
  dcount = setup->getid(CoreStrg("MULTI"), 1);
  plug = setup->getid(CoreStrg("KAVROPLUGIN"), 0) - 1;
  {
    CoreLock guard(textlock_);
    meta4_.store(kNoMeta4);
    for (int32_t i = 1; i <= kMeta; ++i)
      meta_[static_cast<std::size_t>(i - 1)] = xmlgetsd(setup, stateKey("META", i), CoreStrg("0"));
    for (int32_t i = 0; i < kPopup; ++i) {
      const CoreStrg key = stateKey("POPUPMENU", i);
      if (!setup->haskv(key)) continue;
      const CoreStrg v = setup->getst(key);
      CoreStrg& cur = popup_[static_cast<std::size_t>(i)];
      if (v != cur) {
        popchanged_.store(1);
        cur = v;
      }
    }
  }
  return true;
}

void CoreEngb::setck(const CoreStrg& text, int32_t length, CoreXml_& doc, int32_t dcount, int32_t limit,
                     int32_t keybase, int32_t first, uint8_t value) {
  const int32_t total = count();
  int32_t n = dcount;
  if (limit >= 0 && limit <= n) n = limit;
  int32_t m = std::min(n, total);
  if (m < 1) m = total;
  // What each instance gets, prepared before any is called: the texts are
  // this call's own and live until every call (on this thread or the call
  // threads) has taken them, so that two state sets running at once never
  // rewrite a text the other one is still handing out.
  struct Give {
    InstanceApi* inst = nullptr;
    const CoreStrg* text = nullptr;
    int32_t length = 0;
    bool served = false;
  };
  std::vector<Give> give(static_cast<std::size_t>(total));
  std::vector<CoreStrg> parts(static_cast<std::size_t>(total));
  std::vector<CoreEnst*> entries(static_cast<std::size_t>(total), nullptr);
  for (int32_t i = 0; i < total; ++i) {
    entries[static_cast<std::size_t>(i)] = entry(i);
    if (entries[static_cast<std::size_t>(i)] != nullptr)
      give[static_cast<std::size_t>(i)].inst = entries[static_cast<std::size_t>(i)]->inst.get();
  }
  const CoreStrg empty("");
  CoreXmln* setup = doc.root() != nullptr ? doc.root()->findc(kSetup) : nullptr;
  for (int32_t k = 0; k < m; ++k) {
    const int32_t i = first + k;
    if (i < 0 || i >= total || entries[static_cast<std::size_t>(i)] == nullptr) continue;
    Give& g = give[static_cast<std::size_t>(i)];
    if (k + keybase == 0) {
      g.text = &text;
      g.length = length;
      g.served = true;
    } else if (setup != nullptr) {
      const CoreXmln* key = setup->findc(stateKey("SETUP", keybase + k + 1));
      if (key == nullptr) continue;
      CoreStrg& pend = parts[static_cast<std::size_t>(i)];
      // A plain state (a value, such as a JSON text) is handed over as
      // it reads, not in its escaped XML form; a tree as its XML text.
      const bool plain = key->nkids() == 1 && key->first()->nkids() == 0;
      pend = plain ? key->first()->name.trim() : CoreXml_::xmtxt(key, 0, false, false).trim();
      g.text = &pend;
      g.length = pend.size();
      g.served = true;
    }
  }
  for (int32_t i = 0; i < total; ++i) {
    Give& g = give[static_cast<std::size_t>(i)];
    if (g.served || entries[static_cast<std::size_t>(i)] == nullptr) continue;
    if (i < m) {
      CoreStrg& pend = parts[static_cast<std::size_t>(i)];
      pend = kNoChunk;
      g.text = &pend;
      g.length = pend.size();
    } else {
      g.text = &empty;
      g.length = 0;
    }
  }
  std::vector<TprcJob> jobs(static_cast<std::size_t>(total));
  for (int32_t i = 0; i < total; ++i) {
    const Give& g = give[static_cast<std::size_t>(i)];
    if (g.inst == nullptr || g.text == nullptr) continue;
    TprcJob& j = jobs[static_cast<std::size_t>(i)];
    j.call = TprcCall::setck;
    j.chunk = g.text;
    j.length = g.length;
    j.flag = value;
  }
  bcast(jobs);
  for (int32_t i = total - 1; i >= 0; --i)
    if (give[static_cast<std::size_t>(i)].inst != nullptr)
      give[static_cast<std::size_t>(i)].inst->setbv(prcscode::cmd::kControlStep, nullptr);
}
