/*
 * Loads the files of a folder into heap blocks, either from one package named after the folder
 * with .ccd added or one by one from the loose folder, and registers them with ResourceManager.
 * Both loaders run as a chain of queued file operations: Start queues an open, and its completion
 * queues the step that follows. Completions publish progress through the atomics finished and
 * status, plus step for packages; Poll reads them, registers newly finished entries and sets
 * kDone. The package loader decodes its stream straight into the file blocks, in the order of the
 * directory walk. Its buffers are globals shared by its instances, so package loads must not
 * overlap. Release frees the table and blocks and returns a loader to kIdle.
 */
#include "Resource/PackageLoader.h"
#include "Common/ByteOrder.h"

#include "Common/Assert.h"
#include "Common/ByteReader.h"
#include "LowLevel/File.h"
#include "Memory/IMemory.h"
#include "Resource/ResourceManager.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr std::uint32_t kHeaderSize = 32;
// Bounds the directory, one data read and the decoder's input. The sizes of g_frames and g_visited
// derive from it, so the walk's limits move with it.
constexpr std::uint32_t kBufferSize = 32768;
// The 32 header bytes plus the 8-byte root link that WalkDirectory reads at offset 32.
constexpr std::uint32_t kMinDirectory = 40;
constexpr int kReadPriority = 0;
constexpr int kOpenPriority = 100;
// 16777216 bytes, so the running path offset in BuildTable fits in 32 bits.
constexpr std::uint64_t kMaxPathBytes = 16u << 20;

// One set of buffers for the program: the resource queue loads one folder at a time. The loader
// started last owns them; a read of another loader still landing in them would be that rule broken.
std::uint8_t g_header[kHeaderSize];
// Read from offset 0 of the package, so it begins with the header again and offsets in the
// directory count from the start of the package.
std::uint8_t g_directory[kBufferSize];
std::uint8_t g_read[kBufferSize];
// Input left over from the last Decode at the front, the newly read bytes behind it.
std::uint8_t g_input[kBufferSize];
std::atomic<const void*> g_buffersOwner{nullptr};

// State of the directory walk (one package at a time).
struct WalkFrame
{
    std::uint32_t links; // offset of the node's links
    std::uint32_t linkCount;
    std::uint32_t nextLink;
    std::uint32_t nameOffset; // the link name that led here (0 for the root)
    std::uint32_t nameLength;
};
// Explicit stack in place of recursion. Nodes may overlap, as just an equal offset counts as a
// repeat, so the number of 16-byte nodes that fit does not bound the depth and WalkDirectory tests
// it.
WalkFrame g_frames[kBufferSize / 16 + 2];
// One bit per byte offset in the directory: a node at offset 43 is bit 3 of byte 5.
std::uint8_t g_visited[kBufferSize / 8];

// What the walk hands to its visitor. The name is an offset into the directory, not a copy, so it
// is usable just while that buffer keeps its contents.
struct WalkFile
{
    std::uint32_t nameOffset;
    std::uint32_t nameLength;
    std::uint32_t size;
    std::uint64_t pathLength; // with the folders and separators, without the NUL
};

