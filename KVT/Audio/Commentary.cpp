/*
 * Loads, picks and streams the spoken commentary of a match and the speech of the front end.
 * Header files are registered in groups with the SPCH sequencer, and requests reach it through
 * SpeechRequest. Its callbacks tie it to the match: OnFilter and OnQuery decide whether a line
 * fits, and OnSample queues the chosen sample by header and offset. Update, called after Start,
 * runs the sequencer while the stream is quiet and moves one queued line at a time into the single
 * sound stream. Game events write the shared match state and registered groups that these
 * callbacks and Update rely on; Stop takes it all down again.
 */
#include "Audio/Commentary.h"

#include "Audio/AudioDataFiles.h"
#include "Audio/AudioTrace.h"
#include "Audio/GameAudio.h"
#include "Audio/SoundObjects_local.h"
#include "Common/ByteReader.h"
#include "Core/GameServices.h"
#include "EventSystem/AudioEvents.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "Host/AsciiText.h"
#include "Memory/HeapManager.h"
#include "Platform/Timer.h"
#include "Resource/ResourceManager.h"
#include "SoundEngine/Snd.h"
#include "SoundEngine/SndStrm.h"
#include "SoundEngine/Spch.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace audio_local;

namespace
{

// The categories of the seven header groups: six commentator voices and the challenge speech.
const char* const kVoiceFolders[CommentarySystem::kGroups] = {
    "MCSpeech1", "MCSpeech2", "CCSpeech1", "CCSpeech2", "CCSpeech3", "CCSpeech4", "ChallSpeech"};

// Entry i names header i + 1 in each of the four "CC" groups, so the order fixes the header
// indices that Header() takes.
const char* const kCcNames[] = {
    "CCa1Trvw.hdr",   "CCa2trvw.hdr",   "CCaGoalC.hdr",   "CCaGoalM.hdr",   "CCaGoalN.hdr",
    "CCaItrpF.hdr",   "CCaMatRL.hdr",   "CCaMatRW.hdr",   "CCa_Ramo.hdr",   "CCa_Pass.hdr",
    "CCa_Pos1.hdr",   "CCgBarg.hdr",    "CCgBoost.hdr",   "CCgGoalF.hdr",   "CCgSave.hdr",
    "CCgSekcl.hdr",   "CCgSlead.hdr",   "CCgTrvw.hdr",    "CCg_Ramo.hdr",   "CCg_tack.hdr",
    "CCg_Pass.hdr",   "CCgGlntC.hdr",   "CCIntroR.hdr",   "CCnBarg.hdr",    "CCnBoost.hdr",
    "CCnGoalF.hdr",   "CCnItrpF.hdr",   "CCnNegLk.hdr",   "CCnPass.hdr",    "CCnSave.hdr",
    "CCnSlead.hdr",   "CCnSmove.hdr",   "CCnGlntC.hdr",   "CCnTrvwF.hdr",   "CCn_Ramo.hdr",
    "CCn_Pos1.hdr",   "CCn_Pos2.hdr",   "CCn_Pos3.hdr",   "CCn_tack.hdr",   "CCpGoalF.hdr",
    "CCpSave.hdr",    "CCp_Ramo.hdr",   "CCtGoalN.hdr",   "CCtMatRL.hdr",   "CCtMatRW.hdr",
    "CCt_Pass.hdr",   "CCt_Pos1.hdr",   "CCt_Pos2.hdr",   "CCt_Pos3.hdr",   "CCWaxl.hdr",
    "CCxSave.hdr",    "CC_Hotup.hdr",   "CC_SekCl.hdr",   "CC_SekF.hdr",    "CC_Glnt1.hdr",
    "CC_Glnt2.hdr",   "CC_GlntS.hdr",   "Int_Stad.hdr",   "CCtNames01.hdr", "CCsNames01.hdr",
    "CCtNames02.hdr", "CCsNames02.hdr", "CCtNames03.hdr", "CCsNames03.hdr", "CCtNames04.hdr",
    "CCsNames04.hdr", "CCtNames05.hdr", "CCsNames05.hdr", "CCtNames06.hdr", "CCsNames06.hdr",
    "CCtNames07.hdr", "CCsNames07.hdr", "CCtNames08.hdr", "CCsNames08.hdr", "CCtNames09.hdr",
    "CCsNames09.hdr", "CCtNames10.hdr", "CCsNames10.hdr", "CCtNames11.hdr", "CCsNames11.hdr",
    "CCtNames12.hdr", "CCsNames12.hdr", "CCtNames13.hdr", "CCsNames13.hdr"};

// Entry i names header i + 1 of both "MC" groups; the numbered names follow directly after the
// last one here.
const char* const kMcNames[] = {
    "MCg_Ramo.hdr", "MCn_Ramo.hdr", "MCp_Ramo.hdr", "MCt_Ramo.hdr",  "MCnGoalF.hdr", "MCtGoalF.hdr",
    "MCxGoalF.hdr", "MC_pnts.hdr",  "Intro.hdr",    "intteama.hdr",  "intteamb.hdr", "Int_CC.hdr",
    "MC_MatST.hdr", "MC_Ref.hdr",   "MC_RefN.hdr",  "MCaItrpt.hdr",  "MCItrptF.hdr", "MCgSzone.hdr",
    "MCg_Goal.hdr", "MCnSzone.hdr", "MCn_Goal.hdr", "MCpSzone.hdr",  "MCp_Goal.hdr", "MCxMatrl.hdr",
    "MC_Matr.hdr",  "MC_Matrl.hdr", "MCgxPass.hdr", "MCg_Pass.hdr",  "MCnxPass.hdr", "MCn_Pass.hdr",
    "MCt_pos1.hdr", "MCt_pos2.hdr", "MCt_pos3.hdr", "MC_hotup.hdr",  "MCgSave.hdr",  "MCnSave.hdr",
    "MCpSave.hdr",  "MCg1Shot.hdr", "MCg2Shot.hdr", "MCg_1on1.hdr",  "MCn1Shot.hdr", "MCn2Shot.hdr",
    "MCn_1on1.hdr", "MCp1Shot.hdr", "MCp2Shot.hdr", "MCp_1on1.hdr",  "MCgGlntC.hdr", "MCnBarg.hdr",
    "MCnGlntC.hdr", "MCpBarg.hdr",  "MCpGlntC.hdr", "MCp_boost.hdr", "MC_SekCl.hdr", "MC_SekF.hdr",
    "MC_SekSl.hdr", "MC_Slead.hdr", "MC_Glnt1.hdr", "MC_Glnt2.hdr",  "MC_GlntS.hdr", "MCpSmove.hdr",
    "MC_Smove.hdr", "MCg_IntR.hdr", "MCg_Tack.hdr", "MCg_TacR.hdr",  "MCn_IntR.hdr", "MCn_Tack.hdr",
    "MCp_Tack.hdr", "MCaTrvw.hdr",  "MCnNegLk.hdr", "MCnTrvw.hdr",   "Silences.hdr"};
constexpr int kMcNamed = sizeof kMcNames / sizeof kMcNames[0];
// Start joins each prefix with 01 to 13. The longest result, such as "MCsNames13.hdr", has 14
// characters and so fits the 16-byte slots with its NUL.
const char* const kMcNumbered[5] = {"MCNames", "MCsNames", "MCtNames", "MCpTrvw", "MCtTrvw"};
// The numbered "MC" names, "MCNames01.hdr" ... "MCtTrvw13.hdr", made once.
char g_mcNumbered[13 * 5][16];

const char* const kChallengeNames[CommentarySystem::kChallengeHeaders] = {
    "CHAL.hdr", "FEKP.hdr", "FEWC.hdr", "CS.hdr", "RSLT.hdr", "HELP.hdr", "PLAT.hdr", "CTCR.hdr", "UNLK.hdr"};
// The "CC" loops run to kCcHeaders, so a name added or removed without changing that count would
// make them read past the table or skip names.
static_assert(sizeof kCcNames / sizeof kCcNames[0] == CommentarySystem::kCcHeaders);

// Each capacity is the number of names plus the unused entry 0: 71 + 65 + 1 = 137 here, 84 + 1 =
// 85 for "CC" and 9 + 1 = 10 for the challenge speech. A new name needs its capacity raised too.
constexpr int kMcCapacity = 137;
constexpr int kCcCapacity = 85;
constexpr int kChallengeCapacity = 10;
// One pool of 2 * 137 + 4 * 85 + 10 = 624 headers, which Start cuts into consecutive slices, one
// for each group.
SpeechHeader g_headers[2 * kMcCapacity + 4 * kCcCapacity + kChallengeCapacity];

// Types the restricted phase lets through.
bool RestrictedPass(std::uint32_t t)
{
    // Type 31 is missing on purpose of the caller's logic: OnFilter decides it by the last passed
    // type before it gets here.
    return t == 9 || t == 10 || t == 11 || t == 12 || t == 13 || t == 21 || t == 22 || t == 23 || t == 24;
}

// Only trailing blanks and line ends go, so a text file ending in a newline still matches a table
// name; leading blanks stay and make the lookup fail.
std::string_view TrimEnd(std::string_view text)
{
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    return text;
}

struct NameId
{
    const char* name;
    std::uint32_t id;
};

// Gives the id of the first name that equals the trimmed text in any letter case. 0 means no
// match, which is why the tables start their ids at 1; text longer than 31 characters after
// trimming is refused without a search.
std::uint32_t Lookup(std::string_view text, const NameId* table, std::size_t count)
{
    text = TrimEnd(text);
    if (text.size() > 31)
        return 0;
    for (std::size_t i = 0; i < count; ++i)
        if (AsciiEqualNoCase(text, std::string_view(table[i].name)))
            return table[i].id;
    return 0;
}

// The sequencer's memory comes from the audio heap. With no such heap the allocation yields null
// and the release does nothing. The lambdas capture nothing, as they have to convert to plain
// function pointers.
SPCHALLOCATOR g_allocator = {[](SPCHALLOCATOR*, std::uint32_t size, std::uint32_t, std::int32_t) -> void*
                             {
                                 IMemory* heap = HeapManager::GetHeap(HEAP_AUDIO);
                                 return heap ? heap->Alloc(size, "Audio\\Commentary", 1) : nullptr;
                             },
                             [](SPCHALLOCATOR*, void* block)
                             {
                                 if (IMemory* heap = HeapManager::GetHeap(HEAP_AUDIO); heap && block)
                                     heap->Free(block, "Audio\\Commentary", 2);
                             }};

// Fills a reserved callback slot that SetUpSequencer sets, so that the slot holds a callable
// function.
void Nothing() {}
void NothingToo() {}

} // namespace

