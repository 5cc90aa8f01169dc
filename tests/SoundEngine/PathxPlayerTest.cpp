// Music paths on the null device: a part plays its first node, loops a segment without a gap,
// branches at the sync point its node names, runs events (waits, conditions, ramps, raises) and
// refuses bad calls; sound objects keep their levels and refuse bad volumes.
#include "SndTestFixture.h"
#include "SoundEngine/Pathx.h"
#include "SoundEngine/PathxImage.h"
#include "SoundEngine/Pathx_local.h"
#include "SoundEngine/SndStrm.h"

#include "Host/Files.h"
#include "Common/Random.h"
#include "LowLevel/File.h"
#include "datawriters/PathxWriter.h"
#include "datawriters/SndStreamWriter.h"
#include "support/FilesTestDouble.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <string>
#include <thread>

namespace
{

// The path player's time in milliseconds. Step moves it by the same 10 ms it asks the device to
// play, so path time and sound advance together.
uint32_t g_ms = 0;
uint32_t TestClock()
{
    return g_ms;
}
std::vector<std::string> g_log;
// Lines are cut at 255 characters; tests that compare whole lines depend on theirs being shorter.
void TestPrint(const char* fmt, ...)
{
    char line[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    g_log.emplace_back(line);
}

// The peak of 16383 is half of the 16-bit range. Segments differ in pitch, so a sample comparison
// shows at which frame one gives way to the other.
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
    // The part works in this block, so it must stay allocated and unmoved until the part is
    // unloaded or the player reset.
    std::vector<uint8_t> partMemory;
    // Start of each segment in units of 128 bytes, the form in which nodes name them.
    std::vector<uint32_t> at;
    std::vector<int16_t> a = Sine(44100, 440), b = Sine(44100, 660);
    int32_t handle = -1;

    void SetUp() override
    {
        SoundEngineTest::SetUp();
        // The data root is set before the file system starts and before m.mus is written, so that
        // both use the temporary folder.
        host::FilesSetDataRoot(folder.Path());
        ASSERT_TRUE(FILESYS_init(64, 0, 64));
        ASSERT_EQ(start([](SNDCONFIG& c) { c.channels = 2; }), 0);
        // Keeps the played frames, which Right() later compares sample by sample.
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
        // Takes things down in reverse: the player, its hooks, the engine, then the file system
        // that streams read from, and last the data root.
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
        // These counts match the PATHX_memsize(4, 16) in Load; raising them here alone would make
        // the part's memory too small.
        p.parts[0].requests = 4;
        p.parts[0].buffers = 16;
        PathxWriterNode na;
        na.segment = at[0];
        na.successor = 0;
        na.sync = sync;
        // Two bars of two beats over a segment of 1 s make a beat every 250 ms.
        na.beats = 2;
        na.bars = 2;
        PathxWriterNode nb = na;
        nb.segment = at[1];
        nb.successor = -1;
        p.nodes = {na, nb};
        return p;
    }
    void Load(const PathxWriterPath& p, int32_t hold = 0)
    {
        // The image is a member so that its bytes outlive this call; some tests also load it a
        // second time.
        image = PathxWrite(p);
        handle = PATH_load(image.data(), image.size());
        ASSERT_GE(handle & 0x0F000000, 1);
        // The 128 KiB on top of the object's own needs are for the stream's ring.
        partMemory.assign(PATHX_memsize(4, 16) + 128 * 1024, 0);
        SNDPARAMS params{};
        SND_defaultparams(&params);
        // With all sound on one side, Right() can compare samples with the source directly, with
        // no share lost to the left channel.
        params.pan = 0x4000; // all on the right channel
        ASSERT_GE(PATH_addpart(handle, "m.mus", hold, &params, partMemory.data(),
                               static_cast<uint32_t>(partMemory.size())),
                  0);
    }
    // Advances everything by 10 ms in a fixed order: finish pending reads, play, service the
    // engine, move the clock, update the path. The update comes last so that it sees the new
    // playing position and time.
    void Step()
    {
        // Waiting for the readers keeps disk speed out of the results; the limit of 20 s stops a
        // stuck read from hanging the test.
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
        // Of the eleven status values the tests use the fifth, the node, and the fourth, the
        // current request.
        int32_t out[11];
        EXPECT_EQ(PATH_status(handle, out), 0);
        return out[4];
    }
    // Steps until the part's node is `node`; the milliseconds it took, or -1.
    int32_t StepUntilNode(int32_t node, int32_t limitMs)
    {
        // The node is looked at before stepping, so a part already there gives 0, and the result
        // is a multiple of 10.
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
        // Frames before the first voice and the resampler's delay are silence and would shift the
        // comparison.
        const int64_t first = g_mix.firstVoiceFrame + SNDRAW_resamplerdelay();
        std::vector<int16_t> r;
        // Frames are interleaved, left first, so right samples sit at odd indexes: a first frame
        // of 100 starts at index 201. A negative start is raised to 0 before it becomes unsigned.
        for (size_t i = static_cast<size_t>(std::max<int64_t>(first, 0)) * 2 + 1; i < kept.size(); i += 2)
            r.push_back(kept[i]);
        return r;
    }
};

TEST_F(PathPlayer, ASegmentLoopsWithoutAGapAndABranchWaitsForTheSegmentEnd)
{
    PathxWriterPath p = Path(3);
    PathxWriterEvent toB;
    // The operand holds the node in its low 16 bits and the group in the next 8, where 0xFF stands
    // for no group.
    toB.actions = {{1, 4, 0, 1 | 0xFF0000u}}; // branch to node 1, no group
    p.events = {toB};
    Load(p);
    EXPECT_EQ(Node(), 0);
    for (int i = 0; i < 120; ++i) // into a's second pass, the third already queued behind it
        Step();
    ASSERT_EQ(PATH_event(handle, 0), 0);
    // The loop queued behind the second pass plays out first: b begins at 3 s.
    const int32_t waited = StepUntilNode(1, 3000);
    // 1200 ms have passed when the event is raised, so the start of b at 3000 ms is 1800 ms away,
    // give or take 100.
    EXPECT_GE(waited, 1700);
    EXPECT_LE(waited, 1900);
    // Another 1.5 s covers the whole of b, which ends at about 4 s.
    for (int i = 0; i < 150; ++i)
        Step();
    const std::vector<int16_t> right = Right();
    std::vector<int16_t> expect;
    for (int k = 0; k < 3; ++k)
        expect.insert(expect.end(), a.begin(), a.end());
    expect.insert(expect.end(), b.begin(), b.end());
    // std::mismatch reads as many frames from `right` as `expect` has, so the length must be
    // checked first.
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
    // Raised at 300 ms, the branch is due at the 500 ms beat, about 200 ms later; waiting for the
    // segment's end would take about 700.
    EXPECT_GE(waited, 100);
    EXPECT_LE(waited, 400) << "the beat at 500 ms";
    for (int i = 0; i < 30; ++i)
        Step();
    // a is heard whole up to the beat: the restart is never made before it.
    const std::vector<int16_t> right = Right();
    // 22050 frames are the 500 ms before the beat. Later frames are not compared here.
    ASSERT_GE(right.size(), 22050u);
    const auto diff = std::mismatch(a.begin(), a.begin() + 22050, right.begin());
    EXPECT_EQ(diff.first, a.begin() + 22050) << "a cut at frame " << (diff.first - a.begin());
}

std::vector<int32_t> g_queuedNodes;
// The callback is a plain function, so it leaves the node numbers in a global for the test to
// read.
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
    // Replaces the file from SetUp with one long segment, so the positions in `at` no longer apply
    // and node 0 is pointed at 0.
    folder.Write("m.mus", bytes);
    PathxWriterPath p = Path(3);
    p.nodes[0].segment = 0;
    g_queuedNodes.clear();
    // Set before Load, because adding the part already queues the first node.
    PATH_setnodecallback(OnQueued);
    Load(p);
    // 3 s of a first pass that lasts 4 s. A second loop in the list would mean one was queued
    // behind a loop of unknown length.
    for (int i = 0; i < 300; ++i)
        Step();
    PATH_setnodecallback(nullptr);
    EXPECT_EQ(g_queuedNodes, (std::vector<int32_t>{0, 0})) << "the first pass and one loop behind it";
}

