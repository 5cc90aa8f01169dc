// The handle table, paths and volumes, and the system primitives the device workers execute.
#include "Host/AsciiText.h"
#include "LowLevel/File.h"
#include "LowLevel/FCache.h"
#include "LowLevel/File_local.h"
#include "LowLevel/LowLevel.h"

#include "Host/Files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace
{

// Maps file handles to table entries and carries out opens, transfers, seeks and closes on them,
// next to helpers for paths, roots and volumes. FILE_inithandles builds the table in memory
// supplied by the caller; after that an open claims a slot with AllocateHandle, the primitives
// reach it through Entry, and FreeHandle gives it back. An entry is backed by a descriptor, a
// descriptor with a mapped view, or memory owned by someone else. Transfers work from the entry's
// own position and size, so these must be kept in step with the file.
struct HandleEntry
{
    bool inUse = false;
    std::uint8_t drive = 0;
    // Atomic because FILE_interrupt may clear it from another thread while FILE_readfile is
    // looping.
    std::atomic<std::uint8_t> transferBusy{0};
    int fd = -1;
    std::uint32_t mode = 0;
    // Largest number of bytes moved per step of a transfer. It must stay above zero or the
    // transfer loops would not advance.
    std::uint32_t unit = 2048;
    // True only for a view that FILE_openwin32 mapped itself. Views from FILE_openview leave it
    // false, so closing them does not unmap memory they do not own.
    bool mapped = false;
    void* view = nullptr;
    std::uint32_t position = 0;
    std::uint32_t size = 0;
};

// Held while slots are claimed or closed and while the table is set up or torn down.
std::mutex g_tableLock;
HandleEntry* g_table = nullptr;
std::uint32_t g_tableCount = 0;

HandleEntry* Entry(std::uint32_t file)
{
    // Slot 0 has handle 0xFFFFFFFF and slot 2 has 0xFFFFFFFD. A freed slot is reused under the
    // same number, so a handle must be dropped once it is closed.
    const std::uint32_t index = ~file;
    if (file == 0 || !g_table || index >= g_tableCount || !g_table[index].inUse)
    {
        host::FilesSetLastError(host::FilesErrorBadHandle());
        return nullptr;
    }
    return &g_table[index];
}

// Expects g_tableLock to be held. The size still equals the mapped length here, because neither
// FILE_writefile nor FILE_setend changes the size of an entry with a view.
void CloseEntry(HandleEntry& e)
{
    if (e.mapped)
        host::FilesUnmap(e.view, e.size);
    if (e.fd >= 0)
        host::FilesOps().Close(e.fd);
    e.fd = -1;
    e.view = nullptr;
    e.mapped = false;
    e.inUse = false;
}

// Index of a cleared entry marked in use, or -1 when the table is full.
int AllocateHandle()
{
    std::lock_guard<std::mutex> lock(g_tableLock);
    for (std::uint32_t i = 0; i < g_tableCount; ++i)
    {
        HandleEntry& e = g_table[i];
        if (!e.inUse)
        {
            // Marked while the lock is held, so two threads opening at once cannot get the same
            // slot. The remaining fields are reset because the slot may hold values from an
            // earlier file.
            e.inUse = true;
            e.drive = 0;
            e.transferBusy = 0;
            e.fd = -1;
            e.mode = 0;
            e.unit = 2048;
            e.mapped = false;
            e.view = nullptr;
            e.position = 0;
            e.size = 0;
            return static_cast<int>(i);
        }
    }
    return -1;
}

void FreeHandle(HandleEntry& e)
{
    std::lock_guard<std::mutex> lock(g_tableLock);
    CloseEntry(e);
}

// Cuts the text to fit and always terminates it: size 4 keeps three characters. A null buffer or
// size 0 writes nothing.
void CopyOut(const std::string& text, char* out, std::uint32_t size)
{
    if (!out || size == 0)
        return;
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

} // namespace

void FILE_inithandles(std::uint32_t count, void* memory)
{
    // Must run before the lock is taken, since it takes the same non-recursive mutex. It closes
    // the files of any earlier table.
    FILE_closeall();
    std::lock_guard<std::mutex> lock(g_tableLock);
    g_table = static_cast<HandleEntry*>(memory);
    g_tableCount = count;
    // The memory arrives raw, so each entry has to be constructed before its atomic and its inUse
    // flag can be read. The block needs at least FILE_handletablebytes(count) bytes.
    for (std::uint32_t i = 0; i < count; ++i)
        new (&g_table[i]) HandleEntry();
}

std::size_t FILE_handletablebytes(std::uint32_t count)
{
    return sizeof(HandleEntry) * count;
}

// Closes open files and destroys the entries but does not free the block, which belongs to whoever
// passed it to FILE_inithandles. A second call finds no table and does nothing.
void FILE_closeall()
{
    std::lock_guard<std::mutex> lock(g_tableLock);
    if (!g_table)
        return;
    for (std::uint32_t i = 0; i < g_tableCount; ++i)
    {
        if (g_table[i].inUse)
            CloseEntry(g_table[i]);
        g_table[i].~HandleEntry();
    }
    g_table = nullptr;
    g_tableCount = 0;
}

bool FILE_listfolder(const char* folder, std::vector<FILE_LISTENTRY>* out)
{
    // Cleared first, so a folder that cannot be read leaves an empty list and not the previous
    // one.
    out->clear();
    std::vector<host::FilesListEntry> entries;
    if (!host::FilesList(folder ? folder : "", &entries))
        return false;
    out->reserve(entries.size());
    for (host::FilesListEntry& e : entries)
        out->push_back({std::move(e.name), e.size});
    return true;
}

int FILE_lasterror()
{
    return host::FilesLastError();
}

// Device 1 gives 'A' and device 4 gives 'D'. Archive member paths and devices outside 1 to 26 give
// 0.
char FILE_driveletter(const char* path)
{
    if (path && std::strchr(path, '|'))
        return 0;
    const int device = host::FilesPathDevice(path ? path : "");
    return device >= 1 && device <= 26 ? static_cast<char>('A' - 1 + device) : 0;
}

int FILE_pathdevice(const char* path)
{
    if (path && std::strchr(path, '|'))
        return 0;
    const int device = host::FilesPathDevice(path ? path : "");
    // Anything outside 0 to 26 falls back to device 0, so the result can be used as a device
    // number without a further check.
    return device >= 0 && device <= 26 ? device : 0;
}

void FILE_rootofpath(const char* path, char* root, std::uint32_t rootSize)
{
    std::string p = path ? path : "";
    if (p.size() > 259)
        p.resize(259);
    auto isSep = [](char c) { return c == '\\' || c == '/'; };
    // A POSIX absolute path's root is its mount point.
    if (p.size() >= 1 && p[0] == '/' && !(p.size() >= 2 && isSep(p[1])))
    {
        CopyOut(host::FilesMountPoint(p), root, rootSize);
        return;
    }
    std::size_t cut = std::string::npos;
    // Written as i + 1 < size so that an empty string does not wrap the unsigned subtraction.
    for (std::size_t i = 0; i + 1 < p.size(); ++i)
    {
        if (isSep(p[i]) && isSep(p[i + 1]))
        {
            // Network root: server, separator, share, separator.
            std::size_t j = i + 2;
            while (j < p.size() && !isSep(p[j]))
                ++j;
            ++j;
            while (j < p.size() && !isSep(p[j]))
                ++j;
            cut = std::min(j + 1, p.size());
            break;
        }
    }
    if (cut == std::string::npos)
    {
        // No doubled separator: the root ends after the first one, so D:\data\x gives D:\. A text
        // without separators is kept whole.
        for (std::size_t i = 0; i < p.size(); ++i)
        {
            if (isSep(p[i]))
            {
                cut = i + 1;
                break;
            }
        }
    }
    if (cut != std::string::npos)
        p.resize(cut);
    CopyOut(p, root, rootSize);
}

int FILE_fullpath(const char* path, char* out, std::uint32_t outSize)
{
    std::string p = path ? path : "";
    std::string full = host::FilesResolve(p, true);
    if (full.empty())
    {
        // The caller still gets usable text when resolving fails: its own path, cut to 259
        // characters, with 0 as the return value.
        CopyOut(p.substr(0, 259), out, outSize);
        return 0;
    }
    CopyOut(full, out, outSize);
    return 1;
}

namespace
{

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// The absolute form of a path that does not resolve (missing folders): its drive's mount point,
// "/" or the data root, followed by the rest. A letter no drive has stays as given, so that its
// root is the string's own.
std::string LexicalFullPath(const std::string& text)
{
    std::string base;
    std::string rest = text;
    if (text.size() >= 2 && text[1] == ':')
    {
        const char letter = AsciiUpper(text[0]);
        if (letter < 'A' || letter > 'Z')
            return text;
        if (letter == 'C')
            (void)host::FilesPathDevice(host::FilesDataRoot()); // the data root's drive is numbered first
        // Device numbers count from 1, so 'D' asks for the root of device 4.
        base = host::FilesDeviceRoot(letter - 'A' + 1);
        if (base.empty())
            return text;
        rest = text.substr(2);
    }
    else if (!text.empty() && IsSeparator(text[0]))
        base = "/";
    else
        base = host::FilesDataRoot();
    std::string full = base;
    for (char c : rest)
    {
        const char out = c == '\\' ? '/' : c;
        // Collapses repeated separators, including the one where base and rest meet: "/mnt/d" with
        // \a\\b gives "/mnt/d/a/b", and "/" with "/x" gives "/x".
        if (out == '/' && !full.empty() && full.back() == '/')
            continue;
        full += out;
    }
    return full;
}

} // namespace

char FILE_drivescan(const char* path, char* root, std::uint32_t rootSize)
{
    const std::string text = path ? std::string(path) : host::FilesCurrentDirectory();
    // Two leading separators mark a network path. It skips resolving and keeps its own text, so it
    // ends in the branch that reports no drive.
    const bool network = text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1]);
    std::string full = network ? text : host::FilesResolve(text, true);
    if (full.empty())
        full = LexicalFullPath(text);
    int device = 0;
    std::string rootText;
    if (!full.empty() && full[0] == '/' && !(full.size() >= 2 && IsSeparator(full[1])))
    {
        // A POSIX absolute path: its root is its mount point, its drive the mounted file system
        // (numbered on first use; network file systems and drives past Z have none).
        rootText = host::FilesMountPoint(full);
        device = host::FilesOps().Device(full);
    }
    else
    {
        // A network root or a letter no drive has: the string's own root, and no drive.
        char buffer[260];
        FILE_rootofpath(full.c_str(), buffer, sizeof buffer);
        rootText = buffer;
    }
    CopyOut(rootText, root, rootSize);
    return device >= 1 && device <= 26 ? static_cast<char>('A' - 1 + device) : 0;
}

