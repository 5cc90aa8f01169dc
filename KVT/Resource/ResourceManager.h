// ResourceManager: every file the game reads after start-up arrives here.
//
// A user submits a ResourceRequest for (category, file name); a category is bound to folders by
// mounting them (MountFolder), which loads each folder's files into the mount's heap, as a .ccd
// package or as a loose folder. Each arriving file is offered to the FileTypeHandler registered
// for its extension and then handed to every request for it. Mounting and releasing are
// operations of one queue that ResourceSystem::Update carries out, a step per frame.
//
// Main thread only, except InternName and GetFileAlignment, which the loaders call on the file
// workers (both take the name-list lock).
#pragma once

#include "Core/ISystem.h"
#include "Resource/PackageLoader.h"
#include "Resource/ResourceRequest.h"

#include <cstdint>

class IMemory;
class FileTypeHandler;

// One file of a loaded folder, in its loader's table.
struct FileEntry
{
    FileEntry* next; // link in the folder's file list
    void* rawBlock;  // block from the heap
    void* data;      // rawBlock rounded up to the type's alignment
    std::uint32_t size;
    NameNode* name;        // the file's own name
    std::uint8_t accepted; // handed out to requests
    std::uint8_t skipped;  // could not be read completely: never registered
    // The handler that accepted it (told OnUnload): 1 + its place in its extension's handler
    // list, which only ever grows; 0 for none.
    std::uint16_t handler;
    // Lookup by name: the mount that registered it and the next registered entry of the same
    // name, in any category (set while the mount is in its category's mounted list).
    FolderMount* folder;
    FileEntry* tableNext;
};
// One cache line: the loaders' tables start on a line, so a request reads one line of its entry.
static_assert(sizeof(FileEntry) == 64);

// Takes the files of one extension. Handlers prepare files in place without writing pointers.
class FileTypeHandler
{
public:
    virtual ~FileTypeHandler() = default;
    virtual bool Matches(const void* /*data*/, std::uint32_t /*size*/) { return true; }
    virtual bool Relocate(void* /*data*/, std::uint32_t /*size*/, void* /*base*/, std::uint8_t /*flag*/)
    {
        return true;
    }
    virtual bool OnLoad(void* data, std::uint32_t size) = 0;
    virtual void OnUnload(void* data, std::uint32_t size) = 0;

    FileTypeHandler* next = nullptr;
};

struct FileTypeRecord
{
    FileTypeRecord* next;
    FileTypeHandler* handlers;
    NameNode* extension;
    std::uint32_t alignment;
};

struct FolderMount;
struct CategoryBinding;

// One cache line (the pool is line-aligned): a request reads and writes one line of its slot.
// Slots come from one pool, so the links after the binding are pool indices.
struct FileSlot
{
    static constexpr std::uint16_t kNone = 0xFFFF;

    FileSlot* next;
    ResourceRequest* bound;
    ResourceRequest* waiting;
    FolderMount* supplying;
    FileEntry* source;
    NameNode* fileName;
    // Constant-time lookup and unlinking: the binding, the slot before this one in its binding's
    // slot list (none at the head), and the next slot of the same name, in any category.
    CategoryBinding* binding;
    std::uint32_t walking = 0; // walks in progress over this slot's lists: the slot is not freed meanwhile
    std::uint16_t previous = kNone;
    std::uint16_t tableNext = kNone;
};
static_assert(sizeof(FileSlot) == 64);

struct CategoryBinding
{
    CategoryBinding* next;
    FileSlot* slots;
    FolderMount* mounted;
    FolderMount* releasing;
    NameNode* category;
    IMemory* allocator;
};

// One mounted folder; allocated from the heap given to MountFolder.
struct FolderMount
{
    enum State : std::uint32_t
    {
        kCreated = 0,
        kLoading = 1,
        kLoaded = 2,
        kReleased = 3
    };

    FolderMount* next;
    FileEntry* files;
    CategoryBinding* binding;
    IMemory* heap;
    NameNode* folder;
    cPackageLoaderDir dirLoader;
    cPackageLoaderCcd ccdLoader;
    cPackageLoader* current;
    std::uint32_t state;
    // Order of the mount's start (later is nearer the head of the mounted list); 0 while the
    // mount is not in its category's mounted list.
    std::uint64_t mountOrder;

    // One loading step (state loading only).
    void Advance();
    // Both loaders have nothing outstanding.
    bool Idle() const;
};

