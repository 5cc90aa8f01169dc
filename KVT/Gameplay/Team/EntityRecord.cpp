/*
 * Keeps each entity's timed commands in linked queues whose nodes live in the record's own
 * storage. AllocCommand builds a command at the bump pointer and links it at a tail, and
 * RetireExpired unlinks finished ones from the heads. Unlinking frees no bytes: space returns only
 * when the pointer is rewound, by a flush or once every queue is empty. InitAll must run first,
 * since allocation relies on the storage pointers it sets.
 */
#include "Gameplay/Team/EntityRecord.h"

#include "Actors/Actor.h"
#include "Gameplay/Match/MatchClock.h"
#include "Gameplay/Team/ActionCommand.h"
#include "LowLevel/Print.h"

#include <cstddef>

namespace
{

CEntityRecordObserver* g_Observer = nullptr;

} // namespace

void CEntityRecord::SetObserver(CEntityRecordObserver* observer)
{
    g_Observer = observer;
}

void CEntityRecord::InitAll(CEntityRecord* records, int count)
{
    for (int i = 0; i < count; ++i)
    {
        CEntityRecord& r = records[i];
        r.storageBase = r.storage;
        r.storageCapacity = kCommandStorageBytes;
        r.hold = 0;
        // The flush walks the existing heads, so they must already be null or valid lists when
        // InitAll is called.
        ClearQueues(&r);
    }
}

void CEntityRecord::ClearQueues(CEntityRecord* record)
{
    for (int q = 0; q < kCommandQueues; ++q)
    {
        // Marked while the list is still linked; the bytes stay readable until later commands are
        // built over them.
        for (CActionCommand* c = record->head[q]; c; c = c->next)
            c->state = kCommandCancelled;
        record->head[q] = nullptr;
        record->tail[q] = nullptr;
    }
    record->rewound = 1;
    record->storageNext = record->storageBase;
    if (g_Observer)
        g_Observer->Cleared(record);
}

std::uint32_t CEntityRecord::StorageLeft(const CEntityRecord* record)
{
    // Only the record's own storage is ever handed out, whatever the pointers say.
    const std::uint8_t* next = record->storageNext;
    if (record->storageBase != record->storage || next < record->storage ||
        next > record->storage + kCommandStorageBytes)
        return 0;
    const std::uint32_t capacity =
        record->storageCapacity < kCommandStorageBytes ? record->storageCapacity : kCommandStorageBytes;
    const std::uint32_t used = static_cast<std::uint32_t>(next - record->storage);
    // Returns 0 when more is used than the capacity allows, because the unsigned subtraction would
    // wrap to a huge value.
    return used < capacity ? capacity - used : 0;
}

CActionCommand* CEntityRecord::AllocCommand(CEntityRecord* record, std::int32_t type, std::int32_t queue)
{
    if (!record || queue < 0 || queue >= kCommandQueues)
        return nullptr;
    // This first call has no destination and serves to get the size; 0 means the type is refused
    // before anything changes.
    const std::uint32_t size = CActionCommand::Create(type, nullptr, false);
    if (size == 0)
        return nullptr;
    // Rounds up to whole units, so 40 bytes take 48 and 48 stay 48. This keeps the next command on
    // a 16-byte boundary.
    const std::uint32_t rounded = (size + kCommandUnit - 1) / kCommandUnit * kCommandUnit;
    if (rounded > StorageLeft(record))
    {
        const int slot = record->actor ? record->actor->slotIndex : -1;
        PRINT_print(PRINT_ALERT, "CEntityRecord::AllocCommand WARNING storage full: slot %d, type %d\n", slot,
                    type);
        return nullptr;
    }
    std::uint8_t* place = record->storageNext;
    record->storageNext += rounded;
    CActionCommand::Create(type, place, true);
    CActionCommand* c = std::launder(reinterpret_cast<CActionCommand*>(place));
    c->queue = queue;
    c->next = nullptr;
    if (record->tail[queue])
        record->tail[queue]->next = c;
    else
        record->head[queue] = c;
    record->tail[queue] = c;
    record->rewound = 0;
    if (g_Observer)
        g_Observer->Appended(record, c);
    return c;
}

void CEntityRecord::RetireExpired(CEntityRecord* record, bool retireHeld)
{
    const std::int32_t now = MatchClock::Now();
    bool empty = true;
    for (int q = 0; q < kCommandQueues; ++q)
    {
        while (CActionCommand* c = record->head[q])
        {
            // Moving the end to now makes the test below succeed, and it also overwrites kEndHeld,
            // so held commands go even when retireHeld is false.
            if (record->hold)
            {
                c->start = now;
                c->end = now;
            }
            const bool finished = c->end == kEndHeld ? retireHeld : now >= c->end;
            // A finished command behind an unfinished head waits: with ends 20 then 12, neither
            // leaves at time 15.
            if (!finished)
                break;
            record->head[q] = c->next;
            if (record->tail[q] == c)
                record->tail[q] = nullptr;
        }
        if (record->head[q])
            empty = false;
    }
    if (empty)
    {
        record->storageNext = record->storageBase;
        record->rewound = 1;
    }
}

bool CEntityRecord::HasEndlessCommand(const CEntityRecord* record)
{
    const std::int32_t now = MatchClock::Now();
    for (const CActionCommand* c : record->head)
        if (c && c->end == kEndEndless && c->start <= now && now < c->end)
            return true;
    return false;
}
