// Fuzz target: one buffer through a groper script's parse adding and then removing, with the
// texture manager up. Nothing may read or write outside a buffer or a work area, the file's bytes
// stay as they were, the removal leaves the material list empty and every texture the parse
// registered is given back.
#include "DrawDevice.h"
#include "GameRender/Common/GroperParser.h"
#include "Memory/MallocMemory.h"
#include "Platform/DebugPrint.h"
#include "Platform/TextureManager.h"
#include "Resource/ResourceManager.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static drawtest::DrawDevice device;
    static MallocMemory heap;
    static bool up = false;
    if (!up)
    {
        DebugPrintSetHook([](const char*) {});
        drawtest::DeviceOptions o;
        o.null = true;
        std::string error;
        if (!device.Open(o, error))
            std::abort();
        GroperParser::Init(&heap);
        ResourceManager::SetCategory("fx");
        up = true;
    }
    const int textures = EngineTextureManager::TextureCount();
    std::vector<std::uint8_t> text(data, data + size);
    const auto n = static_cast<std::uint32_t>(size);
    GroperParser::ParseBuffer(text.data(), n, true);
    GroperParser::ParseBuffer(text.data(), n, false);
    if (GroperParser::Materials().Count() != 0 || EngineTextureManager::TextureCount() != textures ||
        (size && std::memcmp(text.data(), data, size) != 0))
        std::abort();
    return 0;
}
