/*
 * Mixes a table of voice buffers into the device output. A caller creates a buffer, fills it
 * through lock() and unlock(), and starts it with play(); mix() then adds it frame by frame and
 * ends it when a buffer that doesn't loop runs out. The slot count used_ must match the holdsSlot
 * marks, so each path that sets or drops a mark also changes the count. One mutex guards the
 * table, and the private helpers expect it to be held already.
 */
#include "Host/SoundVoices.h"

#include <cmath>
#include <cstring>

namespace host
{

namespace
{

int16_t sampleAt(const std::vector<uint8_t>& s, uint64_t frame)
{
    const size_t at = static_cast<size_t>(frame) * 2;
    return static_cast<int16_t>(s[at] | (s[at + 1] << 8));
}

int16_t saturate(int32_t v)
{
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

} // namespace

void SoundVoices::setSlots(int n)
{
    std::lock_guard<std::mutex> guard(mutex_);
    slots_ = n < 0 ? 0 : n;
}

int SoundVoices::slots() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return slots_;
}

int SoundVoices::slotsInUse() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return used_;
}

SoundVoices::Buffer* SoundVoices::find(int id)
{
    if (id <= 0 || static_cast<size_t>(id) > buffers_.size())
        return nullptr;
    return buffers_[static_cast<size_t>(id) - 1].get();
}

const SoundVoices::Buffer* SoundVoices::find(int id) const
{
    if (id <= 0 || static_cast<size_t>(id) > buffers_.size())
        return nullptr;
    return buffers_[static_cast<size_t>(id) - 1].get();
}

bool SoundVoices::takeSlot()
{
    if (used_ >= slots_)
        return false;
    ++used_;
    return true;
}

int SoundVoices::create(uint32_t bytes, uint32_t rate, uint32_t flags)
{
    // The lower size limit leaves at least one whole 16-bit frame, which cursors() needs because
    // it takes a remainder by the frame count. An odd size is rounded down later, so 5 bytes
    // become 4.
    if (bytes < 2 || bytes > (1u << 30) || rate < kVoiceMinRate || rate > kVoiceMaxRate)
        return 0;
    std::lock_guard<std::mutex> guard(mutex_);
    auto b = std::make_unique<Buffer>();
    b->hardware = (flags & kVoiceHardware) != 0;
    if (b->hardware && !takeSlot())
        return 0;
    b->holdsSlot = b->hardware;
    b->samples = std::make_shared<std::vector<uint8_t>>(bytes & ~1u, 0);
    b->frequency = rate;
    // The first emptied entry is reused, so an id can come back after release() and mean another
    // buffer. Entries never move, which keeps the other ids valid.
    for (size_t i = 0; i < buffers_.size(); ++i)
    {
        if (!buffers_[i])
        {
            buffers_[i] = std::move(b);
            return static_cast<int>(i + 1);
        }
    }
    buffers_.push_back(std::move(b));
    return static_cast<int>(buffers_.size());
}

int SoundVoices::duplicate(int id)
{
    std::lock_guard<std::mutex> guard(mutex_);
    const Buffer* src = find(id);
    if (!src)
        return 0;
    auto b = std::make_unique<Buffer>();
    // The samples are shared, not copied, so data unlocked through either id is heard in both, and
    // they live until the last buffer using them is released.
    b->samples = src->samples;
    b->frequency = src->frequency;
    b->hardware = src->hardware;
    if (b->hardware && !takeSlot())
        return 0;
    b->holdsSlot = b->hardware;
    for (size_t i = 0; i < buffers_.size(); ++i)
    {
        if (!buffers_[i])
        {
            buffers_[i] = std::move(b);
            return static_cast<int>(i + 1);
        }
    }
    buffers_.push_back(std::move(b));
    return static_cast<int>(buffers_.size());
}

void SoundVoices::release(int id)
{
    std::lock_guard<std::mutex> guard(mutex_);
    Buffer* b = find(id);
    if (!b)
        return;
    if (b->holdsSlot)
        --used_;
    buffers_[static_cast<size_t>(id) - 1].reset();
}

