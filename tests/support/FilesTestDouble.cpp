/*
 * Stands between the file code under test and the real file operations, and supplies memory,
 * folders and captures for such tests. The double installs itself as the active operations,
 * applies its failure, shortening, gate and device rules, and passes the rest to the base class.
 * It remembers the path of each descriptor it opens, because the rules are written as path texts
 * while reads and closes bring only a number. One lock guards the rules and counters and is
 * released while the real open, read or close runs. The two captures use file-wide lists under a
 * separate lock, emptied when a capture starts.
 */
#include "support/FilesTestDouble.h"

#include "LowLevel/File.h"
#include "Resource/ResourceManager.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace
{
std::mutex g_captureLock;
std::vector<std::string> g_errors;
std::vector<std::pair<std::string, std::string>> g_prints;

// The hook takes no user pointer, so the text goes to a file-wide list; the lock lets a report
// arrive on one thread while a test reads on another.
void ErrorHook(const char* message)
{
    std::lock_guard<std::mutex> lock(g_captureLock);
    g_errors.push_back(message);
}

void PrintHook(const char* channel, const char* text)
{
    std::lock_guard<std::mutex> lock(g_captureLock);
    g_prints.emplace_back(channel, text);
}
} // namespace

FilesTestDouble::FilesTestDouble()
{
    host::FilesSetOps(this);
}
FilesTestDouble::~FilesTestDouble()
{
    // Held reads must be let go first, or they would go on waiting on a condition variable that is
    // about to be destroyed.
    OpenGate();
    host::FilesSetOps(nullptr);
}

// A rule matches anywhere in the path: "level" matches both "data/level1.bin" and "level/a.txt".
bool FilesTestDouble::Matches(const std::set<std::string>& set, const std::string& path)
{
    for (const std::string& s : set)
        if (path.find(s) != std::string::npos)
            return true;
    return false;
}

// Call with lock_ held. A descriptor this double did not open gives an empty path.
std::string FilesTestDouble::PathOf(int fd)
{
    auto it = paths_.find(fd);
    return it == paths_.end() ? std::string() : it->second;
}

int FilesTestDouble::Open(const std::string& path, std::uint32_t mode)
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Counts attempts, so opens that fail are included.
        ++opens_;
        if (Matches(failOpen_, path))
        {
            host::FilesSetLastError(ENOENT);
            return -1;
        }
    }
    const int fd = FileOps::Open(path, mode);
    if (fd >= 0)
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Assignment, not insertion: the system reuses descriptor numbers, and the newest path
        // must win.
        paths_[fd] = path;
    }
    return fd;
}

long FilesTestDouble::Pread(int fd, void* buffer, std::size_t count, std::uint64_t offset)
{
    std::string path;
    {
        std::unique_lock<std::mutex> lock(lock_);
        path = PathOf(fd);
        // A read at the closed gate counts as held, then waits; waiting releases lock_, so Step,
        // OpenGate and other reads can proceed. A read let through by Step uses up one pass, so
        // with two held and one Step the second goes back to sleep. A read freed by OpenGate takes
        // no pass.
        if (gateClosed_)
        {
            ++held_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !gateClosed_ || passes_ > 0; });
            if (gateClosed_)
                --passes_;
            --held_;
        }
        // Logged before the rules below, so the list shows what the caller asked for, including
        // reads that then fail. A 4096-byte request cut to 100 is listed as 4096.
        readSizes_.push_back(count);
        if (Matches(failRead_, path))
        {
            host::FilesSetLastError(EIO);
            return -1;
        }
        // The count only ever goes down, so the smallest matching limit wins whatever the order:
        // 4096 with limits 512 and 100 reads at most 100.
        for (const auto& [text, limit] : shortRead_)
            if (path.find(text) != std::string::npos && count > limit)
                count = limit;
    }
    return FileOps::Pread(fd, buffer, count, offset);
}

long FilesTestDouble::Pwrite(int fd, const void* buffer, std::size_t count, std::uint64_t offset)
{
    return FileOps::Pwrite(fd, buffer, count, offset);
}

