// Block ADPCM decoder and the codec nodes of id 10 (one-shot, looping, streamed).
#include "SoundEngine/SndAdpcm.h"

#include "SoundEngine/Snd_local.h"

#include <cstring>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
// Turns ADPCM blocks of 28 samples into floats on the 16-bit scale and feeds them to voice chains
// through three kinds of node. A block routine, chosen in SNDADPCM_create, walks the data and
// carries a two-sample history. SNDADPCM_decode cuts its blocks to the size of each pull and keeps
// the rest of a split block for the next one. Each node owns a decoder, which its destroy hook
// frees. SNDADPCM_init leaves the history alone and refuses while samples are pending, so a node
// must let the decoder run out, or clear its count, before giving it new data.
#define SND_HAVE_SSE 1
#endif

namespace
{

// Prediction weights by filter number, 0 to 3. Filter 0 predicts nothing, so its samples are the
// scaled residuals alone; with filter 1 a previous sample of 640 predicts 600.
constexpr float kC1[4] = {0.0f, 60.0f / 64.0f, 115.0f / 64.0f, 98.0f / 64.0f};
constexpr float kC2[4] = {0.0f, 0.0f, -52.0f / 64.0f, -55.0f / 64.0f};

// Step size by the low four bits of the header: 4096 for 0, halving down to 1 for 12. Values 13 to
// 15 give 0, which leaves the bare prediction. With step 4096 the residual -8 becomes -32768.
struct Scale
{
    float t[16];
    Scale()
    {
        for (int k = 0; k < 16; ++k)
            t[k] = k > 12 ? 0.0f : static_cast<float>(1 << (12 - k));
    }
};
const Scale kScale;

// Sample 0 is the high nibble of byte 1 and sample 27 the low nibble of byte 14. Nibbles are two's
// complement: 7 stays 7, 8 becomes -8 and 15 becomes -1.
inline int residual(const uint8_t* block, int i)
{
    const uint8_t b = block[1 + i / 2];
    const int nib = (i & 1) ? (b & 15) : (b >> 4);
    return nib >= 8 ? nib - 16 : nib;
}

inline int16_t be16(const uint8_t* p)
{
    return static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1]));
}

// Raw blocks and headers outside the format; true when the block was handled here.
inline bool specialBlock(const uint8_t*& d, size_t& left, float* out, float& s1, float& s2, bool* fits)
{
    const uint8_t h = d[0];
    // This test has to come first: 0xEE >> 4 is 14, which the filter test below would otherwise
    // take for a block outside the format.
    if (h == kAdpcmRawHeader)
    {
        // The callers have checked for 15 bytes, not 61. Nothing is consumed here, so the caller
        // stops in front of the cut-off block.
        if (left < static_cast<size_t>(kAdpcmRawBytes))
        {
            *fits = false;
            return true;
        }
        // The history for the next block comes from these stored fields, not from the last two of
        // the 28 samples.
        s1 = static_cast<float>(be16(d + 1));
        s2 = static_cast<float>(be16(d + 3));
        for (int i = 0; i < kAdpcmBlockSamples; ++i)
            out[i] = static_cast<float>(be16(d + 5 + 2 * i));
        d += kAdpcmRawBytes;
        left -= kAdpcmRawBytes;
        return true;
    }
    if ((h >> 4) > 3)
    {
        // Filter 4..15 is outside the format: 28 zeros, the history starts over.
        std::memset(out, 0, sizeof(float) * kAdpcmBlockSamples);
        s1 = s2 = 0.0f;
        d += kAdpcmBlockBytes;
        left -= kAdpcmBlockBytes;
        return true;
    }
    return false;
}

} // namespace