// Traces the request first, so it shows up in the trace even when the sequencer has no request
// function to take it.
void audio_local::SpeechRequest(std::uint32_t a, std::uint32_t b, std::uint32_t n, int count,
                                const std::uint32_t* args)
{
    const SPCHEVENTID id = SPCH_eventid(a, b, n);
    if (AudioTrace* trace = AudioTrace::Get())
        trace->SpeechRequest(id, args, count);
    if (SPCH_pfnRequest == nullptr)
        return;
    // Words past count stay 0, so the fixed nine-word call below never passes uninitialised
    // values.
    std::uint32_t w[9] = {};
    for (int i = 0; i < count && i < 9; ++i)
        w[i] = args[i];
    // Every word is passed; the sequencer reads only count of them.
    SPCH_pfnRequest(id, count, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]);
}

// Maps a team id to its mask bit; id 0 and ids from 14 up give no bit. The bits don't follow the
// ids (2 gives 0x4, 3 gives 0x2), so a shift by the id can't replace the table.
std::uint32_t CommentaryMasks::TeamBit(std::uint32_t id)
{
    static const std::uint32_t kBits[14] = {0,    0x1,  0x4,   0x2,   0x8,   0x10,  0x20,
                                            0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000};
    return id < 14 ? kBits[id] : 0;
}

// The codes run opposite to the side numbers: side 0 gives 2, side 1 gives 1, and other values
// give 0.
std::uint32_t CommentaryMasks::SideCode(std::int32_t side)
{
    return side == 0 ? 2 : side == 1 ? 1 : 0;
}

