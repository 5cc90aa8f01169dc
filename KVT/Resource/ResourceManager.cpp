#include "Host/AsciiText.h"
#include "Resource/ResourceManager.h"

#include "Common/NameHash.h"
#include "EventSystem/Router.h"
#include "LowLevel/Print.h"
#include "Memory/HeapManager.h"
#include "Memory/IMemory.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <algorithm>

namespace
{

// Operations for folders: mount and release.
class FolderOperation final : public ResourceOperation
{
public:
    enum Kind
    {
        kMount,
        kUnmount
    };
    explicit FolderOperation(Kind k) : kind(k) {}
    void Start() override;
    void Poll() override;
    void Release() override;

    Kind kind;
};
static_assert(sizeof(FolderOperation) <= ResourceManager::kOperationRecordSize);

struct alignas(16) OperationRecord
{
    union
    {
        OperationRecord* nextFree;
        unsigned char bytes[ResourceManager::kOperationRecordSize];
    };
};

std::mutex g_nameLock; // names and file types: the loaders intern on the file workers
NameNode* g_names = nullptr;
// Counts the name lists: Reset starts a new one, so a request's names from an earlier list are
// never read again.
std::uint32_t g_nameList = 1;
IMemory* g_allocator = nullptr;

// Lookups go through hash buckets so that interning stays cheap with thousands of names (every
// file of a mount is interned, and its extension again when it registers). Each node's block
// holds its bucket link between the node and the text; the node and the name list are unchanged.
constexpr unsigned kNameBucketBits = 13;
NameNode* g_nameBuckets[1u << kNameBucketBits];

// The block also heads the slots and the registered files of its name (every category), chained
// through their tableNext. A request has just interned its name, so finding its slot and its file
// reads a block already in cache rather than a table entry of its own; the chains only index the
// lists that decide which file a slot takes. The chains are the main thread's: the file workers
// that intern never read them.
struct NameBlock
{
    NameNode node; // first, so the node's address is the block's
    NameNode* bucketNext;
    FileEntry* files;
    std::uint16_t slots; // pool index of the first slot, FileSlot::kNone for none
};

// The text follows the block's last field directly.
constexpr std::size_t kNameTextAt = offsetof(NameBlock, slots) + sizeof(NameBlock::slots);

// Blocks are carved from larger pieces of the allocator and placed so that one that fits a cache
// line never straddles two: a lookup reads the node, its links and its text, so a short name
// costs one line. Names are never freed, so the pieces only grow until Reset forgets them.
constexpr std::size_t kLine = 64;
constexpr std::size_t kNamePieceBytes = 4096;
unsigned char* g_namePieceAt = nullptr;
unsigned char* g_namePieceEnd = nullptr;

std::size_t LinesAt(std::uintptr_t at, std::size_t bytes)
{
    return (at + bytes - 1) / kLine - at / kLine + 1;
}

// Room for a block of `bytes` (8-byte aligned), or null when the allocator has none.
void* NameBlockMemory(std::size_t bytes)
{
    bytes = (bytes + 7) & ~std::size_t{7};
    const std::size_t fewest = (bytes + kLine - 1) / kLine;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (g_namePieceAt)
        {
            auto at = reinterpret_cast<std::uintptr_t>(g_namePieceAt);
            if (LinesAt(at, bytes) > fewest)
                at = (at + kLine - 1) & ~std::uintptr_t{kLine - 1};
            if (at <= reinterpret_cast<std::uintptr_t>(g_namePieceEnd) &&
                bytes <= reinterpret_cast<std::uintptr_t>(g_namePieceEnd) - at)
            {
                g_namePieceAt = reinterpret_cast<unsigned char*>(at + bytes);
                return reinterpret_cast<void*>(at);
            }
        }
        if (attempt > 0 || bytes > kNamePieceBytes / 2)
            break;
        auto* piece = static_cast<unsigned char*>(g_allocator->Alloc(
            static_cast<std::uint32_t>(kNamePieceBytes), "Resource\\ResourceManager", __LINE__));
        if (!piece)
            break;
        const auto start = (reinterpret_cast<std::uintptr_t>(piece) + 7) & ~std::uintptr_t{7};
        g_namePieceAt = reinterpret_cast<unsigned char*>(start);
        g_namePieceEnd = piece + kNamePieceBytes;
    }
    // A long name, or an allocator without room for a piece: a block of its own.
    return g_allocator->Alloc(static_cast<std::uint32_t>(bytes), "Resource\\ResourceManager", __LINE__);
}

