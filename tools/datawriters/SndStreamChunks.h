// Raw stream chunks {4-character tag, u32 little-endian size including the 8 header bytes, data},
// for the stream request manager's fixtures and the stream file writer. The size can be overridden
// to make corrupt chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SndStreamChunk
{
    std::string tag;           // 4 characters
    std::vector<uint8_t> data; // the bytes after the header
    int64_t sizeOverride = -1; // written size word (-1: 8 + data)
};

// The tag as the manager reads it (the first byte lowest).
uint32_t SndStreamTag(const std::string& tag);
// Appends the chunk; returns its offset in `out`.
size_t SndStreamPutChunk(std::vector<uint8_t>* out, const SndStreamChunk& chunk);
// Appends zero bytes until the size is a multiple of `alignment` (0 or 1: nothing).
void SndStreamAlign(std::vector<uint8_t>* out, uint32_t alignment);
