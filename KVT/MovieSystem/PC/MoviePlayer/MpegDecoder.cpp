// The MPEG decoder's entry points: headers, stores, pictures and the conversion to pixels.
#include "MovieSystem/PC/MoviePlayer/MpegDecoder_local.h"

#include "Common/Assert.h"
#include "MovieSystem/PC/MoviePlayer/MoviePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

// Run at init and again at the start of each sequence header, so matrices loaded for an earlier
// sequence don't carry over into one that sends none.
void DefaultMatrices(MpegState& g)
{
    for (int i = 0; i < 64; ++i)
    {
        g.intraMatrix[i] = kMovDefaultIntraMatrix[i];
        g.nonIntraMatrix[i] = 16;
    }
}

// Matrices travel in zigzag order whatever the picture's scan.
void LoadMatrix(MovieByteBits& bits, int* matrix)
{
    for (int i = 0; i < 64; ++i)
        matrix[kMovZigzag[i]] = static_cast<int>(bits.Get(8));
}

// Reads the fields in stream order; values the decoder doesn't need are still read, because the
// reader must stand at the right bit for the matrix flags. The result describes an MPEG-1
// sequence, which a following sequence extension then amends through Extension.
void SequenceHeader(MpegState& g, MovieByteBits& bits)
{
    g.info.horizontalSize = static_cast<int>(bits.Get(12));
    g.info.verticalSize = static_cast<int>(bits.Get(12));
    g.aspectRatio = static_cast<int>(bits.Get(4));
    g.info.frameRateCode = static_cast<int>(bits.Get(4));
    bits.Get(18); // bit_rate_value
    bits.Get1();  // marker
    bits.Get(10); // vbv_buffer_size_value
    bits.Get1();  // constrained_parameters_flag
    // The defaults go in before the two flags are read, so a clear flag means the default matrix
    // and a set flag overwrites all 64 entries.
    DefaultMatrices(g);
    if (bits.Get1())
        LoadMatrix(bits, g.intraMatrix);
    if (bits.Get1())
        LoadMatrix(bits, g.nonIntraMatrix);
    // Until a sequence extension says otherwise this is MPEG-1.
    g.info.mpeg2 = false;
    g.info.progressiveSequence = true;
    // Format 1 is 4:2:0, the only one PrepareStores accepts. MPEG-1 has no field for it, so it is
    // set here.
    g.chromaFormat = 1;
    g.info.frameRateN = g.info.frameRateD = 0;
    // From here on MOVMPEG_decode accepts pictures; until this is set it refuses them, since no
    // size is known.
    g.info.sequence = true;
}

