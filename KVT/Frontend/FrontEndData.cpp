/*
 * Passes the core's start-up data and settings on to the flow and front-end singletons and keeps
 * no state of its own. The two loaders test for a missing file first and print one line for it, so
 * the receiver keeps what it had. A flow graph that doesn't load is reported with the reason the
 * graph gave.
 */
#include "Frontend/FrontEndData.h"

#include "Frontend/FrontendFlowUpdateHelper.h"
#include "GameFlow/FlowManager.h"
#include "GameFlow/FlowWarning.h"
#include "VELT/MemCard/CVELT_MemoryCardManager.h"

#include <cstdio>

namespace
{

void Missing(const char* reader, const char* file)
{
    std::fprintf(stderr, "%s: \"%s\" not found in category \"ScrnLst\"; skipped\n", reader, file);
}

} // namespace

FrontEndData& FrontEndData::Get()
{
    static FrontEndData data;
    return data;
}

void FrontEndData::LoadScreenList(const void* data, std::uint32_t size)
{
    // Only a null pointer counts as missing; a non-null one with size 0 still goes to the parser.
    if (!data)
    {
        Missing("FrontendFlowUpdateHelper", "Screens.lst");
        return;
    }
    FrontendFlowUpdateHelper::Get().LoadScreenList(data, size);
}

void FrontEndData::LoadFlowGraph(const void* data, std::uint32_t size)
{
    if (!data)
    {
        Missing("FlowGraph", "game.flo");
        return;
    }
    FlowGraph& graph = FlowManager::Get().Graph();
    std::string reason;
    if (!graph.Load(data, size, &reason))
        FlowWarn("FlowGraph::Load WARNING: \"game.flo\" refused: %s", reason.c_str());
}

void FrontEndData::SetGameNames(const char* shortTitle)
{
    CVELT_MemoryCardManager::Get().SetGameNames(shortTitle);
}

void FrontEndData::SetFrontEndEnabled(bool on)
{
    FlowManager::Get().SetFrontEndEnabled(on);
}