// HashNameNoCase leaves the last bytes of a name in its low bits and shifts the earlier ones
// up; a multiplicative mix spreads names that differ only in the middle ("f0001.dat").
std::size_t NameBucket(std::uint32_t hash)
{
    return (hash * 0x9E3779B1u) >> (32 - kNameBucketBits);
}

NameBlock* Block(NameNode* n)
{
    return reinterpret_cast<NameBlock*>(n);
}

NameNode*& BucketNext(NameNode* n)
{
    return Block(n)->bucketNext;
}

std::uint64_t g_mountOrder = 0;

FileTypeRecord* g_types = nullptr;
CategoryBinding* g_bindings = nullptr;
const char* g_category = nullptr;
const char* g_updating = nullptr;
const char* g_handingOverCategory = nullptr; // the category of the file a handler is given or loses
ResourceQueue g_queue;

alignas(64) FileSlot g_slots[ResourceManager::kSlotPool];
static_assert(ResourceManager::kSlotPool < FileSlot::kNone);
FileSlot* g_freeSlots = nullptr;
bool g_slotsBuilt = false;

PooledFileRequest g_requests[ResourceManager::kRequestPool];
PooledFileRequest* g_freeRequests = nullptr;
bool g_requestsBuilt = false;

OperationRecord g_operations[ResourceManager::kOperationPool];
OperationRecord* g_freeOperations = nullptr;
bool g_operationsBuilt = false;

ResourceManager::PrintHook g_printHook = nullptr;
void (*g_waitPump)() = nullptr;
bool (*g_waitAbort)() = nullptr;

void BuildPools()
{
    if (!g_slotsBuilt)
    {
        g_freeSlots = nullptr;
        for (int i = ResourceManager::kSlotPool - 1; i >= 0; --i)
        {
            g_slots[i] = FileSlot{};
            g_slots[i].next = g_freeSlots;
            g_freeSlots = &g_slots[i];
        }
        g_slotsBuilt = true;
    }
    if (!g_operationsBuilt)
    {
        g_freeOperations = nullptr;
        for (int i = ResourceManager::kOperationPool - 1; i >= 0; --i)
        {
            g_operations[i].nextFree = g_freeOperations;
            g_freeOperations = &g_operations[i];
        }
        g_operationsBuilt = true;
    }
}

void BuildRequestPool()
{
    if (g_requestsBuilt)
        return;
    g_freeRequests = nullptr;
    for (int i = ResourceManager::kRequestPool - 1; i >= 0; --i)
    {
        g_requests[i].poolNext = g_freeRequests;
        g_freeRequests = &g_requests[i];
    }
    g_requestsBuilt = true;
}

CategoryBinding* FindBinding(NameNode* category)
{
    for (CategoryBinding* b = g_bindings; b; b = b->next)
        if (b->category == category)
            return b;
    return nullptr;
}

CategoryBinding* FindOrCreateBinding(NameNode* category)
{
    if (CategoryBinding* b = FindBinding(category))
        return b;
    if (!g_allocator)
        return nullptr;
    auto* b = static_cast<CategoryBinding*>(
        g_allocator->Alloc(sizeof(CategoryBinding), "Resource\\ResourceManager", __LINE__));
    if (!b)
        return nullptr;
    *b = CategoryBinding{g_bindings, nullptr, nullptr, nullptr, category, g_allocator};
    g_bindings = b;
    return b;
}

std::uint16_t SlotIndex(const FileSlot* s)
{
    return s ? static_cast<std::uint16_t>(s - g_slots) : FileSlot::kNone;
}

FileSlot* SlotAt(std::uint16_t index)
{
    return index == FileSlot::kNone ? nullptr : &g_slots[index];
}

FileSlot* FindSlot(CategoryBinding* b, NameNode* name)
{
    if (!name)
        return nullptr;
    for (std::uint16_t i = Block(name)->slots; i != FileSlot::kNone; i = g_slots[i].tableNext)
        if (g_slots[i].binding == b)
            return &g_slots[i];
    return nullptr;
}

// Pushes a fresh slot at the head of the binding's slot list and of its name's slots.
void LinkSlot(CategoryBinding* b, FileSlot* s)
{
    s->binding = b;
    s->next = b->slots;
    s->previous = FileSlot::kNone;
    if (b->slots)
        b->slots->previous = SlotIndex(s);
    b->slots = s;
    std::uint16_t& head = Block(s->fileName)->slots;
    s->tableNext = head;
    head = SlotIndex(s);
}

