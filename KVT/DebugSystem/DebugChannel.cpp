/*
 * Keeps the registry of debug channels and the lists of drawable entries they hold. The first call
 * that goes through Table() builds the fixed channels in place and registers each one. An entry
 * sits on two chains at once, a hash bucket chosen by its id and the list in order of adding.
 * Render walks the second chain, draws what the view's mask allows, then unlinks and deletes what
 * has expired.
 */
#include "DebugSystem/DebugChannel.h"

#include "CLI/ConsoleOutput.h"
#include "Common/Colour.h"
#include "DebugSystem/DebugRenderManager.h"

#include "Common/RenderComponent.h"

#include <cstring>
#include <new>

namespace
{

struct ChannelRow
{
    const char* name;
    std::uint8_t firstOption;
    std::uint8_t secondOption;
    bool listEnabled;
    std::uint32_t argb;
};

// The channels, in registration order.
constexpr ChannelRow kChannels[DebugChannels::kTableChannels] = {
    {"Event", 1, 0, false, 0xFFC0C000u},    {"Audio", 1, 1, false, 0xFFC00000u},
    {"Debug", 1, 0, false, 0xFFC00071u},    {"Memory", 1, 0, false, 0xFF808000u},
    {"FILE", 0, 0, false, 0xFFFFFFFFu},     {"Common", 1, 0, false, 0xFFFF0000u},
    {"AnimCtrl", 1, 0, false, 0xFFC00000u}, {"Camera", 1, 0, false, 0xFFFF0000u},
    {"Game", 1, 0, false, 0xFF0000FFu},     {"Replay", 1, 0, false, 0xFFFFFFFFu},
    {"Speech", 1, 0, false, 0xFFC00000u},   {"Animation", 1, 0, false, 0xFF000000u},
    {"Flow", 1, 0, false, 0xFF008000u},     {"Gui", 1, 0, false, 0xFF0FA2FFu},
    {"AI", 1, 0, false, 0xFF00C000u},       {"Render", 1, 0, false, 0xFF000000u},
    {"CLI", 1, 0, false, 0xFF00FFFFu},      {"Resource", 1, 0, false, 0xFFFF00FFu},
    {"Music", 1, 0, false, 0xFF808000u},    {"Reveal", 1, 0, true, 0xFFFFFFFFu},
    {"HUD", 1, 0, false, 0xFF000000u},
};

DebugChannel* g_registry[DebugChannels::kMaxChannels] = {};
int g_count = 0;

// The table's channels, made and registered once, in order, on first use.
struct ChannelTable
{
    // Raw storage, so no channel destructor runs at exit and the registry's pointers into it stay
    // usable.
    alignas(DebugChannel) unsigned char storage[sizeof(DebugChannel) * DebugChannels::kTableChannels];
    ChannelTable()
    {
        for (int i = 0; i < DebugChannels::kTableChannels; ++i)
        {
            const ChannelRow& r = kChannels[i];
            auto* c = new (storage + i * sizeof(DebugChannel))
                DebugChannel{r.name, r.firstOption, r.secondOption, DebugRenderList(r.argb, r.listEnabled)};
            DebugChannels::Register(c);
        }
    }
    DebugChannel* At(int i) { return reinterpret_cast<DebugChannel*>(storage + i * sizeof(DebugChannel)); }
};

ChannelTable& Table()
{
    static ChannelTable table;
    return table;
}

// Brings one byte to 0..1: 0xFFC0C000 with shift 16 gives 0xC0, so 192 / 255 or about 0.75.
float Channel(std::uint32_t argb, int shift)
{
    return static_cast<float>((argb >> shift) & 0xFF) / 255.0f;
}

} // namespace

DebugRenderList::DebugRenderList(std::uint32_t argbColour, bool on) : enabled(on), argb(argbColour)
{
    colour = PackColour(Channel(argb, 16), Channel(argb, 8), Channel(argb, 0), Channel(argb, 24));
    // Hands out this object's own address, so the list must stay where it was constructed.
    registered = DebugRenderManager::Get().RegisterList(this);
}

// Folds the four id bytes with XOR into 0..255: 0x01020304 gives 1 ^ 2 ^ 3 ^ 4 = 4.
int DebugRenderList::BucketOf(std::uint32_t id)
{
    return static_cast<int>((id ^ (id >> 8) ^ (id >> 16) ^ (id >> 24)) & 0xFF);
}

