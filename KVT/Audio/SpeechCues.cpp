/*
 * Turns menu, challenge, animation and cut-scene events into numbered speech requests whose
 * arguments are mostly bit masks made from ids. One handler serves the front end and the
 * challenges, the other the intro, outro and catch lines of a match; both read team data from
 * CommentarySystem when the event arrives. The first tracks the stream through OnStream: while it
 * is busy, request 15 is queued and the delayed line waits, and a later stream event sends the
 * oldest queued record. Start has to run before the first Push, because it builds the free list.
 */
#include "Audio/SpeechCues.h"

#include "Audio/Commentary.h"
#include "Audio/GameAudio.h"
#include "Audio/SoundObjects_local.h"
#include "Core/GameServices.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/AudioEvents.h"
#include "EventSystem/MatchEvents.h"
#include "Host/AsciiText.h"
#include "Platform/Timer.h"
#include "SoundEngine/Spch.h"

#include <cstring>

using namespace audio_local;

namespace
{

constexpr std::uint32_t kChallengeField = 0x1E394BDC;

// Gives 0 both for a stored 0 and when the store or the field is absent, so callers treat a
// missing field as value 0.
std::uint32_t ChallengeField()
{
    DataStoreService* store = GameAudio::Instance().DataStore();
    return store && store->HasField(kChallengeField) ? store->GetU32(kChallengeField, 0) : 0;
}

// Front-end requests 9..15 and their argument counts.
int FrontEndCount(std::uint32_t n)
{
    // Queued records carry three arguments whatever their type; this decides how many of them
    // Dispatch passes on.
    return n == 11 || n == 15 ? 3 : 2;
}

// Matches the whole name without regard to case: "winbren" equals "WinBren", but "WinBren2" fails
// on the terminator test. The limit of 8 keeps the index inside the ten-byte buffer of
// CutsceneName.
bool Named(const char* code, const char* name)
{
    return std::strlen(name) <= 8 && AsciiStartsWithNoCase(code, name) && code[std::strlen(name)] == '\0';
}

// The name of a cut-scene record: its nine bytes, ended within them.
void CutsceneName(const CutSceneEvent* e, char out[10])
{
    std::memcpy(out, e->code, 9);
    out[9] = '\0';
}

} // namespace

// Two ranges share the low bits: 1 and 33 both give 1, and 42 gives 0x200, the bit after that of
// 41. OnSpeechA keeps them apart by sending items from 33 up with request 10 instead of 9. Items
// 31, 32 and those above 42 give all bits set.
std::uint32_t SpeechMasks::ItemBit(std::uint32_t k)
{
    if (k == 0)
        return 0;
    if (k <= 30)
        return 1u << (k - 1);
    if (k >= 33 && k <= 41)
        return 1u << (k - 33);
    return k == 42 ? 0x200 : 0xFFFFFFFFu;
}

std::uint32_t SpeechMasks::FEVoiceBit(std::uint32_t v)
{
    switch (v)
    {
        case 2:
            return 8;
        case 3:
            return 2;
        case 4:
            return 1;
        case 5:
            return 4;
        case 33:
            return 0x10;
        case 30:
            return 0x20;
        default:
            return 0;
    }
}

// The kind picks the table and k the entry; a k past the table's end gives 0. Only entry 17 of the
// default table yields 0x10000000, the value OnSpeechA singles out.
std::uint32_t SpeechMasks::ScreenBit(std::uint32_t kind, std::uint32_t k)
{
    static const std::uint32_t k6[13] = {0x20, 0x80, 0x100, 0x40, 0x20, 2,    0x100,
                                         4,    8,    0x10,  0x80, 0x40, 0x200};
    static const std::uint32_t k7[13] = {0x200, 0x800,  0x1000, 0x400,   0x4000, 0x400,  0x20000,
                                         0x800, 0x1000, 0x2000, 0x10000, 0x8000, 0x40000};
    static const std::uint32_t k13[4] = {0x200000, 0x80000, 0x100000, 0x40000};
    static const std::uint32_t k16[4] = {0x1000000, 0x4000000, 0x8000000, 0x2000000};
    static const std::uint32_t kOther[22] = {0,          1,          2,        4,         8,      0x10,
                                             0,          0,          0x2000,   0x4000,    0x8000, 0x10000,
                                             0x20000,    0,          0x400000, 0x800000,  0,      0x10000000,
                                             0x20000000, 0x40000000, 1,        0x80000000};
    switch (kind)
    {
        case 6:
            return k < 13 ? k6[k] : 0;
        case 7:
            return k < 13 ? k7[k] : 0;
        case 13:
            return k < 4 ? k13[k] : 0;
        case 16:
            return k < 4 ? k16[k] : 0;
        default:
            return k < 22 ? kOther[k] : 0;
    }
}

