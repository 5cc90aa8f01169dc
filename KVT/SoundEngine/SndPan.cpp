// Pan tables: per main output channel, 256 gains indexed by the high byte of a direction, with an
// equal-power law between the two speakers that enclose the direction.
#include "SoundEngine/Snd_local.h"

#include <cmath>
#include <cstring>

namespace
{

// Row c starts at c * 256 and holds one gain per direction step. After init or free the pointer
// and the channel count agree: null goes with 0 channels.
uint8_t* g_pan = nullptr;
int g_panChannels = 0;

constexpr float kHalfPi = 1.57079632679490f;
constexpr float kAngleScale = 6.28318530717959f / 65536.0f;

// Gain byte of a sine or cosine value, clamped so a hair below 0 never wraps to 255.
uint8_t toByte(float f)
{
    // 1.0 gives 65535 >> 8 = 255 and 0.5 gives 32768 >> 8 = 128.
    const long v = std::lrint(static_cast<double>(f * 65535.0f)) >> 8;
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Channel a gets the sine and b the cosine, so callers pass b's angle as `from` and a's as `to`.
// Halfway between them both get about 0.707, or 181, which keeps the summed power constant. The
// two angles must differ, since their difference is the divisor.
void pair(uint8_t* tables, int i, int a, int b, float p, float from, float to)
{
    // t runs from 0 at `from` to 1 at `to`; differences are taken after scaling to radians.
    const float t = (p * kAngleScale - from * kAngleScale) / (to * kAngleScale - from * kAngleScale);
    const float angle = t * kHalfPi;
    tables[a * 256 + i] = toByte(SND_sinf(angle));
    tables[b * 256 + i] = toByte(SND_cosf(angle));
}

constexpr SNDLAYOUT kFull6[6] = {{0, 32767}, {0, 32767}, {0, 32767}, {0, 32767}, {0, 32767}, {0, 32767}};
constexpr SNDLAYOUT kFive[6] = {{0, 32767}, {0, 32767}, {0, 32767}, {0, 32767}, {0, 32767}, {0, 0}};
// Offsets are in direction units, so 0x2000 turns a channel by an eighth of a circle; level 0
// silences the sixth one.
constexpr SNDLAYOUT kStereoFrom6[6] = {{-0x2000, 32767}, {0, 32767},       {0x2000, 32767},
                                       {0x2000, 32767},  {-0x2000, 32767}, {0, 0}};
constexpr SNDLAYOUT kStereoFrom4[6] = {{-0x2000, 32767}, {0x2000, 32767}, {0x2000, 32767},
                                       {-0x2000, 32767}, {0, 0},          {0, 0}};

} // namespace

void SNDPAN_build(int n, const uint16_t* a, uint8_t* tables)
{
    for (int i = 0; i < 256; ++i)
    {
        if (n == 1)
        {
            tables[i] = 127;
            continue;
        }
        for (int c = 0; c < n; ++c)
            tables[c * 256 + i] = 0;
        const float p = static_cast<float>(i * 256);
        const float first = a[0];
        const float last = a[n - 1];
        // Directions outside first..last lie in the gap across zero, so one end is shifted by a
        // turn. With two speakers at 16384 and 49152, entry 0 runs from -16383 to 16384 and both
        // get about 181.
        if (p <= first)
        {
            if (n >= 5)
                pair(tables, i, 0, 1, p, static_cast<float>(a[1]), first);
            else
                pair(tables, i, 0, n - 1, p, last - 65535.0f, first);
        }
        else if (p >= last)
            pair(tables, i, 0, n - 1, p, last, first + 65535.0f);
        else
        {
            for (int k = 0; k + 1 < n; ++k)
            {
                // A direction exactly on a speaker matches two pairs; both give that speaker full
                // gain and its neighbours 0, so the second write changes nothing.
                if (a[k] <= p && p <= a[k + 1])
                    pair(tables, i, k, k + 1, p, static_cast<float>(a[k + 1]), static_cast<float>(a[k]));
            }
        }
    }
}

SNDERR SNDPAN_init()
{
    SNDPAN_free();
    int n = g_config.channels;
    if (n < 1)
        n = 1;
    if (n > 5)
        n = 5;
    SND_lock();
    g_pan = static_cast<uint8_t*>(SNDHEAP_alloc(static_cast<uint32_t>(n) * 256));
    SND_unlock();
    // A failed allocation leaves the channel count at 0, so SNDPAN_voicegains then returns
    // silence.
    if (!g_pan)
        return SNDERR_NOVOICE;
    g_panChannels = n;
    SNDPAN_build(n, g_config.speakerAngles[n - 1], g_pan);
    return SNDERR_OK;
}

void SNDPAN_free()
{
    if (g_pan)
        SNDHEAP_free(g_pan);
    g_pan = nullptr;
    g_panChannels = 0;
}

uint8_t SNDPAN_entry(int c, int i)
{
    if (!g_pan || c < 0 || c >= g_panChannels || i < 0 || i > 255)
        return 0;
    return g_pan[c * 256 + i];
}

void SNDPAN_gains(uint16_t direction, float* gains)
{
    // The low byte is dropped without interpolation: 0x40FF reads the same entry as 0x4000.
    const int i = (direction >> 8) & 255;
    for (int c = 0; c < g_panChannels; ++c)
        gains[c] = static_cast<float>(g_pan[c * 256 + i]) / 255.0f;
}

const SNDLAYOUT* SNDPAN_layoutrow(int mainChannels, int lfe, int soundChannels)
{
    if (mainChannels == 5 && !lfe && soundChannels == 6)
        return kFive;
    if (mainChannels == 4 && (soundChannels == 5 || soundChannels == 6))
        return kFive;
    if (mainChannels == 2 && (soundChannels == 5 || soundChannels == 6))
        return kStereoFrom6;
    if (mainChannels == 2 && soundChannels == 4)
        return kStereoFrom4;
    return kFull6;
}

void SNDPAN_voicegains(int n, int c, uint16_t direction, float* gains)
{
    // The caller's array must hold kMaxOutChannels floats; outputs not set below stay silent.
    for (int j = 0; j < kMaxOutChannels; ++j)
        gains[j] = 0.0f;
    const int main = g_panChannels;
    const int lfe = g_config.lfe ? 1 : 0;
    if (main == 0)
        return;
    if (n <= 1)
    {
        SNDPAN_gains(direction, gains);
        return;
    }
    // The sixth channel of a six-channel sound skips panning and goes at full gain to the output
    // after the main ones.
    if (n == 6 && lfe && c == 5)
    {
        gains[main] = 1.0f;
        return;
    }
    const SNDLAYOUT* row = SNDPAN_layoutrow(main, lfe, n);
    const SNDLAYOUT e = row[c < 6 ? c : 5];
    // The cast wraps round the circle: 0x1000 - 0x2000 becomes 0xF000.
    SNDPAN_gains(static_cast<uint16_t>(direction + e.offset), gains);
    const float level = static_cast<float>(e.level) / 32767.0f;
    if (level != 1.0f)
    {
        for (int j = 0; j < main; ++j)
            gains[j] *= level;
    }
}
