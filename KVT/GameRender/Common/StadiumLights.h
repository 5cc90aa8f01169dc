// StadiumLights: the stadium's condensed light set and the two colour operations the particle
// system lights its descriptors with. This is the least form the particle system needs: the set is
// black until somebody stores one, as before any stadium light script has run, and every store
// raises a change counter so that colours lit from the set can be lit again.
#pragma once

#include "Common/Vector.h"

#include <cstdint>

// The stadium form of a light set (the draw form is LightSet): the three strongest lights {direction,
// colour}, then the ambient colour. Colours are floats, 1.0 full.
struct StadiumLightSet
{
    struct Entry
    {
        Vec4 direction;
        Vec4 colour;
    };
    Entry entries[3];
    Vec4 ambient;
};

class StadiumLights
{
public:
    // Stores the stadium set and raises the change counter.
    static void SetStadiumLightSet(const StadiumLightSet& set);
    static const StadiumLightSet& Current();
    // The change counter: 1 at start, one more for each store.
    static std::uint32_t Generation();

    // A packed colour (red in the low byte) lit by the stadium set: L = ambient + the sum over the
    // three entries of the direction's y times the colour; each of red, green and blue becomes
    // trunc(c · L) within 0..255; alpha is kept. The grey form scales every channel by |L| instead.
    static std::uint32_t LightColourUp(std::uint32_t colour);
    static std::uint32_t LightColourUpGrey(std::uint32_t colour);

    // Black again, counter back to 1 (tests and tools between runs).
    static void Reset();
};
