// Hardware voices on the device's voice buffers.
#include "SoundEngine/SndHw.h"
#include "SoundEngine/SndBackend.h"
#include "SoundEngine/SndBank.h"
#include "SoundEngine/SndCodec.h"
#include "SoundEngine/SndDecode.h"
#include "SoundEngine/SndStretch.h"
#include "SoundEngine/SndVStrm.h"

#include "Host/Sound.h"
#include "Host/SoundVoices.h"

#include <cmath>
#include <cstring>

namespace
{

// Plays single-channel sounds on the device's voice buffers, either as a duplicate of a buffer
// decoded in advance or as a ring refilled from a codec chain. SNDHW_bankadd decodes samples into
// g_static and maps their data pointers to entries through g_keys, where startStatic looks them
// up. SNDHW_start builds a HwVoice, stores it in the back end's hwChain, picks an ops table and
// applies the voice settings before play. SNDHW_feed then pulls the chain, whose head node's fill
// writes ahead of the device cursor, while SNDHW_poll ends static voices. hwTeardown is the shared
// exit.
constexpr uint16_t kRankHwVoice = 0;
// Ranks are set before SNDNODE_insert. They run from the voice node at 0, which pulls, back to the
// codec at 5, which produces, so samples pass codec, stretch, high-pass and low-pass in that
// order.
constexpr uint16_t kRankHwLowpass = 2;
constexpr uint16_t kRankHwHighpass = 3;
constexpr uint16_t kRankHwStretch = 4;
constexpr uint16_t kRankHwCodec = 5;

struct StaticEntry
{
    const host::SoundVoices* owner; // the device the buffer lives on; another one's entry is free
    const uint8_t* data;            // null: free
    const uint8_t* loopData;
    int buffer;
    int32_t length;
    int32_t loopStart;
    int32_t loopEnd;
    int8_t variant;
    uint16_t rate;
    uint8_t codec;
    uint8_t format;
};

StaticEntry g_static[kHwStaticEntries];
SNDHWKEY g_keys[kHwKeyEntries];
uint32_t g_passes = 0;
// Scratch shared by all decoded voices. This works because voices are pulled one after another, so
// nothing in it may be expected to survive from one pull to the next.
float g_work[2][kNodeWorkFloats];

// The back-end object of a hardware voice; its node heads the decoded chain.
struct HwVoice
{
    // Must stay the first member: fill receives the node pointer and casts it back to HwVoice.
    SNDNODE node;
    // Hz per pitch unit: the sample rate divided by 4096, so a pitch of 4096 plays at the sample's
    // own rate.
    float freqFactor;
    uint32_t streaming;
    uint32_t looping;
    int32_t frequency;
    int32_t latencyMs;
    // Write-ahead in frames: how far the ring should be filled beyond the device's write cursor.
    int32_t prefill;
    // Next ring frame to write, kept within 0..16383 by fill.
    int32_t writePos;
    // -1 while the chain still delivers; after its end, the frames left to play before the voice
    // is reported finished.
    int32_t tailFrames;
    int buffer;
    int32_t sampleRate;
    SNDNODE* codec;
    SNDNODE* lowpass;
    SNDNODE* highpass;
    SNDNODE* stretch;
    int32_t (*position)(SNDNODE*);
    SNDNODE* head;
};

// Null when there is no sound host, so callers test the result and look the device up afresh
// instead of keeping the pointer.
host::SoundVoices* voices()
{
    host::Sound* s = SNDOUT_host();
    return s ? &s->voices() : nullptr;
}

HwVoice* hwOf(SNDBACKEND* be)
{
    return be && be->hwChain ? static_cast<HwVoice*>(be->hwChain) : nullptr;
}

// Process callback of the chain's head: moves n frames from the chain into the ring at writePos. A
// negative result makes SNDHW_feed end the voice.
int32_t fill(SNDNODE* node, int32_t n, float* work, float* out, int32_t)
{
    HwVoice* hw = reinterpret_cast<HwVoice*>(node);
    if (n <= 0)
        return 1;
    // When the chain ends, prefill frames of sound are still waiting in the ring. The countdown
    // lets them play while the fills go on writing silence over old ring contents. With a prefill
    // of 2192 and fills of 256, the ninth fill takes the count to -112 and returns -1.
    if (hw->tailFrames >= 0)
    {
        hw->tailFrames -= n;
        if (hw->tailFrames <= 0)
            return -1;
    }
    host::SoundVoices* sv = voices();
    host::VoiceRegions r{};
    // Frames are 16-bit mono, hence the factor 2 for bytes. A failed lock leaves writePos alone,
    // so the next fill aims at the same place.
    if (!sv ||
        !sv->lock(hw->buffer, static_cast<uint32_t>(hw->writePos) * 2, static_cast<uint32_t>(n) * 2, r))
        return 0;
    // A write across the ring's end comes back as two regions. At writePos 16300 with n of 256,
    // the first takes 84 frames and the second 172, and each is pulled from the chain separately.
    void* regions[2] = {r.first, r.second};
    const uint32_t bytes[2] = {r.firstBytes, r.secondBytes};
    for (int k = 0; k < 2; ++k)
    {
        if (!regions[k] || bytes[k] == 0)
            continue;
        const int32_t frames = static_cast<int32_t>(bytes[k] / 2);
        // The two scratch buffers change roles here: the input node delivers into work and uses
        // out as its own scratch, which is why the copy below reads work.
        const int32_t got = node->in1 ? SNDNODE_pull(node->in1, frames, out, work, 0) : 0;
        uint8_t* dst = static_cast<uint8_t*>(regions[k]);
        // Any delivery is copied, a one-frame region's sample included.
        if (got > 0)
        {
            for (int32_t i = 0; i < frames; ++i)
            {
                // Samples are stored low byte first, independent of the host's byte order.
                const uint16_t v = static_cast<uint16_t>(SNDMIX_tosample(work[i]));
                dst[2 * i] = static_cast<uint8_t>(v & 0xFF);
                dst[2 * i + 1] = static_cast<uint8_t>(v >> 8);
            }
        }
        else
            std::memset(dst, 0, bytes[k]);
        // Armed only from -1, since an ended chain keeps returning negative and would otherwise
        // restart the countdown on each fill.
        if (got < 0 && hw->tailFrames == -1)
            hw->tailFrames = hw->prefill;
    }
    sv->unlock(hw->buffer, r);
    hw->writePos += n;
    // One subtraction is enough because n is at most 256, far below the ring length.
    if (hw->writePos >= kHwRingFrames)
        hw->writePos -= kHwRingFrames;
    return n;
}

// A codec node can own a separate decoder, as the linear-predictive ones do, so it has its own
// destroy call; the filter and stretch nodes are simply freed. Clearing the pointers prevents a
// second free.
void freeChain(HwVoice* hw)
{
    if (hw->codec)
        SNDCODEC_destroy(hw->codec);
    if (hw->lowpass)
        SNDCHAN_freenode(hw->lowpass);
    if (hw->highpass)
        SNDCHAN_freenode(hw->highpass);
    if (hw->stretch)
        SNDCHAN_freenode(hw->stretch);
    hw->codec = hw->lowpass = hw->highpass = hw->stretch = nullptr;
}

// Shared by hwStop and the failure paths of SNDHW_start. Without a device the buffer calls are
// skipped, but nodes and HwVoice are still freed. A second call returns early because hwChain is
// null by then.
void hwTeardown(SNDBACKEND* be)
{
    HwVoice* hw = hwOf(be);
    if (!hw)
        return;
    if (host::SoundVoices* sv = voices())
    {
        // A start that failed before making its buffer arrives here with buffer still 0, so both
        // calls can receive 0.
        sv->stop(hw->buffer);
        sv->release(hw->buffer);
    }
    freeChain(hw);
    SNDHEAP_free(hw);
    be->hwChain = nullptr;
    be->hwHead = nullptr;
    // Outside a hardware voice's life, object points back at the back end itself.
    be->object = be;
    std::memset(be->hwNodes, 0, sizeof(be->hwNodes));
}

void hwStop(SNDBACKEND* be)
{
    hwTeardown(be);
    SNDVOICE_release(be->voice);
}

// Turns a pitch into a buffer frequency, limited to the device's range. With a 22050 Hz sample,
// pitch 0x2000 gives 44100 Hz.
void hwPitch(SNDBACKEND* be, uint16_t p)
{
    HwVoice* hw = hwOf(be);
    host::SoundVoices* sv = voices();
    if (!hw || !sv)
        return;
    double f = std::nearbyint(static_cast<double>(p) * hw->freqFactor);
    if (f < host::kVoiceMinRate)
        f = host::kVoiceMinRate;
    if (f > host::kVoiceMaxRate)
        f = host::kVoiceMaxRate;
    const int32_t hz = static_cast<int32_t>(f);
    if (sv->setFrequency(hw->buffer, static_cast<uint32_t>(hz)))
    {
        // Stored only after the device accepted the rate. The prefill follows it, because the same
        // latency in milliseconds covers more frames at a higher rate.
        hw->frequency = hz;
        hw->prefill = static_cast<int32_t>(int64_t{hw->latencyMs} * hz / 1000);
    }
}

// Converts milliseconds to a write-ahead in whole blocks of 16 frames, matching the rounding of
// the cursor in hwWritable. At 22050 Hz, 100 ms is 2205 frames, rounded down to 2192; the cap is
// 8192.
void hwLatency(SNDBACKEND* be, int32_t ms)
{
    HwVoice* hw = hwOf(be);
    if (!hw)
        return;
    hw->latencyMs = ms < 0 ? 0 : ms;
    int32_t p = static_cast<int32_t>(int64_t{hw->frequency} * hw->latencyMs / 1000) & ~15;
    // The write-ahead must leave room in the ring for the next writes.
    hw->prefill = p < kHwRingFrames / 2 ? p : kHwRingFrames / 2;
}

void hwPan(SNDBACKEND* be, uint16_t direction, uint16_t elevation)
{
    HwVoice* hw = hwOf(be);
    host::SoundVoices* sv = voices();
    if (!hw || !sv)
        return;
    float x = 0, y = 0, z = 0;
    SND_position3d(direction, elevation, &x, &y, &z);
    // SND_position3d answers on a scale where 65536 stands for 1.0, while the device takes plain
    // floats.
    sv->setPosition(hw->buffer, x / 65536.0f, y / 65536.0f, z / 65536.0f);
}

// The voice buffers offer no reverb property set: the send does nothing.
void hwFxsend(SNDBACKEND*, int16_t) {}

// The cursor is in bytes of 16-bit mono, so half of it is the frame. -1 means no position is
// available.
int32_t hwStaticPosition(SNDBACKEND* be)
{
    HwVoice* hw = hwOf(be);
    host::SoundVoices* sv = voices();
    uint32_t play = 0;
    if (!hw || !sv || !sv->cursors(hw->buffer, &play, nullptr))
        return -1;
    return static_cast<int32_t>(play / 2);
}

// The ring cursor wraps every 16384 frames and says nothing about the place in the sample, so the
// codec is asked instead. Codecs that set no position function, such as the linear-predictive
// streamed one, give -1.
int32_t hwDecodedPosition(SNDBACKEND* be)
{
    HwVoice* hw = hwOf(be);
    if (!hw || !hw->position || !hw->codec)
        return -1;
    return hw->position(hw->codec);
}

// Returns 1 for finished. A missing device or a failed query also counts as finished, so the voice
// slot is not held forever.
int32_t hwPoll(SNDBACKEND* be)
{
    HwVoice* hw = hwOf(be);
    host::SoundVoices* sv = voices();
    bool playing = false;
    if (!hw || !sv || !sv->playing(hw->buffer, playing))
        return 1;
    return playing ? 0 : 1;
}

// Frames that may be written now: the target, write cursor plus prefill, minus writePos.
int32_t hwWritable(SNDBACKEND* be)
{
    HwVoice* hw = hwOf(be);
    host::SoundVoices* sv = voices();
    uint32_t write = 0;
    if (!hw || !sv || !sv->cursors(hw->buffer, nullptr, &write))
        return 0;
    // With prefill 2192, the cursor at frame 16000 and writePos already wrapped to 100, this gives
    // 18092, and removing one ring length leaves 1708.
    int32_t w = hw->prefill - hw->writePos + (static_cast<int32_t>(write / 2) & ~15);
    if (w >= kHwRingFrames)
        w -= kHwRingFrames;
    // Negative means writePos is taken to be at or beyond the target, for example after a lower
    // pitch shortened the prefill; nothing is written until the cursor catches up.
    if (w < 0)
        w = 0;
    return w;
}

// The chain's time-stretch node, when the sample has a stretch table, takes s / 4096 (0.5 .. 2.0).
void hwSpeed(SNDBACKEND* be, uint16_t s)
{
    if (HwVoice* hw = hwOf(be))
        SNDSTRETCH_channelspeed(hw->stretch, s);
}

// One-pole low-pass at the sample's rate (removed at half that rate and above, and for 0 or less);
// false when the node cannot be made.
bool setLowpass(SNDBACKEND* be, int32_t f)
{
    HwVoice* hw = hwOf(be);
    if (!hw)
        return true;
    // The ratio is the cutoff relative to half the sample rate. At 22050 Hz a cutoff of 11025
    // gives 1.0 and removes the node, while 5000 keeps it.
    const double ratio = static_cast<double>(f) / (hw->sampleRate * 0.5);
    if (f > 0 && ratio < 1.0)
    {
        if (!hw->lowpass)
        {
            SNDNODE* n = SNDCHAN_newnode(sizeof(SNDLOWPASSNODE));
            if (!n)
                return false;
            // Recorded in hw before the insert, so freeChain can find the node whatever happens
            // later in the start.
            hw->lowpass = n;
            n->rank = kRankHwLowpass;
            SNDNODE_insert(&hw->head, n);
        }
        SNDNODE* n = hw->lowpass;
        // An existing node is initialised again in place when the cutoff changes. Its links and
        // rank are put back afterwards, so the init cannot detach it from the chain.
        SNDNODE* in = n->in1;
        SNDNODE* out = n->out1;
        SNDNODE_lowpassinit(reinterpret_cast<SNDLOWPASSNODE*>(n), f * 256, hw->sampleRate * 256, 256);
        n->in1 = in;
        n->out1 = out;
        n->rank = kRankHwLowpass;
        return true;
    }
    if (hw->lowpass)
    {
        SNDNODE_remove(&hw->head, hw->lowpass);
        SNDCHAN_freenode(hw->lowpass);
        hw->lowpass = nullptr;
    }
    return true;
}

void hwLowpass(SNDBACKEND* be, int32_t f)
{
    if (!setLowpass(be, f))
        SNDBACK_nodefailed(be->voice, "low-pass");
}

// 9-tap high-pass at the sample's rate (removed for 0 or less); false when the node cannot be made.
bool setHighpass(SNDBACKEND* be, int32_t f)
{
    // No hardware chain means there is nothing to filter, which counts as success and not as a
    // missing node.
    HwVoice* hw = hwOf(be);
    if (!hw)
        return true;
    if (f > 0)
    {
        if (!hw->highpass)
        {
            SNDNODE* n = SNDCHAN_newnode(sizeof(SNDFIRNODE));
            if (!n)
                return false;
            hw->highpass = n;
            n->rank = kRankHwHighpass;
            SNDNODE_insert(&hw->head, n);
        }
        SNDNODE* n = hw->highpass;
        // As for the low-pass, links and rank are kept across the init; frequency and rate are
        // both passed scaled by 256.
        SNDNODE* in = n->in1;
        SNDNODE* out = n->out1;
        SNDNODE_firhighpass(reinterpret_cast<SNDFIRNODE*>(n), f * 256, hw->sampleRate * 256);
        n->in1 = in;
        n->out1 = out;
        n->rank = kRankHwHighpass;
        return true;
    }
    if (hw->highpass)
    {
        SNDNODE_remove(&hw->head, hw->highpass);
        SNDCHAN_freenode(hw->highpass);
        hw->highpass = nullptr;
    }
    return true;
}

void hwHighpass(SNDBACKEND* be, int32_t f)
{
    if (!setHighpass(be, f))
        SNDBACK_nodefailed(be->voice, "high-pass");
}

// Entries are positional, in the order stop, pitch, speed, fxsend, pan, lowpass, highpass,
// latency, writable, position, poll. Static voices leave speed, filters, latency and writable
// null, so callers must test those before use.
constexpr SNDBACKENDOPS kStaticOps = {hwStop,  hwPitch, nullptr, hwFxsend,         hwPan,  nullptr,
                                      nullptr, nullptr, nullptr, hwStaticPosition, nullptr};
constexpr SNDBACKENDOPS kDecodedOps = {hwStop,     hwPitch,           hwSpeed,    hwFxsend,
                                       hwPan,      hwLowpass,         hwHighpass, hwLatency,
                                       hwWritable, hwDecodedPosition, nullptr};

// Relies on zeroed memory: buffer 0, no nodes and no latency are the starting state that teardown
// and hwPitch expect. A sample rate of 0 becomes 22050.
HwVoice* newVoice(const SNDSTART& start)
{
    HwVoice* hw = static_cast<HwVoice*>(SNDHEAP_calloc(sizeof(HwVoice)));
    if (!hw)
        return nullptr;
    hw->node.process = fill;
    hw->node.rank = kRankHwVoice;
    hw->sampleRate = start.sampleRate ? start.sampleRate : 22050;
    hw->freqFactor = static_cast<float>(hw->sampleRate) / 4096.0f;
    hw->frequency = hw->sampleRate;
    hw->tailFrames = -1;
    hw->head = &hw->node;
    return hw;
}

// Looks the sample up by its data pointer. An unknown pointer gives SNDERR_NOHWBUFFER, while a
// known key without a usable buffer on this device gives SNDERR_NOVOICE.
SNDERR startStatic(SNDBACKEND* be, HwVoice* hw, const SNDSTART& start)
{
    host::SoundVoices* sv = voices();
    SNDHWKEY* key = start.channel[0].data ? SNDHW_slotfind(start.channel[0].data) : nullptr;
    if (!key)
        return SNDERR_NOHWBUFFER;
    if (key->index <= 0 || key->index >= kHwStaticEntries || !g_static[key->index].data || !sv ||
        g_static[key->index].owner != sv)
        return SNDERR_NOVOICE;
    // Each voice plays its own duplicate, so pitch, volume and position are set per voice and
    // teardown releases only the duplicate.
    hw->buffer = sv->duplicate(g_static[key->index].buffer);
    if (hw->buffer == 0)
        return SNDERR_NOVOICE;
    hw->looping = start.loopEnd > 0 ? 1 : 0;
    be->ops = kStaticOps;
    return SNDERR_OK;
}

// Builds codec, optional stretch node and ring. On failure it returns at once without cleaning up:
// whatever is already stored in hw is freed by hwTeardown in SNDHW_start.
SNDERR startDecoded(SNDBACKEND* be, HwVoice* hw, const SNDSTART& start)
{
    host::SoundVoices* sv = voices();
    if (!sv)
        return SNDERR_NOVOICE;
    const SNDSTARTCHANNEL& c = start.channel[0];
    SNDCODECPARAMS p{};
    p.data = static_cast<const uint8_t*>(c.data);
    p.dataBytes = c.data ? c.dataBytes : 0;
    p.loopData = static_cast<const uint8_t*>(c.loopData);
    p.loopBytes = c.loopData ? c.loopBytes : 0;
    p.channels = 1;
    p.length = static_cast<int32_t>(start.length);
    p.loopStart = static_cast<int32_t>(start.loopStart);
    p.loopEnd = static_cast<int32_t>(start.loopEnd);
    p.is16 = start.codec == 8 ? 1 : 0;
    p.voice = start.leader;
    p.features = SND_processfeatures();
    p.variant = start.variant;
    // No data pointer means the sound arrives in stream buffers; otherwise a loop end above 0
    // selects the looping decoder.
    const int mode = !c.data ? kCodecStreamed : (p.loopEnd > 0 ? kCodecLooping : kCodecOneShot);
    SNDERR err = SNDERR_OK;
    hw->codec = SNDCODEC_create(start.codec, mode, &p, &err);
    if (!hw->codec)
        return err < 0 ? err : SNDERR_NOVOICE;
    // Filled in by the codec's constructor through p, so it can only be read after the create
    // call.
    hw->position = p.position;
    hw->codec->rank = kRankHwCodec;
    SNDNODE_insert(&hw->head, hw->codec);
    // The time-stretch node follows the codec when the sample carries a stretch table; a table the
    // node refuses (too short, H of 0) leaves the voice unstretched.
    if (c.stretchTable && c.stretchBytes >= kStretchHeader)
    {
        SNDNODE* node = SNDCHAN_newnode(sizeof(SNDSTRETCHNODE));
        if (!node)
            return SNDERR_NOVOICE;
        const int32_t stream =
            start.length == 0 && SNDSTRETCH_streamofvoice ? SNDSTRETCH_streamofvoice(start.leader) : -1;
        const uint32_t bytes =
            static_cast<uint32_t>(c.stretchBytes < 0xFFFFFFFFu ? c.stretchBytes : 0xFFFFFFFFu);
        if (SNDSTRETCH_create(reinterpret_cast<SNDSTRETCHNODE*>(node),
                              static_cast<const uint8_t*>(c.stretchTable), bytes, start.length, stream))
        {
            node->rank = kRankHwStretch;
            SNDNODE_insert(&hw->head, node);
            // Stored only once the table is accepted; a refused node is freed on the spot and
            // stretch stays null.
            hw->stretch = node;
        }
        else
            SNDCHAN_freenode(node);
    }
    hw->streaming = 1;
    // The 44100 is only a starting rate: SNDHW_start sets the real one through the pitch op before
    // play.
    hw->buffer = sv->create(kHwRingFrames * 2, 44100, host::kVoiceHardware);
    if (hw->buffer == 0)
        return SNDERR_NOVOICE;
    be->ops = kDecodedOps;
    return SNDERR_OK;
}

} // namespace

