// The services the application core calls in the other subsystems, as narrow interfaces.
//
// The entry installs one object per service; until the owning subsystem lands, a least stand-in
// answers (GameSystem/StandIns/), and tests install recording versions. The core never calls a
// subsystem except through these pointers, so a subsystem replaces its stand-in with no change
// here.
#pragma once

#include "Core/GameTask.h"
#include "Core/ISystem.h"

#include <cstdint>

class IMemory;
class ResourceRequest;

// The DataStore: typed fields keyed by the CRC-32 of their names.
class DataStoreService
{
public:
    // Sets the store up, empty, over its pool; 0, or a status when the pool is missing.
    virtual std::uint32_t Open(void* pool, std::uint32_t size) = 0;
    // Writes element 0; ignored when no field has the id.
    virtual void SetU32(std::uint32_t id, std::uint32_t value) = 0;
    // Element `element` of a field; 0 when no field has the id.
    virtual std::uint32_t GetU32(std::uint32_t id, std::uint32_t element) = 0;
    virtual bool HasField(std::uint32_t id) = 0;
    virtual void Close() = 0;
    // Reads and writes of the other element sizes; a store that keeps none reads 0 and ignores
    // the writes.
    virtual std::uint8_t GetU8(std::uint32_t /*id*/, std::uint32_t /*element*/) const { return 0; }
    virtual std::uint16_t GetU16(std::uint32_t /*id*/, std::uint32_t /*element*/) const { return 0; }
    virtual void SetU16(std::uint32_t /*id*/, std::uint32_t /*value*/, std::uint32_t /*element*/) {}
    virtual void SetU32(std::uint32_t id, std::uint32_t value, std::uint32_t element)
    {
        if (element == 0)
            SetU32(id, value);
    }

protected:
    ~DataStoreService() = default;
};

// The front end's script manager and script machine.
class ScriptService
{
public:
    // Sets the manager up over its pool; module images are copied into blocks of images.
    virtual std::uint32_t Open(void* pool, std::uint32_t size, IMemory* images) = 0;
    // The module of a compiled script, or null ("none") when the file is missing or refused.
    virtual void* LoadModule(const char* category, const char* fileName) = 0;
    virtual void ReleaseModule(void* module) = 0;
    virtual void* CreateMachine(std::uint32_t stackBytes) = 0;
    // Runs a function with one parameter word; the machine's status.
    virtual std::uint32_t Execute(void* machine, void* module, std::uint32_t functionHash,
                                  std::uint32_t argument) = 0;
    virtual void DestroyMachine(void* machine) = 0;
    virtual void Close() = 0;

protected:
    ~ScriptService() = default;
};

// The front end's string manager. Calls answer with the manager's status words.
class StringService
{
public:
    // Sets the manager up over its pool; requests are allocated from requests.
    virtual std::uint32_t Open(void* pool, std::uint32_t size, IMemory* requests) = 0;
    virtual std::uint32_t RegisterDefaultInserts() = 0;
    virtual std::uint32_t LoadIndex(const char* category, const char* fileName) = 0;
    // Prints the missing-index line when no index has arrived and none was refused.
    virtual void ReportMissingIndex() = 0;
    virtual std::uint32_t AddLanguage(std::uint32_t languageId, const char* displayName,
                                      std::uint32_t loadset) = 0;
    virtual std::uint32_t SetLanguage(std::uint32_t languageId) = 0;
    virtual std::uint32_t Unload() = 0;
    virtual void Close() = 0;
    // Adds a UTF-16 string under a hash at run time: 0, 0x8002001b when the hash is taken (the
    // first registration stays), 0x8002001c when the table is full or the text has 65,536 units
    // or more, 0x80020001 without an index.
    virtual std::uint32_t RegisterDynamicString(std::uint32_t hash, const char16_t* text) = 0;

protected:
    ~StringService() = default;
};

