// Tables of the material manager shared by its two source files.
#pragma once

#include <cstdint>

// One blend-mode record: its id and the 14 device values in this order.
struct MaterialBlendRecord
{
    std::uint32_t id;
    std::uint32_t srcBlend, destBlend, blendEnable;
    std::uint32_t wrap[4];
    std::uint32_t blendOp;
    std::uint32_t colorOp, colorArg1, colorArg2;
    std::uint32_t alphaOp, alphaArg1, alphaArg2;
};

struct MaterialAlphaRecord
{
    std::uint32_t id;
    std::uint32_t func;
};

constexpr int kBlendModes = 32;
constexpr int kAlphaFuncs = 32;

extern MaterialBlendRecord g_blendModes[kBlendModes];
extern MaterialAlphaRecord g_alphaFuncs[kAlphaFuncs];

// Rebuilds both tables: the start values, then modes 1-21 (with the fallback when the device
// cannot switch colour writes off, or the display is 16-bit) and alpha functions 0-10.
void LoadMaterialTables(bool fallback);
// The colour-write-off mask Set_BlendMode gives a mode (0 for modes 27-31).
std::uint32_t BlendModeWriteMask(int mode);
// 1 for the modes that read the destination's alpha.
bool BlendModeUsesDestAlpha(int mode);
std::uint32_t DepthFunction(int index);
std::uint32_t ColourWriteEnable(std::uint32_t offMask);
// MAGFILTER, MINFILTER, MIPFILTER of a filter index.
void FilterModes(int index, bool mipMapping, std::uint32_t (&out)[3]);
