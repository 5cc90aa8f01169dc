/*
 * Writes streamed animation files from a few numeric options and prints what the game's stream
 * window returns for chosen times. Both commands check all their options before touching a file.
 * AnimStream then sets up the file system, opens one AnimationStream and seeks it through the
 * times in order, so the window left by one time is the start for the next. The stream has to be
 * closed and destroyed before the file system is shut down.
 */
#include "AnimStream.h"

#include "ToolMessages.h"
#include "datawriters/AnimStreamWriter.h"

#include "GameUpdate/Animation/AnimationStream.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Memory/MallocMemory.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace
{

constexpr tool::Option kPackRows[] = {
    {"--out", "FILE.sfa", "the file to write"},
    {"--slots", "N", "streamed slots, 1..4096 (default 5)"},
    {"--frames", "N", "frame records, 0..65535 (default 100)"},
    {"--record-size", "N", "bytes per record (default 12 x slots)"},
    {"--data-start", "N", "offset of record 0 (default 16 + 2 x slots, rounded up to 4)"},
    {"--table-offset", "N", "offset of the key-offset table (default 16)"},
};

constexpr tool::Option kStreamRows[] = {
    {"--times", "T[,T...]", "times in frames, each 0 or more, sought in the order given"},
    {"--slots", "S[,S...]", "slots to print (default 1 to the table count)"},
};

// A null text means the option was not given: that counts as success and leaves *out at its
// default. false is returned only for a value that was given and does not parse within max.
bool Number(const std::string* text, std::uint64_t max, std::uint32_t* out)
{
    std::uint64_t v = 0;
    if (!text)
        return true;
    if (!tool::ParseUnsigned(*text, max, &v))
        return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

// getline yields no piece after a final comma and none for an empty text: "1,2," gives two pieces.
// An empty piece in the middle, as in "1,,2", is kept.
std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream ss(text);
    for (std::string p; std::getline(ss, p, ',');)
        parts.push_back(p);
    return parts;
}

} // namespace

const std::span<const tool::Option> kPackStreamOptions = kPackRows;
const std::span<const tool::Option> kStreamOptions = kStreamRows;

int AnimPackStream(const tool::Args& args)
{
    const std::string* out = args.Value("--out");
    if (!out)
        return tool::UsageError("pack-stream needs --out FILE.sfa");
    AnimStreamDesc d;
    std::uint32_t recordSize = 0, dataStart = 0, tableOffset = 0;
    if (!Number(args.Value("--slots"), 4096, &d.slots) || d.slots == 0)
        return tool::UsageError("--slots wants 1..4096");
    if (!Number(args.Value("--frames"), 65535, &d.frames))
        return tool::UsageError("--frames wants 0..65535");
    // The field is written only when the option is present, so an explicit 0 differs from no
    // value. By the option texts, the default of 5 slots gives records of 60 bytes and a data
    // start of 26 rounded up to 28.
    if (args.Value("--record-size"))
    {
        if (!Number(args.Value("--record-size"), 65535, &recordSize))
            return tool::UsageError("--record-size wants 0..65535");
        d.recordSize = recordSize;
    }
    if (args.Value("--data-start"))
    {
        if (!Number(args.Value("--data-start"), 65535, &dataStart))
            return tool::UsageError("--data-start wants 0..65535");
        d.dataStart = dataStart;
    }
    if (args.Value("--table-offset"))
    {
        if (!Number(args.Value("--table-offset"), 0xFFFFFFFFu, &tableOffset))
            return tool::UsageError("--table-offset wants a 32-bit offset");
        d.tableOffset = tableOffset;
    }
    const std::vector<std::uint8_t> bytes = WriteAnimStream(d);
    // Needed only for the printed line, which reports the start and record size that result from
    // the defaults.
    const AnimStreamLayout l = AnimStreamLayoutOf(d);
    std::FILE* f = std::fopen(out->c_str(), "wb");
    if (!f)
        return tool::SystemError(*out, errno);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Kept now because fclose may change errno before the failed write is reported.
    const int error = errno;
    // fclose stands first so that it runs even after a failed write. It also flushes buffered
    // bytes, so its failure means the file is incomplete.
    if (std::fclose(f) != 0 || !written)
        return tool::SystemError(*out, written ? errno : error);
    std::printf("stream slots=%u frames=%u start=%u record=%u bytes=%zu\n", d.slots, d.frames, l.dataStart,
                l.recordSize, bytes.size());
    return tool::kExitOk;
}

