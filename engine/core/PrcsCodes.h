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
inline constexpr int32_t kEvfGetValue = 113;  // EVF (index): its stored double 113 (get only)
inline constexpr int32_t kEvfSetValue = 120;  // EVF (index): its stored double 120 (set only)
inline constexpr int32_t kEvfAttackMin = 122;
inline constexpr int32_t kEvfAttackMax = 123;
inline constexpr int32_t kEvfReleaseMin = 124;
inline constexpr int32_t kEvfReleaseMax = 125;
inline constexpr int32_t kEnvLevel = 134;
inline constexpr int32_t kEnvLevelFactor = 135;
inline constexpr int32_t kEnvTimeFactor = 136;
inline constexpr int32_t kPrmBar = 200;
inline constexpr int32_t kEvfValue = 259;  // EVF (index): its stored double 259 (get and set)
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
inline constexpr int32_t kSlotLoaded = 374;  // a library slot's program was loaded (read and clear)
inline constexpr int32_t kFalse = 398;
inline constexpr int32_t kRoutingRequestTaken = 542;  // reads and clears the routing request (bool 540)
inline constexpr int32_t kTakenFlag = 560;  // read and cleared; nothing in the instance raises it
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
inline constexpr int32_t kFourChannelEngine = 255;  // the engine takes four input channels
inline constexpr int32_t kAux = 263;
inline constexpr int32_t kOutputMute = 264;
inline constexpr int32_t kMuteOnFailedLoad = 298;
inline constexpr int32_t kFromDefinition = 304;  // made from an instance definition (no skin choice)
inline constexpr int32_t kPluginProgram = 307;  // the program is a plug-in definition the engine builds from
inline constexpr int32_t kRebuildPending = 309;  // a re-instantiation from a definition is pending
inline constexpr int32_t kSlave = 312;
inline constexpr int32_t kKeepHostRate = 326;
inline constexpr int32_t kStereoInput = 335;
inline constexpr int32_t kRaiseOnly = 372;  // a true set raises it for good; no get answers it
inline constexpr int32_t kLatched = 399;  // a true set raises it for good; the engine answers the OR of its instances
inline constexpr int32_t kRoutingLoaded = 440;
inline constexpr int32_t kChunkNamesProgram = 499;  // the state chunk names the program (off: packing mode 5)
inline constexpr int32_t kRoutingRequest = 540;  // the routing steps want rebuilding (read); bool 542 takes it
inline constexpr int32_t kParamEvents = 338;   // host parameter changes reach the editor as events
inline constexpr int32_t kEventRound = 438;    // parameter events round their step
inline constexpr int32_t kReopenLoad = 527;    // passed to the pending slot loads
inline constexpr int32_t kRequestGate = 539;   // the refresh serves the routing request (540)
inline constexpr int32_t kReapplySetups = 496; // stored set-up selections are applied again
inline constexpr int32_t kSkinScaled = 557;      // the skin is drawn scaled (zoom double 557, suffix text 556)
inline constexpr int32_t kDisableLedSpeed = 370;  // meters fall at once
inline constexpr int32_t kManualPriority = 518;   // the editor stacks its views in one walk
inline constexpr int32_t kDisableBitmapPriority = 520;  // the editor keeps indicator groups where they are
inline constexpr int32_t kDisableButtonPriority = 521;  // the editor keeps button pairs where they are
inline constexpr int32_t kStoredFlag = 599;  // set and read back; nothing else uses it
inline constexpr int32_t kFourChannelInput = 254;
inline constexpr int32_t kElementSwitch = 165;
inline constexpr int32_t kCtlSlot1 = 187;
inline constexpr int32_t kKeyIndexBuilt = 290;
inline constexpr int32_t kDynamicRateConversion = 524;
inline constexpr int32_t kChunkFirstLazyForcedRate = 516;
inline constexpr int32_t kPlayerUsable = 157;
inline constexpr int32_t kUnitState = 162;
inline constexpr int32_t kRateRequest = 337;
inline constexpr int32_t kLoadDone = 407;          // a program load ran to its end, no restore running
inline constexpr int32_t kFileLoadSettled = 410;   // false while a program loaded from its file is restored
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
// Flag array (getab): the controls whose normalised value differs from their
// shared value. Flag array 154 is kCtlAltSlot per control, 289 and 290 the
// bool gets per index.
inline constexpr int32_t kCtlsChanged = 397;
inline constexpr int32_t kMenuFromDoc = 266;   // the popup menus come from a menu document
inline constexpr int32_t kThirdPage = 373;     // the program page hands over to the third page set
// Configuration flags answered in any state, each named after its key.
inline constexpr int32_t kUp = 57;
inline constexpr int32_t kLegacyStereoChannel = 256;
inline constexpr int32_t kForceInternal = 279;
inline constexpr int32_t kSyncOffset = 282;
inline constexpr int32_t kZeroLatency = 296;
inline constexpr int32_t kAutoHostBuffer = 297;
inline constexpr int32_t kLazyLoading = 330;
inline constexpr int32_t kLazyScanMenu = 346;
inline constexpr int32_t kBrowser = 347;
inline constexpr int32_t kSettings = 350;
inline constexpr int32_t kExtPresetDisable = 371;
inline constexpr int32_t kRemoteClient = 379;         // the remote link runs as a client
inline constexpr int32_t kRemoteServer = 394;
inline constexpr int32_t kRemoteBanks = 420;
inline constexpr int32_t kRemoteBackupAddress = 439;
inline constexpr int32_t kEditVdsp = 443;
inline constexpr int32_t kLazyLoadControl = 515;
inline constexpr int32_t kAltShortcut = 522;          // ENABLEALTSHORTCUT
inline constexpr int32_t kColumnMode = 534;           // instances register in group order
inline constexpr int32_t kCarbonCopy = 537;
inline constexpr int32_t kFixAllExtension = 598;
// Answered by the engine object, never sent to an instance.
inline constexpr int32_t kRebuildMap = 442;   // rebuilds the instance routing
inline constexpr int32_t kRebuildGrid = 535;  // rebuilds the processing host's grid (column mode)
// Set on the engine object: the processing host's switches, then forwarded
// to the instances, which ignore them.
inline constexpr int32_t kHostSilent = 392;
inline constexpr int32_t kHostBypass = 434;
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
inline constexpr int32_t kDspBufferChoice = 236;  // DSP buffer length chosen on the master page (DSPBUFFER until set)
inline constexpr int32_t kGuiFeedbackRate = 328;
inline constexpr int32_t kGuiFeedbackQuantized = 329;
inline constexpr int32_t kClockAdvance = 281;
inline constexpr int32_t kInAlign = 431;  // host latency to the stage's end: EVF input alignment
inline constexpr int32_t kOutAlign = 432;  // host latency before the stage: EVF output alignment
inline constexpr int32_t kTrueBypassFade = 567;
inline constexpr int32_t kTrueBypassGrace = 594;
inline constexpr int32_t kClockRate = 608;
inline constexpr int32_t kEvfWordA = 114;  // EVF (index): its stored 32-bit value 114
inline constexpr int32_t kEvfWordB = 115;  // EVF (index): its stored 32-bit value 115
inline constexpr int32_t kEvfWordC = 117;  // EVF (index): its stored 32-bit value 117
inline constexpr int32_t kEvfWordD = 118;  // EVF (index): its stored 32-bit value 118
inline constexpr int32_t kEnvTime = 137;
inline constexpr int32_t kExtDelay = 569;
inline constexpr int32_t kVectorTotal = 6;      // first group: the vector loaders' total
inline constexpr int32_t kVectorFileRate = 28;  // first group: the vector loaders' two values
inline constexpr int32_t kVectorRate = 29;
inline constexpr int32_t kLongestLimit = 61;    // largest fast-rate limit of the elements in use
inline constexpr int32_t kElementLimit = 149;   // slow-rate limit of an element (index)
// The font colour is a 16-bit setting (16-bit 32): the 32-bit switch gives it
// the zero answer.
inline constexpr int32_t kFontColour = 32;
// Answered by the engine object: the processing host's graph latency,
// aligned with the external delay, and its stored latency (a stored value
// below 1 answers the graph latency), unaligned and aligned.
inline constexpr int32_t kHostLatencyAligned = 570;
inline constexpr int32_t kHostLatencyStored = 445;
inline constexpr int32_t kHostLatencyStoredAligned = 580;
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
inline constexpr int32_t kDl = 73;  // DL: no configuration key holds it, so it answers 0
inline constexpr int32_t kSelectedElement = 74;
inline constexpr int32_t kElementsInUse = 75;
inline constexpr int32_t kDnmExpand = 129;
inline constexpr int32_t kDnmCurve = 130;
inline constexpr int32_t kCtlMode = 194;
inline constexpr int32_t kLogLines = 221;
inline constexpr int32_t kMidiAssign = 179;
inline constexpr int32_t kMidiSelect = 180;
inline constexpr int32_t kInstanceNumber = 278;  // the instance's number in its engine (1 up; -2 while it is rebuilt)
inline constexpr int32_t kOne = 306;
inline constexpr int32_t kTrueDummyType = 334;
inline constexpr int32_t kArmed = 498;
inline constexpr int32_t kTrigger = 532;
inline constexpr int32_t kMeterRequest = 563;  // set: a meter the editor shows (0 to 3 kept, others ignored)
inline constexpr int32_t kTrueBypass = 566;
inline constexpr int32_t kProgramHdim = 55;
inline constexpr int32_t kRoutingNumber = 441;
inline constexpr int32_t kParallelVarsBatch = 336;
inline constexpr int32_t kEvfShort = 112;  // EVF (index): its stored 16-bit value 112
inline constexpr int32_t kEnvSlope = 138;
inline constexpr int32_t kParamCell = 314;  // the instance's cell a host parameter's editor cell reads
inline constexpr int32_t kLed = 220;
inline constexpr int32_t kAuxCount = 274;       // values of double 263 past the first four
inline constexpr int32_t kHostInSlot = 271;  // the processing host's slot the instance reads (-1: none)
inline constexpr int32_t kHostOutSlot = 272;  // the processing host's slot the instance writes (-1: none)
inline constexpr int32_t kSkinCount = 303;
inline constexpr int32_t kCtlTable3 = 600;      // third table value of a control (index)
inline constexpr int32_t kMenuWidth = 251;     // width of the popup-menu slot being shown
// Configuration values, each named after its key.
inline constexpr int32_t kSetups = 265;
inline constexpr int32_t kExpansions = 269;
inline constexpr int32_t kRoutingChannels = 301;
inline constexpr int32_t kInputChannels = 356;
inline constexpr int32_t kCarbonChannels = 538;
inline constexpr int32_t kExpandedMixes = 595;
inline constexpr int32_t kGroupRow = 270;       // ROW: the instance's group in the processing host (-1: the last)
inline constexpr int32_t kGroupColumn = 536;    // COL: the instance's position in its group (-1: none)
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
constexpr int32_t kListCount = 239;  // entry count of the last folder listing (command 239)
constexpr int32_t kShrpAlloc = 257;      // bytes allocated from the shared resource pool
constexpr int32_t kKeyItem = 287;        // set: memory-preset key index item (index weight, sub level)
constexpr int32_t kHostBuffer = 294;     // HOSTBUFFER
constexpr int32_t kBaseBlock = 295;      // base block size
constexpr int32_t kAutoHostBlock = 297;  // the host block size used while bool 297 (AUTOHOSTBUFFER) is on
constexpr int32_t kGuiRefresh = 299;     // slot when the program forces a GUI refresh
constexpr int32_t kMergeSkins = 313;  // merge-skin file count (text 313)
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
constexpr int32_t kChunkPacking = 480;  // packing mode of the next state chunk (4 and 6 name the original file)
constexpr int32_t kChunkType = 478;
constexpr int32_t kDiscPeriod = 485;
constexpr int32_t kDiscReplication = 486;
constexpr int32_t kPresetsMenu = 506;
constexpr int32_t kRateConvType = 529;
constexpr int32_t kBpmFactor = 576;
constexpr int32_t kTrueBypassWw = 581;
constexpr int32_t kSliderMode = 586;
constexpr int32_t kArmedExtra = 589;  // the value a state save hands over beside the armed request (16-bit 498)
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
constexpr int32_t kEvfInt = 260;  // EVF (index): its stored 32-bit value 260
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
// The loaded program's monitoring mode (index: its control); set on the engine
// object, the monitoring crossfader's mode as well.
constexpr int32_t kMonitorMode = 566;
constexpr int32_t kCtlTable1 = 587;      // first table value of a control (index)
constexpr int32_t kCtlTable2 = 588;      // second table value of a control (index)
// Answered by the engine object: the monitoring crossfader's hold.
constexpr int32_t kMonitorHold = 582;     // get: raises a hold (index: the sample rate), answers its ticket
constexpr int32_t kMonitorRelease = 583;  // set: releases the hold of the ticket given as the value
// Set on the engine object: the state-bypass set of the exported calls (the
// engine releases the monitoring hold its value names, as 583 does).
constexpr int32_t kStateBypass = 593;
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
// Configuration values, folders and paths (the instance's own texts).
inline constexpr int32_t kPoolAllocText = 85;    // int 85 as a byte size text
inline constexpr int32_t kSharedPoolText = 257;  // int 257 as a byte size text
inline constexpr int32_t kSetupFolder = 15;      // first group: data folder + SETUPSUBPATH
inline constexpr int32_t kProgramFolder = 16;    // first group: data folder + PROGRAMSUBPATH
inline constexpr int32_t kVectorFolder = 17;     // first group: data folder + VECTORSUBPATH
inline constexpr int32_t kProgramFolderAny = 101;  // the program folder in any state
inline constexpr int32_t kVectorFolderAny = 102;   // the vector folder in any state
inline constexpr int32_t kSetupRomName = 18;     // SETUPROMNAME
inline constexpr int32_t kKernelDescription = 40;  // first group: the kernel method table's description
inline constexpr int32_t kEngineVersion = 47;    // the library's engine version text
inline constexpr int32_t kSkinPath = 62;         // get: the skin in use under the data folder; set: SKINNAME
inline constexpr int32_t kDataFolder = 72;
inline constexpr int32_t kProgramFile = 76;      // first group: the current program slot's file name
inline constexpr int32_t kServerAddress = 227;
inline constexpr int32_t kServerPort = 228;
inline constexpr int32_t kVendor = 302;          // the configuration's VENDOR
inline constexpr int32_t kSkinName = 310;        // SKINNAME
inline constexpr int32_t kConfigPath = 359;      // the master configuration file in use
inline constexpr int32_t kRemoteAddress = 360;   // the remote link's server address
inline constexpr int32_t kRemotePort = 361;      // the remote link's server port
inline constexpr int32_t kElementName = 383;     // the loaded program's element name
inline constexpr int32_t kElementGroup = 408;    // the loaded program's element group, else the configuration's
inline constexpr int32_t kPluginFolder = 368;    // the folder of the external modules
inline constexpr int32_t kEngineFolder = 418;    // data folder + ENGINESUBPATH
inline constexpr int32_t kConfigEngineVersion = 419;  // ENGINEVERSION of the configuration
// The analysis's preset folder (DLPRESETSUBPATH under the configuration folder).
inline constexpr int32_t kAnalysisPresetFolder = 426;
inline constexpr int32_t kRoutingName = 440;     // get: ROUTINGROMNAME once loaded; set: loads the routing document
inline constexpr int32_t kDiscoveryAddress = 481;
inline constexpr int32_t kDiscoveryPort = 482;
inline constexpr int32_t kDiscoveryName = 483;
inline constexpr int32_t kDiscoveryNameSuffix = 484;
inline constexpr int32_t kDiscoveryNextAddress = 490;
inline constexpr int32_t kDiscoveryNextPort = 491;
inline constexpr int32_t kAddonFolder = 493;
inline constexpr int32_t kUserPresetFile = 497;  // the user preset file path
inline constexpr int32_t kPresetFolder = 555;    // PERSISTENTPATH, else the configuration folder
inline constexpr int32_t kSkinBody = 267;        // the current program's skin body (index: skin number)
inline constexpr int32_t kAltSkinPath = 293;     // the alternate skin path
// Lists kept by the instance.
inline constexpr int32_t kLogLine = 221;         // a line of the text log (index)
inline constexpr int32_t kListFolder = 237;      // set: the folder command 239 lists
inline constexpr int32_t kListPattern = 238;     // set: the file-name pattern command 239 lists
inline constexpr int32_t kListEntry = 239;       // an entry of the last folder listing (index)
inline constexpr int32_t kRouteFun = 276;        // routing slot (index): its operation name
inline constexpr int32_t kRouteA = 277;          // routing slot (index): operand A
inline constexpr int32_t kRouteB = 354;          // routing slot (index): operand B
inline constexpr int32_t kRouteC = 355;          // routing slot (index): operand C
inline constexpr int32_t kRouteD = 444;          // routing slot (index): operand D
inline constexpr int32_t kPatchStoreName = 286;
inline constexpr int32_t kMergeSkin = 313;       // a merge-skin file (index)
inline constexpr int32_t kDataFolderEntry = 343;   // an alternative data folder (index), "0" past the end
inline constexpr int32_t kAddDataFolder = 344;     // set: adds an alternative data folder
inline constexpr int32_t kRemoveDataFolder = 345;  // set: removes an alternative data folder
inline constexpr int32_t kBankText = 494;        // set: loads a bank text into the program library
inline constexpr int32_t kBankReload = 559;      // set: the library's bank text, then bank (index) reloaded from it
// The program, its modules and its controls.
inline constexpr int32_t kFeedbackSource = 9;    // first group
inline constexpr int32_t kGainDrySource = 13;    // first group
inline constexpr int32_t kLookaheadSource = 39;  // first group
inline constexpr int32_t kProgramDocument = 68;  // the whole current program as document text
inline constexpr int32_t kProgVendor = 339;
inline constexpr int32_t kLfoRateSource = 89;    // LFO (index): rate source text (get)
inline constexpr int32_t kLfoShape = 90;         // LFO (index): shape name
inline constexpr int32_t kLfoPhaseSource = 91;   // LFO (index): phase source text
inline constexpr int32_t kLfoRateSourceSet = 100;  // LFO (index): set the rate source text
inline constexpr int32_t kFunName = 103;         // FUN (index): function name
inline constexpr int32_t kFunBindA = 104;        // FUN (index): set: input A bound to the text
inline constexpr int32_t kFunBindB = 105;        // FUN (index): set: input B bound to the text
inline constexpr int32_t kFunSourceA = 110;      // FUN (index): get: input A's source text
inline constexpr int32_t kFunSourceB = 111;      // FUN (index): get: input B's source text
inline constexpr int32_t kEvfAttackSource = 116;   // EVF (index): attack
inline constexpr int32_t kEvfReleaseSource = 119;  // EVF (index): release
inline constexpr int32_t kEvfAttack2Source = 252;  // EVF (index): second attack
inline constexpr int32_t kEvfRelease2Source = 253; // EVF (index): second release
inline constexpr int32_t kEvfFilterSource = 261;   // EVF (index): filter
inline constexpr int32_t kDnmInputSource = 126;      // DNM (index)
inline constexpr int32_t kDnmThresholdSource = 127;  // DNM (index)
inline constexpr int32_t kDnmRatioSource = 128;      // DNM (index)
inline constexpr int32_t kEnvActivationSource = 139;    // ENV (index): variable 0; 140..142 follow
inline constexpr int32_t kEnvDeactivationSource = 140;  // ENV (index): variable 1
inline constexpr int32_t kEnvLevelSource = 141;         // ENV (index): variable 2
inline constexpr int32_t kEnvSignalSource = 142;        // ENV (index): variable 3
inline constexpr int32_t kPrmFunction = 204;     // parameter entry: function name
inline constexpr int32_t kPrmSourceA = 210;      // parameter entry: input A's source text
inline constexpr int32_t kPrmSourceB = 211;      // parameter entry: input B's source text
inline constexpr int32_t kCtlOwnLabel = 152;     // first group: a control's own label (index)
inline constexpr int32_t kCtlOwnUnit = 153;      // first group: a control's own unit (index)
inline constexpr int32_t kSourceName = 357;      // display name of modulation-source slot index + 1
// The program library, the memory presets and the posted action.
// First group: a slot's ORIGINALFILENAME; set: renames the current program's file.
inline constexpr int32_t kOriginalFileName = 87;
inline constexpr int32_t kSlotCategory = 175;    // a slot's category text (index slot, sub level)
inline constexpr int32_t kSlotDescription = 177;
inline constexpr int32_t kSlotSourcePath = 232;  // the path a slot's program text was read from
inline constexpr int32_t kSlotFileText = 308;    // a slot's KAVROFILE text
inline constexpr int32_t kSlotVendor = 340;
inline constexpr int32_t kSlotVendorText = 341;  // the dictionary's text for a slot's vendor
inline constexpr int32_t kLibNodeName = 247;     // program library: the selected tree node's name
inline constexpr int32_t kLibNodeText = 249;     // program library: the selected tree node's display text
inline constexpr int32_t kLibCategoryMenu = 262;  // program library: the category menu document
inline constexpr int32_t kPresetCategoryMenu = 319;  // memory presets: the category menu document
inline constexpr int32_t kPresetNodeName = 323;  // memory presets: the selected tree node's name
inline constexpr int32_t kPresetNodeText = 324;  // memory presets: the selected tree node's display text
inline constexpr int32_t kContainerPath = 233;   // set: the container file a description edit works on
inline constexpr int32_t kContainerDescription = 234;  // set: the description of the container's program
inline constexpr int32_t kSlotChunk = 353;       // set: a chunk document read into the current program's slot
inline constexpr int32_t kPostedKey = 223;       // the posted-action key
inline constexpr int32_t kPostedValue = 224;     // the value under the posted key
inline constexpr int32_t kActionOutput = 226;    // the action interpreter's output text
inline constexpr int32_t kMetaText = 430;        // engine object: a metadata text (index), "0" read as empty
inline constexpr int32_t kMetaStored = 433;      // engine object: a metadata text (index) as stored
}  // namespace txt

