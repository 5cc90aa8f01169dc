#include "VELT/MemCard/CVELT_MemoryCardManager.h"

#include "VELT/MemCard/SaveFieldList.h"

std::span<const std::uint32_t> SaveFieldList()
{
    return {};
}

CVELT_MemoryCardManager& CVELT_MemoryCardManager::Get()
{
    static CVELT_MemoryCardManager manager;
    return manager;
}

std::uint32_t CVELT_MemoryCardManager::SetUp(IMemory* heap, std::span<const std::uint32_t> fields,
                                             std::uint32_t slots)
{
    m_heap = heap;
    m_fields = fields;
    m_slots = slots;
    return 0;
}

std::uint32_t CVELT_MemoryCardManager::Update()
{
    return 0;
}

void CVELT_MemoryCardManager::Close() {}
