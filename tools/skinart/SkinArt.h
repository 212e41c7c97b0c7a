#pragma once
// SkinArt: what the skin generators share (the demo library's skin and the
// tests' skin fixtures): the skin document's key and section text, and
// bitmaps drawn with cairo and written as PNG files.
#include <cairo.h>

#include <functional>
#include <string>

namespace skinart {

// kv: one key and its text value; the int form writes 0 as "0.0", since a
// skin value written "0" reads as an absent key.
std::string kv(const std::string& key, const std::string& value);
std::string kv(const std::string& key, int value);
// sec: a section holding `body`.
std::string sec(const std::string& key, const std::string& body);
// num: a numbered key ("LED" and 3 give "LED3").
std::string num(const std::string& word, int n);

// Paint: draws one frame of `w` x `h` pixels at the origin; frame counts
// from 0.
using Paint = std::function<void(cairo_t*, int frame, int w, int h)>;

// strip: `frames` frames of w x h stacked vertically (frame k at y = k x h,
// each clipped to its own area) into a PNG file; with `alpha` the image
// starts transparent, else opaque black. False when it cannot be written.
bool strip(const std::string& path, int frames, int w, int h, bool alpha, const Paint& paint);
// flat: a strip whose frame k is filled with colour(k), 0xRRGGBB, opaque.
bool flat(const std::string& path, int frames, int w, int h, const std::function<unsigned(int)>& colour);

// put / readall: a whole file's bytes.
bool put(const std::string& path, const std::string& bytes);
std::string readall(const std::string& path);

// release: frees cairo's and fontconfig's process-wide caches (the font
// faces text drawing loaded); for a program that has drawn its last
// picture, so that a leak checker sees only its own memory.
void release();

}  // namespace skinart