void UnlinkSlot(FileSlot* s)
{
    FileSlot* before = SlotAt(s->previous);
    (before ? before->next : s->binding->slots) = s->next;
    if (s->next)
        s->next->previous = s->previous;
    const std::uint16_t self = SlotIndex(s);
    for (std::uint16_t* at = &Block(s->fileName)->slots; *at != FileSlot::kNone; at = &g_slots[*at].tableNext)
        if (*at == self)
        {
            *at = s->tableNext;
            break;
        }
}

// Registered files of mounts in a mounted list are in their name's files.
void AddFile(FolderMount* f, FileEntry* e)
{
    e->folder = f;
    FileEntry*& head = Block(e->name)->files;
    e->tableNext = head;
    head = e;
}

void RemoveFiles(FolderMount* f)
{
    for (FileEntry* e = f->files; e; e = e->next)
    {
        if (e->folder != f)
            continue;
        for (FileEntry** at = &Block(e->name)->files; *at; at = &(*at)->tableNext)
            if (*at == e)
            {
                *at = e->tableNext;
                break;
            }
        e->folder = nullptr;
        e->tableNext = nullptr;
    }
}

// The file a new slot takes: the first of that name walking the mounted folders newest first,
// and each folder's files newest first. The newest mount wins; within one mount the entry
// registered last, which sits nearer the chain's head.
FileEntry* FindMountedFile(CategoryBinding* b, NameNode* name)
{
    FileEntry* best = nullptr;
    for (FileEntry* e = Block(name)->files; e; e = e->tableNext)
        if (e->folder->binding == b && (!best || e->folder->mountOrder > best->folder->mountOrder))
            best = e;
    return best;
}

bool InList(ResourceRequest* list, ResourceRequest* r)
{
    for (; list; list = list->next)
        if (list == r)
            return true;
    return false;
}

bool UnlinkRequest(ResourceRequest** list, ResourceRequest* r)
{
    for (ResourceRequest** at = list; *at; at = &(*at)->next)
    {
        if (*at == r)
        {
            *at = r->next;
            r->next = nullptr;
            return true;
        }
    }
    return false;
}

// Unlinks and frees a slot with no requests, unless a walk is using it; then a binding with
// nothing left.
void TidySlot(CategoryBinding* b, FileSlot* s)
{
    if (s->walking || s->bound || s->waiting)
        return;
    UnlinkSlot(s);
    *s = FileSlot{};
    s->next = g_freeSlots;
    g_freeSlots = s;
    if (!b->slots && !b->mounted && !b->releasing)
    {
        for (CategoryBinding** at = &g_bindings; *at; at = &(*at)->next)
        {
            if (*at == b)
            {
                *at = b->next;
                b->allocator->Free(b, "Resource\\ResourceManager", __LINE__);
                break;
            }
        }
    }
}

// A snapshot of a request list, so handlers may submit and release requests of the same slot
// while they are told.
class RequestSnapshot
{
public:
    explicit RequestSnapshot(ResourceRequest* list)
    {
        for (ResourceRequest* r = list; r; r = r->next)
            ++count_;
        items_ =
            count_ <= kInline
                ? inline_
                : static_cast<ResourceRequest**>(
                      g_allocator
                          ? g_allocator->Alloc(static_cast<std::uint32_t>(sizeof(ResourceRequest*) * count_),
                                               "Resource\\ResourceManager", __LINE__)
                          : nullptr);
        if (!items_)
        {
            items_ = inline_;
            count_ = std::min<std::size_t>(count_, kInline);
        }
        std::size_t i = 0;
        for (ResourceRequest* r = list; r && i < count_; r = r->next)
            items_[i++] = r;
    }
    ~RequestSnapshot()
    {
        if (items_ != inline_)
            g_allocator->Free(items_, "Resource\\ResourceManager", __LINE__);
    }
    RequestSnapshot(const RequestSnapshot&) = delete;
    RequestSnapshot& operator=(const RequestSnapshot&) = delete;

    std::size_t Count() const { return count_; }
    ResourceRequest* operator[](std::size_t i) const { return items_[i]; }

private:
    static constexpr std::size_t kInline = 32;
    ResourceRequest* inline_[kInline];
    ResourceRequest** items_ = nullptr;
    std::size_t count_ = 0;
};

// Gives a slot without source its file; tells the requests that were waiting.
void AttachSource(CategoryBinding* b, FileSlot* s, FileEntry* e, FolderMount* folder)
{
    s->source = e;
    s->supplying = folder;
    s->bound = s->waiting;
    s->waiting = nullptr;
    if (!e->accepted || !s->bound)
        return;
    ++s->walking;
    RequestSnapshot told(s->bound);
    for (std::size_t i = 0; i < told.Count(); ++i)
    {
        ResourceRequest* r = told[i];
        // Skip requests released (or moved) by an earlier OnLoad.
        if (s->source == e && InList(s->bound, r))
            r->OnLoad(e->data, e->size);
    }
    --s->walking;
    TidySlot(b, s);
}

