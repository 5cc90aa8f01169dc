/*
 * Codes and decodes loading-screen images from the command line. RunTool is given the command
 * table, and the handler it names checks its options, reads its operands, hands the bytes to
 * LoadImageWriter, MacroblockDecoder or M1vStream and writes the result. Handlers and file helpers
 * return an exit status, and a nonzero status from a helper ends the handler at once. Size and
 * coding flags are passed apart from the image bytes, so decode needs the same ones the data was
 * coded with.
 */
#include "LoadImgTool.h"

#include "M1vStream.h"
#include "Platform/BuiltinData.h"
#include "Platform/MacroblockDecoder.h"
#include "Platform/ShapeFile.h"
#include "common/ToolCommand.h"
#include "common/ToolFiles.h"
#include "common/ToolMessages.h"
#include "datawriters/ImageFile.h"
#include "datawriters/LoadImageWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// errno has to be read straight after the failed read, before another call can change it. Callers
// treat any nonzero return as failure, so kExitOk must be 0.
int ReadFile(const std::string& path, std::vector<std::uint8_t>& out)
{
    if (!tool::ReadWholeFile(path, &out))
        return tool::SystemError(path, errno);
    return tool::kExitOk;
}

int WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::string error;
    if (!ImageWriteFile(path, bytes, error))
        return tool::FileError(path, error);
    return tool::kExitOk;
}

// "WxH" with sides of 1 to 4096.
bool ParseSize(const tool::Args& args, int& w, int& h, int& status)
{
    const std::string* v = args.Value("--size");
    if (!v)
    {
        status = tool::UsageError("--size WxH is needed");
        return false;
    }
    const std::size_t x = v->find('x');
    std::uint64_t a = 0, b = 0;
    // ParseUnsigned is given only an upper limit, so zero needs its own test. The limit of 4096
    // keeps the sides within the 16-bit values Shape casts to, and decode's pixel buffer at 4096 *
    // 4096 * 4 bytes, 64 MiB, at most.
    if (x == std::string::npos || !tool::ParseUnsigned(v->substr(0, x), 4096, &a) ||
        !tool::ParseUnsigned(v->substr(x + 1), 4096, &b) || a == 0 || b == 0)
    {
        status = tool::BadValue("--size", *v, "WxH with sides of 1 to 4096");
        return false;
    }
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

// The image data of a shape file's entry TAG, or the bytes themselves when they are no shape file.
bool ImageOf(const std::vector<std::uint8_t>& bytes, const std::string& tag, std::vector<std::uint8_t>& out,
             std::string& error)
{
    // Three bytes decide, whatever the fourth is, so bare image data that happens to begin with
    // SHP is also handed to cSHAPE::Load.
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "SHP", 3) == 0)
    {
        cSHAPEDescriptor d;
        if (!cSHAPE::Load(bytes.data(), static_cast<std::uint32_t>(bytes.size()), d))
        {
            error = "not a shape file the game reads";
            return false;
        }
        for (std::uint32_t i = 0; i < d.images; ++i)
        {
            // Directory entries are 8 bytes each after a 16-byte header, and an entry starts with
            // its four-character tag: entry 2 is at byte 32. The image's own entry number is used
            // because i counts images, not entries.
            const std::uint8_t* entry = d.data + 16 + 8 * d.image[i].entry;
            // Four characters are compared, so a tag of another length matches nothing. An image
            // without level 0 is passed over, and of the matching ones the first wins.
            if (std::string(reinterpret_cast<const char*>(entry), 4) == tag && d.image[i].levels[0])
            {
                out.assign(d.image[i].levels[0], d.image[i].levels[0] + d.image[i].levelBytes[0]);
                return true;
            }
        }
        error = "no image \"" + tag + "\" in the shape file";
        return false;
    }
    out = bytes;
    return true;
}

