// Voice streams: the buffer ring, the codec seam, the deferred callback queue and the stream sound.
#include "SoundEngine/SndVStrm.h"

#include "SoundEngine/SndCodec.h"
#include "SoundEngine/SndStretch.h"
#include "SoundEngine/Snd_local.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{

// Feeds playing sounds from rings of caller-owned buffers and tells the owner when a buffer is
// finished. A caller creates a stream in its own memory, submits buffers and starts a sound; the
// codec then pulls them per channel through NextBuffer and reports played frames through Consumed,
// hooks that the first create installs. Channels walk the shared ring at their own pace, so a
// buffer counts as finished only once the slowest channel is past it. Completions found while
// playing are queued for Deliver, which also runs when that queue fills or a stream stops. Shared
// state is guarded by the engine lock, which must be re-entrant because start and destroy call
// stop while holding it.
struct Entry
{
    uint32_t sequence;
    uint32_t frames;
    const uint8_t* data[6];
    size_t bytes[6];
};

// Lives at an aligned address inside the caller's block, with the ring right behind it. The
// counters only grow until ResetQueue: finished <= done[c] <= taken[c] <= nextSequence for each
// active channel.
struct VStream
{
    SNDHANDLE handle;
    uint32_t nextSequence;
    uint32_t finished; // buffers every channel has finished
    uint32_t taken[6]; // buffers each channel has taken
    uint32_t done[6];  // buffers each channel has finished
    uint64_t takenFrames[6];
    uint64_t consumedFrames[6];
    int32_t readIndex[6];
    int32_t queued[6];
    int32_t entries;
    int32_t reference; // channel on the sound's highest voice index
    // Oldest ring entry not yet reported as done. It trails the read index of every active channel
    // and moves only when an entry is reported.
    int32_t reportIndex;
    int32_t writeIndex;
    // Frames submitted but not yet consumed by the reference channel. Taking a buffer does not
    // lower it; only Consumed, an empty ring or a reset does.
    int64_t framesQueued;
    SNDVSTRMDONE onDone;
    SNDVSTRMCONSUMED onConsumed;
    uintptr_t user;
    int32_t channels;
    int16_t voices[6];
    bool expectMore;
    uint16_t speed; // 4.12, passed to the sound at its start
    Entry* ring;
};

struct Deferred
{
    uint16_t kind; // 1 buffer done, 0 frames consumed
    uint16_t slot;
    uintptr_t value;
};

VStream* g_slots[kVStrmMaxSlots];
// Storing slot + 1 lets the zero-initialised table mean "no stream" without any setup; readers
// subtract 1 after testing for 0.
int16_t g_voiceSlot[kMaxVoices]; // voice index -> slot + 1 (0 none)
int8_t g_voiceChannel[kMaxVoices];
Deferred g_deferred[kVStrmDeferred];
int32_t g_deferredCount = 0;
uint64_t g_underruns = 0;
bool g_hooked = false;

