// Place holders: every sound the game starts, whether or not it holds an engine voice.
//
// A place holder keeps its sound record, the variant and sample it chose, its position, its own
// timeline (the end time of the current sample) and its randomised volume, pitch, pan and delay.
// The list (AudioPlaceHolderList.h) ranks them each frame and drives the voices of the 64 that
// matter most. Seven kinds choose their variants and samples differently: the single and switch
// kinds play one sample on an engine voice; the ordered and random sequences, the switch chain and
// the list sentence feed a library stream one segment at a time; the concurrent sentence has no
// voice of its own and spawns single children of its sound.
//
// The sequence kinds answer the stream on the engine's service thread under the engine lock, so
// every field they read is changed on the main thread only under that lock too.
#pragma once

#include "AudioDev/Library/Shared/DDLayer/MapStreamer.h"
#include "AudioDev/Library/Shared/Engine/TbVoiceParams.h"

#include <cstdint>

class AudioPlaceHlderLst;
class PlayRequest;
class TbSoundManager;

namespace PhState
{
constexpr uint32_t kActive = 0x1;
constexpr uint32_t kLooping = 0x2; // never expires
constexpr uint32_t kLoop = 0x4;    // an ordered sequence starts again after its last variant
constexpr uint32_t kNonPositional = 0x8;
constexpr uint32_t kFinished = 0x10;
constexpr uint32_t kNoSample = 0x40;
constexpr uint32_t kSuperseded = 0x100;
constexpr uint32_t kPauseRequest = 0x200;
constexpr uint32_t kWaitAudible = 0x800;
constexpr uint32_t kDoppler = 0x40000;
constexpr uint32_t kVolumeChanged = 0x10000000;
constexpr uint32_t kWaitBank = 0x20000000;
constexpr uint32_t kPaused = 0x40000000;
// The sequence has no next segment: the place holder finishes once its stream's voice is gone.
constexpr uint32_t kSequenceEnded = 0x80000000u;
} // namespace PhState

// Request flags of a PlayRequest.
namespace PlayFlag
{
constexpr uint32_t kNonPositional = 0x1;
constexpr uint32_t kSingle = 0x2; // no sequence, no looping (a concurrent sentence's children)
} // namespace PlayFlag

// Sound flags of a map's sound record.
namespace SoundFlag
{
constexpr uint16_t kFireAndForget = 0x1;
constexpr uint16_t kRandom = 0x2;
constexpr uint16_t kSequence = 0x4;
constexpr uint16_t kLooping = 0x8;
constexpr uint16_t kOrdered = 0x10;
constexpr uint16_t kNonPositional = 0x200;
constexpr uint16_t kSwitch = 0x400;
constexpr uint16_t kDoppler = 0x4000;
} // namespace SoundFlag

// Four game-set controls: control 0 the sound's own, 1 and 2 its variant's.
struct TbControls
{
    uint8_t ids[4] = {};
    uint8_t values[4] = {};
};

class CAudioPlaceHolder : public ITbStreamOwner
{
public:
    static constexpr uint8_t kNone = 0xff;
    static constexpr uint32_t kUnknownLength = 5000; // ms, when the engine gives none

    CAudioPlaceHolder() = default;
    CAudioPlaceHolder(const CAudioPlaceHolder&) = delete;
    CAudioPlaceHolder& operator=(const CAudioPlaceHolder&) = delete;

    // Stream owner (sequence kinds; the others have no segments).
    bool NextSegment(uint32_t* sample, Bank::CBank** bank) override;
    bool AtEndOfSequence() override;
    // The stream layer's word that a voice has gone.
    virtual void VoiceEnded(uint32_t voice, bool forced);
    ~CAudioPlaceHolder() override;
    virtual void DestroyInPlace();
    virtual bool Init(CCategoryContainer* category, const TbSound* sound, const PlayRequest& request);
    virtual void Update(uint32_t now);
    virtual bool Stop();
    virtual void StopVoice();
    virtual bool Pause();
    virtual bool Resume();
    // Whether it may hold a voice now; stores its priority key.
    virtual bool CheckAudible(uint32_t now);
    // The priority key: the sound's priority in the high half, 0xFFFF less the distance to the
    // nearest listener in the low half.
    virtual uint32_t Priority();
    virtual void SetPosition(const TbVector3* position, const TbVector3* velocity);
    virtual bool SetControl(uint32_t id, uint32_t value);
    virtual void Rerandomise();
    // `next`: a sequence choosing its next segment (no repeat of the last choice).
    virtual const TbVariant* ChooseVariant(bool next);
    virtual bool ChooseSample(bool next);
    // The value of the control that steers `target` (0x1 volume, 0x2 pitch, 0x4 delay), -1 none.
    virtual int ControlValue(uint32_t target) const;
    virtual bool FillVoiceStart(TbVoiceParams& record, uint32_t now);
    virtual bool FillVoice(TbVoiceParams& record);
    virtual int KindNumber() const { return 3; }

