// Voice buffers: mono 16-bit buffers with their own frequency, volume and 3D position, mixed into the
// device output in software. They stand in for the hardware-mixed 3D buffers a sound card offers.
//
// The emulation has a fixed number of voice slots. A buffer made with kVoiceHardware takes a slot at
// creation; one made with kVoiceDeferred takes a slot only while it plays. With no slot free, that
// creation or play fails. Duplicates share their source's samples but keep their own cursor,
// frequency, volume and position.
//
// Every call takes one short lock, as does mix(), which the device back end runs from its consumer
// (the SDL callback, or the null back end's cursor advance).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace host
{

constexpr uint32_t kVoiceHardware = 1; // takes a slot at creation
constexpr uint32_t kVoiceDeferred = 2; // takes a slot while it plays
constexpr uint32_t kVoiceMinRate = 100;
constexpr uint32_t kVoiceMaxRate = 48000;

struct VoiceRegions
{
    void* first;
    uint32_t firstBytes;
    void* second; // null unless the range wraps
    uint32_t secondBytes;
};

class SoundVoices
{
public:
    // Slot count (0 by default: no voice buffer can be made).
    void setSlots(int n);
    int slots() const;
    int slotsInUse() const;

    // Returns a buffer id (> 0), or 0 on failure (no slot, bad size or rate).
    int create(uint32_t bytes, uint32_t rate, uint32_t flags);
    int duplicate(int id);
    void release(int id);

    // Locks [offset, offset + bytes), wrapping at the buffer's end into a second region.
    bool lock(int id, uint32_t offset, uint32_t bytes, VoiceRegions& out);
    bool unlock(int id, const VoiceRegions& regions);

    bool play(int id, bool looping);
    bool stop(int id);
    bool playing(int id, bool& out) const;
    // Cursors in bytes; the write cursor leads the play cursor by 10 ms at the buffer's frequency.
    bool cursors(int id, uint32_t* play, uint32_t* write) const;
    bool setFrequency(int id, uint32_t hz);
    // Hundredths of a decibel, -10000 (silence) to 0.
    bool setVolume(int id, int32_t centiDb);
    bool setPosition(int id, float x, float y, float z);
    uint32_t frequency(int id) const;

    // Adds every playing buffer into `out` (interleaved 16-bit, saturating), resampled to `rate`,
    // and advances their cursors by `frames` device frames.
    void mix(int16_t* out, uint32_t frames, int channels, uint32_t rate);
    bool anyPlaying() const;

    // The gains mix() uses, for one buffer's volume and position toward `channels` outputs.
    static float volumeGain(int32_t centiDb);
    static void positionGains(float x, float z, int channels, float* gains);

private:
    struct Buffer
    {
        std::shared_ptr<std::vector<uint8_t>> samples;
        std::vector<uint8_t> staging;
        uint32_t frequency = 22050;
        int32_t volume = 0;
        float x = 0, y = 0, z = 1;
        uint64_t position = 0; // 32.32 frames
        bool playing = false;
        bool looping = false;
        bool hardware = false;
        bool holdsSlot = false;
        bool locked = false;
    };
    Buffer* find(int id);
    const Buffer* find(int id) const;
    bool takeSlot();

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Buffer>> buffers_; // id = index + 1
    int slots_ = 0;
    int used_ = 0;
};

} // namespace host
