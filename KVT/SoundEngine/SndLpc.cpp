// Linear-predictive decoder and the codec nodes of ids 4 and 22.
#include "SoundEngine/SndLpc.h"

#include "SoundEngine/Snd_local.h"

#include <cstring>

namespace
{

// Decodes linear-predictive speech-style frames and wraps the decoder in one-shot, looping and
// streamed codec nodes. SNDLPC_init opens a byte range and reads the optional header, then
// SNDLPC_decode hands out samples and calls nextFrame whenever the current frame is used up.
// nextFrame parses the fields with the bit reader, synthesises the frame and, in marker mode,
// applies a patch of raw samples. Filter coefficients, filter memory and past excitation live in
// SNDLPC and carry over between frames until a header clears them.
constexpr float kM[32] = {0.0f,      0.996776f, 0.990327f, 0.983879f, 0.977431f, 0.970982f, 0.964534f,
                          0.958085f, 0.951637f, 0.930754f, 0.904960f, 0.879167f, 0.853373f, 0.827579f,
                          0.801786f, 0.775992f, 0.750198f, 0.724405f, 0.698611f, 0.670635f, 0.619048f,
                          0.567460f, 0.515873f, 0.464286f, 0.412698f, 0.361111f, 0.309524f, 0.257937f,
                          0.206349f, 0.154762f, 0.103175f, 0.051587f};

// Mirrors kM around index 32: entries 1..31 are negative and rising, 33..63 are their positive
// mirror, and 0 and 32 are zero. So r[1] is -0.996776 and r[63] is 0.996776.
struct RTable
{
    float r[64];
    RTable()
    {
        r[0] = r[32] = 0.0f;
        for (int i = 1; i < 32; ++i)
        {
            r[i] = -kM[i];
            r[64 - i] = kM[i];
        }
    }
};
const RTable kR;

// ---- bit reader ----

uint32_t bits(SNDLPC* d, int k)
{
    while (d->bitCount < k)
    {
        uint32_t byte = 0;
        if (d->next < d->bytes)
            byte = d->data[d->next];
        else
            d->overrun = 1;
        ++d->next;
        d->bitBuf |= byte << d->bitCount;
        d->bitCount += 8;
    }
    const uint32_t v = d->bitBuf & ((1u << k) - 1u);
    d->bitBuf >>= k;
    d->bitCount -= k;
    return v;
}

// Drops the bits still buffered, so reading resumes on a byte boundary.
void startAt(SNDLPC* d, size_t byte)
{
    d->next = byte;
    d->bitBuf = 0;
    d->bitCount = 0;
}

// One pulse of the entropy code; returns the value, or sets *run (zero run count) / escape.
int32_t entropyPulse(SNDLPC* d, int* context, int* run)
{
    *run = -1;
    int u = 0;
    // Codes begin with a run of ones ended by a zero; a run of the maximum length has no closing
    // zero. Past the end of data the zeros from the reader stop the count.
    const int maxOnes = *context == 0 ? 8 : 7;
    while (u < maxOnes && bits(d, 1) == 1)
        ++u;
    auto signed_ = [&](int32_t m) { return bits(d, 1) ? m : -m; };
    // Values from 7 up: each further one adds 1 until a zero, then a sign bit follows. The bits 1,
    // 1, 0, 1 give +9.
    auto escape = [&]()
    {
        int32_t m = 7;
        while (bits(d, 1) == 1 && !d->overrun)
            ++m;
        return signed_(m);
    };
    // Context 0 follows a small value and gives the shortest codes to small ones: 00 is 0, 01 is
    // -1, 10 is +1. Magnitudes from 2 up switch to context 1.
    if (*context == 0)
    {
        if (u == 0)
        {
            const int32_t v = bits(d, 1) ? -1 : 0;
            *context = 0;
            return v;
        }
        if (u == 1)
        {
            *context = 0;
            return 1;
        }
        if (u <= 6)
        {
            *context = 1;
            return signed_(u);
        }
        if (u == 7)
        {
            *context = 1;
            return escape();
        }
        *context = 0;
        *run = static_cast<int>(bits(d, 6)) + 7;
        return 0;
    }
    // Context 1 follows a large value. One leading one already means magnitude 2, while 00 is 0,
    // 010 is -1 and 011 is +1. Small values and zero runs return to context 0.
    if (u == 0)
    {
        *context = 0;
        if (bits(d, 1) == 0)
            return 0;
        return signed_(1);
    }
    if (u <= 5)
    {
        *context = 1;
        return signed_(u + 1);
    }
    if (u == 6)
    {
        *context = 1;
        return escape();
    }
    *context = 0;
    *run = static_cast<int>(bits(d, 6)) + 7;
    return 0;
}

// Reads the pulses of one subframe at `count` coded positions into coded[0..count).
void readPulses(SNDLPC* d, bool entropy, int count, int32_t* coded)
{
    int context = 0;
    for (int i = 0; i < count;)
    {
        // After an overrun the remaining positions are zeroed, so coded is completely defined even
        // though the frame will be rejected.
        if (d->overrun)
        {
            coded[i++] = 0;
            continue;
        }
        if (!entropy)
        {
            // Plain code: 0 is no pulse, 10 is -2 and 11 is +2.
            coded[i++] = bits(d, 1) == 0 ? 0 : (bits(d, 1) ? 2 : -2);
            continue;
        }
        int run = -1;
        const int32_t v = entropyPulse(d, &context, &run);
        if (run < 0)
        {
            coded[i++] = v;
            continue;
        }
        // A run can be 7 to 70 zeros long and is cut at the subframe's end; nothing carries into
        // the next one.
        for (int k = 0; k < run && i < count; ++k)
            coded[i++] = 0;
    }
}

bool readFrame(SNDLPC* d, SNDLPCFIELDS* f)
{
    for (int i = 0; i < 4; ++i)
        f->k6[i] = static_cast<uint8_t>(bits(d, 6));
    for (int i = 0; i < 8; ++i)
        f->k5[i] = static_cast<uint8_t>(bits(d, 5));
    // The first coefficient index chooses the pulse code for the whole frame, so it must be read
    // before any subframe.
    const bool entropy = f->k6[0] < d->threshold;
    for (int s = 0; s < 4; ++s)
    {
        SNDLPCFIELDS::Sub& sub = f->sub[s];
        sub.lag = static_cast<uint8_t>(bits(d, 8));
        sub.pitchIndex = static_cast<uint8_t>(bits(d, 4));
        sub.gainIndex = static_cast<uint8_t>(bits(d, 6));
        sub.phase = sub.fill = 0;
        // Half-grid frames write only every second position, so the rest must start at zero.
        std::memset(sub.pulse, 0, sizeof(sub.pulse));
        if (d->halfGrid)
        {
            sub.phase = static_cast<uint8_t>(bits(d, 1));
            sub.fill = static_cast<uint8_t>(bits(d, 1));
            int32_t coded[kLpcSub / 2];
            readPulses(d, entropy, kLpcSub / 2, coded);
            // Coded pulses land on even positions for phase 0 and on odd ones for phase 1.
            for (int i = 0; i < kLpcSub / 2; ++i)
                sub.pulse[sub.phase + 2 * i] = coded[i];
        }
        else
            readPulses(d, entropy, kLpcSub, sub.pulse);
    }
    return !d->overrun;
}

// Marker-mode frame end: the patch (clipped to the frame) and the next marker.
void frameEnd(SNDLPC* d)
{
    size_t b = d->next;
    float* frame = d->sig + kLpcHistory;
    if (d->patchPending)
    {
        d->patchPending = 0;
        // The size is tested first because bytes - 4 would wrap around for shorter data.
        if (d->bytes < 4 || b > d->bytes - 4)
        {
            d->ended = 1;
            return;
        }
        // Offset, count and samples are 16-bit, high byte first. The bytes 00 0A 00 02 replace
        // frame samples 10 and 11 with the two values that follow.
        const int16_t offset =
            static_cast<int16_t>(static_cast<uint16_t>((d->data[b] << 8) | d->data[b + 1]));
        int16_t count = static_cast<int16_t>(static_cast<uint16_t>((d->data[b + 2] << 8) | d->data[b + 3]));
        if (count < 0)
            count = 0;
        b += 4;
        const size_t have = (d->bytes - b) / 2;
        const size_t take = static_cast<size_t>(count) < have ? static_cast<size_t>(count) : have;
        for (size_t i = 0; i < take; ++i)
        {
            const int32_t at = offset + static_cast<int32_t>(i);
            const int16_t v = static_cast<int16_t>(
                static_cast<uint16_t>((d->data[b + 2 * i] << 8) | d->data[b + 2 * i + 1]));
            // With offset -1 and count 3, the first sample is skipped and the others go to 0 and
            // 1.
            if (at >= 0 && at < kLpcFrame)
                frame[at] = static_cast<float>(v);
        }
        // Samples that were present have been applied already; only the data after them is given
        // up.
        if (take < static_cast<size_t>(count))
        {
            d->ended = 1;
            return;
        }
        b += 2 * static_cast<size_t>(count);
    }
    if (b >= d->bytes)
    {
        d->ended = 1;
        return;
    }
    // This marker announces whether a patch follows the next frame, not the one just decoded.
    d->patchPending = d->data[b] == 0xEE ? 1 : 0;
    startAt(d, b + 1);
}

bool nextFrame(SNDLPC* d)
{
    if (d->ended)
        return false;
    SNDLPCFIELDS f;
    // A frame cut off by the end of data is dropped whole, before it can touch the filter state.
    if (!readFrame(d, &f))
    {
        d->ended = 1;
        return false;
    }
    SNDLPC_synthesize(d, f);
    if (d->markerMode)
        frameEnd(d);
    return true;
}

} // namespace

