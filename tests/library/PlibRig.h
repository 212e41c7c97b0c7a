#pragma once
// Test helper for the library's caches, scan and browser: a program library
// over a fresh data folder, with the caching switches a test asks for, and
// small file helpers.
#include <chrono>
#include <filesystem>
#include <string>

#include "engine/library/CorePlib.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/TempDir.h"

struct PlibOpts {
  uint8_t cacheon = 1;
  uint8_t csv = 0;
  uint8_t cache2nd = 0;
  int32_t compaction = 0;
  uint8_t notrunc = 1;
};

inline PlibArgs plibargs(const std::string& data, const PlibOpts& o) {
  PlibArgs a;
  a.pool = CoreHndl<CorePool>(new CorePool());
  a.datadir = CoreStrg((data + "/").c_str());
  a.setupsub = CoreStrg("Setup/");
  a.progsub = CoreStrg("Programs/");
  a.vecsub = CoreStrg("Vectors/");
  a.cachesub = CoreStrg("Cache/");
  a.cacheon = o.cacheon;
  a.cachecsv = o.csv;
  a.cache2nd = o.cache2nd;
  a.compaction = o.compaction;
  a.notruncate = o.notrunc;
  return a;
}

inline std::string str(const CoreStrg& t) { return t.text(); }

// Sets a file's last-write time `secs` seconds away from now.
inline void settime(const std::string& path, int secs) {
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(secs));
}

// A used slot's header, set under the lock.
struct Hdr {
  const char* file = "Foo.xml";
  const char* name = "Foo Prog";
  const char* cat[3] = {"DLY", "ECH", "TAP"};
  const char* descr = "Long echo";
  const char* vendor = "Acme";
  const char* plug = "";
  const char* source = "";
  uint8_t crypted = 0, valreq = 0, module = 0;
  const char* modname = "";
};

inline void putslot(CorePlib& lib, int32_t i, const Hdr& h) {
  CoreLock hold(lib.lock());
  CorePent* p = lib.slot(i);
  p->used = 1;
  p->file = CoreStrg(h.file);
  p->name = CoreStrg(h.name);
  for (int k = 0; k < 3; ++k) p->cat[k] = CoreStrg(h.cat[k]);
  p->descr = CoreStrg(h.descr);
  p->vendor = CoreStrg(h.vendor);
  p->plugfile = CoreStrg(h.plug);
  p->cached = CoreStrg(h.source);
  p->crypted = h.crypted;
  p->valreq = h.valreq;
  p->module = h.module;
  p->modname = CoreStrg(h.modname);
}

// The header fields a cache carries, as one comparable text.
inline std::string hdrtext(CorePlib& lib, int32_t i, bool vendor = false) {
  CoreLock hold(lib.lock());
  CorePent* p = lib.slot(i);
  std::string t = str(p->file) + "|" + str(p->name) + "|" + str(p->cat[0]) + "|" + str(p->cat[1]) + "|" +
                  str(p->cat[2]) + "|" + str(p->descr) + "|" + str(p->plugfile) + "|" + str(p->cached) + "|" +
                  std::to_string(p->crypted) + std::to_string(p->valreq) + std::to_string(p->used) +
                  std::to_string(p->hdronly);
  if (vendor) t += "|" + str(p->vendor);
  return t;
}
