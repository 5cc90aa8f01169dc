// Build-time generator of the reporter's embedded files. It draws the GIF89a images in code
// (the word mark, its background tile, three 16x16 icons and the 1x1 toggle image), reads the
// stylesheet and the style file, and writes one C++ source with all of them as byte arrays.
// The output depends only on the inputs, so two builds give the same bytes.
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Pixels are stored row by row, so (x, y) is at y * width + x and the vector holds width * height
// entries.
struct Image
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0xRRGGBB, or kClear
};

// The set top byte lies outside 0xRRGGBB, so no drawn colour can equal this value. EncodeGif
// compares whole values to find it.
constexpr std::uint32_t kClear = 0xFF000000u; // transparent

Image Blank(int w, int h, std::uint32_t fill)
{
    Image img;
    img.width = w;
    img.height = h;
    img.pixels.assign(static_cast<std::size_t>(w * h), fill);
    return img;
}

// Points outside the image are dropped, so callers may draw over an edge without a check of their
// own.
void Put(Image& img, int x, int y, std::uint32_t c)
{
    if (x >= 0 && y >= 0 && x < img.width && y < img.height)
        img.pixels[static_cast<std::size_t>(y * img.width + x)] = c;
}

// Blends the three 8-bit channels separately: t = 0 gives a and t = range gives b. The range must
// not be 0, and t must stay within 0..range or a channel could spill into its neighbour. For 0x1F
// to 0x9F with t = 7 and range = 14, the channel is 31 + 128 * 7 / 14 = 95.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, int t, int range)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8)
    {
        const int ca = static_cast<int>((a >> shift) & 0xFF);
        const int cb = static_cast<int>((b >> shift) & 0xFF);
        out |= static_cast<std::uint32_t>(ca + (cb - ca) * t / range) << shift;
    }
    return out;
}

// A 5x7 pixel font for the letters the word mark needs.
const std::map<char, std::vector<const char*>> kGlyphs = {
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}},
    {'g', {".....", ".####", "#...#", "#...#", ".####", "....#", ".###."}},
    {'s', {".....", ".####", "#....", ".###.", "....#", "####.", "....."}},
    {'c', {".....", ".###.", "#....", "#....", "#....", ".###.", "....."}},
    {'o', {".....", ".###.", "#...#", "#...#", "#...#", ".###.", "....."}},
    {'p', {".....", "####.", "#...#", "#...#", "####.", "#....", "#...."}},
    {'e', {".....", ".###.", "#...#", "#####", "#....", ".###.", "....."}},
};

// Each '#' of a glyph becomes a square of scale x scale pixels. A character without an entry in
// kGlyphs makes at() throw, so new text may need new glyphs first.
void DrawText(Image& img, const std::string& text, int x, int y, int scale, std::uint32_t colour,
              std::uint32_t shadow)
{
    for (const char ch : text)
    {
        const auto& rows = kGlyphs.at(ch);
        for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx)
            {
                if (rows[static_cast<std::size_t>(gy)][gx] != '#')
                    continue;
                for (int sy = 0; sy < scale; ++sy)
                    for (int sx = 0; sx < scale; ++sx)
                    {
                        // The shadow lies two pixels right and down. Within a glyph, the loops
                        // reach any lettered pixel there later than this one, so the colour covers
                        // the shadow and only its outer edge stays visible.
                        Put(img, x + gx * scale + sx + 2, y + gy * scale + sy + 2, shadow);
                        Put(img, x + gx * scale + sx, y + gy * scale + sy, colour);
                    }
            }
        // Five columns of glyph and one of gap. At scale 5 the gap is 5 pixels, wider than the
        // shadow's 2, so a shadow does not touch the next letter.
        x += 6 * scale;
    }
}

constexpr int kLogoHeight = 60;
constexpr std::uint32_t kTop = 0x1F4E8C;
constexpr std::uint32_t kBottom = 0x9FB8D6;

// The division by 4 makes bands of four equal rows: 60 rows give t = 0..14 with range 59 / 4 = 14,
// so 15 colours, with the last band exactly kBottom. A height of 4 or less would make the range 0
// and divide by zero in Mix.
Image GradientTile(int w)
{
    Image img = Blank(w, kLogoHeight, 0);
    for (int y = 0; y < kLogoHeight; ++y)
        for (int x = 0; x < w; ++x)
            Put(img, x, y, Mix(kTop, kBottom, y / 4, (kLogoHeight - 1) / 4));
    return img;
}

// Eight letters advance 30 pixels each from x = 12, so the last one starts at 222 and ends at 246,
// or 248 with its shadow. That just fits the width of 250; longer text would be cut off by Put.
Image WordMark()
{
    Image img = GradientTile(250);
    DrawText(img, "Rigscope", 12, 10, 5, 0xFFFFFF, 0x14345E);
    return img;
}

