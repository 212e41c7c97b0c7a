#pragma once
// LadspaRef: an outside LADSPA plug-in run as a benchmark reference: one
// stereo instance on float copies of a signal, its input control ports set by
// the caller's function of the port name, run over the whole signal in
// blocks. ok() is false when the plug-in is not installed.
#include <dlfcn.h>
#include <ladspa.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

class LadspaRef {
 public:
  using Controls = std::function<float(const std::string& lowerName)>;

  LadspaRef(const char* path, unsigned long rate, size_t block, const std::vector<double>& l,
            const std::vector<double>& r, const Controls& controls)
      : block_(block) {
    lib_ = dlopen(path, RTLD_NOW);
    if (lib_ == nullptr) return;
    auto fn = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(lib_, "ladspa_descriptor"));
    d_ = fn != nullptr ? fn(0) : nullptr;
    if (d_ == nullptr) return;
    h_ = d_->instantiate(d_, rate);
    if (h_ == nullptr) return;
    values_.assign(d_->PortCount, 0.0f);
    for (int c = 0; c < 2; ++c) {
      const std::vector<double>& src = c == 0 ? l : r;
      in_[c].assign(src.begin(), src.end());
      out_[c].assign(src.size(), 0.0f);
    }
    for (unsigned long p = 0; p < d_->PortCount; ++p) {
      if (!LADSPA_IS_PORT_CONTROL(d_->PortDescriptors[p])) continue;
      if (LADSPA_IS_PORT_INPUT(d_->PortDescriptors[p])) values_[p] = controls(lower(d_->PortNames[p]));
      d_->connect_port(h_, p, &values_[p]);
    }
    if (d_->activate != nullptr) d_->activate(h_);
  }
  ~LadspaRef() {
    if (h_ != nullptr) {
      if (d_->deactivate != nullptr) d_->deactivate(h_);
      d_->cleanup(h_);
    }
    if (lib_ != nullptr) dlclose(lib_);
  }
  LadspaRef(const LadspaRef&) = delete;
  LadspaRef& operator=(const LadspaRef&) = delete;

  bool ok() const { return h_ != nullptr; }
  // second: the whole signal in blocks; the audio ports are re-pointed at
  // each block's place.
  void second() {
    for (size_t at = 0; at < in_[0].size(); at += block_) {
      int audioIn = 0, audioOut = 0;
      for (unsigned long p = 0; p < d_->PortCount; ++p) {
        const auto kind = d_->PortDescriptors[p];
        if (LADSPA_IS_PORT_CONTROL(kind)) continue;
        if (LADSPA_IS_PORT_INPUT(kind) && audioIn < 2) d_->connect_port(h_, p, in_[audioIn++].data() + at);
        else if (LADSPA_IS_PORT_OUTPUT(kind) && audioOut < 2) d_->connect_port(h_, p, out_[audioOut++].data() + at);
      }
      d_->run(h_, static_cast<unsigned long>(std::min(block_, in_[0].size() - at)));
    }
  }
  const std::vector<float>& output(int c) const { return out_[c]; }

 private:
  static std::string lower(const char* name) {
    std::string a(name);
    for (auto& ch : a) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return a;
  }

  size_t block_;
  void* lib_ = nullptr;
  const LADSPA_Descriptor* d_ = nullptr;
  LADSPA_Handle h_ = nullptr;
  std::vector<float> values_;
  std::vector<float> in_[2], out_[2];
};
