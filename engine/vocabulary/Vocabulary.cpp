// Definition and load pass of every global constant. This one translation
// unit defines the storage of all text constants (constant-initialised, so
// each already reports its length and capacity before it is built), builds
// them in the order of Vocabulary.inc from a load-time constructor that runs
// before any ordinary static initialiser, and releases them in the reverse
// order from the matching destructor, which runs after every ordinary static
// destructor. Any reference to a constant pulls this unit, and with it the
// pass, into the program or library.
#include "engine/vocabulary/Vocabulary.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "engine/runtime/ContainerKeys.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/RuntimeTexts.h"
#include "engine/vocabulary/ConstTable.h"
#include "engine/vocabulary/VocabPass.h"

namespace {

// literalOk: a literal holds no NUL before its end, so its length is its size.
constexpr bool literalOk(std::string_view text, std::size_t size) { return text.size() + 1 == size; }

}  // namespace

namespace tvconst {
#define TV_TEXT(group, ident, literal)                                            \
  static_assert(literalOk(literal, sizeof(literal)), "NUL inside a constant"); \
  constinit ConstStrg ident{sizeof(literal)};
#define TV_ARRAY_BEGIN(group, ident, count) constinit ConstArr<count> ident{.s = {
#define TV_ARRAY_ITEM(ident, index, literal) TV_CONST_ELEMENT(index, literal),
#define TV_ARRAY_END(group, ident, count) }};
#define TV_COMPUTED(group, ident, expr) constinit ConstStrg ident;
#include "engine/vocabulary/Vocabulary.inc"
constinit ConstSema globalLock;
}  // namespace tvconst

namespace {

// The element texts of every array.
#define TV_ARRAY_BEGIN(group, ident, count) constexpr const char* items_##ident[count] = {
#define TV_ARRAY_ITEM(ident, index, literal) literal,
#define TV_ARRAY_END(group, ident, count) };
#include "engine/vocabulary/Vocabulary.inc"

// The expressions of the computed constants: each piece is a temporary value
// string, joined from left to right.
CoreStrg join(std::initializer_list<CoreStrg> pieces) {
  CoreStrg out("");
  for (const CoreStrg& p : pieces) out += p;
  return out;
}
#define TV_CAT(...) join({__VA_ARGS__})
#define TV_COPY(ident) CoreStrg(::ident)
#define TV_LIT(literal) CoreStrg(literal)
#define TV_REF(ident) CoreStrg(::ident)
#define TV_CHR(code) CoreStrg(static_cast<char>(code))
#define TV_INT(value) CoreStrg(static_cast<int>(value))

// The build sequence.
constexpr ConstEntry entries[] = {
#define TV_TEXT(group, ident, literal) {&tvconst::ident.s, 1, literal, nullptr, nullptr},
#define TV_ARRAY_BEGIN(group, ident, count) {tvconst::ident.s, count, nullptr, items_##ident, nullptr},
#define TV_COMPUTED(group, ident, expr) {&tvconst::ident.s, 1, nullptr, nullptr, []() -> CoreStrg { return expr; }},
#include "engine/vocabulary/Vocabulary.inc"
};

#undef TV_CAT
#undef TV_COPY
#undef TV_LIT
#undef TV_REF
#undef TV_CHR
#undef TV_INT

constinit ConstTable table{entries, static_cast<std::int32_t>(sizeof entries / sizeof entries[0])};

// What the logger reads: its error texts and its two settings.
constinit const LogTexts logTexts{&tvconst::msgErrorPrefix.s, &tvconst::msgErrorInTag.s, &tvconst::msgErrorInFile.s,
                                  &tvconst::txtLogFolder.s, &tvconst::txtLogFileName.s};

// What the runtime's helpers read; the key tables fill ContainerKeys' arrays.
static_assert(sizeof tvconst::tblContainerCodes.s / sizeof(CoreStrg) == ContainerKeys::kCount);
static_assert(sizeof tvconst::tblContainerKeys.s / sizeof(CoreStrg) == ContainerKeys::kCount);
constinit const RuntimeTexts runtimeTexts{&tvconst::txtBase64Alphabet.s, tvconst::tblContainerCodes.s,
                                          tvconst::tblContainerKeys.s,   &tvconst::txtCaptureKeyCode.s,
                                          &tvconst::fmodeReadBinary.s,   &tvconst::txtXmlHeader.s,
                                          &tvconst::txtXmlGeneratorLine.s};

bool built = false;

// Priority 101, the first one open to programs: runs before every ordinary
// static initialiser of the program or library this unit is linked into.
__attribute__((constructor(101))) void loadConstants() {
  try {
    vocabbuild();
  } catch (...) {
    std::fputs("talvon: out of memory while building the global constants\n", stderr);
    std::abort();
  }
}

// The matching destructor priority runs after every ordinary static
// destructor (and after the exit handlers), so no destructor of the library
// can read a released constant.
__attribute__((destructor(101))) void unloadConstants() { vocabfree(); }

}  // namespace

void vocabbuild() {
  if (built) return;
  std::construct_at(&tvconst::globalLock.s);
  try {
    table.build();
  } catch (...) {
    std::destroy_at(&tvconst::globalLock.s);
    throw;
  }
  logbind(&logTexts);
  rtbind(&runtimeTexts);
  built = true;
}

void vocabfree() noexcept {
  if (!built) return;
  logbind(nullptr);
  rtbind(nullptr);
  table.release();
  std::destroy_at(&tvconst::globalLock.s);
  built = false;
}

bool vocabbuilt() noexcept { return built; }