FileTypeRecord* FindType(NameNode* extension)
{
    for (FileTypeRecord* t = g_types; t; t = t->next)
        if (t->extension == extension)
            return t;
    return nullptr;
}

const char* Extension(const char* name)
{
    const char* dot = std::strchr(name, '.');
    return (dot && dot[1]) ? dot : nullptr;
}

FileTypeRecord* FindTypeOf(const char* name)
{
    const char* ext = Extension(name);
    if (!ext)
        return nullptr;
    NameNode* node = ResourceManager::InternName(ext);
    std::lock_guard<std::mutex> lock(g_nameLock);
    return FindType(node);
}

void UnloadFile(FileEntry* e)
{
    // Only the handler that accepted the file is told.
    if (e->handler)
    {
        FileTypeRecord* t = FindTypeOf(e->name->text);
        FileTypeHandler* h = t ? t->handlers : nullptr;
        for (std::uint32_t place = 1; h && place < e->handler; ++place)
            h = h->next;
        if (h)
            h->OnUnload(e->data, e->size);
    }
    e->handler = 0;
}

bool UnlinkFolder(FolderMount** list, FolderMount* f)
{
    for (FolderMount** at = list; *at; at = &(*at)->next)
    {
        if (*at == f)
        {
            *at = f->next;
            f->next = nullptr;
            return true;
        }
    }
    return false;
}

// One try at releasing the head of a binding's releasing list.
void TryRelease(CategoryBinding* b)
{
    FolderMount* f = b->releasing;
    bool holding = false;
    for (FileSlot* s = b->slots; s; s = s->next)
    {
        if (s->supplying != f || !s->source)
            continue;
        ++s->walking;
        RequestSnapshot asked(s->bound);
        for (std::size_t i = 0; i < asked.Count(); ++i)
        {
            ResourceRequest* r = asked[i];
            if (!InList(s->bound, r))
                continue;
            if (r->OnUnload())
            {
                if (UnlinkRequest(&s->bound, r))
                {
                    r->next = s->waiting;
                    s->waiting = r;
                }
            }
            else
                holding = true;
        }
        --s->walking;
    }
    if (holding)
        return;
    for (FileSlot* s = b->slots; s; s = s->next)
    {
        if (s->supplying == f)
        {
            s->source = nullptr;
            s->supplying = nullptr;
            // Requests still bound (released meanwhile or answering late) wait again.
            while (ResourceRequest* r = s->bound)
            {
                s->bound = r->next;
                r->next = s->waiting;
                s->waiting = r;
            }
        }
    }
    f->state = FolderMount::kReleased;
    g_handingOverCategory = b->category->text;
    for (FileEntry* e = f->files; e; e = e->next)
        UnloadFile(e);
    g_handingOverCategory = nullptr;
    f->files = nullptr;
    // Every loader that allocated gives back what it took.
    if (f->ccdLoader.Table())
        f->ccdLoader.Release();
    if (f->dirLoader.Table())
        f->dirLoader.Release();
    f->current = nullptr;
    // Slots emptied by the unloads go while the folder still holds the binding: the binding
    // itself goes with the folder, once the folder's operation has finished with it.
    for (FileSlot* s = b->slots; s;)
    {
        FileSlot* next = s->next;
        TidySlot(b, s);
        s = next;
    }
    UnlinkFolder(&b->releasing, f);
}

void RaiseIdle(std::uint8_t idle)
{
    Router::Raise(ResourceIdleEvent{idle});
}

// Whether a mount still waiting in the queue was given this binding.
bool AwaitedByQueuedMount(const CategoryBinding* b)
{
    for (ResourceOperation* op = g_queue.waiting; op; op = op->next)
        if (const auto* folder = dynamic_cast<const FolderOperation*>(op);
            folder && folder->kind == FolderOperation::kMount &&
            static_cast<FolderMount*>(op->payload)->binding == b)
            return true;
    return false;
}

} // namespace

void FolderOperation::Start()
{
    auto* f = static_cast<FolderMount*>(payload);
    if (kind == kMount)
    {
        f->next = f->binding->mounted;
        f->binding->mounted = f;
        f->mountOrder = ++g_mountOrder;
        f->state = FolderMount::kLoading;
        f->current = nullptr;
    }
    else
    {
        if (UnlinkFolder(&f->binding->mounted, f))
        {
            RemoveFiles(f);
            f->mountOrder = 0;
        }
        f->next = f->binding->releasing;
        f->binding->releasing = f;
    }
}

