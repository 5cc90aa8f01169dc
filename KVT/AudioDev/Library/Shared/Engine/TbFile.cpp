/*
 * Reads go through one reference-counted strategy, which Open creates for a disk file and
 * OpenMemory for a block. One of them must succeed first: until then, and after Close, reads and
 * queries report an assertion and return a fixed fallback. The file's own position is the one that
 * counts, and Read puts the strategy back there when it has moved.
 */
#include "AudioDev/Library/Shared/Engine/TbFile.h"

#include "AudioDev/Library/Shared/Engine/TbDebug.h"

#include <cstring>

namespace
{

constexpr char kTbSourceFile[] = "Engine\\Dev\\TbFile";

} // namespace

TbFile::~TbFile()
{
    // A virtual call from a destructor stays in this class, so a derived Close does not run here.
    Close();
}

bool TbFile::Open(const char* name, int)
{
    if (!TB_CHECK(access_ == nullptr, "TbFile::Open() : file already open"))
        return false;
    void* memory = AudioAllocLocked(sizeof(TbVeskFileAccess), "TbFile::mpAccess", 1);
    if (!TB_CHECK(memory != nullptr, "TbFile::Open() : could not allocate the file access"))
        return false;
    auto* access = new (memory) TbVeskFileAccess(name);
    // Release drops the strategy and access_ stays null, so Open may be tried again with another
    // name.
    if (access->Handle() == 0)
    {
        access->Release();
        return false;
    }
    access_ = access;
    position_ = access->Tell();
    return true;
}

bool TbFile::OpenMemory(const uint8_t* data, uint32_t size)
{
    if (!TB_CHECK(access_ == nullptr, "TbFile::OpenMemory() : file already open"))
        return false;
    auto* access = AudioNew<TbMemoryFileAccess>("TbMemoryFileAccess", 1, data, size);
    if (!TB_CHECK(access != nullptr, "TbFile::OpenMemory() : could not allocate the memory access"))
        return false;
    access_ = access;
    position_ = 0;
    return true;
}

void TbFile::Close()
{
    if (access_)
        access_->Release();
    access_ = nullptr;
    position_ = 0;
}

uint32_t TbFile::Read(void* buffer, uint32_t size, uint32_t count)
{
    if (!TB_CHECK(access_ != nullptr, "TbFile::Read() : file not open"))
        return 0;
    if (access_->Tell() != position_)
        access_->Seek(static_cast<int32_t>(position_), 0);
    const uint32_t got = access_->Read(buffer, size, count);
    position_ += got;
    return got;
}

int32_t TbFile::Seek(int32_t offset, int origin)
{
    if (!TB_CHECK(access_ != nullptr, "TbFile::Seek() : file not open"))
        return -1;
    const int32_t at = access_->Seek(offset, origin);
    position_ = static_cast<uint32_t>(at);
    return at;
}

uint32_t TbFile::Size()
{
    if (!TB_CHECK(access_ != nullptr, "TbFile::Size() : file not open"))
        return 0;
    return access_->Size();
}

uint32_t TbFile::Tell()
{
    if (!TB_CHECK(access_ != nullptr, "TbFile::Tell() : file not open"))
        return 0;
    return position_;
}

const uint8_t* TbFile::GetData()
{
    if (!TB_CHECK(access_ != nullptr, "TbFile::GetData() : file not open"))
        return nullptr;
    return access_->GetData();
}

bool TbFile::IsMemory()
{
    if (!TB_CHECK(access_ != nullptr, "TbFile::IsMemory() : file not open"))
        return true;
    return access_->IsMemory();
}

uint32_t TbMemoryFileAccess::Read(void* buffer, uint32_t size, uint32_t)
{
    // Seek keeps position_ at or below size_, so this cannot wrap. With size_ 100 and position_
    // 90, a request for 20 copies 10 and the next one returns 0.
    const uint32_t left = size_ - position_;
    const uint32_t n = size < left ? size : left;
    if (n)
        std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return n;
}

int32_t TbMemoryFileAccess::Seek(int32_t offset, int origin)
{
    // The sum is done in 64 bits so it cannot overflow before the clamp: from 90 in a block of
    // 100, offset 20 with origin 1 gives 110, then 100.
    int64_t at = origin == 1 ? int64_t{position_} + offset : offset;
    if (at < 0)
        at = 0;
    if (at > size_)
        at = size_;
    position_ = static_cast<uint32_t>(at);
    return static_cast<int32_t>(position_);
}