float SNDLPC_R(int index)
{
    return kR.r[index & 63];
}

// Sets up the quantiser and clears coefficients, filter memory and history, so decoding starts
// without a past. The gains form a geometric series: g of 3 and u of 20 give 32, then 33.92,
// growing by 1.06 each step.
void SNDLPC_header(SNDLPC* d, int halfGrid, int t, int g, int u)
{
    d->halfGrid = halfGrid & 1;
    d->threshold = 32 - (t & 15);
    d->gain[0] = static_cast<float>((g & 15) + 1) * 8.0f;
    const float growth = 1.04f + 0.001f * static_cast<float>(u & 63);
    for (int i = 1; i < 64; ++i)
        d->gain[i] = d->gain[i - 1] * growth;
    std::memset(d->k, 0, sizeof(d->k));
    std::memset(d->mem, 0, sizeof(d->mem));
    std::memset(d->sig, 0, sizeof(float) * kLpcHistory);
}

// Converts lattice coefficients to direct-form feedback ones by running an impulse through the
// lattice and solving its response for the a values. With k[0] of 0.5 and the rest 0, the response
// starts 1, -0.5, 0.25, giving a[0] = -0.5 and a[1] = 0.
void SNDLPC_directform(const float* k, float* a)
{
    // Impulse through the lattice: after time 0, b(0) = 1 and b(m) = k_m.
    float b[kLpcOrder + 1];
    b[0] = 1.0f;
    for (int m = 1; m <= kLpcOrder; ++m)
        b[m] = k[m - 1];
    float h[kLpcOrder + 1];
    h[0] = 1.0f;
    for (int t = 1; t <= kLpcOrder; ++t)
    {
        float f[kLpcOrder + 1];
        f[kLpcOrder] = 0.0f;
        for (int m = kLpcOrder; m >= 1; --m)
            f[m - 1] = f[m] - k[m - 1] * b[m - 1];
        // A separate array is needed because nb[m] uses the old b[m - 1], which an update in place
        // would already have overwritten.
        float nb[kLpcOrder + 1];
        nb[0] = f[0];
        for (int m = 1; m <= kLpcOrder; ++m)
            nb[m] = k[m - 1] * f[m - 1] + b[m - 1];
        std::memcpy(b, nb, sizeof(b));
        h[t] = f[0];
    }
    for (int n = 1; n <= kLpcOrder; ++n)
    {
        float v = h[n];
        for (int j = 1; j < n; ++j)
            v = v - a[j - 1] * h[n - j];
        a[n - 1] = v;
    }
}

