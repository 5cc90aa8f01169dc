// The evaluation of groper stages at draw time: the wave functions over their tables, the stage's
// texture-coordinate matrix, its colour, and the animation frame each draw path shows. Time is the
// groper clock: seconds as f32 and the low 32 bits of the milliseconds. Also the release of a
// stage's textures.
#pragma once

#include "Common/Matrix44.h"
#include "GameRender/Common/GroperParser.h"
#include "Platform/MaterialManager.h"

#include <cstdint>

namespace GroperEngine
{

// Builds the wave and noise tables (once; later calls do nothing).
void BuildTables();

float Evaluate(const GroperWave& wave, float seconds);
// trunc(value · 128) within 0..255.
std::uint8_t EvaluateByte(const GroperWave& wave, float seconds);
// The product of the stage's modifiers up to the first of kind 0, applied to (u, v, 1, 0) rows.
Matrix44 BuildTexMatrix(GroperStage& stage, float seconds);
// Updates the stage's colour bytes from its generators; true when the colour is to be used.
bool EvaluateColour(GroperStage& stage, float seconds);

// The frame of a looping (and, with ping-pong, back-and-forth) sequence, as static meshes show it:
// 0 for fewer than two textures or no frame time.
std::uint32_t MeshFrame(const GroperStage& stage, std::uint32_t milliseconds);
// Looping only; the stored frame is kept for fewer than two textures.
std::uint32_t SkinnedFrame(const GroperStage& stage, std::uint32_t milliseconds);

// The platform material of one frame of a stage at a layer offset, its states set. The user key
// holds the stage's test, depth, wrap, blend, filter and texture-alpha bits, and in bits 20-31 the
// index of its full state among the distinct stage states, so that stages differing only in their
// alpha reference, alpha or depth compare or write mask never share one material.
MaterialHandle RegisterStageMaterial(const GroperStage& stage, TextureHandle texture, int layerOffset);
// Forgets the distinct stage states (the component's start).
void ClearStageStates();

// Releases the stage's registered textures, the default texture excepted.
void ReleaseStageTextures(GroperStage& stage);

} // namespace GroperEngine
