/*
 * Simulates a looping sound buffer whose playback is worked out only when positions() is called.
 * The calls build on each other: create(), createPrimary(), setFormat(), createLooping(), then
 * play(), and most of these refuse when their predecessor is missing. positions() turns clock time
 * into a frame total, consumes the ring up to it, mixes in playing voices and stores the frames if
 * asked. The difference between that total and consumed_ is the work of one read, so the two must
 * restart together.
 */
#include "Host/Null/NullSound.h"

#include <cstring>

namespace host
{

namespace
{

// Maps a channel count to its bit in formatFails_, so 6 channels use bit value 8. Zero means an
// unsupported count, which setFormat() refuses and failFormat() leaves without effect.
int formatBit(int channels)
{
    switch (channels)
    {
        case 1:
            return 1;
        case 2:
            return 2;
        case 4:
            return 4;
        case 6:
            return 8;
        default:
            return 0;
    }
}

} // namespace

SoundCreate NullSound::create()
{
    if (createResult_ != SoundCreate::Ok)
        return createResult_;
    created_ = true;
    return SoundCreate::Ok;
}

bool NullSound::caps(SoundCaps& out)
{
    if (!created_)
        return false;
    out = caps_;
    return true;
}

void NullSound::setVoiceSlots(int n)
{
    voices_.setSlots(n);
    // A negative slot count is reported as 0. A later setCaps() replaces this figure.
    caps_.hardware3DBuffers = static_cast<uint32_t>(n < 0 ? 0 : n);
}

bool NullSound::createPrimary(bool with3D)
{
    if (!created_)
        return false;
    primary_ = true;
    primary3D_ = with3D;
    return true;
}

void NullSound::failFormat(int channels, bool fail)
{
    const int bit = formatBit(channels);
    formatFails_ = static_cast<uint8_t>(fail ? (formatFails_ | bit) : (formatFails_ & ~bit));
}

bool NullSound::setFormat(int channels, uint32_t rate)
{
    const int bit = formatBit(channels);
    // A refused format leaves the previous channels and rate in force.
    if (!primary_ || bit == 0 || (formatFails_ & bit) || rate == 0)
        return false;
    channels_ = channels;
    rate_ = rate;
    return true;
}

bool NullSound::createLooping(uint32_t bytes)
{
    if (!primary_ || bytes == 0)
        return false;
    // A frame is one 16-bit sample per channel, so 6 channels give 12 bytes. The format must
    // therefore be set before the ring is made and stay the same while it is in use.
    ring_.reset(bytes, static_cast<uint32_t>(channels_ * 2));
    playing_ = false;
    consumed_ = 0;
    extraFrames_ = 0;
    std::lock_guard<std::mutex> guard(keptMutex_);
    kept_.clear();
    return true;
}

void NullSound::releaseLooping()
{
    ring_.reset(0, static_cast<uint32_t>(channels_ * 2));
    playing_ = false;
}

void* NullSound::lock(uint32_t offset, uint32_t bytes)
{
    ++lockCalls_;
    // Counts down to one failure: after failLockAt(3) two locks pass, the third returns null, and
    // the counter rests at 0, which means off.
    if (failLock_ != 0 && --failLock_ == 0)
        return nullptr;
    return ring_.lock(offset, bytes);
}

void NullSound::unlock(void* ptr, uint32_t bytes)
{
    ring_.unlock(ptr, bytes);
}

bool NullSound::play()
{
    ++playCalls_;
    if (ring_.bytes() == 0 || failPlay_)
        return false;
    // Calling play() again while playing keeps the start time and the cursor; it only clears the
    // stopped flag.
    if (!playing_)
    {
        playing_ = true;
        playStartUs_ = clock_.nowUs();
        extraFrames_ = 0;
        consumed_ = 0;
    }
    stopped_ = false;
    return true;
}

SoundStatus NullSound::status()
{
    // setStopped() changes only this answer. positions() goes by playing_ alone, so the cursor
    // keeps moving.
    return SoundStatus{playing_ && !stopped_, lost_};
}

bool NullSound::restore()
{
    ++restoreCalls_;
    lost_ = false;
    return true;
}

void NullSound::keepFrames(bool keep, uint64_t maxFrames)
{
    std::lock_guard<std::mutex> guard(keptMutex_);
    keep_ = keep;
    keepMax_ = maxFrames;
}

std::vector<int16_t> NullSound::keptFrames() const
{
    std::lock_guard<std::mutex> guard(keptMutex_);
    return kept_.all();
}

void NullSound::mixVoices(uint8_t* frames, uint32_t count)
{
    const size_t samples = size_t{count} * channels_;
    mixed_.resize(samples);
    // Samples are built from low byte then high byte, whatever the host's byte order: 0x34, 0x12
    // becomes 0x1234. The loop after the mix reverses this.
    for (size_t i = 0; i < samples; ++i)
        mixed_[i] = static_cast<int16_t>(frames[2 * i] | (frames[2 * i + 1] << 8));
    voices_.mix(mixed_.data(), count, channels_, rate_);
    for (size_t i = 0; i < samples; ++i)
    {
        const uint16_t v = static_cast<uint16_t>(mixed_[i]);
        frames[2 * i] = static_cast<uint8_t>(v & 0xFF);
        frames[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

bool NullSound::positions(uint32_t* play, uint32_t* write)
{
    if (failPosition_ != 0 && --failPosition_ == 0)
        return false;
    if (ring_.frames() == 0)
        return false;
    uint64_t total = 0;
    if (playing_)
    {
        const uint64_t us = clock_.nowUs() - playStartUs_;
        // Computed from the start of play rather than added up per read, so rounding loss does not
        // accumulate. 10000 us at 44100 Hz gives 441 frames.
        total = us * rate_ / 1000000 + extraFrames_;
    }
    const uint64_t before = consumed_.load();
    if (total > before)
    {
        const uint64_t n = total - before;
        const uint32_t frames = ring_.frames();
        const uint32_t start = static_cast<uint32_t>(before % frames);
        std::lock_guard<std::mutex> guard(keptMutex_);
        const uint64_t keepNow = keep_ && kept_.size() / channels_ < keepMax_ ? n : 0;
        bool stale = false;
        // A step longer than the ring passes frames more than once; each lap is consumed in turn.
        uint64_t left = n;
        uint32_t at = start;
        while (left > 0)
        {
            // With a ring of 1000 frames, 900 already consumed and 2500 to go, the chunks are
            // 1000, 1000 and 500, and at ends on 400. That matches the cursor, 3400 % 1000.
            const uint32_t chunk = static_cast<uint32_t>(left < frames ? left : frames);
            uint8_t* out = nullptr;
            const bool voices = voices_.anyPlaying();
            if (keepNow || voices)
            {
                step_.resize(size_t{chunk} * ring_.blockAlign());
                out = step_.data();
            }
            // consume() stands left of the || so that it still runs for later chunks once stale is
            // true. The late count then rises by at most one per read.
            stale = ring_.consume(at, chunk, out) || stale;
            if (voices)
                mixVoices(out, chunk);
            // Frames fetched only so that voices could be mixed must not reach kept_.
            if (!keepNow)
                out = nullptr;
            if (out)
            {
                kept_.appendLe16(step_.data(), size_t{chunk} * channels_);
            }
            at = (at + chunk) % frames;
            left -= chunk;
        }
        if (stale)
            ring_.countLate();
        consumed_ = total;
    }
    const uint32_t bytesPerFrame = ring_.blockAlign();
    const uint32_t cursor = static_cast<uint32_t>(total % ring_.frames()) * bytesPerFrame;
    if (play)
        *play = cursor;
    if (write)
        *write = cursor;
    return true;
}

bool NullSound::openReverb()
{
    if (!created_ || !offerReverb_)
        return false;
    reverbOpen_ = true;
    return true;
}

uint32_t NullSound::reverbSupport(uint32_t)
{
    return reverbOpen_ ? (kSoundPropertyGet | kSoundPropertySet) : 0;
}

bool NullSound::setReverb(uint32_t property, const void* data, uint32_t bytes)
{
    if (!reverbOpen_)
        return false;
    ReverbWrite w;
    w.property = property;
    // The bytes are copied, so the caller may reuse its buffer at once.
    w.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
    reverbWrites_.push_back(std::move(w));
    return true;
}

void NullSound::closeReverb()
{
    reverbOpen_ = false;
}

void NullSound::release()
{
    // Kept frames, reverb writes and call counters survive release, so a test can still inspect
    // them.
    releaseLooping();
    primary_ = false;
    created_ = false;
    reverbOpen_ = false;
}

} // namespace host