// Checks the name at offset: terminated inside the directory, non-empty, not "." or "..",
// without separators. Returns its length or -1.
long CheckName(const std::uint8_t* dir, std::uint32_t size, std::uint64_t offset)
{
    // Must come first: it keeps the start inside the buffer and stops size - offset from wrapping.
    if (offset >= size)
        return -1;
    const void* nul = std::memchr(dir + offset, 0, size - offset);
    if (!nul)
        return -1;
    const long length = static_cast<const std::uint8_t*>(nul) - (dir + offset);
    const char* name = reinterpret_cast<const char*>(dir + offset);
    if (length == 0 || (length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.'))
        return -1;
    for (long i = 0; i < length; ++i)
        if (name[i] == '/' || name[i] == '\\')
            return -1;
    return length;
}

// Walks the tree depth first (a node's files, then its sub-folders), calling visit for each file
// record with the frames on the stack. Returns null, or the reason the directory is refused.
template <class Visit> const char* WalkDirectory(const std::uint8_t* dir, std::uint32_t size, Visit&& visit)
{
    // The walk reads without changing the directory, so repeated walks give the same files in the
    // same order. BuildTable relies on this to count, measure and fill in separate passes.
    ByteReader reader(dir, size);
    std::memset(g_visited, 0, sizeof g_visited);
    std::uint32_t depth = 0;
    std::uint64_t nodeOffset = 0;
    {
        ByteReader root = reader.Sub(32, 8);
        root.U32();
        nodeOffset = root.U32();
        if (!root.Ok())
            return "directory too short for the root link";
    }
    std::uint32_t nameOffset = 0, nameLength = 0;
    while (true)
    {
        // Enter the node at nodeOffset.
        if (nodeOffset + 16 > size)
            return "folder node outside the directory";
        // Refusing a second visit makes the walk end even if a link leads back to a parent. The
        // bounds test above also keeps this index inside g_visited.
        if (g_visited[nodeOffset >> 3] & (1u << (nodeOffset & 7)))
            return "folder node reached twice";
        g_visited[nodeOffset >> 3] |= static_cast<std::uint8_t>(1u << (nodeOffset & 7));
        ByteReader node = reader.Sub(static_cast<std::size_t>(nodeOffset), 16);
        // Widened to 64 bits so that the sums below cannot wrap: a count of 0x10000000 times 16
        // would be 0 in 32 bits and pass the range test.
        const std::uint64_t records = node.U32();
        const std::uint64_t links = node.U32();
        const std::uint64_t recordCount = node.U32();
        const std::uint64_t linkCount = node.U32();
        if (records + 16 * recordCount > size)
            return "file records outside the directory";
        if (links + 8 * linkCount > size)
            return "folder links outside the directory";
        if (depth + 1 >= sizeof g_frames / sizeof g_frames[0])
            return "folders nested too deeply";
        // The frame is filled before the files are visited, since a visitor builds folder paths
        // from frames 1 to depth.
        g_frames[depth] = WalkFrame{static_cast<std::uint32_t>(links), static_cast<std::uint32_t>(linkCount),
                                    0, nameOffset, nameLength};
        // Length of the folder part of the path. It starts at frame 1 because the root has no
        // name: folders a and bc give 2 + 3 = 5, so a file x has pathLength 6, for a/bc/x.
        std::uint64_t prefix = 0;
        for (std::uint32_t i = 1; i <= depth; ++i)
            prefix += g_frames[i].nameLength + 1;
        for (std::uint64_t i = 0; i < recordCount; ++i)
        {
            ByteReader record = reader.Sub(static_cast<std::size_t>(records + 16 * i), 16);
            const std::uint32_t name = record.U32();
            record.U32();
            const std::uint32_t fileSize = record.U32();
            const long length = CheckName(dir, size, name);
            if (length < 0)
                return "bad file name in the directory";
            // The visitor can stop the walk early. That also returns null, so whatever lies behind
            // the stopping point has not been checked; BuildTable therefore makes its first pass
            // over the whole tree.
            if (!visit(WalkFile{name, static_cast<std::uint32_t>(length), fileSize, prefix + length}, depth))
                return nullptr; // the visitor has what it wants
        }
        // From here depth counts the frames on the stack. A node without links is popped at once,
        // and a parent whose links are used up goes with it.
        ++depth;
        // Find the next link to descend into, climbing as frames run out.
        while (depth > 0 && g_frames[depth - 1].nextLink == g_frames[depth - 1].linkCount)
            --depth;
        // The root's links are used up too, so the whole tree has been walked.
        if (depth == 0)
            return nullptr;
        WalkFrame& parent = g_frames[depth - 1];
        ByteReader link = reader.Sub(parent.links + 8u * parent.nextLink, 8);
        // Advanced before descending, so that coming back to this frame continues with the next
        // sibling.
        ++parent.nextLink;
        const std::uint32_t linkName = link.U32();
        nodeOffset = link.U32();
        const long length = CheckName(dir, size, linkName);
        if (length < 0)
            return "bad folder name in the directory";
        nameOffset = linkName;
        nameLength = static_cast<std::uint32_t>(length);
    }
}

// Allocates the block of one table entry with the alignment of its name.
bool AllocateBlock(IMemory* heap, FileEntry& e, const char* file, int line)
{
    const std::uint32_t alignment = ResourceManager::GetFileAlignment(e.name->text);
    // Room for the worst shift. With size 100 and alignment 16, 115 bytes are asked for; a block
    // at 0x1008 gives data at 0x1010, and the file ends at 0x1074, before the block's end at
    // 0x107B.
    const std::uint64_t bytes = static_cast<std::uint64_t>(e.size) + (alignment ? alignment - 1 : 0);
    if (bytes > 0xFFFFFFFFu)
        return false;
    // An empty file still gets a block of 1 byte, so a null result means failure here and not a
    // size of 0.
    e.rawBlock = heap->Alloc(static_cast<std::uint32_t>(bytes ? bytes : 1), file, line);
    if (!e.rawBlock)
        return false;
    std::uintptr_t p = reinterpret_cast<std::uintptr_t>(e.rawBlock);
    if (alignment > 1)
        p = (p + alignment - 1) & ~static_cast<std::uintptr_t>(alignment - 1);
    e.data = reinterpret_cast<void*>(p);
    return true;
}

} // namespace

// Shared parts.

void cPackageLoader::Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
}