// Returns false when the movie must stop.
bool Extension(MpegState& g, MovieByteBits& bits)
{
    const int id = static_cast<int>(bits.Get(4));
    switch (id)
    {
        case 1: // sequence extension
        {
            g.info.mpeg2 = true;
            bits.Get(8); // profile_and_level_indication
            g.info.progressiveSequence = bits.Get1() != 0;
            g.chromaFormat = static_cast<int>(bits.Get(2));
            // The two declarators are evaluated left to right, so the horizontal bits are read
            // first, as the stream has them.
            const int hExt = static_cast<int>(bits.Get(2)), vExt = static_cast<int>(bits.Get(2));
            // The extension supplies bits 12 and 13 of each size. The mask keeps the 12 bits of
            // the sequence header, so a repeated extension doesn't add up: 720 with extension 1
            // gives 720 + 4096 = 4816.
            g.info.horizontalSize = (g.info.horizontalSize & 0xFFF) | (hExt << 12);
            g.info.verticalSize = (g.info.verticalSize & 0xFFF) | (vExt << 12);
            bits.Get(12); // bit_rate_extension
            bits.Get1();
            bits.Get(8); // vbv_buffer_size_extension
            bits.Get1(); // low_delay
            g.info.frameRateN = static_cast<int>(bits.Get(2));
            g.info.frameRateD = static_cast<int>(bits.Get(5));
            return true;
        }
        // The body is left unread in these cases; MpegNextStartCode steps over it when the caller
        // looks for the next start code.
        case 2: // sequence display extension: not needed for decoding
        case 7: // picture display extension
            return true;
        case 3: // quant matrix extension (chroma matrices are not used in 4:2:0)
            // Unlike the sequence header, this loads no defaults: a clear flag leaves the current
            // matrix in force.
            if (bits.Get1())
                LoadMatrix(bits, g.intraMatrix);
            if (bits.Get1())
                LoadMatrix(bits, g.nonIntraMatrix);
            return true;
        case 5: // sequence scalable extension: one layer only
        {
            const int mode = static_cast<int>(bits.Get(2));
            MOVPLAY_error(mode == 2 ? "temporal scalability not implemented\n"
                                    : "unsupported scalability mode\n");
            return false;
        }
        case 8: // picture coding extension
            // The first index is the direction (0 forward, 1 backward), the second the component
            // (0 horizontal, 1 vertical). These four replace the values PictureHeader set.
            g.fCode[0][0] = static_cast<int>(bits.Get(4));
            g.fCode[0][1] = static_cast<int>(bits.Get(4));
            g.fCode[1][0] = static_cast<int>(bits.Get(4));
            g.fCode[1][1] = static_cast<int>(bits.Get(4));
            g.intraDcPrecision = static_cast<int>(bits.Get(2));
            // Value 0 is reserved. It is stored as read and refused in MOVMPEG_decode once all the
            // picture's extensions have been parsed.
            g.pictureStructure = static_cast<int>(bits.Get(2));
            g.topFieldFirst = static_cast<int>(bits.Get1());
            g.framePredFrameDct = static_cast<int>(bits.Get1());
            g.concealmentVectors = static_cast<int>(bits.Get1());
            g.qScaleType = static_cast<int>(bits.Get1());
            g.intraVlcFormat = static_cast<int>(bits.Get1());
            g.alternateScan = static_cast<int>(bits.Get1());
            return true;
        case 10: // picture temporal scalable extension
            MOVPLAY_error("temporal scalability not supported\n");
            return false;
        case 9: // picture spatial scalable extension: belongs to an enhancement layer
            MOVPLAY_error("unsupported scalability mode\n");
            return false;
        default:
            MOVPLAY_error("reserved extension start code ID %d\n", id);
            return true;
    }
}

// Parses the part common to MPEG-1 and MPEG-2 and then sets every field of the picture coding
// extension to its MPEG-1 meaning. It must therefore run before the extensions of the same picture
// are read, or it would wipe out their values.
void PictureHeader(MpegState& g, MovieByteBits& bits)
{
    bits.Get(10); // temporal_reference
    g.pictureType = static_cast<int>(bits.Get(3));
    bits.Get(16); // vbv_delay
    g.fullPel[0] = g.fullPel[1] = 0;
    if (g.pictureType == kMpegP || g.pictureType == kMpegB)
    {
        g.fullPel[0] = static_cast<int>(bits.Get1());
        const int f = static_cast<int>(bits.Get(3));
        // This header carries one code per direction, used for both components; only the picture
        // coding extension can tell horizontal and vertical apart.
        g.fCode[0][0] = g.fCode[0][1] = f;
    }
    if (g.pictureType == kMpegB)
    {
        g.fullPel[1] = static_cast<int>(bits.Get1());
        const int f = static_cast<int>(bits.Get(3));
        g.fCode[1][0] = g.fCode[1][1] = f;
    }
    // Each set bit announces one more byte and a clear bit ends the list. The test for the end of
    // the data keeps a truncated header from holding the loop.
    while (bits.Get1() && !bits.Ended())
        bits.Get(8); // extra_information_picture
    // MPEG-1 values; a picture coding extension replaces them.
    g.intraDcPrecision = 0;
    g.pictureStructure = kMpegFrame;
    g.topFieldFirst = 0;
    g.framePredFrameDct = 1;
    g.concealmentVectors = 0;
    g.qScaleType = 0;
    g.intraVlcFormat = 0;
    g.alternateScan = 0;
}

