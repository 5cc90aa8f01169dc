#include "Platform/Font.h"

#include "Common/ByteOrder.h"
#include "Common/ByteReader.h"
#include "Memory/IMemory.h"
#include "Platform/BuiltinData.h"
#include "Platform/DebugPrint.h"
#include "Platform/ShapeFile.h"
#include "Platform/pc/PCScreenTextures.h"
#include "Platform/pc/Scene.h"
#include "Resource/ResourceManager.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace
{

constexpr char kBuiltinName[] = "ConsoleFont";
constexpr std::uint8_t kSpaceGlyph = 0x73; // the space advance is that of "s"

FontGlyph ReadGlyph(const FontLayout& l, std::uint32_t index)
{
    const std::uint8_t* p = l.glyphs.data() + static_cast<std::size_t>(index) * l.recordSize;
    FontGlyph g;
    g.code = LoadLE16(p);
    g.width = p[2];
    g.height = p[3];
    g.left = LoadLE16(p + 4);
    g.top = LoadLE16(p + 6);
    g.xOffset = static_cast<std::int8_t>(p[9]);
    g.yOffset = static_cast<std::int8_t>(p[10]);
    g.pairCount = p[11];
    if (l.recordSize == 16)
    {
        g.firstPair = LoadLE16(p + 12);
        g.advance = static_cast<std::int16_t>(LoadLE16(p + 14));
    }
    else
    {
        g.firstPair = 0;
        g.advance = static_cast<std::int8_t>(p[8]);
    }
    return g;
}

constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;

// The halving search of the glyph table: the record of code, or kNotFound.
std::uint32_t SearchGlyph(const FontLayout& l, std::uint32_t code)
{
    std::uint32_t start = 0;
    std::uint32_t n = l.glyphCount;
    while (n > 0)
    {
        const std::uint32_t mid = start + n / 2;
        const std::uint16_t key = LoadLE16(l.glyphs.data() + static_cast<std::size_t>(mid) * l.recordSize);
        if (key == code)
            return mid;
        if (code > key)
        {
            start = mid + 1;
            --n;
        }
        n /= 2;
    }
    return kNotFound;
}

// The glyph of a code for drawing: codes below 256 from the table filled at load.
bool DrawGlyph(const FONT* font, std::uint32_t code, FontGlyph* glyph)
{
    if (code >= 256)
        return FONT::FindGlyph(font, code, glyph);
    const std::uint16_t index = font->byteGlyphs[code];
    if (index == FONT::kNoGlyph)
        return false;
    *glyph = ReadGlyph(font->layout, index);
    return true;
}

std::uint32_t Lerp(std::uint32_t a, std::uint32_t b, float t)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const float ca = static_cast<float>((a >> shift) & 0xFF);
        const float cb = static_cast<float>((b >> shift) & 0xFF);
        // a (1 - t) + b t, written so that equal ends stay exact in float.
        const float v = std::clamp(ca + (cb - ca) * t, 0.0f, 255.0f);
        out |= static_cast<std::uint32_t>(v) << shift;
    }
    return out;
}

bool Refuse(std::string* reason, const char* text)
{
    if (reason)
        *reason = text;
    return false;
}

// Forgets everything Load made; the data pointer too, so nothing walks released bytes.
void Release(FONT* font)
{
    for (auto& layer : font->materials)
        for (MaterialHandle& m : layer)
        {
            if (m != EngineMaterialManager::DefaultHandle() && m >= 0 && EngineMaterialManager::Initialised())
                EngineMaterialManager::UnRegister_Material(&m);
            m = EngineMaterialManager::DefaultHandle();
        }
    if (TextureHandleValid(font->texture) && EngineTextureManager::Initialised())
        EngineTextureManager::UnRegister_Texture(&font->texture);
    font->texture = TextureNone();
    font->currentMaterial = EngineMaterialManager::DefaultHandle();
    font->layerCount = 0;
    font->loaded = false;
    font->data = nullptr;
    font->dataSize = 0;
    font->layout = FontLayout{};
    std::fill(std::begin(font->byteGlyphs), std::end(font->byteGlyphs), FONT::kNoGlyph);
}

