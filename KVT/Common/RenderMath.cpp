/*
 * Classifies a box against the clip volume through the codes of its eight transformed corners, and
 * converts an angle of view to a focal length.
 */
#include "Common/RenderMath.h"

#include <cmath>

namespace
{

// Comparing with |w| avoids a perspective divide. The tests are strict, so a point exactly on a
// plane counts as inside.
std::uint32_t ClipCode(const float p[4])
{
    const float w = std::fabs(p[3]);
    std::uint32_t code = 0;
    if (p[0] > w)
        code |= kClipRight;
    if (p[0] < -w)
        code |= kClipLeft;
    if (p[1] > w)
        code |= kClipTop;
    if (p[1] < -w)
        code |= kClipBottom;
    if (p[2] > w)
        code |= kClipFar;
    if (p[2] < -w)
        code |= kClipNear;
    return code;
}

} // namespace

std::uint32_t BoxClipCodes(const Matrix44& m, const AABox& box, std::uint32_t& mask)
{
    // Each corner is row 3 plus one choice of x, y and z row terms, so the six products per
    // column are formed once and summed per corner.
    float xs[2][4], ys[2][4], zs[2][4];
    for (int c = 0; c < 4; ++c)
    {
        xs[0][c] = box.min.x * m.m[0][c];
        xs[1][c] = box.max.x * m.m[0][c];
        ys[0][c] = box.min.y * m.m[1][c];
        ys[1][c] = box.max.y * m.m[1][c];
        zs[0][c] = box.min.z * m.m[2][c];
        zs[1][c] = box.max.z * m.m[2][c];
    }
    std::uint32_t any = 0;
    // Starting from the caller's mask keeps bits it has already cleared from coming back. A box
    // wholly to the right leaves kClipRight set in mask; one that straddles the right plane
    // returns that bit but clears it from mask. A return of 0 means no corner is outside.
    std::uint32_t all = mask;
    for (int corner = 0; corner < 8; ++corner)
    {
        const int ix = corner & 1, iy = (corner >> 1) & 1, iz = (corner >> 2) & 1;
        float p[4];
        for (int c = 0; c < 4; ++c)
            p[c] = xs[ix][c] + ys[iy][c] + zs[iz][c] + m.m[3][c];
        const std::uint32_t code = ClipCode(p);
        any |= code;
        all &= code;
    }
    mask = all;
    return any;
}

float FocalLength(float angle)
{
    const float half = angle * 0.5f;
    const float c = std::cos(half);
    const float t = c == 0.0f ? std::sin(half) : std::tan(half);
    // A 90 degree angle has a half-angle tangent of 1 and gives 15.96.
    return 31.92f / (2.0f * t);
}
