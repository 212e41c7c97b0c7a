#pragma once
// PrcsCodes: the numbered setting codes of an engine instance, one namespace
// per typed switch. A code means nothing without its switch: double code 14
// and bool code 14 are unrelated settings.
#include <cstdint>

namespace prcscode {

// ---- Double settings (getbd / setbd)
namespace dbl {
// First group: answered only once the instance is booted.
inline constexpr int32_t kGainPadIn = 0;
inline constexpr int32_t kGainPadOut = 1;
inline constexpr int32_t kGainInNorm = 3;
inline constexpr int32_t kGainOutNorm = 4;
inline constexpr int32_t kVectorBytes = 5;
inline constexpr int32_t kFeedback = 8;
inline constexpr int32_t kDryGain = 12;
inline constexpr int32_t kSelectedElement = 14;
inline constexpr int32_t kLookahead = 19;
inline constexpr int32_t kTempo = 34;
inline constexpr int32_t kDspBufferTime = 36;
inline constexpr int32_t kCtlNorm = 155;
inline constexpr int32_t kCtlNormFirst = 156;
inline constexpr int32_t kCtlNormPublish = 193;
inline constexpr int32_t kCtlDisplay = 575;
inline constexpr int32_t kCtlNormFirst2 = 579;
// Second group: answered in any state.
inline constexpr int32_t kLfoQuantize = 92;
inline constexpr int32_t kLfoPhase = 93;
inline constexpr int32_t kLfoRateLo = 94;
inline constexpr int32_t kLfoRateHi = 95;
inline constexpr int32_t kLfoRateMin = 96;
inline constexpr int32_t kLfoRateMax = 97;
inline constexpr int32_t kLfoSetMin = 98;
inline constexpr int32_t kLfoSetMax = 99;
inline constexpr int32_t kFunConstA = 106;
inline constexpr int32_t kFunConstB = 107;
inline constexpr int32_t kDnmRange = 131;
inline constexpr int32_t kDnmGainPad = 132;
inline constexpr int32_t kCtlValue = 188;
inline constexpr int32_t kCtlValueFirst = 189;
inline constexpr int32_t kCtlRawEnable = 190;
inline constexpr int32_t kCtlRawEnableFirst = 191;
inline constexpr int32_t kMeter = 219;
inline constexpr int32_t kCtlShared = 235;
inline constexpr int32_t kLedSpeed = 275;
inline constexpr int32_t kMeter2 = 348;
inline constexpr int32_t kSourceValue = 357;
inline constexpr int32_t kUptime = 412;
inline constexpr int32_t kResize = 557;
inline constexpr int32_t kCtlNormSub = 571;
inline constexpr int32_t kPrmConstA = 208;
inline constexpr int32_t kPrmConstB = 209;
inline constexpr int32_t kEvf113 = 113;
inline constexpr int32_t kEvf120 = 120;
inline constexpr int32_t kEvfAttackMin = 122;
inline constexpr int32_t kEvfAttackMax = 123;
inline constexpr int32_t kEvfReleaseMin = 124;
inline constexpr int32_t kEvfReleaseMax = 125;
inline constexpr int32_t kEnvLevel = 134;
inline constexpr int32_t kEnvLevelFactor = 135;
inline constexpr int32_t kEnvTimeFactor = 136;
inline constexpr int32_t kPrmBar = 200;
inline constexpr int32_t kEvf259 = 259;
inline constexpr int32_t kScopeNext = 602;
inline constexpr int32_t kXyNext = 605;
// Element records (index = element, sub = slow 0 or fast 1).
inline constexpr int32_t kElemFade = 150;       // fast fade-out length
inline constexpr int32_t kElemFadeRoom = 151;   // fast length less the head
inline constexpr int32_t kElemLeast = 159;      // head + fade-out
inline constexpr int32_t kElemMost = 160;       // length under the program limit
inline constexpr int32_t kElemLength = 161;     // kernel length
// PRM fields and bar fill.
inline constexpr int32_t kPrmSwitch = 199;
inline constexpr int32_t kPrmLow = 214;
inline constexpr int32_t kPrmHigh = 215;
inline constexpr int32_t kPrmBarLow = 216;
inline constexpr int32_t kPrmBarHigh = 217;
// Levels in dB (first group), control slope toggle and slot 0 write.
inline constexpr int32_t kLevel = 263;
inline constexpr int32_t kCtlSlope = 568;
inline constexpr int32_t kCtlFirstNorm = 292;
}  // namespace dbl

// ---- Bool settings (getbb / setbb)
namespace bln {
// Configuration flags.
inline constexpr int32_t kScanBoot = 20;
inline constexpr int32_t kFastBoot = 21;
inline constexpr int32_t kFastBootShown = 22;
inline constexpr int32_t kNoDrop = 35;
inline constexpr int32_t kAutoThread = 37;
inline constexpr int32_t kMode = 41;
inline constexpr int32_t kNoBypass = 273;
inline constexpr int32_t kGhost = 280;
inline constexpr int32_t kMixRate = 284;
inline constexpr int32_t kTrueDummy = 334;
// Program flags.
inline constexpr int32_t kForceOt2 = 23;
inline constexpr int32_t kInvisibleThread = 24;
inline constexpr int32_t kForceHybrid = 27;
inline constexpr int32_t kForceMono = 33;
inline constexpr int32_t kNoEdit = 525;
// Instance flags and cells.
inline constexpr int32_t kProgramRate = 11;
inline constexpr int32_t kThreads = 26;
inline constexpr int32_t kBooting = 46;
inline constexpr int32_t kBypassProcessing = 53;
inline constexpr int32_t kMidiActivity = 59;
inline constexpr int32_t kControlsRefreshed = 60;
inline constexpr int32_t kRefreshRequested = 63;
inline constexpr int32_t kMeterRefresh = 81;
inline constexpr int32_t kCtlAltSlot = 154;
inline constexpr int32_t kMidiLearn = 181;
inline constexpr int32_t kCtlEnabled = 192;
inline constexpr int32_t kBypass = 258;
inline constexpr int32_t kBooting2 = 342;
inline constexpr int32_t kMeterRefresh2 = 349;
inline constexpr int32_t kFlag374 = 374;
inline constexpr int32_t kFalse = 398;
inline constexpr int32_t kFlag540Taken = 542;
inline constexpr int32_t kFlag560 = 560;
inline constexpr int32_t kWorkerMode = 25;
inline constexpr int32_t kFlag31 = 31;
inline constexpr int32_t kElementFlag = 42;
inline constexpr int32_t kNameChanged = 58;
inline constexpr int32_t kFunConstA = 108;
inline constexpr int32_t kFunConstB = 109;
inline constexpr int32_t kBootFlag1 = 146;
inline constexpr int32_t kBootFlag2 = 147;
inline constexpr int32_t kLastBoot = 148;
inline constexpr int32_t kBootStage = 144;   // set: one boot stage, or all with true
inline constexpr int32_t kReboot = 530;      // get: completes a pending boot
inline constexpr int32_t kPrmConstA = 206;
inline constexpr int32_t kPrmConstB = 207;
inline constexpr int32_t kTouchCopy = 218;
inline constexpr int32_t kFlag255 = 255;
inline constexpr int32_t kAux = 263;
inline constexpr int32_t kOutputMute = 264;
inline constexpr int32_t kMuteOnFailedLoad = 298;
inline constexpr int32_t kFlag304 = 304;
inline constexpr int32_t kFlag307 = 307;
inline constexpr int32_t kFlag309 = 309;
inline constexpr int32_t kSlave = 312;
inline constexpr int32_t kKeepHostRate = 326;
inline constexpr int32_t kStereoInput = 335;
inline constexpr int32_t kFlag372 = 372;
inline constexpr int32_t kFlag399 = 399;
inline constexpr int32_t kRoutingLoaded = 440;
inline constexpr int32_t kFlag499 = 499;
inline constexpr int32_t kFlag540 = 540;
inline constexpr int32_t kParamEvents = 338;   // host parameter changes reach the editor as events
inline constexpr int32_t kEventRound = 438;    // parameter events round their step
inline constexpr int32_t kReopenLoad = 527;    // passed to the pending slot loads
inline constexpr int32_t kRequestGate = 539;   // the refresh serves request 540
inline constexpr int32_t kReapplySetups = 496; // stored set-up selections are applied again
inline constexpr int32_t kFlag557 = 557;      // the skin is drawn scaled (zoom double 557, suffix text 556)
inline constexpr int32_t kDisableLedSpeed = 370;  // meters fall at once
inline constexpr int32_t kManualPriority = 518;   // the editor stacks its views in one walk
inline constexpr int32_t kDisableBitmapPriority = 520;  // the editor keeps indicator groups where they are
inline constexpr int32_t kDisableButtonPriority = 521;  // the editor keeps button pairs where they are
inline constexpr int32_t kFlag599 = 599;
inline constexpr int32_t kFourChannelInput = 254;
inline constexpr int32_t kElementSwitch = 165;
inline constexpr int32_t kCtlSlot1 = 187;
inline constexpr int32_t kKeyIndexBuilt = 290;
inline constexpr int32_t kDynamicRateConversion = 524;
inline constexpr int32_t kChunkFirstLazyForcedRate = 516;
inline constexpr int32_t kPlayerUsable = 157;
inline constexpr int32_t kUnitState = 162;
inline constexpr int32_t kRateRequest = 337;
inline constexpr int32_t kLoaded407 = 407;
inline constexpr int32_t kLoaded410 = 410;
inline constexpr int32_t kRateSnapshot = 531;
inline constexpr int32_t kPresetMember = 289;
inline constexpr int32_t kEnciphered = 2;
inline constexpr int32_t kElementView = 14;
inline constexpr int32_t kPrmShown = 196;
inline constexpr int32_t kAction = 226;
inline constexpr int32_t kProgramLeaf = 248;
inline constexpr int32_t kPresetLeaf = 325;
inline constexpr int32_t kAddon = 495;
inline constexpr int32_t kAddonUnmarked = 526;
// The last program load failed and fell back to program 0.
inline constexpr int32_t kLoadFellBack = 700;
// An editor shows the meters: the master followers that feed them run even
// where the heuristic optimisation would switch them off.
inline constexpr int32_t kMetersShown = 701;
inline constexpr int32_t kMenuFromDoc = 266;   // the popup menus come from a menu document
inline constexpr int32_t kThirdPage = 373;     // the program page hands over to the third page set
}  // namespace bln

// ---- 32-bit settings (getbl / setbl)
namespace i32 {
// First group: answered only once the instance is booted.
inline constexpr int32_t kProgLookahead = 7;
inline constexpr int32_t kEffectiveRate = 10;
inline constexpr int32_t kRateConversion = 30;
// Second group.
inline constexpr int32_t kDelayCompensation = 49;
inline constexpr int32_t kProgramRate = 52;
inline constexpr int32_t kGuiRate = 65;
inline constexpr int32_t kForceOffset = 70;
inline constexpr int32_t kDspBuffer = 71;
inline constexpr int32_t kTouchedControl = 83;
inline constexpr int32_t kTimeFreq = 158;
inline constexpr int32_t kBuffer236 = 236;
inline constexpr int32_t kGuiFeedbackRate = 328;
inline constexpr int32_t kGuiFeedbackQuantized = 329;
inline constexpr int32_t kClockAdvance = 281;
inline constexpr int32_t kValue431 = 431;
inline constexpr int32_t kValue432 = 432;
inline constexpr int32_t kTrueBypassFade = 567;
inline constexpr int32_t kTrueBypassGrace = 594;
inline constexpr int32_t kClockRate = 608;
inline constexpr int32_t kEvf114 = 114;
inline constexpr int32_t kEvf115 = 115;
inline constexpr int32_t kEvf117 = 117;
inline constexpr int32_t kEvf118 = 118;
inline constexpr int32_t kEnvTime = 137;
inline constexpr int32_t kExtDelay = 569;
inline constexpr int32_t kVectorTotal = 6;      // first group: the vector loaders' total
inline constexpr int32_t kVectorFileRate = 28;  // first group: the vector loaders' two values
inline constexpr int32_t kVectorRate = 29;
inline constexpr int32_t kLongestLimit = 61;    // largest fast-rate limit of the elements in use
inline constexpr int32_t kElementLimit = 149;   // slow-rate limit of an element (index)
}  // namespace i32

// ---- 16-bit settings (getbh / setbh)
namespace i16 {
inline constexpr int32_t kFastBoot = 21;
inline constexpr int32_t kFontColour = 32;
inline constexpr int32_t kKnobControl = 268;   // knob mode of the editor's knobs (0: the host's)
inline constexpr int32_t kLoaderPriority = 38;
inline constexpr int32_t kHdimMax = 43;
inline constexpr int32_t kExportQuality = 45;
inline constexpr int32_t kMeterType = 48;
inline constexpr int32_t kOtimed = 50;
inline constexpr int32_t kOfreqd = 51;
inline constexpr int32_t kHdim = 54;
inline constexpr int32_t kSelectedElement = 74;
inline constexpr int32_t kElementsInUse = 75;
inline constexpr int32_t kDnmExpand = 129;
inline constexpr int32_t kDnmCurve = 130;
inline constexpr int32_t kCtlMode = 194;
inline constexpr int32_t kLogLines = 221;
inline constexpr int32_t kMidiAssign = 179;
inline constexpr int32_t kMidiSelect = 180;
inline constexpr int32_t kValue278 = 278;
inline constexpr int32_t kOne = 306;
inline constexpr int32_t kTrueDummyType = 334;
inline constexpr int32_t kArmed = 498;
inline constexpr int32_t kTrigger = 532;
inline constexpr int32_t kRequest563 = 563;
inline constexpr int32_t kTrueBypass = 566;
inline constexpr int32_t kProgramHdim = 55;
inline constexpr int32_t kRoutingNumber = 441;
inline constexpr int32_t kParallelVarsBatch = 336;
inline constexpr int32_t kEvf112 = 112;
inline constexpr int32_t kEnvSlope = 138;
inline constexpr int32_t kCell314 = 314;
inline constexpr int32_t kLed = 220;
inline constexpr int32_t kAuxCount = 274;       // values of double 263 past the first four
inline constexpr int32_t kSetup271 = 271;
inline constexpr int32_t kSetup272 = 272;
inline constexpr int32_t kSkinCount = 303;
inline constexpr int32_t kCtlTable3 = 600;      // third table value of a control (index)
inline constexpr int32_t kMenuWidth = 251;     // width of the popup-menu slot being shown
}  // namespace i16

// ---- Int settings (getbi / setbi)
namespace int_ {
constexpr int32_t kRate = 44;            // sample rate; set: the host's rate (reloads at it)
constexpr int32_t kGuiUpdate = 66;       // set: GUI update request
constexpr int32_t kSlot = 67;            // current (or requested) program slot
constexpr int32_t kWorkBuffer = 69;      // WORKBUFFER
constexpr int32_t kWheelStep = 82;       // set: steps the touched control by value x value x its step
constexpr int32_t kHostBlock = 84;       // host block size
constexpr int32_t kPoolAlloc = 85;       // bytes allocated from the instance's pool
constexpr int32_t kPoolPeak = 86;        // peak bytes allocated
constexpr int32_t kBootStep = 145;       // boot step counter
constexpr int32_t kMeasure = 166;        // scaled measurement 0 or 1 (index)
constexpr int32_t kStep = 178;           // set: control step := 1 / value (index)
constexpr int32_t kMidiStatus = 182;     // selected MIDI learn slot: status,
constexpr int32_t kMidiCtrl = 183;       // controller number,
constexpr int32_t kMidiChan = 184;       // channel,
constexpr int32_t kMidiValue = 185;      // value
constexpr int32_t kMidiEvent = 186;      // set: MIDI event in (index offset, sub channel)
constexpr int32_t kValue239 = 239;
constexpr int32_t kShrpAlloc = 257;      // bytes allocated from the shared resource pool
constexpr int32_t kKeyItem = 287;        // set: memory-preset key index item (index weight, sub level)
constexpr int32_t kHostBuffer = 294;     // HOSTBUFFER
constexpr int32_t kBaseBlock = 295;      // base block size
constexpr int32_t kValue297 = 297;
constexpr int32_t kGuiRefresh = 299;     // slot when the program forces a GUI refresh
constexpr int32_t kValue313 = 313;
constexpr int32_t kPresets = 316;        // memory preset count
constexpr int32_t kDefaultMod = 331;
constexpr int32_t kZoomMod = 332;
constexpr int32_t kBootState = 383;      // -2 while boot is pending
constexpr int32_t kRacks = 384;
constexpr int32_t kPid = 391;
constexpr int32_t kFirstChannel = 400;
constexpr int32_t kLastChannel = 401;
constexpr int32_t kAqPeriod = 424;
constexpr int32_t kAqTime = 425;
constexpr int32_t kDlThreshold = 428;
constexpr int32_t kDlWindow = 429;
constexpr int32_t kValue480 = 480;
constexpr int32_t kChunkType = 478;
constexpr int32_t kDiscPeriod = 485;
constexpr int32_t kDiscReplication = 486;
constexpr int32_t kPresetsMenu = 506;
constexpr int32_t kRateConvType = 529;
constexpr int32_t kBpmFactor = 576;
constexpr int32_t kTrueBypassWw = 581;
constexpr int32_t kSliderMode = 586;
constexpr int32_t kValue589 = 589;
constexpr int32_t kRefreshNumeric = 596;
constexpr int32_t kEvfCounter = 606;     // EVF sample counter (index)
constexpr int32_t kEvfFeed = 607;        // set: EVF fed up to a sample count (index)
constexpr int32_t kSync = 608;           // set: sync cell
constexpr int32_t kEvfCounter2 = 609;    // EVF second counter (index)
constexpr int32_t kEvfCounter3 = 610;    // EVF third counter (index)
constexpr int32_t kEvfPad = 611;         // set: EVF fed exactly a sample count (index)
constexpr int32_t kEngineRate = 78;      // set: engine rate report
constexpr int32_t kNextSlot = 168;       // next used program slot from index in direction sub
constexpr int32_t kSelect = 88;          // set: program selection, forced
constexpr int32_t kEvf260 = 260;         // EVF 32-bit value of code 260 (index)
constexpr int32_t kScopeDrain = 601;     // drains an EVF scope ring (index)
constexpr int32_t kXyFirst = 603;        // first filled slot of an XY-scope buffer (index)
constexpr int32_t kXyTake = 604;         // takes the selected XY-scope slot (index)
constexpr int32_t kNextFiltered = 169;   // next used slot with the category filter (index slot, sub direction)
constexpr int32_t kCategories = 172;     // category count at the filter level
constexpr int32_t kCategoriesTop = 173;  // category count at level 0, no filter
constexpr int32_t kCategoryStep = 174;   // moves the filter level by index, answers the count
constexpr int32_t kLibInt = 245;         // set: program library's integer table entry (index)
constexpr int32_t kTreeCount = 246;      // children of the program library's selected tree node
constexpr int32_t kPresetInt = 321;      // set: memory-preset library's integer table entry (index)
constexpr int32_t kPresetTreeCount = 322;  // children of the memory-preset library's selected tree node
constexpr int32_t kDataFolders = 343;    // alternative data folder count
constexpr int32_t kPresetByName = 507;   // memory preset named like the instance's preset name
constexpr int32_t kProgValue566 = 566;   // the loaded program's value of code 566
constexpr int32_t kCtlTable1 = 587;      // first table value of a control (index)
constexpr int32_t kCtlTable2 = 588;      // second table value of a control (index)
}  // namespace int_

// Text codes.
namespace txt {
inline constexpr int32_t kMagic = 77;         // the configuration's MAGIC text (the effect's id)
inline constexpr int32_t kBootText = 145;     // result line of the last boot stage
inline constexpr int32_t kProgramName = 167;  // name of the library's program at an index
inline constexpr int32_t kCategoryText = 170;  // category text at an index of the filter level
inline constexpr int32_t kCategoryFilter = 171;  // set: category filter text of a depth (index)
inline constexpr int32_t kLibraryStatus = 176;   // first part of the list pages' status line (index 0)
inline constexpr int32_t kCtlLabel = 229;     // label of a control (its bound PRM's, when bound)
inline constexpr int32_t kCtlDisplay = 230;   // display text of a control's value (index)
inline constexpr int32_t kCtlUnit = 231;      // unit of a control (its bound PRM's, when bound)
inline constexpr int32_t kPresetName = 317;   // name of the memory preset at an index
inline constexpr int32_t kPresetChunk = 318;  // state chunk of the memory preset at an index
inline constexpr int32_t kCaptureDir = 423;   // the capture folder (DLAQSUBPATH under the configuration folder)
inline constexpr int32_t kCtlNumber = 585;    // a control's display text without its PRM's units (index)
inline constexpr int32_t kMixPreset = 427;    // set: selects a named set-up of the analysis; get: its text ("" for none)
inline constexpr int32_t kAddonFile = 495;    // set: a set-up's composed original file name ("0": none)
inline constexpr int32_t kSlotChoice = 496;   // the selection text of popup slot n at {n, -1}
inline constexpr int32_t kPresetText = 507;   // set: a preset menu text (its program number follows in int 507)
inline constexpr int32_t kMemoryText = 5;     // memory figures of the engine
inline constexpr int32_t kProgName = 56;      // the loaded program's name
inline constexpr int32_t kProgDesc = 64;      // the loaded program's description
inline constexpr int32_t kPrmKey = 197;       // parameter entry: key (a control number 1 to 8, or empty)
inline constexpr int32_t kPrmName = 198;      // parameter entry: name
inline constexpr int32_t kPrmPrefix = 201;    // parameter entry: value prefix
inline constexpr int32_t kPrmSuffix = 202;    // parameter entry: value suffix
inline constexpr int32_t kPrmUnit = 203;      // parameter entry: unit
inline constexpr int32_t kMenuTitle = 250;    // title of the popup-menu slot being shown
inline constexpr int32_t kSkinContainer = 291;  // container file of the skin's bitmaps
inline constexpr int32_t kResizeSuffix = 556;   // bitmap file-name suffix of a scaled skin
inline constexpr int32_t kScaledSkin = 597;     // container file of the scaled skin
}  // namespace txt

}  // namespace prcscode
