// The front-end renderer: regions of the frame's layers, then sprites, texts, models and puppets.
#include "Platform/pc/CVELT_RenderComponent.h"

#include "Common/Colour.h"
#include "EventSystem/Router.h"
#include "Platform/DebugPrint.h"
#include "Platform/MaterialManager.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// The single instance that Get returns.
CVELT_RenderComponent g_velt;

constexpr std::uint32_t kSpriteFormat = kEnginePosition | kEngineColour | kEnginePackedTexCoords;
constexpr int kTexUnit = 4096; // texture coordinates count 1/4096 of the texture
// Upper limit for the width and height of a render-to-texture layer region.
constexpr int kSpecRegionMax = 256;

// v clamped to lo..hi in floating point; NaN gives lo.
float Clamp(float v, float lo, float hi)
{
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// A coordinate truncated to whole units, kept within the int range (NaN gives 0).
int WholeUnits(float v)
{
    if (!(v == v))
        return 0;
    // Converting a float outside the int range is undefined, so the value is limited before the
    // cast.
    return static_cast<int>(Clamp(v, -1.0e9f, 1.0e9f));
}

// A 4.12 texture coordinate pair in the word of an engine vertex's u.
void SetTexCoords(EngineVertex& v, int u, int t)
{
    // Each coordinate is limited to 16 bits so that neither spills into the other: u 2048 and t
    // 4096 give the word 0x10000800. The word's bits are copied into the float unchanged, not
    // converted to a number.
    const auto cu = static_cast<std::uint32_t>(u < 0 ? 0 : (u > 0xFFFF ? 0xFFFF : u));
    const auto cv = static_cast<std::uint32_t>(t < 0 ? 0 : (t > 0xFFFF ? 0xFFFF : t));
    const std::uint32_t word = cu | (cv << 16);
    std::memcpy(&v.u, &word, 4);
    v.v = 0.0f;
}

// The device colour of a record's RGBA, the alpha scaled.
std::uint32_t DeviceColour(const float colour[4], float alphaScale)
{
    return ConvertColourToArgb(PackColour(colour[0], colour[1], colour[2], colour[3] * alphaScale));
}

// Half a texel in 1/4096 units for the texture of a material (0 when it has none).
void HalfTexel(MaterialHandle material, int& du, int& dv)
{
    // A texture 64 texels wide gives 2048 / 64 = 32 units. The division is whole, so a width above
    // 2048 gives 0. The zero tests keep it from dividing by an unset size.
    du = dv = 0;
    const EngineMaterial* m = EngineMaterialManager::Get(material);
    if (!m || !m->texture)
        return;
    if (m->texture->width)
        du = kTexUnit / 2 / m->texture->width;
    if (m->texture->height)
        dv = kTexUnit / 2 / m->texture->height;
}

// The rotation of a record: from the quaternion, else about x, y and z by the negated angles.
void Rotation(Matrix44& out, bool useQuat, const Quat& q, const float euler[3])
{
    if (useQuat)
        Quat_ToMatrix44(out, q);
    else
        Matrix44_FromEuler(out, Vec3{euler[0], euler[1], euler[2], 0.0f});
}

// rotation · translation(x, y, z)
void Place(Matrix44& out, const Matrix44& rotation, float x, float y, float z)
{
    Matrix44 t;
    Matrix44_SetTranslation(t, x, y, z);
    Matrix44_Multiply(rotation, t, out);
}

void ZeroCameraMatrices(int region)
{
    for (int i = 0; i < 3; ++i)
        if (Matrix44* m = RenderRegionManager::CameraMatrix(region, i))
            std::memset(m->m, 0, sizeof(m->m));
}

} // namespace

CVELT_RenderComponent& CVELT_RenderComponent::Get()
{
    return g_velt;
}

// Set the services before Subscribe and keep them until Unsubscribe, since those two start and
// stop whatever is set at the time. With null, the drawing methods fall back on the recording
// services.
void CVELT_RenderComponent::SetServices(CVELT_RenderServices* services)
{
    m_services = services;
}

// Without a channel for the event no subscription is made, but the particle state is still cleared
// and the services are still started.
void CVELT_RenderComponent::Subscribe()
{
    if (EventType<CVELT_InterpolatedDrawListEvent>::channel)
        Router::Subscribe<CVELT_InterpolatedDrawListEvent>(this, &CVELT_RenderComponent::OnDrawList);
    m_particles = CVELT_ParticleState{};
    if (m_services)
        m_services->Start();
}

