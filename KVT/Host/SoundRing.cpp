/*
 * Keeps a ring of output frames that a writer fills through lock() and unlock() while a consumer
 * reads it. The writer works in staging_, and unlock() copies the range into data_ under the mutex
 * and marks its frames fresh. consume() clears those marks as it passes, so a frame that is not
 * fresh has been played since it was last written.
 */
#include "Host/Sound.h"

#include <algorithm>
#include <cstring>

namespace host
{

void SoundRing::set(std::vector<uint64_t>& bits, uint32_t f, bool on)
{
    const uint64_t bit = uint64_t{1} << (f % 64);
    if (on)
        bits[f / 64] |= bit;
    else
        bits[f / 64] &= ~bit;
}

void SoundRing::reset(uint32_t bytes, uint32_t blockAlign)
{
    std::lock_guard<std::mutex> guard(mutex_);
    blockAlign_ = blockAlign ? blockAlign : 1;
    frames_ = bytes / blockAlign_;
    data_.assign(bytes, 0);
    staging_.assign(bytes, 0);
    fresh_.assign((frames_ + 63) / 64, 0);
    metStale_.assign((frames_ + 63) / 64, 0);
    playPos_ = 0;
    playedTotal_ = 0;
    locked_ = false;
    late_ = 0;
}

void* SoundRing::lock(uint32_t offset, uint32_t bytes)
{
    // Comparing bytes with the space left after offset avoids the sum of the two, which could wrap
    // in 32 bits.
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
    const uint32_t first = lockOffset_ / blockAlign_;
    const uint32_t last = std::min((lockOffset_ + bytes) / blockAlign_, frames_);
    // Frames played within the last half ring lie behind the cursor: the writer is late for them.
    const uint64_t behindLimit = std::min<uint64_t>(playedTotal_, frames_ / 2);
    bool late = false;
    for (uint32_t f = first; f < last; ++f)
    {
        // With 8 frames and the cursor at 3, frame 2 gives 0 and frame 3 gives 7, the one played
        // longest ago.
        const uint32_t back = (playPos_ + frames_ - 1 - f) % frames_; // 0: the frame played last
        // A write is late when it changes a frame that was fresh as the cursor passed. Frames met
        // stale don't count, nor do rewrites of equal bytes, so this must run before the copy into
        // data_.
        if (!late && back < behindLimit && !test(fresh_, f) && !test(metStale_, f))
        {
            const size_t at = size_t{f} * blockAlign_;
            late = std::memcmp(data_.data() + at, staging_.data() + at, blockAlign_) != 0;
        }
        set(fresh_, f, true);
    }
    std::memcpy(data_.data() + lockOffset_, ptr, bytes);
    if (late)
        ++late_;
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
        const bool wasStale = !test(fresh_, f);
        stale = stale || wasStale;
        set(metStale_, f, wasStale);
        set(fresh_, f, false);
        if (out)
            std::memcpy(out + size_t{i} * blockAlign_, data_.data() + size_t{f} * blockAlign_, blockAlign_);
        if (++f == frames_)
            f = 0;
    }
    playPos_ = f;
    playedTotal_ += frames;
    return stale;
}

} // namespace host
