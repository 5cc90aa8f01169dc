// The player core: opening, the chunk reader, the read-ahead, the decode loop and closing.
#include "MovieSystem/PC/MoviePlayer/MovieContext.h"

#include "Host/Time.h"
#include "MovieSystem/PC/MoviePlayer/MpegDecoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace
{
// Null sends the text of VMessage to stdout; a hook set here receives it in its place.
void (*g_hook)(const char*) = nullptr;
// Grows with every MOVPLAY_error and restarts at zero in MOVPLAY_create. FrameHeader compares it
// before and after an MPEG decode to learn whether errors were reported on the way.
int g_refusals = 0;
// With no path set, MOVPLAY_openstream leaves audioPresent at 0, ReadAudioData skips the audio
// blocks by their size, and the host timer gets CountTick.
const MovieAudioPath* g_path = nullptr;
bool g_open = false; // a movie is open: the message hook and the refusal count serve one at a time
// Handed to MOVMPEG_init as a pair, so what one allocates the other must be able to free.
void* (*g_decoderAlloc)(std::size_t) = std::malloc;
void (*g_decoderFree)(void*) = std::free;

constexpr int kReadsPerPass = 4096;      // chunks that queue nothing, read in one fill pass
constexpr int kBufferingReads = 1 << 20; // bound on the reads of the buffering at open
// 2000 polls of 5 ms let a file report "not ready" for about 10 seconds before the call goes ahead
// anyway.
constexpr int kReadyPolls = 2000;        // 5 ms each
// Each round sleeps 2 ms, so one pacing wait lasts at least about 304 ms. ReachableOffset derives
// its number of waits from the same constant, so both change together.
constexpr int kPacingRounds = 152;
constexpr std::uint32_t kAudioWatchMs = 3000; // an audio clock that stands still this long is given up

void Sleep(int ms)
{
    host::GetTime().Sleep(static_cast<std::uint32_t>(ms));
}
std::uint32_t Ticks()
{
    return host::GetTime().Milliseconds();
}

// Text past 511 characters is cut by vsnprintf. The caller starts and ends the va_list; `error`
// makes the message count as a refusal.
void VMessage(bool error, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    if (error)
        ++g_refusals;
    if (g_hook)
        g_hook(text);
    else
    {
        std::fputs(text, stdout);
        std::fflush(stdout);
    }
}

// Writes the tag with its lowest byte first, the order in which the bytes stand in the file. If
// one of the four is outside 0x20..0x7E the whole tag is shown as hex, which takes 11 of the 16
// bytes with its terminator.
void TagText(std::uint32_t tag, char out[16])
{
    bool printable = true;
    for (int i = 0; i < 4; ++i)
    {
        const int c = (tag >> (8 * i)) & 0xFF;
        printable = printable && c >= 0x20 && c < 0x7F;
    }
    if (printable)
        std::snprintf(out, 16, "%c%c%c%c", tag & 0xFF, (tag >> 8) & 0xFF, (tag >> 16) & 0xFF, tag >> 24);
    else
        std::snprintf(out, 16, "0x%08x", tag);
}

// The timer callback used when no audio path is set: it moves elapsedMs on and touches nothing
// else.
int CountTick(void* data)
{
    MOVPLAY_countms(static_cast<MOVPLAYCTX*>(data));
    return 0;
}

// Seeks relative to the current position, so filePosition moves along and later chunk offsets in
// messages stay right.
int Skip(MOVPLAYCTX* ctx, std::uint32_t bytes)
{
    return MOVPLAY_seekfile(ctx, static_cast<long>(bytes), 1);
}

// Room for n bytes ahead of the oldest pending entry of a ring.
bool RingRoom(std::uint32_t size, std::uint32_t write, const MovieQueueEntry* queue, std::uint32_t capacity,
              std::uint32_t readIndex, std::int32_t pending, std::uint32_t n, std::uint32_t* offset)
{
    // An entry needs both a free queue slot and one unbroken stretch of ring bytes; a payload is
    // never split across the ring's end.
    if (n > size || std::uint32_t(pending) >= capacity)
        return false;
    // With nothing pending the whole ring is free, so a payload that does not fit behind the write
    // position may start at 0 without looking at any entry.
    if (pending <= 0)
    {
        *offset = write + n <= size ? write : 0;
        return true;
    }
    const std::uint32_t oldest = queue[readIndex % capacity].offset;
    // The used bytes run from `oldest` to `write`, leaving the tail and the head free. With size
    // 100, write 80 and oldest 30, 25 bytes miss the tail (105 > 100) and go to offset 0, while 40
    // bytes find no room.
    if (write > oldest)
    {
        if (write + n <= size)
            *offset = write;
        else if (n <= oldest)
            *offset = 0;
        else
            return false;
        return true;
    }
    // Here the writing has wrapped and the free bytes lie between `write` and `oldest`. Equal
    // positions with entries pending mean a full ring, which this test refuses because both
    // callers have ruled out n = 0.
    if (write + n <= oldest)
    {
        *offset = write;
        return true;
    }
    return false;
}

// Keeps a chunk header that has been read but whose payload has no room yet. The file stays just
// behind the header, and the next MOVPLAY_parsechunk takes tag and size from here instead of
// reading.
void Hold(MOVPLAYCTX* ctx, std::uint32_t tag, std::uint32_t size)
{
    ctx->headerHeld = true;
    ctx->heldTag = tag;
    ctx->heldSize = size;
}

// Reads a video frame of `n` payload bytes into the ring and queues it.
int QueueFrame(MOVPLAYCTX* ctx, std::uint32_t tag, std::uint32_t size, int kind, std::uint64_t at)
{
    // Cannot wrap: MOVPLAY_parsechunk has already ended the reading for known tags with a size
    // below 8.
    const std::uint32_t n = size - kMovieChunkHeader;
    char t[16];
    TagText(tag, t);
    // A frame larger than the whole ring would never find room, and holding its header would stall
    // the reading for good, so it is skipped here rather than reported as "no room".
    if (n == 0 || n > ctx->videoRingSize)
    {
        MOVPLAY_error("movie: chunk at offset %llu ('%s', %u bytes): %s; skipped\n", (unsigned long long)at,
                      t, size, n == 0 ? "empty frame" : "frame larger than the video ring");
        Skip(ctx, n);
        return -2;
    }
    std::uint32_t offset = 0;
    if (!RingRoom(ctx->videoRingSize, ctx->videoWrite, ctx->videoQueue, ctx->capacity,
                  ctx->videoReadIndex.load(), ctx->videoPending.load(), n, &offset))
    {
        // Must come before any payload byte is read, since the retry expects the file to stand at
        // the payload.
        Hold(ctx, tag, size);
        return 0;
    }
    const int got = MOVPLAY_readfile(ctx, ctx->videoRing + offset, static_cast<int>(n));
    if (got == 0)
    {
        ctx->endOfFile = true;
        return -1;
    }
    // The bytes that did arrive lie in ring space that no entry owns; videoWrite has not moved, so
    // the next frame may overwrite them.
    if (got < 0 || std::uint32_t(got) < n)
    {
        MOVPLAY_error("movie: chunk at offset %llu ('%s', %u bytes): payload cut by the end of the file\n",
                      (unsigned long long)at, t, size);
        ctx->endOfFile = true;
        return -2;
    }
    // The read and write indices count up without wrapping at the capacity; the remainder picks
    // the slot.
    MovieQueueEntry& e = ctx->videoQueue[ctx->videoWriteIndex.load() % ctx->capacity];
    e.offset = offset;
    e.length = n;
    // Taken before the increment below, so the first frame carries 0, while an audio block that
    // follows it carries 1, the number of frames queued by then.
    e.sequence = ctx->frameSequence.load();
    e.kindOrBlock = static_cast<std::uint32_t>(kind);
    e.filePos = at;
    // Set after the other fields, because the decode loop takes `full` as the sign that the entry
    // can be used.
    e.full.store(true);
    ctx->videoWrite = offset + n;
    ctx->videoWriteIndex.fetch_add(1);
    ctx->videoPending.fetch_add(1);
    ctx->frameSequence.fetch_add(1);
    // Rewind reads this count to tell whether a pass over the file brought anything to play.
    ++ctx->framesSinceRewind;
    return 1;
}

int ReadAudioHeaderChunk(MOVPLAYCTX* ctx, std::uint32_t n, std::uint64_t at)
{
    // The scratch buffer holds exactly kMovieMaxAudioPayload bytes, so this bound must stand
    // before the read.
    if (n > kMovieMaxAudioPayload)
    {
        MOVPLAY_error(
            "movie: chunk at offset %llu (audio header, %u bytes): payload over 65536 bytes; skipped\n",
            (unsigned long long)at, n + kMovieChunkHeader);
        Skip(ctx, n);
        return -2;
    }
    const int got = MOVPLAY_readfile(ctx, ctx->scratch, static_cast<int>(n));
    // A header without payload also makes MOVPLAY_readfile return 0, so zero bytes mean the end of
    // the file only when some were asked for.
    if (n > 0 && got == 0)
    {
        ctx->endOfFile = true;
        return -1;
    }
    if (got < 0 || std::uint32_t(got) < n)
    {
        MOVPLAY_error("movie: chunk at offset %llu (audio header): payload cut by the end of the file\n",
                      (unsigned long long)at);
        ctx->endOfFile = true;
        return -2;
    }
    // One header per track, in track order: only the chosen track's header sets the format its
    // blocks are decoded with, so tracks of different formats each play as written.
    if (ctx->headerRun != ctx->params->audioTrack && ctx->params->audioTrack >= 1)
        return 3;
    ctx->format = MovieReadAudioHeader(ByteReader(ctx->scratch, n));
    ctx->formatUsable = MovieAudioHeaderUsable(ctx->format);
    if (!ctx->formatUsable && ctx->params->audioPresent)
    {
        MOVPLAY_error(
            "movie: audio header at offset %llu: channels %d, compression %d, rate %d cannot be played; "
            "silent\n",
            (unsigned long long)at, ctx->format.channels, ctx->format.compression, ctx->format.sampleRate);
        // From here on ReadAudioData skips the blocks and the movie runs on without sound.
        ctx->params->audioPresent = 0;
    }
    return 3;
}

// Picks the chosen track's blocks by counting, checks their size and room, then leaves the reading
// of the payload to the audio path. Blocks of other tracks return 2, which lets MOVPLAY_fill read
// straight on through a run of blocks.
int ReadAudioData(MOVPLAYCTX* ctx, std::uint32_t tag, std::uint32_t size, std::uint64_t at)
{
    const std::uint32_t n = size - kMovieChunkHeader;
    MOVPLAYPARAMS* p = ctx->params;
    if (!p->audioPresent || !g_path)
    {
        Skip(ctx, n); // skipped by its size, never scanned
        return -2;
    }
    // Blocks of the tracks follow each other in track order; a run longer than the track count (an
    // audio-only file) starts again at the first track.
    if (++ctx->trackCounter > p->audioTracks)
        ctx->trackCounter = 1;
    if (ctx->trackCounter != p->audioTrack)
    {
        Skip(ctx, n);
        return 2;
    }
    // Room is needed for the decoded size, not the file size, and it depends on the format set by
    // the last accepted audio header.
    const std::uint32_t out = MOVPLAY_audiooutputsize(ctx, n);
    const char* bad = nullptr;
    if (n > kMovieMaxAudioPayload)
        bad = "payload over 65536 bytes";
    else if (n < (ctx->format.compression == 7 ? 12u : 4u))
        bad = "payload too short for its format";
    else if (out > ctx->audioRingSize)
        bad = "decoded block larger than the audio ring";
    else if (out == 0)
        bad = "block without samples";
    if (bad)
    {
        MOVPLAY_error("movie: chunk at offset %llu (audio data, %u bytes): %s; skipped\n",
                      (unsigned long long)at, size, bad);
        Skip(ctx, n);
        return -2;
    }
    std::uint32_t offset = 0;
    if (!MOVPLAY_audioroom(ctx, out, &offset))
    {
        // The same chunk will be parsed and counted again on the retry. Without this step back, a
        // held block of track 1 would come back as track 2.
        --ctx->trackCounter;
        Hold(ctx, tag, size);
        return 0;
    }
    // A looping movie returns to the first block of the chosen track that got past the checks, not
    // to the headers in front of it.
    if (ctx->audioBlocks == 0 && (p->flags & kMovFlagLoop))
        ctx->loopStart = static_cast<long>(at);
    return g_path->readaudio(ctx, n);
}
} // namespace

