// Preset files: the text written, the checks made when reading, the
// thumbnail's declared size and the write through a temporary file.
#include "wrapper/ZuqPreset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gif_lib.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

constexpr const char* kRoot = "kavropreset";
constexpr const char* kUrl = "https://brennor.example/";

const struct {
  const char* name;
  int type;
} kFormats[] = {
    {"vst2", juce::AudioProcessor::wrapperType_VST},
    {"vst3", juce::AudioProcessor::wrapperType_VST3},
    {"au", juce::AudioProcessor::wrapperType_AudioUnit},
    {"aax", juce::AudioProcessor::wrapperType_AAX},
};

// Reader: bounds-checked reads over a byte range.
struct Reader {
  const unsigned char* p;
  size_t n, at = 0;
  bool has(size_t k) const { return at <= n && n - at >= k; }
  int byte() { return has(1) ? p[at++] : -1; }
  unsigned be16(size_t i) const { return (unsigned(p[i]) << 8) | p[i + 1]; }
  unsigned le16(size_t i) const { return (unsigned(p[i + 1]) << 8) | p[i]; }
};

bool sideOk(unsigned long w, unsigned long h) {
  return w <= unsigned(ZuqPreset::kMaxThumbSide) && h <= unsigned(ZuqPreset::kMaxThumbSide);
}

bool pngFits(Reader r) {
  if (!r.has(24) || std::memcmp(r.p + 12, "IHDR", 4) != 0) return false;
  auto be32 = [&](size_t i) { return (unsigned long)r.be16(i) << 16 | r.be16(i + 2); };
  return sideOk(be32(16), be32(20));
}

// The first frame header (SOF) before the scan data, the one the JPEG
// decoder sizes its image by.
bool jpegFits(Reader r) {
  r.at = 2;
  for (;;) {
    int b = r.byte();
    while (b >= 0 && b != 0xFF) b = r.byte();
    while (b == 0xFF) b = r.byte();
    if (b < 0 || b == 0xD9 || b == 0xDA) return false;  // ended or scan data before any frame header
    if (b == 0x01 || (b >= 0xD0 && b <= 0xD8)) continue;  // markers without a length
    if (!r.has(2)) return false;
    const unsigned len = r.be16(r.at);
    const bool sof = b >= 0xC0 && b <= 0xCF && b != 0xC4 && b != 0xC8 && b != 0xCC;
    if (sof) return r.has(7) && sideOk(r.be16(r.at + 5), r.be16(r.at + 3));
    if (len < 2 || !r.has(len)) return false;
    r.at += len;
  }
}

// The first image of a GIF and the logical screen before it: the screen's
// and the image's sides are both checked (a decoder may size by either).
// Extension blocks are skipped by their sub-block lengths.
bool gifFits(Reader r) {
  if (!r.has(13) || !sideOk(r.le16(6), r.le16(8))) return false;
  const unsigned packed = r.p[10];
  r.at = 13 + ((packed & 0x80) != 0 ? 3u * (2u << (packed & 7)) : 0u);
  for (;;) {
    const int b = r.byte();
    if (b == 0x2C) return r.has(9) && r.le16(r.at + 4) > 0 && r.le16(r.at + 6) > 0 && sideOk(r.le16(r.at + 4), r.le16(r.at + 6));
    if (b != 0x21 || r.byte() < 0) return false;  // the trailer, an unknown block or the end before any image
    for (int len = r.byte(); len != 0; len = r.byte()) {
      if (len < 0 || !r.has(size_t(len))) return false;
      r.at += size_t(len);
    }
  }
}

int b64value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// member: the member `key` of `o` when it is present and not null, checked
// to be of the wanted kind (a type_error otherwise).
const json* member(const json& o, const char* key) {
  const auto it = o.find(key);
  return it == o.end() || it->is_null() ? nullptr : &*it;
}

const std::string& str(const json& v) { return v.get_ref<const std::string&>(); }

}  // namespace

