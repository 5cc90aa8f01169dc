/*
 * Hands out description records from fixed pools, one pool per kind, and files each in a table of
 * slots shared by all kinds. Add claims a slot and a record together, and Free gives both back by
 * clearing the slot pointer and the active flag. The other fields of a freed record keep their old
 * values until the next Add resets them, so code that walks a pool must test active first. While a
 * record is active, its slot number and the pointer in m_slots name each other.
 */
#include "Gameplay/Match/EntityDescTable.h"

#include "Actors/Actor.h"
#include "LowLevel/Print.h"

#include <cstring>

namespace
{

void SetText(char (&field)[kPlayerNameBytes], const char* text)
{
    // strncpy writes no terminator when the text fills the count, so the last byte is set by hand.
    // A text longer than 49 characters is cut there.
    std::strncpy(field, text, kPlayerNameBytes - 1);
    field[kPlayerNameBytes - 1] = 0;
}

} // namespace

void CEntityDesc::Reset()
{
    active = 0;
    slot = -1;
    entityType = kEntityTypeFree;
    actor = nullptr;
}

void CPlayerDesc::Reset()
{
    CEntityDesc::Reset();
    position = -1;
    number = 0;
    audioType = 0;
    gender = 0;
    teamIndex = -1;
    teamType = 15;
    captain = 0;
    useAnimBank = 0;
    hair = 0;
    SetText(name, "UNKNOWN mPlayerName");
    SetText(model, "UNKNOWN mModelName");
    SetText(skeleton, "UNKNOWN mSkeletonName");
    SetText(animSet, "UNKNOWN mAnimSetName");
    globalNumber = -1;
    detailLevel = 0;
}

void CBallDesc::Reset()
{
    CEntityDesc::Reset();
    EntityCounter = 0;
    subtype = 0;
}

void CBatDesc::Reset()
{
    CEntityDesc::Reset();
    index = 0;
    team = 0;
}

void CTeamEntityDesc::Reset()
{
    CEntityDesc::Reset();
    index = 0;
    team = 0;
}

CEntityDescTable::CEntityDescTable() : m_slots{}
{
    // The member initialisers leave a player's texts empty; the UNKNOWN texts come from Reset, so
    // the pools are reset here as well as in Add.
    for (CPlayerDesc& d : m_players)
        d.Reset();
    for (CBallDesc& d : m_balls)
        d.Reset();
    for (CBatDesc& d : m_bats)
        d.Reset();
    for (CTeamEntityDesc& d : m_teams)
        d.Reset();
    for (CModelDesc& d : m_models)
        d.Reset();
    for (CCutsceneDesc& d : m_cutscenes)
        d.Reset();
}

// Both searches finish before anything is changed, so a failed add leaves the table as it was.
// With slots 0, 1 and 3 taken, the new record goes into slot 2.
template <class D, int N> D* CEntityDescTable::Add(D (&pool)[N], std::int32_t entityType, const char* method)
{
    int slot = 0;
    while (slot < kDescSlots && m_slots[slot])
        ++slot;
    D* record = nullptr;
    for (D& d : pool)
        if (!d.active)
        {
            record = &d;
            break;
        }
    // The pools hold 56 records in total against 40 slots, so slots can run out while records are
    // still free. When both are gone the warning names the slot.
    if (slot == kDescSlots || !record)
    {
        PRINT_print(PRINT_ALERT, "CEntityDescTable::%s WARNING no free %s: entity type %d\n", method,
                    slot == kDescSlots ? "slot" : "record", entityType);
        return nullptr;
    }
    m_slots[slot] = record;
    // Reset has to come before the stamps below, because it writes slot -1, active 0 and the free
    // entity type.
    record->Reset();
    record->slot = slot;
    record->active = 1;
    record->entityType = entityType;
    return record;
}

CPlayerDesc* CEntityDescTable::AddPlayerDesc(std::int32_t entityType)
{
    return Add(m_players, entityType, "AddPlayerDesc");
}

CBallDesc* CEntityDescTable::AddBallDesc(std::int32_t entityType)
{
    return Add(m_balls, entityType, "AddBallDesc");
}

