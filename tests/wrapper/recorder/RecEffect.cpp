// The recording VST 2.4 effect: answers as its control scripts and records
// what a host asks and the audio it gets. Built on fst-dev's interface with
// the VST 2.4 numbers fst leaves out. Its editor is a plain X11 window made
// inside the window the host gives it, on its own display connection.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <pluginterfaces/vst2.x/aeffect.h>

#include "engine/plugin/VstCodes.h"
#include "tests/wrapper/recorder/RecControl.h"

namespace {

// The lookup goes through the whole program's symbols, so each loaded copy of the effect reaches
// the same control. It runs once per copy; null means that the program exports no control, and
// VSTPluginMain then refuses to load.
RecControl* control() {
  using Get = RecControl* (*)();
  static Get get = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "tv_recfx_control"));
  return get == nullptr ? nullptr : get();
}

// One instance. The host holds a pointer to the effect member, whose object field leads back here,
// so both live until effClose. The chunk and rect are members because the host gets pointers to
// them that must outlast the dispatch call.
struct Rec {
  AEffect effect{};
  audioMasterCallback host = nullptr;
  float params[16] = {};
  std::string chunk;
  ERect rect{};
  Display* display = nullptr;
  Window window = 0;
};

// A null display means no editor, so a second call does nothing; effClose relies on that after an
// effEditClose.
void closeEditor(Rec* r) {
  if (r->display == nullptr) return;
  XDestroyWindow(r->display, r->window);
  XCloseDisplay(r->display);
  r->display = nullptr;
  r->window = 0;
  if (RecControl* c = control()) c->editorWindow = 0;
}

// Closing first keeps an instance to one window and one connection.
bool openEditor(Rec* r, RecControl* c, Window parent) {
  closeEditor(r);
  r->display = XOpenDisplay(nullptr);
  if (r->display == nullptr) return false;
  r->window = XCreateSimpleWindow(r->display, parent, 0, 0, static_cast<unsigned>(c->editorWidth),
                                  static_cast<unsigned>(c->editorHeight), 0, 0, c->editorPixel);
  XMapWindow(r->display, r->window);
  // The window's number is about to be used over other connections, so the server must have
  // handled the requests buffered on this one first.
  XSync(r->display, False);
  c->editorParent = parent;
  c->editorWindow = r->window;
  return true;
}

// Only reports: params keeps its old value, and so does getParam's answer.
void automate(void* effect, int index, float value) {
  auto* e = static_cast<AEffect*>(effect);
  Rec* r = static_cast<Rec*>(e->object);
  if (r->host != nullptr) r->host(e, vst::hostAutomate, index, 0, nullptr, value);
}

// Writes past setParam, so setValues and paramSets go on counting the host's own changes alone.
void land(void* effect, int index, float value) {
  auto* e = static_cast<AEffect*>(effect);
  if (index >= 0 && index < 16) static_cast<Rec*>(e->object)->params[index] = value;
}

// With 2 and 5 waiting, program 2 starts to play, the first parameter becomes 0.3 and 5 stays in
// the queue.
void landProgram(void* effect) {
  auto* e = static_cast<AEffect*>(effect);
  RecControl* c = control();
  int landed = 0;
  {
    // The lock ends before the host is called: a host may answer the report with effGetProgram,
    // which takes the same lock and would hang on it.
    std::lock_guard<std::mutex> g(c->lock);
    if (c->waiting.empty()) return;
    landed = c->playing = c->waiting.front();
    c->waiting.erase(c->waiting.begin());
  }
  Rec* r = static_cast<Rec*>(e->object);
  r->params[0] = 0.1f * static_cast<float>(landed + 1);
  if (r->host != nullptr) r->host(e, vst::hostUpdateDisplay, 0, 0, nullptr, 0.0f);
}

// With three programs and held loads, asking for 1, 1, 2, 7, 1 records five selections but loads
// only 1, 2, 1: the second 1 repeats the newest waiting one and 7 is out of range. The last 1
// counts, since 2 is the newest by then.
void selectProgram(RecControl* c, int p) {
  std::lock_guard<std::mutex> g(c->lock);
  c->selections.push_back(p);
  if (p < 0 || p >= c->programs) return;
  if (!c->waiting.empty() && c->waiting.back() == p) return;
  c->loads.push_back(p);
  if (c->holdLoads)
    c->waiting.push_back(p);
  else
    c->playing = p;
}

// Writes at most 23 characters and a terminator, so ptr needs room for 24 bytes.
void text(void* ptr, const std::string& t) {
  if (ptr != nullptr) std::strcpy(static_cast<char*>(ptr), t.substr(0, 23).c_str());
}