// registered keeps its place between calls, so repeated polls with a growing count offer an entry
// once. Skipped entries are passed over but still counted, which keeps the count in step with
// finished.
void cPackageLoader::RegisterFinished(std::uint32_t done)
{
    for (; registered < done && registered < fileCount; ++registered)
        if (!table[registered].skipped)
            ResourceManager::RegisterLoadedFile(mount, &table[registered]);
}

// Rounds the table up to a 64-byte boundary by asking for 63 bytes more. tableBlock keeps the
// heap's pointer, which is the one to free. On failure table stays null, so a later FreeTable does
// nothing.
FileEntry* cPackageLoader::AllocateTable(std::uint64_t bytes)
{
    constexpr std::uintptr_t kLine = 64;
    table = nullptr;
    tableBlock = nullptr;
    // Keeps the size with its 63 extra bytes within the 32-bit count given to the heap.
    if (bytes > 0xFFFFFFFFu - (kLine - 1))
        return nullptr;
    tableBlock =
        heap->Alloc(static_cast<std::uint32_t>(bytes + kLine - 1), "Resource\\PackageLoader", __LINE__);
    if (tableBlock)
        table = reinterpret_cast<FileEntry*>((reinterpret_cast<std::uintptr_t>(tableBlock) + kLine - 1) &
                                             ~(kLine - 1));
    return table;
}

// Frees blocks up to allocated, not fileCount: entries beyond it have no block, and after a failed
// build may not even be initialised. The pointers are cleared, so a second call does nothing.
void cPackageLoader::FreeTable()
{
    if (table)
    {
        for (std::uint32_t i = 0; i < allocated; ++i)
            heap->Free(table[i].rawBlock, "Resource\\PackageLoader", __LINE__);
        heap->Free(tableBlock, "Resource\\PackageLoader", __LINE__);
    }
    table = nullptr;
    tableBlock = nullptr;
    allocated = 0;
}

// The package loader.

void cPackageLoaderCcd::Start()
{
    g_buffersOwner.store(this);
    status.store(kRunning, std::memory_order_release);
    registered = 0;
    finished.store(0);
    // The count is unknown until the header is read. This value cannot equal the finished count of
    // 0 in the meantime.
    fileCount = 0xFFFFFFFFu;
    failed = false;
    reason[0] = 0;
    table = nullptr;
    paths = nullptr;
    pathOffsets = nullptr;
    allocated = 0;
    file = 0;
    const std::string path = std::string(mount->folder->text) + ".ccd";
    // Set before the operation is queued, because OnCompleted chooses its case by step.
    step.store(kStageOpen, std::memory_order_release);
    const std::uint32_t handle =
        FILE_queueopen(path.c_str(), 1, kOpenPriority, reinterpret_cast<std::uintptr_t>(this));
    if (!handle)
    {
        Fail("no file operation could be queued");
        status.store(kFailed, std::memory_order_release);
        return;
    }
    FILESYS_callbackop(handle, Completed);
}

// The user value is the loader's own address, handed over when the operation was queued, so the
// loader must outlive its pending operations.
void cPackageLoaderCcd::Completed(std::uint32_t handle, std::int32_t, std::uintptr_t user)
{
    reinterpret_cast<cPackageLoaderCcd*>(user)->OnCompleted(handle);
}

