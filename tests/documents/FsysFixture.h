#pragma once
// FsysFixture: a scratch folder with files for the file-system manager's
// tests, a pool, and a maker of small plain version-3 containers (no
// cipher, no compression, no checksum) to load items from.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/documents/CoreFsys.h"
#include "engine/platform/Files.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"

class FsysFixture : public ::testing::Test {
 protected:
  // The folder is made before any member of a derived fixture, so members
  // may use dir().
  FsysFixture() : root_(mkroot()) {}
  ~FsysFixture() override {
    if (root_ != "/") plat::removeTree(root_.c_str());
  }
  void SetUp() override { ASSERT_NE(root_, "/") << "no scratch folder"; }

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
  void put(const std::string& rel, const std::string& bytes) {
    std::string acc = root_;
    std::size_t start = 0, slash;
    while ((slash = rel.find('/', start)) != std::string::npos) {
      acc += rel.substr(start, slash + 1 - start);
      plat::makeDir(acc.c_str());
      start = slash + 1;
    }
    std::ofstream(root_ + rel, std::ios::binary) << bytes;
  }

  // get: every byte of a file under the folder, or "<missing>".
  std::string get(const std::string& rel) const {
    std::ifstream in(root_ + rel, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  CoreHndl<CorePool> pool{new CorePool()};

  // v3: a version-3 container holding the entries {name, bytes}, stored
  // back to back, table of contents in plain XML, checksum kind 0.
  static std::string v3(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string toc = "<TOC>";
    std::string data;
    for (const auto& e : entries) {
      toc += "<ITEM><ENTRY>" + e.first + "</ENTRY><ADDRESS>" + std::to_string(data.size()) + "</ADDRESS><DIM>" +
             std::to_string(e.second.size()) + "</DIM></ITEM>";
      data += e.second;
    }
    toc += "</TOC>";
    std::string head = "Talvon4 ";
    auto i32 = [&](int32_t v) {
      for (int k = 0; k < 4; ++k) head.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xFF));
    };
    i32(static_cast<int32_t>(24 + toc.size()));  // data start
    i32(static_cast<int32_t>(data.size()));      // data length
    i32(0);                                      // checksum
    head.append(4, '\0');                        // kind 0, unused, plain table
    return head + toc + data;
  }

  static std::string mkroot() {
    std::string templ = ::testing::TempDir() + "tvfsXXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) return "/";  // SetUp fails the test
    return std::string(buf.data()) + "/";
  }

  // text: the bytes of a text.
  static std::string text(const CoreStrg& s) { return std::string(s.text()); }

 private:
  std::string root_;
};
