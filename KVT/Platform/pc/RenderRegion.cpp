#include "Platform/pc/RenderRegion.h"

namespace
{

RenderRegion g_regions[RenderRegions::kMaxRegions];
bool g_used[RenderRegions::kMaxRegions] = {};

} // namespace

namespace RenderRegions
{

RenderRegion* Get(int handle)
{
    if (handle < 0 || handle >= kMaxRegions || !g_used[handle])
        return nullptr;
    return &g_regions[handle];
}

void SetUsed(int handle, bool used)
{
    if (handle < 0 || handle >= kMaxRegions)
        return;
    g_used[handle] = used;
    if (!used)
        g_regions[handle] = RenderRegion{};
}

void Reset()
{
    for (int i = 0; i < kMaxRegions; ++i)
        SetUsed(i, false);
}

} // namespace RenderRegions