// Each sample is the prediction from the two before it plus the scaled residual, without rounding
// or clamping, so values may pass the 16-bit range. After an early stop, data and bytes still
// stand at the block that did not fit.
int32_t SNDADPCM_blocksplain(const uint8_t** data, size_t* bytes, float* out, int32_t blocks, float* s1p,
                             float* s2p)
{
    const uint8_t* d = *data;
    size_t left = *bytes;
    float s1 = *s1p, s2 = *s2p;
    int32_t done = 0;
    for (; done < blocks; ++done, out += kAdpcmBlockSamples)
    {
        if (left < static_cast<size_t>(kAdpcmBlockBytes))
            break;
        bool fits = true;
        if (specialBlock(d, left, out, s1, s2, &fits))
        {
            if (!fits)
                break;
            continue;
        }
        // specialBlock has already taken the headers with a filter above 3, so f stays inside the
        // two weight tables.
        const int f = d[0] >> 4;
        const float c1 = kC1[f], c2 = kC2[f], sc = kScale.t[d[0] & 15];
        for (int i = 0; i < kAdpcmBlockSamples; ++i)
        {
            const float p = c1 * s1 + c2 * s2;
            const float y = p + static_cast<float>(residual(d, i)) * sc;
            out[i] = y;
            s2 = s1;
            s1 = y;
        }
        d += kAdpcmBlockBytes;
        left -= kAdpcmBlockBytes;
    }
    *data = d;
    *bytes = left;
    *s1p = s1;
    *s2p = s2;
    return done;
}

// Works one sample at a time, since each depends on the two before it. The operations must keep
// the order of the plain routine, or the two would stop giving equal bits.
int32_t SNDADPCM_blockssse(const uint8_t** data, size_t* bytes, float* out, int32_t blocks, float* s1p,
                           float* s2p)
{
#ifdef SND_HAVE_SSE
    const uint8_t* d = *data;
    size_t left = *bytes;
    float s1f = *s1p, s2f = *s2p;
    int32_t done = 0;
    for (; done < blocks; ++done, out += kAdpcmBlockSamples)
    {
        if (left < static_cast<size_t>(kAdpcmBlockBytes))
            break;
        bool fits = true;
        if (specialBlock(d, left, out, s1f, s2f, &fits))
        {
            if (!fits)
                break;
            continue;
        }
        const int f = d[0] >> 4;
        const __m128 c1 = _mm_set_ss(kC1[f]);
        const __m128 c2 = _mm_set_ss(kC2[f]);
        const __m128 sc = _mm_set_ss(kScale.t[d[0] & 15]);
        // Reloaded for each block because specialBlock changes the history through the plain
        // floats.
        __m128 s1 = _mm_set_ss(s1f);
        __m128 s2 = _mm_set_ss(s2f);
        for (int i = 0; i < kAdpcmBlockSamples; ++i)
        {
            const __m128 p = _mm_add_ss(_mm_mul_ss(c1, s1), _mm_mul_ss(c2, s2));
            const __m128 y = _mm_add_ss(p, _mm_mul_ss(_mm_cvtsi32_ss(_mm_setzero_ps(), residual(d, i)), sc));
            _mm_store_ss(out + i, y);
            s2 = s1;
            s1 = y;
        }
        s1f = _mm_cvtss_f32(s1);
        s2f = _mm_cvtss_f32(s2);
        d += kAdpcmBlockBytes;
        left -= kAdpcmBlockBytes;
    }
    *data = d;
    *bytes = left;
    *s1p = s1f;
    *s2p = s2f;
    return done;
#else
    return SNDADPCM_blocksplain(data, bytes, out, blocks, s1p, s2p);
#endif
}

// Steps from header to header without decoding, since raw blocks are longer. A raw block followed
// by a normal one takes 76 bytes and counts 56 samples; 40 bytes of normal blocks also count 56,
// with the last 10 bytes ignored.
int64_t SNDADPCM_capacity(const uint8_t* data, size_t bytes)
{
    if (!data)
        return 0;
    int64_t samples = 0;
    size_t at = 0;
    while (bytes - at >= static_cast<size_t>(kAdpcmBlockBytes))
    {
        const size_t need = data[at] == kAdpcmRawHeader ? kAdpcmRawBytes : kAdpcmBlockBytes;
        if (bytes - at < need)
            break;
        at += need;
        samples += kAdpcmBlockSamples;
    }
    return samples;
}

void SNDADPCM_create(SNDADPCM* d, uint8_t features)
{
    std::memset(d, 0, sizeof(*d));
    d->blocks = (features & 2) ? SNDADPCM_blockssse : SNDADPCM_blocksplain;
}

// History and leftover stay as they were, so a new stretch of data goes on predicting from the old
// one unless the caller sets the history. A negative sample count becomes 0.
int32_t SNDADPCM_init(SNDADPCM* d, const uint8_t* data, size_t bytes, int32_t samples)
{
    if (!data || d->remaining > 0)
        return -1;
    d->remaining = samples > 0 ? samples : 0;
    d->data = data;
    d->bytes = bytes;
    return 0;
}