std::uint32_t SpeechMasks::CardBit(std::uint32_t k)
{
    return k >= 1 && k <= 11 ? 1u << (k - 1) : 0xFFFFFFFFu;
}

// Covers the same cards 1 to 11 as CardBit, so a card outside that range gives all bits set in
// both arguments.
std::uint32_t SpeechMasks::CardGroup(std::uint32_t k)
{
    if (k == 1 || (k >= 4 && k <= 10))
        return 1;
    return k == 2 || k == 3 || k == 11 ? 0x20 : 0xFFFFFFFFu;
}

std::uint32_t SpeechMasks::PageBit(std::uint32_t k)
{
    if (k == 0)
        return 0;
    if (k <= 6)
        return 1u << (k - 1);
    return k == 7 ? 0x40 : 0xFFFFFFFFu;
}

// Only kinds 16 and 17 look at m, which must be 0 to 3. Kinds 1 to 15 take bits 0 to 14, so kind
// 15 gives 0x4000, just below the lowest table value 0x8000.
std::uint32_t SpeechMasks::OptionBit(std::uint32_t k, std::uint32_t m)
{
    if (k == 16 || k == 17)
    {
        static const std::uint32_t k16[4] = {0x8000, 0x80000, 0x200000, 0x20000};
        static const std::uint32_t k17[4] = {0x10000, 0x100000, 0x400000, 0x40000};
        if (m > 3)
            return 0xFFFFFFFFu;
        return k == 16 ? k16[m] : k17[m];
    }
    if (k == 0)
        return 0;
    return k <= 15 ? 1u << (k - 1) : 0xFFFFFFFFu;
}

std::uint32_t SpeechMasks::HouseBit(std::uint32_t teamId)
{
    switch (teamId)
    {
        case 1:
            return 8; // Ardenfell
        case 3:
            return 0x10; // Brookholt
        case 2:
            return 4; // Corriemoor
        case 4:
            return 2; // Dunmarsh
        default:
            return 0;
    }
}

// k counts from 1, so callers holding a value from 0 add one. Entry 3 of each table equals the
// team's HouseBit.
std::uint32_t SpeechMasks::HouseLineBit(std::uint32_t teamId, std::uint32_t k)
{
    static const std::uint32_t kArdenfell[6] = {0x40, 0x80, 8, 0x400, 0x20, 0x100};
    static const std::uint32_t kBrookholt[6] = {0x40000, 0x20000, 0x10, 0x200000, 0x80000, 0x400000};
    static const std::uint32_t kCorriemoor[6] = {0x4000000, 0x10000000, 4, 0x800000, 0x8000000, 0x2000000};
    static const std::uint32_t kDunmarsh[6] = {0x4000, 0x10000, 2, 0x800, 0x8000, 0x2000};
    if (k < 1 || k > 6)
        return 0;
    switch (teamId)
    {
        case 1:
            return kArdenfell[k - 1];
        case 3:
            return kBrookholt[k - 1];
        case 2:
            return kCorriemoor[k - 1];
        case 4:
            return kDunmarsh[k - 1];
        default:
            return 0;
    }
}

std::uint32_t SpeechMasks::SpeakerBit(std::string_view code)
{
    if (code == "MCX")
        return 4;
    if (code == "CCX")
        return 8;
    if (code == "TMS")
        return 0x10;
    if (code == "REF")
        return 0x20;
    return 0;
}

