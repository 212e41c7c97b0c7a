// The toolbar above the engine editor, around the recording effect: layout
// by editor width and mode, the A/B machine with copy and paste, the about
// box's version text, and preset files written and read.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <nlohmann/json.hpp>

#include "engine/plugin/VstCodes.h"
#include "tests/wrapper/WrapRig.h"
#ifdef TV_TALVONCORE
#include "tests/support/CairoStatic.h"
#include "tests/support/TreePath.h"
#endif
#include "tools/demo/DemoLibrary.h"
#include "wrapper/ZUQ3AudioProcessor.h"
#include "wrapper/ZuqArt.h"
#include "wrapper/ZuqPreset.h"
#include "wrapper/ZuqToolbarWithPresetBrowser.h"

namespace {

constexpr int kVst3 = juce::AudioProcessor::wrapperType_VST3;
using Calls = std::vector<std::string>;

bool holds(const juce::MemoryBlock& block, const std::string& chunk) {
  const std::string bytes(static_cast<const char*>(block.getData()), block.getSize());
  return bytes.find(chunk) != std::string::npos;
}

bool samePicture(const juce::Image& a, const char* name) {
  const ZuqArt::Png p = ZuqArt::find(name);
  const juce::Image b = juce::ImageFileFormat::loadFrom(p.data, p.size);
  if (!a.isValid() || a.getBounds() != b.getBounds()) return false;
  for (int y = 0; y < a.getHeight(); ++y)
    for (int x = 0; x < a.getWidth(); ++x)
      if (a.getPixelAt(x, y) != b.getPixelAt(x, y)) return false;
  return true;
}

// Rig: a bundle with the recording effect, the processor and a toolbar of
// mode 1 at width 985 for a VST3 build.
struct Rig {
  WrapBundle bundle;
  std::unique_ptr<ZUQ3AudioProcessor> proc;
  std::unique_ptr<ZuqToolbarWithPresetBrowser> bar;

  explicit Rig(bool statebypass = true, int type = kVst3) {
    bundle.recfx();
    recorder().chunk = "S0";
    proc = std::make_unique<ZUQ3AudioProcessor>();
    make(statebypass, type);
  }
  void make(bool statebypass = true, int type = kVst3) {
    bar.reset();
    bar = std::make_unique<ZuqToolbarWithPresetBrowser>(nullptr, 1, 985, type, proc->engine(), 0, statebypass);
    recorder().reset();
  }
  void click(int i) { bar->buttonClicked(&bar->button(i)); }
};

}  // namespace

