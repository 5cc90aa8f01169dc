// AnimStreamView: what the Streamed3 codec reads of the animation stream being played.
//
// The streamed-animation player fills one and installs it with AnimSys_SetCurrentStream while
// its animations are evaluated; null (the default) means no stream is current, and streamed
// tracks then give their static value.
#pragma once

#include <cstdint>

struct AnimStreamView
{
    const std::uint16_t* keyOffsets = nullptr; // byte offset of slot s's key at index s - 1
    std::uint16_t tableCount = 0;              // entries of keyOffsets
    std::int32_t windowFirst = 0;              // frame number of window[0]
    std::uint16_t recordSize = 0;              // bytes of each frame record
    const std::uint8_t* window[3] = {};        // frame records, oldest first; null while empty
};

void AnimSys_SetCurrentStream(const AnimStreamView* view);
const AnimStreamView* AnimSys_GetCurrentStream();
