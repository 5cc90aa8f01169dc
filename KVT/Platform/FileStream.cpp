/*
 * Opens files by name and reads them either directly or through a read-ahead of three segments.
 * cFileHandle gets a device from OpenByName and sends its calls to current_, which is the device
 * itself after Open and a CFileDeviceStreamer on top of it after OpenStreamed. The device queues
 * its work with the file system, and callbacks such as Opened and ReadDone finish each step by
 * storing into the atomics in stream; ready and pending tell the waiting loops when that has
 * happened. Queued reads and writes are refused while ready is clear, so they do not overlap on
 * one device.
 */
#include "Platform/FileStream.h"

#include "LowLevel/File.h"
#include "Memory/IMemory.h"
#include "Platform/DebugPrint.h"
#include "Platform/Timer.h"

#include "Host/Time.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace
{

// Marks stream.pending when nothing is queued. While an operation is being queued pending is 0,
// and after that it holds the operation's handle.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr int kOpenPriority = 0;
constexpr int kQueryPriority = 100;

std::string g_dataRoot;
IMemory* g_memory = nullptr;

template <class T> T* Make()
{
    if (!g_memory)
        return new (std::nothrow) T();
    void* p = g_memory->Alloc(sizeof(T), "Platform\\FileStream", __LINE__);
    return p ? new (p) T() : nullptr;
}

bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

double NowSeconds()
{
    const std::uint64_t cycles = host::GetTime().CycleCounter() - Timer::BaseTimeStamp();
    return static_cast<double>(cycles) * Timer::SecondsPerCycle();
}

} // namespace

void FileStream_SetDataRoot(const char* root)
{
    g_dataRoot = root ? root : "";
    // "data" becomes "data/". An empty root stays empty, since a lone slash would turn relative
    // names into absolute ones.
    if (!g_dataRoot.empty() && g_dataRoot.back() != '/' && g_dataRoot.back() != '\\')
        g_dataRoot += '/';
}

const char* FileStream_DataRoot()
{
    return g_dataRoot.c_str();
}
void FileStream_SetMemory(IMemory* memory)
{
    // Change this only while no device exists: Delete looks at the current value to choose between
    // delete and Free, and must match what Make used.
    g_memory = memory;
}

void CFileDevice::Wait()
{
    while (!IsReady())
        std::this_thread::yield();
}

// Makes the device and the path; the caller does the opening. With the root "data/",
// "cdrom0:a.bin", "host0:a.bin" and "a.bin" all give "data/a.bin", the first on a disc device and
// the others on a host device. Names such as "/a.bin" or "c:a.bin" are used as they are.
CFileDevice* CFileDevice::OpenByName(const char* name, cFileHandle*, std::string* opened)
{
    const char* n = name ? name : "";
    if (StartsWith(n, "cdrom0:"))
    {
        *opened = g_dataRoot + (n + 7);
        return Make<CFileDeviceDisc>();
    }
    if (StartsWith(n, "host0:"))
        *opened = g_dataRoot + (n + 6);
    else if (n[0] == '/' || (n[0] && n[1] == ':'))
        *opened = n;
    else
        *opened = g_dataRoot + n;
    return Make<CFileDeviceHost>();
}

void CFileDevice::Delete(CFileDevice* device)
{
    if (!device)
        return;
    if (!g_memory)
    {
        delete device;
        return;
    }
    device->~CFileDevice();
    g_memory->Free(device, "Platform\\FileStream", __LINE__);
}

// Disc and host streams.

CFileDeviceStream::~CFileDeviceStream()
{
    // Queued operations carry a raw pointer to this object, so Close has to wait them out before
    // it goes away.
    Close();
}

void CFileDeviceStream::SetCompletion(void (*function)(void*), void* argument)
{
    // The argument is stored first, so ReadDone, which loads the function before the argument,
    // does not pair a new function with an old argument.
    stream.argument = argument;
    stream.completion = function;
}

void CFileDeviceStream::Publish(std::uint32_t handle)
{
    // The completion step may already have run and cleared the marker: keep what it wrote.
    std::uint32_t expected = 0;
    stream.pending.compare_exchange_strong(expected, handle);
}

