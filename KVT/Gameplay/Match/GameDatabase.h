// CGameDatabase: the GAMEDATABASE task, which loads what a match is made of.
//
// Subscribing the task (BeginLoad) requests the seven description files through the resource
// manager; each request parses its file when it arrives (again after every remount) and lets go
// of what it made when its file goes. The database keeps the parsed match description and the two
// team records; the players and balls go to the entity description table, the height maps and
// formation-motion databases to their own modules. Unsubscribing (EndLoad) frees every
// description and releases the two team files.
#pragma once

#include "Core/GameTask.h"
#include "Gameplay/Match/DescriptionFiles.h"
#include "Resource/ResourceRequest.h"

#include <cstdint>

class CGameDatabase;
struct FormationDB;

// "matchdesc.txt" in "matchdesc".
class MatchDescRequest final : public ResourceRequest
{
public:
    void OnLoad(void* data, std::uint32_t size) override;
    bool OnUnload() override;

    CGameDatabase* owner = nullptr;
};

// "teamdescription.txt" in "team1" (team 0) or "team2" (team 1).
class TeamDescRequest final : public ResourceRequest
{
public:
    void OnLoad(void* data, std::uint32_t size) override;
    bool OnUnload() override;

    std::int32_t teamIndex = 0;
    CGameDatabase* owner = nullptr;
};

// "heightmap.csv" in "stadium".
class HeightMapRequest final : public ResourceRequest
{
public:
    void OnLoad(void* data, std::uint32_t size) override;
    bool OnUnload() override;
};

// "formotionDB.txt" in "matchdesc", "team1" or "team2", into its database.
class FormotionRequest final : public ResourceRequest
{
public:
    void OnLoad(void* data, std::uint32_t size) override;
    bool OnUnload() override;

    FormationDB* database = nullptr;
};

class CGameDatabase final : public GameTask
{
public:
    static CGameDatabase& Get();

    void Init(IMemory*) override {}
    void Shutdown() override {}
    void Subscribe() override { BeginLoad(); }
    void Unsubscribe() override { EndLoad(); }
    void Update() override {}

    // Releases each request still submitted, then submits all seven in field order.
    void BeginLoad();
    // Frees every description and releases the two team requests.
    void EndLoad();

    // Back to the start state (tests): records at their defaults, requests unsubmitted.
    void Reset();

    MatchDescRequest matchRequest;
    TeamDescRequest teamRequests[2];
    HeightMapRequest heightMapRequest;
    FormotionRequest formotionRequests[3];
    MatchDescription match;
    TeamRecord teams[2];
    std::int32_t pendingTeam = -1;

private:
    CGameDatabase();
};
