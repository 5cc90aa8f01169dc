#include "GameRender/Common/ModelFileTypes.h"

#include <cstring>
#include <initializer_list>

namespace
{

constexpr std::uint32_t kAlignment = 128;

bool StartsWith(const void* data, std::uint32_t size, const char* four)
{
    return data && size >= 4 && std::memcmp(data, four, 4) == 0;
}

} // namespace

ShapeFileHandler& ShapeFileHandler::Get()
{
    static ShapeFileHandler handler;
    return handler;
}

bool ShapeFileHandler::Matches(const void* data, std::uint32_t size)
{
    for (const char* magic : {"SHPS", "SHPX", "SHPI", "SHPG"})
        if (StartsWith(data, size, magic))
            return true;
    return false;
}

ModelFileHandler& ModelFileHandler::Get()
{
    static ModelFileHandler handler;
    return handler;
}

bool ModelFileHandler::Matches(const void* data, std::uint32_t size)
{
    return StartsWith(data, size, "FPM1");
}

void RegisterModelFileTypes()
{
    ResourceManager::RegisterFileType(".FPM", &ModelFileHandler::Get(), kAlignment);
    ResourceManager::RegisterFileType(".fsh", &ShapeFileHandler::Get(), kAlignment);
}