void CFileDeviceStream::WaitPending()
{
    while (stream.pending.load() != kNone)
    {
        if (!FILESYS_isinitialised())
            return;
        std::this_thread::yield();
    }
}

void CFileDeviceStream::Wait()
{
    while (true)
    {
        const std::uint32_t p = stream.pending.load();
        // A nonzero status ends the wait whether or not the callback has run, so the streamer's
        // Read and Seek follow it with Complete, which asks IsReady.
        if (p == kNone || FILE_status(p) != 0)
            return;
        std::this_thread::yield();
    }
}

// Queues the open; Opened then queues the size query and Sized marks the stream ready. With wait
// set, WaitPending covers both steps, as pending reaches kNone only when the chain ends. Without
// it, -1 may just mean that the open is still under way.
int CFileDeviceStream::OpenMode(const char* name, std::uint32_t mode, bool wait)
{
    if (stream.file.load())
        Close();
    stream.file = 0;
    stream.lastRead = 0;
    stream.lastWrite = 0;
    stream.position = 0;
    stream.size = 0;
    stream.sizeKnown = false;
    stream.ready = 0;
    stream.failed = 0;
    stream.pending = 0; // set before the callback can clear it
    const std::uint32_t h = FILE_queueopen(name, mode, kOpenPriority, reinterpret_cast<std::uintptr_t>(this));
    if (!h)
    {
        stream.pending = kNone;
        stream.failed = 1;
        return -1;
    }
    Publish(h);
    FILESYS_callbackop(h, Opened);
    if (wait)
        WaitPending();
    return stream.ready.load() ? 0 : -1;
}

void CFileDeviceStream::Opened(std::uint32_t handle, std::int32_t, std::uintptr_t user)
{
    auto* s = reinterpret_cast<CFileDeviceStream*>(user);
    const std::uint32_t file = FILESYS_completeop(handle);
    s->stream.file = file;
    if (!file)
    {
        s->stream.failed = 1;
        s->stream.pending = kNone;
        return;
    }
    const std::uint32_t h = FILE_queuesize(file, kOpenPriority, user);
    if (!h)
    {
        s->stream.pending = kNone;
        return;
    }
    // The new handle must be in place before Sized is attached, or it could overwrite the kNone
    // that Sized stores.
    s->stream.pending = h;
    FILESYS_callbackop(h, Sized);
}

void CFileDeviceStream::Sized(std::uint32_t handle, std::int32_t, std::uintptr_t user)
{
    auto* s = reinterpret_cast<CFileDeviceStream*>(user);
    s->stream.size = static_cast<std::int32_t>(FILESYS_completeop(handle));
    s->stream.sizeKnown = true;
    s->stream.ready = s->stream.file.load() != 0;
    s->stream.pending = kNone;
}

// Cuts count to what is left: 200 bytes asked for at position 900 of 1000 become 100. With
// asyncFlag set the read is only queued, the return value is the queued count, and ReadDone later
// puts the real count in lastRead. -1 means that an earlier operation, or the open, has not made
// the stream ready.
int CFileDeviceStream::Read(void* buffer, int count)
{
    if (asyncFlag && !stream.ready.load())
        return -1;
    const int left = std::max(0, stream.size.load() - stream.position.load());
    count = std::min(count, left);
    if (asyncFlag)
    {
        if (count <= 0)
            return 0;
        stream.ready = 0;
        stream.failed = 0;
        stream.pending = 0;
        stream.lastRead = count;
        const std::uint32_t h = FILE_queueread(
            stream.file, static_cast<std::uint32_t>(stream.position.load()), buffer,
            static_cast<std::uint32_t>(count), kOpenPriority, reinterpret_cast<std::uintptr_t>(this));
        if (!h)
        {
            stream.pending = kNone;
            stream.ready = 1;
            return 0;
        }
        Publish(h);
        FILESYS_callbackop(h, ReadDone);
        return count;
    }
    if (count <= 0)
        return 0;
    const std::uint32_t got = FILE_read(stream.file, static_cast<std::uint32_t>(stream.position.load()),
                                        buffer, static_cast<std::uint32_t>(count), kOpenPriority);
    stream.ready = 1;
    if (got == 0 && count > 0)
        stream.failed = 1;
    if (auto f = stream.completion.load())
        f(stream.argument.load());
    stream.position += static_cast<std::int32_t>(got);
    stream.lastRead = static_cast<std::int32_t>(got);
    return static_cast<int>(got);
}

