/*
 * Walks a movie held in memory as a run of tagged chunks, prints what it meets and test-decodes
 * MPEG and intra pictures to find bad ones. Run calls Chunk until it returns false or the data
 * ends; Chunk reads the 8-byte header, sorts it by tag and hands the payload to the handler for
 * its kind, which completes the printed line. The handlers share the counts, the audio headers in
 * file order and track_, which pairs audio blocks with headers. Fault prints and counts a problem
 * but does not stop the walk; its caller decides that.
 */
#include "MovInfo.h"

#include "Common/ByteReader.h"
#include "MovieSystem/PC/MoviePlayer/MovieContainer.h"
#include "MovieSystem/PC/MoviePlayer/MovieContext.h"
#include "MovieSystem/PC/MoviePlayer/MovieIntra.h"
#include "MovieSystem/PC/MoviePlayer/MpegDecoder.h"

#include <cstdarg>
#include <cstdlib>
#include <string>

namespace
{

// The tag's low byte is its first character, so 0x44434241 gives "ABCD". If one of the four bytes
// is outside 0x20 to 0x7E the whole tag is shown as hex, such as 0x00434241.
std::string TagText(std::uint32_t tag)
{
    char t[16];
    bool printable = true;
    for (int i = 0; i < 4; ++i)
    {
        const int c = (tag >> (8 * i)) & 0xFF;
        printable = printable && c >= 0x20 && c < 0x7F;
    }
    if (printable)
        std::snprintf(t, sizeof t, "%c%c%c%c", tag & 0xFF, (tag >> 8) & 0xFF, (tag >> 16) & 0xFF, tag >> 24);
    else
        std::snprintf(t, sizeof t, "0x%08x", tag);
    return t;
}

// One walk: the chunk being read, the audio headers seen and the counts.
class Walk
{
public:
    Walk(const char* path, std::FILE* out, std::FILE* err) : path_(path), out_(out), err_(err) {}

