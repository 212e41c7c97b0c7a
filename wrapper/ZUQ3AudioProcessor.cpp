// The wrapper processor: engine loading, forwarding, layouts, latency poll
// and engine notifications. The audio paths are in ZUQ3AudioProcessorAudio.cpp.
#include "wrapper/ZUQ3AudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <pluginterfaces/vst2.x/aeffect.h>

#include "engine/plugin/VstCodes.h"
#include "wrapper/EngineFormat.h"
#include "wrapper/WrapConfig.h"
#include "wrapper/ZUQ3AudioProcessorEditor.h"

// The engine's parameters travel through JUCE's legacy parameter interface,
// which JUCE marks deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

constexpr int kPollMs = 1000;           // latency poll period
constexpr int kDisplayMs = 200;         // the engine display poll's period
// A value that moved less than this from what the host was shown (the
// engine's own rounding of a value the host set) is not shown again.
constexpr float kShownTolerance = 1e-3f;
// No earlier value the host may still send back.
constexpr float kNoPrior = std::numeric_limits<float>::quiet_NaN();
// Display polls after which the host has been told of an engine move and
// sends the new value back, not the earlier one: the move's report reaches
// the host before the next poll, and its next block carries the new value.
constexpr int kEchoPolls = 2;
constexpr int kMaxSteps = 1001;         // most steps reported for a parameter
constexpr float kNoDefault = -2.0f;     // the engine's "no default" answer
constexpr float kDefaultDefault = 0.5f; // default reported then
constexpr juce::int32 kAaxBase = 0x6A636161;       // 'jcaa'
constexpr juce::int32 kAaxSuiteBase = 0x6A796161;  // 'jyaa'

const AEffect* effectOf(juce::AudioPluginInstance* p) {
  if (p == nullptr) return nullptr;
  struct Visitor : juce::ExtensionsVisitor {
    const AEffect* effect = nullptr;
    void visitVSTClient(const VSTClient& c) override { effect = static_cast<const AEffect*>(c.getAEffectPtr()); }
  } v;
  p->getExtensions(v);
  return v.effect;
}

// The records of a VST 2 state as JUCE's VST 2 host reads them in place
// (big-endian numbers): a program is 56 bytes of head (parameter count at
// 24, a 28-byte name at 28) and its parameters; a program bank's programs
// start at 156; a chunk bank's chunk at 160, a program chunk's at 60.
constexpr size_t kProgramHead = 56, kBankPrograms = 156, kBankChunk = 160, kProgramChunk = 60;

int32_t be32(const char* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return static_cast<int32_t>(juce::ByteOrder::swapIfLittleEndian(v));
}

// magic: the four characters of `name` at `p`, in either byte order (JUCE's
// reader takes both).
bool magic(const char* p, const char* name) {
  return std::memcmp(p, name, 4) == 0 || (p[0] == name[3] && p[1] == name[2] && p[2] == name[1] && p[3] == name[0]);
}

// named: a 28-byte name that ends inside its field.
bool named(const char* p) { return std::memchr(p, 0, 28) != nullptr; }

// programLength: the length of the program record at `at`, 0 when it does
// not fit in `n` bytes or its name runs on.
size_t programLength(const char* d, size_t n, size_t at) {
  if (at > n || n - at < kProgramHead) return 0;
  const int32_t params = be32(d + at + 24);
  if (params < 0 || !named(d + at + 28)) return 0;
  const size_t len = kProgramHead + 4 * static_cast<size_t>(params);
  return len <= n - at ? len : 0;
}

// readable: JUCE's VST 2 host can read the state without reading past its
// end (its reader trusts the counts and lengths inside). States it refuses
// unread count as readable.
bool readable(const char* d, size_t n, int current) {
  if (n < 28 || !magic(d, "CcnK")) return true;
  const char* kind = d + 8;
  // A chunk's size (4 bytes before it) within the state: a negative one
  // wrapped past JUCE's check.
  auto chunk = [&](size_t head) {
    if (n < head) return false;
    const int32_t size = be32(d + head - 4);
    return size >= 0 && static_cast<size_t>(size) <= n - head;
  };
  if (magic(kind, "FBCh")) return chunk(kBankChunk);
  // (The program chunk's name runs on into the size only when the size has
  // no zero byte, which the size check refuses.)
  if (magic(kind, "FPCh")) return chunk(kProgramChunk);
  if (magic(kind, "FxCk")) return programLength(d, n, 0) != 0;
  if (!magic(kind, "FxBk")) return true;
  const int32_t programs = be32(d + 24);
  if (programs < 0) return true;
  // Every program, and the current one, is read with the first one's length.
  const size_t len = programLength(d, n, kBankPrograms);
  if (len == 0) return false;
  const int64_t last = std::max<int64_t>(programs - 1, current);
  if (last < 0) return true;
  if (static_cast<uint64_t>(last + 1) > (n - kBankPrograms) / len) return false;
  for (int64_t i = 0; i <= last; ++i)
    if (programLength(d, n, kBankPrograms + static_cast<size_t>(i) * len) != len) return false;
  return true;
}

