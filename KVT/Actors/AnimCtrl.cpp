/*
 * Loads a loadset and requests one script through a single file-scope request, whose submitted
 * mark decides whether a release has anything to hand back.
 */
#include "Actors/AnimCtrl.h"

#include "CLI/CLIScriptRequest.h"
#include "Resource/Loadset.h"
#include "Resource/ResourceManager.h"

namespace
{

CLIScriptRequest g_request;

} // namespace

namespace AnimCtrl
{

void RequestFile()
{
    if (!ResourceManager::GetAllocator())
        return;
    LoadsetTable::Get().Load(LOADSET_ANIM_CONTROL);
    ResourceManager::SubmitRequest(&g_request, "CLI", "AnimCtrl.cli");
}

void ReleaseFile()
{
    if (g_request.submitted && ResourceManager::GetAllocator())
        ResourceManager::ReleaseFile(&g_request);
    // Cleared even without an allocator, so a repeated release does nothing.
    g_request.submitted = 0;
}

} // namespace AnimCtrl
