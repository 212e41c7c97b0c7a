/*
 * Joins the host's C plug-in record to a C++ effect object. The constructor fills rec_ with static
 * entry functions and a pointer to the object; each entry finds the object again through of(),
 * calls the matching method and stops any exception there, since none may cross into the host's C
 * call. Dispatcher calls fan out by opcode, with the editor's opcodes going through a guard of
 * their own. Calls towards the host all pass through hostcall. The record lives inside the object,
 * so both end together when the host sends the close opcode.
 */
#include "engine/plugin/VstEffect.h"

#include <cstdlib>
#include <cstring>
#include <new>

VstEffect::VstEffect(audioMasterCallback host, int32_t programs, int32_t params)
    : host_(host), programs_(programs), params_(params) {
  rec_.magic = vst::kMagic;
  rec_.dispatcher = &dispatcherEntry;
  rec_.process = &processEntry;
  rec_.setParameter = &setParameterEntry;
  rec_.getParameter = &getParameterEntry;
  rec_.numPrograms = programs;
  rec_.numParams = params;
  rec_.numInputs = 1;
  rec_.numOutputs = 2;
  rec_.float1 = 1.0f;
  // Stored as a VstEffect pointer because of() casts the void pointer back to exactly that type;
  // storing a derived pointer here could shift the address.
  rec_.object = this;
  rec_.uniqueID = static_cast<int32_t>(CCONST('N', 'o', 'E', 'f'));
  rec_.version = 1;
  rec_.processReplacing = &replacingEntry;
  rec_.processDoubleReplacing = &doubleEntry;
}

// Derived parts are already gone at this point, so the link is cut: of() then yields null and an
// entry returns without a virtual call.
VstEffect::~VstEffect() { rec_.object = nullptr; }

// Null comes back for a null record, a wrong magic number or an object pointer already cleared, so
// each entry tests the result before using it.
VstEffect* VstEffect::of(AEffect* e) noexcept {
  if (e == nullptr || e->magic != vst::kMagic) return nullptr;
  return static_cast<VstEffect*>(e->object);
}

// Touches only the given bit: flags 0x11 with bit 0x10 switched off become 0x01.
void VstEffect::flag(int32_t bit, bool on) noexcept {
  if (on)
    rec_.flags |= bit;
  else
    rec_.flags &= ~static_cast<VstIntPtr>(bit);
}

// Without a callback the answer is 0, which the wrappers below turn into false, a null pointer or
// an unchanged setting. The record's address tells the host which effect is calling.
VstIntPtr VstEffect::hostcall(int32_t op, int32_t index, VstIntPtr value, void* ptr, float opt) {
  if (host_ == nullptr) return 0;
  return host_(&rec_, op, index, value, ptr, opt);
}

bool VstEffect::ioChanged() { return hostcall(vst::hostIOChanged) != 0; }

bool VstEffect::updateDisplay() { return hostcall(vst::hostUpdateDisplay) != 0; }

int32_t VstEffect::canHostDo(const char* text) {
  return static_cast<int32_t>(hostcall(vst::hostCanDo, 0, 0, const_cast<char*>(text)));
}

// The rate arrives as the callback's integer result. An answer of 0 or less counts as unknown and
// leaves the earlier rate and rateKnown_ as they were, so the value returned may be the old one.
float VstEffect::updateSampleRate() {
  const VstIntPtr r = hostcall(vst::hostGetSampleRate);
  if (r > 0) {
    rate_.store(static_cast<float>(r), std::memory_order_relaxed);
    rateKnown_.store(true, std::memory_order_relaxed);
  }
  return sampleRate();
}

// Works like updateSampleRate: an answer of 0 or less keeps the stored size.
int32_t VstEffect::updateBlockSize() {
  const VstIntPtr n = hostcall(vst::hostGetBlockSize);
  if (n > 0) block_.store(static_cast<int32_t>(n), std::memory_order_relaxed);
  return blockSize();
}

void VstEffect::wantEvents(int32_t filter) { hostcall(vst::hostWantMidi, 0, filter); }

// The host returns the record's address as an integer; it is null when there is no callback or the
// host has no time info, so callers must test it.
VstTimeInfo* VstEffect::getTimeInfo(int32_t filter) {
  return reinterpret_cast<VstTimeInfo*>(hostcall(vst::hostGetTime, 0, filter));
}

int32_t VstEffect::getCurrentProcessLevel() {
  return static_cast<int32_t>(hostcall(vst::hostGetCurrentProcessLevel));
}

// The effect takes the value first, so a host that reads the parameter back from inside the
// automation call finds the new one.
void VstEffect::setParameterAutomated(int32_t index, float value) {
  setParameter(index, value);
  automated(index, value);
}

// Only reports the value and does not set it. With 4 parameters, indices 0 to 3 are reported and
// others are dropped.
void VstEffect::automated(int32_t index, float value) {
  if (index >= 0 && index < numParams()) hostcall(vst::hostAutomate, index, 0, nullptr, value);
}

bool VstEffect::beginEdit(int32_t index) { return hostcall(vst::hostBeginEdit, index) != 0; }