// Serves leftovers first, then whole blocks, then part of one more block. With 10 left over and n
// = 70, it copies 10, decodes two blocks (56) straight into out, and takes 4 from a third, which
// leaves 24 for the next call with readAt at 4.
int32_t SNDADPCM_decode(SNDADPCM* d, float* out, int32_t n)
{
    int32_t delivered = 0;
    if (n > d->remaining)
        n = d->remaining;
    if (n <= 0)
        return 0;
    if (d->leftover > 0)
    {
        const int32_t c = d->leftover < n ? d->leftover : n;
        std::memcpy(out, d->blockBuffer + d->readAt, sizeof(float) * static_cast<size_t>(c));
        d->leftover -= c;
        d->readAt += c;
        delivered += c;
        n -= c;
    }
    bool ended = false;
    const int32_t whole = n / kAdpcmBlockSamples;
    if (whole > 0)
    {
        const int32_t got = d->blocks(&d->data, &d->bytes, out + delivered, whole, &d->s1, &d->s2);
        delivered += got * kAdpcmBlockSamples;
        ended = got < whole;
    }
    const int32_t r = n % kAdpcmBlockSamples;
    if (!ended && r > 0)
    {
        // The history now belongs to the end of this block, although just r of its samples have
        // been delivered.
        if (d->blocks(&d->data, &d->bytes, d->blockBuffer, 1, &d->s1, &d->s2) == 1)
        {
            std::memcpy(out + delivered, d->blockBuffer, sizeof(float) * static_cast<size_t>(r));
            d->leftover = kAdpcmBlockSamples - r;
            d->readAt = r;
            delivered += r;
        }
        else
            ended = true;
    }
    d->remaining -= delivered;
    if (ended)
        d->remaining = 0; // the data ends here
    // Samples of the last block beyond the requested count are dropped here; otherwise the next
    // stretch of data would begin with them.
    if (d->remaining <= 0)
    {
        d->remaining = 0;
        d->leftover = 0;
    }
    return delivered;
}

// The values belong to the block boundary at d->data, which lies ahead of the last delivered
// sample while part of a block is left over.
void SNDADPCM_gethistory(const SNDADPCM* d, float* s1, float* s2)
{
    *s1 = d->s1;
    *s2 = d->s2;
}

void SNDADPCM_sethistory(SNDADPCM* d, float s1, float s2)
{
    d->s1 = s1;
    d->s2 = s2;
}

// ---- nodes ----

