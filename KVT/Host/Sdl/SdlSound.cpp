#include "Host/Sdl/SdlSound.h"

#include <SDL.h>

#include <cstring>

namespace host
{

namespace
{

// Device chunk: 256 frames at 44.1 or 48 kHz, scaled down with the rate (a power of two).
uint32_t chunkFor(uint32_t rate)
{
    // Halve while the chunk is well over 256 frames' worth of 44.1 kHz time.
    uint32_t chunk = 256;
    while (chunk > 32 && uint64_t{chunk} * 44100 * 2 > uint64_t{256} * rate * 3)
        chunk /= 2;
    return chunk;
}

bool isBusy(const char* error)
{
    return error && (std::strstr(error, "busy") || std::strstr(error, "Busy") || std::strstr(error, "EBUSY"));
}

} // namespace

SdlSound::~SdlSound()
{
    release();
}

SoundCreate SdlSound::create()
{
    if (initialised_)
        return SoundCreate::Ok;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return SoundCreate::NoDriver;
    initialised_ = true;
    // Open a device once so a device held by another program shows now, as it would at creation.
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 256;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0)
    {
        const bool busy = isBusy(SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        initialised_ = false;
        return busy ? SoundCreate::Allocated : SoundCreate::Failed;
    }
    SDL_CloseAudioDevice(id);
    return SoundCreate::Ok;
}

bool SdlSound::caps(SoundCaps& out)
{
    if (!initialised_)
        return false;
    out = SoundCaps{48000, static_cast<uint32_t>(voices_.slots()), false};
    return true;
}

bool SdlSound::createPrimary(bool)
{
    if (!initialised_)
        return false;
    primary_ = true;
    return true;
}

bool SdlSound::setFormat(int channels, uint32_t rate)
{
    if (!primary_ || !(channels == 1 || channels == 2 || channels == 4 || channels == 6) || rate == 0)
        return false;
    closeDevice();
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(channels);
    want.samples = static_cast<Uint16>(chunkFor(rate));
    want.callback = &SdlSound::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0)
        return false;
    device_ = id;
    channels_ = channels;
    rate_ = rate;
    chunkFrames_ = have.samples ? have.samples : want.samples;
    return true;
}

bool SdlSound::createLooping(uint32_t bytes)
{
    if (device_ == 0 || bytes == 0)
        return false;
    SDL_LockAudioDevice(device_);
    ring_.reset(bytes, static_cast<uint32_t>(channels_ * 2));
    playFrame_ = 0;
    consumed_ = 0;
    SDL_UnlockAudioDevice(device_);
    std::lock_guard<std::mutex> guard(keptMutex_);
    kept_.clear();
    return true;
}

void SdlSound::releaseLooping()
{
    if (device_ != 0)
    {
        SDL_PauseAudioDevice(device_, 1);
        SDL_LockAudioDevice(device_);
        ring_.reset(0, static_cast<uint32_t>(channels_ * 2));
        SDL_UnlockAudioDevice(device_);
    }
    playing_ = false;
}

void* SdlSound::lock(uint32_t offset, uint32_t bytes)
{
    return ring_.lock(offset, bytes);
}

void SdlSound::unlock(void* ptr, uint32_t bytes)
{
    ring_.unlock(ptr, bytes);
}

bool SdlSound::play()
{
    if (device_ == 0 || ring_.bytes() == 0)
        return false;
    playing_ = true;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

SoundStatus SdlSound::status()
{
    // An SDL device neither loses its buffer nor stops on its own.
    return SoundStatus{playing_.load() || device_ != 0, false};
}

bool SdlSound::positions(uint32_t* play, uint32_t* write)
{
    if (ring_.frames() == 0)
        return false;
    const uint32_t frames = ring_.frames();
    const uint32_t at = playFrame_.load() % frames;
    const uint32_t align = static_cast<uint32_t>(channels_ * 2);
    if (play)
        *play = at * align;
    if (write)
        *write = ((at + chunkFrames_) % frames) * align;
    return true;
}

void SdlSound::callback(void* self, uint8_t* stream, int len)
{
    static_cast<SdlSound*>(self)->fillDevice(stream, len);
}

void SdlSound::fillDevice(uint8_t* stream, int len)
{
    const uint32_t align = static_cast<uint32_t>(channels_ * 2);
    const uint32_t frames = ring_.frames();
    if (frames == 0 || len <= 0)
    {
        std::memset(stream, 0, static_cast<size_t>(len > 0 ? len : 0));
        return;
    }
    const uint32_t n = static_cast<uint32_t>(len) / align;
    const uint32_t start = playFrame_.load();
    if (ring_.consume(start, n, stream))
        ring_.countLate();
    if (voices_.anyPlaying())
    {
        // The stream is little-endian 16-bit, as is the host.
        mixed_.resize(size_t{n} * channels_);
        std::memcpy(mixed_.data(), stream, mixed_.size() * 2);
        voices_.mix(mixed_.data(), n, channels_, rate_);
        std::memcpy(stream, mixed_.data(), mixed_.size() * 2);
    }
    playFrame_ = (start + n) % frames;
    consumed_ += n;
    if (keep_)
    {
        std::lock_guard<std::mutex> guard(keptMutex_);
        kept_.appendLe16(stream, size_t{n} * channels_);
    }
}

std::vector<int16_t> SdlSound::keptFrames() const
{
    std::lock_guard<std::mutex> guard(keptMutex_);
    return kept_.all();
}

void SdlSound::closeDevice()
{
    if (device_ != 0)
    {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    playing_ = false;
}

void SdlSound::release()
{
    releaseLooping();
    closeDevice();
    primary_ = false;
    if (initialised_)
    {
        // The last device closed: no SDL thread outlives the engine.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        initialised_ = false;
    }
}

} // namespace host