void CFileDeviceStream::ReadDone(std::uint32_t handle, std::int32_t status, std::uintptr_t user)
{
    auto* s = reinterpret_cast<CFileDeviceStream*>(user);
    std::int32_t got = static_cast<std::int32_t>(FILESYS_completeop(handle));
    if (status != 1)
    {
        got = 0;
        s->stream.failed = 1;
    }
    s->stream.lastRead = got;
    s->stream.position += got;
    // Copied out before ready is set: from then on the owner may queue another read, which clears
    // failed.
    const bool failed = s->stream.failed.load();
    void (*f)(void*) = s->stream.completion.load();
    void* argument = s->stream.argument.load();
    s->stream.pending = kNone;
    s->stream.ready = 1;
    if (!failed && f)
        f(argument);
}

// Unlike in Read, count is not cut to the size, so a write can make the file longer: 50 bytes at
// position 990 of 1000 raise the size to 1040.
int CFileDeviceStream::Write(const void* buffer, int count)
{
    if (asyncFlag && !stream.ready.load())
        return -1;
    if (count <= 0)
        return 0;
    if (asyncFlag)
    {
        stream.ready = 0;
        stream.failed = 0;
        stream.pending = 0;
        const std::uint32_t h = FILE_queuewrite(
            stream.file, static_cast<std::uint32_t>(stream.position.load()), buffer,
            static_cast<std::uint32_t>(count), kOpenPriority, reinterpret_cast<std::uintptr_t>(this));
        if (!h)
        {
            stream.pending = kNone;
            stream.ready = 1;
            return 0;
        }
        Publish(h);
        FILESYS_callbackop(h, WriteDone);
        return count;
    }
    const std::uint32_t put = FILE_write(stream.file, static_cast<std::uint32_t>(stream.position.load()),
                                         buffer, static_cast<std::uint32_t>(count), kOpenPriority);
    stream.ready = 1;
    stream.position += static_cast<std::int32_t>(put);
    stream.size = std::max(stream.size.load(), stream.position.load());
    stream.lastWrite = static_cast<std::int32_t>(put);
    return static_cast<int>(put);
}

void CFileDeviceStream::WriteDone(std::uint32_t handle, std::int32_t status, std::uintptr_t user)
{
    auto* s = reinterpret_cast<CFileDeviceStream*>(user);
    std::int32_t put = static_cast<std::int32_t>(FILESYS_completeop(handle));
    if (status != 1)
    {
        put = 0;
        s->stream.failed = 1;
    }
    s->stream.lastWrite = put;
    s->stream.position += put;
    s->stream.size = std::max(s->stream.size.load(), s->stream.position.load());
    s->stream.pending = kNone;
    s->stream.ready = 1;
}

int CFileDeviceStream::GetSize()
{
    if (!stream.sizeKnown.load() && stream.file.load())
    {
        stream.size = static_cast<std::int32_t>(FILE_getsize(stream.file, kQueryPriority));
        stream.sizeKnown = true;
    }
    return stream.size;
}

// Origin 0 counts from the start, 1 from the position, and any other value back from the end:
// offset 100 in a 1000-byte file gives 900. Targets outside the file are clamped to 0 or the size,
// and the new position is returned.
int CFileDeviceStream::Seek(int offset, int origin)
{
    // An operation under way adds its count to position when it ends, which would shift a target
    // set now. The pending test lets a stream with nothing queued pass, even if it never became
    // ready.
    while (!stream.ready.load() && stream.pending.load() != kNone)
        std::this_thread::yield();
    const int size = GetSize();
    long target = stream.position.load();
    if (origin == 0)
        target = offset;
    else if (origin == 1)
        target += offset;
    else
        target = static_cast<long>(size) - offset;
    target = std::clamp<long>(target, 0, size);
    stream.position = static_cast<std::int32_t>(target);
    return static_cast<int>(target);
}

