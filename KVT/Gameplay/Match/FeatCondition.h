// Feat conditions: the goals of a normal match that the HUD announces when met.
//
// The match keeps them in one list, creates them at a normal match's start with its heap, checks
// each one every tick and destroys them all at the match's end. The conditions themselves come
// with the feat work; until then CreateAll creates none.
#pragma once

#include <cstdint>

class IMemory;
struct FeatList;

class CFeatCondition
{
public:
    virtual ~CFeatCondition() = default;
    // True once the condition holds.
    virtual bool IsMet() = 0;

    // The list, empty at first.
    static FeatList& GetList();
    // Creates the conditions of a normal match in the list, with the heap.
    static void CreateAll(FeatList& list, IMemory* heap);
    // The first check that finds the condition met raises FeatMetEvent with its feat and records
    // it; later checks do nothing.
    static void Check(CFeatCondition* condition);
    // Unlinks every condition, removes its subscriptions and destroys it (freed into the list's
    // heap when the list owns it); the list ends empty.
    static void ClearAll(FeatList& list);

    CFeatCondition* next = nullptr;
    std::uint32_t feat = 0;
    std::uint8_t met = 0;
    std::uint8_t ownedByList = 0; // freed into the list's heap by ClearAll
};

struct FeatList
{
    CFeatCondition* head = nullptr;
    std::int32_t currentStep = 0;
    IMemory* heap = nullptr;
    std::int32_t createAllRuns = 0; // how many matches created their conditions
};
