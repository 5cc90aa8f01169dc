// Fuzz target: a model file through the model handler's checks and image build, without a
// device (so every file that passes the checks is refused when its first buffer cannot be made,
// and its image goes again), then once more with its size word set to the input's size.
#include "GameRender/Common/ModelFileTypes.h"
#include "Memory/MallocMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MallocMemory heap;
    if (size > 0xFFFFFF)
        return 0;
    ModelFileHandler& h = ModelFileHandler::Get();
    h.SetHeap(&heap);
    // A buffer of exactly the input's size, aligned as the resource manager aligns model files,
    // so a read past it is a heap overflow.
    auto* bytes = static_cast<std::uint8_t*>(std::aligned_alloc(128, (size + 127) / 128 * 128));
    if (!bytes)
        return 0;
    std::memcpy(bytes, data, size);
    const auto n = static_cast<std::uint32_t>(size);
    for (int pass = 0; pass < 2; ++pass)
    {
        if (pass == 1 && n >= 8)
            std::memcpy(bytes + 4, &n, 4);
        if (h.Matches(bytes, n) && h.Relocate(bytes, n, bytes, 0))
            h.OnUnload(bytes, n);
    }
    std::free(bytes);
    return 0;
}
