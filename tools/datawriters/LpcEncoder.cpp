// Linear-predictive encoder.
#include "LpcEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Fills bytes from the low bit up and takes the value low bit first, so put(5, 3) on an empty
// writer leaves 0x05.
void LpcBitWriter::put(uint32_t value, int bits)
{
    for (int i = 0; i < bits; ++i)
    {
        if (bitPos == 0)
            bytes.push_back(0);
        if ((value >> i) & 1u)
            bytes.back() = static_cast<uint8_t>(bytes.back() | (1u << bitPos));
        bitPos = (bitPos + 1) & 7;
    }
}

void LpcBitWriter::code(const char* s)
{
    for (; *s; ++s)
        put(*s == '1' ? 1u : 0u, 1);
}

// The rest of the current byte stays 0 and the next put opens a new one; at a byte boundary
// nothing changes.
void LpcBitWriter::align()
{
    bitPos = 0;
}

void LpcBitWriter::byte(uint8_t b)
{
    align();
    bytes.push_back(b);
}

// Fifteen bits without alignment: the header 0, 0, 0, 63 on an empty writer gives the bytes 00 7E,
// and a frame that follows without a marker starts in the top bit of the second.
void LpcPutHeader(LpcBitWriter& w, int halfGrid, int t, int g, int u)
{
    w.put(static_cast<uint32_t>(halfGrid), 1);
    w.put(static_cast<uint32_t>(t), 4);
    w.put(static_cast<uint32_t>(g), 4);
    w.put(static_cast<uint32_t>(u), 6);
}

// For magnitudes from 7 up: the prefix, m - 7 ones, a closing 0, then the sign, 1 for positive. In
// context 0 the value 10 is 11111110, 111, 0, 1.
void LpcPutEscape(LpcBitWriter& w, int context, int32_t value)
{
    w.code(context == 0 ? "11111110" : "1111110");
    const int32_t m = value < 0 ? -value : value;
    for (int32_t i = 7; i < m; ++i)
        w.put(1, 1);
    w.put(0, 1);
    w.put(value > 0 ? 1u : 0u, 1);
}

// The 6-bit field holds run - 7, so run must lie in 7..70.
void LpcPutZeroRun(LpcBitWriter& w, int context, int run)
{
    w.code(context == 0 ? "11111111" : "1111111");
    w.put(static_cast<uint32_t>(run - 7), 6);
}

namespace
{

// Writes one value in the entropy code; returns the next context.
int putValue(LpcBitWriter& w, int context, int32_t v)
{
    const int32_t m = v < 0 ? -v : v;
    if (m >= 7)
    {
        LpcPutEscape(w, context, v);
        return 1;
    }
    // Context 0 codes 0, -1 and +1 as 00, 01 and 10, and magnitudes 2 to 6 as m ones, a 0 and the
    // sign: 3 is 11101. Seven ones in a row are left to the escape and the zero run.
    if (context == 0)
    {
        if (m == 0)
            w.code("00");
        else if (m == 1)
            w.code(v < 0 ? "01" : "10");
        else
        {
            for (int i = 0; i < m; ++i)
                w.put(1, 1);
            w.put(0, 1);
            w.put(v > 0 ? 1u : 0u, 1);
        }
    }
    else
    {
        // Context 1 spends three bits on a magnitude of 1 but one bit less than context 0 on 2 to
        // 6: 3 is 1101.
        if (m == 0)
            w.code("00");
        else if (m == 1)
            w.code(v < 0 ? "010" : "011");
        else
        {
            for (int i = 0; i < m - 1; ++i)
                w.put(1, 1);
            w.put(0, 1);
            w.put(v > 0 ? 1u : 0u, 1);
        }
    }
    return m >= 2 ? 1 : 0;
}

} // namespace

void LpcPutPulsesEntropy(LpcBitWriter& w, const int32_t* pulses, int count)
{
    int context = 0;
    for (int i = 0; i < count;)
    {
        int run = 0;
        // The cap of 70 is the most one run code can say, so 100 zeros become runs of 70 and 30.
        // Of fewer than 7 zeros, the first is written by putValue and the rest are counted again.
        while (i + run < count && pulses[i + run] == 0 && run < 70)
            ++run;
        if (run >= 7)
        {
            LpcPutZeroRun(w, context, run);
            context = 0;
            i += run;
            continue;
        }
        context = putValue(w, context, pulses[i]);
        ++i;
    }
}

