#pragma once
// PlibFixture: a program library over a fresh temporary data folder (program
// folder "Programs/", vector folder "Vectors/"), with helpers to fill a slot,
// to tell whether the library lock is free, and to write a container holding
// one enciphered entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/documents/CoreFsys.h"
#include "engine/library/CorePlib.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/TempDir.h"

struct PlibFixture {
  TempDir dir;
  CorePlib lib;
  explicit PlibFixture(uint8_t notrunc = 0) : lib(args(dir, notrunc)) {}
  static PlibArgs args(const TempDir& d, uint8_t notrunc) {
    PlibArgs a;
    a.pool = CoreHndl<CorePool>(new CorePool());
    a.datadir = CoreStrg((d.path() + "/").c_str());
    a.progsub = CoreStrg("Programs/");
    a.vecsub = CoreStrg("Vectors/");
    a.notruncate = notrunc;
    return a;
  }
  // A used slot holding a program text.
  void fill(int32_t i, const char* name, const char* file) {
    lib.settx(i, CoreStrg("<PROGRAM><NAME>x</NAME></PROGRAM>"));
    CoreLock hold(lib.lock());
    CorePent* p = lib.slot(i);
    p->name = CoreStrg(name);
    p->file = CoreStrg(file);
  }
  // The lock is free: it can be taken at once.
  bool free() {
    if (!lib.lock().tryac()) return false;
    lib.lock().relse();
    return true;
  }
};

// A container file at `path` holding one enciphered entry.
inline void putcntr(const std::string& path, const std::string& entry, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  CoreFsys w(CoreHndl<CorePool>(new CorePool()), CoreStrg(""), false);
  uint8_t existed = 0;
  const int32_t id = w.regit(existed, CoreStrg(entry.c_str()), true, true, true, false);
  w.setit(id, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), true, CoreStrg("0"),
          false, false);
  ASSERT_TRUE(w.save(CoreStrg(path.c_str()), CoreHndl<CoreBstr>(), 0, 2));
  std::ifstream in(path, std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(stored.find("<PROGRAM>"), std::string::npos) << "the entry is stored in the clear";
}