// The page texture: level 0 copied row by row into a block of the rounded size (the rest zero),
// registered with the palette, or with the ramp as a 16-entry palette.
bool MakePage(FONT* font)
{
    const FontLayout& l = font->layout;
    const std::uint32_t w = static_cast<std::uint32_t>(font->pageWidth);
    const std::uint32_t h = static_cast<std::uint32_t>(font->pageHeight);
    const std::size_t blockBytes = FONT::PageBlockBytes(font);
    IMemory* heap = EngineTextureManager::Heap();
    if (!heap)
        return false;
    auto* block = static_cast<std::uint8_t*>(
        heap->Alloc(static_cast<std::uint32_t>(blockBytes), "Platform\\font", __LINE__));
    if (!block)
    {
        DebugPrint("FONT::Load() WARNING - no memory for the page of %s!\n", font->name);
        return false;
    }
    FONT::FillPageBlock(font, block);

    std::uint8_t rampBytes[16 * 4];
    TexturePalette palette;
    std::uint32_t paletteCode = 0;
    if (l.paletteType)
    {
        palette = {l.palette.data(), static_cast<std::uint32_t>(l.palette.size())};
        paletteCode = l.paletteFormat;
    }
    else if (l.pageBits <= 8)
    {
        for (int i = 0; i < 16; ++i)
            StoreLE32(rampBytes + 4 * i, font->ramp[i]);
        palette = {rampBytes, sizeof rampBytes};
        paletteCode = 6;
    }
    char name[FONT::kMaxName + 24];
    std::snprintf(name, sizeof name, "%s%llX", font->name,
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(font->data)));
    font->texture = EngineTextureManager::Register_RenderTargetTexture(
        name, block, w, h, l.pageFormat, 0, palette.entries ? &palette : nullptr, paletteCode);
    heap->Free(block, "Platform\\font", __LINE__);
    return TextureHandleValid(font->texture);
}

void MakeMaterials(FONT* font, int layerCount)
{
    font->layerCount = 0;
    for (int layer = 0; layer < layerCount; ++layer)
    {
        for (int style = 0; style < FONT::kStyles; ++style)
        {
            const MaterialHandle m = EngineMaterialManager::Register_Material(
                font->texture, font->layers[layer],
                FONT::kMaterialUser + static_cast<std::uint32_t>(layer) +
                    8u * static_cast<std::uint32_t>(style),
                "Platform\\font", __LINE__);
            font->materials[layer][style] = m;
            if (EngineMaterial* rec = EngineMaterialManager::Get(m))
                rec->refCount = static_cast<std::uint16_t>((rec->refCount & 0x3FF) | (style << 10));
            EngineMaterialManager::Set_AlphaBlend(m, true);
            EngineMaterialManager::Set_BlendMode(m, 2);
            if (EngineMaterial* rec = EngineMaterialManager::Get(m))
                rec->destAlphaMode = 0;
            EngineMaterialManager::Set_ColourWriteMask(m, 0);
            if (EngineMaterial* rec = EngineMaterialManager::Get(m))
                rec->word4 &= ~4u; // no depth write
        }
        ++font->layerCount;
    }
}

// Outcode of a point against the clip rectangle [x0, x1) x [y0, y1).
std::uint32_t Outcode(float x, float y, const float c[4])
{
    std::uint32_t code = 0;
    if (x < c[0])
        code |= 1;
    if (x >= c[2])
        code |= 2;
    if (y < c[1])
        code |= 4;
    if (y >= c[3])
        code |= 8;
    return code;
}

// A page position in pixels as a 4.12 texture coordinate, (pixels x 4096 - 2048) / side. A side
// that is a power of two (as Load makes it) is divided by through its reciprocal: both are exact,
// so the value is the same.
struct PageScale
{
    explicit PageScale(int side)
        : side(side),
          reciprocal(std::has_single_bit(static_cast<unsigned>(side)) ? 1.0f / static_cast<float>(side)
                                                                      : 0.0f)
    {
    }
    std::uint16_t operator()(float pixels) const
    {
        const float offset = pixels * 4096.0f - 2048.0f;
        const float scaled = reciprocal != 0.0f ? offset * reciprocal : offset / static_cast<float>(side);
        return static_cast<std::uint16_t>(static_cast<std::int32_t>(scaled));
    }
    int side;
    float reciprocal;
};

