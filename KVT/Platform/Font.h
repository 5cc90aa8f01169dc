// FONT: bitmap fonts read from ".ffn" files, drawn as textured quads.
//
// A font file holds a header, a glyph table sorted by code, a kerning table and one glyph page in
// the shape-chunk layout (followed by its palette chunk, or coloured by a 16-entry ramp built from
// the font's two colours). A font is requested by name through the resource manager, except
// "ConsoleFont", which is built into the program. Load checks every field against the file's size
// before anything is used; a refused font stays unloaded, draws and measures nothing, and one
// message goes through DebugPrint. Loading turns the page into a texture and registers eight
// materials (one per style) for each of up to three draw layers. DrawString lays a string out into
// one primitive of quads and queues one draw record for it.
//
// The FONT object is owned by its user; nothing here allocates per string. Main thread only.
#pragma once

#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Resource/ResourceRequest.h"

#include <cstdint>
#include <span>
#include <string>

struct FONT;

// The resource request of a file font: hands arrivals and removals to the font.
class FontFileRequest : public ResourceRequest
{
public:
    void OnLoad(void* data, std::uint32_t size) override;
    bool OnUnload() override;

    FONT* font = nullptr;
};

// What Load found in a font file; every offset was checked against the file's size.
struct FontLayout
{
    std::uint32_t glyphCount = 0;
    std::uint32_t recordSize = 12;
    std::uint32_t flags = 0;
    std::int8_t ascent = 0;
    std::int8_t descent = 0;
    std::span<const std::uint8_t> glyphs; // glyphCount x recordSize bytes
    std::span<const std::uint8_t> pairs;  // kerning pairs, 4 bytes each
    std::uint32_t pairCount = 0;
    std::uint8_t pageType = 0;    // the page chunk's type
    std::uint32_t pageBits = 0;   // bits per pixel of the page
    std::uint16_t pageFormat = 0; // device format code of the page
    std::uint16_t imageWidth = 0; // the page image's own size
    std::uint16_t imageHeight = 0;
    std::span<const std::uint8_t> level0; // the page's level-0 pixels
    std::uint8_t paletteType = 0;         // 0: no palette chunk
    std::uint16_t paletteFormat = 0;
    std::span<const std::uint8_t> palette; // 2^bits entries of 3 or 4 bytes
};

// One glyph record, widened.
struct FontGlyph
{
    std::uint16_t code;
    std::uint8_t width, height;
    std::uint16_t left, top; // in the page
    std::int16_t advance;
    std::int8_t xOffset, yOffset;
    std::uint8_t pairCount;
    std::uint16_t firstPair; // 16-byte records only
};

struct FONT
{
    static constexpr int kMaxLayers = 3;
    static constexpr int kStyles = 8;
    static constexpr int kMaxName = 64;
    static constexpr std::uint32_t kFlagPerGlyphKerning = 1u << 18;
    static constexpr std::uint32_t kFlagRamp1 = 1u << 1;
    static constexpr std::uint32_t kFlagRamp2 = 1u << 2;
    static constexpr std::uint32_t kMaterialUser = 0xBEAB;
    static constexpr std::uint32_t kRoundedLimit = 16384; // largest page side the 16-bit fields keep
    static constexpr std::uint32_t kScreenRecordFlags = 0x1FC20;

