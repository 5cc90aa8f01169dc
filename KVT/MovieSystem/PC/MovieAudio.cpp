/*
 * Plays a movie's sound by copying written samples into a ring buffer and submitting each copied
 * piece to a voice stream of the sound engine. Open takes the memory and the stream slot, Start
 * begins playback with the rate, pan and volume set by then, and Close undoes both. Write lowers
 * m_free by what it submits; FramesConsumed counts the bytes played, and BufferDone turns that
 * count back into free space. The table filled at the end lets the player reach these methods
 * through an opaque handle.
 */
#include "MovieSystem/PC/MovieAudio.h"

#include "Memory/IMemory.h"
#include "MovieSystem/PC/MoviePlayer/MoviePlayer.h"
#include "SoundEngine/Snd.h"
#include "SoundEngine/SndVStrm.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

MovieAudio::MovieAudio(IMemory* heap) : m_heap(heap)
{
    m_free.store(m_bufferSize);
}

MovieAudio::~MovieAudio()
{
    Close();
}

int MovieAudio::Open(int channels)
{
    // Without this, opening an already open object would lose its allocation and slot.
    Close();
    m_open = true;
    const std::uint32_t streamBytes = SNDVSTRM_memsize(kStreamEntries);
    // One allocation holds the ring and, right behind it, the voice stream's own memory. The 64
    // spare bytes cover the rounding below, which skips 63 at most.
    m_allocation =
        m_heap ? m_heap->Alloc(static_cast<std::uint32_t>(m_bufferSize) + 64 + streamBytes, kTag, __LINE__)
               : nullptr;
    if (!m_allocation)
    {
        m_open = false;
        return 0;
    }
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(m_allocation);
    // Rounds up to a multiple of 64: base 0x1008 gives 0x1047, masked to 0x1040.
    m_buffer = reinterpret_cast<std::uint8_t*>((base + 63) & ~std::uintptr_t{63});
    std::memset(m_buffer, 0, static_cast<std::size_t>(m_bufferSize));
    m_channels = channels;
    m_bytesPerSample = 2;
    m_writePosition = 0;
    m_free.store(m_bufferSize);
    m_refused = 0;
    // The engine hands this object's address back to both callbacks, so the object must stay where
    // it is while the slot exists.
    m_slot = SNDVSTRM_create(&MovieAudio::BufferDone, &MovieAudio::FramesConsumed,
                             reinterpret_cast<std::uintptr_t>(this), m_buffer + m_bufferSize, streamBytes);
    if (m_slot < 0)
    {
        Close();
        return 0;
    }
    m_handle = -1;
    return 1;
}

int MovieAudio::Start()
{
    if (!m_open || m_slot < 0)
        return 0;
    const SNDFORMAT format{static_cast<std::uint16_t>(m_rate), static_cast<std::uint8_t>(m_channels), 8};
    SNDPATCHRECORD patch{};
    // Scales 0..1 to 0..127 and drops the fraction: a pan of 0.5 becomes 63, a volume of 1.0
    // becomes 127.
    patch.velocityVolume = static_cast<std::uint8_t>(static_cast<int>(m_volume * 127.0f));
    patch.pan = static_cast<std::uint8_t>(static_cast<int>(m_pan * 127.0f));
    patch.sampleFlags = 4; // software voices
    SNDPARAMS params{};
    SND_defaultparams(&params);
    SND_lock();
    m_handle = SNDVSTRM_start(m_slot, &format, &patch, &params);
    SND_unlock();
    if (m_handle < 0)
    {
        Close();
        return 0;
    }
    ++m_starts;
    return 1;
}

// Ends playback but keeps the slot and the buffer, which Close gives back. A second call finds
// m_handle at -1 and leaves the engine alone.
int MovieAudio::Stop()
{
    if (!m_open)
        return 0;
    if (m_handle >= 0)
    {
        SND_lock();
        SNDVSTRM_stop(m_slot);
        SND_unlock();
        m_handle = -1;
    }
    return 1;
}