int AnimStream(const tool::Args& args)
{
    const std::string& file = args.operands[0];
    const std::string* timesText = args.Value("--times");
    if (!timesText)
        return tool::UsageError("stream needs --times T[,T...]");
    // The typed text stays beside the value so that the output repeats the time exactly as it was
    // given.
    std::vector<std::pair<std::string, float>> times;
    for (const std::string& t : Split(*timesText))
    {
        double v = 0;
        // The upper bound keeps trunc(t) + 1 within a signed 32-bit frame number in the loop
        // below.
        if (!tool::ParseDouble(t, &v) || v < 0 || v > 1.0e9)
            return tool::UsageError("--times wants times of 0 or more, not '" + t + "'");
        times.emplace_back(t, static_cast<float>(v));
    }
    // Left empty without --slots and filled from the table count once the stream is open.
    std::vector<std::uint32_t> slots;
    if (const std::string* s = args.Value("--slots"))
        for (const std::string& t : Split(*s))
        {
            std::uint64_t v = 0;
            if (!tool::ParseUnsigned(t, 0xFFFFFFFFu, &v))
                return tool::UsageError("--slots wants slot numbers, not '" + t + "'");
            slots.push_back(static_cast<std::uint32_t>(v));
        }
    std::error_code ec;
    // Something that exists but is not a regular file is reported as a directory, anything else as
    // missing.
    if (!std::filesystem::is_regular_file(file, ec))
        return tool::SystemError(file, std::filesystem::exists(file, ec) ? EISDIR : ENOENT);
    // Made absolute because the data root becomes "/" next, where a path relative to the working
    // directory would not be found.
    const std::string path = std::filesystem::absolute(file, ec).string();

    host::FilesSetDataRoot("/");
    const bool files = FILESYS_init(16, 0, 16);
    // Declared outside the inner block so that it outlives the stream that uses it.
    MallocMemory heap;
    int status = tool::kExitOk;
    {
        // The block ends the stream's life before FILESYS_shutdown below.
        AnimationStream stream(path.c_str());
        if (!stream.OpenFile())
            status = tool::SystemError(file, ENOENT);
        else
        {
            stream.SetHeap(&heap);
            if (!stream.Open())
                status = tool::Refused(file, "not a streamed animation the reader accepts");
        }
        if (status == tool::kExitOk)
        {
            AnimationStream::SetCurrent(&stream);
            // Slots are numbered from 1, so the table count itself is the last one.
            if (slots.empty())
                for (std::uint32_t s = 1; s <= stream.TableCount(); ++s)
                    slots.push_back(s);
            for (const auto& [text, t] : times)
            {
                const bool ok = stream.SeekToTime(t);
                std::printf("time %s ok=%d first=%d next=%u reads=%u seeks=%u\n", text.c_str(), ok ? 1 : 0,
                            stream.WindowFirst(), stream.NextFrame(), stream.RecordsRead(), stream.Seeks());
                // Prints the two frames around the time: 7.6 gives frames 7 and 8, and a whole 7
                // gives the same two.
                const std::int32_t k0 = static_cast<std::int32_t>(std::trunc(t));
                for (std::uint32_t s : slots)
                    for (std::int32_t k : {k0, k0 + 1})
                    {
                        Vec3 v;
                        // The frame's place in a window of three, held to 0..2 so that
                        // WindowRecord gets a valid index. With the window starting at 6, frame 8
                        // gives 2 and frame 9 also gives 2. It affects only the record number
                        // printed, not the key.
                        std::int32_t d = k - stream.WindowFirst();
                        d = d < 0 ? 0 : (d > 2 ? 2 : d);
                        if (stream.GetKey(s, k, v))
                            std::printf("slot %u frame %d record %d %.9g %.9g %.9g\n", s, k,
                                        stream.WindowRecord(d), v.x, v.y, v.z);
                        else
                            std::printf("slot %u frame %d none\n", s, k);
                    }
            }
        }
        stream.Close();
    }
    // Shut down only if the start succeeded.
    if (files)
        FILESYS_shutdown();
    return status;
}
