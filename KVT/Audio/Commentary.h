// The commentary system: the speech sequencer's set-up and callbacks, the commentator voices'
// header groups and the one speech stream "SpchStream" that says the lines the sequencer picks.
//
// Start points the seven header groups at their ".hdr" requests, creates the stream (mixed on the
// desk channel "SpchStream" under "Speech"), sets the sequencer up with its callbacks and requests
// the text files, both "Events.evt" tables and every header. A match start reads the stadium,
// the teams and the match kind and registers the two voice groups of the stadium; the front end
// registers group 6 instead. Each frame Update works out the excitement level, moves the stream's
// volume, queues the oldest sample the sequencer handed over and asks the sequencer for more. The
// match context lives here; the commentary event handler and the speech cues read and write it.
// Main thread only; every stream call is made under the engine lock.
#pragma once

#include "Audio/MixingDesk.h"
#include "Audio/SoundObject.h"
#include "Resource/ResourceRequest.h"

#include <cstdint>
#include <string_view>

struct MatchStartEvent;
struct MatchEndEvent;
struct TeamControlEvent;
struct BarChangeEvent;
struct BarFillEvent;
struct SelectedPlayerEvent;
struct AudioNotifyEvent;
struct PauseEvent;
struct SPCHSAMPLE;

// The argument masks of the match lines.
namespace CommentaryMasks
{
std::uint32_t TeamBit(std::uint32_t teamId);
std::uint32_t SideCode(std::int32_t side);
std::uint32_t PositionBit(std::uint32_t index, std::uint32_t role);
std::uint32_t NationBit(std::uint32_t teamId);
// "StadID.txt" and "TeamID.txt": the whole text, any case, without trailing CR, LF and spaces;
// longer than 31 characters, or not in the table, gives 0.
std::uint32_t StadiumId(std::string_view text);
std::uint32_t TeamId(std::string_view text);
} // namespace CommentaryMasks

struct CommentaryTeam
{
    std::uint8_t flag = 0; // 1: played by a person
    std::uint32_t teamId = 0;
    std::int32_t score = 0;
    std::uint32_t goals[3] = {}; // goals per position index
};

// One ".hdr" request of a header group: u32 table offset, the NUL-ended stream file name at byte 4,
// the sample table at the offset.
class SpeechHeader final : public ResourceRequest
{
public:
    void OnLoad(void* data, std::uint32_t size) override;
    bool OnUnload() override;
    // Registers the sample table with the sequencer (checked first); false when refused.
    bool Register();
    void Unregister();

    const char* name = "";
    std::int32_t id = -1;             // the sequencer's handle, -1 while not registered
    const char* streamName = nullptr; // inside the loaded file
    std::uint8_t group = 0;
    std::uint8_t refused = 0;
};

class CommentarySystem final : public SoundObject
{
public:
    static constexpr int kGroups = 7;
    static constexpr int kStreamQueue = 32;
    static constexpr int kSubjects = 5;
    static constexpr std::uint32_t kRequestQueue = 222;
    static constexpr int kMcHeaders = 137;
    static constexpr int kCcHeaders = 84;
    static constexpr int kChallengeHeaders = 9;

    // The match state a match start clears.
    struct Match
    {
        float excitement = 0.0f;
        std::int32_t level = 0;
        std::uint32_t lastType = 45;
        std::uint8_t restricted = 0;
        std::uint8_t goalHold = 0;
        std::uint8_t passChain = 0;
        std::uint8_t passOnce = 0;
        std::uint8_t openingSpoken = 0;
        std::uint32_t playStarts = 0;
        std::int32_t specialLine = 0; // 0..5
        std::uint32_t lastFrontEndTeam = 0;
        std::uint32_t listenedFlyer = 0;
    };

    static CommentarySystem& Get();

    void Start() override;
    void Stop() override;
    void Update() override;

    // Fades the speech out over ms (truncated) while it plays; below 1 stops at once.
    void FadeOut(float ms);
    void StopStream();
    void SwitchToFrontEnd();
    void SwitchToMatch();
    // Pushes a recent subject {team id, position bit} (the ring is written backwards).
    void PushSubject(std::uint32_t teamId, std::uint32_t positionBit);

