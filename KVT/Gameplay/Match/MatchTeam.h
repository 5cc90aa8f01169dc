// CMatchTeam: the team of the normal match.
//
// It adds the table of players by role, the start line and the home spots, the scoring-ball
// queries, the team tuning script ("team_K.cli" of the team folder, K the selected house) and
// the per-tick notices of its current player. The normal match embeds two and calls Init with
// index 0, then 1, storing each team's opponent and mode right after.
#pragma once

#include "CLI/CLIScriptRequest.h"
#include "Gameplay/Team/Team.h"

class CGameplay;

// A team's tuning script. Its lines address the console's team (AI.CLITeam), so it runs with that
// set to the team it belongs to, and the console gets its own value back after.
class TeamScriptRequest : public CLIScriptRequest
{
public:
    void OnLoad(void* data, std::uint32_t size) override;

    CGameplay* gameplay = nullptr;
    std::int32_t team = 0;
};

class CMatchTeam final : public CTeam
{
public:
    CMatchTeam() = default;

    // Human or computer control from the DataStore, the base Init, the players, the start line,
    // the seeker path and the team script.
    void Init(CGameplay* gameplay, std::int32_t index);
    void Shutdown() override;
    void Update() override;
    void AssignRole(CPlayerController* player, std::int32_t role) override;
    CPlayerController* GetKeeper() const override { return keeper; }
    CPlayerController* GetChaser(std::int32_t i) const override
    {
        return i >= 0 && i < kMaxChasers ? chasers[i] : nullptr;
    }
    CPlayerController* GetBeater(std::int32_t i) const override
    {
        return i >= 0 && i < kMaxBeaters ? beaters[i] : nullptr;
    }
    CPlayerController* GetSeeker() const override { return seeker; }
    CActorController* GetBat(std::int32_t i) const override
    {
        return i >= 0 && i < kMaxBeaters ? bats[i] : nullptr;
    }
    void SetBat(std::int32_t i, CActorController* bat) override
    {
        if (i >= 0 && i < kMaxBeaters)
            bats[i] = bat;
    }
    // Of the two beaters, the one nearer to the object: beater 0 within a squared distance of
    // 1e10, beater 1 only when strictly nearer; null for none.
    CPlayerController* NearestBeater(const CActorController* object) const override;
    bool HoldsLobbet() const override;
    void SetHomeSpots(CPlayerController* player, std::int32_t code, std::int32_t index) override;
    void LobbetReferenceHeight(float* height, float* weight) const override;

    CGameplay* gameplay = nullptr;
    CPlayerController* chasers[kMaxChasers] = {};
    CPlayerController* beaters[kMaxBeaters] = {};
    CPlayerController* keeper = nullptr;
    CPlayerController* seeker = nullptr;
    CActorController* bats[kMaxBeaters] = {};
    TeamScriptRequest teamScript;

private:
    using CTeam::Init;
    void PlaceOnStartLine();
    void SetUpSeekerPath();
    void RequestTeamScript();
};