// Callers store the new step first and return right after this call, as the completion carries the
// load on. If queueing fails, the file is already open and so goes through Close.
void cPackageLoaderCcd::QueueRead(std::uint32_t offset, void* buffer, std::uint32_t count)
{
    // Kept so that the data stage can tell a short read from a full one.
    chunk = count;
    const std::uint32_t handle =
        FILE_queueread(file, offset, buffer, count, kReadPriority, reinterpret_cast<std::uintptr_t>(this));
    if (!handle)
    {
        Fail("no file operation could be queued");
        failed = true;
        Close();
        return;
    }
    FILESYS_callbackop(handle, Completed);
}

// Ends both good and failed loads. The verdict falls when the close completes, where failed
// decides between kFailed and kStageDone.
void cPackageLoaderCcd::Close()
{
    step.store(kStageClose, std::memory_order_release);
    const std::uint32_t handle = FILE_queueclose(file, kOpenPriority, reinterpret_cast<std::uintptr_t>(this));
    if (!handle)
    {
        // The file cannot be closed through the queue: close it here, on the worker.
        FILE_closehandle(file);
        file = 0;
        // An earlier failure keeps its own reason, which says more than the close does.
        if (!reason[0])
            Fail("no file operation could be queued");
        status.store(kFailed, std::memory_order_release);
        return;
    }
    FILESYS_callbackop(handle, Completed);
}

// Walks the directory three times: to check it and count the records, to measure the paths of the
// first fileCount files, and to fill the table. With the sizes known first, the table and paths
// fit in one allocation. On failure the reason is set and OnCompleted closes the file; what was
// allocated stays until Release.
bool cPackageLoaderCcd::BuildTable()
{
    std::uint64_t records = 0;
    const char* bad = WalkDirectory(g_directory, directorySize,
                                    [&](const WalkFile&, std::uint32_t)
                                    {
                                        ++records;
                                        return true;
                                    });
    if (bad)
    {
        Fail("%s", bad);
        return false;
    }
    const std::uint32_t compressed = LoadLE32(g_header + 12);
    // Refused before the later walks, whose visitors take a file before comparing with fileCount
    // and so would take one even for a count of 0.
    if (fileCount == 0)
    {
        Fail("file count 0");
        return false;
    }
    if (fileCount > records)
    {
        Fail("file count %u above the %llu file records", fileCount.load(),
             static_cast<unsigned long long>(records));
        return false;
    }
    if (compressed == 0)
    {
        Fail("data not compressed");
        return false;
    }
    // Sizes of the paths of the files taken.
    std::uint64_t pathBytes = 0;
    std::uint32_t taken = 0;
    WalkDirectory(g_directory, directorySize,
                  [&](const WalkFile& f, std::uint32_t)
                  {
                      pathBytes += f.pathLength + 1;
                      // Stops after the last wanted file: with fileCount 3 the results are true,
                      // true, false. The extra byte per path above is its NUL.
                      return ++taken < fileCount;
                  });
    if (pathBytes > kMaxPathBytes)
    {
        Fail("paths inside the package too long");
        return false;
    }
    // One block holds the entries, then one 32-bit path offset per file, then the path characters.
    // The entries lead because AllocateTable aligns the start of the block.
    const std::uint64_t tableBytes = sizeof(FileEntry) * static_cast<std::uint64_t>(fileCount);
    const std::uint64_t offsetBytes = sizeof(std::uint32_t) * static_cast<std::uint64_t>(fileCount);
    if (!AllocateTable(tableBytes + offsetBytes + pathBytes))
    {
        Fail("heap cannot hold the file table of %llu bytes for %s",
             static_cast<unsigned long long>(tableBytes + offsetBytes + pathBytes), mount->folder->text);
        ResourceManager::Print("alert", "%s: heap cannot hold the file table (%llu bytes)\n",
                               mount->folder->text,
                               static_cast<unsigned long long>(tableBytes + offsetBytes + pathBytes));
        return false;
    }
    pathOffsets = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(table) + tableBytes);
    paths = reinterpret_cast<char*>(pathOffsets) + offsetBytes;
    std::uint32_t index = 0;
    std::uint32_t pathAt = 0;
    bool allocFailed = false;
    WalkDirectory(
        g_directory, directorySize,
        [&](const WalkFile& f, std::uint32_t depth)
        {
            // The entry is cleared first, so skipped is 0 and both block pointers are null until
            // AllocateBlock sets them.
            FileEntry& e = table[index];
            std::memset(&e, 0, sizeof e);
            const std::string name(reinterpret_cast<const char*>(g_directory + f.nameOffset), f.nameLength);
            e.name = ResourceManager::InternName(name.c_str());
            e.size = f.size;
            pathOffsets[index] = pathAt;
            // Frames 1 to depth name the folders from the top down. Folders a and bc with file x
            // write a/bc/x and a NUL, 7 bytes, matching the pathLength + 1 counted in the second
            // walk.
            for (std::uint32_t i = 1; i <= depth; ++i)
            {
                std::memcpy(paths + pathAt, g_directory + g_frames[i].nameOffset, g_frames[i].nameLength);
                pathAt += g_frames[i].nameLength;
                paths[pathAt++] = '/';
            }
            std::memcpy(paths + pathAt, name.data(), name.size());
            pathAt += static_cast<std::uint32_t>(name.size());
            paths[pathAt++] = 0;
            if (!e.name || !AllocateBlock(heap, e, "Resource\\PackageLoader", __LINE__))
            {
                // index is not advanced, so the message below names the entry that failed and
                // FreeTable stops before it.
                allocFailed = true;
                return false;
            }
            allocated = ++index;
            return index < fileCount;
        });
    if (allocFailed)
    {
        Fail("heap cannot hold file %u (%u bytes) of %s", index, table[index].size, mount->folder->text);
        ResourceManager::Print("alert", "%s: heap cannot hold a block of %u bytes\n", mount->folder->text,
                               table[index].size);
        return false;
    }
    return true;
}

