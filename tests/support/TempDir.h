#pragma once
// TempDir: a fresh private folder (mode 0700) under the system's temporary
// folder for one test, deleted with everything in it when the object goes.
// Helpers make and read the small files, folders and links that file tests
// need. A folder that cannot be made throws, which fails the test that asked.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

class TempDir {
 public:
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "tvtest.XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("cannot make a temporary folder from " + templ);
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    // Undo read-only folders made by a test so that everything can go.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a trailing separator.
  const std::string& path() const { return path_; }
  // A path inside the folder.
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  // put: a file with exactly these bytes (folders made as needed); its path.
  std::string put(const std::string& rel, const std::string& bytes) const {
    const std::string p = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::string put(const std::string& rel, const std::vector<uint8_t>& bytes) const {
    return put(rel, std::string(bytes.begin(), bytes.end()));
  }
  // dir: a folder (and its parents); its path.
  std::string dir(const std::string& rel) const {
    const std::string p = *this / rel;
    std::filesystem::create_directories(p);
    return p;
  }

  // read: the bytes of a file, or "<missing>".
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }
  static bool isDir(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

 private:
  std::string path_;
};
