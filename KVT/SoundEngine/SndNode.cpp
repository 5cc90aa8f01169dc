// Chain lists, graph connections and the shared node kinds.
#include "SoundEngine/SndNode.h"
#include "SoundEngine/SndResample.h"
#include "SoundEngine/Snd_local.h"

#include <cmath>
#include <cstring>

namespace
{

// Runs audio node graphs by pulling: processing a node makes it call its upstream through in1 (the
// adder also in2), so samples are produced only when the end of the graph asks for them. The
// caller supplies both a work and an output buffer, and one-input effects swap them for the
// upstream call, which lets a chain run on two buffers. An upstream result of zero or less is
// handed back without processing the block. Init functions clear the links along with the state,
// so they must run before a node is inserted or connected.
constexpr float kPi = 3.14159265358979f;
// Added to the input of the recursive nodes so that their state, decaying in silence, settles far
// above the denormal range (below about 1.2e-38), where many processors become slow.
constexpr float kDenormalGuard = 1e-20f;

void clearHeader(SNDNODE* n)
{
    std::memset(n, 0, sizeof(SNDNODE));
}

// Pulls the upstream of a one-input node with the buffers swapped: the result lands in `work`.
int32_t pullUp(SNDNODE* node, int32_t n, float* work, float* out)
{
    SNDNODE* up = node->in1;
    // A missing upstream counts as n samples of silence, not as an end, so filters and delays fed
    // by it can ring out.
    if (!up)
    {
        std::memset(work, 0, sizeof(float) * static_cast<size_t>(n));
        return n;
    }
    return up->process(up, n, out, work, node->port);
}

// ---- gain ----
int32_t gainProcess(SNDNODE* node, int32_t n, float* work, float* out, int32_t)
{
    const int32_t r = pullUp(node, n, work, out);
    if (r <= 0)
        return r;
    const float g = reinterpret_cast<SNDGAINNODE*>(node)->g;
    for (int32_t i = 0; i < n; ++i)
        out[i] = work[i] * g;
    // The upstream's own count is passed on, so a short delivery stays visible to the caller.
    return r;
}

// ---- splitter ----
int32_t splitProcess(SNDNODE* node, int32_t n, float* work, float* out, int32_t)
{
    SNDSPLITNODE* s = reinterpret_cast<SNDSPLITNODE*>(node);
    // The two consumers are told apart only by the order of their calls: the first pulls the
    // upstream and stores a copy, the second gets the copy. Both must therefore pull once per
    // block and with the same n, or the pairing slips.
    if (s->pending)
    {
        // Second consumer of this block: the copy.
        s->pending = 0;
        if (s->result > 0)
            std::memcpy(out, s->buffer,
                        sizeof(float) * static_cast<size_t>(n < s->bufferSize ? n : s->bufferSize));
        return s->result;
    }
    SNDNODE* up = node->in1;
    int32_t r = n;
    if (up)
        r = up->process(up, n, work, out, 1);
    else
        std::memset(out, 0, sizeof(float) * static_cast<size_t>(n));
    s->pending = 1;
    s->result = r;
    if (r > 0 && n > s->bufferSize)
    {
        // The old contents need not survive, since the whole block is copied in below. The old
        // buffer is freed only after the new one exists, so a failure leaves the node consistent.
        float* grown = static_cast<float*>(SNDHEAP_alloc(static_cast<uint32_t>(n) * sizeof(float)));
        if (!grown)
        {
            if (!s->warned)
                SND_warn("splitter: no memory for a %d-sample copy; its second output is silent", n);
            s->warned = 1;
            // The first consumer still gets its audio; the stored 0 is what the second will be
            // told.
            s->result = 0;
            return r;
        }
        SNDHEAP_free(s->buffer);
        s->buffer = grown;
        s->bufferSize = n;
    }
    if (r > 0)
        std::memcpy(s->buffer, out, sizeof(float) * static_cast<size_t>(n));
    return r;
}

void splitDestroy(SNDNODE* node)
{
    SNDSPLITNODE* s = reinterpret_cast<SNDSPLITNODE*>(node);
    SNDHEAP_free(s->buffer);
    s->buffer = nullptr;
    s->bufferSize = 0;
}

// ---- adder ----
int32_t addProcess(SNDNODE* node, int32_t n, float* work, float* out, int32_t)
{
    SNDADDNODE* a = reinterpret_cast<SNDADDNODE*>(node);
    int32_t r1 = n;
    // The first input is rendered straight into `out`, so the second needs a buffer of the node's
    // own; both can share `work` as scratch because they run one after the other.
    if (node->in1)
        r1 = node->in1->process(node->in1, n, work, out, 1);
    else
        std::memset(out, 0, sizeof(float) * static_cast<size_t>(n));
    // When the first input stops, the second is not pulled and its position does not advance.
    if (r1 <= 0)
        return r1;
    if (!node->in2)
        return r1;
    if (n > a->bufferSize)
    {
        float* grown = static_cast<float*>(SNDHEAP_alloc(static_cast<uint32_t>(n) * sizeof(float)));
        if (!grown)
        {
            if (!a->warned)
                SND_warn("adder: no memory for a %d-sample input; its second input is dropped", n);
            a->warned = 1;
            return r1;
        }
        SNDHEAP_free(a->buffer);
        a->buffer = grown;
        a->bufferSize = n;
    }
    const int32_t r2 = node->in2->process(node->in2, n, work, a->buffer, 2);
    // A stop of the second input stops the whole adder, even though `out` already holds the first
    // input's samples.
    if (r2 <= 0)
        return r2;
    for (int32_t i = 0; i < n; ++i)
        out[i] += a->buffer[i];
    return r1;
}

void addDestroy(SNDNODE* node)
{
    SNDADDNODE* a = reinterpret_cast<SNDADDNODE*>(node);
    SNDHEAP_free(a->buffer);
    a->buffer = nullptr;
    a->bufferSize = 0;
}

// ---- buffer source ----
int32_t bufProcess(SNDNODE* node, int32_t n, float*, float* out, int32_t)
{
    SNDBUFNODE* b = reinterpret_cast<SNDBUFNODE*>(node);
    // The node stores no length: whoever sets `read` must make sure the memory covers every sample
    // that will be pulled. Null plays silence indefinitely.
    if (!b->read)
    {
        std::memset(out, 0, sizeof(float) * static_cast<size_t>(n));
        return n;
    }
    std::memcpy(out, b->read, sizeof(float) * static_cast<size_t>(n));
    b->read += n;
    return n;
}

// ---- one-pole low-pass ----
int32_t lowpassProcess(SNDNODE* node, int32_t n, float* work, float* out, int32_t)
{
    const int32_t r = pullUp(node, n, work, out);
    if (r <= 0)
        return r;
    SNDLOWPASSNODE* l = reinterpret_cast<SNDLOWPASSNODE*>(node);
    float y = l->y;
    for (int32_t i = 0; i < n; ++i)
    {
        y = l->a * work[i] + l->b * y;
        out[i] = y;
    }
    l->y = y;
    return r;
}

// ---- 9-tap FIR ----
int32_t firProcess(SNDNODE* node, int32_t n, float* work, float* out, int32_t)
{
    const int32_t r = pullUp(node, n, work, out);
    if (r <= 0)
        return r;
    SNDFIRNODE* f = reinterpret_cast<SNDFIRNODE*>(node);
    const float* t = f->t;
    // x(k) for k = 0..n+7: the 8 history samples, then the block.
    auto x = [&](int32_t k) { return k < 8 ? f->history[k] : work[k - 8]; };
    for (int32_t i = 0; i < n; ++i)
    {
        // Output i is x[n] at k = i + 8.
        const int32_t k = i + 8;
        // The taps are symmetric about x(k - 4), so five values describe nine taps and the output
        // lags the input by four samples.
        out[i] = t[0] * x(k - 4) + t[1] * (x(k - 3) + x(k - 5)) + t[2] * (x(k - 2) + x(k - 6)) +
                 t[3] * (x(k - 1) + x(k - 7)) + t[4] * (x(k) + x(k - 8));
    }
    // Built in a temporary because x() still reads the old history when n is below 8. For n = 3
    // the new history is old entries 3 to 7 followed by work[0] to work[2].
    float next[8];
    for (int32_t j = 0; j < 8; ++j)
        next[j] = x(n + j);
    std::memcpy(f->history, next, sizeof(next));
    return r;
}

// A Hamming window: the centre tap is multiplied by 1, tap 2 by 0.54 and the outermost by 0.08,
// which lowers the ripple caused by cutting the sine series short.
void firWindow(float* t)
{
    for (int k = 4; k >= 1; --k)
        t[k] = t[k] * (0.54f - 0.46f * SND_cosf(static_cast<float>(4 - k) * kPi / 4.0f));
    t[0] = t[0] * (0.54f - 0.46f * SND_cosf(kPi));
}

void firNormalise(float* t, float divisor)
{
    // Only the magnitude is used, so the taps keep their signs. The negated test also catches NaN;
    // in that case, or near zero, the taps stay unscaled.
    const float d = std::fabs(divisor);
    if (!(d >= 1e-6f))
        return;
    for (int k = 0; k < 5; ++k)
        t[k] /= d;
}

void firSetup(SNDFIRNODE* n)
{
    clearHeader(&n->node);
    std::memset(n->history, 0, sizeof(n->history));
    n->node.process = firProcess;
}

// ---- all-pass delay ----
int32_t allpassProcess(SNDNODE* node, int32_t n, float* work, float* out, int32_t)
{
    const int32_t r = pullUp(node, n, work, out);
    if (r <= 0)
        return r;
    SNDALLPASSNODE* a = reinterpret_cast<SNDALLPASSNODE*>(node);
    // Without a delay line the node passes its input on, so a failed allocation costs the effect
    // but not the sound.
    if (!a->line || a->length <= 0)
    {
        std::memcpy(out, work, sizeof(float) * static_cast<size_t>(n));
        return r;
    }
    const float g = a->g;
    int32_t pos = a->position;
    for (int32_t i = 0; i < n; ++i)
    {
        const float d = a->line[pos];
        // The oldest sample is read before its slot is overwritten, which makes the delay exactly
        // `length`. With g = 0.5 a unit impulse gives -0.5 at once and 0.75 one line length later,
        // leaving the guard aside.
        const float w = g * d + work[i] + kDenormalGuard;
        out[i] = -g * w + d;
        a->line[pos] = w;
        if (++pos == a->length)
            pos = 0;
    }
    a->position = pos;
    return r;
}

void allpassDestroy(SNDNODE* node)
{
    SNDALLPASSNODE* a = reinterpret_cast<SNDALLPASSNODE*>(node);
    // The raw block is freed, not `line`, which is an aligned address inside it. Clearing the line
    // and length puts the node into pass-through.
    SNDHEAP_free(a->lineBlock);
    a->lineBlock = nullptr;
    a->line = nullptr;
    a->length = 0;
}

// ---- resonator ----
int32_t resonatorProcess(SNDNODE* node, int32_t n, float* work, float* out, int32_t)
{
    const int32_t r = pullUp(node, n, work, out);
    if (r <= 0)
        return r;
    SNDRESONATORNODE* s = reinterpret_cast<SNDRESONATORNODE*>(node);
    if (s->passThrough)
    {
        std::memcpy(out, work, sizeof(float) * static_cast<size_t>(n));
        return r;
    }
    // The two poles have radius r, so a2 is r squared, and k is the cosine of their angle.
    const float a1 = 2.0f * s->k * s->r;
    const float a2 = s->r * s->r;
    float y1 = s->y1, y2 = s->y2;
    for (int32_t i = 0; i < n; ++i)
    {
        const float y = a1 * y1 + (work[i] + kDenormalGuard) * s->inputGain - a2 * y2;
        out[i] = y;
        y2 = y1;
        y1 = y;
    }
    s->y1 = y1;
    s->y2 = y2;
    return r;
}

// ---- resampler ----
int32_t resampleChunk(SNDRESAMPLENODE* s, int32_t n, float* area, float* out, float* scratch)
{
    SNDNODE* node = &s->node;
    SNDNODE* up = node->in1;
    const int32_t h = s->history;
    if (s->step == 0)
        return 0; // held: nothing delivered, the source position stays
    auto pull = [&](int32_t count, float* dst) -> int32_t
    {
        if (!up)
        {
            std::memset(dst, 0, sizeof(float) * static_cast<size_t>(count));
            return count;
        }
        return up->process(up, count, scratch, dst, node->port);
    };
    if (s->step == 0x10000)
    {
        // The area is four saved samples followed by n new ones. Output starts at area[h] and the
        // last four are kept, the same layout as in the kernel path, so switching to or from a
        // step of exactly 1 does not shift the source position.
        std::memcpy(area, s->saved, sizeof(s->saved));
        const int32_t r = pull(n, area + 4);
        if (r <= 0)
        {
            s->primed = 1;
            std::memset(s->saved, 0, sizeof(s->saved));
            return r;
        }
        std::memcpy(out, area + h, sizeof(float) * static_cast<size_t>(n));
        std::memcpy(s->saved, area + n, sizeof(s->saved));
        s->primed = 1;
        return n;
    }
    // Whole source samples consumed by n outputs. With step 0x18000 (1.5), n = 3 and frac at one
    // half, 0x48000 + 0x8000 = 0x50000, so m = 5. The product is formed in 64 bits because it can
    // exceed 32.
    const int32_t m =
        static_cast<int32_t>((uint64_t{s->step} * static_cast<uint64_t>(n) + (s->frac >> 16)) >> 16);
    int32_t at = 4;
    int32_t count = m;
    // The first block pulls 4 - h extra samples to fill the places of the saved ones, so output
    // begins with the first source sample and not with silence. For the cubic kernel h is 1: one
    // zero, then m + 3 samples.
    if (!s->primed)
    {
        for (int32_t i = 0; i < h; ++i)
            area[i] = 0.0f;
        at = h;
        count = m + 4 - h;
    }
    else
    {
        std::memcpy(area, s->saved, sizeof(s->saved));
    }
    // At small steps a chunk may consume nothing: step 0x4000, n = 1 and frac 0 give m = 0. The
    // upstream is then left alone and the kernel works from the saved samples.
    const int32_t r = count > 0 ? pull(count, area + at) : 1;
    if (r <= 0)
    {
        // The history is silenced but marked as filled, so a later pull carries on from zeros and
        // not from stale samples.
        s->primed = 1;
        std::memset(s->saved, 0, sizeof(s->saved));
        return r;
    }
    int32_t index = h;
    uint32_t frac = s->frac;
    // The last output sits at index h + m at most. The cubic kernel with h = 1 then reads up to
    // area[m + 3], the final sample of the area, which is why four are saved. The step is split
    // into whole samples and a 32-bit fraction: 0x18000 becomes 1 and 0x80000000.
    s->kernel(n, area, out, &index, &frac, static_cast<int32_t>(s->step >> 16), s->step << 16);
    s->frac = frac;
    int32_t keep = index - h;
    if (keep < 0)
        keep = 0;
    // Keeps the copy below within the 4 + m samples of the area, whatever index the kernel
    // returns.
    if (keep > m)
        keep = m;
    std::memcpy(s->saved, area + keep, sizeof(s->saved));
    s->primed = 1;
    return n;
}

int32_t resampleProcess(SNDNODE* node, int32_t n, float* work, float* out, int32_t)
{
    SNDRESAMPLENODE* s = reinterpret_cast<SNDRESAMPLENODE*>(node);
    // The input area (4 saved samples and up to 4 x 256 + 1 new ones) lives in `work`; blocks
    // longer than 256 outputs are served in 256-output chunks so the area never outgrows it.
    constexpr int32_t kChunk = kBlockFrames;
    // The end of `out` doubles as scratch for the upstream, so 4 * kChunk + 8 floats must stay
    // free behind the last output. A larger request is cut, and the return value tells the caller.
    constexpr int32_t kMaxOut = kNodeWorkFloats - 4 * kChunk - 8;
    if (n > kMaxOut)
        n = kMaxOut;
    int32_t done = 0;
    while (done < n)
    {
        const int32_t c = n - done < kChunk ? n - done : kChunk;
        // `work` is taken by the input area, so the scratch starts just past this chunk's outputs,
        // where it overwrites only places not yet filled.
        float* scratch = out + done + c;
        const int32_t r = resampleChunk(s, c, work, out + done, scratch);
        // If the source stops after some chunks, this call reports the samples already made, and
        // the caller learns of the stop only from a later call.
        if (r <= 0)
            return done > 0 ? done : r;
        done += c;
    }
    return n;
}

} // namespace

