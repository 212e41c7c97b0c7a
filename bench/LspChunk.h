#pragma once
// Debian's LSP plug-ins (lsp-plugins-vst) for the side-by-side benchmarks:
// where they are installed, and a state chunk of our own making for the
// stereo impulse-response convolver, so it plays a kernel file of ours.
//
// The chunk is a VST 2 bank of opaque data: the 160-byte bank header, then
// the plug-in's own state, all big-endian: a 16-byte header (tag "LSPU",
// length of the records, format version 3000, tag "LSPU") and one record per
// setting: its length, the setting's name with a closing zero, its value (a
// float, or a string with a closing zero for a file path). Settings left out
// keep their defaults.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// LspChunk: the bytes of such a chunk as they are written.
class LspChunk {
 public:
  // plugin: the path of an installed LSP VST 2 plug-in, empty when it is not
  // there.
  static std::string plugin(const char* file) {
    const std::string p = std::string("/usr/lib/vst/lsp-plugins/") + file;
    return std::filesystem::exists(p) ? p : std::string();
  }

  // impulseStereo: the state of "Impulse Responses Stereo" (unique ID `id`)
  // playing the two channels of the stereo WAV file `wav` as the left and
  // right kernels, wet only (dry gain 0, wet and output gain 1).
  static std::vector<uint8_t> impulseStereo(int32_t id, const std::string& wav);

  // The writing steps, all big-endian: a 32-bit value, a four-character tag,
  // a string with its closing zero, a value written over at `at`, and the
  // two kinds of record.
  void u32(uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<uint8_t>(v >> s));
  }
  void tag(const char* four) { bytes.insert(bytes.end(), four, four + 4); }
  void text(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
  }
  void put(size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (24 - 8 * k));
  }
  void number(const std::string& name, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    u32(static_cast<uint32_t>(name.size() + 1 + 4));
    text(name);
    u32(bits);
  }
  void path(const std::string& name, const std::string& value) {
    u32(static_cast<uint32_t>(name.size() + 1 + value.size() + 1));
    text(name);
    text(value);
  }
  std::vector<uint8_t> bytes;  // the chunk so far
};

inline std::vector<uint8_t> LspChunk::impulseStereo(int32_t id, const std::string& wav) {
  LspChunk w;
  // Bank header: chunk and bank tags, byte size (everything after the first
  // eight bytes), version 1, the plug-in's ID, format version 3000, no
  // programs, reserved space, then the size of the opaque data.
  w.tag("CcnK");
  w.u32(0);
  w.tag("FBCh");
  w.u32(1);
  w.u32(static_cast<uint32_t>(id));
  w.u32(3000);
  w.u32(0);
  w.u32(0);
  w.bytes.resize(156, 0);
  w.u32(0);
  const size_t state = w.bytes.size();
  w.tag("LSPU");
  w.u32(0);
  w.u32(3000);
  w.tag("LSPU");
  const size_t records = w.bytes.size();
  w.number("dry", 0.0f);
  w.number("wet", 1.0f);
  w.number("g_out", 1.0f);
  w.path("ifn0", wav);
  // Channel sources: 1 is the first file's first track, 2 its second.
  w.number("cs_l", 1.0f);
  w.number("cs_r", 2.0f);
  w.number("mk_l", 1.0f);
  w.number("mk_r", 1.0f);
  w.put(4, static_cast<uint32_t>(w.bytes.size() - 8));
  w.put(state - 4, static_cast<uint32_t>(w.bytes.size() - state));
  w.put(state + 4, static_cast<uint32_t>(w.bytes.size() - records));
  return w.bytes;
}
