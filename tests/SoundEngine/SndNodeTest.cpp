/*
 * Drives the processing nodes by hand, without channels or a mixer. Data is pulled: a test asks
 * the last node for n samples, that node asks its in1 or in2, and the result is a sample count, 0
 * for a pause or -1 for an end. Counter usually stands at the far end and records how much was
 * asked of it, which exposes wrong priming or double pulls. Nodes that allocate need SNDHEAP_init
 * first and must be destroyed before the heap is set up again, since the block count is checked in
 * between.
 */
#include "SoundEngine/Snd_local.h"
#include "SoundEngine/SndNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// A source that counts its pulls and hands out a ramp 0, 1, 2, ... (or a fixed result).
struct Counter
{
    // Stays first, because counterProcess casts the node pointer back to Counter.
    SNDNODE node;
    int pulls;
    int32_t pulled;
    float next;
    bool fixed; // return `result` instead of data
    int32_t result;
};

int32_t counterProcess(SNDNODE* node, int32_t n, float*, float* out, int32_t)
{
    Counter* c = reinterpret_cast<Counter*>(node);
    // The counts go up before the fixed result is looked at, so refused pulls are recorded as
    // well. next survives between calls and the ramp runs on across blocks.
    c->pulls += 1;
    c->pulled += n;
    if (c->fixed)
        return c->result;
    for (int32_t i = 0; i < n; ++i)
        out[i] = c->next++;
    return n;
}

// Returned by value, so link in1 to the caller's variable, not to anything taken inside here.
Counter makeCounter()
{
    Counter c{};
    c.node.process = counterProcess;
    return c;
}

struct Buffers
{
    // Sized in full whatever n is, since a node such as the resampler may pull more input than the
    // output it was asked for.
    std::vector<float> work = std::vector<float>(kNodeWorkFloats);
    std::vector<float> out = std::vector<float>(kNodeWorkFloats);
};

int32_t pull(SNDNODE* node, int32_t n, Buffers& b)
{
    return node->process(node, n, b.work.data(), b.out.data(), 0);
}

} // namespace

TEST(SndNode, InsertByRankAndRemove)
{
    SNDNODE n160{}, n240{}, a40{}, b40{};
    n160.rank = 160;
    n240.rank = 240;
    a40.rank = b40.rank = 40;
    SNDNODE* head = nullptr;
    SNDNODE_insert(&head, &n240);
    SNDNODE_insert(&head, &n160);
    // The head has the lowest rank and in1 leads to higher ones. A newcomer goes in front of nodes
    // of equal rank, so the final order is b40, a40, n160, n240.
    SNDNODE_insert(&head, &a40);
    EXPECT_EQ(head, &a40);
    SNDNODE_insert(&head, &b40);
    EXPECT_EQ(head, &b40);
    EXPECT_EQ(b40.in1, &a40);
    EXPECT_EQ(a40.out1, &b40);
    EXPECT_EQ(a40.in1, &n160);
    EXPECT_EQ(n240.out1, &n160);
    // Removing a middle node must repair both directions: in1 of the node before it and out1 of
    // the node behind it.
    SNDNODE_remove(&head, &n160);
    EXPECT_EQ(a40.in1, &n240);
    EXPECT_EQ(n240.out1, &a40);
    SNDNODE stranger{};
    SNDNODE_remove(&head, &stranger); // not in the list: nothing happens
    EXPECT_EQ(head, &b40);
}

TEST(SndNode, ConnectRefusesTakenInputsAndBadNumbers)
{
    SNDNODE a{}, b{}, c{};
    // The third argument picks the output of a, the fourth the input of b, and b.port remembers
    // which output it hangs on.
    EXPECT_EQ(SNDNODE_connect(&a, &b, 2, 1), 0);
    EXPECT_EQ(b.in1, &a);
    EXPECT_EQ(a.out2, &b);
    EXPECT_EQ(b.port, 2);
    EXPECT_EQ(SNDNODE_connect(&c, &b, 1, 1), -1);
    EXPECT_EQ(SNDNODE_connect(&c, &b, 3, 2), -1);
    EXPECT_EQ(SNDNODE_connect(&c, &b, 1, 0), -1);
    // Input 2 is still free and c's output 1 still usable, so the refused calls left no half-made
    // link.
    EXPECT_EQ(SNDNODE_connect(&c, &b, 1, 2), 0);
}

