#pragma once
// VstHost: a small VST 2.4 host for tests and command-line tools. It loads an
// effect library by path (VSTPluginMain), answers the effect's host callback
// from a script (rate, block size, tempo and time info, process level, whether
// I/O changes are accepted, how long a display update takes), records what the effect tells the host
// (automation, I/O changes, display updates, edit gestures) and wraps the
// dispatcher in typed calls.
//
// The effect is reached only through the binary interface; this header keeps
// that interface's declarations out of its users (see VstAbi.h).
//
// Threads: the calls of one host are made from one thread at a time except the
// parameter and program calls, which an effect must take from any thread while
// another one processes; the records are locked and may be read at any time.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AEffect;

namespace vsthost {

// HostScript: what the host answers when the effect asks.
struct HostScript {
  double rate = 48000.0;
  int32_t block = 512;
  double tempo = 120.0;
  int32_t numerator = 4;
  int32_t denominator = 4;
  bool playing = true;
  // The process level: -1 answers realtime inside a process call and user
  // elsewhere; any other value is answered as it is.
  int32_t level = -1;
  bool acceptIOChanges = true;
  // How long (ms) the host takes over an update-display call, as a host
  // that redraws its windows there: the effect's thread that made the call
  // waits that long.
  int32_t displayUpdateMs = 0;
};

// Automation: one parameter change the effect reported.
struct Automation {
  int32_t index = 0;
  float value = 0.0f;
};

// EditCall: one of the effect's edit calls in the order made: 'B' begin of
// an edit, 'A' an automation, 'E' end of an edit, with the thread that made
// it.
struct EditCall {
  char kind = 'A';
  int32_t index = 0;
  float value = 0.0f;
  std::thread::id thread;
};

// IOChange: what the effect declared when it reported an I/O change.
struct IOChange {
  int32_t inputs = 0;
  int32_t outputs = 0;
  int32_t latency = 0;
  bool inProcess = false;  // made from inside one of the host's process calls
};

class VstHost {
 public:
  // load: loads the effect library at `path` and creates its effect. Null
  // with `error` set when the file is missing, cannot be loaded, has no entry
  // point, or the entry point gives no effect or one without the magic.
  static std::unique_ptr<VstHost> load(const std::string& path, std::string& error, HostScript script = {});
  // ~VstHost: suspends and closes the effect when needed, then unloads it.
  ~VstHost();
  VstHost(const VstHost&) = delete;
  VstHost& operator=(const VstHost&) = delete;

  HostScript& script() noexcept { return script_; }
  AEffect* effect() const noexcept { return effect_; }

  // Life cycle. close releases the effect (the host then holds none);
  // the destructor closes an effect that is still there.
  void open();
  void close();
  void setRate(double rate);
  void setBlock(int32_t block);
  void resume();
  void suspend();
  bool isOpen() const noexcept { return open_; }
  bool isResumed() const noexcept { return resumed_; }
  // setPrecision: asks for 64-bit (or 32-bit) processing; gives the answer.
  bool setPrecision(bool dbl);
  // setBypass: the effect's soft bypass; gives whether it took it.
  bool setBypass(bool on);

  // Processing: n frames of numInputs() input and numOutputs() output
  // channels. `accumulate` adds to the output through the older accumulating
  // entry; it does nothing when the effect has none. Each call advances the
  // host's sample position.
  void process(float* const* in, float* const* out, int32_t n);
  void process(double* const* in, double* const* out, int32_t n);
  void accumulate(float* const* in, float* const* out, int32_t n);

  // Parameters.
  int32_t numParams() const noexcept;
  float param(int32_t index) const;
  void setParam(int32_t index, float value);
  std::string paramName(int32_t index);
  std::string paramDisplay(int32_t index);

  // Programs.
  int32_t numPrograms() const noexcept;
  int32_t program();
  void setProgram(int32_t index);
  std::string programName();
  // programNameAt: the name of program `index`; empty when the effect has none.
  std::string programNameAt(int32_t index);
  // findProgram: the index of the first program named `name`, or -1.
  int32_t findProgram(const std::string& name);
  // requestsQueued: the engine effect's own answer (its private
  // queued-requests query) whether program, state, rate or suspend/resume
  // requests are still queued or loading; false from an effect that does
  // not answer it.
  bool requestsQueued();

  // Chunks: the effect's bank (or, with `program`, program) state.
  std::vector<uint8_t> chunk(bool program = false);
  bool setChunk(const std::vector<uint8_t>& data, bool program = false);

  // Fields and questions.
  int32_t latency() const noexcept;
  int32_t uniqueId() const noexcept;
  int32_t flags() const noexcept;
  int32_t numInputs() const noexcept;
  int32_t numOutputs() const noexcept;
  bool canReplacing() const noexcept;
  bool canDouble() const noexcept;
  bool hasChunks() const noexcept;
  bool hasAccumulating() const noexcept;
  int32_t vstVersion();
  int32_t tailSize();
  // canDo: the effect's answer (1 yes, -1 no, 0 unknown).
  int32_t canDo(const std::string& what);
  std::string effectName();
  // dispatch: any dispatcher call, as the binary interface defines it.
  intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

  // Editor calls. hasEditor: the effect's has-editor flag. editorRect: the
  // editor's size (false when it gives none). openEditor: the editor opened
  // as a child of a native window (an X11 window id); its answer.
  // idleEditor: the idle call a host's UI thread makes periodically.
  // closeEditor: closes an open editor. Closing the effect with its editor
  // open leaves the editor to the effect.
  bool hasEditor() const noexcept;
  bool editorRect(int32_t& width, int32_t& height);
  bool openEditor(unsigned long window);
  void idleEditor();
  void closeEditor();
  bool editorOpen() const noexcept { return editorOpen_; }

  // Records of what the effect reported.
  std::vector<Automation> automations() const;
  std::vector<EditCall> editCalls() const;
  std::vector<IOChange> ioChanges() const;
  int32_t displayUpdates() const;
  int32_t editGestures() const;  // begin-edit calls minus end-edit calls
  void clearRecords();
  int64_t samplePosition() const noexcept { return samplePos_.load(); }
  const std::string& path() const noexcept { return path_; }

  // answer: the host callback's answer to one call (public for the callback).
  intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

 private:
  VstHost() = default;

  HostScript script_;
  std::string path_;
  std::string folder_;
  void* module_ = nullptr;
  AEffect* effect_ = nullptr;
  bool open_ = false;
  bool resumed_ = false;
  bool editorOpen_ = false;
  std::atomic<int64_t> samplePos_{0};

  mutable std::mutex recordLock_;
  std::vector<Automation> automations_;
  std::vector<EditCall> editCalls_;
  std::vector<IOChange> ioChanges_;
  int32_t displayUpdates_ = 0;
  int32_t editDepth_ = 0;
};

}  // namespace vsthost
