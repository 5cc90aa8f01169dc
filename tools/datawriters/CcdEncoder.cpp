/*
 * Compresses a byte buffer into a command stream, and lets callers assemble such streams by hand.
 * CcdEncode writes the header, then walks the input once, finding earlier matches through hash
 * chains and leaving unmatched bytes pending between literalStart and the current position. Before
 * each copy, and again at the end, FlushRuns drains those pending bytes down to at most three,
 * which travel with the next command. CcdStreamBuilder packs the same command layouts from the
 * caller's numbers, masking fields instead of checking them.
 */
#include "datawriters/CcdEncoder.h"

#include <algorithm>
#include <cstring>

namespace
{

// Must stay a power of two, since positions are reduced to chain slots with kWindow - 1.
constexpr std::uint32_t kWindow = 16384;
constexpr std::uint32_t kMaxLength = 1028;
constexpr int kHashBits = 16;
constexpr int kMaxChain = 256;

// Collisions cost only time, because the match loop compares the actual bytes.
std::uint32_t Hash3(const std::uint8_t* p)
{
    const std::uint32_t v =
        (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
    return (v * 2654435761u) >> (32 - kHashBits);
}

// Sizes go out most significant byte first; without the wide magics the top eight bits are
// dropped, so CcdEncode checks CcdSizeFits beforehand.
void PutHeader(std::vector<std::uint8_t>& out, std::uint16_t magic, std::uint32_t size)
{
    out.push_back(static_cast<std::uint8_t>(magic >> 8));
    out.push_back(static_cast<std::uint8_t>(magic));
    if (magic == 0x11FB)
        out.insert(out.end(), 3, 0);
    if (magic == 0x15FB || magic == 0x16FB)
        out.push_back(static_cast<std::uint8_t>(size >> 24));
    out.push_back(static_cast<std::uint8_t>(size >> 16));
    out.push_back(static_cast<std::uint8_t>(size >> 8));
    out.push_back(static_cast<std::uint8_t>(size));
}

// Emits pending literals in runs of fours; returns how many (0-3) are left to ride along.
std::size_t FlushRuns(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t& start,
                      std::size_t end, CcdEncodeStats& stats)
{
    std::size_t pending = end - start;
    while (pending >= 4)
    {
        // The cap of 112 keeps the command at or below 0xFB, clear of the end commands from 0xFC.
        // For example, 118 pending bytes become a run of 112 (0xFB), a run of 4 (0xE0) and 2 left
        // over, with start moved to those 2.
        const std::size_t run = std::min<std::size_t>(112, pending & ~std::size_t(3));
        out.push_back(static_cast<std::uint8_t>(0xE0 | (run / 4 - 1)));
        out.insert(out.end(), data + start, data + start + run);
        ++stats.literalRuns;
        stats.literalBytes += run;
        start += run;
        pending -= run;
    }
    return pending;
}

} // namespace

bool CcdSizeFits(std::uint16_t magic, std::uint64_t size)
{
    const bool wide = magic == 0x15FB || magic == 0x16FB;
    return size <= (wide ? 0xFFFFFFFFull : 0xFFFFFFull);
}

bool CcdEncode(std::span<const std::uint8_t> input, const CcdEncodeOptions& options,
               std::vector<std::uint8_t>* out, std::string* error, CcdEncodeStats* statsOut)
{
    // Checked before anything is appended, so a refusal leaves out and the statistics untouched.
    if (!CcdSizeFits(options.magic, input.size()))
    {
        if (error)
            *error = "size does not fit the stream header of this magic";
        return false;
    }
    CcdEncodeStats stats;
    PutHeader(*out, options.magic, static_cast<std::uint32_t>(input.size()));
    const std::uint8_t* data = input.data();
    const std::size_t n = input.size();
    std::vector<std::int64_t> head(std::size_t(1) << kHashBits, -1);
    std::vector<std::int64_t> prev(kWindow, -1);
    std::size_t literalStart = 0;
    std::size_t i = 0;

    auto insert = [&](std::size_t at)
    {
        if (at + 3 > n)
            return;
        const std::uint32_t h = Hash3(data + at);
        // The old head must be saved before it is replaced, or the chain to earlier positions is
        // lost.
        prev[at & (kWindow - 1)] = head[h];
        head[h] = static_cast<std::int64_t>(at);
    };

    while (i < n)
    {
        std::uint32_t bestLength = 0, bestOffset = 0;
        if (!options.literalOnly && i + 3 <= n)
        {
            const std::uint32_t limit = static_cast<std::uint32_t>(std::min<std::size_t>(kMaxLength, n - i));
            std::int64_t candidate = head[Hash3(data + i)];
            for (int chain = 0; candidate >= 0 && chain < kMaxChain; ++chain)
            {
                const std::size_t j = static_cast<std::size_t>(candidate);
                const std::size_t offset = i - j;
                // Chains run from newest to oldest, so every later candidate would be even farther
                // away.
                if (offset > kWindow)
                    break;
                std::uint32_t length = 0;
                // The match may run past i into the bytes it is itself producing: in "aaaaa" at i
                // = 1, offset 1 matches 4 bytes. A decoder has to copy such a match byte by byte.
                while (length < limit && data[j + length] == data[i + length])
                    ++length;
                // Three bytes from farther than 1024 back fit no copy form: the two-byte form
                // cannot reach them and the three-byte form starts at length 4.
                const std::uint32_t minimum = offset <= 1024 ? 3 : 4;
                // The strict comparison keeps the nearest of equally long matches, which is
                // likelier to fit the two-byte form.
                if (length >= minimum && length > bestLength)
                {
                    bestLength = length;
                    bestOffset = static_cast<std::uint32_t>(offset);
                    if (length == limit)
                        break;
                }
                const std::int64_t next = prev[j & (kWindow - 1)];
                if (next >= candidate)
                    break; // overwritten slot of an older position
                candidate = next;
            }
        }
        if (bestLength == 0)
        {
            // The byte becomes a literal simply because literalStart stays behind.
            insert(i);
            ++i;
            continue;
        }
        const std::size_t ride = FlushRuns(*out, data, literalStart, i, stats);
        const std::uint32_t off = bestOffset - 1;
        if (bestLength <= 10 && bestOffset <= 1024)
        {
            // Offset bits 8-9 land in bits 5-6. Length 5, offset 300 and 2 riding literals give
            // 0x2A 0x2B.
            out->push_back(static_cast<std::uint8_t>(((off >> 3) & 0x60) | ((bestLength - 3) << 2) | ride));
            out->push_back(static_cast<std::uint8_t>(off));
            ++stats.copy2;
        }
        else if (bestLength <= 67)
        {
            // Length 20, offset 5000 and 1 riding literal give 0x90 0x53 0x87.
            out->push_back(static_cast<std::uint8_t>(0x80 | (bestLength - 4)));
            out->push_back(static_cast<std::uint8_t>((ride << 6) | (off >> 8)));
            out->push_back(static_cast<std::uint8_t>(off));
            ++stats.copy3;
        }
        else
        {
            const std::uint32_t len = bestLength - 5;
            // Length 300 at offset 10000 with no literals gives 0xC4 0x27 0x0F 0x27. The window
            // keeps off below 65536, so bit 4 stays 0 here.
            out->push_back(static_cast<std::uint8_t>(0xC0 | ((off >> 16) << 4) | ((len >> 8) << 2) | ride));
            out->push_back(static_cast<std::uint8_t>(off >> 8));
            out->push_back(static_cast<std::uint8_t>(off));
            out->push_back(static_cast<std::uint8_t>(len));
            ++stats.copy4;
        }
        // These bytes precede the match in the input, so a decoder outputs them before copying,
        // and the offset counts from after them.
        out->insert(out->end(), data + literalStart, data + literalStart + ride);
        stats.literalBytes += ride;
        // Positions inside the match are indexed too, so later matches can start there.
        for (std::size_t k = 0; k < bestLength; ++k)
            insert(i + k);
        i += bestLength;
        literalStart = i;
    }
    const std::size_t ride = FlushRuns(*out, data, literalStart, n, stats);
    // Written even for empty input, whose stream is the header and a lone 0xFC.
    out->push_back(static_cast<std::uint8_t>(0xFC | ride));
    out->insert(out->end(), data + literalStart, data + literalStart + ride);
    stats.literalBytes += ride;
    if (statsOut)
        *statsOut = stats;
    return true;
}

CcdStreamBuilder& CcdStreamBuilder::Header(std::uint16_t magic, std::uint32_t size)
{
    PutHeader(bytes_, magic, size);
    return *this;
}

CcdStreamBuilder& CcdStreamBuilder::Copy2(std::uint32_t length, std::uint32_t offset,
                                          std::span<const std::uint8_t> literals)
{
    const std::uint32_t off = offset - 1;
    // Length 11 wraps to the code for 3. The count keeps only two bits while Raw appends every
    // literal, so 5 literals are announced as 1.
    bytes_.push_back(
        static_cast<std::uint8_t>(((off >> 3) & 0x60) | (((length - 3) & 7) << 2) | (literals.size() & 3)));
    bytes_.push_back(static_cast<std::uint8_t>(off));
    return Raw(literals);
}

CcdStreamBuilder& CcdStreamBuilder::Copy3(std::uint32_t length, std::uint32_t offset,
                                          std::span<const std::uint8_t> literals)
{
    const std::uint32_t off = offset - 1;
    bytes_.push_back(static_cast<std::uint8_t>(0x80 | ((length - 4) & 0x3F)));
    bytes_.push_back(static_cast<std::uint8_t>(((literals.size() & 3) << 6) | ((off >> 8) & 0x3F)));
    bytes_.push_back(static_cast<std::uint8_t>(off));
    return Raw(literals);
}

CcdStreamBuilder& CcdStreamBuilder::Copy4(std::uint32_t length, std::uint32_t offset,
                                          std::span<const std::uint8_t> literals)
{
    const std::uint32_t off = offset - 1;
    const std::uint32_t len = length - 5;
    // Unlike CcdEncode, this can set the seventeenth offset bit, reaching offsets up to 131072.
    bytes_.push_back(static_cast<std::uint8_t>(0xC0 | (((off >> 16) & 1) << 4) | (((len >> 8) & 3) << 2) |
                                               (literals.size() & 3)));
    bytes_.push_back(static_cast<std::uint8_t>(off >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(off));
    bytes_.push_back(static_cast<std::uint8_t>(len));
    return Raw(literals);
}

CcdStreamBuilder& CcdStreamBuilder::Literals(std::span<const std::uint8_t> bytes)
{
    // Sizes outside 4-112 can turn into end commands: 116 bytes give 0xFC, and an empty span gives
    // 0xFF.
    bytes_.push_back(static_cast<std::uint8_t>(0xE0 | ((bytes.size() / 4 - 1) & 0x1F)));
    return Raw(bytes);
}

CcdStreamBuilder& CcdStreamBuilder::End(std::span<const std::uint8_t> literals)
{
    bytes_.push_back(static_cast<std::uint8_t>(0xFC | (literals.size() & 3)));
    return Raw(literals);
}

CcdStreamBuilder& CcdStreamBuilder::Raw(std::span<const std::uint8_t> bytes)
{
    // The span must not view bytes_ itself, since the insertion may reallocate it.
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}
