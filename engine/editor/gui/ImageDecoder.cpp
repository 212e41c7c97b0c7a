#include "engine/editor/gui/ImageDecoder.h"

#include <cairo.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <atomic>

#include <jpeglib.h>
#include <png.h>

namespace tvgui {
namespace {

constexpr uint8_t kPngSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::atomic<int64_t> surfaces{0};

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The size a header declares is one a skin may have.
bool sizeOk(uint32_t w, uint32_t h) {
  return w > 0 && h > 0 && w <= static_cast<uint32_t>(ImageDecoder::kMaxSide) &&
         h <= static_cast<uint32_t>(ImageDecoder::kMaxSide) &&
         static_cast<int64_t>(w) * static_cast<int64_t>(h) <= ImageDecoder::kMaxPixels;
}

// The bytes still to be handed to libpng.
struct PngStream {
  const uint8_t* at;
  std::size_t left;
};

void pngread(png_structp p, png_bytep data, png_size_t length) {
  auto* s = static_cast<PngStream*>(png_get_io_ptr(p));
  if (length > s->left) png_error(p, "truncated");
  std::memcpy(data, s->at, length);
  s->at += length;
  s->left -= length;
}

// PNG errors leave through longjmp back into `png`; warnings are ignored
// (a damaged image still fails through an error).
void pngfail(png_structp p, png_const_charp) { png_longjmp(p, 1); }
void pngwarn(png_structp, png_const_charp) {}

// A colour byte multiplied by an alpha byte, rounded, as cairo stores it.
inline uint8_t premultiply(uint8_t c, uint8_t a) {
  const unsigned t = unsigned{c} * a + 0x80;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// JPEG errors leave through longjmp back into `jpeg`.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpegfail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
// A warning (damaged data, premature end) fails the image too: a truncated
// file would otherwise decode with grey filled in.
void jpegwarn(j_common_ptr c, int level) {
  if (level < 0) jpegfail(c);
}
void jpegnomsg(j_common_ptr) {}

}  // namespace

int64_t ImageDecoder::made() noexcept { return surfaces.load(); }

cairo_surface_t* ImageDecoder::surface(uint32_t w, uint32_t h) {
  ++surfaces;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
}

cairo_surface_t* ImageDecoder::decode(const uint8_t* bytes, int32_t size) {
  if (bytes == nullptr || size < 4) return nullptr;
  if (size >= 8 && std::memcmp(bytes, kPngSig, 8) == 0) return png(bytes, size);
  if (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return jpeg(bytes, size);
  return nullptr;
}

cairo_surface_t* ImageDecoder::png(const uint8_t* bytes, int32_t size) {
  // Signature, then the header chunk: length, "IHDR", width, height.
  if (bytes == nullptr || size < 33 || std::memcmp(bytes, kPngSig, 8) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
    return nullptr;
  if (!sizeOk(be32(bytes + 16), be32(bytes + 20))) return nullptr;

  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &pngfail, &pngwarn);
  if (p == nullptr) return nullptr;
  png_infop info = png_create_info_struct(p);
  if (info == nullptr) {
    png_destroy_read_struct(&p, nullptr, nullptr);
    return nullptr;
  }
  // Only plain values live across the jump target.
  cairo_surface_t* volatile out = nullptr;
  png_bytep* volatile rows = nullptr;
  if (setjmp(png_jmpbuf(p)) != 0) {
    png_destroy_read_struct(&p, &info, nullptr);
    std::free(rows);
    if (out != nullptr) cairo_surface_destroy(out);
    return nullptr;
  }
  PngStream s{bytes, static_cast<std::size_t>(size)};
  png_set_read_fn(p, &s, &pngread);
  png_set_user_limits(p, kMaxSide, kMaxSide);
  png_read_info(p, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0;
  png_get_IHDR(p, info, &w, &h, &depth, &colour, nullptr, nullptr, nullptr);
  if (!sizeOk(w, h)) png_error(p, "too large");

  // Every colour type to blue, green, red, alpha bytes: a little-endian
  // ARGB32 word, as cairo's image surfaces hold it.
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(p);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(p);
  if (png_get_valid(p, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(p);
  if (depth == 16) png_set_strip_16(p);
  if (depth < 8) png_set_packing(p);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(p);
  png_set_bgr(p);
  png_set_filler(p, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(p);
  png_read_update_info(p, info);
  if (png_get_rowbytes(p, info) != static_cast<png_size_t>(w) * 4) png_error(p, "unexpected layout");

  out = surface(w, h);
  if (out == nullptr) png_error(p, "no surface");
  cairo_surface_flush(out);
  unsigned char* data = cairo_image_surface_get_data(out);
  const int stride = cairo_image_surface_get_stride(out);
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
  if (rows == nullptr) png_error(p, "no memory");
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = data + static_cast<std::ptrdiff_t>(y) * stride;
  png_read_image(p, rows);
  png_read_end(p, nullptr);
  png_destroy_read_struct(&p, &info, nullptr);
  std::free(rows);

  for (png_uint_32 y = 0; y < h; ++y) {
    unsigned char* px = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (png_uint_32 x = 0; x < w; ++x, px += 4) {
      const uint8_t a = px[3];
      if (a == 0xFF) continue;
      for (int k = 0; k < 3; ++k) px[k] = premultiply(px[k], a);
    }
  }
  cairo_surface_mark_dirty(out);
  return out;
}

cairo_surface_t* ImageDecoder::jpeg(const uint8_t* bytes, int32_t size) {
  if (bytes == nullptr || size < 4) return nullptr;
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = &jpegfail;
  err.mgr.emit_message = &jpegwarn;
  err.mgr.output_message = &jpegnomsg;
  // Only plain values live across the jump target.
  cairo_surface_t* volatile out = nullptr;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    if (out != nullptr) cairo_surface_destroy(out);
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  // More than this (a progressive image beyond the pixel cap would need it)
  // fails the image instead of being taken.
  cinfo.mem->max_memory_to_use = kJpegMemory;
  jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || !sizeOk(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  // Blue, green, red, alpha bytes: a little-endian ARGB32 word, opaque.
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  out = surface(cinfo.output_width, cinfo.output_height);
  if (out == nullptr) longjmp(err.jump, 1);
  cairo_surface_flush(out);
  unsigned char* data = cairo_image_surface_get_data(out);
  const int stride = cairo_image_surface_get_stride(out);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = data + static_cast<std::ptrdiff_t>(cinfo.output_scanline) * stride;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) longjmp(err.jump, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  cairo_surface_mark_dirty(out);
  return out;
}

}  // namespace tvgui
