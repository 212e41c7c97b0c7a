#pragma once
// Hook through which the runtime's own primitives (locks, threads) report
// faults to the logger without depending on it. The logger connects itself at
// start-up; until then, and after a null hook is set, reports go nowhere.
// Setting and calling the hook are safe from any thread.

// LogHookFn: receives one error text; must not block for long or throw.
using LogHookFn = void (*)(const char* text);

// setLogHook: connects `fn` (null disconnects); returns the previous hook.
LogHookFn setLogHook(LogHookFn fn) noexcept;

// logHook: hands `text` to the connected hook, if any.
void logHook(const char* text) noexcept;
