/*
 * Hands out pre-registered actors and controllers to entity slots. Registration copies pointers
 * into per-kind tables, and the finders scan those in registration order, skipping whatever the
 * slot tables already hold. Being bound in a slot is thus the sole mark of being in use: the pools
 * keep no flag of their own. CreateEntity draws one of each from the pools and binds them under
 * the same slot index.
 */
#include "Gameplay/Team/EntityPools.h"

#include "Actors/Actor.h"
#include "Actors/ActorController.h"
#include "Gameplay/Team/EntityRecord.h"

CActor* g_EntityActors[kEntitySlots] = {};
CActorController* g_EntityControllers[kEntitySlots] = {};

namespace
{

struct Pools
{
    CActor* actors[kActorPoolKinds][kMaxPoolMembers];
    int actorCount[kActorPoolKinds];
    CActorController* controllers[kControllerPoolKinds][kMaxPoolMembers];
    int controllerCount[kControllerPoolKinds];
};

Pools g_pools = {};

// Null would match any free slot, so the finders test the pointer before asking.
bool ActorBound(const CActor* a)
{
    for (const CActor* bound : g_EntityActors)
        if (bound == a)
            return true;
    return false;
}

bool ControllerBound(const CActorController* c)
{
    for (const CActorController* bound : g_EntityControllers)
        if (bound == c)
            return true;
    return false;
}

} // namespace

void EntityPools_Register(int kind, CActor* const* actors, int actorCount,
                          CActorController* const* controllers, int controllerCount)
{
    if (kind >= 0 && kind < kActorPoolKinds && actors)
    {
        // Asking for 8 members where the pool size is 2 stores the first 2; a negative count
        // stores none. A null array skips its half and leaves that half's earlier registration in
        // place.
        const int n = actorCount < kActorPoolSize[kind] ? actorCount : kActorPoolSize[kind];
        g_pools.actorCount[kind] = n > 0 ? n : 0;
        for (int i = 0; i < g_pools.actorCount[kind]; ++i)
            g_pools.actors[kind][i] = actors[i];
    }
    if (kind >= 0 && kind < kControllerPoolKinds && controllers)
    {
        const int n =
            controllerCount < kControllerPoolSize[kind] ? controllerCount : kControllerPoolSize[kind];
        g_pools.controllerCount[kind] = n > 0 ? n : 0;
        for (int i = 0; i < g_pools.controllerCount[kind]; ++i)
            g_pools.controllers[kind][i] = controllers[i];
    }
}

void EntityPools_Reset()
{
    g_pools = Pools{};
    for (int i = 0; i < kEntitySlots; ++i)
    {
        g_EntityActors[i] = nullptr;
        g_EntityControllers[i] = nullptr;
    }
}

CActor* ActorPool_FindFree(int kind)
{
    if (kind < 0 || kind >= kActorPoolKinds)
        return nullptr;
    for (int i = 0; i < g_pools.actorCount[kind]; ++i)
        if (CActor* a = g_pools.actors[kind][i]; a && !ActorBound(a))
            return a;
    return nullptr;
}

CActorController* ControllerPool_FindFree(int kind)
{
    if (kind < 0 || kind >= kControllerPoolKinds)
        return nullptr;
    for (int i = 0; i < g_pools.controllerCount[kind]; ++i)
        if (CActorController* c = g_pools.controllers[kind][i]; c && !ControllerBound(c))
            return c;
    return nullptr;
}

bool CreateEntity(int kind, CActor** outActor, CActorController** outController, int* outSlot)
{
    if (kind < 0 || kind >= kActorPoolKinds)
        return false;
    CActor* actor = ActorPool_FindFree(kind);
    CActorController* controller = ControllerPool_FindFree(kind);
    int slot = 0;
    // A slot counts as free by its actor pointer alone; the controller table is not consulted.
    while (slot < kEntitySlots && g_EntityActors[slot])
        ++slot;
    // All three searches are judged before the first write, so a failure leaves the tables and the
    // out parameters untouched.
    if (!actor || !controller || slot == kEntitySlots)
        return false;
    controller->Reset();
    g_EntityActors[slot] = actor;
    g_EntityControllers[slot] = controller;
    if (outSlot)
        *outSlot = slot;
    if (outActor)
        *outActor = actor;
    if (outController)
        *outController = controller;
    actor->kind = actor->GetKind();
    controller->type = controller->GetType();
    return true;
}
