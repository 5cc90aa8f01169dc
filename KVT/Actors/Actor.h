// CActor: the moving body of one match entity (a rider, a ball, a bat or a team's target marker).
//
// Actors are static members of per-kind pools (Gameplay/Team/EntityPools.h); binding one to an
// entity slot links it with its controller and its slot's CEntityRecord. Gameplay never moves an
// actor directly: it queues timed commands in the record, which the actor carries out during the
// match's world update. The root class holds the placement state every kind shares; the kind
// classes override the virtual operations.
#pragma once

#include "Common/Transform.h"

#include <cstdint>

class AnimationModel;
class CActorController;
class CActionCommand;
class CBallDesc;
class CBatDesc;
class CEntityDesc;
class CPlayerDesc;
class CTeamEntityDesc;
class MoveCommand;
class PivotCommand;
struct CEntityRecord;

// What an actor's model is made from: BindLoadedAnimSet fills it from an EntityLoadEvent.
struct AnimModelParams
{
    const char* skeletonFile;
    const char* animationFile;
    std::uint32_t descIndex;
    std::uint8_t flag;
};

// Which of an actor's three display words a field command (types 18 and 19) drives. On a ball
// they are its three display values; on a rider the third is its special-move flag.
enum ActorField : std::uint32_t
{
    kFieldDisplay0 = 0,
    kFieldDisplay1 = 1,
    kFieldDisplay2 = 2,
    kFieldNone = 0xFFFF,
};

// Actor kinds, as GetKind answers them.
enum ActorKind : std::int32_t
{
    kActorChaser = 0,
    kActorKeeper = 1,
    kActorBeater = 2,
    kActorSeeker = 3,
    kActorReferee = 4,
    kActorLobbet = 5,
    kActorRamball = 6,
    kActorGlintet = 7,
    kActorBat = 8,
    kActorTarget = 9,
};

class CActor
{
public:
    // Everything zero, slot and description index -1, current matrix identity; the pending and
    // committed matrices stay zero until the first commit or SetTransform.
    CActor();
    CActor(const CActor&) = delete;
    CActor& operator=(const CActor&) = delete;

    // The actor's entry of the entity description table, or null (no valid index).
    virtual CEntityDesc* LookupDescription();
    // The description by family: each kind answers its own, the others null.
    virtual CPlayerDesc* GetFlyerDescription() { return nullptr; }
    virtual CBallDesc* GetBallDescription() { return nullptr; }
    virtual CBatDesc* GetBatDescription() { return nullptr; }
    // The actor's kind 0..9; the root answers 0.
    virtual std::int32_t GetKind() const { return 0; }
    // Address of one display word, or null when the actor has none for the selector.
    virtual std::uint32_t* FieldWord(std::uint32_t /*selector*/) { return nullptr; }
    // Told after SetTransform placed the actor; riders reset their body motion here.
    virtual void OnTransformSet(const Matrix44& /*matrix*/) {}

    // The world update's operations, in the order the match calls them each tick.
    // Hands every due, not yet handed match-queue command to the active match mode (none
    // without one); true when any was handed on.
    virtual bool RunMatchCommands(std::int32_t argument);
    // Hands every due animation-queue command's request to the model's play request; without a
    // model they stay unhanded and are offered again while due.
    virtual void RunAnimCommands();
    // The position step: pending := current with velocity 0, then the due head of the motion
    // queue (types 1..4) and every due field command of the field queue.
    virtual void ApplyPositionCommand();
    // The commit: acceleration from the velocity change, current := pending, committed := current.
    virtual void CommitTransform();
    // The handlers of the position step, by command type: 1 BlendMotion (the root blends
    // linearly), 2 OrbitMotion, 3 HoverMotion, 4 BallisticMotion; the root does nothing for 2..4.
    virtual void BlendMotion(MoveCommand& command, std::int32_t frame);
    virtual void OrbitMotion(PivotCommand& /*command*/, std::int32_t /*frame*/) {}
    virtual void HoverMotion(CActionCommand& /*command*/, std::int32_t /*frame*/) {}
    virtual void BallisticMotion(CActionCommand& /*command*/, std::int32_t /*frame*/) {}
    virtual void OnNoPositionCommand() {}
    // The orbit about the command's centre by its angle over the whole command, heading turned
    // with it; the pending velocity stays 0.
    virtual void MoveOrbit(PivotCommand& command, std::int32_t frame);
    // The cubic curve from the start placement to the end placement, facing the direction of
    // travel between a quarter turn in from the start orientation and out to the end one.
    virtual void MoveCurve(MoveCommand& command, std::int32_t frame);
    // Where the actor will be at a later frame, horizontally (the height stays the current one);
    // the prediction's offset is at most 10 units. True.
    virtual bool Extrapolate(std::int32_t frame, Vec4& position, Vec4& velocity);

    virtual const Matrix44& GetMatrix() const { return current.matrix; }
    virtual const Matrix44& GetPrevMatrix() const { return committed.matrix; }
    // The matrix a held ball rides on; the root's is the current matrix.
    virtual void GetContactMatrix(Matrix44& out) { out = GetMatrix(); }
    // The last contact matrix of the rider's animation control; the root writes nothing.
    virtual void GetLastContactMatrix(Matrix44& /*out*/) {}
    virtual std::int32_t ReservedValue(std::int32_t /*word*/) const { return 48; }

    // The model and the display record; the root has no model and writes no record.
    virtual AnimationModel* GetAnimModel() { return nullptr; }
    virtual void CreateAnimModel(const AnimModelParams& /*params*/, std::int32_t /*side*/) {}
    virtual void UpdateAnimModel() {}
    virtual void ReleaseAnimModel() {}
    virtual void PublishDisplayState() {}
    // Told when the actor became its team's selected player.
    virtual void OnSelected() {}

    // Each queue's due head is ready (a move attached to another actor waits for its commit).
    bool AreCommandsReady() const;

    // Places the actor at once: current and pending placement become `placement`.
    void SetTransform(const Transform& placement);
    // The description-table entry at the actor's description index, or null.
    static CEntityDesc* GetDescription(const CActor* actor);

    CEntityRecord* record = nullptr;
    std::int32_t kind = 0;
    std::int32_t slotIndex = -1;
    Transform current;
    Vec4 acceleration;
    CActorController* controller = nullptr;
    std::uint8_t Committed = 0;  // committed its placement in the current step
    std::int32_t descIndex = -1; // slot of the entity description table
    Transform pending;
    Transform committed;

protected:
    ~CActor() = default;
    // The due head of the motion queue when it is a MoveCommand, else null.
    MoveCommand* DueMove() const;
    // The head of the motion queue, due or not, when it is a MoveCommand, else null.
    MoveCommand* HeadMove() const;

private:
    bool m_extrapolating = false; // guards a prediction that would come back to this actor
};
