// Timed action commands: the orders gameplay queues for an entity and its actor carries out.
//
// A command covers the frames [start, end) of the match clock: due while start <= now < end. It
// lives in its record's fixed storage (EntityRecord.h), constructed in place by
// CActionCommand::Create; storage is reclaimed whole, so no destructor ever runs and every type is
// trivially destructible. The 21 types (0..20) differ in the queue they go to and the fields they
// carry after the common header:
//   0 plain base (never queued)             1 placement blend (MoveCommand), queue 0
//   2 pivot move, queue 0                   3, 4 scoring-ball hover and ballistic flight, queue 0
//   5 controller callback, queue 1          6..16 match events for the match mode, queue 1
//   17 link, queue 2                        18, 19 actor field ramp and set, queue 3
//   20 animation request, queue 4
#pragma once

#include "Actors/Actor.h"
#include "Common/Transform.h"
#include "GameUpdate/AnimObjControl/FlyerAnimRequest.h"

#include <cstdint>

class CActorController;

// End frames with a meaning of their own.
constexpr std::int32_t kEndEndless = 0x40000000; // only a flush removes the command
constexpr std::int32_t kEndHeld = 0x3FFFFFFF;    // retired only when the caller says so
constexpr std::int32_t kCommandTypes = 21;

class CActionCommand
{
public:
    // Size in bytes of the type's object, 0 for a type outside 0..20. With construct set and a
    // place, builds the type there: its defaults, queue -1, state 0, type cached, start = end =
    // 0, owner null.
    static std::uint32_t Create(std::int32_t type, void* place, bool construct);

    virtual std::int32_t GetType() const { return 0; }
    // True for types 5..16, which the match mode handles.
    virtual bool IsMatchEvent() const { return false; }
    // (frame - start + 1) / (end - start); 1.0 when the span is 0 or less.
    virtual float GetProgress(std::int32_t frame) const;
    // True for a type-1 command that binds its entity to another actor.
    virtual bool IsAttachment() const { return false; }
    // False while a command waits for another actor's commit in this step.
    virtual bool IsReady() const { return true; }
    // Called by the match mode just before it handles a match event.
    virtual void Dispatch() {}

    std::int32_t start = 0;
    std::int32_t end = 0;
    std::int32_t type = 0;
    CActionCommand* next = nullptr;
    CActor* owner = nullptr;
    std::uint32_t reserved = 0; // not written by the queue code
    std::int32_t queue = -1;
    std::uint32_t state = 0; // 0 queued, 1 cancelled by a flush, 2 started
};

// Command states.
constexpr std::uint32_t kCommandQueued = 0;
constexpr std::uint32_t kCommandCancelled = 1;
constexpr std::uint32_t kCommandStarted = 2;

// Type-1 target modes per placement part.
enum MovePart : int
{
    kMovePosition = 0,
    kMoveVector = 1,
    kMoveAxes = 2,
};

// Type 1: blend the entity's placement from start to target by the command's progress.
class MoveCommand : public CActionCommand
{
public:
    MoveCommand();
    std::int32_t GetType() const override { return 1; }
    // The divisor is durationOverride when it is not 0.
    float GetProgress(std::int32_t frame) const override;
    bool IsAttachment() const override { return attachment != 0; }
    // The attached actor's committed flag; true without one.
    bool IsReady() const override;

    // Per MovePart: position mode (0 stay, 3 an offset from the reference actor, else the end
    // position), velocity mode (0 keep, 1 the end velocity, 2 its vertical part, 3 horizontal
    // offsets from the reference's velocity) and orientation mode (0 keep or face the end
    // velocity, 1 slerp, 3 the reference's axes, 4 slerp by plain progress).
    std::int32_t targetMode[3] = {};
    std::uint8_t startGiven[3] = {}; // per MovePart: the start part is filled
    std::uint8_t flag0 = 0;          // highlight
    std::uint32_t arcA = 0;          // the move parameter's float bits
    std::int32_t arcKind = 0;        // style: 1 halves a ball's fixed arc; riders 1 and 2 show it
    std::uint8_t ballistic = 0;      // a launch arc from the start velocity
    std::uint8_t attachment = 0;     // held: the ball rides its holder's contact matrix
    std::uint8_t snap = 0;           // no collision response
    std::uint8_t flag1 = 0;          // extra
    Transform startPlacement;
    Transform target;
    CActor* attachedActor = nullptr;   // the reference actor
    std::int32_t durationOverride = 0; // frames; 0 = end - start
};

