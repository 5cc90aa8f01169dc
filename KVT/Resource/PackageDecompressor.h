// PackageDecompressor: the resumable decoder of a package's data stream.
//
// The stream is a header (magic, optional skipped field, total size) followed by byte-aligned
// commands, each copying a few literal bytes from the input and then repeating bytes already
// produced. The decoder stops when its input runs short or the current output block is full and
// continues exactly there on the next call, so a caller can feed chunks of any size and split the
// output into blocks of any size. The last 16384 bytes produced live in one history window for
// the program: only one stream is decoded at a time.
//
// A repeat reaching before the first byte produced, or further back than the window, is an error:
// Run returns false from then on and Failed() reports it.
#pragma once

#include <cstdint>

struct PackageDecompressor
{
    static constexpr std::uint32_t kWindowSize = 16384;
    static constexpr std::uint32_t kEnded = 0xFFFFFFFFu;

    std::uint32_t outputWanted; // bytes still to write into the current output block
    std::uint32_t step;
    std::uint32_t need; // input bytes the step needs; all ones after the end (compared unsigned)
    std::uint32_t copyCount;
    std::uint32_t available; // input bytes not yet consumed
    const std::uint8_t* input;
    std::uint8_t* output;
    std::uint32_t totalSize;      // the header's size field
    std::uint32_t windowPosition; // bytes produced since the reset
    std::uint32_t copySource;
    std::uint8_t end;
    std::uint8_t error;
    std::uint32_t magic;
    std::uint8_t command[4];

    // Clears the state for a new stream.
    void Reset();

    // Sets the next output block (only when outputWanted is 0).
    void SetOutput(void* block, std::uint32_t size)
    {
        output = static_cast<std::uint8_t*>(block);
        outputWanted = size;
    }

    // Sets the unconsumed input.
    void SetInput(const void* data, std::uint32_t size)
    {
        input = static_cast<const std::uint8_t*>(data);
        available = size;
    }

    // Decodes until the output block is full (true, the input holds what the next step needs) or
    // more input is needed, the stream has ended or failed (false).
    bool Run();

    // Run over a caller-held output-wanted count, for callers that keep it apart.
    static bool Run(PackageDecompressor* state, std::uint32_t* wanted);

    bool Ended() const { return end != 0; }
    bool Failed() const { return error != 0; }
};
