/*
 * Keeps one table of function pointers and forwards queries and commands through it, using a fixed
 * answer when an entry is null, so callers need no checks of their own.
 */
#include "Platform/SceneHooks.h"

namespace
{

SceneHooks g_hooks;

} // namespace

namespace Scene
{

const SceneHooks& Hooks()
{
    return g_hooks;
}

void SetHooks(const SceneHooks& hooks)
{
    // Copied by value, so the caller's struct may go away afterwards.
    g_hooks = hooks;
}

bool Started()
{
    return g_hooks.sceneStarted ? g_hooks.sceneStarted() : true;
}

bool InFrame()
{
    return g_hooks.inFrame ? g_hooks.inFrame() : false;
}

void ClearRegionLists()
{
    if (g_hooks.clearRegionLists)
        g_hooks.clearRegionLists();
}

void InvalidateVertexProgram()
{
    if (g_hooks.invalidateVertexProgram)
        g_hooks.invalidateVertexProgram();
}

bool UsesVertexPrograms()
{
    return g_hooks.usesVertexPrograms ? g_hooks.usesVertexPrograms() : false;
}

void UploadConstants()
{
    if (g_hooks.uploadConstants)
        g_hooks.uploadConstants();
}

} // namespace Scene
