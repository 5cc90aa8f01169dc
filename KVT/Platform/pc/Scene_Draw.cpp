// The draw order of the queue and the device state of each record, on the fixed-function path
// and on the vertex-program path.
#include "Common/Matrix44.h"
#include "Host/GfxStates.h"
#include "Platform/DebugPrint.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/PCStateCache.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"
#include "Platform/pc/Scene_local.h"

#include <cstdio>
#include <cstring>

using namespace host;

namespace
{

// The fixed path's mask differs from the program path's mask only in bit 0x200, so a record with
// just that bit gets its extra matrix sent on the program path but no texture transform on the
// fixed path.
constexpr std::uint32_t kTexMatrixBitsFixed = 0x1201C0;
constexpr std::uint32_t kTexMatrixBitsShader = 0x1203C0;
// Set on a texture whose deviceTexture belongs to a pooled render target.
// UpdateRenderTargetTexture reads it to decide whether it may release the old device texture.
constexpr std::uint32_t kFlagRegionOwnedTexture = 1u << 1;
constexpr std::uint32_t kFormatRegionTargetBit = 1u << 27;
// Beyond this many textures in one frame the refresh still happens but is no longer remembered, so
// a later use in the same frame copies the image again.
constexpr int kRefreshedPerFrame = 64;

// The frame dump's writer and where the draw is in the queue.
struct FrameDump
{
    // Null means no dump. DumpRecord calls the writer without a test, so each caller tests it
    // first.
    Scene::FrameDumpWriter writer = nullptr;
    void* context = nullptr;
    // A record knows neither its layer nor its material, so the code walking the cells stores both
    // here before it dumps or draws a list.
    int layer = 0;
    MaterialHandle material = -1;
};
FrameDump g_dump;

// FNV-1a over the matrix's 16 floats, each as its bit pattern's four bytes, low byte first.
std::uint32_t MatrixHash(const Matrix44& m)
{
    std::uint32_t h = 0x811C9DC5u;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &m.m[i][j], 4);
            for (int b = 0; b < 4; ++b)
            {
                h ^= (bits >> (8 * b)) & 0xFF;
                h *= 0x01000193u;
            }
        }
    return h;
}

// One record's dump line: reason null for a drawn record.
void DumpRecord(const DrawRecord* r, int region, const char* reason)
{
    char line[256];
    if (reason)
        std::snprintf(line, sizeof line, "drop layer=%d region=%d material=%d reason=%s", g_dump.layer,
                      region, g_dump.material, reason);
    else
    {
        // Only a drawn record is dereferenced; a drop line never reads r. Callers passing a null
        // reason must therefore already know that the primitive and the matrix are not null.
        const Primitive* p = r->primitive;
        // Room for "I" or eight hex digits and the terminator. The identity is recognised by its
        // address, so an equal matrix stored elsewhere prints as a hash.
        char matrix[12] = "I";
        if (r->matrix != Scene::IdentityMatrix())
            std::snprintf(matrix, sizeof matrix, "%08x", MatrixHash(*r->matrix));
        std::snprintf(line, sizeof line,
                      "rec layer=%d region=%d material=%d flags=0x%08X prim=%u verts=%u tris=%u "
                      "colour=0x%08X matrix=%s",
                      g_dump.layer, region, g_dump.material, r->flags, p->type, p->vertexCount,
                      p->primitiveCount, r->colour, matrix);
    }
    g_dump.writer(g_dump.context, line);
}

// Reports a whole list with the same drop reason, and leaves the list itself untouched.
void DumpList(const DrawRecord* first, int region, const char* reason)
{
    if (g_dump.writer)
        for (const DrawRecord* r = first; r; r = r->next)
            DumpRecord(r, region, reason);
}

SceneLocal::State& St()
{
    return SceneLocal::S();
}

// Textures refreshed this frame (a region's image is copied once per frame of use).
EngineTexture* g_refreshed[kRefreshedPerFrame];
int g_refreshedCount = 0;
std::uint32_t g_refreshedFrame = 0xFFFFFFFFu;

// The lights as last set on the device.
struct LightCache
{
    bool enabled[3] = {};
    GfxLight light[3];
    // While false, EnableLight and SetLight send without comparing. ResetDrawCaches clears it, and
    // each record on the fixed path sets it again once its light switches are sent.
    bool valid = false;
};
LightCache g_lights;

// Copies the elements in the same order, without a transpose; the program path does transpose, in
// SendRows.
GfxMatrix ToGfx(const Matrix44& m)
{
    GfxMatrix g;
    std::memcpy(g.m, m.m, sizeof g.m);
    return g;
}

void SetTransform(std::uint32_t state, const Matrix44& m)
{
    if (GfxDevice* d = PCScreen::Device())
        d->setTransform(state, ToGfx(m));
}

// Fills four registers from first on. The transpose puts one column of the matrix in each
// register, so a program can transform a vector with four dot products.
void SendRows(int first, const Matrix44& m)
{
    Matrix44 t;
    Matrix44_Transpose(t, m);
    PCScreen::SetVertexShaderConstants(first, &t.m[0][0], 4);
}

void SendVector(int reg, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    PCScreen::SetVertexShaderConstants(reg, v, 1);
}

// The projection follows St().drawingRegion, so DrawQueued must set that before it draws a list. A
// region without such a matrix gets the identity.
const Matrix44& RegionProjection(bool screen)
{
    const int r = St().drawingRegion;
    const Matrix44* m = screen ? RenderRegionManager::PixelProjection(r) : RenderRegionManager::Projection(r);
    return m ? *m : *Scene::IdentityMatrix();
}

