// CoreEngs's plug-in host steps: the capture of all instances' state into the
// plug-in host as its inception (command 351) and the rebuild of the instance
// list from the host's definition (command 352).
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CorePrcs.h"
#include "engine/core/PrcsCodes.h"
#include "engine/library/CorePlib.h"
#include "engine/plugin/CoreEngs.h"
#include "engine/remote/CoreTprc.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/PathUtil.h"

namespace {

const CoreStrg kInstSetup("SETUP");
const CoreStrg kPlugin("KAVROPLUGIN");
const CoreStrg kInception("KAVROINCEPTION");

// Names the subtree of one instance: setupkey(3) gives "SETUP3".
CoreStrg setupkey(int32_t n) { return CoreStrg(("SETUP" + std::to_string(n)).c_str()); }

// hostok: the default check of a definition file: the host's own program
// library places it below its plug-in preset folders.
bool hostok(InstanceApi& host, const CoreStrg& path) {
  auto* p = dynamic_cast<CorePrcs*>(&host);
  // An instance that is no CorePrcs, or has no valid program library, counts as a refusal, as does
  // a library of another type below.
  if (p == nullptr || !p->proglibrary().valid()) return false;
  auto* lib = dynamic_cast<CorePlib*>(p->proglibrary().get());
  return lib != nullptr && lib->definitionok(path);
}

// readable: `doc` := the state text parsed; false, logged with `what`, when
// it is malformed.
bool readable(CoreXml_& doc, const CoreStrg& text, const char* what) {
  // A throwing parse ends here, so callers can return early and leave the instances as they are
  // instead of unwinding.
  try {
    doc.parse(text);
    return true;
  } catch (...) {
    logmsg(CoreStrg(what), 0, 2);
    return false;
  }
}

}  // namespace

// Reads the host's number from the setting below SETUP, then removes the old inception found under
// SETUPn, SETUP, KAVROPLUGIN. n is 0 without a host; it keeps the positive number even when false
// reports that no inception was there.
bool CoreEngs::inctake(CoreXml_& doc, int32_t& n) {
  n = 0;
  CoreXmln* setup = doc.root() != nullptr ? doc.root()->findc(kInstSetup) : nullptr;
  if (setup == nullptr) return false;
  n = setup->getid(kPlugin, 0);
  if (n <= 0) return false;
  const CoreStrg names[] = {setupkey(n), kInstSetup, kPlugin, kInception};
  CoreXmln* at = setup;
  // Stops at the host's KAVROPLUGIN node, because the parent is needed to remove its inception
  // child.
  for (int32_t i = 0; i < 3 && at != nullptr; ++i) at = at->findc(names[i]);
  CoreXmln* inc = at != nullptr ? at->findc(kInception) : nullptr;
  if (inc == nullptr) return false;
  at->remch(inc, false);
  return true;
}

// Leaves `fresh` with the host's subtree, whose inception holds a copy of the whole state. With
// host 3 the nesting is SETUP3, SETUP, KAVROPLUGIN, KAVROINCEPTION, SETUP. n stays -1 on every
// failure, though `doc` may already have lost its old inception.
bool CoreEngs::incmove(CoreXml_& doc, CoreXml_& fresh, int32_t& n) {
  n = -1;
  int32_t old = 0;
  // The old inception goes first; otherwise the copy would carry it and each capture would nest
  // one more.
  inctake(doc, old);
  CoreXmln* setup = doc.root() != nullptr ? doc.root()->findc(kInstSetup) : nullptr;
  if (setup == nullptr) return false;
  const int32_t b = setup->getid(kPlugin, 0);
  if (b <= 0) return false;
  CoreXmln* own = setup->findc(setupkey(b));
  CoreXmln* ownsetup = own != nullptr ? own->findc(kInstSetup) : nullptr;
  CoreXmln* ownplug = ownsetup != nullptr ? ownsetup->findc(kPlugin) : nullptr;
  if (ownplug == nullptr) return false;
  // The copy is taken before the host's own key leaves the document.
  CoreXml_ copy;
  copy.parse(doc.totxt(false, false));
  CoreXmln* whole = copy.root() != nullptr ? copy.root()->takec(kInstSetup) : nullptr;
  if (whole == nullptr) return false;
  n = b;
  // own is detached but kept alive as the new root, so ownplug inside it can still take the
  // inception.
  setup->remch(own, true);
  fresh.setrt(own);
  CoreXmln* inc = new CoreXmln(kInception);
  inc->addch(whole);
  ownplug->addch(inc);
  return true;
}

