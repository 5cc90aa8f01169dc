// Builders of null-graphics profiles for platform and game tests.
#pragma once

#include "Host/Null/NullGfx.h"

#include <cstdint>
#include <initializer_list>

class GfxProfileBuilder
{
public:
    // One adapter with hardware T&L, VS/PS 1.1, a 1024 x 768 X8R8G8B8 desktop and the standard
    // modes in X8R8G8B8 and R5G6B5.
    static host::NullGfxProfile Standard();

    GfxProfileBuilder& Adapter(std::uint32_t vendor, std::uint32_t device, bool hal = true,
                               const char* name = "Null");
    GfxProfileBuilder& Caps(std::uint32_t devCaps, std::uint32_t vs, std::uint32_t ps,
                            std::uint32_t textureCaps = 0);
    GfxProfileBuilder& Mode(std::uint32_t w, std::uint32_t h, std::uint32_t format,
                            std::uint32_t refresh = 60);
    GfxProfileBuilder& Modes(std::initializer_list<std::uint32_t> formats, std::uint32_t refresh = 60);
    GfxProfileBuilder& Desktop(std::uint32_t w, std::uint32_t h, std::uint32_t format);
    host::NullGfxProfile Build() const { return m_profile; }
    host::NullGfxProfile& Profile() { return m_profile; }

private:
    host::NullGfxAdapter& Last();
    host::NullGfxProfile m_profile;
};
