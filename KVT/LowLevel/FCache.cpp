/*
 * Copies files from a source folder or from memory into a cache folder and keeps a sorted index of
 * them in one memory block, which is saved as the database. FCACHE_init loads the index and starts
 * a thread; FCACHE_queuelist fills the queue and wakes the thread, which copies entries through
 * CacheDataFile and then saves the index. A record starts with flag 0, and MarkComplete sets it to
 * 1 once the data is in place; FCACHE_lookup reports that flag. g_dbLock guards the block and is
 * released while files are copied. It exists only between FCACHE_init and FCACHE_shutdown.
 */
#include "Host/AsciiText.h"
#include "LowLevel/FCache.h"

#include "Host/Files.h"
#include "LowLevel/Crc.h"
#include "LowLevel/File.h"
#include "LowLevel/File_local.h"
#include "LowLevel/List.h"
#include "LowLevel/LowLevel.h"
#include "LowLevel/Print.h"
#include "LowLevel/Sync.h"
#include "LowLevel/Thread.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

namespace
{

// One file waiting for the copy thread. FCACHE_queuelist allocates it; the thread frees it after
// the copy, or FCACHE_shutdown frees it if it was never reached.
struct QueuedFile
{
    QueuedFile* link;
    char name[FCACHE_NAMEBYTES];
    // Orders the queue through QueueKey; filePriority is instead handed to the file calls made
    // while copying.
    std::int32_t listPriority;
    std::int32_t filePriority;
};

CRITSEC g_dbLock; // the database block, the record flags and the total

// Holds the database lock for a scope.
class DbLock
{
public:
    DbLock() { CRITSEC_enter(&g_dbLock); }
    ~DbLock() { CRITSEC_leave(&g_dbLock); }
    DbLock(const DbLock&) = delete;
    DbLock& operator=(const DbLock&) = delete;
};
// Integers in the header are little-endian: header size at 0, the constant 1 at 4, record checksum
// at 8, record count at 12, total bytes at 16, then the interrupted copy's length at 24, name at
// 28 and checksum at 288. The helpers below that read or change the block take no lock themselves,
// so their callers must hold it.
std::uint8_t* g_db = nullptr; // header and records, or null
std::uint32_t g_dbBytes = 0;
// Set by each change that has to reach the disk; FCACHE_writedatabase does nothing while it is
// false.
bool g_dirty = false;

LIST g_queue;
EVENT g_wake; // starts the copy thread's pass over the queue
THREAD g_thread;
bool g_threadStarted = false;
std::atomic<bool> g_active{false};
// Tested between queue entries, so a file being copied is finished first; g_abort is the one that
// CopyBlocks tests between blocks.
std::atomic<bool> g_stop{false};
std::atomic<bool> g_listDone{false};
std::atomic<bool> g_abort{false};
std::atomic<int> g_stopAfter{0};
void (*g_printHook)(const char*) = nullptr;

void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char* format, ...)
{
    // Longer messages are cut to 1023 characters by vsnprintf.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_printHook)
        g_printHook(text);
    else
        PRINT_print(PRINT_FILE, "%s", text);
}

// Unset configuration strings read as empty, so they can be joined or printed without a null test.
const char* Text(const char* s)
{
    return s ? s : "";
}

// Names are appended directly to this text, so the configured folder has to end with its
// separator.
std::string CacheFolder()
{
    return Text(g_lowLevelConfig.cacheFolder);
}

// Reads byte by byte, so neither the alignment of p nor the processor's byte order matters: 28 01
// 00 00 (hex) gives 0x128, or 296. The top byte is widened first because shifting it as an int
// could reach the sign bit.
std::uint32_t Get32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t Get64(const std::uint8_t* p)
{
    return Get32(p) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32);
}

void Put64(std::uint8_t* p, std::uint64_t v)
{
    Put32(p, static_cast<std::uint32_t>(v));
    Put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// Names compare with case folded and '\\' read as '/'.
int Fold(char c)
{
    // The unsigned cast keeps bytes above 127 positive, so they sort after ASCII and cannot be
    // mistaken for the terminator.
    return static_cast<unsigned char>(c == '\\' ? '/' : AsciiLower(c));
}

// This order is also the order of the records on disk, so changing the folding would break the
// bisection over databases already saved. "DATA\A.txt" and "data/a.txt" compare equal.
int CompareNames(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        const int x = Fold(*a);
        const int y = Fold(*b);
        if (x != y)
            return x < y ? -1 : 1;
        if (!x)
            return 0;
    }
}

