/*
 * Owns the static actor and controller arrays of the ten kinds and hands them to the entity pools
 * in pairs, one pair per kind. RegisterActorPools does this once and remembers it in g_registered;
 * ForgetActorPools clears that flag so that the pairs can be handed over again.
 */
#include "Actors/ActorKinds.h"

#include "Actors/ControllerKinds.h"
#include "Gameplay/Team/EntityPools.h"

namespace
{

// The static pools, sized as the entity pools' tables.
CChaserActor g_chasers[6];
CKeeperActor g_keepers[2];
CBeaterActor g_beaters[4];
CSeekerActor g_seekers[2];
CRefereeActor g_referees[1];
CLobbetActor g_lobbets[1];
CRamballActor g_ramballs[2];
CGlintetActor g_glintets[1];
CBatActor g_bats[4];
CTargetActor g_targets[2];

// Each controller array has the length of its kind's actor array; change both together, along with
// the entity pools' tables.
CChaserController g_chaserControllers[6];
CKeeperController g_keeperControllers[2];
CBeaterController g_beaterControllers[4];
CSeekerController g_seekerControllers[2];
CRefereeController g_refereeControllers[1];
CLobbetController g_lobbetControllers[1];
CRamballController g_ramballControllers[2];
CGlintetController g_glintetControllers[1];
CBatController g_batControllers[4];
CTargetController g_targetControllers[2];

bool g_registered = false;

} // namespace

void RegisterActorPools()
{
    if (g_registered)
        return;
    g_registered = true;
    EntityPools_RegisterArrays(kActorChaser, g_chasers, g_chaserControllers);
    EntityPools_RegisterArrays(kActorKeeper, g_keepers, g_keeperControllers);
    EntityPools_RegisterArrays(kActorBeater, g_beaters, g_beaterControllers);
    EntityPools_RegisterArrays(kActorSeeker, g_seekers, g_seekerControllers);
    EntityPools_RegisterArrays(kActorReferee, g_referees, g_refereeControllers);
    EntityPools_RegisterArrays(kActorLobbet, g_lobbets, g_lobbetControllers);
    EntityPools_RegisterArrays(kActorRamball, g_ramballs, g_ramballControllers);
    EntityPools_RegisterArrays(kActorGlintet, g_glintets, g_glintetControllers);
    EntityPools_RegisterArrays(kActorBat, g_bats, g_batControllers);
    EntityPools_RegisterArrays(kActorTarget, g_targets, g_targetControllers);
}

void ForgetActorPools()
{
    // Clears the flag alone: the arrays keep their contents, so the pools have to be reset
    // separately before the next registration.
    g_registered = false;
}