struct Lock
{
    Lock() { SND_lock(); }
    ~Lock() { SND_unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

// A configured count of 0, a negative one or one above the maximum falls back to the maximum: 0
// and 40 both give 32, while 8 stays 8. Only create uses this limit.
int32_t SlotLimit()
{
    const int32_t n = g_config.streamSlots;
    return n <= 0 || n > kVStrmMaxSlots ? kVStrmMaxSlots : n;
}

// Checks against the table size rather than SlotLimit, so a stream stays reachable even if the
// configured limit drops after it was created.
VStream* Get(int32_t slot)
{
    if (slot < 0 || slot >= kVStrmMaxSlots)
        return nullptr;
    return g_slots[slot];
}

// Runs the callbacks with the engine lock held. The stream is looked up again for each entry,
// because an earlier callback in the batch may have destroyed it.
void Deliver()
{
    // Callbacks may queue more: take the queue first.
    while (g_deferredCount > 0)
    {
        Deferred batch[kVStrmDeferred];
        const int32_t n = g_deferredCount;
        std::memcpy(batch, g_deferred, sizeof(Deferred) * static_cast<size_t>(n));
        // Cleared before the first callback, so entries queued by callbacks start a new batch that
        // the outer loop picks up, and a nested Deliver does not repeat this one.
        g_deferredCount = 0;
        for (int32_t i = 0; i < n; ++i)
        {
            VStream* s = Get(batch[i].slot);
            if (s == nullptr)
                continue;
            if (batch[i].kind == 1 && s->onDone != nullptr)
                s->onDone(batch[i].slot, reinterpret_cast<const uint8_t*>(batch[i].value), s->user);
            else if (batch[i].kind == 0 && s->onConsumed != nullptr)
                s->onConsumed(batch[i].slot, static_cast<int32_t>(batch[i].value), s->user);
        }
    }
}

void Defer(uint16_t kind, int32_t slot, uintptr_t value)
{
    // A full queue is delivered at once, in order, so that no completion is lost.
    if (g_deferredCount >= kVStrmDeferred)
        Deliver();
    g_deferred[g_deferredCount++] = Deferred{kind, static_cast<uint16_t>(slot), value};
}

// Reports every buffer that all channels have finished.
void Finish(VStream* s, int32_t slot)
{
    // The minimum over the channels decides: with done = {5, 4} and finished = 3, one buffer is
    // reported, and the fifth waits for the second channel.
    uint32_t all = s->done[0];
    for (int32_t c = 1; c < s->channels; ++c)
        all = std::min(all, s->done[c]);
    while (s->finished < all)
    {
        const Entry& e = s->ring[s->reportIndex];
        // The first channel's pointer identifies the buffer to its owner, whichever channel
        // finished last.
        Defer(1, slot, reinterpret_cast<uintptr_t>(e.data[0]));
        s->reportIndex = (s->reportIndex + 1) % s->entries;
        ++s->finished;
    }
}

// Hands the codec the next buffer for one channel and advances only that channel's read position.
// False means the voice has no stream or nothing is queued; in the second case the previous buffer
// has still been marked finished.
bool NextBuffer(int voice, int channel, SNDSTREAMBUF* out)
{
    if (voice < 0 || voice >= kMaxVoices || g_voiceSlot[voice] == 0)
        return false;
    const int32_t slot = g_voiceSlot[voice] - 1;
    VStream* s = Get(slot);
    if (s == nullptr || channel < 0 || channel >= s->channels)
        return false;
    // Taking the next buffer finishes the one before.
    s->done[channel] = s->taken[channel];
    if (s->queued[channel] == 0)
    {
        // Only the reference channel does the stream-wide accounting, so a six-channel stream
        // running dry counts one underrun, not six. Running dry after the feeder has cleared
        // expectMore is a normal end and is not counted.
        if (channel == s->reference)
        {
            if (s->expectMore)
                ++g_underruns;
            s->framesQueued = 0;
        }
        Finish(s, slot);
        return false;
    }
    const Entry& e = s->ring[s->readIndex[channel]];
    out->data = e.data[channel];
    out->bytes = e.bytes[channel];
    // Bit 31 of the frame count is a flag, so it must be masked off before the value is used as a
    // length: 0x80000400 means 1024 frames of a continuation.
    out->frames = static_cast<int32_t>(e.frames & ~kVStrmContinuation);
    out->continuation = (e.frames & kVStrmContinuation) != 0;
    s->readIndex[channel] = (s->readIndex[channel] + 1) % s->entries;
    --s->queued[channel];
    ++s->taken[channel];
    s->takenFrames[channel] += static_cast<uint64_t>(out->frames);
    Finish(s, slot);
    return true;
}

// Called as a channel plays frames out. It can finish the last buffer without waiting for another
// take, which matters at the end of the data, when no further buffer arrives.
void Consumed(int voice, int channel, int32_t frames)
{
    if (voice < 0 || voice >= kMaxVoices || g_voiceSlot[voice] == 0 || frames <= 0)
        return;
    const int32_t slot = g_voiceSlot[voice] - 1;
    VStream* s = Get(slot);
    if (s == nullptr || channel < 0 || channel >= s->channels)
        return;
    s->consumedFrames[channel] += static_cast<uint64_t>(frames);
    // Everything taken has been played out: the buffer being read is finished too.
    if (s->consumedFrames[channel] >= s->takenFrames[channel])
        s->done[channel] = s->taken[channel];
    if (channel == s->reference)
    {
        // The clamp is needed because NextBuffer may already have zeroed the count on an empty
        // ring while the last frames were still being played.
        s->framesQueued = std::max<int64_t>(0, s->framesQueued - frames);
        // Queued before Finish, so the owner hears of the consumed frames before the completion
        // they caused. The value fits the round trip through uintptr_t because frames is positive
        // here.
        Defer(0, slot, static_cast<uintptr_t>(frames));
    }
    Finish(s, slot);
}

int32_t StreamOfVoice(int32_t voice)
{
    return voice >= 0 && voice < kMaxVoices ? g_voiceSlot[voice] - 1 : -1;
}

int64_t StreamFrames(int32_t slot)
{
    return SNDVSTRM_available(slot);
}

// Installs the global hooks once; all streams share them and are told apart by the voice index.
void Hook()
{
    if (g_hooked)
        return;
    SNDCODEC_nextbuffer = NextBuffer;
    SNDCODEC_consumed = Consumed;
    SNDSTRETCH_streamofvoice = StreamOfVoice;
    SNDSTRETCH_streamframes = StreamFrames;
    g_hooked = true;
}

// Breaks the link from voices to stream, after which NextBuffer and Consumed ignore those voices.
// Without it, a voice reused by another sound would still draw from this ring.
void Unmap(VStream* s)
{
    for (int32_t c = 0; c < 6; ++c)
        if (s->voices[c] >= 0 && s->voices[c] < kMaxVoices)
        {
            g_voiceSlot[s->voices[c]] = 0;
            s->voices[c] = -1;
        }
}

// Returns counters and indices to an empty ring and restarts sequence numbers at 0. The callbacks,
// speed, channel count and expectMore flag survive, so the stream can be started again.
void ResetQueue(VStream* s)
{
    s->nextSequence = 0;
    s->finished = 0;
    std::memset(s->taken, 0, sizeof(s->taken));
    std::memset(s->done, 0, sizeof(s->done));
    std::memset(s->takenFrames, 0, sizeof(s->takenFrames));
    std::memset(s->consumedFrames, 0, sizeof(s->consumedFrames));
    std::memset(s->readIndex, 0, sizeof(s->readIndex));
    std::memset(s->queued, 0, sizeof(s->queued));
    s->reportIndex = 0;
    s->writeIndex = 0;
    s->framesQueued = 0;
}

int clampi(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

uint32_t SNDVSTRM_memsize(int32_t entries)
{
    if (entries < 0)
        return 0;
    // The two alignment terms cover the worst case of a badly aligned block, so a block of this
    // size holds the requested entries wherever it starts.
    return static_cast<uint32_t>(alignof(VStream) + sizeof(VStream) + alignof(Entry) +
                                 sizeof(Entry) * entries);
}

int32_t SNDVSTRM_create(SNDVSTRMDONE done, SNDVSTRMCONSUMED consumed, uintptr_t user, void* memory,
                        uint32_t size)
{
    Lock lock;
    // Two entries are the minimum because one place is kept back: a ring of 2 can queue 1 buffer.
    if (memory == nullptr || size < SNDVSTRM_memsize(2))
        return SNDERR_NOVOICE;
    int32_t slot = -1;
    for (int32_t i = 0; i < SlotLimit() && slot < 0; ++i)
        if (g_slots[i] == nullptr)
            slot = i;
    if (slot < 0)
        return SNDERR_NOVOICE;
    const uintptr_t base = reinterpret_cast<uintptr_t>(memory);
    // Rounds up to the alignment: with an alignment of 8, a block at 0x1003 places the record at
    // 0x1008.
    const uintptr_t at = (base + alignof(VStream) - 1) & ~(uintptr_t{alignof(VStream)} - 1);
    // The empty parentheses zero the whole record, so only fields with another starting value are
    // set below. The memory stays the caller's and must outlive the stream.
    auto* s = new (reinterpret_cast<void*>(at)) VStream();
    const uintptr_t ring = (at + sizeof(VStream) + alignof(Entry) - 1) & ~(uintptr_t{alignof(Entry)} - 1);
    s->ring = reinterpret_cast<Entry*>(ring);
    // Counts from the aligned ring start to the end of the block, so padding that was not needed
    // can become ring space.
    s->entries = static_cast<int32_t>((base + size - ring) / sizeof(Entry));
    s->handle = -1;
    s->onDone = done;
    s->onConsumed = consumed;
    s->user = user;
    s->channels = 1;
    s->speed = 0x1000;
    for (int16_t& v : s->voices)
        v = -1;
    g_slots[slot] = s;
    Hook();
    return slot;
}

SNDHANDLE SNDVSTRM_start(int32_t slot, const SNDFORMAT* format, const SNDPATCHRECORD* patch,
                         const SNDPARAMS* params)
{
    Lock lock;
    VStream* s = Get(slot);
    if (s == nullptr || format == nullptr || params == nullptr || !g_snd.running.load())
        return SNDERR_NOVOICE;
    const int channels = format->channels;
    if (channels < 1 || channels > 6 || format->rate == 0)
        return SNDERR_NOVOICE;
    // Restarting hands back whatever was still queued, so buffers for the new sound must be
    // submitted after this point. A stream with no sound keeps its queue.
    if (s->handle >= 0)
        SNDVSTRM_stop(slot);
    s->channels = channels;
    // Allocation returns voices in ascending order, so the last channel sits on the highest voice
    // index.
    s->reference = channels - 1;
    for (int k = 0; k < g_config.poolKindCount && k < 21; ++k)
    {
        const uint16_t fit =
            SNDVOICE_kindfit(g_config.poolKinds[k], patch ? patch->sampleFlags : 0, channels);
        if (fit == 0)
            continue;
        // Software voices occupy [0, softVoices) and hardware voices the rest up to totalVoices;
        // bit 0x04 of the fitted kind picks the range.
        const bool software = (fit & 0x04) != 0;
        const int lo = software ? 0 : g_snd.softVoices;
        const int hi = software ? g_snd.softVoices : g_snd.totalVoices;
        int taken[15];
        // Priority 101: never stolen.
        const SNDHANDLE h = SNDVOICE_allocate(channels, 101, lo, hi, taken);
        if (h < 0)
            continue;
        const int first = taken[0];
        for (int c = 0; c < channels; ++c)
        {
            SNDVOICE& v = g_snd.voices[taken[c]];
            v.pitchScale2 = params->rateScale;
            v.pitchScale3 = params->pitch3;
            v.bankIndex = 0xFFFF;
            v.totalSamples = 0;
            v.loopLength = -1;
            v.zonePanAngle = 0;
            v.panAngle = params->pan;
            v.elevation = static_cast<int16_t>(clampi(params->elevation, -0x4000, 0x3FFF));
            v.sampleRate = format->rate;
            v.codec = format->codec;
            v.channelCount = static_cast<uint8_t>(channels);
            v.poolKind = fit;
            v.velocityVolume = static_cast<int8_t>(patch ? clampi(patch->velocityVolume, 0, 127) : 127);
            v.volume = clampi(params->volume, 0, 127) << 16;
            v.envLevel = 127 << 16;
            // The tick treats this value as "hold", so the envelope level stays at full.
            v.envTicksLeft = 0x7FFFFFFF;
            v.dryLevel = static_cast<int8_t>(clampi(params->dryLevel, 0, 127));
            v.zoneFxLevel = static_cast<int8_t>(patch ? clampi(patch->fxSend, 0, 127) : 127);
            v.fxLevel = static_cast<int8_t>(clampi(params->fxLevel, 0, 127));
            v.bend = static_cast<int8_t>(clampi(params->bend, 0, 127));
            v.basePitch = static_cast<int16_t>(patch ? patch->basePitch : 0);
            v.userPitch = params->pitch;
            v.rateScale = params->rateScale;
            v.lowpass = params->lowpass;
            v.highpass = params->highpass;
            for (int j = 0; j < 6; ++j)
                v.channelAngles[j] = g_snd.channelDirections[channels - 1][j];
            // Mapped before the back-end starts, since NextBuffer refuses a voice that has no
            // stream.
            g_voiceSlot[taken[c]] = static_cast<int16_t>(slot + 1);
            g_voiceChannel[taken[c]] = static_cast<int8_t>(c);
            s->voices[c] = static_cast<int16_t>(taken[c]);
        }
        SNDVOICE& lead = g_snd.voices[first];
        lead.gain = SNDVOICE_computegain(lead);
        lead.pitchRatio = SNDVOICE_ratio(lead.basePitch);
        // Product of two 4.12 factors: 0x1800 (1.5) times 0x2000 (2.0) gives 0x3000 (3.0). It is
        // capped because the field holds 16 bits.
        const uint32_t fp = (uint32_t{lead.userPitch} * lead.pitchRatio) >> 12;
        lead.finalPitch = static_cast<uint16_t>(fp > 0xFFFF ? 0xFFFF : fp);
        SNDSTART start{};
        start.sampleRate = format->rate;
        start.leader = static_cast<int16_t>(first);
        start.channelCount = static_cast<uint8_t>(channels);
        start.codec = format->codec;
        start.variant = patch ? patch->variant : 0;
        start.length = 0; // streamed
        for (int c = 0; c < channels; ++c)
        {
            start.channel[c].direction = static_cast<uint16_t>(g_snd.channelDirections[channels - 1][c]);
            if (patch != nullptr && patch->stretch[c] != nullptr)
            {
                start.channel[c].stretchTable = patch->stretch[c];
                start.channel[c].stretchBytes = patch->stretchBytes[c];
            }
        }
        SNDBACKEND* be = &g_snd.backends[first];
        be->voice = static_cast<int16_t>(first);
        const SNDERR r = SNDBACK_start(be, fit, start);
        // Undoes the voices, the mapping and the back-end's operations before the next pool kind
        // is tried; operations left behind would be called for a sound that never started.
        if (r < 0)
        {
            for (int c = 0; c < channels; ++c)
            {
                SNDVOICE_release(taken[c]);
                g_voiceSlot[taken[c]] = 0;
                s->voices[c] = -1;
            }
            std::memset(&be->ops, 0, sizeof(be->ops));
            continue;
        }
        SNDVOICE_applyfx(first);
        if (be->ops.speed != nullptr)
            be->ops.speed(be, s->speed);
        s->handle = h;
        return h;
    }
    Unmap(s);
    return SNDERR_NOVOICE;
}

int32_t SNDVSTRM_submit(int32_t slot, const SNDVSTRMBUFFER* buffer)
{
    Lock lock;
    VStream* s = Get(slot);
    if (s == nullptr || buffer == nullptr)
        return SNDERR_BADHANDLE;
    // The fullest channel decides. Keeping one place back protects the entry a channel is still
    // reading: in a ring of 4, that entry plus 3 queued ones fill it, and another write would land
    // on the one in use.
    for (int32_t c = 0; c < s->channels; ++c)
        if (s->queued[c] >= s->entries - 1)
            return SNDERR_NOBUFFER;
    Entry& e = s->ring[s->writeIndex];
    e.sequence = s->nextSequence++;
    e.frames = buffer->frames;
    for (int32_t c = 0; c < 6; ++c)
    {
        e.data[c] = buffer->data[c];
        e.bytes[c] = buffer->data[c] != nullptr ? buffer->bytes[c] : 0;
    }
    for (int32_t c = 0; c < s->channels; ++c)
        ++s->queued[c];
    s->writeIndex = (s->writeIndex + 1) % s->entries;
    s->framesQueued += buffer->frames & ~kVStrmContinuation;
    // Masked to 31 bits so that a valid sequence number can never look like a negative error code.
    return static_cast<int32_t>(e.sequence & 0x7FFFFFFF);
}

int32_t SNDVSTRM_freecount(int32_t slot)
{
    Lock lock;
    VStream* s = Get(slot);
    if (s == nullptr)
        return SNDERR_BADHANDLE;
    int32_t most = 0;
    for (int32_t c = 0; c < s->channels; ++c)
        most = std::max(most, s->queued[c]);
    // With 8 entries and channels holding 3 and 5 queued buffers, 2 more can be submitted.
    return s->entries - 1 - most;
}

int64_t SNDVSTRM_queuedbytes(int32_t slot)
{
    Lock lock;
    VStream* s = Get(slot);
    return s == nullptr ? 0 : s->framesQueued;
}

int64_t SNDVSTRM_available(int32_t slot)
{
    Lock lock;
    VStream* s = Get(slot);
    if (s == nullptr)
        return 0;
    const int32_t c = s->reference;
    // The minimum keeps the unsigned subtraction from wrapping should more frames be reported
    // consumed than were taken.
    return static_cast<int64_t>(s->takenFrames[c] - std::min(s->takenFrames[c], s->consumedFrames[c])) +
           s->framesQueued;
}

// Ends the sound, then returns every unfinished buffer to the owner and empties the ring. The
// stream itself remains usable.
SNDERR SNDVSTRM_stop(int32_t slot)
{
    Lock lock;
    VStream* s = Get(slot);
    if (s == nullptr)
        return SNDERR_BADHANDLE;
    if (s->handle >= 0)
        SND_stop(s->handle);
    s->handle = -1;
    Unmap(s);
    // Completions already queued go out first, so the owner sees buffers in submission order. The
    // queue is shared, so other streams' callbacks run here too.
    Deliver();
    // Buffers still queued are handed back so that their owner can release them.
    while (s->finished < s->nextSequence)
    {
        const Entry& e = s->ring[s->reportIndex];
        if (s->onDone != nullptr)
            s->onDone(slot, e.data[0], s->user);
        s->reportIndex = (s->reportIndex + 1) % s->entries;
        ++s->finished;
    }
    ResetQueue(s);
    return SNDERR_OK;
}

// Stops first, so all buffers are handed back while the record still exists. The memory is not
// freed; the caller may reuse it once this returns.
SNDERR SNDVSTRM_destroy(int32_t slot)
{
    Lock lock;
    VStream* s = Get(slot);
    if (s == nullptr)
        return SNDERR_BADHANDLE;
    SNDVSTRM_stop(slot);
    // Entries of this slot still waiting in the deferred queue are dropped with it.
    int32_t kept = 0;
    // Compacts in place, keeping the order of the other streams' entries.
    for (int32_t i = 0; i < g_deferredCount; ++i)
        if (g_deferred[i].slot != slot)
            g_deferred[kept++] = g_deferred[i];
    g_deferredCount = kept;
    s->~VStream();
    g_slots[slot] = nullptr;
    return SNDERR_OK;
}

SNDHANDLE SNDVSTRM_handle(int32_t slot)
{
    Lock lock;
    VStream* s = Get(slot);
    return s == nullptr ? -1 : s->handle;
}

void SNDVSTRM_deliver()
{
    Lock lock;
    Deliver();
}

void SNDVSTRM_expectmore(int32_t slot, bool more)
{
    Lock lock;
    if (VStream* s = Get(slot))
        s->expectMore = more;
}

uint64_t SNDVSTRM_underruns()
{
    return g_underruns;
}

void SNDVSTRM_setspeed(int32_t slot, uint16_t speed)
{
    Lock lock;
    VStream* s = Get(slot);
    if (s == nullptr)
        return;
    s->speed = speed;
    // voices[0] is the sound's leading voice, whose back-end record carries the operations for all
    // channels.
    if (s->handle >= 0 && s->voices[0] >= 0)
    {
        SNDBACKEND* be = &g_snd.backends[s->voices[0]];
        if (be->ops.speed != nullptr)
            be->ops.speed(be, speed);
    }
}
