// LightSet: the three directional lights and the ambient colour a lit draw is given.
//
// Colours are RGBA floats; directions use x, y and z, and a direction of (0, 0, 0) means the
// light is off. The draw queue reorders and scales a set into its light block when it is pushed.
#pragma once

struct LightSet
{
    float colour[3][4];    // lights 0, 1 and 2
    float ambient[4];      // the ambient colour
    float direction[3][4]; // lights 0, 1 and 2; w is not read
};

inline void CopyLightSet(LightSet& destination, const LightSet& source)
{
    destination = source;
}
