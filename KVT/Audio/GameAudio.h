// GameAudio: the game's audio system, as far as it goes yet.
//
// Init reads the switches ("noaudio", "cdaudio", "nomusic"), keeps the AUDIO heap and, with audio
// on, carves the library's block from it and creates the audio body; Update drives the body once
// per rendered frame; Shutdown releases the body and gives the block back. Without a body (the
// switch, or a body that could not be made) the game runs silent. Main thread only.
#pragma once

#include "Core/ISystem.h"

#include <cstdint>

class IMemory;
class ITbStreamControl;
class TbAudioBody;

class GameAudio final : public ISystem
{
public:
    static constexpr std::uint32_t kLibraryBlock = 0x5E7000;
    static constexpr std::uint32_t kWorkBlock = 0x181D8;

    static GameAudio& Instance();

    void Init(std::int32_t argc, char** argv) override;
    void Shutdown() override;
    void Start() override {}
    void Stop() override {}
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

    // Whether an argument is the "noaudio" switch: its first seven characters, any case.
    static bool IsNoAudio(const char* argument);

private:
    GameAudio() = default;

    IMemory* memory = nullptr;
    TbAudioBody* body = nullptr;
    ITbStreamControl* streamControl = nullptr;
    std::uint8_t audioEnabled = 1;
    void* libraryBlock = nullptr;
    void* workBlock = nullptr;
    std::uint32_t workBlockSize = kWorkBlock;
    bool cdAudio = false;
    bool noMusic = false;
    std::uint32_t updates = 0;
    int leaks = -1;
};
