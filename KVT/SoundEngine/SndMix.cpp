// The software mixer: blocks of at most 256 frames, one float buffer per output channel, output
// sinks that convert to clamped 16-bit, and the interleavers into device order.
#include "SoundEngine/Snd_local.h"

#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// Renders voices into 16-bit output on demand, with all state held in this one object. SNDMIX_init
// must succeed first; until then SNDMIX_render and SNDMIX_block return at once. SNDMIX_render cuts
// a request into blocks, and SNDMIX_block pulls each running voice's node graph into workB, adds
// it by gain into the channel and send buffers, then runs the sinks, which write to the pointers
// in sinkOut. The work buffers are shared by voices and sinks in turn, so a result in them lasts
// only until the next pull. SNDMIX_teardown zeroes the object, which also drops the ready flag.
SNDMIXSTATE g_mix;

namespace
{

// The aligned start can lie up to 71 bytes into the block (a gap of 8 plus 63 of rounding), so at
// least 8309 bytes stay usable.
constexpr uint32_t kWorkBytes = 8380;
// 256 floats take 1024 bytes; the other 64 cover the rounding to a 64-byte boundary.
constexpr uint32_t kChannelBytes = 1088;

template <typename T> T* alignUp(void* p, uintptr_t align, uintptr_t minGap)
{
    // The mask needs `align` to be a power of two. With p = 0x1009, a gap of 8 and alignment 64,
    // the sum 0x1050 is masked down to 0x1040.
    const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + minGap + align - 1) & ~(align - 1);
    return reinterpret_cast<T*>(a);
}

// Output sink: converts the channel's float buffer (or its upstream's data) to 16-bit.
int32_t sinkProcess(SNDNODE* node, int32_t n, float* work, float* out, int32_t)
{
    SNDOUTSINK* s = reinterpret_cast<SNDOUTSINK*>(node);
    const float* src = g_mix.channelBuffer[s->channel];
    if (node->in1)
    {
        // The buffers are swapped for the upstream call, so its result lands in `work` and `out`
        // is scratch. A result of zero or less returns before the conversion and leaves the 16-bit
        // destination untouched.
        const int32_t r = node->in1->process(node->in1, n, out, work, node->port);
        if (r <= 0)
            return r;
        src = work;
    }
    int16_t* dst = g_mix.sinkOut[s->channel];
    // A null destination skips only the conversion; the upstream has already been pulled, so its
    // position still advances.
    if (dst)
    {
        for (int32_t i = 0; i < n; ++i)
            dst[i] = SNDMIX_tosample(src[i]);
    }
    return n;
}

constexpr uint8_t kMap1[1] = {0};
constexpr uint8_t kMap2[2] = {1, 0};
// Entry k is the planar channel that feeds device slot k: here slot 0 takes channel 3 and slot 1
// takes channel 0.
constexpr uint8_t kMap4[4] = {3, 0, 2, 1};
constexpr uint8_t kMap6[6] = {4, 1, 0, 5, 3, 2};

} // namespace

int16_t SNDMIX_tosample(float x)
{
    // Clamped first: the 1.5 x 2^23 trick below is exact only for |x| < 2^19.
    if (!(x == x))
        return 0;
    if (x > 32767.0f)
        x = 32767.0f;
    if (x < -32768.0f)
        x = -32768.0f;
    // Adding 1.5 x 2^23 leaves the value rounded to the nearest integer (ties to even) in the
    // float's low mantissa bits.
    const float y = x + 12582912.0f;
    uint32_t bits;
    std::memcpy(&bits, &y, sizeof(bits));
    // Floats between 2^23 and 2^24 are one unit apart, so the low 16 bits are the two's complement
    // result. For x = -1 the sum is 12582911, bits 0x4B3FFFFF, and 0xFFFF reads back as -1; 2.5
    // gives 2 and 3.5 gives 4.
    return static_cast<int16_t>(bits & 0xFFFF);
}

void SNDMIX_scaledadd_scalar(int32_t n, float gain, const float* src, float* dst)
{
    // The remainder is taken off the end so that the unrolled loop starts at index 0. For n = 10,
    // samples 9 and 8 go first, then 0 to 7. A negative n would walk below the arrays.
    int32_t i = n;
    while (i & 3)
    {
        --i;
        dst[i] = dst[i] + src[i] * gain;
    }
    for (int32_t k = 0; k < i; k += 4)
    {
        dst[k] = dst[k] + src[k] * gain;
        dst[k + 1] = dst[k + 1] + src[k + 1] * gain;
        dst[k + 2] = dst[k + 2] + src[k + 2] * gain;
        dst[k + 3] = dst[k + 3] + src[k + 3] * gain;
    }
}