std::uint32_t RecordCount()
{
    return g_db ? Get32(g_db + 12) : 0;
}

char* RecordName(std::uint32_t i)
{
    // Records follow the header without gaps, a name and then its flag byte: record 2 starts at
    // 296 + 2 * 261 = 818.
    return reinterpret_cast<char*>(g_db + FCACHE_HEADERBYTES + i * FCACHE_RECORDBYTES);
}

// Bisection over the sorted records: the index of the name, or -1 with *place its insertion point.
long FindRecord(const char* name, std::uint32_t* place)
{
    // With records a, c, e and the name d: mid 1 is c, too small, so lo becomes 2; mid 2 is e, too
    // large, so hi becomes 2; the loop ends with insertion point 2. Without a database the count
    // is 0 and the insertion point is 0.
    std::uint32_t lo = 0, hi = RecordCount();
    while (lo < hi)
    {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        const int c = CompareNames(RecordName(mid), name);
        if (c == 0)
            return static_cast<long>(mid);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (place)
        *place = lo;
    return -1;
}

// The result points into the block, so it is good only while the lock is held and until
// FCACHE_addrecord replaces the block.
std::uint8_t* FlagOf(const char* name)
{
    const long i = FindRecord(name, nullptr);
    return i < 0 ? nullptr
                 : reinterpret_cast<std::uint8_t*>(RecordName(static_cast<std::uint32_t>(i))) +
                       FCACHE_NAMEBYTES;
}

void AddTotal(std::uint64_t bytes)
{
    if (g_db)
        Put64(g_db + 16, Get64(g_db + 16) + bytes);
}

std::uint64_t Total()
{
    return g_db ? Get64(g_db + 16) : 0;
}

// A block holding just the header, for the first record.
bool EnsureDatabase()
{
    if (g_db)
        return true;
    g_db = static_cast<std::uint8_t*>(FILE_alloc("FCache Info", FCACHE_HEADERBYTES, LOWLEVEL_ALLOC_OWN));
    if (!g_db)
        return false;
    // Zeroing also sets the record count, the total and the resume fields, whose blank name
    // matches no real file.
    std::memset(g_db, 0, FCACHE_HEADERBYTES);
    Put32(g_db, FCACHE_HEADERBYTES);
    Put32(g_db + 4, 1);
    g_dbBytes = FCACHE_HEADERBYTES;
    return true;
}

bool HasTerminator(const std::uint8_t* p)
{
    return std::memchr(p, 0, FCACHE_NAMEBYTES) != nullptr;
}

// Takes a loaded database block, or frees it when its size, header, names or checksum are wrong.
void AdoptDatabase(std::uint8_t* block, std::uint32_t size)
{
    // The size is tested before any field is read, so a short block is rejected without reading
    // past its end.
    bool good =
        block && size >= FCACHE_HEADERBYTES && Get32(block) == FCACHE_HEADERBYTES && Get32(block + 4) == 1;
    if (good)
    {
        // Held in 64 bits so that a huge count in a damaged header cannot wrap the product and
        // match the size by accident. Two records need exactly 296 + 522 = 818 bytes. The size
        // test comes before the loop, which therefore stays inside the block.
        const std::uint64_t count = Get32(block + 12);
        good = size == FCACHE_HEADERBYTES + FCACHE_RECORDBYTES * count && HasTerminator(block + 28);
        for (std::uint64_t i = 0; good && i < count; ++i)
            good = HasTerminator(block + FCACHE_HEADERBYTES + i * FCACHE_RECORDBYTES);
        // The checksum covers the records but not the header. With no records the length is 0, for
        // which CRC32_compute gives 0, the same value FCACHE_writedatabase stored.
        good =
            good && CRC32_compute(block + FCACHE_HEADERBYTES, size - FCACHE_HEADERBYTES) == Get32(block + 8);
    }
    if (!good)
    {
        // A null block, as when nothing was loaded, is passed over without a message; g_db stays
        // null and the first new record creates a block.
        if (block)
        {
            Print("Disk cache database discarded.\n");
            FILE_free(block);
        }
        return;
    }
    g_db = block;
    g_dbBytes = size;
}

// Only tests, and reserves nothing: the total grows later, in MarkComplete.
bool CheckSpace(std::uint64_t size)
{
    const DbLock lock;
    // The sum must stay below the limit: with a limit of 1000 and a total of 600, a file of 399
    // bytes passes and one of 400 is refused.
    if (static_cast<std::int64_t>(Total() + size) >= g_lowLevelConfig.cacheSizeLimit)
        return false;
    // A negative floor turns the free-space test off.
    if (g_lowLevelConfig.cacheFreeFloor >= 0)
    {
        char root[512];
        FILE_rootofpath(CacheFolder().c_str(), root, sizeof root);
        const std::uint64_t free = FILE_freespace(root);
        // The subtraction is signed so that a file larger than the free space gives a negative
        // number instead of wrapping to a huge one. Ending exactly on the floor is allowed.
        if (static_cast<std::int64_t>(free) - static_cast<std::int64_t>(size) <
            g_lowLevelConfig.cacheFreeFloor)
            return false;
    }
    return true;
}

// Call once for each finished file, after its record was added: every call adds the size to the
// total again, and the flag can be set only on an existing record.
void MarkComplete(const char* name, std::uint64_t size)
{
    const DbLock lock;
    AddTotal(size);
    if (std::uint8_t* flag = FlagOf(name))
        *flag = 1;
    g_dirty = true;
}

std::uint32_t QueueKey(void* element, std::uint32_t)
{
    // A higher list priority gives a smaller key: 200 becomes 0xFFFF37.
    return 0xFFFFFFu - static_cast<std::uint32_t>(static_cast<QueuedFile*>(element)->listPriority);
}

void Signal()
{
    EVENT_set(&g_wake);
}

// Sleeps until Signal, makes a single pass over the queue and ends. Entries inserted after that
// pass stay queued until FCACHE_shutdown frees them.
void Thread()
{
    THREAD_setname("kvt-fcache");
    EVENT_wait(&g_wake);
    g_listDone = true;
    // With an abort pending no entry is started, but the database is still written below.
    if (!g_abort)
    {
        while (!g_stop)
        {
            auto* entry = static_cast<QueuedFile*>(LIST_poptail(&g_queue));
            if (!entry)
                break;
            CacheDataFile(entry->name, nullptr, 0, entry->filePriority);
            FILE_free(entry);
        }
    }
    // Saving belongs here because FCACHE_shutdown only joins this thread and then frees the block.
    FCACHE_writedatabase();
}

// Reads one block and waits for it, returning the bytes read. The status is -2 when the read could
// not be queued; CopyBlocks goes on only with status 1.
std::uint32_t ReadBlock(std::uint32_t file, std::uint32_t offset, void* buffer, int priority, int* status)
{
    const std::uint32_t op = FILE_queueread(file, offset, buffer, FCACHE_BLOCKBYTES, priority, 0);
    if (!op)
    {
        *status = -2;
        return 0;
    }
    *status = FILE_wait(op);
    return FILESYS_completeop(op);
}

} // namespace