    std::uint32_t VoiceBit() const;
    // MoodBit(flag, kind) at the current level.
    std::uint32_t MoodBit(std::uint32_t flag, std::uint32_t kind) const;
    bool FrontEnd() const { return frontEndMode == 1; }
    std::int32_t FrontEndMode() const { return frontEndMode; }
    bool StreamPlaying() const { return streamPlaying != 0; }
    bool HasStream() const { return stream >= 0; }
    // The speech stream's handle, -1 without one.
    std::int32_t Stream() const { return stream; }
    int QueuedSamples() const { return queueCount; }
    std::uint32_t Serial() const { return serial; }
    // How many groups are registered and how many headers of all of them.
    int RegisteredHeaders() const;
    SpeechHeader* Header(int group, int index);
    // The team id the "TeamID.txt" of "team1" (0) or "team2" (1) names, 0 while absent.
    std::uint32_t TeamTextId(int team) const { return team == 0 || team == 1 ? teamText[team].id : 0; }
    bool GroupRegistered(int group) const
    {
        return group >= 0 && group < kGroups && groups[group].registered;
    }

    Match match;
    CommentaryTeam teams[2];
    std::uint32_t stadiumId = 0;
    std::uint32_t matchKind = 0;
    std::uint8_t international = 0;
    std::uint32_t voice = 2;

    // The sequencer's callbacks (public for the tests that drive them directly).
    static void OnSample(const SPCHSAMPLE* sample);
    static std::int32_t OnFilter(const std::uint32_t* request, std::int32_t channel);
    static std::int32_t OnQuery(const std::uint32_t* event, std::int32_t kind, std::uint32_t word,
                                std::int32_t tableB);
    static void OnReport(const std::uint32_t* event, std::int32_t index, std::uint32_t word);

private:
    CommentarySystem() = default;

    // "StadID.txt" or "TeamID.txt": the id its text names, 0 while absent.
    class TextId final : public ResourceRequest
    {
    public:
        explicit TextId(bool stadium) : stadium(stadium) {}
        void OnLoad(void* data, std::uint32_t size) override;
        bool OnUnload() override;
        const bool stadium;
        std::uint32_t id = 0;
    };
    // "Events.evt" of one of the two tables.
    class EventTable final : public ResourceRequest
    {
    public:
        void OnLoad(void* data, std::uint32_t size) override;
        bool OnUnload() override;
        std::uint8_t added = 0;
    };
    struct Group
    {
        SpeechHeader* headers = nullptr;
        int capacity = 0;
        int used = 0;
        std::uint8_t registered = 0;
    };
    struct Queued
    {
        SpeechHeader* header = nullptr;
        std::uint64_t offset = 0;
    };

    void Subscribe(bool on);
    void SetUpSequencer();
    void ShutDownSequencer();
    // A table goes: the sequencer is set up again without it.
    void DropTable(EventTable* gone);
    void RegisterGroup(int g);
    void UnregisterAll();
    void Queue(SpeechHeader* header, std::uint64_t offset);
    void OnMatchStart(MatchStartEvent* e);
    void OnMatchEnd(MatchEndEvent* e);
    void OnMatchReset(TeamControlEvent* e);
    void OnMatchProgress(BarChangeEvent* e);
    void OnPowerBar(BarFillEvent* e);
    void OnBallCarrier(SelectedPlayerEvent* e);
    void OnAudioNotify(AudioNotifyEvent* e);
    void OnPause(PauseEvent* e);
    static std::uint32_t Hundredths();
    static std::int32_t NoRetry(std::int32_t attempt, const std::uint32_t* request);

    Group groups[kGroups];
    TextId stadiumText{true};
    TextId teamText[2] = {TextId(false), TextId(false)};
    EventTable tables[2]; // "FESpchEvt", "GameSpchEvt"
    std::int32_t frontEndMode = -1;
    std::uint32_t subjects[kSubjects][2] = {};
    int subjectAt = 0;
    // Per speech event number, the two subjects last answered for (query kind 1).
    std::uint32_t answered[64][2] = {};
    Queued queue[kStreamQueue];
    int queueRead = 0;
    int queueCount = 0;
    std::int32_t stream = -1;
    void* streamMemory = nullptr;
    std::int32_t lastRequest = -1;
    std::uint8_t streamPlaying = 0;
    std::uint8_t streamFading = 0;
    std::uint8_t streamPaused = 0;
    float lastVolume = 0.0f;
    MixerChannel channel;
    std::uint8_t sequencer = 0;
    void* registry = nullptr;
    std::uint32_t serial = 0;
    std::int32_t lastLevel = 0;
    std::uint8_t pending = 0;
    std::uint32_t updates = 0;
};