void MOVPLAY_setmessagehook(void (*hook)(const char*))
{
    g_hook = hook;
}

void MOVPLAY_message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VMessage(false, format, args);
    va_end(args);
}

void MOVPLAY_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VMessage(true, format, args);
    va_end(args);
}

int MOVPLAY_refusals()
{
    return g_refusals;
}

// Either both hooks are taken or neither: with one missing, both fall back to malloc and free, so
// memory never goes to a mismatched free. The pair takes effect at the next MOVPLAY_create.
void MOVPLAY_setdecoderhooks(void* (*alloc)(std::size_t), void (*free)(void*))
{
    g_decoderAlloc = alloc && free ? alloc : std::malloc;
    g_decoderFree = alloc && free ? free : std::free;
}

void MOVPLAY_setaudiopath(const MovieAudioPath* path)
{
    g_path = path;
}

// Waits for the file to be ready, then reads at most `bytes`. The result is clamped to the
// request, 0 stands for the end or an empty request, and a negative result is passed on without
// moving filePosition.
int MOVPLAY_readfile(MOVPLAYCTX* ctx, void* buffer, int bytes)
{
    const MovieFileCallbacks* f = ctx->params->files;
    void* h = ctx->params->fileHandle;
    if (f->ready)
        for (int i = 0; i < kReadyPolls && !f->ready(h); ++i)
            Sleep(5);
    if (bytes <= 0)
        return 0;
    const int got = f->read(h, buffer, bytes);
    if (got > 0)
        ctx->filePosition += static_cast<std::uint64_t>(std::min(got, bytes));
    return std::min(got, bytes);
}