void FolderOperation::Poll()
{
    auto* f = static_cast<FolderMount*>(payload);
    if (kind == kMount)
    {
        if (f->state != FolderMount::kLoading)
            queue->FinishOperation(this);
        return;
    }
    if (f->state == FolderMount::kReleased && f->Idle())
    {
        CategoryBinding* b = f->binding;
        IMemory* heap = f->heap;
        f->~FolderMount();
        heap->Free(f, "Resource\\ResourceManager", __LINE__);
        // A mount queued behind this release already holds the binding: it stays for it.
        if (!b->slots && !b->mounted && !b->releasing && !AwaitedByQueuedMount(b))
        {
            for (CategoryBinding** at = &g_bindings; *at; at = &(*at)->next)
            {
                if (*at == b)
                {
                    *at = b->next;
                    b->allocator->Free(b, "Resource\\ResourceManager", __LINE__);
                    break;
                }
            }
        }
        queue->FinishOperation(this);
    }
}

void FolderOperation::Release()
{
    this->~FolderOperation();
    ResourceManager::GiveOperationRecord(this);
}

void ResourceQueue::FinishOperation(ResourceOperation* operation)
{
    current = nullptr;
    operation->Release();
    if (!waiting)
    {
        Router::Raise(ResourceLoadDoneEvent{0});
        idle = 1;
        RaiseIdle(1);
    }
}

void PooledFileRequest::OnLoad(void* d, std::uint32_t s)
{
    data = d;
    size = s;
    if (loadCallback)
        loadCallback(user);
}

bool PooledFileRequest::OnUnload()
{
    data = nullptr;
    size = 0;
    return unloadCallback ? unloadCallback(user) : true;
}

bool FolderMount::Idle() const
{
    return ccdLoader.Status() != cPackageLoader::kRunning && dirLoader.Status() != cPackageLoader::kRunning;
}

void FolderMount::Advance()
{
    if (state != kLoading)
        return;
    if (current)
    {
        current->Poll();
        const std::uint32_t s = current->Status();
        if (s == cPackageLoader::kDone)
            state = kLoaded;
        if (s != cPackageLoader::kFailed)
            return;
        if (current == &dirLoader)
            dirLoader.Poll(); // registers what was read before the failure
        if (current == &ccdLoader && ccdLoader.Reason()[0])
            ResourceManager::Print("alert", "%s.ccd refused: %s\n", folder->text, ccdLoader.Reason());
    }
    cPackageLoader* next = nullptr;
    if (!current)
        next = &ccdLoader;
    else if (current == &ccdLoader)
        next = &dirLoader;
    current = next;
    if (!next)
    {
        // Loaded with whatever the loose folder registered.
        state = kLoaded;
        return;
    }
    next->heap = heap;
    next->mount = this;
    next->status.store(cPackageLoader::kIdle);
    next->Start();
}

NameNode* ResourceManager::InternName(const char* text)
{
    if (!text)
        return nullptr;
    const std::uint32_t hash = HashNameNoCase(text);
    std::lock_guard<std::mutex> lock(g_nameLock);
    NameNode*& bucket = g_nameBuckets[NameBucket(hash)];
    for (NameNode* n = bucket; n; n = BucketNext(n))
        if (n->hash == hash && AsciiEqualNoCase(n->text, text))
            return n;
    if (!g_allocator)
        return nullptr;
    const std::size_t length = std::strlen(text);
    if (length > 0xFFFF0000u)
        return nullptr;
    auto* block = static_cast<NameBlock*>(NameBlockMemory(kNameTextAt + length + 1));
    if (!block)
        return nullptr;
    char* copy = reinterpret_cast<char*>(block) + kNameTextAt;
    std::memcpy(copy, text, length + 1);
    NameNode* n = &block->node;
    n->hash = hash;
    n->text = copy;
    n->next = g_names;
    g_names = n;
    block->bucketNext = bucket;
    block->slots = FileSlot::kNone;
    block->files = nullptr;
    bucket = n;
    return n;
}

void ResourceManager::SetCategory(const char* text)
{
    g_category = text;
}

const char* ResourceManager::CurrentCategory()
{
    return g_category;
}

namespace
{

// The node of `text`: `kept` when it is a node of the current list with that text (what interning
// would give, without hashing, locking or reading a bucket), otherwise interned.
NameNode* InternAgain(NameNode* kept, std::uint32_t list, const char* text)
{
    if (kept && text && list == g_nameList && AsciiEqualNoCase(kept->text, text))
        return kept;
    return ResourceManager::InternName(text);
}

} // namespace