namespace
{

// The other two nodes begin with the same three members. Keep them first and in this order:
// destroyDecoder and the position function are written against OneShot and serve all three.
struct OneShot
{
    SNDNODE node;
    SNDADPCM* dec;
    int64_t position;
    int64_t length;
};

struct Looping
{
    SNDNODE node;
    SNDADPCM* dec;
    int64_t position;
    int32_t loopStart;
    int32_t loopEnd;
    const uint8_t* loopData;
    size_t loopBytes;
    int32_t layout;
    const uint8_t* data;
    size_t dataBytes;
    int32_t length;
    // Must be 0 at the first pull, as must saved: loopingProcess uses them to queue the part
    // before the loop once and to record the loop's block once.
    uint8_t started;
    uint8_t saved;
    uint8_t warned;
    float h1, h2;             // history at the loop's block boundary
    const uint8_t* loopBlock; // first block of the loop (layout 0/1)
    size_t loopBlockBytes;
};

struct Streamed
{
    SNDNODE node;
    SNDADPCM* dec;
    int64_t position;
    int32_t layout;
    int32_t voice;
    int32_t channel;
    int32_t consumed;
};

void destroyDecoder(SNDNODE* node)
{
    // Every id-10 node keeps its decoder right after the node header.
    SNDADPCM*& dec = reinterpret_cast<OneShot*>(node)->dec;
    if (dec)
        SNDCODEC_free(dec);
    dec = nullptr;
}

SNDADPCM* newDecoder(const SNDCODECPARAMS* p)
{
    SNDADPCM* d = static_cast<SNDADPCM*>(SNDCODEC_alloc(sizeof(SNDADPCM)));
    if (d)
        SNDADPCM_create(d, static_cast<uint8_t>(p->features));
    return d;
}

// Returns -1 once the length has been played. A pull that runs into the end still returns n,
// padded with silence, so the end shows up one pull later.
int32_t oneShotProcess(SNDNODE* node, int32_t n, float*, float* out, int32_t)
{
    OneShot* s = reinterpret_cast<OneShot*>(node);
    if (s->position >= s->length)
        return -1;
    const int32_t got = SNDADPCM_decode(s->dec, out, n);
    s->position += got;
    SNDCODEC_zero(out, got, n);
    if (got < n && s->position < s->length)
        s->position = s->length; // the data ended before the length
    return n;
}

// Fills the pull completely, restarting the loop as often as needed, and does not end by itself.
// Layouts 0 and 1 loop inside the one data area and so must restart at a block boundary; layouts
// from 2 up have separate loop data.
int32_t loopingProcess(SNDNODE* node, int32_t n, float*, float* out, int32_t)
{
    Looping* s = reinterpret_cast<Looping*>(node);
    SNDADPCM* d = s->dec;
    // loopEnd is the last sample played, so a loop from 100 to 299 has 200 samples.
    const int32_t body = s->loopEnd - s->loopStart + 1;
    int32_t done = 0;
    if (s->layout < 2 && !s->started)
    {
        // Plays up to the start of the block that holds loopStart: for 100 that is 84 samples,
        // three whole blocks. For a loopStart below 28 it is 0, and the first decode delivers
        // nothing.
        SNDADPCM_init(d, s->data, s->dataBytes, (s->loopStart / kAdpcmBlockSamples) * kAdpcmBlockSamples);
        s->started = 1;
    }
    int restartsWithoutData = 0;
    while (done < n)
    {
        // A short count means that the decoder has run out and holds no pending samples, so the
        // SNDADPCM_init calls below are accepted.
        const int32_t got = SNDADPCM_decode(d, out + done, n - done);
        done += got;
        s->position += got;
        if (done >= n)
            break;
        if (got > 0)
            restartsWithoutData = 0;
        else if (++restartsWithoutData > 1)
        {
            // A restart that yields nothing would spin: the rest of this pull is silence.
            SNDCODEC_zero(out, done, n);
            break;
        }
        if (s->layout >= 2)
        {
            // The history is not reset, so the loop data predicts from whatever the block decoded
            // before it left behind.
            SNDADPCM_init(d, s->loopData, s->loopBytes, body);
            s->position = s->loopStart;
            continue;
        }
        const int32_t j = s->loopStart % kAdpcmBlockSamples;
        if (!s->saved)
        {
            // The first stretch ended on a block boundary, so the decoder stands exactly at the
            // loop's block. Its place and history are kept for later rounds.
            s->loopBlock = d->data;
            s->loopBlockBytes = d->bytes;
            SNDADPCM_gethistory(d, &s->h1, &s->h2);
            s->saved = 1;
            SNDADPCM_init(d, s->loopBlock, s->loopBlockBytes, body + j);
            // On the first round the j samples before loopStart have not been heard yet, so they
            // are played and the position starts at the boundary.
            s->position = s->loopStart - j;
            continue;
        }
        d->leftover = 0;
        SNDADPCM_init(d, s->loopBlock, s->loopBlockBytes, body + j);
        SNDADPCM_sethistory(d, s->h1, s->h2);
        // Later rounds decode from the boundary but throw away the first j samples. With loopStart
        // 100 and loopEnd 299, j is 16: 216 samples are queued, 16 dropped and 200 heard.
        if (j > 0)
        {
            float scratch[kAdpcmBlockSamples];
            SNDADPCM_decode(d, scratch, j);
        }
        s->position = s->loopStart;
    }
    return 1;
}

// Hands the stream layer two callbacks: one decodes from the current buffer, the other points the
// decoder at a new one. Position counts from the start of the current buffer.
int32_t streamedProcess(SNDNODE* node, int32_t n, float*, float* out, int32_t)
{
    Streamed* s = reinterpret_cast<Streamed*>(node);
    const auto decode = [s](float* to, int32_t wanted)
    {
        const int32_t got = SNDADPCM_decode(s->dec, to, wanted);
        s->position += got;
        return got;
    };
    const auto start = [s](const SNDSTREAMBUF& b)
    {
        const uint8_t* data = b.data;
        size_t bytes = b.bytes;
        if (s->layout < 2)
        {
            // Layouts 0 and 1: the buffer starts with the block history, s1 then s2 (LE 16-bit).
            if (bytes < 4)
                return;
            const float h1 =
                static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(data[0] | (data[1] << 8))));
            const float h2 =
                static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(data[2] | (data[3] << 8))));
            SNDADPCM_sethistory(s->dec, h1, h2);
            data += 4;
            bytes -= 4;
        }
        // Whatever is pending from the previous buffer is given up; with a count still open,
        // SNDADPCM_init would refuse the new data.
        s->dec->leftover = 0;
        s->dec->remaining = 0;
        SNDADPCM_init(s->dec, data, bytes, b.frames);
        s->position = 0;
    };
    return SNDCODEC_streampull(s->voice, s->channel, &s->consumed, n, out, decode, start);
}

} // namespace

