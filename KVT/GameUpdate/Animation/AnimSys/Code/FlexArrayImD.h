// FlexArrayImD: the library's growable array of elements held by value.
//
// Owned storage is one allocation of 16 + capacity × sizeof(T) bytes from the AnimSys allocator:
// a 16-byte header whose first u32 is the capacity, then the elements; `data` points past the
// header. A full array grows by the fixed step `growBy`, never by doubling. growBy 0 means the
// storage is borrowed (it points into a loaded file): such an array is only read, never grown
// or freed. Elements move to the new storage on growth, so their addresses change.
#pragma once

#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <typename T> class FlexArrayImD
{
public:
    static constexpr std::uint32_t kHeaderBytes = 16;

    FlexArrayImD() = default;
    explicit FlexArrayImD(std::uint32_t step) : growBy(step) {}
    ~FlexArrayImD() { Destroy(); }
    FlexArrayImD(const FlexArrayImD&) = delete;
    FlexArrayImD& operator=(const FlexArrayImD&) = delete;
    // Takes the other's storage; the other is left empty with the same growBy.
    FlexArrayImD(FlexArrayImD&& other) noexcept
        : data(other.data), count(other.count), capacity(other.capacity), growBy(other.growBy)
    {
        other.data = nullptr;
        other.count = other.capacity = 0;
    }

    // Storage of newCapacity elements keeping the first min(count, newCapacity); the memory tag
    // names the member and is not read. False when the allocation fails (nothing changes).
    bool Grow(const char* /*tag*/, std::uint32_t newCapacity)
    {
        if (growBy == 0)
            return true;
        const std::uint64_t bytes = kHeaderBytes + std::uint64_t(newCapacity) * sizeof(T);
        if (bytes > 0xFFFFFFFFu)
            return false;
        auto* block = static_cast<std::uint8_t*>(
            AnimSys_Alloc(static_cast<std::uint32_t>(bytes), AnimTag::kFlexArrayImD, 60));
        if (!block)
            return false;
        std::memset(block, 0, kHeaderBytes);
        std::memcpy(block, &newCapacity, sizeof newCapacity);
        T* fresh = reinterpret_cast<T*>(block + kHeaderBytes);
        const std::uint32_t keep = count < newCapacity ? count : newCapacity;
        for (std::uint32_t i = 0; i < keep; ++i)
            new (&fresh[i]) T(std::move(data[i]));
        ReleaseStorage();
        data = fresh;
        count = keep;
        capacity = newCapacity;
        return true;
    }

    // Room for n more elements: grows to count + n, or to count + growBy when n < growBy.
    bool Reserve(std::uint32_t n)
    {
        if (std::uint64_t(count) + n <= capacity)
            return true;
        if (growBy == 0)
            return false;
        const std::uint64_t want = std::uint64_t(count) + (n < growBy ? growBy : n);
        if (want > 0xFFFFFFFFu)
            return false;
        return Grow("reserve", static_cast<std::uint32_t>(want));
    }

    // Appends a value, growing by growBy when full. False when it cannot grow.
    template <typename U> bool Add(U&& value)
    {
        if (count >= capacity && (growBy == 0 || !Grow("add", capacity + growBy)))
            return false;
        new (&data[count]) T(std::forward<U>(value));
        ++count;
        return true;
    }

    // Default-constructed elements up to newCount (growing exactly when needed).
    bool Resize(std::uint32_t newCount)
    {
        if (newCount > capacity && !Grow("resize", newCount))
            return false;
        for (std::uint32_t i = count; i < newCount; ++i)
            new (&data[i]) T();
        for (std::uint32_t i = newCount; i < count; ++i)
            data[i].~T();
        count = newCount;
        return true;
    }

    // Destroys element i; later elements move down one. Nothing past count or on borrowed storage.
    void RemoveAt(std::uint32_t i)
    {
        if (i >= count || growBy == 0)
            return;
        for (std::uint32_t j = i + 1; j < count; ++j)
            data[j - 1] = std::move(data[j]);
        data[count - 1].~T();
        --count;
    }

    // Takes storage of a loaded file without owning it (growBy becomes 0).
    void Borrow(T* storage, std::uint32_t n)
    {
        Destroy();
        growBy = 0;
        data = storage;
        count = capacity = n;
    }

    // Destroys the elements and frees owned storage; growBy is kept.
    void Destroy()
    {
        if (growBy != 0)
            ReleaseStorage();
        data = nullptr;
        count = capacity = 0;
    }

    T& operator[](std::uint32_t i) { return data[i]; }
    const T& operator[](std::uint32_t i) const { return data[i]; }
    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }

    T* data = nullptr;
    std::uint32_t count = 0;
    std::uint32_t capacity = 0;
    std::uint32_t growBy = 0;

private:
    void ReleaseStorage()
    {
        if (!data)
            return;
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (std::uint32_t i = 0; i < count; ++i)
                data[i].~T();
        AnimSys_Free(reinterpret_cast<std::uint8_t*>(data) - kHeaderBytes, AnimTag::kFlexArrayImD, 131);
        data = nullptr;
    }
};
