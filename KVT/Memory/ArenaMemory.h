// ArenaMemory: an IMemory that hands out 16-byte aligned pieces of one block of the size given and
// frees nothing until Clear, for owners whose allocations all end together (names a manager never
// frees, emptied with it). Alloc is safe from several threads; it returns null once the block is
// full.
#pragma once

#include "Memory/IMemory.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class ArenaMemory : public IMemory
{
public:
    explicit ArenaMemory(std::size_t bytes) : bytes_(bytes) {}

    void* Alloc(std::uint32_t size, const char*, int) override
    {
        std::lock_guard<std::mutex> lock(lock_);
        const std::size_t at = (used_ + 15) & ~std::size_t{15};
        if (at > bytes_.size() || size > bytes_.size() - at)
            return nullptr;
        used_ = at + size;
        return bytes_.data() + at;
    }
    void Free(void*, const char*, int) override {}
    void Clear()
    {
        std::lock_guard<std::mutex> lock(lock_);
        used_ = 0;
    }

private:
    std::mutex lock_;
    std::vector<std::uint8_t> bytes_;
    std::size_t used_ = 0;
};
