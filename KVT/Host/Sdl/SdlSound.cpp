#include "Host/Sdl/SdlSound.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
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

// Samples of the ring that hands kept frames from the audio thread to the others: 4 MiB, seconds
// of any format, drained at every position query (each service pass) and by keptFrames.
constexpr size_t kKeepRingSamples = size_t{1} << 21;

} // namespace

SdlSound::~SdlSound()
{
    release();
}

SoundCreate SdlSound::create()
{
    if (initialised_)
        return SoundCreate::Ok;
    // Starting audio starts SDL's events, whose SIGINT/SIGTERM handlers would turn the signal into
    // a quit event nobody reads; the program's own handlers (or the default action) stay in place.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    {
        std::fprintf(stderr, "SDL audio could not start: %s\n", SDL_GetError());
        return SoundCreate::NoDriver;
    }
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
        // A device the driver lists but cannot open is held by another program; with none listed
        // there is nothing to open.
        const bool busy = SDL_GetNumAudioDevices(0) > 0;
        std::fprintf(stderr, "SDL audio device could not be opened: %s\n", SDL_GetError());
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
    {
        std::fprintf(stderr, "SDL audio device could not be opened at %u Hz, %d channels: %s\n", rate,
                     channels, SDL_GetError());
        return false;
    }
    device_ = id;
    channels_ = channels;
    rate_ = rate;
    chunkFrames_ = have.samples ? have.samples : want.samples;
    // The callback's mixing buffer is sized here, never on the audio thread.
    mixed_.assign(size_t{chunkFrames_} * static_cast<size_t>(channels), 0);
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
    keepRead_ = keepWritten_.load();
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

void SdlSound::keepFrames(bool keep)
{
    if (keep && keepRing_.empty())
        keepRing_.assign(kKeepRingSamples, 0);
    keep_ = keep;
}

bool SdlSound::positions(uint32_t* play, uint32_t* write)
{
    drainKept();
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
        // The stream is little-endian 16-bit, as is the host; mixed in pieces of the buffer sized
        // when the device opened.
        const uint32_t piece = static_cast<uint32_t>(mixed_.size() / static_cast<size_t>(channels_));
        for (uint32_t done = 0; piece > 0 && done < n; done += piece)
        {
            const uint32_t count = std::min(piece, n - done);
            uint8_t* at = stream + size_t{done} * align;
            const size_t bytes = size_t{count} * align;
            std::memcpy(mixed_.data(), at, bytes);
            voices_.mix(mixed_.data(), count, channels_, rate_);
            std::memcpy(at, mixed_.data(), bytes);
        }
    }
    playFrame_ = (start + n) % frames;
    consumed_ += n;
    if (keep_ && !keepRing_.empty())
    {
        // Into the fixed ring, whole callbacks only; one that finds no room is counted, not kept.
        const size_t samples = size_t{n} * static_cast<size_t>(channels_);
        const uint64_t written = keepWritten_.load(std::memory_order_relaxed);
        if (written - keepRead_.load(std::memory_order_acquire) + samples > keepRing_.size())
        {
            keepDropped_.fetch_add(n, std::memory_order_relaxed);
            return;
        }
        for (size_t i = 0; i < samples; ++i)
            keepRing_[(written + i) % keepRing_.size()] =
                static_cast<int16_t>(stream[2 * i] | (stream[2 * i + 1] << 8));
        keepWritten_.store(written + samples, std::memory_order_release);
    }
}

void SdlSound::drainKept() const
{
    std::lock_guard<std::mutex> guard(keptMutex_);
    const uint64_t written = keepWritten_.load(std::memory_order_acquire);
    uint64_t read = keepRead_.load(std::memory_order_relaxed);
    while (read < written)
    {
        // Up to the ring's end, then from its start.
        const size_t at = static_cast<size_t>(read % keepRing_.size());
        const size_t count = std::min(static_cast<size_t>(written - read), keepRing_.size() - at);
        kept_.append(keepRing_.data() + at, count);
        read += count;
    }
    keepRead_.store(read, std::memory_order_release);
}

std::vector<int16_t> SdlSound::keptFrames() const
{
    drainKept();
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
