#pragma once
// ZUQ3AudioProcessorEditor: the editor the wrapper gives its host. It has no
// controls of its own: it shows the engine's editor (a native window made
// by the engine) in a ZuqPluginWindow below the toolbar, or a line of error
// text when the engine could not be loaded. It tells the engine whenever
// its editor becomes visible or hidden, and attaches the processor's engine
// listener only while the engine editor is shown. Message thread only.
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "wrapper/ZuqPluginWindow.h"
#include "wrapper/ZuqToolbarWithPresetBrowser.h"

class ZUQ3AudioProcessor;

class ZUQ3AudioProcessorEditor : public juce::AudioProcessorEditor,
                                 public juce::MultiTimer,
                                 public juce::Button::Listener {
 public:
  // Window modes: the toolbar over the plug-in window, or the engine editor
  // a direct child (TOOLBAR 0).
  enum Mode { kDirect = 1, kWindowed = 2 };
  // Timer ids: the one-off start-up, and the visibility follower.
  enum TimerId { kStartup = 1, kFollow = 2 };
  static constexpr int kStartupMs = 50;
  static constexpr int kFollowMs = 10;
  static constexpr int kNoEngineWidth = 500, kNoEngineHeight = 100;

  explicit ZUQ3AudioProcessorEditor(ZUQ3AudioProcessor& owner);
  ~ZUQ3AudioProcessorEditor() override;

  void paint(juce::Graphics& g) override;
  void resized() override;
  // setScaleFactor: the editor sized by the host's scale (a scale that is
  // not finite or not above 0 is ignored: the sizes divide by it).
  void setScaleFactor(float scale) override;
  // dtach: detaches the listener, empties the plug-in window and takes it
  // off the desktop, and deletes the engine editor. Run before the host's
  // window goes and by the destructor; safe to run again.
  void dtach();

  void timerCallback(int timerId) override;
  void buttonClicked(juce::Button*) override {}

  // For tests.
  int windowMode() const { return mode_; }
  float scaleFactor() const { return scale_; }
  ZuqToolbarWithPresetBrowser* toolbar() const { return toolbar_.get(); }
  ZuqPluginWindow* pluginWindow() const { return window_.get(); }
  juce::Component* engineEditor() const { return engineEditor_.getComponent(); }
  const juce::Label& errorLabel() const { return label_; }

 private:
  // toolbarHeight: the toolbar's height when it is shown, else 0.
  int toolbarHeight() const;
  // attach: the plug-in window on the desktop inside this editor's native
  // window, carrying the engine editor below the toolbar.
  void attach();
  // visible: tells the engine whether its editor is shown.
  void visible(bool shown) const;
  void listen(bool on) const;

  int mode_ = kWindowed;
  float scale_ = 1.0f;
  std::unique_ptr<ZuqToolbarWithPresetBrowser> toolbar_;
  std::unique_ptr<ZuqPluginWindow> window_;
  ZUQ3AudioProcessor& owner_;
  juce::Component::SafePointer<juce::AudioProcessorEditor> engineEditor_;
  juce::Label label_{{}, "ZUQ3 error - engine not loaded!"};
  juce::Image logo_;
};