void CVELT_RenderComponent::Unsubscribe()
{
    Router::Unsubscribe<CVELT_InterpolatedDrawListEvent>(this, &CVELT_RenderComponent::OnDrawList);
    if (m_services)
        m_services->Stop();
}

void CVELT_RenderComponent::Shutdown()
{
    m_drawList = nullptr;
    for (CVELT_LightMapSlot& s : m_slots)
        s = CVELT_LightMapSlot{};
    m_layerCount = 0;
    m_cameraCount = 0;
}

// Goes further than Shutdown, which keeps the heap, the particle state and the services; after
// this they must be set again.
void CVELT_RenderComponent::Reset()
{
    m_drawList = nullptr;
    m_heap = nullptr;
    for (CVELT_LightMapSlot& s : m_slots)
        s = CVELT_LightMapSlot{};
    m_layerCount = 0;
    m_cameraCount = 0;
    m_particles = CVELT_ParticleState{};
    m_services = nullptr;
}

// Draws one frame from the current list. The layer table and the camera entry are rebuilt on each
// call, and every record selects the region of its layer before it is drawn, so records of
// different layers may be mixed freely in the list.
void CVELT_RenderComponent::Render(RenderView* view, const std::uint64_t* timeMs)
{
    CVELT_RenderServices& services = m_services ? *m_services : CVELT_RecordingRenderServices::Get();
    const std::uint64_t now = timeMs ? *timeMs : 0;
    // Comes before the list test, so particles advance even in frames that have nothing to draw.
    services.UpdateParticles(m_particles, now);
    if (!m_drawList)
        return;
    m_renderView = view ? *view : RenderView{};
    m_view = m_renderView.view;
    m_extra = m_renderView.world;
    m_layerCount = 0;
    m_cameraCount = 0;
    m_skipReported = false;
    // This region is the parent of the sub-regions made below and is made active again at the end.
    m_savedRegion = RenderRegionManager::CurrentRegion();

    const CVELT_DrawList& list = *m_drawList;
    // Has to come before the first SelectRegion: CreateLayerRegion links a layer to the camera and
    // copies its matrices at the moment the region is made.
    if (CVELT_ClampCount(list.cameraCount, CVELT_DrawList::kCameras) > 0)
        FillCamera(list.camera[0]);
    const double seconds = TimeMsToSeconds(&now);
    const int sprites = CVELT_ClampCount(list.spriteCount, CVELT_DrawList::kSprites);
    const CVELT_LayerRegion* entry = nullptr;
    for (int i = 0; i < sprites; ++i)
    {
        const CVELT_DrawSprite& s = list.sprites[i];
        if (!SelectRegion(s.layer, entry))
            continue;
        // A sprite with both flags set is drawn as a grid.
        if (s.flags & kSpriteGrid)
            DrawGrid(s);
        else if (s.flags & kSpriteWaving)
            DrawWaving(s, seconds);
        else
            DrawSprite(s);
    }
    const int texts = CVELT_ClampCount(list.textCount, CVELT_DrawList::kTexts);
    for (int i = 0; i < texts; ++i)
        if (SelectRegion(list.texts[i].layer, entry))
            DrawText(list.texts[i]);
    const int models = CVELT_ClampCount(list.modelCount, CVELT_DrawList::kModels);
    for (int i = 0; i < models; ++i)
        if (SelectRegion(list.models[i].layer, entry))
            DrawModel(list.models[i], entry, list.lights);
    const int puppets = CVELT_ClampCount(list.puppetCount, CVELT_DrawList::kPuppets);
    for (int i = 0; i < puppets; ++i)
        if (SelectRegion(list.puppets[i].layer, entry))
            DrawPuppet(list.puppets[i], entry, list.lights);

    // A negative index means there was no region to go back to.
    if (m_savedRegion >= 0 && RenderRegionManager::CurrentRegion() != m_savedRegion)
        RenderRegionManager::SetActiveRenderRegion(m_savedRegion);
}

