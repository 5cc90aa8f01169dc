/*
 * Draws 2D overlays by translating a platform-neutral service interface into calls on the engine's
 * font, texture, material and scene code. Texture and primitive handles are opaque pointers cast
 * back to engine types here, while fonts are indexes into a table the service owns. Geometry
 * follows a fixed path: BeginPrimitive, then DrawStrip or DrawQuadCorners, then CommitVertices,
 * then AddDrawRecordScreen. Between those calls the builder's state lives in the caller's
 * OverlayPrimitive, so the same object has to be passed through the whole sequence.
 */
#include "Platform/PlatformOverlayDraw.h"

#include "Platform/Font.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/Scene.h"
#include "Resource/ResourceManager.h"

#include <cstring>

namespace
{

// The vertex layouts are the same 40 bytes, field for field.
static_assert(sizeof(OverlayVertex) == sizeof(EngineVertex));

// Reinterprets the vertex in place, so field order has to match as well as size. DrawStrip depends
// on this for a whole array, because it passes just the address of the first vertex.
const EngineVertex& Engine(const OverlayVertex& v)
{
    return *reinterpret_cast<const EngineVertex*>(&v);
}

// Rebuilds the engine's builder from the caller's three fields. Paired with Store, it makes a
// round trip around a scene call; without the Store afterwards the advance of nextVertex would be
// lost.
PrimitiveBuilder Builder(const OverlayPrimitive& p)
{
    PrimitiveBuilder b;
    b.primitive = static_cast<Primitive*>(p.primitive);
    b.building = p.building;
    b.nextVertex = p.nextVertex;
    return b;
}

void Store(OverlayPrimitive& p, const PrimitiveBuilder& b)
{
    p.primitive = b.primitive;
    p.building = b.building;
    p.nextVertex = b.nextVertex;
}

// The 16-bit text of the overlay as the font's code units, up to the first zero (at most 1023).
void Copy16(const char16_t* text, std::uint16_t (&out)[1024])
{
    // Null text skips the loop and gives an empty string. Stopping at 1023 keeps the last of the
    // 1024 elements free for the closing zero.
    int i = 0;
    for (; text && text[i] && i < 1023; ++i)
        out[i] = static_cast<std::uint16_t>(text[i]);
    out[i] = 0;
}

class Service final : public OverlayDrawService
{
public:
    static constexpr int kFonts = 16;

    OverlayFont CreateFont(const char* name, int layer) override
    {
        // Takes the lowest free slot. The slot is marked as used after Create succeeds, so a
        // failed creation leaves it free for the next call.
        for (int i = 0; i < kFonts; ++i)
            if (!used_[i])
            {
                if (!FONT::Create(&fonts_[i], name, 0, static_cast<std::uint16_t>(layer)))
                    return kNoOverlayFont;
                used_[i] = true;
                return i;
            }
        return kNoOverlayFont;
    }
    void UnloadFont(OverlayFont& font) override
    {
        // font is a reference and still indexes used_ inside this block, so it is reset last. A
        // handle that names no font is simply reset.
        if (FONT* f = At(font))
        {
            FONT::Unload(f);
            used_[font] = false;
        }
        font = kNoOverlayFont;
    }
    bool FontLoaded(OverlayFont font) const override
    {
        // The range test comes first because it guards both array reads. A used slot may still be
        // waiting for its file, hence the separate loaded flag.
        return font >= 0 && font < kFonts && used_[font] && fonts_[font].loaded;
    }
    OverlayFileState FontFileState(OverlayFont font) const override
    {
        if (FontLoaded(font))
            return OverlayFileState::Shown;
        // Data that arrived without the font becoming loaded counts as Refused; an invalid handle
        // or a file still on its way counts as Missing.
        const bool arrived = font >= 0 && font < kFonts && used_[font] && fonts_[font].arrived;
        return arrived ? OverlayFileState::Refused : OverlayFileState::Missing;
    }
    bool SetFontLayer(OverlayFont font, int layer) override
    {
        FONT* f = At(font);
        return f && FONT::SetLayer(f, layer);
    }
    int DrawString(OverlayFont font, const char* text, int x, int y, std::uint32_t colour,
                   const OverlayClip* clip, int maxChars, const OverlayMaterial* material) override
    {
        FONT* f = At(font);
        if (!f)
            return 0;
        // FONT takes the clip as four 16-bit values in the order x0, y0, x1, y1. Without a clip
        // the zeros are not used, since a null pointer is passed in place of the array.
        const std::int16_t c[4] = {clip ? clip->x0 : std::int16_t{0}, clip ? clip->y0 : std::int16_t{0},
                                   clip ? clip->x1 : std::int16_t{0}, clip ? clip->y1 : std::int16_t{0}};
        return static_cast<int>(
            FONT::DrawString(f, text, x, y, colour, clip ? c : nullptr, maxChars, material ? *material : -1));
    }
    int DrawString16(OverlayFont font, const char16_t* text, float x, float y, float xScale, float yScale,
                     std::uint32_t colour, const OverlayClip* clip, int maxChars,
                     const OverlayMaterial* material) override
    {
        FONT* f = At(font);
        if (!f)
            return 0;
        // 1024 units of 2 bytes put 2048 bytes on the stack for the call; longer text is cut by
        // Copy16.
        std::uint16_t wide[1024];
        Copy16(text, wide);
        const std::int16_t c[4] = {clip ? clip->x0 : std::int16_t{0}, clip ? clip->y0 : std::int16_t{0},
                                   clip ? clip->x1 : std::int16_t{0}, clip ? clip->y1 : std::int16_t{0}};
        return static_cast<int>(FONT::DrawString16(f, wide, x, y, xScale, yScale, colour, clip ? c : nullptr,
                                                   maxChars, material ? *material : -1));
    }
    OverlayBox MeasureString(OverlayFont font, const char* text, int maxChars) override
    {
        // With an invalid handle the box is returned as its default constructor left it.
        OverlayBox b;
        if (FONT* f = At(font))
            FONT::MeasureString(f, text, &b.x, &b.y, &b.width, &b.height, maxChars);
        return b;
    }
    OverlayBox MeasureString16(OverlayFont font, const char16_t* text, float xScale, float yScale) override
    {
        OverlayBox b;
        if (FONT* f = At(font))
        {
            std::uint16_t wide[1024];
            Copy16(text, wide);
            FONT::MeasureString16(f, wide, &b.x, &b.y, &b.width, &b.height, xScale, yScale);
        }
        return b;
    }

