/*
 * Reads a file through the FILE_ calls, with the object keeping its own position and passing it to
 * each read, so Seek stores a number and does no file work. A failed open leaves a zero handle,
 * and Read and Size then return 0.
 */
#include "AudioDev/Library/Shared/Engine/TbDebug.h"
#include "AudioDev/Library/Shared/Engine/TbFile.h"
#include "LowLevel/File.h"

namespace
{

constexpr char kTbSourceFile[] = "Engine\\Dev\\TbVeskFileAccess";

} // namespace

TbVeskFileAccess::TbVeskFileAccess(const char* name)
{
    if (!FILE_open(name, 1, 100, &handle_))
        handle_ = 0;
}

TbVeskFileAccess::~TbVeskFileAccess()
{
    if (handle_)
        FILE_close(handle_, 100);
}

uint32_t TbVeskFileAccess::Read(void* buffer, uint32_t size, uint32_t)
{
    if (handle_ == 0)
        return 0;
    const uint32_t got = FILE_read(handle_, position_, buffer, size, 100);
    position_ += got;
    return got;
}

int32_t TbVeskFileAccess::Seek(int32_t offset, int origin)
{
    if (!TB_CHECK(origin == 0, "TbVeskFileAccess::Seek() : only seeks from the start"))
        return static_cast<int32_t>(position_);
    position_ = static_cast<uint32_t>(offset);
    return offset;
}

uint32_t TbVeskFileAccess::Size()
{
    // Zero also means not asked yet, so an empty file is asked again at each call.
    if (size_ == 0 && handle_ != 0)
        size_ = FILE_getsize(handle_, 100);
    return size_;
}
