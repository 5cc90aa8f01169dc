/*
 * Converts pictures between file bytes and RGBA pixels. Reading goes from path to bytes to pixels:
 * the first bytes choose the libpng or the Netpbm decoder, and both yield four bytes a pixel
 * whatever the source held. DDS has its own entry point, because its compressed blocks are copied
 * level by level and not unpacked. Writing builds the whole file in memory, then puts it under a
 * temporary name and renames it. Failures return false with a reason in error, except that
 * PngEncode returns no bytes.
 */
#include "datawriters/ImageFile.h"

#include "Common/ByteReader.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

// Netpbm header tokens: words separated by blanks, "#" comments to the end of a line.
struct PnmReader
{
    const std::vector<std::uint8_t>& b;
    // Next unread byte. After Word it rests just behind the word, which DecodePnm relies on to
    // find where the pixels start.
    std::size_t at = 0;
    // Collects at most 64 characters, and a longer run goes on in the next call. A '#' opens a
    // comment between words, not inside one. False means the data ended before a word began.
    bool Word(std::string& out)
    {
        out.clear();
        while (at < b.size())
        {
            if (b[at] == '#')
                while (at < b.size() && b[at] != '\n')
                    ++at;
            else if (std::isspace(b[at]))
                ++at;
            else
                break;
        }
        while (at < b.size() && !std::isspace(b[at]) && out.size() < 64)
            out.push_back(static_cast<char>(b[at++]));
        return !out.empty();
    }
    // Nine digits at most keep the value below 2^32, and the digit test keeps stoul from throwing;
    // signs are refused.
    bool Number(std::uint32_t& v)
    {
        std::string w;
        if (!Word(w) || w.size() > 9 || w.find_first_not_of("0123456789") != std::string::npos)
            return false;
        v = static_cast<std::uint32_t>(std::stoul(w));
        return true;
    }
};

// Called by each decoder before it allocates or copies pixels: with 16384 a side at most, an RGBA
// image stays within 2^30 bytes.
bool SizeOk(std::uint32_t w, std::uint32_t h, std::string& error)
{
    if (w == 0 || h == 0 || w > 16384 || h > 16384)
    {
        error = "image size " + std::to_string(w) + "x" + std::to_string(h) + " outside 1..16384";
        return false;
    }
    return true;
}

// Checks the whole header and the data length before it touches out, so a refused file leaves out
// as it was.
bool DecodePnm(const std::vector<std::uint8_t>& b, ImageRgba& out, std::string& error)
{
    PnmReader r{b};
    std::string magic;
    r.Word(magic);
    std::uint32_t w = 0, h = 0, maxval = 0, channels = 3;
    if (magic == "P6" || magic == "P5")
    {
        channels = magic == "P5" ? 1 : 3;
        if (!r.Number(w) || !r.Number(h) || !r.Number(maxval))
        {
            error = "malformed PPM header";
            return false;
        }
    }
    else
    {
        std::string key;
        std::string tuple;
        // PAM fields come in any order. A missing WIDTH, HEIGHT or MAXVAL stays 0 and is refused
        // further down; an unknown key is skipped when a number follows it.
        for (;;)
        {
            if (!r.Word(key))
            {
                error = "PAM header without ENDHDR";
                return false;
            }
            if (key == "ENDHDR")
                break;
            std::uint32_t v = 0;
            if (key == "TUPLTYPE")
                r.Word(tuple);
            else if (!r.Number(v))
            {
                error = "malformed PAM field " + key;
                return false;
            }
            else if (key == "WIDTH")
                w = v;
            else if (key == "HEIGHT")
                h = v;
            else if (key == "DEPTH")
                channels = v;
            else if (key == "MAXVAL")
                maxval = v;
        }
        // Depth must agree with the tuple type, since channels is the stride of the copying loop
        // below.
        if (!((tuple == "RGB_ALPHA" && channels == 4) || (tuple == "RGB" && channels == 3)))
        {
            error =
                "PAM of " + tuple + " with depth " + std::to_string(channels) + " (RGB or RGB_ALPHA wanted)";
            return false;
        }
    }
    if (maxval != 255)
    {
        error = "only 8-bit samples (maxval 255) are read";
        return false;
    }
    if (!SizeOk(w, h, error))
        return false;
    ++r.at; // the one blank after the header
    const std::size_t need = static_cast<std::size_t>(w) * h * channels;
    // When the file ends with the header's last character, at is now one past the size. It is
    // compared first because the subtraction would wrap to a huge count.
    if (r.at > b.size() || b.size() - r.at < need)
    {
        error = "pixel data cut short";
        return false;
    }
    out.width = w;
    out.height = h;
    out.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i)
    {
        const std::uint8_t* p = &b[r.at + i * channels];
        // A grey sample fills the three colour channels.
        out.rgba[i * 4] = p[0];
        out.rgba[i * 4 + 1] = p[channels == 1 ? 0 : 1];
        out.rgba[i * 4 + 2] = p[channels == 1 ? 0 : 2];
        out.rgba[i * 4 + 3] = channels == 4 ? p[3] : 255;
    }
    return true;
}