// Feeds the decoder the leftover input plus the new bytes and lets it write straight into the file
// blocks. One call may finish several files or just part of one; a part-written file continues in
// the next call.
void cPackageLoaderCcd::Decode(std::uint32_t bytes)
{
    // Fits because the data stage never asks for more than kBufferSize - unconsumed bytes.
    std::memcpy(g_input + unconsumed, g_read, bytes);
    decompressor.SetInput(g_input, unconsumed + bytes);
    std::uint32_t done = finished.load(std::memory_order_relaxed);
    while (done < fileCount)
    {
        // blockSet survives between calls. Setting the output again for a half-written file would
        // restart it at its first byte.
        if (!blockSet)
        {
            decompressor.SetOutput(table[done].data, table[done].size);
            blockSet = true;
        }
        const bool more = decompressor.Run();
        if (decompressor.outputWanted == 0)
        {
            // The file's last byte is written: hand it over.
            blockSet = false;
            // The release store makes the file's bytes visible to a Poll that reads this count
            // with acquire.
            finished.store(++done, std::memory_order_release);
            // Empty files complete without input.
            if (!more && !decompressor.Ended() && (done >= fileCount || table[done].size != 0))
                break;
            continue;
        }
        break;
    }
    unconsumed = decompressor.available;
    // Moves the rest to the front for the next read to follow. Both ranges lie in g_input and may
    // overlap, hence memmove.
    if (unconsumed)
        std::memmove(g_input, decompressor.input, unconsumed);
}