// Origin 0 counts from the start of the file and 1 from the current position. A negative relative
// offset becomes a large unsigned number, and adding it wraps round to the right smaller position.
int MOVPLAY_seekfile(MOVPLAYCTX* ctx, long offset, int origin)
{
    const MovieFileCallbacks* f = ctx->params->files;
    void* h = ctx->params->fileHandle;
    if (f->ready)
        for (int i = 0; i < kReadyPolls && !f->ready(h); ++i)
            Sleep(5);
    const int r = f->seek(h, offset, origin);
    if (origin == 0)
        ctx->filePosition = static_cast<std::uint64_t>(offset);
    else if (origin == 1)
        ctx->filePosition += static_cast<std::uint64_t>(offset);
    return r;
}

// Mono comes out as large as stereo, two channels of 16 bits. For compression 7, 312 bytes less
// the 12 in front hold 20 mono units of 15 bytes, giving 20 * 112 = 2240 bytes, or 10 stereo units
// of 30, giving 1120. An incomplete last unit is dropped by the division.
std::uint32_t MOVPLAY_audiooutputsize(const MOVPLAYCTX* ctx, std::uint32_t n)
{
    const MovieAudioHeader& h = ctx->format;
    if (h.compression == 7)
        return n < 12 ? 0 : ((n - 12) / (h.channels == 2 ? 30 : 15)) * 112;
    if (n < 4)
        return 0;
    return h.channels == 2 ? n - 4 : (n - 4) * 2;
}

bool MOVPLAY_audioroom(MOVPLAYCTX* ctx, std::uint32_t bytes, std::uint32_t* offset)
{
    return RingRoom(ctx->audioRingSize, ctx->audioWrite, ctx->audioQueue, ctx->capacity,
                    ctx->audioReadIndex.load(), ctx->audioPending.load(), bytes, offset);
}

// Publishes a decoded block that already lies in the ring at `offset`, the position found by
// MOVPLAY_audioroom. The block carries the number of video frames queued so far, or its own
// running number when the file has no video, and this ties sound to pictures.
void MOVPLAY_queueaudio(MOVPLAYCTX* ctx, std::uint32_t offset, std::uint32_t bytes)
{
    if (ctx->params->noVideo)
        ctx->frameSequence.fetch_add(1);
    MovieQueueEntry& e = ctx->audioQueue[ctx->audioWriteIndex.load() % ctx->capacity];
    e.offset = offset;
    e.length = bytes;
    e.sequence = ctx->frameSequence.load();
    e.kindOrBlock = ctx->audioBlocks;
    // Comes after the fields above it, so an entry seen as full is complete.
    e.full.store(true);
    ctx->audioWrite = offset + bytes;
    ctx->audioBytes += bytes;
    ++ctx->audioBlocks;
    ++ctx->framesSinceRewind;
    ctx->audioWriteIndex.fetch_add(1);
    ctx->audioPending.fetch_add(1);
}

// Called once per timer tick. The watch in MOVPLAY_decode takes a standing elapsedMs as the sign
// of a timer that no longer ticks.
void MOVPLAY_countms(MOVPLAYCTX* ctx)
{
    ctx->elapsedMs.fetch_add(ctx->msPerTick);
}

// Handles one chunk and tells the caller what came of it: 1 a frame was queued, 2 a block of
// another track was passed over, 3 an audio header, 4 a count chunk, 0 a ring has no room and the
// header is held, -1 the end, -2 nothing usable. For the chosen track the audio path supplies the
// result. MOVPLAY_fill and the buffering at open steer by these values.
int MOVPLAY_parsechunk(MOVPLAYCTX* ctx)
{
    std::uint32_t tag = 0, size = 0;
    std::uint64_t at = ctx->filePosition;
    if (ctx->headerHeld)
    {
        tag = ctx->heldTag;
        size = ctx->heldSize;
        // The file already stands behind the held header, so the chunk itself began 8 bytes
        // earlier.
        at -= kMovieChunkHeader;
        ctx->headerHeld = false;
    }
    else
    {
        std::uint8_t header[kMovieChunkHeader];
        const int got = MOVPLAY_readfile(ctx, header, kMovieChunkHeader);
        if (got == 0)
        {
            ctx->endOfFile = true;
            return -1;
        }
        if (got < int(kMovieChunkHeader))
        {
            MOVPLAY_error("movie: chunk header at offset %llu cut by the end of the file (%d bytes)\n",
                          (unsigned long long)at, got);
            return -2;
        }
        ByteReader r(header, sizeof header);
        tag = r.U32();
        size = r.U32();
    }
    const MovieChunkKind kind = MovieTagKind(tag);
    char t[16];
    TagText(tag, t);
    // Only tags that are acted on have their size checked. A size below 8 would make the
    // subtraction below wrap to nearly 4 GB.
    if (kind != MovieChunkKind::Unknown && kind != MovieChunkKind::CountedHeader)
    {
        ctx->scanning = false;
        if (size < kMovieChunkHeader)
        {
            MOVPLAY_error("movie: chunk at offset %llu ('%s'): size %u is below 8; reading ends\n",
                          (unsigned long long)at, t, size);
            ctx->endOfFile = true;
            return -1;
        }
    }
    const std::uint32_t n = size - kMovieChunkHeader;
    // Numbers the headers within an unbroken run: three in a row get 1, 2 and 3, and
    // ReadAudioHeaderChunk compares that with the chosen track. Any other chunk ends the run.
    ctx->headerRun = kind == MovieChunkKind::AudioHeader ? ctx->headerRun + 1 : 0;
    switch (kind)
    {
        case MovieChunkKind::AudioHeader:
            // Every chunk other than audio data sets the count back, so the next data block
            // belongs to track 1 again.
            ctx->trackCounter = 0;
            return ReadAudioHeaderChunk(ctx, n, at);
        case MovieChunkKind::AudioData:
            return ReadAudioData(ctx, tag, size, at);
        case MovieChunkKind::CountLoop:
            ctx->trackCounter = 0;
            Skip(ctx, n);
            return 4;
        case MovieChunkKind::End:
            return -1;
        case MovieChunkKind::Mpeg:
            ctx->trackCounter = 0;
            return QueueFrame(ctx, tag, size, 8, at);
        case MovieChunkKind::Intra:
            ctx->trackCounter = 0;
            return QueueFrame(ctx, tag, size, 4, at);
        case MovieChunkKind::Kind3:
            ctx->trackCounter = 0;
            return QueueFrame(ctx, tag, size, 3, at);
        case MovieChunkKind::CountedHeader:
        case MovieChunkKind::Unknown:
            break;
    }
    // Unknown: only the 8 header bytes were consumed; the next read starts 8 bytes into the chunk.
    ctx->trackCounter = 0;
    // The message appears once at the start of a scan, which then moves on 8 bytes per call; the
    // next known tag clears the flag.
    if (!ctx->scanning)
        MOVPLAY_error("movie: chunk at offset %llu: unknown tag '%s'; scanning on for a known tag\n",
                      (unsigned long long)at, t);
    ctx->scanning = true;
    return -2;
}

