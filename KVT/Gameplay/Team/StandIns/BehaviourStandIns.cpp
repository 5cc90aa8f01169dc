// The tackle resolution in its least form: it queues nothing.
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "Gameplay/Team/EntityRecord.h"

void QueueTackle(TackleCommand&, CEntityRecord*) {}
