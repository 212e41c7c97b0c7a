#pragma once
// ModuleImage: helpers of the tests that load libraries from memory: a
// file's bytes, and the process's open descriptors and mappings of
// in-memory images, to show that a load leaves nothing behind.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace modimage {

inline std::vector<uint8_t> fileBytes(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline size_t openFds() {
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator(); ++it)
    ++n;
  return n;
}

// imageMaps: mappings of images loaded from memory (their anonymous files
// carry the engine's name).
inline size_t imageMaps() {
  std::ifstream f("/proc/self/maps");
  std::string line;
  size_t n = 0;
  while (std::getline(f, line)) n += line.find("talvon-module") != std::string::npos;
  return n;
}

}  // namespace modimage
