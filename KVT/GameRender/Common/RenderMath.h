// Render math that needs the scene: the box visibility test against the current culling matrix
// and the device colour of an immediate vertex.
#pragma once

#include "Common/AABox.h"
#include "Common/Matrix44.h"
#include "Common/RenderMath.h"

#include <cstdint>

struct EngineVertex;

// The matrix BoxVisible tests against: object × the current region's view projection, set by
// the caller before the test.
void SetCullingMatrix(const Matrix44& matrix);
const Matrix44& CullingMatrix();

// The current render region's view-projection matrix (its camera matrix 1); the identity when no
// region is current.
const Matrix44& CurrentViewProjection();

// False when the box lies entirely outside one plane of the culling matrix. drawFlag becomes 16
// when no corner is outside any plane but the far one, else 0.
bool BoxVisible(const AABox& box, std::uint32_t& drawFlag);

// Stores the device colour (ARGB, alpha doubled) of a render colour in the vertex's colour word.
void SetVertexColour(EngineVertex* vertex, std::uint32_t renderColour);
