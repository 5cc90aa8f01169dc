// DecodeDXTImage: software decoding of one DXT1, DXT3 or DXT5 level into A8R8G8B8 words (alpha in
// bits 24-31, then red, green, blue; in memory blue, green, red, alpha), for devices without DXT.
//
// Colours widen by shifting only (5-bit 31 gives 248, 6-bit 63 gives 252). A colour block with
// c0 <= c1 has three colours and colour 3 = (0, 255, 255, 0), in all three formats. Partial blocks
// at the right and bottom edges are decoded; only pixels inside the level are written. Other codes
// ("DXT2", "DXT4", ...) write nothing. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// dest rows lie destPitch bytes apart; source holds ceil(w / 4) x ceil(h / 4) blocks of 8 bytes
// (DXT1) or 16 bytes (DXT3, DXT5). Always true.
bool DecodeDXTImage(std::uint32_t fourCC, void* dest, std::size_t destPitch, const void* source,
                    std::uint32_t width, std::uint32_t height);
