/*
 * Keeps three parallel lists of the match's event types in one shared order: their names, the
 * addresses of each type's channel and id variables, and the registration calls.
 * RegisterMatchEventTypes has the Router fill those variables, and MatchEventChannel and
 * MatchEventId later read them by plain index, with no event type known at compile time. Nothing
 * is copied, so a lookup made before registration shows the unset values. An event that is added,
 * removed or moved must change in all three lists, and kMatchEventTypes must follow the new count.
 */
#include "Gameplay/Match/MatchEventTypes.h"

#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/AnimTriggerEvent.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"

// Entry i must name the same type as kGlobals[i] and the i-th call in RegisterMatchEventTypes. The
// compiler rejects too many names, but two swapped names build without complaint and a missing one
// leaves a null pointer at the end.
const char* const kMatchEventNames[kMatchEventTypes] = {
    "TouchEvent",
    "SpareEventA",
    "EntityWaitEvent",
    "CutSceneEvent",
    "CutSceneSpeechEvent",
    "CutSceneSoundEvent",
    "SelectedPlayerEvent",
    "FlyerDisplayEvent",
    "BallDisplayEvent",
    "BatDisplayEvent",
    "TargetDisplayEvent",
    "PowerUpDisplayEvent",
    "BarStateEvent",
    "PossessionEvent",
    "TeamActionEvent",
    "CatchEvent",
    "GoalEvent",
    "GoalFxEvent",
    "GoalTriggerEvent",
    "ShotResolvedEvent",
    "BallTargetEvent",
    "CutSceneFlagEvent",
    "MatchStartEvent",
    "MatchEndEvent",
    "TeamControlEvent",
    "SpareEventB",
    "ChallengeStartEvent",
    "ChallengeProgressEvent",
    "ChallengePhaseEvent",
    "ChallengeRingEvent",
    "ChallengeTimerEvent",
    "ChallengeCountdownEvent",
    "HudPromptEvent",
    "HudSoundEvent",
    "PlayerMoveEvent",
    "PassComboEvent",
    "ComboCashInEvent",
    "LobbetTakenEvent",
    "ShotEvent",
    "MoveStartEvent",
    "SpecialMoveEvent",
    "PlayActiveEvent",
    "SeekerBarEvent",
    "PowerUpPickupEvent",
    "TeamCueEvent",
    "RamballStrikeEvent",
    "RamballHitEvent",
    "ChallengeTargetEvent",
    "TeamNoticeEvent",
    "PassLaunchEvent",
    "PassEvent",
    "HitReactionEvent",
    "BarChangeEvent",
    "BarFillEvent",
    "IntroEndEvent",
    "PlayerActionEvent",
    "ChallengeOverEvent",
    "ScoreEvent",
    "SpareEventC",
    "HoopEvent",
    "AttackingTeamEvent",
    "PassCatchEvent",
    "PauseEvent",
    "CameraModeEvent",
    "SpareEventD",
    "CameraRequestEvent",
    "EntityLoadEvent",
    "EntityUnloadEvent",
    "AnimTriggerEvent",
    "CutSceneCameraEvent",
    "CameraOverrideEvent",
    "TeamDescriptionEvent",
    "GlintetEvent",
    "SeekerCueEvent",
    "SeekerTrackEvent",
    "SeekerTimingEvent",
    "SeekerGrabFxEvent",
    "TeamAIControlEvent",
    "FeatMetEvent",
    "ChallengeFxEvent",
    "SpareEventE",
    "HudCueEvent",
    "ControlledPlayerEvent",
    "KickOffCueEvent",
    "KickOffPlayerEvent",
    "HudButtonEvent",
    "ModeStartedEvent",
    "PlayerSoundEvent",
};

