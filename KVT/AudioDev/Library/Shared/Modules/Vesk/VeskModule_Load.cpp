// The engine module's load queue: banks load one step per frame, in priority order.
#include "AudioDev/Library/Shared/Engine/TbDebug.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskModule.h"
#include "LowLevel/SyncTask.h"

#include <cstring>

namespace
{

constexpr char kTbSourceFile[] = "Modules\\Vesk\\Dev\\VeskModule";

struct QueueEntry
{
    TbLoader* loader = nullptr;
    int32_t priority = 0;
    char name[256] = {};
    uint32_t offset = 0;
    uint32_t size = 0;
};

// The current entry is always the first: finished entries move the rest up.
struct LoadQueue
{
    QueueEntry entries[VeskModule::kQueueEntries];
    int count = 0; // also the write index
};

LoadQueue& Q()
{
    static LoadQueue q;
    return q;
}

// Removes entry i by moving the later ones up one place, which keeps their order. The vacated last
// slot is reset because QueueLoad refuses a slot whose loader is still set.
void Finish(int i)
{
    LoadQueue& q = Q();
    for (int k = i; k + 1 < q.count; ++k)
        q.entries[k] = q.entries[k + 1];
    --q.count;
    q.entries[q.count] = QueueEntry{};
}

} // namespace

int TbLoadQueueCount()
{
    return Q().count;
}

TbLoader* TbLoadQueueEntry(int i)
{
    return i >= 0 && i < Q().count ? Q().entries[i].loader : nullptr;
}

void TbLoadQueueReset()
{
    Q() = LoadQueue{};
}

bool VeskModule::QueueLoad(const char* name, TbLoader* loader, int32_t priority)
{
    LoadQueue& q = Q();
    if (!TB_CHECK(q.count < kQueueEntries, "VeskModule::QueueLoad() : load queue full"))
        return false;
    if (!TB_CHECK(q.entries[q.count].loader == nullptr, "VeskModule::QueueLoad() : queue slot in use"))
        return false;
    if (!TB_CHECK(name != nullptr && std::strlen(name) <= kMaxName,
                  "VeskModule::QueueLoad() : name too long"))
        return false;

    // Priority 0 goes to the back. With waiting priorities 5, 3, 0, a new 3 stops at index 2, so
    // equal priorities load in order of arrival.
    int at = q.count;
    if (priority != 0)
    {
        // In front of the first waiting entry of lower priority; never before one being loaded.
        for (int i = 0; i < q.count; ++i)
        {
            // ProcessQueue steps whichever entry is first, so a load already under way has to stay
            // there until it is done.
            if (i == 0 && q.entries[0].loader->InProgress())
                continue;
            if (q.entries[i].priority < priority)
            {
                at = i;
                break;
            }
        }
        for (int k = q.count; k > at; --k)
            q.entries[k] = q.entries[k - 1];
    }
    QueueEntry& e = q.entries[at];
    // After a shift this slot still holds a copy of the entry that moved back. Clearing it also
    // leaves offset and size 0 for a name the resolver does not know.
    e = QueueEntry{};
    e.loader = loader;
    e.priority = priority;
    const char* file = name;
    TbStreamInfo info;
    if (resolver_ && resolver_->Resolve(name, &info))
    {
        file = resolver_->ResolvedName();
        e.offset = info.offset;
        e.size = info.size;
    }
    std::strncpy(e.name, file ? file : name, sizeof e.name - 1);
    ++q.count;
    TB_CHECK(q.count <= kQueueEntries, "VeskModule::QueueLoad() : write index past the queue");
    // The first entry gets a step at once, so it may already have left the queue when this
    // returns.
    ProcessQueue();
    SND_service();
    return true;
}

void VeskModule::ProcessQueue()
{
    LoadQueue& q = Q();
    if (!streaming_ || q.count == 0)
        return;
    QueueEntry& e = q.entries[0];
    if (!e.loader->LoadStep(e.name, e.offset, e.size))
        Finish(0);
}

// A load under way is stepped to its end here, even with streaming off, while one not yet started
// is just dropped from the queue.
void VeskModule::FlushLoad(TbLoader* loader)
{
    LoadQueue& q = Q();
    for (int i = 0; i < q.count; ++i)
    {
        if (q.entries[i].loader != loader)
            continue;
        if (loader->InProgress())
        {
            QueueEntry& e = q.entries[i];
            while (loader->LoadStep(e.name, e.offset, e.size))
                SYNCTASK_run(0);
        }
        Finish(i);
        return;
    }
}

bool VeskModule::IsStreamQueueBusy()
{
    return Q().count > 0;
}
