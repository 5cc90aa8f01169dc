// Debug channels: a named, coloured channel per area of the game, each with an on-screen message
// list that the debug render manager draws over the views and retires after a lifetime.
//
// The 21 channels are one table (DebugChannel.cpp), registered in table order on first use of
// any channel operation. The channel registry and the manager's list registry hold 32 entries
// each; a registration beyond that is refused with a message. No game code adds entries yet;
// DebugRenderList::Add and Remove are the operations for those that will. Main thread only.
#pragma once

#include <cstdint>

struct RenderView;

// One message of a list, made by a channel's user with new; the list deletes it when it retires.
class DebugRenderEntry
{
public:
    virtual ~DebugRenderEntry() = default;
    virtual void Draw(const RenderView* view) = 0;

    std::uint32_t id = 0;        // bucket: the XOR of its four bytes
    std::uint32_t lifetime = 0;  // rendered frames
    std::uint32_t birth = 0;     // the render counter when it was added
    std::uint32_t viewFlags = 0; // bit 0 the full-screen view, bit 1 the players' views
    DebugRenderEntry* bucketPrevious = nullptr;
    DebugRenderEntry* bucketNext = nullptr;
    DebugRenderEntry* listPrevious = nullptr;
    DebugRenderEntry* listNext = nullptr;
    DebugRenderEntry* followOn = nullptr; // drawn after it, with the chain through its list links
};

class DebugRenderList
{
public:
    static constexpr int kBuckets = 256;

    // Fills the list and registers it with the debug render manager.
    DebugRenderList(std::uint32_t argb, bool enabled);
    DebugRenderList(const DebugRenderList&) = delete;
    DebugRenderList& operator=(const DebugRenderList&) = delete;

    static int BucketOf(std::uint32_t id);
    // Links the entry into its bucket and at the list's end, born at the render counter.
    void Add(DebugRenderEntry* entry);
    // Unlinks the entry from its bucket chain and from the list (it is not deleted).
    void Remove(DebugRenderEntry* entry, int bucket);
    // Draws the entries for the view and retires those whose lifetime has passed.
    void Render(const RenderView* view, std::uint32_t renderCounter);
    // Deletes every entry (tests and the end of a run).
    void Clear();

    bool enabled = false;
    std::uint32_t colour = 0; // render colour format
    std::uint32_t argb = 0;
    DebugRenderEntry* first = nullptr;
    DebugRenderEntry* last = nullptr;
    DebugRenderEntry* buckets[kBuckets] = {};
    bool registered = false;
};

struct DebugChannel
{
    const char* name;
    std::uint8_t firstOption;
    std::uint8_t secondOption;
    DebugRenderList list;
};

namespace DebugChannels
{
constexpr int kMaxChannels = 32;
constexpr int kTableChannels = 21;

// Registers the table's channels on first use; the registry in registration order.
int Count();
DebugChannel* At(int index);
// The registered channel of that name (exact), or null.
DebugChannel* Find(const char* name);
// Adds a channel made elsewhere; false (with a message) when the registry is full.
bool Register(DebugChannel* channel);
// Back to the table's channels alone, every entry deleted (tests).
void Reset();
} // namespace DebugChannels