int channelsOf(const juce::AudioProcessor::BusesLayout& l, bool input) {
  const auto& buses = input ? l.inputBuses : l.outputBuses;
  return buses.isEmpty() ? 0 : buses.getReference(0).size();
}

}  // namespace

juce::AudioProcessor::BusesProperties ZUQ3AudioProcessor::mkbuses() {
  int in = 0, out = 2;
  const bool multi = WrapConfig::rdchlay(in, out);
  const auto type = juce::PluginHostType::getPluginLoadedAs();
  BusesProperties b;
  if (type == wrapperType_VST3 && multi) {
    b = b.withInput("Input", juce::AudioChannelSet::discreteChannels(in), true)
            .withInput("Sidechain", juce::AudioChannelSet::mono(), true);
  } else if (type == wrapperType_AAX && multi && in > 8) {
    b = b.withInput("Input", juce::AudioChannelSet::create7point1point2(), true);
  } else {
    b = b.withInput("Input", juce::AudioChannelSet::stereo(), true)
            .withInput("Sidechain", juce::AudioChannelSet::mono(), true);
  }
  return b.withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

ZUQ3AudioProcessor::ZUQ3AudioProcessor() : juce::AudioProcessor(mkbuses()) {
  self_ = this;
  buscnt();
  opt_.tsafe = opt_.doubleproc = opt_.alsupport = true;
  valid_ = true;
  reaper_ = juce::PluginHostType().isReaper();
  enginePath_ = WrapConfig::findeng();
  WrapConfig::rdopt(opt_);
  formats_.addFormat(new EngineFormat());
  if (enginePath_.isNotEmpty() && juce::File(enginePath_).exists()) {
    juce::PluginDescription d;
    d.pluginFormatName = "VST";
    d.fileOrIdentifier = enginePath_;
    juce::String why;
    engine_ = formats_.createPluginInstance(d, getSampleRate(), getBlockSize(), why);
    loadError_ = why;
    if (engine_ != nullptr) {
      const int l = engine_->getLatencySamples();
      latency_ = l;
      if (l != getLatencySamples()) setLatencySamples(l);
      lines_.publish(std::make_unique<CoreLtds>(l, opt_.inputchannels));
      const int params = engine_->getNumParameters();
      shown_ = std::make_unique<Shown[]>(static_cast<size_t>(juce::jmax(0, params)));
      for (int i = 0; i < params; ++i) {
        shown_[static_cast<size_t>(i)].value = engine_->getParameter(i);
        shownNames_.add(engine_->getParameterName(i));
      }
      shownCount_ = params;
      shownProgram_ = engine_->getCurrentProgram();
      engine_->addListener(&display_);
      display_.startTimer(kDisplayMs);
      releaseParams();
      if (opt_.alsupport) startTimer(kPollMs);
    }
    lastIn_ = lastOut_ = -1;
  } else {
    loadError_ = "Can not find KAVRO engine " + enginePath_;
  }
}

ZUQ3AudioProcessor::~ZUQ3AudioProcessor() {
  stopTimer();
  display_.stopTimer();
  if (engine_ != nullptr) engine_->removeListener(&display_);
  engine_.reset();
  lines_.clear();
}

intptr_t ZUQ3AudioProcessor::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) const {
  const AEffect* e = effectOf(engine_.get());
  if (e == nullptr || e->dispatcher == nullptr) return 0;
  return e->dispatcher(const_cast<AEffect*>(e), opcode, index, value, ptr, opt);
}

intptr_t ZUQ3AudioProcessor::vendor(int32_t index, intptr_t value, void* ptr, float opt) const {
  return dispatch(vst::effVendorSpecific, index, value, ptr, opt);
}

juce::AudioProcessorEditor* ZUQ3AudioProcessor::createEditor() { return new ZUQ3AudioProcessorEditor(*this); }

const juce::String ZUQ3AudioProcessor::getName() const {
  return engine_ == nullptr ? juce::String("ZUQ") : "ZUQ." + engine_->getName();
}