void SNDNODE_insert(SNDNODE** head, SNDNODE* node)
{
    SNDNODE* prev = nullptr;
    SNDNODE* at = *head;
    // Ranks ascend from the head, and the strict comparison puts a new node before others of equal
    // rank. Since processing pulls through in1, the head is the last stage of the signal and
    // higher ranks lie nearer the source.
    while (at && at->rank < node->rank)
    {
        prev = at;
        at = at->in1;
    }
    node->in1 = at;
    node->out1 = prev;
    if (at)
        at->out1 = node;
    if (prev)
        prev->in1 = node;
    else
        *head = node;
}

void SNDNODE_remove(SNDNODE** head, SNDNODE* node)
{
    SNDNODE* at = *head;
    while (at && at != node)
        at = at->in1;
    // The search makes removing null or a node from another list do nothing; unlinking by the
    // node's own pointers alone could damage that other list. The node is only detached, not
    // destroyed.
    if (!at)
        return;
    if (node->out1)
        node->out1->in1 = node->in1;
    else
        *head = node->in1;
    if (node->in1)
        node->in1->out1 = node->out1;
    node->in1 = nullptr;
    node->out1 = nullptr;
}

// Returns -1 and changes nothing for a null node, a number other than 1 or 2, or an input that is
// already taken; replacing a source means clearing the input first.
int32_t SNDNODE_connect(SNDNODE* source, SNDNODE* destination, int output, int input)
{
    if (!source || !destination || (output != 1 && output != 2) || (input != 1 && input != 2))
        return -1;
    SNDNODE*& in = input == 1 ? destination->in1 : destination->in2;
    if (in)
        return -1;
    SNDNODE*& out = output == 1 ? source->out1 : source->out2;
    out = destination;
    in = source;
    destination->port = static_cast<uint8_t>(output);
    return 0;
}

