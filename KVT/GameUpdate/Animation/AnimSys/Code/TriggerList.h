// TriggerList: one named list of trigger times of a model animation (times in seconds from the
// animation's first frame). The first node carries the list's identity; further triggers chain
// through TriggerNode. The node name is the list's own copy.
#pragma once

#include "GameUpdate/Animation/AnimSys/Code/AnimString.h"
#include "GameUpdate/Animation/AnimSys/Code/FlexArrayImP.h"

#include <cstdint>
#include <string>

class CFAnimSet;
class CSerialiser;

struct TriggerNode
{
    float time;
    TriggerNode* next;
};

class TriggerList
{
public:
    TriggerList() = default;
    // Deep copy: the chain and both names (an allocation failure leaves a shorter chain).
    TriggerList(const TriggerList& other);
    TriggerList& operator=(const TriggerList&) = delete;
    ~TriggerList() { FreeChain(); }

    // Appends a trigger time to the chain; false when the allocation fails.
    bool AppendTime(float t);
    void FreeChain();
    std::uint32_t TimeCount() const;

    float time = 0.0f;
    TriggerNode* next = nullptr;
    AnimString node;             // the node's name, as the file gives it
    std::int32_t nodeIndex = -1; // that node's index in the control the list was bound for
    AnimString name;
    std::int32_t uniqueId = -1; // -1 until the list gets the id of its identity
};

// Hands every list of every animation of the set back to the trigger system: each list leaves
// its identity and its id becomes -1.
void ClearTriggerListUniqueIDs(CFAnimSet* set);

// Reads a u32 count and that many trigger-list records from the stream, appending them to
// lists. False with the reason when the stream is damaged (the lists read so far stay).
bool ReadTriggerListRecords(CSerialiser& serialiser, FlexArrayImP<TriggerList>& lists, std::string* reason);
