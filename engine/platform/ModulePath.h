#pragma once
// The file of a loaded module (the engine library itself, or the program or
// library that holds a given address).
#include <string>

namespace plat {

// modulePath: absolute path of the module that holds `address`; a null
// address names the module this code is linked into (the engine library).
// The empty text when the system cannot tell.
std::string modulePath(const void* address) noexcept;

}  // namespace plat