namespace
{

// Erases the event type: each EventType<E> is a different class with its own statics, but their
// addresses have the same pointer types, so one array can hold them all.
struct TypeGlobals
{
    // A pointer to the channel pointer, not the channel itself, because the channel is only set at
    // registration, after this table has been built.
    EventChannel** channel;
    // Also an address, so that the id is read at the time of the lookup and not frozen at its
    // value before registration.
    int* id;
};

// Takes the addresses of the static channel and id of E. Being constexpr, it lets kGlobals be set
// up at compile time, so the table does not depend on the order in which source files run their
// static initialisers.
template <class E> constexpr TypeGlobals Globals()
{
    return TypeGlobals{&EventType<E>::channel, &EventType<E>::id};
}

// Indexed like kMatchEventNames: entry 0 is TouchEvent and entry 87 is PlayerSoundEvent. A missing
// entry would still build and leave null addresses at the end, which the lookups below would then
// dereference, since they test only the index.
const TypeGlobals kGlobals[kMatchEventTypes] = {
    Globals<TouchEvent>(),
    Globals<SpareEventA>(),
    Globals<EntityWaitEvent>(),
    Globals<CutSceneEvent>(),
    Globals<CutSceneSpeechEvent>(),
    Globals<CutSceneSoundEvent>(),
    Globals<SelectedPlayerEvent>(),
    Globals<FlyerDisplayEvent>(),
    Globals<BallDisplayEvent>(),
    Globals<BatDisplayEvent>(),
    Globals<TargetDisplayEvent>(),
    Globals<PowerUpDisplayEvent>(),
    Globals<BarStateEvent>(),
    Globals<PossessionEvent>(),
    Globals<TeamActionEvent>(),
    Globals<CatchEvent>(),
    Globals<GoalEvent>(),
    Globals<GoalFxEvent>(),
    Globals<GoalTriggerEvent>(),
    Globals<ShotResolvedEvent>(),
    Globals<BallTargetEvent>(),
    Globals<CutSceneFlagEvent>(),
    Globals<MatchStartEvent>(),
    Globals<MatchEndEvent>(),
    Globals<TeamControlEvent>(),
    Globals<SpareEventB>(),
    Globals<ChallengeStartEvent>(),
    Globals<ChallengeProgressEvent>(),
    Globals<ChallengePhaseEvent>(),
    Globals<ChallengeRingEvent>(),
    Globals<ChallengeTimerEvent>(),
    Globals<ChallengeCountdownEvent>(),
    Globals<HudPromptEvent>(),
    Globals<HudSoundEvent>(),
    Globals<PlayerMoveEvent>(),
    Globals<PassComboEvent>(),
    Globals<ComboCashInEvent>(),
    Globals<LobbetTakenEvent>(),
    Globals<ShotEvent>(),
    Globals<MoveStartEvent>(),
    Globals<SpecialMoveEvent>(),
    Globals<PlayActiveEvent>(),
    Globals<SeekerBarEvent>(),
    Globals<PowerUpPickupEvent>(),
    Globals<TeamCueEvent>(),
    Globals<RamballStrikeEvent>(),
    Globals<RamballHitEvent>(),
    Globals<ChallengeTargetEvent>(),
    Globals<TeamNoticeEvent>(),
    Globals<PassLaunchEvent>(),
    Globals<PassEvent>(),
    Globals<HitReactionEvent>(),
    Globals<BarChangeEvent>(),
    Globals<BarFillEvent>(),
    Globals<IntroEndEvent>(),
    Globals<PlayerActionEvent>(),
    Globals<ChallengeOverEvent>(),
    Globals<ScoreEvent>(),
    Globals<SpareEventC>(),
    Globals<HoopEvent>(),
    Globals<AttackingTeamEvent>(),
    Globals<PassCatchEvent>(),
    Globals<PauseEvent>(),
    Globals<CameraModeEvent>(),
    Globals<SpareEventD>(),
    Globals<CameraRequestEvent>(),
    Globals<EntityLoadEvent>(),
    Globals<EntityUnloadEvent>(),
    Globals<AnimTriggerEvent>(),
    Globals<CutSceneCameraEvent>(),
    Globals<CameraOverrideEvent>(),
    Globals<TeamDescriptionEvent>(),
    Globals<GlintetEvent>(),
    Globals<SeekerCueEvent>(),
    Globals<SeekerTrackEvent>(),
    Globals<SeekerTimingEvent>(),
    Globals<SeekerGrabFxEvent>(),
    Globals<TeamAIControlEvent>(),
    Globals<FeatMetEvent>(),
    Globals<ChallengeFxEvent>(),
    Globals<SpareEventE>(),
    Globals<HudCueEvent>(),
    Globals<ControlledPlayerEvent>(),
    Globals<KickOffCueEvent>(),
    Globals<KickOffPlayerEvent>(),
    Globals<HudButtonEvent>(),
    Globals<ModeStartedEvent>(),
    Globals<PlayerSoundEvent>(),
};

} // namespace

