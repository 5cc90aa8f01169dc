/*
 * Keeps a fixed table of six region slots and a linked pool of render targets, both in one
 * file-level state object. CreateRegion finds or picks a slot, takes a target from the pool (or
 * the parent's target for a child), and fills in the rectangle, scales and default projections;
 * ActivateRegion later points the device at that target and rectangle. BeginFrame drops the in-use
 * marks and the target claims, so regions are created again each frame while the pool records are
 * reused. AcquireRegion and ReleaseRegion count references that hold a slot across frames.
 * ReleaseRegionTargets gives up the pool and cuts each pointer the slots hold into it.
 */
#include "Host/AsciiText.h"
#include "Platform/pc/RenderRegion.h"

#include "Memory/IMemory.h"
#include "Platform/DebugPrint.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/Scene.h"
#include "Platform/pc/Scene_local.h"

#include <cstring>
#include <new>

using namespace host;

namespace
{

constexpr const char* kSource = "Platform\\pc\\renderregion";
constexpr std::uint32_t kFlagsMask = 0xFFFFF;
// The count sits above the 20 flag bits, so flags 0x11 with two acquisitions read 0x200011. The
// largest count that fits in 12 bits is 4095.
constexpr std::uint32_t kCountShift = 20;
constexpr std::uint32_t kCountMax = 0xFFF;

// Bit i of each mask stands for slot i. A slot is free when its bit is clear in both: inUse is
// cleared by BeginFrame, while acquired lasts until the last ReleaseRegion or a reset. The
// matrices are kept beside the regions, so freeing a slot with SetUsed leaves them as they were.
struct Regions
{
    RenderRegion regions[RenderRegions::kMaxRegions];
    std::uint32_t inUse = 0;
    std::uint32_t acquired = 0;
    int created = 0;
    int current = 0;
    Matrix44 pixel[RenderRegions::kMaxRegions];
    Matrix44 projection[RenderRegions::kMaxRegions];
    Matrix44 camera[RenderRegions::kMaxRegions][3];
    RenderTarget* pool = nullptr;
};

Regions g;

bool Valid(int h)
{
    return h >= 0 && h < RenderRegions::kMaxRegions;
}

bool Taken(int h)
{
    return Valid(h) && (((g.inUse | g.acquired) >> h) & 1);
}

// Returns true, after printing a message, when the handle is out of range. It doesn't test whether
// the slot is taken.
bool BadHandle(const char* op, int h)
{
    if (Valid(h))
        return false;
    DebugPrint("RenderRegionManager::%s - bad region handle %d\n", op, h);
    return true;
}

// A name of exactly 64 characters still passes, because the region's buffer has 65 bytes with the
// terminator.
bool NameOk(const char* name)
{
    return name && std::strlen(name) <= RenderRegionManager::kNameLength;
}

// Read on every target request, so once the back buffer's format changes, pooled targets made with
// the old one no longer match.
std::uint32_t BackFormat()
{
    return PCScreen::PresentParams().backBufferFormat;
}

std::uint32_t DepthFormat()
{
    return PCScreen::PresentParams().autoDepthStencilFormat;
}

// Releases what the record owns and then the record itself; the caller must already have unlinked
// it from the pool.
void FreeTarget(RenderTarget* t)
{
    // A back-buffer record borrows its texture and surfaces from PCScreen, so only targets made by
    // GetRenderTarget's own device calls are released here.
    if (!(t->poolFlags & kRegionBackBuffer))
    {
        if (t->surface)
            t->surface->release();
        if (t->texture)
            t->texture->release();
        if (t->depthSurface)
            t->depthSurface->release();
    }
    // The engine texture was showing this target's pixels, so its device pointer is cleared before
    // it can be used after the release.
    if (t->shownBy)
        t->shownBy->deviceTexture = nullptr;
    t->shownBy = nullptr;
    if (IMemory* mem = Scene::Memory())
        mem->Free(t, kSource, 90);
}

} // namespace

namespace RenderRegions
{

RenderRegion* Get(int handle)
{
    return Taken(handle) ? &g.regions[handle] : nullptr;
}

void SetUsed(int handle, bool used)
{
    if (!Valid(handle))
        return;
    if (used)
    {
        g.inUse |= 1u << handle;
        return;
    }
    // Freeing drops both marks whatever the acquisition count is, and the fresh region also zeroes
    // that count, so mask and count stay in step.
    g.inUse &= ~(1u << handle);
    g.acquired &= ~(1u << handle);
    g.regions[handle] = RenderRegion{};
}

void Reset()
{
    for (int i = 0; i < kMaxRegions; ++i)
        SetUsed(i, false);
}

} // namespace RenderRegions