// "SPEECH_MCX01FEINTRO" gives speaker 4, number 1 and cue "FEINTRO". The split is at the first
// underscore, an unknown speaker code gives 0, and two characters that are not both digits give
// number 0. On failure out is left untouched.
bool ParseSpeechMarker(const char* text, SpeechMarker* out)
{
    if (text == nullptr || std::strncmp(text, "SPEECH", 6) != 0)
        return false;
    const char* cut = std::strchr(text, '_');
    if (cut == nullptr)
        return false;
    const char* rest = cut + 1;
    const std::size_t length = std::strlen(rest);
    if (length <= 6)
        return false;
    *out = SpeechMarker{};
    out->speaker = SpeechMasks::SpeakerBit(std::string_view(rest, 3));
    const char d0 = rest[3], d1 = rest[4];
    out->number = (d0 >= '0' && d0 <= '9' && d1 >= '0' && d1 <= '9') ? (d0 - '0') * 10 + (d1 - '0') : 0;
    std::size_t n = length - 5;
    // Longer cue names are cut to 127 characters so that the terminator still fits.
    if (n > sizeof out->cue - 1)
        n = sizeof out->cue - 1;
    std::memcpy(out->cue, rest + 5, n);
    out->cue[n] = '\0';
    return true;
}

SpeechCueHandler& SpeechCueHandler::Get()
{
    static SpeechCueHandler handler;
    return handler;
}

// Rebuilds the free list from the whole pool, which also forgets whatever was queued before.
void SpeechCueHandler::Start()
{
    streamBusy = 0;
    head = tail = nullptr;
    free = nullptr;
    for (Cue& c : pool)
    {
        c.link = free;
        free = &c;
    }
    delayed = Delayed{};
    // A value other than 0, so that a countdown whose first count is already 0 still registers as
    // a change.
    lastCountdown = 0xFFFFFFFFu;
    // Unsubscribing first keeps a repeated Start from registering the handlers twice.
    Subscribe(false);
    Subscribe(true);
}

void SpeechCueHandler::Stop()
{
    Subscribe(false);
    Clear();
}

void SpeechCueHandler::Subscribe(bool on)
{
    Hook<ChallengePhaseEvent>(on, this, &SpeechCueHandler::OnChallengeState);
    Hook<AnimAudioTriggerEvent>(on, this, &SpeechCueHandler::OnTrigger);
    Hook<FESpeechEventA>(on, this, &SpeechCueHandler::OnSpeechA);
    Hook<FESpeechEventB>(on, this, &SpeechCueHandler::OnSpeechB);
    Hook<FESpeechEventC>(on, this, &SpeechCueHandler::OnSpeechC);
    Hook<SpeechStreamEvent>(on, this, &SpeechCueHandler::OnStream);
    Hook<MatchEndEvent>(on, this, &SpeechCueHandler::OnMatchEnd);
    Hook<AudioNotifyEvent>(on, this, &SpeechCueHandler::OnNotify);
    Hook<CutSceneEvent>(on, this, &SpeechCueHandler::OnCutscene);
    Hook<ChallengeOverEvent>(on, this, &SpeechCueHandler::OnResult);
    Hook<ChallengeCountdownEvent>(on, this, &SpeechCueHandler::OnCountdown);
}

int SpeechCueHandler::Pending() const
{
    int n = 0;
    for (const Cue* c = head; c; c = c->link)
        ++n;
    return n;
}

// Appends at the tail, so cues leave in order of arrival. Type 0 is allowed: it takes a record but
// says nothing when its turn comes.
void SpeechCueHandler::Push(std::uint32_t type, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3)
{
    Cue* c = free;
    if (c == nullptr)
        return; // the pool is full: the cue is dropped
    free = c->link;
    *c = Cue{nullptr, type, {a1, a2, a3}};
    if (tail)
        tail->link = c;
    else
        head = c;
    tail = c;
}

// Drops the delayed line along with the queue, but leaves streamBusy and lastCountdown as they
// are.
void SpeechCueHandler::Clear()
{
    while (head)
    {
        Cue* c = head;
        head = c->link;
        c->link = free;
        free = c;
    }
    tail = nullptr;
    delayed = Delayed{};
}

// Types outside 9 to 15 send nothing. A queued record of type 0 ends here, having used up one turn
// of the queue.
void SpeechCueHandler::Dispatch(std::uint32_t type, const std::uint32_t* args)
{
    if (type < 9 || type > 15)
        return;
    SpeechRequest(0, 1, type, FrontEndCount(type), args);
}