// Type 2: a flyer's pivot about a point.
class PivotCommand : public CActionCommand
{
public:
    PivotCommand();
    std::int32_t GetType() const override { return 2; }

    Vec4 point;
    float value = 0.0f; // the move's parameter (the angle over the whole command)
    Transform placement;
    std::uint32_t word = 0;
};

// Types 3 and 4: the scoring ball held at an anchor (3) or flown ballistically from it (4).
template <std::int32_t kType> class BallPlacementCommand : public CActionCommand
{
public:
    BallPlacementCommand() { Transform_Reset(placement); }
    std::int32_t GetType() const override { return kType; }

    Transform placement; // anchor position in row 3; for type 4 the start velocity in the vector
    std::uint32_t word = 0;
};
using HoverCommand = BallPlacementCommand<3>;
using BallisticCommand = BallPlacementCommand<4>;

// Base of types 5..16.
class MatchEventCommand : public CActionCommand
{
public:
    bool IsMatchEvent() const override { return true; }

    std::uint8_t dispatched = 0; // handed to the match mode
};

// Type 5: calls the controller's SetKind with the value; the mode handles nothing further.
class CallbackCommand : public MatchEventCommand
{
public:
    std::int32_t GetType() const override { return 5; }
    void Dispatch() override;

    CActorController* controller = nullptr;
    std::int32_t value = 0;
};

// Type 6: a goal for the team.
class GoalCommand : public MatchEventCommand
{
public:
    std::int32_t GetType() const override { return 6; }

    std::int32_t teamIndex = -1;
    std::int32_t value = -1;
    CActor* scorer = nullptr;
    std::uint8_t announce = 0; // selects the second goal event
};

// Type 7: a team event with a value and an actor.
class TeamValueCommand : public MatchEventCommand
{
public:
    std::int32_t GetType() const override { return 7; }

    std::int32_t teamIndex = -1;
    std::int32_t value = -1;
    CActor* actor = nullptr;
};

// Type 8: a team event the mode passes to the other team.
class TeamNoticeCommand : public MatchEventCommand
{
public:
    std::int32_t GetType() const override { return 8; }

    std::int32_t teamIndex = -1;
    std::int32_t value = 0;
    CActor* actor = nullptr; // the keeper whose touch it is
};

// Type 9: sets a ball's holder (kind 0 a steal, 1, or 2 without the scoring-ball event).
class BallHolderCommand : public MatchEventCommand
{
public:
    std::int32_t GetType() const override { return 9; }

    std::int32_t kind = 0;
    CActorController* ball = nullptr;
    CActorController* holder = nullptr;
    std::uint32_t word = 0;
    CActorController* passer = nullptr; // the previous holder, or null
};

// Type 10: a whole type-1 command carried as an event, with its controller.
class MoveEventCommand : public MatchEventCommand
{
public:
    std::int32_t GetType() const override { return 10; }

    MoveCommand move;
    CActorController* controller = nullptr;
    std::uint32_t values[2] = {}; // passed on with the shot's event
};

// Type 11: a tackle; words[0] is the acceptance word (0 starts the tackle). The embedded move's
// window is the tackle's and its target position the meeting point.
class TackleCommand : public MatchEventCommand
{
public:
    std::int32_t GetType() const override { return 11; }

    MoveCommand move;
    std::uint32_t words[4] = {};
    CActorController* tackler = nullptr;
    CActorController* victim = nullptr; // the rider holding the ball
    CActorController* ball = nullptr;
};

