/*
 * Loads sound banks from files and answers questions about their samples. One kind reads its whole
 * image into library memory and registers it, after which sample queries go to the engine through
 * handle_. The other keeps only a table of offsets and turns a sample number into a file position.
 * LoadStep returns false on every path, so a bank takes a single step and the return value does
 * not tell success from failure. Sample numbers start at 1, while the engine's patch numbers start
 * at 0.
 */
#include "AudioDev/Library/Shared/Engine/Bank/CBank.h"

#include "AudioDev/Library/Shared/Engine/TbDebug.h"
#include "AudioDev/Library/Shared/Engine/TbFile.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskStream.h"
#include "Common/ByteReader.h"
#include "SoundEngine/SndBank.h"

#include <cstring>
#include <vector>

namespace
{

constexpr char kTbSourceFile[] = "Engine\\Dev\\Bank\\CBank";

} // namespace

namespace Bank
{

CBank::~CBank()
{
    // The engine was given a pointer into buffer_, so the bank has to be removed before that
    // memory is freed. A streamed bank gets here with handle_ still -1 and buffer_ null, and both
    // steps are skipped.
    if (handle_ >= 0)
        TB_CHECK(SNDBANK_remove(handle_) >= 0, "Bank::CBank : the engine refused to remove the bank");
    handle_ = -1;
    if (buffer_)
        AudioFreeLocked(buffer_);
    buffer_ = nullptr;
}

uint32_t CBank::GetSampleFlags(uint32_t sample)
{
    SNDFORMAT f{};
    SNDPATCHRECORD rec{};
    // The test for sample 0 comes first because the subtraction would turn it into patch -1.
    if (sample < 1 || handle_ < 0 ||
        SNDBANK_patchinfo(handle_, static_cast<int32_t>(sample) - 1, &f, &rec, nullptr) < 0)
        return 0;
    return TbFormatFlags(f, rec.sampleFlags);
}

bool CBank::HasSample(uint32_t sample)
{
    return sample >= 1 && handle_ >= 0 && SNDBANK_haspatch(handle_, static_cast<int32_t>(sample) - 1) == 1;
}

uint32_t CSyncBank::GetSampleLength(uint32_t sample)
{
    SNDFORMAT f{};
    SNDSAMPLEINFO info{};
    if (sample < 1 || handle_ < 0 ||
        SNDBANK_patchinfo(handle_, static_cast<int32_t>(sample) - 1, &f, nullptr, &info) < 0)
        return 0;
    // The rate is the divisor below. For 22050 frames at rate 44100 the result is 22050 * 1000 /
    // 44100 = 500. The product needs 64 bits: it no longer fits 32 from 4294968 frames on.
    if (f.rate == 0)
        return 0;
    // Milliseconds from the frame count, so samples under a second keep their length.
    return static_cast<uint32_t>(uint64_t{info.frames} * 1000 / f.rate);
}

bool CSyncBank::LoadStep(const char* name, uint32_t offset, uint32_t size)
{
    TbFile file;
    if (!file.Open(name))
    {
        TbDebug::Print(0, "Bank::CSyncBank : could not open %s\n", name);
        TB_FAIL("Bank::CSyncBank::LoadStep() : could not open the bank file");
        return false;
    }
    // Size 0 means the rest of the file from offset. An offset at or past the end leaves size 0,
    // which allocates nothing and ends in the failure below.
    if (size < 1)
        size = file.Size() > offset ? file.Size() - offset : 0;
    buffer_ = size ? static_cast<uint8_t*>(AudioAllocLocked(size + 32, "BankData", 0)) : nullptr;
    if (buffer_ == nullptr)
    {
        TB_FAIL("Bank::CSyncBank::LoadStep() : no memory for the bank");
        return false;
    }
    // The image starts on the first 32-byte boundary above the buffer's start.
    const uintptr_t start = reinterpret_cast<uintptr_t>(buffer_);
    // The step up is 1 to 32 bytes, which is why the allocation has 32 spare. A start of 0x1010
    // gives 0x1020, 16 bytes in; an aligned 0x1000 also gives 0x1020, the full 32. Free buffer_,
    // not this pointer.
    uint8_t* image = buffer_ + (((start + 32) & ~uintptr_t{31}) - start);
    file.Seek(static_cast<int32_t>(offset));
    const uint32_t got = file.Read(image, size);
    file.Close();
    if (got != size)
    {
        AudioFreeLocked(buffer_);
        buffer_ = nullptr;
        TB_FAIL("Bank::CSyncBank::LoadStep() : short read of the bank file");
        return false;
    }
    data_ = image;
    dataSize_ = size;
    Register();
    loaded_ = true;
    return false;
}

bool CSyncBank::Register()
{
    if (SNDBANK_add(&handle_, data_, dataSize_) < 0)
    {
        AudioFreeLocked(buffer_);
        buffer_ = nullptr;
        data_ = nullptr;
        dataSize_ = 0;
        handle_ = -1;
        return false;
    }
    // The callback does nothing, since only the returned patch count is wanted; a negative result
    // is stored as 0.
    patches_ = SNDBANK_inspect(
        data_, dataSize_, [](void*, int, int, const SNDZONE*, const char*) {}, nullptr, nullptr);
    if (patches_ < 0)
        patches_ = 0;
    return true;
}

CSRMBank::~CSRMBank()
{
    if (table_)
        AudioFreeLocked(table_);
    table_ = nullptr;
}

bool CSRMBank::LoadStep(const char* name, uint32_t offset, uint32_t)
{
    TbFile file;
    if (!file.Open(name))
    {
        TbDebug::Print(0, "Bank::CSRMBank : could not open %s\n", name);
        TB_FAIL("Bank::CSRMBank::LoadStep() : could not open the bank file");
        return false;
    }
    if (!TB_CHECK(std::strlen(name) <= kMaxFileName, "Bank::CSRMBank::LoadStep() : file name too long"))
        return false;
    // A name of exactly 80 characters gets no terminator from strncpy; the array's 81st byte, zero
    // from construction, ends it.
    std::strncpy(fileName_, name, kMaxFileName);
    base_ = offset;
    fileSize_ = file.Size();
    file.Seek(static_cast<int32_t>(offset));
    uint8_t word[4] = {};
    const bool gotCount = file.Read(word, 4) == 4;
    const uint32_t count = ByteReader(word, 4).U32();
    // The table must lie between the bank's base and the end of the file.
    const uint64_t tableEnd = uint64_t{offset} + 4 + uint64_t{count} * 4;
    if (!TB_CHECK(gotCount && tableEnd <= fileSize_,
                  "Bank::CSRMBank::LoadStep() : sample table past the end of the file"))
        return false;
    if (count > 0)
    {
        // The check above keeps count * 4 below the 32-bit file size, so this product cannot wrap.
        table_ = static_cast<uint32_t*>(AudioAllocLocked(count * 4, "SreamingBankHeader", 0));
        if (!TB_CHECK(table_ != nullptr, "Bank::CSRMBank::LoadStep() : no memory for the sample table"))
            return false;
        std::vector<uint8_t> bytes(count * 4);
        if (!TB_CHECK(file.Read(bytes.data(), count * 4) == count * 4,
                      "Bank::CSRMBank::LoadStep() : short read"))
        {
            AudioFreeLocked(table_);
            table_ = nullptr;
            return false;
        }
        ByteReader r(bytes.data(), bytes.size());
        for (uint32_t i = 0; i < count; ++i)
            table_[i] = r.U32();
    }
    // Set only once the table is filled, so after a failed load HasSample and SamplePosition
    // refuse every number.
    count_ = count;
    loaded_ = true;
    return false;
}

bool CSRMBank::SamplePosition(uint32_t sample, uint32_t* position) const
{
    if (count_ == 0 || table_ == nullptr)
        return false;
    if (sample < 1 || sample > count_)
        sample = 1;
    // Table entries are relative to the bank's base: base 2048 and entry 512 give position 2560.
    // The sum is made in 64 bits so that a large entry fails the file size test instead of
    // wrapping. On failure *position is left untouched.
    const uint64_t at = uint64_t{base_} + table_[sample - 1];
    if (at >= fileSize_)
        return false;
    *position = static_cast<uint32_t>(at);
    return true;
}

} // namespace Bank
