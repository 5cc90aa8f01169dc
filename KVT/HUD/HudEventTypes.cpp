/*
 * Gives the router the list of event types that HUD code may subscribe to, in one call with no
 * state of its own.
 */
#include "HUD/HudEventTypes.h"

#include "Common/CameraView.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"

// Each line registers one type through a template argument, so the list is fixed at compile time
// and has to be extended by hand. An element that listens to a further event type needs a line
// here as well, or a HUD run on its own would subscribe to a type that this call never registered.
// The seeker bar, for example, relies on BarFillEvent, SeekerBarEvent, GlintetEvent and
// SeekerCueEvent.
void HudRegisterHeardEventTypes()
{
    Router::RegisterEventType<ViewConfigEvent>();
    Router::RegisterEventType<AutoPauseEvent>();
    Router::RegisterEventType<HudPromptEvent>();
    Router::RegisterEventType<MatchStartEvent>();
    Router::RegisterEventType<MatchEndEvent>();
    Router::RegisterEventType<CameraModeEvent>();
    Router::RegisterEventType<PauseEvent>();
    Router::RegisterEventType<BarChangeEvent>();
    Router::RegisterEventType<BarFillEvent>();
    Router::RegisterEventType<HudCueEvent>();
    Router::RegisterEventType<HudSoundEvent>();
    Router::RegisterEventType<ChallengeStartEvent>();
    Router::RegisterEventType<ChallengeProgressEvent>();
    Router::RegisterEventType<ChallengeTimerEvent>();
    Router::RegisterEventType<ChallengeCountdownEvent>();
    Router::RegisterEventType<TeamControlEvent>();
    Router::RegisterEventType<TeamAIControlEvent>();
    Router::RegisterEventType<MatchOverEvent>();
    Router::RegisterEventType<CutSceneFlagEvent>();
    Router::RegisterEventType<CutSceneEvent>();
    Router::RegisterEventType<GoalEvent>();
    Router::RegisterEventType<PassComboEvent>();
    Router::RegisterEventType<FeatMetEvent>();
    Router::RegisterEventType<PossessionEvent>();
    Router::RegisterEventType<ScoreEvent>();
    Router::RegisterEventType<SeekerBarEvent>();
    Router::RegisterEventType<GlintetEvent>();
    Router::RegisterEventType<SeekerCueEvent>();
    Router::RegisterEventType<HudButtonEvent>();
}