bool SoundVoices::lock(int id, uint32_t offset, uint32_t bytes, VoiceRegions& out)
{
    std::lock_guard<std::mutex> guard(mutex_);
    Buffer* b = find(id);
    out = VoiceRegions{nullptr, 0, nullptr, 0};
    if (!b || b->locked)
        return false;
    const uint32_t size = static_cast<uint32_t>(b->samples->size());
    if (bytes == 0 || bytes > size || offset >= size)
        return false;
    // The caller writes into a full copy, so mix() goes on playing the old samples until unlock().
    // Bytes the caller leaves alone keep the values they had at this point.
    b->staging.assign(b->samples->begin(), b->samples->end());
    b->locked = true;
    // For a 1000-byte buffer, offset 900 and 300 bytes give a first region of 100 bytes and a
    // second of 200 from the start.
    const uint32_t first = bytes < size - offset ? bytes : size - offset;
    out.first = b->staging.data() + offset;
    out.firstBytes = first;
    if (first < bytes)
    {
        out.second = b->staging.data();
        out.secondBytes = bytes - first;
    }
    return true;
}

bool SoundVoices::unlock(int id, const VoiceRegions& r)
{
    std::lock_guard<std::mutex> guard(mutex_);
    Buffer* b = find(id);
    if (!b || !b->locked)
        return false;
    // The lock ends here even if a region is then refused, and the staging copy is dropped, so the
    // old region pointers must not be used again.
    b->locked = false;
    uint8_t* base = b->staging.data();
    const size_t size = b->staging.size();
    auto copy = [&](void* p, uint32_t n)
    {
        // An empty region counts as done, which lets a range that did not wrap pass with its null
        // second region.
        if (!p || n == 0)
            return true;
        const uint8_t* q = static_cast<const uint8_t*>(p);
        if (q < base || q + n > base + size)
            return false;
        const size_t at = static_cast<size_t>(q - base);
        std::memcpy(b->samples->data() + at, q, n);
        return true;
    };
    const bool ok = copy(r.first, r.firstBytes) && copy(r.second, r.secondBytes);
    b->staging.clear();
    return ok;
}

bool SoundVoices::play(int id, bool looping)
{
    std::lock_guard<std::mutex> guard(mutex_);
    Buffer* b = find(id);
    if (!b)
        return false;
    // A buffer that already holds a slot keeps it, so a repeated play() only updates the looping
    // choice. The position is left alone, and playing after stop() goes on from where it was.
    if (!b->holdsSlot)
    {
        if (!takeSlot())
            return false;
        b->holdsSlot = true;
    }
    b->looping = looping;
    b->playing = true;
    return true;
}

bool SoundVoices::stop(int id)
{
    std::lock_guard<std::mutex> guard(mutex_);
    Buffer* b = find(id);
    if (!b)
        return false;
    b->playing = false;
    if (b->holdsSlot && !b->hardware)
    {
        b->holdsSlot = false;
        --used_;
    }
    return true;
}

bool SoundVoices::playing(int id, bool& out) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    const Buffer* b = find(id);
    if (!b)
        return false;
    out = b->playing;
    return true;
}

bool SoundVoices::cursors(int id, uint32_t* play, uint32_t* write) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    const Buffer* b = find(id);
    if (!b)
        return false;
    const uint64_t frames = b->samples->size() / 2;
    // mix() wraps the position only when it makes the next frame, so between calls it can lie at
    // or past the end; the remainder brings it back into range.
    const uint64_t at = (b->position >> 32) % frames;
    if (play)
        *play = static_cast<uint32_t>(at * 2);
    // At 22050 Hz the lead is 220 frames, or 440 bytes.
    if (write)
        *write = static_cast<uint32_t>(((at + b->frequency / 100) % frames) * 2);
    return true;
}

bool SoundVoices::setFrequency(int id, uint32_t hz)
{
    std::lock_guard<std::mutex> guard(mutex_);
    Buffer* b = find(id);
    if (!b || hz < kVoiceMinRate || hz > kVoiceMaxRate)
        return false;
    b->frequency = hz;
    return true;
}

uint32_t SoundVoices::frequency(int id) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    const Buffer* b = find(id);
    return b ? b->frequency : 0;
}

bool SoundVoices::setVolume(int id, int32_t centiDb)
{
    std::lock_guard<std::mutex> guard(mutex_);
    Buffer* b = find(id);
    if (!b || centiDb < -10000 || centiDb > 0)
        return false;
    b->volume = centiDb;
    return true;
}

