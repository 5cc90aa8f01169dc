/*
 * Answers the HUD's questions by reading the match database, the match rules and the two text and
 * data singletons at each call, keeping no state of its own.
 */
#include "GameSystem/GameHudServices.h"

#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/MatchRules.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/String/CVELT_StringManager.h"

GameHudServices& GameHudServices::Get()
{
    static GameHudServices services;
    return services;
}

std::uint32_t GameHudServices::TeamColour(int team)
{
    // Any team other than 1 reads entry 0, so the index stays within two entries.
    return CGameDatabase::Get().teams[team == 1 ? 1 : 0].colour;
}

// The argument is ignored; the threshold is the same for all callers.
float GameHudServices::GainThreshold(int)
{
    return 0.1f;
}

bool GameHudServices::ChallengeRunning()
{
    return g_MatchRules.ChallengeOn != 0;
}

std::uint32_t GameHudServices::ChallengeKind()
{
    return static_cast<std::uint32_t>(g_MatchRules.ChallengeKind);
}

DataStoreService* GameHudServices::DataStore()
{
    // The leading :: is needed because inside this class DataStore names the method.
    return &::DataStore::Get();
}

CVELT_StringManager* GameHudServices::Strings()
{
    return &CVELT_StringManager::Get();
}
