// The null sound device: a play cursor driven by a SoundClock (time since play x rate, wrapping at
// the buffer length), every frame the cursor passes kept for inspection, and failures on request.
//
// The cursor moves only when it is read (positions()), as a consumer step: each read that passes a
// frame no unlock refreshed since it last played counts one late refill.
#pragma once

#include "Host/Sound.h"
#include "Host/SoundKeep.h"
#include "Host/SoundClock.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace host
{

class NullSound final : public Sound
{
public:
    explicit NullSound(SoundClock& clock) : clock_(clock) {}

    SoundCreate create() override;
    bool caps(SoundCaps& out) override;
    bool setPriority() override { return created_; }
    bool createPrimary(bool with3D) override;
    bool setFormat(int channels, uint32_t rate) override;
    bool createLooping(uint32_t bytes) override;
    void releaseLooping() override;
    void* lock(uint32_t offset, uint32_t bytes) override;
    void unlock(void* ptr, uint32_t bytes) override;
    bool play() override;
    SoundStatus status() override;
    bool restore() override;
    bool positions(uint32_t* play, uint32_t* write) override;
    bool openReverb() override;
    uint32_t reverbSupport(uint32_t property) override;
    bool setReverb(uint32_t property, const void* data, uint32_t bytes) override;
    void closeReverb() override;
    void release() override;
    uint64_t lateRefills() const override { return ring_.late(); }
    SoundVoices& voices() override { return voices_; }
    // Voice buffer slots; caps report them as hardware 3D buffers.
    void setVoiceSlots(int n);

    // What the device reports and how it fails.
    void setCreateResult(SoundCreate r) { createResult_ = r; }
    void setCaps(const SoundCaps& c) { caps_ = c; }
    void failFormat(int channels, bool fail);
    void setLost(bool lost) { lost_ = lost; }
    void setStopped(bool stopped) { stopped_ = stopped; }
    void failLockAt(uint64_t n) { failLock_ = n; } // the n-th lock from now fails (1 = next)
    void failPositionAt(uint64_t n) { failPosition_ = n; }
    void failPlay(bool fail) { failPlay_ = fail; }
    void offerReverb(bool offer) { offerReverb_ = offer; }
    // Moves the cursor `frames` frames further than the clock says.
    void advanceFrames(uint64_t frames) { extraFrames_ += frames; }
    // Keeps every frame the cursor passes (interleaved 16-bit), up to `maxFrames`.
    void keepFrames(bool keep, uint64_t maxFrames = UINT64_MAX);

    // Inspection.
    struct ReverbWrite
    {
        uint32_t property;
        std::vector<uint8_t> bytes;
    };
    const std::vector<ReverbWrite>& reverbWrites() const { return reverbWrites_; }
    void clearReverbWrites() { reverbWrites_.clear(); }
    std::vector<int16_t> keptFrames() const;
    uint64_t consumedFrames() const { return consumed_.load(); }
    int channels() const { return channels_; }
    uint32_t rate() const { return rate_; }
    int playCalls() const { return playCalls_; }
    int restoreCalls() const { return restoreCalls_; }
    uint64_t lockCalls() const { return lockCalls_; }
    bool primaryWith3D() const { return primary3D_; }
    bool isCreated() const { return created_; }
    bool hasLooping() const { return ring_.bytes() != 0; }
    const SoundRing& ring() const { return ring_; }

private:
    void mixVoices(uint8_t* frames, uint32_t count);

    SoundClock& clock_;
    SoundCreate createResult_ = SoundCreate::Ok;
    SoundCaps caps_{44100, 0, false};
    uint8_t formatFails_ = 0; // bit per channel count 1, 2, 4, 6
    bool created_ = false;
    bool primary_ = false;
    bool primary3D_ = false;
    int channels_ = 2;
    uint32_t rate_ = 44100;
    SoundRing ring_;
    SoundVoices voices_;
    bool playing_ = false;
    bool lost_ = false;
    bool stopped_ = false;
    bool failPlay_ = false;
    uint64_t failLock_ = 0;
    uint64_t failPosition_ = 0;
    uint64_t lockCalls_ = 0;
    int playCalls_ = 0;
    int restoreCalls_ = 0;
    bool offerReverb_ = false;
    bool reverbOpen_ = false;
    std::vector<ReverbWrite> reverbWrites_;
    uint64_t playStartUs_ = 0;
    uint64_t extraFrames_ = 0;
    std::atomic<uint64_t> consumed_{0};
    bool keep_ = false;
    uint64_t keepMax_ = UINT64_MAX;
    mutable std::mutex keptMutex_;
    SoundKeep kept_;
    std::vector<uint8_t> step_;
    std::vector<int16_t> mixed_;
};

} // namespace host
