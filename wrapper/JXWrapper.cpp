#include "wrapper/JXWrapper.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// longNumber: a number JUCE's JSON reader cannot read safely, outside the
// text's strings (both quote kinds, as that reader takes them): a run of more
// than 18 digits or an exponent of more than 9 (the reader gathers an integer
// in 64 bits and an exponent in an int without an overflow check), or a minus
// sign not followed by a digit (the reader takes the next character as the
// first digit whatever it is, the text's end included, and reads on).
bool longNumber(const juce::String& text) {
  juce::juce_wchar quote = 0;
  bool escaped = false, exponent = false, minus = false;
  int run = 0;
  juce::juce_wchar last = 0;
  for (auto p = text.getCharPointer(); !p.isEmpty(); ++p) {
    const juce::juce_wchar c = *p;
    if (quote != 0) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == quote)
        quote = 0;
      continue;
    }
    const bool digit = c >= '0' && c <= '9';
    if (minus && !juce::CharacterFunctions::isWhitespace(c)) {
      if (!digit) return true;
      minus = false;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      run = 0;
      last = c;
      continue;
    }
    if (c == '-' && last != 'e' && last != 'E') minus = true;
    // An exponent's digits are gathered in an int: more than 9 overflow it.
    if (c == 'e' || c == 'E')
      exponent = run > 0 || last == '.';
    else if (!digit && !((c == '+' || c == '-') && (last == 'e' || last == 'E')))
      exponent = false;
    run = digit ? run + 1 : 0;
    if (run > 18 || (exponent && run > 9)) return true;
    last = c;
  }
  return minus;
}

}  // namespace

JXWrapper::JXWrapper(const juce::String& path) : path_(path) {
  juce::String text;
  if (path.isNotEmpty() && juce::File::isAbsolutePath(path)) {
    const juce::File f(path);
    if (f.existsAsFile()) text = f.loadFileAsString();
  }
  load(text);
}

JXWrapper::~JXWrapper() {
  while (!saved_.empty()) {
    xml_ = saved_.back().xml;
    json_ = saved_.back().json;
    mode_ = saved_.back().mode;
    saved_.pop_back();
  }
}

void JXWrapper::load(const juce::String& text) {
  message_.clear();
  xmlRoot_.reset();
  xml_ = nullptr;
  json_ = jsonRoot_ = nullptr;
  parsed_ = juce::var();
  mode_ = modeNone;
  if (text.isEmpty()) {
    message_ = "JXWrapper - file not found or empty/invalid";
    return;
  }
  if (!utf8(text)) {
    message_ = "JXWrapper - error parsing file - unknown format";
    return;
  }
  if (lateInstruction(text)) {
    message_ = "JXWrapper - error parsing file - unknown format";
    return;
  }
  if (!badReference(text)) {
    juce::XmlDocument doc(text);
    xmlRoot_ = doc.getDocumentElement();
    if (xmlRoot_ != nullptr) {
      mode_ = modeXml;
      xml_ = xmlRoot_.get();
      return;
    }
  }
  juce::var v;
  if (longNumber(text) || juce::JSON::parse(text, v).failed()) {
    message_ = "JXWrapper - error parsing file - unknown format";
    return;
  }
  mode_ = modeJson;
  parsed_ = v;
  jsonRoot_ = json_ = parsed_.getDynamicObject();
}

// lateInstruction: an XML text with a processing instruction after the root
// element's start. Configuration documents hold them only in the prolog, and
// JUCE's XML reader never returns on one inside an element followed by text
// in an unterminated document.
bool JXWrapper::lateInstruction(const juce::String& text) {
  const std::string s = text.toStdString();
  std::size_t pos = s.find_first_not_of(" \t\r\n");
  if (pos == std::string::npos || s[pos] != '<') return false;
  while (s.compare(pos, 2, "<?") == 0 || s.compare(pos, 2, "<!") == 0) {
    const std::size_t end = s.find('>', pos);
    if (end == std::string::npos) return false;
    pos = s.find('<', end);
    if (pos == std::string::npos) return false;
  }
  return s.find("<?", pos) != std::string::npos;
}

