/*
 * Renders bitmap fonts from TrueType and inspects existing ones through the game's own FONT code.
 * Make turns its options into a FontRenderOptions, which FontWriter renders and serialises. Info,
 * Measure and Page share one path: ReadInput gets the bytes, Parsed checks them and gives the
 * FontLayout, and only then does FONT::Load build the font that is queried. Each step returns an
 * exit status, and a non-zero one is passed straight up to end the command.
 */
#include "FontTool.h"

#include "Platform/BuiltinData.h"
#include "Platform/DebugPrint.h"
#include "Platform/Font.h"
#include "common/ToolCommand.h"
#include "common/ToolFiles.h"
#include "common/ToolMessages.h"
#include "datawriters/FontWriter.h"
#include "datawriters/ImageFile.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// A font file's bytes (or the built-in font's) and its name for messages.
struct Input
{
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// A null path selects the built-in font, whose bytes are copied so that callers handle both
// sources alike. The name set here is the one Parsed uses in its refusal message.
int ReadInput(const tool::Args& args, const std::string* path, Input& in)
{
    if (!path)
    {
        const std::span<const std::uint8_t> b = BuiltinConsoleFont();
        in.name = "ConsoleFont";
        in.bytes.assign(b.begin(), b.end());
        return tool::kExitOk;
    }
    (void)args;
    in.name = *path;
    if (!tool::ReadWholeFile(*path, &in.bytes))
        return tool::SystemError(*path, errno);
    // FONT::Parse and FONT::Load are given a 32-bit size, so a longer file would have its length
    // cut by the casts in the callers.
    if (in.bytes.size() > 0xFFFFFFFFu)
        return tool::Refused(*path, "larger than 4 GB");
    return tool::kExitOk;
}

// Runs before each FONT::Load in this tool, so a malformed file ends in a message with the
// parser's reason and is never loaded.
int Parsed(const Input& in, FontLayout& layout)
{
    std::string reason;
    if (!FONT::Parse(in.bytes.data(), static_cast<std::uint32_t>(in.bytes.size()), &layout, &reason))
        return tool::Refused(in.name, reason);
    return tool::kExitOk;
}

// Options that are not given leave the defaults of FontRenderOptions in place. The output file is
// written last, so a bad option or a failed render leaves an existing file untouched.
int Make(const tool::Args& args)
{
    FontRenderOptions o;
    if (const std::string* v = args.Value("--ttf"))
        o.ttf = *v;
    if (const std::string* v = args.Value("--px"))
    {
        std::uint64_t px = 0;
        // ParseUnsigned sets only the upper limit of 255, so zero needs its own test.
        if (!tool::ParseUnsigned(*v, 255, &px) || px == 0)
            return tool::BadValue("--px", *v, "a size of 1 to 255 pixels");
        o.px = static_cast<int>(px);
    }
    if (const std::string* v = args.Value("--codes"))
        if (!FontWriter::ParseCodes(*v, o.codes))
            return tool::BadValue("--codes", *v, "a list such as 32-126,0xA3");
    if (const std::string* v = args.Value("--records"))
        o.recordBytes = *v == "16" ? 16 : 12;
    if (const std::string* v = args.Value("--page-bits"))
        o.pageBits = *v == "4" ? 4 : 8;
    if (args.Has("--palette") && args.Has("--ramp"))
        return tool::UsageError("--palette and --ramp exclude each other");
    if (const std::string* v = args.Value("--ramp"))
    {
        // Has to come after --page-bits was read above, since it tests the resulting depth and not
        // the option itself.
        if (o.pageBits != 4)
            return tool::UsageError("--ramp needs --page-bits 4 (an 8-bit page has a palette)");
        // One digit is enough because kRamps lists only "0", "1" and "2": the text "2" gives '2' -
        // '0' = 2.
        o.ramp = (*v)[0] - '0';
    }
    o.palette4 = args.Has("--palette");
    FontModel model;
    std::string error;
    if (!FontWriter::Render(o, model, error))
        return tool::Failure(error);
    const std::string& out = args.operands[0];
    if (!ImageWriteFile(out, FontWriter::Serialise(model), error))
        return tool::FileError(out, error);
    return tool::kExitOk;
}

int Info(const tool::Args& args)
{
    // Both sides are equal when --builtin comes with a file and also when neither is given, so one
    // comparison refuses both cases and leaves exactly one source.
    if (args.Has("--builtin") == !args.operands.empty())
        return tool::UsageError("info takes FILE.ffn or --builtin");
    Input in;
    if (const int s = ReadInput(args, args.operands.empty() ? nullptr : &args.operands[0], in))
        return s;
    FontLayout l;
    if (const int s = Parsed(in, l))
        return s;
    char palette[8] = "none";
    if (l.paletteType)
        std::snprintf(palette, sizeof palette, "0x%02X", l.paletteType);
    std::printf(
        "glyphs=%u records=%u ascent=%d descent=%d line=%d page=%ux%u type=0x%02X palette=%s kerning=%u\n",
        l.glyphCount, l.recordSize, l.ascent, l.descent, l.ascent + l.descent, l.imageWidth, l.imageHeight,
        l.pageType, palette, l.pairCount);
    FONT font;
    FONT::Load(&font, in.bytes.data(), static_cast<std::uint32_t>(in.bytes.size()));
    // Walks the raw records for their codes, then asks FONT::FindGlyph for each, so the printed
    // values are those a lookup gives. The code is the record's first two bytes, low byte first:
    // 0x41 0x00 is code 65. A code the lookup does not find gets no line.
    for (std::uint32_t i = 0; i < l.glyphCount; ++i)
    {
        const std::uint8_t* p = l.glyphs.data() + static_cast<std::size_t>(i) * l.recordSize;
        FontGlyph g;
        if (!FONT::FindGlyph(&font, static_cast<std::uint32_t>(p[0] | (p[1] << 8)), &g))
            continue;
        std::printf("%u %u %u %u %u %d %d %d %u\n", g.code, g.width, g.height, g.left, g.top, g.advance,
                    g.xOffset, g.yOffset, g.pairCount);
    }
    return tool::kExitOk;
}

int Measure(const tool::Args& args)
{
    Input in;
    if (const int s = ReadInput(args, &args.operands[0], in))
        return s;
    FontLayout l;
    if (const int s = Parsed(in, l))
        return s;
    // -1 stands for no limit, both as the default and as a value the user may give.
    std::int64_t max = -1;
    if (const std::string* v = args.Value("--max"))
        if (!tool::ParseSigned(*v, -1, 0x7FFFFFFF, &max))
            return tool::BadValue("--max", *v, "a character count (-1: no limit)");
    FONT font;
    FONT::Load(&font, in.bytes.data(), static_cast<std::uint32_t>(in.bytes.size()));
    // Set after Load, so the option alone decides whether pairs count.
    font.kerningEnabled = args.Has("--kerning");
    int x = 0, y = 0, w = 0, h = 0;
    // The conditional yields a temporary string, and binding it to a const reference keeps it
    // alive to the end of the function, so c_str() stays valid. A missing TEXT measures the empty
    // string.
    const std::string& text = args.operands.size() > 1 ? args.operands[1] : std::string();
    FONT::MeasureString(&font, text.c_str(), &x, &y, &w, &h, static_cast<int>(max));
    std::printf("x=%d y=%d w=%d h=%d\n", x, y, w, h);
    return tool::kExitOk;
}

// The page's alpha as Load fills the texture: each texel's palette or ramp entry's alpha for an
// indexed page, the alpha byte of a 32-bit page, opaque for a 16-bit one.
int Page(const tool::Args& args)
{
    Input in;
    if (const int s = ReadInput(args, &args.operands[0], in))
        return s;
    FontLayout l;
    if (const int s = Parsed(in, l))
        return s;
    FONT font;
    FONT::Load(&font, in.bytes.data(), static_cast<std::uint32_t>(in.bytes.size()));
    std::vector<std::uint8_t> block(FONT::PageBlockBytes(&font));
    FONT::FillPageBlock(&font, block.data());
    // Taken from the loaded font and not from the layout, because the picture has the texture's
    // rounded size, which may exceed the image size Info prints.
    const std::size_t w = static_cast<std::size_t>(font.pageWidth),
                      h = static_cast<std::size_t>(font.pageHeight);
    // Starting opaque covers 16-bit pages, which neither branch of the loop touches.
    std::vector<std::uint8_t> alpha(w * h, 255);
    // With format 0x2001 the entries are taken as three bytes without alpha, so their texels come
    // out as 255. Otherwise an entry has four bytes with alpha last: index 5 reads palette byte
    // 23.
    const std::size_t entry = l.paletteFormat == 0x2001 ? 3 : 4;
    for (std::size_t i = 0; i < w * h; ++i)
    {
        if (l.pageBits == 32)
            alpha[i] = block[4 * i + 3];
        else if (l.pageBits <= 8)
        {
            // Two 4-bit texels share a byte, the even one in the low half: a byte 0xA3 gives index
            // 3 for texel 0 and 10 for texel 1.
            const std::uint32_t index =
                l.pageBits == 8 ? block[i] : (i & 1 ? block[i / 2] >> 4 : block[i / 2] & 15u);
            if (l.paletteType)
                alpha[i] = entry == 4 ? l.palette[4 * index + 3] : 255;
            else
                alpha[i] = static_cast<std::uint8_t>(font.ramp[index & 15] >> 24);
        }
    }
    std::string error;
    const std::vector<std::uint8_t> pgm =
        PgmEncode(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), alpha);
    if (!ImageWriteFile(args.operands[1], pgm, error))
        return tool::FileError(args.operands[1], error);
    return tool::kExitOk;
}

