#pragma once
// libmake: the makers of the engine's own program library, dictionary, module
// catalogue, key index and program object, for an engine instance.
#include "engine/core/PrcsMake.h"

PrcsMake libmake();