bool JXWrapper::badReference(const juce::String& text) {
  const std::string s = text.toStdString();
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (s[pos] != '&') {
      ++pos;
      continue;
    }
    const std::size_t semi = s.find(';', pos);
    if (semi == std::string::npos) return true;
    const std::string name = s.substr(pos + 1, semi - pos - 1);
    pos = semi + 1;
    static const char* const predefined[] = {"amp", "lt", "gt", "quot", "apos"};
    bool known = false;
    for (const char* p : predefined) known = known || juce::String(name).equalsIgnoreCase(p);
    if (known) continue;
    // A character reference: 1 to 8 hexadecimal or 1 to 12 decimal digits
    // naming a character other than NUL.
    const bool hex = name.size() > 1 && name[0] == '#' && (name[1] == 'x' || name[1] == 'X');
    const std::size_t first = hex ? 2 : 1;
    const std::size_t digits = name.size() - std::min(name.size(), first);
    if (name.empty() || name[0] != '#' || digits == 0 || digits > (hex ? 8u : 12u)) return true;
    unsigned long long code = 0;
    for (std::size_t i = first; i < name.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(name[i]);
      if (hex ? !std::isxdigit(c) : !std::isdigit(c)) return true;
      code = code * (hex ? 16 : 10) + static_cast<unsigned>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    if (code == 0 || code > 0x10FFFF) return true;
  }
  return false;
}

bool JXWrapper::xmlSafe(const juce::String& text) {
  return utf8(text) && !lateInstruction(text) && !badReference(text);
}

bool JXWrapper::utf8(const juce::String& text) {
  // Well-formed UTF-8 only: JUCE's decoder also reads overlong forms (0xC0
  // 0xA6 as '&'), which would hide markup from the checks on the bytes.
  const auto* b = reinterpret_cast<const unsigned char*>(text.toRawUTF8());
  while (*b != 0) {
    const unsigned char c = *b;
    int more = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (c < 0x80)
      more = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      more = 1;
    else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else
      return false;
    ++b;
    for (int i = 0; i < more; ++i, ++b) {
      const unsigned char min = i == 0 ? lo : 0x80, max = i == 0 ? hi : 0xBF;
      if (*b < min || *b > max) return false;
    }
  }
  return true;
}

juce::String JXWrapper::rtnam() const {
  if (mode_ == modeXml) return xmlRoot_->getTagName();
  if (mode_ == modeJson && jsonRoot_ != nullptr && jsonRoot_->getProperties().size() > 0)
    return jsonRoot_->getProperties().getName(0).toString();
  return {};
}

bool JXWrapper::isrot(const juce::String& name) const {
  if (mode_ == modeXml) return xmlRoot_->getTagName().equalsIgnoreCase(name);
  if (mode_ == modeJson) {
    const juce::String root = rtnam();
    return root.isNotEmpty() && root == name;
  }
  return false;
}

bool JXWrapper::haskv(const juce::String& key) const {
  if (mode_ == modeXml) {
    if (key.startsWithChar('@')) return true;
    return xml_ != nullptr && xml_->getChildByName(key) != nullptr;
  }
  if (mode_ == modeJson) return json_ != nullptr && json_->hasProperty(key);
  return false;
}

juce::String JXWrapper::getst(const juce::String& key) const {
  if (mode_ == modeXml) {
    if (xml_ == nullptr) return {};
    if (key.startsWithChar('@')) return xml_->getStringAttribute(key.trimCharactersAtStart("@"));
    const juce::XmlElement* e = xml_->getChildByName(key);
    return e == nullptr ? juce::String() : e->getAllSubText().trim();
  }
  if (mode_ == modeJson && json_ != nullptr) return json_->getProperty(key).toString().trim();
  return {};
}

int JXWrapper::getin(const juce::String& key) const {
  if (mode_ == modeNone) return -1;
  // A leading integer as the C library reads it, saturated at the int range
  // instead of overflowing.
  const juce::String text = getst(key);
  errno = 0;
  const long v = std::strtol(text.toRawUTF8(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

bool JXWrapper::getbo(const juce::String& key) const { return mode_ != modeNone && getin(key) != 0; }

CoreJxps JXWrapper::child(const juce::String& name) const {
  CoreJxps p;
  p.mode = mode_;
  if (mode_ == modeXml && xml_ != nullptr) p.xml = xml_->getChildByName(name);
  if (mode_ == modeJson && json_ != nullptr) p.json = json_->getProperty(name).getDynamicObject();
  return p;
}

void JXWrapper::enter(const juce::String& name) {
  if (mode_ == modeNone) return;
  saved_.push_back(CoreJxps{json_, xml_, {}, mode_});
  const CoreJxps c = child(name);
  json_ = c.json;
  xml_ = c.xml;
}
