// The "VELTDebug" commands' selection: the layer and object they act on, the object's values when
// it was selected, and the move mode, during which the front end's pad reading reports its input
// blocked. One for the program; every screen entry clears it.
#pragma once

#include <cstdint>

class CVELT_Layer;
struct CVELT_LayerObjFields;

struct VeltDebugSelection
{
    CVELT_Layer* selectedLayer = nullptr;
    CVELT_LayerObjFields* selectedObject = nullptr;
    std::uint8_t moveMode = 0;
    float defaultPosition[4] = {};
    float defaultColour[4] = {};
    std::uint16_t defaultHeight = 0;
    std::uint16_t defaultWidth = 0;

    static VeltDebugSelection& Get();
    void Clear() { *this = VeltDebugSelection{}; }
};
