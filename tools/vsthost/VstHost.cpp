/*
 * Loads a VST 2.4 effect from a shared library, drives it through its function pointers and
 * answers the calls it makes back. load ties the two together by storing the host in the effect's
 * user field, from which callback finds the host and passes the request to answer. Answers come
 * from script_, from samplePos_, which the process calls advance, and from the effect's own
 * fields; notifications go into records guarded by recordLock_. The usual order is load, open,
 * rate and block size, resume, process, suspend, close. After close effect_ is null, and further
 * calls do nothing or give zero or empty results.
 */
#include "tools/vsthost/VstHost.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "engine/platform/Module.h"
#include "tools/vsthost/VstAbi.h"

namespace vsthost {

namespace {

using MainProc = AEffect* (*)(audioMasterCallback);

// The host being loaded: the effect may call back from inside VSTPluginMain,
// before the host could store itself in the effect's user field.
thread_local VstHost* loading = nullptr;
// Set while this thread is inside one of the host's process calls.
thread_local bool processing = false;
// The time info handed out by this thread's last GetTime call.
thread_local VstTimeInfo timeInfo{};

// Room reserved in each record list at load, so that the first 1024 entries need no allocation
// inside a callback, which may come from the audio thread. For editCalls_ the capacity is also the
// limit: later entries are dropped.
constexpr int32_t kRecordReserve = 1024;
// Answers the header has no name for: the user process level (outside any
// process call) and English as the host's language.
constexpr int32_t kLevelUser = 1;
constexpr int32_t kLanguageEnglish = 1;

// Gives null when the effect has no user field yet and this thread is not inside load's entry
// call.
VstHost* hostOf(AEffect* e) {
  if (e != nullptr && e->user != nullptr) return static_cast<VstHost*>(e->user);
  return loading;
}

t_fstPtrInt callback(AEffect* e, int opcode, int index, t_fstPtrInt value, void* const ptr, float opt) {
  VstHost* h = hostOf(e);
  // The version is answered before the host is looked for, so an effect asking very early, from
  // whichever thread, still gets it; an effect may refuse to load on a zero version.
  if (opcode == audioMasterVersion) return kVstVersion;
  if (h == nullptr) return 0;
  return h->answer(opcode, index, value, ptr, opt);
}

// Copies `text` into the effect's buffer of `size` bytes, always terminated.
void putText(void* ptr, const char* text, std::size_t size) {
  if (ptr == nullptr || size == 0) return;
  // strncpy pads the rest with zeros, so the buffer must really hold `size` bytes however short
  // the text is. It does not terminate a text that fills its limit, hence the next step.
  std::strncpy(static_cast<char*>(ptr), text, size - 1);
  static_cast<char*>(ptr)[size - 1] = '\0';
}

// A text the effect writes into a buffer of ours; the buffer is larger than
// any length the interface allows, and the result is cut at its end.
template <typename Call>
std::string readText(Call call) {
  // Zeroed first, so an effect that writes nothing yields an empty string.
  char buf[256] = {};
  call(buf);
  buf[sizeof buf - 1] = '\0';
  return buf;
}

// ProcessingScope: marks this thread as inside a process call.
struct ProcessingScope {
  // The flag belongs to the thread: a callback from another thread of the effect still counts as
  // outside processing while this one is inside.
  ProcessingScope() noexcept { processing = true; }
  ~ProcessingScope() { processing = false; }
};

}  // namespace

// A failure on the way returns null and lets the destructor clean up. effect_ is still null then,
// so no close call is sent to the effect.
std::unique_ptr<VstHost> VstHost::load(const std::string& path, std::string& error, HostScript script) {
  error.clear();
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    error = "no effect library at '" + path + "'";
    return nullptr;
  }
  std::unique_ptr<VstHost> h(new VstHost());
  h->script_ = script;
  // Made absolute so that the path and the folder taken from it stay right if the working
  // directory changes.
  h->path_ = std::filesystem::absolute(path, ec).string();
  h->folder_ = std::filesystem::path(h->path_).parent_path().string();
  h->automations_.reserve(kRecordReserve);
  h->editCalls_.reserve(kRecordReserve);
  h->ioChanges_.reserve(kRecordReserve);
  h->module_ = plat::modOpen(h->path_.c_str());
  if (h->module_ == nullptr) {
    const char* why = dlerror();
    error = "cannot load '" + path + "': " + (why != nullptr ? why : "unknown reason");
    return nullptr;
  }
  // Libraries built for older hosts export the same entry point as `main`
  // only; it is taken when VSTPluginMain is missing.
  auto entry = reinterpret_cast<MainProc>(plat::modSym(h->module_, "VSTPluginMain"));
  if (entry == nullptr) {
    // A `main` found in one of the library's dependencies is not its entry.
    void* m = plat::modSym(h->module_, "main");
    // dladdr names the library a symbol really lives in. equivalent compares the files rather than
    // the spelling, so a symbolic link to the same library matches.
    Dl_info info{};
    if (m != nullptr && dladdr(m, &info) != 0 && info.dli_fname != nullptr &&
        std::filesystem::equivalent(info.dli_fname, h->path_, ec))
      entry = reinterpret_cast<MainProc>(m);
  }
  if (entry == nullptr) {
    error = "'" + path + "' has no VSTPluginMain entry point (nor main)";
    return nullptr;
  }
  // Set only around the entry call. A callback arriving meanwhile already reaches answer, but
  // effect_ is not stored yet, so answers built on the effect's fields see zeros.
  loading = h.get();
  AEffect* e = entry(&callback);
  loading = nullptr;
  if (e == nullptr) {
    error = "'" + path + "' gave no effect";
    return nullptr;
  }
  // The magic is checked before effect_ is set, so dispatch never runs on a structure that failed
  // the check.
  if (e->magic != kEffectMagic) {
    error = "'" + path + "' gave an effect without the VST magic";
    return nullptr;
  }
  e->user = h.get();
  h->effect_ = e;
  return h;
}