TEST_F(PathPlayer, BusyFlagRefusesCallsAndSkipsUpdates)
{
    Load(Path(0));
    // Takes the flag as a running call would, so the calls below are turned away instead of
    // waiting.
    ASSERT_TRUE(PATH_takebusy_fortest(true));
    EXPECT_EQ(PATH_branch(handle, 1), kPathBusy);
    EXPECT_EQ(PATH_setvolume(handle, 50), kPathBusy);
    EXPECT_EQ(PATH_load(image.data(), image.size()), kPathBusy);
    PATH_takebusy_fortest(false);
    ASSERT_EQ(PATH_branch(handle, 1), 0);
    // The accepted branch is still pending here; with the flag taken again, the updates inside
    // Step must leave it untouched.
    ASSERT_TRUE(PATH_takebusy_fortest(true));
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(PATH_pending(handle), 1) << "the update skipped its pass";
    // Given back so that TearDown does not start with the flag taken.
    PATH_takebusy_fortest(false);
}

TEST_F(PathPlayer, EventsAreRefusedOrSkippedAndThePendingTableIsBounded)
{
    PathxWriterPath p = Path(3);
    PathxWriterEvent wait; // waits 10 s
    // Action 2 waits for its operand in milliseconds, far longer than this test runs, so each
    // raise keeps an entry in the pending table.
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
    // Bits 8 to 11 of an event number select the path, so 0x100 asks for event 0 of path 1, while
    // the loaded path is 0.
    EXPECT_EQ(PATH_event(handle, 0x100), SNDERR_BADHANDLE) << "no player holds path 1";
    EXPECT_EQ(PATH_event(handle, 1), 0);
    EXPECT_EQ(PATH_pending(handle), 0) << "a disabled event is skipped";
    for (int i = 0; i < kPathMaxPending; ++i)
        ASSERT_EQ(PATH_event(handle, 0), 0) << i;
    EXPECT_EQ(PATH_event(handle, 0), kPathxFull) << "the 17th pending event";
    // Empties the full table, or the self-raising event below would find no entry.
    ASSERT_EQ(PATH_flush(handle), 0);
    EXPECT_EQ(PATH_pending(handle), 0);

    // A self-raising event runs once per normal update and never hangs one.
    ASSERT_EQ(PATH_event(handle, 2), 0);
    for (int i = 0; i < 5; ++i)
    {
        Step();
        // Each run ends after raising the next one, so one entry at most is left; a growing count
        // would mean entries pile up.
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
    // The reset in SetUp empties the object table, so the part's object takes slot 0.
    const int32_t object = 0;
    EXPECT_EQ(PATHX_getvolume(object), 127);
    ASSERT_EQ(PATH_event(handle, 0), 0);
    // 40 ms into a linear ramp of 100 ms leaves roughly 80 of 127, well clear of the 12 that the
    // skipped scale would give.
    for (int i = 0; i < 4; ++i)
        Step();
    EXPECT_LT(PATHX_getvolume(object), 127) << "ramp started";
    EXPECT_GT(PATHX_getvolume(object), 12) << "the volume scale to 10% was skipped";
    // 140 ms in total, past the end of the ramp.
    for (int i = 0; i < 10; ++i)
        Step();
    EXPECT_EQ(PATHX_getvolume(object), 0);
    EXPECT_EQ(PATH_pending(handle), 0);

    struct Case
    {
        int32_t percent, expect;
    };
    // 120 is taken as 100, while 150 and -5 return 0. The case of 50 has to come last, because the
    // level it leaves is checked next.
    for (const Case c : {Case{120, 100}, Case{150, 0}, Case{-5, 0}, Case{50, 50}})
        EXPECT_EQ(PATH_setvolume(handle, c.percent), c.expect) << c.percent;
    // Half of 127, rounded down. It is taken from the full level, not from the 0 the ramp ended
    // on.
    EXPECT_EQ(PATHX_getvolume(object), 63);
}

TEST_F(PathPlayer, ConditionsCompareEachSubjectWithTheirOperand)
{
    // Node 0 plays at volume 127, effect level 0, dry level 127; the volume scale after a true
    // condition takes the volume to 12.
    struct Case
    {
        const char* what;
        uint32_t subject, comparison, operand;
        bool truth;
    };
    // Comparisons 1 to 6 are =, !=, >, <, >= and <=, and 0 holds whatever the operand. For subject
    // 2 the operand's upper half picks what is compared: 0 the node, 1 the timing word against
    // that of the node named below it, 2 the group.
    const Case cases[] = {
        {"always", 0, 0, 0, true},
        {"volume = 127", 3, 1, 127, true},
        {"volume = 100", 3, 1, 100, false},
        {"volume != 100", 3, 2, 100, true},
        {"volume > 126", 3, 3, 126, true},
        {"volume > 127", 3, 3, 127, false},
        {"volume < 128", 3, 4, 128, true},
        {"volume >= 127", 3, 5, 127, true},
        {"volume <= 126", 3, 6, 126, false},
        {"volume, comparison 0", 3, 0, 5, true},
        {"effect = 0", 4, 1, 0, true},
        {"effect > 0", 4, 3, 0, false},
        {"dry <= 127", 5, 6, 127, true},
        {"dry < 127", 5, 4, 127, false},
        {"state = 5 (a loop is queued)", 1, 1, 5, true},
        {"state = 2", 1, 1, 2, false},
        {"node = 0", 2, 1, 0, true},
        {"node = 1", 2, 1, 1, false},
        {"timing word as node 1's", 2, 1, (1u << 16) | 1, true},
        {"timing word above node 1's", 2, 3, (1u << 16) | 1, false},
        {"group = 0", 2, 1, 2u << 16, true},
        {"group != 0", 2, 2, 2u << 16, false},
    };
    PathxWriterPath p = Path(3);
    for (const Case& c : cases)
    {
        PathxWriterEvent e;
        // The event's number is its case's index, so raising event k tests case k.
        e.number = static_cast<uint8_t>(p.events.size());
        e.actions = {{1, 1, PathxCondition(c.subject, c.comparison), c.operand}, {1, 9, 0, 10}};
        p.events.push_back(e);
    }
    Load(p);
    // 100 ms give the loop time to be queued, which the two state cases need: state 5 rather than
    // 7.
    for (int i = 0; i < 10; ++i)
        Step();
    for (size_t k = 0; k < std::size(cases); ++k)
    {
        SCOPED_TRACE(cases[k].what);
        ASSERT_EQ(PATH_event(handle, uint32_t(k)), 0);
        Step();
        // 10% of 127 is 12.7, kept as 12; a false condition skips the scale and leaves 127.
        EXPECT_EQ(PATHX_getvolume(0), cases[k].truth ? 12 : 127);
        // An ordinary false condition lets its event finish; it does not wait to become true.
        EXPECT_EQ(PATH_pending(handle), 0);
        // Puts the volume back to 127, which the following cases compare against.
        ASSERT_EQ(PATH_setvolume(handle, 100), 100);
    }
}

TEST_F(PathPlayer, BranchTargetsComeFromTransitionsRegistersAndGroups)
{
    // Nodes 0, 2 play a, 1, 3 play b; 4 and 5 are the control nodes of group 1 (also node 0's
    // group), leading to 3 and 2. Node 0's transition list turns a branch to 2 into one to 1.
    const uint32_t reg = 10, branch = 4;
    // Narrowing first keeps a negative value inside its own field: to(2, -1) is 0x00FF0002.
    // Without it, the sign bits of the node would overwrite the group.
    auto to = [](int32_t node, int32_t group)
    { return uint32_t(uint16_t(node)) | uint32_t(uint8_t(group)) << 16; };
    struct Case
    {
        const char* what;
        std::vector<PathxWriterAction> actions;
        int32_t node;
        bool logged;
    };
    // A node or group of -16 - r is read from register r, so -19 means register 3 and -21 register
    // 5; group -32 is that of the lead part. In the third case 0x13 AND 15 stores 3, which is the
    // node reached. Control node 1 of group 1 leads to node 2 and stays there: the list that turns
    // 2 into 1 is not applied to a target found this way.
    const Case cases[] = {
        {"a replaced target", {{1, uint8_t(branch), 0, to(2, -1)}}, 1, false},
        {"outside the image", {{1, uint8_t(branch), 0, to(9, -1)}}, 0, true},
        {"register 3 AND 15",
         {{1, uint8_t(reg), 0, (3u << 16) | 0x13}, {1, uint8_t(branch), 0, to(-19, -1)}},
         3,
         false},
        {"control node 1 of group 1", {{1, uint8_t(branch), 0, to(1, 1)}}, 2, false},
        {"group from register 5",
         {{1, uint8_t(reg), 0, (5u << 16) | 1}, {1, uint8_t(branch), 0, to(0, -21)}},
         3,
         false},
        {"the lead part's group", {{1, uint8_t(branch), 0, to(1, -32)}}, 2, false},
        {"a group without that control node", {{1, uint8_t(branch), 0, to(5, 1)}}, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case loads a path of its own into the same part memory, so the player of the case
        // before must be gone first.
        PATH_reset_fortest();
        g_log.clear();
        PathxWriterPath p = Path(0);
        p.nodes[0].group = 1;
        p.nodes[0].list = 1;
        // Copies of nodes 0 and 1 become 2 and 3. The order of these additions fixes the numbers
        // that the cases and successors use.
        p.nodes.push_back(p.nodes[0]);
        p.nodes.push_back(p.nodes[1]);
        // Node 2 must not inherit the transition list or loop back to node 0.
        p.nodes[2].list = 0;
        p.nodes[2].successor = -1;
        PathxWriterNode control;
        control.kind = 0;
        control.group = 1;
        control.successor = 3;
        p.nodes.push_back(control);
        // Node 4 leads to 3 and node 5 to 2; within group 1 they count as control nodes 0 and 1.
        control.successor = 2;
        p.nodes.push_back(control);
        p.lists = {{{2, 1}}};
        PathxWriterEvent e;
        e.actions = c.actions;
        p.events = {e};
        Load(p);
        ASSERT_EQ(PATH_event(handle, 0), 0);
        // With sync 0 the branch waits for no beat or segment end, so 30 ms are enough.
        for (int i = 0; i < 3; ++i)
            Step();
        EXPECT_EQ(Node(), c.node);
        const bool logged =
            !g_log.empty() &&
            std::any_of(g_log.begin(), g_log.end(),
                        [](const std::string& l)
                        { return l.find("PATHACTION_BRANCHTO got a bad node ID") != std::string::npos; });
        EXPECT_EQ(logged, c.logged);
    }
}

TEST_F(PathPlayer, AFirstRequestsHoldIsWaitedOutThenReleased)
{
    // A 3 s hold cannot be met by buffering a 1 s segment: the part waits (3), queuing nothing
    // behind it, the hold is released half a time base early (4), then the part plays.
    PathxWriterPath p = Path(3);
    Load(p, 3000);
    EXPECT_EQ(PATH_state(handle), 3);
    int32_t released = -1, playing = -1;
    // Ends as soon as playing is seen; 4 s leave a second beyond the hold, so a part that never
    // starts fails below instead of looping on.
    for (int32_t t = 0; t < 4000 && playing < 0; t += 10)
    {
        Step();
        const int32_t state = PATH_state(handle);
        if (state == 4 && released < 0)
            released = t + 10;
        if (state == 7 || state == 5) // 5: playing with the loop already queued
            playing = t + 10;
        if (released < 0)
        {
            // Up to the release the part has to stay in state 3; an early start would show here
            // with its time.
            ASSERT_EQ(state, 3) << t;
        }
    }
    EXPECT_GE(released, 2975);
    EXPECT_LE(released, 3000);
    EXPECT_GT(playing, released);
    // 200 ms more, so that the 4410 frames compared below, 100 ms, have been played.
    for (int i = 0; i < 20; ++i)
        Step();
    const std::vector<int16_t> right = Right();
    ASSERT_GE(right.size(), 4410u);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 4410, right.begin())) << "heard from its first frame";
}

