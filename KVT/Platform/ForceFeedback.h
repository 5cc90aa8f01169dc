// ForceFeedbackSystem: listens to the match's events, keeps per pad countdown counters that the
// events load with durations, and once per render step switches the rumble of each player's pad
// on or off. Rumble is on or off only. Offers the command ForceFeedback.Enabled.
#pragma once

#include "Core/ISystem.h"

#include <cstdint>

struct CutSceneEvent;
struct PossessionEvent;
struct TeamActionEvent;
struct TeamControlEvent;
struct LobbetTakenEvent;
struct TeamCueEvent;
struct RamballStrikeEvent;
struct RamballHitEvent;
struct PassEvent;
struct BarChangeEvent;
struct ChallengeOverEvent;
struct PauseEvent;
struct GlintetEvent;
struct ControlledPlayerEvent;
struct BallRenderStateEvent;
struct EventActor;

// What force feedback asks of the match. Until the match answers: no mode, and every flag 0.
class ForceFeedbackMatch
{
public:
    // A current match mode exists.
    virtual bool HasMode() { return false; }
    // The mode's flag that holds the team flags as they are.
    virtual bool ModeFlag() { return false; }
    // The team playing for a player index exists; its control flag (set: no rumble) in `control`.
    virtual bool GetTeam(int, bool& control)
    {
        control = false;
        return false;
    }
    // A challenge is being played.
    virtual bool ChallengeFlag() { return false; }

protected:
    ~ForceFeedbackMatch() = default;
};

class ForceFeedbackSystem final : public ISystem
{
public:
    static constexpr std::int32_t kLong = 333;
    static constexpr std::int32_t kMedium = 133;
    static constexpr std::int32_t kShort = 50;

    struct Pad
    {
        bool option = true;
        bool command = true;
        bool humanTeam = false;
        std::int32_t main = 0;
        std::int32_t shortCount = 0;
        std::int32_t longCount = 0;
        float ball = 0.0f;
    };

    static ForceFeedbackSystem& Get();
    // The match seam (null: the one that answers "no mode").
    static void SetMatch(ForceFeedbackMatch* match);
    // Where rumble goes (null: PadManager::SetRumble).
    using RumbleFn = void (*)(int player, float strength);
    static RumbleFn SetRumbleHook(RumbleFn fn);

    void Init(std::int32_t argc, char** argv) override;
    void Shutdown() override {}
    void Start() override;
    void Stop() override;
    void Update() override;

    // The front end's vibration option (both pads).
    void SetOption(bool on);
    // Back to the constructed state (tests).
    void ResetForTest();

    Pad pads[2];
    bool paused = false;
    bool suppressed = false;
    bool inPlay = true;
    std::uint32_t currentPlayer = 0;

    void OnTeamCue(TeamCueEvent* e);
    void OnPossession(PossessionEvent* e);
    void OnGlintet(GlintetEvent* e);
    void OnBallState(BallRenderStateEvent* e);
    void OnPass(PassEvent* e);
    void OnPause(PauseEvent* e);
    void OnCutScene(CutSceneEvent* e);
    void OnChallengeOver(ChallengeOverEvent* e);
    void OnTeamControl(TeamControlEvent* e);
    void OnBarChange(BarChangeEvent* e);
    void OnControlledPlayer(ControlledPlayerEvent* e);
    void OnRamballHit(RamballHitEvent* e);
    void OnTeamAction(TeamActionEvent* e);
    void OnRamballStrike(RamballStrikeEvent* e);
    void OnLobbetTaken(LobbetTakenEvent* e);

private:
    void ResetCounters();
    static int PadOf(const EventActor* actor);
    static void OnEnabledCommand(std::uintptr_t data, int count, struct CLIValue* values);
};
