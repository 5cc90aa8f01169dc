// PRINT_: formatted text on numbered channels, delivered only when its channel is enabled, to
// every enabled device. The environment variables PRINT_CHANNEL and PRINT_DEVICE (lists of name
// prefixes; "-" or "!" before a channel, "-" before a device, turns it off) are read when the
// module starts. Default: channel "alert" on, device "console" (standard output) on.
#pragma once

#include <cstdarg>
#include <cstdint>

constexpr int PRINT_ALL = 0;
constexpr int PRINT_VESK = 1;
constexpr int PRINT_ALERT = 2;
constexpr int PRINT_GENERAL = 3;
constexpr int PRINT_MEMORY = 4;
constexpr int PRINT_CONNECTION = 5;
constexpr int PRINT_GRAPHICS = 6;
constexpr int PRINT_FILE = 7;
constexpr int PRINT_INPUT = 8;
constexpr int PRINT_SYSTEM = 9;
constexpr int PRINT_3D = 10;
constexpr int PRINT_FONT = 11;
constexpr int PRINT_CODEC = 12;
constexpr int PRINT_MATH = 13;
constexpr int PRINT_VIGL = 14;
constexpr int PRINT_CAPTURE = 15;

constexpr int PRINT_CHANNELS = 64;
constexpr int PRINT_DEVICES = 8;
constexpr int PRINT_TEXTBYTES = 8192;

constexpr std::uint32_t PRINT_ENABLED = 1u << 0;
constexpr std::uint32_t PRINT_DEFINED = 1u << 1;

constexpr int PRINT_DEVICE_CONSOLE = 1;
constexpr int PRINT_DEVICE_DEBUGGER = 2;
constexpr int PRINT_DEVICE_FILELOG = 3;

// A device's output: receives the formatted text on the printing thread.
using PRINT_OUTPUT = void (*)(int channel, const char* text);

void PRINT_init();
void PRINT_shutdown();
// Prints on the channel (0..63; any other channel prints nothing). Text past 8191 characters is cut.
void PRINT_print(int channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PRINT_vprint(int channel, const char* format, va_list args);
void PRINT_enabledevice(int slot, int on);

// Channel and device flags, and the channel name (null for an empty slot).
std::uint32_t PRINT_channelflags(int channel);
std::uint32_t PRINT_deviceflags(int slot);
const char* PRINT_channelname(int channel);
// Test hook: replaces a device's output function and returns the previous one.
PRINT_OUTPUT PRINT_setdeviceoutput(int slot, PRINT_OUTPUT output);

// The file log device.
bool PRINTFILE_open(const char* path);
void PRINTFILE_print(int channel, const char* text);
void PRINTFILE_close();