// Starts a voice on the back end. Ops are cleared first and again on each later failure, so a
// failed start leaves no callbacks behind.
SNDERR SNDHW_start(SNDBACKEND* be, uint16_t kind, const SNDSTART& start)
{
    std::memset(&be->ops, 0, sizeof(be->ops));
    if (start.channelCount > 1)
        return SNDERR_MULTICHAN;
    if (!(kind & 0x03))
        return SNDERR_NOVOICE;
    HwVoice* hw = newVoice(start);
    if (!hw)
        return SNDERR_NOVOICE;
    // Bit 0 selects static, even when bit 1 is set as well; bit 1 alone selects decoded.
    const bool isStatic = (kind & 0x01) != 0;
    // Attached before the voice is built, because hwTeardown finds the HwVoice only through
    // hwChain.
    be->hwChain = hw;
    be->object = hw;
    const SNDERR made = isStatic ? startStatic(be, hw, start) : startDecoded(be, hw, start);
    if (made < 0)
    {
        hwTeardown(be);
        std::memset(&be->ops, 0, sizeof(be->ops));
        return made;
    }
    if (!isStatic)
        be->hwHead = hw->head;
    const int first = start.leader;
    SNDVOICE& v = g_snd.voices[first];
    uint16_t pitch = v.finalPitch;
    // Decoded voices are limited to twice the sample rate, which bounds how fast the chain must
    // supply frames.
    if (!isStatic && pitch > 0x2000)
        pitch = 0x2000;
    be->ops.pitch(be, pitch);
    SNDVOICE_applygain(first);
    be->ops.pan(be, static_cast<uint16_t>(v.panAngle), static_cast<uint16_t>(v.elevation));
    // Filters the decoded chain cannot get fail the start, so the next pool kind is tried.
    if (!isStatic && (!setLowpass(be, v.lowpass) || !setHighpass(be, v.highpass)))
    {
        hwTeardown(be);
        std::memset(&be->ops, 0, sizeof(be->ops));
        return SNDERR_NOVOICE;
    }
    // Must come after the pitch op, since hwLatency derives the prefill from the frequency set
    // there.
    if (be->ops.latency)
        be->ops.latency(be, 100);
    host::SoundVoices* sv = voices();
    bool played = false;
    if (sv && isStatic)
        played = sv->play(hw->buffer, hw->looping != 0);
    else if (sv)
    {
        // The region before the first write plays first: clear it explicitly.
        host::VoiceRegions r{};
        // Starting at 0 and at most half the ring long, this range cannot wrap, so only the first
        // region needs clearing.
        if (hw->prefill > 0 && sv->lock(hw->buffer, 0, static_cast<uint32_t>(hw->prefill) * 2, r))
        {
            std::memset(r.first, 0, r.firstBytes);
            sv->unlock(hw->buffer, r);
        }
        // Real samples begin right behind the silence: at 22050 Hz and 2192 frames the sound
        // starts about 99 ms after play.
        hw->writePos = hw->prefill;
        played = sv->play(hw->buffer, true);
    }
    if (!played)
    {
        hwTeardown(be);
        std::memset(&be->ops, 0, sizeof(be->ops));
        return SNDERR_FAILED;
    }
    be->ops.fxsend(be, v.fxSend);
    // Installed last, so SNDHW_poll can only judge a static voice whose play has succeeded.
    if (isStatic)
        be->ops.poll = hwPoll;
    return SNDERR_OK;
}

