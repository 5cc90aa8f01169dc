// Render regions: named rectangles that draws go into, and the pool of their render targets.
//
// A region is a viewport in a render target (the back buffer, or a texture target from the pool)
// with a pixel projection for screen-space records, a 3D projection for the rest and three camera
// matrices. At most six exist; a region's handle is its slot, 0 to 5, and -1 means none. Most are
// created by name every frame and are in use only in that frame; a region acquired by name keeps
// its slot across frames. The draw queue files records under the region current for submissions
// and activates each in-use region at draw time. Every operation checks its handle; a bad one
// prints a message and changes nothing. Main thread only.
#pragma once

#include "Common/Matrix44.h"
#include "Host/Gfx.h"

#include <cstdint>

struct EngineTexture;

struct RenderTarget
{
    std::uint8_t claimed = 0;    // taken by a region this frame
    std::uint32_t poolFlags = 0; // region flags 0x10 and 0x40 of the region it was made for
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t colourFormat = 0;   // the back buffer's format at creation
    std::uint32_t depthFormat = 0;    // 0 for a target without depth
    EngineTexture* shownBy = nullptr; // the texture that shows this target's pixels
    host::GfxTexture* texture = nullptr;
    host::GfxSurface* surface = nullptr; // level 0 of texture, or the back buffer
    host::GfxSurface* depthSurface = nullptr;
    RenderTarget* next = nullptr;
};

struct RenderRegion
{
    RenderTarget* target = nullptr;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t textureFormat = 0; // format code a texture bound to the region gets
    std::uint16_t aux = 0;
    std::uint32_t flagsAndCount = 0; // flags in the low 20 bits, acquisitions in the high 12
    std::int32_t targetWidth = 0;
    std::int32_t targetHeight = 0;
    std::uint32_t backgroundColour = 0xFFFFFFFFu;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    RenderRegion* parent = nullptr;
    char name[65] = {};
};

// Region flags.
constexpr std::uint32_t kRegionChild = 0x01;
constexpr std::uint32_t kRegionClearDepth = 0x02;
constexpr std::uint32_t kRegionClearColour = 0x04;
constexpr std::uint32_t kRegionBackBuffer = 0x10;
constexpr std::uint32_t kRegionExplicitSpace = 0x20;
constexpr std::uint32_t kRegionPoolSeparate = 0x40;

namespace RenderRegions
{

constexpr int kMaxRegions = 6;

// The region of a handle; null for a handle outside 0-5 or a slot neither in use nor acquired.
RenderRegion* Get(int handle);
// Marks a slot in use this frame (tests) or frees it.
void SetUsed(int handle, bool used);
// Empties every slot.
void Reset();

} // namespace RenderRegions

class RenderRegionManager
{
public:
    static constexpr int kNameLength = 64;

    // parent: the parent's handle for a child (flag 0x01). -1 when refused.
    static int CreateRegion(const char* name, int x, int y, int width, int height, std::uint32_t flags,
                            std::uint16_t textureFormat, std::uint16_t aux, int targetWidth, int targetHeight,
                            int parent = -1);
    static int AcquireRegion(const char* name);
    static bool ReleaseRegion(int handle);
    static int FindRegion(const char* name);
    static int AllocateRegionHandle();
    static void SetActiveRenderRegion(int handle);
    static void ActivateRegion(int handle);
    static Matrix44* SetRegionOrtho(int handle, Matrix44* out, float width, float height, float depth,
                                    float x, float y, float z);
    static Matrix44* SetRegionPerspective(int handle, Matrix44* out, float fovDegrees, float aspect,
                                          float zNear, float zFar);
    // Makes matrix the region's 3D projection (a layer camera's own projection).
    static void SetRegionProjection(int handle, const Matrix44& matrix);
    // Null with one message when the device cannot make the target.
    static RenderTarget* GetRenderTarget(std::uint32_t flags, int width, int height, bool withDepth,
                                         bool keepUnclaimed);
    static void ReleaseRegionTargets();
    // Clears every pooled target's link to a texture record that is going away.
    static void ForgetShownBy(const EngineTexture* texture);

    // The region current for submissions.
    static int CurrentRegion();
    static std::uint32_t InUseMask();
    static std::uint32_t AcquiredMask();
    static int CreatedThisFrame();
    static RenderRegion* Region(int handle);
    static const Matrix44* PixelProjection(int handle);
    static const Matrix44* Projection(int handle);
    // Camera matrix i (0-2) of a region.
    static Matrix44* CameraMatrix(int handle, int i);
    // The pool's first record.
    static RenderTarget* Pool();
    // The start of a frame: nothing in use, every target unclaimed.
    static void BeginFrame();
    // Empties the slots and masks (scene set-up); the pool stays.
    static void Reset();
    // The device's render target and depth surface as last set here (forgotten with the pool).
    static void ForgetDeviceTarget();
};
