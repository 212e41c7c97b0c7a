#include "engine/plugin/CorePctx.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "engine/platform/Files.h"
#include "engine/plugin/CoreFsyt.h"
#include "engine/runtime/FileUtil.h"
#include "engine/runtime/CoreShrp.h"
#include "engine/runtime/PathUtil.h"

namespace {

constexpr int16_t kPctxAll = -1;

// isfile: the path names a file that can be opened for reading.
bool isfile(const CoreStrg& path) {
  if (path.size() <= 0 || plat::isDir(path.text())) return false;
  FILE* f = plat::openFile(path.text(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// processPool: the process's shared resource pool. Every engine object made
// here loads its programs' kernel vectors through it, so instances whose
// programs load the same vectors (the same contents) hold them once. Every
// program holds a handle of it: a program that outlives this handle (an
// engine destroyed after the library's statics) still gives its buffers
// back to it, and the last holder frees it.
CoreHndl<CoreShrp> processPool() {
  static const CoreHndl<CoreShrp> shared(new CoreShrp(CoreHndl<CorePool>(new CorePool())));
  return shared;
}

}  // namespace

CorePctx::CorePctx(CoreStrg nameA, int32_t rate, CoreStrg nameB, const void* module, CtrlFace* effect,
                   CoreCapi* handle, uint8_t attach, PctxMake make)
    : first_(""), second_(""), pool_(new CorePool()), rate_(rate) {
  // Names under which the engine finds its configuration.
  if (nameA == CoreStrg("0")) {
    if (handle != nullptr && handle->folder != CoreStrg("0")) {
      second_ = handle->folder;
      first_ = handle->base;
      if (handle->rate > 0) rate_ = handle->rate;
    } else {
      CoreStrg folder("");
      first_ = modpath(module, folder);
      second_ = folder;
    }
  } else {
    second_ = nameA;
    first_ = nameB;
  }

  stamp_ = CoreHndl<CoreTstp>(new CoreTstp());
  queue_ = CoreHndl<CoreEvtq>(new CoreEvtq());
  blink_ = CoreHndl<CoreBlnk>(new CoreBlnk());
  // No folder yet: the engine points the manager at its data path.
  fsys_ = CoreHndl<CoreFsys>(new CoreFsyt(pool_, CoreStrg("")));

  // The engine object: shared from the handle, or made here.
  if (handle != nullptr && handle->engine.valid()) {
    engine_ = handle->engine;
    shared_ = 1;
  } else {
    PctxEngine ea;
    ea.pool = pool_;
    ea.folder = second_;
    ea.rate = rate_;
    ea.stamp = stamp_;
    ea.name = first_;
    ea.fsys = fsys_;
    ea.server = CoreStrg("0");
    ea.shared = processPool();
    engine_ = make.engine ? make.engine(ea) : pctxeng(ea);
    if (!engine_.valid()) throw std::runtime_error("the engine object could not be made");
  }
  CoreEngn& eng = *engine_;
  const auto last = [&eng] { return static_cast<int16_t>(eng.count() - 1); };

  // The engine has no setting that turns a file-system-manager view on
  // (its bool 298 is the mute-on-failed-load flag, set by every instance),
  // so the context's file-system-manager flag and the flag every display
  // tick gets stay clear: the display draws its pages and is active unless
  // the engine is shared. The manager itself is kept; the editor loads its
  // bitmaps through it.
  fsysflag_ = 0;
  ctxflag_ = 0;
  (void)eng.getbb(prcscode::bln::kLazyLoading, nullptr, kPctxAll);

  // Further instances of a multi-instance set-up; each reads its own
  // numbered configuration file.
  if (shared_ == 0) {
    for (int32_t i = 2; i <= eng.getbh(prcscode::i16::kSetups, nullptr, kPctxAll); ++i) {
      eng.addin();
      const int16_t sel = static_cast<int16_t>(eng.count() - 1);
      const CoreStrg cfg = eng.getbs(prcscode::txt::kSetupRomName, nullptr, sel);
      eng.setbs(prcscode::txt::kSetupRomName, filename(cfg, true) + CoreStrg(static_cast<int>(i)) + fileext(cfg),
                nullptr, sel);
    }
    (void)eng.getbb(prcscode::bln::kRebuildGrid, nullptr, kPctxAll);
    if (eng.getbb(prcscode::bln::kRoutingLoaded, nullptr, kPctxAll)) {
      eng.setbb(prcscode::bln::kRoutingLoaded, false, nullptr, kPctxAll);
      (void)eng.getbb(prcscode::bln::kRebuildMap, nullptr, kPctxAll);
    }
  }

  // Remote link.
  const CoreStrg port = eng.getbs(prcscode::txt::kRemotePort, nullptr, kPctxAll);
  noremote_ = (port == CoreStrg("NULL") || rate_ == 0 || attach != 0) ? 1 : 0;
  if (noremote_ == 0) {
    PctxRemote ra;
    ra.address = eng.getbs(prcscode::txt::kRemoteAddress, nullptr, kPctxAll);
    ra.port = port.toint();
    remotemode_ = eng.getbb(prcscode::bln::kRemoteClient, nullptr, kPctxAll) ? 1 : 0;
    ra.mode = remotemode_;
    if (shared_ == 0) {
      const CoreStrg path = slashes(eng.getbs(prcscode::txt::kConfigPath, nullptr, kPctxAll));
      ra.folder = pathdir(path);
      ra.file = filename(path, false);
      try {
        // By default the engine's own link connects, with the handshake.
        remoteup_ = (make.remote ? make.remote(eng, ra)
                                 : eng.cnhsk(ra.address, ra.port, ra.folder, ra.file, ra.mode != 0))
                        ? 1
                        : 0;
      } catch (...) {
        remoteup_ = 0;  // a failed connection leaves the engine local
      }
    }
  }

  // Skin inputs and the override of the handle.
  CoreStrg skinpath = eng.getbs(prcscode::txt::kSkinPath, nullptr, last());
  const CoreStrg scaledskin = eng.getbs(prcscode::txt::kScaledSkin, nullptr, last());
  // Without a handle the override text reads as a new handle's: "0".
  const CoreStrg third = handle != nullptr ? handle->third : CoreStrg("0");
  if (handle != nullptr && third != CoreStrg("0")) skinpath = pathdir(skinpath) + third;
  const CoreStrg skinname = eng.getbs(prcscode::txt::kDataFolder, nullptr, kPctxAll);
  bool plain = false;
  // A skin named as a container is read from it, whatever the handle names.
  if (fileext(skinname) == CoreStrg(".T2S")) {
    skinpath = eng.getbs(prcscode::txt::kSkinName, nullptr, kPctxAll);
    fsys_ = CoreHndl<CoreFsys>(new CoreFsyt(pool_, CoreStrg("1")));
    fsys_->setdr(pathdir(skinname));
    fsys_->ldfil(skinname);
  } else {
    fsys_.reset();
    fsysflag_ = 0;
    plain = true;
  }

  patches_ = CoreHndl<CorePtcl>(new CorePtcl(eng.getbs(prcscode::txt::kPatchStoreName, nullptr, kPctxAll)));

  std::vector<CoreStrg> names;
  if (!plain) {
    for (int32_t k = 0; k < eng.getbi(prcscode::int_::kMergeSkins, nullptr, kPctxAll); ++k) {
      CoreCidx ix{k, -1};
      names.push_back(eng.getbs(prcscode::txt::kMergeSkin, &ix, kPctxAll));
    }
  }
  CoreStrg alt = plain ? CoreStrg("") : eng.getbs(prcscode::txt::kAltSkinPath, nullptr, kPctxAll);
  if (isfile(scaledskin)) alt = scaledskin;

  SkinArgs sa;
  sa.pool = pool_;
  sa.path = skinpath;
  sa.fsys = fsys_;
  sa.patches = patches_;
  sa.alt = alt;
  sa.names = std::move(names);
  sa.name = skinname;
  sa.flag1 = eng.getbb(prcscode::bln::kAltShortcut, nullptr, kPctxAll) ? 1 : 0;
  sa.flag2 = eng.getbb(prcscode::bln::kFixAllExtension, nullptr, kPctxAll) ? 1 : 0;
  skin_ = make.skin ? make.skin(std::move(sa)) : CoreHndl<CoreSkin>(new CoreSkin(std::move(sa)));
  if (!skin_.valid()) throw std::runtime_error("the skin model could not be made");

  // The selected element stays inside the skin's elements.
  const int32_t topel = (skin_->elements() > 1 ? skin_->elements() : 1) - 1;
  if (eng.getbl(prcscode::i32::kFontColour, nullptr, kPctxAll) > topel)
    eng.setbl(prcscode::i32::kFontColour, topel, nullptr, kPctxAll);

  if (make.display) {
    DsifArgs da;
    da.engine = engine_;
    da.queue = queue_;
    da.blink = blink_;
    da.skin = skin_;
    da.effect = effect;
    da.messages = dynamic_cast<CorePpwr*>(effect);
    da.callback = handle != nullptr ? &handle->callback : nullptr;
    da.context = handle != nullptr ? handle->context : 0;
    da.active = shared_ == 0;
    da.follow = !plain;
    dsif_ = make.display(da);
    if (dsif_.valid()) dsif_->callb(5);
  }

  eng.setpt(skin_->ptbl());

  if (skin_->rtenabled()) {
    const std::vector<SkinRoute>& routes = skin_->routes();
    for (std::size_t i = 0; i < routes.size(); ++i) {
      if (routes[i].second < 0) continue;
      CoreCidx ix{routes[i].first, routes[i].second};
      eng.setbi(prcscode::int_::kKeyItem, static_cast<int32_t>(i), &ix, kPctxAll);
    }
    eng.setbv(prcscode::cmd::kKeyIndexRebuild, nullptr, kPctxAll);
  }
}

CorePctx::~CorePctx() {
  dsif_.reset();
  skin_.reset();
  // The first instance's pool outlives the engine when the engine goes now,
  // so its statistics and release come after the engine's teardown.
  CoreHndl<CorePool> first;
  int32_t refs = 0;
  if (engine_.valid()) {
    first = engine_->inst0();
    refs = engine_.count();
  }
  engine_.reset();
  fsys_.reset();
  queue_.reset();
  blink_.reset();
  stamp_.reset();
  pool_->stats();
  if (first.get() != pool_.get()) pool_.reset();
  if (refs == 1) first.reset();
  first.reset();
  fsys_.reset();
  pool_.reset();
  patches_.reset();
}
