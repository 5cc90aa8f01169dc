// The two loaders of a mounted folder: the .ccd package and the loose directory.
//
// Both read through the file library's queue; their completion steps run on the file worker and
// only Start, Poll and Release run on the main thread. A file counts as finished only once its
// last byte is written; Poll registers finished files in table order. A loader reports done (2) or
// failed (4) only when it has nothing outstanding, so the folder can be freed at once after.
//
// The package directory is checked in one walk (every offset and count against the directory
// size, names terminated, non-empty, not "." or "..", without separators, no node reached twice)
// and turned into a native table; the data are never patched.
#pragma once

#include "Resource/PackageDecompressor.h"

#include <atomic>
#include <string>
#include <vector>
#include <cstdint>

class IMemory;
struct FolderMount;
struct FileEntry;

class cPackageLoader
{
public:
    enum Status : std::uint32_t
    {
        kIdle = 0,
        kRunning = 1,
        kDone = 2,
        kReleasing = 3,
        kFailed = 4
    };

    virtual void Start() = 0;
    virtual void Release() = 0;
    virtual void Poll() = 0;

    std::uint32_t Status() const { return status.load(std::memory_order_acquire); }
    // Why the loader failed; empty when it did not (or the package was simply missing).
    const char* Reason() const { return reason; }
    std::uint32_t FileCount() const { return fileCount; }
    const FileEntry* Table() const { return table; }

    std::atomic<std::uint32_t> status{kIdle};
    IMemory* heap = nullptr;
    FolderMount* mount = nullptr;

protected:
    ~cPackageLoader() = default;
    void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void RegisterFinished(std::uint32_t done);
    // Sets table to `bytes` from the heap starting on a cache line (null when the heap has no room).
    FileEntry* AllocateTable(std::uint64_t bytes);
    void FreeTable();

    std::uint32_t file = 0;
    std::atomic<std::uint32_t> fileCount{0};
    std::uint32_t registered = 0;
    std::atomic<std::uint32_t> finished{0};
    std::uint32_t allocated = 0; // table entries that hold a block
    FileEntry* table = nullptr;
    void* tableBlock = nullptr; // the heap's block that holds the table
    char reason[160] = {};
};

class cPackageLoaderCcd : public cPackageLoader
{
public:
    void Start() override;
    void Release() override;
    void Poll() override;

    std::uint32_t Step() const { return step.load(std::memory_order_acquire); }
    // Path inside the package of table entry i ("/" between folders), for tools.
    const char* PathOf(std::uint32_t index) const;

private:
    static void Completed(std::uint32_t handle, std::int32_t status, std::uintptr_t user);
    void OnCompleted(std::uint32_t handle);
    bool BuildTable();
    void Decode(std::uint32_t bytes);
    void Close();
    void QueueRead(std::uint32_t offset, void* buffer, std::uint32_t count);

    // Where the read of the package stands: the file worker advances it, Poll reads it.
    enum Stage : std::uint32_t
    {
        kStageDone = 0, // the last completion has run; nothing is touched any more
        kStageOpen,
        kStageHeader,
        kStageDirectory,
        kStageData,
        kStageClose,
    };
    std::atomic<std::uint32_t> step{kStageDone};
    std::uint32_t readOffset = 0;
    std::uint32_t remaining = 0;
    std::uint32_t chunk = 0;
    std::uint32_t directorySize = 0;
    std::uint32_t unconsumed = 0;
    bool failed = false;
    bool blockSet = false;
    char* paths = nullptr; // all paths, NUL-terminated, from the heap
    std::uint32_t* pathOffsets = nullptr;
    PackageDecompressor decompressor{};
};

class cPackageLoaderDir : public cPackageLoader
{
public:
    void Start() override;
    void Release() override;
    void Poll() override;

private:
    static void Completed(std::uint32_t handle, std::int32_t status, std::uintptr_t user);
    void OnCompleted(std::uint32_t handle);
    void StartFile(std::uint32_t index);

    enum Phase
    {
        kOpening,
        kReading,
        kClosing
    };
    Phase phase = kOpening;
    std::uint32_t current = 0;
    std::uint32_t readSize = 0;
    bool closeFailed = false;
    void ForgetListedNames();
    std::vector<std::string> onDisk; // each table entry's name as the folder lists it
};