int CFileDeviceStream::Tell()
{
    while (!stream.ready.load() && stream.pending.load() != kNone)
        std::this_thread::yield();
    return std::clamp(stream.position.load(), 0, std::max(0, stream.size.load()));
}

void CFileDeviceStream::Closed(std::uint32_t handle, std::int32_t, std::uintptr_t user)
{
    auto* s = reinterpret_cast<CFileDeviceStream*>(user);
    FILESYS_completeop(handle);
    s->stream.file = 0;
    s->stream.ready = 0;
    s->stream.pending = kNone;
}

int CFileDeviceStream::Close()
{
    // Lets a running read or write end first, so that the file is not closed under it. A second
    // Close finds no file and does nothing.
    WaitPending();
    const std::uint32_t file = stream.file.load();
    if (!file)
        return 0;
    stream.pending = 0;
    const std::uint32_t h = FILE_queueclose(file, kQueryPriority, reinterpret_cast<std::uintptr_t>(this));
    if (!h)
    {
        stream.pending = kNone;
        return 0;
    }
    Publish(h);
    FILESYS_callbackop(h, Closed);
    WaitPending();
    return 0;
}

int CFileDeviceHost::OpenWrite(const char* name, std::uint32_t flags)
{
    std::uint32_t mode = 0;
    // The resulting mode equals flags & 6: flags of 34 give mode 2.
    const bool create = flags & 2, truncate = flags & 4;
    if (create && truncate)
        mode = 6;
    else if (truncate)
        mode = 4;
    else if (create)
        mode = 2;
    return OpenMode(name, mode, true);
}

// Streamer.

CFileDeviceStreamer::~CFileDeviceStreamer()
{
    Close();
}

// Splits the buffer into three segments and starts the first read. A buffer of 0x30000 bytes gives
// segments of 65536. A caller's buffer stays the caller's and must outlive the streamer; one made
// here is kept in owned_ for Close to free.
bool CFileDeviceStreamer::Init(CFileDeviceStream* device, std::uint32_t bufferSize, void* buffer)
{
    device_ = device;
    std::uint32_t segment = (bufferSize & ~31u) / 3;
    std::uint8_t* start;
    if (!buffer)
    {
        if (segment < 64)
        {
            DebugPrint("CFileDeviceStreamer::WARNING buffer of %u bytes is too small\n", bufferSize);
            return false;
        }
        owned_ = std::malloc(3 * static_cast<std::size_t>(segment) + 64);
        if (!owned_)
            return false;
        start = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(owned_) + 63) &
                                                ~std::uintptr_t(63));
    }
    else
    {
        auto* b = static_cast<std::uint8_t*>(buffer);
        start =
            reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(b) + 63) & ~std::uintptr_t(63));
        // Rounding up costs up to 63 bytes. With 3072 bytes and 16 lost, three segments of 1024 no
        // longer fit, so each shrinks to 960 and 2896 bytes are used.
        const std::size_t lost = static_cast<std::size_t>(start - b);
        if (lost + 3ull * segment > bufferSize)
            segment = segment >= 64 ? segment - 64 : 0;
        // Segments under 64 bytes would divide by nothing or run past the buffer.
        if (segment < 64 || lost + 3ull * segment > bufferSize)
        {
            DebugPrint("CFileDeviceStreamer::WARNING buffer of %u bytes is too small\n", bufferSize);
            return false;
        }
    }
    segmentSize_ = segment;
    for (int i = 0; i < 3; ++i)
        segments_[i] = Segment{start + static_cast<std::size_t>(i) * segment, 0, false, 0xFFFFFFFFu};
    readPosition_ = fillPosition_ = 0;
    filling_ = nullptr;
    end_ = false;
    startSeconds_ = NowSeconds();
    delivered_ = 0;
    Complete();
    Pump(0);
    return true;
}

// Pump stored the requested count in valid; the device's real count replaces it here once the read
// is done. A failed read leaves an empty segment, which Read takes as the end.
void CFileDeviceStreamer::Complete()
{
    if (filling_ && device_->IsReady())
    {
        filling_->ready = true;
        filling_->valid = static_cast<std::uint32_t>(std::max(0, device_->stream.lastRead.load()));
        filling_ = nullptr;
    }
}