// Packs role and index into seven separate bits: role 1 has 1, 2 and 4, role 2 has 8 and 0x10,
// role 3 has 0x20 and role 0 has 0x40. Index 1 in role 2 gives 8 << 1 = 0x10; a pair outside these
// ranges gives 0.
std::uint32_t CommentaryMasks::PositionBit(std::uint32_t index, std::uint32_t role)
{
    if (role == 1 && index < 3)
        return 1u << index;
    if (role == 2 && index < 2)
        return 8u << index;
    if (role == 3 && index == 0)
        return 0x20;
    if (role == 0 && index == 0)
        return 0x40;
    return 0;
}

// Unlike TeamBit, an id out of range still gets a bit, the same 0x80000000 as id 0.
std::uint32_t CommentaryMasks::NationBit(std::uint32_t id)
{
    static const std::uint32_t kBits[14] = {0x80000000, 0x40000000, 0x1000000, 0x40000,  0x4000000,
                                            0x40,       0x800000,   0x4000,    0x8000,   0x80000,
                                            0x800,      0x8,        0x200000,  0x8000000};
    return id < 14 ? kBits[id] : 0x80000000;
}

// Two names share id 1. SwitchToMatch singles out ids 1 and 11 for the non-international voices,
// so renumbering these rows changes who speaks.
std::uint32_t CommentaryMasks::StadiumId(std::string_view text)
{
    static const NameId kTable[] = {{"Bren_Sum", 1}, {"Bren_Win", 1},  {"Spain", 2},     {"England", 3},
                                    {"Germany", 4},  {"France", 5},    {"USA", 6},       {"Japan", 7},
                                    {"Nordic", 8},   {"Australia", 9}, {"Bulgaria", 10}, {"Marrowfen", 11}};
    return Lookup(text, kTable, sizeof kTable / sizeof kTable[0]);
}

// The numbering is separate from StadiumId: "Spain" is 5 here and 2 there. Ids 1 to 13 stay inside
// the 14-entry tables of TeamBit and NationBit.
std::uint32_t CommentaryMasks::TeamId(std::string_view text)
{
    static const NameId kTable[] = {{"Ardenfell", 1}, {"Corriemoor", 2}, {"Brookholt", 3}, {"Dunmarsh", 4},
                                    {"Spain", 5},     {"England", 6},    {"Germany", 7},   {"France", 8},
                                    {"USA", 9},       {"Japan", 10},     {"Nordic", 11},   {"Australia", 12},
                                    {"Bulgaria", 13}};
    return Lookup(text, kTable, sizeof kTable / sizeof kTable[0]);
}

// Drops the old registration before the data pointer changes, since that registration points into
// the old block. Clearing refused lets a newly loaded file report its own refusal once.
void SpeechHeader::OnLoad(void* d, std::uint32_t s)
{
    Unregister();
    data = d;
    size = s;
    refused = 0;
    streamName = nullptr;
    // A header arriving while its group speaks joins it at once.
    if (CommentarySystem::Get().GroupRegistered(group))
        Register();
}

// The handle must go while the data is still there. streamName points into that same data, so it
// is cleared too; Update tests it for null when a queued line refers to this header.
bool SpeechHeader::OnUnload()
{
    Unregister();
    data = nullptr;
    size = 0;
    streamName = nullptr;
    return true;
}

// Checks the loaded file and hands its sample table to the sequencer. The file starts with a
// 32-bit table offset, then the stream name with its NUL, then the table. With offset 20, the name
// has bytes 4 to 19 and the table runs from byte 20 to the end. Returns whether the header is
// registered afterwards, so a repeated call returns true and a call without data returns false.
bool SpeechHeader::Register()
{
    if (id >= 0 || data == nullptr)
        return id >= 0;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    ByteReader reader(bytes, size);
    const std::uint32_t offset = reader.U32();
    const char* why = nullptr;
    // The smallest offset is 5: four bytes for the offset itself and one for the NUL of an empty
    // name. This test comes first because the search below uses offset - 4 as its length, which
    // would otherwise wrap or run outside the file.
    if (!reader.Ok() || offset >= size || offset < 5)
        why = "table offset outside the file";
    else if (std::memchr(bytes + 4, 0, offset - 4) == nullptr)
        why = "stream name without its NUL";
    if (why)
    {
        // Register runs again whenever the group is registered, so the flag keeps a bad file from
        // logging its refusal each time; OnLoad clears it.
        if (!refused)
            CommentaryMessage("%s: refused: %s", name, why);
        refused = 1;
        return false;
    }
    const std::int32_t handle =
        SPCH_registerphrases(static_cast<std::uint8_t*>(data) + offset, size - offset);
    if (handle < 0)
    {
        if (!refused)
            CommentaryMessage("%s: refused: the sequencer refused its sample table", name);
        refused = 1;
        return false;
    }
    // Handle 0 is valid, hence the tests for id >= 0 and the -1 for an unregistered header.
    id = handle;
    streamName = reinterpret_cast<const char*>(bytes + 4);
    return true;
}

// Can be called at any time: with id already -1 nothing reaches the sequencer.
void SpeechHeader::Unregister()
{
    if (id >= 0)
        SPCH_unregisterphrases(id);
    id = -1;
}

CommentarySystem& CommentarySystem::Get()
{
    static CommentarySystem system;
    return system;
}

// Turns the file's text into an id as soon as it loads. A null block is read as empty text and
// ends with id 0, as does an unknown name.
void CommentarySystem::TextId::OnLoad(void* d, std::uint32_t s)
{
    data = d;
    size = s;
    const std::string_view text(static_cast<const char*>(d), d ? s : 0);
    id = stadium ? CommentaryMasks::StadiumId(text) : CommentaryMasks::TeamId(text);
}

bool CommentarySystem::TextId::OnUnload()
{
    data = nullptr;
    size = 0;
    id = 0;
    return true;
}

// A table already added is left alone, so it can't be added twice. data and size are kept because
// DropTable passes them back in here after setting the sequencer up again.
void CommentarySystem::EventTable::OnLoad(void* d, std::uint32_t s)
{
    if (added)
        return;
    data = d;
    size = s;
    if (SPCH_addtable(d, s, 0) != 1)
    {
        CommentaryMessage("Events.evt: refused: not a speech-event table");
        return;
    }
    added = 1;
}

