#pragma once
// ProcJetdyneq: the dynamic equaliser processor "jetdyneq": per sample it
// crossfades from the plain signal to an equalised version of it (both
// routed to it on channels of the module's table) by an amount that a
// compressor-style detector derives from the internal and/or external
// sidechain. One dynamics engine inside an oversampler.
//
// Channel roles (at the oversampled rate):
//   one channel:  plain 0, equalised 1, sidechain 2 (with a sidechain, else 1);
//                 output 0, channel 1 silenced after the block;
//   two channels: plain 0/1, equalised 2/3, sidechain 2/3; output 0/1;
//   swapped:      plain 2/3, equalised 0/1, sidechain 2/3; output 0/1.
// The internal sidechain is always channels 0 (and 1).
//
// Constants (CONSTn): 1 frames (below 1 counts as 1), 2 oversampling factor,
// 5 listen-through (listen mode 100 passes channel 3 through), 6 two-channel
// mode, 8 look-ahead samples at the host rate (0 in sub-block mode),
// 9 outputs on, 10 meter constant, 11 the oversampler's first stage setting
// and the sub-block length, 12-13 further stage settings, 15 second stage
// flag (not in sub-block mode), 16 first stage flag, 17 swapped pairs,
// 21 meter inversion, 24 RMS, 25 time scaling, 26 hold on, 27 hold length s.
// Keys ("CONTENT"): ATTACK, RELEASE, THRESHOLD, RATIO, SENSITIVITY,
// INTSIDECHAIN, EXTSIDECHAIN, LOOKAHEAD, LISTENING, HOLDATTACK,
// HOLDATTACKFACTOR, HOLDRELEASE, HOLDRELEASEFACTOR, ENVELOPEWEIGHT.
// Parameters: 0 attack, 1 release, 2 threshold, 3 ratio, 4 sensitivity,
// 5/6 internal/external sidechain gain, 7 look-ahead, 8 listen, 9 internal
// sidechain on (above 0.5), 18-21 hold.
//
// State block use: priv0 the oversampler, priv1 the engine (owned pointer);
// processor-owned bytes 0 outputs on, 1 channel mode (1 or 2), 2
// listen-through active.
#include <cstdint>

#include "engine/blocks/CoreDynx.h"
#include "engine/processors/CoreMstb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"

class ProcJetdyneq {
 public:
  // def: the definition of "jetdyneq" (registry entry 13); an empty handle
  // for any other name.
  static CoreHndl<CoreMdef> def(const char* name);

  static std::int32_t init(void* state);
  static void update(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  // prepare: the init of both dynamic equalisers; `raw` selects the
  // band-filtered loop, reads the band filters, band order, gain curves and
  // curve trees. Returns the latency, or -1 when the preparation fails.
  static std::int32_t prepare(void* state, bool raw);

  // Callbacks shared with the raw dynamic equaliser: release frees the
  // oversampler and the engine; outputs publishes the reduction amount
  // (through the meter exponent) and the detector peak; process passes the
  // listen-through channel, runs the oversampler and silences channel 1 in
  // one-channel mode.
  static void release(void* state, const CoreMdef* def);
  static bool outputs(void* state, const CoreMdef* def);
  static void process(void* state, void* channels, std::int32_t frames, const CoreMdef* def);

  // meterOut: the first output value for a reduction amount a and meter
  // exponent b (a itself when b is 0).
  static double meterOut(double a, double b);
  // engine: the engine in priv1, or null.
  static CoreDynx* engine(const CoreMstb& s) { return static_cast<CoreDynx*>(s.priv1); }
};
