/*
 * Assigns lanes to a team's chasers and decides when each active lane begins a new formotion, and
 * which. Update adopts the requested state, picks a focus and a formotion per lane and hands them
 * to the motion code; UpdateAnchors then feeds that motion with a leashed focus point and advances
 * it one step. Update has to run first, because it sets the focus and places the anchor that
 * UpdateAnchors reads. A defending lane looks through the Opponent link at the lane it faces and
 * tries to answer that lane's formotion, while other states choose from the team's own focus. Lane
 * codes double as required formotion flags, so a claimed side also limits what the lane may play.
 */
#include "Gameplay/Match/Formations.h"

#include "Actors/Actor.h"
#include "Actors/ActorKinds.h"
#include "Actors/ControllerKinds.h"
#include "Common/Random.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Team/Team.h"
#include "Host/AsciiText.h"

#include <cstring>

namespace
{

CFormationState g_formations[2];
FormationRecord g_singles[2]; // constructed by their member defaults

constexpr std::uint32_t kSideBits = 3;
constexpr std::uint32_t kPreferred = 0x08;
constexpr std::uint32_t kExcluded = 0x10;
// Joins the two bits Update can put in prefer: 0x20 and 0x40. A record carrying either is kept out
// of the last pass of ChooseFormotion.
constexpr std::uint32_t kSituationBits = 0x60;

struct Extents
{
    Vec4 extent;
    Vec4 forward;
};

// The formation box of a state; false for the states that have none (9, 12 and above).
bool StateExtents(std::int32_t state, Extents* out)
{
    switch (state)
    {
        case FT_Free:
        case FT_FTD:
        case FT_ATD:
        case FT_DP:
            *out = {{10.0f, 8.0f, 10.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}};
            break;
        case FT_FTA:
        case FT_ATA:
        case FT_DTA:
        case FT_AP:
        case FT_GKA:
            *out = {{6.0f, 4.0f, 6.0f, 0.0f}, {18.0f, 12.0f, 12.0f, 0.0f}};
            break;
        case FT_DTD:
            *out = {{8.0f, 8.0f, 8.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}};
            break;
        case FT_GKD:
            *out = {{25.0f, 10.0f, 25.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}};
            break;
        default:
            return false;
    }
    // Replaces the box only for states that have one, since the default case has already returned.
    if (g_MatchRules.ChallengeOn && g_MatchRules.ChallengeKind == 1)
        *out = {{25.0f, 10.0f, 25.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}};
    return true;
}

bool IsDefensive(std::int32_t state)
{
    return state == FT_ATD || state == FT_DTD || state == FT_DP || state == FT_GKD;
}

Vec4 PositionOf(const CActor* actor)
{
    const Matrix44& m = actor->current.matrix;
    return Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}

std::int32_t SlotCount(const NamedSlotTable& table)
{
    // The clamp keeps loops over a table inside Item and inside the candidates array of
    // ChooseFormotion.
    return table.Count < 0 ? 0 : (table.Count > kSlotNames ? kSlotNames : table.Count);
}

// Whether the team's holder of the scoring ball is its keeper.
bool KeeperHoldsBall(const CTeam* team)
{
    if (!team || !g_pMatchMode)
        return false;
    CActorController* lobbet = g_pMatchMode->GetLobbet();
    // The type check has to come before the cast to CLobbetController below.
    if (!lobbet || lobbet->GetType() != kActorLobbet || !team->HoldsBall(lobbet))
        return false;
    const CActorController* holder = static_cast<CLobbetController*>(lobbet)->holder;
    return holder && holder->GetType() == kActorKeeper;
}

} // namespace

CFormationState::CFormationState()
{
    for (FormationRecord& lane : Lanes)
        FormationRecord_Construct(lane);
    // TimeScale has no member default and Reset leaves it alone, so it is filled here once.
    for (float& s : TimeScale)
        s = 1.0f;
    Reset();
}

void CFormationState::Reset()
{
    DefaultDB = nullptr;
    TeamDB = nullptr;
    for (FormationRecord& lane : Lanes)
        FormationRecord_Reset(lane);
}

