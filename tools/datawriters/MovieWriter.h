// Writers of movie files: chunks, audio stream headers and 16-bit PCM blocks, whole movies of video
// chunks with their audio tracks, the cutting of an MPEG video elementary stream into one chunk per
// picture, and the encoder of the container's intra-frame codec.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using MovieBytes = std::vector<std::uint8_t>;

// Four characters as the 32-bit tag word (first character in the low byte).
std::uint32_t MovieTagWord(const char* fourChars);

// One chunk: tag, size (payload + 8, unless `sizeOverride` is given) and payload.
void MovieAppendChunk(MovieBytes& out, const char* tag, const MovieBytes& payload,
                      std::int64_t sizeOverride = -1);
// An audio stream header payload: 0xFD, then channels, compression and rate items, then 0xFF.
MovieBytes MovieAudioHeaderPayload(int channels, int compression, int rate);
// A PCM data payload: frame count then interleaved 16-bit samples.
MovieBytes MoviePcmPayload(const std::int16_t* samples, std::uint32_t frames, int channels);

// A movie: one "SCHl" per track first, after every video chunk one "SCDl" per track in track order,
// "SCEl" last. blocks[track][frame] gives each track's samples after each frame (mono or stereo), as
// 16-bit PCM or encoded as the movie's ADPCM, the history running on from block to block.
struct MovieVideoChunk
{
    std::string tag; // "MPCh", "pIQT"...
    MovieBytes payload;
};
struct MovieTrack
{
    int channels = 1;
    int rate = 22050;
    int compression = 0; // 0 16-bit PCM, 7 the movie's ADPCM (each block a whole number of 28 frames)
    std::vector<std::vector<std::int16_t>> blocks; // per video chunk, interleaved samples
    // Malformed fixtures: called with each data payload (chunk number, bytes) before it is written.
    std::function<void(std::size_t chunk, MovieBytes& payload)> edit;
};
// False (with `error`) when a block's payload would be over 65,536 bytes.
bool MovieBuild(const std::vector<MovieVideoChunk>& video, const std::vector<MovieTrack>& tracks,
                MovieBytes* out, std::string* error);

// Sample frames of block k for a track at `rate` Hz and `chunksPerSecond` (num / den) chunks a second.
std::uint32_t MovieBlockFrames(std::uint64_t k, std::uint32_t rate, std::uint64_t num, std::uint64_t den);
// The same for an ADPCM track: whole blocks of 28 frames, 28 * (floor((k + 1) rate / 28c) - floor(k rate
// / 28c)), so the chunks' frames add up as the PCM rule's do, in steps of 28.
std::uint32_t MovieAdpcmBlockFrames(std::uint64_t k, std::uint32_t rate, std::uint64_t num,
                                    std::uint64_t den);

// The movie's ADPCM encoder. Per block and channel it tries every filter 0..3 and shift 0..15 in
// closed loop with the decoder's own sample function and keeps the least squared error; stereo
// channels choose apart and share the 30-byte layout. One payload: the frame-count word, the history
// words (`history` in: the channels' last two decoded samples of the previous payload, 0 at the
// start; out: this payload's), the blocks. `frames` must be a multiple of 28. `reconstruction`
// (interleaved like the input) receives exactly what the decoder gives.
struct MovieAdpcmState
{
    std::int32_t s1[2] = {0, 0};
    std::int32_t s2[2] = {0, 0};
};
MovieBytes MovieAdpcmEncode(const std::int16_t* samples, std::uint32_t frames, int channels,
                            MovieAdpcmState* history, std::vector<std::int16_t>* reconstruction = nullptr);

// Cuts an MPEG video elementary stream into one payload per picture; the payloads laid end to end give
// back the input. False (with a message) for input that is not a video elementary stream.
bool MpegSplitPictures(const std::uint8_t* data, std::size_t size, std::vector<MovieBytes>* pictures,
                       std::string* error);
// The stream's frame rate as a fraction (false when its sequence header has no valid code), and
// whether it carries field pictures.
bool MpegStreamRate(const std::uint8_t* data, std::size_t size, std::uint64_t* num, std::uint64_t* den,
                    bool* fieldPictures);

// Encodes one picture (RGB, 3 bytes a pixel, rows `width * 3` apart) as an intra-frame chunk payload.
// Width and height must be positive multiples of 16, quality 1..100.
MovieBytes MovieIntraEncode(const std::uint8_t* rgb, int width, int height, int quality);

// The MPEG-2 interlace writer: 4:2:0 y4m (width a multiple of 16, height of 32) to a stream of field
// pictures, GOPs of I and P frames. False (with a message) for other input or options not built.
struct MpegFieldOptions
{
    bool framePictures = false;
    int bPictures = 0;
    bool dualPrime = false;
    bool bottomFirst = false;
    int gop = 12;
};
bool MpegWriteFields(const std::uint8_t* y4m, std::size_t size, const MpegFieldOptions& options,
                     MovieBytes* out, std::string* error);