class ResourceQueue;

class ResourceOperation
{
public:
    virtual void Start() = 0;
    virtual void Poll() = 0;
    virtual void Release() = 0;

    ResourceOperation* next = nullptr;
    ResourceQueue* queue = nullptr;
    void* payload = nullptr;

protected:
    ~ResourceOperation() = default;
};

class ResourceQueue
{
public:
    virtual void FinishOperation(ResourceOperation* operation);
    virtual ~ResourceQueue() = default;

    ResourceOperation* waiting = nullptr;
    ResourceOperation* current = nullptr;
    std::uint8_t idle = 1;
};

// A request with callbacks, from a fixed pool.
class PooledFileRequest : public ResourceRequest
{
public:
    void OnLoad(void* data, std::uint32_t size) override;
    bool OnUnload() override;

    void (*loadCallback)(void* user) = nullptr;
    bool (*unloadCallback)(void* user) = nullptr;
    void* user = nullptr;
    PooledFileRequest* poolNext = nullptr;
};

struct ResourceLoadStartEvent
{
    std::uint32_t payload;
};
struct ResourceLoadDoneEvent
{
    std::uint32_t payload;
};
struct ResourceIdleEvent
{
    std::uint8_t idle;
};

class ResourceManager
{
public:
    static constexpr int kSlotPool = 1500;
    static constexpr int kRequestPool = 1500;
    static constexpr int kOperationPool = 128;
    static constexpr std::uint32_t kOperationRecordSize = 64;

    static NameNode* InternName(const char* text);
    static void SetCategory(const char* text);
    // The text SetCategory stored (null when none).
    static const char* CurrentCategory();
    // The callers' submit sequence: release if submitted, clear, set names, RequestFile.
    static void SubmitRequest(ResourceRequest* request, const char* category, const char* fileName);
    static void RequestFile(ResourceRequest* request);
    static void ReleaseFile(ResourceRequest* request);
    static bool SubmitPooledRequest(PooledFileRequest** holder, const char* fileName, void (*load)(void*),
                                    bool (*unload)(void*), void* user);
    static bool ReleasePooledRequest(PooledFileRequest** holder);
    static FileTypeHandler* RegisterFileType(const char* extension, FileTypeHandler* handler,
                                             std::uint32_t alignment);
    static std::uint32_t GetFileAlignment(const char* fileName);
    static FolderMount* MountFolder(const char* category, const char* folder, IMemory* heap);
    static void UnmountFolder(FolderMount* mount);
    // The same, false when no operation record was free (the folder stays mounted).
    static bool UnmountFolderQueued(FolderMount* mount);
    static FolderMount* ReloadFolder(const char* folder);
    static void QueueOperation(ResourceOperation* operation);
    static void RegisterLoadedFile(FolderMount* mount, FileEntry* entry);
    // The name of the file a handler's Relocate or OnLoad is reading, else null.
    static const char* HandingOver();
    // The category of the file a handler is being given or is losing, else null.
    static const char* HandingOverCategory();
    static void WaitForLoads();
    static bool IsIdle();

    // Records of the shared operation pool (kOperationRecordSize bytes), null when empty.
    static void* TakeOperationRecord();
    static void GiveOperationRecord(void* record);

    // The allocator of names, bindings and records (the SYSTEM heap in the game).
    static void SetAllocator(IMemory* allocator);
    static IMemory* GetAllocator();

    // Diagnostics on a print channel: "alert" and "file" are the low-level PRINT_ channels of those
    // names, "resource" goes to standard error. A hook (tools, tests) takes all three instead.
    using PrintHook = void (*)(const char* channel, const char* text);
    static void SetPrintHook(PrintHook hook);
    static void Print(const char* channel, const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Run while WaitForLoads spins (the synchronous tasks).
    static void SetWaitPump(void (*pump)());
    // Asked before each step of WaitForLoads: true ends the wait with loads still pending (the
    // game's quit request during start-up). Null: wait until idle.
    static void SetWaitAbort(bool (*abort)());

    // Forgets every list and pool without calling handlers (start state).
    static void Reset();
    // The per-frame step.
    static void Update();
};

class ResourceSystem : public ISystem
{
public:
    static ResourceSystem& Get();
    void Init(std::int32_t argc, char** argv) override;
    void Shutdown() override;
    void Start() override {}
    void Stop() override {}
    void Update() override { ResourceManager::Update(); }
};