std::uint32_t CRC32_compute(const void* data, std::uint32_t length)
{
    // Fewer than four bytes cannot fill the starting register, so the result is defined as 0.
    if (length < 4)
        return 0;
    // The register form that starts from the complement of the first four bytes and shifts each
    // later byte in at the low end equals the direct form from all ones over all but the last four
    // bytes, with those four (big-endian) added at the end.
    const auto* p = static_cast<const std::uint8_t*>(data);
    const std::uint32_t head = CRC_direct32(0xFFFFFFFFu, p, length - 4);
    const std::uint8_t* tail = p + length - 4;
    const std::uint32_t last = (static_cast<std::uint32_t>(tail[0]) << 24) |
                               (static_cast<std::uint32_t>(tail[1]) << 16) |
                               (static_cast<std::uint32_t>(tail[2]) << 8) | tail[3];
    // For exactly four bytes the head is still all ones, so the two inversions cancel: 01 02 03 04
    // gives 0x01020304.
    return ~(head ^ last);
}

// The result can be passed as `start` for the next piece, so a file checked block by block gives
// the same sum however it is divided.
std::uint16_t CRC16_compute(const void* data, std::uint32_t length, std::uint16_t start)
{
    return CRC_reflected16(start, data, length);
}

bool FCACHE_namesafe(const char* name)
{
    // The empty test comes before name[1] is read, which keeps that read inside the string.
    if (!name || !*name || name[0] == '\\' || name[0] == '/' || (name[1] == ':'))
        return false;
    const char* part = name;
    for (const char* p = name;; ++p)
    {
        if (*p == '\\' || *p == '/' || *p == 0)
        {
            // Only a component that is exactly ".." is refused: "data/../x" fails at its second
            // separator, while "a..b" passes.
            if (p - part == 2 && part[0] == '.' && part[1] == '.')
                return false;
            if (!*p)
                return true;
            part = p + 1;
        }
    }
}

