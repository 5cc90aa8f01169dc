#include "CLI/ScriptFile_local.h"

#include "Host/Files.h"

#include <filesystem>
#include <string>
#include <system_error>

// The host file layer resolves the game's path (separators, case-folded components, the data
// root); the file itself is read as a stream, so a pipe such as /dev/stdin works too.
bool ScriptFile::Open(const char* path)
{
    Close();
    if (!path || !*path)
        return false;
    const std::string resolved = host::FilesResolve(path);
    std::error_code ec;
    if (resolved.empty() || std::filesystem::is_directory(resolved, ec))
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
