// HudServices: the few values the HUD reads from outside the events it hears.
//
// The team colour words of the game database, a team's gain threshold, the match rules'
// challenge flag and kind, and the DataStore and string manager the texts read. The game gives
// its implementation (beside the entry, which reads the match objects); tools and tests give
// their own. Until one is set the HUD reads HudDefaultServices: black teams, a gain threshold of
// 0.1, no challenge, the front end's own DataStore and string manager.
#pragma once

#include <cstdint>

class CVELT_StringManager;
class DataStoreService;

class HudServices
{
public:
    // The colour word of a team (0 or 1): bytes 0, 1 and 2 are red, green and blue.
    virtual std::uint32_t TeamColour(int team) = 0;
    // The gain threshold of a team's power bar: a rise above it is a big gain.
    virtual float GainThreshold(int team) = 0;
    virtual bool ChallengeRunning() = 0;
    virtual std::uint32_t ChallengeKind() = 0;
    // Null when there is none: the fields then read as missing, the strings as not found.
    virtual DataStoreService* DataStore() = 0;
    virtual CVELT_StringManager* Strings() = 0;

protected:
    ~HudServices() = default;
};

class HudDefaultServices final : public HudServices
{
public:
    static HudDefaultServices& Get();

    std::uint32_t TeamColour(int) override { return 0; }
    float GainThreshold(int) override { return 0.1f; }
    bool ChallengeRunning() override { return false; }
    std::uint32_t ChallengeKind() override { return 0; }
    DataStoreService* DataStore() override;
    CVELT_StringManager* Strings() override;
};

// The services in use (never null) and their replacement (null: the defaults).
HudServices& Hud();
void HudSetServices(HudServices* services);
