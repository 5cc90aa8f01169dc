// Voice back-ends: the operation set each voice slot's record holds, and the software back-end that
// plays through the software channels and the mixer.
#include "SoundEngine/SndBackend.h"
#include "SoundEngine/SndHw.h"
#include "SoundEngine/SndStretch.h"
#include "SoundEngine/Snd_local.h"

#include <cmath>
#include <cstring>

namespace
{

// Starts a voice on either the hardware or the software back-end and carries out later changes on
// the software one. SNDBACK_start fills the record with an operation table and a group that lists
// the mixer channel of each source channel; the operations then walk that group. Pitch and filters
// live as nodes in the channels' chains, made when first needed, for all channels or for none. If
// such a node cannot be made, a start fails and releases its channels, while a later change just
// reports it and the voice plays on. Gains are kept in the record of each channel's slot.
SNDBACKEND* recordOf(int slot)
{
    if (!g_snd.backends || slot < 0 || slot >= g_snd.totalVoices)
        return nullptr;
    return &g_snd.backends[slot];
}

// Just the first softVoices slots have a mixer channel; for others this gives null, which callers
// must test.
SNDCHANNEL* channelOf(int slot)
{
    if (!g_mix.channels || slot < 0 || slot >= g_mix.softVoices)
        return nullptr;
    return &g_mix.channels[slot];
}

// Goes through object rather than be itself, so a record can be pointed at another record's group.
// SNDBACK_start points it at its own.
SNDSWGROUP& groupOf(SNDBACKEND* be)
{
    return static_cast<SNDBACKEND*>(be->object)->group;
}

// Gives back both the mixer channel and the voice slot of each channel, unlike a failed start,
// which releases the channels alone.
void swStop(SNDBACKEND* be)
{
    SNDSWGROUP& g = groupOf(be);
    for (int c = 0; c < g.channelCount; ++c)
    {
        SNDCHAN_release(g.slot[c]);
        SNDVOICE_release(g.slot[c]);
    }
}

// Gives every channel of the group that lacks it a node of `size` bytes, made by `init`, at `member`:
// all of them or none. Returns false, with every chain as it was, when one cannot be made.
template <typename Init>
bool addToEvery(SNDSWGROUP& g, SNDNODE* SNDCHANNEL::*member, uint32_t size, uint16_t rank, Init init)
{
    // Nodes are made first and linked in a second pass, so running out of memory halfway leaves no
    // chain changed. An entry stays null for a channel that is missing or already has its node.
    SNDNODE* made[6] = {};
    for (int c = 0; c < g.channelCount; ++c)
    {
        SNDCHANNEL* ch = channelOf(g.slot[c]);
        if (!ch || ch->*member)
            continue;
        made[c] = SNDCHAN_newnode(size);
        if (!made[c])
        {
            for (SNDNODE* n : made)
                SNDCHAN_freenode(n);
            return false;
        }
    }
    for (int c = 0; c < g.channelCount; ++c)
    {
        if (!made[c])
            continue;
        SNDCHANNEL* ch = channelOf(g.slot[c]);
        init(made[c]);
        // Set after init, which may write the whole node, and before the insert, which places the
        // node by its rank.
        made[c]->rank = rank;
        SNDNODE_insert(&ch->head, made[c]);
        ch->*member = made[c];
    }
    return true;
}

// Sets the resampler step of every channel, making the resamplers on first use; false when they
// cannot be made.
bool setPitch(SNDBACKEND* be, uint16_t pitch)
{
    SNDSWGROUP& g = groupOf(be);
    // Pitch is 4.12 and rateFactor holds 16 times the rate ratio, so the step is 16.16. A 22050 Hz
    // sample on a 44100 Hz output has factor 8, and pitch 0x1000 gives 32768, half a sample per
    // output sample. The cap 0x40000 is four samples.
    double step = std::nearbyint(static_cast<double>(pitch) * g.rateFactor);
    if (step > 0x40000)
        step = 0x40000;
    if (step < 0)
        step = 0;
    const bool made = addToEvery(g, &SNDCHANNEL::resampler, sizeof(SNDRESAMPLENODE), kRankResampler,
                                 [](SNDNODE* n) {
                                     SNDNODE_resampleinit(reinterpret_cast<SNDRESAMPLENODE*>(n),
                                                          g_snd.quality > 49, g_snd.cpuFeatures);
                                 });
    if (!made)
        return false;
    // Runs over all channels, since resamplers that were already there need the new step too.
    for (int c = 0; c < g.channelCount; ++c)
    {
        SNDCHANNEL* ch = channelOf(g.slot[c]);
        if (ch && ch->resampler)
            reinterpret_cast<SNDRESAMPLENODE*>(ch->resampler)->step = static_cast<uint32_t>(step);
    }
    return true;
}

// The voice is already playing here, so a failure is reported and does not stop it.
void swPitch(SNDBACKEND* be, uint16_t pitch)
{
    if (!setPitch(be, pitch))
        SNDBACK_nodefailed(be->voice, "resampler");
}

void swSpeed(SNDBACKEND* be, uint16_t factor)
{
    SNDSWGROUP& g = groupOf(be);
    for (int c = 0; c < g.channelCount; ++c)
        if (g_mix.channels && g.slot[c] >= 0 && g.slot[c] < g_mix.softVoices)
            SNDSTRETCH_channelspeed(g_mix.channels[g.slot[c]].stretch, factor);
}

// Scales the level by the gain of the leading voice and sends the same amount from each channel:
// 32767 at gain 0.5 sends 0.5.
void swFxsend(SNDBACKEND* be, int16_t level)
{
    SNDSWGROUP& g = groupOf(be);
    const int first = be->voice;
    const float gain = g_snd.voices ? g_snd.voices[first].gain : 0.0f;
    const float send = static_cast<float>(level) * gain / 32767.0f;
    for (int c = 0; c < g.channelCount; ++c)
        SNDCHAN_setfx(g.slot[c], 0, send);
}

// A mono sound follows the given direction; with several channels each keeps the direction stored
// at the start, so the argument has no effect. This writes just the gains in the records and sets
// no mixer target itself.
void swPan(SNDBACKEND* be, uint16_t direction, uint16_t)
{
    SNDSWGROUP& g = groupOf(be);
    for (int c = 0; c < g.channelCount; ++c)
    {
        SNDBACKEND* rec = recordOf(g.slot[c]);
        if (!rec)
            continue;
        const uint16_t dir = g.channelCount == 1 ? direction : g.direction[c];
        SNDPAN_voicegains(g.channelCount, c, dir, rec->gains);
    }
}

// Unlinks before freeing, so that the chain does not keep a dead node. Clearing the channel's
// member lets addToEvery make a new one later.
void removeNode(SNDCHANNEL* ch, SNDNODE*& node)
{
    if (!node)
        return;
    SNDNODE_remove(&ch->head, node);
    SNDCHAN_freenode(node);
    node = nullptr;
}

// One-pole low-pass of every channel (removed at half the output rate and above); false when the
// nodes cannot be made.
bool setLowpass(SNDBACKEND* be, int32_t cutoff)
{
    SNDSWGROUP& g = groupOf(be);
    const float rate = static_cast<float>(g_mix.outputRate);
    const float ratio = rate > 0.0f ? static_cast<float>(cutoff) / (rate * 0.5f) : 1.0f;
    // Written as a negation so that a ratio that is not a number also removes the filter. A cutoff
    // of 65535 at 48000 Hz gives about 2.7 and lands here, as does an output rate of 0.
    if (!(ratio < 1.0f))
    {
        for (int c = 0; c < g.channelCount; ++c)
            if (SNDCHANNEL* ch = channelOf(g.slot[c]))
                removeNode(ch, ch->lowpass);
        return true;
    }
    // The values given here are placeholders; the loop below sets the real coefficients on new and
    // existing nodes alike.
    if (!addToEvery(g, &SNDCHANNEL::lowpass, sizeof(SNDLOWPASSNODE), kRankLowpass,
                    [](SNDNODE* n)
                    { SNDNODE_lowpassinit(reinterpret_cast<SNDLOWPASSNODE*>(n), 0, 256, 256); }))
        return false;
    // Gives the cutoff times 256, the same scale as the rate passed with it. For 1000 Hz at 48000
    // the ratio times the rate is 2000, and 2000 * 128 = 256000.
    const int32_t cut = static_cast<int32_t>(std::nearbyint(rate * (ratio < 0.0f ? 0.0f : ratio))) * 128;
    for (int c = 0; c < g.channelCount; ++c)
    {
        SNDCHANNEL* ch = channelOf(g.slot[c]);
        if (!ch || !ch->lowpass)
            continue;
        // New coefficients; the node keeps its place in the chain and its last output.
        SNDLOWPASSNODE* lp = reinterpret_cast<SNDLOWPASSNODE*>(ch->lowpass);
        // Saved around the init call and put back afterwards: the links keep the chain whole, and
        // the last output lets the filter run on without a jump.
        const float y = lp->y;
        SNDNODE* in1 = lp->node.in1;
        SNDNODE* out1 = lp->node.out1;
        SNDNODE_lowpassinit(lp, cut, static_cast<int32_t>(g_mix.outputRate) * 256, 256);
        lp->node.rank = kRankLowpass;
        lp->node.in1 = in1;
        lp->node.out1 = out1;
        lp->y = y;
    }
    return true;
}

void swLowpass(SNDBACKEND* be, int32_t cutoff)
{
    if (!setLowpass(be, cutoff))
        SNDBACK_nodefailed(be->voice, "low-pass");
}

// 9-tap high-pass of every channel (removed for a cutoff of 0 or less); false when the nodes cannot
// be made. The filter keeps the cutoff it was made with.
bool setHighpass(SNDBACKEND* be, int32_t cutoff)
{
    SNDSWGROUP& g = groupOf(be);
    if (cutoff <= 0)
    {
        for (int c = 0; c < g.channelCount; ++c)
            if (SNDCHANNEL* ch = channelOf(g.slot[c]))
                removeNode(ch, ch->highpass);
        return true;
    }
    // addToEvery skips channels that already have the node, which is why a changed cutoff does not
    // reach an existing filter. To change it, remove the filter with a cutoff of 0 first.
    return addToEvery(g, &SNDCHANNEL::highpass, sizeof(SNDFIRNODE), kRankHighpass,
                      [cutoff](SNDNODE* n)
                      {
                          SNDNODE_firhighpass(reinterpret_cast<SNDFIRNODE*>(n), cutoff * 256,
                                              static_cast<int32_t>(g_mix.outputRate) * 256);
                      });
}

void swHighpass(SNDBACKEND* be, int32_t cutoff)
{
    if (!setHighpass(be, cutoff))
        SNDBACK_nodefailed(be->voice, "high-pass");
}

// The first channel speaks for the whole group; -1 means that it has no decoder or no position
// function.
int32_t swPosition(SNDBACKEND* be)
{
    SNDSWGROUP& g = groupOf(be);
    SNDCHANNEL* ch = g.channelCount > 0 ? channelOf(g.slot[0]) : nullptr;
    if (!ch || !ch->position || !ch->decoder)
        return -1;
    return ch->position(ch->decoder);
}

// Filled by position, so the entries must follow the field order of SNDBACKENDOPS. Null marks an
// operation that software voices do not have, so callers must test before calling.
constexpr SNDBACKENDOPS kSoftwareOps = {swStop,     swPitch, swSpeed, swFxsend,   swPan,  swLowpass,
                                        swHighpass, nullptr, nullptr, swPosition, nullptr};

} // namespace

