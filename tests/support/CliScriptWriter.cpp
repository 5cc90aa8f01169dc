/*
 * Builds script text and writes it to disk byte for byte, so tests control each line end.
 */
#include "support/CliScriptWriter.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

std::string CliScriptText(const std::vector<std::string>& lines, const std::string& eol, bool finalEol)
{
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        out += lines[i];
        // "a" and "b" with eol "|" give "a|b", or "a|b|" when finalEol is set.
        if (i + 1 < lines.size() || finalEol)
            out += eol;
    }
    return out;
}

bool CliWriteFile(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps "\n" from being translated on Windows.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

std::string CliTempFolder(const std::string& name)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = fs::temp_directory_path(ec) / ("kvt-cli-test-" + name);
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    return dir.string();
}
