#pragma once
// ZUQ3AudioProcessor: the wrapper plug-in's processor. It loads the engine
// file from its bundle through JUCE's VST 2 host and forwards to it what the
// host asks: audio (with a latency-compensated bypass and silence skipping),
// parameters, programs, state and tail. On top it chooses the buses from the
// configuration, tells the engine the speaker arrangement of each accepted
// layout, polls the engine's latency on the message thread and reports
// engine-side parameter changes to the host.
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "wrapper/CoreLtds.h"
#include "wrapper/CoreWopt.h"
#include "wrapper/TalvonAudioProcessorListener.h"

class ZUQ3AudioProcessor : public juce::AudioProcessor,
                           public juce::ChangeListener,
                           public juce::ChangeBroadcaster,
                           public juce::Timer {
 public:
  ZUQ3AudioProcessor();
  ~ZUQ3AudioProcessor() override;

  // mkbuses: the buses for the wrapper type being created and the
  // configured input count.
  static BusesProperties mkbuses();

  const juce::String getName() const override;
  void prepareToPlay(double sampleRate, int samplesPerBlock) override;
  void releaseResources() override;
  void processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
  void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
  void processBlockBypassed(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
  void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
  bool supportsDoublePrecisionProcessing() const override { return opt_.doubleproc; }
  double getTailLengthSeconds() const override;
  bool acceptsMidi() const override { return true; }
  bool producesMidi() const override { return false; }
  bool isMidiEffect() const override { return false; }
  // createEditor: the wrapper editor (the engine's editor under the
  // toolbar, or the load-error text without engine).
  juce::AudioProcessorEditor* createEditor() override;
  bool hasEditor() const override { return true; }
  int getNumPrograms() override;
  int getCurrentProgram() override;
  void setCurrentProgram(int index) override;
  const juce::String getProgramName(int index) override;
  void changeProgramName(int index, const juce::String& name) override;
  void getStateInformation(juce::MemoryBlock& dest) override;
  void setStateInformation(const void* data, int size) override;
  juce::int32 getAAXPluginIDForMainBusConfig(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out,
                                             bool audioSuite) const override;
  bool isBusesLayoutSupported(const BusesLayout& layout) const override;
  void processorLayoutsChanged() override { buscnt(); }

  // The engine's parameters through JUCE's legacy parameter interface: the
  // wrapper creates none of its own.
  int getNumParameters() override;
  const juce::String getParameterName(int index) override;
  float getParameter(int index) override;
  const juce::String getParameterText(int index) override;
  int getParameterNumSteps(int index) override;
  float getParameterDefaultValue(int index) override;
  void setParameter(int index, float value) override;
  bool isMetaParameter(int index) const override;

  void changeListenerCallback(juce::ChangeBroadcaster*) override {}
  // timerCallback: the latency poll (message thread).
  void timerCallback() override;

  // For the editor and tests.
  juce::AudioPluginInstance* engine() const { return engine_.get(); }
  const juce::String& loadError() const { return loadError_; }
  const CoreWopt& options() const { return opt_; }
  int32_t heldStateBypass() const { return stateBypass_.load(); }
  TalvonAudioProcessorListener& listener() { return listener_; }
  // ready: parameter changes may reach the engine.
  bool ready() const { return engine_ != nullptr && notReady_.load() == 0; }
  int32_t engineLatency() const { return latency_.load(); }
  // Host detection, settable by tests: multichannel layouts are checked
  // exactly only in that host.
  void setReaper(bool is) { reaper_ = is; }

  // vendor: a private request to the engine through its VST 2 dispatcher
  // (0 without engine).
  intptr_t vendor(int32_t index, intptr_t value, void* ptr, float opt = 0.0f) const;
  // dispatch: any VST 2 dispatcher call to the engine.
  intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) const;

  // The ready flag counts the reasons that hold parameters back.
  void holdParams() { notReady_.fetch_add(1); }
  void releaseParams() { notReady_.fetch_sub(1); }
  // showEngine: when the engine's parameter names, values or program differ
  // from what the host was last shown (a program or state load landed, the
  // engine moved a control), tells the host to read them again and tells it
  // each changed value as an edit, so that the value a host keeps (and
  // saves) is the engine's (message thread). `landed`: the engine reported
  // that a program or state load landed (as does a change of its program):
  // the host is told every value and that the titles changed. `poll`:
  // called by the display poll, which also ages the values shown before an
  // engine move (see setParameter).
  void showEngine(bool poll = false, bool landed = false);

 private:
  friend class TalvonAudioProcessorListener;
  template <typename T> void prblk(juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi);
  template <typename T> void prmch(juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi);
  template <typename T> void bypss(juce::AudioBuffer<T>& buffer);
  template <typename T> void bypmc(juce::AudioBuffer<T>& buffer, CoreLtds& lines);
  // slnce: true when the block's first `channels` channels are silent and
  // the engine has had long enough to flush its latency (skip the block).
  template <typename T> bool slnce(const juce::AudioBuffer<T>& buffer, int channels);
  template <typename T> void process(juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi, bool bypassed);
  template <typename T> juce::AudioBuffer<T>& engineBuffer();
  template <typename T> juce::AudioBuffer<T>& scratchBuffer();
  // clrext: clears the output channels that have no input channel.
  template <typename T> void clrext(juce::AudioBuffer<T>& buffer) const;
  // handPlayHead: gives the engine the host's play head if it has another.
  void handPlayHead();
  void rebuild(int32_t latency);
  // buscnt: takes the channel counts of the main buses and the enabled
  // side-chain, which the audio paths read each block (asking the buses
  // copies and counts their layouts).
  void buscnt();
  void post(std::function<void(ZUQ3AudioProcessor&)> call);
  // queued: the engine still has host requests queued or loading.
  bool queued() const;

  juce::AudioPluginFormatManager formats_;
  std::unique_ptr<juce::AudioPluginInstance> engine_;
  juce::String loadError_;
  TalvonAudioProcessorListener listener_{this};
  std::atomic<int32_t> stateBypass_{0};
  // Reasons parameters are held back: 1 until the engine is loaded, and one
  // per state load or engine report in progress.
  std::atomic<int> notReady_{1};
  CoreWopt opt_;
  juce::String enginePath_;
  std::atomic<bool> valid_{true};  // delay lines usable (not mid-rebuild)
  CoreLtds::Store lines_;
  std::atomic<int32_t> latency_{0};
  bool reaper_ = false;
  mutable std::atomic<int> lastIn_{-1}, lastOut_{-1};
  // polling_: audio is processed unbypassed, so the latency poll runs.
  std::atomic<bool> polling_{false};
  int maxBlock_ = 0;
  int busIn_ = 0, busOut_ = 0, busSide_ = 0;  // main input, main output, enabled side-chain
  juce::AudioBuffer<float> engineF_, scratchF_;
  juce::AudioBuffer<double> engineD_, scratchD_;
  juce::MidiBuffer subMidi_;
  // prepared_: prepareToPlay has made the buffers and readied the engine,
  // and releaseResources has not undone it since.
  std::atomic<bool> prepared_{false};
  // What the host was last shown of the engine: each parameter's value (the
  // host's own settings update it from its thread), name, and the program.
  // Shown: a parameter's value, the value before the engine's last move of
  // its own while the host may still send it back (NaN: none), and the
  // display polls since that move (message thread).
  struct Shown {
    std::atomic<float> value{0.0f};
    std::atomic<float> prior{std::numeric_limits<float>::quiet_NaN()};
    int polls = 0;
  };
  std::unique_ptr<Shown[]> shown_;
  int shownCount_ = 0;  // the engine's parameter count, fixed once loaded
  juce::StringArray shownNames_;
  int shownProgram_ = -1;
  // The program last chosen through setCurrentProgram while its request may
  // still be queued (-1: none, or everything chosen has run).
  std::atomic<int> requested_{-1};
  // DisplayFollower: the engine's display-change reports (its program or
  // state load landing), followed whether or not an editor is open; a poll
  // on the message thread catches engines that do not report.
  struct DisplayFollower : juce::AudioProcessorListener, juce::Timer {
    explicit DisplayFollower(ZUQ3AudioProcessor& o) : owner(o) {}
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& changes) override {
      // Reports from other threads (a latency report from the audio
      // thread) are left to the poll. The engine's display report (changed
      // parameter information) comes when a program or state load landed.
      if (juce::MessageManager::existsAndIsCurrentThread()) owner.showEngine(false, changes.parameterInfoChanged);
    }
    void timerCallback() override { owner.showEngine(true); }
    ZUQ3AudioProcessor& owner;
  };
  DisplayFollower display_{*this};
  // self_: what posted notifications hold; it empties when this processor
  // goes, so a late notification does nothing.
  juce::WeakReference<ZUQ3AudioProcessor> self_;

  JUCE_DECLARE_WEAK_REFERENCEABLE(ZUQ3AudioProcessor)
};
