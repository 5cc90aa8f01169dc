// FlexArrayImP: the library's growable array of owned pointers to heap elements.
//
// The pointer array has no header; each element is one allocation of the AnimSys allocator,
// destroyed and freed by Clear unless the caller keeps the elements. Grows by growBy, never by
// doubling. `index` (a lookup index) is never used, so it stays null.
#pragma once

#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

template <typename T> class FlexArrayImP
{
public:
    FlexArrayImP() = default;
    explicit FlexArrayImP(std::uint32_t step) : growBy(step) {}
    ~FlexArrayImP() { Clear(false); }
    FlexArrayImP(const FlexArrayImP&) = delete;
    FlexArrayImP& operator=(const FlexArrayImP&) = delete;
    FlexArrayImP(FlexArrayImP&& other) noexcept
        : flags(other.flags), data(other.data), count(other.count), capacity(other.capacity),
          growBy(other.growBy)
    {
        other.data = nullptr;
        other.count = other.capacity = 0;
    }

    // A pointer array of newCapacity slots keeping the first min(count, newCapacity).
    bool Grow(const char* /*tag*/, std::uint32_t newCapacity)
    {
        const std::uint64_t bytes = std::uint64_t(newCapacity) * sizeof(T*);
        if (bytes > 0xFFFFFFFFu)
            return false;
        T** fresh = nullptr;
        if (newCapacity != 0)
        {
            fresh = static_cast<T**>(
                AnimSys_Alloc(static_cast<std::uint32_t>(bytes), AnimTag::kFlexArrayImP, 33));
            if (!fresh)
                return false;
        }
        const std::uint32_t keep = count < newCapacity ? count : newCapacity;
        for (std::uint32_t i = 0; i < keep; ++i)
            fresh[i] = data[i];
        AnimSys_Free(data, AnimTag::kFlexArrayImP, 41);
        data = fresh;
        count = keep;
        capacity = newCapacity;
        return true;
    }

    // Stores `element` as it is (adopt) or a new copy of it (a default T when null). Returns
    // the new index, or -1 when an allocation fails (an adopted element then stays the caller's).
    std::int32_t Add(T* element, bool adopt)
    {
        if (count >= capacity && (growBy == 0 || !Grow("add", capacity + growBy)))
            return -1;
        T* stored = element;
        if (!adopt)
        {
            // Records that cannot be copied are only ever adopted.
            if constexpr (std::is_copy_constructible_v<T>)
            {
                void* p = AnimSys_Alloc(sizeof(T), AnimTag::kFlexArrayImP, 57);
                if (!p)
                    return -1;
                stored = element ? new (p) T(*element) : new (p) T();
            }
            else
                return -1;
        }
        data[count++] = stored;
        return static_cast<std::int32_t>(count - 1);
    }

    // Unless keepElements, destroys and frees every element; then frees the pointer array.
    void Clear(bool keepElements)
    {
        if (!keepElements)
            for (std::uint32_t i = 0; i < count; ++i)
                if (data[i])
                {
                    data[i]->~T();
                    AnimSys_Free(data[i], AnimTag::kFlexArrayImP, 74);
                }
        AnimSys_Free(data, AnimTag::kFlexArrayImP, 76);
        data = nullptr;
        count = capacity = 0;
    }

    // Drops slot i without destroying its element; later slots move down one. Nothing past count.
    void RemoveAt(std::uint32_t i)
    {
        if (i >= count)
            return;
        for (std::uint32_t j = i + 1; j < count; ++j)
            data[j - 1] = data[j];
        --count;
    }

    T* operator[](std::uint32_t i) const { return data[i]; }

    std::uint32_t flags = 0; // bit 0 cleared at set-up; no other bit is used
    T** data = nullptr;
    std::uint32_t count = 0;
    std::uint32_t capacity = 0;
    std::uint32_t growBy = 0;
    void* index = nullptr;
};
