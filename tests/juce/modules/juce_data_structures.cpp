// One translation unit per module of the third-party host.
#include "tests/juce/JuceConfig.h"
#include <juce_data_structures/juce_data_structures.cpp>
