// Music paths on the null device: a part plays its first node, loops a segment without a gap,
// branches at the sync point its node names, runs events (waits, conditions, ramps, raises) and
// refuses bad calls; sound objects keep their levels and refuse bad volumes.
#include "SndTestFixture.h"
#include "SoundEngine/Pathx.h"
#include "SoundEngine/Pathx_local.h"
#include "SoundEngine/SndStrm.h"

#include "Host/Files.h"
#include "LowLevel/File.h"
#include "datawriters/PathxWriter.h"
#include "datawriters/SndStreamWriter.h"
#include "support/FilesTestDouble.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <string>
#include <thread>

namespace
{

uint32_t g_ms = 0;
uint32_t TestClock()
{
    return g_ms;
}
std::vector<std::string> g_log;
void TestPrint(const char* fmt, ...)
{
    char line[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    g_log.emplace_back(line);
}

std::vector<int16_t> Sine(uint32_t frames, double hz)
{
    std::vector<int16_t> v(frames);
    for (uint32_t i = 0; i < frames; ++i)
        v[i] = static_cast<int16_t>(std::lround(16383.0 * std::sin(2.0 * M_PI * hz * i / 44100)));
    return v;
}

// Segment a (440 Hz) and b (660 Hz), 1 s each, at 128-byte multiples of "m.mus".
class PathPlayer : public SoundEngineTest
{
protected:
    FilesTempFolder folder;
    FilesTestDouble fs;
    std::vector<uint8_t> image;
    std::vector<uint8_t> partMemory;
    std::vector<uint32_t> at;
    std::vector<int16_t> a = Sine(44100, 440), b = Sine(44100, 660);
    int32_t handle = -1;

    void SetUp() override
    {
        SoundEngineTest::SetUp();
        host::FilesSetDataRoot(folder.Path());
        ASSERT_TRUE(FILESYS_init(64, 0, 64));
        ASSERT_EQ(start([](SNDCONFIG& c) { c.channels = 2; }), 0);
        device.keepFrames(true);
        PATH_reset_fortest();
        g_pathxClock = TestClock;
        g_ms = 0;
        g_log.clear();
        PATHX_debugprint = TestPrint;
        PATHX_setdebug(0xFFFFFFFF);
        std::vector<uint8_t> bytes;
        std::vector<SndStreamRequestInfo> info;
        std::string error;
        ASSERT_TRUE(SndStreamWrite({{8, 44100, {a}}, {8, 44100, {b}}}, {}, &bytes, &info, &error)) << error;
        folder.Write("m.mus", bytes);
        for (const auto& i : info)
            at.push_back(i.offset / 128);
    }
    void TearDown() override
    {
        PATH_reset_fortest();
        g_pathxClock = nullptr;
        PATHX_debugprint = nullptr;
        PATHX_setdebug(0);
        SoundEngineTest::TearDown();
        FILESYS_shutdown();
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
    }
    // Node 0 plays a (its own successor), node 1 plays b (idle after). Both 2 bars of 2 beats.
    PathxWriterPath Path(uint8_t sync)
    {
        PathxWriterPath p;
        p.parts[0].requests = 4;
        p.parts[0].buffers = 16;
        PathxWriterNode na;
        na.segment = at[0];
        na.successor = 0;
        na.sync = sync;
        na.beats = 2;
        na.bars = 2;
        PathxWriterNode nb = na;
        nb.segment = at[1];
        nb.successor = -1;
        p.nodes = {na, nb};
        return p;
    }
    void Load(const PathxWriterPath& p)
    {
        image = PathxWrite(p);
        handle = PATH_load(image.data(), image.size());
        ASSERT_GE(handle & 0x0F000000, 1);
        partMemory.assign(PATHX_memsize(4, 16) + 128 * 1024, 0);
        SNDPARAMS params{};
        SND_defaultparams(&params);
        params.pan = 0x4000; // all on the right channel
        ASSERT_GE(PATH_addpart(handle, "m.mus", 0, &params, partMemory.data(),
                               static_cast<uint32_t>(partMemory.size())),
                  0);
    }
    void Step()
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (const PathxObject& o : g_pathxObjects)
            if (o.used && o.stream >= 0)
                while (STRM_busy(SNDSTRM_reader(o.stream)) && std::chrono::steady_clock::now() < limit)
                    std::this_thread::yield();
        pass(10);
        SND_service();
        g_ms += 10;
        PATH_update(false);
    }
    int32_t Node()
    {
        int32_t out[11];
        EXPECT_EQ(PATH_status(handle, out), 0);
        return out[4];
    }
    // Steps until the part's node is `node`; the milliseconds it took, or -1.
    int32_t StepUntilNode(int32_t node, int32_t limitMs)
    {
        for (int32_t t = 0; t <= limitMs; t += 10)
        {
            if (Node() == node)
                return t;
            Step();
        }
        return -1;
    }
    std::vector<int16_t> Right()
    {
        const std::vector<int16_t> kept = device.keptFrames();
        const int64_t first = g_mix.firstVoiceFrame + SNDRAW_resamplerdelay();
        std::vector<int16_t> r;
        for (size_t i = static_cast<size_t>(std::max<int64_t>(first, 0)) * 2 + 1; i < kept.size(); i += 2)
            r.push_back(kept[i]);
        return r;
    }
};

TEST_F(PathPlayer, ASegmentLoopsWithoutAGapAndABranchWaitsForTheSegmentEnd)
{
    PathxWriterPath p = Path(3);
    PathxWriterEvent toB;
    toB.actions = {{1, 4, 0, 1 | 0xFF0000u}}; // branch to node 1, no group
    p.events = {toB};
    Load(p);
    EXPECT_EQ(Node(), 0);
    for (int i = 0; i < 120; ++i) // into a's second pass, the third already queued behind it
        Step();
    ASSERT_EQ(PATH_event(handle, 0), 0);
    // The loop queued behind the second pass plays out first: b begins at 3 s.
    const int32_t waited = StepUntilNode(1, 3000);
    EXPECT_GE(waited, 1700);
    EXPECT_LE(waited, 1900);
    for (int i = 0; i < 150; ++i)
        Step();
    const std::vector<int16_t> right = Right();
    std::vector<int16_t> expect;
    for (int k = 0; k < 3; ++k)
        expect.insert(expect.end(), a.begin(), a.end());
    expect.insert(expect.end(), b.begin(), b.end());
    ASSERT_GE(right.size(), expect.size());
    const auto diff = std::mismatch(expect.begin(), expect.end(), right.begin());
    EXPECT_EQ(diff.first, expect.end())
        << "a a a b without a gap; first difference at frame " << (diff.first - expect.begin());
}

TEST_F(PathPlayer, ABranchOnTheNextBeatCutsTheSegment)
{
    Load(Path(1));
    for (int i = 0; i < 30; ++i) // 300 ms into a; beats are 250 ms
        Step();
    ASSERT_EQ(PATH_branch(handle, 1), 0);
    const int32_t waited = StepUntilNode(1, 1000);
    EXPECT_GE(waited, 100);
    EXPECT_LE(waited, 400) << "the beat at 500 ms";
    for (int i = 0; i < 30; ++i)
        Step();
    // a is heard whole up to the beat: the restart is never made before it.
    const std::vector<int16_t> right = Right();
    ASSERT_GE(right.size(), 22050u);
    const auto diff = std::mismatch(a.begin(), a.begin() + 22050, right.begin());
    EXPECT_EQ(diff.first, a.begin() + 22050) << "a cut at frame " << (diff.first - a.begin());
}

std::vector<int32_t> g_queuedNodes;
void OnQueued(uint32_t, int32_t, int32_t node, int32_t, bool)
{
    g_queuedNodes.push_back(node);
}

TEST_F(PathPlayer, ASegmentWhoseHeaderIsNotReadYetGetsNoSuccessorQueuedBehindIt)
{
    // 4 s segments do not fit the 128 KiB ring: the loop's header is read only once most of the
    // first pass has played, and until then the loop has no known length.
    std::vector<uint8_t> bytes;
    std::vector<SndStreamRequestInfo> info;
    std::string error;
    ASSERT_TRUE(SndStreamWrite({{8, 44100, {Sine(4 * 44100, 440)}}}, {}, &bytes, &info, &error)) << error;
    folder.Write("m.mus", bytes);
    PathxWriterPath p = Path(3);
    p.nodes[0].segment = 0;
    g_queuedNodes.clear();
    PATH_setnodecallback(OnQueued);
    Load(p);
    for (int i = 0; i < 300; ++i)
        Step();
    PATH_setnodecallback(nullptr);
    EXPECT_EQ(g_queuedNodes, (std::vector<int32_t>{0, 0})) << "the first pass and one loop behind it";
}

TEST_F(PathPlayer, BusyFlagRefusesCallsAndSkipsUpdates)
{
    Load(Path(0));
    ASSERT_TRUE(PATH_takebusy_fortest(true));
    EXPECT_EQ(PATH_branch(handle, 1), kPathBusy);
    EXPECT_EQ(PATH_setvolume(handle, 50), kPathBusy);
    EXPECT_EQ(PATH_load(image.data(), image.size()), kPathBusy);
    PATH_takebusy_fortest(false);
    ASSERT_EQ(PATH_branch(handle, 1), 0);
    ASSERT_TRUE(PATH_takebusy_fortest(true));
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(PATH_pending(handle), 1) << "the update skipped its pass";
    PATH_takebusy_fortest(false);
}

TEST_F(PathPlayer, EventsAreRefusedOrSkippedAndThePendingTableIsBounded)
{
    PathxWriterPath p = Path(3);
    PathxWriterEvent wait; // waits 10 s
    wait.actions = {{1, 2, 0, 10000}};
    PathxWriterEvent disabled = wait;
    disabled.number = 1;
    disabled.disabled = true;
    PathxWriterEvent self; // raises itself
    self.number = 2;
    self.actions = {{1, 12, 0, 2}};
    p.events = {wait, disabled, self};
    Load(p);
    EXPECT_EQ(PATH_event(handle, 3), kPathxFull) << "event number not below the count";
    EXPECT_EQ(PATH_event(handle, 0x100), SNDERR_BADHANDLE) << "no player holds path 1";
    EXPECT_EQ(PATH_event(handle, 1), 0);
    EXPECT_EQ(PATH_pending(handle), 0) << "a disabled event is skipped";
    for (int i = 0; i < kPathMaxPending; ++i)
        ASSERT_EQ(PATH_event(handle, 0), 0) << i;
    EXPECT_EQ(PATH_event(handle, 0), kPathxFull) << "the 17th pending event";
    ASSERT_EQ(PATH_flush(handle), 0);
    EXPECT_EQ(PATH_pending(handle), 0);

    // A self-raising event runs once per normal update and never hangs one.
    ASSERT_EQ(PATH_event(handle, 2), 0);
    for (int i = 0; i < 5; ++i)
    {
        Step();
        EXPECT_LE(PATH_pending(handle), 1);
    }
}

TEST_F(PathPlayer, ConditionsSkipTheirBlockAndRampsAndVolumesApply)
{
    PathxWriterPath p = Path(3);
    PathxWriterEvent e;
    // If the node is 1 (false), skip the volume scale; then an always-true condition and a ramp to
    // 0 over 100 ms.
    e.actions = {{1, 1, PathxCondition(2, 1), 1},
                 {1, 9, 0, 10},
                 {1, 1, PathxCondition(0, 0), 0},
                 {1, 6, 0, (100u << 16) | (1u << 8) | 0}};
    p.events = {e};
    Load(p);
    const int32_t object = 0;
    EXPECT_EQ(PATHX_getvolume(object), 127);
    ASSERT_EQ(PATH_event(handle, 0), 0);
    for (int i = 0; i < 4; ++i)
        Step();
    EXPECT_LT(PATHX_getvolume(object), 127) << "ramp started";
    EXPECT_GT(PATHX_getvolume(object), 12) << "the volume scale to 10% was skipped";
    for (int i = 0; i < 10; ++i)
        Step();
    EXPECT_EQ(PATHX_getvolume(object), 0);
    EXPECT_EQ(PATH_pending(handle), 0);

    struct Case
    {
        int32_t percent, expect;
    };
    for (const Case c : {Case{120, 100}, Case{150, 0}, Case{-5, 0}, Case{50, 50}})
        EXPECT_EQ(PATH_setvolume(handle, c.percent), c.expect) << c.percent;
    EXPECT_EQ(PATHX_getvolume(object), 63);
}

TEST_F(PathPlayer, ABranchOutsideThePathIsLoggedAndNotMade)
{
    Load(Path(0));
    ASSERT_EQ(PATH_branch(handle, 9), 0);
    Step();
    EXPECT_EQ(Node(), 0);
    bool logged = false;
    for (const std::string& line : g_log)
        logged = logged || line.find("PATHACTION_BRANCHTO got a bad node ID") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(PathPlayer, UnloadingTheLastPartRemovesTheHooksAndTheNextLoadStartsFresh)
{
    Load(Path(3));
    EXPECT_TRUE(PATH_running());
    ASSERT_EQ(PATH_unload(handle), 0);
    EXPECT_FALSE(PATH_running());
    EXPECT_EQ(PATH_event(handle, 0), kPathBusy) << "uninitialised";
    Load(Path(3));
    EXPECT_TRUE(PATH_running());
}

TEST_F(PathPlayer, SoundObjectsRefuseBadVolumesAndAFullTable)
{
    std::vector<uint8_t> memory(PATHX_memsize(2, 8) + 64 * 1024);
    const int32_t o =
        PATHX_create("x/y.mus", nullptr, 2, 8, memory.data(), static_cast<uint32_t>(memory.size()));
    ASSERT_GE(o, 0);
    EXPECT_STREQ(g_pathxObjects[o].name, "y mus");
    EXPECT_EQ(PATHX_volume(o, 128), SNDERR_BADHANDLE);
    EXPECT_EQ(g_log.back(), "PATHX_volume invalid volume 128");
    EXPECT_EQ(PATHX_volume(o, 127), 0) << "unchanged";
    ASSERT_EQ(PF_fd(o, 20, 1000, 0), 0);
    EXPECT_EQ(PATHX_volume(o, 90), SNDERR_BADHANDLE) << "a fade runs toward another volume";
    EXPECT_EQ(PATHX_volume(o, 20), 0);

    std::vector<std::vector<uint8_t>> bank(kPathxMaxObjects);
    int32_t made = 1;
    for (auto& m : bank)
        if (PATHX_create("b", nullptr, 1, 0, (m.resize(64), m.data()), 64) >= 0)
            ++made;
    EXPECT_EQ(made, kPathxMaxObjects);
    EXPECT_EQ(PATHX_create("b", nullptr, 1, 0, memory.data(), 64), kPathxFull);
    EXPECT_EQ(PATHX_destroy(o), 0);
    EXPECT_EQ(PATHX_volume(o, 10), SNDERR_BADHANDLE) << "empty slot";
}

} // namespace
