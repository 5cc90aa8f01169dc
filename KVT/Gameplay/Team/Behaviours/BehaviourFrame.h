// The behaviours: decisions turned into fixed plans of timed commands on the queues of the
// entities involved, and the frame they share.
//
// Frames are match ticks; an end of -1 means start + 1. A plan that starts now first clears the
// queues of every entity it plans for, so it replaces what they had, and it ends by running each
// involved actor's due match commands at once, so it takes effect in the same tick.
#pragma once

#include "Actors/Actor.h"
#include "Common/Transform.h"
#include "Gameplay/Team/RiderActions.h"

#include <cstdint>

class CActorController;
class CPlayerController;
class FlyerModel;
class TackleCommand;
struct CEntityRecord;
struct FlyerAnimRequest;

// True when the entity has an actor with a record to plan on.
bool Behaviour_HasRecord(const CActorController* entity);
// The entity's position (row 3 of its placement), w 1.
Vec4 Behaviour_PositionOf(const CActorController* entity);
// The unit vector along (x, y, z), w 0; (0, 0, 0) for a vector shorter than 1e-6, so a point at
// the rider's own position never gives NaN.
Vec4 Behaviour_Normalise(const Vec4& v);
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

// A throw's animation when the rider's actor has a model: toward the direction (request mode 3)
// when the model is loaded, else the default request.
void Behaviour_ThrowAnim(CActorController* rider, const Vec4& direction, std::int32_t start,
                         std::int32_t end);

// Starts the named cut-scene for the team unless one is active: the screen-grab request is
// cleared first, and a started instance gets the phase word and its flag word with bit 28 set
// from "AllCutScenesOff", OR 0xC. The instance's index, or -1 when none started.
std::int32_t Behaviour_StartCutScene(const char* name, std::int32_t team, std::int32_t phase);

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
// A tackle: the victim is knocked to the meeting point facing the tackler, the ball goes from
// the victim to the tackler over the window, and the tackler runs into the point (with the lunge
// animation when lunge is set). The outputs get where the run ends and its direction. False,
// after what was queued, when an entity is missing or a record is full.
bool QueueInterceptSequence(CEntityRecord* records, CActorController* ball, CPlayerController* holder,
                            CPlayerController* tackler, const Vec4& aim, Vec4* end0, Vec4* end1,
                            std::int32_t start, std::int32_t end, std::uint8_t lunge = 0);
// The victim flies in a straight line to the point over [start, end - 1), keeping its axes, and
// holds there for the last frame.
bool QueueTackledFlight(CPlayerController* player, CPlayerController* other, const Vec4& point,
                        std::int32_t start, std::int32_t end);
// The runner flies at the constant speed that reaches the point at end (a window of no ticks is
// taken as one). With a loaded model its special run animation moves the end point and the run
// turns to face the point. The outputs get the run's end point and its horizontal direction.
bool QueueTackleRun(CPlayerController* runner, CActorController* reference, const Vec4& point,
                    Vec4* outTarget, Vec4* outDirection, std::int32_t start, std::int32_t end,
                    std::uint8_t special, std::uint8_t lunge);
// The ball stays with the previous holder over the window, then changes hands in its last frame
// (state 12 at start, 3 and a steal possession command at end - 1) and rides with the new holder.
bool QueueBallSteal(CActorController* ball, CPlayerController* holder, CPlayerController* previous,
                    std::int32_t start, std::int32_t end);
// The follower rides with the leader from now, replacing what it had queued.
bool QueueRideWith(CActorController* follower, CActorController* leader);
// Resolves a tackle command.
void QueueTackle(TackleCommand& tackle, CEntityRecord* records);
// A type-2 turn of the player about a point over [start, end].
void QueueMoveAlongPoints(CPlayerController* player, const Vec4& point, float value, std::int32_t start,
                          std::int32_t end);
// The special-move tackle: the tackle of a special-move flyer reaching its victim over 36 ticks
// from now, toward where the victim will be; with miss set only the flyer's run, next to it.
void QueueSpecialMoveTackle(CPlayerController* victim, CPlayerController* flyer, CActorController* ball,
                            std::uint8_t miss);

// Passes. The ball flies straight to the catch point over [start, arrival) while the receiver
// flies there to meet it and takes it in the last tick; the ball's states step through launched
// (5), in flight (6), arriving (7) and held (3). QueuePass also animates the thrower, clears the
// second receiver and tells the opposing team the point.
bool QueuePass(CActorController* ball, std::int32_t start, CPlayerController* thrower,
               CPlayerController* receiver, CPlayerController* second, const Vec4& point,
               std::uint8_t special, std::int32_t arrival);
// The pass combo's pass, the combo shot and the shot placements are declared with the rider
// actions (RiderActions.h).

// Shots. The ball flies straight through the hoop, arriving at arrival; the goal command falls
// due one tick before and the follow-up 24 ticks after, while the ball flies on ballistically.
// With stateFlag the ball's states step through 8, 9 and 10; with animFlag the shooter throws.
bool QueueShot(CPlayerController* shooter, CActorController* ball, const Vec4& hoop, std::int32_t hoopIndex,
               std::uint8_t special, std::int32_t start, std::int32_t arrival, std::uint8_t stateFlag,
               std::uint8_t animFlag);

// The geometry of a Ramball summon the team copies in before each step: point A, direction V,
// side vector S and point C.
struct RamballSummon
{
    Vec4 a, v, s, c;
};
// Step c of a summon of period N: the Ramball curves in from its saved placement to the strike
// placement while the beater flies from its saved placement to the ready and then the swing
// placement; the swing animation starts 10 ticks and the strike 1 tick before the end.
void QueueRamballSummonStep(const RamballSummon& summon, CActorController* ramball, CPlayerController* beater,
                            std::int32_t step, std::int32_t period);
// A beater bats an incoming Ramball away: both meet at the block point, the ball rebounds.
bool QueueRamballBlock(CActorController* ramball, CPlayerController* blocker, std::int32_t start,
                       std::int32_t end);
// The Ramball reaches the player it flies at: it rides with him and hits in the last tick.
bool QueueRamballHit(CActorController* ramball, CPlayerController* player, std::int32_t start,
                     std::int32_t end);
// The hit's resolution: the player is knocked back for 48 ticks and drops the ball he holds, the
// Ramball rebounds; a head-on hit starts the "HitRamo" cut-scene.
bool QueueRamballRelease(CPlayerController* player, CActorController* ramball, std::int32_t start);