// The package's state machine. A case that goes well stores the next step, queues its operation
// and returns; a break leads to the common failure path at the end, which closes the open file.
void cPackageLoaderCcd::OnCompleted(std::uint32_t handle)
{
    const std::uint32_t result = FILESYS_completeop(handle);
    const std::uint32_t stage = step.load(std::memory_order_relaxed);
    // Opens and closes fill no buffer, so ownership matters just for completed reads.
    KVT_ASSERT(stage == kStageOpen || stage == kStageClose || g_buffersOwner.load() == this,
               "the package buffers serve one folder at a time");
    switch (stage)
    {
        case kStageOpen:
            file = result;
            if (!file)
            {
                // No package: the loose folder takes over without a message.
                status.store(kFailed, std::memory_order_release);
                return;
            }
            step.store(kStageHeader, std::memory_order_release);
            QueueRead(0, g_header, kHeaderSize);
            return;
        case kStageHeader:
            if (result < kHeaderSize)
            {
                Fail("short header");
                break;
            }
            directorySize = LoadLE32(g_header + 8);
            fileCount = LoadLE32(g_header + 20);
            // The lower bound guarantees the root link. The upper one keeps the read inside
            // g_directory and node offsets inside g_visited.
            if (directorySize < kMinDirectory || directorySize > kBufferSize)
            {
                Fail("directory size %u out of range", directorySize);
                break;
            }
            step.store(kStageDirectory, std::memory_order_release);
            QueueRead(0, g_directory, directorySize);
            return;
        case kStageDirectory:
            if (result < directorySize)
            {
                Fail("short directory");
                break;
            }
            if (!BuildTable())
                break;
            remaining = LoadLE32(g_header + 16);
            // The compressed data begin right behind the directory, whose size counts from the
            // start of the package and so includes the header.
            readOffset = directorySize;
            unconsumed = 0;
            blockSet = false;
            decompressor.Reset();
            step.store(kStageData, std::memory_order_release);
            // Files of size 0 need no data, so a package holding nothing else can still load.
            if (remaining == 0)
            {
                Decode(0);
                if (finished.load() < fileCount)
                    Fail("data ends before the last file");
                else
                {
                    Close();
                    return;
                }
                break;
            }
            QueueRead(readOffset, g_read, std::min(remaining, kBufferSize));
            return;
        case kStageData:
        {
            if (result < chunk)
            {
                Fail("short data section");
                break;
            }
            remaining -= result;
            readOffset += result;
            Decode(result);
            if (decompressor.Failed())
            {
                Fail("repeat reaches before the data produced");
                break;
            }
            if (finished.load() == fileCount)
            {
                // Everything is written; trailing data are ignored.
                Close();
                return;
            }
            if (decompressor.Ended() || remaining == 0)
            {
                Fail("data end before the last file is complete");
                break;
            }
            // Leaves room for the leftover: with 3 bytes unconsumed, at most 32765 are read.
            QueueRead(readOffset, g_read, std::min(remaining, kBufferSize - unconsumed));
            return;
        }
        case kStageClose:
            file = 0;
            // A close result of 0 means failure. If the load had already failed, the earlier
            // reason is kept.
            if (result == 0 && !failed)
            {
                failed = true;
                Fail("close failed");
            }
            if (failed)
            {
                // Only the status: a step of 0 with the loader still running would read as done.
                status.store(kFailed, std::memory_order_release);
                return;
            }
            // Success: Poll reports done once the step is 0; nothing is touched after this store.
            step.store(kStageDone, std::memory_order_release);
            return;
        default:
            return;
    }
    // A failure after a successful open: close first, report failed when the close is back.
    failed = true;
    Close();
}

// Registration happens here and not in the completions, so it runs on the thread that polls. A
// finished count equal to fileCount is not enough for kDone, since the close may still be pending;
// step must have reached kStageDone as well.
void cPackageLoaderCcd::Poll()
{
    const std::uint32_t s = status.load(std::memory_order_acquire);
    if (s == kIdle)
    {
        finished.store(0);
        table = nullptr;
        return;
    }
    if (s != kRunning)
        return;
    // The step first: once it reads 0 the finished count is final.
    const std::uint32_t stepNow = step.load(std::memory_order_acquire);
    const std::uint32_t done = finished.load(std::memory_order_acquire);
    RegisterFinished(done);
    if (done == fileCount && stepNow == kStageDone)
        status.store(kDone, std::memory_order_release);
}

// kReleasing makes a Poll return early while the table goes, and kIdle comes last. No file
// operation of this loader may be pending, as a completion would still use the table.
void cPackageLoaderCcd::Release()
{
    const void* self = this;
    // Gives the buffers up just if this loader still owns them; one started later keeps them. The
    // exchange overwrites self on a mismatch, hence the local copy.
    g_buffersOwner.compare_exchange_strong(self, nullptr);
    status.store(kReleasing);
    FreeTable();
    // Both arrays lie inside the table's block and went with it.
    paths = nullptr;
    pathOffsets = nullptr;
    status.store(kIdle);
}

// Bounded by allocated, as entries up to there have their path and block complete. The text lives
// in the table's block and is gone after Release.
const char* cPackageLoaderCcd::PathOf(std::uint32_t index) const
{
    if (!table || !paths || index >= allocated)
        return nullptr;
    return paths + pathOffsets[index];
}

// The loose-directory loader.