// Kinds 0 and 1 are discs, any higher kind is the triangle. Pixels outside the shape stay kClear,
// which makes them transparent in the GIF.
Image Icon(int kind)
{
    Image img = Blank(16, 16, kClear);
    const std::uint32_t fills[3] = {0xC8281E, 0x2D6CC0, 0xE8B414};
    if (kind < 2)
    {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                // Doubled coordinates put the centre between pixels 7 and 8 without fractions.
                // Pixel (0, 7) gives 225 + 1 = 226 and stays clear, while (1, 7) gives 169 + 1 =
                // 170 and is filled.
                const int dx = 2 * x - 15, dy = 2 * y - 15;
                if (dx * dx + dy * dy <= 15 * 15)
                    Put(img, x, y, fills[kind]);
            }
        if (kind == 0) // a white cross
            for (int i = 4; i < 12; ++i)
            {
                // Each row sets two neighbouring pixels per stroke, and the second stroke mirrors
                // the first through 15 - x. Row 4 sets columns 4 and 5, then 11 and 10.
                Put(img, i, i, 0xFFFFFF);
                Put(img, i + 1, i, 0xFFFFFF);
                Put(img, 15 - i, i, 0xFFFFFF);
                Put(img, 14 - i, i, 0xFFFFFF);
            }
        else // a white "i"
        {
            for (int y = 3; y < 5; ++y)
                for (int x = 7; x < 9; ++x)
                    Put(img, x, y, 0xFFFFFF);
            for (int y = 6; y < 13; ++y)
                for (int x = 7; x < 9; ++x)
                    Put(img, x, y, 0xFFFFFF);
        }
    }
    else // a yellow triangle with a dark "!"
    {
        for (int y = 1; y < 15; ++y)
        {
            // The half width grows from 0 at row 1, which fills columns 7 to 8, to 13 * 8 / 14 = 7
            // at row 14, which fills columns 0 to 15.
            const int half = (y - 1) * 8 / 14;
            for (int x = 8 - half - 1; x <= 7 + half + 1; ++x)
                Put(img, x, y, fills[2]);
        }
        for (int y = 5; y < 11; ++y)
            for (int x = 7; x < 9; ++x)
                Put(img, x, y, 0x202020);
        for (int x = 7; x < 9; ++x)
            Put(img, x, 12, 0x202020);
    }
    return img;
}

