/*
 * Loads files through the game's resource manager and animation library for the tool's commands. A
 * Folder is opened first, requests are then submitted against its mounted category, and its
 * destructor takes down the library, the mount and the file system in the reverse order of their
 * start. A request therefore has to end before its Folder does.
 */
#include "AnimFolder.h"

#include "ToolFiles.h"
#include "ToolMessages.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimString.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSys.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"
#include "GameUpdate/Animation/SkeletonImage.h"
#include "Host/Files.h"
#include "LowLevel/File.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;

void AnimToolLibraryText(const char* text)
{
    std::fputs(text, stderr);
}

int CheckSkeletonFile(const std::string& file)
{
    std::vector<std::uint8_t> bytes;
    if (!tool::ReadWholeFile(file, &bytes))
        return tool::SystemError(file, errno);
    // A file under four bytes skips the magic test and is left to SkeletonImage::Check to judge.
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "skl1", 4) != 0)
        return tool::Refused(file, "no \"skl1\" magic");
    std::string reason;
    if (!SkeletonImage::Check(bytes, &reason))
        return tool::Refused(file, reason);
    return tool::kExitOk;
}

KeepRequest::~KeepRequest()
{
    // The release happens in the derived destructor, while a call to OnUnload still reaches this
    // class.
    if (submitted)
        ResourceManager::ReleaseFile(this);
}

void KeepRequest::OnLoad(void* d, std::uint32_t s)
{
    data = d;
    size = s;
}

bool KeepRequest::OnUnload()
{
    data = nullptr;
    size = 0;
    return true;
}

std::span<const std::uint8_t> GivenFileBytes(const KeepRequest& request, const std::string& file,
                                             std::vector<std::uint8_t>* own)
{
    const std::span<const std::uint8_t> delivered(static_cast<const std::uint8_t*>(request.data),
                                                  request.data ? request.size : 0);
    // The result points into either the request's data or *own, so both must outlive it. A file
    // that cannot be read falls back on the delivered bytes.
    if (!tool::ReadWholeFile(file, own))
        return delivered;
    if (own->size() == delivered.size() && std::equal(own->begin(), own->end(), delivered.begin()))
        return delivered;
    return *own;
}

Folder::~Folder()
{
    // The shutdown's exit-function count is the library's bookkeeping, not news about the files.
    AnimSys_SetPrintHook([](const char*) {});
    AnimSys_Shutdown();
    if (m_mount)
    {
        ResourceManager::UnmountFolder(m_mount);
        ResourceManager::WaitForLoads();
    }
    if (m_files)
        FILESYS_shutdown();
    AnimSys_SetPrintHook(nullptr);
}

bool Folder::Open(const fs::path& dir, IMemory* memory)
{
    std::error_code ec;
    fs::path path = fs::absolute(dir, ec);
    // For data/rider.ccd the data root becomes the absolute data directory and the mounted name
    // rider, the same as for data/rider.
    if (path.extension() == ".ccd")
        path.replace_extension();
    host::FilesSetDataRoot(path.parent_path().string());
    m_files = FILESYS_init(64, 0, 64);
    ResourceManager::Reset();
    ResourceManager::SetAllocator(memory);
    ResourceManager::RegisterFileType(".SKL", &SkeletonImageHandler::Get(), 0);
    m_mount = ResourceManager::MountFolder("animation", path.filename().string().c_str(), memory);
    ResourceManager::WaitForLoads();
    AnimSys_SetPrintHook(AnimToolLibraryText);
    if (!AnimSys_Init(memory, 0))
    {
        // The mount and the file system stay up here; the destructor undoes them.
        tool::Failure("the animation library cannot start");
        return false;
    }
    AnimSys_SetFileCategory("animation");
    return true;
}

bool Folder::Holds(const std::string& name) const
{
    for (const FileEntry* f = m_mount ? m_mount->files : nullptr; f; f = f->next)
        if (f->name && AnimSys_NamesEqual(f->name->text, name.c_str()))
            return true;
    return false;
}
