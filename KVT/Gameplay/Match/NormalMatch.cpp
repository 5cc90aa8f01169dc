#include "Gameplay/Match/NormalMatch.h"

#include "Actors/Actor.h"
#include "Actors/ActorController.h"
#include "Gameplay/Match/Collision.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/GameplayTweaks.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Match/Pitch.h"
#include "Gameplay/Team/ActionQueue.h"

namespace
{

bool IsRider(std::int32_t kind)
{
    return kind >= kActorChaser && kind <= kActorReferee;
}

} // namespace

CNormalMatch& CNormalMatch::Get()
{
    static CNormalMatch mode;
    return mode;
}

void CNormalMatch::SetDefaultRules(MatchRules* rules)
{
    if (!rules)
        return;
    for (std::uint8_t& f : rules->RuleFlags)
        f = 1;
    rules->ChaserCount = 3;
    rules->TeamCount = 2;
    rules->ChallengeOn = 0;
    rules->ChallengeKind = 0;
    rules->ChallengeCounter = 0;
    rules->ChallengeValue = 1;
    rules->ControlFlag = 0;
    rules->ControlBudget = 96;
    rules->ChallengeRingValue = 5;
    rules->ControlFlag2 = 0;
    rules->ChallengeIntroFlag = 0;
}

void CNormalMatch::Init()
{
    SetDefaultRules(&g_MatchRules);
    ResetTouchLatches();
    Lobbet = Glintet = nullptr;
    Ramballs[0] = Ramballs[1] = nullptr;
    if (Gameplay)
        BuildFixedCollision(*Gameplay);
    CreateBallEntities();
    for (std::int32_t t = 0; t < 2; ++t)
    {
        Teams[t].Init(Gameplay, t);
        Teams[t].opponent = &Teams[1 - t];
        Teams[t].mode = this;
    }
}

void CNormalMatch::Reset()
{
    SetDefaultRules(&g_MatchRules);
    Teams[0].Reset();
    Teams[1].Reset();
}

void CNormalMatch::TouchChecks()
{
    TickTouchLatches(TouchLatches);
    if (!Gameplay || !Lobbet)
        return;
    for (int i = 0; i < Gameplay->EntityCount; ++i)
        if (IsRider(Gameplay->Actors[i]->kind))
            Lobbet->TestTouch(Gameplay->Controllers[i]);
}

void CNormalMatch::Shutdown()
{
    Teams[0].Shutdown();
    Teams[1].Shutdown();
    ReleaseDescriptions();
    GetEntityDescTable().RemoveBatsAndTeams();
    Lobbet = Glintet = nullptr;
    Ramballs[0] = Ramballs[1] = nullptr;
}

void CNormalMatch::RegisterBall(CActorController* ball, std::int32_t kind)
{
    switch (kind)
    {
        case kActorLobbet:
            Lobbet = ball;
            break;
        case kActorGlintet:
            Glintet = ball;
            break;
        case kActorRamball:
            if (const std::int32_t i = RamballIndex(ball); i >= 0)
                Ramballs[i] = ball;
            break;
        default:
            break;
    }
}

bool CNormalMatch::Idle = false;

void CNormalMatch::Update()
{
    if (!Gameplay)
        return;
    Teams[0].Update();
    Teams[1].Update();
    if (Idle)
        return;
    CGameplay& g = *Gameplay;
    const std::int32_t now = g.StepCounter;

    if (now % 48 == 0)
        for (CActorController* ball : Ramballs)
            if (ball)
                QueueAnimFlagCommand(ball, 0.0f, 1.0f, now, now + 48);

    if (now % 24 == 0)
        for (int i = 0; i < g.EntityCount; ++i)
            if (g.Actors[i]->kind == kActorBat)
                QueueCallbackCommand(g.Controllers[i], now, (now / 24) % 4);
}

bool CNormalMatch::IsInGoalZone(const Vec4& position, std::int32_t end, float scale)
{
    const float s = end == 0 ? 1.0f : -1.0f;
    const float dx = position.x - s * PitchScale * Tweaks::Pitch.GoalOffset;
    const float r = Tweaks::Pitch.GoalRadius * PitchScale * scale;
    return dx * dx + position.z * position.z < r * r;
}
