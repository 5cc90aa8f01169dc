// A cut-scene manager that records what the team actions ask of it: every named instance it
// creates (each starts active), the chains, the screen-grab clears and the target hoops.
#pragma once

#include "Gameplay/Match/MatchServices.h"

#include <string>
#include <deque>
#include <utility>
#include <vector>

// A test sets active, full and allOff to steer the answers, runs a team action, then reads back
// what was recorded. Each successful creation adds one entry to created and one to instances and
// returns the latter's index, which the caller can hand to Instance to change the scene's words or
// to QueueAfter to chain it. Nothing plays or ends here: active keeps the value the test gave it,
// whatever is created.
class RecordingCutScenes final : public MatchCutScenes
{
public:
    struct Scene final : CutSceneInstance
    {
    };
    struct Created
    {
        std::string name; // "" for none
        std::int32_t code, team;
    };

    bool IsAnyActive() override { return active; }
    void StopAll() override {}
    const void* PickCrowdCutscene(std::int32_t) override { return nullptr; }
    std::int32_t CreateInstanceGeneral(const void*) override { return -1; }
    CutSceneInstance* Instance(std::int32_t index) override
    {
        return index >= 0 && index < static_cast<std::int32_t>(instances.size()) ? &instances[index]
                                                                                 : nullptr;
    }
    std::int32_t CreateNamedInstance(const char* name, std::int32_t code, std::int32_t team,
                                     std::int32_t) override
    {
        // A full manager answers -1 before anything is recorded, so created stays empty and last
        // keeps its earlier value.
        if (full)
            return -1;
        created.push_back(Created{name ? name : "", code, team});
        instances.emplace_back();
        instances.back().FlagWord = 1; // active
        last = static_cast<std::int32_t>(instances.size()) - 1;
        return last;
    }
    void QueueAfter(std::int32_t instance, std::int32_t after) override
    {
        chains.emplace_back(instance, after);
    }
    std::int32_t LastStarted() override { return last; }
    bool AllCutScenesOff() override { return allOff; }
    void ClearScreenGrabRequest() override { ++screenGrabClears; }
    void SetTargetHoop(std::int32_t team, const Vec4& position, std::int32_t hoop) override
    {
        hoopTeam = team;
        hoopPosition = position;
        hoopIndex = hoop;
    }
    void SubscribeController() override {}
    void UnsubscribeController() override {}

    bool active = false, full = false, allOff = false;
    std::int32_t last = -1;
    // A deque, because adding at its end leaves existing elements in place: a pointer from
    // Instance stays good while later scenes are created.
    std::deque<Scene> instances;
    std::vector<Created> created;
    std::vector<std::pair<std::int32_t, std::int32_t>> chains;
    int screenGrabClears = 0;
    std::int32_t hoopTeam = -1, hoopIndex = -1;
    Vec4 hoopPosition;
};
