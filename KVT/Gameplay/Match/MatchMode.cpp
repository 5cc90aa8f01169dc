#include "Gameplay/Match/MatchMode.h"

#include "Actors/Actor.h"
#include "Actors/ActorController.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Team/ActionCommand.h"
#include "LowLevel/Print.h"

#include <cstdio>

namespace
{

// The model names of the three ball kinds.
const char* BallModel(std::int32_t kind, bool challenge)
{
    switch (kind)
    {
        case 5:
            return "lobbet";
        case 6:
            return "ramball";
        default:
            return challenge ? "glintbird" : "glintet";
    }
}

CBallDesc* FindBall(std::int32_t kind, std::int32_t subtype)
{
    const CBallDesc* balls = GetEntityDescTable().Balls();
    for (int i = 0; i < kBallDescs; ++i)
        if (balls[i].active && balls[i].entityType == kind && balls[i].subtype == subtype)
            return const_cast<CBallDesc*>(&balls[i]);
    return nullptr;
}

// The small ball's two file names, kept for the dispatch of its load request and after.
char g_skeletonFile[32];
char g_animationFile[32];

} // namespace

CMatchMode* g_pMatchMode = nullptr;

void TickTouchLatches(TouchLatch (&latches)[kEntitySlots])
{
    for (TouchLatch& l : latches)
    {
        if (l.countdown > 0)
        {
            --l.countdown;
            l.changed = 0;
        }
        else if (l.countdown == 0)
        {
            if (l.current == 0 && l.previous == 1)
                l.released = 1;
            l.previous = l.current;
            l.current = 0;
            l.changed = 0;
        }
    }
}

CMatchMode::CMatchMode() : Hoops{}, TouchLatches{} {}

void CMatchMode::Start(CGameplay* gameplay)
{
    Gameplay = gameplay;
    Init();
}

void CMatchMode::HandleMatchEvent(CActionCommand* command)
{
    if (command)
        command->Dispatch();
}

void CMatchMode::SpendBar(std::int32_t team, float amount)
{
    SetCost(team, amount);
    ApplyCost(team);
}

float CMatchMode::GetLobbetHeight()
{
    const CActorController* ball = GetLobbet();
    return ball && ball->actor ? ball->actor->current.matrix.m[3][1] : 10.0f;
}

CIdleMode& CIdleMode::Get()
{
    static CIdleMode mode;
    return mode;
}

void CMatchMode::ResetTouchLatches()
{
    for (TouchLatch& l : TouchLatches)
        l = TouchLatch{0, 0, 0, 1, 0};
}

void CMatchMode::CreateBallEntities()
{
    if (!Gameplay)
        return;
    const MatchDescription& match = CGameDatabase::Get().match;
    const bool challenge = g_MatchRules.ChallengeOn != 0;
    const int count =
        match.ballCount < 0 ? 0 : (match.ballCount > kMatchBallEntries ? kMatchBallEntries : match.ballCount);
    std::int32_t counter = 0;
    std::uint32_t perKind[3] = {};
    for (int i = 0; i < count; ++i)
    {
        const MatchBallEntry& entry = match.balls[i];
        if (entry.entityType < ELOBBET || entry.entityType > EGLINTET)
        {
            PRINT_print(PRINT_ALERT,
                        "CMatchMode::CreateBallEntities WARNING ball entry %d has entity type %d\n", i,
                        entry.entityType);
            continue;
        }
        CBallDesc* desc = FindBall(entry.entityType, entry.subtype);
        if (!desc)
        {
            PRINT_print(PRINT_ALERT, "CMatchMode::CreateBallEntities WARNING no description of ball %d:%d\n",
                        entry.entityType, entry.subtype);
            continue;
        }
        CActorController* controller = Gameplay->AddEntity(entry.entityType);
        if (!controller)
        {
            PRINT_print(PRINT_ALERT, "CMatchMode::CreateBallEntities WARNING no entity for ball %d:%d\n",
                        entry.entityType, entry.subtype);
            continue;
        }
        CActor* actor = controller->actor;
        desc->EntityCounter = counter++;
        desc->actor = actor;
        actor->descIndex = desc->slot;
        Transform origin;
        Transform_Reset(origin);
        actor->SetTransform(origin);
        controller->SyncTransformFromActor();
        const std::uint32_t number = perKind[entry.entityType - ELOBBET]++;
        RegisterBall(controller, entry.entityType);

        EntityLoadEvent e;
        e.descIndex = static_cast<std::uint32_t>(desc->slot);
        e.folder = "balls";
        e.modelName = BallModel(entry.entityType, challenge);
        e.word = 0;
        e.flag = 0;
        e.fileCount = 1;
        if (entry.entityType == EGLINTET)
        {
            const char* base = challenge ? "GlintbirdAnims" : "GlintetAnims";
            std::snprintf(g_skeletonFile, sizeof g_skeletonFile, "%s%s", base, ".SKL");
            std::snprintf(g_animationFile, sizeof g_animationFile, "%s%s", base, ".FAS");
            e.skeletonFile = g_skeletonFile;
            e.animationFile = g_animationFile;
            e.fileCount = 2;
        }
        e.actorKind = static_cast<std::uint32_t>(desc->entityType);
        e.descWord = 2;
        e.label = "Balls!";
        e.number = number;
        BindLoadedAnimSet(e);
        Router::Raise(e);
    }
}

void CMatchMode::ReleaseDescriptions()
{
    CEntityDescTable& table = GetEntityDescTable();
    for (std::int32_t s = 0; s < kDescSlots; ++s)
        if (CEntityDesc* d = table.Slot(s))
            d->actor = nullptr;
}

std::int32_t CMatchMode::RamballIndex(const CActorController* ball)
{
    const CEntityDesc* desc = ball ? CActor::GetDescription(ball->actor) : nullptr;
    if (desc && desc->IsBall())
    {
        const std::int32_t subtype = static_cast<const CBallDesc*>(desc)->subtype;
        if (subtype == 0 || subtype == 1)
            return subtype;
        PRINT_print(PRINT_ALERT, "CMatchMode::RegisterBall WARNING attacking ball of subtype %d\n", subtype);
        return -1;
    }
    PRINT_print(PRINT_ALERT, "CMatchMode::RegisterBall WARNING attacking ball without a description\n");
    return -1;
}
