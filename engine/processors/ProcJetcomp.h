#pragma once
// ProcJetcomp: the compressor processor "jetcomp": an oversampled
// feed-forward compressor with sidechain high-pass, weighted envelope
// detectors, a hard-knee gain computer, look-ahead gain ramp, makeup, mix and
// listen modes. One dynamics engine per channel (dual mono) or one for both
// (linked), run by the oversampler at the oversampled rate.
//
// Constants (CONSTn, integer uses truncate): 1 frames per call (below 1
// counts as 1), 2 oversampling factor, 3 sidechain filter order, 4 sidechain
// mixes two channels, 5 linked, 8 look-ahead samples at the host rate (0 in
// sub-block mode), 9 outputs on, 11-13 the oversampler's stage settings,
// 15 second stage flag (not in sub-block mode), 16 first stage flag,
// 21 meter inversion, 24 RMS detection, 25 time scaling, 26 hold on,
// 27 hold length (seconds).
// Keys of the parameter document's "CONTENT" section: ATTACK, RELEASE,
// THRESHOLD, RATIO, MAKEUP, MIX, HPF, LOOKAHEAD, LISTENING, OUTPUT,
// HOLDATTACK, HOLDATTACKFACTOR, HOLDRELEASE, HOLDRELEASEFACTOR and the
// weight lists ATTACKWEIGHT, RELEASEWEIGHT, ENVELOPEWEIGHT (one detector per
// envelope weight).
// Parameters: 0 attack, 1 release, 2 threshold, 3 ratio, 4 mix, 5 high-pass,
// 6 makeup, 7 look-ahead, 8 sidechain balance (-1..1, unmapped), 9 listen,
// 18-21 hold attack, its factor, hold release, its factor.
//
// State block use: priv0 the oversampler, priv1 the engine list (two
// engine handles), processor-owned byte 0 outputs on.
#include <cstdint>

#include "engine/blocks/CoreDynx.h"
#include "engine/documents/CoreXset.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/OvsmSetup.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"
#include "engine/runtime/CoreVect.h"

class ProcJetcomp {
 public:
  using Engines = CoreVect<CoreHndl<CoreDynx>>;

  // def: the definition of "jetcomp" (registry entry 12); an empty handle
  // for any other name.
  static CoreHndl<CoreMdef> def(const char* name);

  static std::int32_t init(void* state);
  static void update(void* state, const CoreMdef* def, double amount, std::int32_t changed);

  // Callbacks shared with the later compressors: release frees the
  // oversampler in priv0 and the engine list in priv1; outputs publishes the
  // two engines' minimum gains (1 - gain with meter inversion) and restarts
  // them; process runs the oversampler in priv0 on the channel table.
  static void release(void* state, const CoreMdef* def);
  static bool outputs(void* state, const CoreMdef* def);
  static void process(void* state, void* channels, std::int32_t frames, const CoreMdef* def);

  // settings: the settings view on the "CONTENT" section of document `doc`
  // (0: the parameter document). Throws CoreAnsx when the document cannot be
  // read.
  static CoreXset settings(const CoreMstb& s, uint32_t doc = 0);
  // Weights: the attack, release and envelope weight lists a compressor's
  // configuration points at.
  struct Weights {
    CoreVect<double> attack, release, envelope;
  };
  // compKeys: the settings both compressors read alike: the rate, the three
  // weight lists (into w, which must outlive c's use) and the threshold,
  // ratio, times, makeup, mix, filter, look-ahead, listening and hold texts.
  static void compKeys(const CoreXset& v, double rate, Weights& w, CoreDynx::Comp& c);
  // oversampler: completes `o` (caller gives inputs, callback, outputs and
  // minimum) from the state block: rate, block length (frames, or a longer
  // work length the caller set before), the factor CONST2, the
  // stage settings CONST11-13, the first stage flag CONST16 and the second
  // CONST15 (not in sub-block mode), the state block as context, wave
  // `kernel` (the first unless given) as kernel; stores the oversampler in
  // priv0. Null when refused; *latency at the host rate, 0 at factor 1.
  static CoreOvsm* oversampler(CoreMstb& s, OvsmSetup o, int32_t* latency, uint32_t kernel = 0);
  // engines: the engine list in priv1, or null.
  static Engines* engines(const CoreMstb& s) { return static_cast<Engines*>(s.priv1); }
};
