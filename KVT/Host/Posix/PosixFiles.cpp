/*
 * Opens, reads, lists, maps and replaces files on a POSIX system and translates game paths into
 * host paths. FilesResolve picks a base folder from the drive letter, the leading slash or the
 * data root, then walks the names, ignoring case where the exact spelling is missing. Drive
 * letters rest on a table that gives each file system a device number on first use; one mutex
 * guards that table and the data root. Failing calls leave their errno in a per-thread value that
 * FilesLastError returns. FilesReplacement writes a temporary beside the target and renames it on
 * Commit.
 */
#include "Host/AsciiText.h"
#include "Host/Files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

namespace host
{
namespace
{

// Kept per thread so that one thread's failure cannot overwrite another's. Success does not reset
// it, so it is meaningful only after a call has reported failure.
thread_local int t_lastError = 0;

FileOps g_posixOps;
// Never null: FilesSetOps puts g_posixOps back when it is given null, so FilesOps dereferences
// without a check.
FileOps* g_ops = &g_posixOps;

// Guards g_dataRoot and g_devices together, because the numbering depends on the root. It is not
// recursive: code that holds it must call DataRootLocked, not FilesDataRoot or FilesDeviceRoot.
std::mutex g_rootLock;
std::string g_dataRoot;

// Devices 3..26 by the st_dev of their file system; slot 0 unused.
struct DeviceSlot
{
    bool used = false;
    dev_t dev = 0;
    std::string root;
};
// The index is the drive letter's position: C is 3 and Z is 26. Slots 1 and 2 are never assigned,
// so paths on A: and B: do not resolve.
DeviceSlot g_devices[27];

// The caller must hold g_rootLock. An unset root is taken from the current directory once and
// kept, so a later change of directory does not move it.
std::string DataRootLocked()
{
    if (g_dataRoot.empty())
    {
        // A failed lookup gives an empty string, which the next step turns into "/".
        std::string cwd = FilesCurrentDirectory();
        if (cwd.empty() || cwd.back() != '/')
            cwd += '/';
        g_dataRoot = cwd;
    }
    return g_dataRoot;
}

struct MountInfo
{
    std::string point;
    std::string type;
};

// Mount point and type of the file system holding an existing path, from /proc/self/mountinfo:
// the longest mount point of that device that is a prefix of the path.
MountInfo FindMount(const std::string& path, dev_t dev)
{
    // Returned as it stands when the table cannot be read or nothing matches; the empty type then
    // counts as not being a network one.
    MountInfo best{"/", ""};
    FILE* f = std::fopen("/proc/self/mountinfo", "re");
    if (!f)
        return best;
    char line[4096];
    std::size_t bestLen = 0;
    while (std::fgets(line, sizeof line, f))
    {
        unsigned major = 0, minor = 0;
        char point[2048], type[256];
        // id parent major:minor root point ...
        if (std::sscanf(line, "%*s %*s %u:%u %*s %2047s", &major, &minor, point) != 3)
            continue;
        // A varying number of optional fields precedes the type, so it is found by the " - "
        // separator rather than by position.
        const char* sep = std::strstr(line, " - ");
        if (!sep || std::sscanf(sep + 3, "%255s", type) != 1)
            continue;
        if (makedev(major, minor) != dev)
            continue;
        std::string p = point;
        // The character after the prefix must be a slash: "/mnt/a" holds "/mnt/a/x" but not
        // "/mnt/ab".
        const bool prefix =
            p == "/" || path == p || (path.compare(0, p.size(), p) == 0 && path[p.size()] == '/');
        // With equal lengths the later line wins.
        if (prefix && p.size() >= bestLen)
        {
            bestLen = p.size();
            best.point = p;
            best.type = type;
        }
    }
    std::fclose(f);
    return best;
}

bool IsNetworkType(const std::string& type)
{
    static const char* const kTypes[] = {"nfs", "nfs4", "cifs", "smb3", "9p", "fuse.sshfs"};
    for (const char* t : kTypes)
        if (type == t)
            return true;
    return false;
}

// Nearest existing ancestor of an absolute path (the path itself when it exists).
bool NearestExisting(std::string path, struct stat* st, std::string* found)
{
    // Strips one component per round: for "/a/b/c" it tries "/a/b/c", "/a/b", "/a" and then "/". A
    // relative path fails once no slash is left.
    while (true)
    {
        if (::stat(path.c_str(), st) == 0)
        {
            *found = path;
            return true;
        }
        const std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos)
            return false;
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
        if (path == "/")
        {
            if (::stat("/", st) != 0)
                return false;
            *found = "/";
            return true;
        }
    }
}

// Device number for an st_dev, assigning the next free one on first use.
int DeviceForDev(dev_t dev, const std::string& existing)
{
    std::lock_guard<std::mutex> lock(g_rootLock);
    const std::string root = DataRootLocked();
    // The data root's file system claims number 3 before anything else is numbered, so drive C
    // stands for its mount whichever path is asked about first.
    if (!g_devices[3].used)
    {
        struct stat st;
        std::string found;
        if (NearestExisting(root, &st, &found))
        {
            g_devices[3].used = true;
            g_devices[3].dev = st.st_dev;
            g_devices[3].root = FindMount(found, st.st_dev).point;
        }
    }
    for (int i = 3; i <= 26; ++i)
        if (g_devices[i].used && g_devices[i].dev == dev)
            return i;
    const MountInfo mount = FindMount(existing, dev);
    // A network file system gets 0 and uses up no slot. The data root's own file system was
    // matched above, so it keeps 3 even when it is a network one.
    if (IsNetworkType(mount.type))
        return 0;
    // Starts at 4 because 3 stays reserved for the data root, even when that root could not be
    // examined.
    for (int i = 4; i <= 26; ++i)
    {
        if (!g_devices[i].used)
        {
            g_devices[i].used = true;
            g_devices[i].dev = dev;
            g_devices[i].root = mount.point;
            return i;
        }
    }
    // All 23 slots from 4 to 26 are taken.
    return 0;
}

// Splits a game path into "/" separated components, dropping empty and "." ones.
std::vector<std::string> Components(std::string_view path)
{
    // Both slashes separate, so "a//b\.\c" gives a, b and c. A ".." is kept for FilesResolve to
    // handle.
    std::vector<std::string> out;
    std::string cur;
    for (char c : path)
    {
        if (c == '/' || c == '\\')
        {
            if (!cur.empty() && cur != ".")
                out.push_back(cur);
            cur.clear();
        }
        else
            cur += c;
    }
    // The last component has no separator after it, so it is added here.
    if (!cur.empty() && cur != ".")
        out.push_back(cur);
    return out;
}

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a link whose target is missing still counts as an existing
    // name.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The name in folder that matches component by folding, lowest in byte order; empty when none.
std::string MatchFolded(const std::string& folder, const std::string& component)
{
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return {};
    // Also the result for a folder that cannot be opened, which callers therefore cannot tell from
    // one without a match.
    std::string best;
    while (dirent* e = ::readdir(d))
    {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        // Taking the lowest name makes the result independent of directory order: for "save", with
        // both "Save" and "SAVE" present, "SAVE" is chosen.
        if (FilesCompareFolded(name, component) == 0 && (best.empty() || name < best))
            best = name;
    }
    ::closedir(d);
    return best;
}

std::string Join(const std::string& base, const std::string& name)
{
    if (base.empty() || base.back() == '/')
        return base + name;
    return base + "/" + name;
}

} // namespace

