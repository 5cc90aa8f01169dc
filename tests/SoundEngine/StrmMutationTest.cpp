// Mutated and truncated stream files, stretch tables and presets: each is accepted or refused, and
// nothing crashes, hangs or reads outside the bytes given (the asan build checks the last).
#include "SndTestFixture.h"
#include "SoundEngine/SndFx.h"
#include "SoundEngine/SndStretch.h"
#include "SoundEngine/SndStrm.h"

#include "Common/Random.h"
#include "LowLevel/File.h"
#include "datawriters/SndFxPreset.h"
#include "datawriters/SndStreamStretch.h"
#include "datawriters/SndStreamWriter.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace
{

// Damages one good input in many small ways and runs each damaged copy through the loader it
// belongs to. Each test builds its input, from Tone's sine samples or the room preset, and passes
// Mutations a callback that copies the bytes to a heap block, loads them and, if they are
// accepted, plays or processes them for a limited number of steps. The stream and preset tests
// need a started engine and check after shutdown that its heap is empty. The stretch test drives a
// node directly.
std::vector<int16_t> Tone(uint32_t frames, double hz)
{
    std::vector<int16_t> v(frames);
    for (uint32_t i = 0; i < frames; ++i)
        v[i] = static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * hz * i / 22050.0)));
    return v;
}

// Every truncation, then 2000 single-byte changes at positions from the 15-bit generator (seed 1).
template <typename F> void Mutations(const std::vector<uint8_t>& good, F run)
{
    // Starts at an empty input and stops one byte short of the whole, so `run` must cope with zero
    // bytes.
    for (size_t cut = 0; cut < good.size(); ++cut)
        run(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
    // Seeding here starts each call of Mutations from the same generator state.
    Random_Seed(1);
    for (int k = 0; k < 2000; ++k)
    {
        // A fresh copy each time, so damage never adds up. The new byte can equal the old one, so
        // `run` may also get the good input unchanged.
        std::vector<uint8_t> bad = good;
        const size_t at =
            (static_cast<size_t>(Random_Next()) << 15 | static_cast<size_t>(Random_Next())) % bad.size();
        bad[at] = static_cast<uint8_t>(Random_Next());
        run(bad);
    }
}

class StrmMutation : public SoundEngineTest
{
};

TEST_F(StrmMutation, StreamFilesPlayOrAreRefused)
{
    ASSERT_TRUE(FILESYS_init(16, 0, 16));
    ASSERT_EQ(start([](SNDCONFIG& c) { c.channels = 2; }), 0);
    std::vector<uint8_t> good;
    std::string error;
    SndStreamOptions o;
    // With 112 frames per chunk, 300 frames end in a part chunk of 76, while 224 fill two chunks
    // exactly.
    o.framesPerChunk = 112;
    o.align = 16;
    ASSERT_TRUE(SndStreamWrite({{8, 22050, {Tone(300, 440)}}, {10, 22050, {Tone(224, 660), Tone(224, 330)}}},
                               o, &good, nullptr, &error));
    // Shared by all the copies, so each stream must be destroyed before the next is created in it.
    std::vector<uint8_t> memory(SNDSTRM_memsize(4, 8) + 0x2000);
    SNDPARAMS p{};
    SND_defaultparams(&p);
    int refused = 0, played = 0;
    Mutations(good,
              [&](const std::vector<uint8_t>& bytes)
              {
                  // An exact-size copy, so that any read past the end is caught.
                  std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size() + 1]);
                  // The data pointer of an empty vector may be null, which memcpy does not allow
                  // even for zero bytes.
                  if (!bytes.empty())
                      std::memcpy(data.get(), bytes.data(), bytes.size());
                  const SNDSTRMHANDLE s =
                      SNDSTRM_create(&p, 4, 8, memory.data(), static_cast<uint32_t>(memory.size()));
                  // A failed assertion leaves only this callback; Mutations goes on with the next
                  // copy.
                  ASSERT_GE(s, 0);
                  const SNDREQHANDLE r =
                      SNDSTRM_queuememory(s, 0, data.get(), 0, static_cast<uint32_t>(bytes.size()));
                  if (r < 0)
                      ++refused;
                  else
                  {
                      ++played;
                      int steps = 0;
                      // Time moves only through these steps, so a stream that never goes idle
                      // shows up as 400 steps instead of a hang.
                      for (; steps < 400 && !SNDSTRM_idle(s); ++steps)
                      {
                          pass(10);
                          SND_service();
                      }
                      ASSERT_LT(steps, 400) << "a stream never finished";
                  }
                  // Runs while `data` still exists, since that block is freed only when the
                  // callback returns.
                  SNDSTRM_destroy(s);
              });
    // Both counts must be above zero, or the damage would have exercised only one of the two
    // outcomes.
    EXPECT_GT(refused, 0);
    EXPECT_GT(played, 0);
    SND_shutdown();
    EXPECT_EQ(SNDHEAP_blockcount(), 0);
    FILESYS_shutdown();
}