    // The list's side.
    // Sends the frame's changes to the playing voice (before Update).
    void ApplyChanges();
    void SetHandle(uint32_t handle) { handle_ = handle; }
    void SetList(AudioPlaceHlderLst* list) { list_ = list; }
    uint32_t Handle() const { return handle_; }
    uint32_t State() const { return state_; }
    void AddState(uint32_t bits) { state_ |= bits; }
    uint32_t Voice() const { return voice_; }
    uint32_t Key() const { return key_; }
    uint32_t EndTime() const { return endTime_; }
    uint32_t Length() const { return length_; }
    bool HasSample() const { return hasSample_; }
    const TbSampleRef& Sample() const { return sample_; }
    const TbSound* Sound() const { return sound_; }
    const TbVariant* Variant() const { return variant_; }
    uint32_t SoundPriority() const { return priority_; }
    CCategoryContainer* Category() const { return category_; }
    const TbVector3& Position() const { return position_; }
    uint8_t Volume() const { return volume_; }
    uint8_t VolumeScale() const { return volumeScale_; }
    int16_t Pitch() const { return pitch_; }
    uint32_t PanPercent() const { return pan_; }
    uint32_t Delay() const { return delay_; }
    const TbControls* Controls() const { return controls_; }
    // Sets the volume scale (percent, 0..200) and marks the volume changed when a voice plays.
    void SetVolumeScale(uint32_t percent);
    void SetAudibleDistance(float d) { audible_ = d; }
    float AudibleDistance() const;
    // Where the timeline stood at the last voice start (ms into the sample).
    uint32_t TimelinePosition() const { return timeline_; }
    // Whether the sound is past the timeline's point of no restart.
    bool RanOut(uint32_t now);
    // Whether it is not looping, not waiting for its bank and past its end time.
    bool PastEnd(uint32_t now) const;
    // The frame in which it last was among the voiced (the list's mark).
    uint32_t arrayFrame = 0;

protected:
    // Distance to the nearest listener.
    float Distance() const;
    // Stores and returns the key for a distance.
    uint32_t KeyFor(float distance);
    bool CreateControls();
    void ReleaseControls();
    // Volume, pitch, delay and pan drawn for the current variant.
    void RandomiseVolume();
    void RandomisePitch();
    uint32_t DrawDelay();
    void RandomisePan();
    // Weighted choice of a variant of `sound`.
    const TbVariant* WeightedVariant(const TbSound* sound, bool next);
    // Choice among `from`'s links by control 0; null (and control 0 = 127, no sample) for none.
    const TbVariant* ControlledVariant(const TbVariant* from);
    // The voice is gone: voice id cleared; finished unless looping (or a sequence that goes on).
    void LoseVoice();
    void NoteVoice();
    bool StartVoiceNow(uint32_t now);
    uint32_t VariantIndex(const TbVariant* v) const;

    const TbSound* sound_ = nullptr;
    const TbVariant* variant_ = nullptr;
    TbSampleRef sample_; // a copy: one-to-one records are rewritten by later requests
    bool hasSample_ = false;
    CCategoryContainer* category_ = nullptr;
    TbVector3 position_, velocity_;
    uint32_t endTime_ = 0;
    uint32_t key_ = 0;
    uint32_t voice_ = 0;
    uint32_t handle_ = 0;
    uint32_t state_ = 0;
    uint8_t lastVariant_ = kNone, lastSample_ = kNone;
    TbControls* controls_ = nullptr; // "CAudioPlaceHolder::mpExtraData"
    uint8_t volume_ = 100, volumeScale_ = 100;
    int16_t pitch_ = 0;
    float audible_ = 0; // override; 0 = from the variant
    uint32_t length_ = 0;
    uint32_t pan_ = 50;
    uint32_t delay_ = 0;
    uint32_t priority_ = 0;
    uint32_t timeline_ = 0;
    AudioPlaceHlderLst* list_ = nullptr;
};