// The effect must be closed while its code is still mapped; unloading the module first would leave
// its dispatcher pointing at nothing.
VstHost::~VstHost() {
  close();
  plat::modClose(module_);
}

// The one way to the effect's dispatcher. Without an effect it gives 0, which callers read as no,
// none or not handled, so they need no check of their own.
intptr_t VstHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  if (effect_ == nullptr || effect_->dispatcher == nullptr) return 0;
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void VstHost::open() {
  if (open_) return;
  dispatch(effOpen, 0, 0, nullptr, 0.0f);
  open_ = true;
}

// Calling it twice is harmless: the first call clears effect_ and the second returns at once,
// which lets the destructor call it unconditionally. A running effect is suspended first, because
// the close call frees it.
void VstHost::close() {
  if (effect_ == nullptr) return;
  if (resumed_) suspend();
  // The close call releases the effect, opened or not; nothing reaches it
  // afterwards.
  dispatch(effClose, 0, 0, nullptr, 0.0f);
  effect_ = nullptr;
  open_ = false;
  editorOpen_ = false;
}

bool VstHost::hasEditor() const noexcept { return effect_ != nullptr && (effect_->flags & vst::flagHasEditor) != 0; }

// The effect points `r` at a rectangle of its own. When it leaves the pointer null, `width` and
// `height` are not touched.
bool VstHost::editorRect(int32_t& width, int32_t& height) {
  ERect* r = nullptr;
  dispatch(effEditGetRect, 0, 0, &r, 0.0f);
  if (r == nullptr) return false;
  width = r->right - r->left;
  height = r->bottom - r->top;
  return true;
}

// The X11 window id itself travels in the pointer argument; it is not the address of a variable.
bool VstHost::openEditor(unsigned long window) {
  editorOpen_ = dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(window), 0.0f) != 0;
  return editorOpen_;
}

void VstHost::idleEditor() { dispatch(effEditIdle, 0, 0, nullptr, 0.0f); }

void VstHost::closeEditor() {
  dispatch(effEditClose, 0, 0, nullptr, 0.0f);
  editorOpen_ = false;
}

