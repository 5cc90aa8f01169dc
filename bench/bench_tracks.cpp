// Animation tracks and the object natives: (a) one update of 600 tracks of every kind on 200
// objects against the game tick's budget, checked first against a plain evaluator of the same
// formulas; (b) the model spline's evaluation, 10^6 times, against glm::catmullRom and glm::slerp
// of the same keys; (c) 10^6 calls of FENative_GetPosX from a script against as many calls of an
// echo native (the shape of vsorun's Test_Echo, without its printing). Updates of started tracks
// allocate nothing: the layer heap's free bytes are compared across the timed updates.
#include "support/RatioReporter.h"

#include "Common/NameHash.h"
#include "Memory/MallocMemory.h"
#include "Platform/pc/CVELT_DrawList.h"
#include "VELT/CVELT_FrontendManager.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/Layer/CVELT_AnimTrack.h"
#include "VELT/Layer/CVELT_Layer.h"
#include "VELT/Layer/CVELT_LayerObj.h"
#include "VELT/Layer/LayerObj_Model.h"
#include "VELT/Script/CVELT_ScriptManager.h"
#include "VELT/Script/CVELT_VM.h"
#include "VELT/Script/FENatives.h"
#include "VELT/Script/NativeIds.h"
#include "VELT/Script/ScriptSpace.h"
#include "datawriters/LayerSource.h"
#include "datawriters/VsoAssembler.h"

#include <benchmark/benchmark.h>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/spline.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr double kTickNs = 41.667e6;
constexpr std::uint32_t kCalls = 1000000;
// These add up to 200 objects, the number Kit insists on. With three tracks each they make the 600
// that Shared expects, so a changed count means changing both checks.
constexpr int kPlain = 150, kSprites = 20, kModels = 10, kCameras = 10, kCards = 10;
constexpr std::uint32_t kDurationMs = 100000; // 2,399 ticks: nothing ends while timed

std::uint32_t EchoNative(NativeCall& c)
{
    return c.Arg(0);
}
const NativeEntry kEcho[] = {{Crc32_Key("Test_Echo"), EchoNative, 0}, {0, nullptr, 0xFFFFFFFFu}};

// 200 objects: plain ones, sprites, models, cameras and cards; then a script looping over calls.
std::string Source()
{
    std::string s = "layer \"BenchTracks\"\nobject NULL \"Root\" 0\n";
    for (int i = 0; i < kPlain; ++i)
        s += "  object NULL " + std::to_string(1000 + i) + " 0\n    size 10 10\n  end\n";
    for (int i = 0; i < kSprites; ++i)
        s += "  object SPRT " + std::to_string(2000 + i) + " 0 0 0 0 0 0 0 0 0 0 0\n  end\n";
    for (int i = 0; i < kModels; ++i)
        s += "  object MODL " + std::to_string(3000 + i) + " 0 0 0\n  end\n";
    for (int i = 0; i < kCameras; ++i)
        s += "  object CMRA " + std::to_string(4000 + i) + " 0" + std::string(14 * 2, ' ') +
             " 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n  end\n";
    for (int i = 0; i < kCards; ++i)
        s += "  object SKYC " + std::to_string(5000 + i) + " 0 0 0 0\n  end\n";
    // Both functions are the same loop around a different native. Param 0 is the handle, param 4
    // (a byte offset) the number of calls, local 0 the counter. The test stands at the bottom, so
    // a count of 0 would still call once. The native's result is popped and the counter returned,
    // which lets ScriptCalls verify the run.
    s += R"(end
script
.import FENative_GetPosX
.import Test_Echo "Test_Echo"
getpos:
  enter 4, 4
  local 0
  push.w 0
  st.w
gtop:
  param 0
  ld.w
  arg
  push.ref FENative_GetPosX
  call
  pop
  local 0
  local 0
  ld.w
  push.w 1
  add
  st.w
  local 0
  ld.w
  param 4
  ld.w
  blt gtop
  local 0
  ld.w
  retv
echo:
  enter 4, 4
  local 0
  push.w 0
  st.w
etop:
  param 0
  ld.w
  arg
  push.ref Test_Echo
  call
  pop
  local 0
  local 0
  ld.w
  push.w 1
  add
  st.w
  local 0
  ld.w
  param 4
  ld.w
  blt etop
  local 0
  ld.w
  retv
.export func 1 getpos
.export func 2 echo
endscript
)";
    return s;
}

