/*
 * Builds the sphere as n upright strips, each running from the top pole to the bottom one. A
 * single working strip serves them all: colours and poles are set once, then each band rewrites
 * the ring points and texture coordinates before drawing.
 */
#include "GameRender/Common/SphereMesh.h"

#include "Common/Colour.h"
#include "Common/Quat.h"

#include <cmath>

namespace
{

constexpr float kPi = 3.14159265f;
// Bands above this would overflow the working strip; no caller asks for more than 16.
constexpr std::uint32_t kMaxBands = 64;

// trunc(x × 4096) kept in 16 bits, clamped first so that no value is undefined.
std::uint32_t Texel(float x)
{
    float v = x * 4096.0f;
    // Only NaN differs from itself. The clamp's comparisons are false for it, so it would
    // otherwise reach the integer cast.
    if (!(v == v))
        v = 0.0f;
    v = v < -32768.0f ? -32768.0f : (v > 65535.0f ? 65535.0f : v);
    // Negative values wrap: -0.25 becomes -1024 and is kept as 64512.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) & 0xFFFF;
}

} // namespace

Primitive* BuildSphereMesh(const SphereMeshParams& params)
{
    const std::uint32_t n = params.bands;
    if (n == 0 || n > kMaxBands)
        return nullptr;
    PrimitiveBuilder builder;
    Scene::BeginPrimitive(builder, kImmediateFormat);
    if (!builder.primitive)
        return nullptr;
    EngineVertex strip[2 * kMaxBands + 2] = {};
    const std::uint32_t colour = ConvertColourToArgb(params.colour);
    // Two poles and a pair of points per ring: 34 vertices for 16 bands.
    const std::uint32_t count = 2 * n + 2;
    for (std::uint32_t i = 0; i < count; ++i)
        strip[i].colour = colour;
    strip[0].y = params.radiusY;
    strip[count - 1].y = -params.radiusY;
    const float du = (params.uEnd - params.uStart) / static_cast<float>(n);
    const std::uint32_t deltaU = Texel(du);
    const Vec3 yAxis{0, 1, 0, 0}, zAxis{0, 0, 1, 0};
    Quat step;
    Quat_FromAxisAngle(step, yAxis, 2.0f * kPi / static_cast<float>(n));
    for (std::uint32_t b = 0; b < n; ++b)
    {
        const float t = static_cast<float>(b) / static_cast<float>(n);
        Quat rot;
        Quat_FromAxisAngle(rot, yAxis, t * 2.0f * kPi);
        const std::uint32_t ua = Texel(params.uStart + (params.uEnd - params.uStart) * t);
        // u is mirrored: with a range of 0 to 1, band 4 of 16 has ua 1024 and stores 3072. Values
        // below zero wrap and are cut to 16 bits when packed.
        SetPackedTexCoords(strip[0], 4096 - ua, Texel(params.vStart));
        SetPackedTexCoords(strip[count - 1], 4096 - ua, Texel(params.vEnd));
        for (std::uint32_t i = 0; i < n; ++i)
        {
            // The half step keeps rings off the poles; with 16 bands the first lies 5.625 degrees
            // from the top.
            const float s = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
            Quat tilt;
            Quat_FromAxisAngle(tilt, zAxis, s * kPi);
            const Vec4 p = Quat_RotateVector(rot, Quat_RotateVector(tilt, yAxis, 0.0f), 0.0f);
            const std::uint32_t v = Texel(params.vStart + (params.vEnd - params.vStart) * s);
            EngineVertex& a = strip[2 * i + 1];
            a.x = p.x * params.radiusH;
            a.y = p.y * params.radiusY;
            a.z = p.z * params.radiusH;
            SetPackedTexCoords(a, 4096 - ua, v);
            // Turning the already scaled point is valid because x and z share radiusH. It lands on
            // the next band's left edge, so neighbouring strips meet.
            const Vec4 q = Quat_RotateVector(step, Vec4{a.x, a.y, a.z, 0.0f}, 0.0f);
            EngineVertex& c = strip[2 * i + 2];
            c.x = q.x;
            c.y = q.y;
            c.z = q.z;
            SetPackedTexCoords(c, 4096 - (ua + deltaU), v);
        }
        Scene::DrawStrip(builder, static_cast<int>(count), strip, 0);
    }
    Scene::CommitVertices();
    return builder.primitive;
}
