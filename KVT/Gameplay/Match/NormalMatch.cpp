#include "Gameplay/Match/NormalMatch.h"

#include "Actors/Actor.h"
#include "Actors/ActorController.h"
#include "Common/Random.h"
#include "Gameplay/Match/Collision.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Team/ActionQueue.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "LowLevel/Print.h"

#include <cstdio>

namespace
{

// The actor kind of a player's entity type, -1 for a type that is no player of a team.
std::int32_t PlayerKind(std::int32_t entityType)
{
    switch (entityType)
    {
        case EKEEPER:
            return kActorKeeper;
        case ECHASER:
            return kActorChaser;
        case EBEATER:
            return kActorBeater;
        case ESEEKER:
            return kActorSeeker;
        default:
            return -1;
    }
}

// The playing position (0 keeper, 1..3 chasers, 4..5 beaters, 6 seeker) of a player.
std::int32_t PlayerPosition(std::int32_t entityType, std::int32_t number)
{
    switch (entityType)
    {
        case EKEEPER:
            return 0;
        case ECHASER:
            return 1 + number;
        case EBEATER:
            return 4 + number;
        default:
            return 6;
    }
}

// A placement at (x, y, z) facing +z for team 0 and -z (the half turn) for team 1.
Transform LineUp(std::int32_t team, float x, float y, float z)
{
    Transform t;
    Transform_Reset(t);
    if (team == 1)
    {
        t.matrix.m[0][0] = -1.0f;
        t.matrix.m[2][2] = -1.0f;
    }
    t.matrix.m[3][0] = x;
    t.matrix.m[3][1] = y;
    t.matrix.m[3][2] = z;
    return t;
}

void Place(CActorController* controller, const Transform& placement)
{
    controller->actor->SetTransform(placement);
    controller->SyncTransformFromActor();
}

bool IsRider(std::int32_t kind)
{
    return kind >= kActorChaser && kind <= kActorReferee;
}

// Description and actor name each other.
void Bind(CEntityDesc& desc, CActor* actor)
{
    desc.actor = actor;
    actor->descIndex = desc.slot;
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
    Lobbet = Glintet = Carrier = nullptr;
    Ramballs[0] = Ramballs[1] = nullptr;
    m_bats = 0;
    if (Gameplay)
        BuildFixedCollision(*Gameplay);
    CreateBallEntities();
    CreateTeam(0);
    CreateTeam(1);
}

void CNormalMatch::CreateTeam(std::int32_t team)
{
    if (!Gameplay)
        return;
    const MatchDescription& match = CGameDatabase::Get().match;
    const int count = match.playerCount < 0                     ? 0
                      : match.playerCount > kMatchPlayerEntries ? kMatchPlayerEntries
                                                                : match.playerCount;
    const float side = team == 0 ? -1.0f : 1.0f;
    int riders = 0;
    for (int i = 0; i < count; ++i)
    {
        const MatchPlayerEntry& entry = match.players[i];
        if (entry.teamIndex != team)
            continue;
        const std::int32_t kind = PlayerKind(entry.entityType);
        CPlayerDesc* desc =
            kind < 0 ? nullptr
                     : GetEntityDescTable().FindPlayer(team, entry.entityType, entry.indexWithinType);
        if (!desc)
        {
            PRINT_print(PRINT_ALERT, "CNormalMatch::Init WARNING no player %d of type %d in team %d\n",
                        entry.indexWithinType, entry.entityType, team);
            continue;
        }
        CActorController* controller = Gameplay->AddEntity(kind);
        if (!controller)
        {
            PRINT_print(PRINT_ALERT,
                        "CNormalMatch::Init WARNING no entity for player %d of type %d in team %d\n",
                        entry.indexWithinType, entry.entityType, team);
            continue;
        }
        desc->actor = controller->actor;
        controller->actor->descIndex = desc->slot;
        desc->position = PlayerPosition(entry.entityType, entry.indexWithinType);
        desc->globalNumber = team * 7 + desc->position;
        AnnounceRider(*desc, kind, team, entry.indexWithinType);
        const Transform placement =
            LineUp(team, side * (10.0f + 10.0f * static_cast<float>(riders)), 20.0f, 0.0f);
        ++riders;
        Place(controller, placement);
        if (kind == kActorBeater)
        {
            if (CActorController* bat = Gameplay->AddEntity(kActorBat))
            {
                if (CBatDesc* batDesc = GetEntityDescTable().AddBatDesc(EBAT))
                {
                    batDesc->index = m_bats++;
                    batDesc->team = team;
                    Bind(*batDesc, bat->actor);
                }
                Place(bat, placement);
            }
            else
                PRINT_print(PRINT_ALERT, "CNormalMatch::Init WARNING no bat for a beater of team %d\n", team);
        }
    }
    if (CActorController* marker = Gameplay->AddEntity(kActorTarget))
    {
        if (CTeamEntityDesc* markerDesc = GetEntityDescTable().AddTeamDesc(kActorTarget))
        {
            markerDesc->index = team;
            markerDesc->team = team;
            Bind(*markerDesc, marker->actor);
        }
        Place(marker, LineUp(team, side * 100.0f, 20.0f, 0.0f));
    }
    else
        PRINT_print(PRINT_ALERT, "CNormalMatch::Init WARNING no target marker for team %d\n", team);
}

void CNormalMatch::AnnounceRider(const CPlayerDesc& desc, std::int32_t kind, std::int32_t team,
                                 std::int32_t number)
{
    char skeleton[kPlayerNameBytes + 8];
    char animation[kPlayerNameBytes + 8];
    std::snprintf(skeleton, sizeof skeleton, "%s.skl", desc.skeleton);
    std::snprintf(animation, sizeof animation, "%s.fas", desc.animSet);
    EntityLoadEvent e;
    e.descIndex = static_cast<std::uint32_t>(desc.slot);
    e.folder = team == 0 ? "team1" : "team2";
    e.text1 = "animation";
    e.text2 = "animation";
    e.modelName = desc.model;
    e.word = 0;
    e.skeletonFile = skeleton;
    e.animationFile = animation;
    e.flag = 0;
    e.fileCount = 2;
    e.actorKind = static_cast<std::uint32_t>(kind);
    e.descWord = static_cast<std::uint32_t>(team);
    e.label = CGameDatabase::Get().teams[team].name;
    e.number = static_cast<std::uint32_t>(number);
    BindLoadedAnimSet(e);
    Router::Raise(e);
}

void CNormalMatch::Reset()
{
    SetDefaultRules(&g_MatchRules);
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
    ReleaseDescriptions();
    GetEntityDescTable().RemoveBatsAndTeams();
    Lobbet = Glintet = Carrier = nullptr;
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
    if (!Gameplay || Idle)
        return;
    CGameplay& g = *Gameplay;
    const std::int32_t now = g.StepCounter;

    if (now % 96 == 0)
    {
        int chasers = 0;
        for (int i = 0; i < g.EntityCount; ++i)
            chasers += g.Actors[i]->kind == kActorChaser;
        Carrier = nullptr;
        if (chasers > 0)
        {
            int pick = Random_Next() % chasers;
            for (int i = 0; i < g.EntityCount && !Carrier; ++i)
                if (g.Actors[i]->kind == kActorChaser && pick-- == 0)
                    Carrier = g.Controllers[i];
        }
    }

    for (int i = 0; i < g.EntityCount; ++i)
    {
        CActor* a = g.Actors[i];
        if (!IsRider(a->kind) || !a->record || a->record->head[kQueueMotion])
            continue;
        MoveCommand* move = QueueMoveCommand(g.Controllers[i], now, now + 24 + Random_Next() % 48);
        const float x = -80.0f + 160.0f * Random_Unit();
        const float y = 10.0f + 20.0f * Random_Unit();
        const float z = -40.0f + 80.0f * Random_Unit();
        if (move)
            ActionCommand_SetTargetPosition(move, x, y, z, 1);
    }

    if (Carrier && Lobbet)
        if (MoveCommand* move = QueueMoveCommand(Lobbet, now, now + 1))
        {
            ActionCommand_SetTargetPosition(move, 0.0f, 1.5f, 0.0f, 3);
            move->attachedActor = Carrier->actor;
        }

    if (now % 48 == 0)
        for (CActorController* ball : Ramballs)
            if (ball)
                QueueAnimFlagCommand(ball, 0.0f, 1.0f, now, now + 48);

    if (now % 24 == 0)
        for (int i = 0; i < g.EntityCount; ++i)
            if (g.Actors[i]->kind == kActorBat)
                QueueCallbackCommand(g.Controllers[i], now, (now / 24) % 4);
}
