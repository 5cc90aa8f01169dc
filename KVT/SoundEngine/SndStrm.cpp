// File streams: the request queue, headers and format changes, data chunks fed to the voice
// stream, buffer hand-back through a FIFO of submitted buffers, holds and status.
#include "SoundEngine/SndStrm.h"
#include "Common/ByteOrder.h"

#include "Common/ByteReader.h"
#include "SoundEngine/SndBank.h"
#include "SoundEngine/SndVStrm.h"
#include "SoundEngine/Snd_local.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{

// The tags are compared with LoadLE32 of a chunk's first word, so the low byte is the first letter
// in the data.
const uint32_t kTagHeader = 0x6C484353; // "SCHl"
const uint32_t kTagData = 0x6C444353;   // "SCDl"
const uint32_t kTagEnd = 0x6C454353;    // "SCEl"

// One queued request. A live entry is in the stream's list from head to tail, in playing order; a
// free one is in freeList, linked by next alone.
struct Entry
{
    Entry* next;
    Entry* previous;
    uint32_t request; // manager request handle
    // The stream's serial in the upper bits, the slot in the low byte; ByHandle takes it apart.
    SNDREQHANDLE handle;
    // Taken from the entry's header; 0 before that, or for a codec without a known rate, and then
    // no hold time can be worked out.
    uint32_t bytesPerSecond;
    // Frames the voice stream has reported as consumed. The entry is finished when this reaches
    // frames.
    int64_t played;
    int64_t frames;
    // Frames submitted but not yet consumed. It can drop below 0 when the header promised more
    // frames than were submitted, so readers clamp it.
    int64_t queued;
    // 0 plays at once, a positive value waits for that many milliseconds of buffered data, a
    // negative one waits until the hold is changed.
    int32_t hold;
    // Set once a data chunk has been accepted; later chunks of the entry are then submitted as
    // continuations.
    uint8_t started;
    // The header was of the GSTR form, whose data chunks keep their frame count and offsets
    // big-endian.
    uint8_t gstr;
    uint8_t header; // its header has been read
    uint8_t rateKnown;
    uint32_t rate; // of its header's format
};

// A buffer handed to the voice stream. The chunk stays in the ring until OnDone gives it back; it
// is null for silence, which belongs to no chunk.
struct Submitted
{
    const uint8_t* data; // first channel's pointer
    uint8_t* chunk;
};

// Built at the start of the caller's memory, with the entries, the FIFO, the voice stream's block
// and, when the stream has its own, the request manager behind it.
struct Stream
{
    STRMREADER* reader;
    // Negative while no sound is running; many steps test for that.
    SNDHANDLE sound;
    int32_t vslot;
    int32_t serial;
    int32_t state; // 0 stopped, 1 playing, 2 waiting for the drain
    // The manager was passed in by the caller, so stopping or destroying the stream leaves it
    // alone.
    bool external;
    SNDFORMAT active;
    // Format of a header that arrived while another format was still playing; it becomes active
    // after the drain.
    SNDFORMAT pending;
    SNDPATCHRECORD activePatch;
    SNDPATCHRECORD pendingPatch;
    bool activeSet;
    // False when the waiting header was refused: the drain still runs, but no sound is started
    // after it.
    bool pendingValid;
    bool needStart;
    bool tailPadded; // the silent tail after the last data has been submitted
    // Used for every start. The setters write here as well as to the running sound, so a sound
    // started after a format change keeps the settings.
    SNDPARAMS params;
    Entry* head;
    Entry* tail;
    int32_t count;
    Entry* freeList;
    // The entry whose header was read last, to which arriving data belongs. It may be well ahead
    // of head, the entry being heard.
    Entry* current;
    Entry* entries;
    int32_t entryCount;
    Submitted* fifo;
    int32_t fifoHead;
    int32_t fifoCount;
    int32_t fifoCap;
    void* managerBlock;
};

// The index is the stream's handle; a null place is free.
Stream* g_streams[kStrmMaxSlots];
int32_t g_streamCount = 0;
uint64_t g_soundStarts = 0;
uint64_t g_requestsDone = 0;

