// The wrapper editor: start-up, the visibility follower, layout, painting
// and the detach step.
#include "wrapper/ZUQ3AudioProcessorEditor.h"

#include <cmath>

#include "engine/plugin/VstCodes.h"
#include "wrapper/ZUQ3AudioProcessor.h"
#include "wrapper/ZuqArt.h"

namespace {

// Runs the life of the engine's editor inside the host's window. The constructor obtains that
// editor, builds the toolbar and the carrying window, and leaves the embedding to a one-off timer.
// In windowed mode a second timer then compares what is showing with what is on the desktop,
// attaching or emptying the window to match. Sizes are derived from the engine editor plus the
// toolbar's height, and engineEditor_ being null stops the timers' work.
constexpr juce::uint32 kBlack = 0xff000000, kWhite = 0xffffffff;
constexpr float kLoadingFont = 30.0f;
constexpr int kLoadingWidth = 300, kLoadingHeight = 30, kLoadingGap = 10;
const juce::Rectangle<int> kLabelArea{30, 20, 400, 25};

}  // namespace

// Both early returns leave toolbar_ and window_ null and start no timer, which is why the other
// methods test these pointers.
ZUQ3AudioProcessorEditor::ZUQ3AudioProcessorEditor(ZUQ3AudioProcessor& owner)
    : juce::AudioProcessorEditor(owner), owner_(owner) {
  const ZuqArt::Png logo = ZuqArt::find("logo");
  if (logo.data != nullptr) logo_ = juce::ImageFileFormat::loadFrom(logo.data, logo.size);
  const CoreWopt& opt = owner_.options();
  if (opt.toolbar == 0) mode_ = kDirect;

  juce::AudioPluginInstance* engine = owner_.engine();
  if (engine == nullptr) {
    label_.setText(owner_.loadError(), juce::dontSendNotification);
    addAndMakeVisible(label_);
    setSize(kNoEngineWidth, kNoEngineHeight);
    return;
  }
  engine->createEditorIfNeeded();
  engineEditor_ = engine->getActiveEditor();
  if (engineEditor_ == nullptr) return;

  // Built even when the toolbar option is 0; it is then neither shown nor counted in the height.
  toolbar_ = std::make_unique<ZuqToolbarWithPresetBrowser>(this, opt.toolbar, engineEditor_->getWidth(),
                                                           owner_.wrapperType, engine, owner_.heldStateBypass(),
                                                           opt.statebypass);
  window_ = std::make_unique<ZuqPluginWindow>();
  int height = engineEditor_->getHeight();
  if (opt.toolbar > 0) {
    addAndMakeVisible(*toolbar_);
    height += toolbar_->getHeight();
  }
  setSize(engineEditor_->getWidth(), height);
  // Embedding waits for the timer because attach needs a native peer, which this editor cannot
  // have while it is being constructed.
  startTimer(kStartup, kStartupMs);
}

ZUQ3AudioProcessorEditor::~ZUQ3AudioProcessorEditor() {
  // The timers stop first so that no callback can attach again, and dtach runs while window_ still
  // exists to be emptied.
  stopTimer(kStartup);
  stopTimer(kFollow);
  dtach();
  visible(false);
  window_.reset();
  toolbar_.reset();
}

// Tests the option as well as the pointer, since a toolbar that is not shown still has a height of
// its own.
int ZUQ3AudioProcessorEditor::toolbarHeight() const {
  return toolbar_ != nullptr && owner_.options().toolbar > 0 ? toolbar_->getHeight() : 0;
}

void ZUQ3AudioProcessorEditor::visible(bool shown) const { owner_.vendor(vst::vsEditorVisible, shown ? 1 : 0, nullptr); }

void ZUQ3AudioProcessorEditor::listen(bool on) const {
  juce::AudioPluginInstance* engine = owner_.engine();
  if (engine == nullptr) return;
  if (on)
    engine->addListener(&owner_.listener());
  else
    engine->removeListener(&owner_.listener());
}

void ZUQ3AudioProcessorEditor::attach() {
  auto* peer = getPeer();
  // Without a peer this does nothing, and the follower tries again on a later tick.
  if (peer == nullptr || window_ == nullptr || engineEditor_ == nullptr) return;
  window_->addToDesktop(window_->getDesktopWindowStyleFlags(), peer->getNativeHandle());
  window_->addAndMakeVisible(engineEditor_.getComponent());
  engineEditor_->setTopLeftPosition(0, 0);
  window_->setBounds(0, toolbarHeight(), engineEditor_->getWidth(), engineEditor_->getHeight());
}

