/*
 * Works out what drawing a groper stage needs at a given time: texture matrix, colour bytes, frame
 * number and platform material. Wave values come from one static block of tables, which Evaluate
 * and BuildTexMatrix fill on first use. RegisterStageMaterial numbers the distinct stage states in
 * a second static array, and the numbers hold until ClearStageStates restarts them. BuildTexMatrix
 * and EvaluateColour also write into the stage, so passes drawing the same record share its colour
 * and warning bits.
 */
#include "GameRender/Common/GroperEngine.h"

#include "Platform/DebugPrint.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

constexpr int kTable = 512;

struct Tables
{
    float sine[kTable], square[kTable], triangle[kTable], sawtooth[kTable], inverse[kTable];
    float noise[256];
    std::int32_t permutation[256];
    bool built = false;
};
Tables g_tables;

// A float index within the table's 512 entries, two's complement for negative values; NaN and
// infinities give 0.
std::uint32_t Index(float x)
{
    // Casting an out-of-range float straight to an unsigned integer is undefined in C++, hence the
    // detour through double and a signed 64-bit value. For x = -1.5 trunc gives -1, which wraps to
    // 4294967295, whose low nine bits are 511.
    const double t = std::trunc(static_cast<double>(x));
    const double bounded = std::isfinite(t) ? std::fmod(t, 4294967296.0) : 0.0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(bounded));
}

// trunc within the i32 range, NaN giving 0.
std::int32_t Trunc(float x)
{
    if (!(x == x))
        return 0;
    if (x >= 2147483520.0f)
        return 2147483647;
    if (x <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<std::int32_t>(x);
}

// The 2D transform (a, b, c, d, x, y) as the rows (a, b, 0, 0), (c, d, 0, 0), (x, y, 1, 0), (0, 0, 0, 1).
Matrix44 Transform(float a, float b, float c, float d, float x, float y)
{
    Matrix44 m = Matrix44_Identity();
    m.m[0][0] = a;
    m.m[0][1] = b;
    m.m[1][0] = c;
    m.m[1][1] = d;
    m.m[2][0] = x;
    m.m[2][1] = y;
    return m;
}

// Turns about the texture centre by table lookup. A degree is 512 / 360 = 1.4222222 entries, so 90
// degrees is entry 128, and the cosine is the sine a quarter table further on. The offsets hold
// the centre still: u = 0.5c - 0.5s + 0.5 - 0.5c + 0.5s = 0.5.
Matrix44 Rotation(float degrees)
{
    const std::int32_t k = Trunc(degrees * 1.4222222f);
    const float s = g_tables.sine[static_cast<std::uint32_t>(k) & 511u];
    const float c = g_tables.sine[static_cast<std::uint32_t>(k + 128) & 511u];
    return Transform(c, s, -s, c, 0.5f - 0.5f * c + 0.5f * s, 0.5f - 0.5f * s - 0.5f * c);
}

float Fraction(float x)
{
    return x - std::floor(x);
}

constexpr const char* kEngineSource = "GameRender\\Common\\GroperEngine";

// The states of a stage that its platform material carries.
struct StageState
{
    // Four 32-bit words and then eight bytes leave no padding, so StateIndex can compare whole
    // records with memcmp; a field added here must keep it that way.
    std::uint32_t blend, colourMask, filter, mipBias;
    std::uint8_t alphaTest, alphaCompare, alphaReference, depthTest, depthCompare, depthWrite, wrap,
        textureAlpha;
};
// Indexes 0 to 4094 fit the twelve key bits that RegisterStageMaterial gives them.
constexpr int kStates = 4095;
StageState g_states[kStates];
int g_stateCount = 0;

std::uint32_t StateIndex(const GroperStage& s)
{
    StageState st{};
    st.blend = s.blendMode;
    st.colourMask = s.colourMask;
    st.filter = s.filter;
    st.mipBias = std::bit_cast<std::uint32_t>(s.mipBias);
    st.alphaTest = s.alphaTest;
    st.alphaCompare = s.alphaCompare;
    st.alphaReference = s.alphaReference;
    st.depthTest = s.depthTest;
    st.depthCompare = s.depthCompare;
    st.depthWrite = s.depthWrite;
    st.wrap = s.wrap;
    st.textureAlpha = s.textureAlpha;
    for (int i = 0; i < g_stateCount; ++i)
        if (std::memcmp(&g_states[i], &st, sizeof st) == 0)
            return static_cast<std::uint32_t>(i);
    if (g_stateCount == kStates)
    {
        DebugPrint("GroperEngine: more than %d stage states; the last one is shared\n", kStates);
        return kStates - 1;
    }
    g_states[g_stateCount] = st;
    return static_cast<std::uint32_t>(g_stateCount++);
}

} // namespace

