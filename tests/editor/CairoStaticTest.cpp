// At the end of the editor's test program, cairo's and fontconfig's static
// caches (the toy font faces the text widths use) are released, so the leak
// checker of the sanitizer build sees only what the editor leaks.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>

namespace {

class CairoStatic : public ::testing::Environment {
 public:
  void TearDown() override {
    cairo_debug_reset_static_data();
    FcFini();
  }
};

[[maybe_unused]] ::testing::Environment* const cairoStatic = ::testing::AddGlobalTestEnvironment(new CairoStatic);

}  // namespace
