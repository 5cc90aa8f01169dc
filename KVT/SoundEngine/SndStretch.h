// Time-stretch node: plays a voice faster or slower without changing its pitch.
//
// The node sits right after the codec. It cuts the decoded signal into segments of L frames and,
// per segment, passes it, repeats part of it or drops part of it, joining the pieces with a linear
// crossfade. The splice offsets come from a stretch table made offline; at run time the node only
// decides whether to splice, keeping the produced length close to the requested factor.
//
// Stretch table: byte 0 unused; byte 1 H (L = 2 H frames); big-endian u32 at 2, the source frames
// covered; then one offset byte p per segment, the lag being c = L/2 + p (p is held to L/2).
#pragma once

#include "SoundEngine/Snd.h"
#include "SoundEngine/SndNode.h"

#include <cstdint>

constexpr int32_t kStretchMaxSegment = 510;
constexpr uint32_t kStretchHeader = 6;

struct SNDSTRETCHNODE
{
    SNDNODE node;
    const uint8_t* table; // next splice offset byte
    const uint8_t* tableEnd;
    int32_t stream;     // voice stream of a streamed sound, -1 otherwise
    int32_t counted;    // 1: a positive upstream result is a frame count (streamed codecs)
    float factor;       // output length per input length, 0.5 .. 2.0
    float error;        // output frames produced minus factor x input frames consumed
    int32_t segment;    // L
    int32_t sourceLeft; // source frames not yet consumed
    int32_t carry;      // frames held in carryBuffer (0 or L)
    int32_t ready;      // frames in outBuffer not yet delivered
    int32_t readPos;    // where they start
    float carryBuffer[kStretchMaxSegment];
    float outBuffer[2 * kStretchMaxSegment];
};

// Builds the node over `table` of `tableSize` bytes. The covered frame count is cut to `frames`, the
// sound's own length (0: a streamed sound, keep the table's). Returns false, building nothing, when
// the table is too short for its header or its H is 0: the voice then plays unstretched.
//
// The upstream's result follows the codec pull: one-shot and looping codec nodes return 1 for a full
// pull, streamed ones (a sound with a stream or without a length) the frames they delivered.
bool SNDSTRETCH_create(SNDSTRETCHNODE* n, const uint8_t* table, uint32_t tableSize, uint32_t frames,
                       int32_t stream);
// Speed in 4.12 (0x1000 = 1.0), held to 0.5 .. 2.0.
void SNDSTRETCH_setspeed(SNDSTRETCHNODE* n, uint32_t speed);
int32_t SNDSTRETCH_process(SNDNODE* node, int32_t n, float* work, float* out, int32_t flags);

struct SNDCHANNEL;
struct SNDSTART;
// Inserts a time-stretch node (rank 200) after a software channel's decoder when the start record
// carries a stretch table for the channel. A one-shot's table is cut to the sample's length. Returns
// 0 (also when there is no table, or one the node refuses: the voice plays unstretched), or -9 when
// the node cannot be allocated, so that the start fails like any other node's.
SNDERR SNDSTRETCH_attach(SNDCHANNEL* ch, const SNDSTART& start, int channelIndex);
// The back-end's speed operation for one channel's stretch node (null: nothing).
void SNDSTRETCH_channelspeed(SNDNODE* stretch, uint16_t speed);
// Voice stream of a voice slot (-1 none); the stream module installs it.
extern int32_t (*SNDSTRETCH_streamofvoice)(int32_t voice);

// How many samples a voice stream holds, for a streamed sound's wait; the stream module installs it.
// Null: the data is taken as present.
extern int64_t (*SNDSTRETCH_streamframes)(int32_t stream);