template <typename T>
void run(AEffect* e, T** in, T** out, int n, bool isDouble) {
  RecControl* c = control();
  // Caps the recording alone; the output below is still written for all n frames. After a short
  // block, entries from n on keep what earlier blocks left.
  const int frames = std::min(n, RecControl::kMaxFrames);
  // The input is recorded before any output is written, because a host may pass the same buffers
  // for both.
  for (int ch = 0; ch < e->numInputs && ch < RecControl::kMaxChannels; ++ch)
    for (int i = 0; i < frames; ++i) c->input[static_cast<size_t>(ch)][static_cast<size_t>(i)] = static_cast<double>(in[ch][i]);
  // An output without an input of the same number is silent: with one input and two outputs, the
  // second gets zeros.
  for (int ch = 0; ch < e->numOutputs; ++ch)
    for (int i = 0; i < n; ++i) out[ch][i] = ch < e->numInputs ? static_cast<T>(c->gain * in[ch][i]) : T(0);
  ++c->blocks;
  if (isDouble) ++c->doubleBlocks;
  c->lastFrames = n;
}

void processFloat(AEffect* e, float** in, float** out, int n) { run(e, in, out, n, false); }
void processDouble(AEffect* e, double** in, double** out, int n) { run(e, in, out, n, true); }
void setParam(AEffect* e, int i, float v) {
  if (i < 0 || i >= 16) return;
  static_cast<Rec*>(e->object)->params[i] = v;
  if (RecControl* c = control()) {
    c->setValues[i] = v;
    ++c->paramSets;
  }
}
float getParam(AEffect* e, int i) { return i >= 0 && i < 16 ? static_cast<Rec*>(e->object)->params[i] : 0.0f; }