bool VstEffect::endEdit(int32_t index) { return hostcall(vst::hostEndEdit, index) != 0; }

// The release store lets a thread that loads the pointer with acquire see a fully built editor. A
// null editor also clears the host's editor flag.
void VstEffect::setEditor(VstEditor* editor) noexcept {
  editor_.store(editor, std::memory_order_release);
  flag(vst::flagHasEditor, editor != nullptr);
}

// Frees what *arr held, so it must be null or a block from an earlier call. Room is made for at
// least 8 speakers: 2 channels get room for 8, 12 get 12, while numChannels keeps the count asked
// for. If memory runs out, *arr is left null.
void VstEffect::allocateArrangement(VstSpeakerArrangement** arr, int32_t channels) {
  deallocateArrangement(arr);
  const int32_t room = channels > 8 ? channels : 8;
  const std::size_t bytes = sizeof(VstSpeakerArrangement) + sizeof(VstSpeakerProperties) * static_cast<std::size_t>(room);
  void* mem = std::calloc(1, bytes);
  if (mem == nullptr) throw std::bad_alloc();
  auto* a = static_cast<VstSpeakerArrangement*>(mem);
  a->type = vst::kArrEmpty;
  a->numChannels = channels;
  *arr = a;
}

// Nulling the pointer makes a second call harmless, as free ignores null. The block must come from
// calloc, not new.
void VstEffect::deallocateArrangement(VstSpeakerArrangement** arr) {
  std::free(*arr);
  *arr = nullptr;
}

// Needs limit(kind) + 1 bytes at dst. With the parameter limit of 8, "Resonance" is cut to
// "Resonanc" and the zero goes into byte 8; a null text gives an empty string. strnlen reads no
// further than the limit, so a longer text is never scanned to its end.
void VstEffect::puttx(char* dst, const char* text, vst::TextKind kind) noexcept {
  if (dst == nullptr) return;
  const std::size_t lim = static_cast<std::size_t>(vst::limit(kind));
  std::size_t n = text == nullptr ? 0 : ::strnlen(text, lim);
  if (n > 0) std::memcpy(dst, text, n);
  dst[n] = '\0';
}

VstIntPtr VstEffect::edit(int32_t op, int32_t index, VstIntPtr value, void* ptr, float opt) {
  VstEditor* ed = editor();
  // Cleared before the editor is looked up, so a host that ignores the 0 result finds null instead
  // of an old rectangle.
  if (op == vst::effEditGetRect && ptr != nullptr) *static_cast<ERect**>(ptr) = nullptr;
  if (ed == nullptr) return 0;
  try {
    switch (op) {
      case vst::effEditGetRect: return ptr != nullptr && ed->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
      case vst::effEditOpen: return ed->open(ptr) ? 1 : 0;
      case vst::effEditClose: ed->close(); return 1;
      case vst::effEditIdle: ed->idle(); return 1;
      // Keys: index is the character, value the virtual key, opt the modifiers.
      case vst::effEditKeyDown:
        return ed->onKeyDown(index, static_cast<int32_t>(value), static_cast<int32_t>(opt)) ? 1 : 0;
      case vst::effEditKeyUp:
        return ed->onKeyUp(index, static_cast<int32_t>(value), static_cast<int32_t>(opt)) ? 1 : 0;
      case vst::effSetEditKnobMode: return ed->setKnobMode(static_cast<int32_t>(value)) ? 1 : 0;
      default: return 0;
    }
  } catch (...) {
    // getRect may have written the pointer before it threw, so it is cleared again.
    if (op == vst::effEditGetRect && ptr != nullptr) *static_cast<ERect**>(ptr) = nullptr;
    fault("editor");
    return 0;
  }
}

