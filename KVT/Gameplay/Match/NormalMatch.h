// CNormalMatch: the mode of a normal match between two teams.
//
// It embeds the match's two teams. Until the mode's own rules land, Init creates the balls and
// both teams (each team its players in file order, each beater followed by its bat, then its
// target marker), Update runs the two teams and a few scripted commands of the balls and bats
// drawn from the game's generator, so a seeded run is repeatable, and the touch checks test the
// scoring ball against every rider.
#pragma once

#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Match/MatchTeam.h"

struct MatchRules;

class CNormalMatch final : public CMatchMode
{
public:
    static CNormalMatch& Get();

    // The normal-match defaults; the challenge target words and their flag are kept.
    static void SetDefaultRules(MatchRules* rules);

    void Init() override;
    void Update() override;
    void TouchChecks() override;
    void Shutdown() override;
    void EndStep() override {}
    void Reset() override;
    void RegisterBall(CActorController* ball, std::int32_t kind) override;
    CTeam* GetTeam(std::int32_t index) override { return index == 0 || index == 1 ? &Teams[index] : nullptr; }
    CActorController* GetLobbet() override { return Lobbet; }
    CActorController* GetGlintet() override { return Glintet; }
    CActorController* GetRamball(std::int32_t index) override
    {
        return index == 0 || index == 1 ? Ramballs[index] : nullptr;
    }

    // Within the scoring zone at the end of a team index (0: +x, any other: -x), scaled;
    // height is ignored.
    bool IsInGoalZone(const Vec4& position, std::int32_t end, float scale) override;

    CActorController* Lobbet = nullptr;
    CActorController* Glintet = nullptr;
    CActorController* Ramballs[2] = {};
    CMatchTeam Teams[2];

    // While set, Update queues nothing of its own: no ramps or callbacks (kvt-match --idle).
    static bool Idle;

private:
    CNormalMatch() = default;
};