void ZUQ3AudioProcessor::buscnt() {
  const auto* side = getBus(true, 1);
  busIn_ = getChannelCountOfBus(true, 0);
  busOut_ = getChannelCountOfBus(false, 0);
  busSide_ = side != nullptr && side->isEnabled() ? side->getNumberOfChannels() : 0;
}

void ZUQ3AudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock) {
  {
    // A block under way finishes before the buffers change size; blocks
    // meeting the change find the processor unprepared and play silence.
    const juce::ScopedLock hold(getCallbackLock());
    prepared_ = false;
  }
  buscnt();
  const int n = juce::jmax(1, samplesPerBlock);
  const int channels = juce::jmax(4, opt_.inputchannels, getTotalNumInputChannels(), getTotalNumOutputChannels());
  maxBlock_ = n;
  engineF_.setSize(channels, n);
  scratchF_.setSize(channels, n);
  engineD_.setSize(channels, n);
  scratchD_.setSize(channels, n);
  subMidi_.ensureSize(4096);
  if (engine_ != nullptr) {
    dispatch(vst::effSetBlockSize, 0, samplesPerBlock, nullptr, 0.0f);
    engine_->setProcessingPrecision(getProcessingPrecision());
    engine_->prepareToPlay(sampleRate, samplesPerBlock);
  }
  prepared_ = true;
}

void ZUQ3AudioProcessor::releaseResources() {
  // A block under way finishes before the engine lets go of its buffers;
  // blocks after it find the processor unprepared and play silence.
  const juce::ScopedLock hold(getCallbackLock());
  prepared_ = false;
  if (engine_ != nullptr) engine_->releaseResources();
}

double ZUQ3AudioProcessor::getTailLengthSeconds() const {
  return engine_ == nullptr ? 0.0 : engine_->getTailLengthSeconds();
}

int ZUQ3AudioProcessor::getNumPrograms() { return engine_ == nullptr ? 1 : engine_->getNumPrograms(); }
bool ZUQ3AudioProcessor::queued() const {
  int32_t queued = 0;
  vendor(vst::vsQueued, 0, &queued);
  return queued != 0;
}
int ZUQ3AudioProcessor::getCurrentProgram() {
  if (engine_ == nullptr) return 0;
  // While a selection waits, the engine still names the program playing
  // before it; hosts that compare a choice with the current program would
  // drop a choice of that program (A, B, back to A before B loaded). So the
  // last program asked for answers while requests are queued.
  int requested = requested_.load();
  if (queued()) {
    if (requested >= 0) return requested;
  } else if (requested >= 0) {
    // Everything asked for has run: the engine's answer holds from now on
    // (a program the engine chose itself since then included). Forgotten
    // only if no new choice came meanwhile.
    requested_.compare_exchange_strong(requested, -1);
  }
  return engine_->getCurrentProgram();
}
void ZUQ3AudioProcessor::setCurrentProgram(int index) {
  if (engine_ == nullptr) return;
  const int n = engine_->getNumPrograms();
  if (n <= 0) return;
  const int program = juce::jlimit(0, n - 1, index);
  // With nothing queued, choosing the program that plays changes nothing
  // (the engine would load it again). While requests are queued every
  // choice goes to the engine, which ignores one its newest request
  // already makes.
  if (!queued() && program == engine_->getCurrentProgram()) return;
  dispatch(vst::effBeginSetProgram, 0, 0, nullptr, 0.0f);
  dispatch(vst::effSetProgram, 0, program, nullptr, 0.0f);
  dispatch(vst::effEndSetProgram, 0, 0, nullptr, 0.0f);
  // Stored once the request is queued: a getCurrentProgram in between that
  // finds nothing queued cannot forget it.
  requested_ = program;
}
const juce::String ZUQ3AudioProcessor::getProgramName(int index) {
  return engine_ == nullptr ? juce::String() : engine_->getProgramName(index);
}
void ZUQ3AudioProcessor::changeProgramName(int index, const juce::String& name) {
  if (engine_ != nullptr) engine_->changeProgramName(index, name);
}

void ZUQ3AudioProcessor::getStateInformation(juce::MemoryBlock& dest) {
  if (engine_ != nullptr) engine_->getStateInformation(dest);
}

