// Fuzz target: random timelines through the real HUD. Each step is a byte choosing an event, a
// frame (with a time step that may go backwards or jump far), a render of a view or a DataStore
// field, followed by the bytes of its fields; indices, states, NaN and infinite floats arrive as
// they come. Nothing may read or write outside a table, and every allocation is given back.
#include "Common/CameraView.h"
#include "Core/GameServices.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "HUD/HudEventTypes.h"
#include "HUD/HudManager.h"
#include "HUD/HudServices.h"
#include "Memory/MallocMemory.h"
#include "Platform/pc/RenderRegion.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>

namespace
{

// A store kept in memory, with a field present once it has been set. It ignores the record and
// size arguments, and a missing field reads as 0.
class Store final : public DataStoreService
{
public:
    std::uint32_t Open(void*, std::uint32_t) override { return 0; }
    void SetU32(std::uint32_t id, std::uint32_t value) override { fields[id] = value; }
    std::uint32_t GetU32(std::uint32_t id, std::uint32_t) override
    {
        // The count is checked first because operator[] would insert the missing field, and
        // HasField would then report it as present.
        return fields.count(id) ? fields[id] : 0;
    }
    bool HasField(std::uint32_t id) override { return fields.count(id) != 0; }
    void Close() override {}
    std::map<std::uint32_t, std::uint32_t> fields;
};

// Fixed answers except for the challenge flag and the store, which the timeline changes as it
// runs. An input therefore gives the same run each time.
class FuzzServices final : public HudServices
{
public:
    std::uint32_t TeamColour(int team) override { return team ? 0xFF0000u : 0xFFu; }
    float GainThreshold(int) override { return 0.1f; }
    bool ChallengeRunning() override { return challenge; }
    std::uint32_t ChallengeKind() override { return 4; }
    DataStoreService* DataStore() override { return &store; }
    // No string manager, so the elements that look up a text must cope with null.
    CVELT_StringManager* Strings() override { return nullptr; }
    bool challenge = false;
    Store store;
};

// Hands out the input byte by byte. Once the data is used up it gives zeros, so a step cut off in
// the middle still completes with zero fields.
struct Reader
{
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool More() const { return at < size; }
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    // Low byte first: the bytes 01 02 00 00 give 0x0201, or 513. The cast comes before the shift
    // so that a high top byte is not shifted into an int's sign bit.
    std::uint32_t Word()
    {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= std::uint32_t(Byte()) << (8 * i);
        return w;
    }
    float Float()
    {
        // The bits are copied rather than the number converted, so every float can occur: the word
        // 0x7F800000 becomes infinity, and other patterns become NaN.
        const std::uint32_t w = Word();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
};

void Step(Reader& r, std::uint64_t& now, FuzzServices& services)
{
    // Static, like the config below, because events carry their addresses: these stay valid after
    // Step returns if a listener keeps one.
    static EventActor actors[2];
    actors[0].side = 0;
    actors[1].side = 1;
    static ViewConfig config;
    const std::uint8_t op = r.Byte();
    // Cases 0 to 30 are named and 31 falls to the default, so each action has the same share of
    // the 256 byte values.
    switch (op % 32)
    {
        case 0:
            Router::Raise(HudCueEvent{r.Word()});
            break;
        case 1:
            Router::Raise(MatchStartEvent{r.Word()});
            break;
        case 2:
            Router::Raise(MatchEndEvent{});
            break;
        case 3:
        {
            HudPromptEvent e;
            e.value = r.Word();
            Router::Raise(e);
            break;
        }
        case 4:
            Router::Raise(PauseEvent{r.Byte()});
            break;
        case 5:
            Router::Raise(AutoPauseEvent{r.Word()});
            break;
        case 6:
            Router::Raise(CameraModeEvent{r.Byte()});
            break;
        case 7:
            // Neither value is limited, so the HUD may be told of no views or of billions.
            config.viewCount = r.Word();
            config.stacked = r.Word();
            Router::Raise(ViewConfigEvent{&config});
            break;
        case 8:
        {
            BarFillEvent e;
            for (int i = 0; i < 2; ++i)
            {
                e.releaseBars[i] = r.Float();
                e.powerBars[i] = r.Float();
                e.masks[i] = r.Word();
            }
            Router::Raise(e);
            break;
        }
        case 9:
        {
            BarChangeEvent e;
            e.bar0 = r.Float();
            e.bar1 = r.Float();
            e.release = static_cast<std::int32_t>(r.Word());
            Router::Raise(e);
            break;
        }
        case 10:
            Router::Raise(CutSceneFlagEvent{});
            break;
        case 11:
            Router::Raise(GoalEvent{});
            break;
        case 12:
        {
            // The braces zero the other fields, so only the state varies.
            CutSceneEvent e{};
            e.state = r.Word();
            Router::Raise(e);
            break;
        }
        case 13:
            // Braced arguments are evaluated from left to right, so the bytes reach the fields in
            // a fixed order. With plain function arguments the order could differ between
            // compilers and an input would not replay the same.
            Router::Raise(TeamControlEvent{r.Byte(), r.Byte(), r.Byte()});
            break;
        case 14:
            Router::Raise(TeamAIControlEvent{r.Word(), r.Byte()});
            break;
        case 15:
            Router::Raise(PassComboEvent{r.Word(), r.Word(), 0});
            break;
        case 16:
            Router::Raise(FeatMetEvent{r.Word()});
            break;
        case 17:
        {
            PossessionEvent e;
            e.playerIndex = r.Word();
            Router::Raise(e);
            break;
        }
        case 18:
            Router::Raise(ScoreEvent{static_cast<std::int32_t>(r.Word()), static_cast<std::int32_t>(r.Word()),
                                     static_cast<std::int32_t>(r.Word())});
            break;
        case 19:
            Router::Raise(ChallengeStartEvent{r.Word()});
            break;
        case 20:
        {
            ChallengeProgressEvent e;
            e.values[0] = r.Word();
            e.values[1] = r.Word();
            e.values[2] = r.Word();
            e.amount = r.Float();
            Router::Raise(e);
            break;
        }
        case 21:
            Router::Raise(ChallengeTimerEvent{r.Word(), r.Word()});
            break;
        case 22:
            Router::Raise(ChallengeCountdownEvent{r.Word()});
            break;
        case 23:
            Router::Raise(SeekerBarEvent{r.Word(), r.Float()});
            break;
        case 24:
            Router::Raise(GlintetEvent{static_cast<std::int32_t>(r.Word()), &actors[r.Byte() & 1]});
            // The mask keeps the index within the two actors, while the event's own value stays
            // unchecked.
            break;
        case 25:
            Router::Raise(SeekerCueEvent{r.Float(), &actors[r.Byte() & 1]});
            break;
        case 26:
        {
            // This event is raised as raw bytes on its channel, so every byte of the record comes
            // from the input.
            std::uint8_t record[18];
            for (std::uint8_t& b : record)
                b = r.Byte();
            Router::Raise(EventType<HudButtonEvent>::channel, record);
            break;
        }
        case 27:
            Router::Raise(MatchOverEvent{1});
            break;
        case 28:
        {
            // A frame: a small step, a step back, or a long gap.
            const std::uint8_t kind = r.Byte();
            // The step is read even for the kind that doesn't use it, so a frame takes six bytes
            // in all cases and the bytes after it keep their meaning when the kind changes.
            const std::uint32_t step = r.Word();
            // Kind 0 adds 41 ms, kind 1 goes back by up to 65535 ms, and kind 2 jumps ahead by up
            // to 2^32 - 1 ms, about 49 days. Time is unsigned, so repeated steps back can wrap it
            // round to a huge value.
            now = kind % 3 == 0 ? now + 41 : (kind % 3 == 1 ? now - (step & 0xFFFF) : now + step);
            HudManager::Get().Update(nullptr, &now);
            break;
        }
        case 29:
        {
            RenderView view;
            // The view index stays within 0 to 3, and region 0 is the one given a size at the
            // start.
            view.index = r.Byte() % 4;
            view.region = 0;
            HudManager::Get().Render(&view, &now);
            break;
        }
        case 30:
            // The low bit chooses between two fixed field ids; the value stored can be anything.
            services.store.SetU32(r.Byte() & 1 ? 0x1E394BDCu : 0x01B23891u, r.Word());
            break;
        default:
            // The flag changes together with a reset of the elements, in the middle of whatever
            // the timeline has started.
            services.challenge = (r.Byte() & 1) != 0;
            HudManager::Get().ResetElements();
            break;
    }
}

} // namespace

// Each input builds the heap, the router's types, the services, the region and the HUD anew, and
// takes them down at the end, so no input depends on the one before.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MallocMemory heap;
    // The router gets its heap before the event types are registered and the HUD subscribes.
    Router::SetAllocator(&heap);
    HudRegisterHeardEventTypes();
    FuzzServices services;
    HudSetServices(&services);
    RenderRegions::SetUsed(0, true);
    if (RenderRegion* region = RenderRegions::Get(0))
    {
        region->width = region->targetWidth = 640;
        region->height = region->targetHeight = 480;
    }
    HudManager::Get().Init(&heap);
    HudManager::Get().Subscribe();
    Reader r{data, size};
    // The clock starts above 65535, so a single step back from here does not pass zero.
    std::uint64_t now = 100000;
    // Each step uses at least one byte, so the loop ends with the data; the limit of 4096 steps
    // keeps very long inputs quick.
    for (int steps = 0; r.More() && steps < 4096; ++steps)
        Step(r, now, services);
    // The HUD goes first, while its services, the router and the heap still exist.
    HudManager::Get().Reset();
    // The services are a local object, so the global pointer must not outlive this call.
    HudSetServices(nullptr);
    RenderRegions::Reset();
    // The router shuts down while it still has its allocator, and lets go of it before the local
    // heap ends.
    Router::Shutdown();
    Router::SetAllocator(nullptr);
    return 0;
}
