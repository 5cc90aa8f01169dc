/*
 * Connects the trail managers to the resource loader and the frame. Loaded trail files are parsed
 * into emitters, Update lets those record points, and Render draws the used buckets and adds up
 * their quads.
 */
#include "GameRender/Common/TrailSystem/TrailSystem.h"

#include "GameRender/Common/TrailSystem/TrailBucketManager.h"
#include "GameRender/Common/TrailSystem/TrailEmitterManager.h"
#include "GameRender/Common/TrailSystem/TrailParser.h"

namespace
{

// The templates are named in the category of the file handed over: their groper handles too.
void Parse(void* data, std::uint32_t size, bool adding)
{
    // Remembered so that the caller's category is back in place after parsing, whether or not
    // another was set.
    const char* category = ResourceManager::CurrentCategory();
    if (const char* handed = ResourceManager::HandingOverCategory())
        ResourceManager::SetCategory(handed);
    TrailParser::ParseFile(data, size, adding);
    ResourceManager::SetCategory(category);
}

} // namespace

bool TrailFileHandler::OnLoad(void* data, std::uint32_t size)
{
    Parse(data, size, true);
    return true;
}

void TrailFileHandler::OnUnload(void* data, std::uint32_t size)
{
    // Unloading parses the same text again to learn which templates to remove, so the data must
    // still be readable here.
    Parse(data, size, false);
}

TrailSystem& TrailSystem::Get()
{
    static TrailSystem instance;
    return instance;
}

void TrailSystem::Init(IMemory* heap)
{
    m_heap = heap;
    TrailBucketManager::Init();
    TrailEmitterManager::Init();
    // Without a resource allocator the file type is not registered, though both managers are
    // ready.
    if (ResourceManager::GetAllocator())
        ResourceManager::RegisterFileType(".TRL", &m_handler, 0);
}

void TrailSystem::Shutdown()
{
    TrailEmitterManager::Shutdown();
    TrailBucketManager::Shutdown();
    m_lastQuads = 0;
}

void TrailSystem::Update(RenderViewSet*, const std::uint64_t* timeMs)
{
    if (timeMs)
        TrailEmitterManager::Update(*timeMs);
}

void TrailSystem::Render(RenderView* view, const std::uint64_t* timeMs)
{
    // Cleared before the early return, so a call without a view or time leaves a count of 0.
    m_lastQuads = 0;
    if (!view || !timeMs)
        return;
    for (TrailBucket* b = TrailBucketManager::Used(); b; b = b->next)
    {
        TrailBucketManager::RenderBucket(*b, *view, *timeMs);
        m_lastQuads += b->quadsDrawn;
    }
}
