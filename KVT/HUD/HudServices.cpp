/*
 * Keeps one unowned pointer that HudSetServices swaps and Hud reads afresh on each call, falling
 * back to a static default object that is built on first use.
 */
#include "HUD/HudServices.h"

#include "VELT/DataStore/DataStore.h"
#include "VELT/String/CVELT_StringManager.h"

namespace
{

HudServices* g_services = nullptr;

} // namespace

HudDefaultServices& HudDefaultServices::Get()
{
    static HudDefaultServices services;
    return services;
}

DataStoreService* HudDefaultServices::DataStore()
{
    return &::DataStore::Get();
}

CVELT_StringManager* HudDefaultServices::Strings()
{
    return &CVELT_StringManager::Get();
}

HudServices& Hud()
{
    return g_services ? *g_services : HudDefaultServices::Get();
}

void HudSetServices(HudServices* services)
{
    g_services = services;
}
