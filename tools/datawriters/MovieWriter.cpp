// Movie container writer and the MPEG picture cutter.
#include "datawriters/MovieWriter.h"

#include "MovieSystem/PC/MoviePlayer/MovieAdpcm.h"

#include <algorithm>
#include <cmath>

#include <cstring>

// Builds movie containers in memory and cuts or inspects raw MPEG video streams. MovieBuild drives
// the container side: it appends one header chunk per audio track, then each video chunk followed
// by one audio chunk per track, then an end chunk. The audio payloads come from the PCM packer or
// the ADPCM encoder, which searches block by block and channel by channel for the filter and shift
// that decode closest to the input. One ADPCM history per track runs through the whole build, so a
// track's blocks must be encoded in playing order. The MPEG functions stand apart and scan for 00
// 00 01 start codes without decoding pictures.
std::uint32_t MovieTagWord(const char* t)
{
    // Going through uint8_t first keeps a char of 0x80 or above from sign-extending over the
    // higher bytes. "MPCh" gives 0x6843504D.
    return std::uint32_t(std::uint8_t(t[0])) | std::uint32_t(std::uint8_t(t[1])) << 8 |
           std::uint32_t(std::uint8_t(t[2])) << 16 | std::uint32_t(std::uint8_t(t[3])) << 24;
}

namespace
{
// Low byte first: 0x01020304 is appended as 04 03 02 01.
void PutU32(MovieBytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
} // namespace

void MovieAppendChunk(MovieBytes& out, const char* tag, const MovieBytes& payload, std::int64_t sizeOverride)
{
    // Exactly four characters are read with no check for a terminator, so the tag must have at
    // least four.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(tag[i]));
    // Only a negative override means "compute the size"; 0 is written as given. The override
    // changes the size word alone, and the payload still follows in full.
    PutU32(out, sizeOverride >= 0 ? static_cast<std::uint32_t>(sizeOverride)
                                  : static_cast<std::uint32_t>(payload.size() + 8));
    out.insert(out.end(), payload.begin(), payload.end());
}

MovieBytes MovieAudioHeaderPayload(int channels, int compression, int rate)
{
    // Each item is an id byte, a length byte and that many value bytes, so channels and
    // compression must each fit in one byte.
    MovieBytes p = {
        0xFD, 0x82, 1, static_cast<std::uint8_t>(channels), 0x83, 1, static_cast<std::uint8_t>(compression),
        0x84, 4};
    // The rate goes high byte first, unlike the chunk sizes and frame counts: 22050 becomes 00 00
    // 56 22.
    for (int i = 3; i >= 0; --i)
        p.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(rate) >> (8 * i)));
    p.push_back(0xFF);
    return p;
}

MovieBytes MoviePcmPayload(const std::int16_t* samples, std::uint32_t frames, int channels)
{
    MovieBytes p;
    PutU32(p, frames);
    // The product is taken in 64 bits because frames times channels can exceed 32 bits. With 0
    // frames the payload is just the count word.
    for (std::uint64_t i = 0; i < std::uint64_t(frames) * channels; ++i)
    {
        const std::uint16_t s = static_cast<std::uint16_t>(samples[i]);
        p.push_back(static_cast<std::uint8_t>(s));
        p.push_back(static_cast<std::uint8_t>(s >> 8));
    }
    return p;
}