TEST(SndNode, FiltersPassAndClamp)
{
    Buffers b;
    Counter src = makeCounter();
    SNDLOWPASSNODE lp{};
    SNDNODE_lowpassinit(&lp, 22050 * 256, 44100 * 256, 256); // c = 1
    lp.node.in1 = &src.node;
    ASSERT_EQ(pull(&lp.node, 64, b), 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(b.out[static_cast<size_t>(i)], static_cast<float>(i));
    // Twice the frequency over the rate is 80000 / 44100 = 1.81. With a clamped to 1 and b to 0
    // the filter passes its input instead of growing.
    SNDNODE_lowpassinit(&lp, 40000 * 256, 44100 * 256, 256); // c above 1 is clamped to 1
    EXPECT_EQ(lp.a, 1.0f);
    EXPECT_EQ(lp.b, 0.0f);

    SNDFIRNODE hp9{}, hp8{};
    SNDNODE_firhighpass(&hp9, 19845 * 256, 44100 * 256); // f = 0.9
    SNDNODE_firhighpass(&hp8, 17640 * 256, 44100 * 256); // f = 0.8
    // Equal taps for 0.9 and 0.8 show that the high-pass limits its frequency.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(hp9.t[k], hp8.t[k]);
    // Unity gain where each design is normalised.
    SNDFIRNODE lowp{};
    SNDNODE_firlowpass(&lowp, 4000 * 256, 44100 * 256);
    // The taps are symmetric, t[0] in the middle and the others used twice, so their plain sum is
    // the gain at frequency zero.
    EXPECT_NEAR(lowp.t[0] + 2 * (lowp.t[1] + lowp.t[2] + lowp.t[3] + lowp.t[4]), 1.0f, 1e-5f);
    // At half the sample rate each sample flips its sign, so the odd taps count negative.
    EXPECT_NEAR(hp8.t[0] + 2 * (-hp8.t[1] + hp8.t[2] - hp8.t[3] + hp8.t[4]), 1.0f, 1e-5f);
    SNDFIRNODE bp{};
    SNDNODE_firbandpass(&bp, 4000 * 256, 8000 * 256, 44100 * 256);
    // The middle of the 4000 to 8000 band in radians a sample, about 0.855; each tap pair
    // contributes 2 * t[k] * cos(k * w) there.
    const float w = 3.14159265f * (2 * 6000.0f / 44100);
    float centre = bp.t[0];
    for (int k = 1; k <= 4; ++k)
        centre += 2 * bp.t[k] * std::cos(k * w);
    EXPECT_NEAR(centre, 1.0f, 1e-4f);
    for (int k = 0; k < 5; ++k)
        EXPECT_LT(std::fabs(bp.t[k]), 2.0f);

    // The 9-tap filter delays by 4 samples: a unit impulse comes out as the taps.
    Counter impulse = makeCounter();
    impulse.next = 1.0f;
    SNDFIRNODE f{};
    SNDNODE_firlowpass(&f, 4000 * 256, 44100 * 256);
    f.node.in1 = &impulse.node;
    struct One
    {
        SNDNODE node;
        int n;
    } one{};
    // n counts across calls, so only the very first sample is 1 and the second pull feeds pure
    // zeros.
    one.node.process = [](SNDNODE* node, int32_t n, float*, float* out, int32_t) -> int32_t
    {
        One* o = reinterpret_cast<One*>(node);
        for (int32_t i = 0; i < n; ++i)
            out[i] = (o->n++ == 0) ? 1.0f : 0.0f;
        return n;
    };
    f.node.in1 = &one.node;
    ASSERT_EQ(pull(&f.node, 5, b), 5);
    EXPECT_EQ(b.out[0], f.t[4]);
    EXPECT_EQ(b.out[4], f.t[0]);
    ASSERT_EQ(pull(&f.node, 4, b), 4);
    // Five samples of the first pull plus index 3 make output 8, the last tap. It can only appear
    // if the filter keeps its history between pulls.
    EXPECT_EQ(b.out[3], f.t[4]);
}

TEST(SndNode, AllPassAndResonator)
{
    std::vector<uint8_t> heap(1 << 16);
    SNDHEAP_init(heap.data(), static_cast<uint32_t>(heap.size()));
    SNDALLPASSNODE ap{};
    SNDNODE_allpassinit(&ap, 127, 44100 * 256, 50 * 256);
    // 50 ms at 44100 are 2205 samples, cut down to a multiple of 16: 137 * 16 = 2192.
    EXPECT_EQ(ap.length, 2192);
    ASSERT_NE(ap.line, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ap.line) % 16, 0u);
    SNDNODE_allpassinit(&ap, 1000, 44100 * 256, 50 * 256); // rebuilds; |g| below 1
    EXPECT_LT(ap.g, 1.0f);
    // Still one block after the second init, so the first line was freed rather than lost.
    EXPECT_EQ(SNDHEAP_blockcount(), 1);
    ap.node.destroy(&ap.node);
    EXPECT_EQ(SNDHEAP_blockcount(), 0);

    // No memory for the line: the node passes its input through.
    std::vector<uint8_t> tiny(512);
    SNDHEAP_init(tiny.data(), static_cast<uint32_t>(tiny.size()));
    SNDALLPASSNODE starved{};
    SNDNODE_allpassinit(&starved, 64, 44100 * 256, 50 * 256);
    Counter src = makeCounter();
    starved.node.in1 = &src.node;
    Buffers b;
    ASSERT_EQ(pull(&starved.node, 8, b), 8);
    EXPECT_EQ(b.out[7], 7.0f);

    // 0 has no resonance and 30000 lies above half the rate, 22050; both fall back to passing the
    // input through.
    for (int32_t freq : {0, 30000})
    {
        SNDRESONATORNODE r{};
        SNDNODE_resonatorinit(&r, freq * 256, 44100 * 256, 100 * 256, 256);
        EXPECT_EQ(r.passThrough, 1) << freq;
    }
    SNDRESONATORNODE neg{};
    // A negative bandwidth would put the feedback radius above 1 and let the output grow without
    // limit.
    SNDNODE_resonatorinit(&neg, 1000 * 256, 44100 * 256, -100 * 256, 256);
    EXPECT_EQ(neg.passThrough, 1);
    SNDRESONATORNODE ok{};
    SNDNODE_resonatorinit(&ok, 1000 * 256, 44100 * 256, 100 * 256, 256);
    EXPECT_EQ(ok.passThrough, 0);
    EXPECT_LT(ok.r, 1.0f);
}

