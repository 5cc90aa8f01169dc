// Render-state and texture-stage-state numbers, and the values the materials and the draw code
// send, with the numbers of the platform the game was written for (materials store and compare
// them). Float states carry the bits of the float.
#pragma once

#include <cstdint>

namespace host
{

// Render states.
enum GfxRenderState : std::uint32_t
{
    // Takes one of the kZb values, so it is not a plain on/off switch: 2 selects w-buffering.
    kRsZEnable = 7,
    kRsFillMode = 8,
    kRsShadeMode = 9,
    kRsLinePattern = 10,
    kRsZWriteEnable = 14,
    kRsAlphaTestEnable = 15,
    kRsLastPixel = 16,
    kRsSrcBlend = 19,
    kRsDestBlend = 20,
    kRsCullMode = 22,
    kRsZFunc = 23,
    // An integer from 0 to 255, not float bits; the pixel's alpha is the left side of the
    // kRsAlphaFunc comparison.
    kRsAlphaRef = 24,
    kRsAlphaFunc = 25,
    kRsDitherEnable = 26,
    kRsAlphaBlendEnable = 27,
    kRsFogEnable = 28,
    kRsSpecularEnable = 29,
    kRsZVisible = 30,
    kRsFogColor = 34,
    kRsFogTableMode = 35,
    // Float bits, as for kRsFogEnd and kRsFogDensity: 1.0 is sent as 0x3F800000, while a plain
    // integer 1 would be read as a value next to zero.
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
    // The reference is the left side of the test, and both it and the stored value are first ANDed
    // with kRsStencilMask. With kCmpLess, the test passes when the reference is below the stored
    // value.
    kRsStencilRef = 57,
    kRsStencilMask = 58,
    kRsStencilWriteMask = 59,
    // One packed ARGB colour shared by all stages, read through kTaTFactor and, for its alpha, by
    // kTopBlendFactorAlpha.
    kRsTextureFactor = 60,
    // The eight wrap states are consecutive, so texture set i is kRsWrap0 + i, up to 128 + 7 =
    // 135.
    kRsWrap0 = 128,
    kRsWrap1 = 129,
    kRsWrap2 = 130,
    kRsWrap3 = 131,
    kRsWrap4 = 132,
    kRsWrap5 = 133,
    kRsWrap6 = 134,
    kRsWrap7 = 135,
    kRsClipping = 136,
    kRsLighting = 137,
    kRsAmbient = 139,
    kRsFogVertexMode = 140,
    kRsColorVertex = 141,
    kRsLocalViewer = 142,
    kRsNormalizeNormals = 143,
    // The four material sources take kMcs values and matter only while lighting and kRsColorVertex
    // are both on.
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
    kRsDebugMonitorToken = 165,
    kRsPointSizeMax = 166,
    kRsIndexedVertexBlendEnable = 167,
    // A mask of kColorWrite bits: 1 + 2 + 4 = 7 writes colour and leaves the target's alpha alone.
    kRsColorWriteEnable = 168,
    kRsTweenFactor = 170,
    kRsBlendOp = 171,
    kRsPositionOrder = 172,
    kRsNormalOrder = 173,
};

// Texture-stage states.
enum GfxStageState : std::uint32_t
{
    // Stages run in order from 0, and the first whose colour operation is kTopDisable ends the
    // chain, whatever later stages hold.
    kTssColorOp = 1,
    kTssColorArg1 = 2,
    kTssColorArg2 = 3,
    kTssAlphaOp = 4,
    kTssAlphaArg1 = 5,
    kTssAlphaArg2 = 6,
    kTssBumpEnvMat00 = 7,
    kTssBumpEnvMat01 = 8,
    kTssBumpEnvMat10 = 9,
    kTssBumpEnvMat11 = 10,
    // The low word picks the vertex texture set and the high word a kTci source, so 0x20001 means
    // camera-space position with index 1.
    kTssTexCoordIndex = 11,
    kTssAddressU = 13,
    kTssAddressV = 14,
    kTssBorderColor = 15,
    kTssMagFilter = 16,
    kTssMinFilter = 17,
    kTssMipFilter = 18,
    kTssMipMapLodBias = 19,
    kTssMaxMipLevel = 20,
    kTssMaxAnisotropy = 21,
    kTssBumpEnvLScale = 22,
    kTssBumpEnvLOffset = 23,
    kTssTextureTransformFlags = 24,
    // Not next to U and V: kTssAddressU + 2 is kTssBorderColor, so the three axes cannot be walked
    // by adding to the first.
    kTssAddressW = 25,
    // The third argument, for colour here and for alpha in the next state, is read only by
    // kTopMultiplyAdd and kTopLerp.
    kTssColorArg0 = 26,
    kTssAlphaArg0 = 27,
    kTssResultArg = 28,
};

// Blend factors.
constexpr std::uint32_t kBlendZero = 1;
constexpr std::uint32_t kBlendOne = 2;
constexpr std::uint32_t kBlendSrcColor = 3;
constexpr std::uint32_t kBlendInvSrcColor = 4;
constexpr std::uint32_t kBlendSrcAlpha = 5;
// Paired with kBlendSrcAlpha this gives ordinary transparency: at alpha 0.25, source 200 over
// destination 100 yields 50 + 75 = 125.
constexpr std::uint32_t kBlendInvSrcAlpha = 6;
constexpr std::uint32_t kBlendDestAlpha = 7;
constexpr std::uint32_t kBlendInvDestAlpha = 8;
constexpr std::uint32_t kBlendDestColor = 9;
constexpr std::uint32_t kBlendInvDestColor = 10;
constexpr std::uint32_t kBlendSrcAlphaSat = 11;
// Given as the source factor, this also fixes the destination factor to the inverse source alpha,
// overriding kRsDestBlend.
constexpr std::uint32_t kBlendBothSrcAlpha = 12;
constexpr std::uint32_t kBlendBothInvSrcAlpha = 13;

// Blend operations.
constexpr std::uint32_t kBlendOpAdd = 1;
constexpr std::uint32_t kBlendOpSubtract = 2;
constexpr std::uint32_t kBlendOpRevSubtract = 3; // destination - source
constexpr std::uint32_t kBlendOpMin = 4;
constexpr std::uint32_t kBlendOpMax = 5;

// Compare functions.
constexpr std::uint32_t kCmpNever = 1;
// For depth, the new value is on the left: the pixel passes when it is nearer than the stored one.
constexpr std::uint32_t kCmpLess = 2;
constexpr std::uint32_t kCmpEqual = 3;
constexpr std::uint32_t kCmpLessEqual = 4;
constexpr std::uint32_t kCmpGreater = 5;
constexpr std::uint32_t kCmpNotEqual = 6;
constexpr std::uint32_t kCmpGreaterEqual = 7;
constexpr std::uint32_t kCmpAlways = 8;

// Culling, as the triangle appears on screen.
constexpr std::uint32_t kCullNone = 1;
// The value names the winding that is dropped, not the one that is kept.
constexpr std::uint32_t kCullCw = 2;
constexpr std::uint32_t kCullCcw = 3;

// Fill and shade modes.
constexpr std::uint32_t kFillPoint = 1;
constexpr std::uint32_t kFillWireframe = 2;
constexpr std::uint32_t kFillSolid = 3;
constexpr std::uint32_t kShadeFlat = 1;
constexpr std::uint32_t kShadeGouraud = 2;
constexpr std::uint32_t kShadePhong = 3;

// Fog modes.
constexpr std::uint32_t kFogNone = 0;
constexpr std::uint32_t kFogExp = 1;
constexpr std::uint32_t kFogExp2 = 2;
// Uses start and end where the exponential modes use density: the share of unfogged colour is (end
// - d) / (end - start), so 10 to 110 at distance 35 gives 0.75.
constexpr std::uint32_t kFogLinear = 3;

// Depth buffering (ZENABLE).
constexpr std::uint32_t kZbFalse = 0;
constexpr std::uint32_t kZbTrue = 1;
constexpr std::uint32_t kZbUseW = 2;

// Material colour sources.
constexpr std::uint32_t kMcsMaterial = 0;
constexpr std::uint32_t kMcsColor1 = 1; // the vertex diffuse colour
constexpr std::uint32_t kMcsColor2 = 2; // the vertex specular colour

// Vertex blending and patch edges.
constexpr std::uint32_t kVertexBlendDisable = 0;
constexpr std::uint32_t kPatchEdgeDiscrete = 0;
constexpr std::uint32_t kPatchEdgeContinuous = 1;

// Stage operations.
constexpr std::uint32_t kTopDisable = 1;
constexpr std::uint32_t kTopSelectArg1 = 2;
constexpr std::uint32_t kTopSelectArg2 = 3;
constexpr std::uint32_t kTopModulate = 4;
// The product is doubled and then clamped to 1, so an argument of 0.5 leaves the other unchanged.
constexpr std::uint32_t kTopModulate2x = 5;
constexpr std::uint32_t kTopModulate4x = 6;
constexpr std::uint32_t kTopAdd = 7;
// Adds the arguments and subtracts 0.5, so 0.5 is neutral and smaller values darken.
constexpr std::uint32_t kTopAddSigned = 8;
constexpr std::uint32_t kTopAddSigned2x = 9;
constexpr std::uint32_t kTopSubtract = 10;
// Sum minus product, which cannot pass 1: 0.5 and 0.5 give 0.75.
constexpr std::uint32_t kTopAddSmooth = 11;
// The blend operations weight argument 1 by the named alpha and argument 2 by the remainder.
constexpr std::uint32_t kTopBlendDiffuseAlpha = 12;
constexpr std::uint32_t kTopBlendTextureAlpha = 13;
constexpr std::uint32_t kTopBlendFactorAlpha = 14;
// Argument 1 is taken as already multiplied by its alpha, so only argument 2 is scaled, by one
// minus the texture alpha.
constexpr std::uint32_t kTopBlendTextureAlphaPm = 15;
constexpr std::uint32_t kTopBlendCurrentAlpha = 16;
constexpr std::uint32_t kTopPreModulate = 17;
constexpr std::uint32_t kTopModulateAlphaAddColor = 18;
constexpr std::uint32_t kTopModulateColorAddAlpha = 19;
constexpr std::uint32_t kTopModulateInvAlphaAddColor = 20;
constexpr std::uint32_t kTopModulateInvColorAddAlpha = 21;
constexpr std::uint32_t kTopBumpEnvMap = 22;
constexpr std::uint32_t kTopBumpEnvMapLuminance = 23;
constexpr std::uint32_t kTopDotProduct3 = 24;
constexpr std::uint32_t kTopMultiplyAdd = 25;
// Argument 0 is the weight: arg0 * arg1 + (1 - arg0) * arg2.
constexpr std::uint32_t kTopLerp = 26;

// Stage arguments and their modifiers.
constexpr std::uint32_t kTaSelectMask = 0x0F;
constexpr std::uint32_t kTaDiffuse = 0;
constexpr std::uint32_t kTaCurrent = 1;
constexpr std::uint32_t kTaTexture = 2;
constexpr std::uint32_t kTaTFactor = 3;
constexpr std::uint32_t kTaSpecular = 4;
constexpr std::uint32_t kTaTemp = 5;
// Modifiers sit above kTaSelectMask and are ORed onto a source: 0x12 is one minus the texture, and
// 0x12 & 0x0F gives back kTaTexture.
constexpr std::uint32_t kTaComplement = 0x10;
constexpr std::uint32_t kTaAlphaReplicate = 0x20;

// Texture addressing.
constexpr std::uint32_t kTaddressWrap = 1;
// Flips on every whole step: 1.25 samples at 0.75, where wrapping samples at 0.25.
constexpr std::uint32_t kTaddressMirror = 2;
constexpr std::uint32_t kTaddressClamp = 3;
constexpr std::uint32_t kTaddressBorder = 4;
constexpr std::uint32_t kTaddressMirrorOnce = 5;

// Texture filters.
constexpr std::uint32_t kTexfNone = 0;
constexpr std::uint32_t kTexfPoint = 1;
constexpr std::uint32_t kTexfLinear = 2;
constexpr std::uint32_t kTexfAnisotropic = 3;

// Texture transform flags, and the texture-coordinate sources of TEXCOORDINDEX (high word).
constexpr std::uint32_t kTtffDisable = 0;
constexpr std::uint32_t kTtffCount1 = 1;
constexpr std::uint32_t kTtffCount2 = 2;
constexpr std::uint32_t kTtffCount3 = 3;
constexpr std::uint32_t kTtffCount4 = 4;
// A flag added to a count: 256 + 3 divides the first two coordinates by the third.
constexpr std::uint32_t kTtffProjected = 256;
constexpr std::uint32_t kTciPassThru = 0;
constexpr std::uint32_t kTciCameraSpaceNormal = 0x10000;
constexpr std::uint32_t kTciCameraSpacePosition = 0x20000;
constexpr std::uint32_t kTciCameraSpaceReflectionVector = 0x30000;

// Stencil operations.
constexpr std::uint32_t kStencilOpKeep = 1;
constexpr std::uint32_t kStencilOpZero = 2;
constexpr std::uint32_t kStencilOpReplace = 3;
constexpr std::uint32_t kStencilOpIncrSat = 4;
constexpr std::uint32_t kStencilOpDecrSat = 5;
constexpr std::uint32_t kStencilOpInvert = 6;
// Wraps from 255 to 0 in an eight-bit stencil, where kStencilOpIncrSat stays at 255.
constexpr std::uint32_t kStencilOpIncr = 7;
constexpr std::uint32_t kStencilOpDecr = 8;

// Colour-write bits.
constexpr std::uint32_t kColorWriteRed = 1;
constexpr std::uint32_t kColorWriteGreen = 2;
constexpr std::uint32_t kColorWriteBlue = 4;
constexpr std::uint32_t kColorWriteAlpha = 8;

// Highest render-state and stage-state numbers a state block keeps.
constexpr std::uint32_t kGfxRenderStateCount = 256;
// A table of this size has indices 0 to 31, enough for the highest stage state above, 28.
constexpr std::uint32_t kGfxStageStateCount = 32;
// The render states that exist are numbered 0 to this.
constexpr std::uint32_t kGfxLastRenderState = 173;

} // namespace host