// The light block behind a lit record's matrix, when it lies inside the matrix arena.
const float* LightBlock(const Matrix44* matrix)
{
    // The block is the 28 floats right after the matrix: four of ambient light, then eight for
    // each of three lights, four of colour and four of direction. The arena test keeps a matrix
    // stored elsewhere from having unrelated memory read as lights; callers then use a block of
    // zeros.
    return SceneLocal::InMatrixArena(matrix + 1, 28 * sizeof(float)) ? &matrix[1].m[0][0] : nullptr;
}

void EnableLight(std::uint32_t i, bool on)
{
    // Skipping is allowed only while the cache is valid; otherwise the switch is sent even if it
    // seems unchanged.
    if (g_lights.valid && g_lights.enabled[i] == on)
        return;
    g_lights.enabled[i] = on;
    if (GfxDevice* d = PCScreen::Device())
        d->lightEnable(i, on);
}

void SetLight(std::uint32_t i, const GfxLight& l)
{
    // Compares raw bytes, so a difference of any kind only costs one more call to the device.
    if (g_lights.valid && std::memcmp(&g_lights.light[i], &l, sizeof l) == 0)
        return;
    g_lights.light[i] = l;
    if (GfxDevice* d = PCScreen::Device())
        d->setLight(i, l);
}

std::uint8_t Channel(float f)
{
    const float v = f * 255.0f;
    // Written as a negated test so that NaN also ends at 0, as do negative values. The conversion
    // below truncates: 0.5 gives 127.5 and so 127.
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(v);
}

// Sends one record's transforms, lights, texture matrix and colour source for the fixed pipeline.
// prev is the flags of the record applied before; the caller must read it from lastFlags first,
// because the last line here overwrites that.
void ApplyRecordStateFixed(DrawRecord* r, std::uint32_t prev)
{
    SceneLocal::State& s = St();
    PCStateCache* c = PCScreen::StateCache();
    const bool screen = (r->flags & kRecordScreenSpace) != 0;
    const bool bothScreen = screen && (prev & kRecordScreenSpace);
    // Matrices are compared by address, not by content, so a matrix must not be changed in place
    // between records that share it. Two screen-space records in a row send their transforms even
    // when the address is the same.
    if (reinterpret_cast<std::uintptr_t>(r->matrix) != s.lastMatrix || bothScreen)
    {
        SetTransform(kTsView, bothScreen ? *Scene::IdentityMatrix() : *r->matrix);
        // The record's matrix goes in as the view and the world stays identity, so the device
        // applies light directions in the space of the record's vertices.
        SetTransform(kTsWorld, *Scene::IdentityMatrix());
        SetTransform(kTsProjection, RegionProjection(screen));
        s.lastMatrix = reinterpret_cast<std::uintptr_t>(r->matrix);
    }
    const bool lit = (r->flags & kRecordLit) != 0;
    const std::uint32_t format = r->primitive->format;
    std::uint32_t factor = 0xFF7F7F7Fu;
    if (lit)
    {
        c->SetRenderState(kRsLighting, 1);
        const float* block = LightBlock(r->matrix);
        static const float kNoLights[28] = {};
        // With the zero block the ambient colour is 0 and all three directions are zero, so each
        // light is switched off below.
        if (!block)
            block = kNoLights;
        // The block stores red, green, blue, alpha, and the device wants alpha in the top byte.
        // For example 0.5, 0.25, 0, 1 becomes 0xFF7F3F00.
        const std::uint32_t ambient = (static_cast<std::uint32_t>(Channel(block[3])) << 24) |
                                      (static_cast<std::uint32_t>(Channel(block[0])) << 16) |
                                      (static_cast<std::uint32_t>(Channel(block[1])) << 8) |
                                      Channel(block[2]);
        c->SetRenderState(kRsAmbient, ambient);
        // White with the ambient alpha: a lit record with normals takes its alpha from the texture
        // factor, not from the lighting result.
        factor = ambient | 0xFFFFFFu;
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            // Light 2 has its colour at floats 20 to 23 and its direction at 24 to 27, which ends
            // the block of 28.
            const float* colour = block + 4 + 8 * i;
            const float* dir = block + 8 + 8 * i;
            // A direction of exactly zero marks an unused light.
            if (dir[0] == 0.0f && dir[1] == 0.0f && dir[2] == 0.0f)
            {
                EnableLight(i, false);
                continue;
            }
            GfxLight l;
            l.type = kLightDirectional;
            l.diffuse = {colour[0], colour[1], colour[2], colour[3]};
            // The block points towards the light, while the device expects the direction in which
            // the light travels.
            l.direction = {-dir[0], -dir[1], -dir[2]};
            SetLight(i, l);
            EnableLight(i, true);
        }
        g_lights.valid = true;
    }
    else
    {
        EnableLight(2, false);
        EnableLight(1, false);
        EnableLight(0, false);
        g_lights.valid = true;
        c->SetRenderState(kRsLighting, 0);
    }
    // Runs after the transforms and lights but before the texture matrix, stage arguments, texture
    // factor and cull mode, so those settings override whatever the callback did to them.
    if ((r->flags & kRecordCallback) && r->callback)
        r->callback(r);
    if ((r->flags & kTexMatrixBitsFixed) && r->extra)
    {
        if (reinterpret_cast<std::uintptr_t>(r->extra) != s.lastTexMatrix)
        {
            SetTransform(kTsTexture0, *r->extra);
            s.lastTexMatrix = reinterpret_cast<std::uintptr_t>(r->extra);
        }
        // Set even when the matrix is unchanged, because a record in between may have disabled the
        // transform while the matrix stayed on the device.
        c->SetTextureStageState(0, kTssTextureTransformFlags, kTtffCount2);
    }
    else
        c->SetTextureStageState(0, kTssTextureTransformFlags, kTtffDisable);
    // Chooses the second stage argument. A coloured record uses its colour as the factor; an unlit
    // one uses the vertex colour if its format has one, else the grey factor; a lit one with
    // normals uses the lighting result for colour and the factor for alpha.
    std::uint32_t arg = kTaTFactor;
    std::uint32_t alphaArg = kTaTFactor;
    if (r->flags & kRecordColoured)
        factor = r->colour;
    else if (!lit)
        arg = alphaArg = (format & kFvfDiffuse) ? kTaDiffuse : kTaTFactor;
    else if (format & kFvfNormal)
        arg = kTaDiffuse;
    else
    {
        // Lighting needs normals. Without them the record is drawn unlit in the same grey as an
        // unlit record without vertex colour.
        c->SetRenderState(kRsLighting, 0);
        factor = 0xFF7F7F7Fu;
    }
    if (!lit && !(r->flags & kRecordColoured))
        factor = 0xFF7F7F7Fu;
    c->SetTextureStageState(0, kTssColorArg2, arg);
    c->SetTextureStageState(0, kTssAlphaArg2, alphaArg);
    c->SetRenderState(kRsTextureFactor, factor);
    s.lastColour = r->colour;
    c->SetRenderState(kRsCullMode, (r->flags & kRecordNoCull) ? kCullNone : kCullCcw);
    // The next record receives these flags as prev.
    s.lastFlags = r->flags;
}