// Compares without regard to case and looks at taken slots only: a name left over from an earlier
// frame in a free slot doesn't match.
int RenderRegionManager::FindRegion(const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < RenderRegions::kMaxRegions; ++i)
        if (Taken(i) && AsciiEqualNoCase(g.regions[i].name, name))
            return i;
    return -1;
}

// Returns the lowest free slot without marking it, so a second call gives the same slot until the
// caller sets a bit in one of the masks.
int RenderRegionManager::AllocateRegionHandle()
{
    for (int i = 0; i < RenderRegions::kMaxRegions; ++i)
        if (!Taken(i))
            return i;
    DebugPrint("RenderRegionManager::AllocateRegionHandle - FATAL out of regions\n");
    return -1;
}

// Creating under a name that is already taken reuses that slot and overwrites its settings.
// Refusals happen before the slot is touched, so a failed call leaves an existing region of that
// name unchanged.
int RenderRegionManager::CreateRegion(const char* name, int x, int y, int width, int height,
                                      std::uint32_t flags, std::uint16_t textureFormat, std::uint16_t aux,
                                      int targetWidth, int targetHeight, int parent)
{
    if (width <= 0 || height <= 0 || !NameOk(name))
        return -1;
    // These sizes become divisors for the scales below, so zero must be turned away here.
    if ((flags & kRegionExplicitSpace) && (targetWidth <= 0 || targetHeight <= 0))
    {
        DebugPrint("RenderRegionManager::CreateRegion(%s) - coordinate space %d x %d refused\n", name,
                   targetWidth, targetHeight);
        return -1;
    }
    const bool child = (flags & kRegionChild) != 0;
    RenderRegion* up = nullptr;
    if (child)
    {
        // The parent has to be created earlier in the same frame; being acquired is not enough,
        // since its rectangle, scale and target are read below.
        if (!Valid(parent) || !((g.inUse >> parent) & 1))
        {
            DebugPrint("RenderRegionManager::CreateRegion(%s) - parent region %d is not in use\n", name,
                       parent);
            return -1;
        }
        up = &g.regions[parent];
    }
    int slot = FindRegion(name);
    if (slot < 0)
        slot = AllocateRegionHandle();
    // The child's name may match its own parent's, which would make the region its own parent.
    if (slot < 0 || (child && slot == parent))
        return -1;
    RenderTarget* target = nullptr;
    if (child)
        target = up->target;
    else
    {
        // Taken before the slot is marked, so a failure here leaves no half-made region. The claim
        // lasts until BeginFrame.
        target =
            GetRenderTarget(flags & (kRegionBackBuffer | kRegionPoolSeparate), width, height, true, false);
        if (!target)
            return -1;
    }
    RenderRegion& r = g.regions[slot];
    ++g.created;
    g.inUse |= 1u << slot;
    // The caller may pass the region's own name pointer back in, in which case there is nothing to
    // copy; memmove also copes with a pointer into the middle of that buffer.
    if (r.name != name)
        std::memmove(r.name, name, std::strlen(name) + 1);
    // Only the flag bits are replaced, so an acquired region keeps its reference count when it is
    // created again.
    r.flagsAndCount = (r.flagsAndCount & ~kFlagsMask) | (flags & kFlagsMask);
    r.width = width;
    r.height = height;
    r.textureFormat = textureFormat;
    r.aux = aux;
    r.backgroundColour = 0xFFFFFFFFu;
    if (flags & kRegionExplicitSpace)
    {
        r.targetWidth = targetWidth;
        r.targetHeight = targetHeight;
        // Scale is pixels per coordinate unit: a region 640 pixels wide with a space of 320 gets
        // scaleX 2.
        r.scaleX = static_cast<float>(width) / static_cast<float>(targetWidth);
        r.scaleY = static_cast<float>(height) / static_cast<float>(targetHeight);
    }
    else if (!child)
    {
        r.targetWidth = width;
        r.targetHeight = height;
        r.scaleX = 1.0f;
        r.scaleY = 1.0f;
    }
    else
    {
        // A child inherits the parent's scale, and its space is sized to suit: 101 pixels wide
        // under a scale of 2 gives 50.5, cut to 50.
        r.targetWidth = static_cast<int>(static_cast<float>(width) / up->scaleX);
        r.targetHeight = static_cast<int>(static_cast<float>(height) / up->scaleY);
        r.scaleX = up->scaleX;
        r.scaleY = up->scaleY;
    }
    // Puts the origin at the top left with y growing downwards, in the region's own coordinate
    // units rather than pixels.
    Matrix44_SetOrthoOffCentreLH(g.pixel[slot], 0.0f, static_cast<float>(r.targetWidth),
                                 static_cast<float>(r.targetHeight), 0.0f, -1.0f, 1.0f);
    // Gives the region a default 3D projection, replacing any set earlier, so SetRegionPerspective
    // or SetRegionProjection must be called after creation.
    SetRegionOrtho(slot, nullptr, static_cast<float>(r.targetWidth), static_cast<float>(r.targetHeight), 1.0f,
                   0.0f, 0.0f, 0.0f);
    if (child)
    {
        // The parent's position is already relative to the target, so nested children add up: a
        // parent at 100 and a child at 20 give 120.
        r.x = up->x + x;
        r.y = up->y + y;
        r.target = target;
        r.parent = up;
    }
    else
    {
        // A region without a parent starts at the target's corner; the x and y passed in are not
        // used.
        r.parent = nullptr;
        r.x = 0;
        r.y = 0;
        r.target = target;
    }
    return slot;
}

