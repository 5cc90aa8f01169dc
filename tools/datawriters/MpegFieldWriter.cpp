// MPEG-2 interlace writer: 4:2:0 y4m frames coded as two field pictures each (I and P fields): intra
// macroblocks, and field prediction from either parity (the first field of the same frame included)
// found by a small full-pel search, with coded residuals. The writer reconstructs what a decoder sees,
// so predictions follow the decoded pictures.
#include "datawriters/MovieCodeTables.h"
#include "datawriters/MovieWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
const char* const kMotion[17] = {"1",          "01",         "001",        "0001",       "000011",
                                 "0000101",    "0000100",    "0000011",    "000001011",  "000001010",
                                 "000001001",  "0000010001", "0000010000", "0000001111", "0000001110",
                                 "0000001101", "0000001100"};
struct Cbp
{
    int value;
    const char* bits;
};
const Cbp kCbp[] = {
    {60, "111"},       {4, "1101"},       {8, "1100"},       {16, "1011"},      {32, "1010"},
    {12, "10011"},     {48, "10010"},     {20, "10001"},     {40, "10000"},     {28, "01111"},
    {44, "01110"},     {52, "01101"},     {56, "01100"},     {1, "01011"},      {61, "01010"},
    {2, "01001"},      {62, "01000"},     {24, "001111"},    {36, "001110"},    {3, "001101"},
    {63, "001100"},    {5, "0010111"},    {9, "0010110"},    {17, "0010101"},   {33, "0010100"},
    {6, "0010011"},    {10, "0010010"},   {18, "0010001"},   {34, "0010000"},   {7, "00011111"},
    {11, "00011110"},  {19, "00011101"},  {35, "00011100"},  {13, "00011011"},  {49, "00011010"},
    {21, "00011001"},  {41, "00011000"},  {14, "00010111"},  {50, "00010110"},  {22, "00010101"},
    {42, "00010100"},  {15, "00010011"},  {51, "00010010"},  {23, "00010001"},  {43, "00010000"},
    {25, "00001111"},  {37, "00001110"},  {26, "00001101"},  {38, "00001100"},  {29, "00001011"},
    {45, "00001010"},  {53, "00001001"},  {57, "00001000"},  {30, "00000111"},  {46, "00000110"},
    {54, "00000101"},  {58, "00000100"},  {31, "000000111"}, {47, "000000110"}, {55, "000000101"},
    {59, "000000100"}, {27, "000000011"}, {39, "000000010"}};
const std::uint8_t kIntraMatrix[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                       19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                       22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                       26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
constexpr int kQCode = 8; // quantiser_scale_code: quantiser_scale 16 (linear) or 8 (non-linear)
const std::uint8_t kAlternate[64] = {0,  8,  16, 24, 1, 9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
                                     41, 33, 26, 18, 3, 11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
                                     51, 59, 20, 28, 5, 13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
                                     53, 61, 22, 30, 7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};
const char* const kIncrement[12] = {"",      "1",     "011",     "010",     "0011",     "0010",
                                    "00011", "00010", "0000111", "0000110", "00001011", "00001010"};
constexpr int kFCode = 3, kRSize = 2;

class Bits
{
public:
    void Put(std::uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i)
        {
            acc_ = (acc_ << 1) | ((v >> i) & 1);
            if (++count_ == 8)
            {
                out.push_back(std::uint8_t(acc_));
                acc_ = 0;
                count_ = 0;
            }
        }
    }
    void Put(const char* s)
    {
        for (; *s; ++s)
            Put(*s == '1' ? 1 : 0, 1);
    }
    void Align()
    {
        while (count_)
            Put(0, 1);
    }
    void Start(std::uint8_t code)
    {
        Align();
        Put(1, 24);
        Put(code, 8);
    }
    MovieBytes out;

private:
    std::uint32_t acc_ = 0;
    int count_ = 0;
};

struct Plane
{
    int w = 0, h = 0;
    std::vector<std::uint8_t> p;
    std::uint8_t& at(int x, int y) { return p[std::size_t(y) * w + x]; }
    int get(int x, int y) const
    {
        return p[std::size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)];
    }
};
struct Frame
{
    Plane c[3];
};

struct Basis
{
    double m[8][8];
    Basis()
    {
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < 8; ++n)
                m[k][n] = (k == 0 ? std::sqrt(0.5) : 1.0) / 2 *
                          std::cos((2 * n + 1) * k * 3.14159265358979323846 / 16);
    }
};
const Basis kB;

void Fdct(const double in[64], double out[64])
{
    double t[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u)
        {
            double s = 0;
            for (int x = 0; x < 8; ++x)
                s += kB.m[u][x] * in[8 * y + x];
            t[8 * y + u] = s;
        }
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v)
        {
            double s = 0;
            for (int y = 0; y < 8; ++y)
                s += kB.m[v][y] * t[8 * y + u];
            out[8 * v + u] = s;
        }
}
void Idct(const int in[64], int out[64])
{
    double t[64];
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x)
        {
            double s = 0;
            for (int u = 0; u < 8; ++u)
                s += kB.m[u][x] * in[8 * v + u];
            t[8 * v + x] = s;
        }
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y)
        {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                s += kB.m[v][y] * t[8 * v + x];
            out[8 * y + x] = std::clamp(int(std::lround(s)), -256, 255);
        }
}

class Writer
{
public:
    Writer(int w, int h, const MpegFieldOptions& o) : w_(w), h_(h), o_(o)
    {
        for (Frame* f : {&prev_, &last_, &cur_})
            for (int c = 0; c < 3; ++c)
            {
                f->c[c].w = c ? w / 2 : w;
                f->c[c].h = c ? h / 2 : h;
                f->c[c].p.assign(std::size_t(f->c[c].w) * f->c[c].h, c ? 128 : 16);
            }
    }

