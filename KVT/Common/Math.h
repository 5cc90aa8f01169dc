// The whole math library in one include: vectors, matrices, quaternions, boxes, transforms,
// curves, packed colours, scalar helpers, list unlinking and the random generator.
#pragma once

#include "Common/AABox.h"
#include "Common/Bezier.h"
#include "Common/Colour.h"
#include "Common/IntrusiveList.h"
#include "Common/MathFunctions.h"
#include "Common/Matrix44.h"
#include "Common/Quat.h"
#include "Common/Random.h"
#include "Common/Transform.h"
#include "Common/Vector.h"