void SNDNODE_gaininit(SNDGAINNODE* n, int32_t value)
{
    clearHeader(&n->node);
    n->node.process = gainProcess;
    // Gains are in units of 1/256: 256 leaves the level unchanged and 384 gives 1.5.
    n->g = static_cast<float>(value) / 256.0f;
}

void SNDNODE_splitinit(SNDSPLITNODE* n)
{
    clearHeader(&n->node);
    n->node.process = splitProcess;
    n->node.destroy = splitDestroy;
    n->buffer = nullptr;
    n->bufferSize = 0;
    n->result = 0;
    n->pending = 0;
    n->warned = 0;
}

void SNDNODE_addinit(SNDADDNODE* n)
{
    clearHeader(&n->node);
    n->node.process = addProcess;
    n->node.destroy = addDestroy;
    n->buffer = nullptr;
    n->bufferSize = 0;
    n->warned = 0;
}

void SNDNODE_bufinit(SNDBUFNODE* n, const float* read)
{
    clearHeader(&n->node);
    n->node.process = bufProcess;
    n->read = read;
}

void SNDNODE_lowpassinit(SNDLOWPASSNODE* n, int32_t cutoff256, int32_t rate256, int32_t gain256)
{
    clearHeader(&n->node);
    n->node.process = lowpassProcess;
    n->y = 0.0f;
    float c = rate256 > 0 ? 2.0f * static_cast<float>(cutoff256) / static_cast<float>(rate256) : 1.0f;
    // A coefficient above 1 would make the recursion grow without bound.
    if (!(c >= 0.0f))
        c = 0.0f;
    if (c > 1.0f)
        c = 1.0f;
    const float g = static_cast<float>(gain256) / 256.0f;
    // At unity gain a and b add up to 1, so a constant input passes unchanged. A cutoff of 3000 Hz
    // at 48000 Hz gives c = 0.125, hence a = 0.125 and b = 0.875. A rate of zero or less gives c =
    // 1, which removes the smoothing.
    n->a = c * g;
    n->b = (1.0f - c) * g;
}

