// Skin bitmaps: the pool's cache by file and placeholder id, the suffix,
// forced loads, two file systems, the teardown scan, and the decoders on the
// fixture skin's images and on damaged, oversized, escaping and special files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <cairo.h>
#include <jpeglib.h>
#include <zlib.h>

#include "engine/editor/CoreBitm.h"
#include "engine/editor/SharedPixels.h"
#include "engine/editor/gui/CairoContext.h"
#include "engine/editor/gui/ImageDecoder.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/FileUtil.h"
#include "tests/fixtures/SkinFixtures.h"
#include "tests/support/TempDir.h"

namespace {

std::atomic<int> decodes{0};

// A decoder that counts its calls and decodes with the editor's decoder.
void* counting(const uint8_t* bytes, int32_t size) {
  ++decodes;
  return tvgui::ImageDecoder::asplatform(bytes, size);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

uint32_t argb(int k) { return 0xFF000000u | skinfix::rgb(k); }

void be32to(std::string& out, uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out += static_cast<char>((v >> shift) & 0xFF);
}

void pngChunk(std::string& out, const char* type, const std::string& data) {
  be32to(out, static_cast<uint32_t>(data.size()));
  const std::string body = type + data;
  out += body;
  be32to(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An 8-bit grey PNG of w x h whose every pixel is `grey`; with `rows` false
// only its header (no image data): a file of a few bytes declaring any size.
std::string greyPng(uint32_t w, uint32_t h, uint8_t grey, bool rows) {
  std::string out("\x89PNG\r\n\x1A\n", 8), ihdr;
  be32to(ihdr, w);
  be32to(ihdr, h);
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);
  pngChunk(out, "IHDR", ihdr);
  if (rows) {
    std::string raw;
    raw.reserve(static_cast<std::size_t>(w + 1) * h);
    for (uint32_t y = 0; y < h; ++y) raw += '\0' + std::string(w, static_cast<char>(grey));
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(n, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
                        static_cast<uLong>(raw.size()), 9),
              Z_OK);
    packed.resize(n);
    pngChunk(out, "IDAT", packed);
  }
  pngChunk(out, "IEND", "");
  return out;
}

// A 16 x 16 grey JPEG (baseline or progressive) whose frame header is then
// made to declare w x h: a small file of a huge declared size.
std::string sizedJpeg(bool progressive, uint16_t w, uint16_t h) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = c.image_height = 16;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  unsigned char row[16];
  std::memset(row, 0x80, sizeof row);
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row;
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(mem), size);
  std::free(mem);
  // The frame header: marker, length (2), precision (1), height (2), width (2).
  const std::size_t sof = out.find(progressive ? "\xFF\xC2" : "\xFF\xC0", 0, 2);
  EXPECT_NE(sof, std::string::npos);
  if (sof == std::string::npos) return out;
  out[sof + 5] = static_cast<char>(h >> 8), out[sof + 6] = static_cast<char>(h & 0xFF);
  out[sof + 7] = static_cast<char>(w >> 8), out[sof + 8] = static_cast<char>(w & 0xFF);
  return out;
}

cairo_surface_t* decodeText(const std::string& bytes) {
  return tvgui::ImageDecoder::decode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}

struct BitmRig {
  BitmRig() {
    EXPECT_TRUE(skinfix::write(dir.path()));
    fsA = fs(dir.path() + "/full/");
    fsB = fs(dir.path() + "/json/");
    before = setbmpdecoder(&counting);
    decodes = 0;
    pool = new CoreBitm(true);
  }
  ~BitmRig() {
    bmcclr(editor);
    delete pool;
    setbmpdecoder(before);
  }
  CoreHndl<CoreFsys> fs(const std::string& base) {
    return CoreHndl<CoreFsys>(new CoreFsys(CoreHndl<CorePool>(new CorePool()), CoreStrg(base.c_str()), false));
  }
  CoreBitm* load(const char* name, int32_t id = 0, CoreHndl<CoreFsys> which = CoreHndl<CoreFsys>(),
                 CoreHndl<CoreFsys> second = CoreHndl<CoreFsys>(), bool force = false) {
    CoreBitm* out = nullptr;
    pool->lockp();
    bmload(pool, editor, which.valid() ? which : fsA, CoreStrg(name), &out, id, second, force);
    pool->unlkp();
    return out;
  }

  TempDir dir;
  CoreHndl<CoreFsys> fsA, fsB;
  BmpDecodeFn before = nullptr;
  CoreBitm* pool = nullptr;
  CoreList<CoreBmce> editor;
};

