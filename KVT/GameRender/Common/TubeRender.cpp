/*
 * Draws a triangular prism between two points as three side quads of one primitive, with no end
 * caps. Init registers the material that DrawTube's records use and Shutdown gives it back, so
 * drawing belongs between the two. DrawTube builds two axes across the segment, places three
 * corners at each end and hands the finished primitive to the view through Scene.
 */
#include "GameRender/Common/TubeRender.h"

#include "Common/Colour.h"
#include "GameRender/Common/SphereMesh.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/Scene.h"

#include <cmath>

namespace
{

constexpr const char* kSource = "GameRender\\Common\\TubeRender";

Vec4 Cross(const Vec4& a, const Vec4& b)
{
    return Vec4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// A zero vector comes back as zero instead of being divided by its length, so a tube whose ends
// coincide collapses to a point without producing NaN.
Vec4 Normalised(const Vec4& a)
{
    const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return l > 0.0f ? Vec4{a.x / l, a.y / l, a.z / l, 0.0f} : Vec4{};
}

} // namespace

TubeRender& TubeRender::Get()
{
    static TubeRender instance;
    return instance;
}

void TubeRender::Init(IMemory* heap)
{
    m_heap = heap;
    // The handle doubles as the registered flag: a second Init without a Shutdown keeps the
    // material it already has.
    if (m_material < 0)
    {
        m_material = EngineMaterialManager::Register_Material(EngineTextureManager::NoTexture(), 29, 0,
                                                              kSource, __LINE__);
        EngineMaterialManager::Set_UseTexture(m_material, false);
    }
}

void TubeRender::Shutdown()
{
    if (m_material >= 0)
        EngineMaterialManager::UnRegister_Material(&m_material);
    // Back to -1 so that the next Init registers again and DrawTube adds no record in between.
    m_material = -1;
}

void TubeRender::DrawTube(const RenderView& view, const TubeSegment& t)
{
    const Vec4 d{t.end.x - t.start.x, t.end.y - t.start.y, t.end.z - t.start.z, 0.0f};
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    // The reference axis is the one d has least of, so that the cross product never vanishes.
    Vec4 reference{0.0f, 0.0f, 1.0f, 0.0f};
    if (ay <= ax && ay <= az)
        reference = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    else if (ax <= ay && ax <= az)
        reference = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    const Vec4 n = Normalised(d);
    const Vec4 s = Normalised(Cross(reference, n));
    const Vec4 u = Normalised(Cross(n, s));
    // An equilateral triangle with side size, centred at half its height. With size 2 the corners
    // are (0, 0.866), (-1, -0.866) and (1, -0.866), and the three sides are 2 long.
    const float cs[3][2] = {
        {0.0f, 0.433f * t.size}, {-0.5f * t.size, -0.433f * t.size}, {0.5f * t.size, -0.433f * t.size}};
    Vec4 corner[2][3];
    for (int end = 0; end < 2; ++end)
    {
        const Vec4& at = end == 0 ? t.start : t.end;
        for (int k = 0; k < 3; ++k)
            corner[end][k] =
                Vec4{at.x + s.x * cs[k][0] + u.x * cs[k][1], at.y + s.y * cs[k][0] + u.y * cs[k][1],
                     at.z + s.z * cs[k][0] + u.z * cs[k][1], 0.0f};
    }
    const std::uint32_t argb = ConvertColourToArgb(t.colour);
    PrimitiveBuilder b;
    Scene::BeginPrimitive(b, kImmediateFormat);
    for (int k = 0; k < 3; ++k)
    {
        // The modulo closes the prism: the third face joins corner 2 to corner 0.
        const int k1 = (k + 1) % 3;
        const Vec4* points[4] = {&corner[0][k], &corner[0][k1], &corner[1][k1], &corner[1][k]};
        const std::uint32_t us[4] = {0, 4096, 4096, 0};
        const std::uint32_t vs[4] = {0, 0, 4096, 4096};
        EngineVertex v[4] = {};
        for (int i = 0; i < 4; ++i)
        {
            v[i].x = points[i]->x;
            v[i].y = points[i]->y;
            v[i].z = points[i]->z;
            v[i].colour = argb;
            SetPackedTexCoords(v[i], us[i], vs[i]);
        }
        Scene::DrawQuad(v, b);
    }
    Scene::CommitVertices();
    // Without a primitive or a material there is nothing to refer to, so no record is queued.
    if (b.primitive && m_material >= 0)
        Scene::AddDrawRecord(m_material, b.primitive, view.frameView, kRecordFlags);
}