void SNDHW_volume(int first)
{
    if (!g_snd.backends || first < 0 || first >= g_snd.totalVoices)
        return;
    HwVoice* hw = hwOf(&g_snd.backends[first]);
    host::SoundVoices* sv = voices();
    if (!hw || !sv)
        return;
    const SNDVOICE& v = g_snd.voices[first];
    // Gain is limited to 0..1 and mapped to a level of 0..127 for the attenuation lookup; 0.5
    // gives 63.5, rounded to 64.
    const float g = v.gain < 0.0f ? 0.0f : (v.gain > 1.0f ? 1.0f : v.gain);
    const int16_t att = static_cast<int16_t>(SNDVOICE_attenuation(static_cast<int>(std::lround(g * 127.0f))));
    sv->setVolume(hw->buffer, att);
}

// ---- static buffers ----

int SNDHW_register(int codec, uint32_t rate, int32_t length, int32_t loopStart, int32_t loopEnd, int variant,
                   const uint8_t* data, size_t dataBytes, const uint8_t* loopData, size_t loopBytes)
{
    host::SoundVoices* sv = voices();
    if (!sv || !data || SNDCODEC_index(codec) < 0 || length <= 0)
        return 0;
    int index = 0;
    // Begins at 1 because 0 is the answer for no buffer. Entries made on another device count as
    // free.
    for (int i = 1; i < kHwStaticEntries; ++i)
    {
        if (!g_static[i].data || g_static[i].owner != sv)
        {
            index = i;
            break;
        }
    }
    if (index == 0)
        return 0;
    // The stated length may exceed what the data can hold, so the frame count is limited to the
    // capacity of the bytes, plus the loop data's for variants from 2 up.
    const int64_t carried = SND_decodecapacity(codec, dataBytes) +
                            (variant >= 2 && loopData ? SND_decodecapacity(codec, loopBytes) : 0);
    const int32_t n = static_cast<int32_t>(length < carried ? length : carried);
    const bool loop = loopEnd > 0 && loopStart >= 0 && loopStart <= loopEnd && loopEnd < n;
    // loopEnd is inclusive, and a valid loop sizes the buffer to the loop alone: 1000..4999 gives
    // 4000 frames, or 8000 bytes.
    const int32_t frames = loop ? loopEnd - loopStart + 1 : n;
    // A codec without a decoder leaves the sample without a buffer.
    if (frames <= 0 || !SNDCODEC_entry(SNDCODEC_index(codec), kCodecOneShot).construct)
        return 0;
    const uint32_t hz = rate < host::kVoiceMinRate
                            ? host::kVoiceMinRate
                            : (rate > host::kVoiceMaxRate ? host::kVoiceMaxRate : rate);
    const int buffer = sv->create(static_cast<uint32_t>(frames) * 2, hz, host::kVoiceDeferred);
    if (buffer == 0)
        return 0;
    host::VoiceRegions r{};
    bool ok = sv->lock(buffer, 0, static_cast<uint32_t>(frames) * 2, r);
    if (ok)
    {
        const SNDERR got = SND_decodesample(data, dataBytes, loopData, loopBytes, codec, loop ? loopStart : 0,
                                            loop ? loopEnd : 0, variant, n, static_cast<int16_t*>(r.first),
                                            static_cast<size_t>(frames), 8);
        // The unlock stands first in the condition so it also runs when decoding failed.
        ok = sv->unlock(buffer, r) && got >= 0;
    }
    if (!ok)
    {
        sv->release(buffer);
        return 0;
    }
    // Written only after everything succeeded, so a failed registration leaves the slot free.
    g_static[index] = StaticEntry{sv,
                                  data,
                                  loopData,
                                  buffer,
                                  length,
                                  loopStart,
                                  loopEnd,
                                  static_cast<int8_t>(variant),
                                  static_cast<uint16_t>(hz),
                                  static_cast<uint8_t>(codec),
                                  8};
    return index;
}

