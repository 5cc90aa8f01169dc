#include "Resource/PackageDecompressor.h"

#include <cstring>

namespace
{

std::uint8_t g_window[PackageDecompressor::kWindowSize];

enum Step : std::uint32_t
{
    kStart = 0,
    kMagic = 1,
    kSkip = 2,
    kSize3 = 3,
    kSize4 = 4,
    kCommand = 5,
    kShort = 6,
    kShortLiterals = 7,
    kShortRepeat = 8,
    kMedium = 9,
    kMediumLiterals = 10,
    kMediumRepeat = 11,
    kLong = 12,
    kLongLiterals = 13,
    kLongRepeat = 14,
    kLiterals = 15,
    kEndLiterals = 16,
};

// Unaligned wide moves; the compiler turns each into one load and one store.
template <std::size_t N> inline void Move(std::uint8_t* d, const std::uint8_t* s)
{
    std::uint8_t t[N];
    std::memcpy(t, s, N);
    std::memcpy(d, t, N);
}

// Copies n bytes that do not overlap, with wide moves and no byte past d + n or s + n.
inline void CopyExact(std::uint8_t* d, const std::uint8_t* s, std::uint32_t n)
{
    if (n >= 16)
    {
        std::uint32_t i = 0;
        for (; i + 16 <= n; i += 16)
            Move<16>(d + i, s + i);
        if (i < n)
            Move<16>(d + n - 16, s + n - 16);
    }
    else if (n >= 8)
    {
        Move<8>(d, s);
        Move<8>(d + n - 8, s + n - 8);
    }
    else if (n >= 4)
    {
        Move<4>(d, s);
        Move<4>(d + n - 4, s + n - 4);
    }
    else
        for (std::uint32_t i = 0; i < n; ++i)
            d[i] = s[i];
}

// Repeats n bytes from `offset` back within one buffer, byte for byte what the forward byte loop
// gives: an offset below the length repeats the offset's pattern. Writes nothing past d + n.
inline void RepeatExact(std::uint8_t* d, std::uint32_t offset, std::uint32_t n)
{
    if (offset >= n)
    {
        // No overlap: the source is final before the copy starts.
        CopyExact(d, d - offset, n);
        return;
    }
    if (offset >= 16)
    {
        // Every wide load reads bytes that are already final.
        std::uint32_t i = 0;
        for (; i + 16 <= n; i += 16)
            Move<16>(d + i, d + i - offset);
        if (i == n)
            return;
        if (n >= 16)
            Move<16>(d + n - 16, d + n - 16 - offset);
        else
            for (; i < n; ++i)
                d[i] = (d - offset)[i];
        return;
    }
    if (offset == 1)
    {
        std::memset(d, d[-1], n);
        return;
    }
    std::uint32_t i = 0;
    std::uint32_t distance = offset;
    if (offset < 8)
    {
        // The first eight bytes one by one; after them a multiple of the pattern's period of at
        // least eight reads final bytes that hold the same pattern.
        for (; i < n && i < 8; ++i)
            d[i] = (d - offset)[i];
        distance = offset * ((8 + offset - 1) / offset);
    }
    for (; i + 8 <= n; i += 8)
        Move<8>(d + i, d + i - distance);
    if (i == n)
        return;
    if (n >= 8 && distance == offset)
        Move<8>(d + n - 8, d + n - 8 - offset);
    else
        for (; i < n; ++i)
            d[i] = (d - offset)[i];
}

} // namespace

void PackageDecompressor::Reset()
{
    outputWanted = 0;
    step = kStart;
    need = 0;
    copyCount = 0;
    available = 0;
    input = nullptr;
    output = nullptr;
    totalSize = 0;
    windowPosition = 0;
    copySource = 0;
    end = 0;
    error = 0;
    magic = 0;
    command[0] = command[1] = command[2] = command[3] = 0;
}

bool PackageDecompressor::Run(PackageDecompressor* state, std::uint32_t* wanted)
{
    state->outputWanted = *wanted;
    const bool full = state->Run();
    *wanted = state->outputWanted;
    return full;
}

