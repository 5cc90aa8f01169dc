// CNormalMatch: the mode of an ordinary match between two teams of seven.
//
// It embeds the two teams and the registered balls, places the six hoops, keeps the per-team
// bars (the move meters, the release bars whose sum releases the small ball, the power bars that
// special moves spend), runs one game tick in its order (attacking team, the other team, the
// common update, the match status), and kicks off through the cut-scene hooks: the kick-off
// (type 2) gives the ball to the kick-off team's keeper, the end of kind 3 throws it up at the
// centre, the end of kind 6 hands it to a team's current player.
#pragma once

#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Match/MatchTeam.h"

struct IntroEndEvent;
struct MatchRules;

class CNormalMatch final : public CMatchMode
{
public:
    static constexpr int kMoveKinds = 4; // dodge, attacking ball, special move, uber move

    static CNormalMatch& Get();

    // The normal-match defaults; the challenge target words and their flag are kept.
    static void SetDefaultRules(MatchRules* rules);

    void Init() override;
    void Update() override;
    void Shutdown() override;
    // Each team's end-of-step hook.
    void EndStep() override
    {
        Teams[0].EndOfStep();
        Teams[1].EndOfStep();
    }
    void Reset() override;
    void PlaceHoops() override;
    float GetReleaseBar(std::int32_t team) override;
    // Kind 4 the power bar, 0..3 the move meters.
    float GetBarValue(std::int32_t team, std::int32_t kind) override;
    // Adds to the team's release and power bars (and, with alsoMeters, its unlocked meters up to
    // their pots); the bars that reach 1.0 together release the small ball, once per match.
    void AddToBar(std::int32_t team, float amount, std::uint8_t alsoMeters) override;
    void SetPowerBar(std::int32_t team, float value) override;
    // The pending cost off the power and release bars, down to 0.
    void ApplyCost(std::int32_t team) override;
    void SetCost(std::int32_t team, float amount) override;
    void SetMoveMeter(std::int32_t team, std::int32_t kind, float value) override;
    void RegisterBall(CActorController* ball, std::int32_t kind) override;
    // 0 the scoring ball, 1 the small ball, 2 and 3 the attacking balls; null otherwise.
    CActorController* GetBall(std::int32_t index) override;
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
    void OnCutSceneStarted(CutSceneInstance& instance) override;
    void OnCutSceneEnded(CutSceneInstance& instance) override;
    void OnCutSceneKindEnded(CutSceneInstance& instance) override;

    // The possessor's zone (BarStateEvent when it changes) and the bars (BarFillEvent).
    void PublishMatchStatus();
    // The team's keeper takes the scoring ball (team 0 or 1, with a keeper).
    void KickOffToKeeper(std::int32_t team);
    // The restart throw at the centre: the balls' moves, the banner, the teams on their spots.
    void CentreThrowUp();
    // The team's current player takes the scoring ball (team 0 or 1, with a current player).
    void GiveLobbetToControlled(std::int32_t team);
    void OnIntroEnd(IntroEndEvent* event);
    // Game.2Glintet: the bars the next AddToBar starts from.
    static void TwoGlintet(float team0, float team1);
    // Game.GlintetGameOver: IntroEndEvent {1}.
    static void GlintetGameOver();

    // The team's pot of a move kind: the move is available once its meter reaches it.
    static float Pot(std::int32_t team, std::int32_t kind);

    float MoveMeters[2][kMoveKinds] = {};
    float ReleaseBars[2] = {};
    float SavedReleaseBars[2] = {};
    float PowerBars[2] = {};
    float PendingCosts[2] = {};
    CActorController* Lobbet = nullptr;
    CActorController* Glintet = nullptr;
    CActorController* Ramballs[2] = {};
    CMatchTeam Teams[2];

private:
    CNormalMatch() = default;
};

// The bars Game.2Glintet forces on the next AddToBar; -1.0 for none.
extern float g_ForcedBars[2];
