/*
 * Answers queries about the running match by looking up the mode, teams and entity descriptions
 * afresh on each call, so callers need not track whether a match exists. Position queries go from
 * team to controller to actor, return false when a link is missing, and then leave the output
 * unchanged. Beater queries start from a description index instead and share one check. AddToBar
 * is the one call here that passes a change on to the match.
 */
#include "Gameplay/Match/MatchAnimView.h"

#include "Actors/ActorController.h"
#include "Actors/FlyerActor.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Team/TeamLinks.h"

namespace
{

CTeam* Team(std::int32_t team)
{
    // Other team numbers give null before GetTeam sees them, so callers can pass an unchecked
    // number and test only the result.
    return g_pMatchMode && (team == 0 || team == 1) ? g_pMatchMode->GetTeam(team) : nullptr;
}

bool PositionOf(const CActorController* c, Vec4& out)
{
    if (!c || !c->actor)
        return false;
    const Matrix44& m = c->actor->current.matrix;
    out = Vec4{m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]};
    return true;
}

// The beater's actor of a description index, or null.
CFlyerActor* Beater(std::uint32_t actorId)
{
    // Compared while still unsigned, so an id like 0xFFFFFFFF is turned away here and never
    // becomes slot -1.
    if (actorId >= static_cast<std::uint32_t>(kDescSlots))
        return nullptr;
    CEntityDesc* d = GetEntityDescTable().Slot(static_cast<std::int32_t>(actorId));
    // The kind test has to come before the downcast, because a description can hold an actor of
    // another kind.
    return d && d->active && d->actor && d->actor->kind == kActorBeater ? static_cast<CFlyerActor*>(d->actor)
                                                                        : nullptr;
}

} // namespace

MatchAnimView& MatchAnimView::Get()
{
    static MatchAnimView view;
    return view;
}

bool MatchAnimView::HasMode() const
{
    return g_pMatchMode != nullptr;
}

bool MatchAnimView::SeekerPhase() const
{
    return g_pMatchMode && g_pMatchMode->SeekerPhase();
}

bool MatchAnimView::HasTeam(std::int32_t team) const
{
    return Team(team) != nullptr;
}

bool MatchAnimView::SeekerWatch(std::int32_t team) const
{
    CTeam* t = Team(team);
    return t && TeamLinks::SeekerWatch(t);
}

bool MatchAnimView::Keeper(std::int32_t team, Vec4& position) const
{
    CTeam* t = Team(team);
    return t && PositionOf(TeamLinks::Keeper(t), position);
}

bool MatchAnimView::Chaser(std::int32_t team, std::int32_t i, Vec4& position) const
{
    CTeam* t = Team(team);
    return t && PositionOf(TeamLinks::Chaser(t, i), position);
}

bool MatchAnimView::HasLinkedTeam(std::int32_t team) const
{
    CTeam* t = Team(team);
    return t && TeamLinks::LinkedTeam(t);
}

bool MatchAnimView::LinkedSeeker(std::int32_t team, Vec4& position) const
{
    CTeam* t = Team(team);
    CTeam* linked = t ? TeamLinks::LinkedTeam(t) : nullptr;
    return linked && PositionOf(TeamLinks::Seeker(linked), position);
}

bool MatchAnimView::ScoringBall(Vec4& position) const
{
    return g_pMatchMode && PositionOf(g_pMatchMode->GetLobbet(), position);
}

bool MatchAnimView::SmallBall(Vec4& position) const
{
    return g_pMatchMode && PositionOf(g_pMatchMode->GetGlintet(), position);
}

std::int32_t MatchAnimView::ChaserCount() const
{
    // The configured count holds only under challenge rules; otherwise the answer is 3, whatever
    // the rules' field contains.
    return g_MatchRules.ChallengeOn ? g_MatchRules.ChaserCount : 3;
}

bool MatchAnimView::IsBeater(std::uint32_t actorId) const
{
    return Beater(actorId) != nullptr;
}

bool MatchAnimView::ContactMatrixNoPose(std::uint32_t actorId, Matrix44& out) const
{
    const CFlyerActor* beater = Beater(actorId);
    return beater && beater->GetContactMatrixNoPose(out);
}

bool MatchAnimView::BatActorId(std::uint32_t actorId, std::uint32_t& batActorId) const
{
    const CFlyerActor* beater = Beater(actorId);
    if (!beater)
        return false;
    const std::int32_t team = beater->TeamIndex();
    CTeam* t = Team(team);
    const CActorController* bat = t ? TeamLinks::Bat(t, actorId) : nullptr;
    // A negative index means there is no usable id, and converting it to unsigned would turn -1
    // into a huge number. The output is written only after every check has passed.
    if (!bat || !bat->actor || bat->actor->descIndex < 0)
        return false;
    batActorId = static_cast<std::uint32_t>(bat->actor->descIndex);
    return true;
}

std::int32_t MatchAnimView::HairSet(std::uint32_t actorId) const
{
    if (actorId >= static_cast<std::uint32_t>(kDescSlots))
        return 0;
    const CEntityDesc* d = GetEntityDescTable().Slot(static_cast<std::int32_t>(actorId));
    // The player test guards the downcast; 0 is returned for a bad id, an empty slot or a
    // non-player, and may also be a player's real value.
    return d && d->IsPlayer() ? static_cast<const CPlayerDesc*>(d)->hair : 0;
}

void MatchAnimView::AddToBar(std::int32_t team, float amount, std::uint8_t alsoMeters)
{
    // Without a running match the amount is dropped, not kept for later.
    if (g_pMatchMode)
        g_pMatchMode->AddToBar(team, amount, alsoMeters);
}