bool PackageDecompressor::Run()
{
    // Local copies of the hot fields; stored back on every exit.
    std::uint32_t avail = available;
    const std::uint8_t* in = input;
    std::uint8_t* out = output;
    std::uint32_t wanted = outputWanted;
    std::uint32_t pos = windowPosition;
    bool full = false;

    auto copyLiterals = [&]() -> bool
    {
        while (need > 0)
        {
            if (wanted == 0)
                return false;
            const std::uint8_t b = *in++;
            g_window[pos & (kWindowSize - 1)] = b;
            *out++ = b;
            ++pos;
            --wanted;
            --avail;
            --need;
        }
        return true;
    };
    auto startRepeat = [&](std::uint32_t offset) -> bool
    {
        if (offset > pos || offset > kWindowSize)
        {
            error = 1;
            need = kEnded;
            return false;
        }
        copySource = pos - offset;
        return true;
    };
    auto repeat = [&]() -> bool
    {
        // copyCount holds the bytes still to copy minus one.
        while (true)
        {
            if (wanted == 0)
                return false;
            const std::uint8_t b = g_window[copySource & (kWindowSize - 1)];
            g_window[pos & (kWindowSize - 1)] = b;
            *out++ = b;
            ++copySource;
            ++pos;
            --wanted;
            if (copyCount == 0)
                return true;
            --copyCount;
        }
    };

    // Whole commands at a command boundary: all of the command and its literals are in the
    // input and its bytes fit in the block. Bytes produced here go to the output only; matches read
    // them from there and older bytes from the window, which takes the run's last bytes at the end.
    // Anything else (an end command, a bad offset, a command cut by the input or the block) is
    // left to the steps below at the same point, so the result is the byte loop's.
    auto fastCommands = [&]() -> bool
    {
        std::uint8_t* const out0 = out;
        const std::uint32_t pos0 = pos;
        const std::uint8_t* last = nullptr;
        std::uint32_t lastSource = copySource;
        while (avail >= 1)
        {
            const std::uint8_t b0 = in[0];
            std::uint32_t length, literals, offset, commandBytes;
            if (b0 < 0x80)
            {
                if (avail < 2)
                    break;
                commandBytes = 2;
                literals = b0 & 3u;
                length = ((b0 >> 2) & 7u) + 3;
                offset = ((b0 & 0x60u) << 3) + in[1] + 1;
            }
            else if (b0 < 0xC0)
            {
                if (avail < 3)
                    break;
                commandBytes = 3;
                literals = in[1] >> 6;
                length = (b0 & 0x3Fu) + 4;
                offset = ((in[1] & 0x3Fu) << 8) + in[2] + 1;
            }
            else if (b0 < 0xE0)
            {
                if (avail < 4)
                    break;
                commandBytes = 4;
                literals = b0 & 3u;
                length = ((b0 & 0x0Cu) << 6) + in[3] + 5;
                offset = ((b0 & 0x10u) << 12) + (static_cast<std::uint32_t>(in[1]) << 8) + in[2] + 1;
            }
            else if (b0 < 0xFC)
            {
                commandBytes = 1;
                literals = (b0 & 0x1Fu) * 4 + 4;
                length = 0;
                offset = 0;
            }
            else
                break;
            if (avail - commandBytes < literals || wanted < literals + length)
                break;
            if (length && (offset > pos + literals || offset > kWindowSize))
                break;
            last = in;
            in += commandBytes;
            if (literals && literals < 4 && length && avail - commandBytes >= 4)
                Move<4>(out, in); // the repeat that follows rewrites the bytes past the literals
            else
                CopyExact(out, in, literals);
            in += literals;
            out += literals;
            pos += literals;
            avail -= commandBytes + literals;
            wanted -= literals + length;
            if (!length)
                continue;
            const std::uint32_t source = pos - offset;
            if (source >= pos0)
                RepeatExact(out, offset, length);
            else
            {
                // Starts in the window: the part before this run comes from there.
                std::uint32_t i = 0;
                const std::uint32_t fromWindow = pos0 - source < length ? pos0 - source : length;
                const std::uint32_t at = source & (kWindowSize - 1);
                if (at + fromWindow <= kWindowSize)
                {
                    std::memcpy(out, g_window + at, fromWindow);
                    i = fromWindow;
                }
                else
                    for (; i < fromWindow; ++i)
                        out[i] = g_window[(source + i) & (kWindowSize - 1)];
                for (; i < length; ++i)
                    out[i] = out0[source + i - pos0];
            }
            out += length;
            pos += length;
            lastSource = source + length;
        }
        if (!last)
            return false;
        // The state the byte loop leaves after the same commands.
        const std::uint32_t lastBytes = last[0] < 0x80 ? 2 : last[0] < 0xC0 ? 3 : last[0] < 0xE0 ? 4 : 1;
        for (std::uint32_t i = 0; i < lastBytes; ++i)
            command[i] = last[i];
        copySource = lastSource;
        const std::uint32_t produced = pos - pos0;
        const std::uint32_t keep = produced < kWindowSize ? produced : kWindowSize;
        const std::uint32_t from = pos - keep;
        const std::uint32_t at = from & (kWindowSize - 1);
        const std::uint32_t first = keep < kWindowSize - at ? keep : kWindowSize - at;
        std::memcpy(g_window + at, out - keep, first);
        std::memcpy(g_window, out - keep + first, keep - first);
        return true;
    };

    while (!error && avail >= need)
    {
        if (step == kCommand && fastCommands())
            continue;
        switch (step)
        {
            case kStart:
                need = 2;
                step = kMagic;
                break;
            case kMagic:
                magic = (static_cast<std::uint32_t>(in[0]) << 8) | in[1];
                in += 2;
                avail -= 2;
                need = 3;
                step = magic == 0x11FB ? kSkip : kSize3;
                break;
            case kSkip:
                in += 3;
                avail -= 3;
                need = 3;
                step = kSize3;
                break;
            case kSize3:
                totalSize = (static_cast<std::uint32_t>(in[0]) << 16) |
                            (static_cast<std::uint32_t>(in[1]) << 8) | in[2];
                in += 3;
                avail -= 3;
                need = 1;
                step = (magic == 0x15FB || magic == 0x16FB) ? kSize4 : kCommand;
                break;
            case kSize4:
                totalSize = (totalSize << 8) | *in++;
                --avail;
                need = 1;
                step = kCommand;
                break;
            case kCommand:
            {
                const std::uint8_t b0 = *in++;
                --avail;
                command[0] = b0;
                if (b0 < 0x80)
                {
                    need = 1;
                    step = kShort;
                }
                else if (b0 < 0xC0)
                {
                    need = 2;
                    step = kMedium;
                }
                else if (b0 < 0xE0)
                {
                    need = 3;
                    step = kLong;
                }
                else
                {
                    const std::uint32_t count = (b0 & 0x1Fu) * 4 + 4;
                    if (count > 112)
                    {
                        need = b0 & 3u;
                        step = kEndLiterals;
                    }
                    else
                    {
                        need = count;
                        step = kLiterals;
                    }
                }
                break;
            }
            case kShort:
                command[1] = *in++;
                --avail;
                copyCount = ((command[0] >> 2) & 7u) + 2;
                need = command[0] & 3u;
                step = kShortLiterals;
                break;
            case kShortLiterals:
                if (!copyLiterals())
                {
                    full = true;
                    goto stop;
                }
                if (!startRepeat(((command[0] & 0x60u) << 3) + command[1] + 1))
                    goto stop;
                step = kShortRepeat;
                [[fallthrough]];
            case kShortRepeat:
                if (!repeat())
                {
                    full = true;
                    goto stop;
                }
                need = 1;
                step = kCommand;
                break;
            case kMedium:
                command[1] = in[0];
                command[2] = in[1];
                in += 2;
                avail -= 2;
                copyCount = (command[0] & 0x3Fu) + 3;
                need = command[1] >> 6;
                step = kMediumLiterals;
                break;
            case kMediumLiterals:
                if (!copyLiterals())
                {
                    full = true;
                    goto stop;
                }
                if (!startRepeat(((command[1] & 0x3Fu) << 8) + command[2] + 1))
                    goto stop;
                step = kMediumRepeat;
                [[fallthrough]];
            case kMediumRepeat:
                if (!repeat())
                {
                    full = true;
                    goto stop;
                }
                need = 1;
                step = kCommand;
                break;
            case kLong:
                command[1] = in[0];
                command[2] = in[1];
                command[3] = in[2];
                in += 3;
                avail -= 3;
                copyCount = ((command[0] & 0x0Cu) << 6) + command[3] + 4;
                need = command[0] & 3u;
                step = kLongLiterals;
                break;
            case kLongLiterals:
                if (!copyLiterals())
                {
                    full = true;
                    goto stop;
                }
                if (!startRepeat((static_cast<std::uint32_t>(command[1]) << 8) +
                                 ((command[0] & 0x10u) << 12) + command[2] + 1))
                    goto stop;
                step = kLongRepeat;
                [[fallthrough]];
            case kLongRepeat:
                if (!repeat())
                {
                    full = true;
                    goto stop;
                }
                need = 1;
                step = kCommand;
                break;
            case kLiterals:
                if (!copyLiterals())
                {
                    full = true;
                    goto stop;
                }
                need = 1;
                step = kCommand;
                break;
            case kEndLiterals:
                if (!copyLiterals())
                {
                    full = true;
                    goto stop;
                }
                end = 1;
                need = kEnded;
                break;
            default:
                error = 1;
                need = kEnded;
                break;
        }
    }
stop:
    available = avail;
    input = in;
    output = out;
    outputWanted = wanted;
    windowPosition = pos;
    return full && !error;
}