// The camera's view: its rotation times the translation to its position, times the render view's
// world matrix when the record asks for it; its projection is the layer perspective from there.
void CVELT_RenderComponent::FillCamera(const CVELT_DrawCamera& camera)
{
    CVELT_CameraEntry& e = m_camera;
    e.cameraId = camera.cameraId;
    e.flags = camera.layer.flags;
    e.layerId = camera.layer.layerId;
    e.position[0] = camera.x;
    e.position[1] = camera.y;
    e.position[2] = camera.z;
    Matrix44 r;
    Rotation(r, camera.mode != 0, camera.orientation, camera.euler);
    Place(e.view, r, camera.x, camera.y, camera.z);
    // The product is written over its own left operand, so Matrix44_Multiply has to accept an
    // output that is also an input.
    if (camera.flags & kCameraExtraMatrix)
        Matrix44_Multiply(e.view, m_extra, e.view);
    // Uses the position alone; the camera's rotation affects only the view matrix.
    SetLayerPerspective(e.projection, camera.x, camera.y, camera.z);
    m_cameraCount = 1;
}

// Returns the region of a layer, making it at the layer's first use in the frame. Later
// descriptors with the same layerId get that region whatever their own rectangle says. A layer
// that asks for neither a sub-region nor a texture uses region 0, and -1 means that no region
// could be made.
int CVELT_RenderComponent::CreateLayerRegion(const CVELT_LayerDesc& desc)
{
    for (int i = 0; i < m_layerCount; ++i)
        if (m_layers[i].desc.layerId == desc.layerId)
            return m_layers[i].region;
    if (!(desc.flags & (kLayerSubRegion | kLayerTexture)))
        return 0;
    if (m_layerCount >= kLayerRegions)
    {
        // Replaces the general reason that SelectRegion put there, so the message names the full
        // table.
        m_failure = "no room for a ninth layer region";
        return -1;
    }
    // The entry is filled in place but counted only at the end, so a failed creation leaves
    // nothing for later lookups to find.
    CVELT_LayerRegion& e = m_layers[m_layerCount];
    int region = -1;
    if (desc.flags & kLayerSubRegion)
    {
        const RenderRegion* saved = RenderRegionManager::Region(m_savedRegion);
        // The target sizes are divisors in the scaling below, so both must be above zero.
        if (!saved || saved->targetWidth <= 0 || saved->targetHeight <= 0)
            return -1;
        // From the saved region's coordinate space into its pixels, then clipped to it.
        int x = static_cast<int>(static_cast<double>(desc.x) * saved->width / saved->targetWidth);
        // With a saved region 720 pixels high and a target height of 480, a y of 240 becomes 240 *
        // 720 / 480 = 360. The product is taken in double, so only the final cast drops a
        // fraction.
        int y = static_cast<int>(static_cast<double>(desc.y) * saved->height / saved->targetHeight);
        int w = static_cast<int>(static_cast<double>(desc.width) * saved->width / saved->targetWidth);
        int h = static_cast<int>(static_cast<double>(desc.height) * saved->height / saved->targetHeight);
        // The corner is limited first, so that the room left beside it cannot be negative. In a
        // region 1280 wide, x 1000 with width 400 is cut to a width of 280.
        x = x < saved->width ? x : saved->width;
        y = y < saved->height ? y : saved->height;
        w = w < saved->width - x ? w : saved->width - x;
        h = h < saved->height - y ? h : saved->height - y;
        char name[RenderRegionManager::kNameLength];
        // The table index keeps the names of one frame's sub-regions apart: VELTREGION0,
        // VELTREGION1 and so on.
        std::snprintf(name, sizeof name, "VELTREGION%d", m_layerCount);
        region =
            RenderRegionManager::CreateRegion(name, x, y, w, h, kRegionChild, 6, 48, 0, 0, m_savedRegion);
        if (region < 0)
            return -1;
        // The entry keeps the clipped rectangle in pixels, not the one in the layer's coordinates.
        e.desc = {desc.flags,
                  desc.layerId,
                  static_cast<std::uint16_t>(x),
                  static_cast<std::uint16_t>(y),
                  static_cast<std::uint16_t>(w),
                  static_cast<std::uint16_t>(h)};
        // A sub-region gets no camera, even when the camera names its layer, so its models and
        // puppets take the path without a camera. With the identity as view, the projection slot
        // carries the frame's view matrix.
        e.camera = nullptr;
        e.view = Matrix44_Identity();
        e.projection = m_view;
    }
    else
    {
        // Unlike a sub-region, the size is not scaled to the saved region, only capped: a layer of
        // 400 x 200 gets a region of 256 x 200.
        const int w = desc.width < kSpecRegionMax ? desc.width : kSpecRegionMax;
        const int h = desc.height < kSpecRegionMax ? desc.height : kSpecRegionMax;
        region = RenderRegionManager::CreateRegion("SPECREGION", 0, 0, w, h, 0x86, 6, 48, w, h);
        if (region < 0)
            return -1;
        // The layer's texture is bound by its owner; the kit names none yet.
        RenderRegionManager::Region(region)->backgroundColour = 0xFF000000u;
        e.desc = {desc.flags,
                  desc.layerId,
                  desc.x,
                  desc.y,
                  static_cast<std::uint16_t>(w),
                  static_cast<std::uint16_t>(h)};
        // A layer with no camera filming it is drawn like a sub-region.
        e.camera = m_cameraCount > 0 && m_camera.layerId == desc.layerId ? &m_camera : nullptr;
        // Copies of the camera's matrices, complete by now because Render fills the camera before
        // any region is made.
        e.view = e.camera ? e.camera->view : Matrix44_Identity();
        e.projection = e.camera ? e.camera->projection : m_view;
    }
    e.region = region;
    ZeroCameraMatrices(region);
    ++m_layerCount;
    return region;
}