void SNDHW_release(int index)
{
    if (index <= 0 || index >= kHwStaticEntries || !g_static[index].data)
        return;
    host::SoundVoices* sv = voices();
    // A buffer from another device is not released here; its entry is just forgotten.
    if (sv && g_static[index].owner == sv)
        sv->release(g_static[index].buffer);
    g_static[index] = StaticEntry{};
}

// Does not look for an existing key: callers check with SNDHW_slotfind first, or a sample could
// occupy two entries. The index stays 0 until a buffer is registered.
SNDHWKEY* SNDHW_slotalloc(const void* key)
{
    if (!key)
        return nullptr;
    for (SNDHWKEY& k : g_keys)
    {
        if (!k.key)
        {
            k.key = key;
            k.index = 0;
            return &k;
        }
    }
    return nullptr;
}

void SNDHW_slotfree(const void* key)
{
    if (SNDHWKEY* k = SNDHW_slotfind(key))
        *k = SNDHWKEY{nullptr, 0};
}

SNDHWKEY* SNDHW_slotfind(const void* key)
{
    // Free entries hold a null key, so a null search would otherwise match one of them.
    if (!key)
        return nullptr;
    for (SNDHWKEY& k : g_keys)
    {
        if (k.key == key)
            return &k;
    }
    return nullptr;
}

