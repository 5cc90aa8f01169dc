// The animation library over one folder, for animtool's commands that load files the way the
// game does: the folder (DIR.ccd, else the loose DIR) mounted in category "animation" with the
// ".SKL" handler registered, and the library started on the tool's heap.
#pragma once

#include "Resource/ResourceManager.h"
#include "Resource/ResourceRequest.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

class IMemory;
struct FolderMount;

// The library's printed text, on standard error.
void AnimToolLibraryText(const char* text);

// Reads FILE and checks it as the ".SKL" handler does, whatever the file's name: 0, or the tool's
// status after its line ("animtool: FILE: refused: <reason>", or the system error).
int CheckSkeletonFile(const std::string& file);

// A request that keeps what arrives.
class KeepRequest final : public ResourceRequest
{
public:
    ~KeepRequest() override;
    void OnLoad(void* d, std::uint32_t s) override;
    bool OnUnload() override;
};

// The bytes a command given FILE works on: what the folder delivered for FILE's name, or FILE's own
// bytes when the folder read another file whose name differs from it only in case.
std::span<const std::uint8_t> GivenFileBytes(const KeepRequest& request, const std::string& file,
                                             std::vector<std::uint8_t>* own);

class Folder
{
public:
    Folder() = default;
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // False when the library cannot start (message printed).
    bool Open(const std::filesystem::path& dir, IMemory* memory);
    // Whether the mounted folder holds a file of that name (any case).
    bool Holds(const std::string& name) const;
    FolderMount* Mount() const { return m_mount; }

private:
    bool m_files = false;
    FolderMount* m_mount = nullptr;
};
