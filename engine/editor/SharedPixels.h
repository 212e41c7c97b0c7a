#pragma once
// SharedPixels: skin pictures decoded once per process. Every instance of
// the effect loads the same skin files; the decoded pixels of equal file
// bytes are kept once while any surface made of them is alive, and each
// request gets a surface of its own over those pixels. Skin pictures are
// only ever drawn from (never drawn into), so the pixels are read only; a
// surface of its own per request keeps cairo's per-surface state (the source
// pattern's filter and transform) apart between editors drawing on
// different threads. The pixels go with the last surface made of them.
#include <cstdint>

typedef struct _cairo_surface cairo_surface_t;

class SharedPixels {
 public:
  // decode: a new surface (the caller owns it) of the picture whose file
  // bytes are `bytes`, over the process's decoded pixels of equal bytes
  // (decoded now when none are held); null as the GUI layer's decoder
  // answers for bytes it refuses. Any thread may call it.
  static cairo_surface_t* decode(const uint8_t* bytes, int32_t size);
  // asplatform: decode in the form the file helpers' bitmap hook takes.
  static void* asplatform(const uint8_t* bytes, int32_t size) { return decode(bytes, size); }
  // held: test hook: the decoded pictures held now.
  static int32_t held();
};
