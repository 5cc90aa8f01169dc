// Processor features, sine table and series, the engine's random generator, the square-root series,
// big-endian fields and delay lengths.
#include "SoundEngine/SndUtil.h"
#include "Common/ByteReader.h"
#include "LowLevel/Cpu.h"
#include "SoundEngine/Snd_local.h"

#include <cmath>
#include <cstring>

namespace
{

// Quarter wave of a 1024-step circle: T[i] = min(65535, floor(65536 sin(i pi / 512))).
struct SineTable
{
    // There are 257 entries, not 256, because the mirrored quadrants read t[256 - i], which
    // reaches t[256] when i is 0.
    uint16_t t[257];
    SineTable()
    {
        for (int i = 0; i <= 256; ++i)
        {
            const double v = std::floor(65536.0 * std::sin(i * 3.14159265358979323846 / 512.0));
            // Only the peak, i = 256, meets the clamp: its 65536 would not fit in 16 bits.
            t[i] = static_cast<uint16_t>(v > 65535.0 ? 65535.0 : v);
        }
    }
};
const SineTable kSine;

constexpr uint32_t kSeed[6] = {0xF22D0E56, 0x883126E9, 0xC624DD2F, 0x0702C49C, 0x9E353F7D, 0x6FDF3B64};
// Shared by SND_randomseed and SND_random without a lock. Until it is seeded every word is 0, and
// the first draw returns 0.
uint32_t g_rand[6];

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;

// Arguments into [-pi, pi] in one step; a non-finite argument gives NaN for the caller to refuse.
float reduce(float x)
{
    if (x >= -kPi && x <= kPi)
        return x;
    // Subtracts the nearest whole number of turns: 7.0 is 1.11 turns, so one turn comes off and
    // 0.717 is left.
    return static_cast<float>(x -
                              static_cast<double>(kTwoPi) * std::nearbyint(x / static_cast<double>(kTwoPi)));
}

} // namespace

// Bit 0 is set in every result, so the value is never 0. The index 2 below is EDX, in the order
// SND_cpuid stores.
uint8_t SND_detectfeatures(const SNDCPUIDSET& ids)
{
    uint8_t result = 1;
    if (!ids.hasCpuid || ids.leaf0[0] == 0)
        return result;
    if ((ids.leaf1[2] & (1u << 25)) && !ids.osTooOldForSSE)
        result = 3;
    if (ids.leaf80000001[2] & (1u << 31))
        result = static_cast<uint8_t>(result | 4);
    return result;
}

int SND_hascpuid()
{
    return CPU_hasidentification() ? 1 : 0;
}

void SND_cpuid(uint32_t out[4], uint32_t leaf)
{
    // The low-level library answers EAX, EBX, ECX, EDX; the engine keeps EDX before ECX.
    uint32_t r[4];
    CPU_readleaf(leaf, r);
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[3];
    out[3] = r[2];
}

uint8_t SND_cpufeatures()
{
    // Zeroed first, so a leaf that is not read reports no features.
    SNDCPUIDSET ids{};
    ids.hasCpuid = SND_hascpuid() != 0;
    ids.osTooOldForSSE = false;
    if (ids.hasCpuid)
    {
        SND_cpuid(ids.leaf0, 0);
        if (ids.leaf0[0] != 0)
        {
            SND_cpuid(ids.leaf1, 1);
            SND_cpuid(ids.leaf80000001, 0x80000001u);
        }
    }
    return SND_detectfeatures(ids);
}

uint8_t SND_processfeatures()
{
    // Detection runs once, on the first call; later calls return the stored value.
    static const uint8_t features = SND_cpufeatures();
    return features;
}

int32_t SND_sin16(int32_t angle)
{
    // Going unsigned makes negative angles wrap correctly, as 2^32 is a multiple of 1024: -1 lands
    // in quadrant 3 with i = 255 and gives -t[1] = -402.
    const uint32_t a = static_cast<uint32_t>(angle);
    const int quadrant = static_cast<int>((a >> 8) & 3);
    const int i = static_cast<int>(a & 255);
    switch (quadrant)
    {
        case 0:
            return kSine.t[i];
        case 1:
            return kSine.t[256 - i];
        case 2:
            return -static_cast<int32_t>(kSine.t[i]);
        default:
            return -static_cast<int32_t>(kSine.t[256 - i]);
    }
}

float SND_sinf(float x)
{
    if (!std::isfinite(x))
        return 0.0f;
    x = reduce(x);
    // Taylor terms x^3 to x^13. They are accurate enough only near zero, hence the reduction
    // first; at pi the error is about 0.00002.
    constexpr float kCoef[6] = {-1.0f / 6.0f,     1.0f / 120.0f,       -1.0f / 5040.0f,
                                1.0f / 362880.0f, -1.0f / 39916800.0f, 1.0f / 6227020800.0f};
    const float x2 = x * x;
    float power = x;
    float sum = x;
    for (float c : kCoef)
    {
        power *= x2;
        sum += c * power;
    }
    return sum;
}

float SND_cosf(float x)
{
    if (!std::isfinite(x))
        return 0.0f;
    x = reduce(x);
    constexpr float kCoef[6] = {-1.0f / 2.0f,    1.0f / 24.0f,       -1.0f / 720.0f,
                                1.0f / 40320.0f, -1.0f / 3628800.0f, 1.0f / 479001600.0f};
    const float x2 = x * x;
    float power = 1.0f;
    float sum = 1.0f;
    for (float c : kCoef)
    {
        power *= x2;
        sum += c * power;
    }
    return sum;
}

