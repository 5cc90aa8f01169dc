// The engine module: the library's one bridge to the sound engine.
//
// TbAudioModule is the interface the sound manager and place holders call; its defaults do nothing
// and answer 0 or false. VeskModule configures and starts the engine inside a block of library
// memory, keeps up to four listeners, turns a voice record's volume, pitch, pan and 3D position into
// engine values, starts, updates and stops voices, runs the load queue (one bank step per frame) and
// owns the module stream on which streamed banks play. Main thread; engine calls are bracketed by
// the engine lock.
#pragma once

#include "AudioDev/Library/Shared/Engine/Bank/CBank.h"
#include "AudioDev/Library/Shared/Engine/TbSoundSettings.h"
#include "AudioDev/Library/Shared/Engine/TbVoiceParams.h"
#include "SoundEngine/Snd.h"

#include <cstdint>

// Where a bank's data sits inside a larger file, as the game's bank table resolves it.
struct TbStreamInfo
{
    uint32_t offset = 0;
    uint32_t size = 0;
};

class ITbStreamResolver
{
public:
    virtual ~ITbStreamResolver() = default;
    // True when the name is known: info filled, ResolvedName the file to read.
    virtual bool Resolve(const char* name, TbStreamInfo* info) = 0;
    virtual const char* ResolvedName() = 0;
};

class ITbStreamControl
{
public:
    virtual ~ITbStreamControl() = default;
    virtual void EnableStreaming(uint8_t on) = 0;
    // True while bank loads are queued.
    virtual bool IsStreamQueueBusy() = 0;
};

class TbAudioModule
{
public:
    virtual ~TbAudioModule() = default;
    virtual void Update() {}
    virtual bool GetModuleData(uint32_t* out)
    {
        *out = 0;
        return false;
    }
    virtual void SetFeatures(uint32_t) {}
    virtual bool Init(const TbSoundSettings*) { return false; }
    virtual void Shutdown() {}
    virtual bool StopVoice(uint32_t) { return false; }
    virtual void SetVoicesChanged() {}
    virtual void ClearVoicesChanged() {}
    virtual ITbStreamControl* GetStreamControl() { return nullptr; }
    virtual void SetStreamResolver(ITbStreamResolver*) {}
    virtual bool SupportsFeature(uint32_t) { return false; }
    virtual void SetListenerPosition(const TbVector3&) {}
    virtual void SetListenerOrientation(const TbVector3&, const TbVector3&) {}
    virtual void SetListenerVelocity(const TbVector3&) {}
    virtual void SetListenerVelocities(uint32_t, const TbVector3*) {}
    virtual void SetListenerPositions(uint32_t, const TbVector3*) {}
    virtual void SetListenerOrientations(uint32_t, const TbVector3*, const TbVector3*) {}
    virtual void SetModuleValue(uint32_t) {}
    virtual uint32_t StreamCount() { return 0; }
    virtual uint32_t StreamsWaiting() { return 0; }
    virtual uint32_t VoicesInUse() { return 0; }
    virtual int32_t HeapUsage() { return 0; }
    virtual bool QueueLoad(const char*, TbLoader*, int32_t) { return false; }
    virtual void FlushLoad(TbLoader*) {}
    virtual bool UpdateVoice(uint32_t, SNDPARAMS*, TbVoiceParams&) { return false; }
    virtual bool Unsupported();
    // Starts a place holder's voice: its voice id (engine handle + 1), 0 for none.
    virtual uint32_t StartVoice(TbVoiceParams&) { return 0; }
};

// The listener as the module keeps it.
struct TbListener
{
    TbVector3 position;
    TbVector3 velocity;
    TbVector3 top{0, 1, 0};
    TbVector3 front{0, 0, 1};
    TbVector3 right{1, 0, 0};
    float doppler = 1.0f;
};

// Engine values of one voice, computed from a record.
struct TbVoiceValues
{
    int volume = 127; // 0..127
    int pan = 0;      // 16-bit angle
    int elevation = 0;
    int pitch = 0x1000; // 4.12
    bool volumeChanged = false, panChanged = false, pitchChanged = false;
};

class CVeskStream;

class VeskModule final : public TbAudioModule, public ITbStreamControl
{
public:
    static constexpr uint32_t kEngineBlock = 0xa2800;
    static constexpr int kMaxListeners = 4;
    static constexpr int kQueueEntries = 60;
    static constexpr uint32_t kMaxName = 255;
    static constexpr int32_t kModuleStreamBit = 0x8000000;

    VeskModule() = default;
    ~VeskModule() override;

    void Update() override;
    bool Init(const TbSoundSettings* settings) override;
    void Shutdown() override;
    bool StopVoice(uint32_t voice) override;
    void SetVoicesChanged() override { voicesChanged_ = true; }
    void ClearVoicesChanged() override
    {
        voicesChanged_ = false;
        updateRequested_ = true;
    }
    ITbStreamControl* GetStreamControl() override { return this; }
    void SetStreamResolver(ITbStreamResolver* resolver) override { resolver_ = resolver; }
    void SetListenerVelocities(uint32_t count, const TbVector3* velocities) override;
    void SetListenerPositions(uint32_t count, const TbVector3* positions) override;
    void SetListenerOrientations(uint32_t count, const TbVector3* fronts, const TbVector3* tops) override;
    uint32_t StreamCount() override { return streams_; }
    uint32_t StreamsWaiting() override { return waiting_; }
    uint32_t VoicesInUse() override;
    int32_t HeapUsage() override { return SND_heapusage(); }
    bool QueueLoad(const char* name, TbLoader* loader, int32_t priority) override;
    void FlushLoad(TbLoader* loader) override;
    bool UpdateVoice(uint32_t voice, SNDPARAMS* params, TbVoiceParams& record) override;
    uint32_t StartVoice(TbVoiceParams& record) override;

    // The stream-control interface.
    void EnableStreaming(uint8_t on) override { streaming_ = on != 0; }
    bool IsStreamQueueBusy() override;

    // Queues a streamed bank's sample on the module stream; false while it is busy.
    bool QueueFile(const char* name, uint32_t offset);
    int32_t ModuleStream() const { return moduleStream_; }
    uint32_t VoiceCount() const { return voiceCount_; }
    const TbListener& Listener(int i) const { return listeners_[i]; }
    uint32_t ListenerCount() const { return listenerCount_; }

    // Engine values of a record for the listeners: the pure part of UpdateVoice.
    TbVoiceValues Compute(TbVoiceParams& record) const;
    // Processes the load queue once.
    void ProcessQueue();

private:
    uint32_t voiceCount_ = 0;
    void* engineBlock_ = nullptr;
    TbListener listeners_[kMaxListeners];
    uint32_t listenerCount_ = 0;
    uint32_t streams_ = 0;
    uint32_t waiting_ = 0;
    bool voicesChanged_ = false;
    bool updateRequested_ = false;
    bool streaming_ = true;
    void* moduleStreamMemory_ = nullptr;
    int32_t moduleStream_ = -1;
    ITbStreamResolver* resolver_ = nullptr;
};

// The load queue, one per program (for tests).
int TbLoadQueueCount();
TbLoader* TbLoadQueueEntry(int i);
void TbLoadQueueReset();

// Pitch factor of steps of 1/96 octave, as the library counts them.
double TbPitchFactor(int32_t steps);
