#pragma once
// VstEffect: a thin VST 2.4 effect base. It owns the AEffect record a host
// holds, turns the host's dispatcher and process calls into virtual calls,
// and gives the effect the host requests it needs (rates, time info, process
// level, automation, I/O changes, capability questions).
//
// Dispatcher conventions: effClose runs close() and then destroys the
// effect; effMainsChanged with a value suspends (0) or resumes (otherwise);
// effSetProcessPrecision accepts 64 bits. Every entry (dispatcher, process,
// parameter) catches every exception: the host gets the call's neutral
// answer (0, nothing written, output left as it was) and the first fault of
// an effect is reported once through fault().
//
// Editor calls (rectangle, open, close, idle, keys, knob mode) go to the
// editor the effect was given (`setEditor`); without one they answer 0. An
// editor still open when the host closes the effect is closed first.
#include <atomic>
#include <cstdint>

#include "engine/plugin/VstAbi.h"
#include "engine/plugin/VstCodes.h"
#include "engine/plugin/VstEditor.h"

class VstEffect {
 public:
  VstEffect(audioMasterCallback host, int32_t programs, int32_t params);
  virtual ~VstEffect();
  VstEffect(const VstEffect&) = delete;
  VstEffect& operator=(const VstEffect&) = delete;

  // getAeffect: the record the host holds.
  AEffect* getAeffect() noexcept { return &rec_; }
  // of: the effect behind a record made by this base (null for others).
  static VstEffect* of(AEffect* e) noexcept;

  // ---- calls a host makes (neutral defaults) ----
  virtual void open() {}
  virtual void close() {}
  virtual void suspend() {}
  virtual void resume() {}
  virtual void setSampleRate(float rate) {
    rate_.store(rate, std::memory_order_relaxed);
    rateKnown_.store(true, std::memory_order_relaxed);
  }
  virtual void setBlockSize(int32_t n) { block_.store(n, std::memory_order_relaxed); }
  virtual void process(float** /*in*/, float** /*out*/, int32_t /*frames*/) {}
  virtual void processReplacing(float** /*in*/, float** /*out*/, int32_t /*frames*/) {}
  virtual void processDoubleReplacing(double** /*in*/, double** /*out*/, int32_t /*frames*/) {}
  virtual void setParameter(int32_t /*index*/, float /*value*/) {}
  virtual float getParameter(int32_t /*index*/) { return 0.0f; }
  virtual void setProgram(int32_t p) { program_ = p; }
  virtual int32_t getProgram() { return program_; }
  virtual void setProgramName(char* /*name*/) {}
  virtual void getProgramName(char* name) { puttx(name, "", vst::textProgName); }
  virtual void getParameterLabel(int32_t /*index*/, char* /*text*/) {}
  virtual void getParameterDisplay(int32_t /*index*/, char* /*text*/) {}
  virtual void getParameterName(int32_t /*index*/, char* /*text*/) {}
  // canParameterBeAutomated: whether the host may automate the parameter
  // (effCanBeAutomated); none by default.
  virtual bool canParameterBeAutomated(int32_t /*index*/) { return false; }
  virtual int32_t getChunk(void** /*data*/, bool /*preset*/) { return 0; }
  virtual int32_t setChunk(void* /*data*/, int32_t /*size*/, bool /*preset*/) { return 0; }
  virtual int32_t getBlockSize() { return blockSize(); }
  virtual bool getProgramNameIndexed(int32_t /*category*/, int32_t /*index*/, char* /*text*/) { return false; }
  virtual bool setSpeakerArrangement(VstSpeakerArrangement* /*in*/, VstSpeakerArrangement* /*out*/) { return false; }
  virtual bool getSpeakerArrangement(VstSpeakerArrangement** in, VstSpeakerArrangement** out) {
    *in = nullptr;
    *out = nullptr;
    return false;
  }
  // hostTurn: runs first in every dispatcher call but the event call (which
  // the audio thread makes) and close: a call on the host's own thread, where
  // the effect tells the host what its own threads changed meanwhile.
  virtual void hostTurn() {}
  virtual int32_t getNumMidiInputChannels() { return 0; }
  virtual int32_t getNumMidiOutputChannels() { return 0; }
  virtual int32_t processEvents(VstEvents* /*events*/) { return 0; }
  virtual int32_t getGetTailSize() { return 0; }
  virtual bool getEffectName(char* /*name*/) { return false; }
  virtual bool getVendorString(char* /*text*/) { return false; }
  virtual bool getProductString(char* /*text*/) { return false; }
  virtual int32_t getVendorVersion() { return 0; }
  virtual VstIntPtr vendorSpecific(int32_t /*index*/, VstIntPtr /*value*/, void* /*ptr*/, float /*opt*/) { return 0; }
  virtual int32_t canDo(char* /*text*/) { return 0; }
  virtual int32_t getPlugCategory() { return 0; }
  virtual void setBlockSizeAndSampleRate(int32_t n, float rate) {
    setBlockSize(n);
    setSampleRate(rate);
  }
  virtual bool setProcessPrecision(int32_t precision) { return precision == vst::kPrecision64 || precision == vst::kPrecision32; }
  virtual int32_t getVstVersion() { return vst::kVersion; }

  // fault: reports the first exception caught at an entry (`where` names it);
  // the base writes nothing.
  virtual void fault(const char* /*where*/) noexcept {}

  // setEditor: the editor the host's editor calls reach (not owned; null:
  // none), and the has-editor flag with it. Whoever destroys the editor
  // clears it here first.
  void setEditor(VstEditor* editor) noexcept;
  VstEditor* editor() const noexcept { return editor_.load(std::memory_order_acquire); }

