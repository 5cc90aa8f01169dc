/*
 * Models textures without a graphics card: each mip level is a byte vector in memory, and the
 * device's bindings, palettes and states are stored values that its getters read back.
 * createTexture checks a request against the profile and builds a NullGfxTexture, which enters
 * itself in the NullGfx live list. Its destructor undoes this by freeing the level surfaces,
 * clearing the device's pointers to it and leaving the list. Tests can make creation and locks
 * fail through the profile, and follow many of the calls through the notes.
 */
#include "Host/Null/NullGfx.h"

#include <algorithm>
#include <cstdio>

namespace host
{

namespace
{

// Level 0 of a render-target texture, used as a render target; shares the texture's count.
class NullGfxLevelSurface final : public GfxSurface
{
public:
    NullGfxLevelSurface(NullGfxTexture& texture, GfxSurfaceDesc desc) : m_texture(texture), m_desc(desc) {}
    // The surface has no count of its own, so releasing it may drop the texture's last reference,
    // which deletes the texture and this surface with it.
    std::uint32_t addRef() override { return m_texture.addRef(); }
    std::uint32_t release() override { return m_texture.release(); }
    GfxSurfaceDesc desc() const override { return m_desc; }
    GfxResult lockRect(GfxLockedRect&) override { return kGfxFail; }
    GfxResult unlockRect() override { return kGfxFail; }
    NullGfxTexture& texture() { return m_texture; }
    ~NullGfxLevelSurface() override = default;

private:
    NullGfxTexture& m_texture;
    GfxSurfaceDesc m_desc;
};

// The cast to unsigned prints a negative code as its bit pattern, padded to eight digits: 1
// becomes 0x00000001.
std::string Hex(GfxResult r)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(r));
    return text;
}

// Null is a normal argument here, since setTexture accepts it to unbind a stage. Other pointers
// must be NullGfxTexture objects, because the cast is unchecked.
std::string TextureName(GfxTexture* t)
{
    return t ? static_cast<NullGfxTexture*>(t)->name() : std::string("none");
}

} // namespace