// Adds one reference to the named region, taking a free slot if the name isn't known. It sets no
// size or target; CreateRegion with the same name fills those into the same slot.
int RenderRegionManager::AcquireRegion(const char* name)
{
    if (!NameOk(name))
        return -1;
    int slot = FindRegion(name);
    if (slot < 0)
        slot = AllocateRegionHandle();
    if (slot < 0)
        return -1;
    RenderRegion& r = g.regions[slot];
    const std::uint32_t count = r.flagsAndCount >> kCountShift;
    // One more would carry out of the 12-bit field and wrap the count to zero.
    if (count == kCountMax)
    {
        DebugPrint("RenderRegionManager::AcquireRegion(%s) - too many references\n", name);
        return -1;
    }
    g.acquired |= 1u << slot;
    r.flagsAndCount = (r.flagsAndCount & kFlagsMask) | ((count + 1) << kCountShift);
    if (r.name != name)
        std::memmove(r.name, name, std::strlen(name) + 1);
    return slot;
}

// Returns true only when the last reference goes. The slot may then still be in use for the rest
// of the frame.
bool RenderRegionManager::ReleaseRegion(int handle)
{
    if (!Valid(handle) || !((g.acquired >> handle) & 1))
        return false;
    RenderRegion& r = g.regions[handle];
    // The acquired bit is set exactly while the count is at least one, so this can't go below
    // zero.
    const std::uint32_t count = (r.flagsAndCount >> kCountShift) - 1;
    r.flagsAndCount = (r.flagsAndCount & kFlagsMask) | (count << kCountShift);
    if (count != 0)
        return false;
    g.acquired &= ~(1u << handle);
    return true;
}

void RenderRegionManager::SetActiveRenderRegion(int handle)
{
    if (BadHandle("SetActiveRenderRegion", handle))
        return;
    if (!((g.inUse >> handle) & 1))
    {
        DebugPrint(
            "RenderRegionManager::SetActiveRenderRegion - attempt to activate region that is not in use\n");
        return;
    }
    g.current = handle;
}

// The target is sent only when it differs from the one PCScreen has recorded, so regions that
// share a target switch without resending it.
void RenderRegionManager::ActivateRegion(int handle)
{
    if (BadHandle("ActivateRegion", handle))
        return;
    const RenderRegion& r = g.regions[handle];
    GfxDevice* d = PCScreen::Device();
    if (r.target && (r.target->surface || r.target->depthSurface) &&
        (r.target->surface != PCScreen::CurrentTarget() ||
         r.target->depthSurface != PCScreen::CurrentDepth()))
    {
        if (d)
            d->setRenderTarget(r.target->surface, r.target->depthSurface);
        // Recorded even without a device, so the comparison above works the same way on the next
        // call.
        PCScreen::SetCurrentTarget(r.target->surface, r.target->depthSurface);
    }
    SetActiveRenderRegion(handle);
    if (!d)
        return;
    GfxViewport v;
    // The viewport's fields are unsigned, so a negative position would turn into a huge one; it is
    // raised to 0 instead.
    v.x = static_cast<std::uint32_t>(r.x < 0 ? 0 : r.x);
    v.y = static_cast<std::uint32_t>(r.y < 0 ? 0 : r.y);
    v.width = static_cast<std::uint32_t>(r.width);
    v.height = static_cast<std::uint32_t>(r.height);
    v.minZ = 0.0f;
    v.maxZ = 1.0f;
    // Sent on every activation, because regions on the same target differ by their rectangles.
    d->setViewport(v);
    SceneLocal::SetIdentityTransforms();
}