// Keeps the three segments on block and the two after it. Block n lives in segment n % 3, so for
// block 4 the segments 1, 2 and 0 are meant for blocks 4, 5 and 6. One read is under way at a
// time, so the segments fill over several calls.
void CFileDeviceStreamer::Pump(std::uint32_t block)
{
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        Segment& s = segments_[(block + i) % 3];
        if (s.block != block + i)
            s.ready = false;
        if (!filling_ && !s.ready && device_->IsReady())
        {
            s.block = fillPosition_ / segmentSize_;
            const int got = device_->Read(s.data, static_cast<int>(segmentSize_));
            s.valid = got > 0 ? static_cast<std::uint32_t>(got) : 0;
            if (got > 0)
            {
                fillPosition_ += static_cast<std::uint32_t>(got);
                filling_ = &s;
            }
            else
                s.ready = true; // nothing left: an empty, ready segment
        }
    }
}

// Copies from the segment that holds readPosition_ and goes on to the next until count is reached
// or the file ends, waiting for the device when the data is not there yet. With 65536-byte
// segments, 1000 bytes from position 65000 come as 536 from block 0 and 464 from block 1.
int CFileDeviceStreamer::Read(void* buffer, int count)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    int total = 0;
    Complete();
    Pump(readPosition_ / segmentSize_);
    while (total < count && !end_)
    {
        const std::uint32_t block = readPosition_ / segmentSize_;
        Segment& s = segments_[block % 3];
        if (!s.ready || s.block != block)
        {
            device_->Wait();
            Complete();
            Pump(block);
            if (!s.ready || s.block != block)
            {
                if (s.block != block && !filling_ && device_->IsReady())
                {
                    end_ = true; // nothing can fill this block
                    break;
                }
                continue;
            }
        }
        const std::uint32_t offset = readPosition_ % segmentSize_;
        const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(count - total),
                                                        s.valid > offset ? s.valid - offset : 0);
        std::memcpy(out + total, s.data + offset, n);
        total += static_cast<int>(n);
        readPosition_ += n;
        Complete();
        Pump(readPosition_ / segmentSize_);
        // A ready segment with no bytes past the offset marks the end. end_ then holds until a
        // Seek clears it.
        if (n == 0)
            end_ = true;
    }
    delivered_ += static_cast<std::uint32_t>(total);
    return total;
}

int CFileDeviceStreamer::Seek(int offset, int origin)
{
    Complete();
    Pump(readPosition_ / segmentSize_);
    const int size = device_->GetSize();
    long target = readPosition_;
    if (origin == 0)
        target = offset;
    else if (origin == 1)
        target += offset;
    else
        target = static_cast<long>(size) - offset;
    target = std::clamp<long>(target, 0, size);
    end_ = false;
    const std::uint32_t block = static_cast<std::uint32_t>(target) / segmentSize_;
    Segment& s = segments_[block % 3];
    if (s.block == block && (s.ready || filling_ == &s))
    {
        if (filling_ == &s)
        {
            device_->Wait();
            Complete();
        }
        Pump(block);
    }
    else
    {
        // The read under way writes into a segment and moves the device's position, so it must end
        // before both are reset.
        device_->Wait();
        Complete();
        for (Segment& seg : segments_)
        {
            seg.ready = false;
            seg.block = 0xFFFFFFFFu;
        }
        filling_ = nullptr;
        // Filling restarts at the block's first byte, not at the target: 70000 with 65536-byte
        // segments fills from 65536, and Read skips 4464 bytes.
        fillPosition_ = block * segmentSize_;
        device_->Seek(static_cast<int>(fillPosition_), 0);
        Pump(block);
        device_->Wait();
        Complete();
    }
    readPosition_ = static_cast<std::uint32_t>(target);
    return static_cast<int>(target);
}

bool CFileDeviceStreamer::IsReady()
{
    // Asking also moves the read-ahead on, so polling this is enough to fill the segments.
    Complete();
    Pump(readPosition_ / segmentSize_);
    return segments_[(readPosition_ / segmentSize_) % 3].ready;
}