int Encode(const tool::Args& args)
{
    ImageRgba image;
    std::string error;
    const std::string& in = args.operands[0];
    if (!ImageRead(in, image, error))
        return tool::FileError(in, error);
    LoadImageOptions o;
    if (const std::string* v = args.Value("--quant"))
    {
        std::uint64_t q = 0;
        if (!tool::ParseUnsigned(*v, 31, &q) || q == 0)
            return tool::BadValue("--quant", *v, "a quantiser of 1 to 31");
        o.quant = static_cast<int>(q);
    }
    o.quantSteps = args.Has("--quant-steps");
    o.dcOnly = args.Has("--dc-only");
    o.rows = args.Has("--rows");
    o.mpeg2Escape = args.Has("--mpeg2-escape");
    o.altTable = args.Has("--alt-table");
    o.alpha4 = args.Has("--alpha4");
    if ((o.mpeg2Escape || o.altTable) && !o.rows)
        return tool::UsageError("--mpeg2-escape and --alt-table need --rows");
    if (o.alpha4 && !args.Has("--alpha"))
        return tool::UsageError("--alpha4 needs --alpha");
    // Declared outside the block because o.alpha only points to it; it has to live until Encode
    // returns.
    std::vector<std::uint8_t> alpha;
    if (const std::string* a = args.Value("--alpha"))
    {
        if (o.rows)
            return tool::UsageError("--alpha needs column order (no --rows)");
        ImageRgba plane;
        if (!ImageRead(*a, plane, error))
            return tool::FileError(*a, error);
        if (plane.width != image.width || plane.height != image.height)
            return tool::Refused(*a, "the alpha plane is not the picture's size");
        // One byte per pixel is kept, the red one, so a coloured input loses its green and blue.
        // The size check above makes the count match the picture's pixels.
        for (std::size_t i = 0; i < plane.rgba.size(); i += 4)
            alpha.push_back(plane.rgba[i]);
        o.alpha = &alpha;
    }
    std::vector<std::uint8_t> out;
    if (!LoadImageWriter::Encode(image, o, out, error))
        return tool::Refused(in, error);
    return WriteFile(args.operands[1], out);
}