// `out` is cleared first and filled as the build proceeds, so after a false return it holds the
// chunks appended up to the failing block. `error` may be null here.
bool MovieBuild(const std::vector<MovieVideoChunk>& video, const std::vector<MovieTrack>& tracks,
                MovieBytes* out, std::string* error)
{
    out->clear();
    for (const MovieTrack& t : tracks)
        MovieAppendChunk(*out, "SCHl", MovieAudioHeaderPayload(t.channels, t.compression, t.rate));
    std::vector<MovieAdpcmState> history(tracks.size());
    for (std::size_t f = 0; f < video.size(); ++f)
    {
        MovieAppendChunk(*out, video[f].tag.c_str(), video[f].payload);
        for (std::size_t i = 0; i < tracks.size(); ++i)
        {
            const MovieTrack& t = tracks[i];
            static const std::vector<std::int16_t> kNone;
            // A track with fewer blocks than there are video chunks still gets a data chunk,
            // holding 0 frames, so the chunk order stays regular. Blocks beyond the last video
            // chunk are not written.
            const std::vector<std::int16_t>& s = f < t.blocks.size() ? t.blocks[f] : kNone;
            // Channels must not be 0. An incomplete last frame is dropped: 5 stereo samples make 2
            // frames.
            std::uint32_t frames = static_cast<std::uint32_t>(s.size() / std::size_t(t.channels));
            MovieBytes payload;
            if (t.compression == 7)
            {
                // 100 frames become 84; the other 16 are left out, not carried into the next
                // block. Sizes from MovieAdpcmBlockFrames lose nothing here.
                frames -= frames % 28; // whole blocks only
                payload = MovieAdpcmEncode(s.data(), frames, t.channels, &history[i]);
            }
            else
                payload = MoviePcmPayload(s.data(), frames, t.channels);
            // The edit sees a finished payload, so it cannot disturb the ADPCM history, but it can
            // push the payload over the limit checked next.
            if (t.edit)
                t.edit(f, payload);
            // The limit counts the payload without its 8-byte chunk header. Stereo PCM reaches it
            // at 16383 frames: 4 + 16383 * 4 = 65536.
            if (payload.size() > 65536)
            {
                if (error)
                    *error = "audio block " + std::to_string(f) + " of " + std::to_string(payload.size()) +
                             " bytes is over 65536 bytes";
                return false;
            }
            MovieAppendChunk(*out, "SCDl", payload);
        }
    }
    MovieAppendChunk(*out, "SCEl", {});
    return true;
}

// Differences of running totals keep rounding from piling up. At 22050 Hz and 12 chunks a second
// the share is 1837.5, so blocks alternate between 1837 and 1838 frames. `num` must not be 0.
std::uint32_t MovieBlockFrames(std::uint64_t k, std::uint32_t rate, std::uint64_t num, std::uint64_t den)
{
    // floor((k + 1) rate / c) - floor(k rate / c), c = num / den.
    const auto at = [&](std::uint64_t i) { return (i * rate * den) / num; };
    return static_cast<std::uint32_t>(at(k + 1) - at(k));
}

// The running total is counted in blocks of 28. At 22050 Hz and 12 chunks a second it goes 0, 65,
// 131, giving chunks of 1820 and then 1848 frames.
std::uint32_t MovieAdpcmBlockFrames(std::uint64_t k, std::uint32_t rate, std::uint64_t num, std::uint64_t den)
{
    const auto at = [&](std::uint64_t i) { return (i * rate * den) / (28 * num); };
    return static_cast<std::uint32_t>(28 * (at(k + 1) - at(k)));
}

namespace
{
// Encodes one channel's 28 samples with the given filter and shift, choosing each residual in closed
// loop; the squared error, with the nibbles and the decoded samples.
std::int64_t EncodeChannel(const std::int16_t* x, int stride, int filter, int shift, MovieAdpcmHistory h,
                           std::uint8_t* nibbles, std::int16_t* decoded, MovieAdpcmHistory* end)
{
    std::int64_t error = 0;
    for (int i = 0; i < kMovieAdpcmFrames; ++i)
    {
        const std::int32_t target = x[i * stride];
        // The residual that lands nearest, from the unrounded estimate and its neighbours.
        const std::int64_t predicted =
            std::int64_t(kMovieAdpcmC1[filter]) * h.s1 + std::int64_t(kMovieAdpcmC2[filter]) * h.s2;
        // The size of one residual unit in 1/256 of a sample, matching the scaled target below:
        // shift 0 gives 4096 samples a unit, shift 12 gives 1.
        const double step = double(std::int64_t{1} << (20 - shift));
        const int guess = static_cast<int>(std::lround((double(target) * 256.0 - double(predicted)) / step));
        int best = 0;
        std::int64_t bestError = -1;
        MovieAdpcmHistory bestH = h;
        // Clipping to the nibble range leaves nothing to try when the guess is below -9 or above
        // 8; bestError then stays -1 and the fallback after the loop picks the end value.
        for (int r = std::max(-8, guess - 1); r <= std::min(7, guess + 1); ++r)
        {
            // Each trial works on its own copy, because the sample function advances the history
            // it is given.
            MovieAdpcmHistory t = h;
            const std::int64_t e = std::int64_t(MovieAdpcmSample(r & 0xF, shift, filter, t)) - target;
            if (bestError < 0 || e * e < bestError)
            {
                bestError = e * e;
                best = r;
                bestH = t;
            }
        }
        if (bestError < 0) // the estimate lies beyond the nibble range: take the nearer end
        {
            const int r = guess < -8 ? -8 : 7;
            MovieAdpcmHistory t = h;
            const std::int64_t e = std::int64_t(MovieAdpcmSample(r & 0xF, shift, filter, t)) - target;
            bestError = e * e;
            best = r;
            bestH = t;
        }
        // Negative residuals are kept as four-bit two's complement, the same form the trials
        // passed in: -1 is stored as 15.
        nibbles[i] = static_cast<std::uint8_t>(best & 0xF);
        decoded[i] = static_cast<std::int16_t>(bestH.s1);
        error += bestError;
        // The next sample is predicted from decoded values, not from the input, so the encoder
        // stays in step with a decoder and errors do not drift.
        h = bestH;
    }
    *end = h;
    return error;
}

// One channel's coded block. Nibbles are held one per byte here and are packed only when the
// payload is written.
struct ChannelBlock
{
    int filter = 0, shift = 0;
    std::uint8_t nibbles[kMovieAdpcmFrames] = {};
    std::int16_t decoded[kMovieAdpcmFrames] = {};
};

// On entry `h` is the history before the block, on return the one left by the winning pair. The
// choice is made block by block, without regard to its effect on the next block.
ChannelBlock BestBlock(const std::int16_t* x, int stride, MovieAdpcmHistory& h)
{
    ChannelBlock best, trial;
    std::int64_t bestError = -1;
    MovieAdpcmHistory bestEnd;
    for (int filter = 0; filter < kMovieAdpcmFilters; ++filter)
        for (int shift = 0; shift < 16; ++shift)
        {
            MovieAdpcmHistory end;
            const std::int64_t e =
                EncodeChannel(x, stride, filter, shift, h, trial.nibbles, trial.decoded, &end);
            // The strict comparison lets the lowest filter, then the lowest shift, win a tie.
            if (bestError < 0 || e < bestError)
            {
                bestError = e;
                best = trial;
                // The trial's own filter and shift are never set, so these must be written after
                // the copy, which would otherwise reset them to 0.
                best.filter = filter;
                best.shift = shift;
                bestEnd = end;
            }
        }
    // Updated only after the loops, since each trial has to start from the same history.
    h = bestEnd;
    return best;
}
} // namespace