// Keeps the coded positions and interpolates those between from neighbours at distances 1, 3 and
// 5, with 0 outside the subframe. A lone pulse of 10 at position 20 gives about 5.97 at 19 and 21,
// and -1.15 at 17 and 23.
void SNDLPC_fillgrid(int32_t phase, const int32_t* pulses, float* c)
{
    auto at = [&](int t) -> float { return (t < 0 || t >= kLpcSub) ? 0.0f : static_cast<float>(pulses[t]); };
    for (int t = 0; t < kLpcSub; ++t)
    {
        if ((t & 1) == (phase & 1))
            c[t] = static_cast<float>(pulses[t]);
        else
            c[t] = 0.59738594f * (at(t - 1) + at(t + 1)) - 0.11459156f * (at(t - 3) + at(t + 3)) +
                   0.01803268f * (at(t - 5) + at(t + 5));
    }
}

// Builds the excitation for four subframes in place, then filters it into the output samples,
// which replace it in sig.
void SNDLPC_synthesize(SNDLPC* d, const SNDLPCFIELDS& f, bool)
{
    float step[kLpcOrder];
    // A quarter of the way to the new coefficients. Four additions reach the target, so 0 to 0.8
    // passes 0.2, 0.4 and 0.6.
    for (int i = 0; i < 4; ++i)
        step[i] = (kR.r[f.k6[i] & 63] - d->k[i]) * 0.25f;
    // The 5-bit indices address the middle of the table, entries 16 to 47, and so cover about
    // -0.75 to 0.72.
    for (int i = 0; i < 8; ++i)
        step[4 + i] = (kR.r[16 + (f.k5[i] & 31)] - d->k[4 + i]) * 0.25f;
    float* e = d->sig + kLpcHistory;
    for (int s = 0; s < 4; ++s)
    {
        const SNDLPCFIELDS::Sub& sub = f.sub[s];
        // At least one whole subframe, so the sample looked up below was computed before this
        // subframe began.
        const int delay = kLpcSub + sub.lag;
        const float gp = static_cast<float>(sub.pitchIndex & 15) * 0.06666667f;
        float gf = d->gain[sub.gainIndex & 63];
        float c[kLpcSub];
        if (d->halfGrid)
        {
            if (sub.fill)
            {
                for (int t = 0; t < kLpcSub; ++t)
                    c[t] = ((t & 1) == (sub.phase & 1)) ? static_cast<float>(sub.pulse[t]) : 0.0f;
            }
            else
            {
                SNDLPC_fillgrid(sub.phase, sub.pulse, c);
                // Interpolation fills the gaps with extra energy, so the gain is halved; with the
                // fill flag set the gaps stay zero and the gain is kept.
                gf = gf * 0.5f;
            }
        }
        else
        {
            for (int t = 0; t < kLpcSub; ++t)
                c[t] = static_cast<float>(sub.pulse[t]);
        }
        for (int i = 0; i < kLpcSub; ++i)
        {
            const int n = kLpcSub * s + i;
            const int from = kLpcHistory + n - delay;           // index into sig
            const float past = from >= 0 ? d->sig[from] : 0.0f; // older than the history: 0
            e[n] = gf * c[i] + gp * past;
        }
    }
    // The last 324 excitation samples are the next frame's history.
    float excitation[kLpcHistory];
    // Must be taken before the output is copied over e, because the next frame predicts from
    // excitation and not from filtered samples.
    std::memcpy(excitation, e + kLpcFrame - kLpcHistory, sizeof(excitation));
    // Synthesis in four steps, each with its interpolated coefficients.
    float win[kLpcOrder + kLpcFrame];
    // mem holds the newest sample first, while the window runs in time order, hence the reversal
    // here and when saving it again.
    for (int j = 0; j < kLpcOrder; ++j)
        win[kLpcOrder - 1 - j] = d->mem[j];
    // Coefficients change at samples 0, 12, 24 and 36; the last set serves the rest of the frame
    // and stays in d->k for the next one.
    const int bounds[5] = {0, 12, 24, 36, kLpcFrame};
    for (int st = 0; st < 4; ++st)
    {
        for (int i = 0; i < kLpcOrder; ++i)
            d->k[i] += step[i];
        float a[kLpcOrder];
        SNDLPC_directform(d->k, a);
        for (int n = bounds[st]; n < bounds[st + 1]; ++n)
        {
            float* w = win + kLpcOrder + n;
            float v = e[n];
            for (int j = 1; j <= kLpcOrder; ++j)
                v = v + a[j - 1] * w[-j];
            w[0] = v;
        }
    }
    std::memcpy(e, win + kLpcOrder, sizeof(float) * kLpcFrame);
    for (int j = 0; j < kLpcOrder; ++j)
        d->mem[j] = win[kLpcOrder + kLpcFrame - 1 - j];
    std::memcpy(d->sig, excitation, sizeof(excitation));
    d->frameLeft = kLpcFrame;
}