void FCACHE_init()
{
    if (g_active)
        return;
    g_stop = false;
    g_listDone = false;
    g_abort = false;
    g_dirty = false;
    // The lock, queue and event must exist before the thread that uses them. The thread then
    // blocks on g_wake, so it does not touch the database while it is being loaded.
    CRITSEC_init(&g_dbLock);
    LIST_init(&g_queue, QueueKey, 0);
    EVENT_create(&g_wake);
    g_threadStarted = THREAD_create(&g_thread, Thread, nullptr, 0, THREAD_PRIORITY_IDLE);
    if (!g_threadStarted)
        Print("FCACHE_init - unable to start the copy thread, nothing is copied from lists.\n");
    g_active = true;
    const std::string path = CacheFolder() + g_lowLevelConfig.cacheDatabaseName;
    std::uint32_t size = 0;
    // Loaded before the lock is taken, because file workers take the lock for their lookups. Until
    // the block is adopted those lookups find no database and answer 0.
    auto* block = static_cast<std::uint8_t*>(FILE_loadsize(path.c_str(), &size, LOWLEVEL_ALLOC_OWN));
    const DbLock lock;
    AdoptDatabase(block, size);
}

void FCACHE_shutdown()
{
    if (!g_active)
        return;
    // Set before the signal, so a thread still waiting wakes, skips the queue, saves the database
    // and ends.
    g_stop = true;
    Signal();
    // The join has to precede everything below, since the thread uses the event, the queue, the
    // block and the lock.
    if (g_threadStarted)
        THREAD_join(&g_thread);
    g_threadStarted = false;
    EVENT_close(&g_wake);
    while (void* entry = LIST_poptail(&g_queue))
        FILE_free(entry);
    LIST_delete(&g_queue);
    {
        const DbLock lock;
        if (g_db)
            FILE_free(g_db);
        g_db = nullptr;
        g_dbBytes = 0;
        g_active = false;
    }
    CRITSEC_delete(&g_dbLock);
}

bool FCACHE_isactive()
{
    return g_active;
}

std::uint8_t FCACHE_lookup(const char* path)
{
    // Tested before the lock, which does not exist while the module is inactive. Absolute paths
    // are ordinary opens outside the cache, so they get 0 without the message that
    // FCACHE_namesafe's refusal prints.
    if (!g_active || !path || path[0] == '\\' || path[0] == '/' || (path[0] && path[1] == ':'))
        return 0;
    const DbLock lock;
    if (!g_db)
        return 0;
    // Drops a leading "." with the character after it: ".\data\a.txt" becomes "data\a.txt". "..\x"
    // becomes "\x", which is then refused for its leading separator.
    if (path[0] == '.')
        path += path[1] ? 2 : 1;
    if (!FCACHE_namesafe(path))
    {
        Print("FCACHE_lookup - refused name %s.\n", path);
        return 0;
    }
    const std::uint8_t* flag = FlagOf(path);
    // A record whose copy is not complete has flag 0 and gives the same answer as no record.
    return flag ? *flag : 0;
}

