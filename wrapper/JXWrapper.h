#pragma once
// JXWrapper: reads one configuration document, XML or JSON, and answers key
// queries on its current node. One reader serves one document for its
// lifetime. Every query on an unreadable document answers no (false, empty
// text, -1).
#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

#include "wrapper/CoreJxps.h"

class JXWrapper {
 public:
  enum Mode : int { modeNone = 0, modeJson = 1, modeXml = 2 };

  // Reads the whole file at `path` (nothing when empty, a folder or
  // unreadable) and loads it.
  explicit JXWrapper(const juce::String& path);
  JXWrapper(const JXWrapper&) = delete;
  JXWrapper& operator=(const JXWrapper&) = delete;
  ~JXWrapper();

  // load: parses `text` as XML, else as JSON; sets mode, roots and message.
  // A text that is not valid UTF-8 is of no known format (JUCE's parsers
  // read past the end of such a text).
  void load(const juce::String& text);
  // utf8: `text` is valid UTF-8 and so safe to parse.
  static bool utf8(const juce::String& text);
  // lateInstruction: an XML text with a processing instruction after the
  // root element's start (refused: the XML reader would not return).
  static bool lateInstruction(const juce::String& text);
  // badReference: an XML text with an ampersand that does not start a
  // complete character reference or one of the five predefined entities,
  // anywhere in the text. JUCE's XML reader steps past the text's end on an
  // unfinished character reference and parses an unknown entity's name as a
  // document of its own; where its tag reader goes wrong it also reads
  // references inside comments and character data, so those count too.
  static bool badReference(const juce::String& text);
  // xmlSafe: `text` may be handed to JUCE's XML reader (valid UTF-8, no
  // late processing instruction, no bad reference).
  static bool xmlSafe(const juce::String& text);

  int mode() const { return mode_; }
  const juce::String& message() const { return message_; }

  // isrot: the document's root name is `name` (XML ignoring letter case,
  // JSON exactly).
  bool isrot(const juce::String& name) const;
  // rtnam: the root name: the XML root's tag, or the JSON top level's first
  // property name.
  juce::String rtnam() const;
  // haskv: the current node has `key` (an XML key starting with '@' always
  // counts as present).
  bool haskv(const juce::String& key) const;
  // getst: the key's text, trimmed ('@' keys: the raw attribute).
  juce::String getst(const juce::String& key) const;
  // getin: the key's text read as a leading integer (0 without one).
  int getin(const juce::String& key) const;
  // getbo: getin not equal to 0.
  bool getbo(const juce::String& key) const;
  // enter: saves the current position and makes the named child current.
  void enter(const juce::String& name);
  // child: the position of the named child (nulls when there is none).
  CoreJxps child(const juce::String& name) const;

 private:
  int mode_ = modeNone;
  juce::XmlElement* xml_ = nullptr;         // current XML element
  juce::DynamicObject* json_ = nullptr;     // current JSON object
  juce::DynamicObject* jsonRoot_ = nullptr; // top-level JSON object
  std::unique_ptr<juce::XmlElement> xmlRoot_;
  juce::String message_;
  std::vector<CoreJxps> saved_;
  juce::String path_;
  juce::var parsed_;                        // keeps the JSON document alive
};
