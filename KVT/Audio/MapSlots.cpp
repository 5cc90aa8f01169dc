/*
 * Fills numbered slots with sound maps and registers each map with the audio body as its file
 * arrives. MapSlotContainer::Start walks a fixed table and submits one request per entry; the
 * resource manager later calls OnLoad, which registers the bytes and queues a wait on the stream
 * queue. The way back runs through ReleaseMap, which stops the slot's cues before it unloads the
 * map. A mapId of -1 means that nothing is registered.
 */
#include "Audio/MapSlots.h"

#include "Audio/AudioTrace.h"
#include "Audio/GameAudio.h"
#include "Audio/SoundCue.h"
#include "AudioDev/Library/Shared/DDLayer/AudioBody.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskModule.h"

namespace
{

// The category names the resource group the file is requested from. That is how slots 0 and 1 both
// ask for "Team.map" yet get it from "team1" and "team2".
struct SlotEntry
{
    int slot;
    const char* file;
    const char* category;
    const char* tag; // null: none
};

// The slot table in the order Start sets the slots; streamed: slots 26 to 42, 46 and 47.
constexpr SlotEntry kSlotTable[] = {
    {23, "chaser.map", "audio", "CHASER"},     {20, "lobbet.map", "audio", "LOBBET"},
    {24, "foley.map", "audio", "FOLEY"},       {4, "ramball.map", "audio", "RAMBALL"},
    {9, "gui.map", "audio", nullptr},          {25, "osd.map", "audio", nullptr},
    {22, "glintet.map", "audio", "GLINTET"},   {21, "seeker.map", "audio", "SEEKER"},
    {45, "timer.map", "audio", nullptr},       {44, "eghostm.map", "audio", nullptr},
    {39, "intro.map", "audio", "INTRO"},       {40, "outro.map", "audio", "OUTROS"},
    {41, "catchglt.map", "audio", "CATCHGLT"}, {42, "chlange.map", "audio", "CHLANGE"},
    {7, "crowd.map", "audio", "CROWD"},        {8, "stadium.map", "audio", "STADIUM"},
    {43, "ambience.map", "audio", nullptr},    {0, "Team.map", "team1", "TEAM"},
    {1, "Team.map", "team2", nullptr},         {26, "UArden.map", "audio", "UARDEN"},
    {27, "UBrook.map", "audio", "UBROOK"},     {28, "UCorri.map", "audio", "UCORRI"},
    {29, "UDunma.map", "audio", "UDUNMA"},     {30, "UEng.map", "audio", "UENG"},
    {31, "UUSA.map", "audio", "UUSA"},         {32, "UJapan.map", "audio", "UJAPAN"},
    {33, "UGerman.map", "audio", "UGERMAN"},   {34, "UFrance.map", "audio", "UFRANCE"},
    {35, "UAust.map", "audio", "UAUST"},       {36, "UNordic.map", "audio", "UNORDIC"},
    {37, "UBulg.map", "audio", "UBULG"},       {38, "USpain.map", "audio", "USPAIN"},
    {46, "cutcrowd.map", "audio", "CROWDCUT"}, {47, "intromov.map", "audio", "INTROMOV"},
    {11, "eteamm.map", "team1", "EMOTE"},      {13, "eteamf.map", "team1", nullptr},
    {12, "eteamm.map", "team2", nullptr},      {14, "eteamf.map", "team2", nullptr},
    {15, "uteam.map", "team1", "UTEAM"},       {16, "uteam.map", "team2", nullptr},
    {17, "iteam.map", "team1", "IMPACT"},      {18, "iteam.map", "team2", nullptr},
};

bool Streamed(int slot)
{
    return (slot >= 26 && slot <= 42) || slot == 46 || slot == 47;
}

// Returns null for a slot the table does not list, such as 2 or 10.
const SlotEntry* EntryOf(int slot)
{
    for (const SlotEntry& e : kSlotTable)
        if (e.slot == slot)
            return &e;
    return nullptr;
}

// Set by Start and not cleared by Stop, so it is null only until the first Start.
MapSlotContainer* g_current = nullptr;

} // namespace

