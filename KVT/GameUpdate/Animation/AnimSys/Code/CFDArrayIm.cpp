/*
 * Switches a byte array between owned and borrowed storage; data points past a 16-byte header in
 * an owned block, so freeing must step back 16 bytes first.
 */
#include "GameUpdate/Animation/AnimSys/Code/CFDArrayIm.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"

#include <cstring>

bool CFDArrayIm::Assign(const std::uint8_t* source, std::uint8_t n)
{
    // An owned block of the same size is reused; borrowed bytes are let go first, since writing
    // through them would change the loaded file.
    if (!owned || n != count)
    {
        Release();
        if (n != 0)
        {
            auto* block = static_cast<std::uint8_t*>(AnimSys_Alloc(16u + n, AnimTag::kCFDArrayIm, 13));
            if (!block)
                return false;
            std::memset(block, 0, 16);
            const std::uint32_t n32 = n;
            std::memcpy(block, &n32, 4);
            data = block + 16;
            owned = true;
        }
    }
    count = n;
    if (n != 0)
        std::memcpy(const_cast<std::uint8_t*>(data), source, n);
    return true;
}

void CFDArrayIm::Borrow(const std::uint8_t* bytes, std::uint8_t n)
{
    Release();
    data = n ? bytes : nullptr;
    count = n;
}

void CFDArrayIm::Release()
{
    if (owned && data)
        AnimSys_Free(const_cast<std::uint8_t*>(data) - 16, AnimTag::kCFDArrayIm, 39);
    data = nullptr;
    count = 0;
    owned = false;
}
