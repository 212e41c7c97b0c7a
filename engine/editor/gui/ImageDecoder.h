#pragma once
// ImageDecoder: PNG and JPEG file bytes decoded from memory into ARGB32
// image surfaces (premultiplied alpha, as cairo draws them). An image wider
// or taller than kMaxSide pixels, or of more than kMaxPixels pixels, is
// refused from its header, before any pixel memory is taken; the pixels are
// decoded straight into the one surface that is returned, and the JPEG
// decoder's own working memory is bounded by kJpegMemory.
#include <cstdint>

typedef struct _cairo_surface cairo_surface_t;

namespace tvgui {

class ImageDecoder {
 public:
  static constexpr int32_t kMaxSide = 16384;
  // A skin's largest picture (a background at twice the size, a long knob
  // strip) is a few megapixels; a full 3840 x 2160 background still fits.
  static constexpr int64_t kMaxPixels = int64_t{8} * 1024 * 1024;
  // Bytes libjpeg may take besides the surface (a progressive image keeps
  // its whole coefficient buffer: two bytes per sample).
  static constexpr long kJpegMemory = 64L * 1024 * 1024;

  // decode: a new surface of the image (the caller owns it), or null when the
  // bytes are neither a PNG nor a JPEG, are damaged or truncated, or the image
  // is too large.
  static cairo_surface_t* decode(const uint8_t* bytes, int32_t size);
  static cairo_surface_t* png(const uint8_t* bytes, int32_t size);
  static cairo_surface_t* jpeg(const uint8_t* bytes, int32_t size);
  // asplatform: decode in the form the file helpers' bitmap hook takes.
  static void* asplatform(const uint8_t* bytes, int32_t size) { return decode(bytes, size); }

  // made: test hook: the number of pixel surfaces the decoders have made in
  // this process, so a test can tell that a refused image took none and a
  // decoded one took exactly one.
  static int64_t made() noexcept;

 private:
  // surface: a new ARGB32 surface of w x h, counted by made(); null when
  // cairo cannot make it.
  static cairo_surface_t* surface(uint32_t w, uint32_t h);
};

}  // namespace tvgui
