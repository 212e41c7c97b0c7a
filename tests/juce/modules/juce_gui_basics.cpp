// One translation unit per module of the third-party host.
#include "tests/juce/JuceConfig.h"
#include <juce_gui_basics/juce_gui_basics.cpp>