    void Sequence()
    {
        b_.Start(0xB3);
        b_.Put(std::uint32_t(w_), 12);
        b_.Put(std::uint32_t(h_), 12);
        b_.Put(2, 4); // 4:3
        b_.Put(3, 4); // 25 Hz
        b_.Put(0x3FFFF, 18);
        b_.Put(1, 1);
        b_.Put(1023, 10);
        b_.Put(0, 1);
        b_.Put(0, 1);
        b_.Put(0, 1);
        b_.Start(0xB5);
        b_.Put(1, 4);
        b_.Put(0x44, 8); // main profile, high level
        b_.Put(0, 1);    // interlaced
        b_.Put(1, 2);    // 4:2:0
        b_.Put(0, 4);
        b_.Put(0, 12);
        b_.Put(1, 1);
        b_.Put(0, 8);
        b_.Put(0, 1);
        b_.Put(0, 7);
    }
    void Gop()
    {
        b_.Start(0xB8);
        b_.Put(0, 25);
        b_.Put(1, 1); // closed
        b_.Put(0, 1);
    }

    // One field picture of `src` (type 1 or 2, parity 0 top, 1 bottom).
    // One picture of `src`: a field (parity 0 top, 1 bottom) or, with parity -1, an interlaced frame.
    void Field(const Frame& src, int type, int parity, bool second, int temporal)
    {
        b_.Start(0x00);
        b_.Put(std::uint32_t(temporal & 1023), 10);
        b_.Put(std::uint32_t(type), 3);
        b_.Put(0xFFFF, 16);
        if (type >= 2)
        {
            b_.Put(0, 1);
            b_.Put(7, 3);
        }
        if (type == 3)
        {
            b_.Put(0, 1);
            b_.Put(7, 3);
        }
        b_.Put(0, 1);
        b_.Start(0xB5);
        b_.Put(8, 4);
        b_.Put(type >= 2 ? kFCode : 15, 4);
        b_.Put(type >= 2 ? kFCode : 15, 4);
        b_.Put(type == 3 ? kFCode : 15, 4);
        b_.Put(type == 3 ? kFCode : 15, 4);
        // The scan, the intra DC precision and the quantiser scale type change from picture to picture.
        ++pictures_;
        alternate_ = pictures_ % 2;
        dcPrecision_ = pictures_ % 4;
        qs_ = (pictures_ / 2) % 2 ? 8 : 16;
        b_.Put(std::uint32_t(dcPrecision_), 2);                // intra_dc_precision
        b_.Put(parity < 0 ? 3 : std::uint32_t(parity + 1), 2); // picture_structure
        b_.Put(parity < 0 && !o_.bottomFirst ? 1 : 0, 1);      // top_field_first
        b_.Put(0, 1);                                          // frame_pred_frame_dct
        b_.Put(0, 1);                                          // concealment
        b_.Put(qs_ == 8 ? 1 : 0, 1);                           // q_scale_type
        b_.Put(0, 1);                                          // intra_vlc_format
        b_.Put(std::uint32_t(alternate_), 1);                  // alternate_scan
        b_.Put(0, 1);                                          // repeat_first_field
        b_.Put(0, 1);                                          // chroma_420_type
        b_.Put(0, 1);                                          // progressive_frame
        b_.Put(0, 1);                                          // composite_display_flag
        parity_ = std::max(parity, 0);
        second_ = second;
        type_ = type;
        const int rows = parity < 0 ? h_ / 16 : h_ / 32, cols = w_ / 16;
        for (int r = 0; r < rows; ++r)
        {
            b_.Start(std::uint8_t(r + 1));
            b_.Put(kQCode, 5);
            b_.Put(0, 1);
            ResetDc();
            std::memset(pmv_, 0, sizeof pmv_);
            skipped_ = 0;
            for (int m = 0; m < cols; ++m)
            {
                first_mb_ = m == 0;
                last_mb_ = m == cols - 1;
                if (parity < 0)
                {
                    b_.Put("1"); // address increment 1
                    FrameMacroblock(src, type, m, r);
                }
                else
                    Macroblock(src, type, m, r);
            }
        }
    }

    // After an I or P frame it becomes the newest reference; B frames change no reference.
    void EndFrame(bool anchor)
    {
        if (anchor)
        {
            prev_ = last_;
            last_ = cur_;
        }
    }
    MovieBytes Take()
    {
        b_.Start(0xB7);
        b_.Align();
        return b_.out;
    }

private:
    void ResetDc() { dc_[0] = dc_[1] = dc_[2] = 128 << dcPrecision_; }
    // The address increment before a coded macroblock: one more than the macroblocks skipped.
    void Increment()
    {
        b_.Put(kIncrement[skipped_ + 1]);
        skipped_ = 0;
    }

    // Field rows of a plane: row y of field `par` is frame row 2y + par.
    int Src(const Frame& f, int c, int x, int y) const
    {
        return f.c[c].p[std::size_t(2 * y + parity_) * f.c[c].w + x];
    }

    // The reference field of direction s (0 forward, 1 backward) and field select `sel`.
    const Frame& RefFor(int s, int sel) const
    {
        if (type_ == 3)
            return s == 0 ? prev_ : last_;
        return (second_ && sel != parity_) ? cur_ : last_;
    }

    // Prediction of an n x m block at field position (x, y) from field `sel` with half-pel vector (dx, dy).
    int Pred(const Frame& f, int c, int sel, int x, int y, int dx, int dy) const
    {
        const Plane& p = f.c[c];
        const int fh = p.h / 2;
        auto at = [&](int px, int py)
        {
            px = std::clamp(px, 0, p.w - 1);
            py = std::clamp(py, 0, fh - 1);
            return int(p.p[std::size_t(2 * py + sel) * p.w + px]);
        };
        const int ix = x + (dx >> 1), iy = y + (dy >> 1), fx = dx & 1, fy = dy & 1;
        if (!fx && !fy)
            return at(ix, iy);
        if (fx && !fy)
            return (at(ix, iy) + at(ix + 1, iy) + 1) >> 1;
        if (!fx && fy)
            return (at(ix, iy) + at(ix, iy + 1) + 1) >> 1;
        return (at(ix, iy) + at(ix + 1, iy) + at(ix, iy + 1) + at(ix + 1, iy + 1) + 2) >> 2;
    }

