#pragma once
// CairoStatic: at the end of a test program, cairo's and fontconfig's
// static caches (the toy font faces text drawing uses) are released, so the
// leak checker of the sanitizer build sees only what the code under test
// leaks. Including this header registers it once per program; the program
// links fontconfig.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>

class CairoStatic : public ::testing::Environment {
 public:
  void TearDown() override {
    cairo_debug_reset_static_data();
    FcFini();
  }
};

[[maybe_unused]] inline ::testing::Environment* const cairoStatic =
    ::testing::AddGlobalTestEnvironment(new CairoStatic);