TEST(CoreBitm, PoolCachesByFileAndPlaceholderId) {
  BitmRig rig;
  struct Step {
    const char* label;
    const char* name;
    int32_t id;
    bool force;
    int pool;     // pool entries after the step
    int decodes;  // decodes so far
    double width; // of the bitmap given
  };
  const Step steps[] = {
      {"a file", "strip.png", 0, false, 1, 1, 16},
      {"the same file again", "strip.png", 0, false, 1, 1, 16},
      {"NULL as 0, id 104", "0", 104, false, 2, 1, 0},
      {"again", "0", 104, false, 2, 1, 0},
      {"id 98", "0", 98, false, 3, 1, 0},
      {"absent file, id 0", "nothere.png", 0, false, 4, 1, 0},
      {"another absent file shares id 0's placeholder", "gone.png", 0, false, 4, 1, 0},
      {"absent file forced: an entry of its own", "nothere.png", 0, true, 5, 1, 0},
      {"present file forced reuses its entry", "strip.png", 0, true, 5, 1, 16},
      {"corrupt file: entry without pixels", "corrupt.png", 0, false, 6, 2, 0},
  };
  CoreBitm* first = nullptr;
  CoreBitm* p104 = nullptr;
  CoreBitm* p0 = nullptr;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.label);
    CoreBitm* b = rig.load(s.name, s.id, CoreHndl<CoreFsys>(), CoreHndl<CoreFsys>(), s.force);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(rig.pool->cache().count(), s.pool);
    EXPECT_EQ(rig.editor.count(), s.pool) << "each bitmap registered once";
    EXPECT_EQ(decodes.load(), s.decodes);
    EXPECT_EQ(b->getWidth(), s.width);
    if (std::string(s.name) == "strip.png") {
      if (first == nullptr) first = b;
      EXPECT_EQ(b, first);
    }
    if (s.id == 104) {
      if (p104 == nullptr) p104 = b;
      EXPECT_EQ(b, p104);
    }
    if (s.id == 98) {
      EXPECT_NE(b, p104);
    }
    if (std::string(s.name) == "gone.png") {
      EXPECT_EQ(b, p0);
    }
    if (std::string(s.name) == "nothere.png" && !s.force) p0 = b;
    if (std::string(s.name) == "nothere.png" && s.force) {
      EXPECT_NE(b, p0);
    }
  }
  // Keys: base, path and id; a placeholder has nothing between the
  // underscores.
  const std::string base = CoreStrg((rig.dir.path() + "/full/").c_str()).upper().text();
  EXPECT_NE(rig.pool->cache().findn(CoreStrg((base + "__104").c_str())), nullptr);
  EXPECT_NE(rig.pool->cache().findn(CoreStrg((base + "_STRIP.PNG_0").c_str())), nullptr);
}

TEST(CoreBitm, SuffixTwoFileSystemsAndTheSecondTriedFirst) {
  BitmRig rig;
  rig.pool->setsf(CoreStrg("_2x"));
  CoreBitm* button = rig.load("button.png");
  EXPECT_EQ(button->getWidth(), 24.0) << "button_2x.png loaded";
  EXPECT_STREQ(rig.pool->cache().at(0)->path.text(), "button_2x.png");
  CoreBitm* strip = rig.load("strip.png");
  EXPECT_EQ(strip->getWidth(), 0.0) << "strip_2x.png is absent: a cached bitmap without pixels";
  EXPECT_EQ(rig.load("strip.png"), strip);
  rig.pool->setsf(CoreStrg(""));

  // Two file systems never share an entry.
  CoreBitm* a = rig.load("led1.png", 0, rig.fsA);
  CoreBitm* b = rig.load("led1.png", 0, rig.fsB);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->getWidth(), 6.0);
  EXPECT_EQ(b->getWidth(), 6.0);

  // A memory file system holding other bytes under the name is read first;
  // the entry is keyed by the first file system's base.
  CoreHndl<CoreFsys> mem = rig.fs(rig.dir.path() + "/elsewhere/");
  const std::string bytes = slurp(rig.dir.path() + "/full/button.png");
  uint8_t existed = 0;
  const int32_t id = mem->regit(existed, CoreStrg("bg.png"), false, true, true, false);
  mem->setim(id, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
  CoreBitm* bg = rig.load("bg.png", 0, rig.fsA, mem);
  EXPECT_EQ(bg->getWidth(), 12.0) << "the second file system's pixels";
  CoreBitm* bgru = rig.load("bg_ru.png", 0, rig.fsA, mem);
  EXPECT_EQ(bgru->getWidth(), 64.0) << "not in the second: the first's";
  const std::string key = CoreStrg((rig.dir.path() + "/full/").c_str()).upper().text() + std::string("_BG.PNG_0");
  EXPECT_NE(rig.pool->cache().findn(CoreStrg(key.c_str())), nullptr);
}