// The front end's screen list, flow graph and save-game names.
class FrontEndService
{
public:
    // Data may be null (size 0) when the file did not arrive; the reader reports it.
    virtual void LoadScreenList(const void* data, std::uint32_t size) = 0;
    virtual void LoadFlowGraph(const void* data, std::uint32_t size) = 0;
    virtual void SetGameNames(const char* shortTitle) = 0;
    // The front-end switch ("nofrontend" clears it), given once the command line is read.
    virtual void SetFrontEndEnabled(bool on) = 0;

protected:
    ~FrontEndService() = default;
};

// The resource manager and the loadset table, as the start-up and the frame use them.
class ResourceService
{
public:
    virtual void Submit(ResourceRequest* request, const char* category, const char* fileName) = 0;
    virtual void Release(ResourceRequest* request) = 0;
    virtual void LoadLoadset(std::uint32_t index) = 0;
    virtual void UnloadLoadset(std::uint32_t index) = 0;
    // Runs queued loads and operations until none is pending.
    virtual void WaitForLoads() = 0;
    // Loadset index of a name key (the CRC-32 of its name); 0 when none.
    virtual std::uint32_t IndexOfKey(std::uint32_t key) = 0;
    virtual void SetStadiumFolders(const char* name) = 0;
    virtual void SetTeamFolders(int team, const char* name) = 0;
    // A folder text of a loadset entry (tests), or null.
    virtual const char* EntryFolder(std::uint32_t loadset, int entry) = 0;
    // True when a file relative to the data root exists (locale markers).
    virtual bool FileExists(const char* path) = 0;

protected:
    ~ResourceService() = default;
};

// Game render's depth-of-field switches, written when the game pauses.
class DepthOfFieldService
{
public:
    virtual void Set(bool enable, float focusDist, float focusRange) = 0;
    // Switches depth of field on or off, keeping the focus values.
    virtual void SetEnable(bool enable) = 0;
    // The focus range (DepthOfField.FocusRange), read and written by the seeker duel camera.
    virtual float FocusRange() = 0;
    virtual void SetFocusRange(float range) = 0;

protected:
    ~DepthOfFieldService() = default;
};

// The boot screen's fades, as the loading screen drives them: the source image (a shape file in
// memory, its byte size, and the heap the fades decode from), then a fade in or out.
class BootScreenService
{
public:
    virtual void SetSource(const void* image, std::uint32_t size, IMemory* heap) = 0;
    virtual void FadeIn() = 0;
    virtual void FadeOut() = 0;

protected:
    ~BootScreenService() = default;
};

// The game input poll and player 0's control record.
class GameInputService
{
public:
    static constexpr int kRecordBytes = 80;
    virtual void Init() = 0;
    virtual void Update() = 0;
    virtual const std::uint8_t* Player0Record() = 0;
    // True in the update in which some key or button went from released to pressed.
    virtual bool AnyKeyPressed() = 0;

protected:
    ~GameInputService() = default;
};

// What the cut-scene manager tells of the playing cut-scene: seconds the playing instance has run,
// the set name it keeps and the weather value.
class CutsceneQueries
{
public:
    virtual float PlayingTime() = 0;
    virtual const char* SetName() = 0;
    virtual std::uint32_t Weather() = 0;

protected:
    ~CutsceneQueries() = default;
};

// The scheduler's task objects by slot id; null slots stay empty.
constexpr int kTaskSlots = 15;

struct GameServices
{
    ISystem* resourceSystem = nullptr;
    ISystem* gameAudio = nullptr;
    ISystem* imeSystem = nullptr;
    ISystem* gameRender = nullptr;
    ISystem* forceFeedback = nullptr;
    ISystem* renderBridge = nullptr;
    GameTask* tasks[kTaskSlots] = {};
    DataStoreService* dataStore = nullptr;
    ScriptService* scripts = nullptr;
    StringService* strings = nullptr;
    FrontEndService* frontEnd = nullptr;
    ResourceService* resources = nullptr;
    DepthOfFieldService* depthOfField = nullptr;
    GameInputService* input = nullptr;
    CutsceneQueries* cutscenes = nullptr; // null: time 0, set name "", weather 0
    // Runs the synchronous task table once (after the render step).
    void (*runSyncTasks)() = nullptr;
};

// The services in use.
GameServices& Services();
// Fills every empty service with its least stand-in.
void InstallStandIns(GameServices& services);
