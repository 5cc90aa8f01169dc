// The DataStore fields a save game keeps, by id, in the order they are saved, ended by 0. The
// front-end manager hands the list to the save manager at creation. 0x7714AA8D stands twice, so
// every slot holds that field twice.
#pragma once

#include <cstdint>
#include <span>

inline constexpr std::uint32_t kSaveFieldList[] = {
    0x01B23891, 0x1527016B, 0xACFE6233, 0x3DB8FBF2, 0xA20DAF5D, 0xA4BEBCDD, 0xA6A33A51, 0xE2999616,
    0x7714AA8D, 0x136EA64F, 0xC1F55188, 0x642C41E9, 0xC3584E67, 0x538A60BF, 0xACB6E3DD, 0xE687334F,
    0xA703801F, 0x55F1A816, 0x7714AA8D, 0xF82CEE20, 0x9DC37226, 0xE88F0701, 0x863648CB, 0x0ACAB0EF,
    0x80425EA5, 0x4D804136, 0xC1A1827B, 0xB152B5C4, 0xFE53E9A2, 0xFBED26F4, 0x6A0C9D65, 0xB1A0B4D4,
    0xD9207782, 0xC46D5ABD, 0x238B7BFC, 0x4F05A268, 0x7D96E04D, 0xE099013B, 0};

// The list with its ending 0.
inline std::span<const std::uint32_t> SaveFieldList()
{
    return kSaveFieldList;
}
