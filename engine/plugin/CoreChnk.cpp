/*
 * Moves an engine's state between the engine, the host and numbered files. Outgoing, getck, copy
 * and savst go through build, which sets the engine up for the mode, fetches its text and hands it
 * to form when the mode packs. Incoming, setck and savst meet in setckLocked, which tries unpack
 * and otherwise passes the bytes on raw. These calls hold lock_ throughout; packmx_ guards just
 * the kept packing result and is taken inside lock_ when build calls form.
 */
#include "engine/plugin/CoreChnk.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/PrcsCodes.h"
#include "engine/documents/FsysHelpers.h"
#include "engine/documents/StrBytes.h"
#include "engine/runtime/CoreBstr.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/PathUtil.h"

namespace {
constexpr int16_t kChnkAll = -1;
const char kHeadText[] = "NOCHUNK";

// Container packing kind of a packing mode.
int32_t kindof(int32_t m) { return m == 7 ? 3 : m == 8 ? 2 : 1; }

bool packedmode(int32_t m) { return m == 2 || m == 3 || m == 4 || m == 7 || m == 8; }
}  // namespace

CoreChnk::CoreChnk(CoreHndl<CoreEngn> engine, int32_t mode) : engine_(std::move(engine)), mode_(mode == 0 ? 1 : mode) {
  if (engine_.valid()) {
    base_ = engine_->getbs(prcscode::txt::kUserPresetFile, nullptr, kChnkAll);
    pool_ = engine_->inst0();
  }
  if (!pool_.valid()) pool_ = CoreHndl<CorePool>(new CorePool());
}

int32_t CoreChnk::getck(void** out) {
  CoreLock guard(lock_);
  const int32_t n = build(out_);
  if (out != nullptr) *out = n > 0 ? out_.data() : nullptr;
  return n;
}

int32_t CoreChnk::copy(std::vector<uint8_t>& dest) {
  CoreLock guard(lock_);
  return build(dest);
}

void CoreChnk::setck(const void* data, int32_t size) {
  CoreLock guard(lock_);
  setckLocked(data, size);
}

// Turns the construction mode into the one used for packing: 1 becomes 2 and 6 becomes 4, so both
// are packed; the others stay. A holder made with 0 was set to 1 and so packs as 2.
int32_t CoreChnk::packing() const noexcept {
  if (mode_ == 1) return 2;
  if (mode_ == 6) return 4;
  return mode_;
}

int32_t CoreChnk::build(std::vector<uint8_t>& dest) {
  dest.clear();
  if (!engine_.valid()) return 0;
  const int32_t m = packing();
  // The packing settings must reach the engine before its getck below. Modes such as 2, 7 and 8
  // change none and fetch with first false.
  bool first = false;
  if (m == 3 || m == 4) {
    engine_->setbi(prcscode::int_::kChunkPacking, m, nullptr, kChnkAll);
    first = true;
  } else if (m == 5) {
    engine_->setbb(prcscode::bln::kChunkNamesProgram, false, nullptr, kChnkAll);
    engine_->setbi(prcscode::int_::kChunkPacking, 6, nullptr, kChnkAll);
    first = true;
  } else if (m == 778) {
    engine_->setbi(prcscode::int_::kChunkPacking, 6, nullptr, kChnkAll);
    first = true;
  }
  std::vector<uint8_t> text;
  engine_->getck(text, first);
  if (!packedmode(m)) {
    // The engine's text is replaced by its next getck: the host gets a copy.
    dest = std::move(text);
    return static_cast<int32_t>(dest.size());
  }
  return form(text.data(), static_cast<int32_t>(text.size()), dest);
}