SNDERR SNDBACK_start(SNDBACKEND* be, uint16_t kind, const SNDSTART& start)
{
    // A new sound may report a missing node again, even if the last one on this voice already did.
    SNDBACK_nodereset(start.leader);
    be->ops.poll = nullptr;
    be->object = be;
    for (void*& t : be->targets)
        t = be;
    // Software needs bit 0x04 set and bit 0x10 clear: kind 0x04 goes on below, while 0x14 and 0x00
    // go to the hardware.
    if (!(kind & 0x04) || (kind & 0x10))
    {
        // Hardware kinds play on the device's voice buffers; a decoded one takes the sound's speed.
        const SNDERR r = SNDHW_start(be, kind, start);
        if (r >= 0 && be->ops.speed)
            be->ops.speed(be, g_snd.voices[start.leader].speed);
        return r;
    }
    be->ops = kSoftwareOps;
    SNDSWGROUP& g = be->group;
    g.channelCount = start.channelCount;
    // The factor 16 turns a 4.12 pitch into the resampler's 16.16 step. Without an output rate,
    // the source is taken to run at the same rate.
    g.rateFactor = g_mix.outputRate
                       ? static_cast<float>(start.sampleRate) * 16.0f / static_cast<float>(g_mix.outputRate)
                       : 16.0f;
    const SNDVOICE& leader = g_snd.voices[start.leader];
    for (int c = 0; c < start.channelCount; ++c)
    {
        g.slot[c] = leader.voiceList[c];
        g.direction[c] = start.channel[c].direction;
        // No channel has been set up yet, so there is nothing to release.
        if (!channelOf(g.slot[c]))
            return SNDERR_NOVOICE;
    }
    for (int c = 0; c < start.channelCount; ++c)
    {
        const SNDERR r = SNDCHAN_setup(g.slot[c], start, c);
        if (r < 0)
        {
            // Includes channel c, whose setup failed; the channels after it were not touched.
            for (int k = 0; k <= c; ++k)
                SNDCHAN_release(g.slot[k]);
            return r;
        }
    }
    const int first = start.leader;
    SNDVOICE& v = g_snd.voices[first];
    // A node the start needs that cannot be made fails the start with what it took released, so the
    // voice layer tries the next pool kind rather than play at the source rate or unfiltered.
    const auto fail = [&]()
    {
        for (int c = 0; c < g.channelCount; ++c)
            SNDCHAN_release(g.slot[c]);
        return SNDERR_NOVOICE;
    };
    if (!setPitch(be, v.finalPitch))
        return fail();
    SNDVOICE_applygain(first);
    be->ops.pan(be, static_cast<uint16_t>(v.panAngle), static_cast<uint16_t>(v.elevation));
    // Repeated because the pan call has just rewritten the gains in the channel records.
    SNDVOICE_applygain(first);
    if (!setLowpass(be, v.lowpass) || !setHighpass(be, v.highpass))
        return fail();
    swSpeed(be, v.speed);
    // The channels start after the last step that can fail, so a failed start never lets a part of
    // the sound be heard.
    for (int c = 0; c < g.channelCount; ++c)
        SNDCHAN_start(g.slot[c]);
    be->ops.fxsend(be, v.fxSend);
    return SNDERR_OK;
}