void SNDHW_reset()
{
    for (int i = 1; i < kHwStaticEntries; ++i)
        SNDHW_release(i);
    for (SNDHWKEY& k : g_keys)
        k = SNDHWKEY{nullptr, 0};
    g_passes = 0;
}

void SNDHW_bankadd(const SNDZONE* zones, int32_t count, const uint8_t* image, size_t bytes)
{
    bool wanted = false;
    // Preparing costs memory and decoding time, so it happens only when some configured pool kind
    // has both the hardware bit 0x10 and the static bit 0x01.
    for (int i = 0; i < g_config.poolKindCount && i < 21; ++i)
        wanted = wanted || (g_config.poolKinds[i] & 0x11) == 0x11;
    if (!wanted || !zones || !image)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        const SNDZONE& z = zones[i];
        // Zones sharing one sample are prepared once, with the loop and rate of the first zone
        // met.
        if (z.channels != 1 || z.data[0] >= bytes || SNDHW_slotfind(image + z.data[0]))
            continue;
        SNDHWKEY* key = SNDHW_slotalloc(image + z.data[0]);
        if (!key)
            return;
        // Converts start and length to an inclusive end: start 1000 and length 4000 give 4999.
        const int32_t loopEnd = z.loopLength > 0 ? z.loopStart + z.loopLength - 1 : 0;
        const uint8_t* loopData = z.second[0] ? image + z.second[0] : nullptr;
        key->index = SNDHW_register(z.codec, z.rate, z.frames, z.loopLength > 0 ? z.loopStart : 0, loopEnd,
                                    z.variant, image + z.data[0], bytes - z.data[0], loopData,
                                    loopData ? bytes - z.second[0] : 0);
        // Dropping the key makes a later static start answer SNDERR_NOHWBUFFER, and lets another
        // zone with the same data try again.
        if (key->index == 0)
            SNDHW_slotfree(image + z.data[0]);
    }
}