void CoreEngs::pldef() {
  if (count() <= 1) return;
  CoreStrg text;
  getck(text, 0, 0);
  CoreXml_ doc;
  if (!readable(doc, text, "pldef: state document not readable")) return;
  CoreXml_ fresh;
  int32_t n = -1;
  // The outcome is read from n, which stays -1 on failure.
  incmove(doc, fresh, n);
  const CoreStrg out = fresh.totxt(false, false);
  if (out == CoreStrg("0") || n < 1) {
    logmsg(CoreStrg("pldef: no plug-in host in the state"), 0, 3);
    return;
  }
  // Lookup and call share one reader slot, so a rebuild cannot clear the list under the raw
  // pointer. Numbers start at 1 and list indexes at 0: host 3 is insta(2).
  RdSlot slot(lock());
  if (InstanceApi* host = insta(n - 1)) host->setbs(prcscode::txt::kSlotChunk, out, nullptr);
  logmsg(CoreStrg("pldef: inception handed to instance ") + CoreStrg(static_cast<int>(n)), 0, 3);
}

// Builds the new instances under a reader slot, swaps them in under the writer side, and finally
// restores their state from the host's inception. Without a definition (c false) the list shrinks
// to its last instance.
void CoreEngs::rinst() {
  std::vector<std::shared_ptr<InstanceApi>> made;
  std::shared_ptr<InstanceApi> host;
  bool c = false;
  uint8_t bus = 0;  // the first new instance's bus flag, set before any swap
  {
    RdSlot slot(lock());
    const int32_t li = last();
    host = share(li);
    // The qualified call goes to CoreEngb's version even if CoreEngs overrides it.
    c = host != nullptr && CoreEngb::getbb(prcscode::bln::kPluginProgram, nullptr, static_cast<int16_t>(li));
    if (c) {
      const int16_t number = host->getbh(prcscode::i16::kInstanceNumber, nullptr);
      CoreCidx at{host->getbi(prcscode::int_::kSlot, nullptr), -1};
      const CoreStrg path = host->getbs(prcscode::txt::kSlotFileText, &at);
      const bool ok = defok() ? defok()(*host, path) : hostok(*host, path);
      if (!ok || !makedef()) {
        host->setbb(prcscode::bln::kRebuildPending, false, nullptr);
        logmsg(CoreStrg("rinst: definition refused: ") + path, 0, 2);
        return;
      }
      const int16_t m48 = host->getbh(prcscode::i16::kMeterType, nullptr);
      // The host carries -2 while the new instances take numbers from 1; the catch below puts the
      // saved number back.
      host->setbh(prcscode::i16::kInstanceNumber, -2, nullptr);
      try {
        EngInit::EngDef def;
        def.dir = pathdir(path);
        def.file = filename(path, false);
        def.rate = host->getbi(prcscode::int_::kRate, nullptr);
        def.bus = this->bus();
        def.fsys = CoreHndl<CoreFsys>(new CoreFsys(pool(), def.dir, true));
        def.number = 1;
        std::shared_ptr<InstanceApi> one = makedef()(def);
        if (one == nullptr) throw std::runtime_error("no instance made");
        made.push_back(one);
        one->setbb(prcscode::bln::kFromDefinition, true, nullptr);
        one->setbh(prcscode::i16::kMeterType, m48, nullptr);
        bus = one->getbb(prcscode::bln::kSyncOffset, nullptr) ? 1 : 0;
        one->setbh(prcscode::i16::kInstanceNumber, 1, nullptr);
        // The first instance tells how many there are, so it has to exist before the rest: a total
        // of 4 makes 2, 3 and 4 here.
        const int16_t total = one->getbh(prcscode::i16::kSetups, nullptr);
        const CoreStrg name18 = one->getbs(prcscode::txt::kSetupRomName, nullptr);
        for (int32_t k = 2; k <= total; ++k) {
          def.number = k;
          std::shared_ptr<InstanceApi> in = makedef()(def);
          if (in == nullptr) throw std::runtime_error("no instance made");
          made.push_back(in);
          in->setbs(prcscode::txt::kSetupRomName,
                    filename(name18, true) + CoreStrg(static_cast<int>(k)) + fileext(name18), nullptr);
          in->setbb(prcscode::bln::kFromDefinition, true, nullptr);
          in->setbh(prcscode::i16::kInstanceNumber, static_cast<int16_t>(k), nullptr);
        }
        // Every new instance boots on its own call thread, all at once.
        const TprcJob boot{TprcCall::setbb, prcscode::bln::kBootStage, true};
        std::vector<std::unique_ptr<CoreTprc>> threads;
        for (std::size_t k = 0; k < made.size(); ++k)
          threads.push_back(std::make_unique<CoreTprc>(made[k].get(), static_cast<int32_t>(k)));
        // All threads are armed before any gets its job, and all have their job before the first
        // wait.
        for (auto& t : threads) t->arm();
        for (auto& t : threads) t->post(boot);
        std::exception_ptr error;
        // Each thread is waited for even after a failure, since the others may still be working on
        // instances in `made`; the first error is kept.
        for (auto& t : threads) {
          try {
            t->wait();
          } catch (...) {
            if (!error) error = std::current_exception();
          }
        }
        // The call threads end before the instances they point at can be dropped.
        threads.clear();
        if (error) std::rethrow_exception(error);
      } catch (...) {
        made.clear();
        host->setbh(prcscode::i16::kInstanceNumber, number, nullptr);
        logmsg(CoreStrg("rinst: building the defined instances failed, instances kept"), 0, 1);
        throw;
      }
      logmsg(CoreStrg("rinst: ") + CoreStrg(static_cast<int>(made.size())) + CoreStrg(" instances from ") + path,
             0, 3);
    }
  }
  if (!c && count() <= 1) return;
  {
    WrSide writer(lock());
    // This reference keeps the last instance alive through clrin().
    std::shared_ptr<InstanceApi> g = share(last());
    g->setbb(prcscode::bln::kRebuildPending, false, nullptr);
    clrin();
    if (c) {
      // The host is registered last, where share(last()) below finds it: three new instances take
      // indexes 0 to 2, the host 3.
      for (auto& in : made) regin(in, false);
      regin(g, true);
      setbusflag(bus);
    } else {
      regin(g, false);
      setbusflag(g->getbb(prcscode::bln::kSyncOffset, nullptr) ? 1 : 0);
    }
    rbgrd();
  }
  made.clear();
  if (count() <= 1) return;
  // The host's inception restores the new instances (and META, POPUPMENU).
  std::shared_ptr<InstanceApi> h = share(last());
  if (h == nullptr) return;
  CoreStrg st("");
  h->getck(st, 0);
  CoreXml_ doc;
  if (!readable(doc, st, "rinst: host state not readable")) return;
  const CoreStrg names[] = {kInstSetup, kPlugin, kInception};
  CoreXmln* inc = doc.root() != nullptr ? doc.root()->path(names, 3, true, true) : nullptr;
  if (inc == nullptr) return;
  CoreXml_ incdoc;
  incdoc.setrt(inc);
  const CoreStrg text = incdoc.totxt(false, false);
  if (text == CoreStrg("0")) return;
  setck(text, text.size(), 0, true);
}
