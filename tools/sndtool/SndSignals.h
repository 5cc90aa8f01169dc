// Test-signal sources for the sound engine: nodes that stand where a decoder will, used by sndtool
// and by the engine's tests. Both return n for every pull; at their end they deliver what is left,
// then zeros, and return -1 on the next pull, as a one-shot decoder does.
#pragma once

#include "SoundEngine/Snd.h"
#include "SoundEngine/SndNode.h"

#include <cstdint>

// amplitude x 32768 x sin(2 pi f k / rate), in double from the frame index k.
struct SNDTONEPARAMS
{
    double amplitude; // peak as a fraction of full scale
    double frequency; // Hz
    uint32_t rate;    // Hz the tone is generated at
    uint64_t frames;  // length
};

struct SNDTONENODE
{
    SNDNODE node;
    SNDTONEPARAMS params;
    uint64_t k; // next frame index
};

// A bounded buffer of float samples (16-bit scale) for one channel.
struct SNDBUFFERPARAMS
{
    const float* samples;
    uint64_t frames;
};

struct SNDBOUNDEDNODE
{
    SNDNODE node;
    const float* read;
    uint64_t left;
    uint64_t delivered;
};

// Node descriptions for SNDRAW_play / SND_insertdsp. `params` must outlive the construction
// (the constructor copies what it needs). For buffers, `params` points at an array with one
// entry per channel.
SNDNODEDESC SNDSIG_tone(SNDTONEPARAMS* params);
SNDNODEDESC SNDSIG_buffer(SNDBUFFERPARAMS* perChannel);

// Frames delivered so far by a tone or bounded-buffer node.
int32_t SNDSIG_position(SNDNODE* node);