// Each line holds three fields split by commas: one that is not used, the priority and the name.
// "x, 25,data/a.txt" queues data/a.txt with priority 25. Returns the number of entries queued,
// leaving out files that were only adopted; a list that cannot be loaded queues nothing but still
// wakes the thread.
int FCACHE_queuelist(const char* listFile)
{
    std::uint32_t size = 0;
    auto* text = static_cast<char*>(FILE_loadsize(listFile, &size, LOWLEVEL_ALLOC_OWN));
    int queued = 0;
    std::uint32_t at = 0;
    while (text && at < size)
    {
        std::uint32_t end = at;
        while (end < size && text[end] != '\n')
            ++end;
        std::string line(text + at, end - at);
        // Steps over the newline; after a last line without one this passes the size by one, which
        // also ends the loop.
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t c1 = line.find(',');
        const std::size_t c2 = c1 == std::string::npos ? c1 : line.find(',', c1 + 1);
        if (c2 == std::string::npos)
        {
            if (!line.empty())
                Print("FCACHE_queuelist - bad line: %s\n", line.c_str());
            continue;
        }
        std::int64_t priority = 0;
        bool negative = false, digits = false;
        std::size_t p = c1 + 1;
        while (p < c2 && line[p] == ' ')
            ++p;
        if (p < c2 && (line[p] == '-' || line[p] == '+'))
            negative = line[p++] == '-';
        // Clamping at each digit keeps the product far from overflowing 64 bits, and the result
        // fits the entry's 32-bit field with either sign.
        for (; p < c2 && line[p] >= '0' && line[p] <= '9'; ++p, digits = true)
            priority = std::min<std::int64_t>(priority * 10 + (line[p] - '0'), 0x7FFFFFFF);
        // Everything after the second comma belongs to the name, so a name may itself contain
        // commas.
        const std::string name = line.substr(c2 + 1);
        if (!digits || name.empty() || name.size() >= FCACHE_NAMEBYTES)
        {
            Print("FCACHE_queuelist - bad line: %s\n", line.c_str());
            continue;
        }
        if (!FCACHE_namesafe(name.c_str()))
        {
            Print("FCACHE_queuelist - refused name %s.\n", name.c_str());
            continue;
        }
        if (negative)
            priority = -priority;
        if (FCACHE_lookup(name.c_str()))
            continue;
        const std::string copy = CacheFolder() + name;
        // A file already in the folder is recorded instead of copied. This comes before the
        // priority test, so it applies to low priorities too.
        if (!host::FilesResolve(copy).empty())
        {
            Print("Already in cache, updating database.\n");
            FCACHE_adoptfile(name.c_str());
            continue;
        }
        // Priorities of 1 and below, negative ones included, are never queued.
        if (priority <= 1)
            continue;
        auto* entry =
            static_cast<QueuedFile*>(FILE_alloc("queued file", sizeof(QueuedFile), LOWLEVEL_ALLOC_OWN));
        if (!entry)
            continue;
        std::memset(entry, 0, sizeof *entry);
        std::memcpy(entry->name, name.c_str(), name.size() + 1);
        entry->listPriority = static_cast<std::int32_t>(priority);
        entry->filePriority = 200;
        LIST_insert(&g_queue, entry);
        ++queued;
    }
    if (text)
        FILE_free(text);
    g_listDone = true;
    Signal();
    return queued;
}

// Writes `data` to the cache, or streams the file from the source folder when `data` is null.
// Returns 1 when the file was copied or already has a record, 0 on failure.
int CacheDataFile(const char* name, const void* data, std::uint32_t size, int filePriority)
{
    Print("Caching file %s... ", name);
    if (!FCACHE_namesafe(name) || std::strlen(name) >= FCACHE_NAMEBYTES)
    {
        Print("refused name %s.\n", name);
        return 0;
    }
    {
        const DbLock lock;
        if (FlagOf(name))
        {
            Print("Already cached.\n");
            return 1;
        }
    }
    if (!data)
        return FCACHE_cachefilestream(name, filePriority);
    if (!CheckSpace(size))
        return 0;
    const std::string path = CacheFolder() + name;
    FCACHE_makefolders(path.c_str());
    std::uint32_t file = 0;
    if (!FILE_open(path.c_str(), 0x04, filePriority, &file))
    {
        Print("CacheDataFile - first open attempt failed on file %s.\n", name);
        if (!FILE_open(path.c_str(), 0x06, filePriority, &file))
        {
            FCACHE_printerror(0);
            return 0;
        }
    }
    Print("CacheDataFile - Writing file %s to disk cache.\n", name);
    // The record goes in before the data, with flag 0, so lookups do not report the file while it
    // is being written.
    if (!FCACHE_addrecord(name))
        FILE_report("%s", Text(g_lowLevelConfig.cacheFailureText));
    const std::uint32_t written = FILE_write(file, 0, data, size, filePriority);
    // Fetched before the close, which could replace the error of the write.
    const int error = FILE_lasterror();
    const bool closed = FILE_close(file, filePriority);
    if (written == size && closed)
    {
        MarkComplete(name, size);
        return 1;
    }
    // Removes the partial copy. The flag was never set, so lookups keep answering 0.
    FILE_delete(path.c_str());
    FCACHE_printerror(error);
    return 0;
}