void ZUQ3AudioProcessor::setStateInformation(const void* data, int size) {
  if (engine_ == nullptr || !opt_.setchunk || data == nullptr || size <= 0) return;
  // A state whose counts or lengths run past its end changes nothing.
  if (!readable(static_cast<const char*>(data), static_cast<size_t>(size), engine_->getCurrentProgram())) return;
  holdParams();
  // The state brings its own program: an earlier choice no longer counts.
  requested_ = -1;
  int32_t held = stateBypass_.load();
  if (opt_.statebypass) {
    vendor(vst::vsStateBypassGet, 0, &held);
    stateBypass_ = held;
  }
  // JUCE's VST 2 host reads the state's headers in place as aligned
  // records; the host's data may start anywhere (inside a VST3 stream, say).
  const juce::MemoryBlock aligned(data, static_cast<size_t>(size));
  engine_->setStateInformation(aligned.getData(), size);
  if (opt_.statebypass) vendor(vst::vsStateBypassSet, held, nullptr);
  releaseParams();
}

juce::int32 ZUQ3AudioProcessor::getAAXPluginIDForMainBusConfig(const juce::AudioChannelSet& in,
                                                             const juce::AudioChannelSet& out,
                                                             bool audioSuite) const {
  using S = juce::AudioChannelSet;
  const juce::int32 base = audioSuite ? kAaxSuiteBase : kAaxBase;
  if (out != S::stereo()) return base;
  if (in == S::mono()) return base + 1;
  if (in == S::stereo()) return base + 2;
  if (in == S::quadraphonic()) return base + 3;
  if (in.size() == 8) return base + 4;
  if (in == S::create7point0()) return base + 11;
  if (in == S::create7point0point2()) return base + 6;
  if (in == S::create5point0()) return base + 7;
  if (in == S::create5point1()) return base + 8;
  if (in == S::create6point0()) return base + 9;
  if (in == S::create6point1()) return base + 10;
  if (in == S::create7point0SDDS()) return base + 12;
  if (in == S::create7point1point2()) return base + 14;
  return base;
}

bool ZUQ3AudioProcessor::isBusesLayoutSupported(const BusesLayout& layout) const {
  if (engine_ == nullptr) return true;
  const int in = channelsOf(layout, true), out = channelsOf(layout, false);
  VstSpeakerArrangement inArr{}, outArr{};
  if (opt_.inputchannels > 0) {
    if (reaper_ && wrapperType == wrapperType_VST3 && (in != opt_.inputchannels || out != opt_.outputchannels))
      return false;
    if (lastIn_.load() == opt_.inputchannels && lastOut_.load() == opt_.outputchannels) return true;
    lastIn_ = opt_.inputchannels;
    lastOut_ = opt_.outputchannels;
    inArr.type = vst::kArrUserDefined;
    inArr.numChannels = opt_.inputchannels;
  } else {
    if (in > 2 || out > 2) return false;
    if (wrapperType == wrapperType_AAX && out == 1 && in != 1) return false;
    // The engine always takes four inputs: the main pair and the
    // side-chain pair.
    inArr.type = kSpeakerArr40Music;
    inArr.numChannels = 4;
  }
  outArr.type = vst::kArrStereo;
  outArr.numChannels = opt_.outputchannels;
  dispatch(vst::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&inArr), &outArr, 0.0f);
  return true;
}

int ZUQ3AudioProcessor::getNumParameters() { return engine_ == nullptr ? 0 : engine_->getNumParameters(); }
const juce::String ZUQ3AudioProcessor::getParameterName(int index) {
  return engine_ == nullptr ? juce::String() : engine_->getParameterName(index);
}
float ZUQ3AudioProcessor::getParameter(int index) { return engine_ == nullptr ? 0.0f : engine_->getParameter(index); }
const juce::String ZUQ3AudioProcessor::getParameterText(int index) {
  return engine_ == nullptr ? juce::String() : engine_->getParameterText(index);
}
int ZUQ3AudioProcessor::getParameterNumSteps(int index) {
  return engine_ == nullptr ? 0 : juce::jmin(kMaxSteps, engine_->getParameterNumSteps(index));
}
float ZUQ3AudioProcessor::getParameterDefaultValue(int index) {
  if (engine_ == nullptr) return kDefaultDefault;
  float answer = kNoDefault;
  vendor(vst::vsParamDefault, index, &answer);
  return answer == kNoDefault ? kDefaultDefault : answer;
}
void ZUQ3AudioProcessor::setParameter(int index, float value) {
  if (!ready()) return;
  if (index >= 0 && index < shownCount_) {
    Shown& shown = shown_[static_cast<size_t>(index)];
    // Hosts send back the values they were shown (a VST3 host told that
    // values changed passes them on with its next block, which may come
    // only once a queued load has landed). When the engine has moved away
    // from such a value on its own (a program or state load landed), the
    // write is an echo of a stale value, not a change the host made: the
    // engine keeps its own, and the host is shown it. The value shown
    // before the engine's last move counts until the host has had time to
    // see the new one (the echo may race the report of the move).
    if ((value == shown.value.load() || value == shown.prior.load()) &&
        !(std::abs(engine_->getParameter(index) - value) <= kShownTolerance))
      return;
    // The host knows the value it set.
    shown.value = value;
    shown.prior = kNoPrior;
  }
  engine_->setParameter(index, value);
}