// Height of the stores in lines. An interlaced MPEG-2 sequence may code its two fields separately,
// and each needs whole rows of 16-line macroblocks, so the frame is rounded up to 32: 1000 lines
// become 1024. Otherwise 16 is enough and 1000 lines become 1008.
int CodedHeight(const MpegState& g)
{
    const int v = g.info.verticalSize;
    if (g.info.mpeg2 && !g.info.progressiveSequence)
        return 32 * ((v + 31) / 32);
    return 16 * ((v + 15) / 16);
}

// Null planes are skipped and freed ones are set to null, so this also serves a half-finished
// allocation in PrepareStores, a state that never had stores, and repeated calls.
void FreeStores(MpegState& g)
{
    MpegStore* stores[3] = {&g.backward, &g.forward, &g.aux};
    for (MpegStore* s : stores)
        for (std::uint8_t*& p : s->plane)
        {
            if (p && g.free)
                g.free(p);
            p = nullptr;
        }
    g.info.allocated = false;
}

// Checks the sequence against the stores (or the limit when there are none) and allocates them. A
// failed allocation frees the planes taken so far and refuses the sequence with its message.
bool PrepareStores(MpegState& g)
{
    const int cw = 16 * ((g.info.horizontalSize + 15) / 16), ch = CodedHeight(g);
    // The stores are allocated once and keep their size until released, so a later sequence header
    // must lead to the same coded size and chroma format.
    if (g.info.allocated)
    {
        if (cw != g.info.codedWidth || ch != g.info.codedHeight || g.chromaFormat != 1)
        {
            MOVPLAY_error("MPEG: sequence changes to %dx%d (chroma format %d) after %dx%d; stopped\n",
                          g.info.horizontalSize, g.info.verticalSize, g.chromaFormat, g.info.codedWidth,
                          g.info.codedHeight);
            return false;
        }
        return true;
    }
    if (g.chromaFormat != 1)
    {
        MOVPLAY_error("MPEG: chroma format %d refused (only 4:2:0 is decoded)\n", g.chromaFormat);
        return false;
    }
    // Bytes of one output row at 32 bits per pixel, rounded up to a multiple of 8, which
    // MOVMPEG_convert demands of its pitch. A width of 719 gives 2876 bytes, rounded to 2880.
    const std::size_t pitch = (std::size_t(g.info.horizontalSize) * 4 + 7) & ~std::size_t{7};
    if (g.info.horizontalSize == 0 || g.info.verticalSize == 0 ||
        pitch * std::size_t(g.info.verticalSize) > g.limit)
    {
        MOVPLAY_error("MPEG: picture size %dx%d refused (output buffer %zu bytes)\n", g.info.horizontalSize,
                      g.info.verticalSize, g.limit);
        return false;
    }
    g.info.codedWidth = cw;
    g.info.codedHeight = ch;
    g.mbWidth = cw / 16;
    g.mbHeight = ch / 16;
    g.chromaWidth = cw / 2;
    g.chromaHeight = ch / 2;
    // One luma sample per pixel, and one sample of each chroma per 2x2 pixels: a coded size of
    // 320x240 takes 76800, 19200 and 19200 bytes.
    const std::size_t sizes[3] = {std::size_t(cw) * ch, std::size_t(cw / 2) * (ch / 2),
                                  std::size_t(cw / 2) * (ch / 2)};
    const char* fail[3] = {"MPDbackward_reference_frame[] malloc failed\n",
                           "MPDforward_reference_frame[] malloc failed\n", "MPDauxframe[] malloc failed\n"};
    MpegStore* stores[3] = {&g.backward, &g.forward, &g.aux};
    // The outer loop goes over the components and the inner one over the stores, so the failure
    // message is picked by store.
    for (int c = 0; c < 3; ++c)
        for (int s = 0; s < 3; ++s)
        {
            std::uint8_t* p = static_cast<std::uint8_t*>(g.alloc(sizes[c]));
            if (!p)
            {
                MOVPLAY_error("%s", fail[s]);
                FreeStores(g);
                return false;
            }
            std::memset(p, c == 0 ? 16 : 128, sizes[c]); // black until a picture is decoded
            // Each plane is recorded as soon as it is taken; that is how FreeStores finds it when
            // a later allocation fails.
            stores[s]->plane[c] = p;
        }
    g.info.allocated = true;
    return true;
}