// DropTable must run before the fields are cleared: it rebuilds the sequencer without this table,
// so that nothing goes on reading the block being unloaded.
bool CommentarySystem::EventTable::OnUnload()
{
    if (added)
        CommentarySystem::Get().DropTable(this);
    added = 0;
    data = nullptr;
    size = 0;
    return true;
}

// The sequencer's clock, in units of 10 ms: 1234 ms gives 123.
std::uint32_t CommentarySystem::Hundredths()
{
    return static_cast<std::uint32_t>(Timer::GetElapsedMs() / 10);
}

std::int32_t CommentarySystem::NoRetry(std::int32_t, const std::uint32_t*)
{
    return 0;
}

// Lays out the groups, opens the stream and its mixing channel, sets up the sequencer, resets the
// state and only then asks for files and events.
void CommentarySystem::Start()
{
    // Groups: two "MC" (137), four "CC" (85), the challenge speech (10); headers from entry 1 on.
    int at = 0;
    const int capacities[kGroups] = {kMcCapacity, kMcCapacity, kCcCapacity,       kCcCapacity,
                                     kCcCapacity, kCcCapacity, kChallengeCapacity};
    for (int k = 0; k < 13; ++k)
        for (int f = 0; f < 5; ++f)
            std::snprintf(g_mcNumbered[k * 5 + f], sizeof g_mcNumbered[0], "%s%02d.hdr", kMcNumbered[f],
                          k + 1);
    for (int g = 0; g < kGroups; ++g)
    {
        // Each slice begins where the previous one ended: group 1 starts at entry 137, group 2 at
        // 274.
        groups[g].headers = &g_headers[at];
        groups[g].capacity = capacities[g];
        groups[g].registered = 0;
        at += capacities[g];
        // 71 fixed names plus 13 * 5 = 65 numbered ones make 136 "MC" headers. Together with the
        // unused entry 0 that fills the slice exactly.
        groups[g].used = g < 2 ? kMcNamed + 65 : g < 6 ? kCcHeaders : kChallengeHeaders;
        for (int i = 0; i < groups[g].used; ++i)
        {
            // Entry 0 is left unused, so header indices run from 1 to used, as Header() and the
            // group loops expect.
            SpeechHeader& h = groups[g].headers[i + 1];
            h.group = static_cast<std::uint8_t>(g);
            h.name = g < 2   ? (i < kMcNamed ? kMcNames[i] : g_mcNumbered[i - kMcNamed])
                     : g < 6 ? kCcNames[i]
                             : kChallengeNames[i];
        }
    }

    // A stream that is already open is kept, so a second Start doesn't allocate another one.
    if (stream < 0)
    {
        SNDPARAMS params;
        SND_defaultparams(&params);
        // The two numbers must match those given to SNDSTRM_create below, or the block would be
        // sized for a different stream.
        const std::uint32_t bytes = SNDSTRM_memsize(5, 8) + 0x10000;
        IMemory* heap = HeapManager::GetHeap(HEAP_AUDIO);
        streamMemory = heap ? heap->Alloc(bytes, "Audio\\Commentary", 3) : nullptr;
        if (streamMemory)
        {
            SND_lock();
            stream = SNDSTRM_create(&params, 5, 8, streamMemory, bytes);
            SND_unlock();
            if (stream < 0)
            {
                // A failed creation gives its memory back. Speech then goes on without sound: the
                // sequencer still runs, and Update takes lines off the queue without playing them.
                heap->Free(streamMemory, "Audio\\Commentary", 4);
                streamMemory = nullptr;
                stream = -1;
            }
        }
    }
    MixingDesk& desk = MixingDesk::Get();
    channel.parent = desk.FindChannel("Speech");
    channel.gain = 1.0f;
    desk.RegisterChannel(&channel, "SpchStream");

    // Has to come before the file requests, because a table that loads is handed straight to the
    // sequencer.
    SetUpSequencer();
    match = Match{};
    // -1 is neither front end (1) nor match (0), so the first switch to either one takes effect.
    frontEndMode = -1;
    queueRead = queueCount = 0;
    streamPlaying = streamFading = streamPaused = 0;
    lastVolume = 0.0f;
    pending = 0;
    updates = 0;
    lastLevel = 0;

    ResourceManager::SubmitRequest(&stadiumText, "audio", "StadID.txt");
    ResourceManager::SubmitRequest(&teamText[0], "team1", "TeamID.txt");
    ResourceManager::SubmitRequest(&teamText[1], "team2", "TeamID.txt");
    ResourceManager::SubmitRequest(&tables[0], "FESpchEvt", "Events.evt");
    ResourceManager::SubmitRequest(&tables[1], "GameSpchEvt", "Events.evt");
    // The commentator voices are requested first, then the two "MC" groups and last the challenge
    // speech.
    for (int g : {2, 3, 4, 5, 0, 1, 6})
        for (int i = 1; i <= groups[g].used; ++i)
            ResourceManager::SubmitRequest(&groups[g].headers[i], kVoiceFolders[g],
                                           groups[g].headers[i].name);
    // Unhooking first keeps a second Start from leaving the handlers hooked twice.
    Subscribe(false);
    Subscribe(true);
}

// Does nothing while a sequencer is up. If SPCH_init fails, the flag stays 0 and a later call
// tries again.
void CommentarySystem::SetUpSequencer()
{
    if (sequencer)
        return;
    // The allocator goes in before SPCH_init, so that memory the sequencer takes from then on
    // comes from the audio heap.
    SPCH_setallocator(&g_allocator);
    // Each setup takes a new serial. OnFilter looks at its lowest bit to decide on type 43.
    if (SPCH_init(&CommentarySystem::OnSample, serial++, SPCH_bytesfor(22050, 16, 1)) != 1)
        return;
    const std::uint32_t bytes = SPCH_registrybytes(kRequestQueue);
    IMemory* heap = HeapManager::GetHeap(HEAP_AUDIO);
    registry = heap ? heap->Alloc(bytes, "Audio\\Commentary", 5) : nullptr;
    if (registry)
        SPCH_setregistry(kRequestQueue, registry);
    SPCH_setquerycallback(&CommentarySystem::OnQuery, &CommentarySystem::OnReport);
    SPCH_setretrycallback(&CommentarySystem::NoRetry);
    SPCH_setfiltercallback(&CommentarySystem::OnFilter);
    SPCHCALLBACKS* callbacks = SPCH_callbacks();
    callbacks->reserved0 = &Nothing;
    callbacks->reserved1 = &NothingToo;
    callbacks->time = &CommentarySystem::Hundredths;
    SPCH_setchannelmode(0, 0);
    sequencer = 1;
}

