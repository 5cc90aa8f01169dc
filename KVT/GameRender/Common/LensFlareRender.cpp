/*
 * Draws a sun disc and two flare sprites as alpha-blended quads while the camera faces the first
 * stadium light direction. Subscribe registers the textures and materials, zeroes the fade and
 * exposes intensity and height as console variables; Render uses those materials until Unsubscribe
 * releases them. Render steps a fade time kept between calls, turns it and the view angle into an
 * alpha for each sprite, and submits the quads to the scene. What it found goes into a report that
 * it resets at the start of the call.
 */
#include "GameRender/Common/LensFlareRender.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "GameRender/Common/RenderMath.h"
#include "GameRender/Common/SphereMesh.h"
#include "GameRender/Common/StadiumLights.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/Scene.h"
#include "Resource/ResourceManager.h"

namespace
{

constexpr const char* kSource = "GameRender\\Common\\LensFlareRender";
constexpr const char* kNames[4] = {"sun", "flare1", "flare2", "flare4"};
constexpr int kSourceLines[4] = {61, 63, 65, 67};
constexpr float kSunDistance = 1500.0f;
constexpr float kAxisStart = 20.0f;
// About the cosine of 45 degrees. Alpha uses it as the zero point of its ramp too, so brightness
// starts from nothing where drawing starts.
constexpr float kThreshold = 0.707f;
constexpr float kMaxFade = 2.0f;
constexpr std::uint32_t kSpriteColour = 0x408080u; // red 0x80, green 0x80, blue 0x40
constexpr std::uint32_t kRecordFlags = 0x1FC20;
char g_emptyContext[1] = {0};

// One sprite. growth and minimum shape its opacity, not its size: the fade scales growth, and
// minimum is the floor of that product.
struct Element
{
    float distance; // along the flare axis; < 0: at the sun point
    float halfSize;
    float growth;
    float minimum;
};
// Row k is drawn with m_materials[k], so the rows keep the order of kNames. With a unit forward
// vector pointing straight at the sun, the two flares sit 20 + 20 = 40 and 20 + 18 = 38 units from
// the camera.
constexpr Element kElements[3] = {
    {-1.0f, 300.0f, 4.0f, 1.0f}, {20.0f, 40.0f, 4.8f, 1.5f}, {18.0f, 15.0f, 4.0f, 2.0f}};

float Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace

LensFlareRender& LensFlareRender::Get()
{
    static LensFlareRender flare;
    return flare;
}

// Resets each slot after releasing it, so a repeated call finds nothing to unregister. The
// material goes before the texture it was registered with.
void LensFlareRender::ReleaseMaterials()
{
    for (int i = 0; i < 4; ++i)
    {
        if (m_materials[i] != -1)
            EngineMaterialManager::UnRegister_Material(&m_materials[i]);
        if (m_textures[i])
            EngineTextureManager::UnRegister_Texture(&m_textures[i]);
        m_materials[i] = -1;
        m_textures[i] = nullptr;
    }
}

void LensFlareRender::Subscribe()
{
    EngineTextureManager::Set_ContextInPlace(g_emptyContext);
    ResourceManager::SetCategory("fx");
    ReleaseMaterials();
    for (int i = 0; i < 4; ++i)
    {
        m_textures[i] = EngineTextureManager::Register_Texture(kNames[i], 0xC0000);
        m_materials[i] =
            EngineMaterialManager::Register_Material(m_textures[i], 46, 0, kSource, kSourceLines[i]);
        EngineMaterialManager::Set_AlphaBlend(m_materials[i], true);
        if (EngineMaterial* m = EngineMaterialManager::Get(m_materials[i]))
            m->word4 &= ~4u; // no depth writes
    }
    m_fade = 0.0f;
    m_previous = 0.0f;
    m_report = Report{};
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* root = r.AddRoot("LensFlareRender", 0, nullptr);
    r.AddArgument(r.AddVariable(root, "Intensity", &m_intensity, CLIVarFloat), "Value", CLI_PARAM_FLOAT,
                  true);
    r.AddArgument(r.AddVariable(root, "Height", &m_height, CLIVarFloat), "Value", CLI_PARAM_FLOAT, true);
}

void LensFlareRender::Unsubscribe()
{
    ReleaseMaterials();
}

std::uint32_t LensFlareRender::Alpha(float d, float growth, float intensity)
{
    // For d 0.8, growth 1 and intensity 0.5 this is 0.093 / 0.293 * 96, about 30.5, so alpha 30.
    // Looking straight at the sun with growth 4 gives 384, cut to 96.
    const float a = (d - kThreshold) / (1.0f - kThreshold) * growth * intensity * 192.0f;
    if (!(a > 0.0f))
        return 0;
    return a >= 96.0f ? 96u : static_cast<std::uint32_t>(a);
}

void LensFlareRender::Render(RenderView* view, const std::uint64_t* timeMs)
{
    m_report = Report{};
    if (PCDisplay::Screen().fxDetail < 1)
        return;
    Vec3 s = StadiumLights::Current().entries[0].direction;
    if (Vec3_LengthSq(s) < 0.1f)
        s = Vec3{0.0f, 1.0f, 0.0f, 0.0f};
    s.y *= m_height;
    const RenderCamera& camera = view->camera;
    Vec3 sn = s, fn = camera.forward;
    Vec3_NormaliseInPlace(sn);
    Vec3_NormaliseInPlace(fn);
    const float d = Dot(sn, fn);
    const Vec3& p = camera.position;
    const Vec3& f = camera.forward;
    // Uses s before normalising, so the distance is 1500 only for a unit direction, and a changed
    // height moves the point as well as tilting it.
    const Vec3 sun{p.x + kSunDistance * s.x, p.y + kSunDistance * s.y, p.z + kSunDistance * s.z, 0.0f};
    const Vec3 start{p.x + kAxisStart * f.x, p.y + kAxisStart * f.y, p.z + kAxisStart * f.z, 0.0f};
    Vec3 axis{sun.x - start.x, sun.y - start.y, sun.z - start.z, 0.0f};
    Vec3_NormaliseInPlace(axis);
    // The transposed view rotation is its inverse: it turns the corner offsets from camera space
    // to world space, which keeps the quads facing the camera.
    Matrix44 toWorld;
    Matrix44_TransposeRotation(toWorld, view->view);

    const float now = static_cast<float>(TimeMsToSeconds(timeMs));
    float elapsed = now - m_previous;
    m_previous = now;
    // Time counts backwards while the sun is out of view, so the fade must be stepped before the
    // return below or it would not run down. From 1.5 s, a 0.5 s step facing away leaves 1.0 s.
    if (d <= kThreshold)
        elapsed = -elapsed;
    m_fade += elapsed;
    m_fade = m_fade < 0.0f ? 0.0f : (m_fade > kMaxFade ? kMaxFade : m_fade);
    m_report.looked = true;
    m_report.d = d;
    m_report.fade = m_fade;
    if (d <= kThreshold)
        return;
    // The fade factor rises linearly with the fade time: 0 at 0 s, 1 at the two-second maximum.
    const float fadeFactor = m_fade / kMaxFade;
    m_report.drew = true;
    const float offsets[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    const std::uint32_t uvs[4][2] = {{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}};
    for (int k = 0; k < 3; ++k)
    {
        const Element& e = kElements[k];
        float grown = fadeFactor * e.growth;
        // At half fade the sun has 0.5 * 4 = 2; at a tenth it would have 0.4 and is raised to its
        // minimum of 1.
        grown = grown < e.minimum ? e.minimum : grown;
        const std::uint32_t alpha = Alpha(d, grown, m_intensity);
        m_report.alphas[k] = alpha;
        const Vec3 centre = e.distance < 0.0f
                                ? sun
                                : Vec3{start.x + e.distance * axis.x, start.y + e.distance * axis.y,
                                       start.z + e.distance * axis.z, 0.0f};
        EngineVertex v[4] = {};
        for (int c = 0; c < 4; ++c)
        {
            Vec3 o;
            Matrix44_TransformNormal(o, toWorld, Vec3{offsets[c][0], offsets[c][1], 0.0f, 0.0f});
            v[c].x = centre.x + e.halfSize * o.x;
            v[c].y = centre.y + e.halfSize * o.y;
            v[c].z = centre.z + e.halfSize * o.z;
            SetVertexColour(&v[c], alpha << 24 | kSpriteColour);
            SetPackedTexCoords(v[c], uvs[c][0], uvs[c][1]);
        }
        PrimitiveBuilder b;
        Scene::BeginPrimitive(b, kImmediateFormat);
        Scene::DrawQuadCorners(v[0], b, v[1], v[2], v[3]);
        Scene::CommitVertices();
        if (b.primitive && view->frameView)
            Scene::AddDrawRecord(m_materials[k], b.primitive, view->frameView, kRecordFlags);
    }
}