// Model-spline keys: {x, y, z, qx, qy, qz, qw}, unit quaternions.
std::vector<float> SplineKeys(int n, float phase)
{
    // Each key turns 0.4 radians further about y; the half angles keep the quaternion at unit
    // length, since sin^2 + cos^2 = 1. Key 1 at phase 0 is (10, 7.79, 4.61) with qy 0.199 and qw
    // 0.980.
    std::vector<float> k;
    for (int i = 0; i < n; ++i)
    {
        const float a = 0.4f * static_cast<float>(i) + phase;
        k.insert(k.end(), {10.0f * i, std::sin(a) * 20.0f, std::cos(a) * 5.0f, 0.0f, std::sin(a / 2), 0.0f,
                           std::cos(a / 2)});
    }
    return k;
}

// Owns the memory that the singletons and the layer work in, opens them in the constructor and
// closes them in the destructor. DataStore and the script manager are process-wide, so two kits
// must not be alive at once. Check ok before relying on layer or objects.
struct Kit
{
    MallocMemory memory;
    std::unique_ptr<ScriptSpace> space = std::make_unique<ScriptSpace>();
    std::vector<std::uint8_t> dataPool = std::vector<std::uint8_t>(71680);
    std::vector<std::uint8_t> scriptPool = std::vector<std::uint8_t>(32768);
    std::vector<std::uint8_t> keyBytes = std::vector<std::uint8_t>(8192);
    std::uint32_t keyBase = 0;
    CVELT_FrontendManager manager;
    std::unique_ptr<CVELT_DrawList> list = std::make_unique<CVELT_DrawList>();
    // OnLoad gets a pointer into these bytes, so they are held here rather than in the
    // constructor's local result.
    std::vector<std::uint8_t> file;
    CVELT_ScriptModule* module = nullptr;
    CVELT_Layer* layer = nullptr;
    std::vector<CVELT_LayerObj*> objects;
    bool ok = false;

    Kit()
    {
        // The order matters: the stores are opened before the manager is created, and the echo
        // native is registered before the module that imports it is loaded.
        DataStore::Get().Open(dataPool.data(), static_cast<std::uint32_t>(dataPool.size()), *space);
        CVELT_ScriptManager& scripts = CVELT_ScriptManager::Get();
        scripts.Open(scriptPool.data(), static_cast<std::uint32_t>(scriptPool.size()), &memory, *space);
        ok = manager.Create(&memory, CVELT_FrontendManager::kHeapBytes, 64, 128, 4096, {}, 4) == 0;
        scripts.RegisterNatives(kEcho);
        manager.SetDrawList(list.get());
        keyBase = space->Map(keyBytes.data(), static_cast<std::uint32_t>(keyBytes.size()));
        const LayerModule built = BuildLayerModule(Source());
        file = built.bytes;
        module = scripts.Slot(0);
        module->OnLoad(file.data(), static_cast<std::uint32_t>(file.size()));
        std::uint32_t stream = 0;
        std::int32_t kind = 0;
        // The tests run left to right, so FindExport is asked only of a usable module; 0 from it
        // means success, and stream is then what the layer is created from. On failure layer stays
        // null and objects empty.
        if (!ok || !built.error.empty() || !module->IsUsable() ||
            scripts.FindExport(module, 0xE2A6B60C, &stream, &kind) != 0)
        {
            ok = false;
            return;
        }
        layer = CVELT_Layer::Create(&manager, module, stream, 0x30000, nullptr);
        layer->id = module->Id();
        layer->refCount = 1;
        manager.AddLayer(layer);
        layer->Parse();
        for (CVELT_LayerObj* o = layer->FirstObject(); o; o = o->nextInLayer)
            if (o->parent)
                objects.push_back(o);
        ok = objects.size() == 200;
    }
    ~Kit()
    {
        // Undoes the constructor in reverse order. This body runs before the members are
        // destroyed, so the pools and the key bytes still exist while their users shut down.
        space->Unmap(keyBase);
        manager.Destroy();
        CVELT_ScriptManager::Get().Close();
        DataStore::Get().Close();
    }
    // Calls a native of the table by name with words, as a script would.
    std::uint32_t Call(const char* name, std::vector<std::uint32_t> words)
    {
        const std::uint32_t id = velt::NativeIdOf(name);
        NativeFn fn = nullptr;
        for (const NativeEntry& e : FENatives::Table())
            if (e.id == id)
                fn = e.function;
        std::vector<std::uint8_t> bytes(4 * words.size());
        std::memcpy(bytes.data(), words.data(), bytes.size());
        NativeCall c;
        c.words = bytes.data();
        c.count = static_cast<std::uint32_t>(words.size());
        c.space = space.get();
        c.nativeId = id;
        // An unknown name gives 0xFFFFFFFF. StartTracks ignores the results, so a missing native
        // shows up only through the checks in Shared.
        return fn ? fn(c) : 0xFFFFFFFFu;
    }
    void Update()
    {
        for (CVELT_LayerObj* o : objects)
            CVELT_AnimTrack::StepAll(o);
    }
};

