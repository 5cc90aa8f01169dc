// Render math and RenderCamera against independent references: glm's left-handed look-at and
// perspective, a per-plane clip test, and the level-of-detail and colour rules.
#include "Common/AABox.h"
#include "Common/Colour.h"
#include "Common/Quat.h"
#include "Common/RenderComponent.h"
#include "Common/RenderMath.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

namespace
{

constexpr float kPi = 3.14159265358979f;

// Our row-vector m[row][column] equals glm's column-major m[column][row] of the transposed
// (column-vector) matrix, so the two index alike.
void ExpectMatches(const Matrix44& ours, const glm::mat4& ref, float tolerance)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(ours.m[i][j], ref[i][j], tolerance) << "element " << i << "," << j;
}

// Takes the full vertical angle in degrees and fills in the fields that Update works from. The
// half angles and the squared tangent have to agree with each other, so all three come from the
// one angle, and Update runs last because the view, the axes and the planes read by the tests come
// out of it.
RenderCamera CameraAt(Vec4 position, Vec4 forward, Vec4 up, float fovVerticalDegrees, float aspect)
{
    RenderCamera c;
    c.position = position;
    c.forward = forward;
    c.up = up;
    c.aspect = aspect;
    c.verticalHalfAngle = fovVerticalDegrees * kPi / 180.0f * 0.5f;
    // The aspect scales the tangent, not the angle: 60 degrees at 4:3 gives tan 30 * 4/3 = 0.770,
    // a horizontal half angle of about 37.6 degrees rather than 40.
    c.horizontalHalfAngle = std::atan(std::tan(c.verticalHalfAngle) * aspect);
    const float t = std::tan(c.verticalHalfAngle);
    c.squaredTangent = t * t;
    c.Update();
    return c;
}