void SNDNODE_firlowpass(SNDFIRNODE* n, int32_t cutoff256, int32_t rate256)
{
    firSetup(n);
    // The cutoff as a fraction of half the sample rate; the factor 256 in both arguments cancels.
    const float f = rate256 > 0 ? 2.0f * static_cast<float>(cutoff256) / static_cast<float>(rate256) : 0.0f;
    n->t[0] = f;
    for (int k = 1; k <= 4; ++k)
        n->t[k] = SND_sinf(static_cast<float>(k) * kPi * f) / (static_cast<float>(k) * kPi);
    firWindow(n->t);
    const float s = n->t[0] + n->t[1] + n->t[2] + n->t[3] + n->t[4];
    // Every tap but the centre one is used twice, so 2s - t[0] is the filter's gain at 0 Hz, and
    // dividing by it makes that gain 1.
    firNormalise(n->t, 2.0f * s - n->t[0]);
}

void SNDNODE_firhighpass(SNDFIRNODE* n, int32_t cutoff256, int32_t rate256)
{
    firSetup(n);
    float f = rate256 > 0 ? 2.0f * static_cast<float>(cutoff256) / static_cast<float>(rate256) : 0.0f;
    // At f = 1 the low-pass would be a centre tap of 1 with zeros around it, and the inversion
    // below would cancel to nothing. The cap keeps a band to pass.
    if (f > 0.8f)
        f = 0.8f;
    n->t[0] = f;
    for (int k = 1; k <= 4; ++k)
        n->t[k] = SND_sinf(static_cast<float>(k) * kPi * f) / (static_cast<float>(k) * kPi);
    firWindow(n->t);
    // Negating the low-pass and adding 1 at the centre leaves the input minus its low part.
    for (int k = 0; k < 5; ++k)
        n->t[k] = -n->t[k];
    n->t[0] += 1.0f;
    // At half the sample rate successive samples alternate in sign, so the alternating sum gives
    // the gain there, and that is the frequency brought to 1.
    const float s = n->t[0] - n->t[1] + n->t[2] - n->t[3] + n->t[4];
    firNormalise(n->t, 2.0f * s - n->t[0]);
}

