// Device textures on null profiles: format choice, level dropping, every fill path, palettes,
// creation and lock failures, and the checks made before anything is created.
#include "Platform/pc/PlatformFixture.h"

#include "Platform/ShapeFile.h"
#include "Platform/TextureManager.h"
#include "datawriters/ShapeWriter.h"
#include "Platform/pc/PCScreenTextures.h"
#include "support/DebugPrintCapture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

using namespace host;

namespace
{

// Tests take zeroed records from Record, pass them to PCScreen and read the result back through
// the null device. Start has to run before a texture can be made. TearDown releases what is left
// in the records, so a test that stops halfway still gives its textures back.
class DeviceTexture : public PlatformTest
{
protected:
    // The adapter and the render-to-texture switch are set before CreateDevice so that the device
    // is made with them. The asserts return only from Start, not from the test that called it.
    void Start(const NullGfxProfile& profile, int adapter = -1)
    {
        Host(profile);
        Screen().adapter = adapter;
        // Texture creations are counted: the frame goes straight into the back buffer.
        Screen().renderToTexture = 0;
        ASSERT_EQ(PCScreen::CreateDevice(), kGfxOk);
        ASSERT_TRUE(EngineTextureManager::Init(HeapManager::GetHeap(HEAP_RENDER)));
        // The log begins empty after setup, so a test that expects no calls at all sees only its
        // own.
        gfx->clearLog();
    }
    void TearDown() override
    {
        // The textures go first: releasing one also frees its palette slot, which needs the
        // manager still open, and the base class is torn down last. Some tests release a record
        // themselves, so a second release of the same record has to be harmless.
        for (EngineTexture& r : records)
            PCScreen::ReleaseTextureObjects(&r);
        EngineTextureManager::Close();
        PlatformTest::TearDown();
    }
    // The returned reference points into the vector and stays good only while the vector does not
    // reallocate, see the reserve in the constructor.
    EngineTexture& Record()
    {
        records.emplace_back();
        EngineTexture& r = records.back();
        std::memset(&r, 0, sizeof r);
        r.sentinel = kTextureSentinel;
        // The value -1 means that no slot is held. Left at the zero from the memset, the record
        // would seem to own slot 0.
        r.paletteSlot = -1;
        return r;
    }
    // The view points into the caller's vector and copies nothing, so the vector must outlive the
    // call that reads it. A whole mip chain may lie in this single view, the levels one after
    // another.
    static TexturePixels One(const std::vector<std::uint8_t>& bytes)
    {
        TexturePixels p;
        p.count = 1;
        p.views[0] = {bytes.data(), static_cast<std::uint32_t>(bytes.size())};
        return p;
    }
    // Level bytes as stored, rows tight.
    static std::vector<std::uint8_t> Level(const EngineTexture& r, std::uint32_t level = 0)
    {
        std::vector<std::uint8_t> out;
        NullGfx::readLevel(r.deviceTexture, level, out);
        return out;
    }
    // Pixel i as a little-endian word, so an A8R8G8B8 pixel reads as 0xAARRGGBB. The top byte is
    // cast before the shift because 0x80 or more shifted by 24 does not fit a signed int.
    static std::uint32_t Word(const std::vector<std::uint8_t>& b, std::size_t i)
    {
        return b[i * 4] | (b[i * 4 + 1] << 8) | (b[i * 4 + 2] << 16) |
               (static_cast<std::uint32_t>(b[i * 4 + 3]) << 24);
    }
    // Needs a created texture, as the pointer is used unchecked; callers assert the creation
    // first.
    static std::uint32_t FormatOf(const EngineTexture& r)
    {
        GfxSurfaceDesc d;
        r.deviceTexture->levelDesc(0, d);
        return d.format;
    }
    std::vector<EngineTexture> records = std::vector<EngineTexture>();
    // Collects the debug prints. A test clears it just before the call whose messages it counts.
    DebugPrintCapture messages;

public:
    // Room for 16 records keeps the references from Record valid. A seventeenth live record would
    // move the vector and leave the earlier references dangling.
    DeviceTexture() { records.reserve(16); }
    // One texture made and read back, then released.
    std::vector<std::uint8_t> Made(const std::vector<std::uint8_t>& src, std::uint32_t w, std::uint32_t h,
                                   const TexturePalette* pal, std::uint32_t code, std::uint32_t format)
    {
        EngineTexture& r = Record();
        std::vector<std::uint8_t> out;
        // EXPECT is used because the ASSERT macros cannot return from a function with a result. If
        // the creation fails, the caller gets an empty vector.
        EXPECT_TRUE(PCScreen::CreateDeviceTexture(&r, One(src), w, h, 1, pal, code, 0, 0));
        if (r.deviceTexture)
        {
            EXPECT_EQ(FormatOf(r), format);
            out = Level(r);
        }
        PCScreen::ReleaseTextureObjects(&r);
        // Dropping the record lets loops make far more than 16 textures: the alpha run of the
        // vector check makes 6 codes x 11 widths x 2 = 132.
        records.pop_back();
        return out;
    }
};

// The widening rule: shift left, fill the vacated bits with ones.
std::uint32_t Wide(std::uint32_t v, int bits)
{
    // With 5 bits, 0 becomes 7, 15 becomes 15 * 8 + 7 = 127 and 31 becomes 255. A single bit gives
    // 127 or 255, and a channel of no bits counts as full, which makes layouts without alpha
    // opaque.
    return bits == 0 ? 255 : (v << (8 - bits)) | ((1u << (8 - bits)) - 1);
}

} // namespace

