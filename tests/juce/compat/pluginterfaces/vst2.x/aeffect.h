#pragma once
// The VST 2.4 interface for the third-party host, over fst-dev's header.
// fst declares the speaker arrangement with an open array of speakers; the
// host allocates the arrangement by its size and writes up to eight speakers
// into it, so the arrangement here holds eight.
//
// fst leaves a few VST 2.4 numbers as placeholders far outside the real
// range; the host would never recognise the effect's latency changes, display
// updates or tail size. Their placeholder enumerators are renamed on the way
// in and the names given the VST 2.4 numbers.
#define VstSpeakerArrangement VstSpeakerArrangementOpen
#define audioMasterIOChanged tvPlaceholderIOChanged
#define audioMasterUpdateDisplay tvPlaceholderUpdateDisplay
#define effGetTailSize tvPlaceholderGetTailSize
#include <pluginterfaces/fst/aeffect.h>
#undef VstSpeakerArrangement
#undef audioMasterIOChanged
#undef audioMasterUpdateDisplay
#undef effGetTailSize

enum : int {
  audioMasterIOChanged = 13,
  audioMasterUpdateDisplay = 42,
  effGetTailSize = 52,
};

struct VstSpeakerArrangement {
  int type;
  int numChannels;
  VstSpeakerProperties speakers[8];
};
