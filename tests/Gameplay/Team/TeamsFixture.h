// The teams of a normal match brought up in process: a DataStore of declared fields, a resource
// service that records its requests, the fixture that starts the match through them, and one
// steering call of a team's controlled player.
#pragma once

#include "Actors/Actor.h"
#include "Core/GameServices.h"
#include "Gameplay/Match/MatchTeam.h"
#include "Gameplay/Match/NormalMatch.h"
#include "Gameplay/Team/ActionCommand.h"
#include "Gameplay/Team/EntityRecord.h"
#include "Gameplay/Team/TeamLinks.h"
#include "GameUpdate/AnimObjControl/FlyerEvents.h"
#include "Platform/GameInput.h"
#include "Resource/ResourceRequest.h"
#include "support/MatchFixture.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

// A DataStore of declared fields with elements of 1, 2 or 4 bytes.
class RecordingStore final : public DataStoreService
{
public:
    // The size is the element width in bytes, against which reads are checked. The values take one
    // 32-bit entry per element whatever that width is, so the vector's length is the number of
    // elements.
    struct Field
    {
        std::uint32_t size;
        std::vector<std::uint32_t> values;
    };

    std::uint32_t Open(void*, std::uint32_t) override { return 0; }
    using DataStoreService::SetU32;
    // The form without an element writes element 0.
    void SetU32(std::uint32_t id, std::uint32_t value) override { SetU32(id, value, 0); }
    void SetU32(std::uint32_t id, std::uint32_t value, std::uint32_t element) override
    {
        Set(id, value, element);
    }
    void SetU16(std::uint32_t id, std::uint32_t value, std::uint32_t element) override
    {
        Set(id, value, element);
    }
    // Each getter passes its own width, so a field declared with 4-byte elements reads as its
    // value here and as 0 through GetU16 or GetU8.
    std::uint32_t GetU32(std::uint32_t id, std::uint32_t element) override { return Get(id, element, 4); }
    std::uint16_t GetU16(std::uint32_t id, std::uint32_t element) const override
    {
        return static_cast<std::uint16_t>(Get(id, element, 2));
    }
    std::uint8_t GetU8(std::uint32_t id, std::uint32_t element) const override
    {
        return static_cast<std::uint8_t>(Get(id, element, 1));
    }
    bool HasField(std::uint32_t id) override { return fields.count(id) != 0; }
    void Close() override {}

    // Declaring an id again replaces the whole field, width and values alike. A field has to be
    // declared before it is written, since Set never creates one.
    void Declare(std::uint32_t id, std::uint32_t size, std::vector<std::uint32_t> values)
    {
        fields[id] = Field{size, std::move(values)};
    }

    std::map<std::uint32_t, Field> fields;

private:
    // A read of another element size, or past the field, reads 0, as a missing field does.
    std::uint32_t Get(std::uint32_t id, std::uint32_t element, std::uint32_t size) const
    {
        const auto it = fields.find(id);
        if (it == fields.end() || it->second.size != size || element >= it->second.values.size())
            return 0;
        return it->second.values[element];
    }
    void Set(std::uint32_t id, std::uint32_t value, std::uint32_t element)
    {
        // A write to an undeclared field or past its end is dropped without a sign. The width is
        // not checked here and the value is stored whole; a narrower getter cuts it on the way
        // out.
        auto it = fields.find(id);
        if (it != fields.end() && element < it->second.values.size())
            it->second.values[element] = value;
    }
};

// Records the file requests: "submit CATEGORY/NAME" and "release CATEGORY/NAME".
class RecordingResources final : public ResourceService
{
public:
    void Submit(ResourceRequest* request, const char* category, const char* fileName) override
    {
        // Nothing is loaded: the request is logged and marked as submitted. Its name is kept by
        // address, because Release is given only the request and has to log the same name.
        log.push_back(std::string("submit ") + category + "/" + fileName);
        names[request] = std::string(category) + "/" + fileName;
        request->submitted = 1;
    }
    void Release(ResourceRequest* request) override
    {
        // The order of submits and releases can be read from the one log. A request that was never
        // submitted is logged with an empty name.
        log.push_back("release " + names[request]);
        request->submitted = 0;
    }
    void LoadLoadset(std::uint32_t) override {}
    void UnloadLoadset(std::uint32_t) override {}
    void WaitForLoads() override {}
    std::uint32_t IndexOfKey(std::uint32_t) override { return 0; }
    void SetStadiumFolders(const char*) override {}
    void SetTeamFolders(int, const char*) override {}
    const char* EntryFolder(std::uint32_t, int) override { return nullptr; }
    bool FileExists(const char*) override { return false; }