void SNDNODE_firbandpass(SNDFIRNODE* n, int32_t low256, int32_t high256, int32_t rate256)
{
    firSetup(n);
    float f1 = rate256 > 0 ? 2.0f * static_cast<float>(low256) / static_cast<float>(rate256) : 0.0f;
    const float f2 = rate256 > 0 ? 2.0f * static_cast<float>(high256) / static_cast<float>(rate256) : 0.0f;
    if (f1 > 0.8f)
        f1 = 0.8f;
    n->t[0] = f2 - f1;
    for (int k = 1; k <= 4; ++k)
    {
        const float kp = static_cast<float>(k) * kPi;
        // The difference of two low-pass series, sin(kp * f2) - sin(kp * f1), written as a product
        // and divided by kp.
        n->t[k] = 2.0f * SND_cosf(kp * (f2 + f1) / 2.0f) * SND_sinf(kp * (f2 - f1) / 2.0f) / kp;
    }
    firWindow(n->t);
    // Normalised by the magnitude at the centre of the band (at 0 Hz a band-pass has next to no
    // gain, so dividing by that would blow the taps up).
    const float centre = kPi * (f1 + f2) / 2.0f;
    float h = n->t[0];
    for (int k = 1; k <= 4; ++k)
        h += 2.0f * n->t[k] * SND_cosf(static_cast<float>(k) * centre);
    firNormalise(n->t, h);
}

