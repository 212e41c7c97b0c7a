#pragma once
// The GPU bridge binding, under the header name the kernel players include.
#include "engine/dsp/CoreCudb.h"