TEST(SndNode, ResamplerPullsAndExactness)
{
    Buffers b;
    for (bool cubic : {false, true})
    {
        SCOPED_TRACE(cubic);
        Counter src = makeCounter();
        SNDRESAMPLENODE r{};
        SNDNODE_resampleinit(&r, cubic, 1);
        r.node.in1 = &src.node;
        // Steps are 16.16 fixed point, so 0x8000 is half an input sample for each output: 256
        // outputs use 128 inputs.
        r.step = 0x8000;
        ASSERT_EQ(pull(&r.node, 256, b), 256);
        EXPECT_EQ(src.pulled, 128 + 4 - (cubic ? 1 : 0)); // priming
        // Half steps: every even output is an input sample exactly.
        for (int i = 0; i < 256; i += 2)
            ASSERT_EQ(b.out[static_cast<size_t>(i)], static_cast<float>(i / 2));
        ASSERT_EQ(pull(&r.node, 256, b), 256);
        // Only 128 more than before: the priming samples are pulled once, not in each block.
        EXPECT_EQ(src.pulled, 256 + 4 - (cubic ? 1 : 0));
        EXPECT_EQ(b.out[0], 128.0f);
        EXPECT_EQ(b.out[1], 128.5f);
    }
    // Unity: the saved samples come first, a fixed delay of 4 - h.
    for (bool cubic : {false, true})
    {
        Counter src = makeCounter();
        // The ramp starts at 1 so that its first sample differs from the zeros of the empty
        // history.
        src.next = 1.0f;
        SNDRESAMPLENODE r{};
        SNDNODE_resampleinit(&r, cubic, 1);
        r.node.in1 = &src.node;
        ASSERT_EQ(pull(&r.node, 16, b), 16);
        const int delay = cubic ? 3 : 4;
        EXPECT_EQ(b.out[static_cast<size_t>(delay - 1)], 0.0f);
        EXPECT_EQ(b.out[static_cast<size_t>(delay)], 1.0f);
        ASSERT_EQ(pull(&r.node, 16, b), 16);
        // Output n holds n - delay + 1, so output 16 is 13 for linear and 14 for cubic; the saved
        // tail joins without a gap.
        EXPECT_EQ(b.out[0], static_cast<float>(17 - delay));
    }
    // Ends and pauses reach the consumer unchanged.
    for (int32_t result : {-1, 0})
    {
        Counter src = makeCounter();
        src.fixed = true;
        src.result = result;
        SNDRESAMPLENODE r{};
        SNDNODE_resampleinit(&r, false, 1);
        r.node.in1 = &src.node;
        r.step = 0x18000;
        EXPECT_EQ(pull(&r.node, 64, b), result);
        SNDLOWPASSNODE lp{};
        SNDNODE_lowpassinit(&lp, 1000 * 256, 44100 * 256, 256);
        // Chained behind the resampler, so the result has to travel through two nodes.
        lp.node.in1 = &r.node;
        EXPECT_EQ(pull(&lp.node, 64, b), result);
    }
    // The largest step never asks for more than the work buffers hold.
    Counter src = makeCounter();
    SNDRESAMPLENODE r{};
    SNDNODE_resampleinit(&r, true, 1);
    r.node.in1 = &src.node;
    // Four inputs for each output: 1024 samples for a block of 256, plus the priming. Output 10 is
    // therefore input 40.
    r.step = 0x40000;
    ASSERT_EQ(pull(&r.node, 256, b), 256);
    EXPECT_LE(src.pulled, kNodeWorkFloats - 4);
    EXPECT_EQ(b.out[10], 40.0f);
}