int FileOps::Open(const std::string& path, std::uint32_t mode)
{
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; the files are read and
    // written at offsets, which a FIFO or socket cannot serve, so those are refused below.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    flags |= (mode & kFileModeReadOnly) ? O_RDONLY : O_RDWR;
    // Create with truncate opens or makes the file and empties it; create alone fails if the file
    // exists; truncate alone needs an existing file, as does neither flag.
    const bool create = mode & kFileModeCreate, trunc = mode & kFileModeTruncate;
    if (create && trunc)
        flags |= O_CREAT | O_TRUNC;
    else if (create)
        flags |= O_CREAT | O_EXCL;
    else if (trunc)
        flags |= O_TRUNC;
    int fd;
    do
        fd = ::open(path.c_str(), flags, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        t_lastError = errno;
        return -1;
    }
    // A folder can be opened read-only without error, so the kind has to be checked on the
    // descriptor. Checking after the open also means that the object tested is the one opened.
    struct stat st;
    if (::fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
    {
        ::close(fd);
        t_lastError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // Non-blocking mode was needed only for the open; clearing it lets later transfers on a device
    // wait normally.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    // Only a read-ahead hint, so its result is ignored.
    if (mode & kFileModeSequential)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

// May return fewer bytes than asked, and 0 at the end of the file; only interrupted or not-ready
// calls are repeated here. The offset is explicit, so the descriptor's own position is neither
// used nor moved.
long FileOps::Pread(int fd, void* buffer, std::size_t count, std::uint64_t offset)
{
    while (true)
    {
        const ssize_t n = ::pread(fd, buffer, count, static_cast<off_t>(offset));
        if (n >= 0)
            return static_cast<long>(n);
        if (errno != EINTR && errno != EAGAIN)
        {
            t_lastError = errno;
            return -1;
        }
    }
}

// A short count is returned as it is, so the caller must write the remainder itself at offset plus
// count.
long FileOps::Pwrite(int fd, const void* buffer, std::size_t count, std::uint64_t offset)
{
    while (true)
    {
        const ssize_t n = ::pwrite(fd, buffer, count, static_cast<off_t>(offset));
        if (n >= 0)
            return static_cast<long>(n);
        if (errno != EINTR && errno != EAGAIN)
        {
            t_lastError = errno;
            return -1;
        }
    }
}

bool FileOps::Close(int fd)
{
    // Linux has already released the descriptor when close reports EINTR. Calling it again could
    // close one that another thread has just been given, so this counts as success.
    if (::close(fd) != 0 && errno != EINTR)
    {
        t_lastError = errno;
        return false;
    }
    return true;
}

bool FileOps::Truncate(int fd, std::uint64_t size)
{
    // Sets the length exactly: a shorter size cuts the file, a longer one extends it with zero
    // bytes.
    while (::ftruncate(fd, static_cast<off_t>(size)) != 0)
    {
        if (errno != EINTR)
        {
            t_lastError = errno;
            return false;
        }
    }
    return true;
}

// Both outputs are set even on failure, to size 0 and unit 2048. On success the unit is the file
// system's preferred block size, or 16384 when that is not positive.
bool FileOps::Stat(int fd, std::uint64_t* size, std::uint32_t* unit)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
    {
        t_lastError = errno;
        *size = 0;
        *unit = 2048;
        return false;
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    *unit = st.st_blksize > 0 ? static_cast<std::uint32_t>(st.st_blksize) : 16384u;
    return true;
}

int FileOps::Device(const std::string& path)
{
    struct stat st;
    std::string found;
    // Using the nearest existing ancestor lets a file that is yet to be created report the device
    // of the folder it would go into.
    if (!NearestExisting(path, &st, &found))
        return 0;
    return DeviceForDev(st.st_dev, found);
}

FileOps& FilesOps()
{
    return *g_ops;
}
// The object is neither copied nor owned, so it must live until another one is installed.
void FilesSetOps(FileOps* ops)
{
    g_ops = ops ? ops : &g_posixOps;
}

void FilesSetDataRoot(std::string_view folder)
{
    // An empty folder becomes "/", and the folder is not checked for existence. Clearing the table
    // under the same lock keeps other threads from pairing the new root with old numbers; a number
    // obtained earlier may afterwards mean another mount.
    std::lock_guard<std::mutex> lock(g_rootLock);
    g_dataRoot = std::string(folder);
    if (g_dataRoot.empty() || g_dataRoot.back() != '/')
        g_dataRoot += '/';
    // Device numbers follow the data root.
    for (DeviceSlot& slot : g_devices)
        slot = DeviceSlot{};
}

std::string FilesDataRoot()
{
    std::lock_guard<std::mutex> lock(g_rootLock);
    return DataRootLocked();
}

// Returns an empty string when the path cannot be resolved. With creating set, the last name may
// be missing, but the folders before it must exist.
std::string FilesResolve(std::string_view path, bool creating)
{
    if (path.find('|') != std::string_view::npos)
        return {};
    std::string base;
    std::string_view rest = path;
    if (path.size() >= 2 && path[1] == ':')
    {
        const char letter = AsciiUpper(path[0]);
        if (letter < 'A' || letter > 'Z')
            return {};
        // Asking for the data root's device fills slot 3, which is otherwise empty until the first
        // device lookup. Other letters work only after some path on their file system has been
        // numbered.
        if (letter == 'C')
            (void)FilesOps().Device(FilesDataRoot());
        // The letter becomes its number, A to 1 and D to 4.
        base = FilesDeviceRoot(letter - 'A' + 1);
        if (base.empty())
            return {};
        // The separators after the colon are dropped by Components, so "C:x" and "C:/x" both start
        // at the drive's root.
        rest = path.substr(2);
    }
    else if (!path.empty() && (path[0] == '/' || path[0] == '\\'))
        base = "/";
    else
        base = FilesDataRoot();

    const std::vector<std::string> parts = Components(rest);
    std::string exact = base;
    for (const std::string& p : parts)
        exact = Join(exact, p);
    if (exact.size() >= PATH_MAX)
        return {};
    // The exact spelling wins over any folded match and avoids scanning folders.
    if (Exists(exact))
        return exact;

    // Walks again from the base, correcting one name at a time. With base "/g/", the path
    // "data/Level.bin" becomes "/g/Data" and then "/g/Data/level.bin" if those are the names on
    // disk.
    std::string cur = base;
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        const std::string next = Join(cur, parts[i]);
        // A ".." is appended unchanged and left to the system to interpret; it is never matched by
        // folding.
        if (parts[i] == ".." || Exists(next))
        {
            cur = next;
            continue;
        }
        const std::string match = MatchFolded(cur, parts[i]);
        if (match.empty())
        {
            // Only the final name may be new, and it keeps the spelling given by the caller.
            if (creating && i + 1 == parts.size())
                return next.size() < PATH_MAX ? next : std::string();
            return {};
        }
        cur = Join(cur, match);
    }
    return cur.size() < PATH_MAX ? cur : std::string();
}

// A drive letter is converted by arithmetic alone, so "D:x" gives 4 whether or not slot 4 is in
// use. Other paths are resolved and looked up by file system; 0 means no device.
int FilesPathDevice(std::string_view path)
{
    if (path.find('|') != std::string_view::npos)
        return 0;
    if (path.size() >= 2 && path[1] == ':')
    {
        const char letter = AsciiUpper(path[0]);
        return (letter >= 'A' && letter <= 'Z') ? letter - 'A' + 1 : 0;
    }
    // Resolves as if creating, so that a file that does not exist yet still gets a device.
    std::string full = FilesResolve(path, true);
    if (full.empty())
    {
        // A path that cannot be resolved yet still belongs to its root's drive.
        full = (!path.empty() && (path[0] == '/' || path[0] == '\\')) ? std::string(path) : FilesDataRoot();
        std::replace(full.begin(), full.end(), '\\', '/');
    }
    return FilesOps().Device(full);
}

// The result ends in a slash; it is empty for a number out of range or not assigned yet.
std::string FilesDeviceRoot(int device)
{
    std::lock_guard<std::mutex> lock(g_rootLock);
    if (device < 1 || device > 26 || !g_devices[device].used)
        return {};
    std::string root = g_devices[device].root;
    if (root.empty() || root.back() != '/')
        root += '/';
    return root;
}

std::string FilesMountPoint(const std::string& path)
{
    struct stat st;
    // Starts from the nearest existing ancestor, so the path itself may be missing. The answer
    // ends in a slash and falls back to "/".
    std::string found;
    if (!NearestExisting(path, &st, &found))
        return "/";
    std::string point = FindMount(found, st.st_dev).point;
    if (point.empty() || point.back() != '/')
        point += '/';
    return point;
}

bool FilesList(std::string_view folder, std::vector<FilesListEntry>* out)
{
    // Cleared first, so a failed call leaves an empty list rather than old entries.
    out->clear();
    const std::string path = FilesResolve(folder);
    if (path.empty())
    {
        t_lastError = ENOENT;
        return false;
    }
    DIR* d = ::opendir(path.c_str());
    if (!d)
    {
        t_lastError = errno;
        return false;
    }
    const int dfd = ::dirfd(d);
    while (dirent* e = ::readdir(d))
    {
        struct stat st;
        // Links are followed, so a link to a regular file is listed. Folders, and entries that
        // vanish before this check, are skipped.
        if (::fstatat(dfd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        out->push_back({e->d_name, static_cast<std::uint32_t>(st.st_size)});
    }
    ::closedir(d);
    // Directory order is arbitrary, so the list is sorted to make it repeatable.
    std::sort(out->begin(), out->end(),
              [](const FilesListEntry& a, const FilesListEntry& b)
              {
                  // Names that differ only in case compare equal here and are then ordered by
                  // bytes, which puts "A.txt" before "a.txt".
                  const int c = FilesCompareFolded(a.name, b.name);
                  return c != 0 ? c < 0 : a.name < b.name;
              });
    return true;
}

// The caller owns the stream and closes it with fclose, which also closes the descriptor.
// notRegular may be null; it stays false when the open itself fails.
std::FILE* FilesOpenRegular(const std::string& path, bool* notRegular)
{
    if (notRegular)
        *notRegular = false;
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; it is cleared again
    // once the file is known to be regular.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        t_lastError = errno;
        return nullptr;
    }
    // Zeroed so that the kind can still be tested below when fstat fails.
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        if (notRegular)
            *notRegular = true;
        t_lastError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "rb");
    // A failed fdopen does not take over the descriptor, so it must be closed here.
    if (!f)
    {
        t_lastError = errno;
        ::close(fd);
    }
    return f;
}

bool FilesReadAll(const std::string& path, std::vector<std::uint8_t>* out)
{
    // Holds whatever was read before an error, so use it only when the call returns true.
    out->clear();
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; a FIFO or socket is
    // refused, a character device such as /dev/null is read as before.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        t_lastError = errno;
        return false;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    {
        t_lastError = EINVAL;
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::uint8_t buffer[65536];
    // Reads until the end instead of relying on the reported size, which is 0 for a device. A
    // folder passes the check above and fails at the first read.
    while (true)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            t_lastError = errno;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        out->insert(out->end(), buffer, buffer + n);
    }
    ::close(fd);
    return true;
}

namespace
{

// Writes into an existing target that is not a regular file: a character device, or a FIFO
// with a reader. The open never waits; a FIFO without a reader, a socket or a folder fails.
// Opens a target that is not a regular file for writing, never waiting: a character device or a
// FIFO with a reader; a FIFO without a reader, a socket or a folder fails at once. -1 with the last
// error set.
int OpenSpecial(const std::string& path, const struct stat& st)
{
    if (S_ISDIR(st.st_mode) || S_ISSOCK(st.st_mode))
    {
        t_lastError = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        errno = t_lastError;
        return -1;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        t_lastError = errno;
        return -1;
    }
    // Later writes should wait for a slow reader instead of failing with EAGAIN.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Writes all of the bytes; false with the last error set.
bool WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    // A write may take only part: if 4 of 10 bytes go out, the next round sends the remaining 6
    // from offset 4. A size of 0 succeeds without a write.
    while (done < size)
    {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing would repeat forever, so it is reported as EIO.
        if (n <= 0)
        {
            t_lastError = n < 0 ? errno : EIO;
            errno = t_lastError;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

namespace
{
// Syncs the folder that names path, so a rename into it survives a power cut. False with errno set.
bool SyncFolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    // "a.txt" gives ".", "/a" gives "/" and "/a/b" gives "/a".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    // Saved because close may overwrite the error the caller needs from fsync.
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}
} // namespace

// Dropping the object before a successful Commit removes the temporary and leaves a regular target
// untouched. errno is restored so that a failure reported by Fail survives the cleanup.
FilesReplacement::~FilesReplacement()
{
    const int saved = errno;
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
    errno = saved;
}

// Expects t_lastError to be set already; copies it to errno and returns false so that callers can
// return the result directly.
bool FilesReplacement::Fail(FilesReplaceStage stage)
{
    m_failed = stage;
    errno = t_lastError;
    return false;
}

bool FilesReplacement::Open(const std::string& path)
{
    // One replacement at a time: an object still holding a descriptor or a temporary refuses a
    // second Open.
    if (m_fd >= 0 || !m_temp.empty())
    {
        t_lastError = EBUSY;
        return Fail(FilesReplaceStage::Create);
    }
    m_path = path;
    struct stat st;
    // Renaming over a device or FIFO would put a regular file in its place, so such a target is
    // written directly, without a temporary.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    {
        m_special = true;
        m_fd = OpenSpecial(path, st);
        return m_fd >= 0 || Fail(FilesReplaceStage::Create);
    }
    // The temporary sits in the target's folder because rename works only within one file system.
    // mkostemp fills in the six X characters in place.
    std::string temp = path + ".tmpXXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
    {
        t_lastError = errno;
        return Fail(FilesReplaceStage::Create);
    }
    m_fd = fd;
    // Set only once the file exists, so the destructor never unlinks a name that was not created.
    m_temp = std::move(temp);
    return true;
}

// May be called repeatedly between Open and Commit; each call appends after the previous one.
bool FilesReplacement::Write(const void* data, std::size_t size)
{
    if (m_fd < 0)
    {
        t_lastError = EBADF;
        return Fail(FilesReplaceStage::Write);
    }
    return WriteAll(m_fd, data, size) || Fail(FilesReplaceStage::Write);
}

bool FilesReplacement::Commit()
{
    if (m_fd < 0)
    {
        t_lastError = EBADF;
        return Fail(FilesReplaceStage::Sync);
    }
    // The order matters: the contents are synced before the rename, so the target's name never
    // points at data that has not reached the disk. The mode is set first because mkostemp creates
    // the file readable by its owner only.
    const int fd = m_fd;
    // Cleared before any step can fail, so the destructor does not close it twice and a later
    // Write or Commit gets EBADF.
    m_fd = -1;
    if (m_special)
    {
        ::close(fd);
        return true;
    }
    // On any failure the destructor removes the temporary.
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0)
    {
        t_lastError = errno;
        ::close(fd);
        return Fail(FilesReplaceStage::Sync);
    }
    if (::close(fd) != 0 && errno != EINTR)
    {
        t_lastError = errno;
        return Fail(FilesReplaceStage::Close);
    }
    if (::rename(m_temp.c_str(), m_path.c_str()) != 0)
    {
        t_lastError = errno;
        return Fail(FilesReplaceStage::Rename);
    }
    // The temporary's name is gone after the rename, so the destructor has nothing left to remove.
    m_temp.clear();
    if (SyncFolderOf(m_path))
        return true;
    // The new file is in place, but a power cut could still lose the folder's new entry.
    t_lastError = errno;
    return Fail(FilesReplaceStage::FolderSync);
}

bool FilesAtomicReplace(const std::string& path, const void* data, std::size_t size)
{
    return FilesAtomicReplace(path, data, size, nullptr);
}

bool FilesAtomicReplace(const std::string& path, const void* data, std::size_t size, FilesReplaceStage* stage)
{
    FilesReplacement r;
    // Stops at the first step that fails, so the stage and the error both belong to that step.
    const bool ok = r.Open(path) && r.Write(data, size) && r.Commit();
    if (stage)
        *stage = r.FailedStage();
    return ok;
}

bool FilesMakeFolder(const std::string& path)
{
    // An existing name is accepted here, then checked, since it may be a file. Parent folders are
    // not created.
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST)
    {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return true;
        errno = ENOTDIR;
    }
    t_lastError = errno;
    return false;
}

FilesPresence FilesExists(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return FilesPresence::Yes;
    t_lastError = errno;
    // Other errors, such as a folder that may not be searched, do not prove absence, so they give
    // Unknown.
    return errno == ENOENT || errno == ENOTDIR ? FilesPresence::No : FilesPresence::Unknown;
}

bool FilesIsSpecial(const std::string& path)
{
    struct stat st;
    // Looks at the name itself, so a link counts as special even when it leads to a regular file.
    // A missing path gives false.
    return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// The caller owns the returned descriptor. The size is the one at the time of opening and is 0 on
// failure.
int FilesOpenRegularRead(const std::string& path, std::uint64_t* size)
{
    *size = 0;
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        t_lastError = errno;
        return -1;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        t_lastError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

bool FilesDelete(const std::string& path)
{
    if (::unlink(path.c_str()) == 0)
        return true;
    t_lastError = errno;
    return false;
}

bool FilesMove(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    // Rename cannot cross file systems; only that case falls through to a copy.
    if (errno != EXDEV)
    {
        t_lastError = errno;
        return false;
    }
    std::vector<std::uint8_t> data;
    // The whole file is held in memory, and the source is deleted only after the copy is in place.
    // If that delete fails, both files exist and the call returns false.
    if (!FilesReadAll(from, &data) || !FilesAtomicReplace(to, data.data(), data.size()))
        return false;
    return FilesDelete(from);
}

bool FilesFreeSpace(const std::string& path, std::uint64_t* bytes)
{
    // Counts the blocks open to unprivileged users: 1000 blocks of 4096 bytes give 4096000.
    struct statvfs sv;
    if (::statvfs(path.c_str(), &sv) != 0)
    {
        t_lastError = errno;
        *bytes = 0;
        return false;
    }
    *bytes = static_cast<std::uint64_t>(sv.f_bavail) * sv.f_frsize;
    return true;
}

std::string FilesCurrentDirectory()
{
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer))
        return {};
    return buffer;
}

// A writable view is shared, so changes reach the file, and it needs a descriptor opened for
// reading and writing. The view outlives the descriptor and must be released through FilesUnmap
// with the same size.
void* FilesMap(int fd, std::uint64_t size, bool writable)
{
    if (size == 0)
    {
        t_lastError = EINVAL;
        return nullptr;
    }
    void* view = ::mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                        writable ? MAP_SHARED : MAP_PRIVATE, fd, 0);
    // mmap reports failure with a value other than null, which is turned into null for callers.
    if (view == MAP_FAILED)
    {
        t_lastError = errno;
        return nullptr;
    }
    return view;
}

void FilesUnmap(void* view, std::uint64_t size)
{
    if (view)
        ::munmap(view, size);
}

int FilesLastError()
{
    return t_lastError;
}
void FilesSetLastError(int error)
{
    t_lastError = error;
}

std::string FilesErrorText(int error)
{
    char buffer[256];
    buffer[0] = 0;
    // The GNU form returns the text, which may or may not be the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text ? text : buffer;
}

int FilesErrorBadHandle()
{
    return EBADF;
}
int FilesErrorNotFound()
{
    return ENOENT;
}

void FilesNameThread(const char* name)
{
    // Linux accepts at most 15 characters and the terminator and refuses longer names, so the name
    // is cut first.
    char shortName[16];
    std::snprintf(shortName, sizeof shortName, "%s", name);
    ::pthread_setname_np(::pthread_self(), shortName);
}

void FilesSetThreadNice(int nice)
{
    static std::once_flag logged;
    // On Linux, setpriority with a thread id changes that thread alone.
    const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0)
        std::call_once(logged,
                       [] { std::fprintf(stderr, "file: thread priority raise refused, ignored\n"); });
}

// Reduces the comparison to -1, 0 or 1, so callers may rely on the exact values.
int FilesCompareFolded(std::string_view a, std::string_view b)
{
    const int order = AsciiCompareNoCase(a, b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace host