int32_t CoreChnk::form(const uint8_t* text, int32_t n, std::vector<uint8_t>& dest) {
  dest.clear();
  if (text == nullptr || n < 0) n = 0;
  const int32_t m = packing();
  if (!packedmode(m)) {
    dest.assign(text, text + n);
    return n;
  }
  {
    // The kept result serves only when mode, length and bytes all match. The n == 0 test keeps
    // memcmp from being handed null pointers.
    std::lock_guard<std::mutex> g(packmx_);
    if (m == packm_ && !packout_.empty() && packin_.size() == static_cast<std::size_t>(n) &&
        (n == 0 || std::memcmp(packin_.data(), text, static_cast<std::size_t>(n)) == 0)) {
      dest = packout_;
      return static_cast<int32_t>(dest.size());
    }
  }
  // Runs with packmx_ released, so a slow packing holds up no other form call; two threads may
  // then pack at once, and the later one's result is kept.
  if (!pack(m, text, n, dest)) {
    dest.clear();
    logmsg(CoreStrg("CoreChnk: packing the state chunk failed"), 1, 2);
    return 0;
  }
  // Copied before they are kept: a failed copy keeps the last pair whole.
  std::vector<uint8_t> in(text, text + n), out(dest);
  std::lock_guard<std::mutex> g(packmx_);
  packm_ = m;
  packin_.swap(in);
  packout_.swap(out);
  return static_cast<int32_t>(dest.size());
}

bool CoreChnk::pack(int32_t m, const uint8_t* bytes, int32_t n, std::vector<uint8_t>& dest) {
  CoreHndl<CoreBstr> strm(new CoreBstr());
  strm->write(kHeadText, kHead);
  try {
    // The item is named after its packing mode, for example "7" with container kind 3, and unpack
    // reads the number back from that name.
    if (!pakit(pool_, bytes, n, strm, CoreStrg(std::to_string(m).c_str()), kindof(m))) return false;
  } catch (...) {
    return false;
  }
  const int32_t total = static_cast<int32_t>(strm->mem.count());
  if (total <= kHead) return false;
  const uint8_t* image = strm->mem.at(0);
  dest.assign(image, image + total);
  return true;
}

bool CoreChnk::unpack(const std::vector<uint8_t>& in, std::vector<uint8_t>& item) {
  const auto size = static_cast<int32_t>(in.size());
  if (size <= kHead || std::strcmp(strbytes(in.data(), size).text(), kHeadText) != 0) return false;
  CoreHndl<CoreBstr> strm(new CoreBstr());
  strm->write(in.data(), size);
  strm->pos = kHead;
  try {
    CoreHndl<CoreFsys> fs(new CoreFsys(pool_));
    uint8_t* bytes = nullptr;
    CoreStrg name;
    const int32_t n = unpak(fs, strm, bytes, name);
    // atoi gives 0 for a name that is no number, and 0 is no packing mode, so such an item is
    // turned down. The mode need not be this holder's own: a mode 8 chunk opens in a mode 2
    // holder.
    const int32_t kind = std::atoi(name.text());
    if (n > 0 && bytes != nullptr && packedmode(kind)) {
      item.assign(bytes, bytes + n);
      return true;
    }
  } catch (...) {
    // A damaged container is no packed chunk.
  }
  return false;
}

bool CoreChnk::readable(const void* data, int32_t size) {
  std::vector<uint8_t> text;
  return readtext(data, size, text);
}

bool CoreChnk::restorable(const void* data, int32_t size) {
  std::vector<uint8_t> text;
  if (!readtext(data, size, text)) return false;
  return !engine_.valid() || engine_->ckchk(text.data(), static_cast<int32_t>(text.size()));
}

bool CoreChnk::readtext(const void* data, int32_t size, std::vector<uint8_t>& text) {
  text.clear();
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (bytes == nullptr || size <= 0) return false;
  std::vector<uint8_t> in(bytes, bytes + size);
  std::vector<uint8_t> item;
  // A failed unpack must be told apart from plain text here: the damaged chunk still begins with
  // NOCHUNK and would pass the word test at the end.
  const bool packed = unpack(in, item);
  // The packed form's head with a container that does not unpack.
  if (!packed && size > kHead && std::strcmp(strbytes(in.data(), size).text(), kHeadText) == 0) return false;
  text = packed ? std::move(item) : std::move(in);
  std::size_t i = 0;
  while (i < text.size() && std::isspace(text[i]) != 0) ++i;
  if (i < text.size() && text[i] == '<') return true;
  static const char kWord[] = "NOCHUNK";
  // i never exceeds the size, so the subtraction cannot wrap. Just the first 7 characters are
  // compared; whatever follows the word is not looked at.
  return text.size() - i >= sizeof kWord - 1 && std::memcmp(text.data() + i, kWord, sizeof kWord - 1) == 0;
}