namespace
{
// Game names ignore case, so of names in one folder that differ only in case the first listed is read
// and the others are dropped, with one line for the folder.
void DropCaseTwins(const std::string& folder, std::vector<FILE_LISTENTRY>* entries)
{
    std::vector<FILE_LISTENTRY> kept;
    std::string first, dropped, takes;
    int more = 0;
    for (FILE_LISTENTRY& e : *entries)
    {
        NameNode* name = ResourceManager::InternName(e.name.c_str());
        const auto twin = std::find_if(kept.begin(), kept.end(),
                                       [&](const FILE_LISTENTRY& k) {
                                           // A name that could not be interned matches nothing and
                                           // is kept, so Start meets the null name again and fails
                                           // the load.
                                           return name && ResourceManager::InternName(k.name.c_str()) == name;
                                       });
        if (twin == kept.end())
        {
            kept.push_back(std::move(e));
            continue;
        }
        if (dropped.empty())
        {
            takes = twin->name;
            dropped = e.name;
        }
        else
            ++more;
    }
    if (!dropped.empty())
        ResourceManager::Print("alert", "%s: %s and %s differ only in case; %s is read%s\n", folder.c_str(),
                               takes.c_str(), dropped.c_str(), takes.c_str(),
                               more ? (" (" + std::to_string(more) + " more such names dropped)").c_str()
                                    : "");
    *entries = std::move(kept);
}
} // namespace

// The listed names are needed only while files are opened: once the last file is read or the load
// fails they go, with their storage, since a mount still loaded when the program ends is never
// destroyed.
void cPackageLoaderDir::ForgetListedNames()
{
    // clear() would keep the capacity; swapping with an empty vector hands the storage to the
    // temporary, which frees it.
    std::vector<std::string>().swap(onDisk);
}

// Lists the folder and allocates the table and a block per file before the first open, so running
// out of memory shows up before a file is read. The files are then read one after another.
void cPackageLoaderDir::Start()
{
    status.store(kRunning, std::memory_order_release);
    registered = 0;
    finished.store(0);
    fileCount = 0;
    allocated = 0;
    table = nullptr;
    reason[0] = 0;
    closeFailed = false;
    std::vector<FILE_LISTENTRY> entries;
    onDisk.clear();
    const std::string folder = mount->folder->text;
    if (!FILE_listfolder(folder.c_str(), &entries) || entries.empty())
        return; // nothing to read: the next Poll reports done, loaded and empty
    DropCaseTwins(folder, &entries);
    const std::uint32_t count = static_cast<std::uint32_t>(entries.size());
    if (!AllocateTable(sizeof(FileEntry) * static_cast<std::uint64_t>(count)))
    {
        ResourceManager::Print("alert", "%s: heap cannot hold the file table (%zu bytes)\n", folder.c_str(),
                               sizeof(FileEntry) * count);
        Fail("heap cannot hold the file table");
        ForgetListedNames();
        status.store(kFailed, std::memory_order_release);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        FileEntry& e = table[i];
        std::memset(&e, 0, sizeof e);
        e.size = entries[i].size;
        e.name = ResourceManager::InternName(entries[i].name.c_str());
        if (!e.name || !AllocateBlock(heap, e, "Resource\\PackageLoader", __LINE__))
        {
            ResourceManager::Print("alert", "%s: heap cannot hold %s (%u bytes)\n", folder.c_str(),
                                   entries[i].name.c_str(), e.size);
            Fail("heap cannot hold a block");
            // Clears table as well, which keeps Poll from registering entries of a load that never
            // began reading.
            FreeTable();
            ForgetListedNames();
            status.store(kFailed, std::memory_order_release);
            return;
        }
        // Raised per entry, so that FreeTable after a failure at entry i frees blocks 0 to i - 1.
        allocated = i + 1;
        // Filled in table order: onDisk[i] is the listed name of table[i], which StartFile relies
        // on.
        onDisk.push_back(entries[i].name);
    }
    // Set before the first open, because OnCompleted compares with it to find the last file.
    fileCount = count;
    StartFile(0);
}

