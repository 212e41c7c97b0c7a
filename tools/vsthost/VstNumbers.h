#pragma once
// VstNumbers: the VST 2.4 ABI numbers the host needs that fst-dev's header
// leaves as placeholders (opcodes it marks unknown, time-info flags, process
// levels). Values are the binary interface's own; the names are ours, so they
// never clash with the header's placeholder enumerators.
#include <cstdint>

namespace vstnum {

// Host callback opcodes.
inline constexpr int32_t kHostIdle = 3;
inline constexpr int32_t kHostIOChanged = 13;
inline constexpr int32_t kHostGetInputLatency = 18;
inline constexpr int32_t kHostGetOutputLatency = 19;
inline constexpr int32_t kHostGetAutomationState = 24;
inline constexpr int32_t kHostGetLanguage = 38;
inline constexpr int32_t kHostGetDirectory = 41;
inline constexpr int32_t kHostUpdateDisplay = 42;

// Effect dispatcher opcodes.
inline constexpr int32_t kEffSetBypass = 44;
inline constexpr int32_t kEffGetTailSize = 52;
inline constexpr int32_t kEffBeginSetProgram = 67;
inline constexpr int32_t kEffEndSetProgram = 68;

// Time-info flags.
inline constexpr int32_t kTimeTransportChanged = 1;
inline constexpr int32_t kTimeTransportPlaying = 1 << 1;
inline constexpr int32_t kTimeNanosValid = 1 << 8;
inline constexpr int32_t kTimePpqPosValid = 1 << 9;
inline constexpr int32_t kTimeTempoValid = 1 << 10;
inline constexpr int32_t kTimeBarsValid = 1 << 11;
inline constexpr int32_t kTimeSigValid = 1 << 13;

// Process levels (audioMasterGetCurrentProcessLevel).
inline constexpr int32_t kLevelUnknown = 0;
inline constexpr int32_t kLevelUser = 1;
inline constexpr int32_t kLevelRealtime = 2;
inline constexpr int32_t kLevelOffline = 4;

// Language answered to audioMasterGetLanguage: English.
inline constexpr int32_t kLanguageEnglish = 1;

}  // namespace vstnum