// Prints at most one message per frame, for the first layer skipped; Render clears the mark at the
// start of the next one. Without this, each record of a failing layer would print its own.
void CVELT_RenderComponent::SkipLayer(const CVELT_LayerDesc& desc, const char* why)
{
    if (m_skipReported)
        return;
    m_skipReported = true;
    DebugPrint("CVELT_RenderComponent::Render - layer %u skipped this frame: %s\n",
               static_cast<unsigned>(desc.layerId), why);
}

// Makes the layer's region active and finds its table entry. A true result with a null entry means
// that the layer draws into region 0 without an entry of its own, so callers must test entry
// before using it. On false the record is not drawn.
bool CVELT_RenderComponent::SelectRegion(const CVELT_LayerDesc& desc, const CVELT_LayerRegion*& entry)
{
    m_failure = "its region cannot be made";
    const int region = CreateLayerRegion(desc);
    entry = nullptr;
    if (region < 0)
    {
        SkipLayer(desc, m_failure);
        return false;
    }
    for (int i = 0; i < m_layerCount; ++i)
        if (m_layers[i].desc.layerId == desc.layerId)
            entry = &m_layers[i];
    // Many records in a row share a layer, so the region is switched only when it changes.
    if (region != RenderRegionManager::CurrentRegion())
        RenderRegionManager::SetActiveRenderRegion(region);
    return true;
}

// The filled test matters because an empty slot still holds some id, which could equal the one
// asked for.
const CVELT_LightMapSlot* CVELT_RenderComponent::Slot(std::uint32_t id) const
{
    for (const CVELT_LightMapSlot& s : m_slots)
        if (s.filled && s.id == id)
            return &s;
    return nullptr;
}

// Blends the four map bytes around a point. Positions 0 to 512 map to 0.5 to 30.5 cells: x 256
// gives 15.5, which is halfway between columns 15 and 16. When no filled slot has the id, it
// returns false and leaves out unchanged.
bool CVELT_RenderComponent::SampleLightMap(std::uint32_t id, float x, float y, float& out) const
{
    const CVELT_LightMapSlot* slot = Slot(id);
    if (!slot)
        return false;
    // Kept within the int range before truncation (NaN as far left); the cells clamp after.
    const float u = Clamp(x / 512.0f * 30.0f + 0.5f, -1.0e6f, 1.0e6f);
    const float v = Clamp(y / 512.0f * 30.0f + 0.5f, -1.0e6f, 1.0e6f);
    int i = static_cast<int>(u);
    int j = static_cast<int>(v);
    // The cast truncates toward zero, so a point left of the map gives a negative fraction; the
    // clamp turns it into 0.
    const float fu = Clamp(u - static_cast<float>(i), 0.0f, 1.0f);
    const float fv = Clamp(v - static_cast<float>(j), 0.0f, 1.0f);
    // The last cell is 30, so that the neighbour at i + 1 or j + 1 is at most 31 and stays inside
    // the 32 x 32 map.
    i = i < 0 ? 0 : (i < kLightMapSide - 2 ? i : kLightMapSide - 2);
    j = j < 0 ? 0 : (j < kLightMapSide - 2 ? j : kLightMapSide - 2);
    // Divided by 256, a full byte gives 255 / 256, just under full light; DrawGrid divides by 255.
    const auto at = [slot](int col, int row) { return slot->map[row * kLightMapSide + col] / 256.0f; };
    out = (1.0f - fu) * (1.0f - fv) * at(i, j) + fu * (1.0f - fv) * at(i + 1, j) +
          (1.0f - fu) * fv * at(i, j + 1) + fu * fv * at(i + 1, j + 1);
    return true;
}