    std::uint16_t layerCount = 0;          // draw layers that have materials
    TextureHandle texture = TextureNone(); // the page
    MaterialHandle currentMaterial = -1;   // used by the next draw
    std::uint8_t currentLayer = 0;
    std::uint8_t currentStyle = 0;
    MaterialHandle materials[kMaxLayers][kStyles] = {};
    std::int32_t lineHeight = 0;
    const std::uint8_t* data = nullptr; // the file's bytes; null = not loaded
    std::uint32_t dataSize = 0;
    std::int16_t pageWidth = 0; // the page size rounded up to powers of two
    std::int16_t pageHeight = 0;
    std::uint8_t drawFlag = 0;
    std::uint32_t ramp[16] = {}; // ARGB, built when the page has no palette
    std::uint16_t layers[kMaxLayers] = {};
    std::uint32_t colour1 = 0;
    std::uint32_t colour2 = 0;
    FontFileRequest request;
    bool requested = false; // the file request is submitted
    bool builtin = false;   // "ConsoleFont"
    bool loaded = false;
    bool arrived = false; // the file was handed over (loaded, or refused)
    bool kerningEnabled = false;
    std::uint8_t recordSize = 12;
    std::uint32_t value = 0; // the caller's value given to Request
    char name[kMaxName + 1] = {};
    FontLayout layout;
    // The glyph record of each code below 256 as the halving search finds it (kNoGlyph: none),
    // filled at load for drawing.
    static constexpr std::uint16_t kNoGlyph = 0xFFFF;
    std::uint16_t byteGlyphs[256] = {};

    FONT();
    ~FONT();
    FONT(const FONT&) = delete;
    FONT& operator=(const FONT&) = delete;

    // False for a null name or one longer than 64 characters. "ConsoleFont" loads at once from
    // the built-in data; any other name asks the resource manager for NAME.ffn.
    static bool Request(FONT* font, const char* name, std::uint32_t value, const std::uint16_t* layerTable,
                        int layerCount, std::uint32_t colour1, std::uint32_t colour2, std::uint8_t drawFlag);
    // Request with one layer, colours 0x80FFFFFF and 0x00FFFFFF and draw flag 0.
    static bool Create(FONT* font, const char* name, std::uint32_t value, std::uint16_t layer);
    // Parses the data, then makes the page texture and the materials when the managers run.
    static bool Load(FONT* font, const void* data, std::uint32_t size);
    static bool OnResourceLoaded(FONT* font, const void* data, std::uint32_t size);
    static void OnResourceUnloaded(FONT* font);
    // Releases the materials, the texture and the data (and the file request); a second call does nothing.
    static void Unload(FONT* font);
    static bool SetLayer(FONT* font, int layer);
    // Selects the style (0..7) of the current layer's materials.
    static bool SetStyle(FONT* font, int style);

    // Draws text at the pen (x, y is the top of the line) and returns the clip outcode mask. clip:
    // null or four s16 (two corners, either order). maxChars < 0: no limit. material < 0: the
    // font's current material as a screen-space record.
    static std::uint32_t DrawString(FONT* font, const char* text, int x, int y, std::uint32_t colour,
                                    const std::int16_t* clip, int maxChars, MaterialHandle material = -1);
    static std::uint32_t DrawString16(FONT* font, const std::uint16_t* text, float x, float y, float xScale,
                                      float yScale, std::uint32_t colour, const std::int16_t* clip,
                                      int maxChars, MaterialHandle material = -1);
    static void MeasureString(const FONT* font, const char* text, int* x, int* y, int* width, int* height,
                              int maxChars);
    static void MeasureString16(const FONT* font, const std::uint16_t* text, int* x, int* y, int* width,
                                int* height, float xScale, float yScale, int maxChars = -1);
    static int GetKerning(const FONT* font, std::uint32_t preceding, std::uint32_t code);
    static int GetCharWidth(const FONT* font, std::uint32_t code);

    // The glyph of a code (halving search), false when the font has none.
    static bool FindGlyph(const FONT* font, std::uint32_t code, FontGlyph* glyph);
    // Parses a font file without loading it: false with the refusal's reason.
    static bool Parse(const void* data, std::uint32_t size, FontLayout* layout, std::string* reason);
    // The page block Load makes: the rounded size at the page's bits, level 0 copied row by row at
    // that pitch and the rest zero (a loaded font only).
    static std::size_t PageBlockBytes(const FONT* font);
    static void FillPageBlock(const FONT* font, std::uint8_t* block);
    // The colour ramp of a style (0, 1 or 2) from the two colours.
    static void BuildRamp(int style, std::uint32_t colour1, std::uint32_t colour2, std::uint32_t out[16]);
};

// The index of the highest set bit (0 for 1, 7 for 199), -1 for 0.
int HighestBit(std::uint32_t value);
