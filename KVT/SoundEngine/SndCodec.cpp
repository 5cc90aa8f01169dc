// Codec table, PCM nodes (8-bit signed and 16-bit little-endian), silent nodes for ids without a
// decoder, and node creation from the engine heap.
#include "SoundEngine/SndAdpcm.h"
#include "SoundEngine/SndCodec.h"
#include "SoundEngine/SndHeap.h"
#include "SoundEngine/SndLpc.h"
#include "SoundEngine/Snd_local.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace
{

// Turns codec ids into source nodes that produce float samples. SNDCODEC_setupchannel gathers a
// voice's start data, SNDCODEC_create looks up a constructor by codec row and play mode, and the
// constructor fills the node and installs its process function. Each process call writes one block
// and returns 1, or -1 once a finite source has ended. PCM is decoded here in one-shot, looping
// and streamed form, the other decoders are entered from their own modules, and a known id without
// a decoder gets a silent node.
struct Pcm8Table
{
    float t[256];
    Pcm8Table()
    {
        // The byte is read as signed and scaled by 256 to match the 16-bit range: 0x80 becomes
        // -32768 and 0x7F becomes 32512.
        for (int b = 0; b < 256; ++b)
            t[b] = static_cast<float>(static_cast<int8_t>(static_cast<uint8_t>(b))) * 256.0f;
    }
};
const Pcm8Table kPcm8;

void* heapAlloc(uint32_t size)
{
    return SNDHEAP_alloc(size);
}

void heapFree(void* p)
{
    SNDHEAP_free(p);
}

// Stands in until a real buffer source is assigned to the hook, and reports that there is no next
// buffer.
bool noBuffer(int, int, SNDSTREAMBUF*)
{
    return false;
}

void noReport(int, int, int32_t) {}

// Little-endian 16-bit samples to floats. On a little-endian host the bytes are copied as int16 in
// batches of a fixed count into a local buffer: the conversion loop then has a constant trip count
// and cannot alias its output, so the compiler vectorises it at -O2. The rest, and every sample on
// another host, is built from its two bytes.
void convert16(const uint8_t* p, int32_t count, float* out)
{
    int32_t i = 0;
    if constexpr (std::endian::native == std::endian::little)
    {
        constexpr int32_t kBatch = 32;
        for (; count - i >= kBatch; i += kBatch)
        {
            int16_t s[kBatch];
            // Copied instead of read through an int16 pointer, since the data may start at an odd
            // address.
            std::memcpy(s, p + 2 * static_cast<size_t>(i), sizeof(s));
            float* o = out + i;
            for (int32_t j = 0; j < kBatch; ++j)
                o[j] = static_cast<float>(s[j]);
        }
    }
    for (; i < count; ++i)
    {
        // The low byte comes first, so 0x34 0x12 gives 0x1234; the cast to int16 then restores the
        // sign.
        const int16_t v = static_cast<int16_t>(static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
        out[i] = static_cast<float>(v);
    }
}

// Converts count samples from sample index `at` of PCM data.
void convert(const uint8_t* data, int32_t is16, int64_t at, int32_t count, float* out)
{
    // Positions count samples, so 16-bit data needs twice the byte offset.
    if (is16)
        convert16(data + at * 2, count, out);
    else
    {
        const uint8_t* p = data + at;
        for (int32_t i = 0; i < count; ++i)
            out[i] = kPcm8.t[p[i]];
    }
}

// Samples the data can carry.
int64_t pcmCapacity(size_t bytes, int32_t is16)
{
    // An odd last byte of 16-bit data is left out: 7 bytes hold 3 samples.
    return static_cast<int64_t>(is16 ? bytes / 2 : bytes);
}

struct PcmOneShot
{
    // The node must stay the first member, because the process functions cast the node pointer
    // back to the whole struct. The same holds for the other node types here.
    SNDNODE node;
    const uint8_t* data;
    int64_t position;
    int64_t length;
    int64_t available; // samples the data holds
    int32_t is16;
};

int32_t pcmOneShotProcess(SNDNODE* node, int32_t n, float*, float* out, int32_t)
{
    PcmOneShot* s = reinterpret_cast<PcmOneShot*>(node);
    // The end is reported on the pull after the last samples, so the final, partly filled block is
    // still heard.
    if (s->position >= s->length)
        return -1;
    int64_t have = s->length - s->position;
    if (have > n)
        have = n;
    // Data shorter than the length: the rest of the pull is silence and the node ends next time.
    int64_t readable = s->available - s->position;
    if (readable < 0)
        readable = 0;
    // Limited by both the stated length and the samples really present, so a length that is too
    // large cannot read past the data.
    const int32_t take = static_cast<int32_t>(have < readable ? have : readable);
    if (take > 0)
        convert(s->data, s->is16, s->position, take, out);
    SNDCODEC_zero(out, take, n);
    if (take < have)
        s->position = s->length;
    else
        s->position += n;
    return 1;
}

int32_t pcmOneShotPosition(SNDNODE* node)
{
    const PcmOneShot* s = reinterpret_cast<const PcmOneShot*>(node);
    return static_cast<int32_t>(s->position < s->length ? s->position : s->length);
}

SNDERR pcmOneShot(SNDNODE* node, SNDCODECPARAMS* p)
{
    PcmOneShot* s = reinterpret_cast<PcmOneShot*>(node);
    s->data = p->data;
    s->position = 0;
    // A negative length becomes 0, which ends the node on its first pull.
    s->length = p->length > 0 ? p->length : 0;
    s->is16 = p->is16;
    // Null data counts as no samples, so the node plays one block of silence, if its length is
    // above 0, and then ends.
    s->available = p->data ? pcmCapacity(p->dataBytes, p->is16) : 0;
    node->process = pcmOneShotProcess;
    p->position = pcmOneShotPosition;
    return SNDERR_OK;
}

struct PcmLooping
{
    SNDNODE node;
    const uint8_t* data;
    int64_t position;
    int64_t loopStart;
    // The last frame of the loop, inclusive.
    int64_t loopEnd;
    int32_t is16;
};

// Fills the block in pieces and wraps at the loop end, as often as a short loop needs. With a loop
// from 10 to 19, position 16 and a block of 16, it plays 16 to 19, then 10 to 19, then 10 and 11,
// and stops at 12. It does not end by itself.
int32_t pcmLoopingProcess(SNDNODE* node, int32_t n, float*, float* out, int32_t)
{
    PcmLooping* s = reinterpret_cast<PcmLooping*>(node);
    int32_t done = 0;
    while (done < n)
    {
        // The end is inclusive, hence the extra one: at the last frame there is still one to play.
        int64_t chunk = s->loopEnd - s->position + 1;
        if (chunk > n - done)
            chunk = n - done;
        if (chunk <= 0)
        {
            // Never met with a checked loop; guards against a position past the end.
            s->position = s->loopStart;
            continue;
        }
        convert(s->data, s->is16, s->position, static_cast<int32_t>(chunk), out + done);
        s->position += chunk;
        done += static_cast<int32_t>(chunk);
        if (s->position > s->loopEnd)
            s->position = s->loopStart;
    }
    return 1;
}

int32_t pcmLoopingPosition(SNDNODE* node)
{
    return static_cast<int32_t>(reinterpret_cast<const PcmLooping*>(node)->position);
}

SNDERR pcmOneShotFallback(SNDNODE* node, SNDCODECPARAMS* p);

SNDERR pcmLooping(SNDNODE* node, SNDCODECPARAMS* p)
{
    // pcmLoopingProcess reads without looking at the data size, so the whole loop must be proven
    // to fit here, before the node is set up.
    const int64_t cap = p->data ? pcmCapacity(p->dataBytes, p->is16) : 0;
    if (p->loopStart < 0 || p->loopEnd < p->loopStart || p->loopEnd >= cap)
    {
        // A loop outside the data would never advance or read past it: play once instead.
        return pcmOneShotFallback(node, p);
    }
    PcmLooping* s = reinterpret_cast<PcmLooping*>(node);
    s->data = p->data;
    // Playback begins at the first sample, not at the loop start, so the part before the loop is
    // heard once.
    s->position = 0;
    s->loopStart = p->loopStart;
    s->loopEnd = p->loopEnd;
    s->is16 = p->is16;
    node->process = pcmLoopingProcess;
    p->position = pcmLoopingPosition;
    return SNDERR_OK;
}

SNDERR pcmOneShotFallback(SNDNODE* node, SNDCODECPARAMS* p)
{
    // The fallback puts a PcmOneShot into memory allotted for the looping entry, whose table size
    // is that of PcmLooping plus 8.
    static_assert(sizeof(PcmOneShot) <= sizeof(PcmLooping) + 8, "fallback fits");
    return pcmOneShot(node, p);
}

struct PcmStreamed
{
    SNDNODE node;
    const uint8_t* buffer;
    int64_t samples; // -1 before the first buffer
    int64_t position;
    int32_t voice;
    int32_t channel;
    int32_t is16;
    int32_t consumed;
};

// Supplies the two PCM steps that SNDCODEC_streampull works with: decode converts what is left of
// the current buffer and returns the number of samples, 0 when it is used up, and start switches
// to a new buffer.
int32_t pcmStreamedProcess(SNDNODE* node, int32_t n, float*, float* out, int32_t)
{
    PcmStreamed* s = reinterpret_cast<PcmStreamed*>(node);
    const auto decode = [s](float* to, int32_t wanted)
    {
        if (s->samples < 0 || s->position >= s->samples)
            return 0;
        const int32_t take = static_cast<int32_t>(std::min<int64_t>(s->samples - s->position, wanted));
        convert(s->buffer, s->is16, s->position, take, to);
        s->position += take;
        return take;
    };
    const auto start = [s](const SNDSTREAMBUF& b)
    {
        // Only the frames the buffer's bytes carry are read.
        const int64_t frames = b.frames < 0 ? 0 : b.frames;
        // Only the pointer is kept, so the buffer's bytes must stay in place while samples are
        // still read from it.
        s->buffer = b.data;
        s->samples = std::min(frames, pcmCapacity(b.bytes, s->is16));
        s->position = 0;
    };
    return SNDCODEC_streampull(s->voice, s->channel, &s->consumed, n, out, decode, start);
}

int32_t pcmStreamedPosition(SNDNODE*)
{
    return -1;
}

SNDERR pcmStreamed(SNDNODE* node, SNDCODECPARAMS* p)
{
    PcmStreamed* s = reinterpret_cast<PcmStreamed*>(node);
    s->buffer = nullptr;
    // Marks that no buffer has arrived, which makes decode return 0.
    s->samples = -1;
    s->position = 0;
    s->voice = p->voice;
    s->channel = p->channelIndex;
    s->is16 = p->is16;
    s->consumed = 0;
    node->process = pcmStreamedProcess;
    // A streamed node offers no position function, so the channel's position callback ends up
    // null.
    p->position = nullptr;
    (void)pcmStreamedPosition;
    return SNDERR_OK;
}

// Silent node for ids without a decoder: `length` < 0 plays forever.
struct Silent
{
    SNDNODE node;
    int64_t position;
    int64_t length;
};

int32_t silentProcess(SNDNODE* node, int32_t n, float*, float* out, int32_t)
{
    Silent* s = reinterpret_cast<Silent*>(node);
    // A length of 0 ends on the first pull; a negative one skips the test and plays on.
    if (s->length >= 0 && s->position >= s->length)
        return -1;
    SNDCODEC_zero(out, 0, n);
    s->position += n;
    return 1;
}

int32_t silentPosition(SNDNODE* node)
{
    const Silent* s = reinterpret_cast<const Silent*>(node);
    // The position advances by whole blocks, so it can pass the length and is limited here. The
    // next line caps it again because an endless node can outgrow 32 bits.
    const int64_t p = s->length >= 0 && s->position > s->length ? s->length : s->position;
    return static_cast<int32_t>(p > 0x7FFFFFFF ? 0x7FFFFFFF : p);
}

constexpr SNDCODECENTRY kEmpty{nullptr, 0};

// Three entries per codec row, in the order one-shot, looping, streamed: row 2 in looping mode is
// entry 2 * 3 + 1 = 7.
SNDCODECENTRY g_table[kCodecIndexCount * 3];
bool g_tableFilled = false;

void fillTable()
{
    // The first two modes share one size, since the looping constructor may build a one-shot node
    // instead.
    const SNDCODECENTRY pcm[3] = {{pcmOneShot, sizeof(PcmLooping) + 8},
                                  {pcmLooping, sizeof(PcmLooping) + 8},
                                  {pcmStreamed, sizeof(PcmStreamed)}};
    const SNDCODECENTRY adpcm[3] = {{SNDADPCM_oneshot, SNDADPCM_nodesize(0)},
                                    {SNDADPCM_looping, SNDADPCM_nodesize(1)},
                                    {SNDADPCM_streamed, SNDADPCM_nodesize(2)}};
    const SNDCODECENTRY lpc[3] = {{SNDLPC_oneshot, SNDLPC_nodesize(0)},
                                  {SNDLPC_looping, SNDLPC_nodesize(1)},
                                  {SNDLPC_streamed, SNDLPC_nodesize(2)}};
    // Rows that are not filled below keep the empty entry, which SNDCODEC_create turns into a
    // silent node.
    for (auto& e : g_table)
        e = kEmpty;
    // Rows 0 and 1 share the PCM constructors and differ only in the is16 flag that
    // SNDCODEC_create sets. Rows 3 and 4 share the LPC ones.
    for (int m = 0; m < 3; ++m)
    {
        g_table[0 * 3 + m] = pcm[m];
        g_table[1 * 3 + m] = pcm[m];
        g_table[2 * 3 + m] = adpcm[m];
        g_table[3 * 3 + m] = lpc[m];
        g_table[4 * 3 + m] = lpc[m];
    }
    g_tableFilled = true;
}

} // namespace

void* (*SNDCODEC_alloc)(uint32_t size) = heapAlloc;
void (*SNDCODEC_free)(void* ptr) = heapFree;
bool (*SNDCODEC_nextbuffer)(int voice, int channel, SNDSTREAMBUF* out) = noBuffer;
void (*SNDCODEC_consumed)(int voice, int channel, int32_t frames) = noReport;

void SNDCODEC_zero(float* out, int32_t from, int32_t n)
{
    // Nothing is written when the block is already full, so callers need not test for that.
    if (from < n)
        std::memset(out + from, 0, sizeof(float) * static_cast<size_t>(n - from));
}

float SNDCODEC_pcm8(uint8_t b)
{
    return kPcm8.t[b];
}

// Gives the table row of a codec id, or -1 for an unknown one, which SNDCODEC_create refuses. Ids
// 16, 23 and 64 have rows but no constructor.
int SNDCODEC_index(int codecId)
{
    switch (codecId)
    {
        case 9:
            return 0;
        case 8:
            return 1;
        case 10:
            return 2;
        case 4:
            return 3;
        case 22:
            return 4;
        case 16:
            return 5;
        case 23:
            return 6;
        case 64:
            return 7;
        default:
            return -1;
    }
}

const SNDCODECENTRY& SNDCODEC_entry(int index, int mode)
{
    // Filled on the first lookup, so entries must be fetched through here and not straight from
    // the table.
    if (!g_tableFilled)
        fillTable();
    // A bad index or mode yields the empty entry, so the returned reference can be used in either
    // case.
    if (index < 0 || index >= kCodecIndexCount || mode < 0 || mode > 2)
        return kEmpty;
    return g_table[index * 3 + mode];
}

SNDNODE* SNDCODEC_create(int codecId, int mode, SNDCODECPARAMS* p, SNDERR* err)
{
    *err = SNDERR_OK;
    // Cleared first, so that a failed creation leaves no position function behind.
    p->position = nullptr;
    const int index = SNDCODEC_index(codecId);
    if (index < 0 || mode < 0 || mode > 2)
    {
        *err = SNDERR_NOVOICE;
        return nullptr;
    }
    // Must be set before construct runs, because the PCM constructors use it to work out how many
    // samples the data holds.
    p->is16 = codecId == 8 ? 1 : 0;
    const SNDCODECENTRY& e = SNDCODEC_entry(index, mode);
    const uint32_t size = e.construct ? e.size : static_cast<uint32_t>(sizeof(Silent));
    SNDNODE* node = static_cast<SNDNODE*>(SNDHEAP_calloc(size));
    if (!node)
    {
        *err = SNDERR_NOVOICE;
        return nullptr;
    }
    // The header is filled before construct, so a constructor can install its own destroy function
    // and it will stay.
    node->destroy = nullptr;
    node->rank = kRankSource;
    node->port = static_cast<uint8_t>(p->channelIndex);
    if (!e.construct)
    {
        Silent* s = reinterpret_cast<Silent*>(node);
        s->position = 0;
        // A one-shot sound without a decoder stays silent for its stated length and then ends;
        // looping and streamed ones stay silent until released.
        s->length = mode == kCodecOneShot ? (p->length > 0 ? p->length : 0) : -1;
        node->process = silentProcess;
        p->position = silentPosition;
        return node;
    }
    const SNDERR r = e.construct(node, p);
    if (r < 0)
    {
        // A constructor may have set destroy before it failed, so that cleanup runs before the
        // memory goes. Its own error code is replaced by SNDERR_NOVOICE.
        if (node->destroy)
            node->destroy(node);
        SNDHEAP_free(node);
        p->position = nullptr;
        *err = SNDERR_NOVOICE;
        return nullptr;
    }
    return node;
}

void SNDCODEC_destroy(SNDNODE* node)
{
    if (!node)
        return;
    if (node->destroy)
        node->destroy(node);
    SNDHEAP_free(node);
}

SNDERR SNDCODEC_setupchannel(SNDCHANNEL* ch, int slot, const SNDSTART& start, int channelIndex)
{
    const SNDSTARTCHANNEL& c = start.channel[channelIndex];
    SNDCODECPARAMS p{};
    p.data = static_cast<const uint8_t*>(c.data);
    // Null data counts as 0 bytes whatever size was given, so the capacity checks in the
    // constructors reject reads from it.
    p.dataBytes = c.data ? c.dataBytes : 0;
    p.loopData = static_cast<const uint8_t*>(c.loopData);
    p.loopBytes = c.loopData ? c.loopBytes : 0;
    p.channels = start.channelCount;
    // The node parameters are signed 32-bit, so a larger value is held at the maximum; 0x80000000
    // would otherwise turn negative.
    p.length = static_cast<int32_t>(start.length > 0x7FFFFFFF ? 0x7FFFFFFF : start.length);
    p.loopStart = static_cast<int32_t>(start.loopStart > 0x7FFFFFFF ? 0x7FFFFFFF : start.loopStart);
    p.loopEnd = static_cast<int32_t>(start.loopEnd > 0x7FFFFFFF ? 0x7FFFFFFF : start.loopEnd);
    p.voice = slot;
    p.features = g_snd.cpuFeatures;
    p.variant = start.variant;
    p.channelIndex = channelIndex;
    SNDERR err = SNDERR_OK;
    // The mode depends on whether a length was given and on the loop end after its cap.
    SNDNODE* node = SNDCODEC_create(start.codec, SNDCODEC_mode(start.length != 0, p.loopEnd), &p, &err);
    if (!node)
        return err;
    ch->decoder = node;
    // The constructor has left its position function in the parameters, and it belongs to this
    // decoder node.
    ch->position = p.position;
    SNDNODE_insert(&ch->head, node);
    // State 1 means built but not yet playing; SNDCHAN_start moves it to 2, and SNDCHAN_release
    // needs a nonzero state to free the chain.
    ch->state = 1;
    return SNDERR_OK;
}