// The walk DrawString and DrawString16 share: C is the character type, the positions are floats.
template <class C>
std::uint32_t DrawWalk(FONT* font, const C* text, float x, float y, float xs, float ys, std::uint32_t colour,
                       const std::int16_t* clip, int maxChars, MaterialHandle material)
{
    if (!font || !font->loaded || !font->data || !text)
        return 0;
    float c[4] = {};
    if (clip)
    {
        c[0] = std::min(clip[0], clip[2]);
        c[1] = std::min(clip[1], clip[3]);
        c[2] = std::max(clip[0], clip[2]);
        c[3] = std::max(clip[1], clip[3]);
    }
    // Every character may draw a quad: room for that many, so they go straight into one pool.
    std::uint32_t length = 0;
    while (text[length] && (maxChars < 0 || length < static_cast<std::uint32_t>(maxChars)))
        ++length;
    QuadBatch batch;
    Scene::BeginQuads(batch, length);
    if (!batch.primitive)
        return 0;
    const float space = static_cast<float>(FONT::GetCharWidth(font, kSpaceGlyph)) * xs;
    const float line = static_cast<float>(font->lineHeight) * ys;
    const PageScale pageW(font->pageWidth), pageH(font->pageHeight);
    std::uint32_t result = 0;
    int quads = 0;
    float penX = x, penY = y;
    for (std::uint32_t i = 0; i < length; ++i)
    {
        const std::uint32_t code = static_cast<std::make_unsigned_t<C>>(text[i]);
        if (code == '\n')
        {
            penX = x;
            penY += line;
            continue;
        }
        if (code == ' ' || (code == '@' && i > 0))
        {
            penX += space;
            continue;
        }
        FontGlyph g;
        if (!DrawGlyph(font, code, &g))
            continue;
        if (font->kerningEnabled && i > 0)
            penX += static_cast<float>(
                        FONT::GetKerning(font, static_cast<std::make_unsigned_t<C>>(text[i - 1]), code)) *
                    xs;
        float x0 = penX + g.xOffset * xs, y0 = penY + g.yOffset * ys;
        float x1 = x0 + g.width * xs, y1 = y0 + g.height * ys;
        float u0 = g.left, v0 = g.top;
        float u1 = g.left + g.width + 1.0f, v1 = g.top + g.height + 1.0f;
        bool draw = true;
        if (clip)
        {
            const std::uint32_t a = Outcode(x0, y0, c), b = Outcode(x1, y1, c);
            result |= a | b;
            if (a & b)
                draw = false;
            else
            {
                // Corners onto the rectangle, the texture moved by the same number of pixels.
                const float sx = xs != 0.0f ? 1.0f / xs : 0.0f, sy = ys != 0.0f ? 1.0f / ys : 0.0f;
                if (x0 < c[0])
                    u0 += (c[0] - x0) * sx, x0 = c[0];
                if (y0 < c[1])
                    v0 += (c[1] - y0) * sy, y0 = c[1];
                if (x1 > c[2])
                    u1 -= (x1 - c[2]) * sx, x1 = c[2];
                if (y1 > c[3])
                    v1 -= (y1 - c[3]) * sy, y1 = c[3];
            }
        }
        if (draw)
        {
            Scene::AddQuad(batch, x0, y0, x1 + 0.5f, y1 + 0.5f, pageW(u0), pageH(v0), pageW(u1), pageH(v1),
                           colour);
            ++quads;
        }
        penX += static_cast<float>(g.advance) * xs;
    }
    Scene::EndQuads(batch);
    if (quads > 0)
    {
        // Text is never culled: its quads wind counter-clockwise on screen (and either way when a
        // scale mirrors them), which the default culling would drop.
        if (material >= 0)
            Scene::AddDrawRecordScreen(material, batch.primitive, FONT::kScreenRecordFlags);
        else
            Scene::AddDrawRecordScreen(font->currentMaterial, batch.primitive, kRecordNoCull);
    }
    return result;
}