// The terms of the video-range YCbCr to RGB conversion, each rounded to an integer on its own.
// Luma 16 maps to 0 and luma 235 to 255 (1.164 * 219 = 254.9); chroma 128 contributes nothing.
struct ConvTables
{
    int yt[256], bb[256], gb[256], gr[256], rr[256];
    ConvTables()
    {
        for (int i = 0; i < 256; ++i)
        {
            yt[i] = static_cast<int>(std::lround(1.164 * (i - 16)));
            bb[i] = static_cast<int>(std::lround(2.018 * (i - 128)));
            gb[i] = static_cast<int>(std::lround(-0.391 * (i - 128)));
            gr[i] = static_cast<int>(std::lround(-0.813 * (i - 128)));
            rr[i] = static_cast<int>(std::lround(1.596 * (i - 128)));
        }
    }
};
const ConvTables kConv;

// Sums can leave the byte range, hence the clamps. For y 81, cb 90, cr 240 the luma term is 76:
// red is 76 + 179 = 255, green 76 + 15 - 91 = 0, blue 76 - 77 = -1, clamped to 0, giving
// 0xFFFF0000.
inline std::uint32_t ConvPixel(int y, int cb, int cr)
{
    const int yv = kConv.yt[y];
    const int b = std::clamp(yv + kConv.bb[cb], 0, 255);
    const int gg = std::clamp(yv + kConv.gb[cb] + kConv.gr[cr], 0, 255);
    const int r = std::clamp(yv + kConv.rr[cr], 0, 255);
    return 0xFF000000u | (std::uint32_t(r) << 16) | (std::uint32_t(gg) << 8) | std::uint32_t(b);
}

#if defined(__SSE2__)
// Each table above is exactly (a (i - offset) + c) >> s for every i (checked by the conversion
// test against the one-pixel loop): four of them at once, in 32-bit lanes, from pairs of
// (i - offset, 1) against (a, c).
inline __m128i TableTerm(__m128i valueAndOne, int a, int c, int shift)
{
    // Each lane holds a in its low half and c in its high half, matching the (value, 1) pairs.
    // Casting a to 16 bits unsigned first keeps the sign bits of a negative a out of c's half.
    const __m128i ac = _mm_set1_epi32(
        static_cast<int>((static_cast<std::uint32_t>(c) << 16) | static_cast<std::uint16_t>(a)));
    // The shift is arithmetic and rounds down, which the constants rely on for negative values.
    // Luma 0 with (149, 63, 7) gives (-2384 + 63) >> 7 = -19, the table's rounding of -18.6.
    return _mm_srai_epi32(_mm_madd_epi16(valueAndOne, ac), shift);
}