// The registry block is freed only after the shutdown, since the sequencer uses it until then.
void CommentarySystem::ShutDownSequencer()
{
    if (sequencer)
        SPCH_shutdown();
    sequencer = 0;
    IMemory* heap = HeapManager::GetHeap(HEAP_AUDIO);
    if (registry && heap)
        heap->Free(registry, "Audio\\Commentary", 6);
    registry = nullptr;
}

void CommentarySystem::DropTable(EventTable* gone)
{
    // The sequencer cannot take one table out while it keeps reading it: it is set up again with
    // the other table and the groups that were registered.
    std::uint8_t registered[kGroups];
    // Noted now because UnregisterAll clears these flags, and the loop at the end needs them to
    // bring the same groups back.
    for (int g = 0; g < kGroups; ++g)
        registered[g] = groups[g].registered;
    UnregisterAll();
    ShutDownSequencer();
    SetUpSequencer();
    for (EventTable& t : tables)
        if (&t != gone && t.added)
        {
            // OnLoad returns at once for a table marked as added, so the mark must go before the
            // table can enter the new sequencer.
            t.added = 0;
            t.OnLoad(t.data, t.size);
        }
    for (int g = 0; g < kGroups; ++g)
        if (registered[g])
            RegisterGroup(g);
}

// Undoes Start in an order that matters: events are unhooked first so that no handler runs on a
// half-closed system, and the stream is silenced before the files and its memory go.
void CommentarySystem::Stop()
{
    Subscribe(false);
    UnregisterAll();
    StopStream();
    for (ResourceRequest* r :
         {static_cast<ResourceRequest*>(&stadiumText), static_cast<ResourceRequest*>(&teamText[0]),
          static_cast<ResourceRequest*>(&teamText[1]), static_cast<ResourceRequest*>(&tables[0]),
          static_cast<ResourceRequest*>(&tables[1])})
    {
        // Only submitted requests are released, and clearing the mark keeps a second Stop from
        // releasing them again.
        if (r->submitted)
            ResourceManager::ReleaseFile(r);
        r->submitted = 0;
    }
    for (Group& g : groups)
        for (int i = 1; i <= g.used; ++i)
        {
            if (g.headers[i].submitted)
                ResourceManager::ReleaseFile(&g.headers[i]);
            g.headers[i].submitted = 0;
        }
    // Must follow the release of the files: an unloading table goes through DropTable, which sets
    // the sequencer up again, so an earlier shutdown would not last.
    ShutDownSequencer();
    IMemory* heap = HeapManager::GetHeap(HEAP_AUDIO);
    if (stream >= 0)
    {
        SND_lock();
        SNDSTRM_destroy(stream);
        SND_unlock();
    }
    stream = -1;
    // The stream works in this block, so it is freed only once the stream has been destroyed.
    if (streamMemory && heap)
        heap->Free(streamMemory, "Audio\\Commentary", 7);
    streamMemory = nullptr;
    MixingDesk::Get().UnregisterChannel(&channel);
    match = Match{};
    queueRead = queueCount = 0;
    frontEndMode = -1;
}

// One list serves both hooking and unhooking, so a handler added here is also removed by Stop.
void CommentarySystem::Subscribe(bool on)
{
    Hook<MatchStartEvent>(on, this, &CommentarySystem::OnMatchStart);
    Hook<MatchEndEvent>(on, this, &CommentarySystem::OnMatchEnd);
    Hook<TeamControlEvent>(on, this, &CommentarySystem::OnMatchReset);
    Hook<BarChangeEvent>(on, this, &CommentarySystem::OnMatchProgress);
    Hook<BarFillEvent>(on, this, &CommentarySystem::OnPowerBar);
    Hook<SelectedPlayerEvent>(on, this, &CommentarySystem::OnBallCarrier);
    Hook<AudioNotifyEvent>(on, this, &CommentarySystem::OnAudioNotify);
    Hook<PauseEvent>(on, this, &CommentarySystem::OnPause);
}

// Indices start at 1; index 0, an index past used or an unknown group gives null.
SpeechHeader* CommentarySystem::Header(int group, int index)
{
    if (group < 0 || group >= kGroups || index < 1 || index > groups[group].used)
        return nullptr;
    return &groups[group].headers[index];
}

// Counts accepted headers by their handles. A registered group can still hold headers that were
// refused or aren't loaded.
int CommentarySystem::RegisteredHeaders() const
{
    int n = 0;
    for (const Group& g : groups)
        for (int i = 1; i <= g.used; ++i)
            n += g.headers[i].id >= 0 ? 1 : 0;
    return n;
}

void CommentarySystem::RegisterGroup(int g)
{
    if (g < 0 || g >= kGroups)
        return;
    for (int i = 1; i <= groups[g].used; ++i)
        groups[g].headers[i].Register();
    // Set even if some headers have no data yet: SpeechHeader::OnLoad checks this flag and
    // registers latecomers itself.
    groups[g].registered = 1;
}

void CommentarySystem::UnregisterAll()
{
    for (Group& g : groups)
    {
        for (int i = 1; i <= g.used; ++i)
            g.headers[i].Unregister();
        // With the flag cleared, a header that loads later stays out until its group is registered
        // again.
        g.registered = 0;
    }
}

