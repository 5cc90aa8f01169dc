/*
 * Stands in for the overlay draw service and keeps what it is asked to draw in plain vectors
 * instead of rendering it. Font handles are indices into fonts, and material handles come from a
 * counter. Geometry passes through two shared buffers: BeginPrimitive empties m_building, the draw
 * calls append to it, CommitVertices moves the result to m_committed, and AddDrawRecordScreen
 * copies that into a record.
 */
#include "support/RecordingOverlay.h"

#include <cmath>

// m_previous is the last member, so the others are already constructed when the service becomes
// reachable.
RecordingOverlay::RecordingOverlay() : m_previous(OverlayDraw::Install(this)) {}

RecordingOverlay::~RecordingOverlay()
{
    OverlayDraw::Install(m_previous);
}

OverlayFont RecordingOverlay::CreateFont(const char* name, int layer)
{
    // A name of 64 characters is accepted and one of 65 is refused, without a line in calls.
    if (!name || std::string(name).size() > 64)
        return kNoOverlayFont;
    fonts.push_back({name, layer, true});
    calls.push_back("font " + std::string(name) + " " + std::to_string(layer));
    // Entries are never erased here, so an index stays valid after an unload and is not handed out
    // again.
    return static_cast<OverlayFont>(fonts.size() - 1);
}

void RecordingOverlay::UnloadFont(OverlayFont& font)
{
    // A second unload of the same font logs nothing, but the caller's handle is still reset.
    if (font >= 0 && static_cast<std::size_t>(font) < fonts.size() && fonts[font].live)
    {
        fonts[font].live = false;
        calls.push_back("unload " + fonts[font].name);
    }
    font = kNoOverlayFont;
}

bool RecordingOverlay::FontLoaded(OverlayFont font) const
{
    return fontsLoad && font >= 0 && static_cast<std::size_t>(font) < fonts.size() && fonts[font].live;
}

bool RecordingOverlay::SetFontLayer(OverlayFont font, int layer)
{
    // The layer is compared, not changed: the result is true only for the layer the font was
    // created on.
    return FontLoaded(font) && fonts[font].layer == layer;
}

int RecordingOverlay::DrawString(OverlayFont font, const char* text, int x, int y, std::uint32_t colour,
                                 const OverlayClip*, int maxChars, const OverlayMaterial*)
{
    if (!FontLoaded(font) || !text)
        return 0;
    std::string s(text);
    // A negative maxChars keeps the whole string; "hello" with 3 is recorded as "hel".
    if (maxChars >= 0 && s.size() > static_cast<std::size_t>(maxChars))
        s.resize(static_cast<std::size_t>(maxChars));
    texts.push_back({font, s, static_cast<float>(x), static_cast<float>(y), colour});
    return 0;
}

int RecordingOverlay::DrawString16(OverlayFont font, const char16_t* text, float x, float y, float, float,
                                   std::uint32_t colour, const OverlayClip*, int, const OverlayMaterial*)
{
    if (!FontLoaded(font) || !text)
        return 0;
    std::string s;
    // The high byte is dropped, so U+0141 is recorded as 'A' (0x41).
    for (const char16_t* p = text; *p; ++p)
        s.push_back(static_cast<char>(*p & 0xFF));
    texts.push_back({font, s, x, y, colour});
    return 0;
}

OverlayBox RecordingOverlay::MeasureString(OverlayFont font, const char* text, int maxChars)
{
    if (!FontLoaded(font) || !text)
        return {};
    int n = 0;
    while (text[n] && (maxChars < 0 || n < maxChars))
        ++n;
    // "abc" with maxChars 2 gives 14 by 15; zero counted characters give an empty box without the
    // line height.
    return n ? OverlayBox{0, 0, n * kCharWidth, kLineHeight} : OverlayBox{};
}

OverlayBox RecordingOverlay::MeasureString16(OverlayFont font, const char16_t* text, float xScale,
                                             float yScale)
{
    if (!FontLoaded(font) || !text || !*text)
        return {};
    int n = 0;
    while (text[n])
        ++n;
    // The casts truncate: three characters at scale 1.5 are 21 * 1.5 = 31.5, giving 31, and the
    // height 22.5 gives 22.
    return {0, 0, static_cast<int>(static_cast<float>(n * kCharWidth) * xScale),
            static_cast<int>(kLineHeight * yScale)};
}

OverlayTexture RecordingOverlay::RegisterTexture(const char* name, std::uint32_t loadFlags)
{
    ++liveTextures;
    calls.push_back("texture " + std::string(name) + " " + std::to_string(loadFlags));
    // Every registered texture shares this one address. It differs from &m_noTexture, which is how
    // RegisterMaterial tells the two apart.
    return &m_textures;
}

void RecordingOverlay::ReleaseTexture(OverlayTexture& texture)
{
    if (texture)
    {
        --liveTextures;
        calls.push_back("release texture");
    }
    texture = nullptr;
}

OverlayMaterial RecordingOverlay::RegisterMaterial(OverlayTexture texture, int layer, const char* file,
                                                   int line)
{
    ++liveMaterials;
    calls.push_back(std::string("material ") + (texture == &m_noTexture ? "InternalNoTexture" : "texture") +
                    " " + std::to_string(layer) + " " + file + " " + std::to_string(line));
    return m_nextMaterial++;
}

void RecordingOverlay::ReleaseMaterial(OverlayMaterial& material)
{
    // Zero is the default material, which was never registered, so releasing it must not lower the
    // count.
    if (material != 0)
    {
        --liveMaterials;
        calls.push_back("release material " + std::to_string(material));
    }
    material = 0;
}

void RecordingOverlay::SetUseTexture(OverlayMaterial material, bool on)
{
    calls.push_back("use texture " + std::to_string(material) + (on ? " on" : " off"));
}

bool RecordingOverlay::BeginPrimitive(OverlayPrimitive& p, std::uint32_t)
{
    p = OverlayPrimitive{};
    p.primitive = this;
    p.building = 1;
    // There is one build buffer for all primitives, so beginning another discards vertices not yet
    // committed.
    m_building.clear();
    return true;
}

void RecordingOverlay::DrawStrip(OverlayPrimitive& p, int count, const OverlayVertex* vertices, int)
{
    // Vertices sent before BeginPrimitive has set building, or after the commit has cleared it,
    // are ignored.
    if (p.building)
        m_building.insert(m_building.end(), vertices, vertices + count);
}

void RecordingOverlay::DrawQuadCorners(OverlayPrimitive& p, const OverlayVertex& a, const OverlayVertex& b,
                                       const OverlayVertex& c, const OverlayVertex& d)
{
    if (p.building)
        m_building.insert(m_building.end(), {a, b, c, d});
}

void RecordingOverlay::CommitVertices(OverlayPrimitive& p)
{
    p.building = 0;
    // The committed vertices stay until the next commit, so several records can be queued from one
    // primitive.
    m_committed = m_building;
    m_building.clear();
}

bool RecordingOverlay::AddDrawRecordScreen(OverlayMaterial material, const OverlayPrimitive& p,
                                           std::uint32_t flags)
{
    // p only shows that a primitive was begun; the vertices come from m_committed, so the record
    // must be queued before another primitive is committed.
    if (!p.primitive)
        return false;
    records.push_back({material, flags, m_committed});
    return true;
}