int ZuqPreset::fmtcode(const juce::String& name) {
  for (const auto& f : kFormats)
    if (name.equalsIgnoreCase(f.name)) return f.type;
  return 0;
}

const char* ZuqPreset::fmtname(int wrapperType) {
  for (const auto& f : kFormats)
    if (f.type == wrapperType) return f.name;
  return "unknown";
}

json& ZuqPreset::prsroot(json& doc) {
  if (doc.is_null()) doc = json::object();
  if (!doc.is_object()) throw json::type_error::create(302, "a preset is a JSON object", &doc);
  json& root = doc[kRoot];
  if (root.is_null()) root = json::object();
  if (!root.is_object()) throw json::type_error::create(302, "\"kavropreset\" is not an object", &root);
  return root;
}

json ZuqPreset::prsurl() { return json(kUrl); }

std::string ZuqPreset::text(const juce::MemoryBlock& state, const juce::String& name, const juce::String& processor,
                            int wrapperType) {
  json doc;
  json& p = prsroot(doc);
  const std::string format = fmtname(wrapperType);
  p["author"] = "Brennor Sound";
  p["data"] = juce::Base64::toBase64(state.getData(), state.getSize()).toStdString();
  p["description"] = "Preset description";
  p["favourite"] = false;
  p["format"] = format;
  p["name"] = name.toStdString();
  p["notes"] = "Preset notes";
  p["processor"] = processor.toStdString();
  p["rating"] = 0;
  p["strict"] = true;
  p["tags"] = "#kavro #preset #" + format;
  p["url"] = prsurl();
  const std::string lf = doc.dump(2, ' ', false, json::error_handler_t::replace);
  std::string out;
  out.reserve(lf.size() + lf.size() / 16);
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool ZuqPreset::unbase64(const std::string& text, juce::MemoryBlock& out) {
  if (text.size() % 4 != 0) return false;
  size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  juce::MemoryBlock bytes(text.size() / 4 * 3, false);
  auto* dst = static_cast<unsigned char*>(bytes.getData());
  size_t n = 0;
  uint32_t acc = 0;
  for (size_t i = 0; i < text.size() - pad; ++i) {
    const int v = b64value(text[i]);
    if (v < 0) return false;
    acc = (acc << 6) | uint32_t(v);
    if (i % 4 == 3) {
      dst[n++] = uint8_t(acc >> 16);
      dst[n++] = uint8_t(acc >> 8);
      dst[n++] = uint8_t(acc);
      acc = 0;
    }
  }
  if (pad == 2) {
    dst[n++] = uint8_t(acc >> 4);
  } else if (pad == 1) {
    dst[n++] = uint8_t(acc >> 10);
    dst[n++] = uint8_t(acc >> 2);
  }
  bytes.setSize(n);
  out.swapWith(bytes);
  return true;
}

bool ZuqPreset::fits(const void* data, size_t size) {
  const Reader r{static_cast<const unsigned char*>(data), data == nullptr ? 0 : size};
  if (r.has(8) && std::memcmp(r.p, "\x89PNG\r\n\x1a\n", 8) == 0) return pngFits(r);
  if (r.has(3) && r.p[0] == 0xFF && r.p[1] == 0xD8) return jpegFits(r);
  if (r.has(6) && (std::memcmp(r.p, "GIF87a", 6) == 0 || std::memcmp(r.p, "GIF89a", 6) == 0)) return gifFits(r);
  return false;
}

ZuqPreset::Read ZuqPreset::parse(const std::string& text, const juce::String& processor, int wrapperType) {
  Read out;
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return out;
  try {
    const json& p = prsroot(doc);
    const json* proc = member(p, "processor");
    const json* format = member(p, "format");
    if (proc == nullptr || format == nullptr) return out;
    const bool strict = p.at("strict").get<bool>();
    const juce::String procName = juce::String::fromUTF8(str(*proc).c_str());
    const int code = fmtcode(juce::String::fromUTF8(str(*format).c_str()));
    if (strict && (!procName.equalsIgnoreCase(processor) || code != wrapperType)) return out;
    if (const json* data = member(p, "data")) {
      if (!unbase64(str(*data), out.data)) return out;
      out.hasData = true;
    }
    if (const json* thumb = member(p, "thumbnail")) {
      if (!unbase64(str(*thumb), out.thumb)) return out;
      out.hasThumb = true;
      out.thumbFits = fits(out.thumb.getData(), out.thumb.getSize());
    }
  } catch (const json::exception&) {
    return Read{};
  }
  out.ok = true;
  return out;
}

namespace {

// A PNG thumbnail decoded by the system's libpng through its simplified
// reader, which keeps libpng's error handling inside libpng: JUCE's own PNG
// reader crashed in its error path on a damaged picture (a bad data check
// sum). Any error gives an invalid image.
juce::Image pngPicture(const void* data, size_t size) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&img, data, size) == 0) return {};
  img.format = PNG_FORMAT_RGBA;
  if (img.width == 0 || img.height == 0 || img.width > unsigned(ZuqPreset::kMaxThumbSide) || img.height > unsigned(ZuqPreset::kMaxThumbSide)) {
    png_image_free(&img);
    return {};
  }
  std::vector<png_byte> px(PNG_IMAGE_SIZE(img));
  if (png_image_finish_read(&img, nullptr, px.data(), 0, nullptr) == 0) {
    png_image_free(&img);
    return {};
  }
  const int w = int(img.width), h = int(img.height);
  juce::Image out(juce::Image::ARGB, w, h, false);
  juce::Image::BitmapData bits(out, juce::Image::BitmapData::writeOnly);
  const png_byte* p = px.data();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, p += 4) bits.setPixelColour(x, y, juce::Colour(p[0], p[1], p[2], p[3]));
  return out;
}