// Just the sign survives, so 3 and 1 both become 11; larger pulses need the entropy code.
void LpcPutPulsesSimple(LpcBitWriter& w, const int32_t* pulses, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (pulses[i] == 0)
            w.code("0");
        else
            w.code(pulses[i] < 0 ? "10" : "11");
    }
}

// Neither entropy nor halfGrid is written here. LpcEncodeSegment derives entropy from k6[0], which
// is in the frame, and sends halfGrid in the header.
void LpcPutFrame(LpcBitWriter& w, const SNDLPCFIELDS& f, bool entropy, bool halfGrid)
{
    for (int i = 0; i < 4; ++i)
        w.put(f.k6[i], 6);
    for (int i = 0; i < 8; ++i)
        w.put(f.k5[i], 5);
    for (const auto& s : f.sub)
    {
        w.put(s.lag, 8);
        w.put(s.pitchIndex, 4);
        w.put(s.gainIndex, 6);
        int32_t coded[kLpcSub];
        int count = kLpcSub;
        if (halfGrid)
        {
            w.put(s.phase, 1);
            w.put(s.fill, 1);
            count = kLpcSub / 2;
            // Half the pulses are sent: the even samples for phase 0, the odd ones for phase 1.
            for (int i = 0; i < count; ++i)
                coded[i] = s.pulse[s.phase + 2 * i];
        }
        else
            std::memcpy(coded, s.pulse, sizeof(coded));
        if (entropy)
            LpcPutPulsesEntropy(w, coded, count);
        else
            LpcPutPulsesSimple(w, coded, count);
    }
}

void LpcPutPatch(LpcBitWriter& w, int16_t offset, const std::vector<int16_t>& samples)
{
    // The values below are pushed as whole bytes past the bit position, so the writer has to be
    // aligned first. They go high byte first: an offset of -2 is FF FE.
    w.align();
    auto be = [&](int16_t v)
    {
        w.bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        w.bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF));
    };
    be(offset);
    be(static_cast<int16_t>(samples.size()));
    for (int16_t s : samples)
        be(s);
}

