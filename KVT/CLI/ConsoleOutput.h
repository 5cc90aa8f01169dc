// The console's formatted output, as the command tree and its callbacks use it.
//
// Printf formats as vsnprintf does into 1,024 characters, keeps at most 1,023 and adds no
// line break. Until the console installs its writer, text goes to standard output.
#pragma once

// Receives each formatted text.
using ConsoleWriter = void (*)(void* user, const char* text);

namespace ConsoleOutput
{
constexpr int kBufferSize = 1024;

void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Installs a writer (null: standard output) and returns the previous one.
ConsoleWriter SetWriter(ConsoleWriter writer, void* user);
} // namespace ConsoleOutput
