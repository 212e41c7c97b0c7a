#pragma once
// NumberText: the fixture of the number text tests.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

// Runs a test under a locale whose decimal separator is a comma and puts the
// previous locale back afterwards.
class NumberText : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 missing: run scripts/setup.sh";
  }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

  // What plain snprintf gives in the current locale, to show it is active.
  static std::string localeText(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
  }

 private:
  std::string saved_;
};
