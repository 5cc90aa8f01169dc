// The flow walk behind `flotool walk`: the real flow manager, node set, loadset set and
// statistics with the least node set, on a heap of its own, driven tick by tick. A recording
// resource double stands in for the resource manager. Every flow event, resource event, loadset
// call and node line is written to the output, prefixed by its tick.
#pragma once

#include "Core/GameServices.h"
#include "Memory/IMemory.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A heap of plain allocations, for the walk and the tool's dumps.
class FlowWalkHeap final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char* file, int line) override;
    void Free(void* p, const char* file, int line) override;
};

// The resource manager as the flow uses it: only loadsets are loaded and unloaded; every other
// operation does nothing. The walk's double and the tests' derive from it.
class FlowLoadsetResources : public ResourceService
{
public:
    void Submit(ResourceRequest*, const char*, const char*) override {}
    void Release(ResourceRequest*) override {}
    void WaitForLoads() override {}
    std::uint32_t IndexOfKey(std::uint32_t) override { return 0; }
    void SetStadiumFolders(const char*) override {}
    void SetTeamFolders(int, const char*) override {}
    const char* EntryFolder(std::uint32_t, int) override { return nullptr; }
    bool FileExists(const char*) override { return false; }

protected:
    ~FlowLoadsetResources() = default;
};

struct FlowWalkAction
{
    enum Kind
    {
        Exit,   // FlowExitRequestEvent {0, value, 0}
        ExitTo, // FlowExitRequestEvent {0, the node's object id, 1}
        Goto,   // FlowGotoNodeEvent
        Start,  // FlowStartEvent
    };
    int tick = 0;
    Kind kind = Exit;
    std::string node;        // ExitTo and Goto: a node name or a number
    std::uint32_t value = 0; // Exit and Start
};

struct FlowWalkLoadsets
{
    std::string node; // a node name or a 0x id
    std::vector<std::uint32_t> loadsets;
};

struct FlowWalkOptions
{
    bool noFrontend = false;
    bool startGiven = false;
    std::uint32_t startGroup = 0;
    int ticks = 20;
    int loadTicks = 1;
    std::vector<FlowWalkLoadsets> loadsets;
    std::vector<FlowWalkAction> actions;
    bool stats = false;
    // Called for every flow event raised, before its handlers, with its payload words.
    std::function<void(const char* name, const std::uint32_t* words, int count)> onEvent;
};

constexpr int kFlowWalkOk = 0;
constexpr int kFlowWalkRefused = 1;
constexpr int kFlowWalkUsage = 2;

// Runs the walk over an image. Output lines end in '\n'. On a refusal or a node name that the
// graph lacks, returns the status with the message in error.
int FlowWalkRun(const void* data, std::size_t size, const FlowWalkOptions& options, std::string& out,
                std::string& error);

// A node reference: a number as it is, else the object id of the first node with that name.
bool FlowWalkResolveNode(const std::string& node, std::uint32_t& id);
