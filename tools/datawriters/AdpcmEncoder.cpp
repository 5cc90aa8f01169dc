// Block ADPCM encoder.
#include "AdpcmEncoder.h"

#include <cmath>
#include <cstring>

namespace
{

// Filter f predicts a sample as kC1[f] * s1 + kC2[f] * s2 from the last two decoded samples, s1
// being the newer. Filter 0 predicts zero and so needs no history.
constexpr float kC1[4] = {0.0f, 60.0f / 64.0f, 115.0f / 64.0f, 98.0f / 64.0f};
constexpr float kC2[4] = {0.0f, 0.0f, -52.0f / 64.0f, -55.0f / 64.0f};
// A block whose largest error is above this is written raw.
constexpr double kRawBound = 2048.0;

struct Trial
{
    uint8_t header = 0;
    uint8_t nib[28] = {};
    float y[28] = {};
    double error = 0;
    double peak = 0;
    float s1 = 0, s2 = 0;
};

// Encodes one block with a given filter and shift. Prediction uses the decoded values, not the
// originals, so rounding errors do not build up unseen. Past n the target is silence, left out of
// the error.
void tryBlock(const float* x, int n, int f, int k, float s1, float s2, Trial* t)
{
    // k = 0 gives steps of 4096, k = 12 steps of 1.
    const float scale = static_cast<float>(1 << (12 - k));
    t->header = static_cast<uint8_t>((f << 4) | k);
    t->error = 0;
    t->peak = 0;
    for (int i = 0; i < 28; ++i)
    {
        const float p = kC1[f] * s1 + kC2[f] * s2;
        const float target = i < n ? x[i] : 0.0f;
        // For target 1000, prediction 200 and scale 128, r is 6 and the decoded value 968. At
        // scale 64, r would be 13, is cut to 7 and gives only 648.
        long r = std::lround((static_cast<double>(target) - p) / scale);
        if (r < -8)
            r = -8;
        if (r > 7)
            r = 7;
        const float y = p + static_cast<float>(r) * scale;
        t->nib[i] = static_cast<uint8_t>(r & 15);
        t->y[i] = y;
        if (i < n)
        {
            const double e = static_cast<double>(target) - y;
            t->error += e * e;
            if (std::fabs(e) > t->peak)
                t->peak = std::fabs(e);
        }
        s2 = s1;
        s1 = y;
    }
    t->s1 = s1;
    t->s2 = s2;
}

void put16be(std::vector<uint8_t>& b, int v)
{
    const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
    b.push_back(static_cast<uint8_t>(u >> 8));
    b.push_back(static_cast<uint8_t>(u & 0xFF));
}

} // namespace

void AdpcmEncodeBlocks(const int16_t* samples, int64_t count, float* s1, float* s2, bool historyFree,
                       AdpcmEncodeResult* out)
{
    for (int64_t at = 0; at < count; at += 28)
    {
        const int n = static_cast<int>(count - at < 28 ? count - at : 28);
        float x[28] = {};
        for (int i = 0; i < n; ++i)
            x[i] = static_cast<float>(samples[at + i]);
        Trial best;
        bool have = false;
        // The loop's first block is entered from two places with different histories, so it may
        // use filter 0 only.
        const int filters = (historyFree && at == 0) ? 1 : 4;
        for (int f = 0; f < filters; ++f)
        {
            for (int k = 0; k <= 12; ++k)
            {
                Trial t;
                tryBlock(x, n, f, k, *s1, *s2, &t);
                // On a tie the earlier trial stays, so silence after silence gets header 0.
                if (!have || t.error < best.error)
                {
                    best = t;
                    have = true;
                }
            }
        }
        if (best.peak > kRawBound)
        {
            // Raw: the samples themselves; the history for the next block is its last two samples.
            int16_t v[28] = {};
            for (int i = 0; i < n; ++i)
                v[i] = samples[at + i];
            // Coded headers go no higher than 0x3C, so 0xEE cannot be mistaken for one.
            out->bytes.push_back(0xEE);
            put16be(out->bytes, v[27]);
            put16be(out->bytes, v[26]);
            for (int i = 0; i < 28; ++i)
            {
                put16be(out->bytes, v[i]);
                out->decoded.push_back(static_cast<float>(v[i]));
            }
            *s1 = static_cast<float>(v[27]);
            *s2 = static_cast<float>(v[26]);
            continue;
        }
        out->bytes.push_back(best.header);
        // The earlier sample goes into the high nibble.
        for (int i = 0; i < 28; i += 2)
            out->bytes.push_back(static_cast<uint8_t>((best.nib[i] << 4) | best.nib[i + 1]));
        for (int i = 0; i < 28; ++i)
            out->decoded.push_back(best.y[i]);
        *s1 = best.s1;
        *s2 = best.s2;
    }
}

void AdpcmEncodeChannel(const std::vector<int16_t>& samples, int layout, int64_t loopStart, int64_t loopEnd,
                        std::vector<uint8_t>* data, std::vector<uint8_t>* loopData)
{
    float s1 = 0, s2 = 0;
    AdpcmEncodeResult r;
    const int64_t total = static_cast<int64_t>(samples.size());
    // loopEnd is inclusive, hence the + 1 below: 100 to 155 gives a 100-sample intro in four
    // blocks and a 56-sample body in two. Samples after loopEnd are dropped.
    if (layout >= 2 && loopStart >= 0 && loopEnd >= loopStart && loopEnd < total)
    {
        AdpcmEncodeBlocks(samples.data(), loopStart, &s1, &s2, false, &r);
        *data = r.bytes;
        AdpcmEncodeResult body;
        AdpcmEncodeBlocks(samples.data() + loopStart, loopEnd - loopStart + 1, &s1, &s2, true, &body);
        *loopData = body.bytes;
        return;
    }
    AdpcmEncodeBlocks(samples.data(), total, &s1, &s2, false, &r);
    *data = r.bytes;
    loopData->clear();
}
