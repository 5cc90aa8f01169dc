// The engine module's voice values in start mode for 256 positional records with 4 listeners and
// Doppler on, against the same formula written plainly in double precision. Prints ours / peer.
#include "AudioDev/Library/Shared/Modules/Vesk/VeskModule.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

// Compares the module's UpdateVoice with a double-precision version of its formula over one fixed
// set of voices. Scene configures the module's listeners and generates the records, and S() shares
// that single instance between main and both benchmarks. main first runs each record through both
// versions and stops with status 1 if they disagree, so timings are taken just for matching
// results. The ratio comes from the CPU times stored under the two benchmark names.
constexpr int kVoices = 256;

struct Scene
{
    TbVector3 positions[4] = {{0, 0, 0}, {40, 0, 0}, {-40, 0, 10}, {0, 5, 60}};
    TbVector3 fronts[4] = {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}};
    TbVector3 tops[4] = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    TbVector3 velocities[4] = {{0, 0, 2}, {1, 0, 0}, {0, 0, 0}, {0, 0, -3}};
    std::vector<TbVoiceParams> records;
    VeskModule module;

    Scene()
    {
        module.SetListenerPositions(4, positions);
        module.SetListenerOrientations(4, fronts, tops);
        module.SetListenerVelocities(4, velocities);
        // A fixed seed gives the same records on each run. The multiplication wraps modulo 2^32,
        // and the top 24 bits divided by 2^24 give a float from 0 up to but not including 1, with
        // no rounding.
        uint32_t x = 99;
        auto next = [&x]
        {
            x = x * 1664525u + 1013904223u;
            return static_cast<float>(x >> 8) / 16777216.0f;
        };
        for (int i = 0; i < kVoices; ++i)
        {
            TbVoiceParams r;
            r.flags = TbVoiceFlag::kDoppler;
            r.valid =
                TbVoiceValid::kPosition | TbVoiceValid::kRange | TbVoiceValid::kVolume | TbVoiceValid::kPitch;
            // Braced initialisers are evaluated left to right, so the order of the draws, and with
            // it the scene, does not depend on the compiler.
            r.position = {next() * 160 - 80, next() * 20, next() * 160 - 80};
            r.velocity = {next() * 60 - 30, 0, next() * 60 - 30};
            r.minDistance = 2;
            r.maxDistance = 120;
            r.volume = 0.8f;
            // The cast truncates 0..7.99 to 0..7, so steps run from -4 to 3 and reach the
            // negative, zero and positive cases of the pitch formula.
            r.pitchSteps = static_cast<int32_t>(next() * 8) - 4;
            records.push_back(r);
        }
    }
};

// Built on the first call, which main makes before the benchmarks run, so construction stays out
// of the timings.
Scene& S()
{
    static Scene s;
    return s;
}

