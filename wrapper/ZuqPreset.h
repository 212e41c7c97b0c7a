#pragma once
// ZuqPreset: the preset file format of the wrapper. A preset file is a JSON
// object with one member "kavropreset" holding the engine state block
// (Base64), descriptive members and a guard (processor module name, plug-in
// format, strict flag) tying it to the build that wrote it. This class makes
// and checks the text and stores it; the toolbar applies what it reads.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include <juce_graphics/juce_graphics.h>

class ZuqPreset {
 public:
  // Most pixels a thumbnail may declare per side: JUCE's decoders allocate
  // the declared size before reading any pixel.
  static constexpr int kMaxThumbSide = 4096;
  // Largest preset file read, in bytes: a preset is a few kilobytes of JSON
  // with at most a thumbnail; a larger file is refused before it is read.
  static constexpr std::int64_t kMaxFileBytes = 4 * 1024 * 1024;

  // What reading a preset file's text gave.
  enum class Load { ok, unreadable, tooLarge, notRegular };

  // What a preset file gave: nothing when `ok` is false (the file is
  // refused); otherwise the state block and the thumbnail where present.
  struct Read {
    bool ok = false;
    bool hasData = false;
    juce::MemoryBlock data;
    bool hasThumb = false;
    juce::MemoryBlock thumb;  // the thumbnail's bytes
    bool thumbFits = false;   // their header passed `fits`
  };

  // fmtcode: a format name ("vst2", "vst3", "au", "aax", any letter case) as
  // JUCE's wrapper type; 0 for anything else.
  static int fmtcode(const juce::String& name);
  // fmtname: the format name of a wrapper type; "unknown" for others.
  static const char* fmtname(int wrapperType);
  // prsroot: the object under "kavropreset" (a null value becomes an
  // object); throws nlohmann's type_error for any other type.
  static nlohmann::json& prsroot(nlohmann::json& doc);
  // prsurl: the maker's web address as a JSON string.
  static nlohmann::json prsurl();
  // text: the file text for `state`, named `name`, written by module
  // `processor` of wrapper type `wrapperType`: members sorted, indent 2,
  // CR LF line ends, no final line end.
  static std::string text(const juce::MemoryBlock& state, const juce::String& name, const juce::String& processor,
                          int wrapperType);
  // parse: checks a file text for module `processor` and wrapper type
  // `wrapperType`. Refused (ok false) when it is not a JSON object, lacks
  // or nulls "processor" or "format", has a member of the wrong type, a
  // strict guard that does not match, or Base64 that does not decode.
  static Read parse(const std::string& text, const juce::String& processor, int wrapperType);
  // store: writes `text` to `target` through a new temporary file in the
  // same folder (written, synced, then renamed over the target). False
  // when anything fails; the target is then as it was.
  static bool store(const juce::File& target, const std::string& text);
  // unbase64: strict Base64 (standard alphabet, "=" padding only at the
  // end, length a multiple of four); false on anything else.
  static bool unbase64(const std::string& text, juce::MemoryBlock& out);
  // load: the whole text of preset file `file`, opened without waiting; a
  // file that is not a regular one (a device, FIFO or socket, a link to one
  // included) is refused, and one above kMaxFileBytes by its size before
  // any of it is read (at most one byte past the bound is ever read). On
  // refusal `text` is empty and `why` says what happened.
  static Load load(const juce::File& file, std::string& text, juce::String& why);
  // picture: the thumbnail of a read file decoded (PNG by libpng, GIF's
  // first image by giflib, JPEG by JUCE); invalid when it does not fit or
  // no decoder takes it.
  static juce::Image picture(const Read& r);
  // fits: a PNG, JPEG or GIF header that declares at most kMaxThumbSide
  // pixels per side (for GIF both the screen and the first image); false
  // for a larger or unreadable header and for anything else.
  static bool fits(const void* data, size_t size);
};