TEST(CoreBitm, TeardownKeepsEntriesHeldElsewhere) {
  BitmRig rig;
  rig.load("strip.png");
  rig.load("0", 100);
  CoreBitm* kept = rig.load("button.png");
  // Another list holds the button.
  CoreList<CoreBmce> other;
  CoreBmce* o = bmcins(other, CoreStrg("x"));
  for (int32_t i = 0; i < rig.pool->cache().count(); ++i)
    if (rig.pool->cache().at(i)->bitmap.get() == kept) o->bitmap = rig.pool->cache().at(i)->bitmap;
  ASSERT_EQ(o->bitmap.get(), kept);
  bmcclr(rig.editor);
  EXPECT_EQ(rig.editor.count(), 0);
  bmcprn(rig.pool->cache());
  ASSERT_EQ(rig.pool->cache().count(), 1);
  EXPECT_EQ(rig.pool->cache().at(0)->bitmap.get(), kept);
  EXPECT_EQ(kept->getWidth(), 12.0);
  bmcclr(other);
  bmcprn(rig.pool->cache());
  EXPECT_EQ(rig.pool->cache().count(), 0);
}

TEST(CoreBitm, DecodersGiveEachFramesColour) {
  TempDir dir;
  ASSERT_TRUE(skinfix::write(dir.path()));
  const std::string png = slurp(dir.path() + "/full/strip.png");
  cairo_surface_t* s = tvgui::ImageDecoder::decode(reinterpret_cast<const uint8_t*>(png.data()), static_cast<int32_t>(png.size()));
  ASSERT_NE(s, nullptr);
  for (int k = 0; k < skinfix::kStripFrames; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(tvgui::CairoContext::pixelOf(s, 8, k * skinfix::kFrame + 8), argb(k));
  }
  cairo_surface_destroy(s);
  const std::string jpg = slurp(dir.path() + "/full/photo.jpg");
  s = tvgui::ImageDecoder::decode(reinterpret_cast<const uint8_t*>(jpg.data()), static_cast<int32_t>(jpg.size()));
  ASSERT_NE(s, nullptr);
  const uint32_t got = tvgui::CairoContext::pixelOf(s, 8, 8), want = argb(90);
  for (int shift : {0, 8, 16})
    EXPECT_NEAR(static_cast<int>((got >> shift) & 255), static_cast<int>((want >> shift) & 255), 4) << shift;
  EXPECT_EQ(got >> 24, 255u);
  cairo_surface_destroy(s);
}