// The operation decides what index, value and ptr carry; an operation not listed answers 0.
VstIntPtr dispatch(AEffect* e, int op, int index, VstIntPtr value, void* ptr, float) {
  Rec* r = static_cast<Rec*>(e->object);
  RecControl* c = control();
  switch (op) {
    case vst::effClose:
      ++c->closes;
      closeEditor(r);
      // A newer instance may have registered since, and its pointer must stay.
      if (c->effect == e) c->effect = nullptr;
      // Frees the AEffect as well, so e is invalid from here on.
      delete r;
      return 1;
    case vst::effEditGetRect:
      // The order is top, left, bottom, right: an editor of 985 by 400 gives bottom 400 and right
      // 985.
      r->rect = {0, 0, static_cast<short>(c->editorHeight), static_cast<short>(c->editorWidth)};
      *static_cast<ERect**>(ptr) = &r->rect;
      return 1;
    case vst::effEditOpen:
      ++c->editOpens;
      // The pointer's value is itself the parent window's number.
      return openEditor(r, c, reinterpret_cast<Window>(ptr)) ? 1 : 0;
    case vst::effEditClose:
      ++c->editCloses;
      closeEditor(r);
      return 1;
    case vst::effSetProgram:
      selectProgram(c, static_cast<int>(value));
      return 0;
    case vst::effGetProgram: {
      std::lock_guard<std::mutex> g(c->lock);
      // Names the program playing, not the one last selected, which may still be waiting.
      return c->playing;
    }
    case vst::effGetProgramNameIndexed:
      // Named by number, so that a host reads the names without selecting
      // each program in turn.
      if (index < 0 || index >= c->programs) return 0;
      text(ptr, "Program " + std::to_string(index));
      return 1;
    case vst::effGetParamName:
      if (index >= 0 && static_cast<size_t>(index) < c->names.size()) text(ptr, c->names[static_cast<size_t>(index)]);
      return 0;
    case vst::effGetParamDisplay:
      text(ptr, std::to_string(getParam(e, index)));
      return 0;
    case vst::effGetParamLabel:
      text(ptr, "");
      return 0;
    case vst::effGetEffectName:
    case vst::effGetProductString:
      text(ptr, "Recorder");
      return 1;
    case vst::effGetVendorString:
      text(ptr, "Tests");
      return 1;
    case vst::effGetVstVersion:
      return vst::kVersion;
    case vst::effGetPlugCategory:
      return vst::kCategoryEffect;
    case vst::effGetChunk:
      // The copy keeps the returned pointer valid when a later effSetChunk replaces the scripted
      // bytes; it lasts until this instance's next effGetChunk or its close.
      r->chunk = c->chunk;
      *static_cast<void**>(ptr) = r->chunk.data();
      return static_cast<VstIntPtr>(r->chunk.size());
    case vst::effSetChunk: {
      std::lock_guard<std::mutex> g(c->lock);
      // The length comes in value, so zero bytes inside the chunk survive.
      c->chunk.assign(static_cast<const char*>(ptr), static_cast<size_t>(value));
      c->calls.push_back("setChunk " + c->chunk);
      return 1;
    }
    case vst::effSetSpeakerArrangement: {
      // The input arrangement arrives as a pointer inside value, the output one in ptr.
      const auto* in = reinterpret_cast<const VstSpeakerArrangement*>(value);
      const auto* out = static_cast<const VstSpeakerArrangement*>(ptr);
      if (in == nullptr || out == nullptr) return 0;
      std::lock_guard<std::mutex> g(c->lock);
      c->arrangements.push_back({in->type, in->numChannels, out->type, out->numChannels});
      return 1;
    }
    case vst::effCanDo:
      return c->takesMidi && ptr != nullptr && std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0
                 ? 1
                 : 0;
    case vst::effProcessEvents: {
      // The audio thread: recorded into the control's fixed table.
      const auto* list = static_cast<const VstEvents*>(ptr);
      ++c->eventCalls;
      // Once the table is full, further events are dropped, though eventCalls still counts their
      // call.
      for (int k = 0; list != nullptr && k < list->numEvents && c->eventCount < RecControl::kMaxEvents; ++k) {
        const VstEvent* ev = list->events[k];
        // Other event types have a different layout, so the cast below holds only for MIDI.
        if (ev == nullptr || ev->type != vst::kMidiType) continue;
        const auto* m = reinterpret_cast<const VstMidiEvent*>(ev);
        // The blocks count is the number of the process call to come: after two calls an event
        // gets 2, the third call counting from 0.
        c->events[c->eventCount++] = {c->blocks, ev->deltaFrames, m->midiData[0], m->midiData[1], m->midiData[2]};
      }
      return 1;
    }
    case vst::effVendorSpecific:
      // Here index picks the request; answers go out through ptr, and the return value is 0
      // throughout.
      switch (index) {
        case vst::vsParamDefault: {
          float* out = static_cast<float*>(ptr);
          *out = value >= 0 && static_cast<size_t>(value) < c->defaults.size() ? c->defaults[static_cast<size_t>(value)] : -2.0f;
          return 0;
        }
        case vst::vsLatency:
          // The header field follows the script too, so a host reads the same latency either way.
          e->initialDelay = c->latency;
          *static_cast<int32_t*>(ptr) = c->latency;
          return 0;
        case vst::vsStateBypassGet: {
          *static_cast<int32_t*>(ptr) = c->stateBypass;
          std::lock_guard<std::mutex> g(c->lock);
          c->calls.push_back("vendor 8");
          return 0;
        }
        case vst::vsPresetFolder:
        case vst::vsVersionText: {
          // The bytes go out as scripted, without a terminator of their own.
          const std::string& answer = index == vst::vsPresetFolder ? c->presetFolder : c->version;
          std::memcpy(ptr, answer.data(), answer.size());
          std::lock_guard<std::mutex> g(c->lock);
          c->calls.push_back("vendor " + std::to_string(index));
          return 0;
        }
        case vst::vsEditorVisible: {
          std::lock_guard<std::mutex> g(c->lock);
          c->calls.push_back("vendor 11 " + std::to_string(value));
          return 0;
        }
        case vst::vsQueued: {
          // Not added to calls, so a host that polls does not fill the record.
          std::lock_guard<std::mutex> g(c->lock);
          *static_cast<int32_t*>(ptr) = c->waiting.empty() ? 0 : 1;
          return 0;
        }
        case vst::vsStateBypassSet: {
          std::lock_guard<std::mutex> g(c->lock);
          c->calls.push_back("vendor 9 " + std::to_string(value));
          return 0;
        }
        default:
          return 0;
      }
    default:
      return 0;
  }
}

}  // namespace

// Pins, program count, parameter count and the editor flag are copied from the script here, so
// later changes to them do not reach the header. Gain, latency and names are read again at each
// use.
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
  RecControl* c = control();
  if (c == nullptr) return nullptr;
  ++c->opens;
  Rec* r = new Rec();
  r->host = host;
  // The record follows the newest instance only.
  c->effect = &r->effect;
  c->automate = automate;
  c->land = land;
  c->landProgram = landProgram;
  AEffect& e = r->effect;
  e.magic = vst::kMagic;
  e.dispatcher = dispatch;
  e.process = processFloat;
  e.processReplacing = processFloat;
  e.processDoubleReplacing = processDouble;
  e.setParameter = setParam;
  e.getParameter = getParam;
  e.numPrograms = c->programs;
  e.numParams = static_cast<int32_t>(c->names.size());
  e.numInputs = c->inputs;
  e.numOutputs = c->outputs;
  e.flags = vst::flagCanReplacing | vst::flagCanDoubleReplacing | vst::flagProgramChunks |
            (c->editorWidth > 0 ? vst::flagHasEditor : 0);
  e.initialDelay = c->latency;
  e.uniqueID = 0x52656346;
  e.version = 1;
  e.object = r;
  return &e;
}
