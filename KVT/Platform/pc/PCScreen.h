// PCScreen: the game's only owner of the graphics device.
//
// It lists the adapters and their display modes, creates the device with its window and
// presentation parameters, survives a lost device by releasing and restoring what lives in
// device memory (always release, reset, restore), brackets every frame with begin and end scene
// and presents it, takes screenshots and releases the device at shutdown. Without a device every
// frame operation does nothing. Main thread only.
#pragma once

#include "Host/Gfx.h"

#include <cstdint>

class IMemory;

struct PCScreenAdapter
{
    host::GfxAdapterIdentifier identifier;
    std::uint32_t modeCount = 0;
    host::GfxDisplayMode* modes = nullptr;
    host::GfxCaps caps;
};

namespace PCScreen
{

constexpr std::uint32_t kQuadVertexBytes = 28;
constexpr std::uint32_t kQuadBufferBytes = 224;
constexpr int kPrintLine = 128;

void SetAllocator(IMemory* allocator);
host::GfxResult EnumerateAdapters();
void PrintDisplayModes();
int FindDisplayMode(int width, int height, int depth);
host::GfxResult CreateDevice();
int SetDisplayMode(int modeIndex);
// The index of the display mode in use.
int DisplayModeIndex();
bool BeginScene();
void EndScene();
void ReleaseDeviceResources();
host::GfxResult RestoreDeviceResources();
// Writes a 32-bit TGA of the frame; false with one message when no file was written.
bool SaveScreenshot(const char* fileName);
void Release();
void CreateQuadBuffer();
void SetDefaultMaterial();
void DrawQuadStrip(std::uint32_t layout, const float* vertices, int count);

// State read by the draw queue, the regions and the tests.
host::GfxDevice* Device();
bool DeviceLost();
void SetDeviceLost(bool lost);
std::uint32_t AdapterCount();
const PCScreenAdapter* Adapters();
// The adapter the settings hold, or while the index is -1 the first hardware adapter, else 0.
int CurrentAdapter();
std::uint32_t BufferUsage();
int ModeIndex();
const host::GfxPresentParams& PresentParams();
host::GfxSurface* BackBuffer();
bool HasFrameTexture();
host::GfxTexture* FrameTexture();
host::GfxVertexBuffer* QuadBuffer();
// The render target and depth surface the device was last given (the draw queue and the regions
// keep them up to date to avoid redundant changes).
host::GfxSurface* CurrentTarget();
host::GfxSurface* CurrentDepth();
void SetCurrentTarget(host::GfxSurface* target, host::GfxSurface* depth);
// The device's depth-stencil surface.
host::GfxSurface* DepthSurface();
std::uint32_t SceneCount();
// Draw counters of the frame (stream-source changes, draws, indexed draws).
void SetDrawCounts(int vbs, int dp, int dip);
// Forgets every state of a run (after Release).
void Reset();

} // namespace PCScreen

// Capabilities of the adapter the display settings hold (null before enumeration).
const host::GfxCaps* GetAdapterCaps();
