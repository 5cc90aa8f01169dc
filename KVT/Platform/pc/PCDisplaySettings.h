// The display settings: the variables of the `Screen` and `Compat` command groups, the two
// copies of "screen.cli" that set them, and the rules that pick the detail levels.
//
// The packaged copy ("root/screen.cli" under the data root) may use every command of both groups
// and settings for particular graphics cards; the user's copy lives in the game's save folder and
// holds exactly five lines, written back by WriteScreenCli. Setters of `Screen` act only while both
// compatibility flags are set.
#pragma once

#include <cstdint>

struct PCPlatform;

struct ScreenSettings
{
    std::int32_t width = 800;
    std::int32_t height = 600;
    std::int32_t fullScreen = 0;
    std::int32_t bitDepth = 0; // 16 or 32; 0: 32 in full screen, the desktop's in a window
    std::int32_t adapter = -1; // -1: the first adapter with a hardware device
    std::uint8_t shaders = 0;
    std::uint8_t forceShaders = 0;
    std::uint8_t hardwareVP = 1;
    std::uint8_t renderToTexture = 1;
    std::uint8_t canRenderToTexture = 1;
    std::uint8_t filterBlur = 1;
    std::uint32_t mipMapEnable = 1;
    std::int32_t maxTexture = 2048;
    std::int32_t gfxDetail = 1;
    std::int32_t fxDetail = 1;
    std::uint8_t destAlpha = 1;
    std::uint8_t blendShapes = 1;
    std::uint8_t lightMaps = 1;
    float gamma = -10.0f; // 0 or below: no ramp
    float aspect = 4.0f / 3.0f;
    std::uint8_t vendorOk = 1;
    std::uint8_t adapterOk = 1;
};

// DataStore fields of the player's chosen detail levels.
constexpr std::uint32_t kFieldGfxDetail = 0xFE53E9A2;
constexpr std::uint32_t kFieldFxDetail = 0xFBED26F4;

namespace PCDisplay
{

// Largest width or height a `Screen` setter takes when no display mode is listed.
constexpr std::int32_t kMaxScreenSide = 16384;

// The one set of display variables.
ScreenSettings& Screen();
// Back to the initial values.
void ResetSettings();

// Builds the `Compat` and `Screen` groups.
void RegisterDisplayCommands(PCPlatform& p);
// Packaged copy, default-detail rule, user's copy, detail rules, device reset when one exists.
void ExecuteScreenCli(PCPlatform& p);
// Writes the user's copy atomically, then applies the detail levels; false when nothing changed.
bool WriteScreenCli(PCPlatform& p);
// The mode tried when the configured one gives no device: 640 x 480 in a window, the depth and
// adapter chosen by device creation.
constexpr std::int32_t kDefaultWidth = 640;
constexpr std::int32_t kDefaultHeight = 480;
void UseDefaultMode();
// Writes the current size, depth and detail levels to the user's copy (atomically), so that the
// next start begins with a mode that worked; false when it cannot be written.
bool SaveCurrentMode();
// True when the last read of the user's copy held a value a setter refused.
bool UserCopyRefused();
void DefaultDetailFromCpu(PCPlatform& p);
void ApplyGfxDetail();
void ApplyFxDetail();

// The game's save folder ("" when there is none) and the user's copy's path in it.
void SetSaveFolder(const char* folder);
const char* SaveFolder();

// Reads a `Compat` id: 1 to 8 hex digits, optionally after "0x"; false for anything else.
bool ParseHexId(const char* text, std::uint32_t& out);

// Writes a whole file atomically; tests replace it to inject failures. Returns false on failure
// and leaves any old file in place.
using ScreenCliWriter = bool (*)(const char* path, const void* data, std::uint32_t size);
ScreenCliWriter SetScreenCliWriter(ScreenCliWriter writer);

// Applies the gamma ramp; does nothing until the render states land.
void ApplyGammaRamp(float gamma);

} // namespace PCDisplay
