/*
 * Makes a batch of event types known to the Router in one call: first whatever
 * RegisterMatchEventTypes covers, then the render-state, animation, play and hoop types by name.
 * It only registers; subscribing and raising happen in the effect managers, and those steps come
 * after it.
 */
#include "GameRender/Common/ParticleSystem/FxEventTypes.h"

#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/RenderStateEvents.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/MatchEventTypes.h"

void FxRegisterHeardEventTypes()
{
    RegisterMatchEventTypes();
    Router::RegisterEventType<BallRenderStateEvent>();
    Router::RegisterEventType<FlyerRenderStateEvent>();
    Router::RegisterEventType<PoseRenderStateEvent>();
    Router::RegisterEventType<HoopRenderStateEvent>();
    Router::RegisterEventType<AnimParticleTriggerEvent>();
    Router::RegisterEventType<SeekerChaseEvent>();
    Router::RegisterEventType<RamballBatHitEvent>();
    Router::RegisterEventType<RamballPlayerHitEvent>();
    Router::RegisterEventType<PlayResumeEvent>();
    Router::RegisterEventType<BallCarrierEvent>();
    Router::RegisterEventType<PassTargetEvent>();
    Router::RegisterEventType<BargeEvent>();
    Router::RegisterEventType<AttackEvent>();
    Router::RegisterEventType<SeekerChargeEvent>();
    Router::RegisterEventType<KickOffEvent>();
    Router::RegisterEventType<HighlightModeEvent>();
    // FxTriggerManager::Subscribe registers this type and HoopGoalAnimEvent as well, because it
    // raises both itself, so a run may register them twice.
    Router::RegisterEventType<GoalHoopEvent>();
    Router::RegisterEventType<HoopGoalAnimEvent>();
    Router::RegisterEventType<HoopEffectTriggerEvent>();
    Router::RegisterEventType<TeamNameEvent>();
}