void ResourceManager::SubmitRequest(ResourceRequest* request, const char* category, const char* fileName)
{
    if (request->submitted)
        ReleaseFile(request);
    request->data = nullptr;
    request->size = 0;
    // A request submitted again for the same names (the usual case) keeps its nodes.
    request->fileName = InternAgain(request->fileName, request->namesHint, fileName);
    request->category = InternAgain(request->category, request->namesHint, category);
    request->namesHint = g_nameList;
    RequestFile(request);
    request->submitted = 1;
}

void ResourceManager::RequestFile(ResourceRequest* request)
{
    BuildPools();
    NameNode* category = request->GetCategory();
    NameNode* name = request->GetFileName();
    if (!category || !name)
        return;
    CategoryBinding* b = FindOrCreateBinding(category);
    if (!b)
    {
        Print("resource", "ResourceManager::RequestFile WARNING no category binding for %s %s\n",
              category->text, name->text);
        return;
    }
    FileSlot* s = FindSlot(b, name);
    if (!s)
    {
        if (!g_freeSlots)
        {
            Print("resource", "ResourceManager::RequestFile WARNING no free file slot %s %s\n",
                  category->text, name->text);
            return;
        }
        s = g_freeSlots;
        g_freeSlots = s->next;
        *s = FileSlot{};
        s->fileName = name;
        LinkSlot(b, s);
        if (FileEntry* e = FindMountedFile(b, name))
            AttachSource(b, s, e, e->folder);
    }
    request->next = nullptr;
    request->slotHint = SlotIndex(s);
    if (!s->source)
    {
        request->next = s->waiting;
        s->waiting = request;
        return;
    }
    request->next = s->bound;
    s->bound = request;
    if (s->source->accepted)
        request->OnLoad(s->source->data, s->source->size);
}

void ResourceManager::ReleaseFile(ResourceRequest* request)
{
    NameNode* category = request->GetCategory();
    NameNode* name = request->GetFileName();
    // The slot the request was bound to, when it is still the one slot of the category and name;
    // otherwise both are looked up. (Until the pool is built again after a reset, its records are
    // the old lists'.)
    FileSlot* s = g_slotsBuilt && request->slotHint < kSlotPool ? &g_slots[request->slotHint] : nullptr;
    CategoryBinding* b = nullptr;
    if (s && category && name && s->binding && s->fileName == name && s->binding->category == category)
        b = s->binding;
    else
    {
        b = category ? FindBinding(category) : nullptr;
        if (!b)
            return;
        s = FindSlot(b, name);
        if (!s)
            return;
    }
    UnlinkRequest(&s->bound, request);
    UnlinkRequest(&s->waiting, request);
    TidySlot(b, s);
}

bool ResourceManager::SubmitPooledRequest(PooledFileRequest** holder, const char* fileName,
                                          void (*load)(void*), bool (*unload)(void*), void* user)
{
    BuildRequestPool();
    PooledFileRequest* r = g_freeRequests;
    if (!r)
    {
        *holder = nullptr;
        return false;
    }
    g_freeRequests = r->poolNext;
    r->poolNext = nullptr;
    *holder = r;
    r->loadCallback = load;
    r->unloadCallback = unload;
    r->user = user;
    SubmitRequest(r, g_category, fileName);
    return true;
}

bool ResourceManager::ReleasePooledRequest(PooledFileRequest** holder)
{
    PooledFileRequest* r = *holder;
    if (!r)
        return true;
    r->loadCallback = nullptr;
    r->unloadCallback = nullptr;
    r->user = nullptr;
    ReleaseFile(r);
    r->submitted = 0;
    r->poolNext = g_freeRequests;
    g_freeRequests = r;
    *holder = nullptr;
    return true;
}

FileTypeHandler* ResourceManager::RegisterFileType(const char* extension, FileTypeHandler* handler,
                                                   std::uint32_t alignment)
{
    NameNode* ext = InternName(extension);
    if (!ext || !handler)
        return handler;
    std::lock_guard<std::mutex> lock(g_nameLock);
    FileTypeRecord* t = FindType(ext);
    if (!t)
    {
        t = static_cast<FileTypeRecord*>(
            g_allocator->Alloc(sizeof(FileTypeRecord), "Resource\\ResourceManager", __LINE__));
        if (!t)
            return handler;
        *t = FileTypeRecord{g_types, nullptr, ext, alignment};
        g_types = t;
    }
    FileTypeHandler** at = &t->handlers;
    for (; *at; at = &(*at)->next)
        if (*at == handler)
            return handler;
    handler->next = nullptr;
    *at = handler;
    return handler;
}

