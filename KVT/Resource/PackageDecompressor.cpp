#include "Resource/PackageDecompressor.h"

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

    while (!error && avail >= need)
    {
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
