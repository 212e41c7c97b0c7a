// libFuzzer target for the editor's image decoder: any byte sequence,
// decoded as PNG or JPEG, gives an image of a bounded size or nothing.
// Nothing may crash, overrun, leak or hang.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/editor/gui/ImageDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1u << 20) return 0;
  cairo_surface_t* s = tvgui::ImageDecoder::decode(data, static_cast<int32_t>(size));
  if (s != nullptr) {
    if (cairo_image_surface_get_width(s) > tvgui::ImageDecoder::kMaxSide ||
        cairo_image_surface_get_height(s) > tvgui::ImageDecoder::kMaxSide ||
        int64_t{cairo_image_surface_get_width(s)} * cairo_image_surface_get_height(s) >
            tvgui::ImageDecoder::kMaxPixels ||
        cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32)
      std::abort();
    cairo_surface_destroy(s);
  }
  return 0;
}
