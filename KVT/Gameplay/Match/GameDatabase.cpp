/*
 * Requests a match's description files and routes each one to the parser that fills the matching
 * record. A request's OnLoad keeps the raw pointer and size and then parses; its OnUnload undoes
 * the parsed result where it has one to undo and drops the pointer. Both can run many times over,
 * so neither may assume a first load. Owners, team indices and formation databases must be wired
 * before a file arrives, which the constructor ensures through Reset.
 */
#include "Gameplay/Match/GameDatabase.h"

#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/FormationDB.h"
#include "Resource/ResourceManager.h"

#include <cstring>

namespace
{

const char* const kFormotionCategories[3] = {"matchdesc", "team1", "team2"};

void Submit(ResourceRequest& request, const char* category, const char* fileName)
{
    // SubmitRequest releases a request still submitted before it asks again.
    ResourceManager::SubmitRequest(&request, category, fileName);
}

// Clears the pointer and size only; it frees nothing, and it leaves the submitted mark as it was.
void Forget(ResourceRequest& request)
{
    request.data = nullptr;
    request.size = 0;
}

} // namespace

void MatchDescRequest::OnLoad(void* data, std::uint32_t size)
{
    this->data = data;
    this->size = size;
    if (owner)
        DescriptionFiles::ParseMatchDesc(&owner->match, data, size);
}

bool MatchDescRequest::OnUnload()
{
    // The table entries go even when no owner is set. The counts below drop to 0 so that loops
    // over the match description visit nothing until the next load.
    GetEntityDescTable().RemoveBalls();
    if (owner)
    {
        MatchDescription& m = owner->match;
        m.flag = 0;
        m.matchSubtype = 0;
        m.playerCount = 0;
        m.ballCount = 0;
        m.secondCount = 0;
        std::strcpy(m.name, "NULL");
    }
    Forget(*this);
    return true;
}

void TeamDescRequest::OnLoad(void* data, std::uint32_t size)
{
    this->data = data;
    this->size = size;
    if (owner && (teamIndex == 0 || teamIndex == 1))
        DescriptionFiles::ParseTeamDesc(&owner->teams[teamIndex], teamIndex, data, size);
}

bool TeamDescRequest::OnUnload()
{
    GetEntityDescTable().RemoveTeamPlayers(teamIndex);
    if (owner && (teamIndex == 0 || teamIndex == 1))
        owner->teams[teamIndex].flag = 0;
    Forget(*this);
    return true;
}

void HeightMapRequest::OnLoad(void* data, std::uint32_t size)
{
    this->data = data;
    this->size = size;
    DescriptionFiles::ParseHeightMap(data, size);
}

bool HeightMapRequest::OnUnload()
{
    Forget(*this);
    return true;
}

void FormotionRequest::OnLoad(void* data, std::uint32_t size)
{
    this->data = data;
    this->size = size;
    if (database)
        DescriptionFiles::ParseFormotions(database, data, size);
}

bool FormotionRequest::OnUnload()
{
    Forget(*this);
    return true;
}

CGameDatabase::CGameDatabase()
{
    Reset();
}

CGameDatabase& CGameDatabase::Get()
{
    static CGameDatabase database;
    return database;
}

void CGameDatabase::Reset()
{
    // The requests are of four different classes, so they are gathered as base pointers to share
    // one loop. Their submitted marks are cleared without a release, so a file still held must be
    // released before this runs.
    ResourceRequest* requests[7] = {&matchRequest,        &teamRequests[0],      &teamRequests[1],
                                    &heightMapRequest,    &formotionRequests[0], &formotionRequests[1],
                                    &formotionRequests[2]};
    for (ResourceRequest* r : requests)
    {
        r->submitted = 0;
        Forget(*r);
    }
    matchRequest.owner = this;
    for (int i = 0; i < 2; ++i)
    {
        teamRequests[i].teamIndex = i;
        teamRequests[i].owner = this;
        teams[i] = TeamRecord{};
    }
    for (int i = 0; i < 3; ++i)
        formotionRequests[i].database = &g_FormationDBs[i];
    match = MatchDescription{};
    pendingTeam = -1;
}

void CGameDatabase::BeginLoad()
{
    Submit(matchRequest, "matchdesc", "matchdesc.txt");
    for (int i = 0; i < 2; ++i)
    {
        teamRequests[i].teamIndex = i;
        teamRequests[i].owner = this;
        Submit(teamRequests[i], i == 0 ? "team1" : "team2", "teamdescription.txt");
    }
    Submit(heightMapRequest, "stadium", "heightmap.csv");
    for (int i = 0; i < 3; ++i)
    {
        formotionRequests[i].database = &g_FormationDBs[i];
        Submit(formotionRequests[i], kFormotionCategories[i], "formotionDB.txt");
    }
    pendingTeam = -1;
}

void CGameDatabase::EndLoad()
{
    // The whole table is emptied first. The OnUnload calls below then matter for what lies outside
    // it: each team record's flag and each request's data pointer.
    GetEntityDescTable().Clear();
    for (TeamDescRequest& r : teamRequests)
    {
        if (r.submitted)
            ResourceManager::ReleaseFile(&r);
        // With the mark at 0, the next BeginLoad submits afresh instead of releasing this request
        // a second time.
        r.submitted = 0;
        // The release hands nothing back through OnUnload, so let go here.
        r.OnUnload();
    }
}