void SNDHW_bankremove(const SNDZONE* zones, int32_t count, const uint8_t* image)
{
    if (!zones || !image)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        SNDHWKEY* key = SNDHW_slotfind(image + zones[i].data[0]);
        // Also the normal case for a second zone that shares a sample already released in this
        // loop.
        if (!key)
            continue;
        SNDHW_release(key->index);
        *key = SNDHWKEY{nullptr, 0};
    }
}

void SNDHW_bankmove(const SNDZONE* zones, int32_t count, const uint8_t* from, const uint8_t* to)
{
    if (!zones || !from || !to || from == to)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        // Only the key moves. The g_static entry keeps its old data pointer, which serves here
        // just as an in-use mark and must not be read through after a move.
        if (SNDHWKEY* key = SNDHW_slotfind(from + zones[i].data[0]))
            key->key = to + zones[i].data[0];
    }
}

// ---- service pass ----

void SNDHW_poll()
{
    ++g_passes;
    if (g_passes % 4 != 0 || !g_snd.backends || !g_snd.voices)
        return;
    for (int slot = g_snd.softVoices; slot < g_snd.totalVoices; ++slot)
    {
        SNDBACKEND* be = &g_snd.backends[slot];
        // Decoded voices have no poll op; they end in SNDHW_feed when the pull turns negative.
        if (g_snd.voices[slot].state != 0 && be->ops.poll && be->ops.poll(be))
            SNDVOICE_finished(slot);
    }
}