int MovieAudio::Close()
{
    // The stream goes before the memory is freed, because its state and the samples it plays both
    // lie in m_allocation. A repeated Close finds slot and allocation already cleared, so Start's
    // failure path and the destructor may both call it.
    if (m_slot >= 0)
    {
        Stop();
        SNDVSTRM_destroy(m_slot);
        m_slot = -1;
    }
    if (m_allocation && m_heap)
        m_heap->Free(m_allocation, kTag, __LINE__);
    m_allocation = nullptr;
    m_buffer = nullptr;
    m_open = false;
    m_consumed.store(0);
    m_released.store(0);
    m_free.store(m_bufferSize);
    m_handle = -1;
    return 1;
}

int MovieAudio::SetPan(float pan)
{
    if (!m_open)
        return 0;
    m_pan = std::clamp(pan, 0.0f, 1.0f);
    return 1;
}

int MovieAudio::SetVolume(float volume)
{
    if (!m_open)
        return 0;
    m_volume = std::clamp(volume, 0.0f, 1.0f);
    return 1;
}

int MovieAudio::SetRate(int rate)
{
    if (!m_open)
        return 0;
    m_rate = rate;
    return 1;
}

int MovieAudio::GetFreeSpace()
{
    if (!m_open)
        return 0;
    // Two entries, because a Write that crosses the end of the ring submits two pieces.
    if (m_slot >= 0 && SNDVSTRM_freecount(m_slot) < 2)
        return 0;
    // m_free drops below zero when more is written than was free; callers then see 0.
    return std::max(0, m_free.load());
}

int MovieAudio::Write(const void* data, int bytes)
{
    if (!m_open || bytes <= 0)
        return 0;
    const auto* in = static_cast<const std::uint8_t*>(data);
    // A write that meets the end of the ring continues at its start: at position 32,000, 2,000
    // bytes become pieces of 768 and 1,232. There is no third piece, so callers keep within
    // GetFreeSpace.
    const int first = WritePiece(in, bytes);
    if (first > 0 && first < bytes)
        WritePiece(in ? in + first : nullptr, bytes - first);
    return 0;
}

int MovieAudio::WriteSilence(int bytes)
{
    // Silence needs a started voice, while Write needs only an open object. The null data pointer
    // tells WritePiece to clear the piece instead of copying.
    if (m_handle < 0)
        return 0;
    return Write(nullptr, bytes);
}

int MovieAudio::WritePiece(const std::uint8_t* data, int bytes)
{
    if (m_channels != 2 || !m_buffer)
        return 0;
    // Since n is a multiple of 4, as is the ring size, the write position stays on a frame
    // boundary and reaches the end exactly.
    const int n = std::min(bytes, m_bufferSize - m_writePosition) & ~3; // whole stereo frames
    if (n <= 0)
        return 0;
    std::uint8_t* piece = m_buffer + m_writePosition;
    const int half = n / 2;
    if (!data)
        std::memset(piece, 0, static_cast<std::size_t>(n));
    else
    {
        // Left samples fill the first half of the piece, right samples the second. The samples are
        // the player's own 16-bit values in memory, moved as such (a loop the compiler vectorises).
        std::int16_t* __restrict left = reinterpret_cast<std::int16_t*>(piece);
        std::int16_t* __restrict right = reinterpret_cast<std::int16_t*>(piece + half);
        const std::uint8_t* __restrict in = data;
        const int frames = n / 4;
        int f = 0;
#if defined(__SSE2__)
        // Eight frames at a time: each 32-bit lane holds a left and a right sample; both are sign
        // extended to 32 bits and packed back to 16, which is exact.
        for (; f + 8 <= frames; f += 8)
        {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * f));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * f + 16));
            // The left sample is the low half of a lane, so it is shifted up and then down with
            // its sign: lane 0x0005FFFE gives left -2, and the plain shift below gives right 5.
            const __m128i l = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                                              _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
            const __m128i r = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(left + f), l);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(right + f), r);
        }
