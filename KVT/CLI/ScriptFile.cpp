#include "CLI/ScriptFile_local.h"

#include "CLI/CLIText_local.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace
{
namespace fs = std::filesystem;

// The path with both separators as '/', then, when that file is missing, each component
// replaced by the first directory entry (in folded-name order) that matches it ignoring case.
std::string Resolve(const char* path)
{
    std::string exact(path);
    for (char& c : exact)
        if (c == '\\')
            c = '/';
    std::error_code ec;
    if (fs::exists(exact, ec))
        return exact;

    fs::path at = exact.front() == '/' ? fs::path("/") : fs::path(".");
    std::size_t start = 0;
    while (start <= exact.size())
    {
        std::size_t end = exact.find('/', start);
        if (end == std::string::npos)
            end = exact.size();
        const std::string part = exact.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        fs::path next = at / part;
        if (!fs::exists(next, ec) && part != "..")
        {
            std::string best;
            for (const fs::directory_entry& entry : fs::directory_iterator(at, ec))
            {
                const std::string name = entry.path().filename().string();
                if (CLIText::EqualNoCase(name.c_str(), part.c_str()) &&
                    (best.empty() || CLIText::FoldCompare(name.c_str(), best.c_str()) < 0))
                    best = name;
            }
            if (best.empty())
                return exact;
            next = at / best;
        }
        at = next;
    }
    return at.string();
}
} // namespace

bool ScriptFile::Open(const char* path)
{
    Close();
    if (!path || !*path)
        return false;
    const std::string resolved = Resolve(path);
    std::error_code ec;
    if (fs::is_directory(resolved, ec))
        return false;
    m_file = std::fopen(resolved.c_str(), "rb");
    return m_file != nullptr;
}

int ScriptFile::Read(void* buffer, int count)
{
    if (!m_file || count <= 0)
        return 0;
    return int(std::fread(buffer, 1, std::size_t(count), m_file));
}

void ScriptFile::Close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}
