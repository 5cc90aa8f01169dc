// The display records the actors write each tick into the match's four tables. Each actor's
// record is chosen by a field of its description; an actor without a description, or whose
// field falls outside its table, writes none.
#include "Actors/ActorController.h"
#include "Actors/ActorKinds.h"
#include "Common/Colour.h"
#include "Common/Matrix44.h"
#include "Gameplay/Match/DisplayRecords.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/MatchServices.h"
#include "Gameplay/Team/ActionCommand.h"
#include "Gameplay/Team/EntityRecord.h"

#include <cstring>

namespace
{

Vec4 PositionOf(const Matrix44& m)
{
    return Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}

// Copies the bits instead of converting the number: the word 0x3F800000 becomes 1.0, not
// 1065353216.
float FloatOf(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

bool InTable(std::int32_t index, int size)
{
    return index >= 0 && index < size;
}

} // namespace

// The family test guards the cast: an index that leads to a description of another family gives
// null, and the publish step then writes no record.
CPlayerDesc* CFlyerActor::GetFlyerDescription()
{
    CEntityDesc* d = LookupDescription();
    return d && d->IsPlayer() ? static_cast<CPlayerDesc*>(d) : nullptr;
}

CBallDesc* CBallActor::GetBallDescription()
{
    CEntityDesc* d = LookupDescription();
    return d && d->IsBall() ? static_cast<CBallDesc*>(d) : nullptr;
}

CBatDesc* CBatActor::GetBatDescription()
{
    CEntityDesc* d = LookupDescription();
    return d && d->IsBat() ? static_cast<CBatDesc*>(d) : nullptr;
}

CTeamEntityDesc* CTargetActor::GetTargetDescription()
{
    CEntityDesc* d = LookupDescription();
    return d && d->IsTeamEntity() ? static_cast<CTeamEntityDesc*>(d) : nullptr;
}

void CFlyerActor::PublishDisplayState()
{
    const CPlayerDesc* desc = GetFlyerDescription();
    if (!desc || !InTable(desc->globalNumber, kFlyerDisplayRecords))
        return;
    FlyerDisplayRecord& r = CGameplay::Get().FlyerDisplay.records[desc->globalNumber];
    // The position comes from the last commit, velocity and orientation from current. They agree
    // after CommitTransform and can differ after SetTransform, which leaves committed alone.
    r.position = PositionOf(committed.matrix);
    r.velocity = current.vector;
    r.acceleration = acceleration;
    r.orientation = Matrix44_ToQuat(current.matrix);
    r.descIndex = static_cast<std::uint32_t>(descIndex);
    r.displaySlot = desc->globalNumber;
    r.team = desc->teamIndex;
    r.playerIndex = desc->position;
    // The head counts even before its start frame, so a queued move already sets the style, flag
    // and parameter fields below. Without a move they are 0.
    const MoveCommand* move = HeadMove();
    // The conditional covers the whole or-expression: a keeper gets 1 whatever its move, a chaser
    // needs flag0 on its head move, and other kinds get 0.
    r.Highlight = kind == kActorKeeper || (kind == kActorChaser && move && move->flag0) ? 1 : 0;
    r.present = 1;
    r.style1 = move && move->arcKind == 1 ? 1 : 0;
    r.style2 = move && move->arcKind == 2 ? 1 : 0;
    r.extra = move ? move->flag1 : 0;
    r.moveParameter = move ? FloatOf(move->arcA) : 0.0f;
    r.noCollision = move ? move->snap : 0;
    r.role = DisplayRole();
    r.seekerValue = SeekerValue();
}

void CBallActor::PublishDisplayState()
{
    const CBallDesc* desc = GetBallDescription();
    if (!desc || !InTable(desc->EntityCounter, kBallDisplayRecords))
        return;
    BallDisplayRecord& r = CGameplay::Get().BallDisplay.records[desc->EntityCounter];
    r.position = PositionOf(committed.matrix);
    r.velocity = current.vector;
    r.orientation = Matrix44_ToQuat(current.matrix);
    r.index = desc->EntityCounter;
    r.team = 0; // a ball description carries no team
    r.ballRole = static_cast<std::int32_t>(BallRole());
    // The third word holds float bits; the other balls publish -1.
    r.value = kind == kActorGlintet ? FloatOf(words[2]) : -1.0f;
    const bool cutScene = MatchServicesInUse().cutScenes->IsAnyActive();
    // A running cut scene blanks the published copies, not the words themselves, so the words'
    // values are published again when it ends.
    r.parameterA = cutScene ? 0 : words[0];
    r.parameterB = cutScene ? 0 : words[1];
    const std::int32_t state = controller ? controller->stateWord : 0;
    r.hit = kind == kActorRamball && (state == 15 || state == 16) ? 1 : 0;
    // Here the move has to be due, so a ball is not shown as held before its attached move starts.
    const MoveCommand* move = DueMove();
    r.held = move && move->attachment ? 1 : 0;
    r.present = 1;
}

void CBatActor::PublishDisplayState()
{
    const CBatDesc* desc = GetBatDescription();
    if (!desc || !InTable(desc->index, kBatDisplayRecords))
        return;
    BatDisplayRecord& r = CGameplay::Get().BatDisplay.records[desc->index];
    // Read from current, since a bat placed with SetTransform would otherwise show its old
    // position until the next commit.
    r.position = PositionOf(current.matrix);
    r.orientation = Matrix44_ToQuat(current.matrix);
    r.index = desc->index;
    r.team = static_cast<std::uint32_t>(desc->team);
    r.zero = 0;
    r.valid = 1;
    r.present = 1;
}

void CTargetActor::PublishDisplayState()
{
    const CTeamEntityDesc* desc = GetTargetDescription();
    if (!desc || !InTable(desc->team, kTargetDisplayRecords))
        return;
    TargetDisplayRecord& r = CGameplay::Get().TargetDisplay.records[desc->team];
    // In states 1 and 2 the marker is shown on its target actor while the orientation stays its
    // own. Without a target actor it falls back to its own position.
    r.position = (state == 1 || state == 2) && targetActor ? PositionOf(targetActor->current.matrix)
                                                           : PositionOf(current.matrix);
    r.orientation = Matrix44_ToQuat(current.matrix);
    r.team = static_cast<std::uint32_t>(desc->team);
    // A marker without a record counts as visible.
    r.visible = record && record->rewound ? 0 : 1;
    r.state = static_cast<std::uint32_t>(state);
    r.index = static_cast<std::uint32_t>(desc->index);
    r.visibleAgain = r.visible;
    r.constant = 1.5f;
    r.parameterA = words[0];
    r.parameterB = words[1];
    switch (state)
    {
        case 0:
            r.colour = PackColour(1.0f, 0.0f, 1.0f, 1.0f);
            break;
        case 1:
            r.colour = PackColour(0.0f, 1.0f, 1.0f, 1.0f);
            break;
        case 2:
            r.colour = PackColour(0.0f, 1.0f, 0.0f, 1.0f);
            break;
        case 3:
            r.colour = PackColour(1.0f, 0.0f, 0.0f, 0.6f);
            break;
        case 4:
            r.colour = PackColour(1.0f, 0.0f, 1.0f, 0.6f);
            break;
        // A state outside 0..4 leaves the colour that the record already holds.
        default:
            break;
    }
}