#endif
        // Takes the frames left over from the groups of eight, or all of them without SSE2: of 308
        // frames, the last 4.
        for (; f < frames; ++f)
        {
            std::int16_t pair[2];
            std::memcpy(pair, in + 4 * f, sizeof pair);
            left[f] = pair[0];
            right[f] = pair[1];
        }
    }
    SNDVSTRMBUFFER buffer{};
    // Frames per channel: 768 bytes make 192 frames, 384 bytes in each half.
    buffer.frames = static_cast<std::uint32_t>(n / m_channels / 2);
    buffer.data[0] = piece;
    buffer.bytes[0] = static_cast<std::size_t>(half);
    buffer.data[1] = piece + half;
    buffer.bytes[1] = static_cast<std::size_t>(half);
    SND_lock();
    const std::int32_t submitted = SNDVSTRM_submit(m_slot, &buffer);
    SND_unlock();
    // Moves on even after a refusal, so the next piece starts behind this one.
    m_writePosition += n;
    if (m_writePosition >= m_bufferSize)
        m_writePosition = 0;
    if (submitted < 0)
    {
        // Never played, so no buffer-done will return these bytes: they go back now.
        if (m_refused++ == 0)
            MOVPLAY_message("movie audio: the voice stream refused a piece of %d bytes; dropped\n", n);
        // Reports the piece as written so that Write still goes on to the part after the wrap.
        return n;
    }
    // BufferDone may add to m_free before this subtraction; as both are atomic, the total comes
    // out the same in either order.
    m_free.fetch_sub(n);
    return n;
}

void MovieAudio::BufferDone(std::int32_t, const std::uint8_t*, std::uintptr_t user)
{
    auto* self = reinterpret_cast<MovieAudio*>(user);
    // Both callbacks run on the engine's thread, so consumed cannot move between these reads.
    const std::int32_t consumed = self->m_consumed.load();
    const std::int32_t released = self->m_released.load();
    // Gives back everything played since the last release, once: with 4,096 consumed and 1,024
    // released, 3,072 bytes become free and released moves up to 4,096.
    if (released < consumed)
    {
        self->m_free.fetch_add(consumed - released);
        self->m_released.store(consumed);
    }
}

void MovieAudio::FramesConsumed(std::int32_t, std::int32_t frames, std::uintptr_t user)
{
    auto* self = reinterpret_cast<MovieAudio*>(user);
    // Converts frames to bytes over both channels: 256 stereo frames are 1,024 bytes.
    self->m_consumed.fetch_add(frames * self->m_bytesPerSample * self->m_channels);
}

namespace
{
IMovieAudio* Of(void* handle)
{
    // The handle must have been made from an IMovieAudio pointer, since the cast from void*
    // restores only that type.
    return static_cast<IMovieAudio*>(handle);
}
} // namespace

// The entries capture nothing and find their object through the handle given at each call, so one
// table can serve several objects.
void MovieSystem::BindStreamCallbacks(MovieAudioCallbacks* table, IMovieAudio*)
{
    table->open = [](void* h, int channels) { return Of(h)->Open(channels); };
    table->start = [](void* h) { return Of(h)->Start(); };
    table->stop = [](void* h) { Of(h)->Stop(); };
    table->close = [](void* h) { Of(h)->Close(); };
    table->setPan = [](void* h, float pan) { Of(h)->SetPan(pan); };
    table->setVolume = [](void* h, float volume) { Of(h)->SetVolume(volume); };
    table->setRate = [](void* h, int rate) { Of(h)->SetRate(rate); };
    table->freeSpace = [](void* h) { return Of(h)->GetFreeSpace(); };
    table->write = [](void* h, const void* data, int bytes) { Of(h)->Write(data, bytes); };
    table->writeSilence = [](void* h, int bytes) { Of(h)->WriteSilence(bytes); };
    table->bufferSize = [](void* h) { return Of(h)->GetBufferSize(); };
}