// Cuts the line off at once. Lines still in the queue are not removed and can start in a later
// Update.
void CommentarySystem::StopStream()
{
    if (stream >= 0)
    {
        SND_lock();
        SNDSTRM_stop(stream);
        SNDSTRM_volume(stream, 0);
        SND_unlock();
    }
    if (AudioTrace* trace = AudioTrace::Get())
        trace->SpeechStop();
    streamPlaying = streamFading = 0;
    lastVolume = 0.0f;
}

// Fades the playing line to silence in the given milliseconds; a silent stream is left alone. The
// fade only starts here, and Update stops the stream once its volume has reached 0.
void CommentarySystem::FadeOut(float ms)
{
    if (!streamPlaying)
        return;
    // NaN, infinity and values from 1e9 up become 0 and so stop the stream at once, as does a time
    // under 1 ms. 150.0f gives a fade of 150.
    const std::int32_t d = std::isfinite(ms) && ms < 1e9f ? static_cast<std::int32_t>(ms) : 0;
    if (d < 1)
    {
        StopStream();
        return;
    }
    // A running fade goes on undisturbed; starting it again would stretch it.
    if (streamFading)
        return;
    if (stream >= 0)
    {
        SND_lock();
        SNDSTRM_fade(stream, d, 0);
        SND_unlock();
    }
    if (AudioTrace* trace = AudioTrace::Get())
        trace->SpeechFade(d);
    streamFading = 1;
}

// Leaves only the challenge speech registered. Mode 1 also makes OnFilter pass every request.
void CommentarySystem::SwitchToFrontEnd()
{
    if (frontEndMode == 1)
        return;
    UnregisterAll();
    frontEndMode = 1;
    RegisterGroup(6);
    StopStream();
}

// Picks the two groups for a match from the stadium, so stadiumId must be set before the call, as
// OnMatchStart does. voice is itself a group index, 2 to 5.
void CommentarySystem::SwitchToMatch()
{
    UnregisterAll();
    frontEndMode = 0;
    if (stadiumId == 1 || stadiumId == 11)
    {
        voice = 2;
        international = 0;
    }
    else
    {
        international = 1;
        CutsceneQueries* cutscenes = GameAudio::Instance().Cutscenes();
        const char* set = cutscenes ? cutscenes->SetName() : "";
        set = set ? set : "";
        // Only the two named sets choose voices 4 and 5. Another name, a null name or no cutscene
        // service leads to voice 3.
        voice = std::strcmp(set, "CSET_INT_A") == 0 ? 4 : std::strcmp(set, "CSET_INT_B") == 0 ? 5 : 3;
    }
    // The flag doubles as the group index: 0 registers "MCSpeech1", 1 registers "MCSpeech2".
    RegisterGroup(international);
    RegisterGroup(static_cast<int>(voice));
    StopStream();
    // A new serial for each switch flips its lowest bit, so the answer to type 43 changes as well.
    SPCH_setserial(++serial);
}

// The ring is filled backwards: subjectAt moves down, wrapping from 0 to the last slot, and points
// at the newest entry while the oldest is overwritten. OnQuery walks upwards from it and so meets
// the newest subject first.
void CommentarySystem::PushSubject(std::uint32_t teamId, std::uint32_t positionBit)
{
    subjectAt = subjectAt == 0 ? kSubjects - 1 : subjectAt - 1;
    subjects[subjectAt][0] = teamId;
    subjects[subjectAt][1] = positionBit;
}

// Voices 3, 4 and 5 give 1, 2 and 4, while voice 2 gives 8; other values give no bit.
std::uint32_t CommentarySystem::VoiceBit() const
{
    switch (voice)
    {
        case 2:
            return 8;
        case 3:
            return 1;
        case 4:
            return 2;
        case 5:
            return 4;
        default:
            return 0;
    }
}

// Turns the excitement level into a mood bit. Kind 5 ignores the flag: in an international match
// at level 3, flag 1 gives 0x10, but with kind 5 it counts as 0 and gives 4.
std::uint32_t CommentarySystem::MoodBit(std::uint32_t flag, std::uint32_t kind) const
{
    if (kind == 5)
        flag = 0;
    const std::int32_t level = match.level;
    if (!international)
        return flag == 1 && level == 3 ? 8 : 4;
    if (flag == 1)
    {
        // Indexed by level, not in bit order: level 0 gives 8, level 1 gives 2. The mask keeps the
        // index inside the table.
        static const std::uint32_t kBits[4] = {8, 2, 4, 0x10};
        return kBits[level & 3];
    }
    return level <= 1 ? 2 : 4;
}