struct PngSource
{
    const std::vector<std::uint8_t>* bytes;
    std::size_t at;
};

// libpng expects exactly n bytes or no return at all. png_error does not return: it reaches
// PngFail, which jumps back into DecodePng, so the copy runs only with enough bytes left.
void PngRead(png_structp png, png_bytep data, png_size_t n)
{
    auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
    if (s->at > s->bytes->size() || s->bytes->size() - s->at < n)
        png_error(png, "file cut short");
    std::memcpy(data, s->bytes->data() + s->at, n);
    s->at += n;
}

void PngWrite(png_structp png, png_bytep data, png_size_t n)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// A vector has nothing to flush. The callback is still passed, because libpng's default flush
// would treat the io pointer as a FILE.
void PngFlush(png_structp) {}

// libpng does not allow an error handler to return, so this one keeps the message and jumps to the
// caller's setjmp point.
void PngFail(png_structp png, png_const_charp message)
{
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error)
        *error = message;
    png_longjmp(png, 1);
}

void PngWarn(png_structp, png_const_charp) {}

// Decodes into a local image that is moved to out at the very end, so out is unchanged on failure.
bool DecodePng(const std::vector<std::uint8_t>& b, ImageRgba& out, std::string& error)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, PngFail, PngWarn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "no memory for the PNG reader";
        return false;
    }
    PngSource src{&b, 0};
    std::vector<png_bytep> rows;
    ImageRgba image;
    // A libpng error in any later call lands here a second time with a nonzero value, the reason
    // already stored in error.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error.empty())
            error = "malformed PNG";
        return false;
    }
    png_set_read_fn(png, &src, PngRead);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    if (!SizeOk(w, h, error))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // These transforms bring all input to four bytes a pixel: palettes, low-depth grey and tRNS
    // are expanded, 16-bit samples scaled to 8, grey spread over RGB, and opaque alpha added where
    // there is none. The update call must follow them and precede the rows, which are laid out at
    // width * 4 bytes.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    image.width = w;
    image.height = h;
    image.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    for (png_uint_32 y = 0; y < h; ++y)
        rows.push_back(image.rgba.data() + static_cast<std::size_t>(y) * w * 4);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    out = std::move(image);
    return true;
}

} // namespace

ImageKind ImageKindOf(const std::vector<std::uint8_t>& b)
{
    if (b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0)
        return ImageKind::Png;
    if (b.size() >= 2 && b[0] == 'P' && b[1] == '7')
        return ImageKind::Pam;
    if (b.size() >= 2 && b[0] == 'P' && b[1] == '6')
        return ImageKind::Ppm;
    if (b.size() >= 2 && b[0] == 'P' && b[1] == '5')
        return ImageKind::Pgm;
    if (b.size() >= 4 && std::memcmp(b.data(), "DDS ", 4) == 0)
        return ImageKind::Dds;
    return ImageKind::Unknown;
}

// DDS is recognised by ImageKindOf but refused here, as it has no RGBA form in this code;
// DdsDecode takes it.
bool ImageDecode(const std::vector<std::uint8_t>& bytes, ImageRgba& out, std::string& error)
{
    switch (ImageKindOf(bytes))
    {
        case ImageKind::Png:
            return DecodePng(bytes, out, error);
        case ImageKind::Pam:
        case ImageKind::Ppm:
        case ImageKind::Pgm:
            return DecodePnm(bytes, out, error);
        default:
            error = "not a PNG, PAM, PPM or PGM file";
            return false;
    }
}

// Reads in pieces until fread gives nothing, so no size is needed beforehand. If opening fails,
// out keeps its old content; if a read fails, it holds the bytes read so far.
bool ImageReadFile(const std::string& path, std::vector<std::uint8_t>& out, std::string& error)
{
    // Opening a FIFO with no writer would wait for one.
    std::error_code statError;
    const auto type = std::filesystem::status(path, statError).type();
    if (type == std::filesystem::file_type::fifo || type == std::filesystem::file_type::socket)
    {
        error = "refused: not a regular file";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
    {
        error = std::strerror(errno);
        return false;
    }
    out.clear();
    std::uint8_t buf[65536];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    const int e = errno;
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad)
        error = std::strerror(e ? e : EIO);
    return !bad;
}

bool ImageRead(const std::string& path, ImageRgba& out, std::string& error)
{
    std::vector<std::uint8_t> bytes;
    return ImageReadFile(path, bytes, error) && ImageDecode(bytes, out, error);
}

