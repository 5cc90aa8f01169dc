#include "Resource/PackageDecompressor.h"

#include <bit>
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

// The same repeat where the block has at least 16 bytes to spare past it: whole 16- or 8-byte moves
// may write up to 15 bytes past the repeat, into block bytes not produced yet, which the commands
// that follow write again. Every move reads bytes already final: it reaches `offset` back and is
// no wider than the offset. A pattern shorter than eight bytes is first spread over eight bytes in
// a register (the bytes loaded past the pattern are masked off), then repeated eight at a time
// from a whole number of its periods back.
inline void RepeatWithSlack(std::uint8_t* d, std::uint32_t offset, std::uint32_t n)
{
    if (offset >= 16)
    {
        for (std::uint32_t i = 0; i < n; i += 16)
            Move<16>(d + i, d + i - offset);
        return;
    }
    std::uint32_t distance = offset;
    if (offset < 8)
    {
        if constexpr (std::endian::native != std::endian::little)
        {
            RepeatExact(d, offset, n);
            return;
        }
        if (offset == 1)
        {
            std::memset(d, d[-1], n);
            return;
        }
        std::uint64_t v;
        std::memcpy(&v, d - offset, 8);
        v &= ~std::uint64_t{0} >> (64 - 8 * offset);
        v |= v << (8 * offset);
        if (offset < 4)
            v |= v << (16 * offset);
        std::memcpy(d, &v, 8);
        distance = offset * ((8 + offset - 1) / offset);
    }
    else
        Move<8>(d, d - offset);
    for (std::uint32_t i = 8; i < n; i += 8)
        Move<8>(d + i, d + i - distance);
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

namespace
{
// The hot fields of a decompressor as locals for one Run; Store puts them back.
struct Cursor
{
    PackageDecompressor& d;
    std::uint32_t avail;
    const std::uint8_t* in;
    std::uint8_t* out;
    std::uint32_t wanted;
    std::uint32_t pos;

    explicit Cursor(PackageDecompressor& state)
        : d(state), avail(state.available), in(state.input), out(state.output), wanted(state.outputWanted),
          pos(state.windowPosition)
    {
    }
    void Store()
    {
        d.available = avail;
        d.input = in;
        d.output = out;
        d.outputWanted = wanted;
        d.windowPosition = pos;
    }
    void Fail()
    {
        d.error = 1;
        d.need = PackageDecompressor::kEnded;
    }
    void Take(std::uint32_t n)
    {
        in += n;
        avail -= n;
    }

    // Moves the `need` literal bytes still owed; false when the block fills first.
    bool CopyLiterals()
    {
        const std::uint32_t n = d.need < wanted ? d.need : wanted;
        for (std::uint32_t i = 0; i < n; ++i)
        {
            const std::uint8_t b = in[i];
            g_window[(pos + i) & (PackageDecompressor::kWindowSize - 1)] = b;
            out[i] = b;
        }
        in += n;
        out += n;
        pos += n;
        wanted -= n;
        avail -= n;
        d.need -= n;
        return d.need == 0;
    }

    // Points the repeat `offset` bytes back; a fault when that is before the stream or the window.
    bool StartRepeat(std::uint32_t offset)
    {
        if (offset > pos || offset > PackageDecompressor::kWindowSize)
        {
            Fail();
            return false;
        }
        d.copySource = pos - offset;
        return true;
    }

    // Repeats copyCount + 1 bytes from the window; false when the block fills first.
    bool Repeat()
    {
        // copyCount + 1 bytes are owed; the block takes at most `wanted` of them.
        const std::uint32_t owed = d.copyCount + 1;
        const std::uint32_t n = owed < wanted ? owed : wanted;
        std::uint32_t source = d.copySource;
        for (std::uint32_t i = 0; i < n; ++i)
        {
            const std::uint8_t b = g_window[(source + i) & (PackageDecompressor::kWindowSize - 1)];
            g_window[(pos + i) & (PackageDecompressor::kWindowSize - 1)] = b;
            out[i] = b;
        }
        d.copySource = source + n;
        out += n;
        pos += n;
        wanted -= n;
        if (n == owed)
        {
            d.copyCount = 0;
            return true;
        }
        d.copyCount = owed - n - 1;
        return false;
    }

    bool FastCommands();
};

// Whole commands at a command boundary: all of the command and its literals are in the input and its
// bytes fit in the block. Bytes produced here go to the output only; matches read them from there and
// older bytes from the window, which takes the run's last bytes at the end. Anything else (an end
// command, a bad offset, a command cut by the input or the block) is left to the byte steps at the
// same point, so the result is the byte loop's. False when no command was decoded.
bool Cursor::FastCommands()
{
    constexpr std::uint32_t kWindowSize = PackageDecompressor::kWindowSize;
    // Locals, as the stores to the output could otherwise be taken to change the cursor.
    std::uint32_t avail = this->avail, wanted = this->wanted, pos = this->pos;
    const std::uint8_t* in = this->in;
    std::uint8_t* out = this->out;
    std::uint8_t* const out0 = out;
    const std::uint32_t pos0 = pos;
    const std::uint8_t* last = nullptr;
    std::uint32_t lastSource = d.copySource;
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
        // Block bytes left after this command, free to be overwritten meanwhile.
        const std::uint32_t spare = wanted - literals - length;
        last = in;
        in += commandBytes;
        if (literals)
        {
            if (spare >= 16 && avail - commandBytes - literals >= 16)
            {
                // Room past the command in both: whole 16-byte moves, their excess rewritten later.
                for (std::uint32_t i = 0; i < literals; i += 16)
                    Move<16>(out + i, in + i);
            }
            else if (literals < 4 && length && avail - commandBytes >= 4)
                Move<4>(out, in); // the repeat that follows rewrites the bytes past the literals
            else
                CopyExact(out, in, literals);
        }
        in += literals;
        out += literals;
        pos += literals;
        avail -= commandBytes + literals;
        wanted -= literals + length;
        if (!length)
            continue;
        const std::uint32_t source = pos - offset;
        if (source >= pos0)
        {
            if (spare >= 16)
                RepeatWithSlack(out, offset, length);
            else
                RepeatExact(out, offset, length);
        }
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
    this->avail = avail;
    this->wanted = wanted;
    this->pos = pos;
    this->in = in;
    this->out = out;
    // The state the byte loop leaves after the same commands.
    const std::uint32_t lastBytes = last[0] < 0x80 ? 2 : last[0] < 0xC0 ? 3 : last[0] < 0xE0 ? 4 : 1;
    for (std::uint32_t i = 0; i < lastBytes; ++i)
        d.command[i] = last[i];
    d.copySource = lastSource;
    const std::uint32_t produced = pos - pos0;
    const std::uint32_t keep = produced < kWindowSize ? produced : kWindowSize;
    const std::uint32_t from = pos - keep;
    const std::uint32_t at = from & (kWindowSize - 1);
    const std::uint32_t first = keep < kWindowSize - at ? keep : kWindowSize - at;
    std::memcpy(g_window + at, out - keep, first);
    std::memcpy(g_window, out - keep + first, keep - first);
    return true;
}

// What a byte step leaves the loop to do.
enum class Flow
{
    Next, // the step is done; go on while the input holds what the next one needs
    Full, // the output block is full
    Stop, // the stream failed
};

// The header: the magic, the field that some magics skip, the three- or four-byte total size.
void HeaderStep(Cursor& c)
{
    PackageDecompressor& d = c.d;
    switch (d.step)
    {
        case kStart:
            d.need = 2;
            d.step = kMagic;
            break;
        case kMagic:
            d.magic = (static_cast<std::uint32_t>(c.in[0]) << 8) | c.in[1];
            c.Take(2);
            d.need = 3;
            d.step = d.magic == 0x11FB ? kSkip : kSize3;
            break;
        case kSkip:
            c.Take(3);
            d.need = 3;
            d.step = kSize3;
            break;
        case kSize3:
            d.totalSize = (static_cast<std::uint32_t>(c.in[0]) << 16) |
                          (static_cast<std::uint32_t>(c.in[1]) << 8) | c.in[2];
            c.Take(3);
            d.need = 1;
            d.step = (d.magic == 0x15FB || d.magic == 0x16FB) ? kSize4 : kCommand;
            break;
        default: // kSize4
            d.totalSize = (d.totalSize << 8) | c.in[0];
            c.Take(1);
            d.need = 1;
            d.step = kCommand;
            break;
    }
}

// A command's first byte chooses its form and the bytes the form reads next.
void CommandStep(Cursor& c)
{
    PackageDecompressor& d = c.d;
    const std::uint8_t b0 = c.in[0];
    c.Take(1);
    d.command[0] = b0;
    if (b0 < 0x80)
    {
        d.need = 1;
        d.step = kShort;
    }
    else if (b0 < 0xC0)
    {
        d.need = 2;
        d.step = kMedium;
    }
    else if (b0 < 0xE0)
    {
        d.need = 3;
        d.step = kLong;
    }
    else
    {
        const std::uint32_t count = (b0 & 0x1Fu) * 4 + 4;
        if (count > 112)
        {
            d.need = b0 & 3u;
            d.step = kEndLiterals;
        }
        else
        {
            d.need = count;
            d.step = kLiterals;
        }
    }
}

// The rest of a repeat command's bytes, with its repeat length and literal count, for the three
// forms: short (two bytes), medium (three) and long (four).
void ShortCommand(Cursor& c)
{
    PackageDecompressor& d = c.d;
    d.command[1] = c.in[0];
    c.Take(1);
    d.copyCount = ((d.command[0] >> 2) & 7u) + 2;
    d.need = d.command[0] & 3u;
    d.step = kShortLiterals;
}
void MediumCommand(Cursor& c)
{
    PackageDecompressor& d = c.d;
    d.command[1] = c.in[0];
    d.command[2] = c.in[1];
    c.Take(2);
    d.copyCount = (d.command[0] & 0x3Fu) + 3;
    d.need = d.command[1] >> 6;
    d.step = kMediumLiterals;
}
void LongCommand(Cursor& c)
{
    PackageDecompressor& d = c.d;
    d.command[1] = c.in[0];
    d.command[2] = c.in[1];
    d.command[3] = c.in[2];
    c.Take(3);
    d.copyCount = ((d.command[0] & 0x0Cu) << 6) + d.command[3] + 4;
    d.need = d.command[0] & 3u;
    d.step = kLongLiterals;
}

// The repeat offset of the command in d.command for each form.
std::uint32_t ShortOffset(const std::uint8_t* k)
{
    return ((k[0] & 0x60u) << 3) + k[1] + 1;
}
std::uint32_t MediumOffset(const std::uint8_t* k)
{
    return ((k[1] & 0x3Fu) << 8) + k[2] + 1;
}
std::uint32_t LongOffset(const std::uint8_t* k)
{
    return (static_cast<std::uint32_t>(k[1]) << 8) + ((k[0] & 0x10u) << 12) + k[2] + 1;
}

// The copy step every repeat command shares: its literals, then (at `repeatStep`) the repeat from
// `offset` back, each resumable where the block filled.
Flow LiteralsAndRepeat(Cursor& c, std::uint32_t repeatStep, std::uint32_t offset)
{
    PackageDecompressor& d = c.d;
    if (d.step != repeatStep)
    {
        if (!c.CopyLiterals())
            return Flow::Full;
        if (!c.StartRepeat(offset))
            return Flow::Stop;
        d.step = repeatStep;
    }
    if (!c.Repeat())
        return Flow::Full;
    d.need = 1;
    d.step = kCommand;
    return Flow::Next;
}

// A run of literals alone; the end command's literals end the stream.
Flow LiteralsStep(Cursor& c)
{
    PackageDecompressor& d = c.d;
    if (!c.CopyLiterals())
        return Flow::Full;
    if (d.step == kEndLiterals)
    {
        d.end = 1;
        d.need = PackageDecompressor::kEnded;
    }
    else
    {
        d.need = 1;
        d.step = kCommand;
    }
    return Flow::Next;
}

// One byte step of the resumable decoder, at d.step with the input holding d.need bytes.
Flow ByteStep(Cursor& c)
{
    PackageDecompressor& d = c.d;
    switch (d.step)
    {
        case kStart:
        case kMagic:
        case kSkip:
        case kSize3:
        case kSize4:
            HeaderStep(c);
            return Flow::Next;
        case kCommand:
            CommandStep(c);
            return Flow::Next;
        case kShort:
            ShortCommand(c);
            return Flow::Next;
        case kMedium:
            MediumCommand(c);
            return Flow::Next;
        case kLong:
            LongCommand(c);
            return Flow::Next;
        case kShortLiterals:
        case kShortRepeat:
            return LiteralsAndRepeat(c, kShortRepeat, ShortOffset(d.command));
        case kMediumLiterals:
        case kMediumRepeat:
            return LiteralsAndRepeat(c, kMediumRepeat, MediumOffset(d.command));
        case kLongLiterals:
        case kLongRepeat:
            return LiteralsAndRepeat(c, kLongRepeat, LongOffset(d.command));
        case kLiterals:
        case kEndLiterals:
            return LiteralsStep(c);
        default:
            c.Fail();
            return Flow::Next;
    }
}
} // namespace

bool PackageDecompressor::Run()
{
    Cursor c(*this);
    bool full = false;
    while (!error && c.avail >= need)
    {
        if (step == kCommand && c.FastCommands())
            continue;
        const Flow flow = ByteStep(c);
        if (flow == Flow::Full)
            full = true;
        if (flow != Flow::Next)
            break;
    }
    c.Store();
    return full && !error;
}