NullGfxTexture::NullGfxTexture(NullGfx& gfx, NullGfxDevice* device, int serial, std::uint32_t width,
                               std::uint32_t height, std::uint32_t levels, std::uint32_t usage,
                               std::uint32_t format, std::uint32_t pool)
    : m_gfx(gfx), m_device(device), m_name("tex" + std::to_string(serial)), m_format(format), m_pool(pool),
      m_usage(usage)
{
    const NullGfxProfile& p = gfx.profile();
    const std::uint32_t pad =
        static_cast<std::uint32_t>(GfxIsDxt(format) ? p.dxtPitchPadding : p.pitchPadding);
    std::uint32_t w = width;
    std::uint32_t h = height;
    for (std::uint32_t i = 0; i < levels; ++i)
    {
        Level l;
        l.desc = {w, h, format};
        l.rowBytes = GfxLevelRowBytes(format, w);
        // Padding makes the pitch differ from the row size, which exposes callers that treat rows
        // as contiguous. With 64 row bytes and a padding of 16, the pitch is 80 and four rows take
        // 320 bytes.
        l.pitch = l.rowBytes + pad;
        l.rows = GfxLevelRows(format, h);
        l.bytes.assign(static_cast<std::size_t>(l.pitch) * l.rows, 0);
        m_levels.push_back(std::move(l));
        // Each side halves, rounding down, and stops at 1, so 8x2 is followed by 4x1, 2x1 and 1x1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    gfx.liveTextures.push_back(this);
}

NullGfxTexture::~NullGfxTexture()
{
    // Levels whose surface was not requested hold null, which delete ignores. The pointers are
    // left in place because textureGone, called next, compares the device's target with them
    // through ownsSurface.
    for (Level& l : m_levels)
        delete static_cast<NullGfxLevelSurface*>(l.surface);
    if (m_device)
        m_device->textureGone(this);
    auto& live = m_gfx.liveTextures;
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

std::uint32_t NullGfxTexture::release()
{
    // The count stops at zero instead of wrapping round.
    const std::uint32_t left = m_refs > 0 ? --m_refs : 0;
    // The note has to come before the delete, as it uses the object's name. After the delete only
    // the local count is touched.
    m_gfx.note("release " + m_name + " " + std::to_string(left));
    if (left == 0)
        delete this;
    return left;
}

// A null argument answers false even though levels without a surface also hold null.
bool NullGfxTexture::ownsSurface(const GfxSurface* s) const
{
    for (const Level& l : m_levels)
        if (s && l.surface == s)
            return true;
    return false;
}

GfxResult NullGfxTexture::levelDesc(std::uint32_t level, GfxSurfaceDesc& out) const
{
    if (level >= m_levels.size())
        return kGfxInvalidCall;
    out = m_levels[level].desc;
    return kGfxOk;
}

GfxResult NullGfxTexture::lockRect(std::uint32_t level, GfxLockedRect& out, std::uint32_t flags)
{
    char line[96];
    std::snprintf(line, sizeof line, "lockRect %s %u flags 0x%X", m_name.c_str(), level, flags);
    // Noted before the checks, so refused locks appear in the log too. The flags have no other
    // effect.
    m_gfx.note(line);
    out = GfxLockedRect{};
    // A level can be locked once at a time, and textures in the default pool cannot be locked at
    // all. A refused lock leaves the cleared rectangle in out.
    if (level >= m_levels.size() || m_pool == kPoolDefault || m_levels[level].locked ||
        static_cast<int>(level) == m_gfx.profile().failLockLevel)
        return kGfxInvalidCall;
    Level& l = m_levels[level];
    l.locked = true;
    out.pitch = static_cast<int>(l.pitch);
    // The pointer leads straight into the level's storage, so writes take effect at once and
    // unlockRect has nothing to copy back.
    out.bits = l.bytes.data();
    return kGfxOk;
}

GfxResult NullGfxTexture::unlockRect(std::uint32_t level)
{
    if (level >= m_levels.size() || !m_levels[level].locked)
        return kGfxInvalidCall;
    m_levels[level].locked = false;
    return kGfxOk;
}

GfxResult NullGfxTexture::getSurfaceLevel(std::uint32_t level, GfxSurface** out)
{
    *out = nullptr;
    if (level >= m_levels.size())
        return kGfxInvalidCall;
    Level& l = m_levels[level];
    // The surface is made on the first request and reused afterwards. Each successful call adds a
    // texture reference that the caller must release, while the surface itself lives until the
    // texture's destructor.
    if (!l.surface)
        l.surface = new NullGfxLevelSurface(*this, l.desc);
    addRef();
    *out = l.surface;
    return kGfxOk;
}

bool NullGfx::readLevel(GfxTexture* texture, std::uint32_t level, std::vector<std::uint8_t>& out)
{
    auto* t = static_cast<NullGfxTexture*>(texture);
    // Cleared first, so a failed read leaves an empty vector and not old data.
    out.clear();
    if (!t || level >= t->levelCount())
        return false;
    const std::vector<std::uint8_t>& bytes = t->levelBytes(level);
    for (std::uint32_t r = 0; r < t->rows(level); ++r)
    {
        // Steps by the pitch but copies only the row bytes, which drops the padding. With 12 row
        // bytes, a pitch of 16 and two rows, it copies bytes 0-11 and 16-27, giving 24 bytes.
        const auto row = bytes.begin() + static_cast<std::ptrdiff_t>(r) * t->pitch(level);
        out.insert(out.end(), row, row + t->rowBytes(level));
    }
    return true;
}

// The two unnamed arguments do not influence the answer; only the adapter's format list does. The
// adapter index is checked before it is used on that list.
GfxResult NullGfx::checkDeviceFormat(std::uint32_t adapter, GfxDeviceType type, std::uint32_t, std::uint32_t,
                                     GfxResourceType resource, std::uint32_t format)
{
    if (adapter >= adapterCount() || type != GfxDeviceType::Hal || resource != GfxResourceType::Texture)
        return kGfxFail;
    const std::vector<std::uint32_t>& formats = m_profile.adapters[adapter].textureFormats;
    return std::find(formats.begin(), formats.end(), format) != formats.end() ? kGfxOk : kGfxFail;
}

GfxResult NullGfxDevice::createTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                       std::uint32_t usage, std::uint32_t format, std::uint32_t pool,
                                       GfxTexture** out)
{
    *out = nullptr;
    NullGfxProfile& p = m_gfx.profile();
    // Failed calls count too, and counting starts at 1: failTextureAt 3 hits the third call, and 0
    // turns the forced failure off.
    const int call = ++m_gfx.textureCreates;
    std::uint32_t full = 1;
    // Counts the levels of a complete chain down to 1x1 from the longer side: 256x64 needs eight
    // halvings, so full is 9.
    for (std::uint32_t s = width > height ? width : height; s > 1; s /= 2)
        ++full;
    GfxResult r = kGfxOk;
    // The forced failure is tested first, so its code wins even when the arguments are invalid as
    // well.
    if (p.failTextureAt != 0 && call == p.failTextureAt)
        r = p.failTextureCode;
    else if (width == 0 || height == 0 || levels > full || GfxLevelRowBytes(format, width) == 0 ||
             m_gfx.checkDeviceFormat(m_adapter, GfxDeviceType::Hal, kFormatX8R8G8B8, usage,
                                     GfxResourceType::Texture, format) != kGfxOk ||
             ((usage & kUsageRenderTarget) && pool != kPoolDefault) || pool > kPoolManaged)
        r = kGfxInvalidCall;
    if (r != kGfxOk)
    {
        m_gfx.note("createTexture failed " + Hex(r));
        return r;
    }
    // Zero levels asks for the whole chain; the note below shows the resolved count.
    const std::uint32_t count = levels == 0 ? full : levels;
    // The serial number rises only here, so failed calls leave no gaps in the texture names.
    auto* t =
        new NullGfxTexture(m_gfx, this, ++m_gfx.textureSerial, width, height, count, usage, format, pool);
    char line[128];
    std::snprintf(line, sizeof line, "createTexture %s %ux%u levels %u usage %u fmt %u pool %u",
                  t->name().c_str(), width, height, count, usage, format, pool);
    m_gfx.note(line);
    *out = t;
    return kGfxOk;
}

void NullGfxDevice::textureGone(NullGfxTexture* texture)
{
    // Bindings hold no reference, so a dying texture must be cleared from each stage, or
    // boundTexture would return a dangling pointer.
    for (GfxTexture*& b : m_bound)
        if (b == texture)
            b = nullptr;
    // The render target may be one of this texture's level surfaces, which die with it.
    if (m_target && texture->ownsSurface(m_target))
        m_target = nullptr;
}

GfxResult NullGfxDevice::setTexture(std::uint32_t stage, GfxTexture* texture)
{
    // Testing logging first saves building the string when notes are off. A call with a bad stage
    // is still noted.
    if (m_gfx.logging())
        m_gfx.note("setTexture " + std::to_string(stage) + " " + TextureName(texture));
    if (stage >= kGfxTextureStages)
        return kGfxInvalidCall;
    // No reference is taken; textureGone clears the entry if the texture is destroyed while bound.
    m_bound[stage] = texture;
    return kGfxOk;
}

GfxResult NullGfxDevice::setPaletteEntries(std::uint32_t slot, const GfxPaletteEntry* entries)
{
    m_gfx.note("setPaletteEntries " + std::to_string(slot));
    // Checked before the lookup below, so a null call does not create an empty palette for the
    // slot. Otherwise entries must hold kGfxPaletteEntries elements.
    if (!entries)
        return kGfxInvalidCall;
    std::array<GfxPaletteEntry, kGfxPaletteEntries>& stored = m_palettes[slot];
    std::copy(entries, entries + kGfxPaletteEntries, stored.begin());
    return kGfxOk;
}

GfxResult NullGfxDevice::setCurrentTexturePalette(std::uint32_t slot)
{
    m_gfx.note("setCurrentTexturePalette " + std::to_string(slot));
    // The slot is accepted even if no palette has been stored in it.
    m_currentPalette = slot;
    return kGfxOk;
}

GfxResult NullGfxDevice::setRenderState(std::uint32_t state, std::uint32_t value)
{
    if (m_gfx.logging())
        m_gfx.note("setRenderState " + std::to_string(state) + " " + std::to_string(value));
    m_renderStates[state] = value;
    return kGfxOk;
}

GfxResult NullGfxDevice::setTextureStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value)
{
    if (m_gfx.logging())
        m_gfx.note("setTextureStageState " + std::to_string(stage) + " " + std::to_string(state) + " " +
                   std::to_string(value));
    if (stage >= kGfxTextureStages)
        return kGfxInvalidCall;
    m_stageStates[stage][state] = value;
    return kGfxOk;
}

// A state that was not set reads as 0, the same as one set to 0.
std::uint32_t NullGfxDevice::renderState(std::uint32_t state) const
{
    const auto it = m_renderStates.find(state);
    return it == m_renderStates.end() ? 0 : it->second;
}

std::uint32_t NullGfxDevice::stageState(std::uint32_t stage, std::uint32_t state) const
{
    if (stage >= kGfxTextureStages)
        return 0;
    const auto it = m_stageStates[stage].find(state);
    return it == m_stageStates[stage].end() ? 0 : it->second;
}

GfxTexture* NullGfxDevice::boundTexture(std::uint32_t stage) const
{
    return stage < kGfxTextureStages ? m_bound[stage] : nullptr;
}

// Returns null for a slot that was not written. Otherwise the pointer refers to the stored palette
// itself, so a later setPaletteEntries on that slot shows through it.
const std::array<GfxPaletteEntry, kGfxPaletteEntries>* NullGfxDevice::palette(std::uint32_t slot) const
{
    const auto it = m_palettes.find(slot);
    return it == m_palettes.end() ? nullptr : &it->second;
}

} // namespace host
