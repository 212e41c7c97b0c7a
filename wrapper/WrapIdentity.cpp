/*
 * Builds the module's identity once and hands out references to it. The first call of desc, code
 * or ids constructs one static Loaded object: it reads the configuration through rdfacty and
 * rdproper, settles the plug-in code, then derives the class IDs from that code. Later calls
 * return the same object, so a configuration edited afterwards has no effect until the module is
 * loaded again. The remaining methods keep no state and work from their arguments or from the
 * files.
 */
#include "wrapper/WrapIdentity.h"

#include <cstdio>
#include <cstring>

#include "wrapper/JXWrapper.h"
#include "wrapper/WrapConfig.h"
#include "wrapper/WrapPath.h"

namespace {

// xmlOf: the document element of an XML file; null when it cannot be read,
// is not safe for JUCE's XML reader or does not parse.
std::unique_ptr<juce::XmlElement> xmlOf(const juce::String& path) {
  // The absolute path test comes before a File is made from the string, because JUCE's File
  // constructor expects an absolute path and asserts on others in debug builds.
  if (path.isEmpty() || !juce::File::isAbsolutePath(path) || !juce::File(path).existsAsFile()) return nullptr;
  const juce::String text = juce::File(path).loadFileAsString();
  if (!JXWrapper::xmlSafe(text)) return nullptr;
  return juce::parseXML(text);
}

// Clears the whole field first, then copies at most cap - 1 bytes, so the text is always
// zero-terminated and no old bytes remain behind a shorter one. `cap` must be at least 1, since
// cap - 1 would wrap at 0.
void copyText(char* to, size_t cap, const juce::String& text) {
  std::memset(to, 0, cap);
  const char* utf8 = text.toRawUTF8();
  std::memcpy(to, utf8, std::min(cap - 1, std::strlen(utf8)));
}

struct Loaded {
  CoreFdsc desc;
  WrapIdentity::Ids ids{};

  Loaded() {
    // The code must be final before the lines below, which build all three IDs from it. The IDs
    // take a fixed name rather than desc.name, so they vary with the code alone.
    if (!WrapIdentity::rdfacty(desc)) desc.code = CoreFdsc::kDefaultCode;
    WrapIdentity::procid(desc.code, ids.processor);
    WrapIdentity::vst2uid(false, desc.code, "ZUQ", ids.component);
    WrapIdentity::vst2uid(true, desc.code, "ZUQ", ids.controller);
  }
};

const Loaded& loaded() {
  // A function-local static is initialised exactly once, even when several threads make the first
  // call together.
  static const Loaded l;
  return l;
}

}  // namespace

const CoreFdsc& WrapIdentity::desc() { return loaded().desc; }
uint32_t WrapIdentity::code() { return loaded().desc.code; }
const WrapIdentity::Ids& WrapIdentity::ids() { return loaded().ids; }

uint32_t WrapIdentity::magic(const juce::String& text) {
  const char* bytes = text.toRawUTF8();
  if (bytes[0] == '\0') return CoreFdsc::kDefaultCode;
  uint32_t code = 0;
  bool ended = false;
  for (int i = 0; i < 4; ++i) {
    // Once the terminator has been seen, `ended` stops further reads, so a short text is not read
    // past its end. "AB" gives 0x41422020.
    const unsigned char b = ended ? 0 : static_cast<unsigned char>(bytes[i]);
    if (b == 0) ended = true;
    if (b > 0x7F) return CoreFdsc::kDefaultCode;
    code = (code << 8) | (ended ? static_cast<unsigned char>(' ') : b);
  }
  return code;
}

juce::String WrapIdentity::subcat(const juce::String& plugintype) {
  static const char* const table[][2] = {
      {"ANALYZER", "Fx|Analyzer"},       {"DELAY", "Fx|Delay"},
      {"DISTORTION", "Fx|Distortion"},   {"DYNAMICS", "Fx|Dynamics"},
      {"EQ", "Fx|EQ"},                   {"FILTER", "Fx|Filter"},
      {"FX", "Fx"},                      {"SPATIAL", "Fx|Spatial"},
      {"GENERATOR", "Fx|Generator"},     {"MASTERING", "Fx|Mastering"},
      {"MODULATION", "Fx|Modulation"},   {"PITCHSHIFT", "Fx|Pitch Shift"},
      {"RESTORATION", "Fx|Restoration"}, {"REVERB", "Fx|Reverb"},
      {"SURROUND", "Fx|Surround"},       {"TOOLS", "Fx|Tools"},
      {"NONE", "Fx"},                    {"HARMONIC", "Fx|Distortion"},
      {"NOISEREDUCTION", "Fx|Restoration"}, {"DITHER", "Fx|Mastering"},
      {"SWGENERATORS", "Fx|Generator"},  {"HWGENERATORS", "Fx|Generator"},
  };
  // Trimming happens before the cut at the comma, so "EQ ,FX" leaves "EQ " with its space, which
  // matches no row. A text without a comma is used whole.
  const juce::String token = plugintype.trim().upToFirstOccurrenceOf(",", false, false);
  for (const auto& row : table)
    if (token == row[0]) return row[1];
  return {};
}