void GroperEngine::ClearStageStates()
{
    // Numbers are handed out again from 0, so a key built earlier can equal that of a different
    // state built later; the call belongs before the first registration, not between
    // registrations.
    g_stateCount = 0;
}

MaterialHandle GroperEngine::RegisterStageMaterial(const GroperStage& s, TextureHandle texture,
                                                   int layerOffset)
{
    // Blend mode 3, depth test and write on, wrap 3, filter 1, alpha test and texture alpha off,
    // an even alpha compare and state index 2 pack to 0x10 + 0x20 + 0xC0 + 0x300 + 0x10000 +
    // 0x200000 = 0x2103F0.
    const std::uint32_t key = (s.alphaTest ? 1u : 0u) | (s.alphaCompare & 1u) << 1 |
                              (s.depthTest ? 1u : 0u) << 4 | (s.depthWrite ? 1u : 0u) << 5 |
                              (s.wrap & 3u) << 6 | (s.blendMode & 0xFFu) << 8 | (s.filter & 7u) << 16 |
                              (s.textureAlpha ? 1u : 0u) << 19 | StateIndex(s) << 20;
    // The stage's layer is relative to the offset: -3 at offset 10 registers on 7, while -20 is
    // held at 0.
    const int layer = s.layer + layerOffset;
    const MaterialHandle h = EngineMaterialManager::Register_Material(texture,
                                                                      layer < 0    ? 0
                                                                      : layer > 95 ? 95
                                                                                   : layer,
                                                                      key, kEngineSource, __LINE__);
    if (EngineMaterial* m = EngineMaterialManager::Get(h))
    {
        // The depth-write flag is bit 2 of the record's fourth word.
        m->word4 = s.depthWrite ? m->word4 | 4u : m->word4 & ~4u;
        // The mip bias goes to the word the device reads as well as to Set_Value20.
        m->mipBias = std::bit_cast<std::uint32_t>(s.mipBias);
    }
    EngineMaterialManager::Set_DepthAlphaState(h, s.alphaTest != 0, s.alphaCompare, s.alphaReference, 0,
                                               false, false, s.depthTest != 0, s.depthCompare);
    EngineMaterialManager::Set_BlendMode(h, static_cast<int>(s.blendMode));
    // The blend mode sets the write mask of its kind; the stage's mask is left unwritten on top of it.
    if (const EngineMaterial* m = EngineMaterialManager::Get(h))
        EngineMaterialManager::Set_ColourWriteMask(h, m->colourWriteOff | s.colourMask);
    EngineMaterialManager::Set_TextureWrap(h, s.wrap);
    EngineMaterialManager::Set_FilterMode(h, static_cast<int>(s.filter));
    EngineMaterialManager::Set_Flag200(h, s.textureAlpha != 0);
    EngineMaterialManager::Set_Value20(h, std::bit_cast<std::uint32_t>(s.mipBias));
    EngineMaterialManager::Set_UseTexture(h, s.blendMode != 19);
    return h;
}

void GroperEngine::BuildTables()
{
    Tables& t = g_tables;
    if (t.built)
        return;
    for (int i = 0; i < kTable; ++i)
    {
        const float f = static_cast<float>(i);
        t.sine[i] = std::sin(2.0f * 3.14159265358979f * f / 511.0f);
        t.square[i] = i < 256 ? 1.0f : -1.0f;
        t.sawtooth[i] = f / 512.0f;
        t.inverse[i] = 1.0f - f / 512.0f;
    }
    for (int i = 0; i < 256; ++i)
    {
        const float f = static_cast<float>(i);
        // Rises to 1 at entry 128 and falls to 1/128 at entry 255. The next loop mirrors this half
        // below zero, so it has to run second.
        t.triangle[i] = i < 128 ? f / 128.0f : 1.0f - (f - 128.0f) / 128.0f;
    }
    for (int i = 256; i < kTable; ++i)
        t.triangle[i] = -t.triangle[i - 256];
    // The fixed seed gives the same noise in every run. Each step draws a value and then a shuffle
    // entry, so changing that order changes the noise. The second draw has low bits 13822, and
    // 13822 * 255 / 65536 makes the first shuffle entry 53.
    std::uint32_t s = 0;
    for (int i = 0; i < 256; ++i)
    {
        s = s * 69069u + 41u;
        t.noise[i] = static_cast<float>(s & 0xFFFFu) / 65536.0f * 2.0f - 1.0f;
        s = s * 69069u + 41u;
        t.permutation[i] = static_cast<std::int32_t>((s & 0xFFFFu) * 255u / 65536u);
    }
    t.built = true;
}