template <class C>
void MeasureWalk(const FONT* font, const C* text, int* outX, int* outY, int* outW, int* outH, float xs,
                 float ys, int maxChars)
{
    int minX = 100000, maxX = -100000, height = 0;
    bool measured = false;
    if (font && font->loaded && font->data && text)
    {
        const int space = static_cast<int>(static_cast<float>(FONT::GetCharWidth(font, kSpaceGlyph)) * xs);
        const int line = static_cast<int>(static_cast<float>(font->lineHeight) * ys);
        int pen = 0;
        for (int i = 0; text[i] && (maxChars < 0 || i < maxChars); ++i)
        {
            const std::uint32_t code = static_cast<std::make_unsigned_t<C>>(text[i]);
            int advance = 0;
            if (code == ' ' || (code == '@' && i > 0))
                advance = space;
            else if (code < 32)
                continue;
            else
            {
                FontGlyph g;
                if (!FONT::FindGlyph(font, code, &g))
                    continue;
                if (font->kerningEnabled && i > 0)
                    pen +=
                        static_cast<int>(static_cast<float>(FONT::GetKerning(
                                             font, static_cast<std::make_unsigned_t<C>>(text[i - 1]), code)) *
                                         xs);
                advance = static_cast<int>(static_cast<float>(g.advance) * xs);
            }
            minX = std::min(minX, pen);
            pen += advance;
            maxX = std::max(maxX, pen);
            height = line;
            measured = true;
        }
    }
    if (!measured)
        minX = maxX = height = 0;
    if (outX)
        *outX = minX;
    if (outY)
        *outY = 0;
    if (outW)
        *outW = maxX - minX;
    if (outH)
        *outH = height;
}

} // namespace

int HighestBit(std::uint32_t value)
{
    return value ? 31 - std::countl_zero(value) : -1;
}

void FontFileRequest::OnLoad(void* data, std::uint32_t size)
{
    if (font)
    {
        font->arrived = true;
        FONT::OnResourceLoaded(font, data, size);
    }
}

bool FontFileRequest::OnUnload()
{
    if (font)
    {
        font->arrived = false;
        FONT::OnResourceUnloaded(font);
    }
    return true;
}

FONT::FONT()
{
    request.font = this;
    for (auto& layer : materials)
        for (MaterialHandle& m : layer)
            m = -1;
    std::fill(std::begin(byteGlyphs), std::end(byteGlyphs), kNoGlyph);
}

FONT::~FONT()
{
    if (requested)
        ResourceManager::ReleaseFile(&request);
}

