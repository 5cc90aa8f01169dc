// CVELT_LayerImage: a layer's image animation and its image triggers.
//
// An image set is a raw file: a 4-byte header whose byte 2 counts the frames, then one 32 x 32
// map of bytes per frame. While playing, each layer draw adds an overlay record blending frame i
// towards the next, tests every trigger against the blended value of the cell under its object,
// and counts one tick; at the end the end function runs with the layer's first top-level object.
// Frames, cells and lengths are checked against the set's size: a set shorter than its count
// plays the frames it has, and an object outside the 32 x 32 map never fires.
#pragma once

#include "VELT/Layer/KitList.h"

#include <cstdint>

class CVELT_Layer;
class CVELT_LayerObj;

struct CVELT_ImageTrigger
{
    CVELT_ImageTrigger* next = nullptr;
    class CVELT_LayerImage* owner = nullptr;
    std::uint32_t id = 0;
    float threshold = 0.0f;
    std::int32_t direction = 0;
    std::uint8_t oneShot = 0;
    std::int32_t cell = -1;
    CVELT_LayerObj* object = nullptr;
};

class CVELT_LayerImage
{
public:
    void Init(CVELT_Layer* owner) { layer = owner; }
    // Finds the image set in the layer's screen: Find's status (0 found and started, 1 not found).
    std::uint32_t Play(std::uint32_t imageId, bool backwards, std::uint32_t durationMs,
                       std::uint32_t endFunction);
    // Starts a set of bytes directly (tests and tools).
    void PlayBytes(const std::uint8_t* set, std::uint32_t size, bool backwards, std::uint32_t durationMs,
                   std::uint32_t endFunction);
    // 0, or the heap's status when no record could be made.
    std::uint32_t AddTrigger(std::uint32_t id, CVELT_LayerObj* object, float threshold,
                             std::int32_t direction, bool oneShot);
    void RemoveTrigger(std::uint32_t id);
    void Update();
    void FreeTriggers();

    // The frame count the set's header gives, held to the frames its bytes hold.
    std::uint32_t FrameCount() const;

    CVELT_Layer* layer = nullptr;
    bool active = false;
    const std::uint8_t* imageSet = nullptr;
    std::uint32_t imageBytes = 0;
    std::int32_t counter = 0;
    std::int32_t length = 0;
    bool backwards = false;
    std::uint32_t endFunction = 0;
    KitList<CVELT_ImageTrigger, &CVELT_ImageTrigger::next> triggers;
};
