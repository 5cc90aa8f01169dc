// DebugTrace: the front-end kit's diagnostic trace. Text goes to the "general" print channel,
// which is off unless PRINT_CHANNEL turns it on. Always returns 0.
#pragma once

int DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A test hook that also receives each formatted trace text; returns the previous hook.
using DebugTraceHook = void (*)(const char* text);
DebugTraceHook DebugTraceSetHook(DebugTraceHook hook);