bool FONT::Parse(const void* data, std::uint32_t size, FontLayout* out, std::string* reason)
{
    *out = FontLayout{};
    if (!data)
        return Refuse(reason, "no data");
    ByteReader r(data, size);
    char magic[4] = {};
    r.Bytes(magic, 4);
    r.Seek(10);
    FontLayout l;
    l.glyphCount = r.U16();
    l.flags = r.U32();
    r.Seek(18);
    l.ascent = r.I8();
    l.descent = r.I8();
    const std::uint32_t glyphOffset = r.U32();
    const std::uint32_t kerningOffset = r.U32();
    const std::uint32_t pageOffset = r.U32();
    if (!r.Ok())
        return Refuse(reason, "the header is cut short");
    if (std::memcmp(magic, "FntF", 4) != 0)
        return Refuse(reason, "not a font file (no \"FntF\")");
    l.recordSize = (l.flags & kFlagPerGlyphKerning) ? 16 : 12;

    const std::uint64_t glyphBytes = std::uint64_t{l.glyphCount} * l.recordSize;
    ByteReader glyphs = r.Sub(glyphOffset, glyphBytes);
    if (!glyphs.Ok())
        return Refuse(reason, "the glyph table lies outside the file");
    l.glyphs = glyphs.Data();

    ByteReader k = r.Sub(kerningOffset, 4);
    l.pairCount = k.U32();
    if (!k.Ok())
        return Refuse(reason, "the kerning table lies outside the file");
    ByteReader pairs = r.Sub(std::uint64_t{kerningOffset} + 4, std::uint64_t{l.pairCount} * 4);
    if (!pairs.Ok())
        return Refuse(reason, "the kerning pairs lie outside the file");
    l.pairs = pairs.Data();
    if (l.recordSize == 16)
        for (std::uint32_t i = 0; i < l.glyphCount; ++i)
        {
            const FontGlyph g = ReadGlyph(l, i);
            if (std::uint32_t{g.firstPair} + g.pairCount > l.pairCount)
                return Refuse(reason, "a glyph's kerning pairs lie outside the kerning table");
        }

    ByteReader page = r.Sub(pageOffset, 16);
    l.pageType = page.U8();
    const std::uint32_t next = page.U24();
    l.imageWidth = page.U16();
    l.imageHeight = page.U16();
    if (!page.Ok())
        return Refuse(reason, "the page chunk lies outside the file");
    if (cSHAPE::TypeKind(l.pageType) != cSHAPE::kKindImage || cSHAPE::TypeBits(l.pageType) == 0)
        return Refuse(reason, "the page chunk is not an image");
    l.pageBits = cSHAPE::TypeBits(l.pageType);
    l.pageFormat = cSHAPE::TypeFormat(l.pageType);
    if (l.imageWidth == 0 || l.imageHeight == 0)
        return Refuse(reason, "the page has no pixels");
    if ((1u << HighestBit(2u * l.imageWidth - 1)) > kRoundedLimit ||
        (1u << HighestBit(2u * l.imageHeight - 1)) > kRoundedLimit)
        return Refuse(reason, "the page is larger than 16384 pixels");
    if (l.pageBits == 4 && (l.imageWidth & 1))
        return Refuse(reason, "a 4-bit page of odd width");
    const std::uint64_t levelBytes = std::uint64_t{l.imageWidth} * l.imageHeight * l.pageBits / 8;
    ByteReader level = r.Sub(std::uint64_t{pageOffset} + 16, levelBytes);
    if (!level.Ok())
        return Refuse(reason, "the page's pixels lie outside the file");
    l.level0 = level.Data();

    // Only pages of 8 bits or fewer are indexed; a chunk after a deeper page is not read.
    if (next != 0 && l.pageBits <= 8)
    {
        const std::uint64_t at = std::uint64_t{pageOffset} + next;
        ByteReader pal = r.Sub(at, 16);
        l.paletteType = pal.U8();
        if (!pal.Ok())
            return Refuse(reason, "the palette chunk lies outside the file");
        if (cSHAPE::TypeKind(l.paletteType) != cSHAPE::kKindPalette)
            return Refuse(reason, "the chunk after the page is not a palette");
        l.paletteFormat = cSHAPE::TypeFormat(l.paletteType);
        const std::uint64_t entryBytes = l.paletteFormat == 0x2001 ? 3 : 4;
        ByteReader entries = r.Sub(at + 16, (std::uint64_t{1} << l.pageBits) * entryBytes);
        if (!entries.Ok())
            return Refuse(reason, "the palette's entries lie outside the file");
        l.palette = entries.Data();
    }
    else if (l.pageBits == 8)
        return Refuse(reason, "an 8-bit page without a palette");
    *out = l;
    if (reason)
        reason->clear();
    return true;
}

void FONT::BuildRamp(int style, std::uint32_t a, std::uint32_t b, std::uint32_t out[16])
{
    constexpr std::uint32_t z = 0;
    if (style == 1)
    {
        const std::uint32_t r[16] = {z,
                                     b,
                                     Lerp(b, z, 0.25f),
                                     Lerp(b, z, 0.5f),
                                     Lerp(b, z, 0.75f),
                                     Lerp(z, a, 0.2f),
                                     Lerp(z, a, 0.4f),
                                     Lerp(z, a, 0.6f),
                                     Lerp(z, a, 0.8f),
                                     a,
                                     Lerp(a, b, 0.2f),
                                     Lerp(a, b, 0.4f),
                                     Lerp(a, b, 0.6f),
                                     Lerp(a, b, 0.8f),
                                     z,
                                     z};
        std::memcpy(out, r, sizeof r);
    }
    else if (style == 2)
        for (int i = 0; i < 8; ++i)
        {
            out[i] = Lerp(z, b, static_cast<float>(i) / 8.0f);
            out[8 + i] = Lerp(b, a, static_cast<float>(i) / 7.0f);
        }
    else
        for (int i = 0; i < 16; ++i)
            out[i] = Lerp(a & 0x00FFFFFFu, a, static_cast<float>(i) / 15.0f);
}

