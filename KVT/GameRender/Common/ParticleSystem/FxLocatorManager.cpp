/*
 * Binds named locators and scalers of the particle system to the things that move in a match.
 * Subscribe takes the fixed entries and starts listening; spawn and unload events then fill and
 * empty the per-id tables, and the placement and render-state handlers write frames into whatever
 * entry an id or index leads to. A null entry means that nothing is bound, and the handlers pass
 * over it. The locator frames share the manager's own time, so SetTime has to run before the
 * events of a step for their velocities to come out right.
 */
#include "GameRender/Common/ParticleSystem/FxLocatorManager.h"

#include "Common/Quat.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/RenderStateEvents.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/ParticleSystem/FxScope.h"
#include "GameRender/Common/ParticleSystem/ParticleSystem.h"
#include "Platform/DebugPrint.h"

#include <cstdio>
#include <cstring>

namespace
{

constexpr std::uint32_t kNameBytes = 128;
constexpr int kRamballGroup = 1;
constexpr int kHoopGroup = 2;

} // namespace

// The order is shared with kBoneNode and the second index of m_bones. ROOT_LAG must stay last,
// since OnFlyers finds it at kBones - 1 and OnPose stops before it.
const char* const FxLocatorManager::kBoneSuffix[kBones] = {"BASE",      "LEFTFOOT", "RIGHTFOOT", "LEFTHAND",
                                                           "RIGHTHAND", "HEAD",     "ROOT",      "ROOT_LAG"};
const int FxLocatorManager::kBoneNode[kBones - 1] = {32, 31, 28, 17, 13, 9, 5};

bool FxEntityName(char* out, std::uint32_t size, std::uint32_t kind, std::uint32_t team, std::uint32_t index,
                  const char* propName)
{
    // Indexed by the kind itself, so it must keep the order of kinds 0 to 3.
    static const char* const kRoles[] = {"KEEPER", "CHASER", "BEATER", "SEEKER"};
    int n = 0;
    switch (kind)
    {
        // A team has one keeper, so its number is fixed at 0 and index is ignored.
        case 0:
            n = std::snprintf(out, size, "ACTOR_TEAM%u_KEEPER_0", team);
            break;
        case 1:
        case 2:
        case 3:
            n = std::snprintf(out, size, "ACTOR_TEAM%u_%s_%u", team, kRoles[kind], index);
            break;
        case 4:
            n = std::snprintf(out, size, "REFEREE");
            break;
        case 5:
            n = std::snprintf(out, size, "LOBBET");
            break;
        case 6:
            n = std::snprintf(out, size, "RAMBALL_%u", index);
            break;
        case 7:
            n = std::snprintf(out, size, "GLINTET");
            break;
        case 8:
            n = std::snprintf(out, size, "BAT_%u", index);
            break;
        case 9:
            n = std::snprintf(out, size, "TARGET_%u", index);
            break;
        case 10:
            n = std::snprintf(out, size, "CSFLYER_%u", index);
            break;
        case 11:
            n = std::snprintf(out, size, "PROP_%s", propName ? propName : "");
            break;
        default:
            n = std::snprintf(out, size, "UNKOWN");
            break;
    }
    // snprintf returns the length the full text needs, without the terminator. A result equal to
    // size has therefore already lost its last character and counts as a failure.
    if (n >= 0 && static_cast<std::uint32_t>(n) < size)
        return true;
    if (size > 0)
        out[0] = '\0';
    return false;
}

Matrix44 FxFrame(const Quat& rotation, const Vec4& position)
{
    // Row 3 of the matrix holds the position; the w of the given vector is ignored and set to 1.
    Matrix44 m;
    Quat_ToMatrix44(m, rotation);
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    m.m[3][3] = 1.0f;
    return m;
}

// Finds or creates a locator and makes it visible again, since an entry that already existed may
// have been left hidden. The caller keeps the pointer, and ReleaseId later gives the per-id ones
// back.
FxLocatorEntry* FxLocatorManager::Take(const char* name) const
{
    FxLocatorEntry* l = m_system->Locators().FindOrAdd(name);
    if (l)
        l->payload.hidden = 0;
    else
        DebugPrint("FxLocatorManager: no memory for the locator %s\n", name);
    return l;
}