    std::vector<std::string> log;
    std::map<const ResourceRequest*, std::string> names;
};

// A test first fills the store with Humans and the database with AddPlayer, then starts the match,
// which finds both services already in place. The match and its teams are reached through the
// CNormalMatch singleton, so what a test changes there can outlast it.
class Teams : public MatchFixture
{
protected:
    void SetUp() override
    {
        MatchFixture::SetUp();
        Router::RegisterEventType<CameraViewEvent>();
        Router::RegisterEventType<FlyerContactEvent>();
        // The services are copied after the base set-up and before the two replacements, so
        // TearDown can put back exactly what the base fixture left.
        saved = Services();
        Services().dataStore = &store;
        Services().resources = &resources;
        GameInput::Get().Reset();
    }
    void TearDown() override
    {
        // The base goes first, while the recording store and resources are still installed, so
        // what it shuts down can still call them. Only afterwards are the submitted marks cleared
        // and the former services put back.
        MatchFixture::TearDown();
        // The recording service goes with the test: no request of the static teams stays with it.
        for (CMatchTeam& team : CNormalMatch::Get().Teams)
            team.teamScript.submitted = team.formationsFile.submitted = 0;
        CNormalMatch::Get().MatchScript.submitted = 0;
        GameInput::Get().Reset();
        Services().dataStore = saved.dataStore;
        Services().resources = saved.resources;
    }

    CMatchTeam& Team(int i) { return CNormalMatch::Get().Teams[i]; }
    // The count is declared as a single 4-byte element, the shape that GetU32 with element 0
    // accepts.
    void Humans(std::uint32_t n) { store.Declare(CTeam::kHumanPlayersField, 4, {n}); }
    // A player description and a match entry of the team.
    void AddPlayer(int team, int type, int number)
    {
        // The type ties the two records together, so the match entry and the description must be
        // given the same one. The entry goes to the end of the list, and the caller has to stay
        // within the array's length.
        MatchDescription& m = CGameDatabase::Get().match;
        m.players[m.playerCount++] = MatchPlayerEntry{type, team, number};
        CPlayerDesc* d = GetEntityDescTable().AddPlayerDesc(type);
        ASSERT_NE(d, nullptr);
        d->teamIndex = team;
        d->number = number;
    }
    void View(const Vec4& look, std::uint8_t cut = 0, const Vec4& position = Vec4{})
    {
        // The event carries a pointer to the view, so the view is kept in the fixture rather than
        // on the stack. A later call may make the vector grow and move its elements, which ends
        // the life of earlier pointers.
        views.push_back(CameraView{});
        CameraView& v = views.back();
        v.look = look;
        v.up = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        v.position = position;
        v.cut = cut;
        Router::Raise(CameraViewEvent{&v});
    }

    RecordingStore store;
    RecordingResources resources;
    // Holds the whole set of services, though only the two replaced members are written back.
    GameServices saved;
    std::vector<CameraView> views = std::vector<CameraView>();
};

// One steering call on an idle player: the move command it queued, or null.
inline const MoveCommand* SteerOnce(CTeam& team, CPlayerController* player, const Vec4& move,
                                    bool shove = false, CActorController* target = nullptr)
{
    CEntityRecord* record = player->actor->record;
    // The queues are emptied first, so whatever heads the motion queue afterwards was put there by
    // this one call, and null means that it queued nothing.
    CEntityRecord::ClearQueues(record);
    record->rewound = 1;
    ControlInput input;
    input.move = move;
    // The flag before shove is derived from the target, so a caller cannot pass a target without
    // announcing it.
    team.UpdateControlledPlayer(player, input, target != nullptr, shove, target, 0.0f, 0.0f);
    // The command stays in the record's queue and is not the caller's to free. It has to be read
    // before the next call for the same player, which clears that queue. The cast relies on the
    // head being a move command.
    return static_cast<const MoveCommand*>(record->head[kQueueMotion]);
}

// The vertical part is left out: (3, 9, 4) gives 5.
inline float HorizontalSpeed(const Vec4& v)
{
    return std::sqrt(v.x * v.x + v.z * v.z);
}
