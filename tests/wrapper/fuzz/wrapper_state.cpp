// Fuzz target: the plug-in component's state reader (VST3 `setState`) on
// any stream: VST 2 compatible states (a "VstW" header before a "CcnK"
// bank, or the bank alone) with any lengths, and plain engine states. The
// component comes from the plug-in's own factory; its bundle, in a
// temporary folder, holds the recording effect as the engine, so what the
// reader passes on reaches a hosted effect through JUCE's VST 2 host.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <unistd.h>

#include <juce_events/juce_events.h>

#include "tests/wrapper/recorder/RecControl.h"
#include "wrapper/WrapPath.h"
#include "tests/support/TreePath.h"

extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

extern "C" __attribute__((visibility("default"))) RecControl* tv_recfx_control() {
  static RecControl control;
  return &control;
}

namespace {

using namespace Steinberg;

// Stream: a read-only memory stream, sizeable as hosts' memory streams are.
class Stream : public IBStream, public ISizeableStream {
 public:
  Stream(const uint8_t* data, size_t size) : data_(data), size_(static_cast<int64>(size)) {}

  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    if (FUnknownPrivate::iidEqual(iid, IBStream_iid) || FUnknownPrivate::iidEqual(iid, FUnknown_iid)) {
      *obj = static_cast<IBStream*>(this);
      return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(iid, ISizeableStream_iid)) {
      *obj = static_cast<ISizeableStream*>(this);
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }

  tresult PLUGIN_API read(void* buffer, int32 n, int32* got) override {
    const int64 count = n <= 0 ? 0 : std::min<int64>(n, size_ - at_);
    if (count > 0) std::memcpy(buffer, data_ + at_, static_cast<size_t>(count));
    at_ += count;
    if (got != nullptr) *got = static_cast<int32>(count);
    return kResultOk;
  }
  tresult PLUGIN_API write(void*, int32, int32* done) override {
    if (done != nullptr) *done = 0;
    return kResultFalse;
  }
  tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override {
    const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? at_ : size_;
    if (base + pos < 0 || base + pos > size_) return kInvalidArgument;
    at_ = base + pos;
    if (result != nullptr) *result = at_;
    return kResultTrue;
  }
  tresult PLUGIN_API tell(int64* pos) override {
    if (pos != nullptr) *pos = at_;
    return kResultTrue;
  }
  tresult PLUGIN_API getStreamSize(int64& size) override {
    size = size_;
    return kResultOk;
  }
  tresult PLUGIN_API setStreamSize(int64) override { return kResultFalse; }

 private:
  const uint8_t* data_;
  int64 size_;
  int64 at_ = 0;
};

// Plugin: the bundle and one component made by the plug-in's factory, kept
// for the whole run.
struct Plugin {
  juce::ScopedJuceInitialiser_GUI messages;
  Vst::IComponent* component = nullptr;

  Plugin() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("tv-wrapper-state-" + std::to_string(::getpid()));
    const std::filesystem::path contents = dir / "ZUQ.vst3" / "Contents";
    std::filesystem::create_directories(contents / "x86_64-linux");
    std::filesystem::create_directories(contents / "Resources");
    std::filesystem::copy_file(TV_RECFX, contents / "Resources" / "engine.so",
                               std::filesystem::copy_options::overwrite_existing);
    WrapPath::aim(juce::String((contents / "x86_64-linux" / "ZUQ.so").string()));
    IPluginFactory* factory = GetPluginFactory();
    PClassInfo info{};
    for (int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
      if (factory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0) {
        void* obj = nullptr;
        if (factory->createInstance(info.cid, Vst::IComponent_iid, &obj) == kResultOk)
          component = static_cast<Vst::IComponent*>(obj);
        break;
      }
    if (component != nullptr) component->initialize(nullptr);
    // The engine is loaded: the folder is no longer needed.
    std::filesystem::remove_all(dir);
  }
  ~Plugin() {
    if (component == nullptr) return;
    component->terminate();
    component->release();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Plugin plugin;
  if (plugin.component == nullptr) __builtin_trap();
  tv_recfx_control()->reset();
  Stream stream(data, size);
  plugin.component->setState(&stream);
  return 0;
}
