// Event records of the match, for every library that hears them.
//
// They live in the core, below the libraries that subscribe (force feedback, render, audio, the
// front end), so none of those includes the gameplay folders. Pointer fields point at records
// owned by the raiser and are valid only during the dispatch. PauseEvent is in GameEvents.h,
// AnimTriggerEvent in AnimTriggerEvent.h and CutSceneEvent in AnimCueEvents.h. The display events
// are the match's display tables themselves (Gameplay/Match/DisplayRecords.h); only their names
// are declared here. A record given so far only in part holds the fields its raisers fill; they
// extend it, and no code relies on a record's size.
#pragma once

#include "Common/CameraView.h"
#include "Common/Quat.h"
#include "Common/Vector.h"
#include "EventSystem/AnimCueEvents.h"

#include <cstdint>

class CActorController;
class CEntityDesc;

// A team description was read: its team index, its team type (15 none) and the team-name table's
// name of that type, or null when the type is not in the table.
struct TeamDescriptionEvent
{
    std::int32_t teamIndex = 0;
    std::int32_t teamType = 15;
    const char* teamName = nullptr;
};

// What listeners outside the match read of an actor: its player index, 0 or 1 for a human
// player's actor, its team and its entity display id (0..39; -1 when not known).
struct EventActor
{
    std::int32_t playerIndex = -1;
    std::int32_t side = 0; // the actor's team, 0 or 1
    std::int32_t displayId = -1;
};

// What listeners read of an event's actor beyond EventActor, from the match's entity description:
// its team, control word (1 for a human player's rider), role, position index and gender. The match
// installs the accessors; without them, or for a null pointer, every fact is 0 but an actor's team,
// which is its side.
struct EventActorFacts
{
    std::int32_t team = 0;
    std::uint32_t control = 0;
    std::uint32_t role = 0;
    std::uint32_t positionIndex = 0;
    std::uint32_t gender = 0; // 0 female, 1 male
};
struct EventActorAccess
{
    EventActorFacts (*actor)(const EventActor* actor) = nullptr;
    EventActorFacts (*description)(const CEntityDesc* description) = nullptr;
    // The match rules' challenge kind (0 outside a challenge).
    std::int32_t (*challengeKind)() = nullptr;
};
inline EventActorAccess g_eventActorAccess;

inline EventActorFacts FactsOf(const EventActor* actor)
{
    if (actor == nullptr)
        return {};
    if (g_eventActorAccess.actor)
        return g_eventActorAccess.actor(actor);
    EventActorFacts facts;
    facts.team = actor->side;
    return facts;
}

inline EventActorFacts FactsOf(const CEntityDesc* description)
{
    if (description == nullptr || g_eventActorAccess.description == nullptr)
        return {};
    return g_eventActorAccess.description(description);
}

inline std::int32_t ChallengeKind()
{
    return g_eventActorAccess.challengeKind ? g_eventActorAccess.challengeKind() : 0;
}

struct PossessionEvent
{
    const EventActor* holder = nullptr;
    std::uint8_t wonInPlay = 0;
    std::uint8_t changed = 0;
    std::uint32_t playerIndex = 0;
};

struct TeamActionEvent
{
    std::uint32_t description = 0;
};

struct TeamControlEvent
{
    std::uint8_t reset = 0; // 1 at a match reset
    std::uint8_t team0AI = 0;
    std::uint8_t team1AI = 0;
};

struct LobbetTakenEvent
{
    const EventActor* player = nullptr;
    std::uint8_t flag = 0;
    std::uint32_t other = 0;
};

// A team's carrier notice, raised every tick for its current player.
struct TeamCueEvent
{
    std::int32_t word0 = 0;
    std::int32_t playerIndex = 0; // the player's global number
    std::int32_t team = 0;
    float value = 0.0f;
    std::uint8_t specialMove = 0; // the team's special move is active
    std::uint32_t word5 = 0;
};

struct RamballStrikeEvent
{
    const EventActor* player = nullptr;
    std::uint32_t attackingBall1 = 0;
    std::uint8_t command = 0;
};

