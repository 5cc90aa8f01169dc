// Fuzz target: two of the kit's draw lists through the front-end bridge and renderer on the null
// device. The input gives a render time, then per list seven signed counts and the bytes of the
// records the counts name (sprites, texts, models, light maps, further records, puppets, the
// camera) and of the light set. Counts, slots, frame indices, text ranges, layer descriptors and
// every float are the input's; the pointers are the harness's own (a string, a frame block and
// model instances), their sizes true, since the kit owns what they point to. Whatever the lists
// hold, the bridge and the renderer read only inside their arrays and views.
#include "support/GfxProfileBuilder.h"

#include "Common/ByteReader.h"
#include "EventSystem/Router.h"
#include "Host/Null/NullGfx.h"
#include "Host/Null/NullWindow.h"
#include "Memory/MallocMemory.h"
#include "Platform/DebugPrint.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/CVELT_RenderComponent.h"
#include "Platform/pc/CVELT_SceneBridge.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"

#include <cstdlib>
#include <memory>

namespace
{

constexpr std::size_t kChars = 40;
constexpr std::size_t kBlockBytes = kLightMapFrameOrigin + 3 * kLightMapBytes;

struct Harness
{
    MallocMemory memory;
    host::NullWindow window;
    host::NullGfx gfx{GfxProfileBuilder::Standard()};
    BridgeClock clock;
    char16_t chars[kChars] = {};
    std::uint8_t block[kBlockBytes] = {};
    CVELT_ModelInstance loaded;
    CVELT_ModelInstance unloaded;
    int character = 0;
    CVELT_PuppetObject puppets[2] = {{&loaded, &character}, {nullptr, nullptr}};
    std::unique_ptr<CVELT_DrawList> lists[2] = {std::make_unique<CVELT_DrawList>(),
                                                std::make_unique<CVELT_DrawList>()};
    MaterialHandle material = -1;
};

Harness* SetUp()
{
    static Harness h;
    DebugPrintSetHook(nullptr);
    PCScreen::SetAllocator(&h.memory);
    PCDisplay::ResetSettings();
    PCDisplay::Screen().fullScreen = 0;
    PCDisplay::Screen().width = 128;
    PCDisplay::Screen().height = 128;
    PCPlatform::SetHost(&h.window, &h.gfx);
    if (!PCPlatform::CreateMainWindow(PCPlatform::Get()) || PCScreen::CreateDevice() != host::kGfxOk ||
        !EngineTextureManager::Init(&h.memory))
        std::abort();
    EngineMaterialManager::Init(&h.memory);
    if (!Scene::Init(&h.memory))
        std::abort();
    h.gfx.setLogging(false);
    TextureHandle tex = EngineTextureManager::Register_DynamicTexture("fuzz", 1);
    h.material = EngineMaterialManager::Register_Material(tex, 3, 0, __FILE__, __LINE__);
    Router::SetAllocator(&h.memory);
    CVELT_SceneBridge::Get().SetClock(&h.clock);
    CVELT_SceneBridge::Get().Init();
    h.loaded.state = -1;
    for (std::size_t i = 0; i < kChars; ++i)
        h.chars[i] = static_cast<char16_t>('a' + i % 26);
    for (std::size_t i = 0; i < kBlockBytes; ++i)
        h.block[i] = static_cast<std::uint8_t>(i * 7);
    return &h;
}

// The input's bytes over a record; the pointers are then pointed at the harness's own data.
template <class R> void Fill(ByteReader& in, R* records, int count)
{
    for (int i = 0; i < count; ++i)
        in.Bytes(&records[i], sizeof(R));
}

// A choice among n from a pointer field's low bits.
template <class T> std::size_t Pick(T* p, std::size_t n)
{
    return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(p) % n);
}

void ReadList(ByteReader& in, Harness& h, CVELT_DrawList& list)
{
    list = CVELT_DrawList{};
    std::int32_t* counts[7] = {&list.spriteCount,  &list.textCount,   &list.modelCount, &list.lightMapCount,
                               &list.furtherCount, &list.puppetCount, &list.cameraCount};
    for (std::int32_t* c : counts)
        *c = in.I8();
    Fill(in, list.sprites, CVELT_ClampCount(list.spriteCount, CVELT_DrawList::kSprites));
    Fill(in, list.texts, CVELT_ClampCount(list.textCount, CVELT_DrawList::kTexts));
    Fill(in, list.models, CVELT_ClampCount(list.modelCount, CVELT_DrawList::kModels));
    Fill(in, list.lightMaps, CVELT_ClampCount(list.lightMapCount, CVELT_DrawList::kLightMaps));
    Fill(in, list.further, CVELT_ClampCount(list.furtherCount, CVELT_DrawList::kFurther));
    Fill(in, list.puppets, CVELT_ClampCount(list.puppetCount, CVELT_DrawList::kPuppets));
    Fill(in, list.camera, CVELT_ClampCount(list.cameraCount, CVELT_DrawList::kCameras));
    in.Bytes(&list.lights, sizeof list.lights);
    for (CVELT_DrawSprite& s : list.sprites)
        s.material = s.material & 1 ? h.material : s.material;
    for (CVELT_DrawText& t : list.texts)
    {
        t.chars = Pick(t.chars, 4) ? h.chars : nullptr;
        t.length = static_cast<std::uint32_t>(t.length % (kChars + 1));
    }
    CVELT_ModelInstance* instances[3] = {nullptr, &h.loaded, &h.unloaded};
    for (CVELT_DrawModel& m : list.models)
        m.instance = instances[Pick(m.instance, 3)];
    for (CVELT_DrawLightMap& m : list.lightMaps)
    {
        m.frames = Pick(m.frames, 4) ? h.block : nullptr;
        m.frameBytes = static_cast<std::uint32_t>(m.frameBytes % (kBlockBytes + 1));
    }
    for (CVELT_DrawLightMap& m : list.further)
    {
        m.frames = nullptr;
        m.frameBytes = 0;
    }
    CVELT_PuppetObject* objects[3] = {nullptr, &h.puppets[0], &h.puppets[1]};
    for (CVELT_DrawPuppet& p : list.puppets)
        p.object = objects[Pick(p.object, 3)];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Harness* h = SetUp();
    ByteReader in(data, size);
    const std::uint64_t render = in.U8();
    CVELT_SceneBridge& bridge = CVELT_SceneBridge::Get();
    CVELT_RenderComponent& velt = CVELT_RenderComponent::Get();
    bridge.Reset();
    velt.Reset();
    velt.Subscribe();
    for (int i = 0; i < 2; ++i)
    {
        ReadList(in, *h, *h->lists[i]);
        h->clock.snapshotMs = 100u * static_cast<std::uint64_t>(i);
        CVELT_DrawListEvent e{h->lists[i].get()};
        bridge.OnDrawList(&e);
    }
    if (!Scene::Begin())
        std::abort();
    const int full = RenderRegionManager::CreateRegion("fullscreen", 0, 0, 128, 128, 0x16, 0, 48, 0, 0);
    const int overlay = RenderRegionManager::CreateRegion("overlay", 0, 0, 128, 128, 0x30, 0, 48, 512, 512);
    RenderRegionManager::SetActiveRenderRegion(overlay);
    h->clock.renderMs = render;
    bridge.Sync();
    RenderView view;
    velt.Render(&view, &render);
    if (RenderRegionManager::CurrentRegion() != overlay || full < 0)
        std::abort();
    Scene::End();
    velt.Unsubscribe();
    return 0;
}
