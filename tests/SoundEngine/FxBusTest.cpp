// Effect bus: preset checks, routing of graph outputs to device channels, the idle rule, bus
// selectors and levels, and an impulse response against a plain evaluation of the graph.
#include "SndTestFixture.h"
#include "SoundEngine/SndFx.h"
#include "datawriters/SndFxPreset.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Drives the effect bus by hand, one block at a time: load() installs a preset and run() feeds the
// send buffer and collects what reaches each device channel. A test has to start the engine first,
// since the channel count and buffers in g_mix are used here.
class FxBus : public SoundEngineTest
{
protected:
    // A member and not a local of load(), so the bytes handed over as a bare address outlive the
    // call. The next load replaces them.
    std::vector<uint8_t> image;

    // Installs the preset as number 1 on the software bus at level 127. The last two arguments of
    // SND_setfxbus are plain integers, which here carry the address and size of the image.
    SNDERR load(const FxPreset& p)
    {
        image = FxPresetWrite(p);
        return SND_setfxbus(SNDFX_SOFTWARE, 127, 1, reinterpret_cast<intptr_t>(image.data()),
                            static_cast<intptr_t>(image.size()));
    }
    // Runs the bus over `blocks` blocks of 256 frames with `send` as input (zero-padded); returns
    // each device channel's output.
    std::vector<std::vector<float>> run(const std::vector<float>& send, int blocks)
    {
        std::vector<std::vector<float>> out(g_mix.outChannels);
        for (int b = 0; b < blocks; ++b)
        {
            // Cleared before each block, so that what is collected below comes from this block
            // alone.
            for (int c = 0; c < g_mix.outChannels; ++c)
                std::memset(g_mix.channelBuffer[c], 0, sizeof(float) * kBlockFrames);
            bool any = false;
            for (int i = 0; i < kBlockFrames; ++i)
            {
                // Position in the whole input: frame 44 of block 1 is send[300].
                const size_t at = static_cast<size_t>(b) * kBlockFrames + i;
                g_mix.sendBuffer[i] = at < send.size() ? send[at] : 0.0f;
                any = any || g_mix.sendBuffer[i] != 0.0f;
            }
            // A silent block leaves the idle count alone, which lets a test set it beforehand and
            // watch the idle rule.
            if (any)
                g_mix.sendIdle = 0; // as the mixer does when a channel sends
            SNDFX_process(kBlockFrames);
            for (int c = 0; c < g_mix.outChannels; ++c)
                out[c].insert(out[c].end(), g_mix.channelBuffer[c], g_mix.channelBuffer[c] + kBlockFrames);
        }
        return out;
    }
};

// Types as these tests use them: 0 is the input, 6 a gain, 7 an all-pass, 8 an adder and 9 a
// splitter. Output 0 means that the node only feeds other nodes; another value is the graph output
// it delivers. For a gain, f2 is the factor times 256. For an all-pass, f2 is the signed
// coefficient setting and f4 the delay in milliseconds.
FxPresetNode Node(uint8_t type, uint8_t output = 0, uint16_t f2 = 0, uint16_t f4 = 0, uint16_t f6 = 0)
{
    return {type, output, f2, f4, f6};
}

TEST_F(FxBus, EchoPresetDelaysTheImpulseByTheAllPassLength)
{
    ASSERT_EQ(start([](SNDCONFIG& c) { c.channels = 2; }), 0);
    ASSERT_EQ(load(FxPresetEcho()), 0);
    EXPECT_EQ(SNDFX_graphchannels(), 1);
    EXPECT_EQ(SNDFX_buslevel(), 127);
    // Nothing runs until a voice sends: the graph is idle after loading.
    std::vector<std::vector<float>> out = run({}, 2);
    std::vector<float> impulse(1, 0.0f);
    impulse[0] = 16383.0f;
    // 12 blocks are 3072 frames, enough to pass the echo at frame 2192 and show that nothing
    // follows it.
    out = run(impulse, 12);
    const uint32_t delay = SND_delaylength(44100, 50);
    // The length is not the plain product, which would be 2205 frames for 50 ms at 44100.
    ASSERT_EQ(delay, 2192u);
    for (int c = 0; c < 2; ++c) // one output feeds both channels
        for (size_t i = 0; i < out[c].size(); ++i)
            ASSERT_NEAR(out[c][i], i == delay ? 16383.0f : 0.0f, 1e-6) << c << " " << i;
    // Preset 0 unloads the graph and the level goes to 0.
    EXPECT_EQ(SND_setfxbus(SNDFX_SOFTWARE, 127, 0, 0, 0), 0);
    // The post-mix hook is set only while a software graph is loaded, so the tests use it as the
    // sign of one.
    EXPECT_EQ(g_mix.postMixHook, nullptr);
    EXPECT_EQ(SNDFX_buslevel(), 0);
    EXPECT_EQ(g_mix.sendActive, 0);
}