// Leaves remaining at 0, which SNDLPC_init requires. Only the first gain is set, so the full gain
// table depends on a header being read.
void SNDLPC_create(SNDLPC* d)
{
    std::memset(d, 0, sizeof(*d));
    d->markerMode = 1;
    d->threshold = 32;
    d->gain[0] = 8.0f;
}

// Refuses with -1 while samples remain, so callers restarting early must set remaining to 0 first.
// Predictor state survives unless a header is read, which lets one buffer continue another.
int32_t SNDLPC_init(SNDLPC* d, const uint8_t* data, size_t bytes, int32_t samples)
{
    if (!data || d->remaining != 0)
        return -1;
    d->data = data;
    d->bytes = bytes;
    d->overrun = 0;
    d->ended = 0;
    d->remaining = samples > 0 ? samples : 0;
    d->frameLeft = 0;
    size_t start = 0;
    if (d->markerMode)
    {
        if (bytes == 0)
        {
            d->remaining = 0;
            return 0;
        }
        // In marker mode the first byte belongs to the first frame: 0xEE means a patch follows
        // that frame.
        d->patchPending = data[0] == 0xEE ? 1 : 0;
        start = 1;
    }
    startAt(d, start);
    // The header takes 15 bits and the first frame follows directly, starting with the last bit of
    // the header's second byte. A cut-off header leaves nothing to decode.
    if (d->headerFlag)
    {
        const int hg = static_cast<int>(bits(d, 1));
        const int t = static_cast<int>(bits(d, 4));
        const int g = static_cast<int>(bits(d, 4));
        const int u = static_cast<int>(bits(d, 6));
        if (d->overrun)
            d->remaining = 0;
        else
            SNDLPC_header(d, hg, t, g, u);
    }
    return 0;
}