// GifBytes: the thumbnail's bytes as giflib's input.
struct GifBytes {
  const GifByteType* p;
  size_t n, at = 0;
  static int take(GifFileType* g, GifByteType* out, int len) {
    auto* m = static_cast<GifBytes*>(g->UserData);
    const size_t k = std::min(size_t(std::max(len, 0)), m->n - m->at);
    std::memcpy(out, m->p + m->at, k);
    m->at += k;
    return int(k);
  }
};

// A GIF thumbnail's first image decoded by the system's giflib, line by line
// into a buffer of the image's own size (at most kMaxThumbSide per side,
// checked again here), with its local colour map or else the global one and
// the transparent index of a graphic control extension before it. JUCE's own
// GIF decoder reads before its buffer on every picture. A damaged or
// truncated picture, one without a colour map and one without an image give
// an invalid image; an index past the colour map is transparent.
juce::Image gifPicture(const void* data, size_t size) {
  GifBytes in{static_cast<const GifByteType*>(data), size};
  int err = 0;
  GifFileType* g = DGifOpen(&in, &GifBytes::take, &err);
  if (g == nullptr) return {};
  struct Close {
    GifFileType* g;
    ~Close() {
      int e = 0;
      DGifCloseFile(g, &e);
    }
  } close{g};
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(g, &type) != GIF_OK) return {};
    if (type == TERMINATE_RECORD_TYPE) return {};
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(g, &code, &ext) != GIF_OK) return {};
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) transparent = (ext[1] & 1) != 0 ? ext[4] : -1;
      while (ext != nullptr)
        if (DGifGetExtensionNext(g, &ext) != GIF_OK) return {};
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) return {};
    if (DGifGetImageDesc(g) != GIF_OK) return {};
    const int w = g->Image.Width, h = g->Image.Height;
    if (w <= 0 || h <= 0 || w > ZuqPreset::kMaxThumbSide || h > ZuqPreset::kMaxThumbSide) return {};
    const ColorMapObject* map = g->Image.ColorMap != nullptr ? g->Image.ColorMap : g->SColorMap;
    if (map == nullptr || map->Colors == nullptr) return {};
    std::vector<GifPixelType> px(size_t(w) * size_t(h));
    if (g->Image.Interlace) {
      static const int first[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = first[pass]; y < h; y += step[pass])
          if (DGifGetLine(g, px.data() + size_t(y) * size_t(w), w) != GIF_OK) return {};
    } else {
      for (int y = 0; y < h; ++y)
        if (DGifGetLine(g, px.data() + size_t(y) * size_t(w), w) != GIF_OK) return {};
    }
    juce::Image out(juce::Image::ARGB, w, h, true);
    juce::Image::BitmapData bits(out, juce::Image::BitmapData::writeOnly);
    const GifPixelType* p = px.data();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x, ++p) {
        if (*p == transparent || *p >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[*p];
        bits.setPixelColour(x, y, juce::Colour(c.Red, c.Green, c.Blue));
      }
    return out;
  }
}

}  // namespace