// The order of the calls is what ties an id to a table index, so new types must not be slipped in
// here without the same move in both tables. The calls are written out because each one needs its
// event type as a template argument, which a loop over the tables could not supply.
void RegisterMatchEventTypes()
{
    Router::RegisterEventType<TouchEvent>();
    Router::RegisterEventType<SpareEventA>();
    Router::RegisterEventType<EntityWaitEvent>();
    Router::RegisterEventType<CutSceneEvent>();
    Router::RegisterEventType<CutSceneSpeechEvent>();
    Router::RegisterEventType<CutSceneSoundEvent>();
    Router::RegisterEventType<SelectedPlayerEvent>();
    Router::RegisterEventType<FlyerDisplayEvent>();
    Router::RegisterEventType<BallDisplayEvent>();
    Router::RegisterEventType<BatDisplayEvent>();
    Router::RegisterEventType<TargetDisplayEvent>();
    Router::RegisterEventType<PowerUpDisplayEvent>();
    Router::RegisterEventType<BarStateEvent>();
    Router::RegisterEventType<PossessionEvent>();
    Router::RegisterEventType<TeamActionEvent>();
    Router::RegisterEventType<CatchEvent>();
    Router::RegisterEventType<GoalEvent>();
    Router::RegisterEventType<GoalFxEvent>();
    Router::RegisterEventType<GoalTriggerEvent>();
    Router::RegisterEventType<ShotResolvedEvent>();
    Router::RegisterEventType<BallTargetEvent>();
    Router::RegisterEventType<CutSceneFlagEvent>();
    Router::RegisterEventType<MatchStartEvent>();
    Router::RegisterEventType<MatchEndEvent>();
    Router::RegisterEventType<TeamControlEvent>();
    Router::RegisterEventType<SpareEventB>();
    Router::RegisterEventType<ChallengeStartEvent>();
    Router::RegisterEventType<ChallengeProgressEvent>();
    Router::RegisterEventType<ChallengePhaseEvent>();
    Router::RegisterEventType<ChallengeRingEvent>();
    Router::RegisterEventType<ChallengeTimerEvent>();
    Router::RegisterEventType<ChallengeCountdownEvent>();
    Router::RegisterEventType<HudPromptEvent>();
    Router::RegisterEventType<HudSoundEvent>();
    Router::RegisterEventType<PlayerMoveEvent>();
    Router::RegisterEventType<PassComboEvent>();
    Router::RegisterEventType<ComboCashInEvent>();
    Router::RegisterEventType<LobbetTakenEvent>();
    Router::RegisterEventType<ShotEvent>();
    Router::RegisterEventType<MoveStartEvent>();
    Router::RegisterEventType<SpecialMoveEvent>();
    Router::RegisterEventType<PlayActiveEvent>();
    Router::RegisterEventType<SeekerBarEvent>();
    Router::RegisterEventType<PowerUpPickupEvent>();
    Router::RegisterEventType<TeamCueEvent>();
    Router::RegisterEventType<RamballStrikeEvent>();
    Router::RegisterEventType<RamballHitEvent>();
    Router::RegisterEventType<ChallengeTargetEvent>();
    Router::RegisterEventType<TeamNoticeEvent>();
    Router::RegisterEventType<PassLaunchEvent>();
    Router::RegisterEventType<PassEvent>();
    Router::RegisterEventType<HitReactionEvent>();
    Router::RegisterEventType<BarChangeEvent>();
    Router::RegisterEventType<BarFillEvent>();
    Router::RegisterEventType<IntroEndEvent>();
    Router::RegisterEventType<PlayerActionEvent>();
    Router::RegisterEventType<ChallengeOverEvent>();
    Router::RegisterEventType<ScoreEvent>();
    Router::RegisterEventType<SpareEventC>();
    Router::RegisterEventType<HoopEvent>();
    // The second template argument picks the channel class; calls without it take the default one.
    // Counted from zero, as the lookups do, this is index 60, the 61st type.
    Router::RegisterEventType<AttackingTeamEvent, LatchedEventChannel4>();
    Router::RegisterEventType<PassCatchEvent>();
    Router::RegisterEventType<PauseEvent>();
    Router::RegisterEventType<CameraModeEvent>();
    Router::RegisterEventType<SpareEventD>();
    Router::RegisterEventType<CameraRequestEvent>();
    Router::RegisterEventType<EntityLoadEvent>();
    Router::RegisterEventType<EntityUnloadEvent>();
    // Index 68 counted from zero, the 69th type. It names its own channel class, so code that
    // fetches this channel by index gets it through the common EventChannel pointer.
    Router::RegisterEventType<AnimTriggerEvent, AnimTriggerEventChannel>();
    Router::RegisterEventType<CutSceneCameraEvent>();
    Router::RegisterEventType<CameraOverrideEvent>();
    Router::RegisterEventType<TeamDescriptionEvent>();
    Router::RegisterEventType<GlintetEvent>();
    Router::RegisterEventType<SeekerCueEvent>();
    Router::RegisterEventType<SeekerTrackEvent>();
    Router::RegisterEventType<SeekerTimingEvent>();
    Router::RegisterEventType<SeekerGrabFxEvent>();
    Router::RegisterEventType<TeamAIControlEvent>();
    Router::RegisterEventType<FeatMetEvent>();
    Router::RegisterEventType<ChallengeFxEvent>();
    Router::RegisterEventType<SpareEventE>();
    Router::RegisterEventType<HudCueEvent>();
    Router::RegisterEventType<ControlledPlayerEvent>();
    Router::RegisterEventType<KickOffCueEvent>();
    Router::RegisterEventType<KickOffPlayerEvent>();
    Router::RegisterEventType<HudButtonEvent>();
    Router::RegisterEventType<ModeStartedEvent>();
    // The last call, index 87, which is kMatchEventTypes - 1 and the highest index the lookups
    // accept.
    Router::RegisterEventType<PlayerSoundEvent>();
}

// Reads through the stored address on each call, so the same index gives null before registration
// and the channel after it. The caller gets a plain pointer and must allow for null.
EventChannel* MatchEventChannel(int index)
{
    // The range test runs first and guards the array read: -1 and 88 both give null without
    // touching kGlobals, while 87 reads the last entry.
    return index >= 0 && index < kMatchEventTypes ? *kGlobals[index].channel : nullptr;
}

// Works like MatchEventChannel but returns the Router's id, which need not equal the index: types
// registered earlier by other code can shift the ids.
int MatchEventId(int index)
{
    // A result of -1 can mean either an index out of range or a type that is not registered yet,
    // so callers cannot tell the two apart from the value alone.
    return index >= 0 && index < kMatchEventTypes ? *kGlobals[index].id : -1;
}