// Returns 0 both for a full volume and when the path or its free space cannot be determined.
std::uint64_t FILE_freespace(const char* root)
{
    const std::string path = host::FilesResolve(root ? root : "", false);
    std::uint64_t bytes = 0;
    if (path.empty() || !host::FilesFreeSpace(path, &bytes))
        return 0;
    return bytes;
}

int FILE_delete(const char* path)
{
    // Cleared first so that an error left by an earlier call is not taken for the result of this
    // one.
    host::FilesSetLastError(0);
    const std::string full = host::FilesResolve(path ? path : "");
    if (full.empty())
    {
        host::FilesSetLastError(host::FilesErrorNotFound());
        return 0;
    }
    return host::FilesDelete(full) ? 1 : 0;
}

int getdirectory(char* buffer)
{
    const std::string cwd = host::FilesCurrentDirectory();
    // The longest accepted path is 511 characters, so the caller's buffer needs 512 bytes with the
    // terminator.
    if (cwd.empty() || cwd.size() > 511)
    {
        FILE_report("getdirectory - FAILED TO FETCH, OR WAS TOO LONG (%d CHAR).\n",
                    static_cast<int>(cwd.size()));
        if (buffer)
            buffer[0] = 0;
        return 0;
    }
    std::memcpy(buffer, cwd.c_str(), cwd.size() + 1);
    return static_cast<int>(cwd.size());
}