void ZUQ3AudioProcessor::showEngine(bool poll, bool landed) {
  if (engine_ == nullptr) return;
  const int program = engine_->getCurrentProgram();
  const bool programChanged = program != shownProgram_;
  shownProgram_ = program;
  // A change of program is a load that landed, whoever chose it.
  landed = landed || programChanged;
  bool changed = false;
  // The values to tell the host as edits: every one after a load, else
  // those that changed.
  std::vector<std::pair<int, float>> tell;
  for (int i = 0; i < shownCount_; ++i) {
    const float v = engine_->getParameter(i);
    const juce::String name = engine_->getParameterName(i);
    Shown& shown = shown_[static_cast<size_t>(i)];
    if (!(std::abs(shown.value.load() - v) <= kShownTolerance)) {
      shown.prior = shown.value.load();
      shown.polls = 0;
      shown.value = v;
      changed = true;
      tell.emplace_back(i, v);
    } else {
      if (poll && !std::isnan(shown.prior.load()) && ++shown.polls >= kEchoPolls) shown.prior = kNoPrior;
      if (landed) tell.emplace_back(i, v);
    }
    if (shownNames_[i] != name) {
      shownNames_.set(i, name);
      changed = true;
    }
  }
  // After a load the host reads the titles again whether or not they
  // changed (the program may name them as the one before did, and a host
  // may have read them in between), and the program.
  if (changed || landed)
    updateHostDisplay(juce::AudioProcessorListener::ChangeDetails()
                          .withParameterInfoChanged(changed || landed)
                          .withProgramChanged(landed));
  // A host that keeps its own copy of the values (to save, to automate)
  // takes them from edits, not from the request to read them again. The
  // host passes an edit back with its next block; JUCE's VST 2 host gives
  // the engine no write of the value it holds.
  for (const auto& [i, v] : tell) {
    beginParameterChangeGesture(i);
    sendParamChangeMessageToListeners(i, v);
    endParameterChangeGesture(i);
  }
}
bool ZUQ3AudioProcessor::isMetaParameter(int index) const {
  return const_cast<ZUQ3AudioProcessor*>(this)->getParameterName(index).equalsIgnoreCase("Reserved");
}

void ZUQ3AudioProcessor::timerCallback() {
  lines_.reclaim();
  if (engine_ == nullptr || !polling_.load()) return;
  int32_t n = 0;
  vendor(vst::vsLatency, 0, &n);
  if (n == latency_.load()) return;
  rebuild(n);
}

void ZUQ3AudioProcessor::rebuild(int32_t n) {
  valid_ = false;
  latency_ = n;
  if (n != getLatencySamples()) setLatencySamples(n);
  lines_.publish(std::make_unique<CoreLtds>(n, opt_.inputchannels));
  valid_ = true;
}

void ZUQ3AudioProcessor::post(std::function<void(ZUQ3AudioProcessor&)> call) {
  if (!opt_.tsafe) {
    call(*this);
    return;
  }
  juce::MessageManager::callAsync([self = self_, call = std::move(call)] {
    if (auto* p = self.get()) call(*p);
  });
}

void TalvonAudioProcessorListener::audioProcessorParameterChanged(juce::AudioProcessor* from, int index, float value) {
  if (from == nullptr || owner_ == nullptr) return;
  owner_->holdParams();
  owner_->post([index, value](ZUQ3AudioProcessor& p) { p.setParameterNotifyingHost(index, value); });
  owner_->releaseParams();
}

void TalvonAudioProcessorListener::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor* from, int index) {
  if (from == nullptr || owner_ == nullptr) return;
  owner_->post([index](ZUQ3AudioProcessor& p) { p.beginParameterChangeGesture(index); });
}

void TalvonAudioProcessorListener::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor* from, int index) {
  if (from == nullptr || owner_ == nullptr) return;
  owner_->post([index](ZUQ3AudioProcessor& p) { p.endParameterChangeGesture(index); });
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ZUQ3AudioProcessor(); }