// Copies into the temporary file and moves it to its real name only when complete, so a partial
// copy never appears under that name. A copy stopped by an abort is continued if the same name
// comes next and the temporary file still matches. The name must be shorter than FCACHE_NAMEBYTES,
// which CacheDataFile has checked.
int FCACHE_cachefilestream(const char* name, int filePriority)
{
    const std::string source = std::string(Text(g_lowLevelConfig.cacheSourceFolder)) + name;
    std::uint32_t in = 0;
    if (!FILE_open(source.c_str(), 0x41, filePriority, &in))
    {
        FCACHE_printerror(0);
        return 0;
    }
    const std::uint32_t size = FILE_getsize(in, filePriority);
    const std::string path = CacheFolder() + name;
    const std::string temporary = CacheFolder() + g_lowLevelConfig.cacheTemporaryName;
    int result = 0;
    if (CheckSpace(size))
    {
        FCACHE_makefolders(path.c_str());
        std::uint32_t resume = 0;
        std::uint16_t checksum = FCACHE_RESUMESTART;
        bool resuming = false;
        std::uint16_t wanted = 0;
        {
            // Take and clear the resume fields; the check reads files, so it runs unlocked
            // (file workers take the lock for their lookups).
            const DbLock lock;
            if (g_db && CompareNames(reinterpret_cast<char*>(g_db + 28), name) == 0)
            {
                resuming = true;
                resume = Get32(g_db + 24);
                wanted = static_cast<std::uint16_t>(g_db[288] | (g_db[289] << 8));
                // Clears length, name and checksum together, 266 bytes from offset 24, so one
                // interruption is resumed at most once.
                std::memset(g_db + 24, 0, 4 + FCACHE_NAMEBYTES + 2);
                g_dirty = true;
            }
        }
        if (resuming)
        {
            std::uint32_t tmp = 0;
            // The open comes last, so the temporary file is open exactly when `intact` is true and
            // the close below matches it.
            bool intact = resume > 0 && resume <= size && FILE_size(temporary.c_str()) == resume &&
                          FILE_open(temporary.c_str(), 0x41, filePriority, &tmp);
            if (intact)
            {
                std::uint8_t block[FCACHE_BLOCKBYTES];
                std::uint16_t sum = FCACHE_RESUMESTART;
                for (std::uint32_t at = 0; at < resume;)
                {
                    // A resume length of 20000 is read as 8192, 8192 and 3616 bytes.
                    const std::uint32_t want = std::min<std::uint32_t>(FCACHE_BLOCKBYTES, resume - at);
                    const std::uint32_t got = FILE_read(tmp, at, block, want, filePriority);
                    sum = CRC16_compute(block, got, sum);
                    // A short read ends the check, which also keeps the loop from standing still
                    // when nothing is read.
                    if (got != want)
                    {
                        intact = false;
                        break;
                    }
                    at += got;
                }
                FILE_close(tmp, filePriority);
                intact = intact && sum == wanted;
                if (intact)
                    checksum = sum;
            }
            // Starting over needs no reset of `checksum`: it leaves its start value only when the
            // check succeeds.
            if (!intact)
                resume = 0;
        }
        std::uint32_t out = 0;
        const std::uint32_t mode = resume ? 0x00 : 0x04;
        bool opened = FILE_open(temporary.c_str(), mode, filePriority, &out);
        if (!opened)
        {
            Print("FCACHE_cachefilestream - first open attempt failed on file %s.\n", name);
            // The second attempt begins an empty copy, so offset and checksum must go back to
            // their start together.
            resume = 0;
            checksum = FCACHE_RESUMESTART;
            opened = FILE_open(temporary.c_str(), 0x06, filePriority, &out);
        }
        if (opened)
        {
            FILE_seek(in, resume);
            FILE_seek(out, resume);
            // The queued reads carry their own offsets: start both files at the resume point.
            std::uint32_t copied = resume;
            std::uint16_t sum = checksum;
            // Returns only the bytes added by this call, while `sum` continues over the resumed
            // part as well.
            const std::uint32_t more = FCACHE_copyblocks(in, out, filePriority, &sum);
            copied += more;
            // Closed before the file is moved, deleted or kept for resuming.
            FILE_close(out, filePriority);
            if (copied == size && !g_abort)
            {
                if (host::FilesMove(host::FilesResolve(temporary), host::FilesResolve(path, true)))
                {
                    // Recorded after the move, so a set flag always follows a file that is already
                    // in place.
                    if (!FCACHE_addrecord(name))
                        FILE_report("%s", Text(g_lowLevelConfig.cacheFailureText));
                    MarkComplete(name, size);
                    result = 1;
                }
                else
                {
                    FILE_delete(temporary.c_str());
                    FCACHE_printerror(0);
                }
            }
            else if (g_abort && copied < size)
            {
                // Stopped part-way: keep the temporary file and what resumes it.
                const DbLock lock;
                if (EnsureDatabase())
                {
                    // The header has room for one interrupted copy, so this replaces any earlier
                    // one. Stopped after two full blocks from the start, it stores 16384 and the
                    // checksum of those bytes.
                    Put32(g_db + 24, copied);
                    std::memset(g_db + 28, 0, FCACHE_NAMEBYTES);
                    std::memcpy(g_db + 28, name, std::strlen(name));
                    g_db[288] = static_cast<std::uint8_t>(sum);
                    g_db[289] = static_cast<std::uint8_t>(sum >> 8);
                    g_dirty = true;
                }
            }
            else
            {
                FILE_delete(temporary.c_str());
                FCACHE_printerror(0);
            }
        }
        else
            FCACHE_printerror(0);
    }
    FILE_close(in, filePriority);
    return result;
}