Matrix44* RenderRegionManager::SetRegionOrtho(int handle, Matrix44* out, float width, float height,
                                              float depth, float x, float y, float z)
{
    Matrix44 m;
    // Bottom is y + height and top is y, so y grows downwards; depth runs from z to z + depth.
    Matrix44_SetOrthoOffCentreLH(m, x, x + width, y + height, y, z, z + depth);
    // A bad handle stops only the storing; the matrix still reaches out.
    if (!BadHandle("SetRegionOrtho", handle))
        g.projection[handle] = m;
    if (out)
        *out = m;
    return out;
}

Matrix44* RenderRegionManager::SetRegionPerspective(int handle, Matrix44* out, float fovDegrees, float aspect,
                                                    float zNear, float zFar)
{
    // The far plane is never nearer than 9000: 500 becomes 9000, while 20000 stays.
    if (zFar < 9000.0f)
        zFar = 9000.0f;
    Matrix44 m;
    // The factor turns degrees into radians, so 90 becomes about 1.5708.
    Matrix44_SetPerspectiveFovLH(m, fovDegrees * 0.0174533f, aspect, zNear, zFar);
    if (!BadHandle("SetRegionPerspective", handle))
        g.projection[handle] = m;
    if (out)
        *out = m;
    return out;
}

void RenderRegionManager::SetRegionProjection(int handle, const Matrix44& matrix)
{
    if (!BadHandle("SetRegionProjection", handle))
        g.projection[handle] = matrix;
}

// Reuses the first unclaimed record that matches in flags, size and both formats, or makes one and
// appends it. With keepUnclaimed the record stays open for the next matching request.
RenderTarget* RenderRegionManager::GetRenderTarget(std::uint32_t flags, int width, int height, bool withDepth,
                                                   bool keepUnclaimed)
{
    const std::uint32_t colour = BackFormat();
    const std::uint32_t depth = withDepth ? DepthFormat() : 0;
    RenderTarget* last = nullptr;
    for (RenderTarget* t = g.pool; t; t = t->next)
    {
        // When nothing matches, the loop has reached the end and last is the tail the new record
        // is linked to.
        last = t;
        if (t->claimed || t->poolFlags != flags || t->width != width || t->height != height ||
            t->colourFormat != colour || t->depthFormat != depth)
            continue;
        if (!keepUnclaimed)
            t->claimed = 1;
        // The record holds borrowed pointers, so they are read again on reuse in case the screen's
        // surfaces have changed.
        if (flags & kRegionBackBuffer)
        {
            t->surface = PCScreen::BackBuffer();
            t->depthSurface = PCScreen::DepthSurface();
        }
        return t;
    }
    GfxDevice* d = PCScreen::Device();
    RenderTarget made;
    made.claimed = keepUnclaimed ? 0 : 1;
    made.poolFlags = flags;
    made.width = width;
    made.height = height;
    made.colourFormat = colour;
    made.depthFormat = depth;
    if (flags & kRegionBackBuffer)
    {
        made.texture = PCScreen::FrameTexture();
        made.surface = PCScreen::BackBuffer();
        made.depthSurface = PCScreen::DepthSurface();
    }
    else
    {
        // The steps run in order and stop at the first failure, so the cleanup below releases just
        // those pointers that were filled in.
        const bool ok =
            d && width > 0 && height > 0 &&
            d->createTexture(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 1,
                             kUsageRenderTarget, colour, kPoolDefault, &made.texture) == kGfxOk &&
            made.texture && made.texture->getSurfaceLevel(0, &made.surface) == kGfxOk &&
            (!withDepth || d->createDepthStencilSurface(static_cast<std::uint32_t>(width),
                                                        static_cast<std::uint32_t>(height), depth, 0,
                                                        &made.depthSurface) == kGfxOk);
        if (!ok)
        {
            DebugPrint("RenderRegionManager::GetRenderTarget - the device cannot make a %d x %d target\n",
                       width, height);
            if (made.depthSurface)
                made.depthSurface->release();
            if (made.surface)
                made.surface->release();
            if (made.texture)
                made.texture->release();
            return nullptr;
        }
    }
    IMemory* mem = Scene::Memory();
    void* p = mem ? mem->Alloc(sizeof(RenderTarget), kSource, 380) : nullptr;
    if (!p)
    {
        DebugPrint("RenderRegionManager::GetRenderTarget - no memory for a target record\n");
        // Without a record nothing would own the new objects. Surface and texture are known to
        // exist here, but the depth surface is null when no depth was asked for.
        if (!(flags & kRegionBackBuffer))
        {
            if (made.depthSurface)
                made.depthSurface->release();
            made.surface->release();
            made.texture->release();
        }
        return nullptr;
    }
    // The copy takes over the pointers held in made, which has no destructor to release them.
    RenderTarget* t = new (p) RenderTarget(made);
    if (last)
        last->next = t;
    else
        g.pool = t;
    return t;
}