void WrapIdentity::vst2uid(bool controller, uint32_t code, const char* name, uint8_t out[16]) {
  char hex[40];
  // Six digits for the class kind and eight for the code make 14; the nine name bytes below add
  // 18, for 32 in total. The kind digits are all that separates a component's ID from its
  // controller's.
  int at = std::snprintf(hex, sizeof hex, "%06X%08X", controller ? 0x565345u : 0x565354u, code);
  bool ended = false;
  for (int i = 0; i < 9; ++i) {
    // Only the first nine bytes of the name count, with ASCII capitals lowered. A shorter name is
    // filled with zero bytes: "ZUQ" becomes 7A7571 and twelve zeros.
    unsigned char c = ended ? 0 : static_cast<unsigned char>(name[i]);
    if (c == 0) ended = true;
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    at += std::snprintf(hex + at, sizeof hex - static_cast<size_t>(at), "%02X", c);
  }
  // 32 hex digits: a 32-bit value, two 16-bit values and eight bytes, laid
  // out with the numbers least significant byte first.
  auto value = [&](int from, int digits) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) v = (v << 4) | static_cast<uint32_t>(juce::CharacterFunctions::getHexDigitValue(static_cast<juce::juce_wchar>(hex[from + i])));
    return v;
  };
  // For a component with code 0x41422020 and name "ZUQ" these are 0x56535441, 0x4220 and 0x207A,
  // so `out` starts 41 54 53 56 20 42 7A 20 and continues with 75 71 and six zeros.
  const uint32_t l = value(0, 8), a = value(8, 4), b = value(12, 4);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(l >> (8 * i));
  out[4] = static_cast<uint8_t>(a);
  out[5] = static_cast<uint8_t>(a >> 8);
  out[6] = static_cast<uint8_t>(b);
  out[7] = static_cast<uint8_t>(b >> 8);
  for (int i = 0; i < 8; ++i) out[8 + i] = static_cast<uint8_t>(value(16 + 2 * i, 2));
}

void WrapIdentity::procid(uint32_t code, uint8_t out[16]) {
  static const uint8_t head[12] = {0xAB, 0xAB, 0x01, 0x01, 0xCD, 0xAB, 0x01, 0xEF, 'B', 'R', 'N', 'R'};
  std::memcpy(out, head, sizeof head);
  // The code goes in most significant byte first, unlike the numbers in vst2uid, and fills the
  // last four of the 16 bytes.
  for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<uint8_t>(code >> (24 - 8 * i));
}

// Looks at direct children only. The result belongs to `e` and must not outlive it.
const juce::XmlElement* WrapIdentity::child(const juce::XmlElement& e, const char* tag) {
  for (const auto* c : e.getChildIterator())
    if (c->getTagName().equalsIgnoreCase(tag)) return c;
  return nullptr;
}

juce::String WrapIdentity::text(const juce::XmlElement& e, const char* tag) {
  const auto* c = child(e, tag);
  return c == nullptr ? juce::String() : c->getAllSubText().trim();
}

// Follows the same redirection as WrapConfig::rsvredir, but parses with JUCE's XML reader
// directly, so a first document in JSON gives null here.
std::unique_ptr<juce::XmlElement> WrapIdentity::rdproper(bool lastLevel) {
  const juce::File resources = WrapPath::rsrcs();
  const juce::String first = WrapConfig::frstdoc(resources);
  if (first.isEmpty()) return nullptr;
  const auto top = xmlOf(first);
  if (top == nullptr || !top->getTagName().equalsIgnoreCase("MASTER")) return nullptr;
  juce::String proper;
  for (const auto* level : top->getChildIterator()) {
    if (!level->getTagName().equalsIgnoreCase("REDIRECTPARENTLEVEL")) continue;
    juce::File at = resources;
    // Text without a leading number reads as 0, which leaves the search in Resources itself.
    for (int n = level->getAllSubText().trim().getIntValue(); n > 0 && at != at.getParentDirectory(); --n)
      at = at.getParentDirectory();
    proper = at.getChildFile(WrapPath::basnm() + ".xml").getFullPathName();
    if (!lastLevel) break;
  }
  // Comes after the level loop so that REDIRECT overrides it; an empty one discards the path, and
  // the result is null.
  if (const auto* to = child(*top, "REDIRECT")) {
    const juce::String path = to->getAllSubText().trim();
    proper = path.isEmpty() ? juce::String() : resources.getChildFile(path).getFullPathName();
  }
  return proper.isEmpty() ? nullptr : xmlOf(proper);
}

bool WrapIdentity::rdfacty(CoreFdsc& d) {
  // The name is filled before anything can fail, so it is set even when false is returned.
  copyText(d.name, sizeof d.name, WrapPath::basnm());
  const auto config = rdproper(false);
  if (config == nullptr) return false;
  if (config->getTagName().equalsIgnoreCase("MASTER")) {
    d.code = magic(text(*config, "MAGIC"));
    // An absent VENDOR keeps the field as it was, while an empty one blanks it. PLUGINTYPE works
    // alike: an unknown type blanks the sub-category.
    if (child(*config, "VENDOR") != nullptr) copyText(d.vendor, sizeof d.vendor, text(*config, "VENDOR"));
    if (const auto* t = child(*config, "PLUGINTYPE")) copyText(d.subcat, sizeof d.subcat, subcat(t->getAllSubText()));
  }
  return true;
}