struct RamballHitEvent
{
    const EventActor* player = nullptr;
    std::uint32_t attackingBall1 = 0;
};

struct PassEvent
{
    std::int32_t playerIndex = 0;
    std::uint32_t second = 0;
    std::uint32_t third = 0;
    std::uint8_t launch = 0; // 1 at launch, 0 at the end
};

struct BarChangeEvent
{
    float bar0 = 0.0f;
    float bar1 = 0.0f;
    std::uint32_t seeker0 = 0;
    std::uint32_t seeker1 = 0;
    std::int32_t release = 0;
};

struct MatchOverEvent
{
    std::uint32_t value = 0;
};

struct ChallengeOverEvent
{
    std::uint32_t value = 0;
};

struct GlintetEvent
{
    std::int32_t code = 0;
    const EventActor* actor = nullptr;
};

struct ControlledPlayerEvent
{
    const EventActor* first = nullptr;
    const EventActor* second = nullptr;
};

// The display tables and the HUD button record, published whole each game tick.
struct FlyerDisplayEvent;
struct BallDisplayEvent;
struct BatDisplayEvent;
struct TargetDisplayEvent;
struct HudButtonEvent;

// The scoring ball's controller found a rider within reach.
struct TouchEvent
{
    CActorController* touching = nullptr;
    CActorController* touched = nullptr;
    std::uint32_t value = 0;
};

// Registered types that nobody raises or hears.
struct SpareEventA
{
};
struct SpareEventB
{
};
struct SpareEventC
{
};
struct SpareEventD
{
};
struct SpareEventE
{
};

struct EntityWaitEvent
{
    std::uint32_t slot = 0;
    std::uint8_t flag = 0;
};

struct CutSceneSpeechEvent
{
    std::uint32_t nameHash = 0;
    std::uint8_t flag = 0;
};

struct CutSceneSoundEvent
{
    char code[9] = {};
    std::uint32_t values[3] = {};
};

struct SelectedPlayerEvent
{
    std::uint32_t descIndex = 0;
    std::uint32_t team = 0;
    std::uint32_t third = 0;     // the player's global number
    std::uint8_t inGoalZone = 0; // the player is in the opponent's scoring zone
};

// One power-up placement of a game tick, as the power-ups publish it. Construction clears the flag
// (the render side keeps two sets of five and reads a set's flags before its first event); the
// other fields start at zero too, so no field is ever read before it is written.
struct PowerUpDisplayRecord
{
    PowerUpDisplayRecord() : flag(0) {}

    Vec4 position;
    Vec4 secondPoint;
    std::uint32_t words[3] = {};
    std::uint8_t flag;
    std::uint32_t value = 0;
};
using PowerUpPlacement = PowerUpDisplayRecord;

struct PowerUpDisplayEvent
{
    static constexpr int kPlacements = 5;
    PowerUpPlacement placements[kPlacements];
};

struct BarStateEvent
{
    std::int32_t zone = 0; // 0..4
    std::int32_t possessingTeam = -1;
};

struct CatchEvent
{
    const EventActor* catcher = nullptr;
    std::uint8_t interception = 0; // 1 for a keeper's interception
};

struct GoalEvent
{
    std::int32_t team = 0;
    std::int32_t score0 = 0;
    std::int32_t score1 = 0;
    std::int32_t hoop = 0;
    const CEntityDesc* scorer = nullptr;
    std::int32_t shotKind = 0;
    std::int32_t cutSceneChoice = 0;
};

struct GoalFxEvent
{
    std::int32_t hoop = 0;
    const CEntityDesc* scorer = nullptr;
    std::int32_t shotKind = 0;
    std::int32_t cutSceneChoice = 0;
};

struct GoalTriggerEvent
{
    std::uint32_t value = 1;
};

struct ShotResolvedEvent
{
    std::uint32_t shotKind = 0; // 2 or 3
    std::uint32_t shotRecord = 0;
    std::uint32_t team = 0;
};

struct BallTargetEvent
{
    std::uint32_t value = 0;
    std::uint8_t flag = 0;
};

struct CutSceneFlagEvent
{
    std::uint8_t value = 1;
};

