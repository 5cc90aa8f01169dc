// SplinePath: moves one object along splines. Its time counts keys and grows without bound;
// offset is the time at which the current spline began. It flies one spline lap after lap
// (mode 0) or a cyclic route of splines (mode 1), on the route or on a lane, and yields a
// position and axes for the time. A started path is registered in its spline's list until it
// unregisters (or is destroyed), so a removed spline moves it onto the fallback.
//
// An advance does a fixed number of key look-ups, at most one slerp and one matrix build, and
// allocates nothing.
#pragma once

#include "Common/Matrix44.h"
#include "Common/Quat.h"
#include "Common/Vector.h"

#include <cstdint>

class CSpline;
class CSplineList;
struct SplineKey;
struct SplineRoute;

// How Advance makes the pose.
constexpr std::uint32_t kPathPoseFromKeys = 2;   // orientation from the keys
constexpr std::uint32_t kPathPoseFromTravel = 4; // orientation from the direction of travel

class SplinePath
{
public:
    SplinePath() = default;
    ~SplinePath() { Unregister(); }
    SplinePath(const SplinePath&) = delete;
    SplinePath& operator=(const SplinePath&) = delete;

    // One spline, repeated: mode 0 on the spline from a time, lane and lookahead.
    void Init(CSpline* spline, std::uint32_t userFlags, float time, std::uint32_t lookahead,
              std::uint8_t lane);
    // Starts again from base with the fields set: time = base.startKey + offset + time.
    void Start(std::uint32_t lookahead, float time, std::uint8_t lane);
    // Starts alongside another path, on its splines (and its route); a negative time begins
    // behind it, on its previous spline.
    void StartFrom(SplinePath* source, float time, std::uint32_t lookahead, std::uint8_t lane);
    // Mode 1 over a shared route: the path takes a reference; current = base = the first entry.
    void StartRoute(SplineRoute* route, std::uint32_t userFlags, float time, std::uint32_t lookahead);
    // One step; false when the path has nothing to fly.
    bool Advance();

    // Pose at a relative time; either output may be null.
    void Evaluate(float t, Vec4* position, Quat* orientation) const;
    // Pose at a path time, row 3 the position.
    void GetMatrixAt(float t, Matrix44& out) const;
    // Key at a relative time across the seams, on the path's lane; null with no current spline.
    const SplineKey* GetKeyAt(float t) const;
    float GetWrappedTime(bool relative) const;
    void SetTime(float t);
    CSpline* NextOnRoute() const;
    float FindLevelSection(std::uint32_t minLength, float tolerance, bool longest) const;
    void ReplaceSpline(const CSpline* old, CSpline* fallback);
    // Leaves the registry and lets go of the route.
    void Unregister();

    std::uint8_t lane = 0;
    std::uint8_t onBranch = 0;
    std::uint8_t prevOnBranch = 0;
    std::uint8_t prevMarker = 0;
    std::uint8_t marker = 0;
    float startTime = 0.0f;
    float offset = 0.0f;
    std::uint32_t userFlags = 0;
    std::uint32_t lookahead = 1;
    std::uint32_t currentKeyFlags = 0;
    std::uint32_t nextKeyFlags = 0;
    std::uint32_t mode = 0;
    std::uint32_t routeCount = 0;
    CSpline* current = nullptr;
    CSpline* previous = nullptr;
    CSpline* next = nullptr;
    SplinePath* source = nullptr;
    CSpline* base = nullptr;
    CSpline** routeList = nullptr; // the entries of route
    float timeAdjust = 0.0f;
    float time = 0.0f;
    float speed = 0.0f;
    Vec4 position;
    Vec4 forward;
    Vec4 up;
    Vec4 right;

    // The shared route block routeList points into, one reference held.
    SplineRoute* route = nullptr;
    // The registry link (CSplineList).
    CSplineList* registry = nullptr;
    SplinePath* registryNext = nullptr;

private:
    void TakeRoute(SplineRoute* block);
    void DropRoute();
    void Register();
};
