/*
 * Both append calls fill fixed blocks piece by piece: room() returns the next free place and trims
 * the request to what the current block still takes, and the loop moves size_ on by what it wrote
 * until nothing is left.
 */
#include "Host/SoundKeep.h"

#include <algorithm>
#include <cstring>

namespace host
{

std::int16_t* SoundKeep::room(std::size_t* count)
{
    // size_ alone tells where the next sample goes, so a block is added just when the last one is
    // full: with 131072 samples kept, used is 0 and the block index is 1, equal to the one block
    // held.
    const std::size_t used = size_ % kBlockSamples;
    if (used == 0 && size_ / kBlockSamples == blocks_.size())
        blocks_.push_back(std::make_unique_for_overwrite<std::int16_t[]>(kBlockSamples));
    *count = std::min(*count, kBlockSamples - used);
    return blocks_[size_ / kBlockSamples].get() + used;
}

void SoundKeep::appendLe16(const std::uint8_t* bytes, std::size_t samples)
{
    while (samples > 0)
    {
        std::size_t n = samples;
        std::int16_t* to = room(&n);
        for (std::size_t i = 0; i < n; ++i)
            to[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        bytes += 2 * n;
        samples -= n;
        size_ += n;
    }
}

void SoundKeep::append(const std::int16_t* samples, std::size_t count)
{
    while (count > 0)
    {
        std::size_t n = count;
        std::int16_t* to = room(&n);
        std::memcpy(to, samples, n * sizeof(std::int16_t));
        samples += n;
        count -= n;
        size_ += n;
    }
}

void SoundKeep::clear()
{
    blocks_.clear();
    size_ = 0;
}

std::vector<std::int16_t> SoundKeep::all() const
{
    std::vector<std::int16_t> out(size_);
    for (std::size_t at = 0; at < size_; at += kBlockSamples)
        std::memcpy(out.data() + at, blocks_[at / kBlockSamples].get(),
                    std::min(kBlockSamples, size_ - at) * sizeof(std::int16_t));
    return out;
}

} // namespace host
