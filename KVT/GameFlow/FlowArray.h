// FlowArray: the flow's small growable array of plain values (ids, loadset indices, pointers).
//
// Capacity grows to the smallest multiple of the growth step that holds the needed count; the
// elements move into the new block and the old block is freed. A growth whose allocation fails
// leaves the array as it was. With no memory set, blocks come from the GLOBAL heap.
#pragma once

#include "Memory/HeapManager.h"
#include "Memory/IMemory.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

template <class T> class FlowArray
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    explicit FlowArray(std::uint32_t growth = 64) : m_growth(growth ? growth : 1) {}
    ~FlowArray() { Release(); }
    FlowArray(const FlowArray&) = delete;
    FlowArray& operator=(const FlowArray&) = delete;

    // The allocator of later growths; the current block stays with the allocator that gave it.
    void SetMemory(IMemory* memory)
    {
        if (!m_data)
            m_memory = memory;
    }
    void SetGrowth(std::uint32_t growth) { m_growth = growth ? growth : 1; }

    std::uint32_t Count() const { return m_count; }
    std::uint32_t Capacity() const { return m_capacity; }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    T& operator[](std::uint32_t i) { return m_data[i]; }
    const T& operator[](std::uint32_t i) const { return m_data[i]; }

    // Shifts the elements from position up by one and stores value there (position == count
    // appends); false when the position is past the count or the growth failed.
    bool InsertAt(std::uint32_t position, T value)
    {
        if (position > m_count || !Reserve(m_count + 1))
            return false;
        std::memmove(m_data + position + 1, m_data + position, (m_count - position) * sizeof(T));
        m_data[position] = value;
        ++m_count;
        return true;
    }
    bool Append(T value) { return InsertAt(m_count, value); }

    // Removes by moving the last element into the hole (order not kept).
    void RemoveSwap(std::uint32_t position)
    {
        if (position >= m_count)
            return;
        m_data[position] = m_data[m_count - 1];
        --m_count;
    }

    // Index of value in an ascending array, or -1 (also for an empty array).
    int FindSorted(T value) const
    {
        std::uint32_t lo = 0;
        std::uint32_t hi = m_count;
        while (lo < hi)
        {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            if (m_data[mid] < value)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo < m_count && m_data[lo] == value ? static_cast<int>(lo) : -1;
    }

    // The first position whose element is greater than value (where an ascending insert goes).
    std::uint32_t UpperBound(T value) const
    {
        std::uint32_t i = 0;
        while (i < m_count && !(value < m_data[i]))
            ++i;
        return i;
    }

    void Clear() { m_count = 0; }

    // Frees the block; count and capacity 0.
    void Release()
    {
        if (m_data)
            Memory()->Free(m_data, "GameFlow\\FlowArray", 90);
        m_data = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

private:
    IMemory* Memory() const { return m_memory ? m_memory : HeapManager::GetHeap(HEAP_GLOBAL); }

    bool Reserve(std::uint32_t needed)
    {
        if (needed <= m_capacity)
            return true;
        IMemory* memory = Memory();
        const std::uint64_t capacity =
            (static_cast<std::uint64_t>(needed) + m_growth - 1) / m_growth * m_growth;
        const std::uint64_t bytes = capacity * sizeof(T);
        if (!memory || bytes > 0xFFFFFFFFu)
            return false;
        T* block =
            static_cast<T*>(memory->Alloc(static_cast<std::uint32_t>(bytes), "GameFlow\\FlowArray", 110));
        if (!block)
            return false;
        if (m_data)
        {
            std::memcpy(block, m_data, m_count * sizeof(T));
            memory->Free(m_data, "GameFlow\\FlowArray", 115);
        }
        m_data = block;
        m_capacity = static_cast<std::uint32_t>(capacity);
        return true;
    }

    T* m_data = nullptr;
    std::uint32_t m_count = 0;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_growth;
    IMemory* m_memory = nullptr;
};
