// Codec framework: the constructor table by codec id and play mode, the parameter record a
// constructor reads, the allocator hooks for decoder objects, the PCM nodes and the seam through
// which streamed codec nodes take their buffers.
//
// Every pointer handed to a codec travels with the bytes that may be read behind it; a decoder
// never reads past them, whatever the data says.
#pragma once

#include "SoundEngine/Snd.h"
#include "SoundEngine/SndNode.h"

#include <cstddef>
#include <cstdint>

// Play modes.
constexpr int kCodecOneShot = 0;
constexpr int kCodecLooping = 1;
constexpr int kCodecStreamed = 2;

constexpr int kCodecIndexCount = 8;

struct SNDCODECPARAMS
{
    const uint8_t* data;
    size_t dataBytes;
    const uint8_t* loopData;
    size_t loopBytes;
    int32_t channels;
    int32_t length; // samples; 0 for a streamed voice
    int32_t loopStart;
    int32_t loopEnd; // inclusive; <= 0 means no loop
    int32_t is16;    // 1 for id 8, 0 for id 9
    int32_t voice;   // voice slot (streamed codecs find their stream through it)
    int32_t features;
    int32_t variant;
    int32_t channelIndex;
    int32_t (*position)(SNDNODE* node); // written by the constructor
};

// Builds the node in place (the node's memory is zeroed, its size that of the table entry).
// Returns 0, or a negative status when it cannot (a decoder allocation failed).
using SNDCODECCTOR = SNDERR (*)(SNDNODE* node, SNDCODECPARAMS* p);

struct SNDCODECENTRY
{
    SNDCODECCTOR construct; // null: an empty entry
    uint32_t size;          // node bytes
};

// Table index of a codec id: 9 -> 0, 8 -> 1, 10 -> 2, 4 -> 3, 22 -> 4, 16 -> 5, 23 -> 6, 64 -> 7;
// -1 for an id outside the table.
int SNDCODEC_index(int codecId);
// The table entry for (index, mode), index x 3 + mode.
const SNDCODECENTRY& SNDCODEC_entry(int index, int mode);

// Allocator hooks for decoder objects (the engine heap by default).
extern void* (*SNDCODEC_alloc)(uint32_t size);
extern void (*SNDCODEC_free)(void* ptr);

// Signed 8-bit conversion: entry b = (int8_t)b x 256.
float SNDCODEC_pcm8(uint8_t b);

// Creates the codec node for a channel from the engine heap. Ids with an empty entry get a silent
// node: a one-shot one plays zeros for its length and then ends, a looping or streamed one plays
// zeros until stopped. Returns the node, or null with *err set: -9 for an id outside the table or
// when memory runs out. p->position holds the node's position function afterwards (or null).
SNDNODE* SNDCODEC_create(int codecId, int mode, SNDCODECPARAMS* p, SNDERR* err);
// Destroys and frees a node made by SNDCODEC_create.
void SNDCODEC_destroy(SNDNODE* node);

struct SNDCHANNEL;
struct SNDSTART;
// Sets up a software channel's decoder from a voice's start record (the channel's chain is empty):
// -9 for a codec id outside the table or when memory runs out. State 1 on success.
SNDERR SNDCODEC_setupchannel(SNDCHANNEL* ch, int slot, const SNDSTART& start, int channelIndex);

// Chooses the play mode from the has-length flag and the loop end.
inline int SNDCODEC_mode(bool hasLength, int32_t loopEnd)
{
    if (!hasLength)
        return kCodecStreamed;
    return loopEnd > 0 ? kCodecLooping : kCodecOneShot;
}

// ---- Streamed buffers ----

struct SNDSTREAMBUF
{
    const uint8_t* data;
    size_t bytes;
    int32_t frames;
    int32_t continuation; // 1: a continuation buffer of the same request
};

// The next buffer of a voice's channel: fills *out and returns true, or false when none is there.
extern bool (*SNDCODEC_nextbuffer)(int voice, int channel, SNDSTREAMBUF* out);
// Frames of a voice's channel consumed since the last report.
extern void (*SNDCODEC_consumed)(int voice, int channel, int32_t frames);

// The play position of a codec node that keeps it in an int64_t `position` field, capped to 31
// bits. Every node of one codec keeps the field at the place its one-shot node NODE has it.
template <typename Node> int32_t SNDCODEC_position(SNDNODE* node)
{
    const int64_t p = reinterpret_cast<const Node*>(node)->position;
    return static_cast<int32_t>(p > 0x7FFFFFFF ? 0x7FFFFFFF : p);
}

// Fills zeros into out[from, n).
void SNDCODEC_zero(float* out, int32_t from, int32_t n);

// The pull of a streamed codec node on the buffer seam, the same for every codec: reports the frames
// the previous pull consumed (so the report follows the audio), decodes from the current buffer and,
// while samples are still wanted, takes the channel's next buffer and has the codec start on it. With
// no next buffer the rest of the pull is silence when something came. Returns the samples delivered
// in this call; 0 when nothing came (the voice waits, it has not ended).
//   decode(out, n): delivers up to n samples from the current buffer, 0 when it is used up;
//   start(buffer): sets the codec up on a new buffer (one it cannot use leaves decode at 0).
template <typename Decode, typename Start>
int32_t SNDCODEC_streampull(int voice, int channel, int32_t* consumed, int32_t n, float* out, Decode decode,
                            Start start)
{
    if (*consumed > 0)
    {
        SNDCODEC_consumed(voice, channel, *consumed);
        *consumed = 0;
    }
    int32_t done = 0;
    for (;;)
    {
        const int32_t got = decode(out + done, n - done);
        done += got;
        *consumed += got;
        if (done >= n)
            return done;
        SNDSTREAMBUF b{};
        if (!SNDCODEC_nextbuffer(voice, channel, &b) || !b.data)
        {
            if (done > 0)
                SNDCODEC_zero(out, done, n);
            return done;
        }
        start(b);
    }
}