void MapSlot::OnLoad(void* bytes, std::uint32_t length)
{
    data = bytes;
    size = length;
    // A map delivered again replaces the one registered before.
    ReleaseMap();
    TbAudioBody* body = GameAudio::Instance().Body();
    if (body == nullptr)
        return;
    // Starts at 0 so that a registration that writes no id is recorded as -1, the same as an empty
    // slot.
    std::uint32_t id = 0;
    PreloadedCategory category;
    category.folder = "Audio\\Banks\\";
    category.data = static_cast<const std::uint8_t*>(bytes);
    category.size = length;
    category.id = &id;
    RegisterPreloadedCategoryCommand command(&category);
    body->Execute(&command);
    mapId = id != 0 ? static_cast<std::int32_t>(id) : -1;
    if (AudioTrace* trace = AudioTrace::Get())
        trace->SlotLoaded(index, mapId);
    // The wait is a single object inside the slot, so a map delivered again while it is still
    // queued must not queue it twice.
    if (!wait.queued)
    {
        wait.queued = 1;
        ResourceManager::QueueOperation(&wait);
    }
}

bool MapSlot::OnUnload()
{
    // Unregisters the map while its bytes are still there; the pointer is dropped only afterwards.
    ReleaseMap();
    data = nullptr;
    size = 0;
    return true;
}

// Does nothing on an empty slot, so OnLoad, OnUnload and Withdraw can call it without checking.
void MapSlot::ReleaseMap()
{
    if (mapId == -1)
        return;
    const std::uint32_t old = static_cast<std::uint32_t>(mapId);
    mapId = -1;
    // The cues stop before the unload, so none is still playing from the map when it goes.
    for (SoundCue* c = cues; c; c = c->next)
        c->Stop();
    if (TbAudioBody* body = GameAudio::Instance().Body())
    {
        UnloadCategoryCommand command(old);
        body->Execute(&command);
    }
    if (AudioTrace* trace = AudioTrace::Get())
        trace->SlotUnloaded(index);
}

void MapSlot::StreamWait::Start()
{
    if (ITbStreamControl* control = GameAudio::Instance().StreamControl())
        control->EnableStreaming(1);
}

// While the stream queue is busy it returns without finishing, so the operation stays open for
// another poll. Without a stream control there is nothing to wait for and it finishes at once.
void MapSlot::StreamWait::Poll()
{
    ITbStreamControl* control = GameAudio::Instance().StreamControl();
    if (control && control->IsStreamQueueBusy())
        return;
    if (control)
        control->EnableStreaming(0);
    queue->FinishOperation(this);
}

MapSlotContainer* MapSlotContainer::Current()
{
    return g_current;
}

void MapSlotContainer::Start()
{
    g_current = this;
    // The indices are set before any request, because OnLoad and ReleaseMap report them to the
    // trace.
    for (int i = 0; i < kSlots; ++i)
        slots[i].index = i;
    for (const SlotEntry& e : kSlotTable)
        SetSlot(e.slot, e.file, e.tag, Streamed(e.slot));
}

void MapSlotContainer::Stop()
{
    for (MapSlot& s : slots)
        s.Withdraw();
}

// Also fits a slot that was never requested. If the release has already led to OnUnload, the final
// ReleaseMap finds -1 and returns.
void MapSlot::Withdraw()
{
    if (requested)
        ResourceManager::ReleaseFile(this);
    requested = 0;
    submitted = 0;
    ReleaseMap();
}

// Withdraws the old file and its map before requesting the new one. A missing slot or null file
// name leaves everything as it was.
void MapSlotContainer::SetSlot(int index, const char* fileName, const char* tag, bool streamed)
{
    MapSlot* s = Slot(index);
    if (s == nullptr || fileName == nullptr)
        return;
    s->Withdraw();
    // The category follows the slot, not the file name, so another file put into slot 1 is still
    // requested from "team2".
    const SlotEntry* e = EntryOf(index);
    ResourceManager::SubmitRequest(s, e ? e->category : "audio", fileName);
    s->requested = 1;
    s->streamed = streamed ? 1 : 0;
    // A null tag does not clear one set earlier.
    if (tag)
        tags[index] = ResourceManager::InternName(tag);
}

// Interned names are compared by pointer. The lowest matching index wins, and "TEAM" finds slot 0
// only, as the table gives slot 1 no tag.
int MapSlotContainer::FindByTag(const char* tag) const
{
    const NameNode* id = tag ? ResourceManager::InternName(tag) : nullptr;
    if (id == nullptr)
        return -1;
    for (int i = 0; i < kSlots; ++i)
        if (tags[i] == id)
            return i;
    return -1;
}

// Init calls this for a new run: a flag left set by the previous run would keep OnLoad from
// queueing the wait.
void MapSlotContainer::ResetWaits()
{
    for (MapSlot& s : slots)
        s.wait.queued = 0;
}