// An off-centre perspective through a window that stays fixed in the plane z = 0, reaching
// 0.578947 to each side of the origin, seen from (x, y, z). Moving the eye sideways shifts the
// frustum and not the window. An eye in front of the plane (z above 0) gives the identity.
void CVELT_RenderComponent::SetLayerPerspective(Matrix44& out, float x, float y, float z)
{
    Matrix44_SetIdentity(out);
    if (z > 0.0f)
        return;
    constexpr float kHalf = 0.578947f;
    const float d = -z;
    // The window's edges relative to the eye: with x at 0.1 they lie at -0.678947 and 0.478947.
    const float left = -kHalf - x;
    const float right = kHalf - x;
    const float bottom = -kHalf - y;
    const float top = kHalf - y;
    const float zNear = d;
    const float zFar = d + 1000.0f;
    Matrix44_SetDiagonal(out, 0.0f);
    // For an eye at z = -1 the scale is 2 / 1.157894, about 1.727. The depth terms below map the
    // window plane to 0 and the plane 1000 units beyond it to 1.
    out.m[0][0] = 2.0f * d / (right - left);
    out.m[1][1] = 2.0f * d / (top - bottom);
    out.m[2][0] = (left + right) / (left - right);
    out.m[2][1] = (top + bottom) / (bottom - top);
    out.m[2][2] = zFar / (zFar - zNear);
    out.m[2][3] = 1.0f;
    out.m[3][2] = zNear * zFar / (zNear - zFar);
}

// Builds four corners in strip order, gives each its own light and texture coordinates, and
// submits them as one strip. The map's light scales only the alpha, so a dark spot fades the
// sprite and does not blacken it.
void CVELT_RenderComponent::DrawSprite(const CVELT_DrawSprite& s)
{
    float cx[4], cy[4];
    if (s.flags & kSpriteSlanted)
    {
        // The slanted variant takes the position as its centre and uses neither rotation nor
        // pivot. Factors 0 and 1 with a size of 100 x 100 put the corners 37.5 to either side and
        // 50 above and below.
        const float a = s.shape[0] * s.height * 0.375f;
        const float b = s.shape[1] * s.height * 0.5f;
        const float c = s.shape[1] * s.width * 0.375f;
        const float d = s.shape[0] * s.width * -0.5f;
        const float xs[4] = {s.x - c - a, s.x + c - a, s.x - c + a, s.x + c + a};
        const float ys[4] = {s.y - d - b, s.y + d - b, s.y - d + b, s.y + d + b};
        for (int k = 0; k < 4; ++k)
        {
            cx[k] = xs[k];
            cy[k] = ys[k];
        }
    }
    else
    {
        // Here the position is a corner and not the centre. The strip starts with the two corners
        // at y + height, which the texture coordinates further down rely on.
        const float xs[4] = {s.x, s.x + s.width, s.x, s.x + s.width};
        const float ys[4] = {s.y + s.height, s.y + s.height, s.y, s.y};
        const float px = s.x + s.pivotX;
        const float py = s.y + s.pivotY;
        const float cr = std::cos(s.rotation);
        const float sr = std::sin(s.rotation);
        for (int k = 0; k < 4; ++k)
        {
            cx[k] = xs[k];
            cy[k] = ys[k];
            // Corners of an unrotated sprite skip the sum, which keeps them free of rounding from
            // subtracting and adding back the pivot.
            if (s.rotation != 0.0f)
            {
                const float dx = xs[k] - px;
                const float dy = ys[k] - py;
                cx[k] = px + dx * cr - dy * sr;
                cy[k] = py + dx * sr + dy * cr;
            }
        }
    }
    int du = 0, dv = 0;
    HalfTexel(s.material, du, dv);
    // The edges are drawn in by half a texel so that filtering does not reach across to the
    // opposite edge of the texture. With origin 0 and a width of 64 texels, u runs from 32 to
    // 4064.
    const int u0 = (s.u & 0xFFF) + du;
    const int u1 = (s.u & 0xFFF) + kTexUnit - du;
    const int vBottom = (s.v & 0xFFF) + dv;
    const int vTop = (s.v & 0xFFF) + kTexUnit - dv;
    const int us[4] = {u0, u1, u0, u1};
    const int vs[4] = {vBottom, vBottom, vTop, vTop};
    const float z = Clamp(s.z, -1.0f, 1.0f);
    const bool lit = (s.flags & kSpriteLit) != 0;
    EngineVertex v[4] = {};
    for (int k = 0; k < 4; ++k)
    {
        v[k].x = cx[k];
        v[k].y = cy[k];
        v[k].z = z;
        float light = 1.0f;
        // A sprite marked as lit whose map is not loaded is drawn at full light.
        if (lit && !SampleLightMap(s.lightMapId, cx[k], cy[k], light))
            light = 1.0f;
        v[k].colour = DeviceColour(s.colour, light);
        SetTexCoords(v[k], us[k], vs[k]);
    }
    PrimitiveBuilder b;
    Scene::BeginPrimitive(b, kSpriteFormat);
    Scene::DrawStrip(b, 4, v, 0);
    Scene::CommitVertices();
    // No draw record is added when the builder ended up without a primitive.
    if (b.primitive)
        Scene::AddDrawRecordScreen(s.material, b.primitive, kSpriteRecordFlags);
}