void FxLocatorManager::Subscribe()
{
    char name[kNameBytes];
    // The pointer is not kept because no handler here moves this locator.
    Take("WORLD");
    m_lobbet = Take("LOBBET_BASE");
    m_glintet = Take("GLINTET_BASE");
    // The names come from the scope group, so they agree with those that effect templates instance
    // over: "RAMBALL_0_BASE" and "RAMBALL_1_BASE".
    for (int i = 0; i < 2; ++i)
        m_ramballs[i] = FxJoinName(name, sizeof name, FxScopeGroup_Member(kRamballGroup, i), "BASE")
                            ? Take(name)
                            : nullptr;
    for (int i = 0; i < kHoops - 1; ++i)
        m_hoops[i] =
            FxJoinName(name, sizeof name, FxScopeGroup_Member(kHoopGroup, i), "BASE") ? Take(name) : nullptr;
    // The last slot is no hoop of the pitch. It shares the table so that a HoopEvent with index 6
    // can place it, while the nearest-hoop search leaves it out.
    m_hoops[kHoops - 1] = Take("FE_GLINTET");
    // The handlers read null as an id with nothing bound, so both tables are cleared before the
    // first event can be heard.
    std::memset(m_bones, 0, sizeof m_bones);
    std::memset(m_props, 0, sizeof m_props);
    Router::Subscribe<EntityLoadEvent>(this, &FxLocatorManager::OnSpawn);
    Router::Subscribe<EntityUnloadEvent>(this, &FxLocatorManager::OnRemove);
    Router::Subscribe<HoopEvent>(this, &FxLocatorManager::OnHoopPlacement);
    Router::Subscribe<HoopRenderStateEvent>(this, &FxLocatorManager::OnHoopState);
    Router::Subscribe<BallRenderStateEvent>(this, &FxLocatorManager::OnBall);
    Router::Subscribe<FlyerRenderStateEvent>(this, &FxLocatorManager::OnFlyers);
    Router::Subscribe<PoseRenderStateEvent>(this, &FxLocatorManager::OnPose);
}

void FxLocatorManager::Unsubscribe()
{
    Router::UnsubscribeObjectFromAll(this);
}

// Accepts null, which lets the handlers pass on a table entry without checking it. Updates between
// two SetTime calls carry the same stamp.
void FxLocatorManager::SetFrame(FxLocatorEntry* locator, const Matrix44& frame) const
{
    if (locator)
        FxLocator_SetFrame(locator->payload, frame, m_time);
}

FxLocatorEntry* FxLocatorManager::Bone(int id, int k) const
{
    return id >= 0 && id < kIds && k >= 0 && k < kBones ? m_bones[id][k] : nullptr;
}

FxLocatorEntry* FxLocatorManager::Prop(int id) const
{
    return id >= 0 && id < kIds ? m_props[id] : nullptr;
}

FxLocatorEntry* FxLocatorManager::Hoop(int index) const
{
    return index >= 0 && index < kHoops ? m_hoops[index] : nullptr;
}

