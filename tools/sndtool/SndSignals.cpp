/*
 * Generates sine tones and plays back float buffers as engine source nodes. A descriptor from
 * SNDSIG_tone or SNDSIG_buffer carries the parameters and callbacks; the construct callback sets
 * up the node's state, and each process call advances it. SNDSIG_position reads that state back.
 */
#include "SndSignals.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr double kTwoPi = 6.283185307179586476925286766559;

void toneConstruct(SNDNODE* node, void* data, int)
{
    // The cast relies on SNDNODE being the first member of the node struct.
    SNDTONENODE* t = reinterpret_cast<SNDTONENODE*>(node);
    t->params = *static_cast<const SNDTONEPARAMS*>(data);
    t->k = 0;
}

int32_t toneProcess(SNDNODE* node, int32_t n, float*, float* out, int32_t)
{
    SNDTONENODE* t = reinterpret_cast<SNDTONENODE*>(node);
    // With 100 frames and pulls of 64, the first gives 64, the second 36 and 28 zeros, and the
    // third finds k at 128 and returns -1.
    if (t->k >= t->params.frames)
        return -1;
    const double scale = t->params.amplitude * 32768.0;
    // A rate of 0 counts as 1 to avoid dividing by zero.
    const double w = kTwoPi * t->params.frequency / static_cast<double>(t->params.rate ? t->params.rate : 1);
    for (int32_t i = 0; i < n; ++i)
    {
        // The phase comes from the absolute index, so rounding does not build up and the pull size
        // does not change the samples.
        const uint64_t k = t->k + static_cast<uint64_t>(i);
        out[i] =
            k < t->params.frames ? static_cast<float>(scale * std::sin(w * static_cast<double>(k))) : 0.0f;
    }
    t->k += static_cast<uint64_t>(n);
    return n;
}

void bufferConstruct(SNDNODE* node, void* data, int channel)
{
    SNDBOUNDEDNODE* b = reinterpret_cast<SNDBOUNDEDNODE*>(node);
    // Only the pointer to the samples is copied, so the samples themselves must outlive the node.
    const SNDBUFFERPARAMS& p = static_cast<const SNDBUFFERPARAMS*>(data)[channel];
    b->read = p.samples;
    // Null samples make an empty buffer, whatever frames says.
    b->left = p.samples ? p.frames : 0;
    b->delivered = 0;
}

int32_t bufferProcess(SNDNODE* node, int32_t n, float*, float* out, int32_t)
{
    SNDBOUNDEDNODE* b = reinterpret_cast<SNDBOUNDEDNODE*>(node);
    // The delivered test lets an empty buffer give one block of zeros before it ends.
    if (b->left == 0 && b->delivered > 0)
        return -1;
    const uint64_t take = b->left < static_cast<uint64_t>(n) ? b->left : static_cast<uint64_t>(n);
    if (take > 0)
        std::memcpy(out, b->read, sizeof(float) * take);
    for (int32_t i = static_cast<int32_t>(take); i < n; ++i)
        out[i] = 0.0f;
    b->read += take;
    b->left -= take;
    // Counts the zero padding too: 100 frames pulled by 64 end at 128.
    b->delivered += static_cast<uint64_t>(n);
    return n;
}

} // namespace

SNDNODEDESC SNDSIG_tone(SNDTONEPARAMS* params)
{
    SNDNODEDESC d{};
    d.data = params;
    d.size = sizeof(SNDTONENODE);
    d.rank = kRankSource;
    d.construct = toneConstruct;
    d.process = toneProcess;
    d.destroy = nullptr;
    return d;
}

SNDNODEDESC SNDSIG_buffer(SNDBUFFERPARAMS* perChannel)
{
    SNDNODEDESC d{};
    d.data = perChannel;
    d.size = sizeof(SNDBOUNDEDNODE);
    d.rank = kRankSource;
    d.construct = bufferConstruct;
    d.process = bufferProcess;
    d.destroy = nullptr;
    return d;
}

int32_t SNDSIG_position(SNDNODE* node)
{
    if (!node)
        return -1;
    // The process callback serves as the type tag; a node with another one gives -1.
    if (node->process == toneProcess)
    {
        const SNDTONENODE* t = reinterpret_cast<const SNDTONENODE*>(node);
        // k can run past the end on the last pull, so it is capped at the tone's length, then at
        // the largest int32_t.
        const uint64_t k = t->k < t->params.frames ? t->k : t->params.frames;
        return static_cast<int32_t>(k > 0x7FFFFFFF ? 0x7FFFFFFF : k);
    }
    if (node->process == bufferProcess)
    {
        const SNDBOUNDEDNODE* b = reinterpret_cast<const SNDBOUNDEDNODE*>(node);
        const uint64_t k = b->delivered;
        return static_cast<int32_t>(k > 0x7FFFFFFF ? 0x7FFFFFFF : k);
    }
    return -1;
}
