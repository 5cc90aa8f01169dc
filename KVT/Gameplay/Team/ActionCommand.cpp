/*
 * Builds action commands in storage the caller provides and works out their progress, start and
 * target values. A table indexed by type number gives each command's size and constructor; after
 * construction the common fields are set to a queued state. Move commands collect start and target
 * in three parts, position, vector and axes, each with its own flag or mode, and parts of the
 * start not given are filled from the actor's current placement.
 */
#include "Gameplay/Team/ActionCommand.h"

#include "Actors/ActorController.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace
{

// Storage is reclaimed whole, so no command may need its destructor.
template <class... T> constexpr bool kAllTrivial = (std::is_trivially_destructible_v<T> && ...);
// The types are listed by hand, so a new command has to be added here as well as to kFactory.
static_assert(
    kAllTrivial<CActionCommand, MoveCommand, PivotCommand, HoverCommand, BallisticCommand, CallbackCommand,
                GoalCommand, TeamValueCommand, TeamNoticeCommand, BallHolderCommand, MoveEventCommand,
                TackleCommand, ThrowCommand, RamballStrikeCommand, RamballHitCommand, PlayerMoveCommand,
                ComboCommand, LinkCommand, FieldRampCommand, FieldSetCommand, AnimCommand>);

template <class T> CActionCommand* Build(void* place)
{
    // The place must be aligned for T and hold at least sizeof(T) bytes; nothing is allocated.
    return new (place) T();
}

struct Factory
{
    std::uint32_t size;
    CActionCommand* (*build)(void* place);
};

template <class T> constexpr Factory Entry()
{
    return Factory{static_cast<std::uint32_t>(sizeof(T)), &Build<T>};
}

// The position in this list is the type number, so the order must not change: FieldRampCommand is
// entry 18, the number FieldCommand::Apply tests for. A short list would leave a null build
// pointer at the end.
constexpr Factory kFactory[kCommandTypes] = {
    Entry<CActionCommand>(),    Entry<MoveCommand>(),          Entry<PivotCommand>(),
    Entry<HoverCommand>(),      Entry<BallisticCommand>(),     Entry<CallbackCommand>(),
    Entry<GoalCommand>(),       Entry<TeamValueCommand>(),     Entry<TeamNoticeCommand>(),
    Entry<BallHolderCommand>(), Entry<MoveEventCommand>(),     Entry<TackleCommand>(),
    Entry<ThrowCommand>(),      Entry<RamballStrikeCommand>(), Entry<RamballHitCommand>(),
    Entry<PlayerMoveCommand>(), Entry<ComboCommand>(),         Entry<LinkCommand>(),
    Entry<FieldRampCommand>(),  Entry<FieldSetCommand>(),      Entry<AnimCommand>(),
};

float Progress(std::int32_t frame, std::int32_t start, std::int32_t divisor)
{
    // A zero or negative span would give inf, NaN or a backward blend: treat it as done.
    if (divisor <= 0)
        return 1.0f;
    // The start frame already counts as one step: with start 100 and a divisor of 10, frame 100
    // gives 0.1 and frame 109 gives 1. The result is not clamped, so frame 110 gives 1.1. The
    // subtraction is done in 64 bits so that distant frames cannot overflow.
    return static_cast<float>(static_cast<std::int64_t>(frame) - start + 1) / static_cast<float>(divisor);
}

} // namespace

// Returns the size whether or not it builds, so a caller can ask first and reserve the room
// afterwards. An unknown type gives 0 and builds nothing.
std::uint32_t CActionCommand::Create(std::int32_t type, void* place, bool construct)
{
    if (type < 0 || type >= kCommandTypes)
        return 0;
    const Factory& f = kFactory[type];
    if (construct && place)
    {
        CActionCommand* c = f.build(place);
        c->queue = -1;
        c->state = kCommandQueued;
        c->type = c->GetType();
        c->start = 0;
        c->end = 0;
        c->owner = nullptr;
    }
    return f.size;
}

float CActionCommand::GetProgress(std::int32_t frame) const
{
    // Taken in 64 bits because end minus start may exceed 32; a span that is too long is cut to
    // the largest 32-bit value.
    const std::int64_t span = static_cast<std::int64_t>(end) - start;
    return Progress(frame, start, span > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(span));
}

MoveCommand::MoveCommand()
{
    Transform_Reset(startPlacement);
    Transform_Reset(target);
}

