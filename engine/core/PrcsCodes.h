#pragma once
// PrcsCodes: the numbered setting codes of an engine instance, one namespace
// per typed switch. A code means nothing without its switch: double code 14
// and bool code 14 are unrelated settings.
#include <cstdint>

namespace prcscode {

// ---- Double settings (getbd / setbd)
namespace dbl {
}  // namespace dbl

// ---- Bool settings (getbb / setbb)
namespace bln {
}  // namespace bln

// ---- 32-bit settings (getbl / setbl)
namespace i32 {
}  // namespace i32

// ---- 16-bit settings (getbh / setbh)
namespace i16 {
}  // namespace i16

// ---- Int settings (getbi / setbi)
namespace int_ {
}  // namespace int_

}  // namespace prcscode
