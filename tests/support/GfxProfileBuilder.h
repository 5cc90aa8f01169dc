// Builders of null-graphics profiles for platform and game tests.
#pragma once

#include "Host/Null/NullGfx.h"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

class GfxProfileBuilder
{
public:
    // One adapter with hardware T&L, VS/PS 1.1, a 1024 x 768 X8R8G8B8 desktop and the standard
    // modes in X8R8G8B8 and R5G6B5.
    // It accepts the texture formats the GL back end accepts (DXT included) and has the
    // colour-write-enable cap.
    static host::NullGfxProfile Standard();
    // The standard profile with one set of texture formats: "argb-only" (A8R8G8B8), "no-dxt",
    // "no-A8", "P8" (the standard ones and P8), "padded-pitch" (rows + 12 bytes, DXT rows + 8),
    // "two-adapters" (adapter 0 argb-only, adapter 1 the standard formats).
    static host::NullGfxProfile Named(const char* name);
    // The formats of Standard().
    static std::vector<std::uint32_t> StandardTextureFormats();

    GfxProfileBuilder() = default;
    // Goes on from a profile made elsewhere.
    explicit GfxProfileBuilder(host::NullGfxProfile profile) : m_profile(std::move(profile)) {}

    GfxProfileBuilder& Adapter(std::uint32_t vendor, std::uint32_t device, bool hal = true,
                               const char* name = "Null");
    GfxProfileBuilder& Caps(std::uint32_t devCaps, std::uint32_t vs, std::uint32_t ps,
                            std::uint32_t textureCaps = 0);
    GfxProfileBuilder& Mode(std::uint32_t w, std::uint32_t h, std::uint32_t format,
                            std::uint32_t refresh = 60);
    GfxProfileBuilder& Modes(std::initializer_list<std::uint32_t> formats, std::uint32_t refresh = 60);
    GfxProfileBuilder& Desktop(std::uint32_t w, std::uint32_t h, std::uint32_t format);
    GfxProfileBuilder& TextureFormats(std::vector<std::uint32_t> formats);
    GfxProfileBuilder& MiscCaps(std::uint32_t primitiveMiscCaps);
    // caps2 of the last adapter (kCaps2CanCalibrateGamma).
    GfxProfileBuilder& Caps2(std::uint32_t caps2);
    // The n-th createTexture fails with code; locks of one level fail; pitch padding.
    GfxProfileBuilder& FailTexture(int call, host::GfxResult code);
    GfxProfileBuilder& FailLockLevel(int level);
    GfxProfileBuilder& PitchPadding(int rows, int dxtRows);
    host::NullGfxProfile Build() const { return m_profile; }
    host::NullGfxProfile& Profile() { return m_profile; }

private:
    host::NullGfxAdapter& Last();
    host::NullGfxProfile m_profile;
};
