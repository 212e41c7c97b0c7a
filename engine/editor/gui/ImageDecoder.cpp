#include "engine/editor/gui/ImageDecoder.h"

#include <cairo.h>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace tvgui {
namespace {

constexpr uint8_t kPngSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The bytes still to be handed to cairo's PNG reader.
struct PngStream {
  const uint8_t* at;
  std::size_t left;
};

cairo_status_t pngread(void* closure, unsigned char* data, unsigned int length) {
  auto* s = static_cast<PngStream*>(closure);
  if (length > s->left) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, s->at, length);
  s->at += length;
  s->left -= length;
  return CAIRO_STATUS_SUCCESS;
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
  const uint32_t w = be32(bytes + 16), h = be32(bytes + 20);
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return nullptr;
  PngStream s{bytes, static_cast<std::size_t>(size)};
  cairo_surface_t* out = cairo_image_surface_create_from_png_stream(&pngread, &s);
  if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(out);
    return nullptr;
  }
  if (cairo_image_surface_get_format(out) != CAIRO_FORMAT_ARGB32) {
    // Opaque and grey images come back in other formats: painted over into
    // ARGB32 so every bitmap has one layout.
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    cairo_t* c = cairo_create(argb);
    cairo_set_source_surface(c, out, 0, 0);
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_destroy(out);
    out = argb;
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(out);
      return nullptr;
    }
  }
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
  jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || cinfo.image_width == 0 || cinfo.image_height == 0 ||
      cinfo.image_width > kMaxSide || cinfo.image_height > kMaxSide) {
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  // Blue, green, red, alpha bytes: a little-endian ARGB32 word, opaque.
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(cinfo.output_width),
                                   static_cast<int>(cinfo.output_height));
  if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) longjmp(err.jump, 1);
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
