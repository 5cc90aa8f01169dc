// GameAudio: the game's top-level audio system.
//
// Init reads the switches ("noaudio", "cdaudio", "nomusic"), keeps the AUDIO heap and, with audio
// on, carves the library's block from it and creates the audio body; it registers the mixing
// desk's commands and the seven audio event types. Start requests the two bank tables, attaches
// and starts the sound objects of the tree (the desk, the map slots, the listener, the commentary,
// the crowds, speech, music, the players', balls' and interface sounds), and requests "mix.cli" (also without
// audio). Update, once per rendered frame, walks the tree, whose root drives the body with one UpdateCommand,
// and reports its timing to the frame profiler hook. Stop detaches and stops every object; Shutdown releases
// the body and gives the block back. Without a body the game runs silent. Main thread only.
#pragma once

#include "Audio/AudioListener.h"
#include "Audio/MapSlots.h"
#include "Audio/SoundObject.h"
#include "CLI/CLIScriptRequest.h"
#include "Core/CycleStats.h"
#include "Core/ISystem.h"

#include <cstdint>

class CutsceneQueries;
class DataStoreService;
class IMemory;
class ITbStreamControl;
class TbAudioBody;

class GameAudio final : public ISystem
{
public:
    static constexpr std::uint32_t kLibraryBlock = 0x5E7000;
    static constexpr std::uint32_t kWorkBlock = 0x181D8;
    static constexpr int kObjects = 20;

    static GameAudio& Instance();

    void Init(std::int32_t argc, char** argv) override;
    void Shutdown() override;
    void Start() override;
    void Stop() override;
    void Update() override;

    TbAudioBody* Body() const { return body; }
    ITbStreamControl* StreamControl() const { return streamControl; }
    bool AudioEnabled() const { return audioEnabled != 0; }
    bool CdAudio() const { return cdAudio; }
    bool NoMusic() const { return noMusic; }
    // UpdateCommands run since Init.
    std::uint32_t Updates() const { return updates; }
    // Allocations of library memory left after the last Shutdown (-1 before one).
    int LeaksAtShutdown() const { return leaks; }
    SoundObject& Root() { return root; }
    // The DataStore and the cut-scene manager's answers, handed over by the entry (null: absent).
    void SetDataStore(DataStoreService* store) { dataStore = store; }
    void SetCutscenes(CutsceneQueries* queries) { cutscenes = queries; }
    DataStoreService* DataStore() const { return dataStore; }
    CutsceneQueries* Cutscenes() const { return cutscenes; }
    // The library block the music paths' parts live in (null without a body).
    void* WorkBlock() const { return workBlock; }
    std::uint32_t WorkBlockSize() const { return workBlockSize; }
    MapSlotContainer& MapSlots() { return mapSlots; }
    AudioListener& Listener() { return listener; }
    const CycleStats& Profile() const { return profile; }
    // Times "mix.cli" arrived and ran since Init.
    std::uint32_t MixScriptRuns() const { return mixScript.runs; }
    bool MixScriptRequested() const { return mixRequested != 0; }

    // Whether an argument is the "noaudio" switch: its first seven characters, any case.
    static bool IsNoAudio(const char* argument);

private:
    GameAudio() = default;

    // The root of the tree: its Update drives the body.
    class RootObject final : public SoundObject
    {
    public:
        void Update() override;
    };
    class MixScriptRequest final : public CLIScriptRequest
    {
    public:
        void OnLoad(void* data, std::uint32_t size) override;
        std::uint32_t runs = 0;
    };

    IMemory* memory = nullptr;
    DataStoreService* dataStore = nullptr;
    CutsceneQueries* cutscenes = nullptr;
    TbAudioBody* body = nullptr;
    ITbStreamControl* streamControl = nullptr;
    std::uint8_t audioEnabled = 1;
    void* libraryBlock = nullptr;
    AudioListener listener;
    RootObject root;
    MapSlotContainer mapSlots;
    MixScriptRequest mixScript;
    std::uint8_t mixRequested = 0;
    void* workBlock = nullptr;
    std::uint32_t workBlockSize = kWorkBlock;
    CycleStats profile;
    std::uint8_t updated = 0;
    bool cdAudio = false;
    bool noMusic = false;
    std::uint32_t updates = 0;
    int leaks = -1;
};