void SNDNODE_allpassinit(SNDALLPASSNODE* n, int32_t gRaw, int32_t rate256, int32_t ms256)
{
    // Setting the node up again frees its previous line. This reads `destroy` before anything is
    // cleared, and `warned` is read later too, so the structure must be zeroed before its first
    // use here.
    if (n->node.destroy == allpassDestroy)
        allpassDestroy(&n->node);
    clearHeader(&n->node);
    n->node.process = allpassProcess;
    n->node.destroy = allpassDestroy;
    n->line = nullptr;
    n->lineBlock = nullptr;
    n->length = 0;
    n->position = 0;
    // A raw value of 127 gives g = 0.5; 254 would give 1 and is held at 0.999.
    float g = (static_cast<float>(gRaw) / 2.0f) / 127.0f;
    // |g| of 1 or more makes the recursion unstable.
    if (g > 0.999f)
        g = 0.999f;
    if (g < -0.999f)
        g = -0.999f;
    n->g = g;
    const uint32_t rate = rate256 > 0 ? static_cast<uint32_t>(rate256) / 256 : 0;
    const uint32_t ms = ms256 > 0 ? static_cast<uint32_t>(ms256) / 256 : 0;
    const uint32_t length = SND_delaylength(rate, ms);
    // The limit keeps the byte count far inside 32 bits, and the 16 spare bytes pay for rounding
    // the start up to a 16-byte boundary.
    void* block = length < (1u << 26) ? SNDHEAP_alloc(length * sizeof(float) + 16) : nullptr;
    if (!block)
    {
        if (!n->warned)
            SND_warn("all-pass: no memory for a %u-sample line; the node passes its input", length);
        n->warned = 1;
        return;
    }
    n->lineBlock = block;
    n->line = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t{15});
    n->length = static_cast<int32_t>(length);
    std::memset(n->line, 0, length * sizeof(float));
}