bool FilesTestDouble::Close(int fd)
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(lock_);
        path = PathOf(fd);
        // Forgotten before the real close, since the number may be reused by another thread's open
        // as soon as it is free; erasing later could drop the new file's path.
        paths_.erase(fd);
    }
    const bool ok = FileOps::Close(fd);
    std::lock_guard<std::mutex> lock(lock_);
    // The descriptor is really closed by now, so a simulated failure does not leak it.
    if (Matches(failClose_, path))
    {
        host::FilesSetLastError(EIO);
        return false;
    }
    return ok;
}

bool FilesTestDouble::Stat(int fd, std::uint64_t* size, std::uint32_t* unit)
{
    const bool ok = FileOps::Stat(fd, size, unit);
    if (unit_)
        *unit = unit_;
    return ok;
}

int FilesTestDouble::Device(const std::string& path)
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        // The longest matching prefix wins: with "/a" on device 1 and "/a/b" on 2, "/a/b/c" gives
        // 2 and "/a/x" gives 1. Prefixes compare characters, not folder names, so "/a" also covers
        // "/ab". Without a match, or with a negative device, the real lookup answers.
        std::size_t best = 0;
        int device = -1;
        for (const auto& [prefix, d] : devices_)
            if (path.compare(0, prefix.size(), prefix) == 0 && prefix.size() >= best)
            {
                best = prefix.size();
                device = d;
            }
        if (device >= 0)
            return device;
    }
    return FileOps::Device(path);
}

void FilesTestDouble::FailOpen(const std::string& text)
{
    std::lock_guard<std::mutex> lock(lock_);
    failOpen_.insert(text);
}
void FilesTestDouble::FailRead(const std::string& text)
{
    std::lock_guard<std::mutex> lock(lock_);
    failRead_.insert(text);
}
void FilesTestDouble::ShortRead(const std::string& text, std::size_t count)
{
    std::lock_guard<std::mutex> lock(lock_);
    shortRead_[text] = count;
}
void FilesTestDouble::FailClose(const std::string& text)
{
    std::lock_guard<std::mutex> lock(lock_);
    failClose_.insert(text);
}
void FilesTestDouble::SetDevice(const std::string& prefix, int device)
{
    std::lock_guard<std::mutex> lock(lock_);
    devices_[prefix] = device;
}

void FilesTestDouble::CloseGate()
{
    std::lock_guard<std::mutex> lock(lock_);
    gateClosed_ = true;
    // Passes left over from earlier steps are dropped; otherwise the first read at the newly
    // closed gate would slip through.
    passes_ = 0;
}

void FilesTestDouble::OpenGate()
{
    std::lock_guard<std::mutex> lock(lock_);
    gateClosed_ = false;
    changed_.notify_all();
}

// Returns false on timeout. The held count alone is not enough: a read released by Step still
// counts as held until it wakes, so its pass must be used up as well.
bool FilesTestDouble::WaitHeld(int count)
{
    std::unique_lock<std::mutex> lock(lock_);
    // Generous: only a broken queue waits this long.
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return held_ >= count && passes_ == 0; });
}

bool FilesTestDouble::WaitHeldFor(int count)
{
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::milliseconds(1),
                             [&] { return held_ >= count && passes_ == 0; });
}

void FilesTestDouble::Step()
{
    std::lock_guard<std::mutex> lock(lock_);
    // A pass stays until a read takes it, so stepping before a read arrives lets that read
    // through.
    ++passes_;
    changed_.notify_all();
}

std::vector<std::size_t> FilesTestDouble::ReadSizes()
{
    std::lock_guard<std::mutex> lock(lock_);
    return readSizes_;
}

FilesTestMemory::~FilesTestMemory()
{
    for (void* p : live_)
        std::free(p);
}