struct Lock
{
    Lock() { SND_lock(); }
    ~Lock() { SND_unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

// The alignment must be a power of two: 0x1003 aligned to 16 gives 0x1010.
uintptr_t AlignUp(uintptr_t v, uintptr_t a)
{
    return (v + a - 1) & ~(a - 1);
}

// A configured count of 0, below 0 or above the table's size means the whole table.
int32_t SlotLimit()
{
    const int32_t n = g_config.streamSlots;
    return n <= 0 || n > kStrmMaxSlots ? kStrmMaxSlots : n;
}

// Gives null for an error code, a number out of range and an empty slot alike, so callers need one
// test.
Stream* Get(SNDSTRMHANDLE s)
{
    return s >= 0 && s < kStrmMaxSlots ? g_streams[s] : nullptr;
}

// The top byte holds the reader number once a chunk is routed, so it is masked out: 0x01000200
// means 0x200 bytes.
uint32_t ChunkSize(const uint8_t* chunk)
{
    return LoadLE32(chunk + 4) & 0x00FFFFFF;
}

// Clearing the record afterwards leaves no pointer behind that a later FreePatch of the same
// record could free again.
void FreePatch(SNDPATCHRECORD* p)
{
    SNDBANK_freepatch(p);
    std::memset(p, 0, sizeof(*p));
}

// Compares the playing settings field by field. Stretch tables are pointers and are left out;
// Header asks HasStretch about them.
bool SamePatch(const SNDPATCHRECORD& a, const SNDPATCHRECORD& b)
{
    return a.basePitch == b.basePitch && a.priority == b.priority && a.velocityVolume == b.velocityVolume &&
           a.pan == b.pan && a.fxSend == b.fxSend && a.bendRange == b.bendRange && a.variant == b.variant &&
           a.sampleFlags == b.sampleFlags && std::memcmp(a.direction, b.direction, sizeof(a.direction)) == 0;
}

bool HasStretch(const SNDPATCHRECORD& p)
{
    for (void* t : p.stretch)
        if (t != nullptr)
            return true;
    return false;
}

// Unlinks the entry and puts it back on the free list. Its handle stops resolving and its next
// pointer is reused, so a caller walking the list must read next beforehand.
void Finish(Stream* s, Entry* e)
{
    if (e->previous != nullptr)
        e->previous->next = e->next;
    else
        s->head = e->next;
    if (e->next != nullptr)
        e->next->previous = e->previous;
    else
        s->tail = e->previous;
    // Data arriving after this has no entry and is released unplayed until another header sets
    // current.
    if (s->current == e)
        s->current = nullptr;
    --s->count;
    ++g_requestsDone;
    std::memset(e, 0, sizeof(*e));
    e->next = s->freeList;
    s->freeList = e;
}

// Only the owning stream's list is searched, as the handle's low byte names the slot. The owner is
// written only when an entry is found.
Entry* ByHandle(SNDREQHANDLE h, Stream** owner)
{
    if (h < 0)
        return nullptr;
    Stream* s = Get(h & 0xFF);
    if (s == nullptr)
        return nullptr;
    for (Entry* e = s->head; e != nullptr; e = e->next)
        if (e->handle == h)
        {
            if (owner != nullptr)
                *owner = s;
            return e;
        }
    return nullptr;
}

// Voice stream callback for a finished buffer. Buffers come back in the order of submission, so
// only the front of the FIFO can match; its chunk goes back to the ring.
void OnDone(int32_t, const uint8_t* data, uintptr_t user)
{
    Stream* s = Get(static_cast<int32_t>(user));
    if (s == nullptr)
        return;
    if (s->fifoCount == 0 || s->fifo[s->fifoHead].data != data)
    {
        SND_warn("file stream: a finished buffer does not match the oldest one submitted; ignored");
        return;
    }
    uint8_t* chunk = s->fifo[s->fifoHead].chunk;
    s->fifoHead = (s->fifoHead + 1) % s->fifoCap;
    --s->fifoCount;
    // A chunk that is no longer live in the ring must not be released a second time.
    if (chunk != nullptr && STRM_chunklive(s->reader, chunk))
        STRM_release(s->reader, chunk);
}

// Voice stream callback that books consumed frames on entries and finishes those played to their
// end.
void OnConsumed(int32_t, int32_t frames, uintptr_t user)
{
    Stream* s = Get(static_cast<int32_t>(user));
    if (s == nullptr || frames <= 0)
        return;
    // Consumed frames belong to the oldest unfinished entry, the one playing; overflow goes on.
    int64_t left = frames;
    int n = 0;
    Entry* e = s->head;
    while (left > 0 && e != nullptr && e->header && n < 200)
    {
        // Takes no more than the entry has left. If 300 frames were consumed and the first entry
        // lacks 100, it gets 100 and is finished, and the next one gets 200.
        const int64_t take = std::min(left, std::max<int64_t>(0, e->frames - e->played));
        e->played += take;
        e->queued -= take;
        left -= take;
        if (e->played < e->frames)
            break;
        // Finish overwrites the entry's links, so the next one is fetched first.
        Entry* next = e->next;
        Finish(s, e);
        e = next;
        ++n;
    }
    if (n >= 200 && s->current != nullptr)
        Finish(s, s->current);
}

// The request to start is cleared first, so a failed start is not repeated every round. The sound
// is then negative, and Data releases what arrives.
void StartSound(Stream* s)
{
    s->needStart = false;
    if (!s->activeSet)
        return;
    const SNDHANDLE h = SNDVSTRM_start(s->vslot, &s->active, &s->activePatch, &s->params);
    s->sound = h;
    if (h >= 0)
        ++g_soundStarts;
    s->state = 1;
}

bool PadSilence(Stream* s);

// Ties a header to its entry and decides how playing goes on. An equal format continues in the
// running sound without a break; a different one waits in pending until the old sound has drained;
// with nothing active it is taken over at once.
void Header(Stream* s, uint8_t* chunk)
{
    const uint32_t size = ChunkSize(chunk);
    // The entry this header belongs to; entries before it that never had a header are done.
    const uint32_t request = STRM_chunkrequest(s->reader, chunk);
    Entry* target = nullptr;
    for (Entry* e = s->head; e != nullptr; e = e->next)
        if (e->request == request && request != 0)
            target = e;
    // When the manager cannot name the request, the entry after the current one is assumed, or the
    // first one if there is no current.
    if (target == nullptr)
        target = s->current != nullptr ? s->current->next : s->head;
    // Requests deliver in order, so an earlier entry still without a header will not get one.
    for (Entry* e = s->head; e != nullptr && e != target;)
    {
        Entry* next = e->next;
        if (!e->header)
            Finish(s, e);
        e = next;
    }
    s->current = target;
    SNDFORMAT f{};
    SNDPATCHRECORD p{};
    SNDSAMPLEINFO info{};
    // The payload starts after the chunk's 8-byte head; a chunk with nothing behind it counts as a
    // refused header.
    const SNDERR form = size > 8 ? SNDBANK_readheader(chunk + 8, size - 8, nullptr, &f, &p, &info) : -8;
    STRM_release(s->reader, chunk);
    // A header without a rate, or with 0 or more than 6 channels, starts no sound.
    const bool valid = form >= 0 && f.rate != 0 && f.channels >= 1 && f.channels <= 6;
    if (!valid)
    {
        if (form >= 0)
            SNDBANK_freepatch(&p);
        std::memset(&p, 0, sizeof(p));
        f = SNDFORMAT{};
        SND_warn("file stream: a stream header was refused; the request plays nothing");
    }
    if (target != nullptr)
    {
        // Set for a refused header too. Its frame count is 0, so the entry does not hold up those
        // behind it.
        target->header = 1;
        target->frames = valid ? info.frames : 0;
        target->gstr = form == kHeaderGSTR;
        target->rate = f.rate;
        target->bytesPerSecond = SNDSTRM_bytespersecond(f.rate, f.channels, f.codec);
    }
    // A patch with a stretch table always takes the restart path, since the table belongs to one
    // sound. Otherwise the running sound is kept and the new patch record is freed here.
    if (s->activeSet && valid && std::memcmp(&f, &s->active, sizeof(f)) == 0 &&
        SamePatch(p, s->activePatch) && !HasStretch(p))
    {
        FreePatch(&p);
        return;
    }
    // From here the pending record owns what the new patch holds; the local copy must not be freed
    // any more.
    FreePatch(&s->pendingPatch);
    s->pending = f;
    s->pendingPatch = p;
    s->pendingValid = valid;
    if (s->activeSet || s->sound >= 0)
    {
        // Every chunk of the old format has been submitted: the silent tail goes after them.
        if (s->sound >= 0 && !s->tailPadded)
            PadSilence(s);
        // Set even when no silence could be submitted, so that TailPad does not try again during
        // the drain.
        s->tailPadded = true;
        s->state = 2;
        return;
    }
    s->active = f;
    s->activePatch = p;
    // The pointers now belong to activePatch. Clearing this copy keeps FreePatch from freeing them
    // twice.
    std::memset(&s->pendingPatch, 0, sizeof(s->pendingPatch));
    s->activeSet = valid;
    s->needStart = valid;
}

// Turns one data chunk into a voice stream buffer without copying. The layout is the 8-byte head,
// the frame count, one offset per channel, then the sample data. The chunk is either released here
// or owned by the FIFO until OnDone.
void Data(Stream* s, uint8_t* chunk)
{
    const uint32_t size = ChunkSize(chunk);
    const int channels = s->activeSet && s->sound >= 0 ? s->active.channels : 0;
    if (channels == 0 || s->current == nullptr)
    {
        STRM_release(s->reader, chunk); // no header, or no sound to play it
        return;
    }
    const bool be = s->current->gstr != 0;
    ByteReader r(chunk, size);
    r.Skip(8);
    // The top bit is masked off and is not part of the count.
    const uint32_t frames = (be ? r.U32BE() : r.U32()) & 0x7FFFFFFF;
    uint32_t offsets[6] = {};
    for (int c = 0; c < channels; ++c)
        offsets[c] = be ? r.U32BE() : r.U32();
    // Offsets count from the end of the offset table: for two channels that is 12 + 8 = 20, so
    // offset 0 means byte 20 of the chunk.
    const uint64_t table = 12 + 4ull * channels;
    bool ok = r.Ok() && frames != 0;
    SNDVSTRMBUFFER b{};
    const uint64_t need = SNDBANK_databytes(s->active.codec, frames);
    for (int c = 0; ok && c < channels; ++c)
    {
        // Computed in 64 bits, so a huge offset cannot wrap round. Testing start against size
        // first also keeps the subtraction from going below zero.
        const uint64_t start = table + offsets[c];
        if (start >= size || size - start < need)
            ok = false;
        else
        {
            b.data[c] = chunk + start;
            // The rest of the chunk from this channel's start, which may include other channels'
            // data; need is the part that must be there.
            b.bytes[c] = static_cast<size_t>(size - start);
        }
    }
    if (!ok)
    {
        // A chunk with 0 frames is dropped without a warning.
        if (frames != 0)
            SND_warn("file stream: a data chunk's table or data does not fit its chunk; released");
        STRM_release(s->reader, chunk);
        return;
    }
    // An entry's first chunk goes without the continuation flag, also when it joins a sound that
    // is already running.
    b.frames = frames | (s->current->started ? kVStrmContinuation : 0);
    if (SNDVSTRM_submit(s->vslot, &b) < 0)
    {
        STRM_release(s->reader, chunk);
        return;
    }
    s->current->started = 1;
    s->current->queued += frames;
    // New data follows any earlier silence, so the tail has to be added again at the end.
    s->tailPadded = false;
    // The record goes to the back of the FIFO, in step with the submission. The FIFO has as many
    // places as the voice stream was sized for buffers.
    const int32_t at = (s->fifoHead + s->fifoCount) % s->fifoCap;
    s->fifo[at] = Submitted{b.data[0], chunk};
    ++s->fifoCount;
}

// Submits 256 frames of silence (PCM and ADPCM codecs decode zero bytes as zeros).
bool PadSilence(Stream* s)
{
    // Static, because the voice stream goes on reading it after the function returns. All channels
    // share it: 256 frames at 2 bytes, the largest of the three codecs, take 512 of the 1024
    // bytes.
    static const uint8_t kSilence[1024] = {};
    const uint8_t codec = s->active.codec;
    if (codec != 8 && codec != 9 && codec != 10)
        return false;
    SNDVSTRMBUFFER b{};
    b.frames = 256 | kVStrmContinuation;
    for (int c = 0; c < s->active.channels; ++c)
    {
        b.data[c] = kSilence;
        b.bytes[c] = sizeof(kSilence);
    }
    // Room in the FIFO is tested before submitting, since a submitted buffer without a record
    // would break the order OnDone relies on.
    if (s->fifoCount >= s->fifoCap || SNDVSTRM_submit(s->vslot, &b) < 0)
        return false;
    const int32_t at = (s->fifoHead + s->fifoCount) % s->fifoCap;
    s->fifo[at] = Submitted{kSilence, nullptr};
    ++s->fifoCount;
    return true;
}

// Tells whether the entry may go on. With no current entry the answer is yes, so that the first
// header can be fetched at all.
bool HoldMet(Stream* s, Entry* e)
{
    if (e == nullptr || e->hold == 0)
        return true;
    if (e->hold < 0)
        return false;
    // Without a byte rate no time can be computed, so the hold ends rather than lasting for ever.
    // A manager in STRM_WAITING ends it too, whatever the amount buffered.
    bool met = e->bytesPerSecond == 0 || STRM_state(s->reader) == STRM_WAITING;
    // With every entry in use and the manager idle no more data can come, so waiting longer would
    // never end.
    if (!met && s->freeList == nullptr && STRM_state(s->reader) == STRM_IDLE)
        met = true;
    if (!met)
    {
        const uint64_t bytes = std::min<uint64_t>(STRM_readerbytes(s->reader), 4000000);
        // At 88200 bytes a second, 44100 buffered bytes are 500 ms and satisfy a hold of 500.
        met = bytes * 1000 / e->bytesPerSecond >= static_cast<uint64_t>(e->hold);
    }
    // Cleared for good, so a buffer that runs low later does not hold the entry again.
    if (met)
        e->hold = 0;
    return met;
}

// Once the last data is submitted, a silent tail follows it straight away, so that the decoder never
// ends inside a block and the final frames held in the channel's resampler reach the output.
void TailPad(Stream* s)
{
    // The manager must be idle and the reader empty, otherwise silence would land between two data
    // chunks. State 2 is left out because Header has already dealt with the tail.
    if (s->sound >= 0 && s->state == 1 && !s->tailPadded && STRM_state(s->reader) == STRM_IDLE &&
        STRM_readerbytes(s->reader) == 0)
    {
        PadSilence(s);
        s->tailPadded = true;
    }
}

// One service round: finish a drain, check the hold, start a waiting sound, feed chunks, then
// clear away entries that are done. The order matters, as each step relies on the state the one
// before has settled.
void Serve(Stream* s)
{
    if (s->count == 0)
    {
        TailPad(s);
        return;
    }
    if (s->state == 2)
    {
        // Drained once the decoder has taken everything, the silent tail included.
        if (SNDVSTRM_queuedbytes(s->vslot) != 0)
            return;
        // The old sound was started with the active patch, so it is stopped before that patch is
        // freed and replaced.
        SNDVSTRM_stop(s->vslot);
        s->sound = -1;
        FreePatch(&s->activePatch);
        s->active = s->pending;
        s->activePatch = s->pendingPatch;
        // Ownership moved to activePatch, so the pending copy is cleared without freeing.
        std::memset(&s->pendingPatch, 0, sizeof(s->pendingPatch));
        s->activeSet = s->pendingValid;
        s->state = 1;
        s->needStart = s->activeSet;
    }
    // An unmet hold stops both the start and the fetching of chunks; the data stays in the ring,
    // where its amount is measured.
    if (!HoldMet(s, s->current))
        return;
    if (s->needStart)
        StartSound(s);
    // With a sound, no more chunks are taken than the voice stream has places for. Without one,
    // eight a round are enough to get past chunks that are just released.
    int32_t budget = s->sound >= 0 ? SNDVSTRM_freecount(s->vslot) : 8;
    while (budget > 0)
    {
        uint8_t* chunk = STRM_nextchunk(s->reader);
        if (chunk == nullptr)
            break;
        const uint32_t tag = LoadLE32(chunk);
        --budget;
        if (tag == kTagData)
            Data(s, chunk);
        else if (tag == kTagHeader)
        {
            // A header ends the round, because it may bring a hold, a start or a drain, and the
            // checks above must see that before any of its data is taken.
            Header(s, chunk);
            break;
        }
        else
            STRM_release(s->reader, chunk);
    }
    TailPad(s);
    // Entries whose request has gone (all of its chunks released) are finished once nothing of
    // theirs is left queued; one that never had a header had nothing to play.
    for (Entry* e = s->head; e != nullptr;)
    {
        Entry* next = e->next;
        // The current entry is spared during a drain, since its own sound has not started yet.
        // Others go once their request is gone, the reader is empty and nothing of theirs is
        // waiting to be heard.
        if (STRM_requeststate(s->reader, e->request) == STRM_REQFREE && STRM_readerbytes(s->reader) == 0 &&
            (!e->header || e->queued <= 0 || s->sound < 0 || SNDVSTRM_queuedbytes(s->vslot) == 0) &&
            (e != s->current || s->state != 2))
            Finish(s, e);
        e = next;
    }
    // False during a drain, so that the old sound may run out although the new format's data is
    // already waiting.
    SNDVSTRM_expectmore(s->vslot,
                        s->state != 2 && s->count > 0 &&
                            (STRM_readerbytes(s->reader) > 0 || STRM_state(s->reader) != STRM_IDLE));
}

// Puts the stream back to its empty state; the lock must be held. The sound stops before the ring
// is reset, since its buffers point into the ring. SNDSTRM_createex also calls this to build the
// first free list.
void StopLocked(Stream* s)
{
    SNDVSTRM_stop(s->vslot);
    s->sound = -1;
    if (!s->external)
        STRM_reset(s->reader);
    s->fifoHead = s->fifoCount = 0;
    FreePatch(&s->activePatch);
    FreePatch(&s->pendingPatch);
    s->active = s->pending = SNDFORMAT{};
    s->activeSet = s->pendingValid = s->needStart = false;
    s->head = s->tail = s->current = nullptr;
    s->count = 0;
    s->freeList = nullptr;
    // Runs backwards so that entry 0 ends up at the front of the free list.
    for (int32_t i = s->entryCount - 1; i >= 0; --i)
    {
        std::memset(&s->entries[i], 0, sizeof(Entry));
        s->entries[i].next = s->freeList;
        s->freeList = &s->entries[i];
    }
    s->state = 0;
}

// Takes an entry from the free list, which must not be empty; both queue functions check that
// before calling.
SNDREQHANDLE Append(SNDSTRMHANDLE slot, Stream* s, int32_t hold, uint32_t request)
{
    Entry* e = s->freeList;
    s->freeList = e->next;
    std::memset(e, 0, sizeof(*e));
    s->serial += 0x100;
    if (s->serial < 0)
        s->serial = 0;
    // The serial moves in steps of 0x100, leaving the low byte to the slot: the first request of
    // slot 2 gets 0x102.
    e->handle = s->serial | slot;
    e->request = request;
    e->hold = hold;
    e->previous = s->tail;
    if (s->tail != nullptr)
        s->tail->next = e;
    else
        s->head = e;
    s->tail = e;
    ++s->count;
    return e->handle;
}

// 22050 frames at 44100 give 500; a rate of 0 gives 0 instead of a division by zero.
int64_t Ms(int64_t frames, uint32_t rate)
{
    return rate == 0 ? 0 : frames * 1000 / rate;
}

} // namespace

// The factor is bytes per frame and channel in 256ths. Codec 8 has 0x200, two bytes, so 44100 Hz
// stereo gives 176400.
uint32_t SNDSTRM_bytespersecond(uint32_t rate, uint32_t channels, uint32_t codec)
{
    uint32_t factor = 0;
    switch (codec)
    {
        case 10:
            factor = 0x88;
            break;
        case 4:
            factor = 0x33;
            break;
        case 22:
            factor = 0x66;
            break;
        case 9:
            factor = 0x100;
            break;
        case 8:
            factor = 0x200;
            break;
        case 16:
        case 23:
            return channels * 8;
        default:
            // An unlisted codec yields 0, which HoldMet takes as no hold.
            return 0;
    }
    // Multiplied in 64 bits, because rate, channels and factor together can exceed 32.
    return static_cast<uint32_t>((uint64_t{rate} * channels * factor) >> 8);
}

// Adds alignment slack for each part, as the block may start anywhere. The manager's ring is not
// included: a stream with its own manager needs at least STRM_MINRING bytes more, or its creation
// fails.
uint32_t SNDSTRM_memsize(int32_t entries, int32_t buffers)
{
    if (entries < 1 || buffers < 2)
        return 0;
    return static_cast<uint32_t>(alignof(Stream) + sizeof(Stream) + alignof(Entry) + sizeof(Entry) * entries +
                                 alignof(Submitted) + sizeof(Submitted) * buffers + 16 +
                                 SNDVSTRM_memsize(buffers) + 16 + STRM_memsize(entries + 2, 1, 1));
}

SNDSTRMHANDLE SNDSTRM_createex(const SNDPARAMS* params, int32_t entries, int32_t buffers, void* memory,
                               uint32_t size, STRMREADER* manager)
{
    if (!g_snd.running.load())
        return SNDERR_NOTRUNNING;
    Lock lock;
    // The manager gets two requests more than there are entries and allows 256, hence the limit of
    // 254.
    if (memory == nullptr || entries < 1 || entries > 254 || buffers < 2 ||
        size < SNDSTRM_memsize(entries, buffers))
        return SNDERR_NOVOICE;
    int32_t slot = -1;
    for (int32_t i = 0; i < SlotLimit() && slot < 0; ++i)
        if (g_streams[i] == nullptr)
            slot = i;
    if (slot < 0)
        return SNDERR_NOVOICE;
    const uintptr_t base = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t end = base + size;
    // The parts are laid out in the order in which SNDSTRM_memsize adds them up; a change in one
    // needs the same change in the other.
    uintptr_t at = AlignUp(base, alignof(Stream));
    auto* s = new (reinterpret_cast<void*>(at)) Stream();
    at = AlignUp(at + sizeof(Stream), alignof(Entry));
    s->entries = reinterpret_cast<Entry*>(at);
    s->entryCount = entries;
    at = AlignUp(at + sizeof(Entry) * entries, alignof(Submitted));
    s->fifo = reinterpret_cast<Submitted*>(at);
    s->fifoCap = buffers;
    at = AlignUp(at + sizeof(Submitted) * buffers, 16);
    const uint32_t vbytes = SNDVSTRM_memsize(buffers);
    // The callbacks carry the slot number, not the stream's address, so a call for an empty slot
    // finds null and does nothing.
    s->vslot = SNDVSTRM_create(OnDone, OnConsumed, static_cast<uintptr_t>(slot), reinterpret_cast<void*>(at),
                               vbytes);
    if (s->vslot < 0)
    {
        s->~Stream();
        return SNDERR_NOVOICE;
    }
    at = AlignUp(at + vbytes, 16);
    s->external = manager != nullptr;
    if (manager != nullptr)
        s->reader = manager;
    else
    {
        // The manager gets all the memory that is left, so extra bytes from the caller enlarge the
        // ring.
        s->reader =
            STRM_create(entries + 2, 1, 1, reinterpret_cast<void*>(at), static_cast<uint32_t>(end - at));
        if (s->reader == nullptr)
        {
            // Undone in reverse order. The stream is not in the table yet, so nothing else can
            // refer to it.
            SNDVSTRM_destroy(s->vslot);
            s->~Stream();
            return SNDERR_NOVOICE;
        }
        // A third of the ring: the smallest ring, 0x1800 bytes, gets 0x800. A manager passed in
        // keeps its own mark.
        STRM_setlowwater(s->reader, STRM_ringsize(s->reader) / 3);
    }
    s->sound = -1;
    if (params != nullptr)
        s->params = *params;
    else
        SND_defaultparams(&s->params);
    g_streams[slot] = s;
    // The first stream registers the service and the hook; SNDSTRM_destroy removes them with the
    // last.
    if (g_streamCount++ == 0)
    {
        SND_addservice(SNDSTRM_service);
        g_snd.streamHook = SNDSTRM_destroyall;
    }
    StopLocked(s);
    return slot;
}

SNDSTRMHANDLE SNDSTRM_create(const SNDPARAMS* params, int32_t entries, int32_t buffers, void* memory,
                             uint32_t size)
{
    return SNDSTRM_createex(params, entries, buffers, memory, size, nullptr);
}

SNDREQHANDLE SNDSTRM_queuefile(SNDSTRMHANDLE slot, int32_t hold, const char* name, uint32_t offset)
{
    if (!g_snd.running.load())
        return SNDERR_NOTRUNNING;
    Lock lock;
    Stream* s = Get(slot);
    if (s == nullptr)
        return SNDERR_BADHANDLE;
    // Checked before the manager is asked, so that no request is queued without an entry to track
    // it.
    if (s->freeList == nullptr)
        return SNDERR_NOBUFFER;
    const uint32_t request = STRM_queuefile(s->reader, name, offset, kTagEnd);
    if (request == 0)
        return SNDERR_FAILED;
    return Append(slot, s, hold, request);
}

SNDREQHANDLE SNDSTRM_queuememory(SNDSTRMHANDLE slot, int32_t hold, const void* address, uint32_t offset,
                                 uint32_t available)
{
    if (!g_snd.running.load())
        return SNDERR_NOTRUNNING;
    Lock lock;
    Stream* s = Get(slot);
    if (s == nullptr)
        return SNDERR_BADHANDLE;
    if (s->freeList == nullptr)
        return SNDERR_NOBUFFER;
    // An offset beyond the data would make the subtraction below wrap to a huge size.
    if (address == nullptr || offset > available)
        return SNDERR_FAILED;
    const uint32_t request = STRM_queuememory(s->reader, static_cast<const uint8_t*>(address) + offset, 0,
                                              kTagEnd, available - offset);
    if (request == 0)
        return SNDERR_FAILED;
    return Append(slot, s, hold, request);
}

// Setting 0 lets the entry go on. A new hold on the current entry stops further chunks, while
// buffers already submitted play on.
SNDERR SNDSTRM_modifyhold(SNDREQHANDLE request, int32_t hold)
{
    if (!g_snd.running.load())
        return SNDERR_NOTRUNNING;
    Lock lock;
    Entry* e = ByHandle(request, nullptr);
    if (e == nullptr)
        return SNDERR_BADHANDLE;
    e->hold = hold;
    return SNDERR_OK;
}

// Drops all entries and their handles but keeps the parameters, so requests queued later play with
// the same volume and pitch.
SNDERR SNDSTRM_stop(SNDSTRMHANDLE slot)
{
    if (!g_snd.running.load())
        return SNDERR_NOTRUNNING;
    Lock lock;
    Stream* s = Get(slot);
    if (s == nullptr)
        return SNDERR_BADHANDLE;
    StopLocked(s);
    return SNDERR_OK;
}

// Does not ask whether the engine is running, unlike its neighbours. The voice stream goes before
// the manager, as its buffers lie in the manager's ring.
SNDERR SNDSTRM_destroy(SNDSTRMHANDLE slot)
{
    Lock lock;
    Stream* s = Get(slot);
    if (s == nullptr)
        return SNDERR_BADHANDLE;
    StopLocked(s);
    SNDVSTRM_destroy(s->vslot);
    if (!s->external)
        STRM_destroy(s->reader);
    // The memory is the caller's, so only the destructor runs; the block may be reused after the
    // return.
    s->~Stream();
    g_streams[slot] = nullptr;
    if (--g_streamCount == 0)
    {
        SND_removeservice(SNDSTRM_service);
        g_snd.streamHook = nullptr;
    }
    return SNDERR_OK;
}

void SNDSTRM_destroyall()
{
    for (int32_t i = 0; i < kStrmMaxSlots; ++i)
        if (g_streams[i] != nullptr)
            SNDSTRM_destroy(i);
}

SNDERR SNDSTRM_status(SNDSTRMHANDLE slot, int32_t out[3])
{
    if (!g_snd.running.load())
        return SNDERR_NOTRUNNING;
    Lock lock;
    Stream* s = Get(slot);
    if (s == nullptr || out == nullptr)
        return SNDERR_BADHANDLE;
    out[0] = s->count;
    out[1] = s->head != nullptr ? s->head->handle : -1;
    int64_t ms = Ms(SNDVSTRM_queuedbytes(s->vslot), s->active.rate);
    // When nothing is queued in the voice stream, the time is estimated from the bytes still in
    // the ring.
    if (ms == 0 && s->head != nullptr && s->head->bytesPerSecond != 0)
        ms = static_cast<int64_t>(std::min<uint64_t>(STRM_readerbytes(s->reader), 4000000) * 1000 /
                                  s->head->bytesPerSecond);
    out[2] = static_cast<int32_t>(std::min<int64_t>(ms, 0x7FFFFFFF));
    return SNDERR_OK;
}

// Fills in the state, then the played, remaining and queued times in milliseconds. State 0 has
// submitted nothing, 1 is queued behind another entry, 2 is the one playing and 3 is over.
SNDERR SNDSTRM_requeststatus(SNDREQHANDLE request, int64_t out[4])
{
    if (!g_snd.running.load())
        return SNDERR_NOTRUNNING;
    if (out == nullptr)
        return SNDERR_BADHANDLE;
    Lock lock;
    // Set in advance, so a handle whose entry is finished reports state 3 and success as long as
    // its stream exists.
    out[0] = 3;
    out[1] = out[2] = out[3] = 0;
    Stream* s = nullptr;
    Entry* e = ByHandle(request, &s);
    if (e == nullptr)
        return Get(request & 0xFF) == nullptr ? SNDERR_BADHANDLE : SNDERR_OK;
    out[0] = !e->started ? 0 : (e == s->head ? 2 : 1);
    const uint32_t rate = e == s->head ? s->active.rate : (e->rate != 0 ? e->rate : s->pending.rate);
    out[1] = Ms(e->played, rate);
    out[2] = Ms(std::max<int64_t>(0, e->frames - e->played), rate);
    out[3] = Ms(std::max<int64_t>(0, e->queued), rate);
    return SNDERR_OK;
}

namespace
{

// Frame shared by the setters: it checks the engine and the handle and runs the given change under
// the lock.
template <typename F> SNDERR Setter(SNDSTRMHANDLE slot, F apply)
{
    if (!g_snd.running.load())
        return SNDERR_NOTRUNNING;
    Lock lock;
    Stream* s = Get(slot);
    if (s == nullptr)
        return SNDERR_BADHANDLE;
    apply(s);
    return SNDERR_OK;
}

} // namespace

SNDERR SNDSTRM_volume(SNDSTRMHANDLE slot, int32_t volume)
{
    return Setter(slot,
                  [&](Stream* s)
                  {
                      s->params.volume = static_cast<uint8_t>(std::clamp(volume, 0, 127));
                      if (s->sound >= 0)
                          SND_volume(s->sound, volume);
                  });
}

// Asks the running sound first, since a fade may have moved it away from the stored value; without
// an answer the stored value is returned.
SNDERR SNDSTRM_getvolume(SNDSTRMHANDLE slot)
{
    if (!g_snd.running.load())
        return SNDERR_NOTRUNNING;
    Lock lock;
    Stream* s = Get(slot);
    if (s == nullptr)
        return SNDERR_BADHANDLE;
    if (s->sound >= 0)
    {
        const SNDERR v = SND_getvolume(s->sound);
        if (v >= 0)
            return v;
    }
    return s->params.volume;
}

SNDERR SNDSTRM_fade(SNDSTRMHANDLE slot, int32_t ms, int32_t target)
{
    return Setter(slot,
                  [&](Stream* s)
                  {
                      // The target is stored at once, so a sound started in the middle of the fade
                      // begins at the final volume.
                      s->params.volume = static_cast<uint8_t>(std::clamp(target, 0, 127));
                      // The time is passed on in units of 10 ms: 250 becomes 25, and anything
                      // below 10 becomes 0.
                      if (s->sound >= 0)
                          SND_fade(s->sound, ms / 10, target);
                  });
}

SNDERR SNDSTRM_pitch(SNDSTRMHANDLE slot, uint32_t pitch)
{
    return Setter(slot,
                  [&](Stream* s)
                  {
                      s->params.pitch = static_cast<uint16_t>(std::min<uint32_t>(pitch, 0x4000));
                      if (s->sound >= 0)
                          SND_pitch(s->sound, s->params.pitch);
                  });
}

SNDERR SNDSTRM_drylevel(SNDSTRMHANDLE slot, int32_t level)
{
    return Setter(slot,
                  [&](Stream* s)
                  {
                      s->params.dryLevel = static_cast<uint8_t>(std::clamp(level, 0, 127));
                      if (s->sound >= 0)
                          SND_drylevel(s->sound, level);
                  });
}

SNDERR SNDSTRM_fxlevel(SNDSTRMHANDLE slot, int32_t bus, int32_t level)
{
    return Setter(slot,
                  [&](Stream* s)
                  {
                      // Only bus 0 has a place in the parameters; levels of other buses reach just
                      // the sound now running.
                      if (bus == 0)
                          s->params.fxLevel = static_cast<uint8_t>(std::clamp(level, 0, 127));
                      if (s->sound >= 0)
                          SND_fxlevel(s->sound, bus, level);
                  });
}

SNDERR SNDSTRM_setdirection(SNDSTRMHANDLE slot, int32_t angle, int32_t elevation)
{
    return Setter(slot,
                  [&](Stream* s)
                  {
                      s->params.pan = static_cast<int16_t>(angle);
                      s->params.elevation = static_cast<int16_t>(elevation);
                      if (s->sound >= 0)
                          SND_setdirection(s->sound, angle, elevation);
                  });
}

SNDERR SNDSTRM_setlowwater(SNDSTRMHANDLE slot, uint32_t bytes)
{
    return Setter(slot, [&](Stream* s) { STRM_setlowwater(s->reader, bytes); });
}

// Capped before the cast, because 0x10000 would otherwise become 0. The speed goes to the voice
// stream and not into the parameters.
SNDERR SNDSTRM_setspeed(SNDSTRMHANDLE slot, uint32_t speed)
{
    return Setter(slot, [&](Stream* s)
                  { SNDVSTRM_setspeed(s->vslot, static_cast<uint16_t>(std::min<uint32_t>(speed, 0xFFFF))); });
}

// Registered by the first stream; does one round for every live stream under a single lock.
void SNDSTRM_service()
{
    Lock lock;
    SNDVSTRM_deliver();
    for (Stream* s : g_streams)
        if (s != nullptr)
            Serve(s);
}

// Counts successful starts over all streams, so a joined request of equal format does not raise
// it.
uint64_t SNDSTRM_soundstarts()
{
    return g_soundStarts;
}

uint64_t SNDSTRM_requestsdone()
{
    return g_requestsDone;
}

SNDHANDLE SNDSTRM_handle(SNDSTRMHANDLE slot)
{
    Lock lock;
    Stream* s = Get(slot);
    return s == nullptr ? -1 : s->sound;
}

STRMREADER* SNDSTRM_reader(SNDSTRMHANDLE slot)
{
    Lock lock;
    Stream* s = Get(slot);
    return s == nullptr ? nullptr : s->reader;
}

// An empty slot counts as idle. Idle means that no entry is left, while the silent tail may still
// be playing.
bool SNDSTRM_idle(SNDSTRMHANDLE slot)
{
    Lock lock;
    Stream* s = Get(slot);
    return s == nullptr || s->count == 0;
}
