// CFDArrayIm: a small byte array, owned (16-byte header with the count, then the bytes) or
// borrowed from a loaded file. A count of 0 has no storage.
#pragma once

#include <cstdint>

class CFDArrayIm
{
public:
    CFDArrayIm() = default;
    ~CFDArrayIm() { Release(); }
    CFDArrayIm(const CFDArrayIm&) = delete;
    CFDArrayIm& operator=(const CFDArrayIm&) = delete;
    CFDArrayIm(CFDArrayIm&& other) noexcept : count(other.count), data(other.data), owned(other.owned)
    {
        other.count = 0;
        other.data = nullptr;
        other.owned = false;
    }

    // Owned copy of n bytes (the old storage is replaced when the counts differ). False when the
    // allocation fails: the array is then empty.
    bool Assign(const std::uint8_t* source, std::uint8_t n);
    // Points at bytes of a loaded file without owning them.
    void Borrow(const std::uint8_t* bytes, std::uint8_t n);
    void Release();

    std::uint8_t count = 0;
    const std::uint8_t* data = nullptr;
    bool owned = false;
};