TEST_F(PathPlayer, StateOperandSixWaitsForTheNodeToChange)
{
    PathxWriterPath p = Path(0);
    PathxWriterEvent e; // once the part has left the node it is on, scale the volume to 10%
    // Operand 6 is a special case for the state subject: while it does not hold, the event waits
    // there, where another false condition would skip its block.
    e.actions = {{1, 1, PathxCondition(1, 1), 6}, {1, 9, 0, 10}};
    p.events = {e};
    Load(p);
    ASSERT_EQ(PATH_event(handle, 0), 0);
    for (int i = 0; i < 20; ++i)
        Step();
    EXPECT_EQ(PATH_pending(handle), 1) << "waits while node 0 plays";
    EXPECT_EQ(PATHX_getvolume(0), 127);
    // With sync 0 the part leaves node 0 at once, which meets the condition and lets the scale to
    // 10% run.
    ASSERT_EQ(PATH_branch(handle, 1), 0);
    for (int i = 0; i < 20; ++i)
        Step();
    EXPECT_EQ(Node(), 1);
    EXPECT_EQ(PATH_pending(handle), 0);
    EXPECT_EQ(PATHX_getvolume(0), 12);
}

TEST_F(PathPlayer, AnInvertedConditionThatHoldsKeepsItsEventWaitingAndTheUpdateReturns)
{
    PathxWriterPath p = Path(3);
    PathxWriterEvent e; // an always-true condition, inverted: it leaves itself open, every pass
    e.actions = {{1, 1, PathxCondition(0, 0, 0, true), 0}, {1, 9, 0, 10}};
    p.events = {e};
    Load(p);
    ASSERT_EQ(PATH_event(handle, 0), 0);
    // That these calls return is part of the test: an update that retried the open condition until
    // it passed would hang here.
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(PATH_pending(handle), 1);
    EXPECT_EQ(PATHX_getvolume(0), 127) << "the event waits at its open condition";
    ASSERT_EQ(PATH_flush(handle), 0);
}