bool SoundVoices::setPosition(int id, float x, float y, float z)
{
    std::lock_guard<std::mutex> guard(mutex_);
    Buffer* b = find(id);
    if (!b || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return false;
    b->x = x;
    b->y = y;
    b->z = z;
    return true;
}

float SoundVoices::volumeGain(int32_t centiDb)
{
    if (centiDb <= -10000)
        return 0.0f;
    if (centiDb >= 0)
        return 1.0f;
    // Dividing by 2000 turns hundredths of a decibel into an amplitude exponent: -2000 is -20 dB
    // and gives 0.1.
    return static_cast<float>(std::pow(10.0, centiDb / 2000.0));
}

void SoundVoices::positionGains(float x, float z, int channels, float* gains)
{
    for (int c = 0; c < channels; ++c)
        gains[c] = 0.0f;
    if (channels == 1)
    {
        gains[0] = 1.0f;
        return;
    }
    // Only the direction counts, not the distance. The angle runs from 0 at full left to a quarter
    // turn at full right, so the squares of the two gains add up to 1; straight ahead, both are
    // about 0.707.
    const double d = std::sqrt(double{x} * x + double{z} * z);
    const double p = d > 0.0 ? x / d : 0.0;
    const double a = 0.7853981633974483 * (1.0 + p);
    const float left = static_cast<float>(std::cos(a));
    const float right = static_cast<float>(std::sin(a));
    int pair = 0;
    // Sources behind the listener go to outputs 2 and 3 of four, or 4 and 5 of six. With other
    // channel counts they stay on the first pair.
    if (z < 0.0f && channels == 4)
        pair = 2;
    else if (z < 0.0f && channels == 6)
        pair = 4;
    if (channels < 2)
        return;
    gains[pair] = left;
    gains[pair + 1] = right;
}

bool SoundVoices::anyPlaying() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& b : buffers_)
    {
        if (b && b->playing)
            return true;
    }
    return false;
}

void SoundVoices::mix(int16_t* out, uint32_t frames, int channels, uint32_t rate)
{
    if (!out || rate == 0 || channels < 1 || channels > 8)
        return;
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto& bp : buffers_)
    {
        Buffer* b = bp.get();
        if (!b || !b->playing)
            continue;
        const std::vector<uint8_t>& s = *b->samples;
        const uint64_t length = s.size() / 2;
        if (length == 0)
        {
            b->playing = false;
            continue;
        }
        float gains[8];
        positionGains(b->x, b->z, channels, gains);
        const float volume = volumeGain(b->volume);
        for (int c = 0; c < channels; ++c)
            gains[c] *= volume;
        // The step is in 32.32 fixed point: 22050 Hz into a 44100 Hz device moves half a source
        // frame, 2^31, per output frame.
        const uint64_t step = (uint64_t{b->frequency} << 32) / rate;
        const uint64_t end = length << 32;
        for (uint32_t i = 0; i < frames; ++i)
        {
            // The end is tested before a frame is made, so a buffer whose last sample falls on the
            // last frame of this call still counts as playing until the next mix().
            if (b->position >= end)
            {
                if (!b->looping)
                {
                    b->playing = false;
                    b->position = 0;
                    break;
                }
                // The remainder keeps the overshoot past the end, where a reset to 0 would shift
                // the loop's timing slightly on each pass.
                b->position %= end;
            }
            const uint64_t at = b->position >> 32;
            const float frac =
                static_cast<float>(static_cast<uint32_t>(b->position)) * (1.0f / 4294967296.0f);
            const float s0 = sampleAt(s, at);
            float s1 = 0.0f;
            // The last frame blends toward the first one when looping, so the seam is smooth, and
            // otherwise toward silence.
            if (at + 1 < length)
                s1 = sampleAt(s, at + 1);
            else if (b->looping)
                s1 = sampleAt(s, 0);
            const float v = s0 + (s1 - s0) * frac;
            int16_t* f = out + size_t{i} * channels;
            for (int c = 0; c < channels; ++c)
            {
                // Clipping happens after each buffer, so order matters once the range is exceeded:
                // 30000 + 10000 stops at 32767, and adding -10000 then gives 22767, not 30000.
                if (gains[c] != 0.0f)
                    f[c] = saturate(f[c] + static_cast<int32_t>(std::lrint(v * gains[c])));
            }
            b->position += step;
        }
        // A deferred buffer that ran out gives its slot back here, as stop() would do. A hardware
        // buffer keeps its slot until release().
        if (!b->playing && b->holdsSlot && !b->hardware)
        {
            b->holdsSlot = false;
            --used_;
        }
    }
}

} // namespace host
