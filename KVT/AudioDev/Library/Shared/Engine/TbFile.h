// TbFile: the audio library's read-only file, delegating to an access strategy.
//
// TbVeskFileAccess reads through the low-level library's synchronous file functions (names use "\"
// and may differ in case from the files; the file layer resolves both); TbMemoryFileAccess reads
// from a block already in memory (categories registered from memory). A TbFile keeps its own
// position and re-seeks the strategy when another user moved it. The strategies are reference
// counted and live in library memory.
#pragma once

#include "AudioDev/Library/Shared/Engine/MemAlloc.h"

#include <cstdint>

// Access strategy.
class TbFileAccess : public TbRefCounted
{
public:
    virtual uint32_t Read(void* buffer, uint32_t size, uint32_t count) = 0;
    virtual int32_t Seek(int32_t offset, int origin) = 0;
    virtual uint32_t Size() = 0;
    virtual uint32_t Tell() = 0;
    virtual const uint8_t* GetData() = 0;
    virtual bool IsMemory() = 0;
};

class TbVeskFileAccess final : public TbFileAccess
{
public:
    // Opens the file; Handle() stays 0 when it cannot be opened.
    explicit TbVeskFileAccess(const char* name);
    uint32_t Read(void* buffer, uint32_t size, uint32_t count) override;
    int32_t Seek(int32_t offset, int origin) override;
    uint32_t Size() override;
    uint32_t Tell() override { return position_; }
    const uint8_t* GetData() override { return nullptr; }
    bool IsMemory() override { return false; }
    uint32_t Handle() const { return handle_; }

private:
    ~TbVeskFileAccess() override;
    uint32_t handle_ = 0;
    uint32_t position_ = 0;
    uint32_t size_ = 0; // 0 until asked
};

class TbMemoryFileAccess final : public TbFileAccess
{
public:
    TbMemoryFileAccess(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
    uint32_t Read(void* buffer, uint32_t size, uint32_t count) override;
    int32_t Seek(int32_t offset, int origin) override;
    uint32_t Size() override { return size_; }
    uint32_t Tell() override { return position_; }
    const uint8_t* GetData() override { return data_; }
    bool IsMemory() override { return true; }

private:
    ~TbMemoryFileAccess() override = default;
    const uint8_t* data_;
    uint32_t size_;
    uint32_t position_ = 0;
};

class TbFile
{
public:
    TbFile() = default;
    virtual ~TbFile();
    TbFile(const TbFile&) = delete;
    TbFile& operator=(const TbFile&) = delete;

    // Opens a disk file for reading; the mode is not used.
    bool Open(const char* name, int mode = 0);
    // Reads from a block the caller keeps; the caller holds the library lock.
    bool OpenMemory(const uint8_t* data, uint32_t size);
    virtual void Close();
    virtual uint32_t Read(void* buffer, uint32_t size, uint32_t count = 1);
    virtual int32_t Seek(int32_t offset, int origin = 0);
    virtual uint32_t Size();
    virtual uint32_t Tell();
    virtual const uint8_t* GetData();
    virtual bool IsMemory();
    bool IsOpen() const { return access_ != nullptr; }
    // The strategy (for tests that move it behind the file's back).
    TbFileAccess* Access() { return access_; }

private:
    TbFileAccess* access_ = nullptr;
    uint32_t position_ = 0;
};