TEST(CoreBitm, RefusedFilesGivePixelLessBitmapsAtOnce) {
  BitmRig rig;
  CoreBitm::usedecoder();
  const std::string full = rig.dir.path() + "/full/";
  const std::string png = slurp(full + "strip.png");
  const std::string jpg = slurp(full + "photo.jpg");
  spit(full + "trunc.png", png.substr(0, png.size() / 2));
  spit(full + "trunc.jpg", jpg.substr(0, jpg.size() / 2));
  // Width 20000 in the header chunk.
  std::string wide = png;
  wide[16] = 0, wide[17] = 0, wide[18] = 0x4E, wide[19] = 0x20;
  spit(full + "wide.png", wide);
  // The JPEG's frame header with height 20000.
  std::string tall = jpg;
  const std::size_t sof = tall.find("\xFF\xC0", 0, 2);
  ASSERT_NE(sof, std::string::npos);
  tall[sof + 5] = 0x4E, tall[sof + 6] = 0x20;
  spit(full + "tall.jpg", tall);
  spit(rig.dir.path() + "/x.png", png);
  ASSERT_EQ(mkfifo((full + "fifo.png").c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  for (const char* name : {"corrupt.png", "trunc.png", "trunc.jpg", "wide.png", "tall.jpg", "../x.png", "fifo.png"}) {
    for (const bool force : {false, true}) {
      SCOPED_TRACE(std::string(name) + (force ? " forced" : ""));
      CoreBitm* b = rig.load(name, 0, CoreHndl<CoreFsys>(), CoreHndl<CoreFsys>(), force);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->getWidth(), 0.0);
      EXPECT_EQ(b->getHeight(), 0.0);
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(rig.load("photo.jpg")->getWidth(), 16.0) << "the good files still load";
}

// An image larger than a skin needs is refused from its header: no pixel
// surface is made for it, whatever its data. The files are small; their
// headers declare up to 268 megapixels. An image within the cap is decoded
// into exactly one surface, already in the final format.
TEST(CoreBitm, OversizedImagesAreRefusedFromTheirHeader) {
  using tvgui::ImageDecoder;
  const uint32_t side = 2048, tall = static_cast<uint32_t>(ImageDecoder::kMaxPixels / side);
  struct Row {
    const char* what;
    std::string bytes;
  };
  const Row rows[] = {
      {"a grey PNG of 4096 x 4096, every row present", greyPng(4096, 4096, 0x40, true)},
      {"a PNG header of 16384 x 16384", greyPng(16384, 16384, 0, false)},
      {"a grey PNG one row over the cap", greyPng(side, tall + 1, 0x40, true)},
      {"a baseline JPEG declaring 4096 x 4096", sizedJpeg(false, 4096, 4096)},
      {"a progressive JPEG declaring 16384 x 16384", sizedJpeg(true, 16384, 16384)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_LT(r.bytes.size(), 100000u);
    const int64_t before = ImageDecoder::made();
    cairo_surface_t* s = decodeText(r.bytes);
    EXPECT_EQ(s, nullptr);
    if (s != nullptr) cairo_surface_destroy(s);
    EXPECT_EQ(ImageDecoder::made(), before) << "a pixel surface was made";
  }
  // At the cap: one surface, ARGB32, grey turned into opaque colour.
  const int64_t before = ImageDecoder::made();
  cairo_surface_t* s = decodeText(greyPng(side, tall, 0x40, true));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ImageDecoder::made(), before + 1);
  EXPECT_EQ(cairo_image_surface_get_format(s), CAIRO_FORMAT_ARGB32);
  EXPECT_EQ(cairo_image_surface_get_height(s), static_cast<int>(tall));
  EXPECT_EQ(tvgui::CairoContext::pixelOf(s, 7, static_cast<int>(tall) - 1), 0xFF404040u);
  cairo_surface_destroy(s);
  // The small JPEGs themselves decode.
  for (const bool progressive : {false, true}) {
    s = decodeText(sizedJpeg(progressive, 16, 16));
    ASSERT_NE(s, nullptr) << progressive;
    EXPECT_NEAR(static_cast<int>(tvgui::CairoContext::pixelOf(s, 3, 3) & 0xFF), 0x80, 2);
    cairo_surface_destroy(s);
  }
}

// Equal file bytes decode once per process: each request gets a surface of
// its own over the same pixels, held until the last such surface goes;
// different bytes, and refused ones, are not shared.
TEST(CoreBitm, SharedPixelsDecodeEqualFilesOnce) {
  using tvgui::ImageDecoder;
  auto shared = [](const std::string& bytes) {
    return SharedPixels::decode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
  };
  const std::string dark = greyPng(32, 8, 0x20, true), light = greyPng(32, 8, 0xC0, true);
  const int32_t heldBefore = SharedPixels::held();
  const int64_t madeBefore = ImageDecoder::made();
  cairo_surface_t* a = shared(dark);
  cairo_surface_t* b = shared(std::string(dark));  // equal bytes at another address
  cairo_surface_t* c = shared(light);
  ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
  EXPECT_EQ(ImageDecoder::made(), madeBefore + 2) << "one decode per distinct file";
  EXPECT_EQ(SharedPixels::held(), heldBefore + 2);
  EXPECT_NE(a, b) << "a surface of its own per request";
  EXPECT_EQ(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b)) << "over the same pixels";
  EXPECT_NE(cairo_image_surface_get_data(a), cairo_image_surface_get_data(c));
  EXPECT_EQ(tvgui::CairoContext::pixelOf(b, 31, 7), 0xFF202020u);
  EXPECT_EQ(tvgui::CairoContext::pixelOf(c, 0, 0), 0xFFC0C0C0u);
  EXPECT_EQ(shared("not a picture"), nullptr);
  EXPECT_EQ(shared(greyPng(16384, 16384, 0, false)), nullptr);
  EXPECT_EQ(SharedPixels::held(), heldBefore + 2) << "refused bytes hold nothing";

  // The pixels outlive the first surface and go with the last.
  cairo_surface_destroy(a);
  EXPECT_EQ(tvgui::CairoContext::pixelOf(b, 5, 5), 0xFF202020u);
  cairo_surface_destroy(b);
  cairo_surface_destroy(c);
  EXPECT_EQ(SharedPixels::held(), heldBefore);
  cairo_surface_t* again = shared(dark);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(ImageDecoder::made(), madeBefore + 3) << "decoded anew once none was held";
  cairo_surface_destroy(again);
}

}  // namespace