void SNDMIX_scaledadd_sse(int32_t n, float gain, const float* src, float* dst)
{
#if defined(__SSE__)
    // _mm_load_ps and _mm_store_ps fault on addresses that are not multiples of 16. SNDMIX_block
    // passes a destination moved by the ramp offset, so this has to be tested on each call.
    const bool aligned = ((reinterpret_cast<uintptr_t>(src) | reinterpret_cast<uintptr_t>(dst)) & 15) == 0;
    if (!aligned)
    {
        for (int32_t i = n; i-- > 0;)
            dst[i] = dst[i] + src[i] * gain;
        return;
    }
    int32_t i = n;
    while (i & 15)
    {
        --i;
        dst[i] = dst[i] + src[i] * gain;
    }
    const __m128 g = _mm_set1_ps(gain);
    for (int32_t k = 0; k < i; k += 16)
    {
        const __m128 a0 = _mm_add_ps(_mm_load_ps(dst + k), _mm_mul_ps(_mm_load_ps(src + k), g));
        const __m128 a1 = _mm_add_ps(_mm_load_ps(dst + k + 4), _mm_mul_ps(_mm_load_ps(src + k + 4), g));
        const __m128 a2 = _mm_add_ps(_mm_load_ps(dst + k + 8), _mm_mul_ps(_mm_load_ps(src + k + 8), g));
        const __m128 a3 = _mm_add_ps(_mm_load_ps(dst + k + 12), _mm_mul_ps(_mm_load_ps(src + k + 12), g));
        _mm_store_ps(dst + k, a0);
        _mm_store_ps(dst + k + 4, a1);
        _mm_store_ps(dst + k + 8, a2);
        _mm_store_ps(dst + k + 12, a3);
    }
#else
    SNDMIX_scaledadd_scalar(n, gain, src, dst);
#endif
}

void SNDMIX_scaledadd_pair(int32_t n, float gain, const float* src, float* dst)
{
    int32_t i = n;
    while (i & 7)
    {
        --i;
        dst[i] = dst[i] + src[i] * gain;
    }
    for (int32_t k = 0; k < i; k += 2)
    {
        const float a = src[k] * gain;
        const float b = src[k + 1] * gain;
        dst[k] = dst[k] + a;
        dst[k + 1] = dst[k + 1] + b;
    }
}

// Samples keep their integer range instead of being scaled to 1.0, which matches the range
// SNDMIX_tosample clamps to.
void SNDMIX_tofloat_scalar(int32_t n, const int16_t* src, float* dst)
{
    int32_t i = n;
    while (i & 7)
    {
        --i;
        dst[i] = static_cast<float>(src[i]);
    }
    for (int32_t k = 0; k < i; k += 8)
    {
        for (int32_t j = 0; j < 8; ++j)
            dst[k + j] = static_cast<float>(src[k + j]);
    }
}

void SNDMIX_tofloat_pair(int32_t n, const int16_t* src, float* dst)
{
    int32_t i = n;
    while (i & 7)
    {
        --i;
        dst[i] = static_cast<float>(src[i]);
    }
    for (int32_t k = 0; k < i; k += 2)
    {
        dst[k] = static_cast<float>(src[k]);
        dst[k + 1] = static_cast<float>(src[k + 1]);
    }
}

void SNDMIX_chooseroutines(uint8_t features, SNDSCALEDADD* add, SNDTOFLOAT* conv)
{
    // Bit 4 wins over bit 2, so features = 6 selects the pair routines. Bit 2 affects only the
    // adder, and in a build without SSE that routine forwards to the scalar one.
    if (features & 4)
    {
        *add = SNDMIX_scaledadd_pair;
        *conv = SNDMIX_tofloat_pair;
        return;
    }
    *conv = SNDMIX_tofloat_scalar;
    *add = (features & 2) ? SNDMIX_scaledadd_sse : SNDMIX_scaledadd_scalar;
}

const uint8_t* SNDMIX_map(int channels)
{
    switch (channels)
    {
        case 2:
            return kMap2;
        case 4:
            return kMap4;
        case 6:
            return kMap6;
        default:
            return kMap1;
    }
}

// Channel c starts at planar + c * frames, so `frames` must be the count the planes were laid out
// with. For two channels of 256 frames, out[0] comes from planar[256] and out[1] from planar[0].
void SNDMIX_interleave(const int16_t* planar, int16_t* out, int channels, int32_t frames)
{
    const uint8_t* map = SNDMIX_map(channels);
    for (int32_t f = 0; f < frames; ++f)
    {
        for (int k = 0; k < channels; ++k)
            out[f * channels + k] = planar[map[k] * frames + f];
    }
}

