#pragma once
// ZuqToolbarImageButton: a picture button with an empty name; every toolbar
// button and the logo in the about box is one.
#include <juce_gui_basics/juce_gui_basics.h>

class ZuqToolbarImageButton : public juce::ImageButton {
 public:
  ZuqToolbarImageButton() : juce::ImageButton(juce::String()) {}
};