    void PutCoef(int run, int level, bool first)
    {
        if (first && run == 0 && std::abs(level) == 1)
        {
            b_.Put("1");
            b_.Put(level < 0 ? 1 : 0, 1);
            return;
        }
        if (const char* code = MovieRunLevelBits(run, std::abs(level)))
        {
            b_.Put(code);
            b_.Put(level < 0 ? 1 : 0, 1);
            return;
        }
        b_.Put("000001");
        b_.Put(std::uint32_t(run), 6);
        b_.Put(std::uint32_t(level) & 0xFFF, 12);
    }

    // Codes one block (levels in raster order) and returns its dequantised coefficients.
    void CodeBlock(const int q[64], bool intra, int comp, int rec[64])
    {
        int f[64] = {};
        int sum = 0;
        int start = 0;
        if (intra)
        {
            const int d = q[0] - dc_[comp];
            dc_[comp] = q[0];
            int size = 0;
            while ((std::abs(d) >> size) != 0)
                ++size;
            b_.Put(comp ? kMovieDcChromaBits[size] : kMovieDcLumaBits[size]);
            if (size)
                b_.Put(std::uint32_t(d < 0 ? d + (1 << size) - 1 : d), size);
            f[0] = q[0] * (8 >> dcPrecision_);
            sum = f[0];
            start = 1;
        }
        int run = 0;
        bool first = !intra;
        for (int k = start; k < 64; ++k)
        {
            const int pos = alternate_ ? kAlternate[k] : kMovieZigzag[k];
            const int l = q[pos];
            if (!l)
            {
                ++run;
                continue;
            }
            PutCoef(run, l, first);
            first = false;
            run = 0;
            int v =
                intra ? (2 * l * kIntraMatrix[pos] * qs_) / 32 : ((2 * l + (l > 0 ? 1 : -1)) * 16 * qs_) / 32;
            v = std::clamp(v, -2048, 2047);
            f[pos] = v;
            sum += v;
        }
        b_.Put("10");
        if ((sum & 1) == 0)
            f[63] = (f[63] & 1) ? f[63] - 1 : f[63] + 1;
        Idct(f, rec);
    }

    void Quantise(const double in[64], bool intra, int q[64]) const
    {
        double c[64];
        Fdct(in, c);
        for (int i = 0; i < 64; ++i)
        {
            if (intra)
                q[i] = i == 0
                           ? std::clamp(int(std::lround(c[0] / (8 >> dcPrecision_))), 1,
                                        (256 << dcPrecision_) - 2)
                           : std::clamp(int(std::lround(c[i] * 16 / (kIntraMatrix[i] * qs_))), -2047, 2047);
            else
                q[i] = std::clamp(int(c[i] * 16 / (16 * qs_) / 2), -2047, 2047);
        }
    }

    void PutMotion(int delta)
    {
        if (delta == 0)
        {
            b_.Put("1");
            return;
        }
        const int a = std::abs(delta) - 1;
        const int code = a / (1 << kRSize) + 1, residual = a % (1 << kRSize);
        b_.Put(kMotion[code]);
        b_.Put(delta < 0 ? 1 : 0, 1);
        b_.Put(std::uint32_t(residual), kRSize);
    }

    struct Match
    {
        int sel = 0, dx = 0, dy = 0;
        long sad = -1;
    };