// The switch: the variant chosen once, by control 0, among the first variant's links.
class CSwitchPlaceHolder : public CAudioPlaceHolder
{
public:
    const TbVariant* ChooseVariant(bool next) override;
};

// The sequence kinds: a library stream fed one segment at a time.
class CSequencePlaceHolder : public CAudioPlaceHolder
{
public:
    bool NextSegment(uint32_t* sample, Bank::CBank** bank) override;
    bool AtEndOfSequence() override;
    bool FillVoice(TbVoiceParams& record) override;

protected:
    // The next segment's variant (and sample): false at the end of the sequence.
    virtual bool Advance();
};

class COrderedSequence final : public CSequencePlaceHolder
{
public:
    const TbVariant* ChooseVariant(bool next) override;
    int KindNumber() const override { return 2; }
};

class CRandomSequence final : public CSequencePlaceHolder
{
public:
    int KindNumber() const override { return 5; }
};

class CSwitchChain final : public CSequencePlaceHolder
{
public:
    const TbVariant* ChooseVariant(bool next) override;
    int KindNumber() const override { return 1; }

protected:
    bool Advance() override;
};

// The list sentence: the request's (category id, sound id) pairs played in order.
class CLstSntnc final : public CSequencePlaceHolder
{
public:
    static constexpr uint32_t kMaxPairs = 16;
    struct Pair
    {
        uint32_t category = 0;
        uint32_t sound = 0;
    };
    struct List
    {
        uint32_t count = 0;
        uint32_t next = 0; // index of the pair playing
        Pair pairs[kMaxPairs];
    };
    ~CLstSntnc() override;
    bool Init(CCategoryContainer* category, const TbSound* sound, const PlayRequest& request) override;
    int KindNumber() const override { return 5; }
    const List* Pairs() const { return pairs_; }

protected:
    bool Advance() override;

private:
    List* pairs_ = nullptr; // "CLstSntnc::mpExtraData->mpData"
};

// The concurrent sentence: spawns single children of its sound at random delays, at most four alive.
class CConcurrentSentence final : public CAudioPlaceHolder
{
public:
    static constexpr int kChildren = 4;
    ~CConcurrentSentence() override;
    bool Init(CCategoryContainer* category, const TbSound* sound, const PlayRequest& request) override;
    void Update(uint32_t) override {}
    bool Stop() override;
    bool CheckAudible(uint32_t now) override;
    void SetPosition(const TbVector3* position, const TbVector3* velocity) override;
    int KindNumber() const override { return 5; }
    const uint32_t* Children() const { return children_; }
    uint32_t NextSpawn() const { return spawnAt_; }

private:
    void Spawn(uint32_t now);
    uint32_t* children_ = nullptr; // "CConcurrentSentence"
    uint32_t spawnAt_ = 0;
};

// The kind a request makes of a sound, and its construction in place in a record.
enum class PhKind
{
    Single,
    Ordered,
    Concurrent,
    Random,
    SwitchChain,
    Switch,
    List
};
PhKind TbPlaceHolderKind(const TbSound& sound, const PlayRequest& request);
CAudioPlaceHolder* TbConstructPlaceHolder(PhKind kind, void* slot);

// The largest kind sets the size and alignment of a record.
constexpr size_t kPlaceHolderSlotSize = 256;
constexpr size_t kPlaceHolderSlotAlign = 16;

// Observers for the tools: every change of a place holder's voice (main thread) and every segment
// a stream is given (the engine's thread, under the engine lock).
using TbVoiceObserver = void (*)(const CAudioPlaceHolder& ph);
using TbSegmentObserver = void (*)(uint32_t handle, uint32_t sample, uint32_t bankSlot);
void TbSetPlaceHolderObservers(TbVoiceObserver voice, TbSegmentObserver segment);