  // ---- what the effect asks of the host and sets for it ----
  VstIntPtr hostcall(int32_t op, int32_t index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);
  void setNumInputs(int32_t n) noexcept { rec_.numInputs = n; }
  void setNumOutputs(int32_t n) noexcept {
    rec_.numOutputs = n;
    outputs_.store(n, std::memory_order_release);
  }
  // outputCount: the output count last given to the host, safe to read on
  // the audio thread while another thread reopens the effect.
  int32_t outputCount() const noexcept { return outputs_.load(std::memory_order_acquire); }
  void setNumPrograms(int32_t n) noexcept { programs_ = n; rec_.numPrograms = n; }
  void setNumParams(int32_t n) noexcept {
    params_.store(n, std::memory_order_release);
    rec_.numParams = n;
  }
  void setUniqueID(int32_t id) noexcept { rec_.uniqueID = id; }
  // The host may read the delay on the thread that receives an I/O change
  // while another of its threads resumes the effect: one atomic store.
  void setInitialDelay(int32_t frames) noexcept {
    std::atomic_ref<decltype(rec_.initialDelay)>(rec_.initialDelay).store(frames, std::memory_order_release);
  }
  // flag: sets or clears one AEffect flag.
  void flag(int32_t bit, bool on) noexcept;
  void canMono(bool on = true) noexcept { flag(vst::flagCanMono, on); }
  void canProcessReplacing(bool on = true) noexcept { flag(vst::flagCanReplacing, on); }
  void canDoubleReplacing(bool on = true) noexcept { flag(vst::flagCanDoubleReplacing, on); }
  void programsAreChunks(bool on = true) noexcept { flag(vst::flagProgramChunks, on); }
  // noTail: true sets no-sound-in-stop, false clears it.
  void noTail(bool on = true) noexcept { flag(vst::flagNoSoundInStop, on); }
  // ioChanged: tells the host that I/O or latency changed; its answer.
  bool ioChanged();
  // updateDisplay: tells the host that parameter names, values or program
  // names changed, so that it reads them again; its answer.
  bool updateDisplay();
  // canHostDo: the host's answer to a capability question (1, 0 or -1).
  int32_t canHostDo(const char* text);
  // updateSampleRate / updateBlockSize: asks the host, keeps a positive
  // answer, and gives the value kept.
  float updateSampleRate();
  int32_t updateBlockSize();
  // wantEvents: asks the host to send events (filter 1 = MIDI).
  void wantEvents(int32_t filter = 1);
  // getTimeInfo: the host's time record for `filter`, or null.
  VstTimeInfo* getTimeInfo(int32_t filter);
  // getCurrentProcessLevel: the host's process level (0 when it cannot tell).
  int32_t getCurrentProcessLevel();
  // setParameterAutomated: the effect's own setParameter, then the host's
  // automate call with the same slot and value; a slot the host was not
  // given (outside 0..numParams-1) reaches the host never.
  void setParameterAutomated(int32_t index, float value);
  // automated: the host's automate call alone (the value is the effect's
  // already), with the same bounds.
  void automated(int32_t index, float value);
  // beginEdit / endEdit: a gesture on a parameter starts or ends (the host's
  // begin-edit and end-edit calls); the host's answer.
  bool beginEdit(int32_t index);
  bool endEdit(int32_t index);
  // allocateArrangement: (re)makes *arr with room for `channels` speakers
  // (at least eight, as hosts read eight), type empty, count `channels`.
  static void allocateArrangement(VstSpeakerArrangement** arr, int32_t channels);
  static void deallocateArrangement(VstSpeakerArrangement** arr);
  // puttx: writes `text` into a host buffer bounded at the limit of its kind
  // and terminated; a null text writes the empty text.
  static void puttx(char* dst, const char* text, vst::TextKind kind) noexcept;

  float sampleRate() const noexcept { return rate_.load(std::memory_order_relaxed); }
  // rateKnown: the host gave a rate (set one, or answered one above 0);
  // until then sampleRate() is only the default.
  bool rateKnown() const noexcept { return rateKnown_.load(std::memory_order_relaxed); }
  int32_t blockSize() const noexcept { return block_.load(std::memory_order_relaxed); }
  int32_t curProgram() const noexcept { return program_; }
  int32_t numPrograms() const noexcept { return programs_; }
  int32_t numParams() const noexcept { return params_.load(std::memory_order_acquire); }
  audioMasterCallback host() const noexcept { return host_; }

 protected:
  // The host's rate and block size, also read by other threads of the
  // effect (its controller asks the host for them).
  std::atomic<float> rate_{44100.0f};
  std::atomic<bool> rateKnown_{false};
  std::atomic<int32_t> block_{1024};
  int32_t program_ = 0;

 private:
  VstIntPtr dispatch(int32_t op, int32_t index, VstIntPtr value, void* ptr, float opt);
  // edit: one editor call, its exceptions contained.
  VstIntPtr edit(int32_t op, int32_t index, VstIntPtr value, void* ptr, float opt);

  static VstIntPtr dispatcherEntry(AEffect* e, int op, int index, VstIntPtr value, void* ptr, float opt);
  static void processEntry(AEffect* e, float** in, float** out, int frames);
  static void replacingEntry(AEffect* e, float** in, float** out, int frames);
  static void doubleEntry(AEffect* e, double** in, double** out, int frames);
  static void setParameterEntry(AEffect* e, int index, float value);
  static float getParameterEntry(AEffect* e, int index);

  audioMasterCallback host_;
  AEffect rec_{};
  int32_t programs_;
  std::atomic<int32_t> params_;  // read by threads that automate while the effect opens
  std::atomic<int32_t> outputs_{2};  // mirror of rec_.numOutputs for the audio thread
  std::atomic<VstEditor*> editor_{nullptr};
};