TEST_F(FxBus, SilentBlocksStopProcessingAndResumeWithTheOldMemories)
{
    ASSERT_EQ(start([](SNDCONFIG& c) { c.channels = 2; }), 0);
    ASSERT_EQ(load(FxPresetEcho()), 0);
    // One block puts the impulse in the delay line and moves the line on by 256 frames.
    run({1000.0f}, 1);
    g_mix.sendIdle = kFxIdleBlocks - 1; // 2999 silent blocks have passed
    // 20 blocks are 5120 frames. Had the graph kept running, the echo would have come out within
    // them.
    std::vector<std::vector<float>> idle = run({}, 20);
    for (float v : idle[0])
        ASSERT_NEAR(v, 0.0f, 1e-6);
    // A send resumes it: the echo left in the line comes out 2192 - 256 frames after resuming.
    g_mix.sendIdle = 0;
    // The count is reset by hand above because this input is silent and run() would not do it. The
    // echo appears at frame 1936, so the idle blocks did not move the line.
    std::vector<std::vector<float>> out = run({}, 10);
    ASSERT_NEAR(out[0][2192 - 256], 1000.0f, 1e-3);
}

TEST_F(FxBus, RoutingOfEveryLayoutOnEveryDeviceWidth)
{
    // Layout g: a splitter chain gives output k through a gain of k, so each channel's sum tells
    // which codes reach it.
    auto layout = [](int g)
    {
        FxPreset p;
        p.version = 10;
        // The layout with g outputs sits at index g - 1.
        FxPresetLayout& l = p.layouts[g - 1];
        l.nodes.push_back(Node(0));
        uint32_t from = 0;
        for (int k = 1; k <= g; ++k)
        {
            const bool last = k == g;
            if (!last)
            {
                // For g = 3 the chain is input to S1, S1.1 to gain 1, S1.2 to S2, S2.1 to gain 2
                // and S2.2 to gain 3. The last output needs no splitter of its own.
                l.nodes.push_back(Node(9));
                const uint32_t split = static_cast<uint32_t>(l.nodes.size() - 1);
                // A connection is source node, target node, output of the source and input of the
                // target. The input node has only output 1; a splitter passes the chain on through
                // output 2, as its output 1 goes to the gain.
                l.connections.push_back({from, split, static_cast<uint8_t>(from == 0 ? 1 : 2), 1});
                l.nodes.push_back(Node(6, static_cast<uint8_t>(k), static_cast<uint16_t>(256 * k)));
                l.connections.push_back({split, static_cast<uint32_t>(l.nodes.size() - 1), 1, 1});
                from = split;
            }
            else
            {
                l.nodes.push_back(Node(6, static_cast<uint8_t>(k), static_cast<uint16_t>(256 * k)));
                l.connections.push_back({from, static_cast<uint32_t>(l.nodes.size() - 1),
                                         static_cast<uint8_t>(from == 0 ? 1 : 2), 1});
            }
        }
        return p;
    };
    struct Case
    {
        int device; // configured channels (6 = five main + LFE)
        int g;
        float expected[6];
    };
    // With an input of 1 each value names the graph output heard on that channel. On four channels
    // with three outputs, for example, output 2 is not heard. On six channels the LFE, which is
    // last, stays silent unless the layout has one output or six.
    const Case cases[] = {
        {1, 1, {1}},
        {2, 1, {1, 1}},
        {2, 2, {1, 2}},
        {4, 1, {1, 1, 1, 1}},
        {4, 2, {1, 1, 2, 2}},
        {4, 3, {1, 1, 3, 3}},
        {4, 4, {1, 2, 3, 4}},
        {6, 1, {1, 1, 1, 1, 1, 1}},
        {6, 2, {1, 1, 1, 2, 2, 0}},
        {6, 3, {2, 1, 1, 3, 3, 0}},
        {6, 4, {1, 1, 2, 3, 4, 0}},
        {6, 5, {1, 2, 3, 4, 5, 0}},
        {6, 6, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "device " << c.device << " layout " << c.g);
        // The channel count is fixed when the engine starts, so each case needs a shutdown, a
        // reset configuration and a new start.
        if (g_snd.running.load())
            SND_shutdown();
        SND_resetconfig_fortest();
        ASSERT_EQ(start([&](SNDCONFIG& cfg) { cfg.channels = static_cast<uint8_t>(c.device); }), 0);
        ASSERT_EQ(g_mix.outChannels, c.device);
        ASSERT_EQ(load(layout(c.g)), 0);
        std::vector<std::vector<float>> out = run({1.0f}, 1);
        // Gains and splitters add no delay, so the answer is in frame 0, and these small whole
        // numbers are exact as floats.
        for (int ch = 0; ch < c.device; ++ch)
            EXPECT_EQ(out[ch][0], c.expected[ch]) << "channel " << ch;
    }
}

