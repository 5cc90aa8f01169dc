// SceneHooks: what the texture and material managers ask of the draw queue, as function pointers
// the draw queue fills when it starts. A null entry answers "started", "not in a frame" and "no
// vertex programs", and otherwise does nothing. Only the managers read them.
#pragma once

struct SceneHooks
{
    bool (*sceneStarted)() = nullptr;
    bool (*inFrame)() = nullptr;
    void (*clearRegionLists)() = nullptr;
    void (*invalidateVertexProgram)() = nullptr;
    bool (*usesVertexPrograms)() = nullptr;
    void (*uploadConstants)() = nullptr;
};

namespace Scene
{

// The hooks in use (all null at start); Set replaces them all.
const SceneHooks& Hooks();
void SetHooks(const SceneHooks& hooks);

bool Started();
bool InFrame();
void ClearRegionLists();
void InvalidateVertexProgram();
bool UsesVertexPrograms();
void UploadConstants();

} // namespace Scene