void SNDNODE_resonatorinit(SNDRESONATORNODE* n, int32_t freq256, int32_t rate256, int32_t bandwidth256,
                           int32_t gain)
{
    clearHeader(&n->node);
    n->node.process = resonatorProcess;
    n->y1 = n->y2 = 0.0f;
    const float rate = static_cast<float>(rate256) / 256.0f;
    const float freq = static_cast<float>(freq256) / 256.0f;
    const float bw = static_cast<float>(bandwidth256) / 256.0f;
    n->passThrough = 0;
    // A negative bandwidth would put the poles outside the unit circle.
    if (rate <= 0.0f || bw < 0.0f || bw >= rate * 2.0f / kPi || freq <= 0.0f || freq >= rate / 2.0f)
    {
        n->passThrough = 1;
        n->r = n->k = n->inputGain = 0.0f;
        return;
    }
    const float r = 1.0f - bw * kPi / rate;
    // A two-pole filter peaks slightly away from its pole angle; the factor 2r / (1 + r * r) moves
    // the poles so that the peak falls on freq.
    const float k = (2.0f * r / (1.0f + r * r)) * SND_cosf(2.0f * kPi * freq / rate);
    n->r = r;
    n->k = k;
    // The factor 1 - r * r offsets the growth of the peak as r nears 1, and `gain` is in units of
    // 1/256.
    n->inputGain = (1.0f - r * r) * SND_sqrtseries(-k * k) * static_cast<float>(gain) / 256.0f;
}

void SNDNODE_resampleinit(SNDRESAMPLENODE* n, bool cubic, uint8_t features)
{
    clearHeader(&n->node);
    n->node.process = resampleProcess;
    n->step = 0x10000;
    n->frac = 0;
    n->primed = 0;
    // The cubic kernel reads one sample before its index, so its start position is moved up by
    // one; the linear kernel looks only ahead.
    n->history = cubic ? 1 : 0;
    std::memset(n->saved, 0, sizeof(n->saved));
    n->kernel = SNDKERNEL_choose(cubic, features);
}

void SNDKERNEL_linear(int32_t count, const float* src, float* dst, int32_t* index, uint32_t* frac,
                      int32_t stepInt, uint32_t stepFrac)
{
    int32_t i = *index;
    uint32_t f = *frac;
    for (int32_t k = 0; k < count; ++k)
    {
        const float t = static_cast<float>(f) * (1.0f / 4294967296.0f);
        dst[k] = src[i] + t * (src[i + 1] - src[i]);
        const uint32_t before = f;
        f += stepFrac;
        // The fraction fills all 32 bits, so unsigned wrap-around is the carry: 0xC0000000 +
        // 0x80000000 becomes 0x40000000, smaller than before, and the index moves one further.
        i += stepInt + (f < before ? 1 : 0);
    }
    *index = i;
    *frac = f;
}

void SNDKERNEL_cubic(int32_t count, const float* src, float* dst, int32_t* index, uint32_t* frac,
                     int32_t stepInt, uint32_t stepFrac)
{
    int32_t i = *index;
    uint32_t f = *frac;
    for (int32_t k = 0; k < count; ++k)
    {
        const float t = static_cast<float>(f >> 16) * (1.0f / 65536.0f);
        // Reads from src[i - 1] to src[i + 2], so the starting index must be at least 1 and two
        // samples must follow the last position.
        const float sm = src[i - 1], s0 = src[i], s1 = src[i + 1], s2 = src[i + 2];
        // A Catmull-Rom curve through the four points: t = 0 gives s0, t = 1 would give s1, and
        // the samples 0, 0, 1, 1 give 0.5 halfway.
        dst[k] = s0 + 0.5f * t * (s1 - sm) + t * t * (sm - 2.5f * s0 + 2.0f * s1 - 0.5f * s2) +
                 t * t * t * 0.5f * (3.0f * (s0 - s1) - sm + s2);
        const uint32_t before = f;
        f += stepFrac;
        i += stepInt + (f < before ? 1 : 0);
        // Only the top 16 bits enter t, so the lower ones are dropped and cannot build up a hidden
        // carry.
        f &= 0xFFFF0000u;
    }
    *index = i;
    *frac = f;
}
