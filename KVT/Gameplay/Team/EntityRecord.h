// CEntityRecord: one match entity's orders, in five queues of timed commands.
//
// The match object embeds the 45 records, one per entity slot. Each keeps its commands in its own
// fixed storage, taken by a bump pointer in 16-byte units and given back whole when the record is
// flushed or when a retire pass leaves all five queues empty. Queues are singly linked FIFOs:
//   0 motion (types 1..4)   1 match events (5..16)   2 links (17)   3 field changes (18, 19)
//   4 animation (20)
// Every append checks the storage left: a record that is full refuses the command (with a warning)
// rather than writing past its storage.
#pragma once

#include "Gameplay/Team/ActionCommand.h"

#include <cstdint>

constexpr int kEntitySlots = 45;
constexpr int kCommandQueues = 5;
// Bytes of command storage per record: room for at least as many commands of every type as the
// game's 1600-byte storage held with 4-byte pointers, and for the longest plan that keeps one
// queue busy while another takes a command a tick (a Ramball summon's beater: its ten-tick swing
// animation and ten one-tick moves, none reclaimed before the animation ends).
constexpr std::uint32_t kCommandStorageBytes = 4096;
constexpr std::uint32_t kCommandUnit = 16;

enum CommandQueue : std::int32_t
{
    kQueueMotion = 0,
    kQueueMatchEvents = 1,
    kQueueLinks = 2,
    kQueueFields = 3,
    kQueueAnimation = 4,
};

struct CEntityRecord;

// Told of every command a record takes and of every flush; a tool's trace of the queues listens.
class CEntityRecordObserver
{
public:
    virtual void Appended(CEntityRecord* record, CActionCommand* command) = 0;
    virtual void Cleared(CEntityRecord* record) = 0;

protected:
    ~CEntityRecordObserver() = default;
};

struct CEntityRecord
{
    CActor* actor;             // null while the slot is unused
    std::uint8_t* storageBase; // start of storage
    std::uint8_t* storageNext; // where the next command is constructed
    std::uint32_t storageCapacity;
    alignas(16) std::uint8_t storage[kCommandStorageBytes];
    CActionCommand* head[kCommandQueues];
    CActionCommand* tail[kCommandQueues];
    std::uint8_t rewound; // after a flush, or a retire pass that left every queue empty
    std::uint8_t hold;    // while set, each retire pass retires every queued command

    // For each of `count` records: storage base at its own storage, capacity, then ClearQueues.
    static void InitAll(CEntityRecord* records, int count = kEntitySlots);
    // The flush: every queued command marked cancelled (state 1), queues emptied, storage rewound.
    static void ClearQueues(CEntityRecord* record);
    // Constructs a command of the type at the bump pointer and links it at the queue's tail; start,
    // end and owner are the caller's. Null (nothing changed) for a type outside 0..20, a queue
    // outside 0..4 or a record whose storage cannot hold the rounded size.
    static CActionCommand* AllocCommand(CEntityRecord* record, std::int32_t type, std::int32_t queue);
    // The retire pass of one tick, after the clock advanced: pops each queue's finished head
    // commands (now >= end). A held command (end kEndHeld) is finished only when retireHeld is
    // true, whatever the frame. Rewinds the storage when all five queues are then empty.
    static void RetireExpired(CEntityRecord* record, bool retireHeld);
    // Some queue's head is due now and has the endless end.
    static bool HasEndlessCommand(const CEntityRecord* record);
    // Bytes still free in the storage.
    static std::uint32_t StorageLeft(const CEntityRecord* record);
    // The one observer of every record, or null (the default).
    static void SetObserver(CEntityRecordObserver* observer);
    // The walk of the match-event and animation steps: visit(command) for each command from the
    // queue's head on while it is due at `now`; stops at the first that is not, so a due command
    // behind it waits. Answers the number visited (0 for a queue outside 0..4).
    template <class Visit>
    static int WalkDue(CEntityRecord* record, std::int32_t queue, std::int32_t now, Visit visit);
};

template <class Visit>
int CEntityRecord::WalkDue(CEntityRecord* record, std::int32_t queue, std::int32_t now, Visit visit)
{
    if (!record || queue < 0 || queue >= kCommandQueues)
        return 0;
    int visited = 0;
    for (CActionCommand* c = record->head[queue]; c && c->start <= now && now < c->end; c = c->next)
    {
        visit(c);
        ++visited;
    }
    return visited;
}