    // Full-pel search within +-4 of both parities of direction s for the `rows` x 16 area at (x0, y0),
    // inside the field.
    Match Search(const Frame& src, int s, int x0, int y0, int rows, int turn) const
    {
        Match best;
        for (int sel = 0; sel < 2; ++sel)
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx)
                {
                    if (x0 + dx < 0 || y0 + dy < 0 || x0 + dx + 16 > w_ || y0 + dy + rows > h_ / 2)
                        continue;
                    long sad = 0;
                    const Frame& r = RefFor(s, sel);
                    for (int y = 0; y < rows; y += 2)
                        for (int x = 0; x < 16; x += 2)
                            sad += std::abs(Src(src, 0, x0 + x, y0 + y) -
                                            Pred(r, 0, sel, x0 + x, y0 + y, 2 * dx, 2 * dy));
                    // Ties go to this macroblock's turn of parity, so both parities are used.
                    if (best.sad < 0 || sad < best.sad || (sad == best.sad && (turn & 1) == sel))
                        best = Match{sel, dx, dy, sad};
                }
        return best;
    }

    // Predicts luma rows [row0, row0 + rows) of the macroblock at field (x0, y0) and their chroma rows.
    void PredictFrom(const Match& m, int s, int x0, int y0, int row0, int rows, int pred[3][256],
                     bool average) const
    {
        const Frame& r = RefFor(s, m.sel);
        const int vx = 2 * m.dx, vy = 2 * m.dy;
        for (int c = 0; c < 3; ++c)
        {
            const int n = c ? 8 : 16, first = c ? row0 / 2 : row0, count = c ? rows / 2 : rows;
            for (int y = first; y < first + count; ++y)
                for (int x = 0; x < n; ++x)
                {
                    const int p = c ? Pred(r, c, m.sel, x0 / 2 + x, y0 / 2 + y, vx / 2, vy / 2)
                                    : Pred(r, 0, m.sel, x0 + x, y0 + y, vx, vy);
                    int& d = pred[c][n * y + x];
                    d = average ? (d + p + 1) >> 1 : p;
                }
        }
    }

    // Both halves' (or the whole macroblock's) prediction of direction s.
    void PredictAll(const Match m[2], bool split, int s, int x0, int y0, int pred[3][256], bool average) const
    {
        if (split)
        {
            PredictFrom(m[0], s, x0, y0, 0, 8, pred, average);
            PredictFrom(m[1], s, x0, y0, 8, 8, pred, average);
        }
        else
            PredictFrom(m[0], s, x0, y0, 0, 16, pred, average);
    }

    // The macroblock pattern's code.
    void PutCbp(int cbp)
    {
        for (const Cbp& k : kCbp)
            if (k.value == cbp)
                b_.Put(k.bits);
    }

    // The macroblock type of a motion-compensated macroblock: by the pattern in P pictures, by the
    // directions (forward 1, backward 2, both 3) and the pattern in B pictures.
    void PutInterType(int type, int dirs, int cbp)
    {
        if (type == 2)
            b_.Put(cbp ? "1" : "001");
        else
        {
            static const char* const kB[4][2] = {{"", ""}, {"0010", "0011"}, {"010", "011"}, {"10", "11"}};
            b_.Put(kB[dirs][cbp ? 1 : 0]);
        }
    }

    // Quantises one block's differences into q; true when any level is not zero.
    bool Levels(const double in[64], bool intra, int q[64]) const
    {
        Quantise(in, intra, q);
        bool any = false;
        for (int i = 0; i < 64; ++i)
            any = any || q[i] != 0;
        return any;
    }

    // Motion search of a field macroblock in P and B pictures and, in B pictures, the choice of
    // directions; fills fwd and bwd, sets dirs and returns the chosen cost (-1 in I pictures).
    long ChooseMotion(const Frame& src, int type, int x0, int y0, int turn, bool split, Match fwd[2],
                      Match bwd[2], int& dirs) const
    {
        auto search = [&](int s, Match m[2], int t)
        {
            if (split)
            {
                m[0] = Search(src, s, x0, y0, 8, t);
                m[1] = Search(src, s, x0, y0 + 8, 8, t + 1);
                return m[0].sad + m[1].sad;
            }
            m[0] = Search(src, s, x0, y0, 16, t);
            return m[0].sad;
        };
        dirs = 0;
        long cost = -1;
        if (type >= 2)
        {
            cost = search(0, fwd, turn);
            dirs = 1;
        }
        if (type == 3)
        {
            const long fsad = cost, bsad = search(1, bwd, turn + 1);
            int both[3][256];
            PredictAll(fwd, split, 0, x0, y0, both, false);
            PredictAll(bwd, split, 1, x0, y0, both, true);
            long isad = 0;
            for (int y = 0; y < 16; y += 2)
                for (int x = 0; x < 16; x += 2)
                    isad += std::abs(Src(src, 0, x0 + x, y0 + y) - both[0][16 * y + x]);
            // Rotate the three modes where costs are close, so every picture carries each of them.
            const long slack = 64;
            const int pick = turn % 3;
            if (pick == 0 && isad <= std::min(fsad, bsad) + slack)
                dirs = 3, cost = isad;
            else if (pick == 1 && bsad <= fsad + slack)
                dirs = 2, cost = bsad;
            else if (isad < fsad && isad < bsad)
                dirs = 3, cost = isad;
            else if (bsad < fsad)
                dirs = 2, cost = bsad;
        }
        return cost;
    }

    // Dual prime of a P field macroblock: the same-parity vector and the best of the nine small
    // corrections of the derived opposite-parity vector, averaged as the decoder does. Returns the
    // best SAD (-1 when no correction stays inside the reference field), with its correction in dmv,
    // its prediction in pred and its same-parity vector in chosen.
    long DualPrime(const Frame& src, int x0, int y0, int dmv[2], int pred[3][256], Match& chosen) const
    {
        Match same = Search(src, 0, x0, y0, 16, parity_);
        if (same.sel != parity_)
            same = Match{parity_, 0, 0, -1};
        long best = -1;
        for (int ey = -1; ey <= 1; ++ey)
            for (int ex = -1; ex <= 1; ++ex)
            {
                int trial[3][256];
                PredictFrom(same, 0, x0, y0, 0, 16, trial, false);
                const int mx = 2 * same.dx, my = 2 * same.dy;
                const int ox = ((mx + (mx > 0)) >> 1) + ex;
                const int oy = ((my + (my > 0)) >> 1) + ey + (parity_ == 0 ? -1 : 1);
                // Vectors stay inside the reference field, in luma and in chroma.
                if (!Inside(x0, y0, 16, 16, ox, oy, w_, h_ / 2) ||
                    !Inside(x0 / 2, y0 / 2, 8, 8, ox / 2, oy / 2, w_ / 2, h_ / 4))
                    continue;
                const Frame& r = RefFor(0, 1 - parity_);
                for (int cc = 0; cc < 3; ++cc)
                {
                    const int n = cc ? 8 : 16;
                    for (int y = 0; y < n; ++y)
                        for (int x = 0; x < n; ++x)
                        {
                            const int p =
                                cc ? Pred(r, cc, 1 - parity_, x0 / 2 + x, y0 / 2 + y, ox / 2, oy / 2)
                                   : Pred(r, 0, 1 - parity_, x0 + x, y0 + y, ox, oy);
                            int& d = trial[cc][n * y + x];
                            d = (d + p + 1) >> 1;
                        }
                }
                long sad = 0;
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x)
                        sad += std::abs(Src(src, 0, x0 + x, y0 + y) - trial[0][16 * y + x]);
                if (best < 0 || sad < best)
                {
                    best = sad;
                    dmv[0] = ex, dmv[1] = ey;
                    std::memcpy(pred, trial, sizeof trial);
                    chosen = same;
                }
            }
        return best;
    }

    // Where sample (x, y) of field block b lies in the macroblock's prediction of its component.
    static int FieldPredIndex(int c, int b, int x, int y)
    {
        return c ? 8 * y + x : 16 * (y + 8 * (b >> 1)) + x + 8 * (b & 1);
    }

    // Levels of the six blocks of the field macroblock at (x0, y0); returns the coded block pattern.
    int FieldLevels(const Frame& src, int x0, int y0, bool intra, const int pred[3][256], int q[6][64]) const
    {
        int cbp = 0;
        for (int b = 0; b < 6; ++b)
        {
            const int c = b < 4 ? 0 : b - 3;
            const int bx = c ? x0 / 2 : x0 + 8 * (b & 1), by = c ? y0 / 2 : y0 + 8 * (b >> 1);
            double in[64];
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                {
                    const int s = Src(src, c, bx + x, by + y);
                    const int p = intra ? 0 : pred[c][FieldPredIndex(c, b, x, y)];
                    in[8 * y + x] = s - p;
                }
            if (Levels(in, intra, q[b]))
                cbp |= 1 << (5 - b);
        }
        return cbp;
    }

    // The motion of a motion-compensated field macroblock: its type, motion type and vectors, then
    // its pattern.
    void PutFieldMotion(int type, int dirs, int cbp, bool dual, bool split, const Match fwd[2],
                        const Match bwd[2], const int dmv[2])
    {
        PutInterType(type, dirs, cbp);
        b_.Put(dual ? "11" : split ? "10" : "01"); // dual prime, 16 x 8 or field prediction
        if (dual)
        {
            // One vector without a field select, each component followed by its dmvector.
            const int v[2] = {2 * fwd[0].dx, 2 * fwd[0].dy};
            for (int t = 0; t < 2; ++t)
            {
                PutMotion(v[t] - pmv_[0][0][t]);
                pmv_[0][0][t] = pmv_[1][0][t] = v[t];
                b_.Put(dmv[t] == 0 ? "0" : dmv[t] > 0 ? "10" : "11");
            }
        }
        for (int s = 0; s < 2 && !dual; ++s)
        {
            if (!(dirs & (1 << s)))
                continue;
            const Match* m = s == 0 ? fwd : bwd;
            for (int r = 0; r < (split ? 2 : 1); ++r)
            {
                b_.Put(std::uint32_t(m[r].sel), 1);
                const int v[2] = {2 * m[r].dx, 2 * m[r].dy};
                for (int t = 0; t < 2; ++t)
                {
                    PutMotion(v[t] - pmv_[r][s][t]);
                    pmv_[r][s][t] = v[t];
                }
            }
            if (!split)
                for (int t = 0; t < 2; ++t)
                    pmv_[1][s][t] = pmv_[0][s][t];
        }
        ResetDc();
        if (cbp)
            PutCbp(cbp);
    }

    // Codes the blocks of the field macroblock at (x0, y0) and writes its reconstruction.
    void FieldBlocks(int x0, int y0, bool intra, int cbp, const int pred[3][256], const int q[6][64])
    {
        for (int b = 0; b < 6; ++b)
        {
            const int c = b < 4 ? 0 : b - 3;
            const int bx = c ? x0 / 2 : x0 + 8 * (b & 1), by = c ? y0 / 2 : y0 + 8 * (b >> 1);
            int rec[64] = {};
            if (intra || (cbp & (1 << (5 - b))))
                CodeBlock(q[b], intra, c, rec);
            Plane& out = cur_.c[c];
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                {
                    const int p = intra ? 0 : pred[c][FieldPredIndex(c, b, x, y)];
                    out.at(bx + x, 2 * (by + y) + parity_) =
                        std::uint8_t(std::clamp(p + rec[8 * y + x], 0, 255));
                }
        }
    }

    void Macroblock(const Frame& src, int type, int mbx, int mby)
    {
        const int x0 = mbx * 16, y0 = mby * 16; // field coordinates
        const int turn = mbx + mby;
        // Every fourth inter macroblock predicts its halves on their own (16 x 8).
        const bool split = type >= 2 && (mbx + 2 * mby) % 4 == 3;
        Match fwd[2], bwd[2];
        int dirs = 0;
        long cost = ChooseMotion(src, type, x0, y0, turn, split, fwd, bwd, dirs);
        // Dual prime in P fields, one macroblock in five.
        bool dual = false;
        int dmv[2] = {0, 0};
        int dualPred[3][256];
        if (type == 2 && o_.dualPrime && !split && turn % 5 == 2)
        {
            const long best = DualPrime(src, x0, y0, dmv, dualPred, fwd[0]);
            dual = best >= 0;
            if (dual)
            {
                dirs = 1;
                cost = best / 4;
            }
        }
        const bool intra = type == 1 || cost > 64 * 40 || ((mbx * 7 + mby * 3) % 29 == 0);
        int pred[3][256] = {};
        if (!intra && dual)
            std::memcpy(pred, dualPred, sizeof pred);
        else if (!intra)
        {
            if (dirs & 1)
                PredictAll(fwd, split, 0, x0, y0, pred, false);
            if (dirs & 2)
                PredictAll(bwd, split, 1, x0, y0, pred, dirs == 3);
        }
        int q[6][64];
        const int cbp = FieldLevels(src, x0, y0, intra, pred, q);
        // A zero vector from the same parity: skipped when nothing is coded, "coded without motion
        // compensation" in every other such macroblock. A slice's first and last macroblocks are always
        // coded: a skip before the first would move the slice's start and leave that macroblock in no
        // slice, which every decoder fills in its own way.
        const bool zero = type == 2 && !intra && !split && !dual && fwd[0].sel == parity_ && fwd[0].dx == 0 &&
                          fwd[0].dy == 0;
        const bool skip = zero && cbp == 0 && !first_mb_ && !last_mb_ && skipped_ < 10;
        if (skip)
        {
            // Nothing is written: the increment of the next macroblock covers it.
            ++skipped_;
            std::memset(pmv_, 0, sizeof pmv_);
            ResetDc();
        }
        else
        {
            Increment();
            if (intra)
            {
                b_.Put(type == 1 ? "1" : "00011");
                std::memset(pmv_, 0, sizeof pmv_);
            }
            else if (zero && cbp != 0 && turn % 2 == 0)
            {
                b_.Put("01"); // coded, no motion compensation
                std::memset(pmv_, 0, sizeof pmv_);
                ResetDc();
                PutCbp(cbp);
            }
            else
                PutFieldMotion(type, dirs, cbp, dual, split, fwd, bwd, dmv);
        }
        FieldBlocks(x0, y0, intra, cbp, pred, q);
    }

    // Frame pictures: frame rows, predictions from whole frames or from their fields.
    int FrameSrc(const Frame& f, int c, int x, int y) const
    {
        return f.c[c].p[std::size_t(y) * f.c[c].w + x];
    }
    int FramePred(const Frame& f, int c, int x, int y, int vx, int vy) const
    {
        const Plane& p = f.c[c];
        auto at = [&](int px, int py) { return p.get(px, py); };
        const int ix = x + (vx >> 1), iy = y + (vy >> 1), fx = vx & 1, fy = vy & 1;
        if (!fx && !fy)
            return at(ix, iy);
        if (fx && !fy)
            return (at(ix, iy) + at(ix + 1, iy) + 1) >> 1;
        if (!fx && fy)
            return (at(ix, iy) + at(ix, iy + 1) + 1) >> 1;
        return (at(ix, iy) + at(ix + 1, iy) + at(ix, iy + 1) + at(ix + 1, iy + 1) + 2) >> 2;
    }
    static bool Inside(int x, int y, int w, int h, int vx, int vy, int fw, int fh)
    {
        const int ix = x + (vx >> 1), iy = y + (vy >> 1);
        return ix >= 0 && iy >= 0 && ix + w + (vx & 1) <= fw && iy + h + (vy & 1) <= fh;
    }

    // Prediction of one field (rows f, f + 2, ... of the macroblock) from field `sel` of `r`.
    void PredictFieldRows(const Frame& r, int f, int sel, int x0, int y0, int vx, int vy, int pred[3][256],
                          bool average) const
    {
        for (int c = 0; c < 3; ++c)
        {
            const int n = c ? 8 : 16, cx = c ? x0 / 2 : x0, cy = (c ? y0 / 2 : y0) / 2;
            const int px = c ? vx / 2 : vx, py = c ? vy / 2 : vy;
            for (int y = 0; y < n / 2; ++y)
                for (int x = 0; x < n; ++x)
                {
                    const int p = Pred(r, c, sel, cx + x, cy + y, px, py);
                    int& d = pred[c][n * (2 * y + f) + x];
                    d = average ? (d + p + 1) >> 1 : p;
                }
        }
    }

    // Frame motion (P and B): the best full-pel frame vector of each direction in dirs, predicted
    // into pred (averaged for both directions); returns the summed cost.
    long FrameMotion(const Frame& src, int type, int x0, int y0, int dirs, int fv[2][2],
                     int pred[3][256]) const
    {
        long cost = 0;
        for (int s = 0; s < 2; ++s)
        {
            if (!(dirs & (1 << s)))
                continue;
            const Frame& r = s == 0 ? (type == 3 ? prev_ : last_) : last_;
            long best = -1;
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx)
                {
                    if (!Inside(x0, y0, 16, 16, 2 * dx, 2 * dy, w_, h_))
                        continue;
                    long sad = 0;
                    for (int y = 0; y < 16; y += 2)
                        for (int x = 0; x < 16; x += 2)
                            sad += std::abs(FrameSrc(src, 0, x0 + x, y0 + y) -
                                            FramePred(r, 0, x0 + x, y0 + y, 2 * dx, 2 * dy));
                    if (best < 0 || sad < best)
                        best = sad, fv[s][0] = 2 * dx, fv[s][1] = 2 * dy;
                }
            cost += best;
            for (int cc = 0; cc < 3; ++cc)
            {
                const int n = cc ? 8 : 16;
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x)
                    {
                        const int p =
                            cc ? FramePred(r, cc, x0 / 2 + x, y0 / 2 + y, fv[s][0] / 2, fv[s][1] / 2)
                               : FramePred(r, 0, x0 + x, y0 + y, fv[s][0], fv[s][1]);
                        int& d = pred[cc][n * y + x];
                        d = (dirs == 3 && s == 1) ? (d + p + 1) >> 1 : p;
                    }
            }
        }
        return cost;
    }

    // Field motion in a P frame picture: each field's best select and vector, predicted into pred;
    // returns the summed cost.
    long FieldMotion(const Frame& src, int x0, int y0, int turn, int fsel[2], int fvec[2][2],
                     int pred[3][256]) const
    {
        long cost = 0;
        for (int f = 0; f < 2; ++f)
        {
            long best = -1;
            for (int sel = 0; sel < 2; ++sel)
                for (int dy = -4; dy <= 4; ++dy)
                    for (int dx = -4; dx <= 4; ++dx)
                    {
                        if (!Inside(x0, y0 / 2, 16, 8, 2 * dx, 2 * dy, w_, h_ / 2) ||
                            !Inside(x0 / 2, y0 / 4, 8, 4, dx, dy, w_ / 2, h_ / 4))
                            continue;
                        long sad = 0;
                        for (int y = 0; y < 8; ++y)
                            for (int x = 0; x < 16; x += 2)
                                sad += std::abs(FrameSrc(src, 0, x0 + x, y0 + 2 * y + f) -
                                                Pred(last_, 0, sel, x0 + x, y0 / 2 + y, 2 * dx, 2 * dy));
                        if (best < 0 || sad < best || (sad == best && sel == ((turn + f) & 1)))
                            best = sad, fsel[f] = sel, fvec[f][0] = 2 * dx, fvec[f][1] = 2 * dy;
                    }
            cost += best;
            PredictFieldRows(last_, f, fsel[f], x0, y0, fvec[f][0], fvec[f][1], pred, false);
        }
        return cost;
    }

    // Dual prime in a P frame picture: one field vector for both same-parity predictions and the
    // derived vectors for the others. Returns the best SAD (-1 when nothing fits), with its vector
    // in dvec, its correction in dmv and its prediction in pred.
    long FrameDualPrime(const Frame& src, int x0, int y0, int dvec[2], int dmv[2], int pred[3][256]) const
    {
        const int tff = o_.bottomFirst ? 0 : 1;
        long best = -1;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                for (int ey = -1; ey <= 1; ++ey)
                    for (int ex = -1; ex <= 1; ++ex)
                    {
                        const int mx = 2 * dx, my = 2 * dy;
                        const int d0x = ((mx * (tff ? 1 : 3) + (mx > 0)) >> 1) + ex;
                        const int d0y = ((my * (tff ? 1 : 3) + (my > 0)) >> 1) + ey - 1;
                        const int d1x = ((mx * (tff ? 3 : 1) + (mx > 0)) >> 1) + ex;
                        const int d1y = ((my * (tff ? 3 : 1) + (my > 0)) >> 1) + ey + 1;
                        bool ok = true;
                        const int vs[3][2] = {{mx, my}, {d0x, d0y}, {d1x, d1y}};
                        for (const auto& v : vs)
                            ok = ok && Inside(x0, y0 / 2, 16, 8, v[0], v[1], w_, h_ / 2) &&
                                 Inside(x0 / 2, y0 / 4, 8, 4, v[0] / 2, v[1] / 2, w_ / 2, h_ / 4);
                        if (!ok)
                            continue;
                        int trial[3][256];
                        PredictFieldRows(last_, 0, 0, x0, y0, mx, my, trial, false);
                        PredictFieldRows(last_, 0, 1, x0, y0, d0x, d0y, trial, true);
                        PredictFieldRows(last_, 1, 1, x0, y0, mx, my, trial, false);
                        PredictFieldRows(last_, 1, 0, x0, y0, d1x, d1y, trial, true);
                        long sad = 0;
                        for (int y = 0; y < 16; ++y)
                            for (int x = 0; x < 16; x += 2)
                                sad += std::abs(FrameSrc(src, 0, x0 + x, y0 + y) - trial[0][16 * y + x]);
                        if (best < 0 || sad < best)
                        {
                            best = sad;
                            dvec[0] = mx, dvec[1] = my, dmv[0] = ex, dmv[1] = ey;
                            std::memcpy(pred, trial, sizeof trial);
                        }
                    }
        return best;
    }

    // The row of luma block b's row y in the macroblock: frame or field block order by dctType.
    static int LumaRow(int dctType, int b, int y) { return dctType ? (b >> 1) + 2 * y : 8 * (b >> 1) + y; }

    // Levels of the six blocks of the frame macroblock at (x0, y0); returns the coded block pattern.
    int FrameLevels(const Frame& src, int x0, int y0, bool intra, int dctType, const int pred[3][256],
                    int q[6][64]) const
    {
        int cbp = 0;
        for (int b = 0; b < 6; ++b)
        {
            const int cc = b < 4 ? 0 : b - 3;
            double in[64];
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                {
                    const int ry = cc ? y : LumaRow(dctType, b, y), rx = cc ? x : x + 8 * (b & 1);
                    const int s = FrameSrc(src, cc, (cc ? x0 / 2 : x0) + rx, (cc ? y0 / 2 : y0) + ry);
                    const int p = intra ? 0 : pred[cc][(cc ? 8 : 16) * ry + rx];
                    in[8 * y + x] = s - p;
                }
            if (Levels(in, intra, q[b]))
                cbp |= 1 << (5 - b);
        }
        return cbp;
    }

    // The vectors of a motion-compensated frame macroblock of motion type mode.
    void PutFrameVectors(int mode, int dirs, const int fv[2][2], const int fsel[2], const int fvec[2][2],
                         const int dvec[2], const int dmv[2])
    {
        if (mode == 2)
            for (int s = 0; s < 2; ++s)
            {
                if (!(dirs & (1 << s)))
                    continue;
                for (int t = 0; t < 2; ++t)
                {
                    PutMotion(fv[s][t] - pmv_[0][s][t]);
                    pmv_[0][s][t] = pmv_[1][s][t] = fv[s][t];
                }
            }
        else if (mode == 1)
            for (int f = 0; f < 2; ++f)
            {
                b_.Put(std::uint32_t(fsel[f]), 1);
                PutMotion(fvec[f][0] - pmv_[f][0][0]);
                pmv_[f][0][0] = fvec[f][0];
                PutMotion(fvec[f][1] - (pmv_[f][0][1] >> 1)); // field vertical: half the stored value
                pmv_[f][0][1] = fvec[f][1] * 2;
            }
        else
        {
            PutMotion(dvec[0] - pmv_[0][0][0]);
            b_.Put(dmv[0] == 0 ? "0" : dmv[0] > 0 ? "10" : "11");
            PutMotion(dvec[1] - (pmv_[0][0][1] >> 1));
            b_.Put(dmv[1] == 0 ? "0" : dmv[1] > 0 ? "10" : "11");
            pmv_[0][0][0] = pmv_[1][0][0] = dvec[0];
            pmv_[0][0][1] = pmv_[1][0][1] = dvec[1] * 2;
        }
    }

    // Codes the blocks of the frame macroblock at (x0, y0) and writes its reconstruction.
    void FrameBlocks(int x0, int y0, bool intra, int dctType, int cbp, const int pred[3][256],
                     const int q[6][64])
    {
        for (int b = 0; b < 6; ++b)
        {
            const int cc = b < 4 ? 0 : b - 3;
            int rec[64] = {};
            if (intra || (cbp & (1 << (5 - b))))
                CodeBlock(q[b], intra, cc, rec);
            Plane& out = cur_.c[cc];
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                {
                    const int ry = cc ? y : LumaRow(dctType, b, y), rx = cc ? x : x + 8 * (b & 1);
                    const int p = intra ? 0 : pred[cc][(cc ? 8 : 16) * ry + rx];
                    out.at((cc ? x0 / 2 : x0) + rx, (cc ? y0 / 2 : y0) + ry) =
                        std::uint8_t(std::clamp(p + rec[8 * y + x], 0, 255));
                }
        }
    }

    void FrameMacroblock(const Frame& src, int type, int mbx, int mby)
    {
        const int x0 = mbx * 16, y0 = mby * 16, turn = mbx + mby;
        int mode = 2; // frame_motion_type: 1 field, 2 frame, 3 dual prime
        if (type == 2)
            mode = o_.dualPrime && turn % 3 == 2 ? 3 : turn % 3 == 1 ? 1 : 2;
        int pred[3][256] = {};
        long cost = 0;
        int dirs = type == 3 ? 1 + (turn % 3) : 1; // B: forward, backward, interpolated by turn
        int fv[2][2] = {};                         // frame vectors by direction
        int fsel[2] = {0, 1}, fvec[2][2] = {};     // field mode: select and vector per field
        int dmv[2] = {0, 0}, dvec[2] = {0, 0};
        if (type >= 2 && mode == 2)
            cost = FrameMotion(src, type, x0, y0, dirs, fv, pred);
        else if (type == 2 && mode == 1)
            cost = FieldMotion(src, x0, y0, turn, fsel, fvec, pred);
        else if (type == 2 && mode == 3)
        {
            const long best = FrameDualPrime(src, x0, y0, dvec, dmv, pred);
            if (best < 0)
                mode = 2, cost = 1 << 30; // nothing fits: intra below
            else
                cost = best / 2;
        }
        const bool intra = type == 1 || cost > 64 * 40 || ((mbx * 7 + mby * 3) % 29 == 0);
        const int dctType = turn & 1; // frame and field DCT in turn
        int q[6][64];
        const int cbp = FrameLevels(src, x0, y0, intra, dctType, pred, q);
        if (intra)
        {
            b_.Put(type == 1 ? "1" : "00011");
            b_.Put(std::uint32_t(dctType), 1);
            std::memset(pmv_, 0, sizeof pmv_);
        }
        else
        {
            PutInterType(type, dirs, cbp);
            b_.Put(std::uint32_t(mode), 2);
            if (cbp)
                b_.Put(std::uint32_t(dctType), 1);
            PutFrameVectors(mode, dirs, fv, fsel, fvec, dvec, dmv);
            ResetDc();
            if (cbp)
                PutCbp(cbp);
        }
        FrameBlocks(x0, y0, intra, dctType, cbp, pred, q);
    }

    int w_, h_;
    MpegFieldOptions o_;
    Bits b_;
    Frame prev_, last_, cur_;
    int type_ = 1;
    int parity_ = 0;
    bool second_ = false;
    int dc_[3] = {128, 128, 128};
    int pmv_[2][2][2] = {}; // [r][s][t], as the decoder predicts them
    int pictures_ = 0, alternate_ = 0, dcPrecision_ = 0, qs_ = 16;
    int skipped_ = 0;
    bool first_mb_ = false, last_mb_ = false;
};
} // namespace