// The delay starts at the first update that finds the stream idle, not when the line was armed. If
// that update runs at 5000 with a delay of 2000, due becomes 7000 and the line goes out at the
// first idle update after 7000. A stream that turns busy meanwhile holds the line back without
// moving due.
void SpeechCueHandler::Update()
{
    if (streamBusy || delayed.type == 0)
        return;
    const std::int64_t now = Timer::GetElapsedMs();
    if (delayed.due == 0)
    {
        delayed.due = now + delayed.delayMs;
        return;
    }
    if (now > delayed.due)
    {
        const std::uint32_t args[3] = {delayed.args[0], delayed.args[1], 0};
        const std::uint32_t type = delayed.type;
        // Type and arguments are copied out above because this reset wipes them; it also keeps the
        // line from being sent again.
        delayed = Delayed{};
        Dispatch(type, args);
    }
}

void SpeechCueHandler::OnSpeechA(FESpeechEventA* e)
{
    using namespace SpeechMasks;
    const std::uint32_t screen = ScreenBit(e->kind, e->m);
    if (e->k >= 33)
    {
        FrontEndSpeech(10, ItemBit(e->k), screen);
        return;
    }
    // Requests 9 and 10 go out whatever the stream is doing; only the 0x10000000 screen, sent as
    // request 15, waits its turn in the queue.
    if (screen != 0x10000000)
    {
        FrontEndSpeech(9, ItemBit(e->k), screen);
        return;
    }
    if (streamBusy)
        Push(15, ItemBit(e->k), 0x10000000, 2);
    else
        FrontEndSpeech(15, ItemBit(e->k), 0x10000000, 2);
}

void SpeechCueHandler::OnSpeechB(FESpeechEventB* e)
{
    using namespace SpeechMasks;
    FrontEndSpeech(11, ItemBit(e->k), CardBit(e->card), CardGroup(e->card));
}

void SpeechCueHandler::OnSpeechC(FESpeechEventC* e)
{
    using namespace SpeechMasks;
    FrontEndSpeech(12, FEVoiceBit(e->voice), OptionBit(e->kind, e->m));
}

void SpeechCueHandler::OnChallengeState(ChallengePhaseEvent* e)
{
    using namespace SpeechMasks;
    if (e->second != 1)
        return;
    const std::uint32_t f = ChallengeField();
    const std::uint32_t team = CommentarySystem::Get().TeamTextId(0);
    switch (f)
    {
        case 2:
            FrontEndSpeech(11, HouseBit(team), 1, 1);
            // A blank record: a cue pushed after it has to wait for one more stream event.
            Push(0);
            break;
        case 0:
        case 1:
        case 3:
        case 4:
        case 5:
            FrontEndSpeech(11, HouseLineBit(team, f + 1), 1, 1);
            break;
        default:
            break;
    }
}

// Acts only when the count changes to 0: counts 2, 1, 0, 0 arm the line once. Arming replaces a
// delayed line that is still waiting and leaves due at 0, so Update starts the delay.
void SpeechCueHandler::OnCountdown(ChallengeCountdownEvent* e)
{
    const std::uint32_t value = e->count;
    const bool changed = value != lastCountdown;
    lastCountdown = value;
    if (!changed || value != 0)
        return;
    const std::uint32_t f = ChallengeField() + 1;
    // Indexed by the challenge field plus one: field 0 gives 1, field 2 gives 4, and field 6 or
    // more gives 0.
    static const std::uint32_t kMap[7] = {0, 1, 2, 4, 8, 0x10, 0x20};
    delayed = Delayed{};
    delayed.type = 14;
    delayed.args[0] = SpeechMasks::HouseBit(CommentarySystem::Get().TeamTextId(0));
    delayed.args[1] = f < 7 ? kMap[f] : 0;
    delayed.delayMs = 2000;
}

// State 1 marks the stream busy; any other state marks it idle and sends at most one queued cue,
// so the rest wait for further stream events.
void SpeechCueHandler::OnStream(SpeechStreamEvent* e)
{
    if (e->state == 1)
    {
        streamBusy = 1;
        return;
    }
    streamBusy = 0;
    if (Cue* c = head)
    {
        head = c->link;
        // Without this, the next Push would link its cue behind a record that is already on the
        // free list.
        if (head == nullptr)
            tail = nullptr;
        // Copied before the record returns to the free list, where a later Push may overwrite it.
        const Cue taken = *c;
        c->link = free;
        free = c;
        Dispatch(taken.type, taken.args);
    }
}