CBatDesc* CEntityDescTable::AddBatDesc(std::int32_t entityType)
{
    return Add(m_bats, entityType, "AddBatDesc");
}

CTeamEntityDesc* CEntityDescTable::AddTeamDesc(std::int32_t entityType)
{
    return Add(m_teams, entityType, "AddTeamDesc");
}

CModelDesc* CEntityDescTable::AddModelDesc(std::int32_t value)
{
    return Add(m_models, value, "AddModelDesc");
}

CCutsceneDesc* CEntityDescTable::AddCutsceneDesc(std::int32_t value, std::int32_t* outPoolIndex)
{
    CCutsceneDesc* d = Add(m_cutscenes, value, "AddCutsceneDesc");
    // The index is the record's place in the cut-scene pool, which is separate from its slot
    // number.
    if (outPoolIndex)
        *outPoolIndex = d ? static_cast<std::int32_t>(d - m_cutscenes) : -1;
    return d;
}

// The slot is cleared only when it still points at this record, so an outdated slot number cannot
// drop another record's entry. The record's slot and actor fields are left as they are.
void CEntityDescTable::Free(CEntityDesc& desc)
{
    if (desc.slot >= 0 && desc.slot < kDescSlots && m_slots[desc.slot] == &desc)
        m_slots[desc.slot] = nullptr;
    desc.active = 0;
}

void CEntityDescTable::RemoveModelDesc(std::int32_t slot)
{
    // Slot numbers are shared by all kinds; a number held by a player or a ball matches no active
    // model and frees nothing.
    for (CModelDesc& d : m_models)
        if (d.active && d.slot == slot)
            Free(d);
}

void CEntityDescTable::RemoveTeamPlayers(std::int32_t teamIndex)
{
    for (CPlayerDesc& d : m_players)
        if (d.active && d.teamIndex == teamIndex)
            Free(d);
}

void CEntityDescTable::RemoveBalls()
{
    for (CBallDesc& d : m_balls)
        if (d.active)
            Free(d);
}

void CEntityDescTable::RemoveBatsAndTeams()
{
    for (CBatDesc& d : m_bats)
        if (d.active)
            Free(d);
    for (CTeamEntityDesc& d : m_teams)
        if (d.active)
            Free(d);
}

void CEntityDescTable::Clear()
{
    // The slots are emptied wholesale, so clearing the active flags is enough to free the records
    // and Free is not needed.
    for (CEntityDesc*& s : m_slots)
        s = nullptr;
    for (CPlayerDesc& d : m_players)
        d.active = 0;
    for (CBallDesc& d : m_balls)
        d.active = 0;
    for (CBatDesc& d : m_bats)
        d.active = 0;
    for (CTeamEntityDesc& d : m_teams)
        d.active = 0;
    for (CModelDesc& d : m_models)
        d.active = 0;
    for (CCutsceneDesc& d : m_cutscenes)
        d.active = 0;
}

CEntityDesc* CEntityDescTable::Slot(std::int32_t slot) const
{
    if (slot < 0 || slot >= kDescSlots)
        return nullptr;
    return m_slots[slot];
}

CPlayerDesc* CEntityDescTable::FindPlayer(std::int32_t teamIndex, std::int32_t entityType,
                                          std::int32_t number) const
{
    // When several active players share the three values, the one earliest in the pool is
    // returned, whatever its slot.
    for (const CPlayerDesc& d : m_players)
        if (d.active && d.teamIndex == teamIndex && d.entityType == entityType && d.number == number)
            return const_cast<CPlayerDesc*>(&d);
    return nullptr;
}

CPlayerDesc* CEntityDescTable::FindPlayerByActor(const CActor* actor) const
{
    // The match is made on the actor's descIndex; the record's own actor pointer is not consulted.
    // A slot held by another kind of description gives null.
    if (!actor || actor->descIndex < 0 || actor->descIndex >= kDescSlots)
        return nullptr;
    for (const CPlayerDesc& d : m_players)
        if (d.active && d.slot == actor->descIndex)
            return const_cast<CPlayerDesc*>(&d);
    return nullptr;
}

CEntityDescTable& GetEntityDescTable()
{
    static CEntityDescTable table;
    return table;
}