TEST_F(DeviceTexture, SetupFillsTheFormatFields)
{
    Start(GfxProfileBuilder::Standard());
    EngineTexture& r = Record();
    // Width 100 is not a power of two: the next one is 128, hence the 7 in the format word and the
    // scale 100 / 128 = 0.78125. Height 64 is 2 to the 6th and keeps the scale 1. No pixels are
    // passed, so no device texture comes of it.
    PCScreen::SetupTexture(&r, 100, 6, 64, nullptr, 0, nullptr, 0x20003, 3);
    EXPECT_EQ((r.formatWord >> 12) & 15, 7u);
    EXPECT_EQ((r.formatWord >> 16) & 15, 6u);
    EXPECT_TRUE(r.formatWord & (1u << 31));
    EXPECT_FLOAT_EQ(r.uScale, 0.78125f);
    EXPECT_FLOAT_EQ(r.vScale, 1.0f);
    EXPECT_EQ((r.formatWord >> 23) & 7, 3u);
    EXPECT_EQ(r.kind, 3) << "the low byte with 0x20000";
    EXPECT_EQ(r.deviceTexture, nullptr);
}

TEST_F(DeviceTexture, LevelsAboveMaxTextureAreDropped)
{
    Start(GfxProfileBuilder::Standard());
    std::vector<std::uint8_t> chain;
    // Each level is filled with the low byte of its own size: 256 gives 0, 128 gives 128, 64 gives
    // 64. The first byte read back therefore tells which level was used. The loop ends because 1 /
    // 2 is 0 in unsigned arithmetic.
    for (std::uint32_t s = 256; s >= 1; s /= 2)
        chain.insert(chain.end(), static_cast<std::size_t>(s) * s * 4, static_cast<std::uint8_t>(s & 0xFF));
    struct Case
    {
        int maxTexture;
        std::uint32_t levels;
        std::uint32_t width;
        std::uint32_t levelsMade;
    };
    // With a limit of 128 the 256 level goes and 8 of the 9 remain; with 2048 nothing is dropped.
    // In the last case there is only one level, and it is kept at 256 although the limit is 2,
    // since dropping it would leave no image.
    for (const Case& c : {Case{128, 9, 128, 8}, Case{2048, 9, 256, 9}, Case{2, 1, 256, 1}})
    {
        SCOPED_TRACE(c.maxTexture);
        // The limit is read when a texture is created, so it can change between cases on the same
        // device.
        Screen().maxTexture = c.maxTexture;
        EngineTexture& r = Record();
        const TexturePixels px = One(chain);
        ASSERT_TRUE(PCScreen::CreateDeviceTexture(&r, px, 256, 256, c.levels, nullptr, 6, 0, 0));
        GfxSurfaceDesc d;
        r.deviceTexture->levelDesc(0, d);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(r.deviceTexture->levelCount(), c.levelsMade);
        EXPECT_EQ(Level(r)[0], static_cast<std::uint8_t>(c.width & 0xFF))
            << "the source starts at the first kept level";
    }
}