void SpeechCueHandler::OnMatchEnd(MatchEndEvent*)
{
    Clear();
}

// Codes 13, 15 and 16 fade the current speech as well as emptying the queue; code 17 only drops
// what is still waiting.
void SpeechCueHandler::OnNotify(AudioNotifyEvent* e)
{
    if (e->code == 13 || e->code == 15 || e->code == 16)
    {
        CommentarySystem::Get().FadeOut(350.0f);
        Clear();
    }
    else if (e->code == 17)
        Clear();
}

// With an idle stream nothing is cleared, so a delayed line armed by OnCountdown stays armed.
void SpeechCueHandler::OnResult(ChallengeOverEvent*)
{
    if (!streamBusy)
        return;
    Clear();
    CommentarySystem::Get().FadeOut(250.0f);
}

void SpeechCueHandler::OnCutscene(CutSceneEvent* e)
{
    // Fades the current speech only; queued cues are kept.
    if (CommentarySystem::Get().FrontEnd() && e->state == 1 && e->byte1 == 1 && streamBusy)
        CommentarySystem::Get().FadeOut(350.0f);
}

// Handles three cue names, compared with exact case. FEINTRO reads the marker's number as a page,
// while the two WIN cues ignore the number and name the winning team.
void SpeechCueHandler::OnTrigger(AnimAudioTriggerEvent* e)
{
    SpeechMarker marker;
    if (!e->on || !ParseSpeechMarker(e->name, &marker))
        return;
    CommentarySystem& c = CommentarySystem::Get();
    if (std::strcmp(marker.cue, "FEINTRO") == 0)
    {
        if (marker.speaker != 0 && marker.number > 0)
            FrontEndSpeech(13, SpeechMasks::PageBit(static_cast<std::uint32_t>(marker.number)),
                           marker.speaker);
        return;
    }
    const bool bren = std::strcmp(marker.cue, "WINBREN") == 0;
    if (!bren && std::strcmp(marker.cue, "WINWORLD") != 0)
        return;
    // The switch comes before the request, which uses the front-end line table.
    if (!c.FrontEnd())
        c.SwitchToFrontEnd();
    // The first team counts as winner only when its flag is exactly 1; any other value selects the
    // second team.
    const int winner = c.teams[0].flag == 1 ? 0 : 1;
    const std::uint32_t id = c.teams[winner].teamId;
    if (bren)
    {
        // WINBREN names the team by its house mask, WINWORLD by the commentary's team mask.
        FrontEndSpeech(13, SpeechMasks::HouseBit(id), marker.speaker);
        Push(0);
    }
    else
        FrontEndSpeech(13, CommentaryMasks::TeamBit(id), marker.speaker);
}

CutsceneSpeechHandler& CutsceneSpeechHandler::Get()
{
    static CutsceneSpeechHandler handler;
    return handler;
}

void CutsceneSpeechHandler::Start()
{
    Subscribe(false);
    Subscribe(true);
}

void CutsceneSpeechHandler::Stop()
{
    Subscribe(false);
}

void CutsceneSpeechHandler::Subscribe(bool on)
{
    Hook<CutSceneEvent>(on, this, &CutsceneSpeechHandler::OnCutscene);
    Hook<AnimAudioTriggerEvent>(on, this, &CutsceneSpeechHandler::OnTrigger);
}

// Requests 0 and 16 are sent even for an unknown stadium, with a stadium mask of 0; request 20
// needs a stadium from 1 to 11. Stadium 3, for example, gives mask 4. International matches send
// voice 0.
void CutsceneSpeechHandler::IntroLines()
{
    CommentarySystem& c = CommentarySystem::Get();
    // One bit per stadium id 1..11.
    const std::uint32_t stadium = c.stadiumId >= 1 && c.stadiumId <= 11 ? 1u << (c.stadiumId - 1) : 0;
    const std::uint32_t voice = c.international ? 0 : c.VoiceBit();
    MatchSpeech(0, stadium, CommentaryMasks::TeamBit(c.teams[0].teamId),
                CommentaryMasks::TeamBit(c.teams[1].teamId), voice);
    MatchSpeech(16, voice, stadium);
    if (stadium == 0)
        return;
    std::uint32_t weather = 0;
    if (c.international)
    {
        CutsceneQueries* cutscenes = GameAudio::Instance().Cutscenes();
        const std::uint32_t w = cutscenes ? cutscenes->Weather() : 0;
        // Only weather values 1, 3 and 7 have a bit; others, a missing cut-scene service and
        // matches that are not international send 0.
        weather = w == 1 ? 1 : w == 3 ? 2 : w == 7 ? 4 : 0;
    }
    MatchSpeech(20, weather);
}