// Tries, in order, a member named with a bar, the disk-cache copy, the file itself, and last a
// plain member name in the registered archives. The handle is stored only on success; otherwise it
// stays 0.
bool FILE_openwin32(const char* path, std::uint32_t mode, std::uint32_t* file)
{
    *file = 0;
    if (path && std::strchr(path, '|'))
    {
        host::FilesSetLastError(0);
        if (FILE_archiveopenmember(path, false, file))
            return true;
        host::FilesSetLastError(host::FilesErrorNotFound());
        return false;
    }
    const int index = AllocateHandle();
    host::FilesSetLastError(0);
    if (index < 0)
    {
        host::FilesSetLastError(24); // too many open files
        return false;
    }
    // The reference stays good without the lock because entries do not move and this slot is
    // already marked in use.
    HandleEntry& e = g_table[index];
    e.mode = mode;
    e.drive = static_cast<std::uint8_t>(FILE_pathdevice(path));
    std::string full;
    // A file the disk cache holds opens as its copy in the cache folder.
    if (!(mode & host::kFileModeNoCache) && path && FCACHE_lookup(path))
    {
        // Drops a leading dot and the character after it: .\data\x becomes data\x. A lone dot
        // skips one character only, so the pointer does not pass the terminator.
        const char* name = path[0] == '.' ? path + (path[1] ? 2 : 1) : path;
        const std::string copy =
            std::string(g_lowLevelConfig.cacheFolder ? g_lowLevelConfig.cacheFolder : "") + name;
        // If the copy does not resolve, full stays empty and the original path is tried below.
        full = host::FilesResolve(copy, false);
        // The drive must follow the file actually opened, since FILE_filedevice reports it from
        // here.
        if (!full.empty())
            e.drive = static_cast<std::uint8_t>(FILE_pathdevice(copy.c_str()));
    }
    if (full.empty())
        full = host::FilesResolve(path ? path : "", (mode & host::kFileModeCreate) != 0);
    if (full.empty())
    {
        // Given back before the archives are tried, because a member opened there claims a slot of
        // its own.
        FreeHandle(e);
        if (mode == host::kFileModeReadOnly && path && FILE_archiveopenmember(path, true, file))
            return true;
        host::FilesSetLastError(host::FilesErrorNotFound());
        return false;
    }
    e.fd = host::FilesOps().Open(full, mode);
    if (e.fd < 0)
    {
        // Saved now, since closing the entry and searching the archives may change the last error
        // before it is reported.
        const int error = host::FilesLastError();
        FreeHandle(e);
        // A plain name that is not a file may be a member of a registered archive.
        if (mode == host::kFileModeReadOnly && FILE_archiveopenmember(path, true, file))
            return true;
        host::FilesSetLastError(error);
        return false;
    }
    std::uint64_t size = 0;
    std::uint32_t unit = 2048;
    host::FilesOps().Stat(e.fd, &size, &unit);
    e.unit = unit;
    // Sizes and positions are 32-bit, so a 5 GiB file is treated as 4294967295 bytes long.
    e.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFFFu));
    if (mode & host::kFileModeMap)
    {
        e.view = host::FilesMap(e.fd, e.size, !(mode & host::kFileModeReadOnly));
        e.mapped = e.view != nullptr;
        // No view: the file stays open unmapped, with the map bit cleared.
        if (!e.mapped)
            e.mode &= ~host::kFileModeMap;
    }
    *file = ~static_cast<std::uint32_t>(index);
    return true;
}