TEST(WrapToolbar, LayoutByEditorWidth) {
  juce::ScopedJuceInitialiser_GUI gui;
  struct Case {
    int width;
    float scale;
    int w, h;
    std::vector<int> x;
  };
  const Case cases[] = {
      {354, 1.5f, 49, 20, {0, 49, 98, 148, 197, 246, 296}},
      {531, 1.5f, 74, 30, {0, 74, 148, 222, 296, 370, 444}},
      {708, 1.5f, 98, 40, {0, 98, 197, 296, 394, 493, 592}},
      {985, 1.0f, 74, 30, {0, 74, 148, 222, 296, 370, 896}},
      {1478, 1.0f, 111, 45, {0, 111, 222, 333, 444, 555, 1344}},
      {1970, 1.0f, 148, 60, {0, 148, 296, 444, 592, 740, 1792}},
      // Other widths take the nearest listed width's row: the demo skin's
      // 700 that of 708, 1000 that of 985, the narrowest that of 354.
      {700, 1.5f, 98, 40, {0, 98, 197, 296, 394, 493, 592}},
      {1000, 1.0f, 74, 30, {0, 74, 148, 222, 296, 370, 896}},
      {200, 1.5f, 49, 20, {0, 49, 98, 148, 197, 246, 296}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ZuqToolbar bar(1, c.width, kVst3, nullptr, 0, true);
    EXPECT_EQ(bar.scale(), c.scale);
    EXPECT_EQ(bar.getWidth(), c.width);
    EXPECT_EQ(bar.getHeight(), c.h);
    for (int i = 0; i < ZuqToolbar::kButtons; ++i)
      EXPECT_EQ(bar.button(i).getBounds(), juce::Rectangle<int>(c.x[size_t(i)], 0, c.w, c.h)) << "button " << i;
  }
  for (int mode : {1, 2, 0, -1}) {
    SCOPED_TRACE(mode);
    ZuqToolbar bar(mode, 985, kVst3, nullptr, 0, true);
    for (int i = 0; i < ZuqToolbar::kButtons; ++i) {
      const bool shown = mode == 1 || i == ZuqToolbar::kLoad || i == ZuqToolbar::kSave || i == ZuqToolbar::kOptions;
      EXPECT_EQ(bar.button(i).getParentComponent() == &bar && bar.button(i).isVisible(), shown) << "button " << i;
    }
  }
}

TEST(WrapToolbar, CompareCopyAndPaste) {
  Rig r;
  ZuqToolbarWithPresetBrowser& bar = *r.bar;
  // First A/B: both slots take S0, the engine loads it, B is lit.
  r.click(ZuqToolbar::kAb);
  EXPECT_TRUE(holds(bar.slot(false), "S0"));
  EXPECT_TRUE(holds(bar.slot(true), "S0"));
  EXPECT_EQ(recorder().callList(), (Calls{"vendor 8", "setChunk S0", "vendor 9 7"}));
  EXPECT_TRUE(bar.bActive());
  EXPECT_TRUE(samePicture(bar.button(ZuqToolbar::kAb).getNormalImage(), "ab_1_b"));
  EXPECT_TRUE(samePicture(bar.button(ZuqToolbar::kCopyAb).getNormalImage(), "btoa_1_normal"));
  EXPECT_TRUE(samePicture(bar.button(ZuqToolbar::kCopyAb).getDownImage(), "btoa_1_lit"));

  // The engine moves on to S1; A/B goes back to S0 and keeps S1 in B.
  recorder().chunk = "S1";
  recorder().reset();
  r.click(ZuqToolbar::kAb);
  EXPECT_EQ(recorder().callList(), (Calls{"vendor 8", "setChunk S0", "vendor 9 7"}));
  EXPECT_EQ(recorder().chunk, "S0");
  EXPECT_TRUE(holds(bar.slot(true), "S1"));
  EXPECT_FALSE(bar.bActive());
  EXPECT_TRUE(samePicture(bar.button(ZuqToolbar::kAb).getNormalImage(), "ab_1_a"));
  EXPECT_TRUE(samePicture(bar.button(ZuqToolbar::kCopyAb).getNormalImage(), "atob_1_normal"));

  // A>B: the engine state into A and B, the engine untouched.
  recorder().chunk = "S2";
  recorder().reset();
  r.click(ZuqToolbar::kCopyAb);
  EXPECT_TRUE(recorder().callList().empty());
  EXPECT_TRUE(holds(bar.slot(false), "S2"));
  EXPECT_TRUE(holds(bar.slot(true), "S2"));

  // COPY, a change, PASTE: the copy is loaded and put in the active slot.
  recorder().chunk = "S3";
  r.click(ZuqToolbar::kCopy);
  EXPECT_TRUE(holds(bar.clipboard(), "S3"));
  EXPECT_TRUE(holds(bar.slot(false), "S3"));
  recorder().chunk = "S4";
  r.click(ZuqToolbar::kAb);  // B active, A keeps S4
  recorder().reset();
  r.click(ZuqToolbar::kPaste);
  EXPECT_EQ(recorder().callList(), (Calls{"vendor 8", "setChunk S3", "vendor 9 7"}));
  EXPECT_TRUE(holds(bar.slot(true), "S3"));
  EXPECT_TRUE(holds(bar.slot(false), "S4"));
}

TEST(WrapToolbar, PasteWithEmptyClipboardAndEdgeCases) {
  {
    SCOPED_TRACE("PASTE before any COPY changes nothing");
    Rig r;
    r.click(ZuqToolbar::kPaste);
    EXPECT_TRUE(recorder().callList().empty());
    EXPECT_TRUE(holds(r.bar->slot(false), "S0"));  // the active slot keeps its state
    EXPECT_TRUE(holds(r.bar->slot(true), "S0"));
  }
  {
    SCOPED_TRACE("STATEBYPASS 0: the chunk alone");
    Rig r(false);
    r.click(ZuqToolbar::kAb);
    EXPECT_EQ(recorder().callList(), (Calls{"setChunk S0"}));
  }
  {
    SCOPED_TRACE("without engine only OPTIONS acts");
    WrapBundle b;
    ZuqToolbarWithPresetBrowser bar(nullptr, 1, 985, kVst3, nullptr, 0, true);
    for (int i = ZuqToolbar::kAb; i <= ZuqToolbar::kPaste; ++i) bar.buttonClicked(&bar.button(i));
    EXPECT_TRUE(bar.slot(false).isEmpty() && bar.slot(true).isEmpty() && bar.clipboard().isEmpty());
    EXPECT_FALSE(bar.bActive());
    EXPECT_TRUE(bar.aboutText().isEmpty());
    bar.buttonClicked(&bar.button(ZuqToolbar::kOptions));
    EXPECT_TRUE(bar.aboutText().startsWith("ZUQ 3.0.1 build 3, built on ")) << bar.aboutText();
    EXPECT_TRUE(bar.aboutText().endsWith("KAVRO engine version: not available\n\n\n")) << bar.aboutText();
  }
}

TEST(WrapToolbar, EngineAnswersInFixedBuffers) {
  struct Case {
    std::string answer, shown;
  };
  const Case cases[] = {
      {"7.2.15", "7.2.15"},
      {"v7", "not available"},
      {"", "not available"},
      {"1", "not available"},
      {std::string(32, '9'), std::string(31, '9')},  // no terminator: cut, never read past
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    WrapBundle b;
    b.recfx();
    recorder().version = c.answer;
    recorder().presetFolder = std::string(256, 'f');
    ZUQ3AudioProcessor p;
    ZuqToolbarWithPresetBrowser bar(nullptr, 1, 985, kVst3, p.engine(), 0, true);
    EXPECT_EQ(bar.vertext(), juce::String(c.shown));
    EXPECT_EQ(std::string(bar.presetFolder()), std::string(255, 'f'));
    bar.buttonClicked(&bar.button(ZuqToolbar::kOptions));
    EXPECT_TRUE(bar.aboutText().contains("\n\nKAVRO engine version: " + juce::String(c.shown) + "\n\n\n"));
  }
}

namespace {

std::string b64(const std::string& bytes) { return juce::Base64::toBase64(bytes.data(), bytes.size()).toStdString(); }

void bigEndian(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
}

// A PNG whose header (with its check sum) declares w x h pixels; no pixel
// data follows.
std::string pngHeader(uint32_t w, uint32_t h) {
  std::string chunk = "IHDR";
  bigEndian(chunk, w);
  bigEndian(chunk, h);
  chunk += std::string("\x08\x06\0\0\0", 5);
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : chunk) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  std::string s("\x89PNG\r\n\x1a\n", 8);
  bigEndian(s, 13);
  s += chunk;
  bigEndian(s, ~crc);
  return s;
}

std::string gifHeader(uint16_t w, uint16_t h) {
  std::string s = "GIF89a";
  s += std::string("\x01\x00\x01\x00\x00\x00\x00", 7);  // 1 x 1 screen, no palette
  s += "!";                                              // an extension first
  s += std::string("\xF9\x04\x01\x00\x00\x00\x00", 7);
  s += ",";
  s += std::string(4, '\0');
  s += char(w & 0xFF);
  s += char(w >> 8);
  s += char(h & 0xFF);
  s += char(h >> 8);
  s += std::string("\0\x02\x02\x44\x01\0;", 7);
  return s;
}

// A baseline JPEG up to its scan data: quantisation table, frame header
// declaring w x h, Huffman tables, scan header; then a few bytes and the end.
std::string jpegHeader(uint16_t w, uint16_t h) {
  std::string s("\xFF\xD8\xFF\xDB\x00\x43\x00", 7);
  s += std::string(64, '\x01');
  s += std::string("\xFF\xC0\x00\x0B\x08", 5);
  s += char(h >> 8);
  s += char(h & 0xFF);
  s += char(w >> 8);
  s += char(w & 0xFF);
  s += std::string("\x01\x01\x11\x00", 4);
  // DC and AC tables, each with one code of length 1 for symbol 0.
  for (char cls : {'\x00', '\x10'}) {
    s += std::string("\xFF\xC4\x00\x14", 4);
    s += cls;
    s += '\x01';
    s += std::string(15, '\0');
    s += '\0';
  }
  s += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
  s += std::string("\x00\x00\x00\x00\xFF\xD9", 6);
  return s;
}

std::string smallPng() {
  juce::Image img(juce::Image::RGB, 3, 2, true);
  img.setPixelAt(1, 1, juce::Colours::red);
  juce::MemoryOutputStream out;
  juce::PNGImageFormat().writeImageToStream(img, out);
  return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

// smallGif: the small PNG's picture (3 x 2, black, red at 1,1) as a GIF
// written by giflib, its rows interlaced when asked (giflib writes the
// rows in the order given, so they are handed over in the four passes).
std::string smallGif(bool interlaced = false) {
  std::string out;
  int err = 0;
  GifFileType* g = EGifOpen(&out, [](GifFileType* f, const GifByteType* b, int n) {
    static_cast<std::string*>(f->UserData)->append(reinterpret_cast<const char*>(b), size_t(n));
    return n;
  }, &err);
  if (g == nullptr) return out;
  GifColorType colours[2] = {{0, 0, 0}, {255, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  GifPixelType rows[2][3] = {{0, 0, 0}, {0, 1, 0}};
  EGifSetGifVersion(g, true);
  bool ok = EGifPutScreenDesc(g, 3, 2, 1, 0, map) == GIF_OK && EGifPutImageDesc(g, 0, 0, 3, 2, interlaced, nullptr) == GIF_OK;
  for (int y = 0; y < 2 && ok; ++y) ok = EGifPutLine(g, rows[y], 3) == GIF_OK;  // rows 0, 1 are also the passes' order
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  if (!ok) out.clear();
  return out;
}

// The small GIF cut off inside its image data: the decoder meets the end
// of the bytes before the last row.
std::string cutGif() {
  const std::string g = smallGif();
  return g.substr(0, g.size() - 5);
}

// The small PNG with its compressed data's check sum (the zlib stream's last
// four bytes) changed and the chunk's CRC made right again, so only the
// decoder's inflate step meets the damage.
std::string damagedPng() {
  std::string png = smallPng();
  const size_t type = png.find("IDAT");
  const size_t len = (size_t(uint8_t(png[type - 4])) << 24) | (size_t(uint8_t(png[type - 3])) << 16) |
                     (size_t(uint8_t(png[type - 2])) << 8) | size_t(uint8_t(png[type - 1]));
  png[type + 4 + len - 1] = char(png[type + 4 + len - 1] ^ 0x5A);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = type; i < type + 4 + len; ++i) {
    crc ^= uint8_t(png[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  for (int k = 0; k < 4; ++k) png[type + 4 + len + size_t(k)] = char(crc >> (24 - 8 * k));
  return png;
}

}  // namespace

TEST(WrapToolbar, PresetWriting) {
  Rig r;
  TempDir dir;
  const std::string target = dir / "Warm.kavropreset";
  const std::string userTemp = dir.put("Warm.temp", "the user's own file");
  ASSERT_TRUE(r.bar->wrprs(juce::File(target)));
  juce::MemoryBlock state;
  r.proc->engine()->getStateInformation(state);
  const std::string golden =
      "{\r\n  \"kavropreset\": {\r\n    \"author\": \"Brennor Sound\",\r\n    \"data\": \"" +
      b64(std::string(static_cast<const char*>(state.getData()), state.getSize())) +
      "\",\r\n    \"description\": \"Preset description\",\r\n    \"favourite\": false,\r\n"
      "    \"format\": \"vst3\",\r\n    \"name\": \"Warm\",\r\n    \"notes\": \"Preset notes\",\r\n"
      "    \"processor\": \"ZUQ\",\r\n    \"rating\": 0,\r\n    \"strict\": true,\r\n"
      "    \"tags\": \"#kavro #preset #vst3\",\r\n    \"url\": \"https://brennor.example/\"\r\n  }\r\n}";
  EXPECT_EQ(TempDir::read(target), golden);
  EXPECT_EQ(TempDir::read(userTemp), "the user's own file");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Warm.kavropreset", "Warm.temp"}));

  // It reads back: the engine gets the written state again.
  recorder().chunk = "S9";
  ASSERT_TRUE(r.bar->rdprs(juce::File(target)));
  EXPECT_EQ(recorder().callList(), (Calls{"vendor 8", "setChunk S0", "vendor 9 7"}));
  // Read with LF line ends too.
  std::string lf = golden;
  lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
  recorder().reset();
  EXPECT_TRUE(r.bar->rdprs(juce::File(dir.put("lf.kavropreset", lf))));
  EXPECT_EQ(recorder().callList(), (Calls{"vendor 8", "setChunk S0", "vendor 9 7"}));

  // A write that fails midway (file size limit) leaves the old file whole.
  {
    SCOPED_TRACE("failed write");
    const std::string before = TempDir::read(target);
    const auto old = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{}, small{};
    getrlimit(RLIMIT_FSIZE, &lim);
    small = lim;
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool wrote = r.bar->wrprs(juce::File(target));
    setrlimit(RLIMIT_FSIZE, &lim);
    std::signal(SIGXFSZ, old);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(TempDir::read(target), before);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 3u);  // no temporary left behind
  }
  if (geteuid() != 0) {
    SCOPED_TRACE("read-only folder");
    const std::string before = TempDir::read(target);
    chmod(dir.path().c_str(), 0555);
    EXPECT_FALSE(r.bar->wrprs(juce::File(target)));
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(TempDir::read(target), before);
  }
}

TEST(WrapToolbar, PresetReading) {
  using nlohmann::json;
  Rig r;
  // The state block the engine gives for its chunk "P1".
  recorder().chunk = "P1";
  juce::MemoryBlock p1;
  r.proc->engine()->getStateInformation(p1);
  recorder().chunk = "S0";
  const json base = {{"kavropreset",
                      {{"processor", "ZUQ"},
                       {"format", "vst3"},
                       {"strict", true},
                       {"data", b64(std::string(static_cast<const char*>(p1.getData()), p1.getSize()))},
                       {"name", "x"}}}};
  auto with = [&](const std::function<void(json&)>& change) {
    json j = base;
    change(j["kavropreset"]);
    return j.dump();
  };
  const std::string thumb = smallPng();
  enum Logo { kKept, kReplaced, kEmpty };
  struct Case {
    const char* what;
    std::string text;
    bool accepted, loaded;
    Logo logo;
  };
  const Case cases[] = {
      {"strict, same module and format", base.dump(), true, true, kKept},
      {"module name in other letter case", with([](json& p) { p["processor"] = "zuq"; }), true, true, kKept},
      {"format in capitals", with([](json& p) { p["format"] = "VST3"; }), true, true, kKept},
      {"strict, another format", with([](json& p) { p["format"] = "aax"; }), false, false, kKept},
      {"strict, another module", with([](json& p) { p["processor"] = "Other"; }), false, false, kKept},
      {"not strict, another format", with([](json& p) { p["format"] = "aax"; p["strict"] = false; }), true, true, kKept},
      {"processor missing", with([](json& p) { p.erase("processor"); }), false, false, kKept},
      {"processor null", with([](json& p) { p["processor"] = nullptr; }), false, false, kKept},
      {"format missing", with([](json& p) { p.erase("format"); }), false, false, kKept},
      {"format null", with([](json& p) { p["format"] = nullptr; }), false, false, kKept},
      {"no data", with([](json& p) { p.erase("data"); }), true, false, kKept},
      {"thumbnail only",
       with([&](json& p) { p.erase("data"); p["strict"] = false; p["thumbnail"] = b64(thumb); }), true, false, kReplaced},
      {"undecodable thumbnail", with([](json& p) { p["thumbnail"] = b64("not a picture"); }), true, true, kEmpty},
      {"PNG whose compressed data fails its check sum",
       with([](json& p) { p["thumbnail"] = b64(damagedPng()); }), true, true, kEmpty},
      {"PNG declaring 100000 x 100000", with([](json& p) { p["thumbnail"] = b64(pngHeader(100000, 100000)); }), true, true, kEmpty},
      {"GIF frame declaring 60000 x 60000", with([](json& p) { p["thumbnail"] = b64(gifHeader(60000, 60000)); }), true, true, kEmpty},
      {"GIF of 1 x 1 without a colour map", with([](json& p) { p["thumbnail"] = b64(gifHeader(1, 1)); }), true, true, kEmpty},
      {"GIF of 3 x 2", with([](json& p) { p["thumbnail"] = b64(smallGif()); }), true, true, kReplaced},
      {"interlaced GIF of 3 x 2", with([](json& p) { p["thumbnail"] = b64(smallGif(true)); }), true, true, kReplaced},
      {"GIF cut off in its image data", with([](json& p) { p["thumbnail"] = b64(cutGif()); }), true, true, kEmpty},
      {"JPEG declaring 60000 x 60000", with([](json& p) { p["thumbnail"] = b64(jpegHeader(60000, 60000)); }), true, true, kEmpty},
      {"invalid Base64 data", with([](json& p) { p["data"] = "UD*x"; }), false, false, kKept},
      {"Base64 data of a wrong length", with([](json& p) { p["data"] = "UDE"; }), false, false, kKept},
      {"invalid Base64 thumbnail", with([](json& p) { p["thumbnail"] = "%%%%"; }), false, false, kKept},
      {"strict as text", with([](json& p) { p["strict"] = "yes"; }), false, false, kKept},
      {"strict missing", with([](json& p) { p.erase("strict"); }), false, false, kKept},
      {"data a number", with([](json& p) { p["data"] = 5; }), false, false, kKept},
      {"processor a number", with([](json& p) { p["processor"] = 5; }), false, false, kKept},
      {"thumbnail an object", with([](json& p) { p["thumbnail"] = json::object(); }), false, false, kKept},
      {"kavropreset an array", R"({"kavropreset": [1]})", false, false, kKept},
      {"top level an array", "[1, 2]", false, false, kKept},
      {"not JSON", "{\"kavropreset\": {", false, false, kKept},
      {"empty file", "", false, false, kKept},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r.make();
    bool accepted = false;
    EXPECT_NO_THROW(accepted = r.bar->rdprs(juce::File(dir.put("p.kavropreset", c.text))));
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(recorder().callList(), c.loaded ? (Calls{"vendor 8", "setChunk P1", "vendor 9 7"}) : Calls{});
    const juce::Image& logo = r.bar->logo();
    switch (c.logo) {
      case kKept: EXPECT_TRUE(samePicture(logo, "logo")); break;
      case kReplaced:
        EXPECT_EQ(logo.getBounds(), juce::Rectangle<int>(0, 0, 3, 2));
        EXPECT_EQ(logo.getPixelAt(1, 1).getARGB(), juce::Colours::red.getARGB());
        break;
      case kEmpty: EXPECT_FALSE(logo.isValid()); break;
    }
    // Presets never touch the compare slots.
    EXPECT_TRUE(r.bar->slot(false).isEmpty() && r.bar->slot(true).isEmpty());
  }
  // The same file is refused by an AAX build when strict.
  r.make(true, juce::AudioProcessor::wrapperType_AAX);
  EXPECT_FALSE(r.bar->rdprs(juce::File(dir.put("p.kavropreset", base.dump()))));
}

// A preset file above the size bound is refused by its size, before it is
// read, with a message naming it; one at the bound is read. The files are
// a small preset made long by truncate (sparse: nothing written past it).
TEST(WrapToolbar, OversizedPresetFilesAreRefusedUnread) {
  Rig r;
  TempDir dir;
  const std::string preset = R"({"kavropreset": {"processor": "ZUQ", "format": "vst3", "strict": true, "data": "UDE="}})";
  struct Case {
    const char* what;
    std::int64_t size;
    ZuqPreset::Load want;
  };
  const Case cases[] = {
      {"84 MB", std::int64_t(84) << 20, ZuqPreset::Load::tooLarge},
      {"one byte past the bound", ZuqPreset::kMaxFileBytes + 1, ZuqPreset::Load::tooLarge},
      {"at the bound", ZuqPreset::kMaxFileBytes, ZuqPreset::Load::ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.put("big.kavropreset", preset);
    std::filesystem::resize_file(path, std::uintmax_t(c.size));
    std::string text = "left over";
    juce::String why;
    EXPECT_EQ(ZuqPreset::load(juce::File(path), text, why), c.want);
    if (c.want == ZuqPreset::Load::tooLarge) {
      EXPECT_TRUE(text.empty());
      EXPECT_TRUE(why.contains("big.kavropreset") && why.contains(juce::String(c.size) + " bytes")) << why;
      r.make();
      EXPECT_FALSE(r.bar->rdprs(juce::File(path)));
      EXPECT_TRUE(recorder().callList().empty());
    } else {
      EXPECT_EQ(text.size(), size_t(c.size));
      EXPECT_EQ(text.compare(0, preset.size(), preset), 0);
      EXPECT_TRUE(why.isEmpty());
    }
  }
  std::string text;
  juce::String why;
  EXPECT_EQ(ZuqPreset::load(juce::File(dir.path() + "/none.kavropreset"), text, why), ZuqPreset::Load::unreadable);
  EXPECT_FALSE(why.isEmpty());
}

// Only a regular file is read as a preset, by any name or link that leads
// to it: a device that never ends and a FIFO no one writes are refused at
// once (the open does not wait for a writer), with a message naming them; a
// link to a preset reads as the preset.
TEST(WrapToolbar, PresetsThatAreNoRegularFileAreRefusedAtOnce) {
  Rig r;
  TempDir dir;
  const std::string preset = R"({"kavropreset": {"processor": "ZUQ", "format": "vst3", "strict": true, "data": "UDE="}})";
  const std::string fifo = dir.path() + "/fifo.kavropreset";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto link = [&](const std::string& to, const std::string& name) {
    std::filesystem::create_symlink(to, dir.path() + "/" + name);
    return dir.path() + "/" + name;
  };
  struct Case {
    const char* what;
    std::string path;
    ZuqPreset::Load want;
  };
  const Case cases[] = {
      {"the zero device", "/dev/zero", ZuqPreset::Load::notRegular},
      {"a link to the zero device", link("/dev/zero", "zero.kavropreset"), ZuqPreset::Load::notRegular},
      {"a FIFO", fifo, ZuqPreset::Load::notRegular},
      {"a link to a FIFO", link(fifo, "tofifo.kavropreset"), ZuqPreset::Load::notRegular},
      {"a link to a preset", link(dir.put("real.kavropreset", preset), "toreal.kavropreset"), ZuqPreset::Load::ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "left over";
    juce::String why;
    EXPECT_EQ(ZuqPreset::load(juce::File(c.path), text, why), c.want);
    if (c.want == ZuqPreset::Load::ok) {
      EXPECT_EQ(text, preset);
      continue;
    }
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(why.contains(juce::File(c.path).getFileName()) && why.contains("not a regular file")) << why;
    r.make();
    EXPECT_FALSE(r.bar->rdprs(juce::File(c.path)));
    EXPECT_TRUE(recorder().callList().empty());
  }
}

TEST(WrapToolbar, FormatCodesAndChosenFiles) {
  EXPECT_EQ(ZuqPreset::fmtcode("vst2"), juce::AudioProcessor::wrapperType_VST);
  EXPECT_EQ(ZuqPreset::fmtcode("Vst3"), juce::AudioProcessor::wrapperType_VST3);
  EXPECT_EQ(ZuqPreset::fmtcode("AU"), juce::AudioProcessor::wrapperType_AudioUnit);
  EXPECT_EQ(ZuqPreset::fmtcode("aax"), juce::AudioProcessor::wrapperType_AAX);
  EXPECT_EQ(ZuqPreset::fmtcode("lv2"), 0);
  EXPECT_STREQ(ZuqPreset::fmtname(juce::AudioProcessor::wrapperType_AAX), "aax");
  EXPECT_STREQ(ZuqPreset::fmtname(juce::AudioProcessor::wrapperType_Standalone), "unknown");

  TempDir dir;
  WrapBundle b;
  b.recfx();
  recorder().presetFolder = dir / "presets";
  std::filesystem::create_directories(recorder().presetFolder);
  ZUQ3AudioProcessor p;
  ZuqToolbarWithPresetBrowser bar(nullptr, 1, 985, kVst3, p.engine(), 0, true);
  // A bare name lands in the preset folder; one that climbs out is refused.
  EXPECT_TRUE(bar.chosen("Bright.kavropreset", true));
  EXPECT_TRUE(std::filesystem::exists(dir / "presets/Bright.kavropreset"));
  EXPECT_FALSE(bar.chosen("../Out.kavropreset", true));
  EXPECT_FALSE(std::filesystem::exists(dir / "Out.kavropreset"));
  EXPECT_TRUE(bar.chosen("Bright.kavropreset", false));
  // A full path the user chose is taken as it is.
  EXPECT_TRUE(bar.chosen(dir / "Elsewhere.kavropreset", true));
  EXPECT_TRUE(std::filesystem::exists(dir / "Elsewhere.kavropreset"));
}

#ifdef TV_TALVONCORE
namespace {

// EngineRig: a bundle holding the built engine library beside the demo
// library, the processor playing it and a toolbar over it.
struct EngineRig {
  WrapBundle bundle;
  std::unique_ptr<ZUQ3AudioProcessor> proc;
  std::unique_ptr<ZuqToolbarWithPresetBrowser> bar;

  EngineRig() {
    std::string error;
    EXPECT_TRUE(DemoLibrary::write(bundle.resources, "talvoncore", error)) << error;
    std::filesystem::copy_file(TV_TALVONCORE, bundle.resources + "/talvoncore.so");
    proc = std::make_unique<ZUQ3AudioProcessor>();
    proc->prepareToPlay(48000.0, 256);
    bar = std::make_unique<ZuqToolbarWithPresetBrowser>(nullptr, 1, 985, kVst3, proc->engine(), 0, true);
  }
  ~EngineRig() {
    bar.reset();
    if (proc != nullptr) proc->releaseResources();
  }
  juce::AudioPluginInstance& engine() const { return *proc->engine(); }
  juce::MemoryBlock state() const {
    juce::MemoryBlock b;
    engine().getStateInformation(b);
    return b;
  }
  // playUntil: silence through the processor with the messages running
  // (the engine loads programs and states on its own threads) until `done`
  // holds; false after 10 s.
  bool playUntil(const std::function<bool()>& done) {
    juce::AudioBuffer<float> buf(2, 256);
    juce::MidiBuffer midi;
    return pumpUntil([&] {
      buf.clear();
      proc->processBlock(buf, midi);
      return done();
    });
  }
  // plays: the engine plays `program` with no request still queued or
  // loading (its number is current before its load lands, and a state read
  // until then answers the program's stored text).
  bool plays(int program) const {
    int32_t queued = 1;
    proc->vendor(vst::vsQueued, 0, &queued);
    return queued == 0 && engine().getCurrentProgram() == program;
  }
  bool select(int program) {
    engine().setCurrentProgram(program);
    return playUntil([&] { return plays(program); });
  }
};

}  // namespace

// A/B over the real engine: each side's program comes back when its slot
// is loaded, and the engine's state after a load is the state it gave after
// the first load of that slot.
TEST(WrapToolbar, CompareOnTheRealEngine) {
  // The demo library's Tremolo and Dynamics (programs that load quickly).
  constexpr int kSideA = 4, kSideB = 3;
  EngineRig r;
  ASSERT_NE(r.proc->engine(), nullptr);
  ZuqToolbarWithPresetBrowser& bar = *r.bar;
  auto click = [&](int i) { bar.buttonClicked(&bar.button(i)); };
  ASSERT_TRUE(r.select(kSideA));
  click(ZuqToolbar::kAb);  // both slots take side A's state, B is lit
  ASSERT_TRUE(r.playUntil([&] { return r.plays(kSideA); }));
  const juce::MemoryBlock first = r.state();
  ASSERT_TRUE(r.select(kSideB));
  EXPECT_NE(r.state(), first);
  click(ZuqToolbar::kAb);  // back to A, B keeps side B's state
  EXPECT_FALSE(bar.bActive());
  EXPECT_TRUE(r.playUntil([&] { return r.plays(kSideA); }));
  // Side A's state after its reload is the state after its first load.
  EXPECT_TRUE(r.playUntil([&] { return r.state().getSize() > 0; }));
  const juce::MemoryBlock a = r.state();
  EXPECT_TRUE(a == first) << a.getSize() << " bytes after the reload, " << first.getSize() << " after the first load";
  click(ZuqToolbar::kAb);  // back to B
  EXPECT_TRUE(bar.bActive());
  EXPECT_TRUE(r.playUntil([&] { return r.plays(kSideB); }));
  EXPECT_NE(r.state(), a);
  click(ZuqToolbar::kAb);  // A again: the same state as at its last load
  EXPECT_TRUE(r.playUntil([&] { return r.engine().getCurrentProgram() == kSideA && r.state() == a; }))
      << r.engine().getCurrentProgram() << ", " << r.state().getSize() << " bytes for " << a.getSize();
}

// Program choices through the processor on the real engine, made one after
// the other before a load has run: the program chosen last plays in the
// end, with the parameter values it has when chosen alone. Choosing the
// program that plays with nothing queued queues nothing (it would load
// again).
TEST(WrapToolbar, ProgramChoicesOnTheRealEngine) {
  // The demo library's Tremolo and Dynamics (programs that load quickly).
  constexpr int kA = 4, kB = 3;
  EngineRig r;
  ASSERT_NE(r.proc->engine(), nullptr);
  const auto values = [&] {
    std::vector<float> v;
    for (int i = 0; i < r.engine().getNumParameters(); ++i) v.push_back(r.engine().getParameter(i));
    return v;
  };
  ASSERT_TRUE(r.select(kB));
  const std::vector<float> ofB = values();
  ASSERT_TRUE(r.select(kA));
  const std::vector<float> ofA = values();
  ASSERT_NE(ofA, ofB);
  struct Case {
    const char* what;
    std::vector<int> choices;  // from A playing
    int plays;
  };
  const Case cases[] = {
      {"B and back to A", {kB, kA}, kA},
      {"B", {kB}, kB},
      {"B, A and B again", {kB, kA, kB}, kB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r.proc->setCurrentProgram(kA);
    ASSERT_TRUE(r.playUntil([&] { return r.plays(kA) && values() == ofA; }));
    for (int choice : c.choices) r.proc->setCurrentProgram(choice);
    const std::vector<float>& want = c.plays == kA ? ofA : ofB;
    EXPECT_TRUE(r.playUntil([&] { return r.plays(c.plays) && values() == want; }))
        << "playing " << r.engine().getCurrentProgram();
  }
  ASSERT_TRUE(r.playUntil([&] { return r.plays(kB); }));
  r.proc->setCurrentProgram(kB);
  int32_t queued = 1;
  r.proc->vendor(vst::vsQueued, 0, &queued);
  EXPECT_EQ(queued, 0);
  EXPECT_EQ(r.proc->getCurrentProgram(), kB);
}
#endif  // TV_TALVONCORE