// Returns fewer than n samples only when the promised count or the data runs out, and 0 from then
// on. A partly used frame stays in sig for the next call.
int32_t SNDLPC_decode(SNDLPC* d, float* out, int32_t n)
{
    if (d->remaining <= 0)
        return 0;
    if (n > d->remaining)
        n = d->remaining;
    int32_t done = 0;
    while (done < n)
    {
        if (d->frameLeft > 0)
        {
            const int32_t c = d->frameLeft < n - done ? d->frameLeft : n - done;
            std::memcpy(out + done, d->sig + kLpcHistory + (kLpcFrame - d->frameLeft),
                        sizeof(float) * static_cast<size_t>(c));
            d->frameLeft -= c;
            done += c;
            continue;
        }
        if (!nextFrame(d))
        {
            d->remaining = 0; // the data ends here
            return done;
        }
    }
    d->remaining -= done;
    return done;
}

void SNDLPC_getstate(const SNDLPC* d, uint32_t* bitBuf, int32_t* frameLeft, int32_t* headerFlag)
{
    *bitBuf = d->bitBuf;
    *frameLeft = d->frameLeft;
    *headerFlag = d->headerFlag;
}

void SNDLPC_setstate(SNDLPC* d, uint32_t bitBuf, int32_t frameLeft, int32_t headerFlag)
{
    d->bitBuf = bitBuf;
    // Must stay within 0..kLpcFrame, because SNDLPC_decode uses it to index back from the frame's
    // end.
    d->frameLeft = frameLeft;
    d->headerFlag = headerFlag;
}

