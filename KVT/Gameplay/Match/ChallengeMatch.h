// CChallengeMatch: the mode of the challenges. Until the challenge lands it starts from the
// normal-match rules with a challenge of kind 1 and creates only the balls.
#pragma once

#include "Gameplay/Match/MatchMode.h"

#include <cstdint>

class CChallengeMatch final : public CMatchMode
{
public:
    static CChallengeMatch& Get();

    void Init() override;
    void Update() override {}
    void TouchChecks() override;
    void Shutdown() override;
    void EndStep() override {}
    void Reset() override;
    void RegisterBall(CActorController* ball, std::int32_t kind) override;
    CTeam* GetTeam(std::int32_t) override { return nullptr; }
    CActorController* GetLobbet() override { return Lobbet; }
    CActorController* GetGlintet() override { return Glintet; }
    CActorController* GetRamball(std::int32_t index) override
    {
        return index == 0 || index == 1 ? Ramballs[index] : nullptr;
    }

    CActorController* Lobbet = nullptr;
    CActorController* Glintet = nullptr;
    CActorController* Ramballs[2] = {};

private:
    CChallengeMatch() = default;
};

// The challenge's tuning group MatchChall: NeverEnd and TestHints (off), the five SizeStep
// values (0.1) and the command Reset.
struct MatchChallengeTweaks
{
    std::uint8_t NeverEnd = 0;
    std::uint8_t TestHints = 0;
    float SizeStepRD = 0.1f;
    float SizeStepYD = 0.1f;
    float SizeStepGD = 0.1f;
    float SizeStepYU = 0.1f;
    float SizeStepGU = 0.1f;
};
MatchChallengeTweaks& ChallengeTweaks();
void RegisterMatchChallengeTweaks();
