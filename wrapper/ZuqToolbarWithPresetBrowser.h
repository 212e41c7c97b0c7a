#pragma once
// ZuqToolbarWithPresetBrowser: the toolbar the wrapper editor makes: the
// about box adds the engine's version text.
#include "wrapper/ZuqToolbar.h"

class ZuqToolbarWithPresetBrowser : public ZuqToolbar {
 public:
  // editor: the owning editor (not owned); then the toolbar's arguments.
  ZuqToolbarWithPresetBrowser(juce::Component* editor, int mode, int width, int type,
                              juce::AudioPluginInstance* engine, int held, bool statebypass);

  void ldprs() override;
  void about(const juce::String& extra) override;

  // vertext: the engine's version text, "not available" when it does not
  // start like a version (digits first and third).
  juce::String vertext() const;

 protected:
  juce::Component* owner() const override { return editor_ != nullptr ? editor_ : getParentComponent(); }

 private:
  juce::Component* editor_;
};
