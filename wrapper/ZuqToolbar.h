#pragma once
// ZuqToolbar: the strip of seven picture buttons above the engine's editor:
// LOAD and SAVE (preset files, see ZuqPreset), the A/B switch, A>B or B>A
// (copy the active slot into the other), COPY and PASTE (a one-slot
// clipboard of the engine state) and OPTIONS (the about box). It reaches
// the engine only through the hosted instance's state calls and the
// engine's vendor requests. Message thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "wrapper/ZuqToolbarImageButton.h"

class ZuqToolbar : public juce::Component, public juce::Button::Listener {
 public:
  enum Index { kLoad, kSave, kAb, kCopyAb, kCopy, kPaste, kOptions, kButtons };

  // mode: the TOOLBAR option; width: the engine editor's width; type:
  // JUCE's wrapper type of this build; engine: the hosted engine (not
  // owned, may be null); held: the state-bypass value to start from;
  // statebypass: the STATEBYPASS option.
  ZuqToolbar(int mode, int width, int type, juce::AudioPluginInstance* engine, int held, bool statebypass);
  ~ZuqToolbar() override;

  void resized() override;
  void buttonClicked(juce::Button* b) override;

  // ldprs / svprs: the open and save dialogs; the chosen file goes to
  // chosen().
  virtual void ldprs();
  virtual void svprs();
  // abswp: the A/B switch; abcpy: the engine state into the active slot
  // and the other; absnp: COPY; abrcl: PASTE.
  virtual void abswp(bool& bActive);
  virtual void abcpy(bool& bActive);
  virtual void absnp(bool& bActive);
  virtual void abrcl(bool& bActive);
  // about: the about box with `extra` after the wrapper's version.
  virtual void about(const juce::String& extra);

  // chosen: the file a dialog returned: `save` writes the engine state to
  // it, otherwise it is read. A relative name is taken inside the preset
  // folder and must stay there. False when nothing was done.
  bool chosen(const juce::String& path, bool save);
  // wrprs: the engine state into a preset file; false when the write failed
  // (the file is then as it was).
  bool wrprs(const juce::File& target);
  // rdprs: a preset file into the engine and the logo; false when the file
  // was refused (nothing changed).
  bool rdprs(const juce::File& file);

  // For the editor and tests.
  ZuqToolbarImageButton& button(int i) { return *buttons_[size_t(i)]; }
  bool bActive() const { return bActive_; }
  const juce::MemoryBlock& slot(bool b) const { return b ? slotB_ : slotA_; }
  const juce::MemoryBlock& clipboard() const { return clip_; }
  const juce::Image& logo() const { return logo_; }
  float scale() const { return scale_; }
  const char* presetFolder() const { return folder_; }
  // The message of the last about box.
  const juce::String& aboutText() const { return aboutText_; }

 protected:
  // vendor: a vendor request to the engine (0 without a VST 2 engine).
  intptr_t vendor(int32_t index, intptr_t value, void* ptr) const;
  // statein: a state block into the engine with the state-bypass round
  // trip.
  void statein(const juce::MemoryBlock& block);
  // owner: the component the about box belongs to (the toolbar's parent).
  virtual juce::Component* owner() const { return getParentComponent(); }

 private:
  struct Pictures {
    juce::Image normal, lit;
  };

  void bldui();
  void setim(juce::Button& b, const juce::Image& normal, const juce::Image& lit);
  void picab();  // the A/B and copy buttons' pictures by the active slot
  void engstate(juce::MemoryBlock& into);
  // presets: the engine's preset folder (none unless it is a full path).
  juce::File presets() const;

  int compact_;
  int mode_;
  int width_;
  float scale_;
  bool bActive_ = false;
  std::array<std::pair<int, int>, kButtons> pos_{};
  juce::Image logo_;
  std::array<Pictures, kButtons> pics_;
  Pictures abA_, abB_;      // the A/B switch with A or B lit (no lit form)
  Pictures atob_, btoa_;    // A>B and B>A
  std::array<std::unique_ptr<ZuqToolbarImageButton>, kButtons> buttons_;
  std::unique_ptr<juce::FileChooser> chooser_;
  char folder_[256] = {};
  int type_;
  juce::AudioPluginInstance* engine_;
  bool firstUse_ = true;
  juce::MemoryBlock slotA_, slotB_, clip_;
  int32_t held_;
  bool statebypass_;
  juce::String aboutText_;
  std::unique_ptr<juce::AlertWindow> aboutBox_;
  ZuqToolbarImageButton aboutLogo_;

  JUCE_DECLARE_WEAK_REFERENCEABLE(ZuqToolbar)
};
