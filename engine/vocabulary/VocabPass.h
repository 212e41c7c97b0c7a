#pragma once
// The load pass of the global constants. The library runs vocabbuild while it
// is loaded, before any other static initialiser of its own, and vocabfree
// when it is unloaded, after every other static destructor; nothing else needs
// to call them. Tests call them to watch a whole release and rebuild.

// vocabbuild: constructs the global lock, builds every text constant in the
// fixed order (component by component, definition order within one) and binds
// the logger to its texts. Nothing happens when they are built already. When
// an allocation fails, whatever was built is released again and
// std::bad_alloc goes on (during load this ends the process).
void vocabbuild();

// vocabfree: unbinds the logger, releases every text constant in the reverse
// order (each text freed once, its pointer cleared) and destroys the global
// lock. Nothing happens when nothing is built.
void vocabfree() noexcept;

// vocabbuilt: the constants are built.
bool vocabbuilt() noexcept;