void CFormationState::SetFormationFrame(const Matrix44& frame)
{
    for (FormationRecord& lane : Lanes)
        lane.FormationFrame = frame;
}

void CFormationState::ClaimLane(std::int32_t lane, CActor* player)
{
    if (lane < 0 || lane >= kLanes || Lanes[lane].Active)
        return;
    FormationRecord& record = Lanes[lane];
    record.LaneCode = 0;
    std::uint32_t used = 0;
    for (const FormationRecord& r : Lanes)
        if (r.Active)
            used |= r.LaneCode & kSideBits;
    // The first claim gets 1. With only side 1 taken, ~1 & 3 gives 2; with both taken, used is 3
    // and the lane becomes the middle, 4.
    record.LaneCode = used == 0 ? 1u : (used == kSideBits ? 4u : (~used & kSideBits));
    record.Active = 1;
    record.Player = player;
}

void CFormationState::ReleaseLane(std::int32_t lane)
{
    if (lane < 0 || lane >= kLanes)
        return;
    if (Lanes[lane].Active)
        FormationRecord_Reset(Lanes[lane]);
    // Recounted after the reset, so the released lane's side no longer counts as taken.
    std::uint32_t used = 0;
    for (const FormationRecord& r : Lanes)
        if (r.Active)
            used |= r.LaneCode & kSideBits;
    if (used == kSideBits)
        return;
    for (FormationRecord& r : Lanes)
        if (r.Active && (r.LaneCode & kSideBits) == 0)
        {
            // With codes 1, 2 and 4, releasing side 1 leaves used at 2, so the middle lane drops
            // bit 4 and takes ~2 & 3 = 1. Its running formotion is not restarted here; Update
            // reads the new code at its next choice.
            const std::uint32_t side = used == 0 ? 1u : (~used & kSideBits);
            r.LaneCode = (r.LaneCode & ~4u) | side;
            used |= side;
        }
}

FormationRecord* CFormationState::FindFacingLane(const FormationRecord* mine)
{
    const std::uint32_t side = mine ? mine->LaneCode & kSideBits : 0;
    // Sides face crosswise: a lane with code 1 matches an opponent holding bit 2. A null or middle
    // lane has side 0 and accepts the first active lane.
    for (FormationRecord& r : Lanes)
        if (r.Active && (side == 0 || (r.LaneCode & kSideBits & ~side) != 0))
            return &r;
    for (FormationRecord& r : Lanes)
        if (r.Active && (r.LaneCode & kSideBits) == 0)
            return &r;
    return nullptr;
}

const FormotionRecord* CFormationState::ChooseFormotion(std::int32_t type, std::uint32_t required,
                                                        std::uint32_t excluded, std::uint32_t prefer,
                                                        std::int32_t group) const
{
    if (type < 0 || type >= kFormationTypes || !DefaultDB)
        return nullptr;
    const NamedSlotTable* tables[2] = {};
    int tableCount = 0;
    const bool defaultOnly =
        !TeamDB ||
        (g_MatchRules.ChallengeOn && (g_MatchRules.ChallengeKind == 1 || g_MatchRules.ChallengeKind == 6));
    if (!defaultOnly)
        tables[tableCount++] = &TeamDB->Tables[type];
    tables[tableCount++] = &DefaultDB->Tables[type];

    // One table's worth of room is enough, because both outer loops stop once a table has yielded
    // a candidate, so candidates never mix tables or passes.
    const FormotionRecord* candidates[kSlotNames];
    int n = 0;
    for (int pass = 1; pass <= 3 && n == 0; ++pass)
        for (int t = 0; t < tableCount && n == 0; ++t)
        {
            const NamedSlotTable& table = *tables[t];
            for (std::int32_t i = 0; i < SlotCount(table); ++i)
            {
                const auto* r = static_cast<const FormotionRecord*>(table.Item[i]);
                if (!r || (r->Flags & required) != required || (r->Flags & excluded) != 0)
                    continue;
                // A group of -1 empties the first pass and a prefer of 0 empties the second. A
                // record with flags 0x21 can fit the second pass when prefer holds 0x20, but never
                // the third.
                const bool fits = pass == 1   ? group != -1 && r->Group == group
                                  : pass == 2 ? (r->Flags & prefer) != 0
                                              : (r->Flags & kSituationBits) == 0;
                if (fits)
                    candidates[n++] = r;
            }
        }
    if (n == 0)
    {
        // This last resort ignores the required and excluded flags, so the item may belong to
        // another side.
        const NamedSlotTable& fallback = DefaultDB->Tables[type];
        return SlotCount(fallback) > 0 ? static_cast<const FormotionRecord*>(fallback.Item[0]) : nullptr;
    }
    const FormotionRecord* preferred = nullptr;
    for (int i = 0; i < n; ++i)
        if (candidates[i]->Flags & kPreferred)
            preferred = candidates[i];
    if (preferred)
        return preferred;
    // With n = 4 a draw of 16000 gives 1.95, truncated to 1. A draw of 32767 gives exactly n,
    // which the clamp below brings back to the last candidate.
    int k = static_cast<int>(static_cast<float>(Random_Next()) * static_cast<float>(n) / 32767.0f);
    return candidates[k > n - 1 ? n - 1 : k];
}

