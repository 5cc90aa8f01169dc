/*
 * Runs a spark effect for the boost power-ups. OnPowerUps copies their latest records; Update ages
 * and moves the sparks, emits new ones on a ring around each power-up that stays active, and
 * pushes the remaining ones along its axis when it turns inactive; Render colours the sparks and
 * draws them as one batch. m_motion and m_sprites are parallel arrays: entry i of both is the same
 * spark, and the first m_count entries are live, so adding or removing a spark must touch both.
 */
#include "GameRender/Common/BoostPowerUpRender.h"

#include "Common/Colour.h"
#include "Common/Random.h"
#include "EventSystem/Router.h"
#include "Platform/MaterialManager.h"
#include "Resource/ResourceManager.h"

#include <cmath>

namespace
{

constexpr float kTwoPi = 6.28318530718f;
constexpr int kFirstKind = 10;
constexpr int kKinds = 6;

float RandomUnit()
{
    return static_cast<float>(Random_Next()) / static_cast<float>(kRandomMax);
}

} // namespace

BoostPowerUpRender& BoostPowerUpRender::Get()
{
    static BoostPowerUpRender instance;
    return instance;
}

double BoostPowerUpRender::TimeMsToSeconds(const std::uint64_t* timeMs)
{
    // The high half counts units of 2^32 ms, and 16777216 * 0.256 = 4294967.296 is that unit in
    // seconds. The pointer must not be null; Update puts a zero in its place.
    const auto low = static_cast<std::uint32_t>(*timeMs);
    const auto high = static_cast<std::uint32_t>(*timeMs >> 32);
    return static_cast<double>(low) * 0.001 + static_cast<double>(high) * 16777216.0 * 0.256;
}

void BoostPowerUpRender::Init(IMemory* heap)
{
    m_heap = heap;
}

void BoostPowerUpRender::Subscribe()
{
    // The category is given back as it was found (the pointer itself).
    const char* category = ResourceManager::CurrentCategory();
    ResourceManager::SetCategory("stadium");
    EngineTextureManager::Set_Context("");
    ModelRender::LoadModel(15, "pick-up", &m_pickup, "stadium", -1);
    Router::RegisterEventType<PowerUpRenderStateEvent>();
    Router::Subscribe<PowerUpRenderStateEvent>(this, &BoostPowerUpRender::OnPowerUps);
    ResourceManager::SetCategory("fx");
    EngineTextureManager::Set_Context("");
    m_count = 0;
    m_texture = EngineTextureManager::Register_Texture("flare2", 0xC0000);
    m_material = EngineMaterialManager::Register_Material(m_texture, 30, 0,
                                                          "GameRender\\Common\\BoostPowerUpRender", __LINE__);
    EngineMaterialManager::Set_BlendMode(m_material, 12);
    EngineMaterialManager::Set_AlphaBlend(m_material, true);
    if (EngineMaterial* m = EngineMaterialManager::Get(m_material))
        m->word4 &= ~0x4u;
    // With no power-up marked as active before, the first active Update only notes the time and
    // emits nothing.
    for (int i = 0; i < kPowerUps; ++i)
    {
        m_wasActive[i] = 0;
        m_records[i].flag = 0;
        m_lastEmission[i] = 0.0;
    }
    const float colours[kKinds][3] = {{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.1f}, {0.1f, 1.0f, 0.1f},
                                      {0.1f, 1.0f, 1.0f}, {0.1f, 0.1f, 1.0f}, {1.0f, 0.1f, 1.0f}};
    for (int k = 0; k < kKinds; ++k)
        for (int c = 0; c < 3; ++c)
            m_colours[k][c] = colours[k][c];
    // Zero means that no time has been seen yet; Update then takes the current time as the
    // previous one.
    m_previous = 0.0;
    m_dt = 0.0;
    ResourceManager::SetCategory(category);
}