// Samples the wave, scales it by amplitude, adds base and clamps. Table waves take phase in
// cycles: sine at frequency 2, phase 0.25 and 0.5 seconds gives 1.25 * 512 = 640, and 640 & 511 =
// 128, the crest. An unknown function starts from 0 and is still clamped.
float GroperEngine::Evaluate(const GroperWave& w, float seconds)
{
    BuildTables();
    const Tables& t = g_tables;
    float value = 0.0f;
    const float* table = w.function == 1   ? t.sine
                         : w.function == 2 ? t.square
                         : w.function == 3 ? t.triangle
                         : w.function == 4 ? t.sawtooth
                         : w.function == 5 ? t.inverse
                                           : nullptr;
    if (table)
        value = table[Index((seconds * w.frequency + w.phase) * 512.0f) & 511u] * w.amplitude + w.base;
    else if (w.function == 6)
    {
        // Noise adds phase before multiplying by frequency, so here phase is in seconds.
        // Neighbouring points are blended linearly: x = 2.25 takes three quarters of point 2 and
        // one quarter of point 3.
        const float x = (seconds + w.phase) * w.frequency;
        const std::uint32_t n = Index(x);
        const float f = std::isfinite(x) ? x - std::trunc(x) : 0.0f;
        const auto h = [&](std::uint32_t m)
        { return t.permutation[t.permutation[t.permutation[t.permutation[m & 255u]]]]; };
        value = ((1.0f - f) * t.noise[h(n)] + f * t.noise[h(n + 1)]) * w.amplitude + w.base;
    }
    // The minimum is applied last and wins if the limits cross. NaN fails both tests and passes
    // through; EvaluateByte and the stretch modifiers catch it themselves.
    if (value > w.maximum)
        value = w.maximum;
    if (value < w.minimum)
        value = w.minimum;
    return value;
}

std::uint8_t GroperEngine::EvaluateByte(const GroperWave& w, float seconds)
{
    const float v = Evaluate(w, seconds) * 128.0f;
    // 1.0 becomes 128 and 2.0 is held at 255. The negated comparison sends NaN to 0 along with
    // negative values.
    return v > 255.0f ? 255 : !(v >= 0.0f) ? 0 : static_cast<std::uint8_t>(v);
}

