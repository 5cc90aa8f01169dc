// Least stand-ins of the services the match calls above it: no cut-scene is ever active or found,
// no instance is created, the splines load nothing, and the front end's request pool is empty.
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
};

class SplinesStandIn final : public MatchSplines
{
public:
    void SetUpSplines() override {}
    void ReleaseSplineBlock() override {}
    void ReleaseSplineList() override {}
};

class FrontEndRequestsStandIn final : public MatchFrontEnd
{
public:
    FrontEndRequestNode* TakeFreeRequest() override { return nullptr; }
    bool CutSceneOption() override { return false; }
};