std::uint32_t ResourceManager::GetFileAlignment(const char* fileName)
{
    const char* dot = fileName ? std::strchr(fileName, '.') : nullptr;
    if (!dot)
        return 0;
    const std::uint32_t hash = HashNameNoCase(dot);
    std::lock_guard<std::mutex> lock(g_nameLock);
    for (FileTypeRecord* t = g_types; t; t = t->next)
        if (t->extension->hash == hash && AsciiEqualNoCase(t->extension->text, dot))
            return t->alignment;
    return 0;
}

FolderMount* ResourceManager::MountFolder(const char* category, const char* folder, IMemory* heap)
{
    BuildPools();
    NameNode* cat = InternName(category);
    CategoryBinding* b = cat ? FindOrCreateBinding(cat) : nullptr;
    NameNode* name = InternName(folder);
    if (!b || !name || !heap)
    {
        Print("resource", "ResourceManager::MountFolder WARNING cannot mount %s (no memory)\n",
              folder ? folder : "");
        return nullptr;
    }
    void* memory = heap->Alloc(sizeof(FolderMount), "Resource\\ResourceManager", __LINE__);
    if (!memory)
    {
        Print("resource", "ResourceManager::MountFolder WARNING heap cannot hold the mount of %s\n", folder);
        return nullptr;
    }
    void* record = TakeOperationRecord();
    if (!record)
    {
        heap->Free(memory, "Resource\\ResourceManager", __LINE__);
        Print("resource", "ResourceManager::MountFolder WARNING no free operation for %s\n", folder);
        return nullptr;
    }
    auto* f = new (memory) FolderMount{};
    f->binding = b;
    f->heap = heap;
    f->folder = name;
    f->state = FolderMount::kCreated;
    auto* op = new (record) FolderOperation(FolderOperation::kMount);
    op->payload = f;
    QueueOperation(op);
    return f;
}

void ResourceManager::UnmountFolder(FolderMount* mount)
{
    UnmountFolderQueued(mount);
}

bool ResourceManager::UnmountFolderQueued(FolderMount* mount)
{
    if (!mount)
        return false;
    void* record = TakeOperationRecord();
    if (!record)
    {
        Print("resource", "ResourceManager::UnmountFolder WARNING no free operation for %s\n",
              mount->folder->text);
        return false;
    }
    auto* op = new (record) FolderOperation(FolderOperation::kUnmount);
    op->payload = mount;
    QueueOperation(op);
    return true;
}

FolderMount* ResourceManager::ReloadFolder(const char* folder)
{
    NameNode* name = InternName(folder);
    for (CategoryBinding* b = g_bindings; b; b = b->next)
        for (FolderMount* f = b->mounted; f; f = f->next)
            if (f->folder == name)
            {
                NameNode* category = b->category;
                IMemory* heap = f->heap;
                UnmountFolder(f);
                return MountFolder(category->text, name->text, heap);
            }
    return nullptr;
}

void ResourceManager::QueueOperation(ResourceOperation* operation)
{
    if (!g_queue.waiting)
    {
        Router::Raise(ResourceLoadStartEvent{0});
        g_queue.idle = 0;
        RaiseIdle(0);
    }
    operation->queue = &g_queue;
    operation->next = nullptr;
    ResourceOperation** at = &g_queue.waiting;
    while (*at)
        at = &(*at)->next;
    *at = operation;
}

namespace
{
const char* g_handingOver = nullptr; // the file a handler is reading
} // namespace

const char* ResourceManager::HandingOver()
{
    return g_handingOver;
}

const char* ResourceManager::HandingOverCategory()
{
    return g_handingOverCategory;
}

void ResourceManager::RegisterLoadedFile(FolderMount* mount, FileEntry* e)
{
    e->accepted = 1;
    e->handler = 0;
    if (FileTypeRecord* t = FindTypeOf(e->name->text))
    {
        FileTypeHandler* h = t->handlers;
        std::uint32_t place = 1;
        for (; h && !h->Matches(e->data, e->size); ++place)
            h = h->next;
        e->accepted = 0;
        g_handingOver = e->name->text;
        g_handingOverCategory = mount->binding ? mount->binding->category->text : nullptr;
        const bool loaded = h && h->Relocate(e->data, e->size, e->data, 0) && h->OnLoad(e->data, e->size);
        g_handingOver = nullptr;
        g_handingOverCategory = nullptr;
        if (loaded)
        {
            e->accepted = 1;
            e->handler = static_cast<std::uint16_t>(std::min<std::uint32_t>(place, 0xFFFF));
        }
    }
    e->next = mount->files;
    mount->files = e;
    e->folder = nullptr;
    e->tableNext = nullptr;
    if (mount->mountOrder)
        AddFile(mount, e);
    CategoryBinding* b = mount->binding;
    FileSlot* s = FindSlot(b, e->name);
    if (s && !s->source)
    {
        ++s->walking;
        AttachSource(b, s, e, mount);
        --s->walking;
        TidySlot(b, s);
    }
}

