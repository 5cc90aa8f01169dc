// The commentary event handler: match events turned into speech requests for the sequencer.
//
// Each handler reads the match context of the commentary system (teams, scores, the excitement
// level, the voice) and sends a match line (table a 0, b 0) with the masks that describe the
// situation; several speak only by the chance rule, drawing the audio random generator once per
// evaluation. Update follows the excitement level for the lines of a rising match. Main thread only.
#pragma once

#include "Audio/SoundObject.h"

#include <cstdint>

struct CutSceneFlagEvent;
struct PossessionEvent;
struct PassFlightEvent;
struct GoalEvent;
struct TeamActionEvent;
struct CatchEvent;
struct RamballHitEvent;
struct PassEvent;
struct BarStateEvent;
struct GlintetEvent;
struct CutSceneEvent;
struct NationLineEvent;

class CommentaryEventHandler final : public SoundObject
{
public:
    static CommentaryEventHandler& Get();

    void Start() override;
    void Stop() override;
    void Update() override;

    // The pass direction code of a pass from (fx, fy, fz) to (tx, ty, tz): 1 a long pass across,
    // 2 a short one, 4 backwards, 8 forwards (the x component of the normalised direction).
    static std::uint32_t DirectionCode(const float from[3], const float to[3]);
    // The goal situation of a goal by team `scorer` that leaves score0 : score1 after prev0 : prev1.
    static std::uint32_t GoalSituation(std::int32_t scorer, std::int32_t prev0, std::int32_t prev1,
                                       std::int32_t score0, std::int32_t score1);

private:
    CommentaryEventHandler() = default;
    void Subscribe(bool on);
    void OnPlayStart(CutSceneFlagEvent* e);
    void OnPossession(PossessionEvent* e);
    void OnPassFlight(PassFlightEvent* e);
    void OnGoal(GoalEvent* e);
    void OnCarrierAction(TeamActionEvent* e);
    void OnBallTouch(CatchEvent* e);
    void OnRamballHit(RamballHitEvent* e);
    void OnPass(PassEvent* e);
    void OnMatchStage(BarStateEvent* e);
    void OnGlintet(GlintetEvent* e);
    void OnCutscene(CutSceneEvent* e);
    void OnNationLine(NationLineEvent* e);

    std::int32_t lastLevel = 0;
};
