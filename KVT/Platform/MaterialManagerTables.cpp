/*
 * Fills two global tables with the device values of each blend mode and alpha test, and turns
 * modes, indices and masks into device states. Until LoadMaterialTables runs, both globals hold
 * only zeros. The blend records have no field for the colour-write mask: that stays in kModes and
 * is read by BlendModeWriteMask, whose result has the form ColourWriteEnable takes. The query
 * functions read constants alone, so they do not depend on the load.
 */
#include "Host/GfxStates.h"
#include "Platform/MaterialManager_local.h"

using namespace host;

MaterialBlendRecord g_blendModes[kBlendModes];
MaterialAlphaRecord g_alphaFuncs[kAlphaFuncs];

namespace
{

// One row of per-mode constants. Each row flagged as fallback has enable set to 1, which the
// replacement factors need in order to take effect.
struct ModeFactors
{
    std::uint32_t src, dest, enable;
    bool fallback; // ZERO, ONE without colour-write control or on a 16-bit display
    std::uint32_t writeOff;
};

// Modes 0 to 26; 27 to 31 keep the start values and a mask of 0.
const ModeFactors kModes[27] = {
    {kBlendOne, kBlendZero, 0, false, 0},
    {kBlendOne, kBlendZero, 0, false, 0},
    {kBlendSrcAlpha, kBlendInvSrcAlpha, 1, false, 0},
    {kBlendSrcAlpha, kBlendInvSrcAlpha, 1, false, 0xFF000000u},
    {kBlendOne, kBlendZero, 1, true, 0x00FFFFFFu},
    {kBlendDestAlpha, kBlendInvDestAlpha, 1, true, 0},
    {kBlendDestAlpha, kBlendInvDestAlpha, 1, true, 0xFF000000u},
    {kBlendSrcAlpha, kBlendOne, 1, false, 0},
    {kBlendDestAlpha, kBlendOne, 1, true, 0},
    {kBlendSrcAlpha, kBlendOne, 1, false, 0xFF000000u},
    {kBlendDestAlpha, kBlendZero, 1, true, 0xFF000000u},
    {kBlendOne, kBlendZero, 1, false, 0},
    {kBlendSrcAlpha, kBlendOne, 1, false, 0xFF000000u},
    {kBlendDestAlpha, kBlendOne, 1, true, 0xFF000000u},
    {kBlendOne, kBlendZero, 0, false, 0xFF000000u},
    {kBlendInvSrcAlpha, kBlendSrcAlpha, 1, false, 0},
    {kBlendInvSrcAlpha, kBlendSrcAlpha, 1, false, 0xFF000000u},
    {kBlendInvDestAlpha, kBlendDestAlpha, 1, true, 0},
    {kBlendInvDestAlpha, kBlendDestAlpha, 1, true, 0xFF000000u},
    {kBlendZero, kBlendOne, 1, false, 0xFFFFFFFFu},
    {kBlendDestColor, kBlendSrcColor, 0, false, 0},
    {kBlendDestColor, kBlendSrcColor, 0, false, 0xFF000000u},
    {kBlendOne, kBlendZero, 0, false, 0},
    {kBlendOne, kBlendZero, 0, false, 0},
    {kBlendOne, kBlendZero, 0, false, 0xFFFFFFFFu},
    {kBlendOne, kBlendZero, 0, false, 0},
    {kBlendOne, kBlendZero, 0, false, 0},
};

} // namespace