VstIntPtr VstEffect::dispatch(int32_t op, int32_t index, VstIntPtr value, void* ptr, float opt) {
  switch (op) {
    case vst::effEditGetRect:
    case vst::effEditOpen:
    case vst::effEditClose:
    case vst::effEditIdle:
    case vst::effEditKeyDown:
    case vst::effEditKeyUp:
    case vst::effSetEditKnobMode: return edit(op, index, value, ptr, opt);
    case vst::effOpen: open(); return 0;
    case vst::effClose: return 0;  // handled by the entry (destroys the effect)
    case vst::effSetProgram:
      setProgram(static_cast<int32_t>(value));
      return 0;
    case vst::effGetProgram: return getProgram();
    case vst::effSetProgramName: setProgramName(static_cast<char*>(ptr)); return 0;
    case vst::effGetProgramName: getProgramName(static_cast<char*>(ptr)); return 0;
    case vst::effGetParamLabel: getParameterLabel(index, static_cast<char*>(ptr)); return 0;
    case vst::effGetParamDisplay: getParameterDisplay(index, static_cast<char*>(ptr)); return 0;
    case vst::effGetParamName: getParameterName(index, static_cast<char*>(ptr)); return 0;
    case vst::effCanBeAutomated: return canParameterBeAutomated(index) ? 1 : 0;
    case vst::effSetSampleRate: setSampleRate(opt); return 0;
    case vst::effSetBlockSize: setBlockSize(static_cast<int32_t>(value)); return 0;
    case vst::effMainsChanged:
      if (value == 0)
        suspend();
      else
        resume();
      return 0;
    // By VST 2.4 convention a nonzero index means the current program alone and 0 the whole bank.
    case vst::effGetChunk:
      if (ptr == nullptr) return 0;
      return getChunk(static_cast<void**>(ptr), index != 0);
    case vst::effSetChunk: return setChunk(ptr, static_cast<int32_t>(value), index != 0);
    case vst::effProcessEvents:
      if (ptr == nullptr) return 0;
      return processEvents(static_cast<VstEvents*>(ptr));
    case vst::effGetProgramNameIndexed:
      return getProgramNameIndexed(static_cast<int32_t>(value), index, static_cast<char*>(ptr)) ? 1 : 0;
    case vst::effGetPlugCategory: return getPlugCategory();
    // The two arrangements travel in different arguments: the input one as an address in value,
    // the output one in ptr.
    case vst::effSetSpeakerArrangement:
      return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                   static_cast<VstSpeakerArrangement*>(ptr))
                 ? 1
                 : 0;
    case vst::effGetSpeakerArrangement:
      if (value == 0 || ptr == nullptr) return 0;
      return getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value),
                                   static_cast<VstSpeakerArrangement**>(ptr))
                 ? 1
                 : 0;
    case vst::effSetBlockSizeAndSampleRate: setBlockSizeAndSampleRate(static_cast<int32_t>(value), opt); return 0;
    // The null test comes first, so the text getters here are never called without a buffer.
    case vst::effGetEffectName: return ptr != nullptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case vst::effGetVendorString: return ptr != nullptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case vst::effGetProductString: return ptr != nullptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case vst::effGetVendorVersion: return getVendorVersion();
    case vst::effVendorSpecific: return vendorSpecific(index, value, ptr, opt);
    case vst::effCanDo: return ptr != nullptr ? canDo(static_cast<char*>(ptr)) : 0;
    case vst::effGetTailSize: return getGetTailSize();
    case vst::effGetVstVersion: return getVstVersion();
    case vst::effSetProcessPrecision: return setProcessPrecision(static_cast<int32_t>(value)) ? 1 : 0;
    case vst::effGetNumMidiInputChannels: return getNumMidiInputChannels();
    case vst::effGetNumMidiOutputChannels: return getNumMidiOutputChannels();
    // Opcodes without a case, such as effString2Parameter, answer 0, which hosts read as not
    // supported.
    default: return 0;
  }
}

VstIntPtr VstEffect::dispatcherEntry(AEffect* e, int op, int index, VstIntPtr value, void* ptr, float opt) {
  VstEffect* x = of(e);
  if (x == nullptr) return 0;
  if (op == vst::effClose) {
    // The host lets go of the effect here: it is destroyed even when its
    // close fails. An editor window the host left open goes first.
    try {
      VstEditor* ed = x->editor();
      if (ed != nullptr && ed->isOpen()) ed->close();
    } catch (...) {
      x->fault("editor");
    }
    // A separate try block, so that an editor that throws while closing does not keep close() from
    // running.
    try {
      x->close();
    } catch (...) {
      x->fault("close");
    }
    // This frees the record along with the object, so neither e nor x may be touched afterwards.
    delete x;
    return 1;
  }
  try {
    // Runs ahead of each opcode that gets here except event delivery. If it throws, dispatch is
    // skipped and the host gets 0.
    if (op != vst::effProcessEvents) x->hostTurn();
    return x->dispatch(op, index, value, ptr, opt);
  } catch (...) {
    x->fault("dispatcher");
    return 0;
  }
}

void VstEffect::processEntry(AEffect* e, float** in, float** out, int frames) {
  VstEffect* x = of(e);
  if (x == nullptr) return;
  try {
    x->process(in, out, frames);
  } catch (...) {
    x->fault("process");
  }
}

void VstEffect::replacingEntry(AEffect* e, float** in, float** out, int frames) {
  VstEffect* x = of(e);
  if (x == nullptr) return;
  try {
    x->processReplacing(in, out, frames);
  } catch (...) {
    x->fault("processReplacing");
  }
}

void VstEffect::doubleEntry(AEffect* e, double** in, double** out, int frames) {
  VstEffect* x = of(e);
  if (x == nullptr) return;
  try {
    x->processDoubleReplacing(in, out, frames);
  } catch (...) {
    x->fault("processDoubleReplacing");
  }
}

void VstEffect::setParameterEntry(AEffect* e, int index, float value) {
  VstEffect* x = of(e);
  if (x == nullptr) return;
  try {
    // Goes straight to setParameter, not setParameterAutomated, so a value the host sent is not
    // reported back to it.
    x->setParameter(index, value);
  } catch (...) {
    x->fault("setParameter");
  }
}

// A missing object and a failed read both give 0.0, which the host cannot tell from a real value
// of 0.
float VstEffect::getParameterEntry(AEffect* e, int index) {
  VstEffect* x = of(e);
  if (x == nullptr) return 0.0f;
  try {
    return x->getParameter(index);
  } catch (...) {
    x->fault("getParameter");
    return 0.0f;
  }
}