float MoveCommand::GetProgress(std::int32_t frame) const
{
    // A nonzero override replaces the span from start to end as the divisor; a negative one
    // therefore reports the move as done at once.
    if (durationOverride != 0)
        return Progress(frame, start, durationOverride);
    return CActionCommand::GetProgress(frame);
}

bool MoveCommand::IsReady() const
{
    // With an actor attached, the move waits until that actor is committed; with none it is ready
    // at once.
    return attachedActor == nullptr || attachedActor->Committed != 0;
}

PivotCommand::PivotCommand()
{
    Transform_Reset(placement);
}

void CallbackCommand::Dispatch()
{
    if (controller)
        controller->SetKind(value);
}

void FieldCommand::Apply(CActor& actor, std::int32_t frame)
{
    std::uint32_t* word = actor.FieldWord(field);
    if (!word)
        return;
    // The field's current value is captured once, on the first call. Reading it again each frame
    // would start the ramp from its own last result.
    if (!fromGiven)
    {
        std::memcpy(&from, word, sizeof from);
        fromGiven = 1;
    }
    // 18 is the ramp's type number. It blends the field as a float, so 2 to 6 at progress 0.5
    // writes 4. Other types copy the raw bits, which suits integers and floats alike. The word is
    // reached through memcpy because it is declared as an integer.
    if (type == 18)
    {
        const float value = from + (to - from) * GetProgress(frame);
        std::memcpy(word, &value, sizeof value);
    }
    else
        std::memcpy(word, &toBits, sizeof toBits);
}

void AnimPlayParams_Init(AnimPlayParams* params)
{
    params->mode = 0;
    params->code = 0;
    params->handle = 0xFFFFFFFFu;
    params->row = -1;
    params->time = 100;
    params->timeToContact = 0;
    params->playMode = 0;
    params->flags = 0;
    params->speed = 1.0f;
    params->startFrame = 0.0f;
}

AnimCommand::AnimCommand() : request{}
{
    AnimPlayParams_Init(&request);
}

void ActionCommand_CopyParams(AnimCommand* dest, const AnimPlayParams* source)
{
    if (dest && source)
        dest->request = *source;
}

void ActionCommand_SetStart(MoveCommand* command, const Transform& placement)
{
    command->startPlacement = placement;
    // Marks all three parts as given, so ActionCommand_ApplyTransform will not overwrite them.
    for (std::uint8_t& given : command->startGiven)
        given = 1;
}

void ActionCommand_SetTarget(MoveCommand* command, const Transform& placement)
{
    command->target = placement;
    for (std::int32_t& mode : command->targetMode)
        mode = 1;
}

void ActionCommand_SetTargetPosition(MoveCommand* command, float x, float y, float z, std::int32_t mode)
{
    Matrix44& m = command->target.matrix;
    // Row 3 of the matrix is the position. Only its mode changes, so axes and vector keep whatever
    // was set before.
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    m.m[3][3] = 1.0f;
    command->targetMode[kMovePosition] = mode;
}

void ActionCommand_SetTargetAxes(MoveCommand* command, const Matrix44& matrix, std::int32_t mode)
{
    // Copies the upper three rows without their last column, which is set to 0; the position in
    // row 3 is left alone.
    for (int row = 0; row < 3; ++row)
    {
        for (int c = 0; c < 3; ++c)
            command->target.matrix.m[row][c] = matrix.m[row][c];
        command->target.matrix.m[row][3] = 0.0f;
    }
    command->targetMode[kMoveAxes] = mode;
}

// Fills only the parts of the start that were not given, then marks them as given. A second call
// therefore changes nothing, and the move keeps the start it first took.
void ActionCommand_ApplyTransform(MoveCommand* command, const Transform& currentPlacement)
{
    Matrix44& start = command->startPlacement.matrix;
    if (!command->startGiven[kMovePosition])
    {
        for (int c = 0; c < 3; ++c)
            start.m[3][c] = currentPlacement.matrix.m[3][c];
        start.m[3][3] = 1.0f;
        command->startGiven[kMovePosition] = 1;
    }
    if (!command->startGiven[kMoveVector])
    {
        command->startPlacement.vector = currentPlacement.vector;
        command->startGiven[kMoveVector] = 1;
    }
    if (!command->startGiven[kMoveAxes])
    {
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 4; ++c)
                start.m[row][c] = currentPlacement.matrix.m[row][c];
        command->startGiven[kMoveAxes] = 1;
    }
}
