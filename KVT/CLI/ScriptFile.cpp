#include "CLI/ScriptFile_local.h"

#include "Host/Files.h"

#include <string>

// The host file layer resolves the game's path (separators, case-folded components, the data
// root) and opens only regular files, so a script named by a link to a device or a FIFO can
// neither block nor run without end.
ScriptFile::OpenResult ScriptFile::Open(const char* path)
{
    Close();
    if (!path || !*path)
        return OpenResult::Missing;
    const std::string resolved = host::FilesResolve(path);
    if (resolved.empty())
        return OpenResult::Missing;
    bool notRegular = false;
    m_file = host::FilesOpenRegular(resolved, &notRegular);
    m_owned = m_file != nullptr;
    if (m_file)
        return OpenResult::Opened;
    return notRegular ? OpenResult::NotRegular : OpenResult::Missing;
}

void ScriptFile::OpenStandardInput()
{
    Close();
    m_file = stdin;
    m_owned = false;
}

int ScriptFile::Read(void* buffer, int count)
{
    if (!m_file || count <= 0)
        return 0;
    return int(std::fread(buffer, 1, std::size_t(count), m_file));
}

void ScriptFile::Close()
{
    if (m_file && m_owned)
        std::fclose(m_file);
    m_file = nullptr;
    m_owned = false;
}
