/*
 * Builds the audio library inside one heap block, runs the tree of sound objects on top of it and
 * takes both down again. Init decides whether audio is enabled and whether a body exists, and the
 * later steps test the two separately: with audio enabled but no body, Start still attaches and
 * starts the objects, while the root's update returns early. Start, Update and Stop work on the
 * tree under root; Shutdown works on the requests, the body and the memory. Stop therefore belongs
 * before Shutdown, while the objects can still reach the body.
 */
#include "Audio/GameAudio.h"

#include "Audio/AnimationSounds.h"
#include "Audio/AudioDataFiles.h"
#include "Audio/BallSounds.h"
#include "Audio/Commentary.h"
#include "Audio/CommentaryEvents.h"
#include "Audio/InterfaceSounds.h"
#include "Audio/MusicPlayer.h"
#include "Audio/PlayerSounds.h"
#include "Audio/SpeechCues.h"
#include "Audio/AudioTrace.h"
#include "Audio/CrowdAudio.h"
#include "Audio/MixingDesk.h"
#include "AudioDev/Library/Shared/DDLayer/AudioBody.h"
#include "AudioDev/Library/Shared/Engine/MemAlloc.h"
#include "Core/FrameProfiler.h"
#include "EventSystem/AudioEvents.h"
#include "EventSystem/Router.h"
#include "Host/AsciiText.h"
#include "Memory/HeapManager.h"
#include "Resource/ResourceManager.h"

// The request lives in a function static because Start submits it and Shutdown must release that
// same object.
BankTableRequest& BanksTable()
{
    static BankTableRequest table(BankTableRequest::Kind::Banks, "audio\\banks.dat", "audio\\banks");
    return table;
}

BankTableRequest& SpeechTable()
{
    static BankTableRequest table(BankTableRequest::Kind::Speech, "", nullptr);
    return table;
}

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
    // These resets must follow the Shutdown above, which still reads the previous run's
    // audioEnabled, memory, body and block to know what to give back.
    audioEnabled = 1;
    cdAudio = noMusic = false;
    updates = 0;
    body = nullptr;
    streamControl = nullptr;
    workBlock = nullptr;
    libraryBlock = nullptr;
    mixScript.runs = 0;
    mixRequested = 0;
    mapSlots.ResetWaits();
    listener.Reset();
    // Starts at 1 because argv[0] is the program's name, and ends at argc or the first null entry,
    // so a null argv is accepted too.
    for (std::int32_t i = 1; i < argc && argv && argv[i]; ++i)
    {
        if (IsNoAudio(argv[i]))
            audioEnabled = 0;
        cdAudio = cdAudio || AsciiStartsWithNoCase(argv[i], "cdaudio");
        noMusic = noMusic || AsciiStartsWithNoCase(argv[i], "nomusic");
    }
    memory = HeapManager::GetHeap(HEAP_AUDIO);
    // With the switch given, no heap or a failed allocation, libraryBlock stays null, and the body
    // and everything made from it stay null as well.
    if (audioEnabled && memory != nullptr)
        libraryBlock = memory->Alloc(kLibraryBlock, "Platform\\iMemory", 23);
    if (libraryBlock != nullptr)
    {
        AudioBodyConfig config;
        config.distanceFactor = 64.0f;
        config.engineValueA = 0x80000;
        config.engineValueB = 0x2000000;
        config.memorySize = kLibraryBlock;
        config.memory = libraryBlock;
        // On failure only body is cleared. The block stays recorded, and Shutdown frees it without
        // needing a body.
        if (!CreateAudioBody("Audio\\", &body, &config))
            body = nullptr;
    }
    if (body != nullptr)
    {
        SetSoundDataSuffixCommand suffix("");
        body->Execute(&suffix);
        const TbVector3 position{0, 0, 0}, front{1, 0, 0}, top{0, 1, 0}, velocity{0, 0, 0};
        body->SetListener(0, 1, &position, &front, &top, &velocity);
        if (AudioTrace* trace = AudioTrace::Get())
            trace->Listener(0, 1, 0, 0, 0);
        // Comes from the library's own memory, so it can only be allocated once the body exists.
        workBlock = AudioAllocLocked(workBlockSize, "GameAudio::mpWorkBlock", 0);
        GetStreamControlCommand control(&streamControl);
        body->Execute(&control);
    }
    // From here on the setup also runs without audio, so the desk commands and event types exist
    // in a silent run too.
    MixingDesk::Get().Reset();
    MixingDesk::RegisterCommands();
    Router::RegisterEventType<SpeechStreamEvent>();
    Router::RegisterEventType<AudioNotifyEvent>();
    Router::RegisterEventType<FESpeechEventA>();
    Router::RegisterEventType<FESpeechEventB>();
    Router::RegisterEventType<FESpeechEventC>();
    Router::RegisterEventType<FESpeechEventD>();
    Router::RegisterEventType<MixingDeskEvent>();
    profile = CycleStats{};
    updated = 0;
}

