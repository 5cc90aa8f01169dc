// The real sound device: SDL2 audio. The looping buffer is our own ring; "play" unpauses an SDL
// device whose callback copies from the ring at an atomic play cursor and then advances it. On
// underrun the callback replays what the ring holds, as a looping buffer would. The callback
// allocates nothing and waits on nothing longer than a copy: its buffers are sized when the device
// opens, and kept frames leave it through a fixed ring that other threads drain.
#pragma once

#include "Host/Sound.h"
#include "Host/SoundKeep.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace host
{

class SdlSound final : public Sound
{
public:
    SdlSound() = default;
    ~SdlSound() override;
    SdlSound(const SdlSound&) = delete;
    SdlSound& operator=(const SdlSound&) = delete;

    SoundCreate create() override;
    bool caps(SoundCaps& out) override;
    bool setPriority() override { return initialised_; }
    bool createPrimary(bool with3D) override;
    bool setFormat(int channels, uint32_t rate) override;
    bool createLooping(uint32_t bytes) override;
    void releaseLooping() override;
    void* lock(uint32_t offset, uint32_t bytes) override;
    void unlock(void* ptr, uint32_t bytes) override;
    bool play() override;
    SoundStatus status() override;
    bool restore() override { return true; }
    bool positions(uint32_t* play, uint32_t* write) override;
    bool openReverb() override { return false; }
    uint32_t reverbSupport(uint32_t) override { return 0; }
    bool setReverb(uint32_t, const void*, uint32_t) override { return false; }
    void closeReverb() override {}
    void release() override;
    uint64_t lateRefills() const override { return ring_.late(); }
    SoundVoices& voices() override { return voices_; }
    // Voice buffer slots; caps report them as hardware 3D buffers.
    void setVoiceSlots(int n) { voices_.setSlots(n); }

    // Keeps a copy of everything handed to SDL (interleaved 16-bit), for offline checks.
    void keepFrames(bool keep);
    std::vector<int16_t> keptFrames() const;
    // Frames the audio thread could not keep because the ring was full (nobody drained it).
    uint64_t droppedKeptFrames() const { return keepDropped_.load(); }
    uint64_t consumedFrames() const { return consumed_.load(); }

private:
    static void callback(void* self, uint8_t* stream, int len);
    void fillDevice(uint8_t* stream, int len);
    void closeDevice();
    // Moves what the audio thread put in the keep ring into kept_ (never on the audio thread).
    void drainKept() const;

    bool initialised_ = false;
    bool primary_ = false;
    uint32_t device_ = 0;
    int channels_ = 2;
    uint32_t rate_ = 44100;
    uint32_t chunkFrames_ = 256;
    SoundRing ring_;
    SoundVoices voices_;
    std::atomic<uint32_t> playFrame_{0};
    std::atomic<uint64_t> consumed_{0};
    std::atomic<bool> playing_{false};
    std::atomic<bool> keep_{false};
    mutable std::mutex keptMutex_; // kept_ and the drain; never taken by the audio thread
    mutable SoundKeep kept_;
    std::vector<int16_t> keepRing_;             // sized once, before keeping starts
    mutable std::atomic<uint64_t> keepRead_{0}; // samples drained, ever
    std::atomic<uint64_t> keepWritten_{0};      // samples put in by the audio thread, ever
    std::atomic<uint64_t> keepDropped_{0};      // frames
    std::vector<int16_t> mixed_;                // callback thread only; sized when the device opens
};

} // namespace host