// Frees every pooled target and leaves the regions without one, so ActivateRegion sends no target
// for them until they are created again.
void RenderRegionManager::ReleaseRegionTargets()
{
    RenderTarget* t = g.pool;
    g.pool = nullptr;
    while (t)
    {
        // Read before the record is freed, as the link lives inside it.
        RenderTarget* next = t->next;
        FreeTarget(t);
        t = next;
    }
    for (RenderRegion& r : g.regions)
        r.target = nullptr;
    // A later surface could get the same address as a released one and pass for the current
    // target, so the record of it is cleared too.
    ForgetDeviceTarget();
}

void RenderRegionManager::ForgetShownBy(const EngineTexture* texture)
{
    for (RenderTarget* t = g.pool; t; t = t->next)
        if (t->shownBy == texture)
            t->shownBy = nullptr;
}

int RenderRegionManager::CurrentRegion()
{
    return g.current;
}

std::uint32_t RenderRegionManager::InUseMask()
{
    return g.inUse;
}

std::uint32_t RenderRegionManager::AcquiredMask()
{
    return g.acquired;
}

int RenderRegionManager::CreatedThisFrame()
{
    return g.created;
}

// Unlike RenderRegions::Get, this also returns slots that are free, whose contents may be left
// from an earlier frame.
RenderRegion* RenderRegionManager::Region(int handle)
{
    return Valid(handle) ? &g.regions[handle] : nullptr;
}

const Matrix44* RenderRegionManager::PixelProjection(int handle)
{
    return Valid(handle) ? &g.pixel[handle] : nullptr;
}

const Matrix44* RenderRegionManager::Projection(int handle)
{
    return Valid(handle) ? &g.projection[handle] : nullptr;
}

Matrix44* RenderRegionManager::CameraMatrix(int handle, int i)
{
    return Valid(handle) && i >= 0 && i < 3 ? &g.camera[handle][i] : nullptr;
}

RenderTarget* RenderRegionManager::Pool()
{
    return g.pool;
}

// Acquired slots keep their bits and counts, and the target records stay in the pool for this
// frame's regions to claim. The current region's handle is left alone too.
void RenderRegionManager::BeginFrame()
{
    g.created = 0;
    g.inUse = 0;
    for (RenderTarget* t = g.pool; t; t = t->next)
        t->claimed = 0;
}

// Drops acquisitions as well, whatever their counts, so handles held from before must not be used
// afterwards.
void RenderRegionManager::Reset()
{
    RenderRegions::Reset();
    g.created = 0;
    g.current = 0;
    for (int i = 0; i < RenderRegions::kMaxRegions; ++i)
    {
        Matrix44_SetIdentity(g.pixel[i]);
        Matrix44_SetIdentity(g.projection[i]);
        for (Matrix44& m : g.camera[i])
            Matrix44_SetIdentity(m);
    }
}

// With null recorded, the next ActivateRegion whose target has a surface sends it to the device
// again.
void RenderRegionManager::ForgetDeviceTarget()
{
    PCScreen::SetCurrentTarget(nullptr, nullptr);
}