void CFormationState::Update()
{
    // Taken before Current is overwritten, as the lane loop still needs to know that the state
    // changed.
    const bool changed = Requested != Current;
    if (changed)
        Current = Requested;
    Extents extents;
    // States without a formation box (and values outside the table) leave the lanes as they are.
    if (StateExtents(Current, &extents))
    {
        // Carries the group of one lane's choice to the lanes after it, so they look for a
        // matching formotion first. Defensive states never set it.
        std::int32_t group = -1;
        for (int i = 0; i < kLanes; ++i)
        {
            FormationRecord& lane = Lanes[i];
            if (!lane.Active)
                continue;
            FormationRecord_SetBlockB(lane, extents.extent, extents.forward);
            const bool fresh = lane.Formotion == nullptr;
            if (!fresh && !lane.Finished && !changed)
                continue;

            CActor* focus = nullptr;
            const FormotionRecord* formotion = nullptr;
            float leadSpeed = 30.0f;
            bool flightHeight = false;
            FormationRecord* facing =
                IsDefensive(Current) && Opponent ? Opponent->FindFacingLane(&lane) : nullptr;
            if (facing)
            {
                focus = Current == FT_GKD ? Opponent->FocusActor : facing->Player;
                // The facing record names its own answer, looked up in the opponent's team
                // database under this team's state. A null formotion, a missing database or an
                // answer without this lane's code leads to the automatic choice below.
                formotion =
                    FormationDB_FindFollowOn(facing->Formotion, Opponent->TeamDB, Current, lane.LaneCode);
                if (!formotion)
                    formotion = ChooseFormotion(Current, lane.LaneCode, kExcluded, 0, group);
            }
            else if (IsDefensive(Current))
            {
                // No opposing lane to face: the automatic choice, following the team's own focus.
                focus = FocusActor;
                formotion = ChooseFormotion(Current, lane.LaneCode, kExcluded, 0, group);
            }
            else
            {
                focus = FocusActor;
                // The lead speed caps the track head per push: 20 allows about 0.83 units a step,
                // 5 about 0.21. It and the flight height flag reach the path only on a restart.
                leadSpeed = Current == FT_Free ? 5.0f : 20.0f;
                flightHeight = true;
                std::uint32_t prefer = 0;
                const std::int32_t side = Team ? Team->index : 0;
                if (g_pMatchMode && focus)
                {
                    const Vec4 at = PositionOf(focus);
                    if (g_pMatchMode->IsInGoalZone(at, 1 - side, 1.0f))
                        prefer |= 0x20;
                    if (g_pMatchMode->IsInGoalZone(at, side, 1.0f) && KeeperHoldsBall(Team))
                        prefer |= 0x40;
                }
                formotion = ChooseFormotion(Current, lane.LaneCode, kExcluded, prefer, group);
                if (formotion)
                    group = formotion->Group;
            }
            if (!focus)
                continue;

            // A formotion that follows a finished one in an unchanged state does not restart the
            // track, so the focus history stays continuous.
            const bool restart =
                ((changed || fresh) && FormationType_SettledState(Current) != kFormationNone) ||
                (changed && (Current == FT_Free || Current == FT_GKA || Current == FT_GKD));
            if (restart)
            {
                FormationPath_Reset(lane.Path, PositionOf(focus), focus->current.vector, leadSpeed,
                                    flightHeight, 0);
                // Starting the anchor on the focus leaves the leash slack until the focus has
                // moved more than 4 units.
                Anchor[i] = PositionOf(focus);
            }
            lane.Focus = focus;
            lane.Speed = 30.0f;
            // Uses the time scale of the transitional state, which is why settling waits until
            // after the loop.
            Formotion_Start(formotion, lane, TimeScale[Current]);
        }
    }
    // Both fields are written so that the next Update sees no change. A request for FT_FTA thus
    // starts its lanes from that type's table once, and lanes that finish later draw from FT_ATA.
    if (Current == FT_FTD || Current == FT_ATD || Current == FT_DP)
        Current = Requested = FT_DTD;
    else if (Current == FT_FTA || Current == FT_DTA || Current == FT_AP)
        Current = Requested = FT_ATA;
}

