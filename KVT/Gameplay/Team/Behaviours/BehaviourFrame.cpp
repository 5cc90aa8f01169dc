/*
 * Shared steps from which behaviours build their plans: small helpers that go from controller to
 * actor to record and queue commands there, along with the cut-scene start and the release of a
 * linked carry. The queueing helpers append nothing when the entity has no actor or record. A plan
 * starting now has to reset the queues first, then queue its commands, and run the match commands
 * last; a later reset would wipe out the plan itself.
 */
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"

#include "Actors/ActorController.h"
#include "Actors/ControllerKinds.h"
#include "Actors/FlyerActor.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "Gameplay/Match/MatchClock.h"
#include "Gameplay/Match/MatchServices.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/EntityRecord.h"

namespace
{

CActor* ActorOf(CActorController* c)
{
    return c ? c->actor : nullptr;
}

// Milliseconds per tick, rounded: 1000 / 24 + 0.5.
constexpr std::int32_t kMsPerTick = 42;

} // namespace

bool Behaviour_HasRecord(const CActorController* entity)
{
    return entity && entity->actor && entity->actor->record;
}

// Reads the controller's own placement, so no actor is needed, but the entity must not be null.
Vec4 Behaviour_PositionOf(const CActorController* entity)
{
    const Matrix44& m = entity->placement.matrix;
    return Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}

Vec4 Behaviour_Normalise(const Vec4& v)
{
    Vec4 d{v.x, v.y, v.z, 0.0f};
    const float length = Vec3_Length(d);
    // Written as a negated comparison so that a NaN length also takes this branch and yields the
    // zero vector.
    if (!(length >= 1e-6f))
        return Vec4{};
    Vec3_DivideInPlace(d, length);
    d.w = 0.0f;
    return d;
}

void Behaviour_StartNowReset(CActorController* entity, std::int32_t start)
{
    CActor* actor = ActorOf(entity);
    if (actor && actor->record && start == MatchClock::Now())
        CEntityRecord::ClearQueues(actor->record);
}

void Behaviour_StateAt(CActorController* entity, std::int32_t frame, std::int32_t value)
{
    QueueCallbackCommand(entity, frame, value);
}

void Behaviour_Carry(CActorController* ball, CActorController* holder, std::int32_t from)
{
    CActor* other = ActorOf(holder);
    // Goes to QueueCommand directly, not through QueueMoveCommand, so nothing is flushed even when
    // from is now. The carry can thus follow a flight queued earlier in the same plan.
    auto* move = static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, kEndEndless, ActorOf(ball), from));
    if (!move || !other)
        return;
    move->attachedActor = other;
    // Mode 3 reads the target as an offset from the attached actor, so zero places the ball at the
    // holder's reference; the vector below is relative in the same way.
    ActionCommand_SetTargetPosition(move, 0.0f, 0.0f, 0.0f, 3);
    move->target.vector = Vec4{};
    move->targetMode[kMoveVector] = 3;
    move->attachment = 1;
}

void Behaviour_FieldRamp(CActorController* entity, std::uint32_t field, float to, std::int32_t start,
                         std::int32_t end, const float* from)
{
    auto* c = static_cast<FieldCommand*>(QueueCommand(kQueueFields, 18, end, ActorOf(entity), start));
    if (!c)
        return;
    c->field = field;
    c->to = to;
    // With no start value fromGiven stays 0, and FieldCommand::Apply captures the word when the
    // ramp first runs. That lets a ramp queued ahead begin from whatever an earlier command leaves
    // there.
    if (from)
    {
        c->from = *from;
        c->fromGiven = 1;
    }
}

void Behaviour_RunMatchCommands(CActorController* entity)
{
    if (CActor* actor = ActorOf(entity))
        actor->RunMatchCommands(1);
}