void LoadMaterialTables(bool fallback)
{
    // Each record gets the start values first, so mode 0 and modes 22 to 31 end as ONE, ZERO with
    // blending off. For modes 0 and 22 to 26 the kModes row serves the write mask alone.
    for (int i = 0; i < kBlendModes; ++i)
    {
        MaterialBlendRecord& r = g_blendModes[i];
        r = MaterialBlendRecord{static_cast<std::uint32_t>(i),
                                kBlendOne,
                                kBlendZero,
                                0,
                                {0, 0, 0, 0},
                                kBlendOpAdd,
                                kTopModulate2x,
                                kTaTexture,
                                kTaDiffuse,
                                kTopModulate,
                                kTaTexture,
                                kTaDiffuse};
        if (i >= 1 && i <= 21)
        {
            const ModeFactors& m = kModes[i];
            // With the fallback, mode 5 becomes ZERO, ONE with blending on: the source adds
            // nothing and the destination is kept. Mode 7 is not flagged and keeps its own
            // factors.
            const bool zeroOne = fallback && m.fallback;
            r.srcBlend = zeroOne ? kBlendZero : m.src;
            r.destBlend = zeroOne ? kBlendOne : m.dest;
            r.blendEnable = m.enable;
            // Mode 9 shares its factors with mode 12 and differs by this operation, which
            // subtracts the weighted source from the destination.
            if (i == 9)
                r.blendOp = kBlendOpRevSubtract;
        }
    }
    static const std::uint32_t kAlpha[11] = {
        kCmpAlways,  kCmpAlways,   kCmpLess,         kCmpLessEqual,    kCmpEqual,       kCmpGreaterEqual,
        kCmpGreater, kCmpNotEqual, kCmpGreaterEqual, kCmpGreaterEqual, kCmpGreaterEqual};
    // The test against 11 keeps the read inside kAlpha; ids 11 to 31 pass every pixel.
    for (int i = 0; i < kAlphaFuncs; ++i)
        g_alphaFuncs[i] = {static_cast<std::uint32_t>(i), i < 11 ? kAlpha[i] : kCmpAlways};
}

// Mode 4 gives 0x00FFFFFF, which ColourWriteEnable turns into alpha-only writing. A mode outside 0
// to 26 switches nothing off.
std::uint32_t BlendModeWriteMask(int mode)
{
    return mode >= 0 && mode < 27 ? kModes[mode].writeOff : 0;
}

// These are the same eight modes that kModes flags for the fallback, mode 4 with its ONE, ZERO
// factors included. Keep both lists in step.
bool BlendModeUsesDestAlpha(int mode)
{
    switch (mode)
    {
        case 4:
        case 5:
        case 6:
        case 8:
        case 10:
        case 13:
        case 17:
        case 18:
            return true;
        default:
            return false;
    }
}

// Masking keeps any index inside the table: 8 reads entry 0 and -1 reads entry 7.
std::uint32_t DepthFunction(int index)
{
    static const std::uint32_t kDepth[8] = {kCmpNever,        kCmpAlways,  kCmpLessEqual, kCmpLess,
                                            kCmpGreaterEqual, kCmpGreater, kCmpEqual,     kCmpAlways};
    return kDepth[index & 7];
}

// Set bits in the argument mean off, set bits in the result mean on. Red, green and blue go
// together: one set bit in the low 24 disables all three.
std::uint32_t ColourWriteEnable(std::uint32_t off)
{
    const bool rgb = (off & 0x00FFFFFFu) != 0;
    const bool alpha = (off & 0xFF000000u) != 0;
    if (rgb && alpha)
        return 0;
    if (rgb)
        return kColorWriteAlpha;
    if (alpha)
        return kColorWriteRed | kColorWriteGreen | kColorWriteBlue;
    return kColorWriteRed | kColorWriteGreen | kColorWriteBlue | kColorWriteAlpha;
}

// The mip flag changes only the third value, and only for indices 2 to 5. Higher indices wrap
// through the low three bits.
void FilterModes(int index, bool mip, std::uint32_t (&out)[3])
{
    static const std::uint32_t kOff[8][3] = {
        {kTexfPoint, kTexfPoint, kTexfNone},   {kTexfLinear, kTexfLinear, kTexfNone},
        {kTexfPoint, kTexfPoint, kTexfNone},   {kTexfPoint, kTexfPoint, kTexfNone},
        {kTexfLinear, kTexfLinear, kTexfNone}, {kTexfLinear, kTexfLinear, kTexfNone},
        {kTexfPoint, kTexfPoint, kTexfNone},   {kTexfPoint, kTexfPoint, kTexfNone},
    };
    static const std::uint32_t kOn[8][3] = {
        {kTexfPoint, kTexfPoint, kTexfNone},    {kTexfLinear, kTexfLinear, kTexfNone},
        {kTexfPoint, kTexfPoint, kTexfPoint},   {kTexfPoint, kTexfPoint, kTexfLinear},
        {kTexfLinear, kTexfLinear, kTexfPoint}, {kTexfLinear, kTexfLinear, kTexfPoint},
        {kTexfPoint, kTexfPoint, kTexfNone},    {kTexfPoint, kTexfPoint, kTexfNone},
    };
    const auto& row = mip ? kOn[index & 7] : kOff[index & 7];
    for (int i = 0; i < 3; ++i)
        out[i] = row[i];
}