bool MpegWriteFields(const std::uint8_t* data, std::size_t size, const MpegFieldOptions& o, MovieBytes* out,
                     std::string* error)
{
    std::size_t pos = 0;
    auto line = [&](std::string* l)
    {
        l->clear();
        while (pos < size && data[pos] != '\n')
            l->push_back(char(data[pos++]));
        if (pos >= size)
            return false;
        ++pos;
        return true;
    };
    std::string header;
    if (!line(&header) || header.rfind("YUV4MPEG2", 0) != 0)
    {
        *error = "not a y4m stream";
        return false;
    }
    int w = 0, h = 0;
    std::size_t at = 0;
    while ((at = header.find(' ', at)) != std::string::npos)
    {
        ++at;
        if (at < header.size() && header[at] == 'W')
            w = std::atoi(header.c_str() + at + 1);
        else if (at < header.size() && header[at] == 'H')
            h = std::atoi(header.c_str() + at + 1);
        else if (at < header.size() && header[at] == 'C' && header.compare(at, 4, "C420") != 0)
        {
            *error = "only 4:2:0 y4m is taken";
            return false;
        }
    }
    if (w <= 0 || h <= 0 || w % 16 || h % 32 || w > 4095 || h > 4095)
    {
        *error = "width must be a multiple of 16 and height a multiple of 32";
        return false;
    }
    if (o.bPictures < 0 || o.bPictures > 2 || (o.dualPrime && o.bPictures != 0))
    {
        *error = o.dualPrime ? "dual prime needs --b-pictures 0" : "0 to 2 B pictures";
        return false;
    }
    Writer wr(w, h, o);
    const std::size_t frameBytes = std::size_t(w) * h * 3 / 2;
    std::vector<Frame> frames;
    std::string l;
    while (pos < size)
    {
        if (!line(&l) || l.rfind("FRAME", 0) != 0 || size - pos < frameBytes)
        {
            *error = "y4m frame " + std::to_string(frames.size()) + " is cut short";
            return false;
        }
        Frame src;
        const std::uint8_t* p = data + pos;
        for (int c = 0; c < 3; ++c)
        {
            src.c[c].w = c ? w / 2 : w;
            src.c[c].h = c ? h / 2 : h;
            const std::size_t bytes = std::size_t(src.c[c].w) * src.c[c].h;
            src.c[c].p.assign(p, p + bytes);
            p += bytes;
        }
        pos += frameBytes;
        frames.push_back(std::move(src));
    }
    if (frames.empty())
    {
        *error = "no frames";
        return false;
    }
    // Coded order: per GOP the I frame, then each next anchor (P) followed by the B frames before it;
    // frames after the GOP's last full group become P frames.
    const int gop = std::max(1, o.gop), n = int(frames.size()), step = o.bPictures + 1;
    const int first = o.bottomFirst ? 1 : 0;
    int gopIndex = 0;
    auto code = [&](int k, int type, int g0)
    {
        const bool iframe = type == 1;
        if (o.framePictures)
        {
            wr.Field(frames[std::size_t(k)], type, -1, false, k - g0);
            wr.EndFrame(type != 3);
            return;
        }
        wr.Field(frames[std::size_t(k)], type, first, false, k - g0);
        // The second field of an I frame alternates between I and P.
        const int second = iframe ? (gopIndex % 2 == 0 ? 1 : 2) : type;
        wr.Field(frames[std::size_t(k)], second, 1 - first, true, k - g0);
        wr.EndFrame(type != 3);
    };
    for (int g0 = 0; g0 < n; g0 += gop, ++gopIndex)
    {
        const int g1 = std::min(n, g0 + gop);
        wr.Sequence();
        wr.Gop();
        code(g0, 1, g0);
        int anchor = g0;
        while (anchor + 1 < g1)
        {
            const int next = anchor + step;
            if (next < g1)
            {
                code(next, 2, g0);
                for (int k = anchor + 1; k < next; ++k)
                    code(k, 3, g0);
                anchor = next;
            }
            else
            {
                for (int k = anchor + 1; k < g1; ++k)
                    code(k, 2, g0);
                anchor = g1;
            }
        }
    }
    *out = wr.Take();
    return true;
}
