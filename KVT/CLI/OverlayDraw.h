// OverlayDrawService: what the console, the on-screen keyboard, the debug render and the message
// box need of fonts, materials, textures and the frame to draw over the game.
//
// The core lies below the platform, so it reaches the platform's fonts (FONT), texture and
// material managers and the frame (Scene) only through this interface. The platform implements
// it and the game's entry installs that implementation; until then, and in core tests and tools,
// the null service answers: no font is ever loaded, every material is the default material,
// nothing is drawn and every measurement is zero.
//
// Handles: fonts are small integers owned by the service (kNoOverlayFont: none); materials are
// the material manager's 16-bit handles; textures are opaque (null: none). Main thread only;
// drawing calls belong between the frame's begin and end.
#pragma once

#include <cstdint>

using OverlayFont = std::int32_t;
using OverlayMaterial = std::int16_t;
using OverlayTexture = void*;

constexpr OverlayFont kNoOverlayFont = -1;

// Engine vertex-format bits of the primitives built here.
constexpr std::uint32_t kOverlayPosition = 0x4;
constexpr std::uint32_t kOverlayColour = 0x10;
constexpr std::uint32_t kOverlayTexCoords = 0x80;

// One engine vertex (the frame's 40-byte vertex); colour is device ARGB.
struct OverlayVertex
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::uint32_t unused = 0;
    float u = 0.0f, v = 0.0f;
    std::uint32_t colour = 0;
    float nx = 0.0f, ny = 0.0f, nz = 0.0f;
};

// A primitive of the frame being built from strips and quads; its fields are the service's.
struct OverlayPrimitive
{
    void* primitive = nullptr; // null: nothing could be reserved
    std::uint8_t building = 0;
    std::uint16_t nextVertex = 0;
};

// A clip rectangle: two corners (put in order by the font).
struct OverlayClip
{
    std::int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A measured bounding box.
struct OverlayBox
{
    int x = 0, y = 0, width = 0, height = 0;
};

// What became of a file a font or texture asked for, once the loads are through.
enum class OverlayFileState
{
    Shown,   // its image or glyphs are in use
    Missing, // it never arrived
    Refused, // it arrived but could not be used (empty, cut short, not of its kind)
};

class OverlayDrawService
{
public:
    // Fonts. CreateFont requests the font by name on one draw layer, colours 0x80FFFFFF and
    // 0x00FFFFFF, draw flag 0 ("ConsoleFont" is built in; other names load as NAME.ffn in the
    // current resource category). It returns the font's handle even while the file is still to
    // arrive, or kNoOverlayFont when the name is refused.
    virtual OverlayFont CreateFont(const char* name, int layer) = 0;
    // Releases the font's materials, texture and request and sets the handle to kNoOverlayFont.
    virtual void UnloadFont(OverlayFont& font) = 0;
    virtual bool FontLoaded(OverlayFont font) const = 0;
    // Whether a file font's file was taken; the null service's fonts count as shown.
    virtual OverlayFileState FontFileState(OverlayFont) const { return OverlayFileState::Shown; }
    // Makes the material of that layer current; false when the font has none for it.
    virtual bool SetFontLayer(OverlayFont font, int layer) = 0;
    // Draws 8-bit text at the pen (x, y) in device ARGB; clip and material may be null; a negative
    // maximum means no limit. Returns the clip outcode mask.
    virtual int DrawString(OverlayFont font, const char* text, int x, int y, std::uint32_t colour,
                           const OverlayClip* clip, int maxChars, const OverlayMaterial* material) = 0;
    virtual int DrawString16(OverlayFont font, const char16_t* text, float x, float y, float xScale,
                             float yScale, std::uint32_t colour, const OverlayClip* clip, int maxChars,
                             const OverlayMaterial* material) = 0;
    virtual OverlayBox MeasureString(OverlayFont font, const char* text, int maxChars) = 0;
    virtual OverlayBox MeasureString16(OverlayFont font, const char16_t* text, float xScale,
                                       float yScale) = 0;

    // Textures and materials. NoTexture is the built-in "InternalNoTexture".
    virtual OverlayTexture NoTexture() = 0;
    // A texture by name in the current resource category; null when none could be registered.
    virtual OverlayTexture RegisterTexture(const char* name, std::uint32_t loadFlags) = 0;
    // Whether a registered texture shows its file's image; the null service's count as shown.
    virtual OverlayFileState TextureFileState(OverlayTexture) const { return OverlayFileState::Shown; }
    // Releases a registered texture and sets the handle to null.
    virtual void ReleaseTexture(OverlayTexture& texture) = 0;
    // A material on the texture and layer (user 0); file and line name the caller.
    virtual OverlayMaterial RegisterMaterial(OverlayTexture texture, int layer, const char* file,
                                             int line) = 0;
    // Releases a material that is not the default one and sets the handle to the default.
    virtual void ReleaseMaterial(OverlayMaterial& material) = 0;
    virtual void SetUseTexture(OverlayMaterial material, bool on) = 0;
    virtual OverlayMaterial DefaultMaterial() const = 0;

    // The frame's vertices: a primitive in the engine format grows by strips and quads until it
    // is committed; false (p.primitive null) when the frame has no room or no frame is open.
    virtual bool BeginPrimitive(OverlayPrimitive& p, std::uint32_t engineFormat) = 0;
    virtual void DrawStrip(OverlayPrimitive& p, int count, const OverlayVertex* vertices, int parity) = 0;
    // A quad with corners in order around it.
    virtual void DrawQuadCorners(OverlayPrimitive& p, const OverlayVertex& a, const OverlayVertex& b,
                                 const OverlayVertex& c, const OverlayVertex& d) = 0;
    virtual void CommitVertices(OverlayPrimitive& p) = 0;
    // Queues the committed primitive as a screen-space record; false when nothing was queued.
    virtual bool AddDrawRecordScreen(OverlayMaterial material, const OverlayPrimitive& p,
                                     std::uint32_t flags) = 0;

protected:
    ~OverlayDrawService() = default;
};

namespace OverlayDraw
{
// The installed service, or the null service.
OverlayDrawService& Get();
// Installs a service (null: the null service) and returns the one it replaces (null for the
// null service).
OverlayDrawService* Install(OverlayDrawService* service);
// The null service itself.
OverlayDrawService& Null();
} // namespace OverlayDraw
