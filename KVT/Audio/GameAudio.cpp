#include "Audio/GameAudio.h"

#include "AudioDev/Library/Shared/DDLayer/AudioBody.h"
#include "AudioDev/Library/Shared/Engine/MemAlloc.h"
#include "Host/AsciiText.h"
#include "Memory/HeapManager.h"

#include <cctype>
#include <cstring>

namespace
{

} // namespace

GameAudio& GameAudio::Instance()
{
    static GameAudio audio;
    return audio;
}

bool GameAudio::IsNoAudio(const char* argument)
{
    return argument != nullptr && AsciiStartsWithNoCase(argument, "noaudio");
}

void GameAudio::Init(std::int32_t argc, char** argv)
{
    // A run that ended without its Shutdown gives its library back first.
    Shutdown();
    audioEnabled = 1;
    cdAudio = noMusic = false;
    updates = 0;
    body = nullptr;
    streamControl = nullptr;
    workBlock = nullptr;
    libraryBlock = nullptr;
    for (std::int32_t i = 1; i < argc && argv && argv[i]; ++i)
    {
        if (IsNoAudio(argv[i]))
            audioEnabled = 0;
        cdAudio = cdAudio || AsciiStartsWithNoCase(argv[i], "cdaudio");
        noMusic = noMusic || AsciiStartsWithNoCase(argv[i], "nomusic");
    }
    memory = HeapManager::GetHeap(HEAP_AUDIO);
    if (!audioEnabled || memory == nullptr)
        return;

    libraryBlock = memory->Alloc(kLibraryBlock, "Platform\\iMemory", 23);
    if (libraryBlock == nullptr)
        return;
    AudioBodyConfig config;
    config.distanceFactor = 64.0f;
    config.engineValueA = 0x80000;
    config.engineValueB = 0x2000000;
    config.memorySize = kLibraryBlock;
    config.memory = libraryBlock;
    if (!CreateAudioBody("Audio\\", &body, &config))
    {
        body = nullptr;
        return;
    }
    SetSoundDataSuffixCommand suffix("");
    body->Execute(&suffix);
    const TbVector3 position{0, 0, 0}, front{1, 0, 0}, top{0, 1, 0}, velocity{0, 0, 0};
    body->SetListener(0, 1, &position, &front, &top, &velocity);
    workBlock = AudioAllocLocked(workBlockSize, "GameAudio::mpWorkBlock", 0);
    GetStreamControlCommand control(&streamControl);
    body->Execute(&control);
}

void GameAudio::Update()
{
    if (!audioEnabled || body == nullptr)
        return;
    UpdateCommand update;
    body->Execute(&update);
    ++updates;
}

void GameAudio::Shutdown()
{
    if (audioEnabled && memory && body)
    {
        // The work block is library memory: it goes back before the leak report.
        if (workBlock)
            AudioFreeLocked(workBlock);
        workBlock = nullptr;
        body->Release();
        body = nullptr;
        leaks = AudioLiveCount();
        AudioMemoryShutdown();
    }
    body = nullptr;
    if (memory && libraryBlock)
        memory->Free(libraryBlock, "Platform\\iMemory", 24);
    libraryBlock = nullptr;
    streamControl = nullptr;
}
