// Fuzz target: a package stream decoded in one piece and again fed in small chunks into small
// output blocks, as the loader feeds it. Both must give the same bytes, end and error state; each
// chunk and block is its own exact-size allocation, so a read or write past one is caught.
//
// Input: byte 0 picks the chunk size, byte 1 the output block sizes, the rest is the stream.
#include "Resource/PackageDecompressor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

constexpr std::size_t kCap = 1u << 20; // output compared; a stream may expand far beyond its input

struct Decoded
{
    std::vector<std::uint8_t> bytes;
    bool ended = false;
    bool failed = false;
};

Decoded OnePiece(const std::uint8_t* stream, std::size_t size)
{
    Decoded r;
    r.bytes.resize(kCap);
    PackageDecompressor d{};
    d.Reset();
    const std::vector<std::uint8_t> input(stream, stream + size);
    d.SetInput(input.data(), static_cast<std::uint32_t>(input.size()));
    d.SetOutput(r.bytes.data(), kCap);
    d.Run();
    r.bytes.resize(kCap - d.outputWanted);
    r.ended = d.Ended();
    r.failed = d.Failed();
    return r;
}

Decoded Chunked(const std::uint8_t* stream, std::size_t size, std::size_t chunk, std::uint32_t block)
{
    Decoded r;
    PackageDecompressor d{};
    d.Reset();
    std::vector<std::uint8_t> pending, input, out;
    std::uint32_t blocks = 0;
    auto nextBlock = [&]
    {
        // Sizes alternate between block and block + 1, so a block of 0 never stalls the loop.
        out.assign(block + (blocks++ & 1), 0);
        d.SetOutput(out.data(), static_cast<std::uint32_t>(out.size()));
    };
    nextBlock();
    std::size_t at = 0;
    while (r.bytes.size() < kCap)
    {
        const std::size_t take = std::min(chunk, size - at);
        input = pending;
        input.insert(input.end(), stream + at, stream + at + take);
        at += take;
        d.SetInput(input.data(), static_cast<std::uint32_t>(input.size()));
        while (r.bytes.size() < kCap)
        {
            const bool full = d.Run();
            if (d.outputWanted == 0)
            {
                r.bytes.insert(r.bytes.end(), out.begin(), out.end());
                nextBlock();
                continue;
            }
            if (!full)
                break;
        }
        pending.assign(d.input, d.input + d.available);
        if (d.Ended() || d.Failed() || at == size)
            break;
    }
    r.bytes.insert(r.bytes.end(), out.begin(), out.end() - d.outputWanted);
    r.ended = d.Ended();
    r.failed = d.Failed();
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t chunk = data[0] == 0 ? 32768 : 1 + data[0] % 64;
    const std::uint32_t block = data[1] % 64;
    const Decoded whole = OnePiece(data + 2, size - 2);
    const Decoded pieces = Chunked(data + 2, size - 2, chunk, block);
    if (whole.bytes.size() >= kCap || pieces.bytes.size() >= kCap)
    {
        // Capped: only the common part can be compared.
        const std::size_t n = std::min(whole.bytes.size(), pieces.bytes.size());
        if (n && std::memcmp(whole.bytes.data(), pieces.bytes.data(), n) != 0)
            std::abort();
        return 0;
    }
    if (whole.bytes != pieces.bytes || whole.ended != pieces.ended || whole.failed != pieces.failed)
        std::abort();
    return 0;
}
