#pragma once
// VstCodes: the VST 2.4 numbers the plug-in ABI header (Debian's fst-dev)
// leaves as placeholders or does not name, and the VST 2.4 text limits. Plain
// constants with no engine includes, so that a test host can share them.
//
// Text limits count characters without the terminating zero: a text handed
// to a host buffer of kind k holds at most limit(k) characters followed by a
// zero byte (limit(k) + 1 bytes in all), the form every VST 2.4 host sizes its
// buffers for.
#include <cstdint>

namespace vst {

// Host callback opcodes (effect -> host).
enum HostOp : int32_t {
  hostAutomate = 0,
  hostVersion = 1,
  hostCurrentId = 2,
  hostIdle = 3,
  hostWantMidi = 6,
  hostGetTime = 7,
  hostProcessEvents = 8,
  hostIOChanged = 13,
  hostSizeWindow = 15,
  hostGetSampleRate = 16,
  hostGetBlockSize = 17,
  hostGetInputLatency = 18,
  hostGetOutputLatency = 19,
  hostGetCurrentProcessLevel = 23,
  hostGetAutomationState = 24,
  hostGetVendorString = 32,
  hostGetProductString = 33,
  hostGetVendorVersion = 34,
  hostVendorSpecific = 35,
  hostCanDo = 37,
  hostGetLanguage = 38,
  hostGetDirectory = 41,
  hostUpdateDisplay = 42,
  hostBeginEdit = 43,
  hostEndEdit = 44,
};

// Effect dispatcher opcodes (host -> effect).
enum EffOp : int32_t {
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditIdle = 19,
  effGetChunk = 23,
  effSetChunk = 24,
  effProcessEvents = 25,
  effCanBeAutomated = 26,
  effString2Parameter = 27,
  effGetProgramNameIndexed = 29,
  effGetInputProperties = 33,
  effGetOutputProperties = 34,
  effGetPlugCategory = 35,
  effSetSpeakerArrangement = 42,
  effSetBlockSizeAndSampleRate = 43,
  effSetBypass = 44,
  effGetEffectName = 45,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  effVendorSpecific = 50,
  effCanDo = 51,
  effGetTailSize = 52,
  effGetParameterProperties = 56,
  effGetVstVersion = 58,
  effEditKeyDown = 59,
  effEditKeyUp = 60,
  effSetEditKnobMode = 61,
  effGetMidiKeyName = 66,
  effBeginSetProgram = 67,
  effEndSetProgram = 68,
  effGetSpeakerArrangement = 69,
  effStartProcess = 71,
  effStopProcess = 72,
  effSetProcessPrecision = 77,
  effGetNumMidiInputChannels = 78,
  effGetNumMidiOutputChannels = 79,
};

// Indices of the private requests (effVendorSpecific): the re-open on a
// controller handle, the program reload, and the ones a wrapper sends.
enum VendorIndex : int32_t {
  vsAttach = 0,          // re-open as a slave on the handle in ptr
  vsAttachFlagged = 2,   // the same, the controller's thread not started
  vsReloadProgram = 3,   // restores memory preset 0's state
  vsParamDefault = 4,    // parameter default: value = index, ptr = float out (-2 = none)
  vsLatency = 5,         // latency: ptr = int out, in samples
  vsSetOptValue = 6,     // tempo override: opt = tempo, 0 = off
  vsPresetFolder = 7,    // preset folder: ptr = char[256] out
  vsStateBypassGet = 8,  // state-bypass value before a state load: ptr = int out
  vsStateBypassSet = 9,  // state-bypass value handed back after it: value = int
  vsVersionText = 10,    // version text: ptr = char[32] out
  vsEditorVisible = 11,  // wrapper shows (1) or hides (0) the engine's editor; ignored
  vsQueued = 12,         // program, state, rate or suspend/resume requests still queued or loading: ptr = int out (1, else 0)
};

// AEffect flags.
enum EffFlag : int32_t {
  flagHasEditor = 1 << 0,
  flagCanMono = 1 << 3,
  flagCanReplacing = 1 << 4,
  flagProgramChunks = 1 << 5,
  flagIsSynth = 1 << 8,
  flagNoSoundInStop = 1 << 9,
  flagCanDoubleReplacing = 1 << 12,
};

// Record and protocol numbers.
constexpr int32_t kMagic = 0x56737450;  // 'VstP'
constexpr int32_t kVersion = 2400;
constexpr int32_t kPrecision32 = 0;
constexpr int32_t kPrecision64 = 1;
constexpr int32_t kMidiType = 1;
constexpr int32_t kTempoValid = 1 << 10;  // time-info filter and flag
constexpr int32_t kArrUserDefined = -2;
constexpr int32_t kArrEmpty = -1;
constexpr int32_t kArrMono = 0;
constexpr int32_t kArrStereo = 1;
constexpr int32_t kArr31Cine = 8;  // first multi-channel arrangement (3.1)
constexpr int32_t kArr102 = 28;    // last one (10.2)
constexpr int32_t kCategoryEffect = 1;
constexpr int32_t kLevelOffline = 4;  // process level of a host's offline render

// Text kinds of host buffers and their limits (characters, zero excluded).
enum TextKind : int32_t {
  textProgName = 0,   // program names
  textParam = 1,      // parameter name, display and label
  textVendor = 2,     // vendor text
  textProduct = 3,    // product text
  textEffectName = 4, // effect name
  textLabel = 5,      // pin labels
  textShortLabel = 6, // short pin labels
  textKinds = 7,
};
constexpr int32_t kTextLimits[textKinds] = {24, 8, 64, 64, 32, 64, 8};

constexpr int32_t limit(TextKind k) noexcept { return kTextLimits[k]; }

}  // namespace vst
