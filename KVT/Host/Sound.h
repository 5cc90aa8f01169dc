// The sound device as the engine's output driver sees it: one device with a primary buffer whose
// format sets the output, one looping buffer the engine keeps filled ahead of the play cursor, and
// an optional reverb property set.
//
// Operations keep the results and failure cases of the platform the engine was written for: device
// creation can find no driver or a device held by another program, a lock takes exactly one byte
// range, a buffer can be lost or stop playing. Release goes looping buffer, primary, device.
// Back ends: Sdl/SdlSound.h (real output) and Null/NullSound.h (tests, offline rendering).
#pragma once

#include "Host/SoundVoices.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace host
{

enum class SoundCreate
{
    Ok,
    NoDriver,
    Allocated,
    Failed
};

struct SoundCaps
{
    uint32_t maxSecondaryRate; // Hz, 0 when the device does not say
    uint32_t hardware3DBuffers;
    bool emulatedDriver;
};

struct SoundStatus
{
    bool playing;
    bool lost;
};

// Support bits a property-set query returns.
constexpr uint32_t kSoundPropertyGet = 1;
constexpr uint32_t kSoundPropertySet = 2;

// Speaker masks of the four- and six-channel formats (device order FL FR [C LFE] BL BR).
constexpr uint32_t kSoundMask4 = 0x33;
constexpr uint32_t kSoundMask6 = 0x3F;

class Sound
{
public:
    virtual ~Sound() = default;

    virtual SoundCreate create() = 0;
    virtual bool caps(SoundCaps& out) = 0;
    // Cooperative level; needs no window here.
    virtual bool setPriority() = 0;
    virtual bool createPrimary(bool with3D) = 0;
    // 16-bit PCM with 1, 2, 4 or 6 channels.
    virtual bool setFormat(int channels, uint32_t rate) = 0;
    virtual bool createLooping(uint32_t bytes) = 0;
    virtual void releaseLooping() = 0;
    // Locks exactly [offset, offset + bytes) of the looping buffer; null on failure.
    virtual void* lock(uint32_t offset, uint32_t bytes) = 0;
    virtual void unlock(void* ptr, uint32_t bytes) = 0;
    virtual bool play() = 0;
    virtual SoundStatus status() = 0;
    virtual bool restore() = 0;
    // Play and write cursors in bytes.
    virtual bool positions(uint32_t* play, uint32_t* write) = 0;
    // Reverb property set on a probe buffer: open, query support of a property, set one.
    virtual bool openReverb() = 0;
    virtual uint32_t reverbSupport(uint32_t property) = 0;
    virtual bool setReverb(uint32_t property, const void* data, uint32_t bytes) = 0;
    virtual void closeReverb() = 0;
    // Releases the looping buffer, the primary buffer and the device, in that order.
    virtual void release() = 0;

    // Late refills seen: consumer steps that met a frame no unlock refreshed since it last played.
    virtual uint64_t lateRefills() const = 0;

    // Voice buffers mixed into the output (Host/SoundVoices.h); caps report their slot count.
    virtual SoundVoices& voices() = 0;
};

// The looping buffer both back ends share: the bytes, a bitmap of frames refreshed since they last
// played, and a staging area, so the writer never touches bytes the consumer may be reading.
//
// Late refills are counted on both sides. The consumer counts a step that meets a stale frame. The
// writer counts an unlock that changes frames the consumer already played within the last half
// ring from an earlier refill (the fill at open included): what it writes there is never heard in
// time. Frames the consumer met stale were counted when they played, so rewriting them counts
// nothing more, and neither does writing the bytes the device already played there (silence over
// the fill at open, when the first pass comes after the cursor has started).
class SoundRing
{
public:
    void reset(uint32_t bytes, uint32_t blockAlign);
    uint32_t bytes() const { return static_cast<uint32_t>(data_.size()); }
    uint32_t frames() const { return frames_; }
    uint32_t blockAlign() const { return blockAlign_; }
    // Writer side: a staging pointer for [offset, offset + bytes), then the copy into the ring.
    void* lock(uint32_t offset, uint32_t bytes);
    void unlock(void* ptr, uint32_t bytes);
    // Consumer side: copies `frames` frames from frame `start` (wrapping) into `out`, and reports
    // whether any of them was stale (not refreshed since it last played). Clears their bits.
    bool consume(uint32_t start, uint32_t frames, uint8_t* out);
    uint64_t late() const { return late_.load(); }
    void countLate() { ++late_; }

private:
    static bool test(const std::vector<uint64_t>& bits, uint32_t f) { return (bits[f / 64] >> (f % 64)) & 1; }
    static void set(std::vector<uint64_t>& bits, uint32_t f, bool on);

    std::mutex mutex_; // held only for copies
    std::vector<uint8_t> data_;
    std::vector<uint8_t> staging_;
    std::vector<uint64_t> fresh_;
    std::vector<uint64_t> metStale_; // the frame's last play met it stale (counted then)
    uint32_t playPos_ = 0;           // frame after the last one consumed
    uint64_t playedTotal_ = 0;       // frames consumed since reset
    uint32_t frames_ = 0;
    uint32_t blockAlign_ = 4;
    uint32_t lockOffset_ = 0;
    bool locked_ = false;
    std::atomic<uint64_t> late_{0};
};

} // namespace host