namespace
{
// Back to the loop start; false when the last pass over the file queued nothing.
bool Rewind(MOVPLAYCTX* ctx)
{
    // The first rewind is always granted. After it, a pass that queued neither a frame nor an
    // audio block ends the loop, since otherwise a file with nothing playable would be read round
    // and round forever.
    if (ctx->rewound && ctx->framesSinceRewind == 0)
    {
        ctx->loopEnded = true;
        return false;
    }
    Sleep(0);
    MOVPLAY_seekfile(ctx, ctx->loopStart, 0);
    ctx->rewound = true;
    // This and the fields below describe the place just left; a header still held from there would
    // be matched with the wrong payload.
    ctx->framesSinceRewind = 0;
    ctx->endOfFile = false;
    ctx->headerHeld = false;
    ctx->scanning = false;
    ctx->trackCounter = 0;
    return true;
}

// Whether the stream has ended for good.
bool StreamEnded(const MOVPLAYCTX* ctx)
{
    // A looping movie also shows -1 for a moment before MOVPLAY_fill rewinds it, so -1 alone ends
    // only a movie that does not loop.
    if (ctx->lastRead != -1)
        return false;
    return !(ctx->params->flags & kMovFlagLoop) || ctx->loopEnded;
}

// Every chunk read goes through here, because MOVPLAY_fill and StreamEnded judge the stream by
// lastRead.
int Read(MOVPLAYCTX* ctx)
{
    ctx->previousRead = ctx->lastRead;
    ctx->lastRead = MOVPLAY_parsechunk(ctx);
    return ctx->lastRead;
}

// The largest audio offset the pacing can reach. The loop shows a picture once the clock is the offset
// ahead of the pictures, and the clock counts blocks that were read, at most capacity - 2 frames
// ahead of the pictures (the read-ahead's limit). While the output plays its priming the clock stands,
// and every pacing wait that runs out meanwhile shows one more picture. An offset past what is left
// makes the loop wait for blocks it has not read, while the tick drains the queue into silence.
std::int32_t ReachableOffset(const MOVPLAYCTX* ctx)
{
    // With capacity 20, rate 22050 and a buffer of 88200 bytes, the priming lasts 88200 * 1000 /
    // (4 * 22050) = 1000 ms, which is 3 full waits of 304 ms, and the result is 20 - 3 - 3 = 14.
    // The caller has checked that bufferSize exists.
    const MOVPLAYPARAMS* p = ctx->params;
    const std::int64_t rate = std::max(1, ctx->format.sampleRate);
    const std::int64_t buffer = p->audio->bufferSize(p->audioHandle);
    const std::int64_t primingMs = std::max<std::int64_t>(0, buffer) * 1000 / (4 * rate);
    const std::int64_t waits = primingMs / (kPacingRounds * 2);
    return static_cast<std::int32_t>(std::max<std::int64_t>(0, std::int64_t(ctx->capacity) - 3 - waits));
}
} // namespace

// One pass of the read-ahead, called once per round of the decode loop. It normally stops after
// one video frame and the audio that follows it, so reading and decoding take turns.
void MOVPLAY_fill(MOVPLAYCTX* ctx)
{
    MOVPLAYPARAMS* p = ctx->params;
    const std::int32_t limit = std::int32_t(ctx->capacity) - 2;
    // Bounds the pass, so a long stretch of unknown data cannot keep the decode loop from its
    // pictures.
    for (int budget = 0; budget < kReadsPerPass; ++budget)
    {
        if (ctx->lastRead == -1)
        {
            if (!(p->flags & kMovFlagLoop) || !Rewind(ctx))
                return;
            // A neutral value: leaving -1 would make the next round take the rewound stream for
            // ended again.
            ctx->lastRead = 4;
        }
        // Either queue at the limit stops the reading of both, since their chunks are interleaved
        // in one file.
        if (!(ctx->audioPending.load() < limit && ctx->videoPending.load() < limit))
            return;
        int r = Read(ctx);
        if (r == -1)
            continue; // loop or end, above
        if (r == 0)
            return; // a ring has no room yet
        if (r == 1)
        {
            if (p->audioPresent)
            {
                // A frame is expected to be followed by sound. A second frame right behind it
                // means the file does not interleave the two, and waiting on an audio clock that
                // gets no blocks would hold up the pictures.
                r = Read(ctx);
                if (r == 1)
                {
                    MOVPLAY_message("movie: two video frames in a row; audio switched off\n");
                    p->audioPresent = 0;
                }
                else
                    while (r == 2)
                        r = Read(ctx);
            }
            return;
        }
        if (r == 2 && (p->noVideo || ctx->videoPending.load() < limit))
        {
            while (r == 2)
                r = Read(ctx);
            return;
        }
        // Nothing queued (an error, a header, a count chunk, another track's block): read on.
    }
}