// Picks the needed fields out of the fixed header: height before width, the mip count at byte 28,
// the pixel format from byte 76, the blocks from byte 128. The reader's state is tested once,
// after the last header field.
bool DdsDecode(const std::vector<std::uint8_t>& bytes, DdsImage& out, std::string& error)
{
    ByteReader r(bytes.data(), bytes.size());
    const std::uint32_t magic = r.U32();
    const std::uint32_t headerSize = r.U32();
    r.U32(); // flags
    const std::uint32_t h = r.U32();
    const std::uint32_t w = r.U32();
    r.U32(); // pitch or linear size
    r.U32(); // depth
    std::uint32_t mips = r.U32();
    r.Seek(76);
    const std::uint32_t pfSize = r.U32();
    const std::uint32_t pfFlags = r.U32();
    const std::uint32_t fourCC = r.U32();
    if (!r.Ok() || magic != 0x20534444u || headerSize != 124 || pfSize != 32)
    {
        error = "not a DDS file (bad magic or header size)";
        return false;
    }
    if (!(pfFlags & 4) || (fourCC != 0x31545844u && fourCC != 0x33545844u && fourCC != 0x35545844u))
    {
        error = "DDS pixel format is not DXT1, DXT3 or DXT5";
        return false;
    }
    if (!SizeOk(w, h, error))
        return false;
    if (mips == 0)
        mips = 1;
    // A side of 16384 halves to 1 in 14 steps, so 15 levels are the longest chain SizeOk allows.
    if (mips > 15)
    {
        error = "DDS declares " + std::to_string(mips) + " mip levels";
        return false;
    }
    const std::uint32_t block = fourCC == 0x31545844u ? 8 : 16;
    out = DdsImage{w, h, fourCC, {}};
    r.Seek(128);
    std::uint32_t lw = w, lh = h;
    for (std::uint32_t l = 0; l < mips; ++l)
    {
        // A block covers 4x4 pixels, so sides round up: a 5x5 DXT1 level has 2x2 blocks of 8
        // bytes, 32 in all, and the 2x2 level after it still takes one block.
        const std::size_t n = static_cast<std::size_t>((lw + 3) / 4) * ((lh + 3) / 4) * block;
        const auto view = r.View(n);
        if (view.size() != n)
        {
            error = "DDS level " + std::to_string(l) + " cut short";
            return false;
        }
        out.levels.emplace_back(view.begin(), view.end());
        if (lw == 1 && lh == 1)
            break;
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    return true;
}

// rgba must hold width * height * 4 bytes, because the row pointers are computed from the size
// alone. An empty result means failure, which ImageWrite tests for; libpng's message is dropped.
std::vector<std::uint8_t> PngEncode(const ImageRgba& image, bool alpha)
{
    std::vector<std::uint8_t> out;
    std::string error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, PngFail, PngWarn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info)
    {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, image.width, image.height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (!alpha)
        png_set_filler(png, 0, PNG_FILLER_AFTER); // rows stay RGBA in memory; the alpha byte is dropped
    for (std::uint32_t y = 0; y < image.height; ++y)
        png_write_row(png, image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<std::uint8_t> PamEncode(const ImageRgba& image)
{
    const std::string header = "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " +
                               std::to_string(image.height) +
                               "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), image.rgba.begin(), image.rgba.end());
    return out;
}

std::vector<std::uint8_t> PpmEncode(const ImageRgba& image)
{
    const std::string header =
        "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    // Takes three of every four bytes, so 8 bytes of pixels give 6. An incomplete last pixel is
    // left out.
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4)
        out.insert(out.end(), image.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                   image.rgba.begin() + static_cast<std::ptrdiff_t>(i) + 3);
    return out;
}

std::vector<std::uint8_t> PgmEncode(std::uint32_t width, std::uint32_t height,
                                    const std::vector<std::uint8_t>& grey)
{
    const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), grey.begin(), grey.end());
    // Sets the exact length both ways: a 2x2 image given 3 bytes gains a zero, and one given 5
    // loses the last.
    out.resize(header.size() + static_cast<std::size_t>(width) * height, 0);
    return out;
}

// The old file stays in place until the rename, so a failed write does not damage it. The
// temporary file sits beside the target because rename does not work across file systems.
bool ImageWriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error)
{
    const std::string temp = path + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
    {
        error = std::strerror(errno);
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
    const int e = errno;
    std::fclose(f);
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0)
    {
        // If ok is true, rename failed and errno is its own; otherwise the value saved before
        // fclose, which may change errno, is used.
        error = std::strerror(ok ? errno : e);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// A kind other than pam, ppm and png-rgb gives an RGBA PNG, so an unknown word is not refused.
bool ImageWrite(const std::string& path, const ImageRgba& image, const std::string& kind, std::string& error)
{
    const std::vector<std::uint8_t> bytes = kind == "pam"       ? PamEncode(image)
                                            : kind == "ppm"     ? PpmEncode(image)
                                            : kind == "png-rgb" ? PngEncode(image, false)
                                                                : PngEncode(image);
    if (bytes.empty())
    {
        error = "the image could not be encoded";
        return false;
    }
    return ImageWriteFile(path, bytes, error);
}
