/*
 * Builds tagged text for skin documents, paints PNG strips of frames with cairo, and reads and
 * writes whole files. Single-colour strips go through the same painter as drawn ones. Failures
 * come back as false, except in reading, which returns text alone.
 */
#include "tools/skinart/SkinArt.h"

#include <fontconfig/fontconfig.h>

#include <fstream>
#include <sstream>

namespace skinart {

std::string kv(const std::string& key, const std::string& value) { return "<" + key + ">" + value + "</" + key + ">"; }

// Zero is written as "0.0", other values as plain integers: 12 gives "12".
std::string kv(const std::string& key, int value) { return kv(key, value == 0 ? std::string("0.0") : std::to_string(value)); }

std::string sec(const std::string& key, const std::string& body) { return "<" + key + ">" + body + "</" + key + ">"; }

std::string num(const std::string& word, int n) { return word + std::to_string(n); }

bool strip(const std::string& path, int frames, int w, int h, bool alpha, const Paint& paint) {
  if (frames < 1 || w < 1 || h < 1) return false;
  cairo_surface_t* s = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h * frames);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  cairo_t* c = cairo_create(s);
  for (int k = 0; k < frames; ++k) {
    cairo_save(c);
    // Frames stack downwards: with h = 20, frame 3 starts at row 60. The clip keeps its paint off
    // the neighbours.
    cairo_translate(c, 0, static_cast<double>(k) * h);
    cairo_rectangle(c, 0, 0, w, h);
    cairo_clip(c);
    paint(c, k, w, h);
    cairo_restore(c);
  }
  cairo_destroy(c);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

bool flat(const std::string& path, int frames, int w, int h, const std::function<unsigned(int)>& colour) {
  return strip(path, frames, w, h, false, [&](cairo_t* c, int k, int fw, int fh) {
    const unsigned v = colour(k);
    // Colour is 0xRRGGBB: 0xFF8000 gives 1.0, about 0.5 and 0.
    cairo_set_source_rgb(c, ((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0);
    cairo_rectangle(c, 0, 0, fw, fh);
    cairo_fill(c);
  });
}

bool put(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Closing flushes, so a late write error still reaches the result.
  out.close();
  return static_cast<bool>(out);
}

std::string readall(const std::string& path) {
  // An unopenable file yields an empty string, just like an empty one.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void release() {
  // Cairo objects must all be destroyed before this.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace skinart