TEST_F(FxBus, SmallestFittingLayoutAndVersion11SplitterNibbles)
{
    ASSERT_EQ(start([](SNDCONFIG& c) { c.channels = 4; }), 0);
    FxPreset p = FxPresetEcho();
    // The echo preset brings a layout with one output, and this adds one with two, which is the
    // one taken on four channels. In version 11 the splitter's output field holds two numbers, one
    // in each nibble: 0x21 names outputs 1 and 2, so no gain nodes are needed to deliver them.
    p.layouts[1].nodes = {Node(0), Node(9, 0x21)};
    p.layouts[1].connections = {{0, 1, 1, 1}};
    p.version = 11;
    ASSERT_EQ(load(p), 0);
    EXPECT_EQ(SNDFX_graphchannels(), 2);
    std::vector<std::vector<float>> out = run({5.0f}, 1);
    // Output 1 feeds channels 0 and 1, output 2 channels 2 and 3: the splitter serves both.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(out[c][0], 5.0f) << c;
}

TEST_F(FxBus, MalformedPresetsAreRefusedAndTheBusStaysOff)
{
    ASSERT_EQ(start([](SNDCONFIG& c) { c.channels = 2; }), 0);
    struct Case
    {
        const char* what;
        FxPresetLayout layout;
    };
    const FxPresetNode in = Node(0), ap = Node(7, 1, 0, 5), add = Node(8, 1), split = Node(9, 1);
    // Each row breaks one rule of the graph. In "input taken twice", both splitter outputs go to
    // input 1 of the all-pass; in "cycle", the adder feeds the all-pass, which feeds the adder's
    // second input.
    const Case cases[] = {
        {"type above 9", {{in, Node(10, 1)}, {{0, 1, 1, 1}}}},
        {"index past the node count", {{in, ap}, {{0, 2, 1, 1}}}},
        {"output 3", {{in, ap}, {{0, 1, 3, 1}}}},
        {"output 2 of a non-splitter", {{in, ap}, {{0, 1, 2, 1}}}},
        {"input 2 of a non-adder", {{in, ap}, {{0, 1, 1, 2}}}},
        {"input taken twice", {{in, split, ap}, {{0, 1, 1, 1}, {1, 2, 1, 1}, {1, 2, 2, 1}}}},
        {"unconnected input", {{in, ap}, {}}},
        {"adder with one input", {{in, add}, {{0, 1, 1, 1}}}},
        {"no input node", {{ap, Node(7, 0, 0, 5)}, {{1, 0, 1, 1}}}},
        {"two input nodes", {{in, in, ap}, {{0, 2, 1, 1}}}},
        {"an output node also feeding a node", {{in, ap, Node(7, 1, 0, 5)}, {{0, 1, 1, 1}, {1, 2, 1, 1}}}},
        {"one output feeding two nodes",
         {{in, Node(7, 0, 0, 5), Node(6, 1, 256), Node(6, 2, 256)},
          {{0, 1, 1, 1}, {1, 2, 1, 1}, {1, 3, 1, 1}}}},
        {"cycle", {{in, add, Node(7, 0, 0, 5)}, {{0, 1, 1, 1}, {2, 1, 1, 2}, {1, 2, 1, 1}}}},
    };
    for (const Case& c : cases)
    {
        FxPreset p;
        p.layouts[0] = c.layout;
        const std::vector<uint8_t> bytes = FxPresetWrite(p);
        // SNDFX_check returns null for a good preset and a reason otherwise. It is called directly
        // as well as through load(), so both ways in must refuse.
        EXPECT_NE(SNDFX_check(bytes.data(), static_cast<uint32_t>(bytes.size()), 2), nullptr) << c.what;
        EXPECT_EQ(load(p), SNDERR_FAILED) << c.what;
        // The request asked for level 127, so a 0 here shows that the refusal came before the
        // level was stored.
        EXPECT_EQ(SNDFX_buslevel(), 0) << c.what;
        EXPECT_EQ(g_mix.postMixHook, nullptr) << c.what;
    }
    // Every cut of a good preset is refused or accepted, never read past.
    const std::vector<uint8_t> room = FxPresetWrite(FxPresetRoom());
    // The whole preset passes, so the refusals below come from the cutting alone.
    EXPECT_EQ(SNDFX_check(room.data(), static_cast<uint32_t>(room.size()), 2), nullptr);
    // Each shorter length must be refused, from 0 to one byte less than the whole.
    for (size_t cut = 0; cut < room.size(); ++cut)
    {
        // A copy of exactly the cut size lets a memory checker notice a read past the end. At cut
        // 0 the vector is empty and data() may be null.
        std::vector<uint8_t> part(room.begin(), room.begin() + static_cast<long>(cut));
        EXPECT_NE(SNDFX_check(part.data(), static_cast<uint32_t>(part.size()), 2), nullptr) << cut;
    }
}