// Expects the caller to hold lock_, since savst loads a file while holding it already.
void CoreChnk::setckLocked(const void* data, int32_t size) {
  if (!engine_.valid()) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (bytes == nullptr || size < 0) size = 0;
  // The host may free or reuse its buffer: work on a copy.
  std::vector<uint8_t> in(bytes, bytes + size);
  std::vector<uint8_t> item;
  if (unpack(in, item)) {
    engine_->setck(item.data(), static_cast<int32_t>(item.size()), false);
    return;
  }
  if (size > kHead && std::strcmp(strbytes(in.data(), size).text(), kHeadText) == 0)
    logmsg(CoreStrg("CoreChnk: packed chunk not readable, applied raw"), 1, 5);
  engine_->setck(in.empty() ? nullptr : in.data(), size, false);
}

int16_t CoreChnk::savst(int16_t* busy, int32_t* extra) {
  CoreLock guard(lock_);
  if (!engine_.valid()) return 0;
  const int16_t r = engine_->getbh(prcscode::i16::kArmed, nullptr, kChnkAll);
  if (r == 0) return 0;
  const int16_t b = engine_->getbh(prcscode::i16::kTrigger, nullptr, kChnkAll);
  if (busy != nullptr) *busy = b;
  if (extra != nullptr) *extra = engine_->getbi(prcscode::int_::kArmedExtra, nullptr, kChnkAll);
  // The request is cleared before the file work, so it is served once even when the trigger value
  // skips that work or the work fails.
  engine_->setbh(prcscode::i16::kArmed, 0, nullptr, kChnkAll);
  if (b != 0) return r;
  // Widened to 32 bits so that -32768 becomes 32768. A request of -3 writes the file whose path
  // joins base_ and "3"; a request of 3 loads it.
  const int32_t num = r < 0 ? -static_cast<int32_t>(r) : r;
  const CoreStrg path = pathjoin(base_, CoreStrg(std::to_string(num).c_str()));
  if (r < 0) {
    // Built apart from the bytes the host holds, which stay as they are.
    std::vector<uint8_t> file;
    const int32_t n = build(file);
    if (!wrbytes(path, file.data(), n)) logmsg(CoreStrg("CoreChnk: state file not written"), 1, 2);
  } else {
    CoreHndl<CoreBstr> strm(new CoreBstr());
    bool ok = false;
    try {
      ok = flstr(pool_, strm, path);
    } catch (...) {
      ok = false;
    }
    if (ok) {
      engine_->setbb(prcscode::bln::kChunkFirstLazyForcedRate, false, nullptr, kChnkAll);
      const int32_t n = static_cast<int32_t>(strm->mem.count());
      setckLocked(n > 0 ? strm->mem.at(0) : nullptr, n);
    } else {
      logmsg(CoreStrg("CoreChnk: state file not readable"), 1, 2);
    }
  }
  return r;
}

void CoreChnk::mkxml() {
  if (!engine_.valid()) return;
  const int16_t n = engine_->getbh(prcscode::i16::kSetups, nullptr, kChnkAll);
  // With a count of 4 the MULTI element holds 4; a count of 1 or less leaves SETUP empty.
  std::string text = "<SETUP>";
  if (n > 1) text += "<MULTI>" + std::to_string(n) + "</MULTI>";
  text += "</SETUP>";
  setck(text.data(), static_cast<int32_t>(text.size()));
}