void SNDHW_feed()
{
    if (!g_snd.backends || !g_snd.voices)
        return;
    for (int slot = g_snd.softVoices; slot < g_snd.totalVoices; ++slot)
    {
        SNDBACKEND* be = &g_snd.backends[slot];
        int32_t w = 0;
        do
        {
            // Looked up again on each round, since delivered callbacks may have ended the voice
            // and freed its HwVoice.
            HwVoice* hw = hwOf(be);
            if (!hw || !hw->streaming || !be->ops.writable || g_snd.voices[slot].state == 0)
                break;
            w = be->ops.writable(be);
            // At most 256 frames per pull. With 600 writable and a still cursor, the rounds write
            // 256, 256 and 88.
            const int32_t n = w < 256 ? w : 256;
            const int32_t r = SNDNODE_pull(hw->head, n, g_work[0], g_work[1], 0);
            if (r < 0)
            {
                SNDVOICE_finished(slot);
                break;
            }
            // Voice-stream callbacks the pull queued.
            SNDVSTRM_deliver();
        } while (w > 256);
    }
}

int32_t SNDHW_prefill_fortest(int voice)
{
    HwVoice* hw =
        g_snd.backends && voice >= 0 && voice < g_snd.totalVoices ? hwOf(&g_snd.backends[voice]) : nullptr;
    return hw ? hw->prefill : -1;
}

int32_t SNDHW_writepos_fortest(int voice)
{
    HwVoice* hw =
        g_snd.backends && voice >= 0 && voice < g_snd.totalVoices ? hwOf(&g_snd.backends[voice]) : nullptr;
    return hw ? hw->writePos : -1;
}

int SNDHW_buffer_fortest(int voice)
{
    HwVoice* hw =
        g_snd.backends && voice >= 0 && voice < g_snd.totalVoices ? hwOf(&g_snd.backends[voice]) : nullptr;
    return hw ? hw->buffer : 0;
}

int32_t SNDHW_fill_fortest(int voice, int32_t at, int32_t n)
{
    HwVoice* hw =
        g_snd.backends && voice >= 0 && voice < g_snd.totalVoices ? hwOf(&g_snd.backends[voice]) : nullptr;
    if (!hw || !hw->streaming || at < 0 || at >= kHwRingFrames || n > 256)
        return 0;
    // Overwrites the voice's real write position, and fill then advances it by n, so normal
    // feeding continues from there.
    hw->writePos = at;
    return fill(&hw->node, n, g_work[0], g_work[1], 0);
}