uint32_t SNDADPCM_nodesize(int mode)
{
    switch (mode)
    {
        case 0:
            return sizeof(Looping); // room for the one-shot fallback of a bad loop
        // SNDADPCM_looping may build a one-shot node in this memory instead, so the size must
        // cover both structs.
        case 1:
            return sizeof(Looping);
        default:
            return sizeof(Streamed);
    }
}

SNDERR SNDADPCM_oneshot(SNDNODE* node, SNDCODECPARAMS* p)
{
    OneShot* s = reinterpret_cast<OneShot*>(node);
    s->dec = newDecoder(p);
    if (!s->dec)
        return SNDERR_NOVOICE;
    node->destroy = destroyDecoder;
    s->position = 0;
    s->length = p->length > 0 ? p->length : 0;
    if (p->data)
        SNDADPCM_init(s->dec, p->data, p->dataBytes, p->length);
    node->process = oneShotProcess;
    p->position = SNDCODEC_position<OneShot>;
    return SNDERR_OK;
}

SNDERR SNDADPCM_looping(SNDNODE* node, SNDCODECPARAMS* p)
{
    // Checked before the node is touched, so the fallback starts from a clean slate. As loopEnd is
    // inclusive, 999 is the highest value allowed for a length of 1000.
    if (p->loopStart < 0 || p->loopEnd < p->loopStart || p->loopEnd >= p->length ||
        (p->variant >= 2 && !p->loopData))
    {
        SND_warn("ADPCM loop %d..%d outside %d samples: playing once", p->loopStart, p->loopEnd, p->length);
        return SNDADPCM_oneshot(node, p);
    }
    Looping* s = reinterpret_cast<Looping*>(node);
    s->dec = newDecoder(p);
    if (!s->dec)
        return SNDERR_NOVOICE;
    node->destroy = destroyDecoder;
    s->position = 0;
    s->loopStart = p->loopStart;
    s->loopEnd = p->loopEnd;
    s->loopData = p->loopData;
    s->loopBytes = p->loopBytes;
    s->layout = p->variant;
    s->data = p->data;
    s->dataBytes = p->data ? p->dataBytes : 0;
    s->length = p->length;
    // The destroy hook is already in place, so destroying the node still frees the decoder.
    if (!s->data)
        return SNDERR_NOVOICE;
    // Layouts 0 and 1 are queued by the first pull instead, because they stop at the block
    // boundary before loopStart.
    if (s->layout >= 2)
        SNDADPCM_init(s->dec, p->data, p->dataBytes, p->loopStart);
    node->process = loopingProcess;
    p->position = SNDCODEC_position<OneShot>;
    return SNDERR_OK;
}

// The decoder starts empty; its first data arrives when the stream layer calls the start callback
// during a pull.
SNDERR SNDADPCM_streamed(SNDNODE* node, SNDCODECPARAMS* p)
{
    Streamed* s = reinterpret_cast<Streamed*>(node);
    s->dec = newDecoder(p);
    if (!s->dec)
        return SNDERR_NOVOICE;
    node->destroy = destroyDecoder;
    s->position = 0;
    s->layout = p->variant;
    s->voice = p->voice;
    s->channel = p->channelIndex;
    s->consumed = 0;
    node->process = streamedProcess;
    p->position = SNDCODEC_position<OneShot>;
    return SNDERR_OK;
}