struct MatchStartEvent
{
    std::uint32_t mode = 0; // 0 the normal match, 1 a challenge
};

struct MatchEndEvent
{
    std::uint32_t unused = 0;
};

struct ChallengeStartEvent
{
    std::uint32_t kind = 0;
};

struct ChallengeProgressEvent
{
    std::uint32_t values[3] = {};
    float amount = 0.0f;
};

struct ChallengePhaseEvent
{
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};

struct ChallengeRingEvent
{
    std::uint32_t value = 0;
};

struct ChallengeTimerEvent
{
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};

struct ChallengeCountdownEvent
{
    std::uint32_t count = 0;
};

struct HudPromptEvent
{
    const void* handlers = nullptr;
    std::uint32_t value = 0;
};

struct HudSoundEvent
{
    const void* sounds = nullptr;
    std::uint32_t code = 0;
    std::uint32_t value = 0;
};

struct PlayerMoveEvent
{
    std::uint32_t player = 0;
    std::uint8_t moveCode = 0;
    std::uint32_t flag = 0;
    std::uint8_t flag2 = 0;
};

struct PassComboEvent
{
    std::uint32_t team = 0;
    std::uint32_t chain = 0;
    std::uint32_t value = 0;
};

struct ComboCashInEvent
{
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};

struct ShotEvent
{
    std::int32_t team = 0;
    const CEntityDesc* shooter = nullptr;
    std::uint32_t values[2] = {};
};

struct MoveStartEvent
{
    std::uint32_t player = 0; // the team's index
    std::uint32_t kind = 0;   // 0 from shooting, 1 from a tackle, 2 from scoring
    std::uint32_t value = 0;
    const char* name = nullptr; // the cut-scene asked for, or null
};

struct SpecialMoveEvent
{
    std::uint32_t values[3] = {};
    std::int32_t last = -1;
};

struct PlayActiveEvent
{
    std::uint8_t active = 0;
};

struct SeekerBarEvent
{
    std::uint32_t team = 0;
    float value = 0.0f;
};

struct PowerUpPickupEvent
{
};

struct ChallengeTargetEvent
{
    std::uint32_t value = 0;
};

struct TeamNoticeEvent
{
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};

struct PassLaunchEvent
{
};

struct HitReactionEvent
{
    std::uint32_t player = 0;
    float seconds = 0.0f;
    std::uint32_t value = 0;
    std::uint8_t flag = 0;
};

struct BarFillEvent
{
    float releaseBars[2] = {};
    float powerBars[2] = {};
    float pendingCosts[2] = {};
    std::uint32_t masks[2] = {};
    std::uint8_t holdsLobbet[2] = {};
};

struct IntroEndEvent
{
    std::uint32_t value = 1;
};

struct PlayerActionEvent
{
    std::uint32_t player = 0;
    std::uint8_t flag = 0;
    std::uint32_t code = 0;
};

struct ScoreEvent
{
    std::int32_t score0 = 0;
    std::int32_t score1 = 0;
    std::int32_t team = 0;
};

// A hoop's state as the challenge mode publishes it once per game tick; the render bridge
// registers the type.
struct HoopStateEvent
{
    Quat orientation;
    Vec4 position;
    float size = 1.0f;
    std::uint32_t colour = 0;
    std::uint32_t hoopIndex = 0; // 0..5
    std::uint32_t valueC = 0;
    std::uint32_t visible = 0;    // not 0: drawn
    std::uint32_t unlit = 0;      // not 0: drawn unlit in its colour
    std::uint32_t faceCamera = 0; // not 0: turned to face the camera
};

struct HoopEvent
{
    float transform[4][4] = {};
    std::uint32_t owner = 0;
    std::uint32_t index = 0;
    std::uint8_t active = 0;
};

// Latched: its channel keeps the last value, -1 before the first.
struct AttackingTeamEvent
{
    std::int32_t value = -1;
};

struct PassCatchEvent
{
};

struct CameraModeEvent
{
    std::uint8_t mode = 0;
};

struct CameraRequestEvent
{
};