// Opens the file, counts the tracks, takes the buffers and reads ahead. It returns 1 on success, 0
// when no file was opened and -1 for a failure after that; partial allocations are left in the
// context for Release.
int MOVPLAY_openstream(MOVPLAYCTX* ctx, const char* fileName)
{
    MOVPLAYPARAMS* p = ctx->params;
    ctx->endOfFile = false;
    ctx->audioOffset = 0;
    if (!p->files || !p->files->read || !p->files->seek)
    {
        MOVPLAY_error("movie: no file callbacks\n");
        return 0;
    }
    // With this flag the caller supplies fileHandle and keeps it: Release neither closes nor
    // clears it.
    if (!(p->flags & kMovFlagFileOpen))
    {
        if (!p->files->open)
            return 0;
        p->fileHandle = p->files->open(fileName);
        if (!p->fileHandle)
        {
            MOVPLAY_error("movie: cannot open '%s'\n", fileName ? fileName : "");
            return 0;
        }
    }
    // Five is the smallest capacity that works with the margins used later: the buffering without
    // audio stops at capacity - 4, here 1 frame, and MOVPLAY_fill at capacity - 2, here 3.
    if (p->queueEntries < 5 || p->videoRingSize <= 0 || p->audioRingSize <= 0 || !p->alloc || !p->free)
    {
        MOVPLAY_error(
            "movie: parameter block needs at least 5 queue entries, both ring sizes and the hooks\n");
        return -1; // opened: the caller closes
    }
    ctx->capacity = static_cast<std::uint32_t>(p->queueEntries);
    // Count the tracks: leading header chunks, then back to the first chunk.
    int tracks = 0;
    std::uint64_t consumed = 0;
    for (;;)
    {
        std::uint8_t header[kMovieChunkHeader];
        const int got = MOVPLAY_readfile(ctx, header, kMovieChunkHeader);
        // Counts short reads too, so the seek back below undoes exactly what was consumed.
        if (got > 0)
            consumed += static_cast<std::uint64_t>(got);
        if (got < int(kMovieChunkHeader))
            break;
        ByteReader r(header, sizeof header);
        const std::uint32_t tag = r.U32(), size = r.U32();
        if (!MovieTagCountsTrack(tag) || size < kMovieChunkHeader)
            break;
        ++tracks;
        Skip(ctx, size - kMovieChunkHeader);
        consumed += size - kMovieChunkHeader;
    }
    // Takes back the counted headers together with the one that ended the count, so the buffering
    // meets the first chunk again.
    MOVPLAY_seekfile(ctx, -static_cast<long>(consumed), 1);
    ctx->filePosition = 0;
    p->audioTracks = tracks;
    p->audioPresent = (tracks >= 1 && g_path) ? 1 : 0;
    // The caller's track counts only with the flag set and a number that exists; otherwise the
    // first track plays.
    if (!((p->flags & kMovFlagTrackNumber) && p->audioTrack >= 1 && p->audioTrack <= tracks))
        p->audioTrack = 1;
    // Queues and rings.
    const std::size_t qbytes = sizeof(MovieQueueEntry) * ctx->capacity;
    void* vq = p->alloc(qbytes);
    if (!vq)
        return -1;
    // The entries hold atomics, so they are constructed in the raw memory from the hook, and
    // Release destroys them before freeing it.
    ctx->videoQueue = new (vq) MovieQueueEntry[ctx->capacity];
    void* aq = p->alloc(qbytes);
    if (!aq)
        return -1;
    ctx->audioQueue = new (aq) MovieQueueEntry[ctx->capacity];
    ctx->videoRing = static_cast<std::uint8_t*>(p->alloc(std::size_t(p->videoRingSize)));
    if (!ctx->videoRing)
        return -1;
    ctx->audioRing = static_cast<std::uint8_t*>(p->alloc(std::size_t(p->audioRingSize)));
    if (!ctx->audioRing)
        return -1;
    ctx->scratch = static_cast<std::uint8_t*>(p->alloc(kMovieMaxAudioPayload));
    if (!ctx->scratch)
        return -1;
    std::memset(ctx->videoRing, 0, std::size_t(p->videoRingSize));
    std::memset(ctx->audioRing, 0, std::size_t(p->audioRingSize));
    ctx->videoRingSize = static_cast<std::uint32_t>(p->videoRingSize);
    ctx->audioRingSize = static_cast<std::uint32_t>(p->audioRingSize);
    ctx->lastRead = 4;
    // Buffer ahead.
    const std::int32_t cap = std::int32_t(ctx->capacity);
    // Stops short of full queues. Without audio a result of -2 must not end it, because
    // ReadAudioData returns just that for each block it skips in a silent movie.
    for (int i = 0; i < kBufferingReads; ++i)
    {
        if (p->audioPresent)
        {
            if (ctx->audioPending.load() >= cap - 3 || ctx->videoPending.load() >= cap)
                break;
        }
        else if (ctx->videoPending.load() >= cap - 4)
            break;
        const int r = Read(ctx);
        if (r == -1 || r == 0 || (r == -2 && p->audioPresent))
            break;
    }
    if (p->audioPresent && ctx->audioBlocks > 0 && p->audio && p->audio->bufferSize && p->audioHandle)
    {
        // The offset is the number of average blocks the output buffer holds, sound that is read
        // but not yet heard. A buffer of 88200 bytes and blocks of 4410 give 20, which
        // ReachableOffset may lower.
        const std::uint64_t perBlock = ctx->audioBytes / ctx->audioBlocks;
        if (perBlock > 0)
        {
            ctx->audioOffset =
                static_cast<std::int32_t>(std::uint64_t(p->audio->bufferSize(p->audioHandle)) / perBlock);
            ctx->audioOffset = std::min(ctx->audioOffset, ReachableOffset(ctx));
        }
    }
    // Not a single frame during the buffering marks the file as sound alone; from then on
    // MOVPLAY_queueaudio advances the sequence itself.
    p->noVideo = ctx->frameSequence.load() == 0 ? 1 : 0;
    if (p->noVideo)
    {
        // The blocks buffered above were queued before the file was known to have no video, all at
        // sequence 0: number them one a block, as every later block is, so the clock counts blocks.
        const std::uint32_t pending = static_cast<std::uint32_t>(std::max(0, ctx->audioPending.load()));
        for (std::uint32_t i = 0; i < pending; ++i)
            ctx->audioQueue[(ctx->audioReadIndex.load() + i) % ctx->capacity].sequence = i + 1;
        ctx->frameSequence.store(pending);
    }
    return 1;
}

