// The audio body: the one object through which the game reaches the audio library.
//
// CreateAudioBody sets the library memory up on the game's block and builds the body; afterwards
// the game uses the body's operations and small command objects built on its stack and handed to
// Execute. Behind the body sit the place-holder list, the sound manager (banks, voices, the engine
// module) and the map streamer's categories. Main thread only.
#pragma once

#include "AudioDev/Library/Shared/DDLayer/AudioPlaceHolderList.h"
#include "AudioDev/Library/Shared/Engine/TbSoundSettings.h"

#include <cstdint>

class CAudioComponent;
class ITbStreamControl;
class ITbStreamResolver;
class TbSoundManager;
class TbAudioBody;

struct AudioBodyConfig
{
    uint8_t featureA = 0;          // feature bit 0x2000
    uint8_t featureB = 0;          // feature bit 0x100 requested
    uint8_t spare = 0;             // not read
    uint8_t channelPreference = 0; // feature bit 0x1000: output channel mode 4 tried first
    void* window = nullptr;
    const uint8_t* device = nullptr; // 16-byte device id; null the default device
    float distanceFactor = 64.0f;
    uint32_t engineValueA = 0x80000;
    uint32_t engineValueB = 0x2000000;
    uint32_t memorySize = 0;
    void* memory = nullptr;
};

// What the game asks to play: kind 0 an ordinary sound, 1 a list sentence (ListPlayRequest).
class PlayRequest
{
public:
    PlayRequest() = default;
    PlayRequest(uint32_t category, uint32_t sound, const TbVector3& at = {}, uint32_t requestFlags = 0)
        : categoryId(category), soundId(sound), position(at), flags(requestFlags)
    {
    }
    virtual ~PlayRequest() = default;
    virtual uint32_t Kind() const { return 0; }
    virtual uint32_t CategoryId() const { return categoryId; }
    virtual uint32_t SoundId() const { return soundId; }
    virtual const TbVector3* Position() const { return &position; }

    uint32_t categoryId = 0;
    uint32_t soundId = 0;
    TbVector3 position;
    uint32_t flags = 0; // PlayFlag
};

// A list sentence: (category id, sound id) pairs played one after another; at most 16 are taken.
class ListPlayRequest final : public PlayRequest
{
public:
    ListPlayRequest(const CLstSntnc::Pair* list, uint32_t n) : pairs(list), count(n)
    {
        if (n > 0)
        {
            categoryId = list[0].category;
            soundId = list[0].sound;
        }
    }
    uint32_t Kind() const override { return 1; }
    const CLstSntnc::Pair* pairs;
    uint32_t count;
};

class TbAudioCommand
{
public:
    virtual ~TbAudioCommand() = default;
    virtual bool Execute(TbAudioBody& body) = 0;
};

class TbAudioBody
{
public:
    static constexpr int kListeners = 4;

    virtual bool Init(const char* root, const AudioBodyConfig* config) = 0;
    // Destroys everything and the body itself, then runs the leak report.
    virtual bool Release() = 0;
    virtual bool RegisterCategory(const char* folder, const char* name, uint32_t* id) = 0;
    virtual uint32_t Play(uint32_t previous, const PlayRequest* request) = 0;
    virtual bool SetListener(uint32_t index, uint32_t count, const TbVector3* position,
                             const TbVector3* front, const TbVector3* top, const TbVector3* velocity) = 0;
    virtual bool SetSingleListener(const TbVector3* position, const TbVector3* front, const TbVector3* top,
                                   const TbVector3* velocity) = 0;
    virtual uint32_t SetSoundPosition(uint32_t handle, const TbVector3* position,
                                      const TbVector3* velocity) = 0;
    virtual uint32_t SetSoundControl(uint32_t handle, uint32_t control, uint32_t value) = 0;
    virtual bool Execute(TbAudioCommand* command) = 0;
    virtual ~TbAudioBody() = default;
    // Reserved; the update calls it.
    virtual void Reserved() {}
    virtual bool StopSound(uint32_t handle) = 0;
    virtual bool UnloadCategory(uint32_t id) = 0;
    virtual void CreateComponents() = 0;

    AudioPlaceHlderLst* PlaceHolderList() const { return mpPlaceHolderList; }
    TbSoundManager* SoundManager() const { return mpSoundManager; }

protected:
    AudioPlaceHlderLst* mpPlaceHolderList = nullptr;
    TbSoundManager* mpSoundManager = nullptr;
    CAudioComponent* mpComponents = nullptr;
};