namespace
{

// Reflection coefficients of order 12 by Levinson-Durbin over a windowed frame.
void analyse(const float* x, int n, double* k)
{
    std::vector<double> w(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        w[static_cast<size_t>(i)] = x[i] * (0.54 - 0.46 * std::cos(2 * M_PI * i / (n - 1)));
    double r[kLpcOrder + 1];
    for (int l = 0; l <= kLpcOrder; ++l)
    {
        double s = 0;
        for (int i = l; i < n; ++i)
            s += w[static_cast<size_t>(i)] * w[static_cast<size_t>(i - l)];
        // Lag window and a little white noise keep the filter well conditioned.
        r[l] = s * std::exp(-0.5 * std::pow(2 * M_PI * 60.0 * l / 22050.0, 2));
    }
    // The added 1e-3 keeps e above 0 for a silent frame, whose coefficients then come out as 0.
    r[0] = r[0] * 1.0001 + 1e-3;
    double a[kLpcOrder + 1] = {1.0};
    double e = r[0];
    // Each pass raises the filter by one order: km cancels the correlation that the shorter filter
    // leaves at lag m.
    for (int m = 1; m <= kLpcOrder; ++m)
    {
        double acc = r[m];
        for (int j = 1; j < m; ++j)
            acc += a[j] * r[m - j];
        double km = e > 0 ? -acc / e : 0.0;
        // Reflection coefficients strictly inside -1..1 keep the synthesis filter stable and e
        // positive.
        km = std::max(-0.996, std::min(0.996, km));
        double na[kLpcOrder + 1];
        std::memcpy(na, a, sizeof(a));
        for (int j = 1; j < m; ++j)
            na[j] = a[j] + km * a[m - j];
        na[m] = km;
        std::memcpy(a, na, sizeof(a));
        e *= 1 - km * km;
        k[m - 1] = km;
    }
}

int nearest(double v, int lo, int hi)
{
    int best = lo;
    for (int i = lo; i <= hi; ++i)
    {
        if (std::fabs(SNDLPC_R(i) - v) < std::fabs(SNDLPC_R(best) - v))
            best = i;
    }
    return best;
}

// These go both into the stream header and to SNDLPC_header. The two have to agree, or the state d
// no longer matches the stream.
constexpr int kHeaderG = 0;
constexpr int kHeaderU = 63;

// Chooses the fields of one frame against the decoder state `d` (not changed).
void chooseFrame(const SNDLPC& d, const float* x, SNDLPCFIELDS* f)
{
    double k[kLpcOrder];
    analyse(x, kLpcFrame, k);
    // The first index below the threshold keeps the entropy code.
    f->k6[0] = static_cast<uint8_t>(nearest(k[0], 0, 31));
    for (int i = 1; i < 4; ++i)
        f->k6[i] = static_cast<uint8_t>(nearest(k[i], 0, 63));
    // Five bits cover the indices 16 to 47, stored less 16; the step computation below adds it
    // back.
    for (int i = 0; i < 8; ++i)
        f->k5[i] = static_cast<uint8_t>(nearest(k[4 + i], 16, 47) - 16);
    // The coefficients each synthesis step will use.
    float cur[kLpcOrder], step[kLpcOrder];
    // The coefficients move from the previous frame's values to the new ones in four equal steps,
    // so the fourth set is the new values.
    std::memcpy(cur, d.k, sizeof(cur));
    for (int i = 0; i < 4; ++i)
        step[i] = (SNDLPC_R(f->k6[i]) - cur[i]) * 0.25f;
    for (int i = 0; i < 8; ++i)
        step[4 + i] = (SNDLPC_R(16 + f->k5[i]) - cur[4 + i]) * 0.25f;
    float a[4][kLpcOrder];
    for (int st = 0; st < 4; ++st)
    {
        for (int i = 0; i < kLpcOrder; ++i)
            cur[i] += step[i];
        SNDLPC_directform(cur, a[st]);
    }
    // The first three sets serve samples 0-11, 12-23 and 24-35, the fourth the rest of the frame.
    auto coefsAt = [&](int n) { return a[n < 12 ? 0 : (n < 24 ? 1 : (n < 36 ? 2 : 3))]; };
    // Excitation buffer as the decoder keeps it, and a closed-loop reconstruction.
    float sig[kLpcHistory + kLpcFrame];
    std::memcpy(sig, d.sig, sizeof(float) * kLpcHistory);
    float* e = sig + kLpcHistory;
    double out[kLpcOrder + kLpcFrame];
    // mem is copied in reverse because out runs forward in time; sample n of the frame sits at
    // out[kLpcOrder + n].
    for (int j = 0; j < kLpcOrder; ++j)
        out[kLpcOrder - 1 - j] = d.mem[j];
    for (int s = 0; s < 4; ++s)
    {
        SNDLPCFIELDS::Sub& sub = f->sub[s];
        std::memset(&sub, 0, sizeof(sub));
        const int base = kLpcSub * s;
        // Open-loop target excitation of this subframe, from the reconstruction so far.
        double target[kLpcSub];
        {
            double tmp[kLpcOrder + kLpcSub];
            for (int j = 0; j < kLpcOrder; ++j)
                tmp[j] = out[base + j];
            // The prediction starts from rebuilt samples before the subframe and uses the original
            // input inside it, where nothing has been rebuilt yet.
            for (int i = 0; i < kLpcSub; ++i)
            {
                const float* aa = coefsAt(base + i);
                double p = 0;
                for (int j = 1; j <= kLpcOrder; ++j)
                    p += aa[j - 1] * tmp[kLpcOrder + i - j];
                target[i] = x[base + i] - p;
                tmp[kLpcOrder + i] = x[base + i];
            }
        }
        // Pitch: the lag and gain that best predict the target from past excitation.
        int bestLag = 0;
        double bestScore = 0, bestGain = 0;
        for (int lag = 0; lag < 256; ++lag)
        {
            // A delay of at least one subframe means the excitation it refers to is already built,
            // even for the last sample.
            const int delay = kLpcSub + lag;
            double xy = 0, yy = 0;
            for (int i = 0; i < kLpcSub; ++i)
            {
                const int from = kLpcHistory + base + i - delay;
                const double p = from >= 0 ? sig[from] : 0.0;
                xy += target[i] * p;
                yy += p * p;
            }
            // The score is the energy that the gain xy / yy would remove from the target. A
            // negative xy is skipped because the coded gain runs from 0 to 1.
            if (yy > 0 && xy > 0 && xy * xy / yy > bestScore)
            {
                bestScore = xy * xy / yy;
                bestLag = lag;
                bestGain = xy / yy;
            }
        }
        sub.lag = static_cast<uint8_t>(bestLag);
        // Sixteen levels in steps of 1/15: a gain of 0.5 is 7.5, rounds to index 8 and is used as
        // 0.533. With no match, lag and gain are both 0.
        sub.pitchIndex = static_cast<uint8_t>(std::lround(std::min(1.0, std::max(0.0, bestGain)) * 15));
        const float gp = static_cast<float>(sub.pitchIndex) * 0.06666667f;
        const int delay = kLpcSub + bestLag;
        double peak = 0;
        for (int i = 0; i < kLpcSub; ++i)
        {
            const int from = kLpcHistory + base + i - delay;
            const double p = from >= 0 ? sig[from] : 0.0;
            peak = std::max(peak, std::fabs(target[i] - gp * p));
        }
        // Fixed gain: pulses of about +-3 at the peak.
        int gi = 0;
        // Stops at the last gain not above a third of the peak, which relies on d.gain rising with
        // the index. A peak of 300 looks for the largest gain up to 100.
        while (gi < 63 && d.gain[gi + 1] <= peak / 3.0)
            ++gi;
        sub.gainIndex = static_cast<uint8_t>(gi);
        const float gf = d.gain[gi];
        // Pulses by closed-loop quantisation against the reconstruction.
        for (int i = 0; i < kLpcSub; ++i)
        {
            const int n = base + i;
            const float* aa = coefsAt(n);
            double p = 0;
            for (int j = 1; j <= kLpcOrder; ++j)
                p += aa[j - 1] * out[kLpcOrder + n - j];
            const int from = kLpcHistory + n - delay;
            const float past = from >= 0 ? sig[from] : 0.0f;
            // Works from the coded gains and the rebuilt samples, not the ideal ones, so later
            // pulses can make up for the rounding of earlier ones.
            const double want = x[n] - p - gp * past;
            long c = std::lround(want / gf);
            c = std::max(-60L, std::min(60L, c));
            sub.pulse[i] = static_cast<int32_t>(c);
            // Stored in sig, where the pitch search of the following subframes can reach it.
            e[n] = gf * static_cast<float>(c) + gp * past;
            out[kLpcOrder + n] = e[n] + p;
        }
    }
}

} // namespace

std::vector<uint8_t> LpcEncodeSegment(const int16_t* x, int64_t n, bool markers, std::vector<float>* decoded)
{
    LpcBitWriter w;
    SNDLPC d;
    SNDLPC_create(&d);
    // The marker byte also aligns the stream, so with markers a frame starts on a byte boundary
    // where without them it follows bit by bit.
    if (markers)
        w.byte(0);
    LpcPutHeader(w, 0, 0, kHeaderG, kHeaderU);
    SNDLPC_header(&d, 0, 0, kHeaderG, kHeaderU);
    // Rounds up, and the last frame is padded with zeros; n = 0 gives a header and no frames.
    const int64_t frames = (n + kLpcFrame - 1) / kLpcFrame;
    for (int64_t fr = 0; fr < frames; ++fr)
    {
        float frame[kLpcFrame] = {};
        for (int i = 0; i < kLpcFrame; ++i)
        {
            const int64_t at = fr * kLpcFrame + i;
            frame[i] = at < n ? static_cast<float>(x[at]) : 0.0f;
        }
        SNDLPCFIELDS f;
        // The choice depends on d as the previous frame left it, so SNDLPC_synthesize has to run
        // afterwards, with the same fields that were written.
        chooseFrame(d, frame, &f);
        LpcPutFrame(w, f, f.k6[0] < d.threshold, false);
        // Follow the decoder exactly.
        SNDLPC_synthesize(&d, f);
        if (decoded)
        {
            for (int i = 0; i < kLpcFrame && fr * kLpcFrame + i < n; ++i)
                decoded->push_back(d.sig[kLpcHistory + i]);
        }
        if (markers)
            w.byte(0);
    }
    return w.bytes;
}

void LpcEncodeChannel(const std::vector<int16_t>& samples, int variant, int64_t loopStart, int64_t loopEnd,
                      std::vector<uint8_t>* data, std::vector<uint8_t>* loopData)
{
    const int64_t total = static_cast<int64_t>(samples.size());
    loopData->clear();
    // loopEnd is inclusive, hence the + 1 below. The lead-in and the loop are separate segments,
    // each from a fresh decoder state and with markers whatever the variant; a loopStart of 0
    // leaves a lead-in of one marker and the header, 3 bytes. A loop that does not fit the samples
    // is ignored and loopData stays empty.
    if (loopStart >= 0 && loopEnd >= loopStart && loopEnd < total)
    {
        *data = LpcEncodeSegment(samples.data(), loopStart, true, nullptr);
        *loopData = LpcEncodeSegment(samples.data() + loopStart, loopEnd - loopStart + 1, true, nullptr);
        return;
    }
    *data = LpcEncodeSegment(samples.data(), total, variant >= 2, nullptr);
}