TEST_F(PathPlayer, ACurrentRequestMissingFromTheRequestListIsLogged)
{
    PathxWriterPath p = Path(3);
    p.parts[0].requests = 1; // the list keeps only the newest request
    Load(p);
    for (int i = 0; i < 30; ++i) // the loop is queued behind the first pass
        Step();
    // Drops the lines printed while loading and stepping, so that the check sees just what
    // PATH_status prints.
    g_log.clear();
    int32_t out[11];
    ASSERT_EQ(PATH_status(handle, out), 0);
    EXPECT_TRUE(g_log.empty()) << "the newest request is listed";
    // Empties the list behind the player's back. The status call still succeeds and still gives
    // the request number, but logs that it is not listed.
    g_pathxObjects[0].requestUsed = 0; // as after a restart that dropped the list
    ASSERT_EQ(PATH_status(handle, out), 0);
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log.back(),
              "( 1m mus )  PATH_status - currentrequest " + std::to_string(out[3]) + " not found");
}

TEST_F(PathPlayer, ABranchOutsideThePathIsLoggedAndNotMade)
{
    Load(Path(0));
    // The call returns 0 because it just leaves a pending branch; the target is looked up in the
    // next update, which logs it and drops it.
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
    // With no path left the player answers busy, not bad handle, until a new load sets it up
    // again.
    EXPECT_EQ(PATH_event(handle, 0), kPathBusy) << "uninitialised";
    // Load also refills partMemory, which is allowed because the unloaded part no longer uses it.
    Load(Path(3));
    EXPECT_TRUE(PATH_running());
}