void ResourceManager::Update()
{
    for (CategoryBinding* b = g_bindings; b;)
    {
        CategoryBinding* next = b->next;
        g_updating = b->category->text;
        for (FolderMount* f = b->mounted; f; f = f->next)
            f->Advance();
        if (b->releasing)
            TryRelease(b);
        b = next;
    }
    if (!g_queue.current && g_queue.waiting)
    {
        ResourceOperation* op = g_queue.waiting;
        g_queue.waiting = op->next;
        op->next = nullptr;
        g_queue.current = op;
        op->Start();
    }
    if (g_queue.current)
        g_queue.current->Poll();
}

void ResourceManager::WaitForLoads()
{
    while (!g_queue.idle)
    {
        if (g_waitAbort && g_waitAbort())
            return;
        Update();
        if (g_waitPump)
            g_waitPump();
        else
            std::this_thread::yield();
    }
}

bool ResourceManager::IsIdle()
{
    return g_queue.idle != 0;
}

void* ResourceManager::TakeOperationRecord()
{
    BuildPools();
    OperationRecord* r = g_freeOperations;
    if (!r)
        return nullptr;
    g_freeOperations = r->nextFree;
    return r->bytes;
}

void ResourceManager::GiveOperationRecord(void* record)
{
    auto* r = reinterpret_cast<OperationRecord*>(record);
    r->nextFree = g_freeOperations;
    g_freeOperations = r;
}

void ResourceManager::SetAllocator(IMemory* allocator)
{
    std::lock_guard<std::mutex> lock(g_nameLock);
    if (allocator != g_allocator)
    {
        // Later names come from the new allocator.
        g_namePieceAt = nullptr;
        g_namePieceEnd = nullptr;
    }
    g_allocator = allocator;
}
IMemory* ResourceManager::GetAllocator()
{
    return g_allocator;
}
void ResourceManager::SetPrintHook(PrintHook hook)
{
    g_printHook = hook;
}
void ResourceManager::SetWaitAbort(bool (*abort)())
{
    g_waitAbort = abort;
}

void ResourceManager::SetWaitPump(void (*pump)())
{
    g_waitPump = pump;
}

void ResourceManager::Print(const char* channel, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_printHook)
        g_printHook(channel, text);
    else if (std::strcmp(channel, "alert") == 0)
        PRINT_print(PRINT_ALERT, "%s", text);
    else if (std::strcmp(channel, "file") == 0)
        PRINT_print(PRINT_FILE, "%s", text);
    else
        std::fprintf(stderr, "%s: %s", channel, text);
}

void ResourceManager::Reset()
{
    std::lock_guard<std::mutex> lock(g_nameLock);
    g_names = nullptr;
    ++g_nameList;
    std::memset(g_nameBuckets, 0, sizeof g_nameBuckets);
    g_namePieceAt = nullptr;
    g_namePieceEnd = nullptr;
    g_mountOrder = 0;
    g_types = nullptr;
    g_bindings = nullptr;
    g_category = nullptr;
    g_updating = nullptr;
    g_queue.waiting = nullptr;
    g_queue.current = nullptr;
    g_queue.idle = 1;
    g_slotsBuilt = false;
    g_requestsBuilt = false;
    g_operationsBuilt = false;
}

ResourceSystem& ResourceSystem::Get()
{
    static ResourceSystem system;
    return system;
}

void ResourceSystem::Init(std::int32_t, char**)
{
    ResourceManager::SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
    Router::RegisterEventType<ResourceLoadStartEvent>();
    Router::RegisterEventType<ResourceLoadDoneEvent>();
    Router::RegisterEventType<ResourceIdleEvent, LatchedEventChannel1>();
}

void ResourceSystem::Shutdown()
{
    // Init's allocator goes with the rest: its heap is taken down after this, and a system that
    // registers file types only while the manager has an allocator must not reach that heap.
    ResourceManager::Reset();
    ResourceManager::SetAllocator(nullptr);
}