int Decode(const tool::Args& args)
{
    const bool builtin = args.Has("--builtin");
    // Exactly one operand goes with --builtin and two without. The test relies on the command
    // table allowing just 1 or 2 operands.
    if (builtin != (args.operands.size() == 1))
        return tool::UsageError("decode takes IN OUT.ppm, or --builtin OUT.ppm");
    // These 512s hold for the built-in image alone; otherwise ParseSize replaces them or fails.
    // With --builtin a --size is not looked at.
    int w = 512, h = 512, status = 0;
    if (!builtin && !ParseSize(args, w, h, status))
        return status;
    std::uint64_t flags = 0;
    if (const std::string* v = args.Value("--flags"))
        if (!tool::ParseUnsigned(*v, 15, &flags))
            return tool::BadValue("--flags", *v, "decoder flags of 0 to 15");
    std::vector<std::uint8_t> bytes;
    const std::string in = builtin ? std::string("the built-in boot image") : args.operands[0];
    if (builtin)
    {
        const std::span<const std::uint8_t> b = BuiltinBootImage();
        bytes.assign(b.begin(), b.end());
    }
    else if (const int s = ReadFile(in, bytes))
        return s;
    const std::string* tag = args.Value("--name");
    std::vector<std::uint8_t> data;
    std::string error;
    if (!ImageOf(bytes, tag ? *tag : "back", data, error))
        return tool::Refused(in, error);

    // Rounds each side up to whole macroblocks of 16: 500 gives 515 & ~15 = 512, and 512 stays
    // 512. The true w and h still go to the decoder.
    const std::size_t rw = (static_cast<std::size_t>(w) + 15) & ~std::size_t{15};
    const std::size_t rh = (static_cast<std::size_t>(h) + 15) & ~std::size_t{15};
    std::vector<std::uint8_t> pixels(rw * rh * 4, 0);
    // Chroma is halved in both directions, so each chroma plane has a quarter of the samples.
    // planes keeps raw pointers into these vectors, which must not be resized before DecodeFrame
    // returns.
    std::vector<std::uint8_t> y(rw * rh, 0), cb(rw * rh / 4, 0), cr(rw * rh / 4, 0);
    MacroblockDecoder::Planes planes{y.data(), cb.data(), cr.data()};
    MacroblockDecoder::ResetForTest();
    // A failure is only remembered here, because the outputs below are written in both cases; a
    // write error is returned ahead of it.
    const bool ok =
        MacroblockDecoder::DecodeFrame(pixels.data(), pixels.size(), data.data(), data.size(), w, h,
                                       static_cast<std::uint32_t>(flags), static_cast<int>(rw * 4), &planes);
    ImageRgba picture;
    picture.width = static_cast<std::uint32_t>(rw);
    picture.height = static_cast<std::uint32_t>(rh);
    picture.rgba.resize(pixels.size());
    std::vector<std::uint8_t> alpha(rw * rh);
    for (std::size_t i = 0; i < rw * rh; ++i)
    {
        // Memory order blue, green, red, alpha.
        picture.rgba[4 * i] = pixels[4 * i + 2];
        picture.rgba[4 * i + 1] = pixels[4 * i + 1];
        picture.rgba[4 * i + 2] = pixels[4 * i];
        // The picture is made opaque and the real alpha goes to its own array, which is written
        // only with --alpha.
        picture.rgba[4 * i + 3] = 255;
        alpha[i] = pixels[4 * i + 3];
    }
    // The output is the last operand in both forms: index 0 with --builtin, index 1 otherwise.
    const std::string& out = args.operands.back();
    if (const int s = WriteFile(out, PpmEncode(picture)))
        return s;
    if (const std::string* a = args.Value("--alpha"))
        if (const int s = WriteFile(
                *a, PgmEncode(static_cast<std::uint32_t>(rw), static_cast<std::uint32_t>(rh), alpha)))
            return s;
    if (const std::string* p = args.Value("--planes"))
    {
        // Planes are joined in the order Y, Cb, Cr at the rounded size: 512x512 gives 262144 +
        // 65536 + 65536 = 393216 bytes.
        std::vector<std::uint8_t> all = y;
        all.insert(all.end(), cb.begin(), cb.end());
        all.insert(all.end(), cr.begin(), cr.end());
        if (const int s = WriteFile(*p, all))
            return s;
    }
    if (!ok)
        return tool::Refused(in, "the image data is cut short or corrupt (the rest is black)");
    return tool::kExitOk;
}

int Shape(const tool::Args& args)
{
    int w = 0, h = 0, status = 0;
    if (!ParseSize(args, w, h, status))
        return status;
    std::vector<std::uint8_t> data;
    if (const int s = ReadFile(args.operands[0], data))
        return s;
    const std::string* tag = args.Value("--name");
    // ImageOf compares exactly four characters, so a tag of another length could not be found
    // again.
    if (tag && tag->size() != 4)
        return tool::BadValue("--name", *tag, "a tag of four characters");
    return WriteFile(args.operands[1],
                     LoadImageWriter::ImageShape(data, static_cast<std::uint16_t>(w),
                                                 static_cast<std::uint16_t>(h), tag ? *tag : "back"));
}

int ToM1v(const tool::Args& args)
{
    int w = 0, h = 0, status = 0;
    if (!ParseSize(args, w, h, status))
        return status;
    // The height is checked before the input is read: 16 passes, 17 is refused.
    if (h > 16)
        return tool::UsageError("to-m1v wraps one macroblock row: --size WxH with H of 16 at most");
    std::vector<std::uint8_t> data;
    if (const int s = ReadFile(args.operands[0], data))
        return s;
    std::vector<std::uint8_t> out;
    std::string error;
    if (!M1vStream::Wrap(data, w, h, out, error))
        return tool::Refused(args.operands[0], error);
    return WriteFile(args.operands[1], out);
}

