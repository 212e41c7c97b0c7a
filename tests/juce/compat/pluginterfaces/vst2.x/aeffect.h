#pragma once
// The VST 2.4 interface for the third-party host, over fst-dev's header.
// fst declares the speaker arrangement with an open array of speakers; the
// host allocates the arrangement by its size and writes up to eight speakers
// into it, so the arrangement here holds eight.
#define VstSpeakerArrangement VstSpeakerArrangementOpen
#include <pluginterfaces/fst/aeffect.h>
#undef VstSpeakerArrangement

struct VstSpeakerArrangement {
  int type;
  int numChannels;
  VstSpeakerProperties speakers[8];
};