// A path that reaches every kind of node and most actions: segments with a transition list, a
// loop count, a random choice, a raise, a group of control nodes; events with conditions and
// blocks, sync waits, branches through registers and groups, ramps, levels, pauses, raises and
// enable flags.
PathxWriterPath RichPath(const std::vector<uint32_t>& at)
{
    PathxWriterPath p;
    p.parts[0].requests = 4;
    p.parts[0].buffers = 16;
    auto segment = [](uint32_t offset, int16_t successor, uint8_t sync)
    {
        PathxWriterNode n;
        n.segment = offset;
        n.successor = successor;
        n.sync = sync;
        n.beats = 2;
        n.bars = 2;
        n.timing = 0x123;
        return n;
    };
    PathxWriterNode loop, choice, raise, control;
    // Kind -1 repeats by its operand before going on, -2 picks among its choices, -3 raises the
    // event in its operand, and 0 is a control node.
    loop.kind = -1;
    loop.operand = 2;
    loop.successor = 0;
    choice.kind = -2;
    choice.choices = {0, 1, 2};
    raise.kind = -3;
    raise.operand = 1;
    raise.successor = 1;
    control.kind = 0;
    control.group = 1;
    control.successor = 3;
    // The positions here are the node numbers used by every successor, choice, list and branch of
    // this path: 0 and 1 segments, 2 loop, 3 choice, 4 raise, 5 control.
    p.nodes = {segment(at[0], 0, 1), segment(at[1], 2, 2), loop, choice, raise, control};
    p.nodes[0].list = 1;
    // For node 0, a branch to 1 becomes one to the raise node 4, and a branch to 3 becomes one to
    // 0.
    p.lists = {{{1, 4}, {3, 0}}};
    const uint32_t cond = 1, wait = 2, sync = 3, branch = 4, pause = 5, ramp = 6, fx = 7, dry = 8, scale = 9,
                   reg = 10, fxRamp = 11, raiseE = 12, enable = 13, dryRamp = 16;
    auto act = [](uint32_t type, uint32_t operand, uint32_t control = 0) {
        return PathxWriterAction{1, static_cast<uint8_t>(type), control, operand};
    };
    PathxWriterEvent e0, e1, e2, e3, e4;
    e0.actions = {act(cond, 1, PathxCondition(2, 1, 1)),
                  act(branch, 1 | 0xFF0000u),
                  act(cond, 0, PathxCondition(0, 0, 2)),
                  act(ramp, (200u << 16) | (2u << 8) | 40),
                  act(wait, 100),
                  act(scale, 80)};
    e1.number = 1;
    // Starts with the state condition of operand 6, so the levels and ramps after it wait until
    // the part changes its node.
    e1.actions = {act(cond, 6, PathxCondition(1, 1)), act(fx, 0x2000), act(dry, 90),
                  act(fxRamp, (100u << 16) | (3u << 8) | 10), act(dryRamp, (100u << 16) | (1u << 8) | 127)};
    e2.number = 2;
    e2.actions = {act(sync, 0x10),
                  act(branch, 0 | (1u << 16)),
                  act(cond, 5, PathxCondition(3, 5, 0, true)),
                  act(pause, 1),
                  act(wait, 50),
                  act(pause, 0)};
    e3.number = 3;
    // Puts a value in register 3, then takes the branch's node from that register and its group
    // from the lead part.
    e3.actions = {act(reg, (3u << 16) | 1),
                  act(branch, uint32_t(uint16_t(-16 - 3)) | (uint32_t(uint8_t(-32)) << 16)),
                  act(reg, (4u << 16) | uint16_t(-33)), act(cond, 0x123, PathxCondition(2, 1, 1) | 0),
                  act(branch, uint16_t(-33) | 0xFF0000u | (1u << 24))};
    e4.number = 4;
    // Event 4 raises itself as well as event 3, so it also tries the limit on self-raising events.
    e4.actions = {act(enable, 0x0103), act(raiseE, 4), act(enable, 0xFF), act(raiseE, 3)};
    p.events = {e0, e1, e2, e3, e4};
    return p;
}