// Set it before SNDLPC_init, which decides from it whether the first byte is a marker.
void SNDLPC_setmarkers(SNDLPC* d, int32_t flag)
{
    d->markerMode = flag ? 1 : 0;
}

// ---- nodes ----

namespace
{

struct OneShot
{
    // The node structs share their first two members, so destroyDecoder can treat each as a
    // OneShot. Looping also keeps position in the same place, which its position function depends
    // on.
    SNDNODE node;
    SNDLPC* dec;
    int64_t position;
    int64_t length;
};

struct Looping
{
    SNDNODE node;
    SNDLPC* dec;
    int64_t position;
    int32_t loopStart;
    int32_t loopEnd;
    const uint8_t* loopData;
    size_t loopBytes;
};

struct Streamed
{
    SNDNODE node;
    SNDLPC* dec;
    int64_t frames;
    int32_t voice;
    int32_t consumed;
    int32_t variant;
    uint8_t channel;
};

void destroyDecoder(SNDNODE* node)
{
    SNDLPC*& dec = reinterpret_cast<OneShot*>(node)->dec;
    if (dec)
        SNDCODEC_free(dec);
    dec = nullptr;
}

SNDLPC* newDecoder()
{
    SNDLPC* d = static_cast<SNDLPC*>(SNDCODEC_alloc(sizeof(SNDLPC)));
    if (d)
        SNDLPC_create(d);
    return d;
}

// The pull that reaches the end is padded with zeros and still returns 1; the next one returns -1.
// With length 1000 and pulls of 256, the fourth gives 232 samples and 24 zeros.
int32_t oneShotProcess(SNDNODE* node, int32_t n, float*, float* out, int32_t)
{
    OneShot* s = reinterpret_cast<OneShot*>(node);
    if (s->position >= s->length)
        return -1;
    const int32_t got = SNDLPC_decode(s->dec, out, n);
    s->position += got;
    SNDCODEC_zero(out, got, n);
    // Data shorter than the stated length ends the sound here instead of giving endless silence.
    if (got < n && s->position < s->length)
        s->position = s->length;
    return 1;
}

int32_t loopingProcess(SNDNODE* node, int32_t n, float*, float* out, int32_t)
{
    Looping* s = reinterpret_cast<Looping*>(node);
    int32_t done = 0;
    int dry = 0;
    while (done < n)
    {
        const int32_t got = SNDLPC_decode(s->dec, out + done, n - done);
        done += got;
        s->position += got;
        if (done >= n)
            break;
        // One empty decode is normal: the intro is used up, or loopStart is 0 and there was none.
        // Two in a row mean the loop data itself gives nothing, and stopping there prevents an
        // endless loop.
        if (got > 0)
            dry = 0;
        else if (++dry > 1)
        {
            // The loop body yields nothing: the rest of this pull is silence.
            SNDCODEC_zero(out, done, n);
            break;
        }
        s->position = s->loopStart;
        // The loop data opens with its own header, so each pass starts from a cleared predictor.
        s->dec->headerFlag = 1;
        s->dec->remaining = 0;
        SNDLPC_init(s->dec, s->loopData, s->loopBytes, s->loopEnd - s->loopStart + 1);
    }
    return 1;
}

int32_t streamedProcess(SNDNODE* node, int32_t n, float*, float* out, int32_t)
{
    Streamed* s = reinterpret_cast<Streamed*>(node);
    const auto decode = [s](float* to, int32_t wanted) { return SNDLPC_decode(s->dec, to, wanted); };
    const auto start = [s](const SNDSTREAMBUF& b)
    {
        // The buffer's first byte is not read; an empty buffer gives nothing.
        if (b.bytes < 1)
            return;
        // A continuation buffer has no header and goes on with the gains and filter memory of the
        // previous one.
        s->dec->headerFlag = b.continuation ? 0 : 1;
        s->dec->markerMode = s->variant >= 2 ? 1 : 0;
        s->dec->remaining = 0;
        s->frames = b.frames;
        SNDLPC_init(s->dec, b.data + 1, b.bytes - 1, b.frames);
    };
    const int32_t done = SNDCODEC_streampull(s->voice, s->channel, &s->consumed, n, out, decode, start);
    if (done < n)
        s->frames = 0; // the stream ran dry
    return done;
}

} // namespace