int FILE_closehandle(std::uint32_t file)
{
    HandleEntry* e = Entry(file);
    if (!e)
        return 0;
    FreeHandle(*e);
    return 1;
}

// Reads in steps of at most one unit so that FILE_interrupt can stop it between them; an
// interrupted read returns the bytes copied so far. A read error returns 0.
std::uint32_t FILE_readfile(std::uint32_t file, void* buffer, std::uint32_t count)
{
    HandleEntry* e = Entry(file);
    if (!e)
        return 0;
    e->position = std::min(e->position, e->size);
    // With size 100 and position 90, a request for 20 bytes becomes 10. The clamp above keeps the
    // subtraction from wrapping.
    count = std::min(count, e->size - e->position);
    if (count == 0)
        return 0;
    e->transferBusy = 1;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t total = 0;
    while (total < count)
    {
        if (!e->transferBusy)
            break;
        const std::uint32_t chunk = std::min(e->unit, count - total);
        long n;
        if (e->view)
        {
            std::memcpy(out + total, static_cast<const std::uint8_t*>(e->view) + e->position, chunk);
            n = chunk;
            // A memory copy does not wait on the system, so yielding lets other threads run
            // between steps, such as one calling FILE_interrupt.
            std::this_thread::yield();
        }
        else
        {
            // The position is passed explicitly, so the entry's position is what counts and a seek
            // needs no system call.
            n = host::FilesOps().Pread(e->fd, out + total, chunk, e->position);
            if (n < 0)
            {
                e->transferBusy = 0;
                return 0;
            }
        }
        e->position = std::min<std::uint32_t>(e->position + static_cast<std::uint32_t>(n), e->size);
        total += static_cast<std::uint32_t>(n);
        // Fewer bytes than asked for means the file ended early, so the loop stops with what it
        // has.
        if (static_cast<std::uint32_t>(n) < chunk)
            break;
    }
    e->transferBusy = 0;
    return total;
}

