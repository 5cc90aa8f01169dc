// The mode's balls: the ball entities of the match description, the power-up entities and the
// attacking balls' flight by formation motions.
#include "Gameplay/Match/MatchMode.h"

#include "Actors/Actor.h"
#include "Actors/ControllerKinds.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/FormationDB.h"
#include "Gameplay/Match/FormationMotion.h"
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Team/Team.h"
#include "LowLevel/Print.h"

#include "Common/Random.h"

#include <cstdio>

namespace
{

// The model names of the three ball kinds.
const char* BallModel(std::int32_t kind, bool challenge)
{
    // Only the small ball's model depends on the challenge flag; any kind other than 5 and 6 lands
    // in the default branch.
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

// Linear scan that returns the first active description matching both type and subtype, or null.
// The constness is cast away because CreateBallEntities writes the entity counter and the actor
// into the result.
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

constexpr std::int32_t kRamballIdle = 13;    // the attacking ball roams the pitch
constexpr std::int32_t kRamballHunting = 14; // it flies at the holder's team

// A controller without an actor or record counts as busy, so UpdateRamballControl leaves such a
// ball alone instead of starting a motion on it.
bool QueuesIdle(const CActorController* c)
{
    const CEntityRecord* r = c && c->actor ? c->actor->record : nullptr;
    if (!r)
        return false;
    for (const CActionCommand* head : r->head)
        if (head)
            return false;
    return true;
}

// A bound formotion of the default database's table for the mode, preferring those flagged for
// the team; null when the table has none.
const FormotionRecord* DrawFormotion(std::int32_t mode, std::int32_t team)
{
    // The count is clamped to 0..kSlotNames because it bounds both the table reads and the writes
    // into the candidates array.
    const NamedSlotTable& table = g_FormationDBs[0].Tables[mode == kRamballHunting ? 16 : 15];
    const std::int32_t count = table.Count < 0 ? 0 : (table.Count > kSlotNames ? kSlotNames : table.Count);
    const std::uint32_t bit = team == 0 ? 0x01u : 0x02u;
    const FormotionRecord* candidates[kSlotNames];
    int n = 0;
    for (std::int32_t i = 0; i < count; ++i)
    {
        const auto* r = static_cast<const FormotionRecord*>(table.Item[i]);
        if (r && (r->Flags & bit))
            candidates[n++] = r;
    }
    // Without a record flagged for this team, every bound record becomes a candidate, whatever its
    // flags.
    if (n == 0)
        for (std::int32_t i = 0; i < count; ++i)
            if (const auto* r = static_cast<const FormotionRecord*>(table.Item[i]))
                candidates[n++] = r;
    if (n == 0)
        return nullptr;
    // Scales the draw to an index: with n = 4, a draw of 16384 gives about 2.0 and picks candidate
    // 2. A draw of 32767 would give n itself, one past the end, hence the clamp below.
    int k = static_cast<int>(static_cast<float>(Random_Next()) * static_cast<float>(n) * (1.0f / 32767.0f));
    if (k > n - 1)
        k = n - 1;
    return candidates[k];
}

} // namespace

// One lane per attacking ball, indexed like GetRamball and like the ball's own team. A lane
// carries its formotion and path from one tick to the next, so UpdateRamballControl can continue a
// motion it began earlier.
FormationRecord g_RamballLanes[2];

void CMatchMode::CreateBallEntities()
{
    // Entities are added through the match object, so Start must have stored it first.
    if (!Gameplay)
        return;
    const MatchDescription& match = CGameDatabase::Get().match;
    const bool challenge = g_MatchRules.ChallengeOn != 0;
    const int count =
        match.ballCount < 0 ? 0 : (match.ballCount > kMatchBallEntries ? kMatchBallEntries : match.ballCount);
    // Two numberings run side by side: counter goes through all created balls, perKind restarts
    // for each kind. One lobbet, two ramballs and one glintet get counters 0, 1, 2, 3 and numbers
    // 0, 0, 1, 0. A skipped entry uses up neither.
    std::int32_t counter = 0;
    std::uint32_t perKind[3] = {};
    for (int i = 0; i < count; ++i)
    {
        const MatchBallEntry& entry = match.balls[i];
        // Besides rejecting foreign kinds, this range check guards the perKind index further down,
        // which is the type minus ELOBBET.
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
        // Description and actor are linked in both directions before RegisterBall, so that a mode
        // calling RamballIndex there can reach the subtype through the actor.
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
            // The event stores pointers to these names, so they live in file-level buffers rather
            // than on the stack. For an ordinary match the first becomes GlintetAnims.SKL. The
            // challenge flag is fixed for the whole call, so a second small ball would write the
            // same text.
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

void CMatchMode::CreatePowerUpEntities()
{
    // The match description's second list holds no entries in any data set (its count is always
    // 0), so only the power-ups' tick stamp is set up: once per block, at the first match.
    static bool stamped = false;
    // While the tick event has no channel yet, stamped stays false and the next call tries again;
    // after one subscription the block is never entered again.
    if (!stamped && EventType<GameTickEvent>::channel)
    {
        CPowerUp::EventSubscribe_PowerUpStamp();
        stamped = true;
    }
}

// For each ball, first chooses its state, then starts a new formotion or keeps the running one,
// then evaluates the lane for this tick. Ball i belongs to team i and hunts only on that team's
// behalf.
void CMatchMode::UpdateRamballControl()
{
    const bool challenge = g_MatchRules.ChallengeOn != 0;
    if (challenge && g_MatchRules.ChallengeKind != 4)
        return;
    CActorController* lobbet = GetLobbet();
    for (std::int32_t i = 0; i < 2; ++i)
    {
        CActorController* ball = GetRamball(i);
        // Balls in state 15 or 16 are skipped whole: neither their state nor their lane is touched
        // until they leave it.
        if (!ball || !ball->actor || ball->stateWord == 15 || ball->stateWord == 16)
            continue;
        FormationRecord& lane = g_RamballLanes[i];
        const std::int32_t current = ball->stateWord;
        // A ball still in state 0 begins as idle; otherwise the present state stands unless a rule
        // below replaces it.
        std::int32_t wanted = current == 0 ? kRamballIdle : current;
        if (challenge)
            wanted = g_MatchRules.RuleFlags[5] ? kRamballHunting : kRamballIdle;
        else
        {
            CTeam* own = GetTeam(i);
            CTeam* other = GetTeam(1 - i);
            const bool ownHolds = own && lobbet && own->HoldsBall(lobbet);
            const bool otherHolds = other && lobbet && other->HoldsBall(lobbet);
            // The ball idles while its own team holds the lobbet or nobody does. When the
            // opponents hold it and the team wants control, CanUseBar decides between hunting and
            // idling. When they hold it but the team does not want control, the ball keeps its
            // state, so a hunting ball goes on hunting.
            if (ownHolds || !otherHolds)
                wanted = kRamballIdle;
            else if (own && own->WantsBeaterControl())
                wanted = own->CanUseBar() ? kRamballHunting : kRamballIdle;
        }
        const bool changed = wanted != current;
        if (changed)
            ball->SetKind(wanted);
        // Read back from the ball after SetKind, so the table and focus follow the state it really
        // has.
        const std::int32_t mode = ball->stateWord;

        // A changed state, an inactive lane or a finished formotion restarts at once, even with
        // commands queued. Otherwise a ball with queued commands is skipped, and its lane is not
        // evaluated in this tick.
        bool start = changed || !lane.Active || (lane.Formotion && lane.Finished);
        if (!start)
        {
            if (!QueuesIdle(ball))
                continue;
            start = lane.Formotion == nullptr;
        }
        if (start)
        {
            const FormotionRecord* formotion = DrawFormotion(mode, i);
            // With nothing to draw, the lane keeps its former contents and the ball is not moved
            // in this tick.
            if (!formotion)
                continue;
            lane.FormationFrame = Matrix44_Identity();
            // Ball 1 flies the same motions turned half round the vertical axis: (10, 5, 20)
            // becomes (-10, 5, -20). Negating both x and z makes this a rotation; negating one
            // alone would mirror the motion.
            if (i == 1)
            {
                lane.FormationFrame.m[0][0] = -1.0f;
                lane.FormationFrame.m[2][2] = -1.0f;
            }
            FormationRecord_SetBlockB(lane, Vec4{40.0f, 30.0f, 40.0f, 0.0f}, Vec4{1.0f, 1.0f, 1.0f, 0.0f});
            lane.Player = ball->actor;
            CTeam* own = GetTeam(i);
            CPlayerController* focus = own ? own->currentPlayer : nullptr;
            // Hunting centres the path on the current player of the ball's own team, taking the
            // position from the matrix's fourth row. Without such a player, a hunting ball gets
            // the same fixed path centre as an idle one.
            if (mode == kRamballHunting && focus && focus->actor)
            {
                lane.Focus = focus->actor;
                const Matrix44& m = focus->placement.matrix;
                FormationPath_Reset(lane.Path, Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f},
                                    focus->placement.vector, 25.0f, true, 0);
            }
            else
            {
                lane.Focus = nullptr;
                FormationPath_Reset(lane.Path, Vec4{0.0f, 10.0f, 0.0f, 0.0f}, Vec4{}, 10.0f, false, 0);
            }
            lane.Speed = 100.0f;
            lane.Active = 1;
            Formotion_Start(formotion, lane, 1.0f);
        }
        // Set again in every evaluated tick, not just at the start, so an idle ball's block A
        // stays at the fixed point (0, 10, 0).
        if (mode == kRamballIdle)
            FormationRecord_SetBlockA(lane, Vec4{0.0f, 10.0f, 0.0f, 0.0f}, Vec4{});
        Formotion_Evaluate(lane);
    }
}
