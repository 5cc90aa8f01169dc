// Least stand-ins of the services the match calls above it: no cut-scene is ever active or found,
// no instance is created, and the front end's request pool is empty.
#pragma once

#include "Gameplay/Match/MatchServices.h"

class CutScenesStandIn final : public MatchCutScenes
{
public:
    bool IsAnyActive() override { return false; }
    void StopAll() override {}
    const void* PickCrowdCutscene(std::int32_t) override { return nullptr; }
    std::int32_t CreateInstanceGeneral(const void*) override { return -1; }
    CutSceneInstance* Instance(std::int32_t) override { return nullptr; }
    void SubscribeController() override {}
    void UnsubscribeController() override {}
    // Records what it is asked; plays nothing.
    void PlayCutScene(const void* item, const char* name, std::int32_t type, std::int32_t side,
                      std::uint8_t celebration, std::uint8_t started) override
    {
        last = Played{item, name, type, side, celebration, started};
        ++plays;
    }
    // Records the names asked for (the first kMaxNamed); starts none.
    std::int32_t CreateNamedInstance(const char* name, std::int32_t, std::int32_t, std::int32_t) override
    {
        if (namedCount < kMaxNamed)
            named[namedCount] = name;
        ++namedCount;
        return -1;
    }
    void ClearScreenGrabRequest() override { screenGrabRequest = 0; }
    void SetLocationCode(std::int32_t code) override { locationCode = code; }
    void SelectMatchItem(std::int32_t team0, std::int32_t team1, std::uint32_t value, std::uint32_t category,
                         bool flag) override
    {
        matchItem = MatchItem{team0, team1, value, category, flag};
    }

    struct Played
    {
        const void* item;
        const char* name;
        std::int32_t type, side;
        std::uint8_t celebration, started;
    };
    struct MatchItem
    {
        std::int32_t team0, team1;
        std::uint32_t value, category;
        bool flag;
    };
    static constexpr std::int32_t kMaxNamed = 8;
    const char* named[kMaxNamed] = {};
    std::int32_t namedCount = 0;
    std::uint8_t screenGrabRequest = 0;
    Played last{};
    std::int32_t plays = 0;
    std::int32_t locationCode = 15;
    MatchItem matchItem{};
};

class FrontEndRequestsStandIn final : public MatchFrontEnd
{
public:
    FrontEndRequestNode* TakeFreeRequest() override { return nullptr; }
    bool CutSceneOption() override { return false; }
};
