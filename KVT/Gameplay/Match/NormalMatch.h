// CNormalMatch: the mode of a normal match between two teams.
//
// Until team play and the mode's own rules land, the match creates the 24 entities of a full
// match from the loaded descriptions (the balls, then for each team its players in file order,
// each beater followed by its bat, then the team's target marker) and drives them with scripted
// commands drawn from the game's generator, so a seeded run is repeatable. Each rider's body is
// announced (EntityLoadEvent) and made before it is placed; bats and markers get descriptions of
// their own; the touch checks test the scoring ball against every rider.
#pragma once

#include "Gameplay/Match/MatchMode.h"

class CPlayerDesc;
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
    CActorController* Carrier = nullptr; // the chaser the scoring ball follows

    // While set, Update queues nothing: no carrier, moves, ramps or callbacks (kvt-match --idle).
    static bool Idle;

private:
    CNormalMatch() = default;
    void CreateTeam(std::int32_t team);
    // The rider's EntityLoadEvent: its model is made from the "animation" package, then the
    // event is raised.
    void AnnounceRider(const CPlayerDesc& desc, std::int32_t kind, std::int32_t team, std::int32_t number);

    std::int32_t m_bats = 0; // bats numbered so far
};
