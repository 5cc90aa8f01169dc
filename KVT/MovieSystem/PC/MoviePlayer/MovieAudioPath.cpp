#include "MovieSystem/PC/MoviePlayer/MovieAudioPath.h"

#include "Common/ByteReader.h"
#include "MovieSystem/PC/MoviePlayer/MovieAdpcm.h"

#include <algorithm>

namespace
{

// Interleaved 16-bit stereo from 16-bit PCM of one or two channels, samples assembled from bytes.
void DecodePcm(const std::uint8_t* samples, std::uint32_t frames, int channels, std::uint8_t* out)
{
    for (std::uint32_t f = 0; f < frames; ++f)
    {
        const std::uint8_t* in = samples + std::size_t(f) * 2 * channels;
        std::uint8_t* o = out + std::size_t(f) * 4;
        o[0] = in[0];
        o[1] = in[1];
        o[2] = in[channels == 2 ? 2 : 0];
        o[3] = in[channels == 2 ? 3 : 1];
    }
}

bool Running(const MOVPLAYCTX* ctx)
{
    const MOVPLAYPARAMS* p = ctx->params;
    return p->audio && p->audioHandle;
}

const MovieAudioPath kPath = {MOVPLAY_readaudio, MOVPLAY_audiostart, MOVPLAY_audiostop, MOVPLAY_audiotick};

} // namespace

int MOVPLAY_readaudio(MOVPLAYCTX* ctx, std::uint32_t n)
{
    const int got = MOVPLAY_readfile(ctx, ctx->scratch, static_cast<int>(n));
    if (got == 0)
    {
        ctx->endOfFile = true;
        return -1;
    }
    if (got < static_cast<int>(n))
    {
        MOVPLAY_error("movie: audio block %u: payload cut by the end of the file; not queued\n",
                      ctx->audioBlocks);
        ctx->endOfFile = true;
        return -2;
    }
    const MovieAudioHeader& format = ctx->format;
    const MovieAudioBlockInfo info = MovieAudioBlock(format, ByteReader(ctx->scratch, n));
    std::uint32_t offset = 0;
    if (info.bad || info.outputBytes == 0 || !MOVPLAY_audioroom(ctx, info.outputBytes, &offset))
        return -2; // the chunk reader refused these before; nothing to queue
    std::uint8_t* out = ctx->audioRing + offset;
    if (format.compression == 7)
    {
        // The ring holds 16-bit samples at even offsets; decode through an aligned view.
        auto* samples = reinterpret_cast<std::int16_t*>(out);
        const MovieAdpcmResult r = MovieAdpcmDecodePayload(ctx->scratch, n, format.channels, samples);
        if (r.badBlocks > 0)
            MOVPLAY_error("movie: audio block %u: %u of %u ADPCM blocks use a filter outside the format; "
                          "silent\n",
                          ctx->audioBlocks, r.badBlocks, r.blocks);
    }
    else
    {
        if (info.capped)
            MOVPLAY_error("movie: audio block %u: frame count beyond the payload; %u frames played\n",
                          ctx->audioBlocks, info.frames);
        DecodePcm(ctx->scratch + 4, info.frames, format.channels, out);
    }
    MOVPLAY_queueaudio(ctx, offset, info.outputBytes);
    return 2;
}

int MOVPLAY_audiostart(MOVPLAYCTX* ctx)
{
    const MOVPLAYPARAMS* p = ctx->params;
    if (!Running(ctx) || !(p->flags & kMovFlagAudioCallbacks))
        return 0;
    const MovieAudioCallbacks* a = p->audio;
    void* h = p->audioHandle;
    if (!a->open(h, 2))
    {
        MOVPLAY_message("Audio Open failed\n");
        return 0;
    }
    a->setPan(h, 0.5f);
    a->setRate(h, ctx->format.sampleRate);
    // An output that opens but cannot start would never move the clock: it counts as a failed open.
    if (!a->start(h))
    {
        MOVPLAY_message("Audio Open failed\n");
        a->close(h);
        return 0;
    }
    ctx->audioPartWritten = 0;
    a->writeSilence(h, a->bufferSize(h));
    ctx->audioRunning.store(true);
    MOVPLAY_message("*** Start Audio Succeeded *** audio ok (rate=%d)\n", ctx->format.sampleRate);
    return 1;
}

void MOVPLAY_audiostop(MOVPLAYCTX* ctx)
{
    ctx->audioRunning.store(false);
    if (Running(ctx))
    {
        ctx->params->audio->stop(ctx->params->audioHandle);
        ctx->params->audio->close(ctx->params->audioHandle);
    }
}

int MOVPLAY_audiotick(void* data)
{
    MOVPLAYCTX* ctx = static_cast<MOVPLAYCTX*>(data);
    if (ctx->audioRunning.load() && Running(ctx))
    {
        const MovieAudioCallbacks* a = ctx->params->audio;
        void* h = ctx->params->audioHandle;
        const int free = a->freeSpace(h);
        MovieQueueEntry& e = ctx->audioQueue[ctx->audioReadIndex.load() % ctx->capacity];
        const bool block = ctx->audioPending.load() > 0 && e.full.load() && e.length > 0;
        const std::uint32_t size = block ? e.length : 0;
        if (free > 0 && block)
        {
            // As much of the block as fits now. Free space comes back one finished piece at a time, so
            // a block that waited for room of its whole size would let the output run dry first
            // whenever blocks are large against the buffer. The clock takes the block's sequence with
            // its last part.
            const std::uint32_t n =
                std::min<std::uint32_t>(static_cast<std::uint32_t>(free), size - ctx->audioPartWritten);
            a->write(h, ctx->audioRing + e.offset + ctx->audioPartWritten, static_cast<int>(n));
            ctx->audioPartWritten += n;
            if (ctx->audioPartWritten == size)
            {
                ctx->audioPartWritten = 0;
                const std::int32_t sequence = static_cast<std::int32_t>(e.sequence);
                e.length = 0;
                e.full.store(false);
                ctx->audioReadIndex.fetch_add(1);
                ctx->audioClock.store(sequence);
                ctx->audioPending.fetch_sub(1);
            }
        }
        else if (free > 0)
        {
            a->writeSilence(h, free);
            ctx->audioClock.fetch_add(1);
        }
    }
    MOVPLAY_countms(ctx);
    return 0;
}

const MovieAudioPath* MOVPLAY_movieaudiopath()
{
    return &kPath;
}