// Make tests for only one value of kRecords and of kBits and takes the other for anything else, so
// a value added here needs its own branch there.
const char* const kRecords[] = {"12", "16"};
const char* const kBits[] = {"8", "4"};
const char* const kRamps[] = {"0", "1", "2"};

const tool::Option kMakeOptions[] = {
    {"--ttf", "FILE", "TrueType font to render (default DejaVu Sans Mono)"},
    {"--px", "N", "pixel size (default 12)"},
    {"--codes", "LIST", "character codes, such as 32-126,0xA3 (default 32-126)"},
    {"--records", "12|16", "glyph record size; 16 keeps kerning pairs per glyph (default 12)", nullptr,
     kRecords},
    {"--page-bits", "8|4", "8: type 0x7B with a palette chunk; 4: type 0x79 (default 8)", nullptr, kBits},
    {"--palette", nullptr, "give a 4-bit page a 16-entry palette chunk"},
    {"--ramp", "0|1|2", "colour-ramp style of a 4-bit page without palette (flag bit 1 or 2)", nullptr,
     kRamps},
};
const tool::Option kInfoOptions[] = {
    {"--builtin", nullptr, "show the built-in \"ConsoleFont\" instead of a file"},
};
const tool::Option kMeasureOptions[] = {
    {"--max", "N", "measure at most N characters (default: all)"},
    {"--kerning", nullptr, "apply the font's kerning pairs"},
};

const tool::Command kCommands[] = {
    {"make", "OUT.ffn", "render a font with FreeType and shelf-pack it into one page", kMakeOptions, 1, 1,
     Make},
    {"info", "FILE.ffn", "parse a font as the game does: header line, then one line per glyph", kInfoOptions,
     0, 1, Info,
     "Prints glyphs=N records=R ascent=A descent=D line=L page=WxH type=0xTT palette=0xTT|none kerning=K,\n"
     "then 'code w h left top advance xoff yoff pairs' per glyph."},
    {"page",
     "FILE.ffn OUT.pgm",
     "write the page's alpha as the game's texture holds it (the rounded size)",
     {},
     2,
     2,
     Page},
    {"measure", "FILE.ffn [TEXT]", "print x=X y=Y w=W h=H of the text as FONT::MeasureString gives it",
     kMeasureOptions, 1, 2, Measure, "TEXT's bytes are the 8-bit character codes."},
};

const tool::ToolTable kTool = {
    "kvt-font", "Makes bitmap fonts (.ffn) and shows and measures them as the game reads them.", kCommands};

} // namespace

int FontToolMain(int argc, char** argv)
{
    return tool::RunTool(kTool, argc, argv);
}
