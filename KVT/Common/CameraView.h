// The published camera views and the view configuration.
//
// The camera system owns one CameraView per player view and the one ViewConfig; both stay at the
// same address for the whole run, and the events carry pointers to them. A handler keeps the
// pointer (or copies the fields it needs during the dispatch) and never writes through it.
#pragma once

#include "Common/Vector.h"

#include <cstdint>

struct CameraView
{
    Vec4 position;                        // eye, world units
    Vec4 angles{0.0f, -1.5f, 0.0f, 0.0f}; // Euler angles of the free and orbit debug cameras
    Vec4 up;                              // w 0
    Vec4 look;                            // eye to target; not necessarily of unit length
    float fov = 60.0f;                    // horizontal, degrees
    float fovVertical = 60.0f;            // degrees
    float nearPlane = 0.25f;
    float farPlane = 1000.0f;
    float focusDistance = 0.0f; // depth of field
    float focusRange = 0.0f;
    std::uint32_t playerIndex = 0; // 0 or 1; views of 2 or more are ignored
    std::uint8_t cut = 0;          // 1: no smoothing from the previous view
    Vec4 eyeDelta;                 // position minus the previous position, w 0
    Vec4 lookDelta;                // look minus the previous look, w 0
};

struct ViewConfig
{
    std::uint32_t viewCount = 1; // 1 full screen (view 0), or 2
    std::uint32_t stacked = 0;   // 1: view 0 on the top half, view 1 below; 0 side by side
    std::uint8_t widescreen = 0; // 16:9 when set, else 4:3
};

// What player camera 0's fixed mode shows.
struct CameraSetup
{
    Vec4 position;
    Vec4 look;
    Vec4 up;
    float fov = 60.0f;
    float distance = 5.0f; // kept, not read
    float nearPlane = 0.25f;
    float farPlane = 1000.0f;
    float focusDistance = 0.0f;
    float focusRange = 0.0f;
    std::uint8_t flag = 0;
    std::uint8_t cut = 0;
};

// A finished view; raised once per view and game tick.
struct CameraViewEvent
{
    CameraView* view = nullptr;
};

// The view count or layout changed; the record stays owned by the camera system.
struct ViewConfigEvent
{
    ViewConfig* config = nullptr;
};

// Non-zero: the player cameras publish only while a cut-scene is active.
struct CameraHoldEvent
{
    std::uint32_t hold = 0;
};