// A request to create an entity's model; listeners copy it whole.
struct EntityLoadEvent
{
    std::uint32_t descIndex = 0;
    const char* folder = nullptr; // "balls", "team1" or "team2"
    const char* text1 = "animation";
    const char* text2 = "animation";
    const char* modelName = nullptr;
    std::uint32_t word = 0;
    const char* skeletonFile = nullptr;  // ".SKL", or null
    const char* animationFile = nullptr; // ".FAS", or null
    std::uint8_t flag = 0;
    std::uint32_t fileCount = 0; // 1: the model name's single file; 2: skeleton and animation
    std::uint32_t actorKind = 0;
    std::uint32_t descWord = 0; // 2 for the balls
    const char* label = nullptr;
    std::uint32_t number = 0; // a ball's number within its kind
};

struct EntityUnloadEvent
{
    std::uint32_t descIndex = 0;
};

// A camera setup for player camera 0's fixed mode.
struct CutSceneCameraEvent : CameraSetup
{
};

// Switches the player cameras' mode (0 follow, 1 goal, 2 fixed setup, 3 celebration, 4 off); on
// set restarts the mode's smoothing.
struct CameraOverrideEvent
{
    std::uint32_t value = 0;
    std::uint8_t on = 0;
};

// The small ball came near a seeker: how near, and the seeker.
struct SeekerCueEvent
{
    float value = 0.0f;
    const EventActor* actor = nullptr;
};

struct SeekerTrackEvent
{
};

struct SeekerTimingEvent
{
    float value = 0.0f;
};

struct SeekerGrabFxEvent
{
};

struct TeamAIControlEvent
{
    std::uint32_t team = 0;
    std::uint8_t aiControlled = 0;
};

struct FeatMetEvent
{
    std::uint32_t feat = 0;
};

struct ChallengeFxEvent
{
};

// The HUD's mode: 1 the caption HUD, 0 and 2 the match HUD.
struct HudCueEvent
{
    std::uint32_t mode = 0;
};

struct KickOffCueEvent
{
    std::uint8_t closing = 0;
    std::uint8_t second = 0;
};

struct KickOffPlayerEvent
{
    std::uint32_t descIndex = 0;
};

struct ModeStartedEvent
{
    std::uint8_t value = 0;
};

struct PlayerSoundEvent
{
    std::uint32_t value = 0;
};

// A scoring cut-scene starts; word 2 tells its kinds 0 and 2 apart. Not one of the match's
// registered types: the mode that raises it registers it.
struct ScoreCutsceneEvent
{
    std::uint32_t word0 = 0;
    std::uint32_t word1 = 0;
    std::uint32_t kind = 0;
};

// The camera events of team play and the modes. The cameras register the first two; the others
// are registered by the work that raises them.

// The front end holds a team (non-zero) or lets it go. The front end registers and raises it.
struct FrontEndHoldEvent
{
    std::uint32_t value = 0;
};

// 0 at the end of a pass, 1 during a special-move flight.
struct CameraCueEvent
{
    std::uint8_t cue = 0;
};

// Kind 0: a pass was launched (the flyer and the attacking ball to refocus on); kind 1: hold sets
// or clears the follow camera's hold.
struct CameraRefocusEvent
{
    std::uint32_t kind = 0;
    std::uint32_t flyerId = 0;
    std::uint32_t ballKey = 0;
    std::uint8_t hold = 0;
};

struct BallTouchedEvent
{
    std::uint32_t value = 0;
};

// Kind 1 starts the goal-celebration camera.
struct CelebrationCameraEvent
{
    std::uint32_t kind = 0;
};

struct CameraResetEvent
{
    std::uint32_t value = 0;
};

struct PlayResetEvent
{
    std::uint32_t value = 0;
};

// A timed cue of the follow camera: its length in seconds and its kind.
struct CameraTimedCueEvent
{
    std::uint32_t word0 = 0;
    float seconds = 0.0f;
    std::uint32_t kind = 0;
    std::uint8_t ignore = 0;
};

struct CameraFlagEvent
{
    std::uint32_t word0 = 0;
    std::uint32_t word1 = 0;
    std::uint32_t word2 = 0;
    std::uint8_t flag = 0; // the follow camera's close flag
};

