// Software channels: the per-voice processing chain, its gains toward each output channel, the
// 16-sample gain ramps and the de-click of released channels.
#include "SoundEngine/SndCodec.h"
#include "SoundEngine/SndStretch.h"
#include "SoundEngine/Snd_local.h"

#include <cstring>

namespace
{

// Runs software voices, each a chain of nodes whose output is mixed into the output channels and
// one send bus. SNDCHAN_setup builds the chain and sets state 1, SNDCHAN_start takes over the
// target gains and sets state 2, and SNDCHAN_rampblock then pulls blocks and moves the current
// gains to their targets. SNDCHAN_release frees the chain and leaves the last output level in
// shared residues, which SNDCHAN_declick can fade out. Calls on a slot outside the pool do nothing
// or report no voice.
SNDCHANNEL* channel(int slot)
{
    if (!g_mix.channels || slot < 0 || slot >= g_mix.softVoices)
        return nullptr;
    return &g_mix.channels[slot];
}

} // namespace

SNDNODE* SNDCHAN_newnode(uint32_t size)
{
    // A node begins with the SNDNODE header, so a smaller request is raised to fit it.
    if (size < sizeof(SNDNODE))
        size = sizeof(SNDNODE);
    return static_cast<SNDNODE*>(SNDHEAP_calloc(size));
}

void SNDCHAN_freenode(SNDNODE* node)
{
    if (!node)
        return;
    // The node's own cleanup must run while its memory still exists.
    if (node->destroy)
        node->destroy(node);
    SNDHEAP_free(node);
}

SNDERR SNDCHAN_setup(int slot, const SNDSTART& start, int channelIndex)
{
    SNDCHANNEL* ch = channel(slot);
    if (!ch)
        return SNDERR_NOVOICE;
    ch->head = nullptr;
    ch->position = nullptr;
    ch->decoder = ch->stretch = ch->resampler = ch->lowpass = ch->highpass = nullptr;
    const SNDNODEDESC* src = start.channel[channelIndex].source;
    if (!src)
    {
        const SNDERR r = SNDCODEC_setupchannel(ch, slot, start, channelIndex);
        if (r < 0)
            return r;
        // A stretch node that cannot be made fails the start, with the decoder freed, so the voice
        // layer tries the next pool kind rather than play at the wrong speed.
        const SNDERR s = SNDSTRETCH_attach(ch, start, channelIndex);
        if (s < 0)
        {
            // The codec setup has already set state 1, so the release does free the chain, and it
            // adds no residue because nothing has played.
            SNDCHAN_release(slot);
            return s;
        }
        return r;
    }
    if (src && src->process)
    {
        SNDNODE* node = SNDCHAN_newnode(src->size);
        if (!node)
            return SNDERR_NOVOICE;
        if (src->construct)
            src->construct(node, src->data, channelIndex);
        // These fields are set after construct, so anything it wrote to them is replaced.
        node->process = src->process;
        node->destroy = src->destroy;
        node->rank = kRankSource;
        node->port = static_cast<uint8_t>(channelIndex);
        node->spare = 0;
        node->in1 = node->out1 = nullptr;
        ch->decoder = node;
        ch->position = start.position;
        SNDNODE_insert(&ch->head, node);
    }
    ch->state = 1;
    return SNDERR_OK;
}

void SNDCHAN_start(int slot)
{
    SNDCHANNEL* ch = channel(slot);
    if (!ch || ch->state == 0)
        return;
    ch->last = 0.0f;
    ch->changed = 0;
    // Starting at the target gains avoids a fade-in from whatever gains were there before.
    ch->currentFx = ch->targetFx;
    for (int j = 0; j < kMaxOutChannels; ++j)
        ch->current[j] = ch->target[j];
    ch->state = 2;
}

void SNDCHAN_release(int slot)
{
    SNDCHANNEL* ch = channel(slot);
    if (!ch || ch->state == 0)
        return;
    // Only a started voice has been heard. Its last sample times the current gain is the level
    // that would drop to zero at once: 1000 at gain 0.5 leaves 500.
    if (ch->state == 2)
    {
        for (int j = 0; j < g_mix.outChannels; ++j)
            g_mix.declickResidue[j] += ch->last * ch->current[j];
        g_mix.sendResidue += ch->last * ch->currentFx;
    }
    SNDNODE* node = ch->head;
    while (node)
    {
        // The link has to be read before the node is freed.
        SNDNODE* next = node->in1;
        SNDCHAN_freenode(node);
        node = next;
    }
    // Also sets state 0, which makes a second release do nothing, and clears the target gains, so
    // a new voice needs them set again.
    std::memset(ch, 0, sizeof(*ch));
}

void SNDCHAN_settarget(int slot, int out, float gain)
{
    SNDCHANNEL* ch = channel(slot);
    if (!ch || out < 0 || out >= kMaxOutChannels)
        return;
    if (ch->target[out] != gain)
        ch->changed = 1;
    ch->target[out] = gain;
}

void SNDCHAN_setfx(int slot, int bus, float gain)
{
    SNDCHANNEL* ch = channel(slot);
    if (!ch || bus != 0)
        return;
    if (ch->targetFx != gain)
        ch->changed = 1;
    ch->targetFx = gain;
}

void SNDCHAN_ramp(const float* in, float* out, float g0, float g1)
{
    // Dividing by 17 makes 16 even steps inside the block and leaves the last one to the next
    // block: from 0 to 17 the gains are 1 to 16, and the next block begins at 17.
    const float d = (g1 - g0) / 17.0f;
    for (int k = 0; k < kRampFrames; ++k)
        out[k] += (g0 + static_cast<float>(k + 1) * d) * in[k];
}

void SNDCHAN_declick(float* out, float* residue)
{
    // Fades from 16/17 of the residue down to 1/17 and then clears it, so that it is added once.
    const float r = *residue;
    for (int k = 0; k < kRampFrames; ++k)
        out[k] += r * static_cast<float>(16 - k) / 17.0f;
    *residue = 0.0f;
}

int32_t SNDCHAN_rampblock(int slot)
{
    SNDCHANNEL* ch = channel(slot);
    if (!ch)
        return 0;
    int32_t r = 0;
    if (ch->head)
        r = ch->head->process(ch->head, kRampFrames, g_mix.workA, g_mix.workB, 0);
    // Without output there is nothing to ramp, so the gains jump to their targets. A negative
    // result is passed on to the caller.
    if (r <= 0)
    {
        ch->currentFx = ch->targetFx;
        for (int j = 0; j < kMaxOutChannels; ++j)
            ch->current[j] = ch->target[j];
        return r < 0 ? r : 0;
    }
    const float* in = g_mix.workB;
    // Kept for SNDCHAN_release, which needs the level at which the voice stopped.
    ch->last = in[kRampFrames - 1];
    auto mixInto = [&](float* dst, float& current, float target)
    {
        if (current == target)
        {
            // A steady gain of zero adds nothing, so the mix is skipped.
            if (current != 0.0f)
                g_mix.scaledAdd(kRampFrames, current, in, dst);
        }
        else
        {
            SNDCHAN_ramp(in, dst, current, target);
            current = target;
        }
    };
    if (g_mix.sendActive)
    {
        mixInto(g_mix.sendBuffer, ch->currentFx, ch->targetFx);
        g_mix.sendIdle = 0;
    }
    else
        ch->currentFx = ch->targetFx;
    for (int j = 0; j < g_mix.outChannels; ++j)
        mixInto(g_mix.channelBuffer[j], ch->current[j], ch->target[j]);
    return kRampFrames;
}
