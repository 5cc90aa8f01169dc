/*
 * Answers graphics calls from a profile held in memory, so a test decides what succeeds and then
 * checks the log and state left behind. The back end creates at most one device at a time and
 * keeps a plain pointer to it, which the device clears from its own destructor. Surfaces and the
 * device count their references and delete themselves at zero, logging each release. A lost device
 * is played out by testCooperativeLevel stepping through the loss script until reset, which first
 * insists that outside references are gone, then rebuilds the surfaces.
 */
#include "Host/Null/NullGfx.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace host
{

namespace
{

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer; vsnprintf cuts longer text to 255 characters plus the terminator,
// so a very long name shortens the log line instead of overrunning it.
std::string Format(const char* fmt, ...)
{
    char line[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    return line;
}

bool Contains(const std::vector<std::uint32_t>& list, std::uint32_t v)
{
    return std::find(list.begin(), list.end(), v) != list.end();
}

} // namespace

// A surface of the null device: the back buffer, the depth surface or an image surface.
class NullGfxSurface final : public GfxSurface
{
public:
    // Only an image surface gets pixel memory, one 32-bit value per pixel, zeroed. The width is
    // widened before the multiplication so that the product is not computed in 32 bits. The live
    // count raised here is lowered by the destructor and reported by leaks().
    NullGfxSurface(NullGfx& gfx, const char* kind, GfxSurfaceDesc desc, bool image)
        : m_gfx(gfx), m_kind(kind), m_desc(desc), m_image(image)
    {
        if (m_image)
        {
            m_pixels.assign(static_cast<std::size_t>(desc.width) * desc.height, 0);
            ++m_gfx.liveImageSurfaces;
        }
    }

    std::uint32_t refs() const { return m_refs; }
    const char* kind() const { return m_kind; }
    std::vector<std::uint32_t>& pixels() { return m_pixels; }

    std::uint32_t addRef() override { return ++m_refs; }
    // The remaining count is kept in a local because the members are gone after the delete. The
    // line is logged first for the same reason: it reads m_kind and m_gfx.
    std::uint32_t release() override
    {
        const std::uint32_t left = m_refs > 0 ? --m_refs : 0;
        m_gfx.note(Format("release %s %u", m_kind, left));
        if (left == 0)
            delete this;
        return left;
    }
    GfxSurfaceDesc desc() const override { return m_desc; }
    // Fails for the back buffer and depth surface, which have no pixels, and for a second lock
    // before the unlock. The pitch is in bytes, so a surface 640 wide answers 2560. The pointer
    // leads straight into m_pixels, so writes need no copying back.
    GfxResult lockRect(GfxLockedRect& out) override
    {
        if (!m_image || m_locked)
            return kGfxFail;
        m_locked = true;
        out.pitch = static_cast<int>(m_desc.width * 4);
        out.bits = m_pixels.data();
        return kGfxOk;
    }
    GfxResult unlockRect() override
    {
        if (!m_locked)
            return kGfxFail;
        m_locked = false;
        return kGfxOk;
    }

private:
    // Private, so outside code cannot delete a surface or put one on the stack; its life ends
    // through release().
    ~NullGfxSurface() override
    {
        if (m_image)
            --m_gfx.liveImageSurfaces;
    }

    // A plain reference that the destructor still uses, so the back end must outlive its surfaces.
    NullGfx& m_gfx;
    // The pointer is stored, not the text, so it must be a string literal or live as long as the
    // surface. getFrontBuffer compares it to recognise image surfaces.
    const char* m_kind;
    GfxSurfaceDesc m_desc;
    bool m_image;
    bool m_locked = false;
    std::uint32_t m_refs = 1;
    std::vector<std::uint32_t> m_pixels;
};

NullGfx::NullGfx(NullGfxProfile profile) : m_profile(std::move(profile)) {}

NullGfx::~NullGfx()
{
    // A device the game leaked must not outlive the back end it points into.
    if (m_device)
    {
        // The device's destructor sets m_device to null through deviceGone(), and the last release
        // answers 0, so either condition ends the loop. The device goes first because its
        // destructor still walks the live textures.
        while (m_device && m_device->release() > 0)
        {
        }
    }
    // Relies on an object taking itself off its list when its count reaches zero; otherwise the
    // loop would never end. The last element is fetched afresh each round because the previous one
    // has been deleted. The loops below work the same way.
    while (!liveTextures.empty())
    {
        NullGfxTexture* t = liveTextures.back();
        while (t->release() > 0)
        {
        }
    }
    while (!liveVertexBuffers.empty())
        while (liveVertexBuffers.back()->release() > 0)
        {
        }
    while (!liveIndexBuffers.empty())
        while (liveIndexBuffers.back()->release() > 0)
        {
        }
    while (!liveDepthSurfaces.empty())
        while (liveDepthSurfaces.back()->release() > 0)
        {
        }
}

void NullGfx::note(const std::string& line)
{
    if (m_logging)
        m_log.push_back(line);
}

// Builds one line per kind of surface or per live object. The device's count is given in full,
// including the reference createDevice handed to the caller.
std::vector<std::string> NullGfx::leaks() const
{
    std::vector<std::string> out;
    if (m_device)
    {
        out.push_back(Format("device refs %u", m_device->refs()));
        // The device's own reference is subtracted: a count of 3 is listed as 2 held outside. A
        // count of 1 is normal and gives no line.
        if (m_device->backBufferRefs() > 1)
            out.push_back(Format("back buffer refs %u", m_device->backBufferRefs() - 1));
        if (m_device->depthRefs() > 1)
            out.push_back(Format("depth surface refs %u", m_device->depthRefs() - 1));
    }
    if (liveImageSurfaces > 0)
        out.push_back(Format("image surfaces %d", liveImageSurfaces));
    for (const NullGfxTexture* t : liveTextures)
        out.push_back(Format("texture %s refs %u", t->name().c_str(), t->refs()));
    for (const NullGfxVertexBuffer* b : liveVertexBuffers)
        out.push_back(Format("buffer %s refs %u", b->name().c_str(), b->refs()));
    for (const NullGfxIndexBuffer* b : liveIndexBuffers)
        out.push_back(Format("buffer %s refs %u", b->name().c_str(), b->refs()));
    for (const NullGfxDepthSurface* d : liveDepthSurfaces)
        out.push_back(Format("depth surface %s refs %u", d->name().c_str(), d->refs()));
    return out;
}

std::uint32_t NullGfx::adapterCount()
{
    return static_cast<std::uint32_t>(m_profile.adapters.size());
}

GfxResult NullGfx::adapterIdentifier(std::uint32_t adapter, GfxAdapterIdentifier& out)
{
    if (adapter >= adapterCount())
        return kGfxFail;
    out = m_profile.adapters[adapter].identifier;
    return kGfxOk;
}

GfxResult NullGfx::deviceCaps(std::uint32_t adapter, GfxDeviceType type, GfxCaps& out)
{
    if (adapter >= adapterCount() || type != GfxDeviceType::Hal || !m_profile.adapters[adapter].hal)
        return kGfxFail;
    out = m_profile.adapters[adapter].caps;
    // Overrides whatever type the profile's caps carry, so a test need not fill it in.
    out.deviceType = GfxDeviceType::Hal;
    return kGfxOk;
}

std::uint32_t NullGfx::adapterModeCount(std::uint32_t adapter)
{
    return adapter < adapterCount() ? static_cast<std::uint32_t>(m_profile.adapters[adapter].modes.size())
                                    : 0;
}

GfxResult NullGfx::enumAdapterModes(std::uint32_t adapter, std::uint32_t mode, GfxDisplayMode& out)
{
    // adapterModeCount answers 0 for an unknown adapter, so this one comparison rejects a bad
    // adapter as well as a bad mode, before either is used as an index.
    if (mode >= adapterModeCount(adapter))
        return kGfxFail;
    out = m_profile.adapters[adapter].modes[mode];
    return kGfxOk;
}

GfxResult NullGfx::adapterDisplayMode(std::uint32_t adapter, GfxDisplayMode& out)
{
    if (adapter >= adapterCount())
        return kGfxFail;
    out = m_profile.adapters[adapter].desktop;
    return kGfxOk;
}

int NullGfx::adapterMonitor(std::uint32_t adapter)
{
    return adapter < adapterCount() ? m_profile.adapters[adapter].monitor : -1;
}

GfxResult NullGfx::checkDeviceType(std::uint32_t adapter, GfxDeviceType type, std::uint32_t displayFormat,
                                   std::uint32_t backBufferFormat, bool windowed)
{
    note(Format("checkDeviceType %u %u %u %d", adapter, displayFormat, backBufferFormat, windowed ? 1 : 0));
    if (adapter >= adapterCount() || type != GfxDeviceType::Hal || !m_profile.adapters[adapter].hal)
        return kGfxFail;
    // The refusal list applies to full screen alone; a windowed check passes with any back-buffer
    // format. The display format is logged but plays no part in the answer.
    if (!windowed && Contains(m_profile.refusedFormats, backBufferFormat))
        return kGfxFail;
    return kGfxOk;
}

// The answer depends on the depth format alone, once the adapter is known to exist; the device
// type and the other two formats are ignored.
GfxResult NullGfx::checkDepthStencilMatch(std::uint32_t adapter, GfxDeviceType, std::uint32_t, std::uint32_t,
                                          std::uint32_t depthFormat)
{
    if (adapter >= adapterCount())
        return kGfxFail;
    return Contains(m_profile.depthFormats, depthFormat) ? kGfxOk : kGfxFail;
}

// Logs the attempt before any test, so a caller's retries with smaller sizes or software vertex
// processing can be followed in the log. On failure the out pointer is null.
GfxResult NullGfx::createDevice(std::uint32_t adapter, GfxDeviceType type, Window*, std::uint32_t behaviour,
                                GfxPresentParams& params, GfxDevice** out)
{
    const bool hardware = (behaviour & kCreateHardwareVertexProcessing) != 0;
    note(Format("createDevice %u %s %ux%u fmt %u depth %u %s", adapter, hardware ? "hw" : "sw",
                params.backBufferWidth, params.backBufferHeight, params.backBufferFormat,
                params.autoDepthStencilFormat, params.windowed ? "windowed" : "fullscreen"));
    *out = nullptr;
    // A second device is refused until the first has been destroyed. The width limit is exclusive:
    // with a limit of 800, a width of 800 passes and 1024 fails. The hardware flag fails only
    // hardware requests, which leaves a software retry free to succeed.
    if (m_device || adapter >= adapterCount() || type != GfxDeviceType::Hal ||
        !m_profile.adapters[adapter].hal || m_profile.failCreate ||
        (hardware && m_profile.failHardwareVertexProcessing) ||
        (m_profile.failCreateAboveWidth != 0 && params.backBufferWidth > m_profile.failCreateAboveWidth))
    {
        note("createDevice failed");
        return kGfxFail;
    }
    // The new device starts with one reference, and that one belongs to the caller; m_device adds
    // none.
    m_device = new NullGfxDevice(*this, adapter, params);
    *out = m_device;
    return kGfxOk;
}

void NullGfx::forceDeviceLoss()
{
    note("forceDeviceLoss");
    if (m_device)
        m_device->forceLoss();
}

NullGfxDevice::NullGfxDevice(NullGfx& gfx, std::uint32_t adapter, const GfxPresentParams& params)
    : m_gfx(gfx), m_adapter(adapter), m_params(params)
{
    makeSurfaces();
    // Must follow makeSurfaces(), which sets m_depth; it stays null when no automatic depth buffer
    // was asked for.
    m_currentDepth = m_depth;
    m_viewport.width = params.backBufferWidth;
    m_viewport.height = params.backBufferHeight;
    // The starting ramp is linear. Multiplying by 257 stretches 0..255 over the full 16 bits: 0
    // stays 0, 128 becomes 32896 and 255 becomes 65535.
    for (std::uint32_t i = 0; i < 256; ++i)
        m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = static_cast<std::uint16_t>(i * 257);
}

NullGfxDevice::~NullGfxDevice()
{
    // Textures may outlive the device, so their pointers back to it are cleared while it still
    // exists.
    for (NullGfxTexture* t : m_gfx.liveTextures)
        t->deviceGone();
    dropSurfaces();
    m_gfx.deviceGone();
}

// Sizes and formats come from m_params, so reset must store the new parameters first. Neither
// surface gets pixels, and so neither can be locked.
void NullGfxDevice::makeSurfaces()
{
    m_backBuffer = new NullGfxSurface(
        m_gfx, "backbuffer", {m_params.backBufferWidth, m_params.backBufferHeight, m_params.backBufferFormat},
        false);
    if (m_params.enableAutoDepthStencil)
        m_depth = new NullGfxSurface(
            m_gfx, "depth",
            {m_params.backBufferWidth, m_params.backBufferHeight, m_params.autoDepthStencilFormat}, false);
}

void NullGfxDevice::dropSurfaces()
{
    // The device's own references; references held outside stay valid until released.
    if (m_backBuffer)
        m_backBuffer->release();
    if (m_depth)
        m_depth->release();
    // Cleared so that a reset without an automatic depth buffer leaves m_depth null instead of
    // pointing at the surface just released.
    m_backBuffer = nullptr;
    m_depth = nullptr;
}

const GfxSurface* NullGfxDevice::backBufferSurface() const
{
    return m_backBuffer;
}

std::uint32_t NullGfxDevice::backBufferRefs() const
{
    return m_backBuffer ? m_backBuffer->refs() : 0;
}
// Answers 0 without a depth surface, so the "more than 1" tests in reset and leaks() need no null
// check of their own.
std::uint32_t NullGfxDevice::depthRefs() const
{
    return m_depth ? m_depth->refs() : 0;
}

// Replaces the profile's script and restarts it. Unless a reset is already due, the next query
// answers lost and the one after it not reset, which then holds until a reset succeeds.
void NullGfxDevice::forceLoss()
{
    m_gfx.profile().lossScript = {kGfxDeviceLost, kGfxDeviceNotReset};
    m_lossIndex = 0;
}

std::uint32_t NullGfxDevice::release()
{
    const std::uint32_t left = m_refs > 0 ? --m_refs : 0;
    m_gfx.note(Format("release device %u", left));
    if (left == 0)
        delete this;
    return left;
}

// Uses up one script entry per call. With the script lost, lost, not reset, the calls answer
// exactly that, then keep answering not reset because m_needReset latches. A script that runs out
// without that answer gives ok from then on.
GfxResult NullGfxDevice::testCooperativeLevel()
{
    const std::vector<GfxResult>& script = m_gfx.profile().lossScript;
    GfxResult r = kGfxOk;
    if (m_needReset)
        r = kGfxDeviceNotReset;
    else if (m_lossIndex < script.size())
    {
        r = script[m_lossIndex++];
        if (r == kGfxDeviceNotReset)
            m_needReset = true;
    }
    m_gfx.note(r == kGfxOk
                   ? "testCooperativeLevel ok"
                   : (r == kGfxDeviceLost ? "testCooperativeLevel lost" : "testCooperativeLevel notreset"));
    return r;
}

// All checks come before any change, so a refused reset leaves the surfaces, parameters and loss
// state as they were. The limit is 1 because the device itself holds one reference to each of its
// surfaces.
GfxResult NullGfxDevice::reset(GfxPresentParams& params)
{
    if (backBufferRefs() > 1 || depthRefs() > 1)
    {
        m_gfx.note("reset refused: surface reference held");
        return kGfxFail;
    }
    for (const NullGfxTexture* t : m_gfx.liveTextures)
        if (t->pool() == kPoolDefault)
        {
            m_gfx.note("reset refused: " + t->name() + " held");
            return kGfxFail;
        }
    for (const NullGfxVertexBuffer* b : m_gfx.liveVertexBuffers)
        if (b->desc().pool == kPoolDefault)
        {
            m_gfx.note("reset refused: " + b->name() + " held");
            return kGfxFail;
        }
    for (const NullGfxIndexBuffer* b : m_gfx.liveIndexBuffers)
        if (b->desc().pool == kPoolDefault)
        {
            m_gfx.note("reset refused: " + b->name() + " held");
            return kGfxFail;
        }
    if (!m_gfx.liveDepthSurfaces.empty())
    {
        m_gfx.note("reset refused: " + m_gfx.liveDepthSurfaces.front()->name() + " held");
        return kGfxFail;
    }
    // Tested after the reference checks, so a reset refused for a held object does not use up one
    // of the injected failures.
    if (m_gfx.profile().resetFailures > 0)
    {
        --m_gfx.profile().resetFailures;
        m_gfx.note("reset failed");
        return kGfxFail;
    }
    m_gfx.note(Format("reset %ux%u fmt %u %s", params.backBufferWidth, params.backBufferHeight,
                      params.backBufferFormat, params.windowed ? "windowed" : "fullscreen"));
    // The order matters: the old surfaces go, the parameters are stored, and the new surfaces are
    // built from them. The current depth pointer must then be renewed, since it may still name a
    // released surface.
    dropSurfaces();
    m_params = params;
    makeSurfaces();
    m_target = nullptr;
    m_currentDepth = m_depth;
    m_needReset = false;
    // Moving to the end of the script drops any answers left in it, so the next query reports ok.
    m_lossIndex = m_gfx.profile().lossScript.size();
    return kGfxOk;
}

// Logged before the check, so an unbalanced call shows up in the log too. A begin inside an open
// scene fails and is not counted.
GfxResult NullGfxDevice::beginScene()
{
    m_gfx.note("beginScene");
    if (m_inScene)
        return kGfxFail;
    m_inScene = true;
    ++m_scenes;
    return kGfxOk;
}

GfxResult NullGfxDevice::endScene()
{
    m_gfx.note("endScene");
    if (!m_inScene)
        return kGfxFail;
    m_inScene = false;
    return kGfxOk;
}

// Answers ok and counts whatever the cooperative level; a loss is reported by testCooperativeLevel
// alone.
GfxResult NullGfxDevice::present()
{
    m_gfx.note("present");
    ++m_presents;
    return kGfxOk;
}

// The colour is remembered on every call, even without the target flag. Pixels are written only
// when the flag is set and a texture surface is the target; depth and stencil values are just
// logged.
GfxResult NullGfxDevice::clear(std::uint32_t flags, std::uint32_t colour, float z, std::uint32_t stencil)
{
    m_gfx.note(Format("clear %u %08X %.1f %u", flags, colour, static_cast<double>(z), stencil));
    m_lastClear = colour;
    // A texture level as target takes the colour in its own format.
    for (NullGfxTexture* t : m_gfx.liveTextures)
    {
        if (!(flags & kClearTarget) || !m_target || !t->ownsSurface(m_target))
            continue;
        std::vector<std::uint8_t>& bytes = t->levelBytes(0);
        // Keeps the top 5, 6 and 5 bits of red, green and blue and drops alpha: 0xFFFF8040 becomes
        // 0xF800 | 0x0400 | 0x0008 = 0xFC08.
        const std::uint32_t pixel =
            t->format() == kFormatR5G6B5
                ? (((colour >> 8) & 0xF800u) | ((colour >> 5) & 0x07E0u) | ((colour >> 3) & 0x001Fu))
                : colour;
        const std::uint32_t size = t->format() == kFormatR5G6B5 ? 2 : 4;
        // Rows start a full pitch apart, but filling stops at the tight row length, so padding
        // bytes keep their contents. Pixels are stored low byte first: 0xFC08 is written as 08,
        // FC.
        for (std::uint32_t r = 0; r < t->rows(0); ++r)
            for (std::uint32_t x = 0; x + size <= t->rowBytes(0); x += size)
                for (std::uint32_t b = 0; b < size; ++b)
                    bytes[static_cast<std::size_t>(r) * t->pitch(0) + x + b] =
                        static_cast<std::uint8_t>(pixel >> (8 * b));
    }
    return kGfxOk;
}

GfxResult NullGfxDevice::getBackBuffer(GfxSurface** out)
{
    m_gfx.note("getBackBuffer");
    *out = m_backBuffer;
    if (!m_backBuffer)
        return kGfxFail;
    // This reference belongs to the caller, who must release it before reset will be accepted.
    m_backBuffer->addRef();
    return kGfxOk;
}

GfxResult NullGfxDevice::getDepthStencilSurface(GfxSurface** out)
{
    m_gfx.note("getDepthStencilSurface");
    *out = m_depth;
    if (!m_depth)
        return kGfxFail;
    m_depth->addRef();
    return kGfxOk;
}

// Looks up the owning texture and depth surface first, both to name them in the log and to decide
// whether the surfaces are known to this back end.
GfxResult NullGfxDevice::setRenderTarget(GfxSurface* target, GfxSurface* depth)
{
    std::string name = target ? "target" : "none";
    NullGfxTexture* owner = nullptr;
    for (NullGfxTexture* t : m_gfx.liveTextures)
        if (t->ownsSurface(target))
            owner = t;
    if (owner)
        name = owner->name();
    const NullGfxDepthSurface* ownDepth = nullptr;
    for (const NullGfxDepthSurface* d : m_gfx.liveDepthSurfaces)
        if (d == depth)
            ownDepth = d;
    m_gfx.note("setRenderTarget " + name +
               (ownDepth ? " " + ownDepth->name()
                : depth  ? " depth"
                         : " nodepth"));
    // Null is accepted for either argument: no depth surface, or a target that counts as the back
    // buffer. An unknown surface is refused and the previous target, depth and viewport stay.
    if ((target && target != m_backBuffer && !owner) || (depth && depth != m_depth && !ownDepth))
        return kGfxInvalidCall;
    // Plain pointers are kept and no reference is added, so binding a surface does not raise the
    // counts that reset checks.
    m_target = target == m_backBuffer ? nullptr : target;
    m_currentDepth = depth;
    // A new target takes a viewport over all of it.
    const GfxSurfaceDesc d =
        m_target ? m_target->desc() : GfxSurfaceDesc{m_params.backBufferWidth, m_params.backBufferHeight, 0};
    m_viewport = GfxViewport{0, 0, d.width, d.height, 0.0f, 1.0f};
    return kGfxOk;
}

GfxResult NullGfxDevice::createImageSurface(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                            GfxSurface** out)
{
    m_gfx.note(Format("createImageSurface %ux%u fmt %u", width, height, format));
    *out = nullptr;
    // Only this format is accepted because image pixels are stored as 32-bit values.
    if (m_gfx.profile().failImageSurface || format != kFormatA8R8G8B8 || width == 0 || height == 0)
        return kGfxFail;
    *out = new NullGfxSurface(m_gfx, "image", {width, height, format}, true);
    return kGfxOk;
}

GfxResult NullGfxDevice::getFrontBuffer(GfxSurface* dest)
{
    m_gfx.note("getFrontBuffer");
    auto* surface = static_cast<NullGfxSurface*>(dest);
    if (!surface || std::strcmp(surface->kind(), "image") != 0)
        return kGfxFail;
    GfxDisplayMode desktop;
    m_gfx.adapterDisplayMode(m_adapter, desktop);
    const GfxSurfaceDesc d = surface->desc();
    // The destination must match the adapter's desktop mode, not the back buffer: on a 1024x768
    // desktop an 800x600 game still needs a 1024x768 surface.
    if (d.width != desktop.width || d.height != desktop.height)
        return kGfxFail;
    std::vector<std::uint32_t>& pixels = surface->pixels();
    const std::vector<std::uint32_t>& front = m_gfx.profile().frontBuffer;
    // The pixels are copied, so the profile's picture survives later writes to the surface. A
    // picture of any other size, including an empty one, gives opaque black.
    if (front.size() == pixels.size())
        pixels = front;
    else
        std::fill(pixels.begin(), pixels.end(), 0xFF000000u);
    return kGfxOk;
}

} // namespace host