// Eight pixels of a row: eight luma and four of each chroma.
inline void ConvEight(const std::uint8_t* yr, const std::uint8_t* br, const std::uint8_t* rr, std::uint8_t* o)
{
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    const __m128i y16 = _mm_sub_epi16(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(yr)), zero), _mm_set1_epi16(16));
    // The copies read exactly four bytes at any alignment, so the last block of a row doesn't read
    // chroma beyond its own samples.
    std::int32_t b4, r4;
    std::memcpy(&b4, br, 4);
    std::memcpy(&r4, rr, 4);
    const __m128i c128 = _mm_set1_epi16(128);
    const __m128i cb =
        _mm_unpacklo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(b4), zero), c128), one);
    const __m128i cr =
        _mm_unpacklo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(r4), zero), c128), one);
    const __m128i yLo = TableTerm(_mm_unpacklo_epi16(y16, one), 149, 63, 7);
    const __m128i yHi = TableTerm(_mm_unpackhi_epi16(y16, one), 149, 63, 7);
    const __m128i bb = TableTerm(cb, 4133, 1023, 11);
    // The two green terms are rounded separately and then added, as ConvPixel does; merging them
    // into one multiplication could change the result by one.
    const __m128i gg = _mm_add_epi32(TableTerm(cb, -3203, 4074, 13), TableTerm(cr, -1665, 1016, 11));
    const __m128i rv = TableTerm(cr, 13075, 4078, 13);
    // Chroma of pixels 0..3 is samples 0, 0, 1, 1; of 4..7 samples 2, 2, 3, 3.
    auto channel = [&](__m128i c)
    {
        const __m128i lo = _mm_add_epi32(yLo, _mm_unpacklo_epi32(c, c));
        const __m128i hi = _mm_add_epi32(yHi, _mm_unpackhi_epi32(c, c));
        return _mm_packus_epi16(_mm_packs_epi32(lo, hi), zero); // clamped to 0..255
    };
    const __m128i b = channel(bb), g8 = channel(gg), r = channel(rv);
    // Pairs blue with green and red with alpha 255. Interleaving the pairs below yields the bytes
    // B, G, R, A for each pixel, the order the one-pixel loop writes.
    const __m128i bg = _mm_unpacklo_epi8(b, g8), ra = _mm_unpacklo_epi8(r, _mm_set1_epi8(-1));
    // Unaligned stores, because MOVMPEG_convert only requires the output to be aligned to 4 bytes.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpackhi_epi16(bg, ra));
}
#endif
} // namespace

// Leaves the reader in front of the 00 00 01 prefix without consuming it, so callers skip 24 bits
// before reading the code byte, or peek at all 32.
bool MpegNextStartCode(MovieByteBits& bits)
{
    bits.ByteAlign();
    // 32 bits are the prefix plus its code byte; a prefix at the very end without a code doesn't
    // count.
    while (bits.Left() >= 32)
    {
        if (bits.Show(24) == 1)
            return true;
        // Moves a single byte at a time, so extra zero bytes before a prefix are passed over: 00
        // 00 00 01 matches at the second byte.
        bits.Skip(8);
    }
    bits.Skip(static_cast<int>(bits.Left()) + 1); // mark the end
    return false;
}

bool MOVMPEG_init(MpegState& g, void* (*alloc)(std::size_t), void (*free)(void*))
{
    // Must come before the state is reset: it frees the old buffers with the old hook, and the
    // reset would lose both.
    MOVMPEG_release(g);
    // The limit outlives the reset, so MOVMPEG_setlimit may be called before or after init.
    const std::size_t limit = g.limit;
    g = MpegState{};
    g.limit = limit;
    g.alloc = alloc;
    g.free = free;
    DefaultMatrices(g);
    // A clamping table biased by 384, covering values from -384 to 639. Entry 300 stands for -84
    // and holds 0, entry 484 stands for 100 and holds 100. While it is null, MOVMPEG_decode
    // returns kMpegStop.
    g.clip = static_cast<std::uint8_t*>(alloc(1024));
    if (!g.clip)
    {
        MOVPLAY_error("MPDclip[] malloc failed\n");
        return false;
    }
    for (int i = 0; i < 1024; ++i)
        g.clip[i] = static_cast<std::uint8_t>(std::clamp(i - 384, 0, 255));
    MovieVlcs();
    return true;
}

// Keeps the limit and the allocation hooks but clears the sequence information, so a new sequence
// header is needed before the next picture.
void MOVMPEG_release(MpegState& g)
{
    FreeStores(g);
    if (g.clip && g.free)
        g.free(g.clip);
    g.clip = nullptr;
    g.info = MovMpegInfo{};
    g.secondField = false;
}

// PrepareStores compares this with the bytes of the converted picture before it allocates the
// stores.
void MOVMPEG_setlimit(MpegState& g, std::size_t bytes)
{
    g.limit = bytes;
}

// Forgets a first field still waiting for its partner; the next field picture then opens a new
// frame, and a reference field swaps the stores again.
void MOVMPEG_resetfield(MpegState& g)
{
    g.secondField = false;
}

const MovMpegInfo& MOVMPEG_info(const MpegState& g)
{
    return g.info;
}

