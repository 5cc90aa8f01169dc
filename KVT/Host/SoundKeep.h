// The output a sound back end keeps for inspection: 16-bit samples appended as the play cursor
// passes them, read back whole once playing is over.
//
// Samples go into fixed blocks that are never moved: appending never copies what is kept, so a
// long run costs the thread that appends (the service pass or the device callback) the same few
// microseconds after an hour as after a second. A growing array would copy everything kept each
// time it doubled, a pause that grows with the run and, minutes in, outlasts the write-ahead.
// Not thread safe: the owner guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace host
{

class SoundKeep
{
public:
    static constexpr std::size_t kBlockSamples = std::size_t{1} << 17; // 256 KiB a block

    // Appends little-endian 16-bit samples.
    void appendLe16(const std::uint8_t* bytes, std::size_t samples);
    void append(const std::int16_t* samples, std::size_t count);
    std::size_t size() const { return size_; }
    void clear();
    // Every kept sample in order.
    std::vector<std::int16_t> all() const;

private:
    std::int16_t* room(std::size_t* count);

    std::vector<std::unique_ptr<std::int16_t[]>> blocks_;
    std::size_t size_ = 0;
};

} // namespace host