    OverlayTexture NoTexture() override { return EngineTextureManager::NoTexture(); }
    OverlayTexture RegisterTexture(const char* name, std::uint32_t loadFlags) override
    {
        // The manager reports failure with its own TextureNone handle, which is turned into null
        // here so that overlay code can test the pointer.
        const TextureHandle t = EngineTextureManager::Register_Texture(name, loadFlags);
        return TextureHandleValid(t) ? t : nullptr;
    }
    OverlayFileState TextureFileState(OverlayTexture texture) const override
    {
        const TextureHandle t = static_cast<TextureHandle>(texture);
        if (EngineTextureManager::ShowsFileImage(t))
            return OverlayFileState::Shown;
        // A request that holds data although the file's image is not shown means the file came but
        // was not accepted. The handle is validated before its request is read.
        const PooledFileRequest* request = TextureHandleValid(t) ? t->request : nullptr;
        return request && request->data ? OverlayFileState::Refused : OverlayFileState::Missing;
    }
    void ReleaseTexture(OverlayTexture& texture) override
    {
        // UnRegister_Texture may write through the pointer it gets, so it works on a local copy.
        // The caller's handle becomes null even when other references keep the texture alive.
        TextureHandle t = static_cast<TextureHandle>(texture);
        if (TextureHandleValid(t))
            EngineTextureManager::UnRegister_Texture(&t);
        texture = nullptr;
    }
    OverlayMaterial RegisterMaterial(OverlayTexture texture, int layer, const char* file, int line) override
    {
        return EngineMaterialManager::Register_Material(static_cast<TextureHandle>(texture), layer, 0, file,
                                                        line);
    }
    void ReleaseMaterial(OverlayMaterial& material) override
    {
        // The default material is shared and is not unregistered. Resetting the handle to it makes
        // a second release harmless.
        if (material != EngineMaterialManager::DefaultHandle() && material >= 0)
            EngineMaterialManager::UnRegister_Material(&material);
        material = EngineMaterialManager::DefaultHandle();
    }
    void SetUseTexture(OverlayMaterial material, bool on) override
    {
        EngineMaterialManager::Set_UseTexture(material, on);
    }
    OverlayMaterial DefaultMaterial() const override { return EngineMaterialManager::DefaultHandle(); }

    bool BeginPrimitive(OverlayPrimitive& p, std::uint32_t engineFormat) override
    {
        // Starts from a fresh builder, so whatever p held from an earlier primitive is
        // overwritten.
        PrimitiveBuilder b;
        Scene::BeginPrimitive(b, engineFormat);
        Store(p, b);
        return p.primitive != nullptr;
    }
    void DrawStrip(OverlayPrimitive& p, int count, const OverlayVertex* vertices, int parity) override
    {
        if (!vertices || count <= 0)
            return;
        PrimitiveBuilder b = Builder(p);
        Scene::DrawStrip(b, count, &Engine(vertices[0]), parity);
        Store(p, b);
    }
    void DrawQuadCorners(OverlayPrimitive& p, const OverlayVertex& a, const OverlayVertex& b,
                         const OverlayVertex& c, const OverlayVertex& d) override
    {
        PrimitiveBuilder builder = Builder(p);
        Scene::DrawQuadCorners(Engine(a), builder, Engine(b), Engine(c), Engine(d));
        Store(p, builder);
    }
    void CommitVertices(OverlayPrimitive& p) override
    {
        // building is cleared even when BeginPrimitive gave no primitive and there is nothing to
        // commit.
        if (p.primitive)
            Scene::CommitVertices();
        p.building = 0;
    }
    bool AddDrawRecordScreen(OverlayMaterial material, const OverlayPrimitive& p,
                             std::uint32_t flags) override
    {
        // A primitive that received no geometry is not queued, and the caller sees false just as
        // for a missing one.
        auto* prim = static_cast<Primitive*>(p.primitive);
        if (!prim || prim->primitiveCount == 0)
            return false;
        return Scene::AddDrawRecordScreen(material, prim, flags) != nullptr;
    }

private:
    // Turns a handle into its font, or null when it is out of range or its slot is free; the
    // callers above test for that.
    FONT* At(OverlayFont font) { return font >= 0 && font < kFonts && used_[font] ? &fonts_[font] : nullptr; }

    FONT fonts_[kFonts];
    bool used_[kFonts] = {};
};

} // namespace

OverlayDrawService& PlatformOverlayDraw()
{
    // Constructed on the first call, so it is ready regardless of the order in which other static
    // objects are initialised.
    static Service service;
    return service;
}
