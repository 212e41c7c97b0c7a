#pragma once
// RecControl: the script and the record of the recording VST 2.4 effect.
// The test program owns one (exported as tv_recfx_control); every loaded
// copy of the effect finds it there, reads what to answer and writes down
// what it was asked and the audio it got.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

struct RecControl {
  static constexpr int kMaxChannels = 16;
  static constexpr int kMaxFrames = 8192;
  static constexpr int kMaxEvents = 64;

  // Script (set before loading).
  int inputs = 4, outputs = 2;          // the effect's pins
  int latency = 0;                      // initial delay and vsLatency's answer
  std::vector<std::string> names{"Gain", "Reserved", "reserved", "Reserved2"};
  std::vector<float> defaults{-2.0f, 0.0f, 0.25f, -2.0f};  // vsParamDefault answers
  std::string chunk = "chunk-0";        // what effGetChunk hands out; effSetChunk replaces it
  int stateBypass = 7;                  // vsStateBypassGet's answer
  std::string presetFolder = "/presets";  // vsPresetFolder's answer, its bytes copied as they are
  std::string version = "7.2.15";       // vsVersionText's answer, its bytes copied as they are
  float gain = 1.0f;                    // output = gain * input, channel by channel
  bool takesMidi = true;                // answers "receiveVstMidiEvent"
  // The editor: a plain X11 child window of this size and background pixel
  // (0x00RRGGBB) made in the host's window; a width of 0: no editor.
  int editorWidth = 985, editorHeight = 400;
  unsigned long editorPixel = 0x3366cc;
  // Programs: how many the effect has. With holdLoads a selection waits in
  // `waiting` (vsQueued answers 1) until landProgram lands the oldest, and
  // effGetProgram names the program playing until then, as the engine does
  // while its loads are queued; a selection of the program the newest
  // waiting one selects is ignored. Without holdLoads a selection plays at
  // once.
  int programs = 1;
  bool holdLoads = false;

  // Record.
  std::mutex lock;                      // guards calls, arrangements and programs
  std::vector<std::string> calls;       // "vendor 8", "setChunk <bytes>", "vendor 9 <v>"
  struct Arr {
    int inType, inChannels, outType, outChannels;
  };
  std::vector<Arr> arrangements;
  int opens = 0, closes = 0;            // effect instances made and closed
  int editOpens = 0, editCloses = 0;    // effEditOpen and effEditClose calls
  unsigned long editorParent = 0;       // the window the last effEditOpen was given
  unsigned long editorWindow = 0;       // the window it made (0 once closed)
  // The last instance made, and how to report an engine-side parameter
  // change through its host callback (message thread; while it is loaded).
  void* effect = nullptr;
  void (*automate)(void* effect, int index, float value) = nullptr;
  // land: sets a parameter of that instance the way a program or state load
  // landing in the engine does (no report to the host).
  void (*land)(void* effect, int index, float value) = nullptr;
  // Programs: every effSetProgram's number (`selections`), the selections
  // taken (`loads`: not ignored), those waiting and the program playing.
  std::vector<int> selections, loads, waiting;
  int playing = 0;
  // landProgram: lands the oldest waiting selection of that instance and
  // reports it to the host as the engine does (message thread); the load
  // sets the first parameter to (program + 1) / 10.
  void (*landProgram)(void* effect) = nullptr;
  int blocks = 0;                       // process calls
  int lastFrames = 0;
  int doubleBlocks = 0;                 // of them in double precision
  // MIDI events as the effect got them (audio thread; a fixed table, the
  // first kMaxEvents): the process call they came before (counted from 0),
  // their frame and bytes. eventCalls counts the event calls.
  struct Event {
    int block, frame;
    unsigned char status, data1, data2;
    bool operator==(const Event&) const = default;
  };
  Event events[kMaxEvents] = {};
  int eventCount = 0, eventCalls = 0;
  // Parameter values the host set (setParameter), by index, and their count.
  float setValues[16] = {};
  int paramSets = 0;
  // The input of the last block, channel by channel (kMaxFrames each).
  std::vector<std::vector<double>> input{kMaxChannels, std::vector<double>(kMaxFrames, 0.0)};

  // fresh: the default script and an empty record.
  void fresh() {
    inputs = 4;
    outputs = 2;
    latency = 0;
    names = {"Gain", "Reserved", "reserved", "Reserved2"};
    defaults = {-2.0f, 0.0f, 0.25f, -2.0f};
    chunk = "chunk-0";
    stateBypass = 7;
    presetFolder = "/presets";
    version = "7.2.15";
    gain = 1.0f;
    takesMidi = true;
    editorWidth = 985;
    editorHeight = 400;
    editorPixel = 0x3366cc;
    programs = 1;
    holdLoads = false;
    {
      std::lock_guard<std::mutex> g(lock);
      waiting.clear();
      playing = 0;
    }
    landProgram = nullptr;
    opens = closes = editOpens = editCloses = 0;
    editorParent = editorWindow = 0;
    effect = nullptr;
    automate = nullptr;
    land = nullptr;
    reset();
  }
  void reset() {
    std::lock_guard<std::mutex> g(lock);
    calls.clear();
    arrangements.clear();
    blocks = doubleBlocks = lastFrames = 0;
    eventCount = eventCalls = 0;
    std::fill(std::begin(setValues), std::end(setValues), 0.0f);
    paramSets = 0;
    selections.clear();
    loads.clear();
  }
  std::vector<std::string> callList() {
    std::lock_guard<std::mutex> g(lock);
    return calls;
  }
  std::vector<int> selectionList() {
    std::lock_guard<std::mutex> g(lock);
    return selections;
  }
  std::vector<int> loadList() {
    std::lock_guard<std::mutex> g(lock);
    return loads;
  }
  bool loadsWaiting() {
    std::lock_guard<std::mutex> g(lock);
    return !waiting.empty();
  }
  std::vector<Arr> arrangementList() {
    std::lock_guard<std::mutex> g(lock);
    return arrangements;
  }
};

// The test program's control (exported from the executable).
extern "C" RecControl* tv_recfx_control();
