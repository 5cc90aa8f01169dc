/*
 * Drives the sound engine on behalf of the library: it opens it on memory from the audio
 * allocator, services it in Update, and starts, changes and stops voices. A voice number is the
 * engine's handle plus one, which frees 0 to mean no voice. StartVoice plays a sample from a bank
 * in memory directly and hands the rest to the VeskStream functions. Compute turns a parameter
 * record into engine values, and UpdateVoice writes these either into the start parameters of a
 * new voice or to a running one. Init must succeed before voices are started, and Shutdown takes
 * everything down again.
 */
#include "AudioDev/Library/Shared/Modules/Vesk/VeskModule.h"

#include "AudioDev/Library/Shared/Engine/MemAlloc.h"
#include "AudioDev/Library/Shared/Engine/TbDebug.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskStream.h"
#include "SoundEngine/SndBank.h"
#include "SoundEngine/SndStrm.h"

#include <cmath>

namespace
{

constexpr char kTbSourceFile[] = "Modules\\Vesk\\Dev\\VeskModule";

// Trying an output channel mode: it must be offered and then set.
bool TryChannelMode(int mode)
{
    uint8_t available = 0;
    if (SND_querychannelmode(mode, &available) < 0 || !available)
        return false;
    return SND_setchannelmode(mode) >= 0;
}

TbVector3 Cross(const TbVector3& a, const TbVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

} // namespace

bool TbAudioModule::Unsupported()
{
    TB_FAIL("TbAudioModule : unsupported operation");
    return false;
}

VeskModule::~VeskModule() = default;

bool VeskModule::Init(const TbSoundSettings* settings)
{
    voiceCount_ =
        (settings->valid & TbSettingsBit::kHardwareVoices) ? settings->hardwareVoices : settings->voiceCount;
    listenerCount_ = 0;
    SND_hookplatform();
    SND_setbankcount(60);
    SND_setstreamcount(32);
    SND_setallocmode(1);
    // The engine mixes as many software voices as the library drives, set before it opens.
    if (settings->valid & TbSettingsBit::kVoiceCount)
        SND_setparam(0, settings->voiceCount);
    // Mode 4 first when asked for; mode 8 after, its outcome unchecked. The engine offers modes
    // 0..3 only, so neither sets anything and its own choice stays.
    if (!(settings->features & 0x1000) || !TryChannelMode(4))
        TryChannelMode(8);

    // A block left from an earlier Init is used again. If SND_open fails below, the block stays
    // allocated until Shutdown frees it.
    if (engineBlock_ == nullptr)
        engineBlock_ = AudioAlloc(kEngineBlock, "Vesk heap", 0);
    if (engineBlock_ == nullptr)
        return false;
    SND_setmemory(0, engineBlock_, kEngineBlock);
    if (SND_open(0x80302) < 0)
        return false;

    // The module stream is optional: when its memory or its creation fails, Init still succeeds
    // and QueueFile returns false.
    if (moduleStream_ < 0)
    {
        SNDPARAMS params;
        SND_defaultparams(&params);
        // The 5 and 30 here must match those given to SNDSTRM_create, since they determine how
        // much memory the stream needs.
        const uint32_t size = SNDSTRM_memsize(5, 30) + 0x8000;
        moduleStreamMemory_ = AudioAlloc(size, "streambuffer", 0);
        if (moduleStreamMemory_)
        {
            moduleStream_ = SNDSTRM_create(&params, 5, 30, moduleStreamMemory_, size);
            if (moduleStream_ < 0)
            {
                AudioFree(moduleStreamMemory_);
                moduleStreamMemory_ = nullptr;
                moduleStream_ = -1;
            }
        }
    }
    return true;
}

void VeskModule::Shutdown()
{
    SND_stopall();
    VeskStream_DestroyAll();
    if (moduleStream_ >= 0)
        SNDSTRM_destroy(moduleStream_);
    moduleStream_ = -1;
    SND_close();
    // Both blocks go back only after the stream is destroyed and the engine closed, because these
    // work in that memory.
    if (moduleStreamMemory_)
        AudioFree(moduleStreamMemory_);
    moduleStreamMemory_ = nullptr;
    if (engineBlock_)
        AudioFree(engineBlock_);
    engineBlock_ = nullptr;
    TbLoadQueueReset();
}

void VeskModule::Update()
{
    ProcessQueue();
    SND_service();
    const uint32_t figures = VeskStream_Bookkeeping();
    // One word carries both counts: 0x00030002 means 3 streams and 2 waiting.
    streams_ = figures >> 16;
    waiting_ = figures & 0xFFFF;
    updateRequested_ = false;
}

uint32_t VeskModule::VoicesInUse()
{
    uint16_t counts[6] = {};
    return static_cast<uint32_t>(SND_voicecount(counts)) & 0xFFFF;
}

void VeskModule::SetListenerVelocities(uint32_t count, const TbVector3* velocities)
{
    for (uint32_t i = 0; i < count && i < kMaxListeners; ++i)
        listeners_[i].velocity = velocities[i];
    // Each of the three setters overwrites the count, so the last call decides it and callers
    // should pass the same count to all. Entries beyond kMaxListeners are dropped.
    listenerCount_ = count < kMaxListeners ? count : kMaxListeners;
}

void VeskModule::SetListenerPositions(uint32_t count, const TbVector3* positions)
{
    for (uint32_t i = 0; i < count && i < kMaxListeners; ++i)
        listeners_[i].position = positions[i];
    listenerCount_ = count < kMaxListeners ? count : kMaxListeners;
}

void VeskModule::SetListenerOrientations(uint32_t count, const TbVector3* fronts, const TbVector3* tops)
{
    for (uint32_t i = 0; i < count && i < kMaxListeners; ++i)
    {
        listeners_[i].front = fronts[i];
        listeners_[i].top = tops[i];
        // Top cross front points right: top (0, 1, 0) and front (0, 0, 1) give (1, 0, 0). Compute
        // uses the result unnormalised for panning, so both inputs should be unit vectors at right
        // angles.
        listeners_[i].right = Cross(tops[i], fronts[i]);
    }
    listenerCount_ = count < kMaxListeners ? count : kMaxListeners;
}

bool VeskModule::QueueFile(const char* name, uint32_t offset)
{
    // The stream takes one file at a time, and a request made while it is busy is refused, not
    // queued.
    if (moduleStream_ < 0 || !SNDSTRM_idle(moduleStream_))
        return false;
    // Puts the pitch back to 0x1000, a factor of 1.0, in case an earlier voice on this stream
    // changed it.
    SNDSTRM_pitch(moduleStream_, 0x1000);
    SND_lock();
    const SNDREQHANDLE r = SNDSTRM_queuefile(moduleStream_, 0, name, offset);
    SND_unlock();
    return r >= 0;
}

uint32_t VeskModule::StartVoice(TbVoiceParams& record)
{
    Bank::CBank* bank = record.bank;
    if (bank == nullptr)
        return 0;
    // The bit alone is not enough, the pointer must be set too. An owned voice takes the stream
    // path even when its bank is in memory.
    const bool owned = (record.valid & TbVoiceValid::kOwner) && record.owner;
    if (bank->InMemory() && bank->Handle() < 0)
        return 0;
    if (bank->InMemory() && !owned)
    {
        SNDPARAMS params;
        SND_defaultparams(&params);
        params.fxLevel = 127;
        // Voice 0 with params fills in the start values, so the sound begins at its proper volume,
        // pan and pitch. This also uses up the record's valid bits, even if the play call then
        // fails.
        UpdateVoice(0, &params, record);
        SND_lock();
        const SNDHANDLE h = SNDBANK_play(bank->Handle(), static_cast<int32_t>(record.sample) - 1, &params);
        SND_unlock();
        return h < 0 ? 0 : static_cast<uint32_t>(h) + 1;
    }
    const int32_t h = VeskStream_StartVoice(this, record);
    return h < 0 ? 0 : static_cast<uint32_t>(h) + 1;
}

bool VeskModule::StopVoice(uint32_t voice)
{
    if (voice == 0)
        return false;
    const int32_t handle = static_cast<int32_t>(voice - 1);
    // The VeskStream voices are asked first, then the module stream by its handle bit, and what
    // remains is stopped as a plain engine voice.
    if (VeskStream_Stop(handle))
    {
        const uint32_t figures = VeskStream_Bookkeeping();
        streams_ = figures >> 16;
        waiting_ = figures & 0xFFFF;
        return true;
    }
    if (handle & kModuleStreamBit)
        return moduleStream_ >= 0 && SNDSTRM_stop(moduleStream_) >= 0;
    SND_lock();
    const SNDERR r = SND_stop(handle);
    SND_unlock();
    return r >= 0;
}

// Steps are 1/96 octave with one added, so 95 gives exactly 2.0, -95 gives 0.5, and 0 stays at
// 1.0.
double TbPitchFactor(int32_t steps)
{
    // One step more than asked for in either direction, as the library has always counted.
    if (steps > 0)
        return std::pow(2.0, (steps + 1) / 96.0);
    if (steps < 0)
        return 1.0 / std::pow(2.0, (1 - steps) / 96.0);
    return 1.0;
}

// Clears each valid bit it consumes and marks what changed. Volume and pitch start from 1.0, not
// from the voice's previous values, so a caller moving a voice with a volume factor of its own
// must set kVolume along with kPosition.
TbVoiceValues VeskModule::Compute(TbVoiceParams& record) const
{
    TbVoiceValues v;
    double volume = 1.0;
    double pitch = 1.0;
    if (record.valid & TbVoiceValid::kPitch)
    {
        pitch = TbPitchFactor(record.pitchSteps);
        v.pitchChanged = true;
        record.valid &= ~TbVoiceValid::kPitch;
    }
    if (record.valid & TbVoiceValid::kVolume)
    {
        volume = record.volume;
        v.volumeChanged = true;
        record.valid &= ~TbVoiceValid::kVolume;
    }
    if (record.flags & TbVoiceFlag::kNonPositional)
    {
        if (record.valid & TbVoiceValid::kPan)
        {
            // Maps 0, 0.5 and 1 to -16384, 0 and 16384, the same scale as the positional pan
            // below.
            v.pan = -16384 + static_cast<int>(32768.0f * record.pan);
            v.panChanged = true;
            record.valid &= ~TbVoiceValid::kPan;
        }
    }
    else if (record.valid & TbVoiceValid::kPosition)
    {
        v.volumeChanged = true;
        v.panChanged = true;
        const TbVector3& p = record.position;
        // The nearest listener; a later one wins only when strictly nearer.
        int chosen = 0;
        if (listenerCount_ > 1)
        {
            // This is a squared distance, so listeners 10000 units away or more are not picked,
            // and the first one stays chosen if none is nearer.
            float best = 1.0e8f;
            for (uint32_t i = 0; i < listenerCount_; ++i)
            {
                const TbVector3& l = listeners_[i].position;
                const float dx = p.x - l.x, dy = p.y - l.y, dz = p.z - l.z;
                const float d2 = dx * dx + dy * dy + dz * dz;
                if (d2 < best)
                {
                    best = d2;
                    chosen = static_cast<int>(i);
                }
            }
        }
        const TbListener& l = listeners_[chosen];
        TbVector3 d{p.x - l.position.x, p.y - l.position.y, p.z - l.position.z};
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // A source exactly at the listener has no direction. Skipping the division leaves the
        // vector zero.
        if (distance != 0.0f)
        {
            d.x /= distance;
            d.y /= distance;
            d.z /= distance;
        }
        // These defaults apply whenever kRange is not set. As the bit is cleared on use, a voice
        // with its own range needs it set again with each new position.
        float minimum = 2.0f, maximum = 100.0f;
        if (record.valid & TbVoiceValid::kRange)
        {
            minimum = record.minDistance;
            maximum = record.maxDistance;
            record.valid &= ~TbVoiceValid::kRange;
        }
        float gain;
        // Falls in a straight line: with 2 and 100, a distance of 51 gives 49 / 98 = 0.5. The
        // division is reached only when maximum is above minimum, so it cannot divide by zero.
        if (distance <= minimum)
            gain = 1.0f;
        else if (distance < maximum)
            gain = (maximum - distance) / (maximum - minimum);
        else
            gain = 0.0f;
        // Projects the direction onto the listener's right: fully right gives 16384, straight
        // ahead 0. Closer than 0.1 the sound is centred, since tiny movements would swing it from
        // side to side.
        v.pan = distance < 0.1f
                    ? 0
                    : static_cast<int>((d.x * l.right.x + d.y * l.right.y + d.z * l.right.z) * 16384.0f);
        float doppler = 1.0f;
        if (record.flags & TbVoiceFlag::kDoppler)
        {
            const TbVector3& sv = record.velocity;
            // The relative speed along the line from listener to source is positive when they draw
            // apart, which lowers the pitch. With a doppler scale of 1, receding at 34.5 gives 345
            // / 379.5, about 0.91, and approaching at 172.5 gives 2.0.
            const float dv =
                (sv.x - l.velocity.x) * d.x + (sv.y - l.velocity.y) * d.y + (sv.z - l.velocity.z) * d.z;
            const float denominator = 345.0f + l.doppler * dv;
            // A source approaching at the speed of sound or faster gets the highest factor.
            doppler = (denominator > 0.0f && std::isfinite(denominator)) ? 345.0f / denominator : 2.0f;
            doppler = doppler < 0.5f ? 0.5f : (doppler > 2.0f ? 2.0f : doppler);
        }
        record.valid &= ~TbVoiceValid::kPosition;
        volume *= gain;
        if (doppler != 1.0f)
        {
            v.pitchChanged = true;
            pitch *= doppler;
        }
    }
    // Saturated, not wrapped: a volume factor above 1.0 stays loud.
    const double vol = std::trunc(volume * 127.0);
    // The clamp works on the double, before the cast, because casting a value outside int's range
    // is undefined. A factor of 0.5 gives 63.
    v.volume = vol < 0 ? 0 : (vol > 127 ? 127 : static_cast<int>(vol));
    const double pit = std::trunc(pitch * 4096.0);
    v.pitch = pit < 0 ? 0 : (pit > 0xFFFF ? 0xFFFF : static_cast<int>(pit));
    // Holding overrides any pitch worked out above with 0.
    if (record.flags & TbVoiceFlag::kHold)
    {
        v.pitch = 0;
        v.pitchChanged = true;
    }
    // Forces the pitch to be written again to replace the 0 of a hold. With no pitch or Doppler
    // change that is 4096.
    if (record.flags & TbVoiceFlag::kResume)
        v.pitchChanged = true;
    return v;
}

// With params it prepares a voice not yet started and leaves the engine alone; without, it changes
// a running one and returns false if that has ended.
bool VeskModule::UpdateVoice(uint32_t voice, SNDPARAMS* params, TbVoiceParams& record)
{
    const int32_t handle = static_cast<int32_t>(voice) - 1;
    // Voice 0 becomes handle -1, which has every bit set, so it must be ruled out before the
    // stream bit is tested.
    const bool moduleStream = params == nullptr && voice != 0 && (handle & kModuleStreamBit);
    if (params == nullptr)
    {
        if (voice == 0)
            return false;
        if (moduleStream)
        {
            int32_t status[3] = {};
            if (moduleStream_ < 0 || SNDSTRM_status(moduleStream_, status) < 0)
                return false;
            int64_t request[4] = {};
            if (SNDSTRM_requeststatus(status[1], request) < 0 || request[0] == 3)
                return false;
        }
        else
        {
            const SNDERR ended = SND_hasended(handle);
            if (ended == 1 || ended == SNDERR_BADHANDLE)
                return false;
        }
    }
    // The checks for an ended voice come before this call, so a refused record keeps its valid
    // bits. From here on they are spent, even if an engine call below fails.
    const TbVoiceValues v = Compute(record);
    if (params == nullptr && !moduleStream)
    {
        if (record.flags & TbVoiceFlag::kHold)
            VeskStream_Pause(handle, true);
        else if (record.flags & TbVoiceFlag::kResume)
            VeskStream_Pause(handle, false);
    }

    if (moduleStream)
    {
        if (v.volumeChanged && SNDSTRM_volume(moduleStream_, v.volume) < 0)
            return false;
        if (v.pitchChanged && SNDSTRM_pitch(moduleStream_, static_cast<uint32_t>(v.pitch)) < 0)
            return false;
        if (v.panChanged && SNDSTRM_setdirection(moduleStream_, v.pan, v.elevation) < 0)
            return false;
        return true;
    }
    if (params)
    {
        // All four values are written whatever the changed marks say, as a new voice has no
        // earlier values to keep.
        params->volume = static_cast<uint8_t>(v.volume);
        params->pan = static_cast<int16_t>(v.pan);
        params->elevation = static_cast<int16_t>(v.elevation);
        params->pitch = static_cast<uint16_t>(v.pitch);
        return true;
    }
    if (v.volumeChanged && SND_volume(handle, v.volume) < 0)
        return false;
    if (v.pitchChanged && SND_pitch(handle, static_cast<uint16_t>(v.pitch)) < 0)
        return false;
    if (v.panChanged && SND_setdirection(handle, v.pan, v.elevation) < 0)
        return false;
    return true;
}