// One step of the speech: level, volume, at most one queued line, the sequencer, and on every
// tenth call a check whether the stream has finished.
void CommentarySystem::Update()
{
    ++updates;
    // Level from the excitement; the two bounds themselves count as the top level.
    const float x = match.excitement;
    match.level = x < 0.167f ? 0 : (x > 0.167f && x < 0.5f) ? 1 : (x > 0.5f && x < 0.833f) ? 2 : 3;
    AudioRandom::Next();
    // First step of specialLine. It goes to 2 when a type 43 sample arrives, then to 3 if another
    // phrase begins while that one is on, or to 4 if the stream finishes first. Only a new Match
    // returns it to 0.
    if (x > 0.15f && match.specialLine == 0 && matchKind == 4)
        match.specialLine = 1;
    // Acts only on the rise to level 3. OnFilter puts the mode back on requests made below that
    // level.
    if (match.level == 3 && lastLevel != 3)
        SPCH_setchannelmode(2, 0);
    lastLevel = match.level;

    if (streamPlaying && stream >= 0 && channel.mixed != lastVolume)
    {
        float v = channel.mixed;
        // Written as a negated test so that NaN also ends as silence. The clamped 0 to 1 range
        // becomes 0 to 127: 0.5 gives 63.
        v = !(v > 0.0f) ? 0.0f : v > 1.0f ? 1.0f : v;
        lastVolume = v;
        SND_lock();
        SNDSTRM_volume(stream, static_cast<std::int32_t>(v * 127.0f));
        SND_unlock();
    }

    if (queueCount > 0)
    {
        const Queued q = queue[queueRead];
        queueRead = (queueRead + 1) % kStreamQueue;
        --queueCount;
        const char* name = q.header && q.header->streamName ? q.header->streamName : "";
        std::uint64_t offset = q.offset;
        TbStreamInfo info;
        BankTableRequest& table = SpeechTable();
        // If the table knows the stream name, the line is played from the resolved file and its
        // offset is counted from the entry's start: an entry at 4096 and a line at 512 give 4608.
        if (table.Resolve(name, &info))
        {
            name = table.ResolvedName();
            offset += info.offset;
        }
        if (AudioTrace* trace = AudioTrace::Get())
            trace->SpeechQueue(name, offset);
        if (stream >= 0)
        {
            SND_lock();
            const std::int32_t r = SNDSTRM_queuefile(stream, 0, name, static_cast<std::uint32_t>(offset));
            if (r >= 0 && !streamPlaying)
            {
                // A new line starts at the desk's volume.
                lastVolume = -1.0f;
                SNDSTRM_volume(stream, 127);
            }
            SND_unlock();
            // A refused line is simply lost; the stream state stays as it was.
            if (r >= 0)
            {
                // Remembers the newest request, so the finish check below waits for the last line
                // queued and not an earlier one.
                lastRequest = r;
                // Event 1 marks the change from quiet to speaking. Lines added while the stream
                // plays raise no further one.
                if (!streamPlaying)
                {
                    streamPlaying = 1;
                    if (AudioTrace* trace = AudioTrace::Get())
                        trace->SpeechStream(1);
                    Router::Raise(SpeechStreamEvent{1});
                }
            }
        }
    }

    // The sequencer says its next phrase only while the stream is quiet.
    if (!pending && !streamPlaying)
        pending = SPCH_update(0) > 0 ? 1 : 0;
    else if (pending)
    {
        // The update that returned more than 0 is followed by exactly one more, even if the stream
        // has begun to play by then.
        SPCH_update(0);
        pending = 0;
    }

    if (streamPlaying && updates % 10 == 0 && stream >= 0)
    {
        SND_lock();
        // The fade has run out, so the stream is stopped here, which lets the finish check below
        // succeed.
        if (streamFading && SNDSTRM_getvolume(stream) == 0)
        {
            SNDSTRM_stop(stream);
            streamFading = 0;
        }
        std::int64_t status[4] = {};
        const bool finished =
            SNDSTRM_requeststatus(lastRequest, status) == SNDERR_OK && status[0] == 3 && SNDSTRM_idle(stream);
        SND_unlock();
        // The event is raised after SND_unlock, so its handlers don't run under the sound lock.
        if (finished)
        {
            streamPlaying = 0;
            streamFading = 0;
            if (AudioTrace* trace = AudioTrace::Get())
                trace->SpeechStream(2);
            Router::Raise(SpeechStreamEvent{2});
            if (match.specialLine == 2)
                match.specialLine = 4;
        }
    }
}

// Adds a line at the end of the ring. When it is full the new line is dropped and the waiting ones
// keep their order.
void CommentarySystem::Queue(SpeechHeader* header, std::uint64_t offset)
{
    if (queueCount >= kStreamQueue)
    {
        CommentaryMessage("speech queue full, line dropped");
        return;
    }
    queue[(queueRead + queueCount) % kStreamQueue] = {header, offset};
    ++queueCount;
}

// The sequencer's output: finds the header that owns the sample's handle and queues the line. A
// handle without a registered header is traced by nobody and dropped.
void CommentarySystem::OnSample(const SPCHSAMPLE* sample)
{
    CommentarySystem& c = Get();
    if (sample == nullptr)
        return;
    SpeechHeader* header = nullptr;
    // id is tested for >= 0 before the cast, since -1 would turn into a large unsigned handle.
    for (Group& g : c.groups)
        for (int i = 1; i <= g.used && header == nullptr; ++i)
            if (g.headers[i].id >= 0 && static_cast<std::uint32_t>(g.headers[i].id) == sample->handle)
                header = &g.headers[i];
    const std::uint32_t type = sample->event & 0xFFFF;
    if (AudioTrace* trace = AudioTrace::Get(); trace && header)
        trace->SpeechLine(header->name, sample->start, type);
    if (header == nullptr)
        return;
    // A new phrase begins while the type 43 line is still on. The stream is cut so that the new
    // phrase doesn't wait behind it.
    if (c.match.specialLine == 2 && sample->first)
    {
        c.StopStream();
        c.match.specialLine = 3;
    }
    else if (c.match.specialLine == 1 && type == 43)
        c.match.specialLine = 2;
    c.Queue(header, sample->start);
}

// Decides by the type in the low 16 bits whether a request may be spoken, mostly by what passed
// last. Returns 1 to let it through, 0 to refuse it.
std::int32_t CommentarySystem::OnFilter(const std::uint32_t* request, std::int32_t)
{
    CommentarySystem& c = Get();
    const std::uint32_t t = request ? request[0] & 0xFFFF : 0;
    auto answer = [&](bool pass)
    {
        if (AudioTrace* trace = AudioTrace::Get())
            trace->SpeechFilter(t, pass);
        // Only passed types are remembered, so a refused request doesn't break a sequence such as
        // 0, 16, 20.
        if (pass)
            c.match.lastType = t;
        return pass ? 1 : 0;
    };
    if (c.frontEndMode == 1)
        return answer(true);
    if (c.match.level != 3)
        SPCH_setchannelmode(0, 0);
    const std::uint32_t last = c.match.lastType;
    // Once type 31 has passed, everything is refused until lastType is reset with a new Match.
    // During goalHold only type 4 gets through.
    if (last == 31 || (c.match.goalHold && t != 4))
        return answer(false);
    if (c.match.restricted)
    {
        if (t == 31)
        {
            SPCH_setchannelmode(0, 0);
            // In the restricted phase type 31 passes only right after 21: the order 21, 22, 31 is
            // refused.
            return answer(last == 21);
        }
        return answer(RestrictedPass(t));
    }
    switch (t)
    {
        case 0:
            if (c.international)
                SPCH_setchannelmode(2, 0);
            return answer(true);
        case 14:
        case 30:
            // Refused right after itself and right after types 4 and 15.
            return answer(!(last == t || last == 4 || last == 15));
        case 16:
            return answer(last == 0);
        case 20:
        {
            if (c.international)
                SPCH_setchannelmode(2, 0);
            CutsceneQueries* cutscenes = GameAudio::Instance().Cutscenes();
            const float played = cutscenes ? cutscenes->PlayingTime() : 0.0f;
            // Needs type 16 as the last passed type and a cutscene that has played for at least
            // 6.0; without the service the time is 0 and the answer is no.
            return answer(last == 16 && played >= 6.0f);
        }
        case 40:
            return answer(last == 39);
        case 43:
            // Passes for odd serials only: 5 lets it through, 6 does not.
            return answer((c.serial & 1) != 0);
        default:
            return answer(true);
    }
}

