#include "engine/editor/SharedPixels.h"

#include <cairo.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/editor/gui/ImageDecoder.h"

namespace {

// One decoded picture: the file bytes it was decoded from (a request is
// served from it only when its bytes are equal) and the surface that owns
// the pixels, which no caller ever sees.
struct Picture {
  std::vector<uint8_t> file;
  cairo_surface_t* pixels = nullptr;
  ~Picture() {
    if (pixels != nullptr) cairo_surface_destroy(pixels);
  }
};

// The pictures held, by a hash of their file bytes. Entries whose picture
// has gone are dropped at the next request under the same lock.
struct Held {
  std::mutex lock;
  std::unordered_multimap<size_t, std::weak_ptr<Picture>> byhash;
};

Held& store() {
  static Held h;
  return h;
}

// The key of a surface's hold on its picture.
const cairo_user_data_key_t kHoldKey{};

void release(void* hold) { delete static_cast<std::shared_ptr<Picture>*>(hold); }

// surfaceOf: a new surface over the picture's pixels that holds the picture
// until it is destroyed; null when cairo cannot make it.
cairo_surface_t* surfaceOf(const std::shared_ptr<Picture>& p) {
  cairo_surface_t* px = p->pixels;
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      cairo_image_surface_get_data(px), cairo_image_surface_get_format(px), cairo_image_surface_get_width(px),
      cairo_image_surface_get_height(px), cairo_image_surface_get_stride(px));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  auto* hold = new std::shared_ptr<Picture>(p);
  if (cairo_surface_set_user_data(s, &kHoldKey, hold, &release) != CAIRO_STATUS_SUCCESS) {
    delete hold;
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
}

}  // namespace

cairo_surface_t* SharedPixels::decode(const uint8_t* bytes, int32_t size) {
  if (bytes == nullptr || size <= 0) return nullptr;
  const std::string_view file(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  const size_t hash = std::hash<std::string_view>{}(file);
  Held& h = store();
  // The lock is held through the decode: requests for the same picture on
  // several threads decode it once.
  std::lock_guard<std::mutex> g(h.lock);
  std::shared_ptr<Picture> found;
  for (auto [it, end] = h.byhash.equal_range(hash); it != end;) {
    std::shared_ptr<Picture> p = it->second.lock();
    if (!p) {
      it = h.byhash.erase(it);
      continue;
    }
    if (p->file.size() == file.size() && std::memcmp(p->file.data(), bytes, file.size()) == 0) found = p;
    ++it;
  }
  if (!found) {
    cairo_surface_t* pixels = tvgui::ImageDecoder::decode(bytes, size);
    if (pixels == nullptr) return nullptr;
    found = std::make_shared<Picture>();
    found->pixels = pixels;
    found->file.assign(bytes, bytes + size);
    h.byhash.emplace(hash, found);
  }
  return surfaceOf(found);
}

int32_t SharedPixels::held() {
  Held& h = store();
  std::lock_guard<std::mutex> g(h.lock);
  int32_t n = 0;
  for (const auto& e : h.byhash)
    if (!e.second.expired()) ++n;
  return n;
}