// Returns pointers into the stores, not copies. They end with MOVMPEG_release, and the swap at the
// next reference picture changes which planes 0 and 1 refer to.
MovMpegPicture MOVMPEG_picture(const MpegState& g, int which)
{
    KVT_ASSERT(which >= 0 && which <= 2, "a store is 0, 1 or 2");
    const MpegStore& s = which == 0 ? g.backward : which == 1 ? g.forward : g.aux;
    return MovMpegPicture{s.plane[0], s.plane[1], s.plane[2], g.info.codedWidth};
}

MovMpegPicture MOVMPEG_shown(const MpegState& g)
{
    return MOVMPEG_picture(g, g.lastShown);
}

// Handles headers until it has decoded one picture and then returns, ignoring the rest of the
// payload; the second field of a frame takes another call. The result is kMpegPicture,
// kMpegNothing when no picture was decoded, or kMpegStop when the movie cannot go on.
int MOVMPEG_decode(MpegState& g, int frameCounter, std::span<const std::uint8_t> payload)
{
    (void)frameCounter;
    if (!g.clip)
        return kMpegStop;
    MovieByteBits bits(payload);
    while (MpegNextStartCode(bits))
    {
        bits.Skip(24);
        const std::uint32_t code = bits.Get(8);
        if (code == 0xB3)
            SequenceHeader(g, bits);
        else if (code == 0xB5)
        {
            if (!Extension(g, bits))
                return kMpegStop;
        }
        else if (code == 0xB8)
            bits.Get(27); // group of pictures header: nothing to keep
        else if (code == 0xB2 || code == 0xB7)
            continue; // user data is skipped up to the next start code; a sequence end changes nothing
        else if (code == 0x00)
        {
            if (!g.info.sequence)
            {
                MOVPLAY_error("MPEG: picture without a sequence header before it refused\n");
                return kMpegNothing;
            }
            PictureHeader(g, bits);
            // Extensions and user data up to the first slice.
            bool slices = false;
            while (MpegNextStartCode(bits))
            {
                // Only peeks, so that the first slice's start code is still in the reader when
                // MpegDecodeSlices takes over.
                const std::uint32_t next = bits.Show(32) & 0xFF;
                if (next >= 0x01 && next <= 0xAF)
                {
                    slices = true;
                    break;
                }
                bits.Skip(32);
                if (next == 0xB5)
                {
                    if (!Extension(g, bits))
                        return kMpegStop;
                }
                else if (next != 0xB2)
                {
                    MOVPLAY_error("Unexpected next_start_code %08x (ignored)\n", 0x100u | next);
                }
            }
            // The refusals come before the swap below, so a refused picture leaves the reference
            // stores and lastShown as they were.
            if (g.pictureType < kMpegI || g.pictureType > kMpegB)
            {
                MOVPLAY_error("MPEG: picture coding type %d refused\n", g.pictureType);
                return kMpegNothing;
            }
            if (g.pictureStructure == 0)
            {
                MOVPLAY_error("MPEG: reserved picture structure refused\n");
                return kMpegNothing;
            }
            if (!PrepareStores(g))
                return kMpegStop;
            if (g.pictureStructure == kMpegFrame && g.secondField)
            {
                MOVPLAY_error("odd number of field pictures\n");
                g.secondField = false;
            }
            MpegStore* cur = &g.aux;
            if (g.pictureType != kMpegB)
            {
                // The older reference moves to forward and its former store is overwritten. With
                // I1 then P2, I1 ends in forward and P2 in backward, ready for B pictures between
                // them. A second field skips the swap because it completes the frame its first
                // field began.
                if (!g.secondField)
                    std::swap(g.forward, g.backward);
                cur = &g.backward;
                g.lastShown = 1;
            }
            else
                g.lastShown = 2;
            if (slices)
                MpegDecodeSlices(g, bits, *cur);
            g.info.pictureType = g.pictureType;
            g.info.pictureStructure = g.pictureStructure;
            // Toggles per field picture: set after the first field, clear after the second. Frame
            // pictures leave it alone.
            if (g.pictureStructure != kMpegFrame)
                g.secondField = !g.secondField;
            return kMpegPicture;
        }
        else if (code >= 0x01 && code <= 0xAF)
            MOVPLAY_error("Unexpected next_start_code %08x (ignored)\n", 0x100u | code);
        else
            MOVPLAY_error("Unexpected next_start_code %08x (ignored)\n", 0x100u | code);
    }
    return kMpegNothing;
}

