// Host file layer: the POSIX file primitives the low-level file library runs on.
//
// Game paths use "\" or "/" and may differ in case from the names on disk. Resolve() tries the
// exact path first and then matches each component by ASCII case folding (several matches: the
// lowest in byte order). Relative paths belong to the data root (the working directory at start-up
// unless a test or tool sets another). "X:\rest" resolves under the mount point of drive X.
//
// A "drive" is a mounted file system: the data root's is device 3 ("C"), others 4 to 26 in order
// of first use; network file systems, "|" paths and drives past 26 are device 0.
//
// Every operation goes through the FileOps table, which tests replace with a double that fails
// chosen calls, shortens counts, holds calls at a gate or moves paths to other devices.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace host
{

// Open mode bits of the game's file layer.
constexpr std::uint32_t kFileModeReadOnly = 1;
constexpr std::uint32_t kFileModeCreate = 2;
constexpr std::uint32_t kFileModeTruncate = 4;
constexpr std::uint32_t kFileModeMap = 8;
constexpr std::uint32_t kFileModeUnbuffered = 16;
constexpr std::uint32_t kFileModeSequential = 32;
constexpr std::uint32_t kFileModeNoCache = 64;

// One entry of a folder listing: plain files only.
struct FilesListEntry
{
    std::string name;
    std::uint32_t size = 0; // low 32 bits of the size
};

// The system operations, replaceable as a whole. Every function sets the thread's last error
// (FilesLastError) when it fails.
class FileOps
{
public:
    virtual ~FileOps() = default;
    // Opens a resolved path with the game's mode bits; a descriptor or -1.
    virtual int Open(const std::string& path, std::uint32_t mode);
    // Bytes read at offset, 0 at the end, -1 on error (EINTR and EAGAIN are retried).
    virtual long Pread(int fd, void* buffer, std::size_t count, std::uint64_t offset);
    virtual long Pwrite(int fd, const void* buffer, std::size_t count, std::uint64_t offset);
    virtual bool Close(int fd);
    // Sets the file's length (ftruncate): cut, or grown with zero bytes.
    virtual bool Truncate(int fd, std::uint64_t size);
    // Size and transfer unit (st_blksize; 2048 when fstat fails, 16384 when it reports 0).
    virtual bool Stat(int fd, std::uint64_t* size, std::uint32_t* unit);
    // Device number (1..26, 0 for network) of a resolved path.
    virtual int Device(const std::string& path);
};

// The table in use; Set replaces it (null restores the POSIX one). Not owned.
FileOps& FilesOps();
void FilesSetOps(FileOps* ops);

// Data root: an absolute folder ending in "/". Set before files are opened.
void FilesSetDataRoot(std::string_view folder);
std::string FilesDataRoot();

// The on-disk path of a game path. When `creating` the last component is kept as given when it
// does not exist. Empty when the path cannot be resolved (or the result exceeds PATH_MAX).
std::string FilesResolve(std::string_view path, bool creating = false);

// Device of a game path (resolved or not), as described above.
int FilesPathDevice(std::string_view path);
// Mount point of a device, "/" ending; empty for an unknown one.
std::string FilesDeviceRoot(int device);
// Mount point of an absolute POSIX path, ending in "/".
std::string FilesMountPoint(const std::string& path);

// Plain files of a folder (links followed), sorted by folded name then bytes. False when the
// folder cannot be read.
bool FilesList(std::string_view folder, std::vector<FilesListEntry>* out);

// Opens a resolved path for reading when it is a regular file (links followed). The open never
// waits: a FIFO, device, socket or folder is refused with *notRegular set. Null on failure, with
// the last error kept.
std::FILE* FilesOpenRegular(const std::string& path, bool* notRegular);

// Whole-file helpers for tools.
bool FilesReadAll(const std::string& path, std::vector<std::uint8_t>* out);
// Replaces path atomically: temporary file beside it, fsync, rename, fsync of the folder. False with
// errno kept; when only the folder's sync failed, the new file is in place but may not survive a
// power cut. An existing target that is not a regular file is not replaced: a character device or
// a FIFO with a reader is written into, a FIFO without a reader, a socket or a folder fails at once.
bool FilesAtomicReplace(const std::string& path, const void* data, std::size_t size);
// Where a replacement failed: None when it did not. FolderSync leaves the new file in place.
enum class FilesReplaceStage
{
    None,
    Create,     // the temporary file (or the special target) could not be opened
    Write,      // a write failed or stopped short
    Sync,       // fchmod or fsync of the file
    Close,      // closing the file
    Rename,     // the rename onto the target
    FolderSync, // the sync of the folder after the rename
};
// FilesAtomicReplace, saying in *stage (when not null) which step failed.
bool FilesAtomicReplace(const std::string& path, const void* data, std::size_t size,
                        FilesReplaceStage* stage);
// The same replacement written in pieces: Open makes the temporary file beside path (or opens a
// target that is not a regular file, as above), Write appends, Commit syncs the file, renames it
// over path and syncs the folder. Until Commit path is untouched; an object dropped uncommitted
// removes its temporary. Each call is false with errno kept.
class FilesReplacement
{
public:
    FilesReplacement() = default;
    ~FilesReplacement();
    FilesReplacement(const FilesReplacement&) = delete;
    FilesReplacement& operator=(const FilesReplacement&) = delete;

    bool Open(const std::string& path);
    bool Write(const void* data, std::size_t size);
    bool Commit();
    // The step of the last call that failed; None while none has.
    FilesReplaceStage FailedStage() const { return m_failed; }

private:
    bool Fail(FilesReplaceStage stage);

    FilesReplaceStage m_failed = FilesReplaceStage::None;
    std::string m_path, m_temp; // m_temp: the uncommitted temporary file
    int m_fd = -1;
    bool m_special = false; // written into directly
};
bool FilesMakeFolder(const std::string& path); // mkdir 0755, an existing folder is fine
// Whether something exists at path (stat, links followed). Only ENOENT and ENOTDIR answer No;
// any other failure is Unknown.
enum class FilesPresence
{
    No,
    Yes,
    Unknown,
};
FilesPresence FilesExists(const std::string& path);
// True when path itself (lstat: a link is not followed) is something other than a regular file.
// False when it is a regular file or does not exist.
bool FilesIsSpecial(const std::string& path);
// Opens a regular file for reading without waiting and gives its size; a FIFO, device, socket or
// folder is refused (EINVAL, EISDIR). A descriptor for FileOps' Pread and Close, or -1 with the
// last error kept (ENOENT for a missing file).
int FilesOpenRegularRead(const std::string& path, std::uint64_t* size);
bool FilesDelete(const std::string& path);
bool FilesMove(const std::string& from, const std::string& to);
bool FilesFreeSpace(const std::string& path, std::uint64_t* bytes);
std::string FilesCurrentDirectory();

// Memory mapping of an open descriptor: read-only private or read-write shared. Null on failure
// (a 0-byte file fails).
void* FilesMap(int fd, std::uint64_t size, bool writable);
void FilesUnmap(void* view, std::uint64_t size);

// The calling thread's last error (errno value) and its text.
int FilesLastError();
void FilesSetLastError(int error);
std::string FilesErrorText(int error);

// Error codes the file library compares against.
int FilesErrorBadHandle();
int FilesErrorNotFound();

// Names the calling thread (at most 15 characters shown) and sets its nice value, best effort.
void FilesNameThread(const char* name);
void FilesSetThreadNice(int nice);

// ASCII case-folded comparison, locale free: <0, 0, >0.
int FilesCompareFolded(std::string_view a, std::string_view b);

} // namespace host
