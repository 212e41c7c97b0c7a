#include "engine/core/PrcsConfig.h"

#include <type_traits>

namespace {

// The default of a row, split into its numeric and its text form.
template <class V>
constexpr double numdef(V v) {
  if constexpr (std::is_arithmetic_v<V>) return static_cast<double>(v);
  return 0;
}
template <class V>
constexpr const char* txtdef(V v) {
  if constexpr (std::is_arithmetic_v<V>) return nullptr;
  else return v;
}

const PrcsKey kKeys[] = {
#define X(nm, ty, df, ea, ru) \
  {#nm, PrcsType::ty, numdef(df), txtdef(df), ea != 0, PrcsRule::ru, [](PrcsConfig& c) -> void* { return &c.nm; }},
#include "engine/core/PrcsKeys.inc"
#undef X
};

}  // namespace

PrcsConfig::PrcsConfig() : doc(new CoreXml_()) { altPaths.emplace_back(""); }

std::span<const PrcsKey> PrcsConfig::keytb() { return {kKeys, std::size(kKeys)}; }
