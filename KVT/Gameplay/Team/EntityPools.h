// Entity pools and the global entity slot tables.
//
// Actors and controllers are never allocated: each kind's classes register their static pool
// members at start-up, and an entity takes the first member of its kind not bound in the slot
// tables. Kinds 0..9 have actors and controllers; kind 10 (the power-ups) controllers only.
#pragma once

#include <cstddef>
#include <cstdint>

class CActor;
class CActorController;

constexpr int kActorPoolKinds = 10;
constexpr int kControllerPoolKinds = 11;
constexpr int kMaxPoolMembers = 6;

// Pool sizes per kind; registrations beyond them are cut.
constexpr int kActorPoolSize[kActorPoolKinds] = {6, 2, 4, 2, 1, 1, 2, 1, 4, 2};
constexpr int kControllerPoolSize[kControllerPoolKinds] = {6, 2, 4, 2, 1, 1, 2, 1, 4, 2, 5};

// The actor and the controller bound to each entity slot; null = free.
extern CActor* g_EntityActors[45];
extern CActorController* g_EntityControllers[45];

// Registers a kind's pool members (in pool order). Counts above the kind's pool size are cut; a
// kind outside the tables registers nothing.
void EntityPools_Register(int kind, CActor* const* actors, int actorCount,
                          CActorController* const* controllers, int controllerCount);

// The same for a kind class's static arrays.
template <class A, std::size_t NA, class C, std::size_t NC>
void EntityPools_RegisterArrays(int kind, A (&actors)[NA], C (&controllers)[NC])
{
    CActor* a[NA];
    CActorController* c[NC];
    for (std::size_t i = 0; i < NA; ++i)
        a[i] = &actors[i];
    for (std::size_t i = 0; i < NC; ++i)
        c[i] = &controllers[i];
    EntityPools_Register(kind, a, static_cast<int>(NA), c, static_cast<int>(NC));
}

// Back to the start state: no pool members, every slot free.
void EntityPools_Reset();

// The first actor of the kind not bound to a slot; null for kinds outside 0..9 or none free.
CActor* ActorPool_FindFree(int kind);
// The same over the controllers, kinds 0..10.
CActorController* ControllerPool_FindFree(int kind);

// Takes a free actor and controller of the kind (0..9), resets the controller, binds the pair to
// the first free slot and reports it, then caches the actor's kind and the controller's type.
// False, with nothing bound or written, when the kind is outside 0..9, no pool member is free or
// all 45 slots are taken.
bool CreateEntity(int kind, CActor** outActor, CActorController** outController, int* outSlot);
