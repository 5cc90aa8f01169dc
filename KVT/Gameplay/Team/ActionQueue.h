// Queue builders: how team play, the match modes and the cut-scene code append commands.
//
// Every builder goes controller, then actor, then record, and answers null, appending nothing,
// when a link is missing or the record cannot take the command; callers test the result. "Now"
// is the match clock; an end of -1 means start + 1 (a one-frame command). Each sets the command's
// owner to the entity's actor.
#pragma once

#include "Gameplay/Team/ActionCommand.h"

#include <cstdint>

// The general builder: a command of the type on the queue over [start, end).
CActionCommand* QueueCommand(std::int32_t queue, std::int32_t type, std::int32_t end, CActor* actor,
                             std::int32_t start);

// A type-1 command on queue 0. When start is now the entity's queues are flushed first, so the
// move replaces everything it had queued.
MoveCommand* QueueMoveCommand(CActorController* controller, std::int32_t start, std::int32_t end);

// A type-5 command on queue 1 for the single frame start, carrying the controller and value.
CallbackCommand* QueueCallbackCommand(CActorController* controller, std::int32_t start, std::int32_t value);

// A type-20 command on queue 4 with a copy of params; answers the copied request.
AnimPlayParams* QueueAnimCommand(CActor* actor, const AnimPlayParams& params, std::int32_t start,
                                 std::int32_t end);
AnimPlayParams* QueueAnimCommand(CActorController* controller, const AnimPlayParams& params,
                                 std::int32_t start, std::int32_t end);

// Binds the entity to the other controller's actor: an endless type-1 command from now (target
// offset (0, 0, 0, 1) and vector zero, both relative to the attached actor, attachment set),
// then a one-frame type-18 command taking the first display word from its value to 0.0.
MoveCommand* QueueAttachToActor(CActorController* controller, CActorController* otherController);

// A type-18 command on queue 3 moving the first display word from fieldFrom to fieldTo over
// [start, end).
FieldCommand* QueueAnimFlagCommand(CActorController* controller, float fieldFrom, float fieldTo,
                                   std::int32_t start, std::int32_t end);
