#include "support/GfxProfileBuilder.h"

#include <cstdio>

host::NullGfxProfile GfxProfileBuilder::Standard()
{
    GfxProfileBuilder b;
    b.Adapter(0x10DE, 0x0110).Modes({host::kFormatX8R8G8B8, host::kFormatR5G6B5});
    return b.Build();
}

host::NullGfxAdapter& GfxProfileBuilder::Last()
{
    if (m_profile.adapters.empty())
        Adapter(0, 0);
    return m_profile.adapters.back();
}

GfxProfileBuilder& GfxProfileBuilder::Adapter(std::uint32_t vendor, std::uint32_t device, bool hal,
                                              const char* name)
{
    host::NullGfxAdapter a;
    a.identifier.vendorId = vendor;
    a.identifier.deviceId = device;
    std::snprintf(a.identifier.description, sizeof a.identifier.description, "%s", name);
    a.hal = hal;
    a.caps.deviceType = host::GfxDeviceType::Hal;
    a.caps.devCaps = host::kDevCapsHwTransformAndLight;
    a.caps.vertexShaderVersion = host::GfxVertexShaderVersion(1, 1);
    a.caps.pixelShaderVersion = host::GfxPixelShaderVersion(1, 1);
    m_profile.adapters.push_back(a);
    return *this;
}

GfxProfileBuilder& GfxProfileBuilder::Caps(std::uint32_t devCaps, std::uint32_t vs, std::uint32_t ps,
                                           std::uint32_t textureCaps)
{
    host::NullGfxAdapter& a = Last();
    a.caps.devCaps = devCaps;
    a.caps.vertexShaderVersion = vs;
    a.caps.pixelShaderVersion = ps;
    a.caps.textureCaps = textureCaps;
    return *this;
}

GfxProfileBuilder& GfxProfileBuilder::Mode(std::uint32_t w, std::uint32_t h, std::uint32_t format,
                                           std::uint32_t refresh)
{
    Last().modes.push_back({w, h, refresh, format});
    return *this;
}

GfxProfileBuilder& GfxProfileBuilder::Modes(std::initializer_list<std::uint32_t> formats,
                                            std::uint32_t refresh)
{
    static const std::uint32_t kSizes[5][2] = {
        {640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1600, 1200}};
    for (std::uint32_t f : formats)
        for (const auto& s : kSizes)
            Mode(s[0], s[1], f, refresh);
    return *this;
}

GfxProfileBuilder& GfxProfileBuilder::Desktop(std::uint32_t w, std::uint32_t h, std::uint32_t format)
{
    Last().desktop = {w, h, 60, format};
    return *this;
}