void SNDMIX_teardown()
{
    if (!g_mix.ready)
        return;
    SND_lock();
    // Voices are released while the channel array still exists; freeing the array first would
    // leave them nothing to work on.
    if (g_mix.channels)
    {
        for (int i = 0; i < g_mix.softVoices; ++i)
            SNDCHAN_release(i);
    }
    // The heap gets back the raw block pointers; workA, workB and channelBuffer are aligned
    // addresses inside those blocks and must not be freed.
    SNDHEAP_free(g_mix.channels);
    SNDHEAP_free(g_mix.workABlock);
    SNDHEAP_free(g_mix.workBBlock);
    for (int c = 0; c < kMaxOutChannels; ++c)
        SNDHEAP_free(g_mix.channelBlock[c]);
    SNDHEAP_free(g_mix.interleaveScratch);
    std::memset(static_cast<void*>(&g_mix), 0, sizeof(g_mix));
    SND_unlock();
}

// Any earlier setup is torn down first, even when the new channel count is then rejected with
// SNDERR_FAILED. A failed allocation gives SNDERR_NOVOICE and leaves the mixer not ready.
SNDERR SNDMIX_init(const SNDMIXPARAMS& p)
{
    SNDMIX_teardown();
    std::memset(static_cast<void*>(&g_mix), 0, sizeof(g_mix));
    if (p.outChannels < 1 || p.outChannels > kMaxOutChannels)
        return SNDERR_FAILED;
    g_mix.outputRate = p.outputRate;
    g_mix.softVoices = p.softVoices;
    g_mix.outChannels = p.outChannels;
    g_mix.interleave = p.interleave;
    g_mix.voiceFinished = p.voiceFinished;
    g_mix.sendActive = 0;
    g_mix.firstVoiceFrame = -1;
    // Set before the allocations because SNDMIX_teardown returns at once when it is clear, and the
    // failure path below relies on it to free a partial setup.
    g_mix.ready = 1;

    SND_lock();
    bool ok = true;
    g_mix.workABlock = SNDHEAP_alloc(kWorkBytes);
    g_mix.workBBlock = SNDHEAP_alloc(kWorkBytes);
    ok = g_mix.workABlock && g_mix.workBBlock;
    for (int c = 0; ok && c < p.outChannels; ++c)
    {
        g_mix.channelBlock[c] = SNDHEAP_alloc(kChannelBytes);
        ok = g_mix.channelBlock[c] != nullptr;
    }
    if (ok && p.interleave)
    {
        // 512 bytes per channel hold one block of 256 16-bit samples.
        g_mix.interleaveScratch = static_cast<int16_t*>(SNDHEAP_alloc(uint32_t{p.outChannels} * 512));
        ok = g_mix.interleaveScratch != nullptr;
    }
    if (ok && p.softVoices > 0)
    {
        g_mix.channels =
            static_cast<SNDCHANNEL*>(SNDHEAP_calloc(uint32_t{p.softVoices} * sizeof(SNDCHANNEL)));
        ok = g_mix.channels != nullptr;
    }
    SND_unlock();
    if (!ok)
    {
        SNDMIX_teardown();
        return SNDERR_NOVOICE;
    }
    // Work buffers start at the first 64-byte boundary at least 8 bytes in; both hold
    // kNodeWorkFloats floats.
    g_mix.workA = alignUp<float>(g_mix.workABlock, 64, 8);
    g_mix.workB = alignUp<float>(g_mix.workBBlock, 64, 8);
    g_mix.cpuFeatures = g_snd.cpuFeatures;
    SNDMIX_chooseroutines(g_mix.cpuFeatures, &g_mix.scaledAdd, &g_mix.toFloat);
    // Bytes of 16-bit output in one full block: 512 for a single plane, 1024 for interleaved
    // stereo.
    g_mix.blockStride = static_cast<uint16_t>(p.interleave ? p.outChannels * 512 : 512);
    for (int c = 0; c < p.outChannels; ++c)
    {
        g_mix.channelBuffer[c] = alignUp<float>(g_mix.channelBlock[c], 64, 0);
        std::memset(g_mix.channelBuffer[c], 0, 1024);
        SNDOUTSINK& s = g_mix.sinks[c];
        std::memset(&s, 0, sizeof(s));
        s.node.process = sinkProcess;
        s.node.rank = kRankSink;
        s.channel = c;
        g_mix.outputSink[c] = &s.node;
    }
    return SNDERR_OK;
}

