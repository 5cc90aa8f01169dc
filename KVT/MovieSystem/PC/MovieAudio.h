// MovieAudio: the game's output for a movie's sound. The player hands it interleaved 16-bit stereo
// through the audio callbacks; it keeps a 32,768-byte buffer, splits each written piece into its left
// and right halves and submits them to a voice stream of the sound engine, which plays them as a
// two-channel 16-bit PCM sound. Free space returns only as whole submitted pieces finish.
//
// Threads: Write, WriteSilence and GetFreeSpace run on the host's timer thread, the voice stream's
// callbacks on the sound engine's thread; the free, consumed and released counts are atomics
// changed in one operation each. Start, Stop and the submits hold the engine lock.
#pragma once

#include <atomic>
#include <cstdint>

class IMemory;
struct MovieAudioCallbacks;

// The output operations, in the order of the player's audio callback table.
class IMovieAudio
{
public:
    virtual ~IMovieAudio() = default;
    virtual int Open(int channels) = 0;
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual int Close() = 0;
    virtual int SetPan(float pan) = 0;       // 0..1, 0.5 centre; used at the next start
    virtual int SetVolume(float volume) = 0; // 0..1; used at the next start
    virtual int SetRate(int rate) = 0;       // Hz
    virtual int GetFreeSpace() = 0;          // bytes that may be written now
    virtual int Write(const void* data, int bytes) = 0;
    virtual int WriteSilence(int bytes) = 0;
    virtual int GetBufferSize() = 0;
};

class MovieAudio final : public IMovieAudio
{
public:
    static constexpr int kBufferSize = 32768; // bytes
    static constexpr int kStreamEntries = 25; // voice-stream ring
    static constexpr const char* kTag = "MovieSystem\\PC\\movieaudio";

    // The buffer comes from `heap` (the DATA heap in the game).
    explicit MovieAudio(IMemory* heap);
    ~MovieAudio() override;
    MovieAudio(const MovieAudio&) = delete;
    MovieAudio& operator=(const MovieAudio&) = delete;

    // Closes first; takes the buffer and the voice stream. 0 when either cannot be had.
    int Open(int channels) override;
    // Plays the voice stream as {rate, channels, 16-bit PCM}; a refused start closes the object.
    int Start() override;
    int Stop() override;
    int Close() override;
    int SetPan(float pan) override;
    int SetVolume(float volume) override;
    int SetRate(int rate) override;
    // 0 also while the voice stream has fewer than two free entries, so a submit is never refused
    // for want of room.
    int GetFreeSpace() override;
    // Returns 0, as the table's entry gives nothing back.
    int Write(const void* data, int bytes) override;
    int WriteSilence(int bytes) override;
    int GetBufferSize() override { return m_bufferSize; }

    bool IsOpen() const { return m_open; }
    int Slot() const { return m_slot; }
    int SoundHandle() const { return m_handle; }
    float Pan() const { return m_pan; }
    float Volume() const { return m_volume; }
    int Rate() const { return m_rate; }
    int WritePosition() const { return m_writePosition; }
    // The output buffer (null while closed): each piece holds its left samples, then its right.
    const std::uint8_t* Buffer() const { return m_buffer; }
    // Pieces the voice stream refused, whose bytes went back to the free count.
    int RefusedPieces() const { return m_refused; }
    // Starts that brought the voice stream up, over the object's life.
    int Starts() const { return m_starts; }

private:
    // One piece from the write position up to the buffer's end at most; the bytes written.
    int WritePiece(const std::uint8_t* data, int bytes);
    static void BufferDone(std::int32_t slot, const std::uint8_t* data, std::uintptr_t user);
    static void FramesConsumed(std::int32_t slot, std::int32_t frames, std::uintptr_t user);

    void* m_allocation = nullptr;     // from the heap; null while closed
    std::uint8_t* m_buffer = nullptr; // the allocation's first 64-byte boundary
    int m_bufferSize = kBufferSize;
    int m_writePosition = 0; // bytes
    int m_rate = 22050;
    int m_slot = -1;
    int m_handle = -1;
    int m_channels = 1;
    int m_bytesPerSample = 0;
    std::atomic<std::int32_t> m_free{0};     // bytes that may be written now
    std::atomic<std::int32_t> m_consumed{0}; // bytes the voice has played since open
    std::atomic<std::int32_t> m_released{0}; // consumed bytes already given back to the free count
    float m_volume = 1.0f;
    float m_pan = 0.56f;
    bool m_open = false;
    IMemory* m_heap;
    int m_refused = 0;
    int m_starts = 0;
};

namespace MovieSystem
{
// Fills the player's audio callback table with the object's operations; the audio handle is the
// object.
void BindStreamCallbacks(MovieAudioCallbacks* table, IMovieAudio* object);
} // namespace MovieSystem