TEST(SndNode, KernelsAtFractionZeroAreExact)
{
    float s[16];
    for (int i = 0; i < 16; ++i)
        s[i] = std::sin(static_cast<float>(i)) * 1000.0f;
    for (SNDKERNEL k : {&SNDKERNEL_linear, &SNDKERNEL_cubic})
    {
        float out[8];
        // Starts at 1 because the cubic kernel also needs the sample before the current one. Eight
        // whole steps end at 9.
        int32_t index = 1;
        uint32_t frac = 0;
        k(8, s, out, &index, &frac, 1, 0);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(out[i], s[i + 1]);
        EXPECT_EQ(index, 9);
    }
}

TEST(SndNode, SplitterAndAdder)
{
    std::vector<uint8_t> heap(1 << 16);
    SNDHEAP_init(heap.data(), static_cast<uint32_t>(heap.size()));
    Buffers b;
    Counter src = makeCounter();
    SNDSPLITNODE split{};
    SNDNODE_splitinit(&split);
    split.node.in1 = &src.node;
    // Two consumers pull in turn: the first pull fetches from the source, the second gets the
    // stored copy, so three blocks cost three source pulls.
    for (int block = 0; block < 3; ++block)
    {
        ASSERT_EQ(pull(&split.node, 32, b), 32);
        const float first = b.out[5];
        ASSERT_EQ(pull(&split.node, 32, b), 32);
        EXPECT_EQ(b.out[5], first);
    }
    EXPECT_EQ(src.pulls, 3);

    Counter x = makeCounter(), y = makeCounter();
    y.next = 100.0f;
    SNDADDNODE add{};
    SNDNODE_addinit(&add);
    add.node.in1 = &x.node;
    add.node.in2 = &y.node;
    ASSERT_EQ(pull(&add.node, 16, b), 16);
    EXPECT_EQ(b.out[3], 3.0f + 103.0f);
    y.fixed = true;
    y.result = -1;
    // One ended input ends the sum, although the other still has data.
    EXPECT_EQ(pull(&add.node, 16, b), -1);
    x.fixed = true;
    x.result = 0;
    // With in1 paused and in2 ended, the pause wins and the consumer waits instead of stopping.
    EXPECT_EQ(pull(&add.node, 16, b), 0);
    add.node.destroy(&add.node);
    split.node.destroy(&split.node);
    EXPECT_EQ(SNDHEAP_blockcount(), 0);

    // No memory for the copy: the first consumer still gets the data, the second nothing.
    std::vector<uint8_t> tiny(64);
    SNDHEAP_init(tiny.data(), static_cast<uint32_t>(tiny.size()));
    SNDSPLITNODE starved{};
    SNDNODE_splitinit(&starved);
    Counter s2 = makeCounter();
    starved.node.in1 = &s2.node;
    EXPECT_EQ(pull(&starved.node, 32, b), 32);
    EXPECT_EQ(b.out[31], 31.0f);
    EXPECT_EQ(pull(&starved.node, 32, b), 0);
}