void SNDMIX_block(int16_t** out, int32_t frames)
{
    if (!g_mix.ready || frames <= 0)
        return;
    // Frames beyond kBlockFrames are dropped here, not carried over; SNDMIX_render does the
    // splitting.
    const int32_t n = frames > kBlockFrames ? kBlockFrames : frames;
    for (int c = 0; c < g_mix.outChannels; ++c)
        g_mix.sinkOut[c] = out[c];
    if (g_mix.sendActive)
    {
        std::memset(g_mix.sendBuffer, 0, sizeof(float) * static_cast<size_t>(n));
        if (g_mix.sendResidue != 0.0f && n >= kRampFrames)
            SNDCHAN_declick(g_mix.sendBuffer, &g_mix.sendResidue);
    }
    else
        g_mix.sendResidue = 0.0f;
    for (int c = 0; c < g_mix.outChannels; ++c)
    {
        std::memset(g_mix.channelBuffer[c], 0, sizeof(float) * static_cast<size_t>(n));
        // A block shorter than kRampFrames leaves the residue in place for a later block that has
        // room for it.
        if (g_mix.declickResidue[c] != 0.0f && n >= kRampFrames)
            SNDCHAN_declick(g_mix.channelBuffer[c], &g_mix.declickResidue[c]);
    }
    bool carried = false;
    // Each channel's state is read afresh: a finished handler may release other channels.
    for (int i = 0; i < g_mix.softVoices && g_mix.channels; ++i)
    {
        SNDCHANNEL* ch = &g_mix.channels[i];
        if (ch->state != 2)
            continue;
        carried = true;
        int32_t offset = 0;
        int32_t r = 1;
        // In a block too short for a ramp the flag stays set, and the voice plays on at its
        // current gains until a longer block arrives.
        if (ch->changed && n >= kRampFrames)
        {
            r = SNDCHAN_rampblock(i);
            ch->changed = 0;
            // A positive result is the number of frames the ramp already mixed; the steady-gain
            // path below covers only the rest.
            offset = r > 0 ? r : 0;
        }
        if (r >= 0 && n - offset > 0)
            r = ch->head ? ch->head->process(ch->head, n - offset, g_mix.workA, g_mix.workB, 0) : 0;
        // A negative result ends the voice, while 0 only makes it silent for this block. The
        // release comes first, so the handler sees a slot already given up.
        if (r < 0)
        {
            SNDCHAN_release(i);
            if (g_mix.voiceFinished)
                g_mix.voiceFinished(i);
            continue;
        }
        if (r == 0 || n - offset <= 0)
            continue;
        // The node may report more than was asked for; without this limit the adds would run past
        // the channel buffers.
        const int32_t m = r > n - offset ? n - offset : r;
        ch->last = g_mix.workB[m - 1];
        for (int c = 0; c < g_mix.outChannels; ++c)
        {
            if (ch->current[c] != 0.0f)
                g_mix.scaledAdd(m, ch->current[c], g_mix.workB, g_mix.channelBuffer[c] + offset);
        }
        if (g_mix.sendActive && ch->currentFx != 0.0f)
        {
            g_mix.scaledAdd(m, ch->currentFx, g_mix.workB, g_mix.sendBuffer + offset);
            g_mix.sendIdle = 0;
        }
    }
    // framesMixed has not been advanced yet, so the recorded value is the start of this block.
    if (carried && g_mix.firstVoiceFrame < 0)
        g_mix.firstVoiceFrame = static_cast<int64_t>(g_mix.framesMixed);
    // Runs after the voices are summed and before the sinks convert, so a change to the channel
    // buffers here still reaches the output.
    if (g_mix.postMixHook)
        g_mix.postMixHook(n);
    for (int c = 0; c < g_mix.outChannels; ++c)
        g_mix.outputSink[c]->process(g_mix.outputSink[c], n, g_mix.workA, g_mix.workB, 0);
    g_mix.framesMixed += static_cast<uint64_t>(n);
}

void SNDMIX_render(void** out, int32_t frames)
{
    if (!g_mix.ready || frames <= 0)
        return;
    int16_t* dst = static_cast<int16_t*>(out[0]);
    int32_t left = frames;
    while (left > 0)
    {
        const int32_t b = left > kBlockFrames ? kBlockFrames : left;
        if (g_mix.interleave)
        {
            int16_t* planar[kMaxOutChannels];
            // Planes are spaced by this block's length, not by 256. A request for 600 frames runs
            // as 256, 256 and 88, and in the last one channel 1 starts at sample 88.
            for (int c = 0; c < g_mix.outChannels; ++c)
                planar[c] = g_mix.interleaveScratch + c * b;
            SNDMIX_block(planar, b);
            SNDMIX_interleave(g_mix.interleaveScratch, dst, g_mix.outChannels, b);
            dst += g_mix.outChannels * b;
        }
        else
        {
            int16_t* planar[1] = {dst};
            SNDMIX_block(planar, b);
            dst += b;
        }
        left -= b;
    }
}
