/*
 * Loads the GPU bridge from one folder and turns its exported names into typed function pointers.
 * load_ does the work: it opens the first library file that will load, lets resolve fill the
 * pointer table, then asks the bridge whether its runtime answers; start, devcs and versn go
 * through it first. The tried flag caches the outcome, so a run in which no file opened stays
 * negative until unlod clears it, while a failed check unloads at once and so clears it too.
 */
#include "engine/dsp/CoreCudb.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/platform/Files.h"
#include "engine/platform/Module.h"
#include "engine/platform/ModulePath.h"
#include "engine/runtime/Logger.h"

namespace {

// The folder part of an absolute file path ("" when there is none).
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Binds one function by name, keeping the pointer's type.
template <class F>
void bind(void* library, const char* name, F& slot) {
  // The cast takes the signature from the slot and nothing compares it with the library, so the
  // types in Fns must match the bridge's declarations exactly.
  slot = reinterpret_cast<F>(CoreCudb::getfn(library, name));
}

}  // namespace

CoreCudb::CoreCudb() : folder_(folderOf(plat::modulePath(nullptr)) + "/lib") {}

CoreCudb::CoreCudb(std::string folder) : folder_(std::move(folder)) {}

CoreCudb::~CoreCudb() { unlod(); }

void* CoreCudb::getfn(void* library, const char* name) {
  return plat::modSym(library, name);
}

// Fills the whole table before testing it. Entries left out of the test, such as stop_, check and
// avvmx, may be null after a successful load, so a new caller of one of them must add it to the
// test first.
bool CoreCudb::resolve() {
  void* l = library_;
  bind(l, "cudabridge_devcs", fns_.devcs);
  bind(l, "cudabridge_init_", fns_.init_);
  bind(l, "cudabridge_stop_", fns_.stop_);
  bind(l, "cudabridge_cudav", fns_.cudav);
  bind(l, "cudabridge_check", fns_.check);
  bind(l, "cudabridge_versn", fns_.versn);
  bind(l, "cudabridge_mallc", fns_.mallc);
  bind(l, "cudabridge_free_", fns_.free_);
  bind(l, "cudabridge_plan_", fns_.plan_);
  bind(l, "cudabridge_despl", fns_.despl);
  bind(l, "cudabridge_exect", fns_.exect);
  bind(l, "cudabridge_op32p", fns_.op32p);
  bind(l, "cudabridge_op32d", fns_.op32d);
  bind(l, "cudabridge_op32c", fns_.op32c);
  bind(l, "cudabridge_opchp", fns_.opchp);
  bind(l, "cudabridge_opchd", fns_.opchd);
  bind(l, "cudabridge_cnm15", fns_.cnm15);
  bind(l, "cudabridge_cnm16", fns_.cnm16);
  bind(l, "cudabridge_af32p", fns_.af32p);
  bind(l, "cudabridge_af32d", fns_.af32d);
  bind(l, "cudabridge_af32c", fns_.af32c);
  bind(l, "cudabridge_afchp", fns_.afchp);
  bind(l, "cudabridge_afchd", fns_.afchd);
  bind(l, "cudabridge_cnm17", fns_.cnm17);
  bind(l, "cudabridge_avnwe", fns_.avnwe);
  bind(l, "cudabridge_avcpe", fns_.avcpe);
  bind(l, "cudabridge_avade", fns_.avade);
  bind(l, "cudabridge_avfde", fns_.avfde);
  bind(l, "cudabridge_avvmx", fns_.avvmx);
  bind(l, "cudabridge_cnm18", fns_.cnm18);
  // Every function the engine calls must be there: a library without one is
  // not used, so no call can go through an empty entry.
  const Fns& f = fns_;
  return f.devcs && f.init_ && f.cudav && f.versn && f.mallc && f.free_ && f.plan_ && f.despl &&
         f.exect && f.op32p && f.op32d && f.op32c && f.opchp && f.opchd && f.cnm15 && f.cnm16 &&
         f.af32p && f.af32d && f.af32c && f.afchp && f.afchd && f.cnm17;
}

bool CoreCudb::load_() {
  if (tried_) return loaded_ != 0;
  tried_ = 1;
  // Only absolute paths in the engine's own folder: never the search path.
  if (folder_.empty() || folder_[0] != '/') return false;
  for (const char* name : kFiles) {
    const std::string path = folder_ + "/" + name;
    std::string why;
    library_ = plat::modOpen(path.c_str(), &why);
    if (!library_) {
      // A library another user could have changed is not run; said once.
      if (plat::modError() == plat::kModOrigin && plat::firstReport(why))
        logerr(CoreStrg("library not loaded from an unsafe place: ") + CoreStrg(why.c_str()), 1);
      continue;
    }
    // Set before the check so that unlod, which closes the library only when this flag is set,
    // releases it if the check fails.
    loaded_ = 1;
    file_ = path;
    bool ok = resolve();
    if (ok) {
      char* buf = static_cast<char*>(std::calloc(static_cast<size_t>(kTextCap), 1));
      ok = buf && fns_.cudav(0, &buf, kTextCap) != 0;
      std::free(buf);
    }
    if (!ok) unlod();
    break;
  }
  return loaded_ != 0;
}

bool CoreCudb::start() {
  if (!load_()) return false;
  if (!started_) {
    fns_.init_(0);
    started_ = 1;
  }
  return true;
}

void CoreCudb::unlod() {
  // The pointers go first, since they lead into the library about to be closed. With the flags
  // cleared a repeated call closes nothing.
  fns_ = Fns();
  if (tried_ && loaded_) plat::modClose(library_);
  library_ = nullptr;
  file_.clear();
  loaded_ = tried_ = started_ = 0;
}

int32_t CoreCudb::devcs() { return load_() ? fns_.devcs() : 0; }

std::string CoreCudb::versn() {
  if (!load_()) return std::string();
  char* buf = static_cast<char*>(std::calloc(static_cast<size_t>(kTextCap), 1));
  if (!buf) return std::string();
  std::string text;
  // strnlen bounds the copy at the buffer's capacity even if the text fills it without a
  // terminating zero.
  if (fns_.versn(&buf, kTextCap)) text.assign(buf, strnlen(buf, static_cast<size_t>(kTextCap)));
  std::free(buf);
  return text;
}
