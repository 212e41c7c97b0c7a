// Skin pictures shared by the process, requested, drawn and dropped by
// several threads at once (as instances made on different host threads
// do): one decode, every thread drawing the same pixels through a surface of
// its own, the pixels gone with the last surface; the sanitizer build of
// this program finds no race.
#include <gtest/gtest.h>

#include <cairo.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/editor/SharedPixels.h"
#include "engine/editor/gui/CairoContext.h"
#include "engine/editor/gui/ImageDecoder.h"

namespace {

// sharedPng: the bytes of a 40 x 30 PNG, a colour per row.
std::string sharedPng() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 30);
  cairo_t* c = cairo_create(s);
  for (int y = 0; y < 30; ++y) {
    cairo_set_source_rgb(c, y / 30.0, 0.5, 1.0 - y / 30.0);
    cairo_rectangle(c, 0, y, 40, 1);
    cairo_fill(c);
  }
  cairo_destroy(c);
  std::string bytes;
  cairo_surface_write_to_png_stream(
      s,
      [](void* out, const unsigned char* data, unsigned int n) {
        static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), n);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  cairo_surface_destroy(s);
  return bytes;
}

TEST(SharedPixelsThreaded, ThreadsRequestDrawAndDropTheSamePicture) {
  const std::string png = sharedPng();
  const auto* bytes = reinterpret_cast<const uint8_t*>(png.data());
  const auto size = static_cast<int32_t>(png.size());
  // The column the threads check, decoded on its own beforehand.
  cairo_surface_t* reference = tvgui::ImageDecoder::decode(bytes, size);
  ASSERT_NE(reference, nullptr);
  std::vector<uint32_t> column;
  for (int y = 0; y < 30; ++y) column.push_back(tvgui::CairoContext::pixelOf(reference, 20, y));
  cairo_surface_destroy(reference);
  const int32_t heldBefore = SharedPixels::held();
  // One surface held throughout, so the threads share one decode.
  cairo_surface_t* keep = SharedPixels::decode(bytes, size);
  ASSERT_NE(keep, nullptr);
  const int64_t madeBefore = tvgui::ImageDecoder::made();

  constexpr int kThreads = 6;
  constexpr int kRounds = 200;
  std::atomic<int> wrong{0};
  // run: every thread requests, draws, checks and drops the picture.
  auto run = [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 30);
        for (int r = 0; r < kRounds; ++r) {
          cairo_surface_t* s = SharedPixels::decode(bytes, size);
          if (s == nullptr) {
            ++wrong;
            continue;
          }
          // Drawn at an offset that changes, so cairo sets up its source
          // pattern anew each time.
          cairo_t* c = cairo_create(target);
          cairo_set_source_surface(c, s, (r + t) % 3, 0);
          cairo_paint(c);
          cairo_destroy(c);
          const int y = (r + t) % 30;
          if (tvgui::CairoContext::pixelOf(s, 20, y) != column[static_cast<size_t>(y)]) ++wrong;
          cairo_surface_destroy(s);
        }
        cairo_surface_destroy(target);
      });
    for (std::thread& th : threads) th.join();
  };
  run();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(tvgui::ImageDecoder::made(), madeBefore) << "no thread decoded again";
  EXPECT_EQ(SharedPixels::held(), heldBefore + 1);
  cairo_surface_destroy(keep);
  EXPECT_EQ(SharedPixels::held(), heldBefore);
  // Without a surface held throughout, the last surface of one round and
  // the first of the next meet: the picture goes and comes back.
  run();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(SharedPixels::held(), heldBefore);
}

}  // namespace