uint32_t SNDLPC_nodesize(int mode)
{
    // Looping is larger than OneShot, so a looping node has room to fall back to one-shot play.
    return mode == 2 ? sizeof(Streamed) : sizeof(Looping);
}

SNDERR SNDLPC_oneshot(SNDNODE* node, SNDCODECPARAMS* p)
{
    OneShot* s = reinterpret_cast<OneShot*>(node);
    s->dec = newDecoder();
    if (!s->dec)
        return SNDERR_NOVOICE;
    // Set only once the decoder exists; a failed allocation returns with no destroy callback set.
    node->destroy = destroyDecoder;
    s->position = 0;
    s->length = p->length > 0 ? p->length : 0;
    s->dec->headerFlag = 1;
    s->dec->markerMode = p->variant >= 2 ? 1 : 0;
    if (p->data)
        SNDLPC_init(s->dec, p->data, p->dataBytes, p->length);
    node->process = oneShotProcess;
    p->position = SNDCODEC_position<OneShot>;
    return SNDERR_OK;
}

SNDERR SNDLPC_looping(SNDNODE* node, SNDCODECPARAMS* p)
{
    if (p->loopStart < 0 || p->loopEnd < p->loopStart || p->loopEnd >= p->length || !p->loopData || !p->data)
    {
        SND_warn("linear-predictive loop %d..%d outside %d samples: playing once", p->loopStart, p->loopEnd,
                 p->length);
        return SNDLPC_oneshot(node, p);
    }
    Looping* s = reinterpret_cast<Looping*>(node);
    s->dec = newDecoder();
    if (!s->dec)
        return SNDERR_NOVOICE;
    node->destroy = destroyDecoder;
    s->position = 0;
    s->loopStart = p->loopStart;
    s->loopEnd = p->loopEnd;
    s->loopData = p->loopData;
    s->loopBytes = p->loopBytes;
    s->dec->headerFlag = 1;
    // The first range covers only the samples before loopStart; loopingProcess then switches to
    // the loop data.
    SNDLPC_init(s->dec, p->data, p->dataBytes, p->loopStart);
    node->process = loopingProcess;
    p->position = SNDCODEC_position<OneShot>;
    return SNDERR_OK;
}

SNDERR SNDLPC_streamed(SNDNODE* node, SNDCODECPARAMS* p)
{
    Streamed* s = reinterpret_cast<Streamed*>(node);
    s->dec = newDecoder();
    if (!s->dec)
        return SNDERR_NOVOICE;
    node->destroy = destroyDecoder;
    s->frames = 0;
    s->voice = p->voice;
    s->consumed = 0;
    s->variant = p->variant;
    s->channel = static_cast<uint8_t>(p->channelIndex);
    // No data is opened here: the start callback in streamedProcess does that for each buffer.
    node->process = streamedProcess;
    p->position = nullptr;
    return SNDERR_OK;
}