TEST_F(FxBus, SelectorsAndTheHardwareRecord)
{
    // Both calls are made before start() on purpose, to see the error for a stopped engine.
    EXPECT_EQ(SND_setfxbus(0, 0, 0, -1, -1), SNDERR_NOTRUNNING);
    EXPECT_EQ(SND_fxbuslevel(0, 10), SNDERR_NOTRUNNING);
    ASSERT_EQ(start([](SNDCONFIG& c) { c.channels = 2; }), 0);
    image = FxPresetWrite(FxPresetEcho());
    // Bus 1 does not exist: nothing changes.
    EXPECT_EQ(SND_setfxbus(1 | SNDFX_SOFTWARE, 100, 1, reinterpret_cast<intptr_t>(image.data()),
                           static_cast<intptr_t>(image.size())),
              0);
    EXPECT_EQ(g_mix.postMixHook, nullptr);
    // The hardware bus only: the request is remembered, no graph.
    EXPECT_EQ(SND_setfxbus(SNDFX_HARDWARE, 90, 5, 1200, 300), 0);
    // The preset number goes to the first environment slot and the first parameter to the second.
    EXPECT_EQ(g_out.environment[0], 5);
    EXPECT_EQ(g_out.environment[1], 1200);
    EXPECT_EQ(g_mix.postMixHook, nullptr);
    // Selector 0 addresses both.
    EXPECT_EQ(
        SND_setfxbus(0, 64, 1, reinterpret_cast<intptr_t>(image.data()), static_cast<intptr_t>(image.size())),
        0);
    EXPECT_NE(g_mix.postMixHook, nullptr);
    EXPECT_EQ(SNDFX_buslevel(), 64);
    // The hardware record took the new number too, replacing the 5 from before.
    EXPECT_EQ(g_out.environment[0], 1);
    // The bus level re-applies every playing voice's send.
    const SNDHANDLE h = play(10);
    ASSERT_GE(h, 0);
    SND_fxlevel(h, 0, 127);
    // A reference to the live voice, so each check below reads the value after the latest call.
    const SNDVOICE& v = g_snd.voices[SNDVOICE_resolve(h)];
    SND_fxbuslevel(SNDFX_SOFTWARE, 0);
    EXPECT_EQ(v.fxSend, 0);
    SND_fxbuslevel(SNDFX_SOFTWARE, 100);
    // With a zone level of 0 the next check would compare 0 with 0 and prove nothing.
    EXPECT_GT(v.zoneFxLevel, 0);
    // The voice's level, the zone's level and the bus level are multiplied before the shift. A
    // zone level of 64 would give 127 * 64 * 100 >> 6 = 12700.
    EXPECT_EQ(v.fxSend, (127 * v.zoneFxLevel * 100) >> 6);
    SND_shutdown();
    // The shutdown happens with a voice started and a graph loaded, and must still give back every
    // heap block.
    EXPECT_EQ(SNDHEAP_blockcount(), 0);
}

