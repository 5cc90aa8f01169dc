// File streams: the platform's file objects over the file library's queue.
//
// CFileDevice is the stream interface; CFileDeviceDisc (read-only data disc) and CFileDeviceHost
// (read and write) run their operations through FILE_ and finish them in completion steps on the
// file worker, which publish ready, failed, position and pending through atomics. cFileHandle is
// the caller's object: it opens a stream by name and, for streamed reads, puts a three-segment
// read-ahead (CFileDeviceStreamer) in front of it. A stream and its handle belong to one thread.
//
// Names: "cdrom0:rest" is a disc stream of rest under the data root; "host0:rest" a host stream
// of rest under the data root; a name starting "/" or with ":" second a host stream as given;
// anything else a host stream under the data root.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class IMemory;

// The data root (working directory plus one separator); set by platform start-up, tests, tools.
void FileStream_SetDataRoot(const char* root);
const char* FileStream_DataRoot();
// Where stream objects come from (the platform's IMemory); null: the C++ heap.
void FileStream_SetMemory(IMemory* memory);

class cFileHandle;

class CFileDevice
{
public:
    virtual ~CFileDevice() = default;
    // Returns 0 when ready on return, -1 otherwise.
    virtual int OpenRead(const char* name, int wait) = 0;
    virtual int OpenWrite(const char* name, std::uint32_t flags) = 0;
    virtual int Read(void* buffer, int count) = 0;
    virtual int Write(const void* buffer, int count) = 0;
    virtual int Seek(int offset, int origin) = 0;
    virtual int GetSize() = 0;
    virtual int Tell() = 0;
    virtual int Close() = 0;
    virtual bool IsReady() = 0;
    // Spins (yielding) until IsReady.
    virtual void Wait();

    // Makes the stream for a name (see above); the name actually opened goes to opened.
    static CFileDevice* OpenByName(const char* name, cFileHandle* handle, std::string* opened);
    // Releases a stream made by OpenByName.
    static void Delete(CFileDevice* device);

    std::uint8_t asyncFlag = 0;
};

struct FILESTREAM
{
    std::atomic<std::uint32_t> file{0};
    std::atomic<std::int32_t> lastRead{0};
    std::atomic<std::int32_t> lastWrite{0};
    std::atomic<std::int32_t> position{0};
    std::atomic<std::int32_t> size{0};
    std::atomic<std::uint8_t> ready{0};
    std::atomic<std::uint8_t> failed{0};
    std::atomic<void (*)(void*)> completion{nullptr};
    std::atomic<void*> argument{nullptr};
    std::atomic<std::uint32_t> pending{0xFFFFFFFFu};
    std::atomic<bool> sizeKnown{false};
};

// The shared stream operations of disc and host streams.
class CFileDeviceStream : public CFileDevice
{
public:
    ~CFileDeviceStream() override;
    int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    int Seek(int offset, int origin) override;
    int GetSize() override;
    int Tell() override;
    int Close() override;
    bool IsReady() override { return stream.ready.load() != 0; }
    void Wait() override;
    // Completion function called after each read (not after a failed asynchronous one).
    void SetCompletion(void (*function)(void*), void* argument);
    bool Failed() const { return stream.failed.load() != 0; }

    FILESTREAM stream;

protected:
    int OpenMode(const char* name, std::uint32_t mode, bool wait);
    static void Opened(std::uint32_t handle, std::int32_t status, std::uintptr_t user);
    static void Sized(std::uint32_t handle, std::int32_t status, std::uintptr_t user);
    static void ReadDone(std::uint32_t handle, std::int32_t status, std::uintptr_t user);
    static void WriteDone(std::uint32_t handle, std::int32_t status, std::uintptr_t user);
    static void Closed(std::uint32_t handle, std::int32_t status, std::uintptr_t user);
    void WaitPending();
    void Publish(std::uint32_t handle);
};

class CFileDeviceDisc : public CFileDeviceStream
{
public:
    int OpenRead(const char* name, int wait) override { return OpenMode(name, 1, wait != 0); }
    int OpenWrite(const char*, std::uint32_t) override { return -1; }
    int Write(const void*, int) override { return -1; }
};

class CFileDeviceHost : public CFileDeviceStream
{
public:
    int OpenRead(const char* name, int) override { return OpenMode(name, 1, true); }
    int OpenWrite(const char* name, std::uint32_t flags) override;
};

// Three segments of read-ahead in front of a stream.
class CFileDeviceStreamer : public CFileDevice
{
public:
    ~CFileDeviceStreamer() override;
    // False (with a message) when the buffer leaves segments under 64 bytes.
    bool Init(CFileDeviceStream* device, std::uint32_t bufferSize, void* buffer);

    int OpenRead(const char*, int) override { return -1; }
    int OpenWrite(const char*, std::uint32_t) override { return -1; }
    int Read(void* buffer, int count) override;
    int Write(const void*, int) override { return -1; }
    int Seek(int offset, int origin) override;
    int GetSize() override { return device_->GetSize(); }
    int Tell() override { return static_cast<int>(readPosition_); }
    int Close() override;
    bool IsReady() override;

    std::uint32_t SegmentSize() const { return segmentSize_; }
    bool AtEnd() const { return end_; }

private:
    struct Segment
    {
        std::uint8_t* data = nullptr;
        std::uint32_t valid = 0;
        bool ready = false;
        std::uint32_t block = 0xFFFFFFFFu;
    };
    void Complete();
    void Pump(std::uint32_t block);
    void Stats();

    CFileDeviceStream* device_ = nullptr;
    void* owned_ = nullptr;
    std::uint32_t segmentSize_ = 0;
    std::uint32_t readPosition_ = 0;
    std::uint32_t fillPosition_ = 0;
    Segment* filling_ = nullptr;
    Segment segments_[3];
    bool end_ = false;
    double startSeconds_ = 0;
    std::uint32_t delivered_ = 0;
    bool closed_ = false;
};

class cFileHandle
{
public:
    explicit cFileHandle(const char* name = nullptr, std::uint32_t modeFlags = 0);
    ~cFileHandle();
    cFileHandle(const cFileHandle&) = delete;
    cFileHandle& operator=(const cFileHandle&) = delete;

    bool Open();
    bool OpenStreamed(const char* name, std::uint32_t bufferSize, void* buffer);
    bool Close();
    int GetSize();

    // Through the current stream.
    int Read(void* buffer, int count);
    int Write(const void* buffer, int count);
    int Seek(int offset, int origin);
    int Tell();
    bool IsValid() const { return open_ && current_; }

    void SetName(const char* name) { name_ = name ? name : ""; }
    const std::string& Name() const { return name_; }
    CFileDevice* Current() const { return current_; }

    std::uint32_t modeFlags;

private:
    bool open_ = false;
    bool sizeKnown_ = false;
    int size_ = 0;
    int lastOpen_ = 0;
    std::string name_;
    std::string opened_;
    CFileDevice* device_ = nullptr;
    CFileDevice* current_ = nullptr;
    CFileDevice* saved_ = nullptr;
    CFileDeviceStreamer* streamer_ = nullptr;
};