struct PlayOutcomeEvent
{
    std::uint32_t team = 0;
    std::uint32_t kind = 0;
    std::uint32_t result = 0;
};

// A seeker duel's phase: 1 starts, 3 the chase, 5 over.
struct SeekerChaseEvent
{
    float a = 0.0f;
    float b = 0.0f;
    CActorController* seeker0 = nullptr;
    CActorController* seeker1 = nullptr;
    std::uint32_t phase = 0;
};

// Rider-action and passing events the audio hears. Not registered yet: the works that raise them
// register them.
struct PassFlightEvent
{
    const EventActor* thrower = nullptr;
    const EventActor* receiver = nullptr;
    Vec4 from;
    Vec4 to;
};

struct TackleEvent
{
    const EventActor* player = nullptr;
    std::uint8_t flag = 0;
};

struct DodgeEvent
{
    const EventActor* player = nullptr;
};

struct MoveFailedEvent
{
    const EventActor* player = nullptr;
    std::uint8_t flag = 0;
};

struct RamballLaunchEvent
{
    const EventActor* player = nullptr;
};

struct RamballReadyEvent
{
    std::uint32_t team = 0;
    std::uint32_t ready = 0;
};

// A line about a national team's player (null: about the team).
struct NationLineEvent
{
    const EventActor* player = nullptr;
};

// The effect events of play. The effect triggers hear them; the match and team play raise and
// register them, and the trigger manager registers the two it raises itself (GoalHoopEvent and
// HoopGoalAnimEvent). Entities are the events' actors, of which the effects read the display id.

// An attacking ball (0 or 1) struck a bat or a player.
struct RamballBatHitEvent
{
    std::uint32_t word0 = 0;
    std::int32_t ball = 0;
};

struct RamballPlayerHitEvent
{
    std::uint32_t word0 = 0;
    std::int32_t ball = 0;
};

// Play resumes after a goal cut-scene and at other resumptions.
struct PlayResumeEvent
{
    std::uint32_t value = 0;
};

// The scoring ball's carrier: its display id, its team, its flyer index and whether it is in the
// goal area.
struct BallCarrierEvent
{
    std::uint32_t carrier = 0;
    std::uint32_t team = 0;
    std::uint32_t flyerIndex = 0;
    std::uint8_t inGoalArea = 0;
};

// A pass target is shown (on 1) or no longer (on 0, or no target).
struct PassTargetEvent
{
    const EventActor* target = nullptr;
    std::uint8_t on = 0;
};

// side below 1: the left shoulder, else the right.
struct BargeEvent
{
    std::uint32_t word0 = 0;
    std::int32_t side = 0;
    const EventActor* barger = nullptr;
    const EventActor* barged = nullptr;
};

// kind 0 elbow, 1 kick, 2 swipe; side below 0 left, else right.
struct AttackEvent
{
    std::int32_t kind = 0;
    std::int32_t side = 0;
    const EventActor* attacker = nullptr;
    const EventActor* victim = nullptr;
};

struct SeekerChargeEvent
{
    float level = 0.0f;
    const EventActor* seeker = nullptr;
};

// The scoring ball is kicked off (on), and the kick-off flag of the highlights.
struct KickOffEvent
{
    std::uint8_t on = 0;
    std::uint8_t flag = 0;
};

struct HighlightModeEvent
{
    std::uint8_t mode = 0;
};

// A goal in hoop 0..5.
struct GoalHoopEvent
{
    std::int32_t hoop = 0;
};

// Raised just before GoalHoopEvent when a goal comes from a hoop's animation trigger.
struct HoopGoalAnimEvent
{
    std::uint32_t value = 1;
};

// A challenge's ring or target effect of hoop 0..5 named by its node, on or off.
struct HoopEffectTriggerEvent
{
    const char* node = nullptr;
    std::int32_t hoop = 0;
    std::uint8_t on = 0;
};

// The side in match slot 0 or 1: its team code and its keyword name.
struct TeamNameEvent
{
    std::int32_t slot = 0;
    std::uint32_t teamCode = 0;
    const char* keyword = nullptr;
};