MovieBytes MovieAdpcmEncode(const std::int16_t* samples, std::uint32_t frames, int channels,
                            MovieAdpcmState* history, std::vector<std::int16_t>* reconstruction)
{
    MovieBytes p;
    PutU32(p, frames);
    // Both channel slots are written even for mono, with zeros in the second, so blocks start at
    // byte 12 in either case. The values are those from before this payload, each channel's s1
    // ahead of its s2.
    for (int c = 0; c < 2; ++c)
    {
        const bool used = c < channels;
        for (const std::int32_t v : {used ? history->s1[c] : 0, used ? history->s2[c] : 0})
        {
            p.push_back(static_cast<std::uint8_t>(v));
            p.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> 8));
        }
    }
    if (reconstruction)
        reconstruction->assign(std::size_t(frames) * channels, 0);
    MovieAdpcmHistory h[2] = {{history->s1[0], history->s2[0]}, {history->s1[1], history->s2[1]}};
    for (std::uint32_t b = 0; b < frames / kMovieAdpcmFrames; ++b)
    {
        const std::int16_t* x = samples + std::size_t(b) * kMovieAdpcmFrames * channels;
        ChannelBlock blocks[2];
        for (int c = 0; c < channels; ++c)
        {
            blocks[c] = BestBlock(x + c, channels, h[c]);
            if (reconstruction)
                for (int i = 0; i < kMovieAdpcmFrames; ++i)
                    (*reconstruction)[(std::size_t(b) * kMovieAdpcmFrames + i) * channels + c] =
                        blocks[c].decoded[i];
        }
        if (channels == 2)
        {
            // Stereo takes 30 bytes a block: both filters, both shifts, then one byte per frame
            // with the first channel in the high nibble.
            p.push_back(static_cast<std::uint8_t>(blocks[0].filter << 4 | blocks[1].filter));
            p.push_back(static_cast<std::uint8_t>(blocks[0].shift << 4 | blocks[1].shift));
            for (int i = 0; i < kMovieAdpcmFrames; ++i)
                p.push_back(static_cast<std::uint8_t>(blocks[0].nibbles[i] << 4 | blocks[1].nibbles[i]));
        }
        else
        {
            // Mono takes 15 bytes a block: filter and shift share one byte, then each byte holds
            // two successive samples, the earlier in the high nibble.
            p.push_back(static_cast<std::uint8_t>(blocks[0].filter << 4 | blocks[0].shift));
            for (int i = 0; i < kMovieAdpcmFrames; i += 2)
                p.push_back(static_cast<std::uint8_t>(blocks[0].nibbles[i] << 4 | blocks[0].nibbles[i + 1]));
        }
    }
    for (int c = 0; c < channels; ++c)
    {
        history->s1[c] = h[c].s1;
        history->s2[c] = h[c].s2;
    }
    return p;
}

