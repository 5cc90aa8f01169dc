// Shared fixtures of the flow tests: graphs from the writer, a recording resource service, and
// an environment that brings the router, the flow manager and the least node set up on a
// counting heap and records every flow event, warning and node line.
#pragma once

#include "FlowWalk.h"
#include "support/CoreTestMemory.h"

#include "Core/GameServices.h"
#include "GameFlow/FlowEvents.h"
#include "datawriters/FlowGraphWriter.h"

#include <cstdint>
#include <string>
#include <vector>

// "A" -> "B" -> "C" -> "A", each through its exit 0, in the listed group "G" entering at "A";
// "B" also leaves by exit 1 to group "G".
FlowGraphDesc FlowTestRing();
// The data set's graph: "FrontEnd" and "Main Menu" entering at "MainMenu", which leads to "Match".
FlowGraphDesc FlowTestGameGraph();
std::uint32_t FlowTestId(const char* name);

// Loadset calls, and the resource manager's start and done events around them.
class FlowTestResources final : public FlowLoadsetResources
{
public:
    std::vector<std::string> calls; // "load N" / "unload N"
    bool outstanding = false;
    // Raises ResourceLoadDoneEvent when calls are outstanding.
    void Finish();

    void LoadLoadset(std::uint32_t index) override;
    void UnloadLoadset(std::uint32_t index) override;
};

// The flow set up as the game does: FLOW's Init, the graph, FRONTEND's Init, both Subscribes.
class FlowTestEnv
{
public:
    explicit FlowTestEnv(const FlowGraphDesc& graph, bool frontEnd = true);
    ~FlowTestEnv();
    FlowTestEnv(const FlowTestEnv&) = delete;
    FlowTestEnv& operator=(const FlowTestEnv&) = delete;

    // Takes everything down as the game does (the destructor does it when the test did not).
    void Teardown();
    // FLOW's then FRONTEND's update.
    void Tick(int count = 1);
    void Start(std::uint32_t group);
    void Exit(std::uint32_t index);
    void ExitTo(std::uint32_t id);
    void Goto(std::uint32_t id);
    // The history codes written so far, space-separated.
    std::string History() const;
    // Events whose name starts with the prefix, as "Name 0x... 0x...".
    std::vector<std::string> EventsNamed(const std::string& prefix) const;

    CoreCountingMemory heap;
    FlowTestResources resources;
    std::vector<std::string> events;   // every flow event as raised
    std::vector<std::string> warnings; // every flow warning line
    std::vector<std::string> nodeLines;
    bool loaded = false;
    bool tornDown = false;

    template <class E> void OnId(E* e);
    template <class E> void OnPair(E* e);
    void OnExitRequest(FlowExitRequestEvent* e);
};