void ZUQ3AudioProcessorEditor::timerCallback(int timerId) {
  // Both timers find nothing to do once the engine editor is gone.
  if (engineEditor_ == nullptr) return;
  const int tb = toolbarHeight();
  if (timerId == kStartup) {
    // A JUCE timer repeats until stopped, and this step must run once.
    stopTimer(kStartup);
    if (mode_ == kWindowed) {
      engineEditor_->setWantsKeyboardFocus(true);
      attach();
      // False when attach found no peer, so the engine is not told it is visible too early.
      const bool shown = isShowing() && window_->isOnDesktop();
      window_->setVisible(shown);
      visible(shown);
    } else {
      addAndMakeVisible(engineEditor_.getComponent());
      engineEditor_->setTopLeftPosition(0, 0);
    }
    setBounds(getX(), getY(), engineEditor_->getWidth(), engineEditor_->getHeight() + tb);
    listen(true);
    // Direct mode needs no follower: a plain child component is shown and hidden with its parent.
    if (mode_ == kWindowed) startTimer(kFollow, kFollowMs);
    return;
  }
  if (timerId != kFollow || window_ == nullptr) return;
  if (isShowing() && !window_->isOnDesktop()) {
    attach();
    if (!window_->isOnDesktop()) return;  // no native window yet
    window_->setVisible(true);
    setSize(engineEditor_->getWidth(), engineEditor_->getHeight() + tb);
    listen(true);
    visible(true);
  } else if (!isShowing() && window_->isOnDesktop() && owner_.engine() != nullptr) {
    listen(false);
    // Only unparents the engine editor; it stays alive for the next attach.
    window_->removeAllChildren();
    window_->removeFromDesktop();
    visible(false);
  }
}

void ZUQ3AudioProcessorEditor::resized() {
  if (toolbar_ != nullptr) toolbar_->setBounds(0, 0, toolbar_->getWidth(), toolbar_->getHeight());
  label_.setBounds(kLabelArea);
  // The plug-in window is a native child of this editor's window: its
  // position is within that window.
  if (engineEditor_ != nullptr && window_ != nullptr && mode_ == kWindowed)
    window_->setBounds(0, toolbarHeight(), engineEditor_->getWidth(), engineEditor_->getHeight());
}

void ZUQ3AudioProcessorEditor::paint(juce::Graphics& g) {
  g.fillAll(juce::Colour(kBlack));
  // Adding the toolbar's height before halving centres the picture in the area below it: with
  // height 630 and toolbar 30, the middle is 660 / 2 = 330, or 30 + 600 / 2.
  const int height = getHeight() + toolbarHeight();
  int x = getWidth() / 2, y = height / 2, ih = 0;
  if (logo_.isValid()) {
    const int iw = logo_.getWidth();
    ih = logo_.getHeight();
    x = (getWidth() - iw / 2) / 2;
    y = (height - ih / 2) / 2;
    // Drawn at half size, so the text below starts ih / 2 further down; without a logo ih stays 0.
    g.drawImage(logo_, x, y, iw / 2, ih / 2, 0, 0, iw, ih);
  }
  g.setFont(juce::Font(kLoadingFont, juce::Font::bold));
  g.setColour(juce::Colour(kWhite));
  g.drawText("LOADING...", x, y + ih / 2 + kLoadingGap, kLoadingWidth, kLoadingHeight, juce::Justification::left, true);
}

void ZUQ3AudioProcessorEditor::setScaleFactor(float scale) {
  if (!std::isfinite(scale) || scale <= 0.0f) return;
  scale_ = scale;
  if (engineEditor_ == nullptr) return;
  const int tb = toolbarHeight();
  // The toolbar is scaled along with the editor, and fractions are cut off: 800 x (600 + 30) at
  // scale 1.5 gives 533 x 420.
  setBounds(getX(), getY(), int(float(engineEditor_->getWidth()) / scale),
            int(float(engineEditor_->getHeight() + tb) / scale));
}

void ZUQ3AudioProcessorEditor::dtach() {
  juce::AudioPluginInstance* engine = owner_.engine();
  if (engine == nullptr) return;
  juce::AudioProcessorEditor* editor = engine->getActiveEditor();
  // With no active editor there is nothing left to detach, so a repeated call ends here.
  if (editor == nullptr) return;
  listen(false);
  if (window_ != nullptr) {
    // Counts down so that each removal leaves the remaining indices valid.
    for (int i = window_->getNumChildComponents(); --i >= 0;) window_->removeChildComponent(i);
    if (mode_ == kWindowed) window_->removeFromDesktop();
  }
  delete editor;
  engineEditor_ = nullptr;
}
