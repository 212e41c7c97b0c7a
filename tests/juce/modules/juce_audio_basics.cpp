// One translation unit per module of the third-party host.
#include "tests/juce/JuceConfig.h"
#include <juce_audio_basics/juce_audio_basics.cpp>
