// SaveFileOps: the save manager's file calls, one virtual function each, so tests can fail any of
// them. The default runs on the host file layer. Paths are host paths; the manager never calls
// these with an empty path.
#pragma once

#include "Host/Files.h"

#include <cstdint>
#include <string>
#include <vector>

class SaveFileOps
{
public:
    virtual ~SaveFileOps() = default;

    // The bytes free to this user on the folder's file system; false when they cannot be learnt.
    virtual bool FreeSpace(const std::string& folder, std::uint64_t* bytes);
    virtual host::FilesPresence Exists(const std::string& path);
    // Opens a regular file for reading without waiting: a descriptor and its size, or -1 with
    // *missing set when nothing is there (ENOENT).
    virtual int OpenRead(const std::string& path, std::uint64_t* size, bool* missing);
    // Bytes read at offset: 0 at the end, -1 on failure.
    virtual long ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset);
    virtual void CloseRead(int fd);
    // True when path exists and is not a regular file (lstat): a save never writes into it.
    virtual bool IsSpecial(const std::string& path);
    // Replaces path atomically with the bytes; the stage that failed, None when it is done.
    virtual host::FilesReplaceStage Replace(const std::string& path, const void* data, std::uint32_t size);
    virtual bool Delete(const std::string& path);
    // The names of the plain files in the folder; false when it cannot be read.
    virtual bool List(const std::string& folder, std::vector<std::string>* names);

    // The host file layer's calls.
    static SaveFileOps& Host();
};
