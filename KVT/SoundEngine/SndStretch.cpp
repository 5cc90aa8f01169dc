// Time-stretch node: segment decisions, splices and the pull.
#include "SoundEngine/SndStretch.h"

#include "SoundEngine/Snd_local.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int64_t (*SNDSTRETCH_streamframes)(int32_t stream) = nullptr;
int32_t (*SNDSTRETCH_streamofvoice)(int32_t voice) = nullptr;

namespace
{

struct Decision
{
    int32_t d;       // 0 pass, +c repeat, -c drop
    int32_t advance; // table bytes used
    float error;
};

// Decides one segment from the table position and error; changes nothing.
Decision Decide(const SNDSTRETCHNODE* n, const uint8_t* table, float error, int32_t sourceLeft)
{
    const int32_t L = n->segment;
    const float f = n->factor;
    const float A = static_cast<float>(L) + error - f * static_cast<float>(L);
    // Near the end, and past the table's last byte, segments pass.
    if (sourceLeft < 2 * L || table >= n->tableEnd)
        return {0, table < n->tableEnd ? 1 : 0, A};
    // The lag is held to L so that a splice never reads outside its two segments.
    const int32_t c = L / 2 + std::min<int32_t>(*table, L / 2);
    if (f < 1.0f)
    {
        const float B = static_cast<float>(2 * L - c) + error - 2.0f * f * static_cast<float>(L);
        if (std::fabs(A) < std::fabs(B))
            return {0, 1, A};
        return {-c, 2, B};
    }
    const float B = static_cast<float>(L + c) + error - f * static_cast<float>(L);
    if (std::fabs(A) < std::fabs(B))
        return {0, 1, A};
    return {c, 1, B};
}

int32_t Output(int32_t L, int32_t d)
{
    return d == 0 ? L : (d > 0 ? L + d : 2 * L + d);
}

// Input frames a decision reads from the pulled input, given the carry state before it and
// whether it leaves B in the carry buffer.
int32_t InputUsed(int32_t L, int32_t d, bool carried)
{
    if (carried)
        return d == 0 ? 0 : L;
    return d == 0 ? L : 2 * L;
}

void Crossfade(const float* A, const float* B, float* dst, int32_t L, int32_t d)
{
    const int32_t c = d < 0 ? -d : d;
    const float step = (d > 0 ? -1.0f : 1.0f) / static_cast<float>(L);
    float w = d > 0 ? 1.0f : 0.0f;
    for (int32_t i = 0; i < L - c; ++i, w += step)
        dst[i] = w * A[c + i] + (1.0f - w) * A[i];
    for (int32_t j = 0; j < c; ++j, w += step)
        dst[L - c + j] = w * B[j] + (1.0f - w) * A[L - c + j];
}

// Input frames needed for n outputs, simulated on copies of the table position and error.
int32_t InputNeeded(const SNDSTRETCHNODE* n, int32_t outputs)
{
    if (n->ready >= outputs)
        return 0;
    const int32_t L = n->segment;
    int32_t wanted = outputs - n->ready;
    const uint8_t* table = n->table;
    float error = n->error;
    int32_t left = n->sourceLeft;
    bool carried = n->carry > 0;
    int32_t need = 0;
    while (wanted > 0 && left >= L)
    {
        const Decision dec = Decide(n, table, error, left);
        table += dec.advance;
        error = dec.error;
        need += InputUsed(L, dec.d, carried);
        // A repeat leaves the following segment in the carry buffer, already read.
        carried = dec.d > 0;
        left -= dec.d < 0 ? 2 * L : L;
        wanted -= Output(L, dec.d);
    }
    if (wanted > 0 && left < L)
        need += std::min(wanted, left);
    return need;
}

// Produces `outputs` frames into out from `in` (the pulled input); returns the frames delivered.
int32_t Produce(SNDSTRETCHNODE* n, const float* in, int32_t inFrames, int32_t outputs, float* out)
{
    const int32_t L = n->segment;
    int32_t done = 0;
    int32_t ip = 0;
    auto deliver = [&]()
    {
        const int32_t k = std::min(outputs - done, n->ready);
        std::memcpy(out + done, n->outBuffer + n->readPos, sizeof(float) * static_cast<size_t>(k));
        done += k;
        n->readPos += k;
        n->ready -= k;
    };
    deliver();
    bool lastRepeat = false;
    while (done < outputs && n->sourceLeft >= L)
    {
        const Decision dec = Decide(n, n->table, n->error, n->sourceLeft);
        const bool carried = n->carry > 0;
        if (ip + InputUsed(L, dec.d, carried) > inFrames)
            break; // the upstream gave less than it was asked for
        n->table += dec.advance;
        n->error = dec.error;
        const float* A = carried ? n->carryBuffer : in + ip;
        const float* B = carried ? in + ip : in + ip + L;
        const int32_t d = dec.d;
        if (d == 0)
        {
            std::memcpy(n->outBuffer, A, sizeof(float) * static_cast<size_t>(L));
            n->sourceLeft -= L;
            n->ready = L;
            ip = static_cast<int32_t>(B - in);
        }
        else if (d > 0)
        {
            std::memcpy(n->outBuffer, A, sizeof(float) * static_cast<size_t>(d));
            Crossfade(A, B, n->outBuffer + d, L, d);
            n->sourceLeft -= L;
            n->ready = L + d;
            ip = static_cast<int32_t>(B - in);
        }
        else
        {
            const int32_t c = -d;
            Crossfade(A, B, n->outBuffer, L, d);
            std::memcpy(n->outBuffer + L, B + c, sizeof(float) * static_cast<size_t>(L - c));
            n->sourceLeft -= 2 * L;
            n->ready = 2 * L - c;
            ip = static_cast<int32_t>(B - in) + L;
        }
        n->carry = 0;
        n->readPos = 0;
        lastRepeat = d > 0;
        // The repeated segment's successor was read as B: keep it for the next segment.
        if (lastRepeat)
        {
            std::memcpy(n->carryBuffer, in + ip, sizeof(float) * static_cast<size_t>(L));
            n->carry = L;
            ip += L;
        }
        deliver();
    }
    if (done < outputs && n->sourceLeft < L && n->carry == 0)
    {
        const int32_t k = std::min({outputs - done, n->sourceLeft, inFrames - ip});
        std::memcpy(out + done, in + ip, sizeof(float) * static_cast<size_t>(std::max(k, 0)));
        if (k > 0)
        {
            done += k;
            n->sourceLeft -= k;
        }
    }
    return done;
}

int32_t ProcessPart(SNDSTRETCHNODE* s, int32_t n, float* work, float* out, int32_t flags)
{
    // Past the covered frames the upstream passes through, so that its end arrives.
    if (s->sourceLeft <= 0 && s->ready == 0)
        return s->node.in1 == nullptr ? -1 : SNDNODE_pull(s->node.in1, n, work, out, flags);
    const int32_t m = InputNeeded(s, n);
    if (m > kNodeWorkFloats && n > 1)
    {
        const int32_t half = n / 2;
        const int32_t r = ProcessPart(s, half, work, out, flags);
        if (r <= 0)
            return r;
        const int32_t r2 = ProcessPart(s, n - half, work, out + half, flags);
        return r2 <= 0 ? half : n;
    }
    if (s->stream >= 0 && SNDSTRETCH_streamframes != nullptr && SNDSTRETCH_streamframes(s->stream) < m)
        return 0;
    int32_t got = 0;
    if (m >= 1)
    {
        if (s->node.in1 == nullptr)
            return -1;
        got = SNDNODE_pull(s->node.in1, m, out, work, s->node.port);
        if (got <= 0)
            return got;
        // Only a streamed codec counts what it delivered; any other source filled the whole pull.
        got = s->counted ? std::min(got, m) : m;
    }
    const int32_t done = Produce(s, work, got, n, out);
    std::fill(out + done, out + n, 0.0f);
    return n;
}

} // namespace

