#pragma once
// VstAbi: the VST 2.4 plug-in ABI records (AEffect, events, speaker
// arrangements, time info) from Debian's fst-dev header. That header marks
// its unconfirmed names with compiler warnings behind the compilers' own
// macros (g++'s and clang's); it is read here with those macros hidden, so
// including it adds no warnings (its records and known numbers are
// unchanged).
#pragma push_macro("__GNUC__")
#pragma push_macro("__clang__")
#undef __GNUC__
#undef __clang__
#include <pluginterfaces/fst/aeffectx.h>
#pragma pop_macro("__clang__")
#pragma pop_macro("__GNUC__")
