#include "Host/Sound.h"

#include <cstring>

namespace host
{

void SoundRing::reset(uint32_t bytes, uint32_t blockAlign)
{
    std::lock_guard<std::mutex> guard(mutex_);
    blockAlign_ = blockAlign ? blockAlign : 1;
    frames_ = bytes / blockAlign_;
    data_.assign(bytes, 0);
    staging_.assign(bytes, 0);
    fresh_.assign((frames_ + 63) / 64, 0);
    locked_ = false;
    late_ = 0;
}

void* SoundRing::lock(uint32_t offset, uint32_t bytes)
{
    if (locked_ || bytes == 0 || offset > data_.size() || bytes > data_.size() - offset)
        return nullptr;
    locked_ = true;
    lockOffset_ = offset;
    return staging_.data() + offset;
}

void SoundRing::unlock(void* ptr, uint32_t bytes)
{
    if (!locked_ || ptr != staging_.data() + lockOffset_ || bytes > data_.size() - lockOffset_)
    {
        locked_ = false;
        return;
    }
    locked_ = false;
    std::lock_guard<std::mutex> guard(mutex_);
    std::memcpy(data_.data() + lockOffset_, ptr, bytes);
    const uint32_t first = lockOffset_ / blockAlign_;
    const uint32_t last = (lockOffset_ + bytes) / blockAlign_;
    for (uint32_t f = first; f < last && f < frames_; ++f)
        fresh_[f / 64] |= uint64_t{1} << (f % 64);
}

bool SoundRing::consume(uint32_t start, uint32_t frames, uint8_t* out)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (frames_ == 0)
        return false;
    bool stale = false;
    uint32_t f = start % frames_;
    for (uint32_t i = 0; i < frames; ++i)
    {
        const uint64_t bit = uint64_t{1} << (f % 64);
        if (!(fresh_[f / 64] & bit))
            stale = true;
        fresh_[f / 64] &= ~bit;
        if (out)
            std::memcpy(out + size_t{i} * blockAlign_, data_.data() + size_t{f} * blockAlign_, blockAlign_);
        if (++f == frames_)
            f = 0;
    }
    return stale;
}

} // namespace host
