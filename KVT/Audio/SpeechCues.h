// The speech cue handler and the cut-scene speech handler: speech requests for the front end's
// and the challenges' lines, the speech markers of animations and cut-scenes, and the intro and
// outro lines of a match.
//
// Both only send requests to the speech sequencer (front-end lines table a 0, b 1; match lines
// a 0, b 0); what is said plays through the commentary's stream. The cue handler holds front-end
// lines that arrive while the stream speaks in a queue of 20 records, said one by one as the
// stream goes quiet, and one delayed line on the Timer's clock. Main thread only.
#pragma once

#include "Audio/SoundObject.h"

#include <cstdint>
#include <string_view>

struct ChallengePhaseEvent;
struct AnimAudioTriggerEvent;
struct FESpeechEventA;
struct FESpeechEventB;
struct FESpeechEventC;
struct SpeechStreamEvent;
struct MatchEndEvent;
struct AudioNotifyEvent;
struct CutSceneEvent;
struct ChallengeOverEvent;
struct ChallengeCountdownEvent;

// The argument masks of the front-end lines.
namespace SpeechMasks
{
std::uint32_t ItemBit(std::uint32_t k);
std::uint32_t FEVoiceBit(std::uint32_t v);
std::uint32_t ScreenBit(std::uint32_t kind, std::uint32_t k);
std::uint32_t CardBit(std::uint32_t k);
std::uint32_t CardGroup(std::uint32_t k);
std::uint32_t PageBit(std::uint32_t k);
std::uint32_t OptionBit(std::uint32_t k, std::uint32_t m);
// By the team id of the first team's "TeamID.txt" (1 to 4 the four houses).
std::uint32_t HouseBit(std::uint32_t teamId);
std::uint32_t HouseLineBit(std::uint32_t teamId, std::uint32_t k);
std::uint32_t SpeakerBit(std::string_view code);
} // namespace SpeechMasks

// A speech marker: "SPEECH..._" then a three-letter speaker code, two digits and the cue name.
struct SpeechMarker
{
    std::uint32_t speaker = 0;
    std::int32_t number = 0;
    char cue[128] = {};
};
// False for a text that is not a speech marker or whose remainder is 6 characters or fewer.
bool ParseSpeechMarker(const char* text, SpeechMarker* out);

class SpeechCueHandler final : public SoundObject
{
public:
    static constexpr int kPool = 20;

    static SpeechCueHandler& Get();

    void Start() override;
    void Stop() override;
    void Update() override;

    bool StreamBusy() const { return streamBusy != 0; }
    int Pending() const;
    bool DelayArmed() const { return delayed.type > 0; }

private:
    SpeechCueHandler() = default;
    struct Cue
    {
        Cue* link = nullptr;
        std::uint32_t type = 0;
        std::uint32_t args[3] = {};
    };
    struct Delayed
    {
        std::uint32_t type = 0;
        std::uint32_t args[2] = {};
        std::uint32_t delayMs = 0;
        std::int64_t due = 0; // 0 while not armed
    };

    void Subscribe(bool on);
    void Push(std::uint32_t type, std::uint32_t a1 = 0, std::uint32_t a2 = 0, std::uint32_t a3 = 0);
    void Clear();
    static void Dispatch(std::uint32_t type, const std::uint32_t* args);
    void OnChallengeState(ChallengePhaseEvent* e);
    void OnTrigger(AnimAudioTriggerEvent* e);
    void OnSpeechA(FESpeechEventA* e);
    void OnSpeechB(FESpeechEventB* e);
    void OnSpeechC(FESpeechEventC* e);
    void OnStream(SpeechStreamEvent* e);
    void OnMatchEnd(MatchEndEvent* e);
    void OnNotify(AudioNotifyEvent* e);
    void OnCutscene(CutSceneEvent* e);
    void OnResult(ChallengeOverEvent* e);
    void OnCountdown(ChallengeCountdownEvent* e);

    std::uint8_t streamBusy = 0;
    Cue pool[kPool];
    Cue* free = nullptr;
    Cue* head = nullptr;
    Cue* tail = nullptr;
    Delayed delayed;
    std::uint32_t lastCountdown = 0xFFFFFFFFu;
};

class CutsceneSpeechHandler final : public SoundObject
{
public:
    static CutsceneSpeechHandler& Get();

    void Start() override;
    void Stop() override;

    // The intro lines of a match, and the outro line of variant 0 or 1.
    static void IntroLines();
    static void OutroLine(int variant);

private:
    CutsceneSpeechHandler() = default;
    void Subscribe(bool on);
    void OnCutscene(CutSceneEvent* e);
    void OnTrigger(AnimAudioTriggerEvent* e);
};