namespace
{
std::uint32_t CopyBlocks(std::uint32_t source, std::uint32_t temporary, int filePriority,
                         std::uint16_t* checksum, std::uint8_t* const buffers[2]);
} // namespace

// Owns the two buffers around CopyBlocks, so that its several returns need no cleanup. Returns 0
// when the buffers cannot be allocated.
std::uint32_t FCACHE_copyblocks(std::uint32_t source, std::uint32_t temporary, int filePriority,
                                std::uint16_t* checksum)
{
    auto* both =
        static_cast<std::uint8_t*>(FILE_alloc("FCache buffers", 2 * FCACHE_BLOCKBYTES, LOWLEVEL_ALLOC_OWN));
    if (!both)
        return 0;
    std::uint8_t* buffers[2] = {both, both + FCACHE_BLOCKBYTES};
    const std::uint32_t copied = CopyBlocks(source, temporary, filePriority, checksum, buffers);
    FILE_free(both);
    return copied;
}

namespace
{

// Reads the next block into one buffer while the other is being written. Both files must already
// stand at the resume point. Returns the bytes written by this call, and *checksum covers exactly
// those on top of its starting value, so the pair can be stored for a resume.
std::uint32_t CopyBlocks(std::uint32_t source, std::uint32_t temporary, int filePriority,
                         std::uint16_t* checksum, std::uint8_t* const buffers[2])
{
    const std::uint32_t start = FILE_tell(source);
    std::uint32_t copied = 0;
    int blocks = 0;
    int status = 0;
    std::uint32_t got = ReadBlock(source, start, buffers[0], filePriority, &status);
    int current = 0;
    while (status == 1)
    {
        // A block that is not full marks the end: 20000 bytes come as 8192, 8192 and 3616, and the
        // third ends the copy.
        const bool last = got < FCACHE_BLOCKBYTES;
        std::uint32_t op = 0;
        if (!last && !g_abort)
            op = FILE_queueread(source, start + copied + got, buffers[current ^ 1], FCACHE_BLOCKBYTES,
                                filePriority, 0);
        const std::uint32_t written =
            FILE_write(temporary, FILE_tell(temporary), buffers[current], got, filePriority);
        if (written != got)
        {
            FCACHE_printerror(FILE_lasterror());
            // The queued read still writes into a buffer that the caller frees on return, so it
            // must finish first.
            if (op)
            {
                FILE_wait(op);
                FILESYS_completeop(op);
            }
            return copied;
        }
        // The write takes an explicit offset, so the position is moved on here for the next block.
        FILE_seek(temporary, FILE_tell(temporary) + written);
        *checksum = CRC16_compute(buffers[current], got, *checksum);
        copied += got;
        ++blocks;
        if (g_stopAfter > 0 && blocks >= g_stopAfter)
            g_abort = true;
        if (last || !op)
        {
            if (op)
            {
                FILE_wait(op);
                FILESYS_completeop(op);
            }
            return copied;
        }
        status = FILE_wait(op);
        got = FILESYS_completeop(op);
        current ^= 1;
        // The block just read is dropped without being written or counted, so count and checksum
        // still match the temporary file.
        if (g_abort)
            break;
    }
    // Reports failed reads only; an abort arrives here with status 1 and is no failure.
    if (status != 1)
        FILE_report("%s", Text(g_lowLevelConfig.cacheFailureText));
    return copied;
}

} // namespace

// Records a file that already lies in the cache folder, taking its size from the file itself. If
// it cannot be opened, the record stays with flag 0.
void FCACHE_adoptfile(const char* name)
{
    {
        const DbLock lock;
        if (FlagOf(name))
            return;
    }
    if (!FCACHE_addrecord(name))
    {
        FILE_report("%s", Text(g_lowLevelConfig.cacheFailureText));
        return;
    }
    const std::string path = CacheFolder() + name;
    std::uint32_t file = 0;
    if (!FILE_open(path.c_str(), 0x41, FILE_SYNCPRIORITY, &file))
        return;
    const std::uint32_t size = FILE_getsize(file, FILE_SYNCPRIORITY);
    FILE_close(file, FILE_SYNCPRIORITY);
    MarkComplete(name, size);
}

