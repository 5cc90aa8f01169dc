#include "ToolFiles.h"

#include <cerrno>
#include <cstdio>

namespace tool
{

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out->clear();
    std::uint8_t chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out->insert(out->end(), chunk, chunk + got);
    const int error = std::ferror(f) ? (errno ? errno : EIO) : 0;
    std::fclose(f);
    errno = error;
    return error == 0;
}

} // namespace tool
