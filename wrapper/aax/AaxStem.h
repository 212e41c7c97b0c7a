#pragma once
// AaxStem: the AAX host's stem formats (channel layouts of a component's
// main input and output): a format index in the upper 16 bits and the
// channel count in the lower ones; "none" marks a side without buses.
#include <array>
#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

enum class AaxStem : uint32_t {
  mono = 0x00000001,
  stereo = 0x00010002,
  lcr = 0x00020003,
  lcrs = 0x00030004,
  quad = 0x00040004,
  s5_0 = 0x00050005,
  s5_1 = 0x00060006,
  s6_0 = 0x00070006,
  s6_1 = 0x00080007,
  s7_0sdds = 0x00090007,
  s7_1sdds = 0x000A0008,
  s7_0dts = 0x000B0007,
  s7_1dts = 0x000C0008,
  s7_0_2 = 0x000D0009,
  s7_1_2 = 0x000E000A,
  ambi1 = 0x000F0004,  // first-order ambisonics
  ambi2 = 0x00100009,  // second-order
  ambi3 = 0x00110010,  // third-order
  none = 0xFF9C0000,
};

// The stem formats a component may have, in the order the host is offered
// them, and the channel set of each.
struct AaxStems {
  static constexpr std::array<AaxStem, 18> all = {
      AaxStem::mono,     AaxStem::stereo,   AaxStem::lcr,     AaxStem::lcrs,    AaxStem::quad,   AaxStem::s5_0,
      AaxStem::s5_1,     AaxStem::s6_0,     AaxStem::s6_1,    AaxStem::s7_0sdds, AaxStem::s7_1sdds, AaxStem::s7_0dts,
      AaxStem::s7_1dts,  AaxStem::s7_0_2,   AaxStem::s7_1_2,  AaxStem::ambi1,   AaxStem::ambi2,  AaxStem::ambi3};

  // index: the format index (position in `all`; -100 for none).
  static int index(AaxStem s) { return int16_t(uint32_t(s) >> 16); }
  // set: the channel set of a stem format (disabled for none).
  static juce::AudioChannelSet set(AaxStem s) {
    using S = juce::AudioChannelSet;
    switch (s) {
      case AaxStem::mono: return S::mono();
      case AaxStem::stereo: return S::stereo();
      case AaxStem::lcr: return S::createLCR();
      case AaxStem::lcrs: return S::createLCRS();
      case AaxStem::quad: return S::quadraphonic();
      case AaxStem::s5_0: return S::create5point0();
      case AaxStem::s5_1: return S::create5point1();
      case AaxStem::s6_0: return S::create6point0();
      case AaxStem::s6_1: return S::create6point1();
      case AaxStem::s7_0sdds: return S::create7point0SDDS();
      case AaxStem::s7_1sdds: return S::create7point1SDDS();
      case AaxStem::s7_0dts: return S::create7point0();
      case AaxStem::s7_1dts: return S::create7point1();
      case AaxStem::s7_0_2: return S::create7point0point2();
      case AaxStem::s7_1_2: return S::create7point1point2();
      case AaxStem::ambi1: return S::ambisonic(1);
      case AaxStem::ambi2: return S::ambisonic(2);
      case AaxStem::ambi3: return S::ambisonic(3);
      case AaxStem::none: break;
    }
    return S::disabled();
  }
  // of: the stem format of a channel set (none when it has no stem).
  static AaxStem of(const juce::AudioChannelSet& set) {
    for (AaxStem s : all)
      if (AaxStems::set(s) == set) return s;
    return AaxStem::none;
  }
};
