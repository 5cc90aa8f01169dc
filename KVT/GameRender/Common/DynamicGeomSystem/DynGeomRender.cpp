/*
 * Feeds ".GOT" text to DynGeomManager and draws its active instances for each view. Loading and
 * unloading run the same text through Parse and differ only in the adding flag. Render walks the
 * active list, skips what IsVisible rejects and picks a draw method by shape. That method asks
 * Evaluate for the size, colour, position and rotation at the given time, builds the geometry and
 * queues it through QueueMesh if its box is in view. Init has to run before files arrive, since it
 * sets up the manager's template list.
 */
#include "GameRender/Common/DynamicGeomSystem/DynGeomRender.h"

#include "Common/Colour.h"
#include "GameRender/Common/SphereMesh.h"
#include "Common/RenderMath.h"
#include "GameRender/Common/RenderMath.h"
#include "GameRender/Common/GroperDirector.h"
#include "GameRender/Common/GropersComponent.h"
#include "Platform/pc/Scene.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// Queues a mesh under a live groper handle; false (nothing queued) for any other.
bool QueueMesh(std::uint16_t handle, Primitive* primitive, const Matrix44* transform, const Matrix44* world,
               std::uint32_t flags)
{
    // Callers count a record only on true, so a material that is not live or a mesh that could not
    // be built leaves m_lastRecords alone.
    if (!GroperDirector::Live(handle) || !primitive || !transform)
        return false;
    GropersComponent::Get().DrawMesh(handle, primitive, transform, world, flags);
    return true;
}

// A texture coordinate × 4096 as 16 bits, clamped in floating point first (NaN gives 0).
std::uint32_t TexCoord(float v)
{
    // 1.0 becomes 4096, so 16 bits reach just under 16 repeats of the texture; negative
    // coordinates become 0.
    const float t = v * 4096.0f;
    if (!(t > 0.0f))
        return 0;
    return t >= 65535.0f ? 65535u : static_cast<std::uint32_t>(t);
}

// Both coordinates share the four bytes at v.u, u in the low half: u 4096 with t 0 is the word
// 0x00001000. This is the layout QueueQuad announces with kEnginePackedTexCoords. The copy by
// memcpy avoids writing through a pointer of another type.
void PutUv(EngineVertex& v, std::uint32_t u, std::uint32_t t)
{
    const std::uint32_t word = (u & 0xFFFF) | (t & 0xFFFF) << 16;
    std::memcpy(&v.u, &word, 4);
}

