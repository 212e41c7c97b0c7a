// The exported C family of the talvoncore library: a program makes a handle,
// lets the engine build an effect behind it, reads and writes settings by
// code, processes blocks and runs direct processors. Every export catches
// whatever the engine throws, logs it and answers zero.
#include <cstring>
#include <exception>

#include "engine/editor/EditLater.h"
#include "engine/panel/CoreCtrl.h"
#include "engine/panel/CoreDsif.h"
#include "engine/plugin/CoreCapi.h"
#include "engine/plugin/CoreTvlg.h"
#include "engine/runtime/Logger.h"
#include "kernels/TvArBr01/TvArBr01Fft.h"
#include "kernels/TvAsBr01/TvAsBr01.h"

#define T4_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void failed(const char* where) noexcept {
  try {
    logmsg(CoreStrg("exported call failed: ") + CoreStrg(where), 0, 1);
  } catch (...) {
  }
}

// guard: runs f, answering `none` (and logging) when it throws.
template <class R, class F>
R guard(const char* where, R none, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    failed(where);
    return none;
  }
}

template <class F>
void guard(const char* where, F&& f) noexcept {
  try {
    f();
  } catch (...) {
    failed(where);
  }
}

template <class T>
void put(T* out, T value) noexcept {
  if (out != nullptr) *out = value;
}

}  // namespace

T4_EXPORT void T4_newt4(CoreCapi** out, const char* folder, const char* base, int rate, int64_t callback,
                        int64_t context) {
  if (out == nullptr) return;
  *out = nullptr;
  guard("T4_newt4", [&] {
    // The arithmetic library runs one thread for a program driving the
    // engine itself; the capability test settles the kernel library's
    // choice of loops before the first block.
    astnt(1);
    (void)asmbridge_issm2();
    auto* h = new CoreCapi();
    h->folder = CoreStrg(folder != nullptr ? folder : "");
    h->base = CoreStrg(base != nullptr ? base : "");
    h->rate = rate;
    h->callback = reinterpret_cast<CapiCall>(callback);
    h->context = context;
    h->display = &CoreDsif::make;
    h->control = CoreCtrl::maker(&EditLater::make);
    *out = h;
  });
}

T4_EXPORT void T4_delte(CoreCapi* h) {
  if (h == nullptr) return;
  guard("T4_delte", [&] { delete h; });
}

T4_EXPORT bool T4_getbb(CoreCapi* h, bool* out, int code, int index, int sub) {
  const bool r = h == nullptr ? false : guard("T4_getbb", false, [&] { return h->getbb(code, index, sub); });
  put(out, r);
  return r;
}

T4_EXPORT void T4_setbb(CoreCapi* h, bool value, int code, int index, int sub) {
  if (h != nullptr) guard("T4_setbb", [&] { h->setbb(value, code, index, sub); });
}

T4_EXPORT void T4_getbs(CoreCapi* h, char* out, int code, int index, int sub) {
  if (out == nullptr) return;
  out[0] = '\0';
  if (h == nullptr) return;
  guard("T4_getbs", [&] {
    CoreStrg text = h->getbs(code, index, sub);
    std::memcpy(out, text.text(), std::strlen(text.text()) + 1);
  });
}

// T4_getbz: the sized form of T4_getbs. Copies as much of the text as fits
// in `size` bytes with its terminating zero and answers the bytes the whole
// text needs (terminating zero included), so a caller can size its buffer.
T4_EXPORT int T4_getbz(CoreCapi* h, char* out, int size, int code, int index, int sub) {
  if (out != nullptr && size > 0) out[0] = '\0';
  if (h == nullptr) return 1;
  return guard("T4_getbz", 1, [&] {
    CoreStrg text = h->getbs(code, index, sub);
    const std::size_t need = std::strlen(text.text()) + 1;
    if (out != nullptr && size > 0) {
      const std::size_t n = need <= static_cast<std::size_t>(size) ? need - 1 : static_cast<std::size_t>(size) - 1;
      std::memcpy(out, text.text(), n);
      out[n] = '\0';
    }
    return static_cast<int>(need);
  });
}

T4_EXPORT void T4_setbs(CoreCapi* h, const char* text, int code, int index, int sub) {
  if (h != nullptr) guard("T4_setbs", [&] { h->setbs(text, code, index, sub); });
}

T4_EXPORT int T4_getbi(CoreCapi* h, int* out, int code, int index, int sub) {
  const int r = h == nullptr ? 0 : guard("T4_getbi", 0, [&] { return h->getbi(code, index, sub); });
  put(out, r);
  return r;
}

T4_EXPORT void T4_setbi(CoreCapi* h, int value, int code, int index, int sub) {
  if (h != nullptr) guard("T4_setbi", [&] { h->setbi(value, code, index, sub); });
}

T4_EXPORT double T4_getbd(CoreCapi* h, double* out, int code, int index, int sub) {
  const double r = h == nullptr ? 0.0 : guard("T4_getbd", 0.0, [&] { return h->getbd(code, index, sub); });
  put(out, r);
  return r;
}

T4_EXPORT void T4_setbd(CoreCapi* h, double value, int code, int index, int sub) {
  if (h != nullptr) guard("T4_setbd", [&] { h->setbd(value, code, index, sub); });
}

T4_EXPORT int T4_getbl(CoreCapi* h, int* out, int code, int index, int sub) {
  const int r = h == nullptr ? 0 : guard("T4_getbl", 0, [&] { return h->getbl(code, index, sub); });
  put(out, r);
  return r;
}

T4_EXPORT void T4_setbl(CoreCapi* h, int value, int code, int index, int sub) {
  if (h != nullptr) guard("T4_setbl", [&] { h->setbl(value, code, index, sub); });
}

T4_EXPORT short T4_getbh(CoreCapi* h, short* out, int code, int index, int sub) {
  const short r = h == nullptr ? short{0} : guard("T4_getbh", short{0}, [&] { return h->getbh(code, index, sub); });
  put(out, r);
  return r;
}

T4_EXPORT void T4_setbh(CoreCapi* h, short value, int code, int index, int sub) {
  if (h != nullptr) guard("T4_setbh", [&] { h->setbh(value, code, index, sub); });
}

T4_EXPORT void T4_setbv(CoreCapi* h, int code, int index, int sub) {
  if (h != nullptr) guard("T4_setbv", [&] { h->setbv(code, index, sub); });
}

T4_EXPORT void T4_getbp(CoreCapi*, void** out) {
  if (out != nullptr) *out = nullptr;
}

T4_EXPORT void T4_prcss(CoreCapi* h, double** in, double** out, int frames) {
  if (h == nullptr || h->effect == nullptr) return;
  guard("T4_prcss", [&] { h->effect->processDoubleReplacing(in, out, frames); });
}

T4_EXPORT void T4_prc32(CoreCapi* h, float** in, float** out, int frames) {
  if (h == nullptr || h->effect == nullptr) return;
  guard("T4_prc32", [&] { h->effect->processReplacing(in, out, frames); });
}

T4_EXPORT void T4_prd64(CoreCapi* h, int processor, double** in, double** out, int frames) {
  if (h == nullptr || h->effect == nullptr) return;
  guard("T4_prd64", [&] {
    if (auto d = h->effect->dirp(processor)) (*d)->prd64(in, out, frames);
  });
}

T4_EXPORT void T4_prd32(CoreCapi* h, int processor, float** in, float** out, int frames) {
  if (h == nullptr || h->effect == nullptr) return;
  guard("T4_prd32", [&] {
    if (auto d = h->effect->dirp(processor)) (*d)->prd32(in, out, frames);
  });
}