void* FilesTestMemory::Alloc(std::uint32_t size, const char*, int)
{
    std::lock_guard<std::mutex> lock(lock_);
    // Refused requests advance the index too. After FailFrom(2) two allocations can succeed and
    // all later ones fail; a negative start or a size limit of 0 switches that rule off.
    const long n = static_cast<long>(count_++);
    if ((failFrom_ >= 0 && n >= failFrom_) || (failSize_ && size >= failSize_))
        return nullptr;
    void* p = std::malloc(size ? size : 1);
    live_.insert(p);
    return p;
}

void FilesTestMemory::Free(void* p, const char*, int)
{
    if (!p)
        return;
    std::lock_guard<std::mutex> lock(lock_);
    // An unknown or already freed pointer is flagged for the test to check, and kept from
    // std::free, where it would be undefined behaviour.
    if (!live_.erase(p))
    {
        sawBadFree = true;
        return;
    }
    std::free(p);
}

std::size_t FilesTestMemory::Live()
{
    std::lock_guard<std::mutex> lock(lock_);
    return live_.size();
}

std::size_t FilesTestMemory::Allocations()
{
    std::lock_guard<std::mutex> lock(lock_);
    return count_;
}

void FilesTestMemory::FailFrom(long n)
{
    std::lock_guard<std::mutex> lock(lock_);
    failFrom_ = n;
}

void FilesTestMemory::FailSize(std::uint32_t size)
{
    std::lock_guard<std::mutex> lock(lock_);
    failSize_ = size;
}

FilesTempFolder::FilesTempFolder()
{
    // mkdtemp replaces the X characters in place and creates the folder, so it needs a writable
    // buffer and gives each fixture its own name.
    std::string pattern = (std::filesystem::temp_directory_path() / "kvt-files-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (!made)
        throw std::runtime_error("test fixture: cannot make a folder like " + pattern);
    path_ = made;
}

FilesTempFolder::~FilesTempFolder()
{
    // The overload with an error code reports failure without throwing file-system errors out of
    // the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string FilesTempFolder::Write(const std::string& relative, const std::vector<std::uint8_t>& data)
{
    const std::filesystem::path p = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Closing flushes the buffer, so the check after it also sees errors that appear only with the
    // last write.
    out.close();
    // A fixture file that is missing or cut short (a full disk) would fail the test somewhere far
    // from the cause, or crash it: say so here.
    if (!out)
        throw std::runtime_error("test fixture: cannot write " + p.string());
    return p.string();
}

std::string FilesTempFolder::Write(const std::string& relative, const std::string& text)
{
    return Write(relative, FilesBytes(text));
}

FilesErrorCapture::FilesErrorCapture()
{
    std::lock_guard<std::mutex> lock(g_captureLock);
    g_errors.clear();
    FILE_seterrorhook(ErrorHook);
}

FilesErrorCapture::~FilesErrorCapture()
{
    FILE_seterrorhook(nullptr);
}

std::vector<std::string> FilesErrorCapture::Messages()
{
    std::lock_guard<std::mutex> lock(g_captureLock);
    return g_errors;
}

bool FilesErrorCapture::Saw(const std::string& text)
{
    // Searches a copy taken under the lock, so reports arriving meanwhile are neither blocked nor
    // seen.
    for (const std::string& m : Messages())
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}

FilesPrintCapture::FilesPrintCapture()
{
    std::lock_guard<std::mutex> lock(g_captureLock);
    g_prints.clear();
    ResourceManager::SetPrintHook(PrintHook);
}

FilesPrintCapture::~FilesPrintCapture()
{
    ResourceManager::SetPrintHook(nullptr);
}

// Gives the texts of exactly this channel, in the order they were printed.
std::vector<std::string> FilesPrintCapture::On(const std::string& channel)
{
    std::lock_guard<std::mutex> lock(g_captureLock);
    std::vector<std::string> out;
    for (const auto& [c, t] : g_prints)
        if (c == channel)
            out.push_back(t);
    return out;
}

std::vector<std::uint8_t> FilesBytes(const std::string& text)
{
    // Builds from the iterator range, turning each char into its unsigned byte: '\xE9' is stored
    // as 233 even where char is signed.
    return {text.begin(), text.end()};
}