void BoostPowerUpRender::Unsubscribe()
{
    Router::Unsubscribe<PowerUpRenderStateEvent>(this, &BoostPowerUpRender::OnPowerUps);
    ModelRender::ReleaseRequest(&m_pickup);
    m_pickup.Unload();
    // -1 means no material is held. It is set again below, so a second Unsubscribe gives nothing
    // back twice.
    if (m_material != -1)
        EngineMaterialManager::UnRegister_Material(&m_material);
    m_material = -1;
    if (m_texture)
        EngineTextureManager::UnRegister_Texture(&m_texture);
    m_texture = nullptr;
}

void BoostPowerUpRender::OnPowerUps(PowerUpRenderStateEvent* event)
{
    // Copied by value, so Update does not depend on the event staying alive.
    for (int i = 0; i < kPowerUps; ++i)
        m_records[i] = event->records[i];
}

int BoostPowerUpRender::SparksOf(int owner) const
{
    int n = 0;
    for (int i = 0; i < m_count; ++i)
        n += m_motion[i].owner == owner ? 1 : 0;
    return n;
}

bool BoostPowerUpRender::AddSpark(const Vec4& position, const Vec4& velocity, float age, int owner,
                                  int colourIndex)
{
    // When the arrays are full the spark is refused and nothing changes.
    if (m_count >= kMaxSparks)
        return false;
    SparkMotion& m = m_motion[m_count];
    m.velocity = velocity;
    m.age = age;
    m.owner = owner;
    // Render indexes the colour table with this without a check, so it has to be in range from
    // here on.
    m.colourIndex = colourIndex >= 0 && colourIndex < kKinds ? colourIndex : 0;
    BillboardPoint& s = m_sprites[m_count];
    s = BillboardPoint{};
    s.x = position.x;
    s.y = position.y;
    s.z = position.z;
    s.rotation = 0.0f;
    s.halfSize = kSize;
    s.unused1 = 0x3F800000u; // 1.0
    ++m_count;
    return true;
}

void BoostPowerUpRender::Emit(int index, int count)
{
    const PowerUpRenderRecord& r = m_records[index];
    const Vec4& p = r.position;
    const Vec4& d = r.secondPoint;
    // U = D × (0, 1, 0) and V = U × D, neither normalised: an axis along y gives a ring of radius 0.
    const Vec4 u{-d.z, 0.0f, d.x, 0.0f};
    // An axis of (0, 0, 1) gives U = (-1, 0, 0) and V = (0, 1, 0), a circle of radius kRing. With
    // (0, 0, 2) U has length 2 and V length 4, so the ring becomes an ellipse.
    const Vec4 v{u.y * d.z - u.z * d.y, u.z * d.x - u.x * d.z, u.x * d.y - u.y * d.x, 0.0f};
    // Values 10 to 15 select the six colours: 12 gives index 2, the green one. Others fall back to
    // index 0, white.
    const int kind = static_cast<int>(r.value) - kFirstKind;
    const int colour = kind >= 0 && kind < kKinds ? kind : 0;
    for (int k = 0; k < count && m_count < kMaxSparks; ++k)
    {
        const float theta = kTwoPi * RandomUnit();
        const float sn = std::sin(theta) * kRing, cs = std::cos(theta) * kRing;
        const Vec4 at{p.x + sn * u.x + cs * v.x, p.y + sn * u.y + cs * v.y, p.z + sn * u.z + cs * v.z, 0.0f};
        // At this speed a spark would reach the centre just as its life of kLife seconds ends; the
        // jitter added next makes it miss by a little.
        Vec4 vel{(p.x - at.x) / kLife, (p.y - at.y) / kLife, (p.z - at.z) / kLife, 0.0f};
        vel.x += (2.0f * RandomUnit() - 1.0f) * kJitter;
        vel.y += (2.0f * RandomUnit() - 1.0f) * kJitter;
        vel.z += (2.0f * RandomUnit() - 1.0f) * kJitter;
        AddSpark(at, vel, 0.0f, index, colour);
    }
}