// 31 rows of 32 vertex pairs; with a light map each vertex's alpha takes the map's byte, the map
// read from its last row upwards.
void CVELT_RenderComponent::DrawGrid(const CVELT_DrawSprite& s)
{
    // A lit sprite without a filled slot takes the plain colour, like an unlit one. With a map
    // there is one vertex per map byte along each side, so the grid must not have more than
    // kLightMapSide - 1 cells a side, or the colour index would run past the table.
    const CVELT_LightMapSlot* slot = (s.flags & kSpriteLit) ? Slot(s.lightMapId) : nullptr;
    const float stepX = s.width / kGridCells;
    const float stepY = s.height / kGridCells;
    const float z = Clamp(s.z, -1.0f, 1.0f);
    const int u0 = s.u & 0xFFF;
    const int v0 = s.v & 0xFFF;
    // One colour per map byte (or one for all): each is used by two rows of vertices.
    std::uint32_t colours[kLightMapBytes];
    const std::uint32_t plain = DeviceColour(s.colour, 1.0f);
    // Vertex row 0 takes map row 31 and vertex row 31 takes map row 0. Dividing by 255 lets a full
    // byte keep the sprite's whole alpha.
    if (slot)
        for (int row = 0; row < kLightMapSide; ++row)
            for (int col = 0; col < kLightMapSide; ++col)
                colours[row * kLightMapSide + col] = DeviceColour(
                    s.colour, slot->map[(kLightMapSide - 1 - row) * kLightMapSide + col] / 255.0f);
    PrimitiveBuilder b;
    Scene::BeginPrimitive(b, kSpriteFormat);
    EngineVertex row[2 * (kGridCells + 1)] = {};
    for (int r = 0; r < kGridCells; ++r)
    {
        for (int c = 0; c <= kGridCells; ++c)
        {
            // k picks the near or far edge of the strip. The far edge of strip r has the same
            // positions and colours as the near edge of strip r + 1, so the strips join without a
            // seam.
            for (int k = 0; k < 2; ++k)
            {
                EngineVertex& v = row[2 * c + k];
                v.x = s.x + stepX * static_cast<float>(c);
                v.y = s.y + stepY * static_cast<float>(r + k);
                v.z = z;
                v.colour = slot ? colours[(r + k) * kLightMapSide + c] : plain;
                // Multiplying before dividing keeps the far edge exact: column 1 of 31 lands at
                // 132, and column 31 at 4096, where 31 steps of 132 would reach only 4092. The v
                // coordinate falls as y grows.
                SetTexCoords(v, u0 + kTexUnit * c / kGridCells,
                             v0 + kTexUnit - kTexUnit * (r + k) / kGridCells);
            }
        }
        Scene::DrawStrip(b, 2 * (kGridCells + 1), row, 0);
    }
    Scene::CommitVertices();
    if (b.primitive)
        Scene::AddDrawRecordScreen(s.material, b.primitive, kSpriteRecordFlags);
}