Vec4 Add(const Vec4& a, const Vec4& b)
{
    return Vec4{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}

Vec4 Sub(const Vec4& a, const Vec4& b)
{
    return Vec4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

Vec4 Scale(const Vec4& a, float s)
{
    return Vec4{a.x * s, a.y * s, a.z * s, 0.0f};
}

// A vector of length zero comes back as zero instead of being divided by zero; DrawRect relies on
// this when its cross product vanishes.
Vec4 Normalise(const Vec4& a)
{
    const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return l > 0.0f ? Scale(a, 1.0f / l) : Vec4{};
}

Vec4 Cross(const Vec4& a, const Vec4& b)
{
    return Vec4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

float Dot(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The translation sits in row 3 of a matrix, so points are treated as row vectors and a product
// applies its left matrix first.
Vec4 LocatorPosition(const FxLocator& l)
{
    return Vec4{l.frame.m[3][0], l.frame.m[3][1], l.frame.m[3][2], 0.0f};
}

AABox BoxOf(const Vec4* points, int count)
{
    // The box starts inside out, at the float limits, so that the first point added replaces both
    // corners.
    AABox b;
    b.min = Vec4{3.402823e38f, 3.402823e38f, 3.402823e38f, 0.0f};
    b.max = Vec4{-3.402823e38f, -3.402823e38f, -3.402823e38f, 0.0f};
    for (int i = 0; i < count; ++i)
        AABB_AddPoint(b, points[i]);
    return b;
}

bool Visible(const RenderView& view, const AABox& box)
{
    // The mask goes in with every clip bit set, and the box counts as visible only when
    // BoxClipCodes leaves none of them.
    std::uint32_t mask = kClipAll;
    BoxClipCodes(view.viewProjection, box, mask);
    return mask == 0;
}

} // namespace

namespace
{

// The file's category is current while it is handed over, so its materials come from it too.
void Parse(void* data, std::uint32_t size, bool adding)
{
    const char* category = ResourceManager::CurrentCategory();
    char source[160];
    std::snprintf(source, sizeof source, "a .GOT file of category %s", category ? category : "none");
    DynGeomManager::Get().ParseBuffer(static_cast<const char*>(data), size, adding, source);
}

} // namespace

bool DynGeomFileHandler::OnLoad(void* data, std::uint32_t size)
{
    Parse(data, size, true);
    return true;
}

// The text is parsed again to learn which templates to remove, so it must still carry the names it
// was loaded with.
void DynGeomFileHandler::OnUnload(void* data, std::uint32_t size)
{
    Parse(data, size, false);
}

DynGeomRender& DynGeomRender::Get()
{
    static DynGeomRender instance;
    return instance;
}

void DynGeomRender::Init(IMemory* heap)
{
    m_heap = heap;
    // The manager is set up before the file type is registered, so a file that arrives finds the
    // template list ready.
    DynGeomManager::Get().Init(heap);
    if (ResourceManager::GetAllocator())
        ResourceManager::RegisterFileType(".GOT", &m_handler, 0);
}

void DynGeomRender::Shutdown()
{
    DynGeomManager::Get().Shutdown();
}

void DynGeomRender::Render(RenderView* view, const std::uint64_t* timeMs)
{
    // Cleared before the null check, so a call without a view reports no records and not those of
    // the previous call.
    m_lastRecords = 0;
    if (!view)
        return;
    const std::uint64_t now = timeMs ? *timeMs : 0;
    DynGeomManager& m = DynGeomManager::Get();
    for (const DynGeomInstance* d = m.Active(); d; d = d->next)
    {
        if (!m.IsVisible(*d, now))
            continue;
        switch (d->templ->payload.shape)
        {
            case kDynGeomRect:
                DrawRect(*view, *d, now);
                break;
            case kDynGeomRect2D:
                DrawRect2D(*view, *d, now);
                break;
            case kDynGeomSphere:
            case kDynGeomEllipsoid:
                DrawEllipsoid(*view, *d, now);
                break;
            default:
                break;
        }
    }
}

void DynGeomRender::QueueQuad(const RenderView& view, const DynGeomTemplate& t, const DynGeomState& s,
                              const Vec4 corners[4])
{
    // Corners must come in order round the quad. The first two take v1 and the last two v0, so in
    // DrawRect the edge at -h shows v1. With the default range, corner 0 gets (0, 4096) and corner
    // 2 gets (4096, 0).
    const std::uint32_t us[4] = {TexCoord(t.u0), TexCoord(t.u1), TexCoord(t.u1), TexCoord(t.u0)};
    const std::uint32_t vs[4] = {TexCoord(t.v1), TexCoord(t.v1), TexCoord(t.v0), TexCoord(t.v0)};
    EngineVertex v[4] = {};
    for (int k = 0; k < 4; ++k)
    {
        v[k].x = corners[k].x;
        v[k].y = corners[k].y;
        v[k].z = corners[k].z;
        PutUv(v[k], us[k], vs[k]);
        SetVertexColour(&v[k], s.colour);
    }
    PrimitiveBuilder b;
    Scene::BeginPrimitive(b, kEnginePosition | kEngineColour | kEnginePackedTexCoords);
    Scene::DrawQuad(v, b);
    Scene::CommitVertices();
    // The corners are already in world space, so the view's own matrix is the whole transform and
    // the box can be tested against viewProjection directly.
    if (b.primitive && Visible(view, BoxOf(corners, 4)) &&
        QueueMesh(t.material, b.primitive, view.frameView, nullptr, kRecordFlags))
        ++m_lastRecords;
}

void DynGeomRender::DrawRect(const RenderView& view, const DynGeomInstance& d, std::uint64_t now)
{
    const DynGeomTemplate& t = d.templ->payload;
    const DynGeomState s = DynGeomManager::Get().Evaluate(d, now);
    const FxLocator& locator = d.locator->payload;
    Matrix44 rotation;
    Matrix44_FromEuler(rotation, s.rotation);
    // These are half sizes: a width of 1 runs from -1 to 1, two units across.
    const float w = s.width, h = s.height;
    const float xs[4] = {-w, w, w, -w};
    const float ys[4] = {-h, -h, h, h};
    Vec4 c[4];
    Matrix44 billboard;
    if (t.flags & kDynGeomCameraFace)
    {
        // The transposed view rotation is its inverse, so it turns the camera's axes into world
        // axes and the card lies parallel to the screen. Only the centre goes through the
        // locator's frame; the locator's rotation does not reach the card.
        Matrix44_TransposeRotation(billboard, view.view);
        const Vec4 at = Matrix44_TransformPoint(locator.frame, s.position.x, s.position.y, s.position.z);
        Matrix44_SetTranslation(billboard, at.x, at.y, at.z);
    }
    for (int k = 0; k < 4; ++k)
    {
        // The rotation comes before the offset, so the shape spins about its own centre and does
        // not circle the locator. kDynGeomCameraFace takes precedence over kDynGeomRotIgnore,
        // which keeps the locator's position but drops its axes.
        const Vec4 r = Matrix44_TransformPoint(rotation, xs[k], ys[k], 0.0f);
        if (t.flags & kDynGeomCameraFace)
            c[k] = Matrix44_TransformPoint(billboard, r.x, r.y, r.z);
        else if (t.flags & kDynGeomRotIgnore)
            c[k] = Add(Add(r, s.position), LocatorPosition(locator));
        else
        {
            // Here the offset is in the locator's space, so it turns along with the locator.
            const Vec4 p = Add(r, s.position);
            c[k] = Matrix44_TransformPoint(locator.frame, p.x, p.y, p.z);
        }
        c[k].w = 0.0f;
    }
    // The card keeps the line between the midpoints of its two h edges and turns about it towards
    // the camera. The side vector is w / 2 long, so a w of 2 gives a tilted card 2 units wide.
    // Seen exactly along that line the cross product is zero and the card shrinks to the line
    // itself. A camera-facing card needs no tilt and is left out.
    if ((t.flags & kDynGeomCameraTilt) && !(t.flags & kDynGeomCameraFace))
    {
        const Vec4 a = Scale(Add(c[0], c[1]), 0.5f);
        const Vec4 b = Scale(Add(c[3], c[2]), 0.5f);
        const Vec4 axis = Normalise(Sub(b, a));
        const Vec4 toCamera = Normalise(Sub(Scale(Add(a, b), 0.5f), view.camera.position));
        const Vec4 side = Scale(Normalise(Cross(axis, toCamera)), w / 2.0f);
        c[0] = Sub(a, side);
        c[1] = Add(a, side);
        c[2] = Add(b, side);
        c[3] = Sub(b, side);
    }
    QueueQuad(view, t, s, c);
}

// Position and size are fractions of the view measured from its top-left corner: x 0.25 with width
// 0.5 covers the middle half. The locator, the rotation and the camera flags play no part.
void DynGeomRender::DrawRect2D(const RenderView& view, const DynGeomInstance& d, std::uint64_t now)
{
    const DynGeomTemplate& t = d.templ->payload;
    const DynGeomState s = DynGeomManager::Get().Evaluate(d, now);
    Vec4 origin, edges[4];
    view.camera.FrustumEdges(origin, edges);
    // The view's four corners at the depth: top-left, top-right, bottom-right, bottom-left.
    Vec4 v[4];
    for (int k = 0; k < 4; ++k)
    {
        // Each edge is stretched until its part along forward equals the depth, which puts the
        // four corners in one plane parallel to the screen. With along 0.8 and depth 4 the scale
        // is 5.
        const float along = Dot(edges[k], view.camera.forward);
        const float scale = along != 0.0f ? s.depth / along : 0.0f;
        v[k] = Add(origin, Scale(edges[k], scale));
    }
    // Blends along the top and bottom edges by fx, then between them by fy. The bottom runs from
    // v[3] to v[2] because the corners go round the view.
    const auto at = [&](float fx, float fy)
    {
        const Vec4 top = Add(v[0], Scale(Sub(v[1], v[0]), fx));
        const Vec4 bottom = Add(v[3], Scale(Sub(v[2], v[3]), fx));
        return Add(top, Scale(Sub(bottom, top), fy));
    };
    const float x = s.position.x, y = s.position.y;
    const Vec4 c[4] = {at(x, y), at(x + s.width, y), at(x + s.width, y + s.height), at(x, y + s.height)};
    QueueQuad(view, t, s, c);
}

Primitive* DynGeomRender::SphereMesh(float ry, float rh, std::uint32_t colour, std::int32_t bands, float us,
                                     float vs, float ue, float ve)
{
    // No bands build nothing: a count below 1 would divide by zero or wrap.
    if (bands < 1)
        return nullptr;
    SphereMeshParams p;
    p.radiusY = ry;
    p.radiusH = rh;
    p.colour = colour;
    p.bands = static_cast<std::uint32_t>(bands > kMaxBands ? kMaxBands : bands);
    p.uStart = us;
    p.vStart = vs;
    p.uEnd = ue;
    p.vEnd = ve;
    return BuildSphereMesh(p);
}

void DynGeomRender::DrawEllipsoid(const RenderView& view, const DynGeomInstance& d, std::uint64_t now)
{
    const DynGeomTemplate& t = d.templ->payload;
    const DynGeomState s = DynGeomManager::Get().Evaluate(d, now);
    const FxLocator& locator = d.locator->payload;
    // A sphere uses its width for both radii and ignores the height; an ellipsoid takes its
    // vertical radius from the height.
    const float vertical = t.shape == kDynGeomSphere ? s.width : s.height;
    Primitive* mesh = SphereMesh(vertical, s.width, s.colour, t.tess, t.u0, t.v0, t.u1, t.v1);
    if (!mesh)
        return;
    Matrix44 object;
    Matrix44_FromEuler(object, s.rotation);
    Matrix44_SetTranslation(object, s.position.x, s.position.y, s.position.z);
    Matrix44 place = locator.frame;
    // With kDynGeomRotIgnore the locator contributes only its position, so its rotation and any
    // scale are dropped.
    if (t.flags & kDynGeomRotIgnore)
    {
        const Vec4 p = LocatorPosition(locator);
        place = Matrix44_Identity();
        Matrix44_SetTranslation(place, p.x, p.y, p.z);
    }
    Matrix44 world, modelView;
    // The order matters: the shape's own rotation and offset first, then the locator, then the
    // view. world is kept apart from modelView because the visibility box is tested in world
    // space.
    Matrix44_Multiply(object, place, world);
    Matrix44_Multiply(world, view.view, modelView);
    const Matrix44* pushed = Scene::PushMatrix(modelView);
    const Vec4 centre{world.m[3][0], world.m[3][1], world.m[3][2], 0.0f};
    AABox box;
    box.min = Vec4{centre.x - s.width, centre.y - s.width, centre.z - s.width, 0.0f};
    box.max = Vec4{centre.x + s.width, centre.y + s.width, centre.z + s.width, 0.0f};
    // The pointer PushMatrix returned is queued, not the local modelView, and nothing is queued
    // when it is null.
    if (pushed && Visible(view, box) && QueueMesh(t.material, mesh, pushed, nullptr, kRecordFlags))
        ++m_lastRecords;
}