// Headers ahead of a picture travel with it, and the end of the stream stays with the last one.
// `error` must not be null, and `pictures` may hold earlier pieces after a false return.
bool MpegSplitPictures(const std::uint8_t* data, std::size_t size, std::vector<MovieBytes>* pictures,
                       std::string* error)
{
    pictures->clear();
    std::size_t start = size; // start of the current chunk; size: none yet
    bool slices = false;      // slice data since the current chunk's picture
    bool sequence = false;
    for (std::size_t i = 0; i + 3 < size; ++i)
    {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const std::uint8_t code = data[i + 3];
        if (start == size)
        {
            if (code == 0xBA || code == 0xBB || (code >= 0xBC && code != 0xB3))
            {
                *error = "not a video elementary stream: system stream header (pack or system header) found";
                return false;
            }
            if (code == 0x00 || (code >= 0x01 && code <= 0xAF))
            {
                *error = "not a video elementary stream: a picture comes before any sequence header";
                return false;
            }
            // Other codes are passed over here, but the stream is then refused, since the sequence
            // header must sit at offset 0.
            if (code != 0xB3)
                continue;
            if (i != 0)
            {
                *error = "not a video elementary stream: data before the first sequence header";
                return false;
            }
            start = 0;
            sequence = true;
            // With the loop's own increment this steps over the whole four-byte start code.
            i += 3;
            continue;
        }
        if (code == 0xBA || code == 0xBB)
        {
            *error = "not a video elementary stream: system stream header inside the stream";
            return false;
        }
        // A cut needs slices since the last one. In B3 B8 00 01 00 01 the first three codes open
        // one chunk, and the second 00 starts the next.
        if ((code == 0xB3 || code == 0xB8 || code == 0x00) && slices)
        {
            pictures->emplace_back(data + start, data + i);
            start = i;
            slices = false;
        }
        if (code >= 0x01 && code <= 0xAF)
            slices = true;
        i += 3;
    }
    if (!sequence)
    {
        *error = "not a video elementary stream: no sequence header";
        return false;
    }
    // No later start code closes the last chunk, so it takes everything left. A stream with
    // headers but no slices comes back as one chunk.
    pictures->emplace_back(data + start, data + size);
    return true;
}

bool MpegStreamRate(const std::uint8_t* data, std::size_t size, std::uint64_t* num, std::uint64_t* den,
                    bool* fieldPictures)
{
    // Indexed by the frame rate code; entry 0 only fills the place, as valid codes run from 1 to
    // 8.
    static const std::uint64_t kRates[9][2] = {{0, 1},  {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                                               {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
    bool found = false;
    *fieldPictures = false;
    std::uint64_t extN = 0, extD = 0;
    // The fields read reach data[i + 9], so a start code without that many bytes after it is not
    // examined.
    for (std::size_t i = 0; i + 9 < size; ++i)
    {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const std::uint8_t code = data[i + 3];
        // The first header with a valid code wins; one with an invalid code leaves the search
        // open. `num` and `den` stay untouched if none is found.
        if (code == 0xB3 && !found)
        {
            const int rc = data[i + 7] & 0x0F;
            if (rc >= 1 && rc <= 8)
            {
                *num = kRates[rc][0];
                *den = kRates[rc][1];
                found = true;
            }
        }
        else if (code == 0xB5)
        {
            const int id = data[i + 4] >> 4;
            if (id == 1 && extN == 0)
            {
                // The sequence extension stores both factors less one, so zeros mean 1/1. The
                // added 1 also makes extN nonzero, which marks the extension as seen.
                extN = ((data[i + 9] >> 5) & 3) + 1;
                extD = (data[i + 9] & 0x1F) + 1;
            }
            else if (id == 8)
            {
                // The picture structure is 1 for a top field, 2 for a bottom field and 3 for a
                // frame; a single field picture sets the flag for the stream.
                const int structure = data[i + 6] & 3;
                if (structure == 1 || structure == 2)
                    *fieldPictures = true;
            }
        }
    }
    // Scaling waits for the end of the scan because the extension follows its sequence header. A
    // base of 24/1 with factors 1 and 2 gives 24/2, left unreduced.
    if (found && extN)
    {
        *num *= extN;
        *den *= extD;
    }
    return found;
}