// Sets speaker gains directly in place of panning, for software voices; the next swPan overwrites
// them. The table has a row of six levels per source channel, so channel 1 begins at index 6.
// Negative levels count as 0.
void SNDBACK_setlevels(int voice, const int8_t* levels)
{
    SNDBACKEND* be = recordOf(voice);
    if (!be || !(g_snd.voices[voice].poolKind & 0x04) || !levels)
        return;
    SNDSWGROUP& g = be->group;
    const SNDVOICE& v = g_snd.voices[voice];
    for (int c = 0; c < g.channelCount; ++c)
    {
        SNDBACKEND* rec = recordOf(g.slot[c]);
        if (!rec)
            continue;
        for (int k = 0; k < g_config.channels && k < kMaxOutChannels; ++k)
        {
            int8_t level = levels[c * 6 + k];
            if (level < 0)
                level = 0;
            rec->gains[k] = static_cast<float>(level) / 127.0f;
            // Passed on to the mixer at once. Level 127 with dry level 127 and voice gain 0.5
            // gives a target of 0.5.
            SNDCHAN_settarget(g.slot[c], k, rec->gains[k] * static_cast<float>(v.dryLevel) * v.gain / 127.0f);
        }
    }
}

// Adds a caller's node to each channel of a software voice. Earlier attached nodes stay, so a
// second call adds a second set.
SNDERR SNDBACK_attach(int voice, const SNDNODEDESC* desc)
{
    SNDBACKEND* be = recordOf(voice);
    if (!be || !(g_snd.voices[voice].poolKind & 0x04))
        return SNDERR_MULTICHAN;
    if (!desc || !desc->process)
        return SNDERR_FAILED;
    // Every channel gets its node, or none does.
    SNDSWGROUP& g = be->group;
    SNDNODE* made[6] = {};
    for (int c = 0; c < g.channelCount; ++c)
    {
        if (!channelOf(g.slot[c]))
            continue;
        made[c] = SNDCHAN_newnode(desc->size);
        if (!made[c])
        {
            // No construct call has run yet, so nothing of the caller's has to be undone.
            for (SNDNODE* n : made)
                SNDCHAN_freenode(n);
            SNDBACK_nodefailed(voice, "attached");
            return SNDERR_NOVOICE;
        }
    }
    for (int c = 0; c < g.channelCount; ++c)
    {
        SNDNODE* node = made[c];
        if (!node)
            continue;
        if (desc->construct)
            desc->construct(node, desc->data, c);
        // Written after construct, so the description's functions and rank win over anything
        // construct put there; the links are cleared for the insert.
        node->process = desc->process;
        node->destroy = desc->destroy;
        node->rank = desc->rank;
        node->in1 = node->out1 = nullptr;
        SNDNODE_insert(&channelOf(g.slot[c])->head, node);
    }
    return SNDERR_OK;
}

// ---- reports of nodes that could not be made ----

namespace
{

// Limits the reports to one per voice and sound, since pitch and filter changes may fail again and
// again.
bool g_nodeReported[kMaxVoices];
int32_t g_nodeWarnings = 0;

} // namespace

void SNDBACK_nodefailed(int voice, const char* what)
{
    // A voice number outside the table has no flag, so its failures are counted and reported each
    // time.
    if (voice >= 0 && voice < kMaxVoices)
    {
        if (g_nodeReported[voice])
            return;
        g_nodeReported[voice] = true;
    }
    ++g_nodeWarnings;
    SND_warn("voice %d: no memory for a %s node; it plays on without it", voice, what);
}

// Counts the reports, not the failures: repeats held back by the voice's flag are left out, and a
// new start does not reset it.
int32_t SNDBACK_nodewarnings()
{
    return g_nodeWarnings;
}

void SNDBACK_nodereset(int voice)
{
    if (voice >= 0 && voice < kMaxVoices)
        g_nodeReported[voice] = false;
}
