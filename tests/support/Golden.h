#pragma once
// Golden: compares a test's output with a file kept beside the test sources
// (reviewed by hand). A missing file is written from the current output and
// the test fails, asking for review.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// readGolden: the reviewed file `name` in `want`; a missing file is written
// from `actual`, the test fails, and false is answered.
inline bool readGolden(const std::filesystem::path& dir, const std::string& name, const std::string& actual,
                       std::string& want) {
  const std::filesystem::path file = dir / name;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::ofstream(file, std::ios::binary) << actual;
    ADD_FAILURE() << "golden file written, review it: " << file;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  want = text.str();
  return true;
}

inline void golden(const std::filesystem::path& dir, const std::string& name, const std::string& actual) {
  std::string want;
  if (readGolden(dir, name, actual, want)) {
    EXPECT_EQ(actual, want) << name;
  }
}