// Two rows of 33 vertex pairs; each pair's u sways by 70 sin(8 (x / 10 + s / 2)) units.
void CVELT_RenderComponent::DrawWaving(const CVELT_DrawSprite& s, double seconds)
{
    // Only the texture coordinates sway; the sprite's outline stays still. Each of the two strips
    // covers half the height.
    const float stepX = s.width / kWaveSteps;
    const float half = s.height * 0.5f;
    const float z = Clamp(s.z, -1.0f, 1.0f);
    const int u0 = s.u & 0xFFF;
    const int v0 = s.v & 0xFFF;
    const bool lit = (s.flags & kSpriteLit) != 0;
    PrimitiveBuilder b;
    Scene::BeginPrimitive(b, kSpriteFormat);
    EngineVertex row[2 * (kWaveSteps + 1)];
    for (int r = 0; r < 2; ++r)
    {
        for (int c = 0; c <= kWaveSteps; ++c)
        {
            const float x = s.x + stepX * static_cast<float>(c);
            // 70 units are about 1.7% of the texture's width. The phase grows by 4 per second, so
            // one swing takes about 1.57 seconds. It depends on the absolute x, so sprites side by
            // side move as one surface.
            const double sway = 70.0 * std::sin(8.0 * (static_cast<double>(x) / 10.0 + seconds / 2.0));
            // Without the clamp, the sway would carry the outer columns past the texture's edges;
            // a first column at 0 stays at 0 while the sway is negative.
            const float u = Clamp(static_cast<float>(u0 + kTexUnit * c / kWaveSteps + sway), 0.0f, kTexUnit);
            for (int k = 0; k < 2; ++k)
            {
                EngineVertex& v = row[2 * c + k];
                v = EngineVertex{};
                v.x = x;
                v.y = s.y + half * static_cast<float>(r + k);
                v.z = z;
                float light = 1.0f;
                if (lit && !SampleLightMap(s.lightMapId, v.x, v.y, light))
                    light = 1.0f;
                v.colour = DeviceColour(s.colour, light);
                SetTexCoords(v, static_cast<int>(u), v0 + kTexUnit - kTexUnit * (r + k) / 2);
            }
        }
        Scene::DrawStrip(b, 2 * (kWaveSteps + 1), row, 0);
    }
    Scene::CommitVertices();
    if (b.primitive)
        Scene::AddDrawRecordScreen(s.material, b.primitive, kSpriteRecordFlags);
}

void CVELT_RenderComponent::DrawText(const CVELT_DrawText& t)
{
    CVELT_RenderServices& services = m_services ? *m_services : CVELT_RecordingRenderServices::Get();
    // A font that is not available, or a missing string, draws nothing and prints nothing.
    if (!services.HasFont(t.fontId) || !t.chars)
        return;
    // Only the characters inside the string are drawn.
    if (t.first >= t.length)
        return;
    // The test above keeps this subtraction from wrapping. For a string of 10 characters with
    // first 8 and count 5, the room is 2, so 2 characters are drawn.
    const std::uint32_t room = t.length - t.first;
    const int count = static_cast<int>(t.count < room ? t.count : room);
    float alpha = t.colour[3];
    float light = 1.0f;
    // The light is sampled once, at the text's position, so the whole string fades evenly.
    if ((t.flags & kTextLit) && SampleLightMap(t.lightMapId, t.x, t.y, light))
        alpha *= light;
    const std::uint32_t colour = PackColour(t.colour[0], t.colour[1], t.colour[2], alpha);
    const int x = WholeUnits(t.x);
    const int y = WholeUnits(t.y);
    services.DrawText(t.fontId, t.material, x, y, t.z, colour, t.chars + t.first, count);
    // The second pass draws the same characters with the next material handle and a fixed colour,
    // without the text's own colour or light. The bounds keep the handle valid as a number: above
    // 0x7FFE, adding 1 would leave the 16-bit range.
    if ((t.drawFlags & kTextDrawTwice) && t.material >= 0 && t.material < 0x7FFF)
    {
        const auto over = static_cast<MaterialHandle>(t.material + 1);
        // This changes the material itself, and nothing here sets the old blend mode back.
        EngineMaterialManager::Set_BlendMode(over, 4);
        services.DrawText(t.fontId, over, x, y, t.z, 0x80808080u, t.chars + t.first, count);
    }
}