// Looks at the headers without a decoder state, so nothing is decoded or changed. The picture type
// stays 0 when the payload holds no picture, and only the first picture is reported.
MovMpegPeek MOVMPEG_peek(std::span<const std::uint8_t> payload)
{
    MovMpegPeek peek;
    MovieByteBits bits(payload);
    bool first = true;
    while (MpegNextStartCode(bits))
    {
        bits.Skip(24);
        const std::uint32_t code = bits.Get(8);
        // The flag is set only when the sequence header is the very first start code of the
        // payload.
        if (first && code == 0xB3)
            peek.sequenceHeader = true;
        first = false;
        if (code == 0x00 && peek.pictureType == 0)
        {
            bits.Get(10);
            peek.pictureType = static_cast<int>(bits.Get(3));
            // Assumed until a picture coding extension says otherwise; an MPEG-1 picture has none.
            peek.pictureStructure = kMpegFrame;
        }
        else if (code == 0xB5 && peek.pictureType != 0)
        {
            if (bits.Get(4) == 8)
            {
                // Steps over the four motion codes and the DC precision, which precede the
                // structure in the layout Extension reads.
                bits.Get(16);
                bits.Get(2);
                peek.pictureStructure = static_cast<int>(bits.Get(2));
                return peek;
            }
        }
        else if (code >= 0x01 && code <= 0xAF && peek.pictureType != 0)
            return peek;
    }
    return peek;
}

// Returns 0 when done, 1 for a mode that is out of range or not built, 2 for an odd stride, 3 for
// a pitch that is not a multiple of 8 and 4 for a misaligned output. Nothing is written unless the
// result is 0.
int MOVMPEG_convert(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int stride,
                    int width, int height, void* out, int pitch, int mode)
{
    if (mode > 7 || mode < 0)
        return 1;
    if (stride & 1)
        return 2;
    if (pitch % 8 != 0)
        return 3;
    if (reinterpret_cast<std::uintptr_t>(out) % 4 != 0)
        return 4;
    // Too small a picture counts as success with nothing written, and this is decided before the
    // mode is checked for being built.
    if (width < 2 || height < 1)
        return 0;
    if (mode != 1)
        return 1; // only the 32-bit format is built
    std::uint8_t* base = static_cast<std::uint8_t*>(out);
    const int cstride = stride / 2;
    for (int r = 0; r < height; ++r)
    {
        const std::uint8_t* yr = y + std::size_t(r) * stride;
        // Two rows share one chroma row: rows 4 and 5 both read chroma row 2.
        const std::uint8_t* br = cb + std::size_t(r / 2) * cstride;
        const std::uint8_t* rr = cr + std::size_t(r / 2) * cstride;
        std::uint8_t* o = base + std::size_t(r) * pitch;
        int x = 0;
#if defined(__SSE2__)
        // Takes whole blocks of eight only and leaves x where the loop below goes on: a width of
        // 20 converts 16 pixels here and 4 there. Both paths give the same pixels.
        if (MpegKernels().simd)
            for (; x + 8 <= width; x += 8)
                ConvEight(yr + x, br + x / 2, rr + x / 2, o + 4 * x);
#endif
        for (; x < width; ++x)
        {
            const std::uint32_t p = ConvPixel(yr[x], br[x >> 1], rr[x >> 1]);
            // Written byte by byte, so the order in memory is B, G, R, A whatever the machine's
            // byte order.
            o[4 * x + 0] = static_cast<std::uint8_t>(p);
            o[4 * x + 1] = static_cast<std::uint8_t>(p >> 8);
            o[4 * x + 2] = static_cast<std::uint8_t>(p >> 16);
            o[4 * x + 3] = static_cast<std::uint8_t>(p >> 24);
        }
    }
    return 0;
}
