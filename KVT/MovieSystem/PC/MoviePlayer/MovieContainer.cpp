// Tags, audio stream headers and audio data payloads of the movie container.
#include "MovieSystem/PC/MoviePlayer/MovieContainer.h"

// Classifies chunk tags and turns the audio chunks' bytes into checked numbers. A stream header
// payload becomes a format record that starts from defaults, and a separate test says whether that
// format can be played. The same record then sizes each data payload: its channels and compression
// decide how many sample frames and output bytes the block gives. Nothing here decodes sound or
// keeps state between calls.
MovieChunkKind MovieTagKind(std::uint32_t tag)
{
    struct Row
    {
        std::uint32_t tag;
        MovieChunkKind kind;
    };
    static constexpr Row kRows[] = {
        {MovieTag("SCHl"), MovieChunkKind::AudioHeader}, {MovieTag("lHCS"), MovieChunkKind::AudioHeader},
        {MovieTag("1SNh"), MovieChunkKind::AudioHeader}, {MovieTag("SEAD"), MovieChunkKind::CountedHeader},
        {MovieTag("SCDl"), MovieChunkKind::AudioData},   {MovieTag("lDCS"), MovieChunkKind::AudioData},
        {MovieTag("1SNd"), MovieChunkKind::AudioData},   {MovieTag("SNDC"), MovieChunkKind::AudioData},
        {MovieTag("CDNS"), MovieChunkKind::AudioData},   {MovieTag("SCCl"), MovieChunkKind::CountLoop},
        {MovieTag("lCCS"), MovieChunkKind::CountLoop},   {MovieTag("SCLl"), MovieChunkKind::CountLoop},
        {MovieTag("lLCS"), MovieChunkKind::CountLoop},   {MovieTag("SCEl"), MovieChunkKind::End},
        {MovieTag("1SNe"), MovieChunkKind::End},         {MovieTag("SEND"), MovieChunkKind::End},
        {MovieTag("MPCh"), MovieChunkKind::Mpeg},        {MovieTag("pIQT"), MovieChunkKind::Intra},
        {MovieTag("UV2f"), MovieChunkKind::Intra},       {MovieTag("pQGT"), MovieChunkKind::Kind3},
        {MovieTag("MUVf"), MovieChunkKind::Kind3},
    };
    for (const Row& r : kRows)
        if (r.tag == tag)
            return r.kind;
    return MovieChunkKind::Unknown;
}

bool MovieTagCountsTrack(std::uint32_t tag)
{
    // Not the same set as the AudioHeader kind: "lHCS" is a header but adds no track, while "SEAD"
    // adds one.
    return tag == MovieTag("SEAD") || tag == MovieTag("SCHl") || tag == MovieTag("1SNh");
}

namespace
{
// One item {tag, length n, n value bytes, signed big-endian}; false when it cannot be read whole.
bool ReadItem(ByteReader& r, int tag, std::int32_t* value)
{
    (void)tag;
    if (r.Remaining() < 1)
        return false;
    const int n = r.U8();
    // The length is checked before any value byte is read, so a failed item leaves the value
    // unset.
    if (n < 1 || n > 4 || r.Remaining() < std::size_t(n))
        return false;
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | r.U8();
    // Bytes FF 38 with n = 2 give 0xFF38; bit 15 is set, so the upper half is filled and the
    // result is -200. Four bytes already fill the word, and a shift by 32 would be undefined.
    if (n < 4 && (v & (1u << (8 * n - 1))))
        v |= ~((1u << (8 * n)) - 1); // sign-extend from the top bit
    *value = static_cast<std::int32_t>(v);
    return true;
}
} // namespace

MovieAudioHeader MovieReadAudioHeader(ByteReader r)
{
    MovieAudioHeader h;
    // Items before 0xFD are skipped.
    bool sub = false;
    while (r.Remaining() > 0)
    {
        const int tag = r.U8();
        // This marker has no length byte, so it must be caught before ReadItem takes the next byte
        // as one.
        if (tag == 0xFD)
        {
            sub = true;
            break;
        }
        std::int32_t v;
        if (!ReadItem(r, tag, &v))
        {
            h.truncated = true;
            return h;
        }
    }
    // Without the marker the defaults stand, and the header is not flagged as truncated.
    if (!sub)
        return h;
    while (r.Remaining() > 0)
    {
        const int tag = r.U8();
        if (tag == 0xFF || tag == 0x8A)
            break;
        std::int32_t v = 0;
        if (!ReadItem(r, tag, &v))
        {
            // Values read before the broken item are kept.
            h.truncated = true;
            break;
        }
        switch (tag)
        {
            case 0x82:
                h.channels = v;
                break;
            case 0x83:
                h.compression = v;
                break;
            case 0x84:
                h.sampleRate = v;
                break;
            case 0x81:
                h.sampleWidth = v;
                break;
            default:
                break;
        }
    }
    return h;
}

bool MovieAudioHeaderUsable(const MovieAudioHeader& h)
{
    return (h.channels == 1 || h.channels == 2) && (h.compression == 0 || h.compression == 7) &&
           h.sampleRate >= 1 && h.sampleRate <= 65535;
}

MovieAudioBlockInfo MovieAudioBlock(const MovieAudioHeader& h, ByteReader r)
{
    MovieAudioBlockInfo info;
    const std::size_t size = r.Size();
    if (h.compression == 7)
    {
        if (size < 12)
        {
            info.bad = true;
            return info;
        }
        // Each channel takes 15 bytes per 28 frames, and a partial block at the end is dropped. A
        // stereo payload of 72 bytes gives 60 / 30 = 2 blocks, 56 frames and 224 output bytes.
        info.blocks = static_cast<std::uint32_t>((size - 12) / (h.channels == 2 ? 30 : 15));
        info.frames = info.blocks * 28;
        info.outputBytes = info.frames * 4;
        return info;
    }
    if (size < 4)
    {
        info.bad = true;
        return info;
    }
    const std::uint32_t frames = r.U32();
    const std::uint32_t most = static_cast<std::uint32_t>((size - 4) / (h.channels == 2 ? 4 : 2));
    info.frames = frames;
    // Capped before the multiplication, which a huge count could overflow. A mono payload of 404
    // bytes holds at most 200 frames, so a count of 250 becomes 200.
    if (frames > most)
    {
        info.frames = most;
        info.capped = true;
    }
    // Four bytes per frame even for mono, since the output is 16-bit stereo.
    info.outputBytes = info.frames * 4;
    return info;
}