// GIF89a with a 256-entry colour table; index 0 is transparent when the image has clear
// pixels. The LZW stream sends every pixel as a literal and restarts the table (clear code)
// before the code width would grow, which every decoder reads.
std::vector<std::uint8_t> EncodeGif(const Image& img)
{
    std::vector<std::uint32_t> palette{0xFFFFFF}; // index 0: transparent or white
    // Maps a colour to its palette slot. Slot 0 is not entered here, so an opaque white pixel gets
    // a slot of its own and cannot turn transparent.
    std::map<std::uint32_t, std::uint8_t> index;
    bool transparent = false;
    std::vector<std::uint8_t> indices;
    for (const std::uint32_t p : img.pixels)
    {
        if (p == kClear)
        {
            transparent = true;
            indices.push_back(0);
            continue;
        }
        auto it = index.find(p);
        if (it == index.end())
        {
            // With slot 0 reserved, 255 distinct colours fit. The limit also keeps the slot number
            // within the 8 bits it is cast to.
            if (palette.size() >= 256)
                throw std::runtime_error("too many colours");
            // The size is read before the push below, so it is the slot that the new colour is
            // about to take.
            it = index.emplace(p, static_cast<std::uint8_t>(palette.size())).first;
            palette.push_back(p);
        }
        indices.push_back(it->second);
    }
    // The header declares a table of 256 entries, so unused slots must still be written; they are
    // filled with black.
    palette.resize(256, 0);

    std::vector<std::uint8_t> out;
    const auto u16 = [&](int v)
    {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    };
    for (const char c : std::string("GIF89a"))
        out.push_back(static_cast<std::uint8_t>(c));
    u16(img.width);
    u16(img.height);
    out.push_back(0xF7); // global table, 8 bits of colour resolution, 256 entries
    out.push_back(0);    // background index
    out.push_back(0);    // no aspect ratio
    for (const std::uint32_t c : palette)
    {
        out.push_back(static_cast<std::uint8_t>(c >> 16));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
        out.push_back(static_cast<std::uint8_t>(c));
    }
    if (transparent)
    {
        // The 0x01 flag turns transparency on and the last byte but one names index 0. This block
        // has to come before the image descriptor it applies to.
        const std::uint8_t gce[] = {0x21, 0xF9, 4, 0x01, 0, 0, 0, 0};
        out.insert(out.end(), std::begin(gce), std::end(gce));
    }
    out.push_back(0x2C);
    u16(0);
    u16(0);
    u16(img.width);
    u16(img.height);
    out.push_back(0); // no local table, not interlaced
    out.push_back(8); // minimum code size

    // After a clear code, each literal but the first makes the decoder add one table entry, from
    // 258 on. A run of 250 literals ends at entry 506, short of 512, where codes would become 10
    // bits wide. A longer run must keep below that limit.
    constexpr int kClearCode = 256, kEnd = 257, kWidth = 9, kRun = 250;
    std::vector<std::uint8_t> data;
    std::uint32_t bits = 0;
    int count = 0;
    // Packs codes with the lowest bit first. At most 7 bits wait between calls, so 7 + 9 = 16
    // always fit in the buffer. For the 1x1 toggle image, the codes 256, 0 and 257 become the
    // bytes 0, 1, 4 and, after the final flush, 4.
    const auto emit = [&](int code)
    {
        bits |= static_cast<std::uint32_t>(code) << count;
        count += kWidth;
        while (count >= 8)
        {
            data.push_back(static_cast<std::uint8_t>(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    for (std::size_t i = 0; i < indices.size(); ++i)
    {
        if (i % kRun == 0)
            emit(kClearCode);
        emit(indices[i]);
    }
    emit(kEnd);
    if (count > 0)
        data.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    // Image data goes out in blocks led by a length byte, so a block holds at most 255 bytes: 600
    // bytes become blocks of 255, 255 and 90. The zero length written after the loop ends the
    // chain.
    for (std::size_t i = 0; i < data.size(); i += 255)
    {
        const std::size_t n = std::min<std::size_t>(255, data.size() - i);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
    }
    out.push_back(0);    // end of the image data
    out.push_back(0x3B); // trailer
    return out;
}

// Replaces the contents of bytes with the whole file. It returns false when the file cannot be
// opened, and bytes is then left as it was.
bool ReadFile(const char* path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void WriteArray(std::ostream& out, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    out << "const unsigned char " << name << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        if (i % 16 == 0)
            out << "\n    ";
        // The cast makes the stream print a number; an unsigned char would go out as a raw
        // character.
        out << static_cast<int>(bytes[i]) << ",";
    }
    out << "\n};\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5)
    {
        std::fprintf(stderr, "usage: rigscope_resgen STYLESHEET STYLEFILE OUTPUT.cpp [IMAGE-FOLDER]\n");
        return 2;
    }
    std::vector<std::uint8_t> xsl, css;
    if (!ReadFile(argv[1], xsl) || !ReadFile(argv[2], css))
    {
        std::fprintf(stderr, "rigscope_resgen: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    Image toggle = Blank(1, 1, kClear);
    // The type and name are pasted into the generated source, so type must be an enumerator of
    // ResourceType and name a valid, unique identifier. A null file keeps the entry out of the
    // image folder.
    struct Entry
    {
        const char* type;
        int id;
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* file;
    };
    std::vector<Entry> entries = {
        {"Html", 101, "kStylesheet", xsl, nullptr},
        {"RcData", 109, "kStyleFile", css, nullptr},
        {"RcData", 104, "kToggle", EncodeGif(toggle), "opened.gif"},
        {"RcData", 103, "kLogo", EncodeGif(WordMark()), "logo_corvane.gif"},
        {"RcData", 111, "kLogoTile", EncodeGif(GradientTile(8)), "logo_corvaneb.gif"},
        {"RcData", 116, "kIconBad", EncodeGif(Icon(0)), "icon_bad.gif"},
        {"RcData", 117, "kIconInfo", EncodeGif(Icon(1)), "icon_info.gif"},
        {"RcData", 119, "kIconWarn", EncodeGif(Icon(2)), "icon_warn.gif"},
    };
    std::ostringstream out;
    out << "// Generated by rigscope_resgen: the reporter's embedded files.\n"
        << "#include \"Resources.h\"\n\nnamespace rigscope\n{\n\nnamespace\n{\n\n";
    // The arrays must precede the table, because its rows refer to them by name and take their
    // sizeof.
    for (const Entry& e : entries)
        WriteArray(out, e.name, e.bytes);
    out << "\nconst EmbeddedResource kResources[] = {\n";
    for (const Entry& e : entries)
        out << "    {ResourceType::" << e.type << ", " << e.id << ", " << e.name << ", sizeof " << e.name
            << "},\n";
    out << "};\n\n} // namespace\n\nstd::span<const EmbeddedResource> EmbeddedResources()\n{\n"
        << "    return kResources;\n}\n\n} // namespace rigscope\n";
    std::ofstream file(argv[3], std::ios::binary);
    file << out.str();
    if (!file)
    {
        std::fprintf(stderr, "rigscope_resgen: cannot write %s\n", argv[3]);
        return 1;
    }
    // The optional folder receives the same GIF bytes that were embedded, as separate files.
    if (argc == 5)
    {
        for (const Entry& e : entries)
        {
            if (!e.file)
                continue;
            std::ofstream gif(std::string(argv[4]) + "/" + e.file, std::ios::binary);
            gif.write(reinterpret_cast<const char*>(e.bytes.data()),
                      static_cast<std::streamsize>(e.bytes.size()));
        }
    }
    return 0;
}