int FromM1v(const tool::Args& args)
{
    std::vector<std::uint8_t> stream;
    if (const int s = ReadFile(args.operands[0], stream))
        return s;
    std::vector<std::uint8_t> out;
    std::string error;
    std::uint32_t flags = 0;
    if (!M1vStream::Unwrap(stream, args.Has("--mpeg2"), out, flags, error))
        return tool::Refused(args.operands[0], error);
    if (const int s = WriteFile(args.operands[1], out))
        return s;
    // Printed after the file is written, so a flags line means the output exists. The number is
    // what decode needs as --flags.
    std::printf("flags=0x%X\n", flags);
    return tool::kExitOk;
}

// Handlers find options by these exact strings, so a renamed entry must be changed there too. Flag
// bits count from 0: --rows alone decodes with --flags 2, and with --mpeg2-escape and --alt-table
// as well it is 2 + 4 + 8 = 14.
const tool::Option kEncodeOptions[] = {
    {"--dc-only", nullptr, "write only DC terms and end-of-block codes"},
    {"--quant", "Q", "quantiser scale 1..31 (default 6)"},
    {"--quant-steps", nullptr, "vary the quantiser from macroblock to macroblock"},
    {"--rows", nullptr, "macroblocks row by row (decode with flags bit 1)"},
    {"--mpeg2-escape", nullptr, "12-bit escapes (with --rows; flags bit 2)"},
    {"--alt-table", nullptr, "the alternative intra coefficient table (with --rows; flags bit 3)"},
    {"--alpha", "IN.pgm", "append an alpha plane (sides multiples of 16; flags bit 0)"},
    {"--alpha4", nullptr, "store the alpha plane at 4 bits a pixel"},
};
const tool::Option kDecodeOptions[] = {
    {"--size", "WxH", "the picture's size"},
    {"--flags", "N", "decoder flags (default 0)"},
    {"--alpha", "OUT.pgm", "write the alpha channel"},
    {"--planes", "OUT.yuv", "write the Y, Cb and Cr planes as yuv420p"},
    {"--name", "TAG", "the image of a shape file to take (default back)"},
    {"--builtin", nullptr, "decode the built-in boot image (512x512)"},
};
const tool::Option kShapeOptions[] = {
    {"--size", "WxH", "the picture's size"},
    {"--name", "TAG", "the entry's tag (default back)"},
};
const tool::Option kToM1vOptions[] = {
    {"--size", "WxH", "the picture's size (one macroblock row)"},
};
const tool::Option kFromM1vOptions[] = {
    {"--mpeg2", nullptr, "read an MPEG-2 stream"},
};

// The two numbers in each entry are the least and greatest operand counts. Handlers index operands
// on the strength of these limits, so they must change together; decode allows 1 because of
// --builtin.
const tool::Command kCommands[] = {
    {"encode", "IN.ppm OUT.img", "code a picture for the loading-screen decoder", kEncodeOptions, 2, 2,
     Encode},
    {"decode", "IN OUT.ppm", "decode image data (or a shape file's image) from the decoder's start state",
     kDecodeOptions, 1, 2, Decode,
     "The outputs have the size rounded up to multiples of 16. When the data is cut short or corrupt,\n"
     "the picture is still written and the status is 1."},
    {"shape", "IN.img OUT.fsh", "wrap image data as a shape file, as the boot image is wrapped",
     kShapeOptions, 2, 2, Shape},
    {"to-m1v", "IN.img OUT.m1v", "wrap a one-row image coded with flags 0 as an MPEG-1 stream", kToM1vOptions,
     2, 2, ToM1v},
    {"from-m1v", "IN.m1v OUT.img",
     "take the slice of a one-row intra picture as image data; prints its flags", kFromM1vOptions, 2, 2,
     FromM1v},
};

const tool::ToolTable kTool = {"kvt-loadimg", "Codes, decodes and converts loading-screen images.",
                               kCommands};

} // namespace

int LoadImgToolMain(int argc, char** argv)
{
    return tool::RunTool(kTool, argc, argv);
}