Matrix44 GroperEngine::BuildTexMatrix(GroperStage& stage, float seconds)
{
    BuildTables();
    Matrix44 m = Matrix44_Identity();
    const int count = stage.texModCount < GroperStage::kTexMods ? stage.texModCount : GroperStage::kTexMods;
    for (int i = 0; i < count; ++i)
    {
        const GroperTexMod& mod = stage.texMods[i];
        // Kind 0 ends the list and is not merely skipped, so modifiers after it have no effect.
        if (mod.kind == 0)
            break;
        Matrix44 step = Matrix44_Identity();
        switch (mod.kind)
        {
            case 1:
                step = Transform(mod.matrix[0], mod.matrix[1], mod.matrix[2], mod.matrix[3], mod.matrix[4],
                                 mod.matrix[5]);
                break;
            case 2:
            {
                const float w = Evaluate(mod.wave, seconds);
                step = Transform(1, 0, 0, 1, (mod.axis & 1) ? w : 0.0f, (mod.axis & 2) ? w : 0.0f);
                break;
            }
            case 3:
            {
                float s = seconds * mod.scroll[0], t = seconds * mod.scroll[1];
                // A step turns smooth motion into jumps: 0.5 per second reaches 0.35 at 0.7
                // seconds, and with step 0.25 trunc(1.4) * 0.25 holds it at 0.25. Step 0 means
                // smooth and must not reach the division.
                if (mod.step[0] != 0.0f)
                    s = std::trunc(s / mod.step[0]) * mod.step[0];
                if (mod.step[1] != 0.0f)
                    t = std::trunc(t / mod.step[1]) * mod.step[1];
                step = Transform(1, 0, 0, 1, Fraction(s), Fraction(t));
                break;
            }
            case 4:
                step.m[0][0] = mod.scale[0];
                step.m[1][1] = mod.scale[1];
                break;
            case 5:
            case 6:
            case 7:
            {
                const float w = Evaluate(mod.wave, seconds);
                // A wave at 0 would stretch without bound: the modifier is left out.
                if (std::fabs(w) < 1e-6f || !std::isfinite(w))
                    break;
                // A larger wave shows a larger image, and the offset pins the centre: w = 2 gives
                // p = 0.5 and o = 0.25, so 0.5 maps to 0.25 + 0.25 = 0.5.
                const float p = 1.0f / w, o = 0.5f - 0.5f * p;
                step = mod.kind == 5   ? Transform(p, 0, 0, p, o, o)
                       : mod.kind == 6 ? Transform(p, 0, 0, 1, o, 0)
                                       : Transform(1, 0, 0, p, 0, o);
                break;
            }
            case 8:
                step = Rotation(-(seconds * mod.rotation));
                break;
            case 10:
                step = Rotation(Evaluate(mod.wave, seconds));
                break;
            case 9:
                // The messages come once per stage record, not once per pass.
                if (!(stage.warned & 1))
                    std::printf("I though this was not being used  !?!?\n");
                stage.warned |= 1;
                break;
            default:
                if (!(stage.warned & 2))
                    std::printf("ERROR: unknown texmod '%d' in groper \n", mod.kind);
                stage.warned |= 2;
                break;
        }
        Matrix44 product;
        Matrix44_Multiply(m, step, product);
        m = product;
    }
    return m;
}

// Generators 3 and 11 use the bytes already in the stage, while 2 and 8 rewrite them here. With
// another colour generator the result is true just when alpha generator 7 or 9 asks for it.
bool GroperEngine::EvaluateColour(GroperStage& s, float seconds)
{
    bool used = false;
    switch (s.colourGen)
    {
        case 2:
            s.colour[0] = s.colour[1] = s.colour[2] = s.colour[3] = 128;
            used = true;
            break;
        case 3:
        case 11:
            used = true;
            break;
        case 8:
            s.colour[0] = s.colour[1] = s.colour[2] = EvaluateByte(s.colourWave, seconds);
            used = true;
            break;
        default:
            break;
    }
    if (s.alphaGen == 0)
        s.colour[3] = 255;
    else if (s.alphaGen == 7)
    {
        s.colour[3] = EvaluateByte(s.alphaWave, seconds);
        used = true;
    }
    else if (s.alphaGen == 9)
        used = true;
    return used;
}

std::uint32_t GroperEngine::MeshFrame(const GroperStage& s, std::uint32_t ms)
{
    const std::uint32_t n = s.textureCount > 0 ? static_cast<std::uint32_t>(s.textureCount) : 0u;
    if (n < 2 || s.frameTime == 0)
        return 0;
    const std::uint32_t step = ms / s.frameTime;
    if (s.pingPong && n >= 3)
    {
        // A period of 2n - 2 shows each end frame once: four textures run 0 1 2 3 2 1, step 5
        // mapping to 6 - 5 = 1.
        const std::uint32_t f = step % (2 * n - 2);
        return f >= n ? 2 * n - 2 - f : f;
    }
    return step % n;
}

std::uint32_t GroperEngine::SkinnedFrame(const GroperStage& s, std::uint32_t ms)
{
    const std::uint32_t n = s.textureCount > 0 ? static_cast<std::uint32_t>(s.textureCount) : 0u;
    if (n < 2)
        return static_cast<std::uint32_t>(s.currentFrame);
    return s.frameTime == 0 ? 0 : (ms / s.frameTime) % n;
}

void GroperEngine::ReleaseStageTextures(GroperStage& st)
{
    // A set bit marks a slot where the parser registered a texture; other slots are left alone.
    // Clearing the mask afterwards makes a second call do nothing.
    for (int i = 0; i < GroperStage::kTextures; ++i)
        if (st.usedTextures & (1u << i))
        {
            TextureHandle t = st.textures[i];
            if (t && t != EngineTextureManager::NoTexture())
                EngineTextureManager::UnRegister_Texture(&t);
            st.textures[i] = nullptr;
        }
    st.usedTextures = 0;
}
