// The front end's particles in the draw queue: each live particle's quad is queued in screen space
// on the current region under the services' own material, which lives between Start and Stop.
#include "Frontend/FrontendRenderServices.h"
#include "Platform/pc/SceneFixture.h"
#include "VELT/FrontendRandom.h"

#include <memory>
#include <string>
#include <vector>

namespace
{

void Collect(void* context, const char* line)
{
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

class FrontendParticleDraw : public SceneTest
{
protected:
    void TearDown() override
    {
        Scene::SetFrameDump(nullptr, nullptr);
        FrontendRenderServices::Get().Stop();
        SceneTest::TearDown();
    }
};

} // namespace

TEST_F(FrontendParticleDraw, EveryLiveParticleIsQueuedUnderTheParticleMaterial)
{
    Start();
    FrontendRandom::Reset();
    FrontendRenderServices& services = FrontendRenderServices::Get();
    services.Start();
    const MaterialHandle material = services.ParticleMaterial();
    ASSERT_NE(material, -1);
    const EngineMaterial* m = EngineMaterialManager::Get(material);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->layer, FrontendRenderServices::kParticleLayer);

    CVELT_ParticleEmitter e;
    e.x = 100.0f;
    e.y = 50.0f;
    e.rateBase = 72.0f; // three a tick
    e.lifeBase = 1.0f;
    e.sizeBase = 8.0f;
    e.red = e.green = e.blue = 1.0f;
    auto state = std::make_unique<CVELT_ParticleState>();
    std::vector<std::string> dump;
    Scene::SetFrameDump(&Collect, &dump);
    const std::uint64_t before = services.Quads();
    ASSERT_TRUE(Scene::Begin());
    FullScreen();
    ASSERT_TRUE(CVELT_ParticleSystem::Register(*state, &e));
    services.UpdateParticles(*state, 1000);
    Scene::End();
    const std::uint64_t quads = services.Quads() - before;
    EXPECT_EQ(quads, 3u);
    ASSERT_EQ(dump.size(), quads + 1);
    EXPECT_EQ(dump[0], "frame 0 regions=0x01 records=3");
    for (std::size_t i = 1; i < dump.size(); ++i)
        EXPECT_EQ(dump[i].rfind("rec layer=30 region=0 material=" + std::to_string(material) +
                                    " flags=0x80000000 prim=4 verts=4 tris=2 ",
                                0),
                  0u)
            << dump[i];

    // Outside a frame nothing is queued; after Stop the material is gone.
    services.UpdateParticles(*state, 1042);
    services.Stop();
    EXPECT_EQ(services.ParticleMaterial(), -1);
    EXPECT_EQ(EngineMaterialManager::Get(material), nullptr);
}