std::size_t FONT::PageBlockBytes(const FONT* font)
{
    const std::size_t pitch = static_cast<std::size_t>(font->pageWidth) * font->layout.pageBits / 8;
    return pitch * static_cast<std::size_t>(font->pageHeight);
}

void FONT::FillPageBlock(const FONT* font, std::uint8_t* block)
{
    const FontLayout& l = font->layout;
    const std::size_t pitch = static_cast<std::size_t>(font->pageWidth) * l.pageBits / 8;
    const std::size_t rowBytes = static_cast<std::size_t>(l.imageWidth) * l.pageBits / 8;
    std::memset(block, 0, PageBlockBytes(font));
    for (std::uint32_t r = 0; r < l.imageHeight; ++r)
        std::memcpy(block + pitch * r, l.level0.data() + rowBytes * r, rowBytes);
}

bool FONT::Request(FONT* font, const char* name, std::uint32_t value, const std::uint16_t* layerTable,
                   int layerCount, std::uint32_t colour1, std::uint32_t colour2, std::uint8_t drawFlag)
{
    if (!font || !name || std::strlen(name) > kMaxName)
        return false;
    Unload(font);
    std::strcpy(font->name, name);
    font->value = value;
    font->colour1 = colour1;
    font->colour2 = colour2;
    font->drawFlag = drawFlag;
    const int used = std::clamp(layerCount, 0, kMaxLayers);
    for (int i = 0; i < kMaxLayers; ++i)
        font->layers[i] = i < used && layerTable ? layerTable[i] : 0;
    font->layerCount = static_cast<std::uint16_t>(layerTable ? used : 0);
    if (std::strcmp(name, kBuiltinName) == 0)
    {
        font->builtin = true;
        const std::span<const std::uint8_t> bytes = BuiltinConsoleFont();
        return Load(font, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    font->builtin = false;
    char file[kMaxName + 5];
    std::snprintf(file, sizeof file, "%s.ffn", name);
    ResourceManager::SubmitRequest(&font->request, ResourceManager::CurrentCategory(), file);
    font->requested = true;
    return true;
}

bool FONT::Create(FONT* font, const char* name, std::uint32_t value, std::uint16_t layer)
{
    return Request(font, name, value, &layer, 1, 0x80FFFFFFu, 0x00FFFFFFu, 0);
}

bool FONT::Load(FONT* font, const void* data, std::uint32_t size)
{
    if (!font || !data || font->loaded)
        return false;
    std::string reason;
    FontLayout layout;
    if (!Parse(data, size, &layout, &reason))
    {
        DebugPrint("FONT::Load() WARNING - %s refused: %s!\n", font->name, reason.c_str());
        return false;
    }
    // The layers asked for stay in the list; Release clears the count of those with materials.
    const int layers = font->layerCount;
    font->data = static_cast<const std::uint8_t*>(data);
    font->dataSize = size;
    font->layout = layout;
    font->lineHeight = layout.ascent + layout.descent;
    for (std::uint32_t c = 0; c < 256; ++c)
    {
        const std::uint32_t index = SearchGlyph(layout, c);
        font->byteGlyphs[c] = index == kNotFound ? kNoGlyph : static_cast<std::uint16_t>(index);
    }
    font->recordSize = static_cast<std::uint8_t>(layout.recordSize);
    font->pageWidth = static_cast<std::int16_t>(1 << HighestBit(2u * layout.imageWidth - 1));
    font->pageHeight = static_cast<std::int16_t>(1 << HighestBit(2u * layout.imageHeight - 1));
    const int style = (layout.flags & kFlagRamp1) ? 1 : (layout.flags & kFlagRamp2) ? 2 : 0;
    BuildRamp(style, font->colour1, font->colour2, font->ramp);
    font->layerCount = 0;
    if (EngineTextureManager::Initialised() && MakePage(font) && EngineMaterialManager::Initialised())
        MakeMaterials(font, layers);
    font->currentLayer = 0;
    font->currentStyle = 0;
    font->currentMaterial = font->layerCount ? font->materials[0][0] : EngineMaterialManager::DefaultHandle();
    font->loaded = true;
    return true;
}

bool FONT::OnResourceLoaded(FONT* font, const void* data, std::uint32_t size)
{
    if (size == 0)
    {
        DebugPrint("FONT::Load() WARNING - failed to load resource (zero file size)!\n");
        return false;
    }
    return Load(font, data, size);
}

void FONT::OnResourceUnloaded(FONT* font)
{
    if (!font)
        return;
    const std::uint16_t layers = font->layerCount;
    Release(font);
    // A remount loads the font again with the same layers.
    font->layerCount = layers;
}

void FONT::Unload(FONT* font)
{
    if (!font)
        return;
    Release(font);
    if (font->requested && !font->builtin)
        ResourceManager::ReleaseFile(&font->request);
    font->requested = false;
    font->arrived = false;
}

bool FONT::SetLayer(FONT* font, int layer)
{
    if (!font)
        return false;
    for (int i = 0; i < font->layerCount && i < kMaxLayers; ++i)
        if (font->layers[i] == layer)
        {
            font->currentLayer = static_cast<std::uint8_t>(i);
            font->currentMaterial = font->materials[i][font->currentStyle];
            return true;
        }
    return false;
}

bool FONT::SetStyle(FONT* font, int style)
{
    if (!font || style < 0 || style >= kStyles || font->currentLayer >= font->layerCount)
        return false;
    font->currentStyle = static_cast<std::uint8_t>(style);
    font->currentMaterial = font->materials[font->currentLayer][style];
    return true;
}

bool FONT::FindGlyph(const FONT* font, std::uint32_t code, FontGlyph* glyph)
{
    if (!font || !font->data)
        return false;
    const std::uint32_t index = SearchGlyph(font->layout, code);
    if (index == kNotFound)
        return false;
    *glyph = ReadGlyph(font->layout, index);
    return true;
}

int FONT::GetKerning(const FONT* font, std::uint32_t preceding, std::uint32_t code)
{
    FontGlyph g;
    if (!FindGlyph(font, code, &g) || g.pairCount == 0)
        return 0;
    const FontLayout& l = font->layout;
    if (l.recordSize == 16)
    {
        for (std::uint32_t i = g.firstPair; i < std::uint32_t{g.firstPair} + g.pairCount; ++i)
        {
            const std::uint8_t* p = l.pairs.data() + 4 * static_cast<std::size_t>(i);
            if (LoadLE16(p) == preceding)
                return static_cast<std::int8_t>(p[2]);
        }
        return 0;
    }
    if (code >= 256)
        return 0;
    for (std::uint32_t i = 0; i < l.pairCount; ++i)
    {
        const std::uint8_t* p = l.pairs.data() + 4 * static_cast<std::size_t>(i);
        if (LoadLE16(p) == preceding && p[3] == code)
            return static_cast<std::int8_t>(p[2]);
    }
    return 0;
}

int FONT::GetCharWidth(const FONT* font, std::uint32_t code)
{
    FontGlyph g;
    return FindGlyph(font, code, &g) ? g.advance : 0;
}

std::uint32_t FONT::DrawString(FONT* font, const char* text, int x, int y, std::uint32_t colour,
                               const std::int16_t* clip, int maxChars, MaterialHandle material)
{
    return DrawWalk(font, text, static_cast<float>(x), static_cast<float>(y), 1.0f, 1.0f, colour, clip,
                    maxChars, material);
}

std::uint32_t FONT::DrawString16(FONT* font, const std::uint16_t* text, float x, float y, float xScale,
                                 float yScale, std::uint32_t colour, const std::int16_t* clip, int maxChars,
                                 MaterialHandle material)
{
    return DrawWalk(font, text, x, y, xScale, yScale, colour, clip, maxChars, material);
}

void FONT::MeasureString(const FONT* font, const char* text, int* x, int* y, int* width, int* height,
                         int maxChars)
{
    MeasureWalk(font, text, x, y, width, height, 1.0f, 1.0f, maxChars);
}

void FONT::MeasureString16(const FONT* font, const std::uint16_t* text, int* x, int* y, int* width,
                           int* height, float xScale, float yScale, int maxChars)
{
    MeasureWalk(font, text, x, y, width, height, xScale, yScale, maxChars);
}
