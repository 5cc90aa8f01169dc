// The tackle resolution and the special-move tackle in their least form: they queue nothing.
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "Gameplay/Team/EntityRecord.h"

void QueueTackle(TackleCommand&, CEntityRecord*) {}

void QueueSpecialMoveTackle(CPlayerController*, CPlayerController*, CActorController*, std::uint8_t) {}