int FxLocatorManager::NearestHoopToLobbet() const
{
    // Without the ball's locator there is nothing to measure from, and hoop 0 is the answer.
    if (!m_lobbet)
        return 0;
    const float* p = m_lobbet->payload.frame.m[3];
    int best = 0;
    float bestDistance = 0.0f;
    for (int i = 0; i < kHoops - 1; ++i)
    {
        if (!m_hoops[i])
            continue;
        const float* h = m_hoops[i]->payload.frame.m[3];
        const float dx = h[0] - p[0], dy = h[1] - p[1], dz = h[2] - p[2];
        // Squared distances order the hoops just as true ones would, so no root is taken. The
        // strict comparison below keeps the lower index on a tie.
        const float d = dx * dx + dy * dy + dz * dz;
        if (i == 0 || d < bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Gives back the bone and prop locators of one id and nulls the entries, so that a second call
// does nothing. The id is not checked here; both callers test it against kIds first.
void FxLocatorManager::ReleaseId(int id)
{
    for (FxLocatorEntry*& l : m_bones[id])
    {
        if (l)
            m_system->ReleaseLocator(l);
        l = nullptr;
    }
    if (m_props[id])
        m_system->ReleaseLocator(m_props[id]);
    m_props[id] = nullptr;
}

void FxLocatorManager::OnSpawn(EntityLoadEvent* e)
{
    if (!e || e->descIndex >= static_cast<std::uint32_t>(kIds))
        return;
    const int id = static_cast<int>(e->descIndex);
    const std::uint32_t kind = e->actorKind;
    // A spawn over a live id gives back what that id held, so no reference is lost.
    ReleaseId(id);
    // Kinds 0 to 4 get bones and kind 11 a prop locator. Balls are served by the fixed locators,
    // and the other kinds get none here. The test comes after ReleaseId, so even such a spawn
    // clears what the id held before.
    if (kind > 4 && kind != 11)
        return;
    char entity[kNameBytes];
    char name[kNameBytes];
    // The record carries no prop name yet: a prop's locator is "PROP_".
    if (!FxEntityName(entity, sizeof entity, kind, e->descWord, e->number, nullptr))
        return;
    if (kind == 11)
    {
        // Each prop asks for the same name, but its id keeps its own pointer and releases it on
        // its own.
        m_props[id] = Take(entity);
        return;
    }
    // Chaser 2 of team 1 gets "ACTOR_TEAM1_CHASER_2_BASE", "ACTOR_TEAM1_CHASER_2_LEFTFOOT" and so
    // on. A name that does not fit leaves that one bone unbound.
    for (int k = 0; k < kBones; ++k)
        m_bones[id][k] = FxJoinName(name, sizeof name, entity, kBoneSuffix[k]) ? Take(name) : nullptr;
}

void FxLocatorManager::OnRemove(EntityUnloadEvent* e)
{
    if (e && e->descIndex < static_cast<std::uint32_t>(kIds))
        ReleaseId(static_cast<int>(e->descIndex));
}

void FxLocatorManager::OnHoopPlacement(HoopEvent* e)
{
    // The table entry is tested here too, because the hidden flag is written below without going
    // through SetFrame.
    if (!e || e->index >= static_cast<std::uint32_t>(kHoops) || !m_hoops[e->index])
        return;
    Matrix44 m;
    std::memcpy(&m.m[0][0], &e->transform[0][0], sizeof m.m);
    SetFrame(m_hoops[e->index], m);
    // An inactive hoop still gets its frame; only the effects bound to it are hidden.
    m_hoops[e->index]->payload.hidden = e->active ? 0u : 1u;
}

void FxLocatorManager::OnHoopState(HoopRenderStateEvent* e)
{
    if (!e || e->hoopIndex >= static_cast<std::uint32_t>(kHoops) || !m_hoops[e->hoopIndex])
        return;
    SetFrame(m_hoops[e->hoopIndex], FxFrame(e->orientation, e->position));
    // A render state shows the hoop again, even after a placement that had hidden it.
    m_hoops[e->hoopIndex]->payload.hidden = 0;
}

void FxLocatorManager::OnBall(BallRenderStateEvent* e)
{
    if (!e)
        return;
    // Kind 0 is the LOBBET, 2 the GLINTET and 1 a RAMBALL chosen by its key. Any other combination
    // gives null, which SetFrame ignores.
    FxLocatorEntry* l = e->ballKind == 0                     ? m_lobbet
                        : e->ballKind == 2                   ? m_glintet
                        : e->ballKind == 1 && e->ballKey < 2 ? m_ramballs[e->ballKey]
                                                             : nullptr;
    // The drawn position, so that the effects stay with the ball on screen.
    SetFrame(l, FxFrame(e->orientation, e->displayPosition));
}

void FxLocatorManager::OnFlyers(FlyerRenderStateEvent* e)
{
    if (!e)
        return;
    for (const FlyerRenderRecord& r : e->records)
    {
        if (r.displayId >= static_cast<std::uint32_t>(kIds) || !r.valid)
            continue;
        // The lag bone is bound only for ids that spawned with bones, so records of other ids stop
        // here.
        FxLocatorEntry* lag = m_bones[r.displayId][kBones - 1];
        if (!lag)
            continue;
        // The point lies below the drawn position by an eighth of the record's height: with both
        // heights at 16 it ends up at 14.
        const Vec4 p{r.displayPosition.x, r.displayPosition.y - 0.125f * r.position.y, r.displayPosition.z,
                     0.0f};
        SetFrame(lag, FxFrame(r.orientation, p));
    }
}

void FxLocatorManager::OnPose(PoseRenderStateEvent* e)
{
    if (!e || e->actorId >= static_cast<std::uint32_t>(kIds))
        return;
    const int id = static_cast<int>(e->actorId);
    // Stops before ROOT_LAG, which OnFlyers drives and which has no pose node.
    for (int k = 0; k < kBones - 1; ++k)
        if (FxLocatorEntry* l = m_bones[id][k])
        {
            const PoseRenderNode& n = e->nodes[kBoneNode[k]];
            SetFrame(l, FxFrame(n.rotation, n.position));
        }
    // A prop follows the record's root node.
    if (m_props[id] && e->radius < static_cast<std::uint32_t>(PoseRenderStateEvent::kMaxNodes))
    {
        // The field called radius is used as a node index here, hence the range check against
        // kMaxNodes above.
        const PoseRenderNode& n = e->nodes[e->radius];
        SetFrame(m_props[id], FxFrame(n.rotation, n.position));
    }
}

// Creates the scalers under the names that effects may ask for and keeps pointers to the balls'
// pairs alone, as OnBall writes no others.
void FxScalerManager::Subscribe()
{
    auto& scalers = m_system->Scalers();
    const auto take = [&](const char* name)
    {
        FxScalerEntry* s = scalers.FindOrAdd(name);
        if (!s)
            DebugPrint("FxScalerManager: no memory for the scaler %s\n", name);
        return s;
    };
    take("ONE");
    m_lobbet[0] = take("LOBBET_VEL");
    m_lobbet[1] = take("LOBBET_ACC");
    m_glintet[0] = take("GLINTET_VEL");
    m_glintet[1] = take("GLINTET_ACC");
    char name[kNameBytes];
    // Group 3 is the 14 players and group 1 the two RAMBALLs. With two quantities each that makes
    // 32 scalers, such as "ACTOR_TEAM0_BEATER_0.VEL".
    for (int g : {3, kRamballGroup})
        for (int i = 0; i < FxScopeGroup_Count(g); ++i)
        {
            FxScalerEntry* pair[2] = {};
            for (int q = 0; q < 2; ++q)
                if (FxScalerName(name, sizeof name, FxScopeGroup_Member(g, i), q == 0 ? "VEL" : "ACC"))
                    pair[q] = take(name);
            if (g == kRamballGroup && i < 2)
            {
                m_ramballs[i][0] = pair[0];
                m_ramballs[i][1] = pair[1];
            }
        }
    Router::Subscribe<BallRenderStateEvent>(this, &FxScalerManager::OnBall);
}

void FxScalerManager::Unsubscribe()
{
    Router::UnsubscribeObjectFromAll(this);
}

void FxScalerManager::OnBall(BallRenderStateEvent* e)
{
    if (!e)
        return;
    FxScalerEntry** pair = e->ballKind == 0                     ? m_lobbet
                           : e->ballKind == 2                   ? m_glintet
                           : e->ballKind == 1 && e->ballKey < 2 ? m_ramballs[e->ballKey]
                                                                : nullptr;
    // Unlike the locator lookup, this one picks a whole pair, so an unknown ball has to leave
    // before the loop indexes it.
    if (!pair)
        return;
    // Writes 1, the value a scaler starts with, to both VEL and ACC.
    for (int q = 0; q < 2; ++q)
        if (pair[q])
            pair[q]->payload.value = 1.0f;
}
