// The behaviours: decisions turned into fixed plans of timed commands on the queues of the
// entities involved, and the frame they share.
//
// Frames are match ticks; an end of -1 means start + 1. A plan that starts now first clears the
// queues of every entity it plans for, so it replaces what they had, and it ends by running each
// involved actor's due match commands at once, so it takes effect in the same tick.
#pragma once

#include "Actors/Actor.h"
#include "Common/Transform.h"

#include <cstdint>

class CActorController;
class CPlayerController;
class FlyerModel;
class TackleCommand;
struct CEntityRecord;
struct FlyerAnimRequest;

// The start-now reset: when start is now, every queue of the entity is cleared.
void Behaviour_StartNowReset(CActorController* entity, std::int32_t start);
// The entity's state word becomes value at frame (a one-frame type-5 command).
void Behaviour_StateAt(CActorController* entity, std::int32_t frame, std::int32_t value);
// The ball rides with the holder from the frame on, endlessly.
void Behaviour_Carry(CActorController* ball, CActorController* holder, std::int32_t from);
// A type-18 ramp of the actor's display word to a value over [start, end); from the word's value
// at the first due frame unless a start value is given.
void Behaviour_FieldRamp(CActorController* entity, std::uint32_t field, float to, std::int32_t start,
                         std::int32_t end, const float* from = nullptr);
// The entity's due match commands, run now.
void Behaviour_RunMatchCommands(CActorController* entity);
// The rider's flyer model when it is loaded, else null.
FlyerModel* Behaviour_LoadedModel(CActorController* entity);
// A special animation of a loaded model over [start, end): the request filled by the model,
// queued as an animation command; false (nothing queued) without a loaded model.
bool Behaviour_SpecialAnim(CActorController* rider, std::int32_t id, const Vec4& first, const Vec4& second,
                           const Vec4& point, std::uint8_t flag, std::int32_t start, std::int32_t end,
                           Vec4* offset);

// A catch: the catcher flies into the catch placement with its catch animation, the ball steps
// from being caught (4) to held (3), a possession command names the catcher, and the ball rides
// with it from end. With the extra move the ball flies to the catch point too.
bool QueueCatchAttach(CEntityRecord* records, CActorController* ball, CPlayerController* catcher,
                      const Transform& placement, std::uint8_t extraMove, std::int32_t start,
                      std::int32_t end, std::uint8_t secondForm);
// A keeper's catch animation toward the ball and its one-frame touch command.
bool QueueCatchAnimation(CEntityRecord* records, CActorController* ball, CPlayerController* keeper,
                         std::int32_t start, std::int32_t end);
// Ends the carry of a ball whose link command runs now: its linked receiver's queues are cleared
// and it returns to normal control.
void QueueReleaseCommand(CActorController* entity);
// The tackler takes the ball from its holder and flies to the aim point; the outputs get where
// the interception ends and a further vector of it.
void QueueInterceptSequence(CEntityRecord* records, CActorController* ball, CPlayerController* holder,
                            CPlayerController* tackler, const Vec4& aim, Vec4* end0, Vec4* end1,
                            std::int32_t start, std::int32_t end);
// Resolves a tackle command.
void QueueTackle(TackleCommand& tackle, CEntityRecord* records);
// A type-2 turn of the player about a point over [start, end].
void QueueMoveAlongPoints(CPlayerController* player, const Vec4& point, float value, std::int32_t start,
                          std::int32_t end);