void GameAudio::Start()
{
    if (audioEnabled)
    {
        ResourceManager::SubmitRequest(&BanksTable(), "audio", "banks.fat");
        ResourceManager::SubmitRequest(&SpeechTable(), "Speech", "dat.fat");
        ResourceManager::InternName("audio");
        // Each object starts right after it is attached; the list ends up in reverse order.
        SoundObject* const objects[kObjects] = {&MixingDesk::Get(),
                                                &mapSlots,
                                                &listener,
                                                &CommentarySystem::Get(),
                                                &CrowdAudio::Get(),
                                                &CommentaryEventHandler::Get(),
                                                &CutsceneSpeechHandler::Get(),
                                                &SpeechCueHandler::Get(),
                                                &MusicPlayer::Get(),
                                                &ChaserSounds::Get(),
                                                &BeaterSounds::Get(),
                                                &SeekerSounds::Get(),
                                                &OsdSounds::Get(),
                                                &InterfaceSounds::Get(),
                                                &AttackingBallSounds::Get(),
                                                &BroomAmbience::Get(),
                                                &AnimationSounds::Get(),
                                                &SmallBallSounds::Get(),
                                                &SeekerCrowdAudio::Get(),
                                                &ChallengeSounds::Get()};
        for (SoundObject* o : objects)
        {
            root.Attach(o);
            o->Start();
        }
    }
    // A repeated Start releases the earlier script request first, so the same object is never
    // submitted twice at once.
    if (mixRequested)
    {
        ResourceManager::ReleaseFile(&mixScript);
        mixScript.submitted = 0;
    }
    ResourceManager::SubmitRequest(&mixScript, "audio", "mix.cli");
    mixRequested = 1;
}

// Without a body the tree is still walked, but no command runs and Updates() stays at 0.
void GameAudio::RootObject::Update()
{
    GameAudio& audio = GameAudio::Instance();
    if (audio.body == nullptr)
        return;
    UpdateCommand update;
    audio.body->Execute(&update);
    ++audio.updates;
}

// Times the whole tree walk. With audio off the walk is skipped, yet the hook still receives a
// record for the frame.
void GameAudio::Update()
{
    profile.Begin(CycleCounterLow());
    updated = 1;
    if (audioEnabled && root.enabled)
        root.UpdateTree();
    CycleStats::Stop(profile, CycleCounterLow());
    if (FrameProfiler::hook)
        FrameProfiler::hook(FrameProfileRecord{3, "AUDIO", 1, 0, &profile});
}

// Takes children from the head of the list until none is left. As Start attached them in reverse,
// the challenge sounds stop first and the mixing desk last.
void GameAudio::Stop()
{
    if (audioEnabled)
        while (SoundObject* child = root.DetachFirst())
            child->Stop();
    // One more UpdateCommand after the objects have stopped, so the body gets an update that
    // follows their stop calls. It counts in updates like the others.
    if (root.enabled)
        root.Update();
}

void GameAudio::MixScriptRequest::OnLoad(void* data, std::uint32_t size)
{
    // Counted before the script runs, so commands in it already see the new number.
    ++runs;
    CLIScriptRequest::OnLoad(data, size);
}

// Can be called again, or before the first Init: each step tests its own flag or pointer and
// clears it afterwards. Init relies on this.
void GameAudio::Shutdown()
{
    // The run's standing requests go before the library they feed.
    for (ResourceRequest* r :
         {static_cast<ResourceRequest*>(&BanksTable()), static_cast<ResourceRequest*>(&SpeechTable()),
          static_cast<ResourceRequest*>(&mixScript)})
    {
        // Only a submitted request is released; clearing the flag keeps a second Shutdown from
        // releasing it again.
        if (r->submitted)
            ResourceManager::ReleaseFile(r);
        r->submitted = 0;
    }
    mixRequested = 0;
    // The order matters: work block, body, leak count, then the library's memory. Counting earlier
    // would report the body's own allocations as leaks. Without a body, leaks keeps its previous
    // value.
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
    // Outside the branch above because a block can exist without a body, when CreateAudioBody
    // failed. It goes back last, since the library's memory lies inside it.
    if (memory && libraryBlock)
        memory->Free(libraryBlock, "Platform\\iMemory", 24);
    libraryBlock = nullptr;
    streamControl = nullptr;
}