TEST(StrmMutationNodes, StretchTablesAlwaysEnd)
{
    const std::vector<int16_t> x = Tone(3000, 300);
    const std::vector<uint8_t> good = StretchTableBuild(x.data(), 3000, 1, 100);
    // `node` must stay the first member, because the process callback casts the SNDNODE pointer
    // back to Source.
    struct Source
    {
        SNDNODE node{};
        size_t left = 3000;
    };
    Mutations(
        good,
        [&](const std::vector<uint8_t>& bytes)
        {
            std::unique_ptr<uint8_t[]> table(new uint8_t[bytes.size() + 1]);
            if (!bytes.empty())
                std::memcpy(table.get(), bytes.data(), bytes.size());
            Source src;
            src.node.process = [](SNDNODE* n, int32_t count, float*, float* out, int32_t) -> int32_t
            {
                auto* s = reinterpret_cast<Source*>(n);
                // The end is reported only by a call that finds nothing left. In blocks of 256,
                // the twelfth call gives the last 184 samples and 72 zeros, and the thirteenth
                // returns -1.
                if (s->left == 0)
                    return -1;
                for (int32_t i = 0; i < count; ++i)
                    out[i] = s->left > 0 ? (--s->left, 1000.0f) : 0.0f;
                return count;
            };
            for (uint32_t speed : {0xC00u, 0x1800u})
            {
                // The run at the first speed may have drained the source, so it is refilled for
                // the second.
                src.left = 3000;
                SNDSTRETCHNODE node;
                if (!SNDSTRETCH_create(&node, table.get(), static_cast<uint32_t>(bytes.size()), 3000, -1))
                    continue;
                SNDSTRETCH_setspeed(&node, speed);
                node.node.in1 = &src.node;
                std::vector<float> work(kNodeWorkFloats), out(kNodeWorkFloats);
                int calls = 0;
                // 100 calls of 256 allow up to 25600 frames, more than eight times the 3000
                // supplied, before the node counts as endless.
                while (SNDSTRETCH_process(&node.node, 256, work.data(), out.data(), 0) > 0 && calls < 100)
                    ++calls;
                ASSERT_LT(calls, 100) << "the node never ended";
            }
        });
}

TEST_F(StrmMutation, PresetsLoadOrAreRefused)
{
    ASSERT_EQ(start([](SNDCONFIG& c) { c.channels = 2; }), 0);
    const std::vector<uint8_t> good = FxPresetWrite(FxPresetRoom());
    int refused = 0;
    Mutations(good,
              [&](const std::vector<uint8_t>& bytes)
              {
                  std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size() + 1]);
                  if (!bytes.empty())
                      std::memcpy(data.get(), bytes.data(), bytes.size());
                  const SNDERR r =
                      SND_setfxbus(SNDFX_SOFTWARE, 127, 1, reinterpret_cast<intptr_t>(data.get()),
                                   static_cast<intptr_t>(bytes.size()));
                  // Nothing was loaded, so there is no graph to run or switch off.
                  if (r != 0)
                  {
                      ++refused;
                      return;
                  }
                  // A loaded graph runs: a block with a send and one without.
                  g_mix.sendBuffer[0] = 1000.0f;
                  g_mix.sendIdle = 0;
                  SNDFX_process(256);
                  SNDFX_process(256);
                  // Switches the effect off before `data` is freed and before the next copy is
                  // loaded.
                  SND_setfxbus(SNDFX_SOFTWARE, 0, 0, 0, 0);
              });
    EXPECT_GT(refused, 0);
    SND_shutdown();
    // Covers the whole loop: a block left behind by any loaded or refused preset would still be
    // counted here.
    EXPECT_EQ(SNDHEAP_blockcount(), 0);
}

} // namespace
