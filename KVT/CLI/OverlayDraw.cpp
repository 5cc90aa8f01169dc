/*
 * Keeps the one overlay service that callers reach through Get, with a built-in fallback that
 * takes the same calls and draws nothing. Get returns a reference to one or the other, so callers
 * need no null check and run unchanged while no service is installed.
 */
#include "CLI/OverlayDraw.h"

namespace
{

// No font is ever loaded, every material is the default (handle 0), nothing is drawn.
class NullOverlayDraw final : public OverlayDrawService
{
public:
    OverlayFont CreateFont(const char*, int) override { return kNoOverlayFont; }
    void UnloadFont(OverlayFont& font) override { font = kNoOverlayFont; }
    bool FontLoaded(OverlayFont) const override { return false; }
    bool SetFontLayer(OverlayFont, int) override { return false; }
    int DrawString(OverlayFont, const char*, int, int, std::uint32_t, const OverlayClip*, int,
                   const OverlayMaterial*) override
    {
        return 0;
    }
    int DrawString16(OverlayFont, const char16_t*, float, float, float, float, std::uint32_t,
                     const OverlayClip*, int, const OverlayMaterial*) override
    {
        return 0;
    }
    OverlayBox MeasureString(OverlayFont, const char*, int) override { return {}; }
    OverlayBox MeasureString16(OverlayFont, const char16_t*, float, float) override { return {}; }

    OverlayTexture NoTexture() override { return nullptr; }
    OverlayTexture RegisterTexture(const char*, std::uint32_t) override { return nullptr; }
    // Clears the caller's handle although nothing was held, so it reads as released.
    void ReleaseTexture(OverlayTexture& texture) override { texture = nullptr; }
    OverlayMaterial RegisterMaterial(OverlayTexture, int, const char*, int) override { return 0; }
    void ReleaseMaterial(OverlayMaterial& material) override { material = 0; }
    void SetUseTexture(OverlayMaterial, bool) override {}
    OverlayMaterial DefaultMaterial() const override { return 0; }

    bool BeginPrimitive(OverlayPrimitive& p, std::uint32_t) override
    {
        // Resets the primitive and reports failure, so a caller that tests the result, as
        // IMEKeyboard::Draw does, builds no vertices.
        p = OverlayPrimitive{};
        return false;
    }
    void DrawStrip(OverlayPrimitive&, int, const OverlayVertex*, int) override {}
    void DrawQuadCorners(OverlayPrimitive&, const OverlayVertex&, const OverlayVertex&, const OverlayVertex&,
                         const OverlayVertex&) override
    {
    }
    void CommitVertices(OverlayPrimitive& p) override { p.building = 0; }
    bool AddDrawRecordScreen(OverlayMaterial, const OverlayPrimitive&, std::uint32_t) override
    {
        return false;
    }
};

NullOverlayDraw g_null;
// Null while the fallback is in use. The service is not owned, so it must be replaced before it is
// destroyed.
OverlayDrawService* g_service = nullptr;

} // namespace

OverlayDrawService& OverlayDraw::Get()
{
    return g_service ? *g_service : g_null;
}

OverlayDrawService* OverlayDraw::Install(OverlayDrawService* service)
{
    OverlayDrawService* previous = g_service;
    // The fallback is stored as null, so "none installed" has a single form. Install then returns
    // null for it, and passing that null back restores the same state.
    g_service = service == &g_null ? nullptr : service;
    return previous;
}

OverlayDrawService& OverlayDraw::Null()
{
    return g_null;
}
