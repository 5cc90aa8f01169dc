/*
 * Assembles a null-graphics profile through chained setters that write into one m_profile. Adapter
 * appends an adapter, and the per-adapter setters then work on the one appended last, so the order
 * of calls decides which adapter they change. The failure and pitch setters act on the profile as
 * a whole. Standard builds the base adapter this way, and Named starts from that result and
 * changes one aspect chosen by its name.
 */
#include "support/GfxProfileBuilder.h"

#include <algorithm>
#include <cstdio>
#include <string>

std::vector<std::uint32_t> GfxProfileBuilder::StandardTextureFormats()
{
    using namespace host;
    return {kFormatA8R8G8B8, kFormatX8R8G8B8, kFormatR8G8B8, kFormatA1R5G5B5, kFormatX1R5G5B5,
            kFormatR5G6B5,   kFormatA8,       kFormatDxt1,   kFormatDxt3,     kFormatDxt5};
}

host::NullGfxProfile GfxProfileBuilder::Standard()
{
    GfxProfileBuilder b;
    // Adapter has to come first: calling Modes on an empty profile would make Last create a 0/0
    // adapter, and the real one would then be appended behind it.
    b.Adapter(0x10DE, 0x0110).Modes({host::kFormatX8R8G8B8, host::kFormatR5G6B5});
    b.TextureFormats(StandardTextureFormats()).MiscCaps(host::kPrimitiveMiscCapsColorWriteEnable);
    return b.Build();
}

host::NullGfxProfile GfxProfileBuilder::Named(const char* name)
{
    using namespace host;
    // std::string must not be built from a null pointer. A name that matches no case below leaves
    // the standard profile unchanged.
    const std::string n = name ? name : "";
    GfxProfileBuilder b;
    b.m_profile = Standard();
    std::vector<std::uint32_t> formats = StandardTextureFormats();
    // Returns a copy of the standard list without the dropped formats. The order of the rest is
    // kept, and formats itself is not changed.
    auto without = [&formats](std::initializer_list<std::uint32_t> drop)
    {
        std::vector<std::uint32_t> kept;
        for (std::uint32_t f : formats)
            if (std::find(drop.begin(), drop.end(), f) == drop.end())
                kept.push_back(f);
        return kept;
    };
    if (n == "argb-only")
        b.TextureFormats({kFormatA8R8G8B8});
    else if (n == "no-dxt")
        b.TextureFormats(without({kFormatDxt1, kFormatDxt3, kFormatDxt5}));
    else if (n == "no-A8")
        b.TextureFormats(without({kFormatA8}));
    else if (n == "P8")
    {
        formats.push_back(kFormatP8);
        b.TextureFormats(formats);
    }
    else if (n == "padded-pitch")
        b.PitchPadding(12, 8);
    else if (n == "two-adapters")
    {
        // Adapter 0 is addressed by index because Last refers to the second adapter as soon as the
        // next line has appended it.
        b.m_profile.adapters[0].textureFormats = {kFormatA8R8G8B8};
        b.Adapter(0x1002, 0x4E48, true, "Second").Modes({kFormatX8R8G8B8, kFormatR5G6B5});
        b.TextureFormats(StandardTextureFormats()).MiscCaps(kPrimitiveMiscCapsColorWriteEnable);
    }
    return b.Build();
}

GfxProfileBuilder& GfxProfileBuilder::TextureFormats(std::vector<std::uint32_t> formats)
{
    // Replaces the adapter's whole list, so a caller who wants one extra format must pass the
    // others too, as the P8 case does.
    Last().textureFormats = std::move(formats);
    return *this;
}

GfxProfileBuilder& GfxProfileBuilder::MiscCaps(std::uint32_t primitiveMiscCaps)
{
    Last().caps.primitiveMiscCaps = primitiveMiscCaps;
    return *this;
}

GfxProfileBuilder& GfxProfileBuilder::FailTexture(int call, host::GfxResult code)
{
    m_profile.failTextureAt = call;
    m_profile.failTextureCode = code;
    return *this;
}

GfxProfileBuilder& GfxProfileBuilder::FailLockLevel(int level)
{
    m_profile.failLockLevel = level;
    return *this;
}

GfxProfileBuilder& GfxProfileBuilder::PitchPadding(int rows, int dxtRows)
{
    m_profile.pitchPadding = rows;
    m_profile.dxtPitchPadding = dxtRows;
    return *this;
}

GfxProfileBuilder& GfxProfileBuilder::Caps2(std::uint32_t caps2)
{
    Last().caps.caps2 = caps2;
    return *this;
}

host::NullGfxAdapter& GfxProfileBuilder::Last()
{
    // Lets a per-adapter setter be called on an empty profile by giving it an adapter with zero
    // ids first. The returned reference is good only until the next Adapter call, since push_back
    // may move the vector's elements.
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
    // snprintf cuts a name that is too long for the description and still terminates it. The name
    // must not be null.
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
    // Overwrites four values together, so a call that omits textureCaps sets it to 0 rather than
    // keeping the earlier value.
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
    // The aggregate takes refresh before format, the reverse of this method's parameters. Both are
    // integers, so a swap would compile silently.
    Last().modes.push_back({w, h, refresh, format});
    return *this;
}

GfxProfileBuilder& GfxProfileBuilder::Modes(std::initializer_list<std::uint32_t> formats,
                                            std::uint32_t refresh)
{
    static const std::uint32_t kSizes[5][2] = {
        {640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1600, 1200}};
    // Appends the five sizes format by format: two formats give ten modes, the first five in the
    // first format. Modes already present stay, so repeating a format adds duplicates.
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
