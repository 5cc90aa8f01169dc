// The movie container: a flat sequence of chunks {tag: 4 bytes, size: u32 little-endian including the
// 8 header bytes, payload}, no file header, no padding. Tags are compared as 32-bit little-endian words
// of their four bytes in file order. A file starts with one audio stream header per track; after every
// other chunk the audio data blocks of the tracks follow in track order.
#pragma once

#include "Common/ByteReader.h"

#include <cstdint>

constexpr std::uint32_t MovieTag(const char (&t)[5])
{
    return std::uint32_t(std::uint8_t(t[0])) | std::uint32_t(std::uint8_t(t[1])) << 8 |
           std::uint32_t(std::uint8_t(t[2])) << 16 | std::uint32_t(std::uint8_t(t[3])) << 24;
}

enum class MovieChunkKind
{
    AudioHeader,   // "SCHl", "lHCS", "1SNh"
    CountedHeader, // "SEAD": counted as a track at open, unknown in the stream
    AudioData,     // "SCDl", "lDCS", "1SNd", "SNDC", "CDNS"
    CountLoop,     // "SCCl", "lCCS", "SCLl", "lLCS"
    End,           // "SCEl", "1SNe", "SEND"
    Mpeg,          // "MPCh", frame kind 8
    Intra,         // "pIQT", "UV2f", frame kind 4
    Kind3,         // "pQGT", "MUVf": timed as a frame, not decoded
    Unknown,
};
MovieChunkKind MovieTagKind(std::uint32_t tag);
// Whether a tag is counted as a track at open ("SEAD", "SCHl", "1SNh").
bool MovieTagCountsTrack(std::uint32_t tag);

constexpr std::uint32_t kMovieChunkHeader = 8;
constexpr std::uint32_t kMovieMaxAudioPayload = 65536;

struct MovieAudioHeader
{
    int channels = 1;
    int compression = 0; // 0 PCM 16-bit, 7 ADPCM
    int sampleRate = 22050;
    int sampleWidth = 16;
    bool truncated = false; // an item of length 0 or over 4, or past the payload, ended it early
};
// Reads the items of an audio stream header payload (defaults for what is missing).
MovieAudioHeader MovieReadAudioHeader(ByteReader payload);
// Whether a header's values can be played (else the movie is silent).
bool MovieAudioHeaderUsable(const MovieAudioHeader& h);

struct MovieAudioBlockInfo
{
    std::uint32_t frames = 0;      // sample frames the block gives
    std::uint32_t blocks = 0;      // ADPCM blocks
    std::uint32_t outputBytes = 0; // decoded 16-bit stereo bytes
    bool capped = false;           // a PCM frame count beyond the payload was capped
    bool bad = false;              // too short for its format
};
// What an audio data payload of `size` bytes holds (the frame count word for PCM).
MovieAudioBlockInfo MovieAudioBlock(const MovieAudioHeader& h, ByteReader payload);
