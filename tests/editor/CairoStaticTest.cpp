// At the end of the editor's test program, cairo's and fontconfig's static
// caches are released for the leak checker (tests/support/CairoStatic.h).
#include "tests/support/CairoStatic.h"
