/*
 * Converts between 16-bit PCM samples and RIFF/WAVE bytes, in memory or on disk. WavWrite encodes
 * with WavEncode and puts the file in place by renaming a temporary one. WavRead loads the whole
 * file and passes it to WavDecode, which walks the chunks with a Cursor and accepts one to six
 * channels. Failures return false with a message if the caller gave a string for it.
 */
#include "datawriters/WavFile.h"

#include "datawriters/ImageFile.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{

void put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void put32(std::vector<uint8_t>& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void putTag(std::vector<uint8_t>& b, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(tag[i]));
}

// PCM sub-format GUID {00000001-0000-0010-8000-00aa00389b71}, as stored.
constexpr uint8_t kPcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Bounded little-endian cursor over the file.
struct Cursor
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    // Written as a subtraction so that a huge n cannot overflow a sum. It holds only while at <=
    // size, which WavDecode restores after each chunk.
    bool has(size_t n) const { return n <= size - at; }
    // Takes an offset from the start of the file, not from at, and checks nothing: the caller must
    // have tested the range with has.
    uint32_t u16(size_t o) const { return data[o] | (data[o + 1] << 8); }
    uint32_t u32(size_t o) const { return u16(o) | (u16(o + 2) << 16); }
};

bool fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what;
    return false;
}

} // namespace

// Expects frames * channels interleaved samples. Up to two channels get the plain 16-byte format
// chunk; more get the 40-byte extensible one, which can say which speakers are meant.
std::vector<uint8_t> WavEncode(const int16_t* samples, uint64_t frames, int channels, uint32_t rate)
{
    const bool extensible = channels > 2;
    const uint64_t dataBytes = frames * static_cast<uint64_t>(channels) * 2;
    const uint32_t fmtBytes = extensible ? 40 : 16;
    std::vector<uint8_t> b;
    // 68 is the largest header: 12 for RIFF and WAVE, 8 + 40 for the format chunk and 8 for the
    // data chunk's head.
    b.reserve(static_cast<size_t>(dataBytes) + 68);
    putTag(b, "RIFF");
    // Counts everything after this field: 100 stereo frames are 400 data bytes, so 4 + 8 + 16 + 8
    // + 400 = 436 in a file of 444 bytes.
    put32(b, static_cast<uint32_t>(4 + 8 + fmtBytes + 8 + dataBytes));
    putTag(b, "WAVE");
    putTag(b, "fmt ");
    put32(b, fmtBytes);
    put16(b, extensible ? 0xFFFE : 1);
    put16(b, static_cast<uint32_t>(channels));
    put32(b, rate);
    put32(b, rate * static_cast<uint32_t>(channels) * 2);
    put16(b, static_cast<uint32_t>(channels) * 2);
    put16(b, 16);
    if (extensible)
    {
        // Length of the extension after this field: 2 bytes of valid bits, 4 of speaker mask and
        // 16 of GUID. With the 16 basic bytes and this field that makes 40.
        put16(b, 22);
        put16(b, 16);
        // Speaker mask: 0x33 is front and back pairs, 0x3F is 5.1. Other counts get 0, which
        // assigns no speakers.
        put32(b, channels == 4 ? 0x33 : (channels == 6 ? 0x3F : 0));
        for (uint8_t g : kPcmGuid)
            b.push_back(g);
    }
    putTag(b, "data");
    put32(b, static_cast<uint32_t>(dataBytes));
    // Samples are two bytes each, so the data length is even and needs no pad byte.
    for (uint64_t i = 0; i < frames * static_cast<uint64_t>(channels); ++i)
        put16(b, static_cast<uint16_t>(samples[i]));
    return b;
}

bool WavWrite(const std::string& path, const int16_t* samples, uint64_t frames, int channels, uint32_t rate,
              std::string* error)
{
    const std::vector<uint8_t> bytes = WavEncode(samples, frames, channels, rate);
    // Beside the target, so the rename stays within one folder. Until then path is untouched, and
    // a failed write leaves what was there.
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return fail(error, "cannot create " + temp);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Pushes buffered bytes out before the check, so that a full disk shows up here and not
        // unnoticed when the stream closes.
        out.flush();
        if (!out)
        {
            std::remove(temp.c_str());
            return fail(error, "cannot write " + temp);
        }
    }
    // Done after the inner block, whose end closes the stream.
    if (std::rename(temp.c_str(), path.c_str()) != 0)
    {
        std::remove(temp.c_str());
        return fail(error, "cannot rename " + temp + " to " + path);
    }
    return true;
}

