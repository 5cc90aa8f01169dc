// Stream files: requests of an "SCHl" header chunk (a "PT" or "GSTR" sample header), "SCDl" data
// chunks and an "SCEl" end chunk, each request starting at a multiple of the alignment.
// Deterministic; every header field and chunk can be overridden for malformed fixtures.
#pragma once

#include "SndBankWriter.h"
#include "SndStreamChunks.h"

#include <cstdint>
#include <string>
#include <vector>

struct SndStreamInput
{
    int codec = 8; // 8 PCM16, 9 PCM8, 10 ADPCM
    uint32_t rate = 44100;
    std::vector<std::vector<int16_t>> channels; // samples per channel
};

struct SndStreamOptions
{
    uint32_t framesPerChunk = 4096; // rounded down to a multiple of 28 for ADPCM
    uint32_t align = 128;           // request alignment in bytes (music 128, speech (scale + 1) x 256)
    bool gstr = false;              // "GSTR" header with big-endian data tables
    int fxSend = -1;                // effect send (tag 19), -1: none
    int stretchH = 0;               // stretch table with L = 2H per channel (0: none)
    std::vector<SndBankItem> extraItems;
    int64_t channelsOverride = -1, rateOverride = -1, framesOverride = -1, codecOverride = -1;
};

struct SndStreamRequestInfo
{
    uint32_t offset;
    uint32_t frames;
    uint32_t rate;
    uint32_t channels;
    uint32_t codec;
};

// The chunks of one request.
bool SndStreamRequestChunks(const SndStreamInput& in, const SndStreamOptions& options,
                            std::vector<SndStreamChunk>* out, std::string* error);
// A whole file of requests in order.
bool SndStreamWrite(const std::vector<SndStreamInput>& requests, const SndStreamOptions& options,
                    std::vector<uint8_t>* out, std::vector<SndStreamRequestInfo>* info, std::string* error);
