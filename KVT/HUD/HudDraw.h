// The HUD's drawing operations: textured quads queued in the current render region, its sounds,
// and the registration of its materials.
//
// A quad's corners, before the matrix, are (x + ox, y + oy), (x + ox, y + oy + h),
// (x + ox + w, y + oy + h) and (x + ox + w, y + oy) at the operation's depth, with the texture
// coordinates (uLeft, vTop), (uLeft, vBottom), (uRight, vBottom), (uRight, vTop) stored as 16-bit
// values of 1/4096 (clamped to 0..65535). The colour's red, green and blue bytes are halved,
// alpha is not. A quad of width or height 0 or less is not queued. Quads are queued only while a
// scene is being built; an observer (tools, tests) sees every quad that would be queued.
#pragma once

#include "Common/Matrix44.h"

#include <cstdint>

using MaterialHandle = std::int16_t;
class HudElement;

// A material the HUD registered: its handle (-1 when the material manager refused it), its layer
// and the index of its texture's name in the HUD's name table, which the observer shows. Kept
// small: the tree holds some six hundred of them.
struct HudMaterial
{
    MaterialHandle handle = -1;
    std::int16_t nameIndex = -1;
    std::int16_t layer = 0;
    // The texture's name ("" for none).
    const char* Name() const;
};

struct HudQuadRecord
{
    const HudMaterial* material = nullptr;
    float x[4] = {}, y[4] = {}; // after the matrix, in region units
    std::uint32_t u[4] = {}, v[4] = {};
    std::uint32_t colour = 0;
    float depth = -1.0f; // before the matrix
};

using HudQuadObserver = void (*)(const HudQuadRecord& quad, void* user);
void HudSetQuadObserver(HudQuadObserver observer, void* user);

// The vertex colour of four bytes.
std::uint32_t HudQuadColour(int red, int green, int blue, int alpha);
// A texture coordinate in 1/4096, clamped to 0..65535 (NaN gives 0).
std::uint32_t HudTexCoord(float t);
// A float truncated toward zero, clamped to the 32-bit range (NaN gives 0).
int HudTrunc(float value);
// A float made a byte: truncated, clamped to 0..255, NaN 0.
int HudByte(float value);

void HudDrawQuad(const HudMaterial& material, const Matrix44& matrix, float x, float y, float ox, float oy,
                 float w, float h, float uLeft, float vTop, float uRight, float vBottom, int red, int green,
                 int blue, int alpha);
void HudDrawQuadZ(const HudMaterial& material, const Matrix44& matrix, float x, float y, float ox, float oy,
                  float w, float h, float uLeft, float vTop, float uRight, float vBottom, int red, int green,
                  int blue, int alpha, float depth);
// Colour floats with 1.0 as normal, packed as the renderer packs colours.
void HudDrawQuadF(const Matrix44& matrix, const HudMaterial& material, float x, float y, float ox, float oy,
                  float w, float h, float uLeft, float vTop, float uRight, float vBottom, float red,
                  float green, float blue, float alpha);
void HudDrawElementQuad(const HudElement& element, const HudMaterial& material, const Matrix44& matrix,
                        float ox, float oy, float w, float h, float uLeft, float vTop, float uRight,
                        float vBottom, int red, int green, int blue, int alpha);
// One quad whose corners are given in region units already (the seeker bar's glow and sparkles).
void HudDrawRegionQuad(const HudMaterial& material, float left, float top, float right, float bottom, float z,
                       std::uint32_t colour);

// Raises HudSoundEvent {id, argument}.
void HudPlaySound(std::uint32_t id, std::int32_t argument);

// Registers a texture by name in the current resource category and a material for it on layer;
// source names the registering file. false when either was refused (the material then draws
// nothing but is still seen by the observer).
bool HudRegisterMaterial(HudMaterial& out, const char* textureName, int layer, const char* source);
// The same on layer 50 + layerOffset, set to the HUD's flat state: alpha blended, blend index 7,
// no colour-write mask, no depth writes, depth compare "always".
bool HudRegisterFlatMaterial(HudMaterial& out, const char* textureName, int layerOffset);
// A material on the texture manager's internal plain texture, with a user word.
bool HudRegisterPlainMaterial(HudMaterial& out, int layer, std::uint32_t user, const char* source);
// Releases the material and its texture; a second call does nothing.
void HudReleaseMaterial(HudMaterial& material);
// Writes blend index `mode` into the material with the flag byte Set_BlendMode derives cleared,
// the colour-write mask, flag 0x40 and bit 2 of the fourth flags word cleared, and alpha blending
// when asked.
void HudSetMaterialState(const HudMaterial& material, int blendMode, std::uint32_t colourWriteMask,
                         bool alphaBlend);

// The view index quads are recorded under (set by the manager around each view's render).
void HudSetDrawView(std::uint32_t view);
std::uint32_t HudDrawView();

// Translation (x, y, z) composed in front of parent.
Matrix44 HudTranslate(const Matrix44& parent, float x, float y, float z = 0.0f);
