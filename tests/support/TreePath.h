// Files of the build tree that tests and benchmarks load (effect libraries,
// fixture modules, helper programs, golden folders), named by their CMake
// definitions relative to the build folder and resolved here at run time:
// no absolute path of the clone reaches a compile command, so the compiler
// cache serves every clone of the tree (scripts/compiler-cache.sh).
#pragma once

#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

namespace tvtest {

// The build folder: the nearest folder above the running program that holds
// CMake's cache; empty when there is none.
inline const std::string& buildRoot() {
  static const std::string root = [] {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    while (!ec && !p.empty()) {
      if (std::filesystem::exists(p / "CMakeCache.txt", ec)) return p.string();
      if (p == p.root_path()) break;
      p = p.parent_path();
    }
    return std::string();
  }();
  return root;
}

// `relative` (to the build folder) as an absolute, normalised path that
// lives as long as the process.
inline const char* treePath(const char* relative) {
  static std::mutex lock;
  static std::deque<std::string> kept;
  const std::string path =
      (std::filesystem::path(buildRoot()) / relative).lexically_normal().string();
  std::lock_guard<std::mutex> hold(lock);
  for (const std::string& k : kept)
    if (k == path) return k.c_str();
  return kept.emplace_back(path).c_str();
}

}  // namespace tvtest
