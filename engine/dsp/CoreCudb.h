#pragma once
// CoreCudb: the GPU bridge binding. Loads the optional GPU bridge library on
// first use, resolves its cudabridge_* functions by name, checks that its
// runtime answers, and unloads it. Without a usable library the engine runs
// without the GPU strategies (slots 12 to 15 of the kernel method table fall
// back).
//
// The library is looked up by absolute path in one folder: by default the
// folder lib/ beside the engine library, where the kernel libraries are
// installed (never the system's search path), first
// as "libTvCuBr03.so", then as "libTvCuBr01.so". The second file is not tried
// once the first loaded, whatever its check answers. A library that lacks any
// function the engine calls is treated like one whose check failed: it is
// unloaded and not used.
//
// Callers call load_ (or start) and see true before using any function of
// fn(). No lock of its own: the engine instance serialises loading, GPU inits
// and process calls, and unloading.
#include <cstdint>
#include <string>

#include "kernels/TvCuBr03/TvCuBr03.h"

class CoreCudb {
 public:
  // The bridge's functions (each described in kernels/TvCuBr03/TvCuBr03.h),
  // in the binding's order. Names the engine never calls are resolved too;
  // only the called ones are required.
  struct Fns {
    int32_t (*devcs)(void) = nullptr;
    int32_t (*init_)(int32_t) = nullptr;
    int32_t (*stop_)(int32_t) = nullptr;
    uint8_t (*cudav)(int32_t, char**, int32_t) = nullptr;
    uint8_t (*check)(void) = nullptr;
    uint8_t (*versn)(char**, int32_t) = nullptr;
    uint8_t (*mallc)(void**, int64_t) = nullptr;
    void (*free_)(void*) = nullptr;
    uint8_t (*plan_)(int32_t, void*, void*, int32_t, int32_t, void**, int64_t, int64_t) = nullptr;
    void (*despl)(void*) = nullptr;
    uint8_t (*exect)(void*) = nullptr;
    uint8_t (*op32p)(const TvCuBrParm*, void**) = nullptr;
    void (*op32d)(void*, void*) = nullptr;
    void (*op32c)(void*, void*, uint8_t) = nullptr;
    uint8_t (*opchp)(void*, void**, int32_t, int32_t) = nullptr;
    void (*opchd)(void*, void*) = nullptr;
    uint8_t (*cnm15)(void*, const double*, double*, const double*, double*, int32_t, int32_t,
                     uint8_t*, int32_t) = nullptr;
    uint8_t (*cnm16)(void*, const double*, double*, const double*, double*, int32_t, uint8_t,
                     int32_t, uint8_t*, int16_t, int32_t) = nullptr;
    uint8_t (*af32p)(const TvCuBrParm*, void**) = nullptr;
    void (*af32d)(void*, void*) = nullptr;
    void (*af32c)(void*, void*, uint8_t) = nullptr;
    uint8_t (*afchp)(void*, void**, int32_t, int32_t) = nullptr;
    void (*afchd)(void*, void*) = nullptr;
    uint8_t (*cnm17)(void*, const double*, double*, const double*, double*, int32_t, uint8_t,
                     int32_t, uint8_t*, int16_t, int32_t) = nullptr;
    uint8_t (*avnwe)(float**, int32_t, int32_t, int32_t) = nullptr;
    void (*avcpe)(float*, const float*, int32_t, uint8_t, int32_t, uint8_t) = nullptr;
    void (*avade)(float*, float*, int32_t, float) = nullptr;
    void (*avfde)(int32_t, float*, float*, int32_t, const double*, int32_t, const double*) = nullptr;
    void (*avvmx)(uint8_t, uint8_t, uint8_t, const TvCuBrGains*, int32_t, int32_t, float*, float*,
                  float* const*, float* const*) = nullptr;
    uint8_t (*cnm18)(void) = nullptr;
  };

  // Library file names, in the order they are tried.
  static constexpr const char* kFiles[2] = {"libTvCuBr03.so", "libTvCuBr01.so"};
  // Capacity of the description buffers handed to the bridge.
  static constexpr int32_t kTextCap = TVCUBR_TEXT_CAP;

  // CoreCudb: nothing loaded; the library folder is lib/ beside the engine
  // library.
  CoreCudb();
  // CoreCudb: nothing loaded; the library folder is `folder` (absolute).
  explicit CoreCudb(std::string folder);
  // ~CoreCudb: unloads.
  ~CoreCudb();
  CoreCudb(const CoreCudb&) = delete;
  CoreCudb& operator=(const CoreCudb&) = delete;

  // load_: loads on first use and answers whether a library is loaded and
  // passed its check. After a failed check the next call tries again.
  bool load_();
  // start: load_, then cudabridge_init_ once per load (the started flag);
  // answers load_'s answer. The GPU strategies call it in their init.
  bool start();
  // getfn: the address of `name` in the library, or null.
  static void* getfn(void* library, const char* name);
  // unlod: unloads: the functions are forgotten, the library is released,
  // and the three flags are cleared.
  void unlod();
  // devcs: the bridge's device count (0 without a loaded bridge).
  int32_t devcs();
  // versn: the bridge's description text ("" without a loaded bridge).
  std::string versn();

  bool loaded() const noexcept { return loaded_ != 0; }
  bool tried() const noexcept { return tried_ != 0; }
  bool started() const noexcept { return started_ != 0; }
  // The loaded library's full path ("" when none is loaded).
  const std::string& file() const noexcept { return file_; }
  const std::string& folder() const noexcept { return folder_; }
  // The resolved functions; valid only while loaded.
  const Fns& fn() const noexcept { return fns_; }

 private:
  bool resolve();

  uint8_t loaded_ = 0;
  uint8_t tried_ = 0;
  uint8_t started_ = 0;
  void* library_ = nullptr;
  Fns fns_;
  std::string folder_;
  std::string file_;
};
