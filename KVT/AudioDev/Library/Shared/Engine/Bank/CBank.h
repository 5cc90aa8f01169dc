// Sound banks: Bank::CSyncBank, an image read whole into library memory and registered with the
// engine, and Bank::CSRMBank, a table of offsets into a file whose samples stream from it. Banks
// are loaders on the engine module's queue: LoadStep runs once per frame until it returns false.
#pragma once

#include "AudioDev/Library/Shared/Engine/MemAlloc.h"

#include <cstdint>
#include <string>

// A job on the engine module's load queue.
class TbLoader
{
public:
    virtual ~TbLoader() = default;
    // True while more work remains.
    virtual bool LoadStep(const char* name, uint32_t offset, uint32_t size) = 0;
    virtual bool InProgress() { return false; }
};

namespace Bank
{

// The length a streamed bank gives for its samples.
constexpr uint32_t kStreamedLength = 0x1fffffff;

class CBank : public TbRefCounted, public TbLoader
{
public:
    // Format flags of a sample (1-based): see VeskStream.h; 0 when the engine refuses.
    virtual uint32_t GetSampleFlags(uint32_t sample);
    // Milliseconds.
    virtual uint32_t GetSampleLength(uint32_t sample) = 0;
    virtual bool HasSample(uint32_t sample);
    bool InMemory() const { return inMemory_; }
    int32_t Handle() const { return handle_; }
    bool Loaded() const { return loaded_; }
    const uint8_t* Data() const { return data_; }
    uint32_t DataSize() const { return dataSize_; }

protected:
    explicit CBank(bool inMemory) : inMemory_(inMemory) {}
    ~CBank() override;
    bool inMemory_;
    int32_t handle_ = -1;           // engine bank, -1 none
    uint8_t* buffer_ = nullptr;     // library memory holding the data
    const uint8_t* data_ = nullptr; // the image inside it
    uint32_t dataSize_ = 0;
    bool loaded_ = false;
};

class CSyncBank final : public CBank
{
public:
    CSyncBank() : CBank(true) {}
    uint32_t GetSampleLength(uint32_t sample) override;
    bool LoadStep(const char* name, uint32_t offset, uint32_t size) override;
    // Registers the image read with the engine.
    bool Register();
    // Patches of the image (0 before it loaded).
    int32_t PatchCount() const { return patches_; }

private:
    int32_t patches_ = 0;
};

class CSRMBank final : public CBank
{
public:
    static constexpr uint32_t kMaxFileName = 80;
    CSRMBank() : CBank(false) {}
    uint32_t GetSampleLength(uint32_t) override { return kStreamedLength; }
    uint32_t GetSampleFlags(uint32_t) override { return 0; }
    bool HasSample(uint32_t sample) override { return sample >= 1 && sample <= count_; }
    bool LoadStep(const char* name, uint32_t offset, uint32_t size) override;
    uint32_t Count() const { return count_; }
    // Where sample i starts in the file (i outside 1..count is taken as 1); false when it lies
    // past the end of the file.
    bool SamplePosition(uint32_t sample, uint32_t* position) const;
    const char* FileName() const { return fileName_; }

private:
    ~CSRMBank() override;
    uint32_t* table_ = nullptr; // library memory, "SreamingBankHeader"
    uint32_t count_ = 0;
    uint32_t base_ = 0;
    uint32_t fileSize_ = 0;
    char fileName_[kMaxFileName + 1] = {};
};

} // namespace Bank
