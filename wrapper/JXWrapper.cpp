#include "wrapper/JXWrapper.h"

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
  if (lateInstruction(text) || openHexReference(text)) {
    message_ = "JXWrapper - error parsing file - unknown format";
    return;
  }
  juce::XmlDocument doc(text);
  xmlRoot_ = doc.getDocumentElement();
  if (xmlRoot_ != nullptr) {
    mode_ = modeXml;
    xml_ = xmlRoot_.get();
    return;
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

bool JXWrapper::openHexReference(const juce::String& text) {
  const std::string s = text.toStdString();
  for (std::size_t pos = s.find("&#"); pos != std::string::npos; pos = s.find("&#", pos + 2)) {
    if (pos + 2 >= s.size() || (s[pos + 2] != 'x' && s[pos + 2] != 'X')) continue;
    std::size_t end = pos + 3;
    while (end < s.size() && std::isxdigit(static_cast<unsigned char>(s[end]))) ++end;
    if (end == s.size()) return true;
  }
  return false;
}

bool JXWrapper::utf8(const juce::String& text) {
  const char* bytes = text.toRawUTF8();
  return juce::CharPointer_UTF8::isValidString(bytes, static_cast<int>(std::strlen(bytes)));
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
