// Raw stream chunks.
#include "SndStreamChunks.h"

uint32_t SndStreamTag(const std::string& tag)
{
    uint32_t v = 0;
    // Short tags are padded with spaces and characters past the fourth are ignored. "SCHl" gives
    // 0x6C484353.
    for (size_t i = 0; i < 4; ++i)
        v |= uint32_t{static_cast<uint8_t>(i < tag.size() ? tag[i] : ' ')} << (8 * i);
    return v;
}

size_t SndStreamPutChunk(std::vector<uint8_t>* out, const SndStreamChunk& chunk)
{
    const size_t at = out->size();
    const uint32_t tag = SndStreamTag(chunk.tag);
    // Ten data bytes give a size of 18. An override changes this word only; all the data is still
    // appended.
    const uint32_t size = chunk.sizeOverride >= 0 ? static_cast<uint32_t>(chunk.sizeOverride)
                                                  : static_cast<uint32_t>(8 + chunk.data.size());
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<uint8_t>(tag >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<uint8_t>(size >> (8 * i)));
    out->insert(out->end(), chunk.data.begin(), chunk.data.end());
    return at;
}

void SndStreamAlign(std::vector<uint8_t>* out, uint32_t alignment)
{
    if (alignment <= 1)
        return;
    // Alignment counts from the start of the vector: 130 bytes with alignment 128 grow to 256.
    while (out->size() % alignment != 0)
        out->push_back(0);
}
