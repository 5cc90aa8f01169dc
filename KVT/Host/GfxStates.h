// Render-state and texture-stage-state numbers, and the values the materials send, with the
// numbers of the platform the game was written for (materials store and compare them).
#pragma once

#include <cstdint>

namespace host
{

// Render states.
enum GfxRenderState : std::uint32_t
{
    kRsZEnable = 7,
    kRsFillMode = 8,
    kRsShadeMode = 9,
    kRsZWriteEnable = 14,
    kRsAlphaTestEnable = 15,
    kRsLastPixel = 16,
    kRsSrcBlend = 19,
    kRsDestBlend = 20,
    kRsCullMode = 22,
    kRsZFunc = 23,
    kRsAlphaRef = 24,
    kRsAlphaFunc = 25,
    kRsDitherEnable = 26,
    kRsAlphaBlendEnable = 27,
    kRsFogEnable = 28,
    kRsSpecularEnable = 29,
    kRsZVisible = 30,
    kRsFogColor = 34,
    kRsFogTableMode = 35,
    kRsFogStart = 36,
    kRsFogEnd = 37,
    kRsFogDensity = 38,
    kRsEdgeAntialias = 40,
    kRsZBias = 47,
    kRsRangeFogEnable = 48,
    kRsStencilEnable = 52,
    kRsStencilFail = 53,
    kRsStencilZFail = 54,
    kRsStencilPass = 55,
    kRsStencilFunc = 56,
    kRsStencilRef = 57,
    kRsStencilMask = 58,
    kRsStencilWriteMask = 59,
    kRsTextureFactor = 60,
    kRsWrap0 = 128,
    kRsWrap1 = 129,
    kRsWrap2 = 130,
    kRsWrap3 = 131,
    kRsLighting = 137,
    kRsAmbient = 139,
    kRsFogVertexMode = 140,
    kRsColorVertex = 141,
    kRsLocalViewer = 142,
    kRsNormalizeNormals = 143,
    kRsDiffuseMaterialSource = 145,
    kRsSpecularMaterialSource = 146,
    kRsAmbientMaterialSource = 147,
    kRsEmissiveMaterialSource = 148,
    kRsVertexBlend = 151,
    kRsClipPlaneEnable = 152,
    kRsSoftwareVertexProcessing = 153,
    kRsPointSize = 154,
    kRsPointSizeMin = 155,
    kRsPointSpriteEnable = 156,
    kRsPointScaleEnable = 157,
    kRsPointScaleA = 158,
    kRsPointScaleB = 159,
    kRsPointScaleC = 160,
    kRsMultiSampleAntialias = 161,
    kRsMultiSampleMask = 162,
    kRsPatchEdgeStyle = 163,
    kRsPatchSegments = 164,
    kRsPointSizeMax = 166,
    kRsColorWriteEnable = 168,
    kRsBlendOp = 171,
};

// Texture-stage states.
enum GfxStageState : std::uint32_t
{
    kTssColorOp = 1,
    kTssColorArg1 = 2,
    kTssColorArg2 = 3,
    kTssAlphaOp = 4,
    kTssAlphaArg1 = 5,
    kTssAlphaArg2 = 6,
    kTssAddressU = 13,
    kTssAddressV = 14,
    kTssBorderColor = 15,
    kTssMagFilter = 16,
    kTssMinFilter = 17,
    kTssMipFilter = 18,
    kTssMipMapLodBias = 19,
    kTssMaxMipLevel = 20,
    kTssMaxAnisotropy = 21,
};

// Blend factors.
constexpr std::uint32_t kBlendZero = 1;
constexpr std::uint32_t kBlendOne = 2;
constexpr std::uint32_t kBlendSrcColor = 3;
constexpr std::uint32_t kBlendInvSrcColor = 4;
constexpr std::uint32_t kBlendSrcAlpha = 5;
constexpr std::uint32_t kBlendInvSrcAlpha = 6;
constexpr std::uint32_t kBlendDestAlpha = 7;
constexpr std::uint32_t kBlendInvDestAlpha = 8;
constexpr std::uint32_t kBlendDestColor = 9;

// Blend operations.
constexpr std::uint32_t kBlendOpAdd = 1;
constexpr std::uint32_t kBlendOpRevSubtract = 3;

// Compare functions.
constexpr std::uint32_t kCmpNever = 1;
constexpr std::uint32_t kCmpLess = 2;
constexpr std::uint32_t kCmpEqual = 3;
constexpr std::uint32_t kCmpLessEqual = 4;
constexpr std::uint32_t kCmpGreater = 5;
constexpr std::uint32_t kCmpNotEqual = 6;
constexpr std::uint32_t kCmpGreaterEqual = 7;
constexpr std::uint32_t kCmpAlways = 8;

// Stage operations and arguments.
constexpr std::uint32_t kTopDisable = 1;
constexpr std::uint32_t kTopSelectArg1 = 2;
constexpr std::uint32_t kTopModulate = 4;
constexpr std::uint32_t kTopModulate2x = 5;
constexpr std::uint32_t kTaDiffuse = 0;
constexpr std::uint32_t kTaCurrent = 1;
constexpr std::uint32_t kTaTexture = 2;
constexpr std::uint32_t kTaTFactor = 3;

// Texture addressing.
constexpr std::uint32_t kTaddressWrap = 1;
constexpr std::uint32_t kTaddressMirror = 2;
constexpr std::uint32_t kTaddressClamp = 3;
constexpr std::uint32_t kTaddressBorder = 4;

// Texture filters.
constexpr std::uint32_t kTexfNone = 0;
constexpr std::uint32_t kTexfPoint = 1;
constexpr std::uint32_t kTexfLinear = 2;

// Stencil operations.
constexpr std::uint32_t kStencilOpKeep = 1;
constexpr std::uint32_t kStencilOpReplace = 3;

// Colour-write bits.
constexpr std::uint32_t kColorWriteRed = 1;
constexpr std::uint32_t kColorWriteGreen = 2;
constexpr std::uint32_t kColorWriteBlue = 4;
constexpr std::uint32_t kColorWriteAlpha = 8;

// Highest render-state and stage-state numbers a state block keeps.
constexpr std::uint32_t kGfxRenderStateCount = 256;
constexpr std::uint32_t kGfxStageStateCount = 32;

} // namespace host
