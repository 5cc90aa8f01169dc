// 16-bit PCM WAV files: the writer (plain PCM for one or two channels, WAVE_FORMAT_EXTENSIBLE with a
// speaker mask for four and six) and a bounded reader that refuses malformed files with a message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WavData
{
    int channels = 0;
    uint32_t rate = 0;
    std::vector<int16_t> samples; // interleaved
};

// The file's bytes for interleaved 16-bit samples.
std::vector<uint8_t> WavEncode(const int16_t* samples, uint64_t frames, int channels, uint32_t rate);
// Writes to a temporary file beside `path` and renames it into place. False (with `error`) on failure.
bool WavWrite(const std::string& path, const int16_t* samples, uint64_t frames, int channels, uint32_t rate,
              std::string* error);
// Parses 16-bit PCM of 1..6 channels at 1..65535 Hz. False with a message saying what is wrong.
bool WavDecode(const uint8_t* bytes, size_t size, WavData* out, std::string* error);
bool WavRead(const std::string& path, WavData* out, std::string* error);