void CFileDeviceStreamer::Stats()
{
    const double seconds = NowSeconds() - startSeconds_;
    const double rate = seconds > 0 ? static_cast<double>(delivered_) / (seconds * 1024.0) : 0.0;
    DebugPrint("CFileDeviceStreamer Stats:\n\taverage transfer rate = %f KB/Sec\n", rate);
}

int CFileDeviceStreamer::Close()
{
    if (closed_ || !device_)
        return 0;
    closed_ = true;
    // The device may still be writing into the buffer that is freed next. The device itself is
    // left open for its owner to close.
    if (filling_)
        device_->Wait();
    std::free(owned_);
    owned_ = nullptr;
    Stats();
    return 0;
}

// cFileHandle.

cFileHandle::cFileHandle(const char* name, std::uint32_t flags) : modeFlags(flags), name_(name ? name : "") {}

cFileHandle::~cFileHandle()
{
    Close();
}

bool cFileHandle::Open()
{
    if (open_)
        return true;
    if (name_.empty())
        return false;
    device_ = CFileDevice::OpenByName(name_.c_str(), this, &opened_);
    if (!device_)
        return false;
    device_->asyncFlag = 0;
    current_ = device_;
    lastOpen_ = (modeFlags & 32) ? device_->OpenWrite(opened_.c_str(), modeFlags)
                                 : device_->OpenRead(opened_.c_str(), 0);
    open_ = true;
    if (lastOpen_ < 0)
    {
        Close();
        return false;
    }
    return true;
}

bool cFileHandle::OpenStreamed(const char* name, std::uint32_t bufferSize, void* buffer)
{
    if (open_ || !name)
        return false;
    name_ = name;
    device_ = CFileDevice::OpenByName(name, this, &opened_);
    if (!device_)
        return false;
    device_->asyncFlag = 1;
    device_->OpenRead(opened_.c_str(), 0);
    device_->Wait();
    auto* stream = static_cast<CFileDeviceStream*>(device_);
    // A file that did not open has nothing to stream: reads would wait for it forever.
    auto* streamer = stream->Failed() ? nullptr : new (std::nothrow) CFileDeviceStreamer();
    if (!streamer || !streamer->Init(stream, bufferSize, buffer))
    {
        delete streamer;
        device_->Close();
        CFileDevice::Delete(device_);
        device_ = nullptr;
        return false;
    }
    open_ = true;
    streamer_ = streamer;
    saved_ = device_;
    current_ = streamer_;
    return true;
}

bool cFileHandle::Close()
{
    if (!open_ && !device_)
        return true;
    // The streamer goes first, since its Close may still wait on the device.
    if (streamer_)
    {
        delete streamer_;
        streamer_ = nullptr;
        current_ = saved_;
        saved_ = nullptr;
    }
    bool ok = true;
    if (device_)
    {
        auto* s = static_cast<CFileDeviceStream*>(device_);
        ok = !s->Failed();
        device_->Close();
        CFileDevice::Delete(device_);
    }
    device_ = current_ = nullptr;
    open_ = false;
    return ok;
}

// A closed handle is opened for a moment and its size taken from a seek to the end; the first
// answer is kept. If the open fails, 0 is returned and nothing is kept, so the next call tries
// again.
int cFileHandle::GetSize()
{
    if (sizeKnown_)
        return size_;
    if (open_ && current_)
        size_ = current_->GetSize();
    else
    {
        if (!Open())
            return 0;
        size_ = current_->Seek(0, 2);
        Close();
    }
    sizeKnown_ = true;
    return size_;
}

int cFileHandle::Read(void* buffer, int count)
{
    return current_ ? current_->Read(buffer, count) : -1;
}
int cFileHandle::Write(const void* buffer, int count)
{
    return current_ ? current_->Write(buffer, count) : -1;
}
int cFileHandle::Seek(int offset, int origin)
{
    return current_ ? current_->Seek(offset, origin) : -1;
}
int cFileHandle::Tell()
{
    return current_ ? current_->Tell() : -1;
}