// Type 12: a throw by the controller's actor.
class ThrowCommand : public MatchEventCommand
{
public:
    std::int32_t GetType() const override { return 12; }

    CActorController* controller = nullptr;
    std::uint8_t flagA = 0;
    std::uint8_t flagB = 0;
};

// Type 13: a beater strikes an attacking ball.
class RamballStrikeCommand : public MatchEventCommand
{
public:
    std::int32_t GetType() const override { return 13; }

    CActorController* ball = nullptr;
    CActorController* beater = nullptr;
    std::uint8_t struck = 0;
};

// Type 14: an attacking ball hits a player.
class RamballHitCommand : public MatchEventCommand
{
public:
    std::int32_t GetType() const override { return 14; }

    CActorController* ball = nullptr;
    CActorController* hitPlayer = nullptr;
};

// Type 15: a player's move, locking the team's actions for its duration.
class PlayerMoveCommand : public MatchEventCommand
{
public:
    std::int32_t GetType() const override { return 15; }

    CActorController* controller = nullptr;
    std::int32_t durationFrames = 0;
    std::int32_t moveKind = 0;
};

// Type 16: activates the team's combo record with four values.
class ComboCommand : public MatchEventCommand
{
public:
    std::int32_t GetType() const override { return 16; }

    CActorController* controller = nullptr;
    std::uint32_t values[4] = {};
};

// Type 17: links another entity to this one while it runs.
class LinkCommand : public CActionCommand
{
public:
    std::int32_t GetType() const override { return 17; }

    CActorController* other = nullptr;
};

// Types 18 (a float ramp) and 19 (a raw word) on one of the actor's display words.
class FieldCommand : public CActionCommand
{
public:
    // One due tick: type 18 writes from + (to - from) x progress as float bits, type 19 writes
    // `to` bit for bit; each first captures `from` from the word when it was not given. Nothing
    // happens when the actor has no word for the selector.
    void Apply(CActor& actor, std::int32_t frame);

    std::uint32_t field = kFieldNone; // ActorField
    float from = 0.0f;
    union
    {
        float to = 0.0f;      // type 18
        std::uint32_t toBits; // type 19
    };
    std::uint8_t fromGiven = 0;
};

class FieldRampCommand : public FieldCommand
{
public:
    std::int32_t GetType() const override { return 18; }
};

class FieldSetCommand : public FieldCommand
{
public:
    std::int32_t GetType() const override { return 19; }
};

// The animation request an actor hands to its model: the rider's own request record.
using AnimPlayParams = FlyerAnimRequest;

// The defaults: mode and code 0, no handle, no row, time 100, no time to contact, play mode and
// flags 0, speed 1.0, start frame 0; the direction is left as it is.
void AnimPlayParams_Init(AnimPlayParams* params);

// Type 20: an animation request, handed to the model once on its first due tick.
class AnimCommand : public CActionCommand
{
public:
    AnimCommand();
    std::int32_t GetType() const override { return 20; }

    AnimPlayParams request;
    std::uint32_t word = 0;
    std::uint8_t dispatched = 0;
};

// Copies the whole request into the command.
void ActionCommand_CopyParams(AnimCommand* dest, const AnimPlayParams* source);

// Type-1 operations.
// start := placement, all three start parts given.
void ActionCommand_SetStart(MoveCommand* command, const Transform& placement);
// target := placement, all three target modes 1.
void ActionCommand_SetTarget(MoveCommand* command, const Transform& placement);
// Target position (x, y, z, 1) with its mode.
void ActionCommand_SetTargetPosition(MoveCommand* command, float x, float y, float z, std::int32_t mode);
// Target axes from the matrix's rows 0..2 (w 0) with their mode.
void ActionCommand_SetTargetAxes(MoveCommand* command, const Matrix44& matrix, std::int32_t mode);
// The first run: each start part not yet given is taken from the actor's current placement.
void ActionCommand_ApplyTransform(MoveCommand* command, const Transform& currentPlacement);