// Every 16-bit value through the conversion, as the rule computes it.
TEST_F(DeviceTexture, SixteenBitConversionFollowsTheWideningRule)
{
    Start(GfxProfileBuilder::Named("argb-only"));
    // The 65536 values in rising order fill a 256 x 256 image exactly, so the index of a pixel is
    // also its source value.
    std::vector<std::uint8_t> all(65536 * 2);
    for (std::uint32_t v = 0; v < 65536; ++v)
    {
        all[v * 2] = static_cast<std::uint8_t>(v);
        all[v * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    struct Layout
    {
        std::uint32_t code;
        int r, g, b, a; // bits
    };
    for (const Layout& l : {Layout{2, 5, 5, 5, 1}, Layout{3, 5, 5, 5, 0}, Layout{5, 5, 6, 5, 0}})
    {
        SCOPED_TRACE(l.code);
        EngineTexture& r = Record();
        ASSERT_TRUE(PCScreen::CreateDeviceTexture(&r, One(all), 256, 256, 1, nullptr, l.code, 0, 0));
        ASSERT_EQ(FormatOf(r), kFormatA8R8G8B8);
        const std::vector<std::uint8_t> out = Level(r);
        for (std::uint32_t v = 0; v < 65536; ++v)
        {
            // Blue sits in the low bits, then green, then red. In the 5-6-5 layout 0x07E0 splits
            // into blue 0, green 63 and red 0, which widen to 7, 255 and 7, so the expected word
            // is 0xFF07FF07.
            const std::uint32_t b = v & ((1u << l.b) - 1);
            const std::uint32_t g = (v >> l.b) & ((1u << l.g) - 1);
            const std::uint32_t red = (v >> (l.b + l.g)) & ((1u << l.r) - 1);
            const std::uint32_t a = l.a ? (v >> 15) & 1 : 0;
            const std::uint32_t want =
                (Wide(a, l.a) << 24) | (Wide(red, l.r) << 16) | (Wide(g, l.g) << 8) | Wide(b, l.b);
            // An ASSERT stops at the first wrong value instead of printing up to 65536 failures
            // for each layout.
            ASSERT_EQ(Word(out, v), want) << v;
        }
        if (l.code == 2)
        {
            // Fixed numbers check the rule itself, in case Wide and the conversion were wrong in
            // the same way. A clear alpha bit gives 0x7F, not 0, because the seven vacated bits
            // are ones.
            EXPECT_EQ(Word(out, 0x0000), 0x7F070707u);
            EXPECT_EQ(Word(out, 0x8000), 0xFF070707u);
            EXPECT_EQ(Word(out, 0xFFFF), 0xFFFFFFFFu);
        }
        if (l.code == 5)
        {
            // Green has six bits here, so only two ones are filled in and its zero becomes 3,
            // while red and blue become 7.
            EXPECT_EQ(Word(out, 0x0000), 0xFF070307u);
        }
    }
    // R8G8B8 rows become opaque A8R8G8B8.
    const std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EngineTexture& r = Record();
    ASSERT_TRUE(PCScreen::CreateDeviceTexture(&r, One(rgb), 2, 2, 1, nullptr, 1, 0, 0));
    const std::vector<std::uint8_t> out = Level(r);
    // The source bytes run blue, green, red: 1, 2, 3 give 0x030201 below the opaque alpha. Pixel 3
    // starts at byte 9 and reads 10, 11, 12.
    EXPECT_EQ(Word(out, 0), 0xFF030201u);
    EXPECT_EQ(Word(out, 3), 0xFF0C0B0Au);
}

TEST_F(DeviceTexture, FallbacksOfTheFormatTable)
{
    // 565 on a device with X1R5G5B5 only: green keeps its high 5 bits.
    NullGfxProfile p = GfxProfileBuilder::Standard();
    p.adapters[0].textureFormats = {kFormatA8R8G8B8, kFormatX1R5G5B5};
    Start(p);
    const std::vector<std::uint8_t> green = {0xE0, 0x07}; // green 63
    EngineTexture& a = Record();
    ASSERT_TRUE(PCScreen::CreateDeviceTexture(&a, One(green), 1, 1, 1, nullptr, 5, 0, 0));
    EXPECT_EQ(FormatOf(a), kFormatX1R5G5B5);
    const std::vector<std::uint8_t> out = Level(a);
    // Green 63 loses its lowest bit, 63 / 2 = 31, and moves to bits 5 to 9 of the X1R5G5B5 pixel.
    EXPECT_EQ(out[0] | (out[1] << 8), 31 << 5);
    // Alpha only on a device without A8: white with the alpha.
    EngineTexture& b = Record();
    const std::vector<std::uint8_t> alpha = {0x40, 0xC0};
    ASSERT_TRUE(PCScreen::CreateDeviceTexture(&b, One(alpha), 2, 1, 1, nullptr, 25, 0, 0));
    EXPECT_EQ(Word(Level(b), 1), 0xC0FFFFFFu);
    // Codes without a device format make nothing, without a message.
    messages.clear();
    // These codes return false quietly, unlike an indexed code without a palette, which does print
    // a message.
    for (std::uint32_t code : {4u, 26u, 36u, 39u, 57u})
    {
        EngineTexture& r = Record();
        EXPECT_FALSE(PCScreen::CreateDeviceTexture(&r, One(green), 1, 1, 1, nullptr, code, 0, 0)) << code;
        EXPECT_EQ(r.deviceTexture, nullptr);
    }
    EXPECT_TRUE(messages.lines().empty());
}

TEST_F(DeviceTexture, TheDevicesOwnAdapterIsAsked)
{
    // The second argument picks adapter 1 before the device is created. Were the formats asked of
    // adapter 0, the check below would see another format.
    Start(GfxProfileBuilder::Named("two-adapters"), 1);
    const std::vector<std::uint8_t> px = {0x1F, 0x00};
    EngineTexture& r = Record();
    ASSERT_TRUE(PCScreen::CreateDeviceTexture(&r, One(px), 1, 1, 1, nullptr, 5, 0, 0));
    EXPECT_EQ(FormatOf(r), kFormatR5G6B5) << "adapter 1 takes R5G6B5 directly; adapter 0 would not";
}

TEST_F(DeviceTexture, DxtIsCopiedOrDecoded)
{
    // One DXT1 block: the end colours are 0xF800, pure red, and 0x001F, pure blue. Each index byte
    // 0xAA holds four times index 2, so all 16 pixels take the colour two thirds red and one third
    // blue.
    const std::vector<std::uint8_t> block = {0x00, 0xF8, 0x1F, 0x00, 0xAA, 0xAA, 0xAA, 0xAA};
    {
        Start(GfxProfileBuilder::Standard());
        EngineTexture& r = Record();
        ASSERT_TRUE(PCScreen::CreateDeviceTexture(&r, One(block), 4, 4, 1, nullptr, 12, 0, 0));
        EXPECT_EQ(FormatOf(r), kFormatDxt1);
        // Bit 30 of the format word goes with data that stays compressed on the device; the
        // decoded case below expects it clear.
        EXPECT_TRUE(r.formatWord & (1u << 30));
        EXPECT_EQ(Level(r), block);
        PCScreen::ReleaseTextureObjects(&r);
        // The first device is taken down by hand, texture first and then the manager, because
        // Start is about to set up another host within the same test.
        EngineTextureManager::Close();
        PCScreen::Release();
    }
    Start(GfxProfileBuilder::Named("no-dxt"));
    EngineTexture& r = Record();
    ASSERT_TRUE(PCScreen::CreateDeviceTexture(&r, One(block), 4, 4, 1, nullptr, 12, 0, 0));
    EXPECT_EQ(FormatOf(r), kFormatA8R8G8B8);
    EXPECT_FALSE(r.formatWord & (1u << 30));
    // Red is 2 * 31 / 3 = 20 in five bits and blue 31 / 3 = 10, both cut down. Widened by
    // repeating the high bits, they are 20 * 8 + 5 = 165 and 10 * 8 + 2 = 82. This is not the rule
    // of Wide, which would give 167 and 87.
    EXPECT_EQ(Word(Level(r), 0), 0xFF000000u | (165u << 16) | 82u);
}

// Four-bit indices widened to P8 bytes: exactly w bytes a row, the row padding untouched, and a
// palette slot with 16 entries and 240 zeros.
TEST_F(DeviceTexture, FourBitIndicesIntoP8)
{
    NullGfxProfile p = GfxProfileBuilder::Named("P8");
    p.pitchPadding = 12;
    Start(p);
    std::vector<std::uint8_t> palette(16 * 4);
    for (int i = 0; i < 16; ++i)
        palette[i * 4 + 2] = static_cast<std::uint8_t>(i * 16); // red
    const TexturePalette pal{palette.data(), static_cast<std::uint32_t>(palette.size())};
    for (std::uint32_t w : {16u, 5u, 1u})
    {
        SCOPED_TRACE(w);
        // A row takes whole bytes, so odd widths round up: 5 pixels need 3 bytes, and the last
        // high nibble is unused.
        const std::uint32_t rowBytes = (w + 1) / 2;
        std::vector<std::uint8_t> src(rowBytes * 2);
        // Nibble k of the source holds k modulo 16, low nibble first, so the bytes start 0x10,
        // 0x32. At width 5 the second row begins at byte 3, and its first index is 6; a reader
        // that ran on through the spare nibble would find 5.
        for (std::size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<std::uint8_t>(((i * 2 + 1) & 15) << 4 | ((i * 2) & 15));
        EngineTexture& r = Record();
        ASSERT_TRUE(PCScreen::CreateDeviceTexture(&r, One(src), w, 2, 1, &pal, 20, 0, 0));
        ASSERT_EQ(FormatOf(r), kFormatP8);
        // The raw level bytes are read here, since Level returns tight rows and would hide the
        // padding.
        auto* t = static_cast<NullGfxTexture*>(r.deviceTexture);
        const std::vector<std::uint8_t>& bytes = t->levelBytes(0);
        for (std::uint32_t y = 0; y < 2; ++y)
        {
            for (std::uint32_t x = 0; x < w; ++x)
                EXPECT_EQ(bytes[y * t->pitch(0) + x], (y * rowBytes * 2 + x) & 15);
            for (std::uint32_t x = w; x < t->pitch(0); ++x)
                EXPECT_EQ(bytes[y * t->pitch(0) + x], 0) << "guard byte";
        }
        ASSERT_NE(r.paletteSlot, -1);
        const auto* sent = gfx->device()->palette(static_cast<std::uint32_t>(r.paletteSlot));
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ((*sent)[15].r, 240);
        for (int i = 16; i < 256; ++i)
            EXPECT_EQ((*sent)[i].r | (*sent)[i].g | (*sent)[i].b | (*sent)[i].flags, 0);
        // The number is kept so that it can be compared after the record has been released.
        const std::int32_t slot = r.paletteSlot;
        PCScreen::ReleaseTextureObjects(&r);
        EXPECT_EQ(EngineTextureManager::AllocatePaletteSlot(), slot) << "released slots are free again";
        // No record owns the slot taken for the check, so it is given back by hand before the next
        // width.
        EngineTextureManager::FreePaletteSlot(slot);
    }
}

TEST_F(DeviceTexture, IndexedImagesNeedTheirPalette)
{
    Start(GfxProfileBuilder::Standard());
    // 64 bytes are enough for an 8 x 8 image with one byte an index, so only the palette can be
    // the reason for the refusal. The short palette has 15 entries, one fewer than the 16 a
    // four-bit index can reach.
    const std::vector<std::uint8_t> src(64, 1);
    const std::vector<std::uint8_t> shortPalette(15 * 4, 0);
    const TexturePalette cut{shortPalette.data(), static_cast<std::uint32_t>(shortPalette.size())};
    for (std::uint32_t code : {10u, 11u, 19u, 20u})
        for (const TexturePalette* pal : {static_cast<const TexturePalette*>(nullptr), &cut})
        {
            SCOPED_TRACE(code);
            messages.clear();
            EngineTexture& r = Record();
            EXPECT_FALSE(PCScreen::CreateDeviceTexture(&r, One(src), 8, 8, 1, pal, code, 0, 0));
            EXPECT_EQ(r.deviceTexture, nullptr);
            EXPECT_EQ(messages.count("needs a palette"), 1);
        }
    // The log has gathered the calls of all the passes above, so one check covers them.
    EXPECT_TRUE(gfx->log().empty()) << "nothing created";
    // A level the source cannot hold.
    messages.clear();
    EngineTexture& r = Record();
    // Code 6 takes four bytes a pixel, so 8 x 8 needs 256 bytes and the source has 64. The first
    // level already fails.
    EXPECT_FALSE(PCScreen::CreateDeviceTexture(&r, One(src), 8, 8, 2, nullptr, 6, 0, 0));
    EXPECT_EQ(messages.count("needs 256 bytes"), 1);
}

// Every fill path writes rows at the lock's pitch and leaves the padding alone.
TEST_F(DeviceTexture, PaddedPitchOnEveryFillPath)
{
    NullGfxProfile p = GfxProfileBuilder::Named("padded-pitch");
    p.adapters[0].textureFormats = {kFormatA8R8G8B8, kFormatR5G6B5, kFormatDxt1};
    Start(p);
    std::vector<std::uint8_t> palette(256 * 4, 0x33);
    const TexturePalette pal{palette.data(), static_cast<std::uint32_t>(palette.size())};
    struct Case
    {
        std::uint32_t code;
        std::uint32_t bytes;
    };
    // The sizes are those of exactly one 8 x 8 image: 128 is two bytes a pixel, 192 is three, and
    // 32 is four DXT1 blocks of 8 bytes.
    for (const Case& c : {Case{5, 128}, Case{6, 256}, Case{12, 32}, Case{14, 64}, Case{11, 64}, Case{1, 192}})
    {
        SCOPED_TRACE(c.code);
        // Neither the source nor the palette holds a zero byte, so a zero at the start of a row
        // means that the row was not written, and a nonzero byte in the padding means that a fill
        // ran too far.
        const std::vector<std::uint8_t> src(c.bytes, 0xAB);
        EngineTexture& r = Record();
        ASSERT_TRUE(PCScreen::CreateDeviceTexture(&r, One(src), 8, 8, 1, &pal, c.code, 0, 0));
        auto* t = static_cast<NullGfxTexture*>(r.deviceTexture);
        const std::vector<std::uint8_t>& bytes = t->levelBytes(0);
        for (std::uint32_t y = 0; y < t->rows(0); ++y)
        {
            EXPECT_NE(bytes[y * t->pitch(0)], 0) << "row " << y << " written";
            for (std::uint32_t x = t->rowBytes(0); x < t->pitch(0); ++x)
                ASSERT_EQ(bytes[y * t->pitch(0) + x], 0) << "padding of row " << y;
        }
    }
}

TEST_F(DeviceTexture, CreationAndLockFailures)
{
    // 32768 bytes hold the 64 x 64 level of 16384 and all five levels of the last part, 21824
    // together. The size check therefore passes and the failure comes from the device.
    const std::vector<std::uint8_t> src(64 * 64 * 4 * 2, 1);
    struct Case
    {
        GfxResult code;
        const char* message;
    };
    for (const Case& c :
         {Case{kGfxOutOfMemory, "Out of memory\n"}, Case{kGfxOutOfVideoMemory, "Out of vid memory\n"},
          Case{kGfxInvalidCall, "invalid call\n"}, Case{kGfxFail, nullptr}})
    {
        SCOPED_TRACE(c.code);
        // The failing creation is chosen by number, which is why Start keeps the frame out of a
        // texture: one more creation would shift the count.
        Start(GfxProfileBuilder(GfxProfileBuilder::Standard()).FailTexture(5, c.code).Build());
        messages.clear();
        EngineTexture& r = Record();
        EXPECT_FALSE(PCScreen::CreateDeviceTexture(&r, One(src), 64, 64, 1, nullptr, 6, 0, 0));
        EXPECT_EQ(r.deviceTexture, nullptr);
        // A plain kGfxFail still returns false, but no message goes with it.
        EXPECT_EQ(messages.lines().size(), c.message ? 1u : 0u);
        if (c.message)
        {
            EXPECT_TRUE(messages.has(c.message));
        }
        EngineTextureManager::Close();
        PCScreen::Release();
    }
    // Here the creation succeeds and a later level fails to lock, so there is a finished texture
    // that must be given back and cleared from the record.
    Start(GfxProfileBuilder(GfxProfileBuilder::Standard()).FailLockLevel(3).Build());
    EngineTexture& r = Record();
    EXPECT_FALSE(PCScreen::CreateDeviceTexture(&r, One(src), 64, 64, 5, nullptr, 6, 0, 0));
    EXPECT_EQ(r.deviceTexture, nullptr);
    for (const std::string& l : gfx->leaks())
        EXPECT_EQ(l.find("tex5"), std::string::npos) << "the texture of the failed lock was released";
    // The leak list would also be without tex5 had it never been created; the release line proves
    // that it was made and then let go.
    EXPECT_NE(std::find(gfx->log().begin(), gfx->log().end(), "release tex5 0"), gfx->log().end());
}

TEST_F(DeviceTexture, BindingAndPaletteSlots)
{
    Start(GfxProfileBuilder::Named("P8"));
    std::vector<std::uint8_t> palette(16 * 4, 7);
    const TexturePalette pal{palette.data(), static_cast<std::uint32_t>(palette.size())};
    const std::vector<std::uint8_t> src(8, 0x21);
    // Every slot taken: nothing is sent to a slot and binding selects none.
    while (EngineTextureManager::AllocatePaletteSlot() != -1)
    {
    }
    EngineTexture& r = Record();
    // The texture is still created when no slot is free; the record just keeps -1.
    ASSERT_TRUE(PCScreen::CreateDeviceTexture(&r, One(src), 4, 4, 1, &pal, 20, 0, 0));
    EXPECT_EQ(r.paletteSlot, -1);
    PCScreen::BindTexture(&r);
    // Searching backwards from position 0 can match only at the start, so the two conditions say
    // that the line does not begin with either call name. The log covers both the creation and the
    // binding.
    for (const std::string& l : gfx->log())
        EXPECT_TRUE(l.rfind("setPaletteEntries", 0) != 0 && l.rfind("setCurrentTexturePalette", 0) != 0) << l;
    EXPECT_EQ(gfx->device()->boundTexture(0), r.deviceTexture);
    // Device flags bit 29: binding changes nothing.
    gfx->device()->setTexture(0, nullptr);
    // The stage was emptied just before, so a binding that went through despite the bit would show
    // as a texture there.
    r.deviceFlags |= 1u << 29;
    PCScreen::BindTexture(&r);
    EXPECT_EQ(gfx->device()->boundTexture(0), nullptr);
    // A refill of another size is refused with a warning and writes nothing.
    messages.clear();
    // 64 bytes are more than the 32 that an 8 x 8 four-bit image needs. The refusal thus comes
    // from the record already holding a 4 x 4 texture.
    const std::vector<std::uint8_t> big(64, 0x21);
    EXPECT_FALSE(PCScreen::CreateDeviceTexture(&r, One(big), 8, 8, 1, &pal, 20, 0, 0));
    EXPECT_EQ(messages.count("WARNING refill"), 1);
}

TEST_F(DeviceTexture, WithoutADeviceNothingHappens)
{
    Host(GfxProfileBuilder::Standard());
    // Start is not used because it would create the device. The manager is still opened, as
    // TearDown closes it.
    ASSERT_TRUE(EngineTextureManager::Init(HeapManager::GetHeap(HEAP_RENDER)));
    const std::vector<std::uint8_t> src(16, 1);
    EngineTexture& r = Record();
    EXPECT_FALSE(PCScreen::CreateDeviceTexture(&r, One(src), 2, 2, 1, nullptr, 6, 0, 0));
    // Neither call returns anything to check; they only have to come back without touching a
    // device.
    PCScreen::BindTexture(&r);
    PCScreen::UploadPalette(&r);
    EXPECT_EQ(r.deviceTexture, nullptr);
}

// Variants of valid shape files (flipped bytes, cuts, overwritten counts and offsets) through the
// reader and an upload: each loads or is refused, and nothing strays outside its buffers.
TEST_F(DeviceTexture, MutatedShapeFilesLoadOrAreRefused)
{
    Start(GfxProfileBuilder::Named("argb-only"));
    ShapeRgbaImage im;
    im.width = 16;
    im.height = 8;
    for (std::uint32_t i = 0; i < 16 * 8; ++i)
        im.rgba.insert(im.rgba.end(),
                       {static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(i % 5 * 40),
                        static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7)});
    std::vector<std::vector<std::uint8_t>> seeds;
    for (std::uint8_t type : {0x7D, 0x04, 0x78, 0x7E, 0x03, 0x64, 0x7B, 0x02, 0x79, 0x60})
    {
        ShapeModel m = ShapeWriter::SingleImage(type, im, type == 0x60 ? 0 : 2);
        if (type == 0x78)
            m.magic = "SHPG";
        seeds.push_back(ShapeWriter::Serialise(m));
    }
    // The fixed seed gives the same variants on each run, so a number from a failure message can
    // be reproduced. Any added or removed call of next changes the variants after it.
    std::uint32_t seed = 2026;
    const auto next = [&seed](std::uint32_t n)
    {
        seed = seed * 214013u + 2531011u;
        // Yields 0 to n - 1 from 15 bits, so n must not be zero, and offsets beyond 32767 could
        // not be reached.
        return ((seed >> 16) & 0x7FFF) % n;
    };
    int loaded = 0;
    for (int v = 0; v < 2000; ++v)
    {
        std::vector<std::uint8_t> file = seeds[static_cast<std::size_t>(v) % seeds.size()];
        switch (next(4))
        {
            case 0:
                // One to eight bytes are changed. The mask is 1 to 255 and never 0, so each flip
                // does alter its byte.
                for (std::uint32_t k = 0, n = 1 + next(8); k < n; ++k)
                    file[next(static_cast<std::uint32_t>(file.size()))] ^=
                        static_cast<std::uint8_t>(1 + next(255));
                break;
            case 1:
                // The new size is below the old one and may be 0, which leads to the null pointer
                // passed to Load below.
                file.resize(next(static_cast<std::uint32_t>(file.size())));
                break;
            case 2: // the count, a directory offset or a chunk's next offset
            {
                const std::uint32_t at = std::array<std::uint32_t, 3>{8, 20, 25}[next(3)];
                for (std::uint32_t k = 0; k < 3 && at + k < file.size(); ++k)
                    file[at + k] = static_cast<std::uint8_t>(next(256));
                break;
            }
            default: // the image's size or level count
                if (file.size() > 40)
                {
                    file[28 + next(4)] = static_cast<std::uint8_t>(next(256));
                    file[39] = static_cast<std::uint8_t>(next(256));
                }
                break;
        }
        // Shrinking a vector keeps its old allocation, so a read past a cut would land in memory
        // that file still owns. In the copy, a memory checker can notice it.
        const std::vector<std::uint8_t> exact(file); // a buffer of exactly the file's size
        cSHAPEDescriptor d;
        messages.clear();
        if (!cSHAPE::Load(exact.empty() ? nullptr : exact.data(), static_cast<std::uint32_t>(exact.size()),
                          d))
        {
            if (!exact.empty())
            {
                // A refusal must explain itself, with the error as the last line. The empty file
                // is exempt. The first assert also guards the call of back, which needs a line to
                // return.
                ASSERT_FALSE(messages.lines().empty()) << "variant " << v;
                ASSERT_NE(messages.lines().back().find("ERROR"), std::string::npos)
                    << messages.lines().back();
            }
            continue;
        }
        ++loaded;
        const cSHAPELevels levels = cSHAPE::TextureLevels(d);
        if (levels.count == 0)
            continue;
        TexturePixels px;
        px.count = levels.count;
        for (std::uint32_t l = 0; l < levels.count; ++l)
            px.views[l] = {levels.levels[l], levels.bytes[l]};
        const cSHAPEImage& img = d.image[0];
        const TexturePalette pal{img.palette, img.paletteBytes};
        const std::uint8_t* h = d.Header(0);
        EngineTexture& r = Record();
        // The outcome is not checked, because a changed header may ask for a format or size that
        // is rightly refused. What counts is that the upload keeps to the views it was given.
        PCScreen::SetupTexture(&r, cSHAPE::ChunkWidth(h), cSHAPE::GetDeviceFormat(h), cSHAPE::ChunkHeight(h),
                               &px, img.palette ? cSHAPE::GetDeviceFormat(img.paletteHeader) : 0,
                               img.palette ? &pal : nullptr, 0x80000, levels.count);
        PCScreen::ReleaseTextureObjects(&r);
        records.pop_back();
    }
    // A reader that refused everything would pass the loop above, so a good share of the 2000
    // variants has to load.
    EXPECT_GT(loaded, 100) << "some variants still load";
}

// The vector rows of the direct-colour conversions give the channel tables' bytes: every source
// layout the tables serve, at widths around the vector steps (eight 16-bit pixels, four wider
// ones), so rows also start off the vector alignment.
void CheckVectorRowsAgainstTables(DeviceTexture& t, std::uint32_t format, std::vector<std::uint32_t> codes)
{
    std::vector<std::uint8_t> palette(256 * 4);
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const TexturePalette pal{palette.data(), static_cast<std::uint32_t>(palette.size())};
    std::uint32_t seed = 5;
    for (std::uint32_t code : codes)
        for (std::uint32_t w : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 33u})
        {
            SCOPED_TRACE(testing::Message() << "code " << code << " width " << w);
            TextureFormatBits bits;
            ASSERT_TRUE(PCScreen::TextureFormatInfo(code, bits));
            // Sizes the source for one byte an index or whole bytes a pixel, so a code with
            // four-bit indices does not belong in the list.
            const std::uint32_t bytes = bits.index ? 1 : static_cast<std::uint32_t>(bits.bitsPerPixel) / 8;
            std::vector<std::uint8_t> src(static_cast<std::size_t>(w) * 3 * bytes);
            for (std::uint8_t& b : src)
            {
                seed = seed * 214013u + 2531011u;
                b = static_cast<std::uint8_t>(seed >> 16);
            }
            std::vector<std::uint8_t> out[2];
            for (int plain = 0; plain < 2; ++plain)
            {
                // The switch applies to all conversions, so it is set back straight after each
                // texture and before any return, or later tests would run the plain path.
                PCScreen::SetPlainConversions(plain == 1);
                out[plain] = t.Made(src, w, 3, &pal, code, format);
                PCScreen::SetPlainConversions(false);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
            // Two failed creations would give two empty, equal vectors; the size check rules that
            // out before the comparison.
            ASSERT_EQ(out[0].size(), static_cast<std::size_t>(w) * 3 * 4);
            EXPECT_EQ(out[0], out[1]);
        }
}

TEST_F(DeviceTexture, VectorConversionsGiveTheTablesBytesWithAlpha)
{
    NullGfxProfile p = GfxProfileBuilder::Standard();
    // With one format on offer, the listed codes all have to end in A8R8G8B8, whichever layout
    // they start from.
    p.adapters[0].textureFormats = {kFormatA8R8G8B8};
    Start(p);
    CheckVectorRowsAgainstTables(*this, kFormatA8R8G8B8, {1, 2, 3, 5, 6, 11});
}

TEST_F(DeviceTexture, VectorConversionsGiveTheTablesBytesWithoutAlpha)
{
    NullGfxProfile p = GfxProfileBuilder::Standard();
    p.adapters[0].textureFormats = {kFormatX8R8G8B8};
    Start(p);
    CheckVectorRowsAgainstTables(*this, kFormatX8R8G8B8, {1});
}