// The list owns the entry from here: Render and Clear delete it, so it must come from new. Its id
// must not change while linked, because removal works out the bucket from it again.
void DebugRenderList::Add(DebugRenderEntry* entry)
{
    if (!entry)
        return;
    entry->birth = DebugRenderManager::Get().RenderCounter();
    const int b = BucketOf(entry->id);
    entry->bucketPrevious = nullptr;
    entry->bucketNext = buckets[b];
    if (buckets[b])
        buckets[b]->bucketPrevious = entry;
    buckets[b] = entry;
    entry->listNext = nullptr;
    entry->listPrevious = last;
    if (last)
        last->listNext = entry;
    else
        first = entry;
    last = entry;
}

// Unlinks from both chains without deleting; the bucket number matters only when the entry heads
// its bucket.
void DebugRenderList::Remove(DebugRenderEntry* entry, int bucket)
{
    if (!entry || bucket < 0 || bucket >= kBuckets)
        return;
    if (entry->bucketPrevious)
        entry->bucketPrevious->bucketNext = entry->bucketNext;
    else if (buckets[bucket] == entry)
        buckets[bucket] = entry->bucketNext;
    if (entry->bucketNext)
        entry->bucketNext->bucketPrevious = entry->bucketPrevious;
    if (entry->listPrevious)
        entry->listPrevious->listNext = entry->listNext;
    else if (first == entry)
        first = entry->listNext;
    if (entry->listNext)
        entry->listNext->listPrevious = entry->listPrevious;
    else if (last == entry)
        last = entry->listPrevious;
    entry->bucketPrevious = entry->bucketNext = entry->listPrevious = entry->listNext = nullptr;
}

void DebugRenderList::Render(const RenderView* view, std::uint32_t renderCounter)
{
    const std::uint32_t mask = DebugRenderManager::ViewMask(view ? view->index : 0);
    DebugRenderEntry* e = first;
    while (e)
    {
        // The next link is taken first: the entry may be retired below.
        DebugRenderEntry* next = e->listNext;
        // Only drawing depends on the switch and the view; entries of a disabled list still age
        // and are deleted below.
        if (enabled && (e->viewFlags & mask))
        {
            e->Draw(view);
            // Follow-ons are chained through listNext and drawn on the parent's view test alone.
            for (DebugRenderEntry* f = e->followOn; f; f = f->listNext)
                f->Draw(view);
        }
        // Born at 10 with lifetime 5, an entry goes at counter 15, after any drawing in that pass.
        // The 64-bit sum keeps a long lifetime from wrapping.
        if (static_cast<std::uint64_t>(e->birth) + e->lifetime <= renderCounter)
        {
            Remove(e, BucketOf(e->id));
            delete e;
        }
        e = next;
    }
}

void DebugRenderList::Clear()
{
    while (first)
    {
        DebugRenderEntry* e = first;
        Remove(e, BucketOf(e->id));
        delete e;
    }
}

int DebugChannels::Count()
{
    Table();
    return g_count;
}

DebugChannel* DebugChannels::At(int index)
{
    Table();
    return index >= 0 && index < g_count ? g_registry[index] : nullptr;
}

DebugChannel* DebugChannels::Find(const char* name)
{
    Table();
    // A null name skips the loop; among equal names the earliest in the registry wins.
    for (int i = 0; name && i < g_count; ++i)
        if (std::strcmp(g_registry[i]->name, name) == 0)
            return g_registry[i];
    return nullptr;
}

// Does not call Table(), because the table's constructor calls this and re-entering a static's
// initialisation is undefined. Only the pointer is kept, so the channel must outlive its
// registration.
bool DebugChannels::Register(DebugChannel* channel)
{
    if (!channel)
        return false;
    if (g_count >= kMaxChannels)
    {
        ConsoleOutput::Printf("DebugChannel: the registry holds %d channels; \"%s\" is not registered\n",
                              kMaxChannels, channel->name ? channel->name : "");
        return false;
    }
    g_registry[g_count++] = channel;
    return true;
}

void DebugChannels::Reset()
{
    ChannelTable& table = Table();
    // Done while g_count still covers the added channels, which lose their registration just
    // below.
    for (int i = 0; i < g_count; ++i)
        g_registry[i]->list.Clear();
    g_count = kTableChannels;
    for (int i = 0; i < kTableChannels; ++i)
        g_registry[i] = table.At(i);
    DebugRenderManager::Get().Reset();
    // The constructors that first registered these lists do not run again, so it is repeated here.
    for (int i = 0; i < kTableChannels; ++i)
        DebugRenderManager::Get().RegisterList(&table.At(i)->list);
}