void BoostPowerUpRender::Burst(int index)
{
    const Vec4& d = m_records[index].secondPoint;
    for (int i = 0; i < m_count; ++i)
    {
        if (m_motion[i].owner != index)
            continue;
        // The push is added before the scaling, so the factor acts on both the old velocity and
        // the push. Ages are left alone, and the sparks still expire when they would have.
        Vec4& v = m_motion[i].velocity;
        v.x = (v.x + kBurstPush * d.x) * kBurstFactor;
        v.y = (v.y + kBurstPush * d.y) * kBurstFactor;
        v.z = (v.z + kBurstPush * d.z) * kBurstFactor;
    }
}

void BoostPowerUpRender::Update(RenderViewSet*, const std::uint64_t* timeMs)
{
    const std::uint64_t zero = 0;
    const double now = TimeMsToSeconds(timeMs ? timeMs : &zero);
    // Makes the first step 0 seconds long instead of the whole time since the clock's zero.
    if (m_previous == 0.0)
        m_previous = now;
    m_dt = now - m_previous;
    m_previous = now;
    const auto dt = static_cast<float>(m_dt);
    // An expired spark takes the last one's place, and that one is aged and examined in its turn;
    // the walk never passes the shrinking count.
    int i = 0;
    while (i < m_count)
    {
        m_motion[i].age += dt;
        if (m_motion[i].age >= kLife)
        {
            --m_count;
            m_motion[i] = m_motion[m_count];
            m_sprites[i] = m_sprites[m_count];
        }
        else
            ++i;
    }
    // Runs after the removal, so only live sparks move, and before the emission, so new sparks are
    // first drawn at their place on the ring.
    for (int k = 0; k < m_count; ++k)
    {
        m_sprites[k].x += m_motion[k].velocity.x * dt;
        m_sprites[k].y += m_motion[k].velocity.y * dt;
        m_sprites[k].z += m_motion[k].velocity.z * dt;
    }
    for (int p = 0; p < kPowerUps; ++p)
    {
        const bool active = m_records[p].flag != 0;
        if (active)
        {
            if (m_wasActive[p])
            {
                // Clamped in floating point first: a clock that ran back, or NaN, emits nothing.
                const double wanted = std::floor(kRate * (now - m_lastEmission[p]));
                // The upper limit is tested on the double because converting one beyond the range
                // of int is undefined. Emit stops by itself when the arrays fill up.
                const int n =
                    wanted >= kMaxEmission ? kMaxEmission : (wanted > 0.0 ? static_cast<int>(wanted) : 0);
                Emit(p, n);
            }
            // Moved on in each active Update, so the next count covers only the time since this
            // one.
            m_lastEmission[p] = now;
        }
        else if (m_wasActive[p])
            Burst(p);
        // Set last, because the branches above compare with the previous Update. It also limits
        // Burst to one call for each time a power-up turns inactive.
        m_wasActive[p] = active ? 1 : 0;
    }
}

void BoostPowerUpRender::Render(RenderView* view, const std::uint64_t*)
{
    if (!view)
        return;
    for (int i = 0; i < m_count; ++i)
    {
        const float* c = m_colours[m_motion[i].colourIndex];
        // Alpha falls evenly with age: 1 for a new spark, 0.75 after a quarter of kLife. Update
        // has already removed sparks that reached kLife, so it stays above 0.
        m_sprites[i].colour = PackColour(c[0], c[1], c[2], (kLife - m_motion[i].age) / kLife);
    }
    if (m_count == 0)
        return;
    Matrix44 basis;
    // One basis serves the whole batch, since the sprites all face the same camera.
    Matrix44_TransposeRotation(basis, view->view);
    if (Primitive* prim = Scene::DrawBillboards(basis, m_count, m_sprites))
        Scene::AddDrawRecord(m_material, prim, view->frameView, kRecordFlags);
}
