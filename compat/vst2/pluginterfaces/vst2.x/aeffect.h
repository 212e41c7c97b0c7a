#pragma once
// The VST 2.4 interface for JUCE's VST 2 host (the third-party host test and
// the wrapper plug-in), over fst-dev's header. fst declares the speaker
// arrangement with an open array of speakers; the host allocates the
// arrangement by its size and writes up to eight speakers into it, so the
// arrangement here holds eight.
//
// fst leaves a few VST 2.4 numbers as placeholders far outside the real
// range: without the real ones the host would never recognise the effect's
// latency changes, display updates or tail size, and would announce
// multi-channel buses with arrangement types the effect refuses. Their
// placeholder enumerators are renamed on the way in and the names given the
// VST 2.4 numbers.
#define VstSpeakerArrangement VstSpeakerArrangementOpen
#define audioMasterIOChanged tvPlaceholderIOChanged
#define audioMasterUpdateDisplay tvPlaceholderUpdateDisplay
#define effGetTailSize tvPlaceholderGetTailSize
// The arrangement types between stereo (1) and 10.2 (28), in fst's order.
#define TV_VST2_ARRANGEMENTS(X)                                                                   \
  X(StereoSurround, 2) X(StereoCenter, 3) X(StereoSide, 4) X(StereoCLfe, 5) X(30Cine, 6)          \
  X(30Music, 7) X(31Cine, 8) X(31Music, 9) X(40Cine, 10) X(40Music, 11) X(41Cine, 12)             \
  X(41Music, 13) X(50, 14) X(51, 15) X(60Cine, 16) X(60Music, 17) X(61Cine, 18) X(61Music, 19)    \
  X(70Cine, 20) X(70Music, 21) X(71Cine, 22) X(71Music, 23) X(80Cine, 24) X(80Music, 25)          \
  X(81Cine, 26) X(81Music, 27)
#define kSpeakerArrStereoSurround tvPlaceholderArrStereoSurround
#define kSpeakerArrStereoCenter tvPlaceholderArrStereoCenter
#define kSpeakerArrStereoSide tvPlaceholderArrStereoSide
#define kSpeakerArrStereoCLfe tvPlaceholderArrStereoCLfe
#define kSpeakerArr30Cine tvPlaceholderArr30Cine
#define kSpeakerArr30Music tvPlaceholderArr30Music
#define kSpeakerArr31Cine tvPlaceholderArr31Cine
#define kSpeakerArr31Music tvPlaceholderArr31Music
#define kSpeakerArr40Cine tvPlaceholderArr40Cine
#define kSpeakerArr40Music tvPlaceholderArr40Music
#define kSpeakerArr41Cine tvPlaceholderArr41Cine
#define kSpeakerArr41Music tvPlaceholderArr41Music
#define kSpeakerArr50 tvPlaceholderArr50
#define kSpeakerArr51 tvPlaceholderArr51
#define kSpeakerArr60Cine tvPlaceholderArr60Cine
#define kSpeakerArr60Music tvPlaceholderArr60Music
#define kSpeakerArr61Cine tvPlaceholderArr61Cine
#define kSpeakerArr61Music tvPlaceholderArr61Music
#define kSpeakerArr70Cine tvPlaceholderArr70Cine
#define kSpeakerArr70Music tvPlaceholderArr70Music
#define kSpeakerArr71Cine tvPlaceholderArr71Cine
#define kSpeakerArr71Music tvPlaceholderArr71Music
#define kSpeakerArr80Cine tvPlaceholderArr80Cine
#define kSpeakerArr80Music tvPlaceholderArr80Music
#define kSpeakerArr81Cine tvPlaceholderArr81Cine
#define kSpeakerArr81Music tvPlaceholderArr81Music
#include <pluginterfaces/fst/aeffect.h>
#undef VstSpeakerArrangement
#undef audioMasterIOChanged
#undef audioMasterUpdateDisplay
#undef effGetTailSize
#undef kSpeakerArrStereoSurround
#undef kSpeakerArrStereoCenter
#undef kSpeakerArrStereoSide
#undef kSpeakerArrStereoCLfe
#undef kSpeakerArr30Cine
#undef kSpeakerArr30Music
#undef kSpeakerArr31Cine
#undef kSpeakerArr31Music
#undef kSpeakerArr40Cine
#undef kSpeakerArr40Music
#undef kSpeakerArr41Cine
#undef kSpeakerArr41Music
#undef kSpeakerArr50
#undef kSpeakerArr51
#undef kSpeakerArr60Cine
#undef kSpeakerArr60Music
#undef kSpeakerArr61Cine
#undef kSpeakerArr61Music
#undef kSpeakerArr70Cine
#undef kSpeakerArr70Music
#undef kSpeakerArr71Cine
#undef kSpeakerArr71Music
#undef kSpeakerArr80Cine
#undef kSpeakerArr80Music
#undef kSpeakerArr81Cine
#undef kSpeakerArr81Music

enum : int {
  audioMasterIOChanged = 13,
  audioMasterUpdateDisplay = 42,
  effGetTailSize = 52,
};

#define TV_VST2_ARRANGEMENT(name, number) kSpeakerArr##name = number,
enum : int { TV_VST2_ARRANGEMENTS(TV_VST2_ARRANGEMENT) };
#undef TV_VST2_ARRANGEMENT

struct VstSpeakerArrangement {
  int type;
  int numChannels;
  VstSpeakerProperties speakers[8];
};