juce::Image ZuqPreset::picture(const Read& r) {
  if (!r.hasThumb || !r.thumbFits) return {};
  const size_t size = r.thumb.getSize();
  const auto* b = static_cast<const char*>(r.thumb.getData());
  if (size >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return pngPicture(b, size);
  if (size >= 6 && std::memcmp(b, "GIF", 3) == 0) return gifPicture(b, size);
  return juce::ImageFileFormat::loadFrom(b, size);
}

ZuqPreset::Load ZuqPreset::load(const juce::File& file, std::string& text, juce::String& why) {
  text.clear();
  why.clear();
  const juce::String name = file.getFullPathName();
  // Opened without waiting (an ordinary open of a FIFO waits for a writer)
  // and checked before a byte is read: whatever name or link leads to it, a
  // device, FIFO or socket is no preset.
  const int fd = ::open(name.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = "cannot open the preset file " + name;
    return Load::unreadable;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = "cannot read the preset file " + name;
    return Load::unreadable;
  }
  if (!S_ISREG(st.st_mode)) {
    why = "preset file " + name + " refused: not a regular file";
    return Load::notRegular;
  }
  // A preset is a few kilobytes of JSON: a file past the bound is refused
  // by its size, unread; one that grows past it while read is refused at
  // the first byte past it.
  const auto tooLarge = [&](std::int64_t n) {
    text.clear();
    why = "preset file " + name + " refused: " + juce::String(juce::int64(n)) + " bytes, more than the " +
          juce::String(kMaxFileBytes / (1024 * 1024)) + " MB a preset may have";
    return Load::tooLarge;
  };
  if (std::int64_t(st.st_size) > kMaxFileBytes) return tooLarge(std::int64_t(st.st_size));
  text.resize(size_t(st.st_size) + 1);
  size_t have = 0;
  for (;;) {
    if (have == text.size()) {
      if (std::int64_t(have) > kMaxFileBytes) return tooLarge(std::int64_t(have));
      text.resize(size_t(std::min<std::int64_t>(kMaxFileBytes + 1, std::int64_t(have) * 2 + 1)));
    }
    const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      text.clear();
      why = "cannot read the preset file " + name;
      return Load::unreadable;
    }
    if (n == 0) break;
    have += size_t(n);
  }
  if (std::int64_t(have) > kMaxFileBytes) return tooLarge(std::int64_t(have));
  text.resize(have);
  return Load::ok;
}

bool ZuqPreset::store(const juce::File& target, const std::string& text) {
  const juce::File folder = target.getParentDirectory();
  std::random_device seed;
  std::mt19937_64 random(seed());
  int fd = -1;
  juce::File temp;
  // A new name each try: O_EXCL never opens a file that is already there.
  for (int tries = 0; tries < 64 && fd < 0; ++tries) {
    temp = folder.getChildFile("." + target.getFileName() + "." + juce::String::toHexString((juce::int64)random()) + ".tmp");
    fd = ::open(temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) at += size_t(n);
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
  if (!ok) ::unlink(temp.getFullPathName().toRawUTF8());
  return ok;
}