void CFormationState::UpdateAnchors()
{
    for (int i = 0; i < kLanes; ++i)
    {
        FormationRecord& lane = Lanes[i];
        if (!lane.Active)
            continue;
        if (lane.Focus)
        {
            const Vec4 a = Anchor[i];
            const Vec4 f = PositionOf(lane.Focus);
            const Vec4 away{a.x - f.x, a.y - f.y, a.z - f.z, 0.0f};
            Vec4 velocity;
            // Inside 4 units the anchor stays put. With the anchor at x = 0 and the focus at x =
            // 5, k is 0.8, the anchor moves to x = 1 and its velocity is 24 units per second, at
            // 24 steps a second.
            if (Vec3_LengthSq(away) > 16.0f)
            {
                const float k = 4.0f / Vec3_Length(away);
                const Vec4 moved{f.x + away.x * k, f.y + away.y * k, f.z + away.z * k, 0.0f};
                velocity =
                    Vec4{(moved.x - a.x) * 24.0f, (moved.y - a.y) * 24.0f, (moved.z - a.z) * 24.0f, 0.0f};
                Anchor[i] = moved;
            }
            FormationRecord_SetBlockA(lane, Anchor[i], velocity);
        }
        // Runs after the sample is set so that this step can use it; a lane without a focus is
        // stepped too.
        Formotion_Evaluate(lane);
    }
}

CFormationState* FormationState_Get(std::int32_t index)
{
    return index == 0 || index == 1 ? &g_formations[index] : nullptr;
}

FormationRecord* FormationRecord_Single(std::int32_t index)
{
    return index == 0 || index == 1 ? &g_singles[index] : nullptr;
}

std::int32_t FormationType_SettledState(std::int32_t type)
{
    // These groups have to agree with the settling at the end of Update: this function decides
    // whether the track restarts, that code writes the new state.
    switch (type)
    {
        case FT_FTD:
        case FT_ATD:
        case FT_DP:
            return FT_DTD;
        case FT_FTA:
        case FT_DTA:
        case FT_AP:
            return FT_ATA;
        default:
            return kFormationNone;
    }
}

const FormotionRecord* FormationDB_FindFollowOn(const FormotionRecord* record, const FormationDB* db,
                                                std::int32_t state, std::uint32_t requiredFlags)
{
    if (!record || !db || state < 0 || state >= kFormationTypes)
        return nullptr;
    // The extra zeroed byte terminates a name that fills all of FollowOn.
    char name[kSlotNameBytes + 1] = {};
    std::memcpy(name, record->FollowOn, kSlotNameBytes);
    if (AsciiEqualNoCase(name, "NULL"))
        return nullptr;
    const auto* r = static_cast<const FormotionRecord*>(NamedSlotTable_Find(&db->Tables[state], name));
    return r && (r->Flags & requiredFlags) == requiredFlags ? r : nullptr;
}
