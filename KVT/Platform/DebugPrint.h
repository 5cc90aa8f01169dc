// DebugPrint: formatted diagnostic text handed to a replaceable output hook.
//
// Text is formatted into 2,048 bytes (longer text is cut). The kernel system points the hook at
// an empty function, so the managers' FATAL and WARNING messages have no output unless a test
// installs a hook of its own.
#pragma once

using DebugPrintHook = void (*)(const char* text);

constexpr int kDebugPrintBuffer = 2048;

void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Installs the hook (null: discard) and returns the previous one.
DebugPrintHook DebugPrintSetHook(DebugPrintHook hook);
