/*
 * Checks a path's type before it is opened and reads whole files into memory, reporting failure
 * through errno or a printed line.
 */
#include "ToolFiles.h"

#include "ToolMessages.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace tool
{

bool IsPipeOrSocket(const std::string& path)
{
    std::error_code error;
    // The error_code overload does not throw; a missing path is simply neither type and gives
    // false.
    const auto type = std::filesystem::status(path, error).type();
    return type == std::filesystem::file_type::fifo || type == std::filesystem::file_type::socket;
}

int CheckReadable(const std::string& path)
{
    std::error_code error;
    const auto type = std::filesystem::status(path, error).type();
    if (type == std::filesystem::file_type::directory)
        return SystemError(path, EISDIR);
    if (IsPipeOrSocket(path))
        return Refused(path, "not a regular file");
    // A missing path also ends here, leaving the caller's own open to fail.
    return kExitOk;
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* out)
{
    // Opening a FIFO with no writer would wait for one; the game's own reader refuses
    // non-regular files with the same error value.
    if (IsPipeOrSocket(path))
    {
        errno = EINVAL;
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // Cleared only once the open succeeded, so a failed open leaves OUT as it was.
    out->clear();
    std::uint8_t chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out->insert(out->end(), chunk, chunk + got);
    // Taken before fclose, which may change errno; EIO stands in when errno is 0.
    const int error = std::ferror(f) ? (errno ? errno : EIO) : 0;
    std::fclose(f);
    errno = error;
    return error == 0;
}

} // namespace tool