FlyerModel* Behaviour_LoadedModel(CActorController* entity)
{
    CActor* actor = ActorOf(entity);
    // The kind range guards the downcast below: only actors from kActorChaser to kActorReferee are
    // treated as CFlyerActor.
    if (!actor || actor->kind < kActorChaser || actor->kind > kActorReferee)
        return nullptr;
    FlyerModel* model = static_cast<CFlyerActor*>(actor)->model;
    return model && model->IsBound() ? model : nullptr;
}

bool Behaviour_SpecialAnim(CActorController* rider, std::int32_t id, const Vec4& first, const Vec4& second,
                           const Vec4& point, std::uint8_t flag, std::int32_t start, std::int32_t end,
                           Vec4* offset)
{
    FlyerModel* model = Behaviour_LoadedModel(rider);
    if (!model)
        return false;
    // The -1 end is resolved here, not left to QueueCommand, because the length is also needed for
    // the model's time. Frames 100 to 124 give 24 * 42 = 1008 ms; an end of -1 gives 42 ms.
    const std::int32_t last = end == -1 ? start + 1 : end;
    FlyerAnimRequest request;
    AnimPlayParams_Init(&request);
    Vec4 contact;
    model->PlaySpecialAnim(&request, first, second, point, id, 0, &contact, (last - start) * kMsPerTick,
                           flag != 0);
    if (offset)
        *offset = contact;
    QueueAnimCommand(rider, request, start, last);
    return true;
}

void Behaviour_ThrowAnim(CActorController* rider, const Vec4& direction, std::int32_t start, std::int32_t end)
{
    CActor* actor = ActorOf(rider);
    if (!actor || !actor->GetAnimModel())
        return;
    AnimPlayParams request;
    AnimPlayParams_Init(&request);
    if (Behaviour_LoadedModel(rider))
    {
        // Mode and direction are set only for a loaded model; otherwise the defaults from
        // AnimPlayParams_Init are queued unchanged.
        request.mode = 3;
        request.direction = direction;
    }
    QueueAnimCommand(rider, request, start, end);
}

std::int32_t Behaviour_StartCutScene(const char* name, std::int32_t team, std::int32_t phase)
{
    MatchCutScenes* scenes = MatchServicesInUse().cutScenes;
    if (!scenes || scenes->IsAnyActive())
        return -1;
    scenes->ClearScreenGrabRequest();
    const std::int32_t index = scenes->CreateNamedInstance(name, -1, team, 0);
    CutSceneInstance* instance = index >= 0 ? scenes->Instance(index) : nullptr;
    // A valid index is still answered when its instance cannot be looked up; only the phase and
    // flag words are then left unset.
    if (!instance)
        return index >= 0 ? index : -1;
    constexpr std::uint32_t kAllOffBit = 1u << 28;
    instance->PhaseWord = phase;
    // Bit 28 is cleared before it is set again, so a stale value cannot survive; bits 2 and 3 are
    // forced on and the rest kept. A word of 0x10000001 with cut-scenes not all off becomes
    // 0x0000000D.
    instance->FlagWord =
        (instance->FlagWord & ~kAllOffBit) | (scenes->AllCutScenesOff() ? kAllOffBit : 0u) | 0xCu;
    return index;
}

void QueueReleaseCommand(CActorController* entity)
{
    CActor* actor = ActorOf(entity);
    CEntityRecord* record = actor ? actor->record : nullptr;
    const CActionCommand* head = record ? record->head[kQueueLinks] : nullptr;
    const std::int32_t now = MatchClock::Now();
    // Only the head of the link queue is examined, and it must be a type-17 command, which also
    // makes the cast below valid. The window is half-open: a link over [50, 60) can be released at
    // 59 but not at 60.
    if (!head || head->GetType() != 17 || head->start > now || now >= head->end)
        return;
    CActorController* linked = static_cast<const LinkCommand*>(head)->other;
    // The linked entity is flushed before its state command is queued; in the reverse order the
    // flush would remove that command.
    if (CActor* other = ActorOf(linked); other && other->record)
        CEntityRecord::ClearQueues(other->record);
    Behaviour_StateAt(linked, now, 0);
    Behaviour_RunMatchCommands(entity);
}
