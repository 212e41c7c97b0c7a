#pragma once
// Golden: compares a test's output with a file kept beside the test sources
// (reviewed by hand). A missing file is written from the current output and
// the test fails, asking for review.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline void golden(const std::filesystem::path& dir, const std::string& name, const std::string& actual) {
  const std::filesystem::path file = dir / name;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::ofstream(file, std::ios::binary) << actual;
    FAIL() << "golden file written, review it: " << file;
  }
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(actual, want.str()) << name;
}