    MovInfoCounts Run(const std::vector<std::uint8_t>& file);

private:
    void Fault(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // False when reading ends at this chunk.
    bool Chunk(ByteReader& r);
    void AudioHeader(ByteReader& payload, std::size_t n);
    void AudioData(ByteReader& payload, std::size_t n);
    void Mpeg(ByteReader& payload);
    void Intra(ByteReader& payload);

    const char* path_;
    std::FILE* out_;
    std::FILE* err_;
    MovInfoCounts c_;
    MpegState mpeg_;
    std::vector<MovieAudioHeader> headers_;
    std::vector<std::uint8_t> scratch_;
    std::size_t at_ = 0; // offset of the chunk being read
    bool mpegStopped_ = false;
    bool leading_ = true; // still in the leading audio headers that count tracks
    bool scanning_ = false;
    int track_ = 0;
};

void Walk::Fault(const char* format, ...)
{
    std::fprintf(err_, "movtool: %s: offset %zu: ", path_, at_);
    va_list args;
    va_start(args, format);
    std::vfprintf(err_, format, args);
    va_end(args);
    std::fputc('\n', err_);
    ++c_.errors;
}

MovInfoCounts Walk::Run(const std::vector<std::uint8_t>& file)
{
    ByteReader r(file);
    MOVMPEG_setlimit(mpeg_, 64u << 20);
    mpegStopped_ = !MOVMPEG_init(mpeg_, std::malloc, std::free);
    // An empty file gives zero counts, and data that stops exactly after a chunk is accepted
    // without an end chunk.
    while (!r.AtEnd() && Chunk(r))
    {
    }
    MOVMPEG_release(mpeg_);
    return c_;
}

bool Walk::Chunk(ByteReader& r)
{
    at_ = r.Position();
    if (r.Remaining() < 8)
    {
        Fault("chunk header cut by the end of the file (%zu bytes)", r.Remaining());
        return false;
    }
    const std::uint32_t tag = r.U32(), size = r.U32();
    MovieChunkKind kind = MovieTagKind(tag);
    // A counted header is an audio header only while the file is still in its leading headers. The
    // first tag that does not count tracks ends that stretch for good, and a later counted header
    // is handled as unknown.
    if (kind == MovieChunkKind::CountedHeader && leading_)
        kind = MovieChunkKind::AudioHeader;
    if (!MovieTagCountsTrack(tag) || kind == MovieChunkKind::Unknown)
        leading_ = leading_ && MovieTagCountsTrack(tag);
    const std::string name = TagText(tag);
    if (kind == MovieChunkKind::Unknown || kind == MovieChunkKind::CountedHeader)
    {
        // The size of an unknown chunk is not used to skip it; only its 8 header bytes are
        // consumed. After an unknown tag at 100 the next tries are at 108 and 116, and scanning_
        // keeps that whole stretch to one line and one fault.
        if (!scanning_)
        {
            std::fprintf(out_, "%zu %s %u unknown\n", at_, name.c_str(), size);
            Fault("unknown tag '%s'; scanning on 8 bytes at a time", name.c_str());
        }
        scanning_ = true;
        track_ = 0;
        return true; // the next chunk is looked for 8 bytes further on
    }
    scanning_ = false;
    // The size includes the header, so 8 means an empty payload and a smaller value would wrap the
    // unsigned subtraction below.
    if (size < 8)
    {
        Fault("chunk '%s' size %u is below 8; reading ends", name.c_str(), size);
        return false;
    }
    const std::size_t n = size - 8;
    if (kind == MovieChunkKind::End)
    {
        std::fprintf(out_, "%zu %s %u end\n", at_, name.c_str(), size);
        return false;
    }
    if (n > r.Remaining())
    {
        Fault("chunk '%s' of %u bytes runs past the end of the file", name.c_str(), size);
        return false;
    }
    // Takes the payload off r at once, so the next chunk starts at the right place however much of
    // it the handler reads.
    ByteReader payload = r.Take(n);
    std::fprintf(out_, "%zu %s %u ", at_, name.c_str(), size);
    switch (kind)
    {
        case MovieChunkKind::AudioHeader:
            AudioHeader(payload, n);
            break;
        case MovieChunkKind::AudioData:
            AudioData(payload, n);
            break;
        case MovieChunkKind::CountLoop:
            track_ = 0;
            std::fprintf(out_, "count-loop\n");
            break;
        case MovieChunkKind::Mpeg:
            Mpeg(payload);
            break;
        case MovieChunkKind::Intra:
            Intra(payload);
            break;
        case MovieChunkKind::Kind3:
            track_ = 0;
            ++c_.video;
            ++c_.kind3;
            std::fprintf(out_, "kind3\n");
            break;
        default:
            std::fprintf(out_, "unknown\n");
            break;
    }
    return true;
}

void Walk::AudioHeader(ByteReader& payload, std::size_t n)
{
    const MovieAudioHeader h = MovieReadAudioHeader(payload);
    if (leading_)
        ++c_.tracks;
    // Stored even when found faulty just below, so that later headers keep their place and still
    // match their track numbers.
    headers_.push_back(h);
    track_ = 0;
    std::fprintf(out_, "audio-header channels=%d compression=%d rate=%d\n", h.channels, h.compression,
                 h.sampleRate);
    if (n > kMovieMaxAudioPayload || h.truncated || !MovieAudioHeaderUsable(h))
        Fault("audio header %s", n > kMovieMaxAudioPayload ? "payload over 65536 bytes"
                                 : h.truncated             ? "has a malformed item"
                                                           : "values cannot be played");
}

void Walk::AudioData(ByteReader& payload, std::size_t n)
{
    // track_ counts audio chunks since the last other chunk, so after a picture the first two
    // belong to headers_[0] and headers_[1]. A block beyond the stored headers is measured with a
    // default header.
    ++track_;
    ++c_.audio;
    const MovieAudioHeader h =
        track_ - 1 < int(headers_.size()) ? headers_[std::size_t(track_ - 1)] : MovieAudioHeader{};
    const MovieAudioBlockInfo b = MovieAudioBlock(h, payload);
    if (h.compression == 7)
        std::fprintf(out_, "audio-data track=%d blocks=%u frames=%u\n", track_, b.blocks, b.frames);
    else
        std::fprintf(out_, "audio-data track=%d frames=%u\n", track_, b.frames);
    const char* bad = c_.tracks == 0              ? "audio data in a file without audio tracks"
                      : track_ > c_.tracks        ? "more audio blocks than tracks after a chunk"
                      : n > kMovieMaxAudioPayload ? "payload over 65536 bytes"
                      : b.bad                     ? "payload too short for its format"
                      : b.capped                  ? "frame count beyond the payload (capped)"
                                                  : nullptr;
    if (bad)
        Fault("%s", bad);
}

void Walk::Mpeg(ByteReader& payload)
{
    track_ = 0;
    ++c_.video;
    ++c_.mpeg;
    const MovMpegPeek p = MOVMPEG_peek(payload.Data());
    const char* types = "?IPB";
    const char* structures[4] = {"?", "top", "bottom", "frame"};
    std::fprintf(out_, "mpeg picture=%c structure=%s\n",
                 p.pictureType >= 1 && p.pictureType <= 3 ? types[p.pictureType] : '?',
                 structures[p.pictureStructure & 3]);
    if (p.pictureType < 1 || p.pictureType > 3)
    {
        Fault("MPEG chunk without an I, P or B picture header");
        return;
    }
    if (mpegStopped_)
        return;
    // A picture that comes back but raised the refusal count is a fault too, so the count is
    // compared as well as the result. Once the decoder returns kMpegStop, later MPEG chunks are
    // listed but not decoded.
    const int before = MOVPLAY_refusals();
    const int result = MOVMPEG_decode(mpeg_, c_.mpeg, payload.Data());
    mpegStopped_ = result == kMpegStop;
    if (MOVPLAY_refusals() != before || result != kMpegPicture)
        Fault("MPEG picture refused (%s)",
              mpegStopped_ ? "the stream cannot go on" : "see the message above");
}

void Walk::Intra(ByteReader& payload)
{
    track_ = 0;
    ++c_.video;
    ++c_.intra;
    MovieIntraHeader h;
    const bool ok = MovieIntraReadHeader(payload.Data(), &h);
    std::fprintf(out_, "intra width=%d height=%d quality=%d\n", h.width, h.height, h.quality);
    // The header must pass before its numbers size the buffer: 640 by 480 needs 1,228,800 bytes
    // with 2560 to a row, and the limit is 64 MB.
    const char* why = ok ? MovieIntraCheckHeader(h, std::size_t{64} << 20) : "header cut short";
    if (!why)
    {
        static MovieIntraColour colour;
        colour.Build(8, 16, 8, 8, 8, 0, 100);
        scratch_.resize(std::size_t(h.width) * std::size_t(h.height) * 4);
        int failed = -1;
        const MovieIntraResult res =
            MovieIntraDecode(payload.Data(), colour, scratch_.data(), scratch_.size(), h.width * 4, &failed);
        if (res != MovieIntraResult::Ok)
            why = MovieIntraResultText(res);
    }
    if (why)
        Fault("intra frame %s", why);
}

} // namespace

MovInfoCounts MovInfoWalk(const std::vector<std::uint8_t>& file, const char* path, std::FILE* out,
                          std::FILE* err)
{
    return Walk(path, out, err).Run(file);
}