bool SNDSTRETCH_create(SNDSTRETCHNODE* n, const uint8_t* table, uint32_t tableSize, uint32_t frames,
                       int32_t stream)
{
    if (table == nullptr || tableSize < kStretchHeader || table[1] < 1)
        return false;
    std::memset(n, 0, sizeof(*n));
    n->node.process = SNDSTRETCH_process;
    n->node.rank = kRankTimeStretch;
    n->table = table + kStretchHeader;
    n->tableEnd = table + tableSize;
    n->stream = stream;
    n->counted = stream >= 0 || frames == 0 ? 1 : 0;
    n->factor = 1.0f;
    n->segment = 2 * table[1];
    uint32_t covered =
        (uint32_t{table[2]} << 24) | (uint32_t{table[3]} << 16) | (uint32_t{table[4]} << 8) | table[5];
    if (frames != 0)
        covered = std::min(covered, frames);
    n->sourceLeft = static_cast<int32_t>(std::min<uint32_t>(covered, 0x7FFFFFFF));
    return true;
}

void SNDSTRETCH_setspeed(SNDSTRETCHNODE* n, uint32_t speed)
{
    const float f = static_cast<float>(speed) / 4096.0f;
    n->factor = std::clamp(f, 0.5f, 2.0f);
}

int32_t SNDSTRETCH_process(SNDNODE* node, int32_t n, float* work, float* out, int32_t flags)
{
    return ProcessPart(reinterpret_cast<SNDSTRETCHNODE*>(node), n, work, out, flags);
}

SNDERR SNDSTRETCH_attach(SNDCHANNEL* ch, const SNDSTART& start, int channelIndex)
{
    const SNDSTARTCHANNEL& c = start.channel[channelIndex];
    if (ch == nullptr || c.stretchTable == nullptr || c.stretchBytes < kStretchHeader)
        return SNDERR_OK;
    SNDNODE* node = SNDCHAN_newnode(sizeof(SNDSTRETCHNODE));
    if (node == nullptr)
        return SNDERR_NOVOICE;
    const int32_t stream = start.length == 0 && SNDSTRETCH_streamofvoice != nullptr
                               ? SNDSTRETCH_streamofvoice(start.leader)
                               : -1;
    auto* n = reinterpret_cast<SNDSTRETCHNODE*>(node);
    if (!SNDSTRETCH_create(n, static_cast<const uint8_t*>(c.stretchTable),
                           static_cast<uint32_t>(std::min<size_t>(c.stretchBytes, 0xFFFFFFFF)), start.length,
                           stream))
    {
        SNDCHAN_freenode(node);
        return SNDERR_OK;
    }
    SNDNODE_insert(&ch->head, node);
    ch->stretch = node;
    return SNDERR_OK;
}

void SNDSTRETCH_channelspeed(SNDNODE* stretch, uint16_t speed)
{
    if (stretch != nullptr && stretch->process == SNDSTRETCH_process)
        SNDSTRETCH_setspeed(reinterpret_cast<SNDSTRETCHNODE*>(stretch), speed);
}