// A draw says nothing. A winner with flag 0 gives code 2, and the line then names the loser: 350
// to 160 is a margin of 190 and gives kind 2, 350 to 150 is 200 and gives kind 8. Otherwise the
// winner is named, and only then does variant matter.
void CutsceneSpeechHandler::OutroLine(int variant)
{
    CommentarySystem& c = CommentarySystem::Get();
    if (c.teams[0].score == c.teams[1].score)
        return;
    const int w = c.teams[0].score > c.teams[1].score ? 0 : 1;
    const CommentaryTeam& winner = c.teams[w];
    const CommentaryTeam& loser = c.teams[1 - w];
    std::uint32_t code, kind;
    if (winner.flag == 0)
    {
        code = 2;
        kind = winner.score - loser.score < 200 ? 2 : 8;
    }
    else
    {
        code = 1;
        kind = variant == 1 ? (c.international ? 0x100 : 0x80) : 1;
    }
    const CommentaryTeam& named = code == 1 ? winner : loser;
    MatchSpeech(31, kind, code, named.teamId, 4, c.international ? 2 : 0,
                CommentaryMasks::TeamBit(named.teamId));
}

// State 0 picks the lines by cut-scene name, with variant 1 for the two win scenes. State 1 fades
// the commentary, for outro scenes regardless of byte1 and for others only when it is set.
void CutsceneSpeechHandler::OnCutscene(CutSceneEvent* e)
{
    char name[10];
    CutsceneName(e, name);
    const bool outro = Named(name, "OutroSch") || Named(name, "outrosc2") || Named(name, "outrosc3") ||
                       Named(name, "outroint");
    const bool win = Named(name, "WinBren") || Named(name, "WinWorld");
    if (e->state == 0)
    {
        if (Named(name, "INTINTV1") || Named(name, "INTINTV2") || Named(name, "INTINTV4") ||
            Named(name, "SCHINTV1") || Named(name, "SCHINTV2"))
            IntroLines();
        else if (outro)
            OutroLine(0);
        else if (win)
            OutroLine(1);
        return;
    }
    if (e->state == 1 && (outro || e->byte1))
        CommentarySystem::Get().FadeOut(350.0f);
}

// Works outside the front end only. SpeechCueHandler receives the same triggers but reacts to
// other cue names, so one marker is not answered by both.
void CutsceneSpeechHandler::OnTrigger(AnimAudioTriggerEvent* e)
{
    CommentarySystem& c = CommentarySystem::Get();
    SpeechMarker marker;
    if (c.FrontEnd() || !e->on || !ParseSpeechMarker(e->name, &marker))
        return;
    if (std::strcmp(marker.cue, "INTROV3") == 0)
    {
        IntroLines();
        return;
    }
    if (std::strcmp(marker.cue, "CATCHGLT") != 0)
        return;
    // The catching rider's team from the firing actor: players are numbered team x 7 + position.
    const std::int32_t actor = e->userId;
    // The range test must come before the division: -3 / 7 is 0 and would pass for the first team,
    // while 14 / 7 would index past the second. Actor 9 belongs to team 1.
    if (actor < 0 || actor >= 14)
        return;
    const int team = actor / 7;
    // The line is kept for a team that is behind; a level score sends nothing.
    if (c.teams[team].score >= c.teams[1 - team].score)
        return;
    MatchSpeech(21, CommentaryMasks::SideCode(team));
    CutsceneQueries* cutscenes = GameAudio::Instance().Cutscenes();
    // Without a cut-scene service the time counts as 0, so the channel mode is set in that case
    // too.
    if ((cutscenes ? cutscenes->PlayingTime() : 0.0f) < 7.0f)
        SPCH_setchannelmode(2, 0);
}
