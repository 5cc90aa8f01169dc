// Encoder of the package data stream, and a raw command emitter for hand-made vectors.
//
// CcdEncode makes a greedy longest match over the last 16384 bytes, emitting each match in the
// shortest copy form that holds it (two bytes: length 3-10, offset up to 1024; three: 4-67, up to
// 16384; four: 5-1028, kept within 16384). Pending literals go out as runs of 4-112 bytes in
// fours; the last 0-3 ride on the next command or on the end command. The output is the same for
// the same input on every run.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct CcdEncodeOptions
{
    bool literalOnly = false;     // no copies at all
    std::uint16_t magic = 0x15FB; // 0x15FB and 0x16FB carry a 4-byte size; 0x11FB a skipped field
};

struct CcdEncodeStats
{
    std::size_t copy2 = 0;
    std::size_t copy3 = 0;
    std::size_t copy4 = 0;
    std::size_t literalRuns = 0;
    std::size_t literalBytes = 0;
};

// Whether a size fits the header's size field for a magic.
bool CcdSizeFits(std::uint16_t magic, std::uint64_t size);

// Appends the stream for data to out. False (with a reason) when the size does not fit the magic.
bool CcdEncode(std::span<const std::uint8_t> data, const CcdEncodeOptions& options,
               std::vector<std::uint8_t>* out, std::string* error = nullptr, CcdEncodeStats* stats = nullptr);

// Raw commands, written exactly as asked (no checks), for fixtures and known vectors.
class CcdStreamBuilder
{
public:
    // Magic, the skipped field for 0x11FB, and the size in the magic's width.
    CcdStreamBuilder& Header(std::uint16_t magic, std::uint32_t size);
    // Copy forms; literals (0-3 bytes) follow the command bytes.
    CcdStreamBuilder& Copy2(std::uint32_t length, std::uint32_t offset,
                            std::span<const std::uint8_t> literals = {});
    CcdStreamBuilder& Copy3(std::uint32_t length, std::uint32_t offset,
                            std::span<const std::uint8_t> literals = {});
    CcdStreamBuilder& Copy4(std::uint32_t length, std::uint32_t offset,
                            std::span<const std::uint8_t> literals = {});
    // A literal run of 4-112 bytes (a multiple of 4).
    CcdStreamBuilder& Literals(std::span<const std::uint8_t> bytes);
    // The end command with 0-3 literals.
    CcdStreamBuilder& End(std::span<const std::uint8_t> literals = {});
    CcdStreamBuilder& Raw(std::span<const std::uint8_t> bytes);

    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};
