#pragma once
// The whole interface lives in aeffect.h.
#include "aeffect.h"
