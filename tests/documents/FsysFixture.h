#pragma once
// FsysFixture: a scratch folder with files for the file-system manager's
// tests, a pool, and a maker of small plain version-3 containers (no
// cipher, no compression, no checksum) to load items from.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/documents/CoreFsys.h"
#include "engine/platform/Files.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"
#include "tests/support/PlainContainer.h"
#include "tests/support/TempDir.h"

class FsysFixture : public ::testing::Test {
 protected:
  // dir: the scratch folder with its trailing '/'.
  const std::string& dir() const { return root_; }
  CoreStrg dirs() const { return CoreStrg(root_.c_str()); }

  // mem: registers a memory item `name` of `fs` holding the bytes; its id.
  int32_t mem(CoreFsys& fs, const char* name, const std::string& bytes) {
    uint8_t e = 0;
    const int32_t id = fs.regit(e, CoreStrg(name), false, true, true, false);
    fs.setit(id, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), false,
             CoreStrg("0"), false, false);
    return id;
  }

  // put: writes a file under the folder, making its subfolders.
  void put(const std::string& rel, const std::string& bytes) { tmp_.put(rel, bytes); }

  // get: every byte of a file under the folder, or "<missing>".
  std::string get(const std::string& rel) const { return TempDir::read(root_ + rel); }

  CoreHndl<CorePool> pool{new CorePool()};

  // v3: a version-3 container holding the entries {name, bytes}, stored
  // back to back, table of contents in plain XML, checksum kind 0.
  static std::string v3(const std::vector<std::pair<std::string, std::string>>& entries) {
    return plaincntr(entries);
  }

  // text: the bytes of a text.
  static std::string text(const CoreStrg& s) { return std::string(s.text()); }

 private:
  // Made before any member of a derived fixture, so those may use dir().
  TempDir tmp_;
  std::string root_ = tmp_.path() + "/";
};
