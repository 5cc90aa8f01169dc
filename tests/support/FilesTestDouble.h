// Test doubles for the file layer: a FileOps wrapper over the POSIX one that fails chosen calls,
// shortens reads, holds calls at a gate and puts path prefixes on chosen devices; a locked,
// counting IMemory (loaders allocate on the file workers); a temporary folder; an error-hook
// capture for the file library's reports.
#pragma once

#include "Host/Files.h"
#include "Memory/IMemory.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class FilesTestDouble : public host::FileOps
{
public:
    FilesTestDouble();  // installs itself
    ~FilesTestDouble(); // restores the POSIX table

    int Open(const std::string& path, std::uint32_t mode) override;
    long Pread(int fd, void* buffer, std::size_t count, std::uint64_t offset) override;
    long Pwrite(int fd, const void* buffer, std::size_t count, std::uint64_t offset) override;
    bool Close(int fd) override;
    bool Stat(int fd, std::uint64_t* size, std::uint32_t* unit) override;
    int Device(const std::string& path) override;

    // Opens of paths containing the text fail with ENOENT (or EACCES).
    void FailOpen(const std::string& text);
    // Reads of files whose path contains the text fail (EIO), or return at most `count` bytes.
    void FailRead(const std::string& text);
    void ShortRead(const std::string& text, std::size_t count);
    void FailClose(const std::string& text);
    // Paths starting with the prefix are on the device.
    void SetDevice(const std::string& prefix, int device);
    // Forced transfer unit (0: the real one).
    void SetUnit(std::uint32_t unit) { unit_ = unit; }

    // Gate: while closed, reads wait before they run (and count as held).
    void CloseGate();
    void OpenGate();
    // Waits until `count` reads are held at the closed gate.
    bool WaitHeld(int count);
    // The same, waiting at most a millisecond.
    bool WaitHeldFor(int count);
    // Lets exactly one held read through.
    void Step();

    std::vector<std::size_t> ReadSizes();
    int Opens() const { return opens_; }

private:
    std::string PathOf(int fd);
    bool Matches(const std::set<std::string>& set, const std::string& path);

    std::mutex lock_;
    std::condition_variable changed_;
    std::set<std::string> failOpen_, failRead_, failClose_;
    std::map<std::string, std::size_t> shortRead_;
    std::map<std::string, int> devices_;
    std::map<int, std::string> paths_;
    std::vector<std::size_t> readSizes_;
    std::uint32_t unit_ = 0;
    bool gateClosed_ = false;
    int held_ = 0;
    int passes_ = 0;
    int opens_ = 0;
};

// IMemory over malloc with a lock, counts, a live set and a failure switch.
class FilesTestMemory : public IMemory
{
public:
    ~FilesTestMemory();
    void* Alloc(std::uint32_t size, const char* file, int line) override;
    void Free(void* p, const char* file, int line) override;
    std::size_t Live();
    std::size_t Allocations();
    // Fails allocations from the n-th on (0-based), or of at least `size` bytes.
    void FailFrom(long n);
    void FailSize(std::uint32_t size);
    bool sawBadFree = false;

private:
    std::mutex lock_;
    std::set<void*> live_;
    std::size_t count_ = 0;
    long failFrom_ = -1;
    std::uint32_t failSize_ = 0;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class FilesTempFolder
{
public:
    FilesTempFolder();
    ~FilesTempFolder();
    const std::string& Path() const { return path_; }
    // Writes a file (folders created), returns its path.
    std::string Write(const std::string& relative, const std::vector<std::uint8_t>& data);
    std::string Write(const std::string& relative, const std::string& text);

private:
    std::string path_;
};

// Collects the file library's reports while it lives (the hook returns).
class FilesErrorCapture
{
public:
    FilesErrorCapture();
    ~FilesErrorCapture();
    std::vector<std::string> Messages();
    bool Saw(const std::string& text);
};

// Collects the resource manager's channel prints while it lives.
class FilesPrintCapture
{
public:
    FilesPrintCapture();
    ~FilesPrintCapture();
    std::vector<std::string> On(const std::string& channel);
};

std::vector<std::uint8_t> FilesBytes(const std::string& text);
