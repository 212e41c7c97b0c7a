#pragma once
// ImageDecoder: PNG and JPEG file bytes decoded from memory into ARGB32
// image surfaces (premultiplied alpha, as cairo draws them). Images wider or
// taller than kMaxSide pixels are refused from their header, before any
// pixel memory is taken.
#include <cstdint>

typedef struct _cairo_surface cairo_surface_t;

namespace tvgui {

class ImageDecoder {
 public:
  static constexpr int32_t kMaxSide = 16384;

  // decode: a new surface of the image (the caller owns it), or null when the
  // bytes are neither a PNG nor a JPEG, are damaged or truncated, or the image
  // is too large.
  static cairo_surface_t* decode(const uint8_t* bytes, int32_t size);
  static cairo_surface_t* png(const uint8_t* bytes, int32_t size);
  static cairo_surface_t* jpeg(const uint8_t* bytes, int32_t size);
  // asplatform: decode in the form the file helpers' bitmap hook takes.
  static void* asplatform(const uint8_t* bytes, int32_t size) { return decode(bytes, size); }
};

}  // namespace tvgui