namespace
{
// Frees what create has taken so far; the file is closed when the player opened it.
void Release(MOVPLAYCTX* ctx)
{
    // Also serves a create that failed halfway, so each piece is tested before it is freed, and
    // the pointers are cleared afterwards.
    MOVPLAYPARAMS* p = ctx->params;
    if (p->fileHandle && !(p->flags & kMovFlagFileOpen) && p->files && p->files->close)
        p->files->close(p->fileHandle);
    if (!(p->flags & kMovFlagFileOpen))
        p->fileHandle = nullptr;
    auto release = [&](void* q)
    {
        if (q && p->free)
            p->free(q);
    };
    if (ctx->videoQueue)
        std::destroy_n(ctx->videoQueue, ctx->capacity);
    if (ctx->audioQueue)
        std::destroy_n(ctx->audioQueue, ctx->capacity);
    release(ctx->videoQueue);
    release(ctx->audioQueue);
    release(ctx->videoRing);
    release(ctx->audioRing);
    release(ctx->scratch);
    ctx->videoQueue = ctx->audioQueue = nullptr;
    ctx->videoRing = ctx->audioRing = ctx->scratch = nullptr;
    // The flag is set just where g_open is, so a context that never reached the decoder leaves
    // both alone.
    if (ctx->mpegStarted)
    {
        MOVMPEG_release(ctx->mpeg);
        g_open = false;
    }
    ctx->mpegStarted = false;
}

// Four bytes a pixel, rounded up to a multiple of 8: width 5 gives 20 and becomes 24. The 64-bit
// product keeps a huge width from overflowing.
std::int32_t Pitch(int width)
{
    return static_cast<std::int32_t>((std::int64_t(width) * 4 + 7) & ~std::int64_t{7});
}

// Sets the frame size in the block when the frame fits the output buffer.
bool FrameFits(MOVPLAYCTX* ctx, int width, int height, std::uint64_t at)
{
    // Checks rows including their padding: 5 x 3 pixels need 24 * 3 = 72 bytes. The block keeps
    // its former size on a refusal.
    MOVPLAYPARAMS* p = ctx->params;
    const std::int32_t pitch = Pitch(width);
    if (width <= 0 || height <= 0 || !p->outputA ||
        std::uint64_t(pitch) * std::uint64_t(height) > p->outputSize)
    {
        MOVPLAY_error(
            "movie: frame at offset %llu: %dx%d does not fit the output buffer (%zu bytes); refused\n",
            (unsigned long long)at, width, height, p->outputSize);
        return false;
    }
    p->frameWidth = width;
    p->frameHeight = height;
    p->pitch = pitch;
    return true;
}

// Reads the header of a queued frame (kind 4) or decodes it (kind 8). False when refused.
bool FrameHeader(MOVPLAYCTX* ctx, const MovieQueueEntry& e, int* mpegResult)
{
    // An MPEG frame's size is known only once the decoder has worked through it, so for kind 8
    // this call does the whole decode, and calling it twice for one entry would feed the decoder
    // twice.
    const std::span<const std::uint8_t> payload(ctx->videoRing + e.offset, e.length);
    if (e.kindOrBlock == 4)
    {
        MovieIntraHeader h;
        const char* why = !MovieIntraReadHeader(payload, &h)
                              ? "header cut short"
                              : MovieIntraCheckHeader(h, ctx->params->outputSize);
        if (why)
        {
            MOVPLAY_error("movie: intra frame at offset %llu (%dx%d, quality %d): %s; refused\n",
                          (unsigned long long)e.filePos, h.width, h.height, h.quality, why);
            return false;
        }
        return FrameFits(ctx, h.width, h.height, e.filePos);
    }
    if (e.kindOrBlock == 8)
    {
        // A rise in this count during the decode means a picture that came out, but with errors
        // reported.
        const int before = g_refusals;
        const int r = MOVMPEG_decode(ctx->mpeg, ctx->params->frameCounter, payload);
        *mpegResult = r;
        if (r == kMpegPicture && g_refusals != before)
            MOVPLAY_error("movie: MPEG chunk at offset %llu: picture decoded with the errors above\n",
                          (unsigned long long)e.filePos);
        if (r == kMpegStop)
        {
            MOVPLAY_error("movie: MPEG chunk at offset %llu: the stream cannot go on; the movie stops\n",
                          (unsigned long long)e.filePos);
            // MOVPLAY_decode looks at this flag after each frame and leaves its loop.
            ctx->stopMovie = true;
            return false;
        }
        if (r != kMpegPicture)
        {
            MOVPLAY_error("movie: MPEG chunk at offset %llu: no picture decoded; refused\n",
                          (unsigned long long)e.filePos);
            return false;
        }
        const MovMpegInfo& info = MOVMPEG_info(ctx->mpeg);
        return FrameFits(ctx, info.horizontalSize, info.verticalSize, e.filePos);
    }
    return false;
}
} // namespace

// With `display` false nothing is drawn, but an MPEG frame is still decoded, because later
// pictures may be predicted from it.
void MOVPLAY_decodeframe(MOVPLAYCTX* ctx, MovieQueueEntry* entry, bool display)
{
    MOVPLAYPARAMS* p = ctx->params;
    ctx->frameKind = static_cast<int>(entry->kindOrBlock);
    if (entry->kindOrBlock == 3)
        return; // not decoded: the buffer keeps the previous picture
    int mpeg = 0;
    if (!FrameHeader(ctx, *entry, &mpeg) || !display)
        return;
    std::uint8_t* out = static_cast<std::uint8_t*>(p->outputA);
    if (entry->kindOrBlock == 4)
    {
        int failed = -1;
        const MovieIntraResult r =
            MovieIntraDecode(std::span<const std::uint8_t>(ctx->videoRing + entry->offset, entry->length),
                             ctx->colour, out, p->outputSize, p->pitch, &failed);
        if (r != MovieIntraResult::Ok)
            MOVPLAY_error("movie: intra frame at offset %llu: %s in macroblock %d; refused\n",
                          (unsigned long long)entry->filePos, MovieIntraResultText(r), failed);
        return;
    }
    // FrameHeader has already decoded the picture and set width, height and pitch, so what is left
    // is the colour conversion.
    const MovMpegPicture pic = MOVMPEG_shown(ctx->mpeg);
    MOVMPEG_convert(pic.y, pic.cb, pic.cr, pic.stride, p->frameWidth, p->frameHeight, out, p->pitch, 1);
    if (p->frameWidth == 1)
    {
        // The pair conversion needs two pixels; a one-pixel-wide picture converts its column alone.
        std::uint8_t* col = static_cast<std::uint8_t*>(p->outputA);
        for (int r = 0; r < p->frameHeight; ++r)
        {
            std::uint8_t px[8];
            // The second luminance sample is filler for the pair. Chroma has half the rows and
            // half the stride, so rows 0 and 1 both use chroma row 0; of the 8 bytes converted,
            // the first 4 are kept.
            const std::uint8_t y2[2] = {pic.y[std::size_t(r) * pic.stride], 0};
            const std::uint8_t b2[1] = {pic.cb[std::size_t(r / 2) * (pic.stride / 2)]};
            const std::uint8_t r2[1] = {pic.cr[std::size_t(r / 2) * (pic.stride / 2)]};
            alignas(8) std::uint8_t tmp[8];
            MOVMPEG_convert(y2, b2, r2, 2, 2, 1, tmp, 8, 1);
            std::memcpy(px, tmp, 4);
            std::memcpy(col + std::size_t(r) * p->pitch, px, 4);
        }
    }
}