// Unlike a read, a write does not set transferBusy, so FILE_interrupt has no effect on it.
std::uint32_t FILE_writefile(std::uint32_t file, const void* buffer, std::uint32_t count)
{
    HandleEntry* e = Entry(file);
    if (!e)
        return 0;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    if (e->view)
    {
        // A view does not grow.
        e->position = std::min(e->position, e->size);
        // With size 100 and position 96, ten bytes are cut to four, and the return value tells the
        // caller so.
        count = std::min(count, e->size - e->position);
        if (!(e->mode & host::kFileModeReadOnly) || e->fd < 0)
            std::memcpy(static_cast<std::uint8_t*>(e->view) + e->position, in, count);
        else
            return 0;
        e->position += count;
        return count;
    }
    std::uint32_t total = 0;
    while (total < count)
    {
        const std::uint32_t chunk = std::min(e->unit, count - total);
        const long n = host::FilesOps().Pwrite(e->fd, in + total, chunk, e->position);
        if (n < 0)
            return 0;
        e->position += static_cast<std::uint32_t>(n);
        total += static_cast<std::uint32_t>(n);
        // Writing past the old end raises the recorded size at once, so later seeks and reads can
        // reach the new bytes.
        e->size = std::max(e->size, e->position);
        if (static_cast<std::uint32_t>(n) < chunk)
            break;
    }
    return total;
}

int FILE_seek(std::uint32_t file, std::uint32_t position)
{
    HandleEntry* e = Entry(file);
    if (!e)
        return 0;
    // Seeking to 500 in a 100-byte file stops at 100, so a seek cannot leave a gap before the next
    // write.
    e->position = std::min(position, e->size);
    return 1;
}

std::uint32_t FILE_tell(std::uint32_t file)
{
    HandleEntry* e = Entry(file);
    return e ? e->position : 0;
}

int FILE_setend(std::uint32_t file, std::uint32_t position)
{
    HandleEntry* e = Entry(file);
    if (!e)
        return 0;
    // A view cannot change its length: mapped files and archive members are refused.
    if (e->view || e->fd < 0)
        return 0;
    // The cut is made at the current position, not at the argument. With size 100, position 40 and
    // argument 70, the file ends at 40 and the position stays at 40. If truncating fails, the size
    // is kept but the position still moves.
    const bool ended = host::FilesOps().Truncate(e->fd, e->position);
    if (ended)
        e->size = e->position;
    e->position = std::min(position, e->size);
    return ended ? 1 : 0;
}

// The mode is the entry's current one, so a file that could not be mapped shows the map bit
// cleared. Either output may be null.
int FILE_getinfo(std::uint32_t file, std::uint32_t* mode, std::uint32_t* size)
{
    HandleEntry* e = Entry(file);
    if (!e)
        return 0;
    if (mode)
        *mode = e->mode;
    if (size)
        *size = e->size;
    return 1;
}

int FILE_interrupt(std::uint32_t file)
{
    HandleEntry* e = Entry(file);
    if (!e)
        return 0;
    // Reads and clears in one step: returns 1 if a read was in progress, which then stops before
    // its next unit.
    return e->transferBusy.exchange(0);
}

// Returns 0 for an invalid handle as well as for device 0; only the last error tells them apart.
int FILE_filedevice(std::uint32_t file)
{
    HandleEntry* e = Entry(file);
    return e ? e->drive : 0;
}

bool FILE_isvirtual(std::uint32_t file)
{
    HandleEntry* e = Entry(file);
    // Mapped files keep their descriptor, so only handles made by FILE_openview, such as archive
    // members, count as virtual.
    return e && e->fd < 0;
}

// The pointer is valid until the handle is closed. Null means either an unmapped file or an
// invalid handle.
void* FILE_getview(std::uint32_t file)
{
    HandleEntry* e = Entry(file);
    return e ? e->view : nullptr;
}

// Wraps existing memory as a file. The memory stays the caller's and must outlive the handle; the
// entry keeps fd -1 and mapped false, so closing it releases only the slot.
int FILE_openview(void* memory, std::uint32_t size, int drive, std::uint32_t* file)
{
    *file = 0;
    const int index = AllocateHandle();
    if (index < 0)
        return 0;
    HandleEntry& e = g_table[index];
    e.drive = static_cast<std::uint8_t>(drive);
    e.mode = host::kFileModeMap;
    e.unit = 16384;
    e.view = memory;
    e.size = size;
    *file = ~static_cast<std::uint32_t>(index);
    return 1;
}