void CVELT_RenderComponent::DrawModel(const CVELT_DrawModel& m, const CVELT_LayerRegion* entry,
                                      const LightSet& lights)
{
    // The state word is negative once the model is loaded, so a model still loading is left out
    // without a message.
    if (!m.instance || m.instance->state >= 0)
        return;
    CVELT_RenderServices& services = m_services ? *m_services : CVELT_RecordingRenderServices::Get();
    const int region = RenderRegionManager::CurrentRegion();
    CVELT_RenderCamera camera;
    services.SetCameraDefaults(camera);
    Matrix44 world;
    std::uint32_t extra = kModelExtraFlags;
    // On a layer filmed by the camera, view and projection go in the camera, and the world matrix
    // holds only the offset from it: a model at x 5 with the camera at x 2 gets 3. The model's
    // orientation is used only in the other branch.
    if (entry && entry->camera && (entry->desc.flags & (kLayerCamera | kLayerTexture)))
    {
        const CVELT_CameraEntry& c = *entry->camera;
        RenderRegionManager::SetRegionProjection(region, c.projection);
        camera.view = c.view;
        camera.projection = c.projection;
        Matrix44 to, back;
        Matrix44_SetTranslation(to, m.x, m.y, m.z);
        Matrix44_SetTranslation(back, -c.position[0], -c.position[1], -c.position[2]);
        Matrix44_Multiply(to, back, world);
        extra = 0;
    }
    else
    {
        Matrix44 r;
        Rotation(r, m.useQuat != 0, m.orientation, m.euler);
        Place(world, r, m.x, m.y, m.z);
        // An entry that gets here has no camera, so CreateLayerRegion gave it the identity as view
        // and m_view as projection. The product is therefore the same as in the branch below.
        if (entry && (entry->desc.flags & 0x8000))
        {
            Matrix44_Multiply(world, entry->view, world);
            Matrix44_Multiply(world, entry->projection, world);
        }
        else
            Matrix44_Multiply(world, m_view, world);
        camera.view = m_view;
    }
    if (m.flags & kModelLit)
        services.DrawModelLit(m.instance, world, camera, lights, extra);
    else
        services.DrawModel(m.instance, world, camera, extra);
}

void CVELT_RenderComponent::DrawPuppet(const CVELT_DrawPuppet& p, const CVELT_LayerRegion* entry,
                                       const LightSet& lights)
{
    CVELT_RenderServices& services = m_services ? *m_services : CVELT_RecordingRenderServices::Get();
    const int region = RenderRegionManager::CurrentRegion();
    // The filmed path draws the character itself and so needs one. The other path hands the object
    // over as it is, even when it is null.
    if (entry && entry->camera && (entry->desc.flags & (kLayerCamera | kLayerTexture)))
    {
        if (!p.object || !p.object->character)
            return;
        const CVELT_CameraEntry& c = *entry->camera;
        RenderRegionManager::SetRegionProjection(region, c.projection);
        CVELT_RenderCamera fromView;
        services.SetCameraDefaults(fromView);
        fromView.view = m_renderView.view;
        m_renderView.camera.Projection(fromView.projection);
        CVELT_RenderCamera camera;
        // The camera starts as a copy of the frame's own, so what CopyCamera carries over comes
        // from the render view; the layer's view and projection are then put in its place.
        services.CopyCamera(camera, fromView);
        camera.view = c.view;
        camera.projection = c.projection;
        // The light set belongs to the list and serves the puppets that follow, so the doubling is
        // done on a copy: a colour of 0.5 becomes 1.0 for this call only.
        LightSet bright = lights;
        for (int v = 0; v < 3; ++v)
            for (int k = 0; k < 3; ++k)
                bright.colour[v][k] *= 2.0f;
        services.DrawCharacterBody(p.object->character, camera, bright, kPuppetExtraFlags);
        return;
    }
    // Only the position and the object are passed on here; the record's orientation is not.
    const float position[3] = {p.x, p.y, p.z};
    services.DrawCharacter(position, p.object, lights);
}