// Plain double-precision all-pass: w = g d + x, y = -g w + d.
std::vector<double> AllPass(const std::vector<double>& x, double g, uint32_t length)
{
    std::vector<double> line(length, 0.0), y(x.size());
    size_t pos = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        // The slot at pos was written length steps ago, so it must be read before w replaces it. A
        // single 1 at the start gives -g at once and 1 - g * g after length samples.
        const double d = line[pos];
        const double w = g * d + x[i];
        y[i] = -g * w + d;
        line[pos] = w;
        pos = (pos + 1) % length;
    }
    return y;
}

TEST_F(FxBus, ImpulseResponseMatchesAPlainEvaluationOfTheGraph)
{
    ASSERT_EQ(start([](SNDCONFIG& c) { c.channels = 2; }), 0);
    // in -> all-pass A -> split S1; S1.1 -> split S2; S1.2 -> adder.2; S2.1 -> gain 0.5 (out 1);
    // S2.2 -> all-pass B -> adder.1 (out 2).
    FxPreset p;
    // The nodes in index order are the input, all-pass A, S1, S2, the gain, all-pass B and the
    // adder. 128 is a gain of 128 / 256 = 0.5, and 0xFF9C is -100 as a signed 16-bit number.
    p.layouts[1].nodes = {Node(0),         Node(7, 0, 64, 3),     Node(9),   Node(9),
                          Node(6, 1, 128), Node(7, 0, 0xFF9C, 2), Node(8, 2)};
    p.layouts[1].connections = {{0, 1, 1, 1}, {1, 2, 1, 1}, {2, 3, 1, 1}, {2, 6, 2, 2},
                                {3, 4, 1, 1}, {3, 5, 2, 1}, {5, 6, 1, 1}};
    ASSERT_EQ(load(p), 0);
    const int blocks = 8;
    std::vector<float> send(static_cast<size_t>(blocks) * kBlockFrames, 0.0f);
    send[0] = 1.0f;
    // The second impulse falls in the second block, so the delay lines must carry their contents
    // across block borders to match.
    send[300] = -0.5f;
    const std::vector<std::vector<float>> out = run(send, blocks);
    const std::vector<double> x(send.begin(), send.end());
    // The setting is halved and divided by 127: 64 gives about 0.252 and -100 about -0.394. The
    // lengths come from the engine's own SND_delaylength, so this test checks the filter and the
    // wiring, not the length rule.
    const std::vector<double> a = AllPass(x, (64 / 2.0) / 127.0, SND_delaylength(44100, 3));
    // B is fed from A's result and not from the input, as in the graph.
    const std::vector<double> b = AllPass(a, (-100 / 2.0) / 127.0, SND_delaylength(44100, 2));
    for (size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_NEAR(out[0][i], 0.5 * a[i], 1e-4) << i;
        // The adder sums A, arriving straight from S1, and B. The tolerance covers the engine's
        // float samples against doubles here.
        ASSERT_NEAR(out[1][i], a[i] + b[i], 1e-4) << i;
    }
}

} // namespace
