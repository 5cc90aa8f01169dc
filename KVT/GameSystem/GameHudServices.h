// The HUD's outside values in the game: the team colours of the game database, the match rules'
// challenge flag and kind, the game's DataStore and string manager. The gain threshold is 0.1 for
// both teams until the match modes give a team object to read it from.
#pragma once

#include "HUD/HudServices.h"

class GameHudServices final : public HudServices
{
public:
    static GameHudServices& Get();

    std::uint32_t TeamColour(int team) override;
    float GainThreshold(int team) override;
    bool ChallengeRunning() override;
    std::uint32_t ChallengeKind() override;
    DataStoreService* DataStore() override;
    CVELT_StringManager* Strings() override;
};