// Reads the first data chunk that follows a valid format chunk and skips chunks it does not know.
// out is written only once that data chunk is found, so a failure leaves it as it was.
bool WavDecode(const uint8_t* bytes, size_t size, WavData* out, std::string* error)
{
    Cursor c{bytes, size};
    // The size test comes first, so an empty or short buffer is refused before any byte is read.
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return fail(error, "not a RIFF/WAVE file");
    c.at = 12;
    bool haveFmt = false;
    int channels = 0;
    uint32_t rate = 0;
    while (c.has(8))
    {
        const size_t tag = c.at;
        const uint32_t length = c.u32(c.at + 4);
        c.at += 8;
        // Once this passes, every offset below length can be read without another test.
        if (!c.has(length))
            return fail(error, std::string("chunk '") +
                                   std::string(reinterpret_cast<const char*>(bytes + tag), 4) +
                                   "' runs past the end of the file");
        if (std::memcmp(bytes + tag, "fmt ", 4) == 0)
        {
            if (length < 16)
                return fail(error, "format chunk too short");
            const uint32_t format = c.u16(c.at);
            channels = static_cast<int>(c.u16(c.at + 2));
            rate = c.u32(c.at + 4);
            const uint32_t align = c.u16(c.at + 12);
            const uint32_t bits = c.u16(c.at + 14);
            if (format == 0xFFFE)
            {
                // The GUID starts 24 bytes into the chunk, so the full 40 must be there before it
                // is compared.
                if (length < 40 || std::memcmp(bytes + c.at + 24, kPcmGuid, 16) != 0)
                    return fail(error, "extensible format is not PCM");
            }
            else if (format != 1)
                return fail(error, "format " + std::to_string(format) + " is not PCM");
            if (bits != 16)
                return fail(error, std::to_string(bits) + "-bit samples (only 16-bit PCM is read)");
            if (channels < 1 || channels > 6)
                return fail(error, std::to_string(channels) + " channels (1 to 6 are read)");
            if (rate < 1 || rate > 65535)
                return fail(error, "rate " + std::to_string(rate) + " Hz (1 to 65535 are read)");
            if (align != static_cast<uint32_t>(channels) * 2)
                return fail(error, "block alignment does not match the channel count");
            haveFmt = true;
        }
        else if (std::memcmp(bytes + tag, "data", 4) == 0)
        {
            // Also guards the division below: a format chunk that passed has at least one channel,
            // so frameBytes is not 0.
            if (!haveFmt)
                return fail(error, "data chunk before the format chunk");
            const size_t frameBytes = static_cast<size_t>(channels) * 2;
            // Drops an incomplete last frame: with 6 channels a frame is 12 bytes, so a length of
            // 30 gives 2 frames and ignores 6 bytes.
            const size_t frames = length / frameBytes;
            out->channels = channels;
            out->rate = rate;
            out->samples.resize(frames * static_cast<size_t>(channels));
            for (size_t i = 0; i < out->samples.size(); ++i)
                out->samples[i] = static_cast<int16_t>(c.u16(c.at + 2 * i));
            return true;
        }
        // Chunks start on even offsets, so a length of 5 moves on by 6.
        c.at += length + (length & 1);
        // An odd last chunk may lack its pad byte, leaving at one past the end. Unclamped, size -
        // at in has would wrap to a huge number.
        if (c.at > size)
            c.at = size;
    }
    return fail(error, haveFmt ? "no data chunk" : "no format chunk");
}

bool WavRead(const std::string& path, WavData* out, std::string* error)
{
    // The shared whole-file read: a folder fails with its error instead of throwing from the
    // stream, a FIFO is refused instead of waited on.
    std::vector<uint8_t> bytes;
    // A local string, because the reader needs one to write to while the caller's error may be
    // null.
    std::string readError;
    std::error_code missing;
    // The existence test only picks the message, and the error_code form keeps it from throwing.
    if (!ImageReadFile(path, bytes, readError))
        return fail(error, std::filesystem::exists(path, missing) ? readError : "cannot open " + path);
    return WavDecode(bytes.data(), bytes.size(), out, error);
}