std::uint8_t* FCACHE_addrecord(const char* name)
{
    const DbLock lock;
    if (!name || std::strlen(name) >= FCACHE_NAMEBYTES || !EnsureDatabase())
        return nullptr;
    if (std::uint8_t* flag = FlagOf(name))
        return flag;
    // The block is replaced by a larger one with a gap at the sorted place. With three records and
    // place 1, the first 557 bytes are copied, the new record lands at 557 and the remaining 522
    // bytes move to 818.
    std::uint32_t place = 0;
    FindRecord(name, &place);
    const std::uint32_t count = RecordCount();
    const std::uint32_t bytes = g_dbBytes + FCACHE_RECORDBYTES;
    auto* block = static_cast<std::uint8_t*>(FILE_alloc("FCache Info", bytes, LOWLEVEL_ALLOC_OWN));
    // The old block is still in use and unchanged at this point, so a failed allocation loses
    // nothing.
    if (!block)
        return nullptr;
    const std::uint32_t before = FCACHE_HEADERBYTES + place * FCACHE_RECORDBYTES;
    std::memcpy(block, g_db, before);
    std::uint8_t* record = block + before;
    // Zeroing supplies both the name's terminator and the flag 0.
    std::memset(record, 0, FCACHE_RECORDBYTES);
    std::memcpy(record, name, std::strlen(name));
    std::memcpy(record + FCACHE_RECORDBYTES, g_db + before, g_dbBytes - before);
    // Count and block size must grow together, since AdoptDatabase rejects a database where they
    // disagree.
    Put32(block + 12, count + 1);
    FILE_free(g_db);
    g_db = block;
    g_dbBytes = bytes;
    g_dirty = true;
    // Points into the new block and lasts only until the next insertion; the callers here just
    // test it for null.
    return record + FCACHE_NAMEBYTES;
}

// Makes the folder in front of each separator, outermost first: "cache/data/a.txt" makes "cache"
// and then "cache/data". The last component is taken as the file name. Failures are printed and
// the loop goes on.
void FCACHE_makefolders(const char* path)
{
    const std::string text = Text(path);
    // Starts at 1 so that a leading separator does not ask for a folder with an empty name.
    for (std::size_t i = 1; i < text.size(); ++i)
    {
        if (text[i] != '\\' && text[i] != '/')
            continue;
        const std::string folder = host::FilesResolve(text.substr(0, i), true);
        if (folder.empty() || !host::FilesMakeFolder(folder))
            FCACHE_printerror(0);
    }
}

// Code 0 stands for the last file error. The text goes to stderr, not through Print or its hook.
void FCACHE_printerror(int code)
{
    const std::string text = host::FilesErrorText(code ? code : FILE_lasterror());
    std::fprintf(stderr, "%s\n", text.c_str());
}

void FCACHE_writedatabase()
{
    // A copy is written unlocked: file workers take the lock for their lookups.
    std::string copy;
    {
        const DbLock lock;
        if (!g_dirty || !g_db)
            return;
        Put32(g_db, FCACHE_HEADERBYTES);
        Put32(g_db + 4, 1);
        Put32(g_db + 8, CRC32_compute(g_db + FCACHE_HEADERBYTES, g_dbBytes - FCACHE_HEADERBYTES));
        copy.assign(reinterpret_cast<const char*>(g_db), g_dbBytes);
        // Cleared under the same lock as the copy, so a change made during the save sets it again
        // and is kept for the next write.
        g_dirty = false;
    }
    const std::string path = CacheFolder() + g_lowLevelConfig.cacheDatabaseName;
    FCACHE_makefolders(path.c_str());
    if (!FILE_save(path.c_str(), copy.data(), static_cast<std::uint32_t>(copy.size())))
    {
        const DbLock lock;
        // The save failed, so the next call has to try again.
        g_dirty = true;
    }
}

// Does not wake the thread: one still waiting for its first signal goes on waiting until
// FCACHE_startqueue, FCACHE_queuelist or FCACHE_shutdown.
void FCACHE_stop()
{
    g_stop = true;
}

void FCACHE_startqueue()
{
    g_listDone = true;
    Signal();
}

// Stays in force until called with false or until the next FCACHE_init.
void FCACHE_abort(bool on)
{
    g_abort = on;
}

void FCACHE_setprinthook(void (*hook)(const char* text))
{
    g_printHook = hook;
}

int FCACHE_queuedcount()
{
    return static_cast<int>(LIST_count(&g_queue));
}

// The count starts anew with each copy. Reaching it sets g_abort, which also stops later copies
// until that is cleared.
void FCACHE_stopafterblocks(int blocks)
{
    g_stopAfter = blocks;
}
