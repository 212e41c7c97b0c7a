#pragma once
// ConstArr<N>: the storage of an array of N text constants, built and released
// together by the vocabulary's load pass. It is aggregate-initialised with
// element 0's preset image and all-zero further elements (see
// TV_CONST_ELEMENT); its destructor does nothing, as the pass releases the
// texts itself.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

template <std::int32_t N>
union ConstArr {
  static_assert(N > 0, "an array of constants has at least one element");
  ~ConstArr() {}

  CoreStrg s[N];
};

// TV_CONST_ELEMENT(index, literal): the initialiser of one ConstArr element:
// the preset image of `literal` for element 0, all-zero fields for the others.
// `index` must be a decimal literal; the test for 0 is made by the
// preprocessor because CoreStrg cannot be returned from a constant expression.
#define TV_CONST_ELEMENT(index, literal) \
  TVC_IF(TVC_IS_ZERO(index))(CoreStrg(CoreStrg::Image{}, static_cast<std::int32_t>(sizeof(literal))), CoreStrg(CoreStrg::Unbuilt{}))
#define TVC_SECOND(a, b, ...) b
#define TVC_PICK(...) TVC_SECOND(__VA_ARGS__)
#define TVC_ZERO_0 ~, 1
#define TVC_IS_ZERO(n) TVC_PICK(TVC_ZERO_##n, 0, ~)
#define TVC_IF_1(a, b) a
#define TVC_IF_0(a, b) b
#define TVC_IF_(c) TVC_IF_##c
#define TVC_IF(c) TVC_IF_(c)
