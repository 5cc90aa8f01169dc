/*
 * Passes the save manager's file calls on to the host file layer and reduces its answers to what
 * the manager needs. The objects keep no state, so a single shared one serves as the default.
 */
#include "VELT/MemCard/SaveFileOps.h"

bool SaveFileOps::FreeSpace(const std::string& folder, std::uint64_t* bytes)
{
    return host::FilesFreeSpace(folder, bytes);
}

host::FilesPresence SaveFileOps::Exists(const std::string& path)
{
    return host::FilesExists(path);
}

int SaveFileOps::OpenRead(const std::string& path, std::uint64_t* size, bool* missing)
{
    // The last error is read straight after the open, before another host call can change it.
    const int fd = host::FilesOpenRegularRead(path, size);
    *missing = fd < 0 && host::FilesLastError() == host::FilesErrorNotFound();
    return fd;
}

long SaveFileOps::ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset)
{
    return host::FilesOps().Pread(fd, buffer, count, offset);
}

void SaveFileOps::CloseRead(int fd)
{
    host::FilesOps().Close(fd);
}

bool SaveFileOps::IsSpecial(const std::string& path)
{
    return host::FilesIsSpecial(path);
}

host::FilesReplaceStage SaveFileOps::Replace(const std::string& path, const void* data, std::uint32_t size)
{
    // The call's own return value is dropped; the stage alone tells the caller how far it got.
    host::FilesReplaceStage stage = host::FilesReplaceStage::None;
    host::FilesAtomicReplace(path, data, size, &stage);
    return stage;
}

bool SaveFileOps::Delete(const std::string& path)
{
    return host::FilesDelete(path);
}

bool SaveFileOps::List(const std::string& folder, std::vector<std::string>* names)
{
    // Cleared first, so a folder that cannot be read leaves an empty list.
    names->clear();
    std::vector<host::FilesListEntry> entries;
    if (!host::FilesList(folder, &entries))
        return false;
    for (const host::FilesListEntry& e : entries)
        names->push_back(e.name);
    return true;
}

SaveFileOps& SaveFileOps::Host()
{
    static SaveFileOps ops;
    return ops;
}
