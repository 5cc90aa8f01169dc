// The data built into the program: the "ConsoleFont" font file and the boot image's shape file.
// Both are generated at build time by the project's own writers (library kvt_builtin).
#pragma once

#include <cstdint>
#include <span>

std::span<const std::uint8_t> BuiltinConsoleFont();
std::span<const std::uint8_t> BuiltinBootImage();