std::uint32_t F(float f)
{
    // Copies the bit pattern so that a float can travel in a script word: 1.0f becomes 0x3F800000,
    // where a cast would give 1.
    std::uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Three tracks per object: 150 plain objects carry alpha, colour, move, size, timer and object-path
// tracks, sprites frames, models, cameras and cards their keyframed kinds with an alpha and a
// colour.
void StartTracks(Kit& kit)
{
    // Three key blocks share keyBytes at offsets 0, 1024 and 2048. They take 8 * 7 * 4 = 224, 6 *
    // 9 * 4 = 216 and 8 * 2 * 4 = 64 bytes, so none reaches the next; longer key lists must keep
    // within these gaps or move the offsets.
    const std::vector<float> spline = SplineKeys(8, 0.0f);
    std::memcpy(kit.keyBytes.data(), spline.data(), 4 * spline.size());
    std::vector<float> camera;
    for (int i = 0; i < 6; ++i)
        camera.insert(camera.end(), {100.0f * i, 20.0f, 5.0f * i, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f});
    std::vector<float> path;
    for (int i = 0; i < 8; ++i)
        path.insert(path.end(), {30.0f * i, 10.0f * (i % 3)});
    std::memcpy(kit.keyBytes.data() + 1024, camera.data(), 4 * camera.size());
    std::memcpy(kit.keyBytes.data() + 2048, path.data(), 4 * path.size());
    const std::uint32_t splineAt = kit.keyBase, cameraAt = kit.keyBase + 1024, pathAt = kit.keyBase + 2048;
    for (std::size_t i = 0; i < kit.objects.size(); ++i)
    {
        const std::uint32_t h = kit.objects[i]->handle;
        const std::uint32_t type = kit.objects[i]->GetType();
        if (type == layerobj::Tag("NULL"))
        {
            // The case depends on the object's index, and Shared picks its formulas by the same i
            // % 3, so end values must be changed in both places together.
            switch (i % 3)
            {
                case 0:
                    kit.Call("FENative_FadeAlpha", {h, 1, F(0.0f), kDurationMs, 0});
                    kit.Call("FENative_FadeColour", {h, 2, F(1.0f), F(0.5f), F(0.0f), kDurationMs, 0});
                    kit.Call("FENative_MoveTo", {h, 3, F(100.0f), F(50.0f), F(2.0f), kDurationMs, 0});
                    break;
                case 1:
                    kit.Call("FENative_ResizeTo", {h, 1, 300, 200, kDurationMs, 0});
                    kit.Call("FENative_StartTimer", {h, 2, 3, kDurationMs, 0});
                    kit.Call("FENative_MoveTo", {h, 3, F(-10.0f), F(5.0f), F(0.0f), kDurationMs, 0});
                    break;
                default:
                    kit.Call("FENative_PlayObjectPath", {h, 1, kDurationMs, pathAt, 8, 0, 1});
                    kit.Call("FENative_FadeAlpha", {h, 2, F(0.5f), kDurationMs, 0});
                    kit.Call("FENative_FadeColour", {h, 3, F(0.0f), F(0.0f), F(1.0f), kDurationMs, 0});
                    break;
            }
            continue;
        }
        if (type == layerobj::Tag("SPRT"))
            kit.Call("FENative_PlayFrames", {h, 1, 8, 0, 1, kDurationMs, 0});
        else if (type == layerobj::Tag("MODL"))
            kit.Call("FENative_PlayModelSpline", {h, 1, kDurationMs, splineAt, 8, 0});
        else if (type == layerobj::Tag("CMRA"))
            kit.Call("FENative_PlayCameraPath", {h, 1, kDurationMs, cameraAt, 6, 0});
        else
            kit.Call("FENative_PlayCardSpline", {h, 1, kDurationMs, splineAt, 8, 0});
        // Plain objects have left the loop body by now. The other 50 get these two besides the
        // track of their own kind, which brings them to three as well.
        kit.Call("FENative_FadeAlpha", {h, 2, F(0.0f), kDurationMs, 0});
        kit.Call("FENative_FadeColour", {h, 3, F(1.0f), F(0.0f), F(0.0f), kDurationMs, 0});
    }
}

// The plain evaluator: the formulas written out once more for the fields the check compares.
float PlainLerp(float a, float b, float t)
{
    // Shared compares these results with ==, so the form matters: a * (1 - t) + b * t is equal in
    // algebra but may round differently.
    return a + (b - a) * t;
}

glm::vec3 PlainSpline(const std::vector<float>& k, float t, int count)
{
    // Maps t to a key position from 1 up to count - 1; key 0 serves only as an outer neighbour.
    // With 8 keys t = 0.5 gives s = 4, so i = 4, f = 0 and the result is key 4. t must stay below
    // 1, because at 1 p(i + 1) would read past the last key.
    const float s = t * static_cast<float>(count - 2) + 1.0f;
    const int i = static_cast<int>(s);
    const float f = s - static_cast<float>(i);
    auto p = [&](int n) { return glm::vec3(k[7 * n], k[7 * n + 1], k[7 * n + 2]); };
    // The last segment has no key i + 2, so key i + 1 is used twice: with 8 keys and i = 6, p3 is
    // key 7 again.
    const glm::vec3 p0 = p(i - 1), p1 = p(i), p2 = p(i + 1), p3 = p(i + 2 < count ? i + 2 : i + 1);
    const float f2 = f * f, f3 = f2 * f;
    return 0.5f * ((2.0f - 5.0f * f2 + 3.0f * f3) * p1 + (f + 4.0f * f2 - 3.0f * f3) * p2 +
                   (-f + 2.0f * f2 - f3) * p0 + (f3 - f2) * p3);
}

std::unique_ptr<Kit> g_kit;
bool g_checked = false;
// Counts the calls of BM_TrackUpdate that ended with a different amount of free heap, not single
// allocations.
std::uint32_t g_allocations = 0;

Kit& Shared()
{
    // Built on the first call and kept for the benchmarks that follow. A kit that failed is kept
    // too and handed back with ok false, without another try.
    if (!g_kit)
    {
        g_kit = std::make_unique<Kit>();
        if (!g_kit->ok)
            return *g_kit;
        StartTracks(*g_kit);
        // 40 updates, then each object's fields against the plain formulas at t = 40 / length.
        for (int i = 0; i < 40; ++i)
            g_kit->Update();
        const float t = 40.0f / static_cast<float>(CVELT_AnimTrack::LengthOf(kDurationMs));
        const std::vector<float> spline = SplineKeys(8, 0.0f);
        bool same = g_kit->layer->tracks.count == 600;
        for (std::size_t i = 0; i < g_kit->objects.size() && same; ++i)
        {
            const CVELT_LayerObj* o = g_kit->objects[i];
            const std::uint32_t type = o->GetType();
            // With a length of about 2,400 ticks t is near 0.0167: alpha should be about 0.983,
            // and the width 10 + 290 * t = 14.8, cut to 14 by the cast. Sprites, cameras, cards
            // and the third plain case are covered by the track count alone.
            if (type == layerobj::Tag("NULL") && i % 3 == 0)
                same = o->colour[3] == PlainLerp(1.0f, 0.0f, t) && o->colour[1] == PlainLerp(1.0f, 0.5f, t) &&
                       o->position[0] == PlainLerp(0.0f, 100.0f, t);
            else if (type == layerobj::Tag("NULL") && i % 3 == 1)
                same = o->fixedWidth ==
                       static_cast<std::uint16_t>(static_cast<int>(PlainLerp(10.0f, 300.0f, t)));
            else if (type == layerobj::Tag("MODL"))
            {
                // Here s is about 1.1, a tenth of the way from key 1 to key 2, so x should be near
                // 11. The 1e-4 leaves room for rounding in the cubic.
                const glm::vec3 p = PlainSpline(spline, t, 8);
                same = std::fabs(o->position[0] - p.x) < 1e-4f && std::fabs(o->position[1] - p.y) < 1e-4f;
            }
        }
        g_checked = same;
        if (!same)
            std::fprintf(stderr, "bench_tracks: the tracks' values differ from the plain evaluator\n");
    }
    return *g_kit;
}

void BM_TrackUpdate(benchmark::State& state)
{
    Kit& kit = Shared();
    if (!kit.ok)
    {
        state.SkipWithError("the kit did not start");
        return;
    }
    const std::uint32_t before = kit.layer->Heap().FreeBytes();
    for (auto _ : state)
    {
        // Keep far from the tracks' ends: rewind every frame count now and then.
        kit.Update();
        // This walk over the tracks is inside the timed loop, so its cost is part of the figure.
        for (CVELT_AnimTrack* t = kit.layer->tracks.first; t; t = t->nextInLayer)
            if (t->frame > 2000)
                t->frame = 0;
    }
    if (kit.layer->Heap().FreeBytes() != before)
        ++g_allocations;
}
BENCHMARK(BM_TrackUpdate);

void BM_ModelSpline(benchmark::State& state)
{
    Kit& kit = Shared();
    CVELT_AnimTrack* track = nullptr;
    for (CVELT_LayerObj* o : kit.objects)
        if (o->GetType() == layerobj::Tag("MODL"))
            track = CVELT_AnimTrack::First(o);
    if (!track)
    {
        state.SkipWithError("no model spline");
        return;
    }
    for (auto _ : state)
        for (std::uint32_t i = 0; i < kCalls; ++i)
        {
            // The parameter sweeps from 0 to 0.999999 and so stays short of the spline's end.
            track->Evaluate(static_cast<float>(i) * (1.0f / kCalls));
            benchmark::DoNotOptimize(track->target->position[0]);
        }
}
BENCHMARK(BM_ModelSpline)->Unit(benchmark::kMillisecond);

void BM_GlmSpline(benchmark::State& state)
{
    const std::vector<float> k = SplineKeys(8, 0.0f);
    auto p = [&](int n) { return glm::vec3(k[7 * n], k[7 * n + 1], k[7 * n + 2]); };
    // glm::quat takes w first while the keys store it last, hence index 6 before 3, 4 and 5.
    auto q = [&](int n) { return glm::quat(k[7 * n + 6], k[7 * n + 3], k[7 * n + 4], k[7 * n + 5]); };
    for (auto _ : state)
        for (std::uint32_t i = 0; i < kCalls; ++i)
        {
            // The same mapping as PlainSpline with count - 2 = 6: s runs from 1 to just under 7,
            // so n is at most 6 and n + 1 stays within the eight keys.
            const float s = static_cast<float>(i) * (1.0f / kCalls) * 6.0f + 1.0f;
            const int n = static_cast<int>(s);
            const float f = s - static_cast<float>(n);
            const glm::vec3 v = glm::catmullRom(p(n - 1), p(n), p(n + 1), p(n + 2 < 8 ? n + 2 : n + 1), f);
            const glm::quat r = glm::slerp(q(n), q(n + 1), f);
            benchmark::DoNotOptimize(v);
            benchmark::DoNotOptimize(r);
        }
}
BENCHMARK(BM_GlmSpline)->Unit(benchmark::kMillisecond);

void ScriptCalls(benchmark::State& state, std::uint32_t function)
{
    Kit& kit = Shared();
    CVELT_VM* vm = kit.manager.Machine();
    // A run takes 17 instructions a round, some 17 million in all. One that was cut short would
    // fail the test of result below.
    vm->SetInstructionBudget(0);
    std::uint32_t params[2] = {kit.objects[0]->handle, kCalls};
    std::uint32_t result = 0;
    for (auto _ : state)
    {
        const std::uint32_t status = CVELT_VM::ExecuteScript(function, vm, kit.module, params, &result);
        if (status != 0 || result != kCalls)
        {
            state.SkipWithError("the script did not make its calls");
            return;
        }
    }
}

void BM_GetPosXCalls(benchmark::State& state)
{
    ScriptCalls(state, 1);
}
BENCHMARK(BM_GetPosXCalls)->Unit(benchmark::kMillisecond);

void BM_EchoCalls(benchmark::State& state)
{
    ScriptCalls(state, 2);
}
BENCHMARK(BM_EchoCalls)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("tracks_match_plain=%d\n", g_checked ? 1 : 0);
    kvtbench::PrintRatio("tracks/update_share_of_tick", reporter.cpu["BM_TrackUpdate"] / kTickNs, 0.005);
    // Both sides do 10^6 evaluations an iteration, so the count and the time unit cancel out; the
    // same holds for the two script loops.
    kvtbench::PrintRatio("tracks/spline_over_glm",
                         reporter.cpu["BM_ModelSpline"] / reporter.cpu["BM_GlmSpline"], 2.0);
    kvtbench::PrintRatio("tracks/getposx_over_echo",
                         reporter.cpu["BM_GetPosXCalls"] / reporter.cpu["BM_EchoCalls"], 1.5);
    kvtbench::PrintRatio("tracks/allocations_per_update", g_allocations, 0.0);
    // Destroys the kit while the singletons that ~Kit closes are still alive, rather than during
    // static destruction after main. The exit code then reflects the value check alone, not the
    // ratios.
    g_kit.reset();
    return g_checked ? 0 : 1;
}