// Commands without value (setbv).
namespace cmd {
inline constexpr int32_t kSaveConfig = 79;       // configuration brought up to date and saved
inline constexpr int32_t kFlush = 80;            // flushes the audio path (not while loading or bypassed)
inline constexpr int32_t kEvfSetup = 121;        // EVF (index) set up again from its stored texts
inline constexpr int32_t kDnmSetup = 133;        // DNM (index) bound again to its stored texts
inline constexpr int32_t kEnvSetup = 143;        // ENV (index) set up again from its stored texts
inline constexpr int32_t kPrmEval = 195;         // first group: evaluates one parameter entry (index)
inline constexpr int32_t kPrmEvalAll = 403;      // first group: evaluates every parameter entry
inline constexpr int32_t kPrmSwap = 205;         // exchanges parameter entries index and sub
inline constexpr int32_t kClearLog = 222;        // empties the text log
inline constexpr int32_t kClearPosted = 225;     // empties the posted-action document
inline constexpr int32_t kListFolder = 239;      // lists the folder of text 237 with the pattern of text 238
inline constexpr int32_t kRefreshControls = 241;  // the control and PRM refresh
inline constexpr int32_t kFilterPush = 242;      // program library: saves the category filter
inline constexpr int32_t kFilterPop = 243;       // program library: restores the saved category filter
inline constexpr int32_t kLibTreeRebuild = 244;  // program library: rebuilds and sorts the category tree
inline constexpr int32_t kControlStep = 283;     // one control-rate step of the program
inline constexpr int32_t kMixCountdown = 285;    // restarts the per-block mix countdown
inline constexpr int32_t kKeyIndexRebuild = 288;  // rebuilds the memory-preset key index
inline constexpr int32_t kPresetTreeRebuild = 320;  // memory presets: rebuilds and sorts the category tree
inline constexpr int32_t kApplyPendingState = 479;  // applies the pending state text
inline constexpr int32_t kExtLatency = 533;      // recomputes the external modules' latency
inline constexpr int32_t kExtLatencyReset = 584;  // the same with the modules reset (twice)
// Commands no instance acts on: the engine link and the exported calls send
// them for what follows them.
inline constexpr int32_t kInstanceAdded = 315;   // the display's engine link then addresses the last instance
inline constexpr int32_t kBypassAll = 327;       // engine object: raises every instance's bypass (bool 258)
inline constexpr int32_t kProgramChange = 351;   // sent to every instance before an exported program change
inline constexpr int32_t kInstancesRebuilt = 352;  // the display's engine link then addresses the last instance
inline constexpr int32_t kRoutingNumbers = 541;  // engine object: updates the routing-step numbers
}  // namespace cmd

// The value codes of a direct processor (its setvl / getvl / getvx, through
// the handle's int and double calls), not an instance's settings.
namespace direct {
inline constexpr int32_t kControlPeriod = 572;   // int set: its modules' control period (microseconds)
inline constexpr int32_t kLatency = 573;         // int get: its latency (the modules' sum)
inline constexpr int32_t kFollowerReset = 577;   // int set: resets its envelope follower
inline constexpr int32_t kFollowerOutput = 578;  // double get: its envelope follower's reading
}  // namespace direct

}  // namespace prcscode
