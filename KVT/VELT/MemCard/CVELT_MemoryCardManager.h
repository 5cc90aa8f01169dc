// CVELT_MemoryCardManager: the save games as the front-end manager drives them: set up with the
// manager, stepped every frame, closed with it. Until the save code lands the manager keeps its
// set-up, its update reports nothing to do and closing does nothing.
#pragma once

#include <cstdint>
#include <span>

class IMemory;

class CVELT_MemoryCardManager
{
public:
    static CVELT_MemoryCardManager& Get();

    // The heap, the saved field ids and the number of slots; 0.
    std::uint32_t SetUp(IMemory* heap, std::span<const std::uint32_t> fields, std::uint32_t slots);
    // 0 when no save operation runs.
    std::uint32_t Update();
    void Close();

    IMemory* Heap() const { return m_heap; }
    std::uint32_t Slots() const { return m_slots; }
    std::span<const std::uint32_t> Fields() const { return m_fields; }

private:
    IMemory* m_heap = nullptr;
    std::span<const std::uint32_t> m_fields;
    std::uint32_t m_slots = 0;
};