// Leaves w out, so a plane test has to add the plane's d itself.
float Dot(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace

TEST(RenderCamera, ViewAndProjectionMatchTheLeftHandedReferences)
{
    struct Case
    {
        Vec4 eye, forward, up;
        float fov, aspect, zn, zf;
    };
    // The second and third rows have a forward that is not of unit length and an up that is not
    // perpendicular to it, so the camera has to normalise and square up its axes to match the
    // reference.
    const Case kCases[] = {
        {{0, 10, -20}, {0, 0, 1}, {0, 1, 0}, 60.0f, 4.0f / 3.0f, 0.25f, 1000.0f},
        {{3, -2, 7}, {0.3f, -0.2f, 0.9f}, {0.1f, 1, 0}, 45.0f, 16.0f / 9.0f, 1.0f, 500.0f},
        {{-50, 4, 12}, {-1, 0.5f, -0.25f}, {0, 1, 0.2f}, 90.0f, 2.677824f, 0.5f, 16383.0f},
    };
    for (const Case& c : kCases)
    {
        const RenderCamera cam = CameraAt(c.eye, c.forward, c.up, c.fov, c.aspect);
        const glm::vec3 eye(c.eye.x, c.eye.y, c.eye.z);
        const glm::vec3 fwd = glm::normalize(glm::vec3(c.forward.x, c.forward.y, c.forward.z));
        ExpectMatches(cam.view, glm::lookAtLH(eye, eye + fwd, glm::vec3(c.up.x, c.up.y, c.up.z)), 1e-5f);
        // Works on a copy whose near and far distances change after Update has run, so the match
        // also shows that Projection reads both distances when it is called.
        RenderCamera p = cam;
        p.nearDist = c.zn;
        p.farDist = c.zf;
        Matrix44 proj;
        p.Projection(proj);
        // This reference maps depth to -1..1, the same range the clip reference further down tests
        // with z against -w and w.
        ExpectMatches(proj, glm::perspectiveLH_NO(c.fov * kPi / 180.0f, c.aspect, c.zn, c.zf), 1e-5f);
        // The camera-to-world axes are the view's 3x3 transposed.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(cam.cameraToWorld.m[i][j], cam.view.m[j][i]);
    }
}

TEST(RenderCamera, PlanesPointInwardAndEdgesLieInThem)
{
    const RenderCamera cam = CameraAt({1, 2, 3}, {0.2f, 0.1f, 1}, {0, 1, 0}, 60.0f, 4.0f / 3.0f);
    // A point straight ahead passes all five; points beside, above, below and behind fail theirs.
    const Vec4 ahead{cam.position.x + cam.forward.x * 10, cam.position.y + cam.forward.y * 10,
                     cam.position.z + cam.forward.z * 10};
    for (const RenderPlane& p : cam.planes)
        EXPECT_GT(Dot(p.normal, ahead) + p.d, 0.0f);
    struct Outside
    {
        const char* what;
        Vec4 direction; // in camera axes: right, up, forward
        int plane;
    };
    // Each point lies well past its plane: 10 sideways for 1 forward is about 84 degrees off the
    // axis, against half angles of about 37.6 and 30. Only the named plane is checked, as a point
    // may fail others too.
    const Outside kOutside[] = {
        {"far left", {-10, 0, 1}, 0},  {"far right", {10, 0, 1}, 1}, {"far above", {0, 10, 1}, 2},
        {"far below", {0, -10, 1}, 3}, {"behind", {0, 0, -1}, 4},
    };
    for (const Outside& o : kOutside)
    {
        SCOPED_TRACE(o.what);
        Vec4 p = cam.position;
        for (const auto& [axis, k] : {std::pair{cam.right, o.direction.x}, std::pair{cam.up, o.direction.y},
                                      std::pair{cam.forward, o.direction.z}})
        {
            p.x += axis.x * k;
            p.y += axis.y * k;
            p.z += axis.z * k;
        }
        EXPECT_LT(Dot(cam.planes[o.plane].normal, p) + cam.planes[o.plane].d, 0.0f);
    }
    Vec4 origin;
    Vec4 edges[4];
    cam.FrustumEdges(origin, edges);
    EXPECT_EQ(origin.x, cam.position.x);
    // Planes 0 to 3 are left, right, top and bottom, so the edges run top left, top right, bottom
    // right, bottom left. An edge lies in both of its planes, so its direction is perpendicular to
    // both normals and the dot products are 0.
    const int kPlanePairs[4][2] = {{2, 0}, {1, 2}, {3, 1}, {0, 3}};
    for (int e = 0; e < 4; ++e)
        for (int k : kPlanePairs[e])
            EXPECT_NEAR(Dot(edges[e], cam.planes[k].normal), 0.0f, 1e-6f);
}

TEST(RenderCamera, DefaultsAndLodFactor)
{
    const RenderCamera d;
    EXPECT_FLOAT_EQ(d.horizontalHalfAngle, kPi / 4);
    EXPECT_FLOAT_EQ(d.verticalHalfAngle, std::atan(0.75f));
    EXPECT_EQ(d.nearDist, 0.25f);
    EXPECT_EQ(d.farDist, 16383.0f);
    RenderCamera c = CameraAt({}, {0, 0, 1}, {0, 1, 0}, 60.0f, 4.0f / 3.0f);
    c.lodScale = 1.5f;
    // CameraAt has already run Update with the default scale, so a second run is needed for the
    // new lodScale to reach lodFactor.
    c.Update();
    // The expected number is 1.5 squared over the squared tangent of 30 degrees: 2.25 / (1/3) =
    // 6.75.
    EXPECT_NEAR(c.lodFactor, 6.75f, 1e-5f);
    EXPECT_NEAR(FocalLength(kPi / 2), 15.96f, 1e-5f);
    // Half of this angle is 90 degrees, where the tangent has no finite value, yet the focal
    // length must stay finite.
    EXPECT_TRUE(std::isfinite(FocalLength(kPi)));
}

TEST(RenderMath, SelectLodIndexStaysWithinTheLevels)
{
    struct Case
    {
        const char* what;
        std::uint32_t n;
        float distance;
        float lodFactor;
        float offset, minimum;
        std::uint32_t want;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With distance d the level follows n * (1 - lodFactor / d^2) plus the offset, kept within 0
    // and n - 1. At d = 1e6 that is almost 4, so level 3; an offset of 10 makes 2 + 10 = 12, also
    // level 3. The infinite and NaN rows hold the result to a valid index where a plain conversion
    // to integer would be undefined.
    const Case kCases[] = {
        {"no levels", 0, 10.0f, 1.0f, 0, 0, 0},
        {"one level, near", 1, 0.5f, 1.0f, 0, 0, 0},
        {"one level, far", 1, 1e6f, 1.0f, 0, 0, 0},
        {"large on screen", 4, 1.0f, 1.0f, 0, 0, 0},
        {"half way", 4, 2.0f, 2.0f, 0, 0, 2}, // 4 (1 - 2/4) = 2
        {"far away", 4, 1e6f, 1.0f, 0, 0, 3},
        {"offset past the end", 4, 2.0f, 2.0f, 10.0f, 0, 3},
        {"minimum never past n - 1", 2, 1.0f, 1.0f, 0, 5.0f, 1},
        {"camera at the centre", 4, 0.0f, 1.0f, 0, 0, 0},
        {"infinite factor", 4, 5.0f, inf, 0, 0, 0},
        {"NaN factor", 4, 5.0f, nan, 0, 0, 0},
        {"infinite offset", 4, 5.0f, 1.0f, inf, 0, 3},
        {"NaN offset", 4, 5.0f, 1.0f, nan, 0, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        // Update is not called here, as it would work out lodFactor anew and overwrite the value
        // from the row.
        RenderCamera cam;
        cam.lodFactor = c.lodFactor;
        cam.lodOffset = c.offset;
        cam.lodMinimum = c.minimum;
        EXPECT_EQ(SelectLodIndex(cam, c.n, Vec4{c.distance, 0, 0, 0}, 1.0f, 1.0f), c.want);
    }
}

TEST(RenderMath, BoxClipCodesMatchAPerPlaneReference)
{
    Matrix44 view, proj, vp;
    const RenderCamera cam = CameraAt({0, 5, -30}, {0, -0.1f, 1}, {0, 1, 0}, 60.0f, 4.0f / 3.0f);
    view = cam.view;
    cam.Projection(proj);
    Matrix44_Multiply(view, proj, vp);
    std::mt19937 rng(7);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (int i = 0; i < 2000; ++i)
    {
        AABox box;
        // The camera stands at z = -30 and centres start at z = -60, so some boxes lie behind it
        // or around it, and the half sizes of at least 0.1 keep min below max.
        const Vec4 c{uniform(-60, 60), uniform(-40, 40), uniform(-60, 80)};
        const Vec4 h{uniform(0.1f, 20), uniform(0.1f, 20), uniform(0.1f, 20)};
        box.min = Vec4{c.x - h.x, c.y - h.y, c.z - h.z};
        box.max = Vec4{c.x + h.x, c.y + h.y, c.z + h.z};
        // Bits gathered with OR tell which planes some corner is outside of; bits kept by AND tell
        // which planes all eight corners are outside of. One bit left in wantAll is enough to
        // reject the box.
        std::uint32_t wantAny = 0, wantAll = kClipAll;
        for (int corner = 0; corner < 8; ++corner)
        {
            // The bits of the corner number choose min or max for each axis: corner 5 is binary
            // 101, so max x, min y, max z.
            const float x = corner & 1 ? box.max.x : box.min.x;
            const float y = corner & 2 ? box.max.y : box.min.y;
            const float z = corner & 4 ? box.max.z : box.min.z;
            float p[4];
            for (int k = 0; k < 4; ++k)
                p[k] = x * vp.m[0][k] + y * vp.m[1][k] + z * vp.m[2][k] + vp.m[3][k];
            // w is negative behind the camera. With w = -2 and x = 0, comparing against w itself
            // would set both x bits, since 0 > -2 and 0 < 2; against |w| = 2 neither is set.
            const float w = std::fabs(p[3]);
            const std::uint32_t code = (p[0] > w ? 1u : 0u) | (p[0] < -w ? 2u : 0u) | (p[1] > w ? 4u : 0u) |
                                       (p[1] < -w ? 8u : 0u) | (p[2] > w ? 16u : 0u) | (p[2] < -w ? 32u : 0u);
            wantAny |= code;
            wantAll &= code;
        }
        // BoxClipCodes changes the mask in place, so it has to start full for each box.
        std::uint32_t mask = kClipAll;
        EXPECT_EQ(BoxClipCodes(vp, box, mask), wantAny);
        EXPECT_EQ(mask, wantAll);
    }
    // A box behind the left plane only is rejected; one across the far plane only is not.
    AABox left{{-500, -1, 10}, {-400, 1, 12}};
    std::uint32_t mask = kClipAll;
    // The box is about 40 in front of the camera, where the view reaches only some 31 to the side,
    // while its nearest face is at x = -400.
    BoxClipCodes(vp, left, mask);
    EXPECT_NE(mask, 0u);
    AABox far{{-1, -1, 900}, {1, 1, 1100}};
    mask = kClipAll;
    EXPECT_EQ(BoxClipCodes(vp, far, mask) & ~kClipFar, 0u);
    EXPECT_EQ(mask, 0u);
}

TEST(RenderMath, CentreLerpColourAndRotation)
{
    AABox empty;
    AABox_Reset(empty);
    const Vec4 c = AABox_Centre(empty);
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 0.0f);
    const Vec4 mid = AABox_Centre(AABox{{0, 2, -4}, {2, 4, 4}});
    EXPECT_EQ(mid.x, 1.0f);
    EXPECT_EQ(mid.y, 3.0f);
    EXPECT_EQ(mid.z, 0.0f);

    const std::uint32_t a = 0x80402010u, b = 0x00C0E0F0u;
    // Halfway, each byte is the mean of its pair: (0x80 + 0x00) / 2 = 0x40 and (0x40 + 0xC0) / 2 =
    // 0x80. Outside 0..1 the bytes must be clamped one by one, or a carry would spill into the
    // next channel.
    EXPECT_EQ(LerpColour(a, b, 0.5f), 0x40808080u);
    EXPECT_EQ(LerpColour(a, b, -1.0f), 0xFF000000u); // colours below 0, alpha 256 clamped
    EXPECT_EQ(LerpColour(a, b, 2.0f), 0x00FFFFFFu);
    EXPECT_EQ(LerpColour(a, b, std::numeric_limits<float>::quiet_NaN()), 0u);
    // Alpha 0x80 already means opaque here: 0x40 doubles to 128, while 0x80 would double to 256
    // and is held at 255.
    EXPECT_EQ(ConvertColourToArgb(0x80000000u) >> 24, 255u);
    EXPECT_EQ(ConvertColourToArgb(0x40000000u) >> 24, 128u);

    Quat q;
    // The axis has length 2 while the reference uses a unit axis, so the result matches only if
    // the axis is normalised first.
    Quat_FromAxisAngle(q, Vec4{0, 2, 0}, kPi / 3);
    const glm::quat g = glm::angleAxis(kPi / 3, glm::vec3(0, 1, 0));
    const Vec4 v = Quat_RotateVector(q, Vec4{1, 2, 3}, 7.0f);
    const glm::vec3 r = g * glm::vec3(1, 2, 3);
    EXPECT_NEAR(v.x, r.x, 1e-5f);
    EXPECT_NEAR(v.y, r.y, 1e-5f);
    EXPECT_NEAR(v.z, r.z, 1e-5f);
    EXPECT_EQ(v.w, 7.0f);
}