// Counterpart of ApplyRecordStateFixed for vertex programs: the same record state goes into
// constant registers instead of device transforms and lights. Only the cull mode remains a render
// state.
void ApplyRecordStateShader(DrawRecord* r, std::uint32_t prev)
{
    SceneLocal::State& s = St();
    const bool screen = (r->flags & kRecordScreenSpace) != 0;
    const bool bothScreen = screen && (prev & kRecordScreenSpace);
    if (reinterpret_cast<std::uintptr_t>(r->matrix) != s.lastMatrix || bothScreen)
    {
        // Registers 45 to 48 hold the record's matrix and 49 to 52 its product with the region's
        // projection, so both are renewed together.
        SendRows(45, *r->matrix);
        Matrix44 wvp;
        Matrix44_MultiplyTo(*r->matrix, RegionProjection(screen), wvp);
        SendRows(49, wvp);
        s.lastMatrix = reinterpret_cast<std::uintptr_t>(r->matrix);
    }
    if (r->flags & kRecordLit)
    {
        static const float kNoLights[28] = {};
        const float* block = LightBlock(r->matrix);
        // The 28 floats fill registers 62 to 68. They are sent for each lit record without
        // comparison; zeros are sent when there is no block, so the lights of an earlier record do
        // not remain.
        PCScreen::SetVertexShaderConstants(62, block ? block : kNoLights, 7);
    }
    if ((r->flags & kRecordCallback) && r->callback)
        r->callback(r);
    // The matrix takes registers 88 to 91, replacing the values LoadFrameConstants puts in 90 and
    // 91.
    if ((r->flags & kTexMatrixBitsShader) && r->extra &&
        reinterpret_cast<std::uintptr_t>(r->extra) != s.lastTexMatrix)
    {
        SendRows(88, *r->extra);
        s.lastTexMatrix = reinterpret_cast<std::uintptr_t>(r->extra);
    }
    const bool coloured = (r->flags & kRecordColoured) != 0;
    const bool colourChanged = r->colour != s.lastColour;
    // Colour is sent when either the coloured bit or the colour value changes. Register 77 holds
    // the colour, and register 85 is 1,0,0,0 for an uncoloured record and 0,1,0,0 for a coloured
    // one.
    if (((r->flags ^ prev) & kRecordColoured) || colourChanged)
    {
        if (!coloured)
        {
            SendVector(77, 0.5f, 0.5f, 0.5f, 1.0f);
            SendVector(85, 1.0f, 0.0f, 0.0f, 0.0f);
        }
        else
        {
            if (colourChanged || ((r->flags ^ prev) & kRecordColoured))
            {
                // Unpacks alpha, red, green, blue from the top byte down: 0xFF804000 becomes about
                // 0.502, 0.251, 0, 1.
                const std::uint32_t c = r->colour;
                SendVector(77, static_cast<float>((c >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                           static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f);
            }
            SendVector(85, 0.0f, 1.0f, 0.0f, 0.0f);
        }
        s.lastColour = r->colour;
    }
    PCScreen::StateCache()->SetRenderState(kRsCullMode, (r->flags & kRecordNoCull) ? kCullNone : kCullCcw);
    s.lastFlags = r->flags;
}

// The variant of a slotted format for a record's flags.
int Variant(std::uint32_t flags)
{
    const bool lit = (flags & kRecordLit) != 0;
    // This pair is tested before the table and applies only to lit records; an unlit record with
    // bit 2 goes on to the rows below.
    if (lit && (flags & 2))
        return (flags & 0x100) ? 10 : 12;
    struct Row
    {
        std::uint32_t bit;
        int lit;
        int unlit;
    };
    // The order is the priority, since the first matching bit wins. An unlit record with 0x180
    // meets 0x100 before 0x80 and gets 16, not 3.
    static const Row kRows[] = {{0x100, 8, 16}, {0x200, 5, 2},     {0x80, 6, 3},     {0x20000, 9, 17},
                                {0x40, 7, 15},  {0x40000, 13, 13}, {0x100000, 4, 18}};
    for (const Row& row : kRows)
        if (flags & row.bit)
            return lit ? row.lit : row.unlit;
    // No row matched: plain lit records share variant 4 with lit 0x100000, and plain unlit records
    // use variant 0, which is also the fallback in SelectVertexShader.
    return lit ? 4 : 0;
}

// Maps a vertex format to its column in the shader table. The colour member is true for the
// formats with bit 0x40 and selects the first of the table's two sets.
struct Slot
{
    std::uint32_t format;
    int slot;
    bool colour;
};
constexpr Slot kSlots[] = {{0xA0000042u, 0, true},  {0x80000142u, 1, true},   {0x20000052u, 2, true},
                           {0x152u, 3, true},       {0xA0000002u, 4, false},  {0x80000102u, 5, false},
                           {0x20000012u, 6, false}, {0x112u, 7, false},       {0x20000042u, 8, true},
                           {0x142u, 9, true},       {0x20000002u, 10, false}, {0x102u, 11, false}};

// Binds the program for a format and flags, or the bare format code when programs are off. The
// outcome is left in formatDrawable, which DrawRecordList tests before drawing.
void SelectVertexShader(std::uint32_t format, std::uint32_t flags)
{
    SceneLocal::State& s = St();
    s.formatDrawable = true;
    GfxDevice* d = PCScreen::Device();
    if (!d)
        return;
    if (!s.usePrograms)
    {
        if (d->setVertexShader(format & ~kDeviceByte) != kGfxOk)
            s.formatDrawable = false;
        return;
    }
    // Compares with the format of the last selection, so the caller may store the new format only
    // after this call. Register 84 scales by 1/4096 in x and y for formats with either of the bits
    // 0x60000000, and by 1 otherwise.
    if ((format ^ s.currentFormat) & 0x60000100u)
    {
        if (format & 0x60000000u)
            SendVector(84, 1.0f / 4096.0f, 1.0f / 4096.0f, 1.0f, 1.0f);
        else
            SendVector(84, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    const std::uint32_t f = format & ~kDeviceByte;
    // A non-negative override replaces the program of any slotted format. Formats 0x42 and 0x144
    // ignore it, and 0xC0000100 accepts it only if it is one of the two pair shaders.
    const int over = SceneLocal::OverrideShader();
    int index = -1;
    if (f == 0x42)
        index = SceneLocal::g_fixedShaders[SceneLocal::kColourShader];
    else if (f == 0x144)
        index = SceneLocal::g_fixedShaders[SceneLocal::kPretransformedShader];
    else if (f == 0xC0000100u)
        index = over >= 0 && (over == SceneLocal::g_fixedShaders[SceneLocal::kPairShaderA] ||
                              over == SceneLocal::g_fixedShaders[SceneLocal::kPairShaderB])
                    ? over
                    : SceneLocal::g_fixedShaders[SceneLocal::kDeclaration0Shader];
    else
        for (const Slot& sl : kSlots)
            if (sl.format == f)
            {
                const int set = sl.colour ? 0 : 1;
                // The table is flat: set, then variant, then declaration. Each variant is a run of
                // kDeclarations entries and each set a run of kVariants variants.
                const auto at = [&](int v)
                { return ((set * SceneLocal::kVariants + v) * SceneLocal::kDeclarations + sl.slot); };
                index = SceneLocal::g_shaderTable[at(Variant(flags))];
                // Both 0 and -1 mark an empty table entry here; the record then falls back to
                // variant 0 of the same set and slot.
                if (index == 0 || index == -1)
                    index = SceneLocal::g_shaderTable[at(0)];
                if (over >= 0)
                    index = over;
                break;
            }
    // Reached by a format that matches no case above, as well as by a negative index from the
    // tables. Its records are then dropped with the reason "format".
    if (index < 0)
    {
        s.formatDrawable = false;
        return;
    }
    PCScreen::SetVertexShaderByIndex(static_cast<std::uint32_t>(index));
}

// Draws one material's list in order. Bindings remembered in the state carry over from list to
// list, so a buffer or program is sent again only when it changes or has been marked stale.
void DrawRecordList(DrawRecord* first)
{
    SceneLocal::State& s = St();
    GfxDevice* d = PCScreen::Device();
    for (DrawRecord* r = first; r; r = r->next)
    {
        Primitive* p = r->primitive;
        // Such a record is passed over before any state is applied: it leaves lastFlags alone and
        // produces no dump line.
        if (!p || !r->matrix)
            continue;
        // Must be read before the apply call, which replaces lastFlags with this record's flags.
        const std::uint32_t prev = s.lastFlags;
        if (s.usePrograms)
            ApplyRecordStateShader(r, prev);
        else
            ApplyRecordStateFixed(r, prev);
        // Records that reach no draw call of the device are still part of the frame's order.
        if (p->format == 0)
        {
            if (g_dump.writer)
                DumpRecord(r, s.drawingRegion, nullptr);
            // Format 0 means the primitive has no vertices for this loop to draw; its drawable, if
            // any, draws itself after the record state is set.
            if (p->drawable)
                p->drawable->Draw();
            continue;
        }
        GfxVertexBuffer* vb =
            p->primitiveCount == 0 || !d ? nullptr : SceneLocal::ResolveVertexBuffer(p->vertexBuffer);
        if (!vb)
        {
            if (g_dump.writer)
                DumpRecord(r, s.drawingRegion, nullptr);
            continue;
        }
        // The stride is bound together with the buffer, so a change of format binds the stream
        // again even for the same buffer.
        if (vb != s.currentVertexBuffer || p->format != s.currentFormat)
        {
            d->setStreamSource(0, vb, p->stride);
            ++s.streamChanges;
            s.currentVertexBuffer = vb;
        }
        GfxIndexBuffer* ib = nullptr;
        if (p->indexBuffer != kNoIndexBuffer)
        {
            ib = SceneLocal::ResolveIndexBuffer(p->indexBuffer);
            if (!ib)
            {
                if (g_dump.writer)
                    DumpRecord(r, s.drawingRegion, nullptr);
                continue;
            }
            // The base vertex is part of the index binding, so a new base with the same buffer
            // still needs the call.
            if (ib != s.currentIndexBuffer ||
                static_cast<std::int64_t>(p->baseVertexIndex) != s.currentBaseVertex)
            {
                d->setIndices(ib, p->baseVertexIndex);
                s.currentIndexBuffer = ib;
                s.currentBaseVertex = p->baseVertexIndex;
            }
        }
        // Only the flag bits in kProgramFlagBits influence the choice of program; other changes of
        // flags keep the bound one.
        if (((r->flags ^ prev) & SceneLocal::kProgramFlagBits) || p->format != s.currentFormat ||
            s.programStale)
        {
            SelectVertexShader(p->format, r->flags);
            s.currentFormat = p->format;
            s.programStale = false;
        }
        // The result of the last selection stands until the next one, so following records of the
        // same undrawable format are dropped without another attempt.
        if (!s.formatDrawable)
        {
            if (g_dump.writer)
                DumpRecord(r, s.drawingRegion, "format");
            continue;
        }
        if (g_dump.writer)
            DumpRecord(r, s.drawingRegion, nullptr);
        GfxResult res = kGfxOk;
        if (!ib)
        {
            res = d->drawPrimitive(p->type, p->firstVertex, p->primitiveCount);
            ++s.draws;
        }
        else
        {
            // The device adds the base vertex given to setIndices; firstVertex is only the lowest
            // index used, cut to 16 bits, and vertexCount the size of the range.
            res = d->drawIndexedPrimitive(p->type, p->firstVertex & 0xFFFF, p->vertexCount, p->firstIndex,
                                          p->primitiveCount);
            ++s.indexedDraws;
        }
        // A failed draw is reported and the loop goes on with the next record.
        if (res != kGfxOk)
            std::fputs("Failed\n", stderr);
    }
}

// Null when the material's records are drawn, else why they are not.
const char* FailedGate(const EngineMaterial* m)
{
    const ScreenSettings& screen = PCDisplay::Screen();
    // Destination alpha needs the display setting, a device that can mask colour writes, and a
    // screen that is not 16 bit.
    if (m->destAlphaMode)
    {
        const GfxCaps* caps = GetAdapterCaps();
        if (!screen.destAlpha || !caps || !(caps->primitiveMiscCaps & kPrimitiveMiscCapsColorWriteEnable) ||
            screen.bitDepth == 16)
            return "destalpha";
    }
    // The mode is the low five bits of word2. Modes 20 and 21 are skipped while light maps are
    // switched off.
    const std::uint32_t mode = m->word2 & 31;
    return (mode == 20 || mode == 21) && !screen.lightMaps ? "lightmap" : nullptr;
}

// Besides searching, this empties the list when a new frame has begun, and RefreshTexture relies
// on that side effect.
bool RefreshedThisFrame(EngineTexture* t)
{
    if (g_refreshedFrame != St().frameId)
    {
        g_refreshedFrame = St().frameId;
        g_refreshedCount = 0;
    }
    for (int i = 0; i < g_refreshedCount; ++i)
        if (g_refreshed[i] == t)
            return true;
    return false;
}

// Brings a texture that shows a region's image up to date. It must run before ApplyMaterial,
// because the copy changes the target and stage 0 and can replace the texture's deviceTexture.
void RefreshTexture(EngineMaterial* m)
{
    EngineTexture* t = m->texture;
    if (!TextureHandleValid(t) || !t->region)
        return;
    const bool target = (t->formatWord & kFormatRegionTargetBit) != 0;
    const bool dynamic = !target && (t->flags & kFlagRegionOwnedTexture);
    if (!target && !dynamic)
        return;
    // Both conditions are needed to skip the copy, so clearing bit 1 of frameFlags forces another
    // one within the same frame.
    if ((t->frameFlags & 1) && RefreshedThisFrame(t))
        return;
    // Called for the reset alone: when the flag test above fails, the list may still hold the
    // previous frame's textures, and the append below needs an empty one.
    RefreshedThisFrame(t);
    const RenderRegion* r = t->region;
    SceneLocal::RenderTargetRect src;
    // A target texture takes its own rectangle at the region's size; a dynamic one takes the
    // region's whole rectangle, scaled to the texture's size.
    if (target)
        src = {t->regionRect[0], t->regionRect[1], t->regionRect[2], t->regionRect[3]};
    else
        src = {r->x, r->y, r->x + r->width, r->y + r->height};
    const int w = target ? r->width : t->width;
    const int h = target ? r->height : t->height;
    SceneLocal::UpdateRenderTargetTexture(t, src, w, h);
    // The copy can leave the device on another target, so the region being drawn is activated
    // again before its records follow.
    RenderRegionManager::ActivateRegion(St().drawingRegion);
    t->frameFlags |= 1;
    if (g_refreshedCount < kRefreshedPerFrame)
        g_refreshed[g_refreshedCount++] = t;
}

} // namespace

namespace SceneLocal
{

// Plants values meant to match no record, so the next one sends its matrices, colour, stream and
// program again. The bound buffers and lastFlags are not touched.
void ResetDrawCaches()
{
    State& s = S();
    s.lastMatrix = kStalePointer;
    s.lastTexMatrix = kStalePointer;
    s.lastColour = static_cast<std::uint32_t>(kStalePointer);
    s.currentFormat = kStaleFormat;
    g_lights.valid = false;
}

void SetIdentityTransforms()
{
    const Matrix44* id = Scene::IdentityMatrix();
    if (!id)
        return;
    SetTransform(kTsView, *id);
    SetTransform(kTsProjection, *id);
    SetTransform(kTsWorld, *id);
    // The device no longer holds the last record's transforms, so its matrix must be sent again
    // even if the same address comes next.
    S().lastMatrix = kStalePointer;
}

// Clears the regions first, then walks the cells layer by layer and region by region, emptying
// each list it passes. Clearing everything up front keeps a clear from wiping records already
// drawn.
void DrawQueued()
{
    State& s = S();
    ResetDrawCaches();
    GfxDevice* d = PCScreen::Device();
    const std::uint32_t inUse = RenderRegionManager::InUseMask();
    for (int i = 0; i < RenderRegions::kMaxRegions; ++i)
    {
        const RenderRegion* r = RenderRegionManager::Region(i);
        // Only the low 20 bits are flags; the bits above them are masked off.
        const std::uint32_t flags = r->flagsAndCount & 0xFFFFF;
        if (!((inUse >> i) & 1) || (flags & kRegionChild) ||
            !(flags & (kRegionClearDepth | kRegionClearColour)))
            continue;
        RenderRegionManager::ActivateRegion(i);
        std::uint32_t clear = 0;
        if (flags & kRegionClearColour)
            clear |= kClearTarget;
        if (flags & kRegionClearDepth)
        {
            clear |= kClearZBuffer;
            // Stencil is cleared only where the depth format has it, since the device rejects a
            // stencil clear on a surface without stencil bits.
            const std::uint32_t df = r->target ? r->target->depthFormat : 0;
            if (df == kFormatD24S8)
                clear |= kClearStencil;
        }
        if (d)
            d->clear(clear, 0xFF000000u, 1.0f, 0);
    }
    if (EngineMaterial* m0 = EngineMaterialManager::Get(0))
        EngineMaterialManager::ApplyMaterialFull(m0);
    for (int layer = 0; layer < kMaterialLayers; ++layer)
        for (int region = 0; region < kMaterialRegions; ++region)
        {
            LayerCell& cell = s.cells[layer * kMaterialRegions + region];
            // Cells of regions not in use keep their records here; DropUnvisited later reports and
            // empties them.
            if (cell.first < 0 || !((inUse >> region) & 1))
                continue;
            RenderRegionManager::ActivateRegion(region);
            s.drawingRegion = region;
            MaterialHandle h = cell.first;
            // Bounds the walk should the links form a loop. An emptied head also ends it, so no
            // material is drawn twice from one cell.
            for (int guard = 0; guard < kMaxMaterials; ++guard)
            {
                EngineMaterial* m = EngineMaterialManager::Get(h);
                if (!m || !m->regionHeads[region])
                    break;
                g_dump.layer = layer;
                g_dump.material = h;
                if (const char* gate = FailedGate(m))
                    DumpList(m->regionHeads[region], region, gate);
                else
                {
                    RefreshTexture(m);
                    EngineMaterialManager::ApplyMaterial(m);
                    DrawRecordList(m->regionHeads[region]);
                }
                // Read before the link is reset below, or the rest of the chain would be lost.
                const MaterialHandle next = m->regionLinks[region];
                m->regionHeads[region] = nullptr;
                m->regionTails[region] = nullptr;
                m->regionLinks[region] = EngineMaterialManager::DefaultHandle();
                // The end is recognised by the cell's last handle, because the value left in the
                // last link is not a terminator.
                if (h == cell.last)
                    break;
                h = next;
            }
            cell.first = -1;
            cell.last = -1;
        }
}

// Must run before DrawQueued, which empties the lists counted here. The count includes records of
// regions not in use and records that are dropped later.
void DumpFrameHeader()
{
    if (!g_dump.writer)
        return;
    State& s = S();
    int records = 0;
    for (int i = 0; i < kLayerCells; ++i)
    {
        const LayerCell& cell = s.cells[i];
        const int region = i % kMaterialRegions;
        MaterialHandle h = cell.first;
        for (int guard = 0; h >= 0 && guard < kMaxMaterials; ++guard)
        {
            const EngineMaterial* m = EngineMaterialManager::Get(h);
            if (!m)
                break;
            for (const DrawRecord* r = m->regionHeads[region]; r; r = r->next)
                ++records;
            if (h == cell.last)
                break;
            h = m->regionLinks[region];
        }
    }
    char line[96];
    std::snprintf(line, sizeof line, "frame %u regions=0x%02X records=%d", s.frameId,
                  RenderRegionManager::InUseMask(), records);
    g_dump.writer(g_dump.context, line);
}

// Empties whatever DrawQueued left behind, so that no list reaches into the next frame. The cells
// are cleared whatever report says; it only controls the debug message.
void DropUnvisited(bool report)
{
    State& s = S();
    int dropped = 0;
    for (int i = 0; i < kLayerCells; ++i)
    {
        LayerCell& cell = s.cells[i];
        // Reverses the index used in DrawQueued, layer * kMaterialRegions + region: the remainder
        // is the region and the quotient the layer.
        const int region = i % kMaterialRegions;
        MaterialHandle h = cell.first;
        for (int guard = 0; h >= 0 && guard < kMaxMaterials; ++guard)
        {
            EngineMaterial* m = EngineMaterialManager::Get(h);
            if (!m)
                break;
            g_dump.layer = i / kMaterialRegions;
            g_dump.material = h;
            DumpList(m->regionHeads[region], region, "unvisited");
            for (DrawRecord* r = m->regionHeads[region]; r; r = r->next)
                ++dropped;
            const MaterialHandle next = m->regionLinks[region];
            m->regionHeads[region] = nullptr;
            m->regionTails[region] = nullptr;
            m->regionLinks[region] = EngineMaterialManager::DefaultHandle();
            if (h == cell.last)
                break;
            h = next;
        }
        cell.first = -1;
        cell.last = -1;
    }
    if (report && dropped)
        DebugPrint("Scene::End: %d records filed under regions not in use were dropped\n", dropped);
}

void LoadFrameConstants()
{
    const float pi = 3.14159265f;
    // Each row is a register number and its four values. Rows 41, 42 and 43 are the leading series
    // coefficients of sine, cosine and arctangent. Registers 62, 63, 77, 84, 85, 90 and 91 are
    // only starting values, which the record state or the choice of program can overwrite.
    const float kC[][5] = {
        {35, 1.0f, 0.5f, 0.2f, 1.0f},
        {41, 1.0f, -1.0f / 6.0f, 1.0f / 120.0f, -1.0f / 5040.0f},
        {42, 1.0f, -0.5f, 1.0f / 24.0f, -1.0f / 720.0f},
        {43, 1.0f, -1.0f / 3.0f, 0.2f, -1.0f / 7.0f},
        {61, 1.0f, 1.0f, 1.0f, 0.0f},
        {62, 0.0f, 0.0f, 0.0f, 0.0f},
        {63, 0.0f, 0.0f, 0.0f, 0.0f},
        {74, 0.0f, 0.0f, 0.0f, 0.0f},
        {75, 0.2f, 0.2f, 0.19f, 1.0f},
        {76, 8.0f, 0.0f, 0.0f, pi},
        {77, 1.0f, 1.0f, 1.0f, 1.0f},
        {81, 6.2831802f, 3.1415901f, 0.75f, 0.6f},
        {83, 0.5f, 5.0f / 21.0f, 0.5f, 1.0f / pi},
        {84, 1.0f / 4096.0f, 1.0f / 4096.0f, 1.0f, 1.0f},
        {85, 1.0f, 0.0f, 0.0f, 0.0f},
        {90, 1.0f, 0.0f, 0.0f, 0.0f},
        {91, 0.0f, 1.0f, 0.0f, 0.0f},
    };
    for (const auto& c : kC)
        SendVector(static_cast<int>(c[0]), c[1], c[2], c[3], c[4]);
}

void UploadMaterialConstants()
{
    // The material's complete state was sent again: the record state follows from scratch.
    ResetDrawCaches();
    // Makes DrawRecordList select a program again even when format and flags are unchanged.
    S().programStale = true;
}

void InvalidateProgram()
{
    S().programStale = true;
}

bool UsesPrograms()
{
    return S().usePrograms;
}

// Smallest power of two not below v: 640 gives 1024, 512 stays 512, and 0 gives 1. The limit at
// 0x80000000 keeps the shift from overflowing to 0, which would never end the loop.
std::uint32_t Pow2(int v)
{
    std::uint32_t p = 1;
    while (p < static_cast<std::uint32_t>(v) && p < 0x80000000u)
        p <<= 1;
    return p;
}

// Draws the region's image as a quad into a pooled target of the wanted size, then makes the
// texture show that target. On any early return the texture keeps the image it had.
void UpdateRenderTargetTexture(EngineTexture* texture, const RenderTargetRect& rect, int destWidth,
                               int destHeight)
{
    GfxDevice* d = PCScreen::Device();
    RenderRegion* region = texture ? texture->region : nullptr;
    RenderTarget* source = region ? region->target : nullptr;
    if (!d || !source || destWidth <= 0 || destHeight <= 0)
        return;
    const int sw = rect.right - rect.left;
    const int sh = rect.bottom - rect.top;
    if (sw <= 0 || sh <= 0)
        return;
    GfxTexture* sourceTexture = source->texture;
    float umax = 1.0f;
    float vmax = 1.0f;
    if (!sourceTexture)
    {
        // A region drawn straight into the back buffer: its rectangle is copied out first.
        const std::uint32_t pw = Pow2(sw);
        const std::uint32_t ph = Pow2(sh);
        RenderTarget* temp =
            RenderRegionManager::GetRenderTarget(0, static_cast<int>(pw), static_cast<int>(ph), false, true);
        if (!temp || !source->surface)
            return;
        const GfxRect r{rect.left, rect.top, rect.right, rect.bottom};
        const GfxPoint at{0, 0};
        d->copyRects(source->surface, &r, 1, temp->surface, &at);
        sourceTexture = temp->texture;
        // The copy fills only a corner of the enlarged texture. A 640 by 480 rectangle lies in
        // 1024 by 512, so umax is 0.625 and vmax 0.9375.
        umax = static_cast<float>(sw) / static_cast<float>(pw);
        vmax = static_cast<float>(sh) / static_cast<float>(ph);
    }
    RenderTarget* dest =
        RenderRegionManager::GetRenderTarget(kRegionPoolSeparate, destWidth, destHeight, false, false);
    if (!dest)
        return;
    PCStateCaches& caches = PCScreen::Caches();
    PCStateCache* c = PCScreen::StateCache();
    // When the pool returns the region's own target there is nothing to copy, and it could not be
    // sampled while being drawn to; only the hand-over at the end remains.
    if (dest != source)
    {
        // The states changed here are put back afterwards, so the material state the material
        // manager last sent still holds.
        std::uint32_t savedRender[PCStateCaches::kRenderStates];
        std::uint32_t savedStage[PCStateCaches::kStageStates];
        for (std::uint32_t i = 0; i < PCStateCaches::kRenderStates; ++i)
            savedRender[i] = caches.RenderState(i);
        for (std::uint32_t i = 0; i < PCStateCaches::kStageStates; ++i)
            savedStage[i] = caches.StageState(0, i);
        d->setRenderTarget(dest->surface, nullptr);
        // The target was set directly on the device, so PCScreen's own note of the current target
        // has to be updated too.
        PCScreen::SetCurrentTarget(dest->surface, nullptr);
        GfxViewport vp;
        vp.width = static_cast<std::uint32_t>(destWidth);
        vp.height = static_cast<std::uint32_t>(destHeight);
        d->setViewport(vp);
        c->SetTexture(0, sourceTexture);
        c->SetRenderState(kRsZEnable, 0);
        c->SetRenderState(kRsZWriteEnable, 0);
        c->SetTextureStageState(0, kTssMinFilter, kTexfLinear);
        c->SetTextureStageState(0, kTssMagFilter, kTexfLinear);
        c->SetTextureStageState(0, kTssAddressU, kTaddressClamp);
        c->SetTextureStageState(0, kTssAddressV, kTaddressClamp);
        c->SetTextureStageState(0, kTssTextureTransformFlags, kTtffDisable);
        c->SetRenderState(kRsCullMode, kCullNone);
        c->SetRenderState(kRsAlphaBlendEnable, 0);
        c->SetRenderState(kRsAlphaTestEnable, 0);
        c->SetRenderState(kRsFogEnable, 0);
        c->SetRenderState(kRsStencilEnable, 0);
        c->SetRenderState(kRsColorWriteEnable, 0xF);
        c->SetRenderState(kRsLighting, 0);
        // Colour and alpha come from the texture alone, so the vertex colour has no effect on the
        // first quad.
        c->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
        c->SetTextureStageState(0, kTssColorArg1, kTaTexture);
        c->SetTextureStageState(0, kTssAlphaOp, kTopSelectArg1);
        c->SetTextureStageState(0, kTssAlphaArg1, kTaTexture);
        const bool programs = S().usePrograms;
        const float w = static_cast<float>(destWidth);
        const float h = static_cast<float>(destHeight);
        // With programs the corners are in clip space, from -1 to 1 with y upwards; without them
        // they are in pixels with y downwards. Subtracting dy in the first case makes a positive
        // dy move the quad down in both.
        auto quad = [&](float dx, float dy, std::uint32_t colour)
        {
            // Corners left-top, right-top, left-bottom, right-bottom as a strip.
            float v[4 * 7];
            const float xs[2] = {programs ? -1.0f + dx : dx, programs ? 1.0f + dx : w + dx};
            const float ys[2] = {programs ? 1.0f - dy : dy, programs ? -1.0f - dy : h + dy};
            for (int i = 0; i < 4; ++i)
            {
                float* o = v + 7 * i;
                // Bit 0 of the corner number selects right and bit 1 selects bottom, so corner 2
                // is left-bottom.
                const int cx = i & 1;
                const int cy = i >> 1;
                o[0] = xs[cx];
                o[1] = ys[cy];
                o[2] = 0.0f;
                o[3] = 1.0f;
                // The colour is a packed 32-bit value in a float array, so its bits are copied
                // rather than converted to a number.
                std::memcpy(&o[4], &colour, 4);
                o[5] = cx ? umax : 0.0f;
                o[6] = cy ? vmax : 0.0f;
            }
            PCScreen::DrawQuadStrip(1 | 4 | 8, v, 4);
        };
        quad(0.0f, 0.0f, 0xFFFFFFFFu);
        // Kind 3 is softened by four shifted copies blended over the first. Each has alpha 0x40,
        // about a quarter, so the first quad keeps about 0.749 to the fourth power, or 31 percent.
        if (texture->kind == 3)
        {
            c->SetRenderState(kRsAlphaBlendEnable, 1);
            c->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
            c->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
            c->SetTextureStageState(0, kTssColorArg2, kTaDiffuse);
            c->SetTextureStageState(0, kTssAlphaOp, kTopSelectArg2);
            c->SetTextureStageState(0, kTssAlphaArg2, kTaDiffuse);
            // In clip space the region's width spans 2 units, so 5 / width is a shift of 2.5
            // region pixels; without programs the shift is 1.5 pixels of the destination.
            const float sx = programs && region->width ? 5.0f / static_cast<float>(region->width) : 1.5f;
            const float sy = programs && region->height ? 5.0f / static_cast<float>(region->height) : 1.5f;
            quad(sx, 0.0f, 0x40FFFFFFu);
            quad(-sx, 0.0f, 0x40FFFFFFu);
            quad(0.0f, sy, 0x40FFFFFFu);
            quad(0.0f, -sy, 0x40FFFFFFu);
        }
        // Unbinds the source so that it is not still set as a texture when it becomes the render
        // target again.
        if (c->Texture(0))
            c->SetTexture(0, nullptr);
        for (std::uint32_t i = 0; i < PCStateCaches::kRenderStates; ++i)
            if (caches.RenderState(i) != savedRender[i])
                c->SetRenderState(i, savedRender[i]);
        for (std::uint32_t i = 0; i < PCStateCaches::kStageStates; ++i)
            if (caches.StageState(0, i) != savedStage[i])
                c->SetTextureStageState(0, i, savedStage[i]);
        // The quad used its own vertices, so the next record must bind its stream again, and the
        // stale format makes it select its program again as well.
        S().currentFormat = kStaleFormat;
        S().currentVertexBuffer = nullptr;
    }
    if (texture->deviceTexture != dest->texture)
    {
        // Released only while the texture still holds its own image. Once the flag is set the
        // image belongs to a pooled target, and releasing it here would take it from the pool.
        if (texture->deviceTexture && !(texture->flags & kFlagRegionOwnedTexture))
            texture->deviceTexture->release();
        texture->deviceTexture = dest->texture;
        texture->flags |= kFlagRegionOwnedTexture;
        dest->shownBy = texture;
    }
}

} // namespace SceneLocal

namespace Scene
{

// A null writer turns the dump off and forgets the context. The context is kept as a bare pointer,
// so it must stay alive as long as the writer is set.
void SetFrameDump(FrameDumpWriter writer, void* context)
{
    g_dump.writer = writer;
    g_dump.context = writer ? context : nullptr;
}

} // namespace Scene