// Checks the block, opens and buffers the stream, starts the decoder and tests the first frame.
// Every failure after the context exists goes through Release and returns null with
// params->context still null.
MOVPLAYPARAMS* MOVPLAY_create(const char* fileName, void* window, MOVPLAYPARAMS* params)
{
    g_refusals = 0;
    if (!params)
        return nullptr;
    if (g_open)
    {
        MOVPLAY_error("movie: another movie is open; refused\n");
        return nullptr;
    }
    if (params->bitsPerPixel != 32)
    {
        MOVPLAY_error("movie: %d bits per pixel refused (32 is the only depth)\n", params->bitsPerPixel);
        return nullptr;
    }
    MOVPLAYCTX* ctx = new (std::nothrow) MOVPLAYCTX;
    if (!ctx)
        return nullptr;
    ctx->params = params;
    params->window = window;
    params->context = nullptr;
    params->frameWidth = params->frameHeight = params->pitch = 0;
    params->frameCounter = params->lateness = 0;
    const int opened = MOVPLAY_openstream(ctx, fileName);
    if (opened <= 0)
    {
        if (opened < 0)
            MOVPLAY_error("movie: '%s': cannot allocate the player's buffers\n", fileName ? fileName : "");
        Release(ctx);
        delete ctx;
        return nullptr;
    }
    MOVMPEG_setlimit(ctx->mpeg, params->outputSize);
    // Set before MOVMPEG_init, so that Release also cleans up after a start that fails and clears
    // g_open again.
    ctx->mpegStarted = true;
    g_open = true;
    if (!MOVMPEG_init(ctx->mpeg, g_decoderAlloc, g_decoderFree))
    {
        MOVPLAY_error("movie: '%s': the MPEG decoder cannot start; refused\n", fileName ? fileName : "");
        Release(ctx);
        delete ctx;
        return nullptr;
    }
    if (!(params->flags & kMovFlagKeepContrast))
        params->contrast = 100;
    ctx->colour.Build(params->redBits, params->redShift, params->greenBits, params->greenShift,
                      params->blueBits, params->blueShift, params->contrast);
    // Looking at the first frame now refuses a movie that cannot be shown before it plays, and
    // gives the caller the frame size on return. A kind 3 frame has no size to read, and a file
    // without video leaves the size at 0.
    if (ctx->videoPending.load() > 0)
    {
        const MovieQueueEntry& first = ctx->videoQueue[ctx->videoReadIndex.load() % ctx->capacity];
        int mpeg = 0;
        if (first.kindOrBlock != 3 && !FrameHeader(ctx, first, &mpeg))
        {
            Release(ctx);
            delete ctx;
            return nullptr;
        }
        if (first.kindOrBlock == 8)
            MOVMPEG_resetfield(ctx->mpeg); // the first picture is decoded again in the first pass
    }
    ctx->stopMovie = false;
    params->context = ctx;
    params->state = kMovStateCreated;
    return params;
}