TEST_F(PathPlayer, MutatedPathsRunThroughThePlayerAreRefusedOrPlayed)
{
    const std::vector<uint8_t> good = PathxWrite(RichPath(at));
    // The unchanged path must pass, or the changed ones would be refused for reasons of their own
    // making.
    ASSERT_TRUE(PATHX_checkimage(good.data(), good.size(), nullptr));
    int32_t played = 0;
    // Loads, attaches, raises every event, branches and runs a few updates; an exact-size copy,
    // so the address sanitizer sees any read outside the image.
    auto run = [&](const std::vector<uint8_t>& bytes)
    {
        // The copy lives until this lambda returns, so the player has to be unloaded or reset
        // before then.
        const std::vector<uint8_t> copy = bytes;
        const int32_t h = PATH_load(copy.data(), copy.size());
        // Small negative values are errors. The sign alone does not decide, since a handle with
        // its top bit set is negative too.
        if (h < 0 && h > -256)
            return;
        ++played;
        SNDPARAMS params{};
        SND_defaultparams(&params);
        PATH_addpart(h, "m.mus", 0, &params, partMemory.data(), static_cast<uint32_t>(partMemory.size()));
        // The low four bits of byte 12 are the image's path number, which a change may have
        // altered. Events 5 to 7 lie beyond the five the path defines.
        for (uint32_t e = 0; e < 8; ++e)
            PATH_event(h, (uint32_t(copy[12] & 15) << 8) | e);
        // Node 3 is the choice and, further down, node 5 the control node, so both kinds are tried
        // as branch targets.
        PATH_branch(h, 3);
        PATH_setvolume(h, 70);
        for (int i = 0; i < 6; ++i)
            Step();
        PATH_branch(h, 5);
        int32_t out[11];
        PATH_status(h, out);
        PATH_state(h);
        for (int i = 0; i < 4; ++i)
            Step();
        PATH_unload(h);
        if (PATH_running() || PATH_pending(h) >= 0)
            PATH_reset_fortest(); // a load whose part was refused leaves its player
    };
    // A changed byte can ask for up to 255 requests and 255 buffers, so the block is sized for the
    // most that can be asked.
    partMemory.assign(PATHX_memsize(255, 255) + 128 * 1024, 0);
    run(good);
    ASSERT_EQ(played, 1);
    for (size_t n = 0; n < good.size(); ++n)
        run(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
    Random_Seed(1);
    for (int i = 0; i < 2000; ++i)
    {
        std::vector<uint8_t> bad = good;
        bad[static_cast<size_t>(Random_Next()) % bad.size()] = static_cast<uint8_t>(Random_Next());
        run(bad);
    }
    // Guards the test itself: if nearly all changed images were refused at load, the player would
    // hardly be exercised.
    EXPECT_GT(played, 100) << "most single-byte changes still load and play";
}

TEST_F(PathPlayer, SoundObjectsRefuseBadVolumesAndAFullTable)
{
    std::vector<uint8_t> memory(PATHX_memsize(2, 8) + 64 * 1024);
    const int32_t o =
        PATHX_create("x/y.mus", nullptr, 2, 8, memory.data(), static_cast<uint32_t>(memory.size()));
    ASSERT_GE(o, 0);
    // The folder is dropped and the dot becomes a space.
    EXPECT_STREQ(g_pathxObjects[o].name, "y mus");
    EXPECT_EQ(PATHX_volume(o, 128), SNDERR_BADHANDLE);
    EXPECT_EQ(g_log.back(), "PATHX_volume invalid volume 128");
    EXPECT_EQ(PATHX_volume(o, 127), 0) << "unchanged";
    // Fades toward 20, so a call for 20 agrees with where the volume is going, while 90
    // contradicts it.
    ASSERT_EQ(PF_fd(o, 20, 1000, 0), 0);
    EXPECT_EQ(PATHX_volume(o, 90), SNDERR_BADHANDLE) << "a fade runs toward another volume";
    EXPECT_EQ(PATHX_volume(o, 20), 0);

    std::vector<std::vector<uint8_t>> bank(kPathxMaxObjects);
    int32_t made = 1;
    // Tries one creation more than there are free slots, since `o` holds one; the last is refused
    // and the count ends at the table's size.
    for (auto& m : bank)
        if (PATHX_create("b", nullptr, 1, 0, (m.resize(64), m.data()), 64) >= 0)
            ++made;
    EXPECT_EQ(made, kPathxMaxObjects);
    EXPECT_EQ(PATHX_create("b", nullptr, 1, 0, memory.data(), 64), kPathxFull);
    // Frees the slot, so the next call fails for want of an object and not because of its volume.
    EXPECT_EQ(PATHX_destroy(o), 0);
    EXPECT_EQ(PATHX_volume(o, 10), SNDERR_BADHANDLE) << "empty slot";
}

} // namespace
