#pragma once
// ZuqPluginWindow: the native window that carries the engine's own editor
// below the toolbar. The wrapper editor puts it on the desktop as a native
// child of its own window, so the engine's window nests inside the host's.
#include <juce_gui_basics/juce_gui_basics.h>

class ZuqPluginWindow : public juce::TopLevelWindow {
 public:
  static constexpr juce::uint32 kBackground = 0xff67b7bf;  // seen where the engine editor does not cover

  ZuqPluginWindow() : juce::TopLevelWindow("ZUQ plugin window", false) {}

  void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(kBackground)); }

  // On the taskbar, with the native title bar when it uses one; never a
  // drop shadow (the window sits inside another).
  int getDesktopWindowStyleFlags() const override {
    int flags = juce::ComponentPeer::windowAppearsOnTaskbar;
    if (isUsingNativeTitleBar()) flags |= juce::ComponentPeer::windowHasTitleBar;
    return flags;
  }
};