// Answers the sequencer's questions with 1 for yes and 0 for no. In the front end only a repeat of
// word 4 for type 9 gets 0.
std::int32_t CommentarySystem::OnQuery(const std::uint32_t* event, std::int32_t kind, std::uint32_t word,
                                       std::int32_t)
{
    CommentarySystem& c = Get();
    const std::uint32_t type = event ? *event & 0xFFFF : 0;
    if (c.frontEndMode == 1)
    {
        if (type == 9 && kind == 1 && word == c.match.lastFrontEndTeam)
            return c.match.lastFrontEndTeam != 4 ? 1 : 0;
        return 1;
    }
    if (kind == 1)
    {
        // The most recent subject of that position: said about again only when it is not one of
        // the two this request last spoke of.
        for (int k = 0; k < kSubjects; ++k)
        {
            const std::uint32_t* s = c.subjects[(c.subjectAt + k) % kSubjects];
            if (s[1] != word)
                continue;
            // Each slot remembers two subjects. Types share a slot when their low six bits agree,
            // so type 70 uses slot 6.
            std::uint32_t* seen = c.answered[type & 63];
            // Team id in the upper half, position bit in the lower: team 5 with position 0x10
            // gives 0x00050010.
            const std::uint32_t key = (s[0] << 16) | (s[1] & 0xFFFF);
            if (seen[0] == key || seen[1] == key)
                return 0;
            seen[1] = seen[0];
            seen[0] = key;
            return 1;
        }
        return 1;
    }
    // Word 1 is accepted at any level, other words only at levels 1 and 2.
    if (kind == 2)
        return word == 1 || c.match.level == 1 || c.match.level == 2 ? 1 : 0;
    return 0;
}

// Stores the word that OnQuery compares the next front-end question with; reports during a match
// are ignored.
void CommentarySystem::OnReport(const std::uint32_t*, std::int32_t index, std::uint32_t word)
{
    CommentarySystem& c = Get();
    if (c.frontEndMode == 1 && index == 1)
        c.match.lastFrontEndTeam = word;
}

void CommentarySystem::OnMatchStart(MatchStartEvent* e)
{
    DataStoreService* store = GameAudio::Instance().DataStore();
    // A missing store or field counts as 0, and so does a value from 6 up after the mapping below.
    // The mapping reorders values: 1 becomes 3, 2 becomes 1, 3 becomes 2.
    const std::uint32_t kind = store && store->HasField(0x0131D63E) ? store->GetU32(0x0131D63E, 0) : 0;
    static const std::uint32_t kKinds[6] = {0, 3, 1, 2, 4, 5};
    matchKind = kind < 6 ? kKinds[kind] : 0;
    // Copied before SwitchToMatch, which picks the voices by it.
    stadiumId = stadiumText.id;
    for (int t = 0; t < 2; ++t)
    {
        teams[t] = CommentaryTeam{};
        teams[t].teamId = teamText[t].id;
    }
    // Mode 1 keeps the groups that are registered, and so does a match that starts while match
    // mode is already on.
    if (e->mode != 1 && frontEndMode != 0)
        SwitchToMatch();
    // Clears what the last match left behind, such as the restricted phase and a passed type 31
    // that would block all speech.
    match = Match{};
}

void CommentarySystem::OnMatchEnd(MatchEndEvent*)
{
    FadeOut(150.0f);
}

// Flag 1 marks a team whose AI field is 0. Events with a nonzero reset leave the flags unchanged.
void CommentarySystem::OnMatchReset(TeamControlEvent* e)
{
    if (e->reset != 0)
        return;
    teams[0].flag = e->team0AI == 0 ? 1 : 0;
    teams[1].flag = e->team1AI == 0 ? 1 : 0;
}

// Nothing here ends the restricted phase; it lasts until match is replaced by a new Match.
void CommentarySystem::OnMatchProgress(BarChangeEvent*)
{
    match.restricted = 1;
    SPCH_setchannelmode(0, 0);
}

// The sum of both bars feeds the level in Update: 0.3 and 0.3 give 0.6, which is level 2.
void CommentarySystem::OnPowerBar(BarFillEvent* e)
{
    match.excitement = e->releaseBars[0] + e->releaseBars[1];
}

void CommentarySystem::OnBallCarrier(SelectedPlayerEvent* e)
{
    if (e->team == 0)
        match.listenedFlyer = e->third;
}

void CommentarySystem::OnAudioNotify(AudioNotifyEvent* e)
{
    switch (e->code)
    {
        case 12:
            SwitchToFrontEnd();
            break;
        case 17:
            FadeOut(500.0f);
            break;
        case 15:
        case 16:
            if (streamPlaying)
                FadeOut(500.0f);
            break;
        case 18:
            // Unlike code 12, this swaps the groups without touching frontEndMode or stopping the
            // line that plays.
            UnregisterAll();
            RegisterGroup(6);
            break;
        default:
            break;
    }
}

// Pausing sets the stream's pitch to 0 instead of stopping it, so streamPlaying and the queue stay
// as they are; 0x1000 is set again on resume. Repeated events with the same state are ignored.
void CommentarySystem::OnPause(PauseEvent* e)
{
    const std::uint8_t paused = e->paused ? 1 : 0;
    if (paused == streamPaused)
        return;
    streamPaused = paused;
    if (stream >= 0)
    {
        SND_lock();
        SNDSTRM_pitch(stream, paused ? 0 : 0x1000);
        SND_unlock();
    }
}
