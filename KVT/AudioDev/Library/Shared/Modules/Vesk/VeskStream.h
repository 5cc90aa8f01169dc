// Streamed voices: the module stream's streamed-bank samples, and CVeskStream, the library's gapless
// stream of one sample after another into an engine voice stream.
//
// A CVeskStream asks its owner (a sequence place holder) for the next segment once half of the
// current one has been consumed, so segments join without a gap. The engine calls DataConsumed on
// its service thread inside its deferred delivery, holding the engine lock: the callbacks touch
// only their stream, its owner and the atomic random state. The stream list is changed and walked
// only under the engine lock, and an owner stops its stream (which destroys it) under that lock
// before it goes, so no callback reaches a destroyed owner. ADPCM segments are copied behind a
// zero history into one of two areas the stream owns; the bank is never written.
#pragma once

#include "AudioDev/Library/Shared/Engine/Bank/CBank.h"
#include "AudioDev/Library/Shared/Engine/TbVoiceParams.h"
#include "SoundEngine/SndBank.h"

#include <cstdint>

class VeskModule;

// Sample format flags.
namespace TbFormat
{
constexpr uint32_t kMono = 0x1, kStereo = 0x2;
constexpr uint32_t kRate22050 = 0x4, kRate32000 = 0x40, kRate44100 = 0x8;
constexpr uint32_t kPcm16 = 0x10, kCodec15 = 0x20, kAdpcm = 0x80, kCodec5 = 0x100, kCodec1 = 0x1000;
constexpr uint32_t kMode100 = 0x200, kMode4 = 0x400, kMode0 = 0x800;
} // namespace TbFormat

// Flags of an engine sample; 0 when nothing is known.
uint32_t TbFormatFlags(const SNDFORMAT& format, uint16_t mode);
// Engine values of flags; rate or codec 0 when they do not map back.
SNDFORMAT TbFormatOf(uint32_t flags);

class CVeskStream
{
public:
    CVeskStream();
    virtual ~CVeskStream();
    CVeskStream(const CVeskStream&) = delete;
    CVeskStream& operator=(const CVeskStream&) = delete;

    virtual bool Start(TbVoiceParams& record, VeskModule* module);
    // Stops the voice stream and destroys the stream.
    virtual void Stop();
    virtual bool Submit();
    virtual void DataConsumed(int32_t frames);
    virtual void BufferDone() {}
    virtual void ResetCounters();
    virtual void SetSource(Bank::CBank* bank, uint32_t sample);

    void Pause(bool pause, uint32_t now);
    int32_t Voice() const { return voice_; }
    bool Ended() const { return ended_; }
    bool Paused() const { return paused_; }
    uint32_t Deadline() const { return deadline_; }
    // Frames consumed of the playing segment and half of its length.
    int64_t Consumed() const { return consumed_; }
    uint32_t Half() const { return half_; }
    // Frames consumed of the playing segment when the stream last asked for the next one.
    int64_t AskedAt() const { return askedAt_; }
    uint32_t Serial() const { return serial_; }
    void Detach() { owner_ = nullptr; }

    CVeskStream* next = nullptr;
    CVeskStream* prev = nullptr;

private:
    bool CopyAreasFor(Bank::CBank* bank);
    void NextSegment();

    int32_t voice_ = -1;   // engine voice handle
    int32_t vstream_ = -1; // engine voice-stream slot
    Bank::CBank* bank_ = nullptr;
    ITbStreamOwner* owner_ = nullptr;
    void* packets_ = nullptr;
    uint8_t* copy_[2] = {};
    uint32_t copyBytes_ = 0; // of each area
    int copyNext_ = 0;
    bool ended_ = false, autoRelease_ = false, paused_ = false;
    uint32_t deadline_ = 0, pausedAt_ = 0;
    uint32_t flags_ = 0;
    int channels_ = 0;
    uint32_t sample_ = 0;
    int64_t consumed_ = 0;
    int64_t askedAt_ = 0;
    uint32_t segmentFrames_ = 0;
    uint32_t half_ = 0;
    uint32_t serial_ = 0;
};

// The module's side of the stream list.
// Starts a streamed-bank sample on the module stream or a library stream: the engine handle, or -1.
int32_t VeskStream_StartVoice(VeskModule* module, TbVoiceParams& record);
// Stops and destroys the library stream of the engine handle; false when none has it.
bool VeskStream_Stop(int32_t voice);
void VeskStream_Pause(int32_t voice, bool pause);
// Destroys ended streams past their deadline: streams << 16 | waiting.
uint32_t VeskStream_Bookkeeping();
void VeskStream_DestroyAll();
// The library stream of an engine handle, or null; call under the engine lock.
CVeskStream* VeskStream_Find(int32_t voice);

// The library's millisecond clock (the engine's output clock by default); replaceable for tests.
using TbTimeSource = uint32_t (*)();
void TbSetTimeSource(TbTimeSource source);
uint32_t TbNow();