// The formula written plainly.
void Plain(const Scene& s, const TbVoiceParams& r, SNDPARAMS* p)
{
    // Picks the nearest listener by squared distance. The strict comparison leaves a tie with the
    // lower index, and listener 0 stands if none is within 10,000 units (1.0e8 squared).
    int chosen = 0;
    double best = 1.0e8;
    for (int i = 0; i < 4; ++i)
    {
        const double dx = r.position.x - s.positions[i].x, dy = r.position.y - s.positions[i].y,
                     dz = r.position.z - s.positions[i].z;
        const double d2 = dx * dx + dy * dy + dz * dz;
        if (d2 < best)
        {
            best = d2;
            chosen = i;
        }
    }
    // Taken from the module rather than from the scene's arrays because the pan below needs the
    // listener's right vector, which Scene does not hold.
    const TbListener& l = s.module.Listener(chosen);
    double dx = r.position.x - l.position.x, dy = r.position.y - l.position.y,
           dz = r.position.z - l.position.z;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // At zero distance the direction stays zero, which avoids a division by zero and leaves the
    // relative speed at 0 and Doppler at 1.
    if (d != 0)
    {
        dx /= d;
        dy /= d;
        dz /= d;
    }
    // Full gain up to minDistance, then a straight line down to 0 at maxDistance: with 2 and 120,
    // a distance of 61 gives 59 / 118 = 0.5.
    const double gain =
        d <= r.minDistance
            ? 1.0
            : (d < r.maxDistance ? (r.maxDistance - d) / (r.maxDistance - r.minDistance) : 0.0);
    const int pan =
        d < 0.1 ? 0 : static_cast<int>((dx * l.right.x + dy * l.right.y + dz * l.right.z) * 16384.0);
    // Speed along the line from listener to voice, positive when they separate. Separating at 30
    // gives 345 / 375 = 0.92, closing at 30 gives 345 / 315 = 1.095; a denominator of zero or less
    // takes the upper limit of 2.
    const double dv = (r.velocity.x - l.velocity.x) * dx + (r.velocity.y - l.velocity.y) * dy +
                      (r.velocity.z - l.velocity.z) * dz;
    const double den = 345.0 + dv;
    double doppler = den > 0 ? 345.0 / den : 2.0;
    doppler = doppler < 0.5 ? 0.5 : (doppler > 2.0 ? 2.0 : doppler);
    const int n = r.pitchSteps;
    // The exponent is one step larger than n in either direction: n = 3 gives 2^(4/96) = 1.029 and
    // n = -4 gives 1 / 2^(5/96) = 0.965.
    const double steps =
        n > 0 ? std::pow(2.0, (n + 1) / 96.0) : (n < 0 ? 1.0 / std::pow(2.0, (1 - n) / 96.0) : 1.0);
    // Truncates before clamping, so a volume of 0.8 at full gain becomes 101 (from 101.6), and a
    // pitch factor of 1 becomes 4096.
    const double vol = std::trunc(r.volume * gain * 127.0), pit = std::trunc(steps * doppler * 4096.0);
    p->volume = static_cast<uint8_t>(vol < 0 ? 0 : (vol > 127 ? 127 : vol));
    p->pan = static_cast<int16_t>(pan);
    p->elevation = 0;
    p->pitch = static_cast<uint16_t>(pit < 0 ? 0 : (pit > 0xFFFF ? 0xFFFF : pit));
}

void BM_UpdateVoice(benchmark::State& state)
{
    Scene& s = S();
    std::vector<SNDPARAMS> out(kVoices);
    for (auto _ : state)
    {
        for (int i = 0; i < kVoices; ++i)
        {
            // UpdateVoice gets a copy, so the shared record stays the same for later iterations
            // and for the peer. The copy is part of the measured time.
            TbVoiceParams r = s.records[i];
            s.module.UpdateVoice(0, &out[i], r);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kVoices);
}
BENCHMARK(BM_UpdateVoice);

void BM_Plain(benchmark::State& state)
{
    Scene& s = S();
    std::vector<SNDPARAMS> out(kVoices);
    for (auto _ : state)
    {
        for (int i = 0; i < kVoices; ++i)
            Plain(s, s.records[i], &out[i]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kVoices);
}
BENCHMARK(BM_Plain);

} // namespace

int main(int argc, char** argv)
{
    // Both give the same engine values (a unit of rounding apart at most) before anything is timed.
    Scene& s = S();
    for (int i = 0; i < kVoices; ++i)
    {
        SNDPARAMS a{}, b{};
        TbVoiceParams r = s.records[i];
        s.module.UpdateVoice(0, &a, r);
        Plain(s, s.records[i], &b);
        // Truncation can turn a tiny difference in precision into a whole unit, hence the
        // tolerances; pitch is allowed 2. Elevation is not compared.
        if (std::abs(a.volume - b.volume) > 1 || std::abs(a.pan - b.pan) > 1 ||
            std::abs(a.pitch - b.pitch) > 2)
        {
            std::fprintf(stderr, "bench_spatialise: voice %d differs: %d/%d %d/%d %d/%d\n", i, a.volume,
                         b.volume, a.pan, b.pan, a.pitch, b.pitch);
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.cpu["BM_UpdateVoice"], peer = reporter.cpu["BM_Plain"];
    // The ratio is for reading: it does not change the exit status, and it prints as 0.00 when the
    // peer has no time.
    std::printf(
        "\nUpdateVoice (start mode, 256 voices, 4 listeners, Doppler) vs the plain formula: ratio %.2f "
        "(pass mark 1.5)\n",
        peer > 0 ? ours / peer : 0.0);
    benchmark::Shutdown();
    return 0;
}
