// The sound manager: the library's hub between the place holders and the engine module.
//
// CAudioComponent is the reference-counted chain the body builds; TbSoundCore (its sound part)
// starts the engine module with the hardware voice budget and applies settings; TbSoundManager keeps
// the root path, the listeners, creates banks on demand for the map streamer's bank slots, answers
// sample lengths and starts voices. Commands run on the sound manager through RunLocked (taking the
// library lock) or Run (the caller holds it).
#pragma once

#include "AudioDev/Library/Shared/Engine/Bank/CBank.h"
#include "AudioDev/Library/Shared/Engine/MemAlloc.h"
#include "AudioDev/Library/Shared/Engine/TbSoundSettings.h"
#include "AudioDev/Library/Shared/Engine/TbVoiceParams.h"

#include <cstdint>

class TbAudioModule;
class TbSoundManager;

class CAudioComponent : public TbRefCounted
{
public:
    CAudioComponent() = default;
    // Forwards to the component behind.
    virtual bool Init(TbSoundSettings* settings);
    // Attaches c behind this one (destroying one attached before).
    void Attach(CAudioComponent* c);
    void Detach();
    CAudioComponent* Next() const { return next_; }

protected:
    ~CAudioComponent() override;
    CAudioComponent* next_ = nullptr;
    CAudioComponent* prev_ = nullptr;
};

class TbSoundCommand
{
public:
    virtual ~TbSoundCommand() = default;
    virtual bool Execute(TbSoundManager& manager) = 0;
};

class TbSoundCore : public CAudioComponent
{
public:
    bool Init(TbSoundSettings* settings) override;
    bool GetSettings(TbSoundSettings* settings);
    TbAudioModule* GetModule() const { return module_; }
    bool RunLocked(TbSoundCommand& command);
    bool Run(TbSoundCommand& command);
    const TbSoundSettings& Settings() const { return settings_; }

protected:
    ~TbSoundCore() override;
    TbAudioModule* module_ = nullptr;
    TbSoundSettings settings_;
};

class TbSoundManager final : public TbSoundCore
{
public:
    static constexpr uint32_t kRootPath = 256; // bytes with the terminator

    TbSoundManager() = default;

    bool SetRootPath(const char* text);
    const char* RootPath() const { return root_; }
    float MinDistance(float a, float b) const { return (a * distanceFactor_ - a) / (b - a); }
    void SetDistanceFactor(float f) { distanceFactor_ = f; }
    float DistanceScale() const { return distanceScale_; }

    bool SetSingleListener(const TbVector3& position, const TbVector3& front, const TbVector3& top,
                           const TbVector3& velocity);
    bool SetListeners(uint32_t count, const TbVector3* positions, const TbVector3* fronts,
                      const TbVector3* tops, const TbVector3* velocities);

    // Where the body keeps its listeners: positions, velocities and the count in use (the place
    // holders measure their distances from them). Without a source there is one listener at 0.
    void SetListenerSource(const TbVector3* positions, const TbVector3* velocities, const uint32_t* count)
    {
        listenerPositions_ = positions;
        listenerVelocities_ = velocities;
        listenerCount_ = count;
    }
    const TbVector3* ListenerPositions() const { return listenerPositions_; }
    const TbVector3* ListenerVelocities() const { return listenerVelocities_; }
    uint32_t ListenerCount() const { return listenerCount_ ? *listenerCount_ : 0; }

    // The bank of a map streamer slot, created and queued when `load` is set; null without one.
    Bank::CBank* GetOrLoadBank(uint32_t slot, bool load);
    bool IsBankReady(uint32_t slot);
    uint32_t GetSampleLength(uint32_t slot, uint32_t sample);
    bool StartVoice(TbVoiceParams& record, uint32_t* voice);

    // The library-wide current sound manager (the map streamer and place holders find it here).
    static TbSoundManager* Current();
    static void SetCurrent(TbSoundManager* manager);

private:
    ~TbSoundManager() override;
    float distanceScale_ = 1.0f;
    char root_[kRootPath] = {};
    float distanceFactor_ = 64.0f;
    const TbVector3* listenerPositions_ = nullptr;
    const TbVector3* listenerVelocities_ = nullptr;
    const uint32_t* listenerCount_ = nullptr;
};

// Commands of the sound manager.
struct ApplySettingsCommand final : TbSoundCommand
{
    explicit ApplySettingsCommand(const TbSoundSettings& s) : settings(s) {}
    bool Execute(TbSoundManager& manager) override;
    TbSoundSettings settings;
};

struct UpdateModuleCommand final : TbSoundCommand
{
    bool Execute(TbSoundManager& manager) override;
};

struct StopVoiceCommand final : TbSoundCommand
{
    explicit StopVoiceCommand(uint32_t v) : voice(v) {}
    bool Execute(TbSoundManager& manager) override;
    uint32_t voice;
};

struct UpdateVoiceCommand final : TbSoundCommand
{
    UpdateVoiceCommand(uint32_t v, TbVoiceParams* r) : voice(v), record(r) {}
    bool Execute(TbSoundManager& manager) override;
    uint32_t voice;
    TbVoiceParams* record;
};

// Bank factories (replaceable): a memory bank, and a streamed bank of the given file name.
using TbBankFactory = Bank::CBank* (*)(const char* fileName);
void TbSetBankFactories(TbBankFactory memory, TbBankFactory streamed);
Bank::CBank* TbCreateBank(const char* fileName, bool streamed, int32_t priority);

// The bank file suffix: "HD.sdt" at start; SetSoundDataSuffix makes it text (16 characters at most)
// followed by ".sdt"; null restores "HD.sdt".
void TbSetSoundDataSuffix(const char* text);
const char* TbSoundDataSuffix();