void SND_position3d(uint16_t direction, uint16_t elevation, float* x, float* y, float* z)
{
    const int32_t a = direction >> 6;
    const int32_t e = static_cast<int16_t>(elevation) >> 6;
    // 1280 is a full turn plus a quarter, so this is the cosine of e. Both 16-bit angles drop 6
    // bits to reach 1024 steps a turn. Direction 0 at elevation 0 gives x = 0, y = 0, z = 65534;
    // the products need 64 bits, as 65535 squared overflows int32_t.
    const int32_t cosE = SND_sin16(-e + 1280);
    *x = static_cast<float>(static_cast<int64_t>(SND_sin16(a)) * cosE / 65536);
    *y = static_cast<float>(-SND_sin16(-e + 1024));
    *z = static_cast<float>(static_cast<int64_t>(SND_sin16(a + 256)) * cosE / 65536);
}

void SND_randomseed(uint32_t seed)
{
    for (int k = 0; k < 6; ++k)
        g_rand[k] = kSeed[k] + seed;
}

uint32_t SND_random()
{
    return SND_randomstep(g_rand);
}

uint32_t SND_randomstep(uint32_t w[6])
{
    // Each sum adds a word to the low half of the sum below it plus that sum's carry. All are
    // taken from the old words before w[1] to w[4] are overwritten. w[5] changes only in the
    // increment below.
    const uint64_t s4 = uint64_t{w[4]} + w[5];
    const uint64_t s3 = uint64_t{w[3]} + static_cast<uint32_t>(s4) + (s4 >> 32);
    const uint64_t s2 = uint64_t{w[2]} + static_cast<uint32_t>(s3) + (s3 >> 32);
    const uint64_t s1 = uint64_t{w[1]} + static_cast<uint32_t>(s2) + (s2 >> 32);
    w[0] = static_cast<uint32_t>(uint64_t{w[0]} + static_cast<uint32_t>(s1) + (s1 >> 32));
    w[1] = static_cast<uint32_t>(s1);
    w[2] = static_cast<uint32_t>(s2);
    w[3] = static_cast<uint32_t>(s3);
    w[4] = static_cast<uint32_t>(s4);
    // The increment ripples upward while a word wraps to 0.
    for (int k = 5; k >= 0; --k)
    {
        if (++w[k] != 0)
            break;
    }
    return w[0];
}

int32_t SND_randomrange(int32_t range)
{
    const int32_t r = range < 0 ? 0 : (range > 65536 ? 65536 : range);
    // v runs from -16384 to 16383, so a range of 100 yields -100 to 99. With the range capped at
    // 65536 the product stays within 2^30. A range of 0 still advances the generator.
    const int32_t v = static_cast<int32_t>(SND_random() & 0x7FFF) - 0x4000;
    return (v * r) >> 14;
}

float SND_sqrtseries(float x)
{
    // Ratios between successive terms of the binomial series for sqrt(1 + x): the argument is the
    // offset from 1, so 0.21 gives about 1.1. It suits small offsets only.
    constexpr float kFactor[6] = {-0.25f, -0.5f, -0.625f, -0.7f, -0.75f, -0.7857f};
    float terms[7];
    terms[0] = 0.5f * x;
    for (int i = 1; i < 7; ++i)
        terms[i] = terms[i - 1] * x * kFactor[i - 1];
    float sum = 0.0f;
    // Adds the highest-order terms first, so small ones are not rounded away against larger ones.
    for (int i = 6; i >= 0; --i)
        sum += terms[i];
    return sum + 1.0f;
}

SNDERR SND_readbe(const uint8_t* data, size_t available, size_t offset, int size, int32_t* value)
{
    if (!data || size < 1 || size > 4)
        return SNDERR_FAILED;
    ByteReader reader(data, available);
    reader.Seek(offset);
    uint32_t v = 0;
    switch (size)
    {
        case 1:
            v = reader.U8();
            break;
        case 2:
            v = reader.U16BE();
            break;
        case 3:
            v = reader.U24BE();
            break;
        default:
            v = reader.U32BE();
            break;
    }
    // Checked before the store, so *value is left untouched on failure.
    if (!reader.Ok())
        return SNDERR_FAILED;
    int32_t result = static_cast<int32_t>(v);
    if (size < 4)
    {
        // Sign-extends the short sizes: the byte 0xFF is 255, at least 128, so 256 comes off and
        // leaves -1. Four bytes already fill the result.
        const uint32_t half = 1u << (size * 8 - 1);
        if (v >= half)
            result = static_cast<int32_t>(v) - static_cast<int32_t>(half << 1);
    }
    *value = result;
    return SNDERR_OK;
}

uint32_t SND_nextprime(uint32_t a, uint32_t b)
{
    uint32_t n = a > b ? a : b;
    if (n < 2)
        n = 2;
    for (;; ++n)
    {
        bool prime = true;
        // The square is taken in 64 bits, so it cannot wrap for n near the top of the range.
        for (uint32_t d = 2; uint64_t{d} * d <= n; ++d)
        {
            if (n % d == 0)
            {
                prime = false;
                break;
            }
        }
        if (prime)
            return n;
    }
}

uint32_t SND_delaylength(uint32_t rate, uint32_t ms)
{
    // ms is cut to whole units of 16 before scaling: 48000 and 100 give 48000 * 6 / 1000 = 288,
    // the next prime is 293, and the result is 4688. Below 16 ms, n is 0 and the floor of 3 gives
    // 48.
    const uint64_t n = uint64_t{rate} * (ms / 16) / 1000;
    return 16 * SND_nextprime(static_cast<uint32_t>(n > 0xFFFFFFF ? 0xFFFFFFF : n), 3);
}