// current and phase are set before queueing, as OnCompleted picks the entry and the case by them.
// A failure here leaves the table in place, so files finished earlier can still be registered by
// Poll.
void cPackageLoaderDir::StartFile(std::uint32_t index)
{
    current = index;
    phase = kOpening;
    // By the listed name: the interned name may carry another name's case.
    const std::string path = std::string(mount->folder->text) + "\\" + onDisk[index];
    const std::uint32_t handle =
        FILE_queueopen(path.c_str(), 1, kOpenPriority, reinterpret_cast<std::uintptr_t>(this));
    if (!handle)
    {
        Fail("no file operation could be queued");
        ForgetListedNames();
        status.store(kFailed, std::memory_order_release);
        return;
    }
    FILESYS_callbackop(handle, Completed);
}

void cPackageLoaderDir::Completed(std::uint32_t handle, std::int32_t, std::uintptr_t user)
{
    reinterpret_cast<cPackageLoaderDir*>(user)->OnCompleted(handle);
}

// Takes one file through open, read and close, then starts the next. A failed read skips just that
// file, while a failed open ends the load.
void cPackageLoaderDir::OnCompleted(std::uint32_t handle)
{
    const std::uint32_t result = FILESYS_completeop(handle);
    FileEntry& e = table[current];
    bool closed = false;
    switch (phase)
    {
        case kOpening:
        {
            file = result;
            if (!file)
            {
                ResourceManager::Print("file", "%s\\%s: cannot be opened\n", mount->folder->text,
                                       e.name->text);
                Fail("cannot open %s", e.name->text);
                ForgetListedNames();
                status.store(kFailed, std::memory_order_release);
                return;
            }
            phase = kReading;
            readSize = e.size;
            const std::uint32_t h = FILE_queueread(file, 0, e.data, e.size, kReadPriority,
                                                   reinterpret_cast<std::uintptr_t>(this));
            if (h)
            {
                FILESYS_callbackop(h, Completed);
                return;
            }
            // No read is pending, so control leaves the switch with closed still false and goes on
            // to close the file.
            e.skipped = 1;
            ResourceManager::Print("file", "%s\\%s: read could not be queued, left out\n",
                                   mount->folder->text, e.name->text);
            break;
        }
        case kReading:
            if (result != readSize)
            {
                // Left out; the files after it still load.
                e.skipped = 1;
                ResourceManager::Print("file", "%s\\%s: read %u of %u bytes, left out\n", mount->folder->text,
                                       e.name->text, result, readSize);
            }
            break;
        case kClosing:
            if (result == 0)
                closeFailed = true;
            closed = true;
            break;
    }
    if (!closed)
    {
        phase = kClosing;
        const std::uint32_t h = FILE_queueclose(file, kOpenPriority, reinterpret_cast<std::uintptr_t>(this));
        if (h)
        {
            FILESYS_callbackop(h, Completed);
            return;
        }
        FILE_closehandle(file);
        closeFailed = true;
    }
    file = 0;
    // With three files, finished becomes 1 and 2 as the next file starts, but 3 just at the very
    // end, once no close is known to have failed.
    const std::uint32_t next = current + 1;
    if (next < fileCount)
    {
        finished.store(next, std::memory_order_release);
        StartFile(next);
        return;
    }
    if (closeFailed)
    {
        // The status alone, last: a finished count equal to the table would read as done.
        Fail("a close failed");
        ForgetListedNames();
        status.store(kFailed, std::memory_order_release);
        return;
    }
    ForgetListedNames();
    // Last store: Poll may report done and the folder may be freed at once.
    finished.store(next, std::memory_order_release);
}

// Unlike the package loader, this one needs no step: the last finished count is stored after the
// last close, so reaching fileCount means nothing is pending.
void cPackageLoaderDir::Poll()
{
    const std::uint32_t s = status.load(std::memory_order_acquire);
    if (s == kIdle)
    {
        finished.store(0);
        table = nullptr;
        return;
    }
    // Files read before a failure still register: the folder loads with what it has.
    if (s == kFailed && table)
        RegisterFinished(finished.load(std::memory_order_acquire));
    if (s != kRunning)
        return;
    const std::uint32_t done = finished.load(std::memory_order_acquire);
    RegisterFinished(done);
    if (done == fileCount)
        status.store(kDone, std::memory_order_release);
}

// Same order as for a package: kReleasing first, then the memory, then kIdle, from which Start can
// run again.
void cPackageLoaderDir::Release()
{
    status.store(kReleasing);
    FreeTable();
    ForgetListedNames();
    status.store(kIdle);
}