// The script is updated along with the effect, so that later time info and sample rate answers
// agree with the rate it was told. The rate goes in the float argument, the block size below in
// the integer one.
void VstHost::setRate(double rate) {
  script_.rate = rate;
  dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

void VstHost::setBlock(int32_t block) {
  script_.block = block;
  dispatch(effSetBlockSize, 0, block, nullptr, 0.0f);
}

// Switches the effect on before announcing that processing starts; suspend undoes the two steps in
// reverse order.
void VstHost::resume() {
  dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
  dispatch(effStartProcess, 0, 0, nullptr, 0.0f);
  resumed_ = true;
}

void VstHost::suspend() {
  dispatch(effStopProcess, 0, 0, nullptr, 0.0f);
  dispatch(effMainsChanged, 0, 0, nullptr, 0.0f);
  resumed_ = false;
}

bool VstHost::setPrecision(bool dbl) {
  return dispatch(effSetProcessPrecision, 0, dbl ? kVstProcessPrecision64 : kVstProcessPrecision32, nullptr, 0.0f) !=
         0;
}

bool VstHost::setBypass(bool on) { return dispatch(vst::effSetBypass, 0, on ? 1 : 0, nullptr, 0.0f) != 0; }

// The position moves on only after the call, so an effect asking for the time inside it gets the
// block's first sample: with blocks of 256, the third call sees 512. A refused call leaves the
// clock alone.
void VstHost::process(float* const* in, float* const* out, int32_t n) {
  if (effect_ == nullptr || effect_->processReplacing == nullptr || n < 0) return;
  ProcessingScope scope;
  effect_->processReplacing(effect_, const_cast<float**>(in), const_cast<float**>(out), n);
  samplePos_ += n;
}

void VstHost::process(double* const* in, double* const* out, int32_t n) {
  if (effect_ == nullptr || effect_->processDoubleReplacing == nullptr || n < 0) return;
  ProcessingScope scope;
  effect_->processDoubleReplacing(effect_, const_cast<double**>(in), const_cast<double**>(out), n);
  samplePos_ += n;
}

// The older VST call, which adds to what `out` already holds instead of replacing it, so the
// caller must fill `out` beforehand, with zeros if nothing else.
void VstHost::accumulate(float* const* in, float* const* out, int32_t n) {
  if (effect_ == nullptr || effect_->process == nullptr || n < 0) return;
  ProcessingScope scope;
  effect_->process(effect_, const_cast<float**>(in), const_cast<float**>(out), n);
  samplePos_ += n;
}

int32_t VstHost::numParams() const noexcept { return effect_ != nullptr ? effect_->numParams : 0; }

// An index out of range gives 0.0 without reaching the effect; setParam ignores one in the same
// way.
float VstHost::param(int32_t index) const {
  if (effect_ == nullptr || effect_->getParameter == nullptr || index < 0 || index >= effect_->numParams) return 0.0f;
  return effect_->getParameter(effect_, index);
}

void VstHost::setParam(int32_t index, float value) {
  if (effect_ == nullptr || effect_->setParameter == nullptr || index < 0 || index >= effect_->numParams) return;
  effect_->setParameter(effect_, index, value);
}

std::string VstHost::paramName(int32_t index) {
  return readText([&](char* b) { dispatch(effGetParamName, index, 0, b, 0.0f); });
}

std::string VstHost::paramDisplay(int32_t index) {
  return readText([&](char* b) { dispatch(effGetParamDisplay, index, 0, b, 0.0f); });
}

int32_t VstHost::numPrograms() const noexcept { return effect_ != nullptr ? effect_->numPrograms : 0; }

int32_t VstHost::program() { return static_cast<int32_t>(dispatch(effGetProgram, 0, 0, nullptr, 0.0f)); }

// The effect answers through the pointer. One that does not know this vendor call leaves the zero,
// which reads as nothing queued.
bool VstHost::requestsQueued() {
  int32_t queued = 0;
  dispatch(effVendorSpecific, vst::vsQueued, 0, &queued, 0.0f);
  return queued != 0;
}

// The begin and end calls bracket the change, so that an effect can treat everything between them
// as one switch.
void VstHost::setProgram(int32_t index) {
  dispatch(vst::effBeginSetProgram, 0, 0, nullptr, 0.0f);
  dispatch(effSetProgram, 0, index, nullptr, 0.0f);
  dispatch(vst::effEndSetProgram, 0, 0, nullptr, 0.0f);
}

std::string VstHost::programName() {
  return readText([&](char* b) { dispatch(effGetProgramName, 0, 0, b, 0.0f); });
}

std::string VstHost::programNameAt(int32_t index) {
  return readText([&](char* b) {
    // A zero return means there is no such name, so whatever was written to the buffer is
    // discarded.
    if (dispatch(effGetProgramNameIndexed, index, 0, b, 0.0f) == 0) b[0] = '\0';
  });
}

// Compares whole names, case included, and gives the lowest index when several programs share one.
// It asks by index and so does not switch the current program.
int32_t VstHost::findProgram(const std::string& name) {
  const int32_t n = numPrograms();
  for (int32_t i = 0; i < n; ++i)
    if (programNameAt(i) == name) return i;
  return -1;
}

// An index of 1 asks for the current program, 0 for the whole bank. The bytes stay the effect's
// own and may be gone after its next call, so they are copied out here.
std::vector<uint8_t> VstHost::chunk(bool program) {
  void* data = nullptr;
  const intptr_t size = dispatch(effGetChunk, program ? 1 : 0, 0, &data, 0.0f);
  if (size <= 0 || data == nullptr) return {};
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

bool VstHost::setChunk(const std::vector<uint8_t>& data, bool program) {
  // The effect reads the bytes only during the call; a copy keeps ours intact
  // should it write into them.
  std::vector<uint8_t> copy = data;
  return dispatch(effSetChunk, program ? 1 : 0, static_cast<intptr_t>(copy.size()), copy.data(), 0.0f) != 0;
}

int32_t VstHost::latency() const noexcept {
  // The effect may change its delay from a thread of its own (an I/O change).
  if (effect_ == nullptr) return 0;
  // The field is a plain integer in a C structure; atomic_ref reads it atomically without changing
  // its type. The effect has to store it atomically too for the two threads to agree.
  return std::atomic_ref<decltype(effect_->initialDelay)>(effect_->initialDelay).load(std::memory_order_acquire);
}
int32_t VstHost::uniqueId() const noexcept { return effect_ != nullptr ? effect_->uniqueID : 0; }
int32_t VstHost::flags() const noexcept { return effect_ != nullptr ? static_cast<int32_t>(effect_->flags) : 0; }
int32_t VstHost::numInputs() const noexcept { return effect_ != nullptr ? effect_->numInputs : 0; }
int32_t VstHost::numOutputs() const noexcept { return effect_ != nullptr ? effect_->numOutputs : 0; }
// This and the next two tests are false without an effect, because flags() is then 0.
bool VstHost::canReplacing() const noexcept { return (flags() & effFlagsCanReplacing) != 0; }
bool VstHost::canDouble() const noexcept { return (flags() & effFlagsCanDoubleReplacing) != 0; }
bool VstHost::hasChunks() const noexcept { return (flags() & effFlagsProgramChunks) != 0; }
bool VstHost::hasAccumulating() const noexcept { return effect_ != nullptr && effect_->process != nullptr; }

int32_t VstHost::vstVersion() { return static_cast<int32_t>(dispatch(effGetVstVersion, 0, 0, nullptr, 0.0f)); }
int32_t VstHost::tailSize() { return static_cast<int32_t>(dispatch(vst::effGetTailSize, 0, 0, nullptr, 0.0f)); }

// The text is copied because the dispatcher takes a writable pointer. By VST convention 1 means
// yes, -1 no and 0 that the effect does not know the question.
int32_t VstHost::canDo(const std::string& what) {
  std::vector<char> text(what.begin(), what.end());
  text.push_back('\0');
  return static_cast<int32_t>(dispatch(effCanDo, 0, 0, text.data(), 0.0f));
}

std::string VstHost::effectName() {
  return readText([&](char* b) { dispatch(effGetEffectName, 0, 0, b, 0.0f); });
}

// Returns a copy made under the lock, as do the next two readers, so the caller can walk through
// it while the effect goes on adding entries.
std::vector<Automation> VstHost::automations() const {
  std::lock_guard<std::mutex> hold(recordLock_);
  return automations_;
}

std::vector<EditCall> VstHost::editCalls() const {
  std::lock_guard<std::mutex> hold(recordLock_);
  return editCalls_;
}

std::vector<IOChange> VstHost::ioChanges() const {
  std::lock_guard<std::mutex> hold(recordLock_);
  return ioChanges_;
}

int32_t VstHost::displayUpdates() const {
  std::lock_guard<std::mutex> hold(recordLock_);
  return displayUpdates_;
}

// Begin calls minus end calls since the last clearRecords: 0 when they balance, negative when ends
// outnumber begins.
int32_t VstHost::editGestures() const {
  std::lock_guard<std::mutex> hold(recordLock_);
  return editDepth_;
}

// clear() keeps a vector's capacity, so the room reserved at load, and with it the limit on
// editCalls_, survives. Clearing in the middle of a gesture makes its end call take the depth to
// -1.
void VstHost::clearRecords() {
  std::lock_guard<std::mutex> hold(recordLock_);
  automations_.clear();
  editCalls_.clear();
  ioChanges_.clear();
  displayUpdates_ = 0;
  editDepth_ = 0;
}

// Runs on whichever thread the effect calls from, so the records are touched only under
// recordLock_. Opcodes without a case give 0, the usual answer for not supported.
intptr_t VstHost::answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  (void)value;
  switch (opcode) {
    case audioMasterAutomate: {
      std::lock_guard<std::mutex> hold(recordLock_);
      automations_.push_back(Automation{index, opt});
      // Automation, begin and end share this one list as 'A', 'B' and 'E', which keeps their order
      // relative to each other and the thread each came from.
      if (editCalls_.size() < editCalls_.capacity()) editCalls_.push_back(EditCall{'A', index, opt, std::this_thread::get_id()});
      return 0;
    }
    case audioMasterVersion:
      return kVstVersion;
    case audioMasterGetTime: {
      const double rate = script_.rate;
      const double pos = static_cast<double>(samplePos_.load());
      // Quarter notes since the start: at 48000 Hz and tempo 120, position 96000 is 2 s and so 4
      // quarters. In 3/4 a bar lasts 4 x 3 / 4 = 3 quarters, and the bar start below becomes
      // floor(4 / 3) x 3 = 3.
      const double quarters = rate > 0.0 ? pos / rate * script_.tempo / 60.0 : 0.0;
      const double barLength = script_.denominator > 0 ? 4.0 * script_.numerator / script_.denominator : 4.0;
      timeInfo = VstTimeInfo{};
      timeInfo.samplePos = pos;
      timeInfo.sampleRate = rate;
      timeInfo.nanoSeconds = rate > 0.0 ? pos / rate * 1e9 : 0.0;
      timeInfo.ppqPos = quarters;
      timeInfo.tempo = script_.tempo;
      timeInfo.barStartPos = barLength > 0.0 ? std::floor(quarters / barLength) * barLength : 0.0;
      timeInfo.timeSigNumerator = script_.numerator;
      timeInfo.timeSigDenominator = script_.denominator;
      timeInfo.flags = kVstNanosValid | kVstPpqPosValid | kVstTempoValid |
                       kVstBarsValid | kVstTimeSigValid |
                       (script_.playing ? kVstTransportPlaying : 0);
      // The pointer leads to this thread's own copy, which holds until the same thread asks again;
      // two threads asking at once do not overwrite each other.
      return reinterpret_cast<intptr_t>(&timeInfo);
    }
    case audioMasterTempoAt:
      // The interface wants the tempo in ten-thousandths of a beat per minute, so 120.5 is
      // answered as 1205000.
      return static_cast<intptr_t>(std::lround(script_.tempo * 10000.0));
    case vst::hostIOChanged: {
      // A refused change returns before the record, so ioChanges_ holds accepted ones only. Each
      // entry keeps the channel counts and delay the effect shows at that moment, and whether the
      // call came from inside processing.
      if (!script_.acceptIOChanges) return 0;
      std::lock_guard<std::mutex> hold(recordLock_);
      ioChanges_.push_back(IOChange{numInputs(), numOutputs(), latency(), processing});
      return 1;
    }
    case audioMasterGetSampleRate:
      return static_cast<intptr_t>(std::lround(script_.rate));
    case audioMasterGetBlockSize:
      return script_.block;
    case audioMasterGetCurrentProcessLevel:
      // A level of 0 or more in the script overrides the real state; a negative one lets the
      // thread's processing flag decide.
      if (script_.level >= 0) return script_.level;
      return processing ? kVstProcessLevelRealtime : kLevelUser;
    case audioMasterGetVendorString:
      putText(ptr, "Talvon", kVstMaxVendorStrLen);
      return 1;
    case audioMasterGetProductString:
      putText(ptr, "Talvon test host", kVstMaxProductStrLen);
      return 1;
    case audioMasterGetVendorVersion:
      return 1;
    case audioMasterCanDo: {
      if (ptr == nullptr) return 0;
      const std::string what(static_cast<const char*>(ptr));
      if (what == "acceptIOChanges") return script_.acceptIOChanges ? 1 : 0;
      if (what == "sendVstTimeInfo" || what == "startStopProcess") return 1;
      return 0;
    }
    case vst::hostGetLanguage:
      return kLanguageEnglish;
    case vst::hostGetDirectory:
      // Hands out the string's own characters, so folder_ must stay unchanged for as long as the
      // effect may use the pointer.
      return reinterpret_cast<intptr_t>(folder_.c_str());
    case vst::hostUpdateDisplay: {
      {
        // The inner block releases the lock before the sleep; holding it would stall each reader
        // and each recording callback for the whole delay.
        std::lock_guard<std::mutex> hold(recordLock_);
        ++displayUpdates_;
      }
      // Blocks the effect's calling thread, as a host that redraws slowly would.
      if (script_.displayUpdateMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script_.displayUpdateMs));
      return 1;
    }
    case audioMasterBeginEdit: {
      std::lock_guard<std::mutex> hold(recordLock_);
      ++editDepth_;
      if (editCalls_.size() < editCalls_.capacity()) editCalls_.push_back(EditCall{'B', index, 0.0f, std::this_thread::get_id()});
      return 1;
    }
    case audioMasterEndEdit: {
      std::lock_guard<std::mutex> hold(recordLock_);
      --editDepth_;
      if (editCalls_.size() < editCalls_.capacity()) editCalls_.push_back(EditCall{'E', index, 0.0f, std::this_thread::get_id()});
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace vsthost