// Runs the movie from start to end on the calling thread. Each round reads ahead, starts the audio
// if it is due, takes at most one frame and then waits for the audio clock. Without audio the
// frames follow each other unpaced.
void MOVPLAY_decode(MOVPLAYPARAMS* params)
{
    MOVPLAYCTX* ctx = params ? params->context : nullptr;
    if (!ctx)
        return;
    const MovieHostCallbacks* host = params->host;
    // A nonzero result from `enter` refuses the playback, and a missing callback counts as
    // consent. After a refusal the state still becomes finished.
    const bool entered = !(host && host->enter && host->enter() != 0);
    bool registered = false;
    if (entered)
    {
        // The audio path's tick replaces CountTick rather than joining it; either one receives the
        // context as its data.
        if (host && host->registerTimer)
        {
            host->registerTimer(g_path ? g_path->audiotick : CountTick, ctx);
            registered = true;
        }
        ctx->ticksPerSecond = host && host->ticksPerSecond ? host->ticksPerSecond() : 0;
        // Without a tick rate the length of a tick is unknown, so the movie plays silent and
        // unpaced.
        if (ctx->ticksPerSecond <= 0)
        {
            ctx->msPerTick = 0;
            if (params->audioPresent)
                MOVPLAY_message("movie: host timer has no tick rate; playing silent\n");
            params->audioPresent = 0;
        }
        else
            ctx->msPerTick = 1000 / ctx->ticksPerSecond;
        params->frameCounter = 0;
        params->lateness = 0;
        params->state = kMovStateStarting;
        ctx->startTick = Ticks();
        ctx->watchSince = ctx->startTick;
        const std::uint32_t cap = ctx->capacity;
        for (;;)
        {
            params->state = kMovStatePlaying;
            Sleep(0);
            MOVPLAY_fill(ctx);
            // Tried until it is settled: success sets audioRunning, failure sets audioFailed and
            // turns the audio off.
            if (!ctx->audioRunning.load() && params->audioPresent && !ctx->audioFailed)
            {
                const bool can = g_path && (params->flags & kMovFlagAudioCallbacks) && params->audio &&
                                 params->audioHandle;
                if (can && g_path->audiostart(ctx))
                {
                    ctx->audioRunning.store(true);
                    // Clock and watch start with the output, so time spent before it is not taken
                    // for a clock standing still.
                    ctx->audioClock.store(0);
                    ctx->watchSince = Ticks();
                    ctx->watchElapsed = ctx->elapsedMs.load();
                }
                else
                {
                    // Silent from here: the queued audio is dropped and the video runs unpaced.
                    MOVPLAY_message("movie: audio output did not start; playing silent\n");
                    ctx->audioFailed = true;
                    params->audioPresent = 0;
                }
            }
            // Blocks that nobody will play must go: at capacity - 2 pending blocks MOVPLAY_fill
            // would stop reading, and the video would dry up with it.
            if (!params->audioPresent && ctx->audioPending.load() > 0 && !ctx->audioRunning.load())
            {
                for (std::uint32_t i = 0; i < cap; ++i)
                    ctx->audioQueue[i].full.store(false);
                ctx->audioPending.store(0);
            }
            MovieQueueEntry& e = ctx->videoQueue[ctx->videoReadIndex.load() % cap];
            bool took = false, stop = false;
            if (e.full.load())
            {
                // Lateness is measured at the end of the previous round. From 3 frames on the
                // picture is not drawn: an intra frame is dropped whole, being coded by itself,
                // while an MPEG frame is decoded for the pictures that build on it.
                if (params->lateness < 3)
                    MOVPLAY_decodeframe(ctx, &e, true);
                else if (e.kindOrBlock == 8)
                    MOVPLAY_decodeframe(ctx, &e, false);
                if ((params->flags & kMovFlagFrameCallback) && params->frameCallback &&
                    params->frameCallback() != 0)
                    stop = true;
                // Comes after the decode, because giving up the entry lets RingRoom hand its bytes
                // to the next frame.
                e.full.store(false);
                ctx->videoReadIndex.fetch_add(1);
                ctx->videoPending.fetch_sub(1);
                // The callback above still sees this frame's buffer as outputA; from here it is
                // outputB, and the next frame goes into the other one.
                std::swap(params->outputA, params->outputB);
                took = true;
                ++params->frameCounter;
            }
            if (stop || ctx->stopMovie)
                break;
            const bool audioIdle = !params->audioPresent || ctx->audioPending.load() == 0;
            // The end needs all three: no frame waiting, the sound played out or off, and a stream
            // that will bring nothing more.
            if (ctx->videoPending.load() == 0 && audioIdle && StreamEnded(ctx))
                break;
            if (params->audioPresent && ctx->audioRunning.load())
            {
                // An audio clock that stands still (a timer that never ticks) would hold the movie forever.
                const std::int32_t el = ctx->elapsedMs.load();
                if (el != ctx->watchElapsed)
                {
                    ctx->watchElapsed = el;
                    ctx->watchSince = Ticks();
                }
                else if (Ticks() - ctx->watchSince > kAudioWatchMs)
                {
                    MOVPLAY_message("movie: the audio clock stands still; playing silent\n");
                    params->audioPresent = 0;
                    continue;
                }
                const std::int32_t fc = params->frameCounter;
                std::int32_t audioFrames = ctx->audioClock.load() - ctx->audioOffset;
                // Waits while the pictures are ahead. With 10 frames taken, clock 14 and offset 5
                // the audio stands at 9, so it waits for clock 15. When the rounds run out the
                // loop goes on regardless, so a slow clock delays the movie without stopping it.
                for (int i = 0; i < kPacingRounds && fc - audioFrames >= 1; ++i)
                {
                    Sleep(0);
                    Sleep(2);
                    audioFrames = ctx->audioClock.load() - ctx->audioOffset;
                }
                // Positive when the sound has overtaken the pictures: clock 18 and offset 5 give
                // 13, which against 10 frames is 3, enough for the next frame not to be drawn.
                params->lateness = std::max(0, audioFrames - fc);
                // With no frame to take, the short sleep keeps the loop from spinning.
                if (!took)
                    Sleep(2);
            }
            else
                params->lateness = 0;
        }
    }
    ctx->endTick = Ticks();
    if (entered)
    {
        // The tick works on this context, so it has to be unregistered before MOVPLAY_close can
        // delete it. `registered` implies that host is not null.
        if (registered && host->unregisterTimer)
            host->unregisterTimer();
        if (host && host->leave)
            host->leave();
    }
    if (g_path && ctx->audioRunning.load())
        g_path->audiostop(ctx);
    ctx->audioRunning.store(false);
    params->state = kMovStateFinished;
}

// Returns 0 when a thread was started and the movie is still playing, 1 when it has finished or
// there was none.
int MOVPLAY_run(MOVPLAYPARAMS* params)
{
    MOVPLAYCTX* ctx = params ? params->context : nullptr;
    if (!ctx)
        return 1;
    if (params->flags & kMovFlagThreaded)
    {
        ctx->decodeThread = std::thread(MOVPLAY_decode, params);
        ctx->threadStarted = true;
        return 0;
    }
    MOVPLAY_decode(params);
    // Applies to the unthreaded case alone. Afterwards the context is deleted and params->context
    // is null; a threaded movie has to be closed by the caller.
    if (ctx->closeAtEnd)
        MOVPLAY_close(params);
    return 1;
}

// Create and run in one call. Null means either a refusal or a movie already played and closed; a
// context comes back only for a threaded movie, and MOVPLAY_close must still be called for it.
MOVPLAYCTX* MOVPLAY_open(const char* fileName, void* window, MOVPLAYPARAMS* params)
{
    if (!MOVPLAY_create(fileName, window, params))
        return nullptr;
    MOVPLAYCTX* ctx = params->context;
    ctx->closeAtEnd = true;
    return MOVPLAY_run(params) == 0 ? ctx : nullptr;
}

void MOVPLAY_close(MOVPLAYPARAMS* params)
{
    MOVPLAYCTX* ctx = params ? params->context : nullptr;
    if (!ctx)
        return;
    // The thread uses the context until it ends, so the join comes before anything is freed.
    // Destroying a std::thread that is still joinable would also terminate the program.
    if (ctx->threadStarted && ctx->decodeThread.joinable())
        ctx->decodeThread.join();
    // The difference of the unsigned ticks stays right when the millisecond counter wraps between
    // start and end.
    params->elapsedMs = static_cast<std::int32_t>(ctx->endTick - ctx->startTick);
    Release(ctx);
    params->state = kMovStateClosed;
    // Makes a second close, or a late MOVPLAY_run, return without touching the deleted context.
    params->context = nullptr;
    delete ctx;
}