class TbDerivedAudioBody final : public TbAudioBody
{
public:
    TbDerivedAudioBody();
    ~TbDerivedAudioBody() override;

    bool Init(const char* root, const AudioBodyConfig* config) override;
    bool Release() override;
    bool RegisterCategory(const char* folder, const char* name, uint32_t* id) override;
    uint32_t Play(uint32_t previous, const PlayRequest* request) override;
    bool SetListener(uint32_t index, uint32_t count, const TbVector3* position, const TbVector3* front,
                     const TbVector3* top, const TbVector3* velocity) override;
    bool SetSingleListener(const TbVector3* position, const TbVector3* front, const TbVector3* top,
                           const TbVector3* velocity) override;
    uint32_t SetSoundPosition(uint32_t handle, const TbVector3* position, const TbVector3* velocity) override;
    uint32_t SetSoundControl(uint32_t handle, uint32_t control, uint32_t value) override;
    bool Execute(TbAudioCommand* command) override;
    bool StopSound(uint32_t handle) override;
    bool UnloadCategory(uint32_t id) override;
    void CreateComponents() override;

    const TbVector3& ListenerPosition(int i) const { return positions_[i]; }
    uint32_t ListenerCount() const { return listenerCount_; }

private:
    TbVector3 fronts_[kListeners];
    TbVector3 tops_[kListeners];
    TbVector3 velocities_[kListeners];
    TbVector3 positions_[kListeners];
    uint32_t listenerCount_ = 1;
};

// Whether a folder is absolute: "X:\" or "X:/", two leading slashes of either kind, or one '/'.
bool TbIsAbsoluteFolder(const char* folder);

// Sets the library memory up on config->memory and builds the body: true with *out set, or false
// with *out null and everything given back.
bool CreateAudioBody(const char* root, TbAudioBody** out, const AudioBodyConfig* config);

// The commands.
struct SetSoundDataSuffixCommand final : TbAudioCommand
{
    explicit SetSoundDataSuffixCommand(const char* t) : text(t) {}
    bool Execute(TbAudioBody& body) override;
    const char* text;
};

struct GetStreamControlCommand final : TbAudioCommand
{
    explicit GetStreamControlCommand(ITbStreamControl** o) : out(o) {}
    bool Execute(TbAudioBody& body) override;
    ITbStreamControl** out;
};

struct SetStreamResolverCommand final : TbAudioCommand
{
    explicit SetStreamResolverCommand(ITbStreamResolver* r) : resolver(r) {}
    bool Execute(TbAudioBody& body) override;
    ITbStreamResolver* resolver;
};

struct StopSoundCommand final : TbAudioCommand
{
    explicit StopSoundCommand(uint32_t h) : handle(h) {}
    bool Execute(TbAudioBody& body) override;
    uint32_t handle;
};

struct PreloadedCategory
{
    const char* folder = nullptr;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t* id = nullptr;
};

struct RegisterPreloadedCategoryCommand final : TbAudioCommand
{
    explicit RegisterPreloadedCategoryCommand(const PreloadedCategory* c) : category(c) {}
    bool Execute(TbAudioBody& body) override;
    const PreloadedCategory* category;
};

struct UnloadCategoryCommand final : TbAudioCommand
{
    explicit UnloadCategoryCommand(uint32_t i) : id(i) {}
    bool Execute(TbAudioBody& body) override;
    uint32_t id;
};

struct PauseSoundCommand final : TbAudioCommand
{
    explicit PauseSoundCommand(uint32_t h) : handle(h) {}
    bool Execute(TbAudioBody& body) override;
    uint32_t handle;
};

struct ResumeSoundCommand final : TbAudioCommand
{
    explicit ResumeSoundCommand(uint32_t h) : handle(h) {}
    bool Execute(TbAudioBody& body) override;
    uint32_t handle;
};

struct SetSoundVolumeCommand final : TbAudioCommand
{
    SetSoundVolumeCommand(float v, uint32_t h) : volume(v), handle(h) {}
    bool Execute(TbAudioBody& body) override;
    float volume;
    uint32_t handle;
};

struct UpdateCommand final : TbAudioCommand
{
    bool Execute(TbAudioBody& body) override;
};
