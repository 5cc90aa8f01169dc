/*
 * Prints the directory of a shape file, writes out its images as a graphics device holds them, or
 * builds a new file from pictures. FshToolMain hands the command table to RunTool, which calls
 * Info, Extract or Pack with the parsed arguments, and each returns an exit status. Info and
 * Extract begin with LoadShape; Extract then uploads through a Device and reads the texture back.
 * Pack goes the other way: InputLevels turns each input into levels or pictures, and ShapeWriter
 * packs them into one model.
 */
#include "FshTool.h"

#include "Host/Null/NullGfx.h"
#include "Host/Null/NullWindow.h"
#include "Host/Sdl/SdlGfx.h"
#include "Host/Sdl/SdlWindow.h"
#include "Memory/IMemory.h"
#include "Platform/DebugPrint.h"
#include "Platform/ShapeFile.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/PCScreenTextures.h"
#include "common/ToolCommand.h"
#include "common/ToolMessages.h"
#include "datawriters/ImageFile.h"
#include "datawriters/ShapeWriter.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Serves as the debug print hook, so the loader's text stays out of the listing that Info prints
// on standard output.
void PrintToStderr(const char* text)
{
    std::fputs(text, stderr);
}

std::string Hex(std::uint32_t v)
{
    char t[16];
    std::snprintf(t, sizeof t, "0x%02X", v);
    return t;
}

// Reads and parses a shape file; the loader's messages go to standard error.
int LoadShape(const std::string& path, std::vector<std::uint8_t>& bytes, cSHAPEDescriptor& d)
{
    // Returns kExitOk, or the status of a failure already reported. Callers test it as a plain
    // int, so kExitOk has to stay zero. Keep bytes alive and unchanged while d is in use, because
    // d is filled from that buffer.
    std::string error;
    if (!ImageReadFile(path, bytes, error))
        return tool::FileError(path, error);
    // Load takes a 32-bit size, so the cast below would silently cut a longer one.
    if (bytes.size() > 0xFFFFFFFFu)
        return tool::Refused(path, "larger than 4 GB");
    if (!cSHAPE::Load(bytes.data(), static_cast<std::uint32_t>(bytes.size()), d))
        return tool::Refused(path, "not a shape file the game reads");
    return tool::kExitOk;
}

int Info(const tool::Args& args)
{
    const std::string& path = args.operands[0];
    std::vector<std::uint8_t> bytes;
    cSHAPEDescriptor d;
    if (const int status = LoadShape(path, bytes, d))
        return status;
    std::printf("magic %s, entries %u, images %u\n", d.magic, d.count, d.images);
    for (std::uint32_t i = 0; i < d.images; ++i)
    {
        const cSHAPEImage& img = d.image[i];
        const std::uint8_t* h = d.Header(i);
        std::string offsets, sizes;
        for (std::uint32_t l = 0; l < img.levelCount; ++l)
        {
            // Counted from 16 bytes past the start of the image's chunk, so a level lying right
            // there prints 0.
            offsets += " " + std::to_string(img.levels[l] - (h + 16));
            sizes += " " + std::to_string(cSHAPE::GetLevelSize(h, l));
        }
        const std::string palette = img.palette ? Hex(img.paletteHeader[0]) : "none";
        std::printf(
            "image %u: entry %u, type 0x%02X, %ux%u, levels %u, format %u, offsets%s, sizes%s, palette %s\n",
            i, img.entry, h[0], cSHAPE::ChunkWidth(h), cSHAPE::ChunkHeight(h), img.levelCount,
            cSHAPE::GetDeviceFormat(h), offsets.c_str(), sizes.c_str(), palette.c_str());
    }
    return tool::kExitOk;
}

// Gives PCScreen its memory while a Device is open. A request for zero bytes becomes one byte,
// because malloc(0) may return null and that would look like a failed allocation.
class MallocMemory final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override { return std::malloc(size ? size : 1); }
    void Free(void* p, const char*, int) override { std::free(p); }
};

// The platform brought up as the game does: the null device (one adapter taking A8R8G8B8 only,
// so every other format goes through the game's conversion or its DXT decoder) or GL, windowed
// at 64 x 64.
class Device
{
public:
    // Returns false when the window or the device cannot be made; the device is not tried without
    // a window. The allocator, the settings and the host are all in place before either is made.
    // The destructor cleans up after a failed Open as well.
    bool Open(bool gl)
    {
        m_gl = gl;
        PCScreen::SetAllocator(&m_memory);
        PCDisplay::ResetSettings();
        ScreenSettings& s = PCDisplay::Screen();
        s.fullScreen = 0;
        s.width = 64;
        s.height = 64;
        host::Window* window = nullptr;
        host::Gfx* gfx = nullptr;
        if (gl)
        {
#if defined(__SANITIZE_ADDRESS__)
            // Mesa keeps allocations of its own past the unloading of the driver; they are not ours.
            __lsan_disable();
#endif
            m_sdl = std::make_unique<host::SdlGfx>();
            window = &m_sdlWindow;
            gfx = m_sdl.get();
        }
        else
        {
            host::NullGfxProfile p;
            host::NullGfxAdapter a;
            a.modes = {{640, 480, 60, host::kFormatX8R8G8B8}};
            a.caps.devCaps = host::kDevCapsHwTransformAndLight;
            a.textureFormats = {host::kFormatA8R8G8B8};
            p.adapters.push_back(a);
            m_null = std::make_unique<host::NullGfx>(p);
            m_null->setLogging(false);
            window = &m_nullWindow;
            gfx = m_null.get();
        }
        PCPlatform::SetHost(window, gfx);
        return PCPlatform::CreateMainWindow(PCPlatform::Get()) && PCScreen::CreateDevice() == host::kGfxOk;
    }
    ~Device()
    {
        // This body runs before the members are destroyed, so the device is released while its
        // host objects and allocator still exist. The platform's pointers to them are then
        // cleared, since they would dangle once this object is gone.
        PCScreen::Release();
        PCPlatform::Reset();
        PCPlatform::SetHost(nullptr, nullptr);
        PCScreen::SetAllocator(nullptr);
        if (m_gl)
            m_sdlWindow.destroy();
    }
    // A level as RGBA bytes.
    bool Read(host::GfxTexture* t, std::uint32_t level, ImageRgba& out) const
    {
        // Both backends are brought to one 32-bit word a pixel, 0xAARRGGBB, which is then split
        // into R, G, B, A bytes. On false, out may already hold the size and zeroed pixels, so the
        // caller must not use it.
        host::GfxSurfaceDesc d;
        if (t->levelDesc(level, d) != host::kGfxOk)
            return false;
        out.width = d.width;
        out.height = d.height;
        out.rgba.assign(static_cast<std::size_t>(d.width) * d.height * 4, 0);
        std::vector<std::uint32_t> words;
        if (m_gl)
        {
            if (!host::SdlGfx::readLevel(t, level, words))
                return false;
        }
        else
        {
            std::vector<std::uint8_t> bytes;
            if (!host::NullGfx::readLevel(t, level, bytes) || bytes.size() != out.rgba.size())
                return false;
            // The null device gives bytes in B, G, R, A order: 10 20 30 FF (hex) becomes the word
            // 0xFF302010, which the last loop writes as 30 20 10 FF. The top byte is widened to
            // unsigned before the shift, since as an int it could reach the sign bit.
            words.resize(bytes.size() / 4);
            for (std::size_t i = 0; i < words.size(); ++i)
                words[i] = bytes[i * 4] | (bytes[i * 4 + 1] << 8) | (bytes[i * 4 + 2] << 16) |
                           (static_cast<std::uint32_t>(bytes[i * 4 + 3]) << 24);
        }
        // The loop below writes one pixel for each word, so a count other than width x height
        // would run past out.rgba or leave pixels unset.
        if (words.size() * 4 != out.rgba.size())
            return false;
        for (std::size_t i = 0; i < words.size(); ++i)
        {
            out.rgba[i * 4] = static_cast<std::uint8_t>(words[i] >> 16);
            out.rgba[i * 4 + 1] = static_cast<std::uint8_t>(words[i] >> 8);
            out.rgba[i * 4 + 2] = static_cast<std::uint8_t>(words[i]);
            out.rgba[i * 4 + 3] = static_cast<std::uint8_t>(words[i] >> 24);
        }
        return true;
    }

private:
    bool m_gl = false;
    MallocMemory m_memory;
    // Open creates only the chosen backend; the platform gets a plain pointer and ownership stays
    // here.
    std::unique_ptr<host::NullGfx> m_null;
    std::unique_ptr<host::SdlGfx> m_sdl;
    host::NullWindow m_nullWindow;
    host::SdlWindow m_sdlWindow;
};

std::string TwoDigits(std::uint32_t n)
{
    char t[16];
    std::snprintf(t, sizeof t, "%02u", n);
    return t;
}

// Checks the file and makes the directory before bringing a device up. From then on a failure on
// one image or level is reported and the rest still go on; status keeps the last failure, and a
// later success does not reset it.
int Extract(const tool::Args& args)
{
    const std::string& path = args.operands[0];
    const fs::path outDir = args.operands[1];
    const std::string* as = args.Value("--as");
    const std::string kind = as ? *as : "png";
    const std::string* deviceName = args.Value("--device");
    const bool gl = deviceName && *deviceName == "gl";
    std::vector<std::uint8_t> bytes;
    cSHAPEDescriptor d;
    if (const int status = LoadShape(path, bytes, d))
        return status;
    std::error_code ec;
    fs::create_directories(outDir, ec);
    if (ec)
        return tool::FileError(outDir.string(), ec.message());
    Device device;
    if (!device.Open(gl))
        return tool::Failure(std::string("no ") + (gl ? "GL" : "null") + " graphics device");
    int status = tool::kExitOk;
    for (std::uint32_t i = 0; i < d.images; ++i)
    {
        const cSHAPEImage& img = d.image[i];
        const std::uint8_t* h = d.Header(i);
        TexturePixels px;
        // The views point at the loaded file's memory. It outlives the device, because bytes is
        // declared first and so destroyed last.
        px.count = img.levelCount;
        for (std::uint32_t l = 0; l < img.levelCount; ++l)
            px.views[l] = {img.levels[l], img.levelBytes[l]};
        const TexturePalette palette{img.palette, img.paletteBytes};
        EngineTexture record;
        // Cleared first, so that a null deviceTexture after SetupTexture tells that the upload did
        // not take the image. The palette slot is set separately because clearing leaves it 0.
        std::memset(&record, 0, sizeof record);
        record.sentinel = kTextureSentinel;
        record.paletteSlot = -1;
        PCScreen::SetupTexture(&record, cSHAPE::ChunkWidth(h), cSHAPE::GetDeviceFormat(h),
                               cSHAPE::ChunkHeight(h), &px,
                               img.palette ? cSHAPE::GetDeviceFormat(img.paletteHeader) : 0,
                               img.palette ? &palette : nullptr, 0x80000, img.levelCount);
        if (!record.deviceTexture)
        {
            status = tool::Refused(path, "image " + std::to_string(i) + " (type " + Hex(h[0]) +
                                             ") is not taken by the device upload; skipped");
            continue;
        }
        // The count comes from the device texture, not from the file, so it covers the levels the
        // upload made.
        const std::uint32_t levels = args.Has("--levels") ? record.deviceTexture->levelCount() : 1;
        for (std::uint32_t l = 0; l < levels; ++l)
        {
            ImageRgba out;
            // Image 3 gives 03.png for level 0 and 03-2.png for level 2.
            const std::string name =
                TwoDigits(i) + (l ? "-" + std::to_string(l) : std::string()) + "." + kind;
            std::string error;
            if (!device.Read(record.deviceTexture, l, out))
                status = tool::Failure("image " + std::to_string(i) + " level " + std::to_string(l) +
                                       ": the device did not give the level back");
            else if (!ImageWrite((outDir / name).string(), out, kind, error))
                status = tool::FileError((outDir / name).string(), error);
        }
        // record is local to this pass, so its device objects have to be released before the next
        // image.
        PCScreen::ReleaseTextureObjects(&record);
    }
    return status;
}

// One --format choice. type becomes the image chunk's type; when paletteType is not 0, a palette
// chunk of that type with this many entries follows the image chunk.
struct PackFormat
{
    const char* name;
    std::uint8_t type;
    std::uint8_t paletteType; // 0: none
    std::uint32_t entries;
};

const PackFormat kFormats[] = {
    {"argb32", 0x7D, 0, 0},   {"rgb24", 0x04, 0, 0},     {"rgb565", 0x78, 0, 0},  {"xrgb1555", 0x7E, 0, 0},
    {"argb1555", 0x03, 0, 0}, {"a8", 0x64, 0, 0},        {"p8", 0x7B, 0x2A, 256}, {"p8-rgb", 0x02, 0x24, 256},
    {"p4", 0x79, 0x2A, 16},   {"p4-p8", 0x01, 0x2A, 16}, {"dxt1", 0x60, 0, 0},    {"dxt3", 0x61, 0, 0},
    {"dxt5", 0x62, 0, 0},
};
// The names offered for --format. Each needs a row in kFormats, because Pack reads through the row
// it finds there.
const char* const kFormatNames[] = {"argb32", "rgb24", "rgb565", "xrgb1555", "argb1555", "a8",  "p8",
                                    "p8-rgb", "p4",    "p4-p8",  "dxt1",     "dxt3",     "dxt5"};
const char* const kAsNames[] = {"png", "pam", "ppm"};
const char* const kDeviceNames[] = {"null", "gl"};
const char* const kMagicNames[] = {"SHPI", "SHPS", "SHPX", "SHPG"};

// The levels of one input: a DDS's blocks as they are, or a picture halved N times.
int InputLevels(const std::string& path, const PackFormat& f, std::uint32_t mips, bool mipsGiven,
                std::vector<std::vector<std::uint8_t>>& levels, std::uint32_t& w, std::uint32_t& h,
                std::vector<ShapeRgbaImage>& pictures)
{
    // A DDS fills levels and leaves pictures empty; a picture does the reverse, and Pack packs it
    // afterwards. In both cases w and h are the size of level 0.
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!ImageReadFile(path, bytes, error))
        return tool::FileError(path, error);
    const bool dxt = f.type == 0x60 || f.type == 0x61 || f.type == 0x62;
    if (ImageKindOf(bytes) == ImageKind::Dds)
    {
        DdsImage dds;
        if (!DdsDecode(bytes, dds, error))
            return tool::Refused(path, error);
        const std::uint32_t want = f.type == 0x60   ? host::kFormatDxt1
                                   : f.type == 0x61 ? host::kFormatDxt3
                                                    : host::kFormatDxt5;
        if (!dxt || dds.fourCC != want)
            return tool::Refused(path, std::string("a DDS of ") +
                                           std::string(reinterpret_cast<const char*>(&dds.fourCC), 4) +
                                           " cannot be packed as " + f.name);
        // mips counts the levels after the first: --mips 2 needs three levels in the file. Without
        // --mips all its levels are taken, which is why mipsGiven is passed as well as the number.
        if (mipsGiven && mips + 1 > dds.levels.size())
            return tool::Refused(path, "holds " + std::to_string(dds.levels.size()) + " levels");
        w = dds.width;
        h = dds.height;
        const std::size_t n = mipsGiven ? mips + 1 : dds.levels.size();
        levels.assign(dds.levels.begin(), dds.levels.begin() + static_cast<std::ptrdiff_t>(n));
        return tool::kExitOk;
    }
    ImageRgba image;
    if (!ImageDecode(bytes, image, error))
        return tool::Refused(path, error);
    w = image.width;
    h = image.height;
    // Halving ends at a side of 1: 64x16 may have 4 further levels (the last is 4x1), while 5
    // would make 16 >> 5 = 0 and is refused.
    if ((w >> mips) == 0 || (h >> mips) == 0)
        return tool::Refused(path, std::to_string(mips) + " further levels of " + std::to_string(w) + "x" +
                                       std::to_string(h) + " would make a side smaller than 1");
    pictures.push_back({image.width, image.height, image.rgba});
    for (std::uint32_t l = 0; l < mips; ++l)
        pictures.push_back(ShapeWriter::HalveImage(pictures.back()));
    return tool::kExitOk;
}

// Builds the whole model in memory and writes it last, so a refused input leaves the output file
// untouched.
int Pack(const tool::Args& args)
{
    const std::string* formatName = args.Value("--format");
    const std::string* out = args.Value("--out");
    if (!formatName)
        return tool::UsageError("pack needs --format F");
    if (!out)
        return tool::UsageError("pack needs --out FILE.fsh");
    const PackFormat* f = nullptr;
    for (const PackFormat& p : kFormats)
        if (*formatName == p.name)
            f = &p;
    std::uint64_t mips = 0;
    const std::string* mipsText = args.Value("--mips");
    if (mipsText && !tool::ParseUnsigned(*mipsText, 15, &mips))
        return tool::BadValue("--mips", *mipsText, "a number of further levels from 0 to 15");
    // --tag may be given several times, so the values are gathered from args.given rather than
    // through Value; the first goes to the first input.
    std::vector<std::string> tags;
    for (const tool::Args::Given& g : args.given)
        if (std::strcmp(g.option->name, "--tag") == 0)
        {
            if (g.value.size() != 4)
                return tool::BadValue("--tag", g.value, "four characters");
            tags.push_back(g.value);
        }
    const std::string* magic = args.Value("--magic");
    ShapeModel model;
    model.magic = magic ? *magic : "SHPI";
    const bool levelEntries = args.Has("--level-entries");
    int entry = 0;
    // The number advances even when a given tag is used, so an untagged entry is numbered by its
    // position: with one --tag and two inputs, the second entry gets 0001. After 9999 it starts
    // again at 0000, which keeps a tag at four characters. With --level-entries it gives numbers
    // only.
    auto tagOf = [&](std::size_t input)
    {
        char t[8];
        std::snprintf(t, sizeof t, "%04d", entry % 10000);
        ++entry;
        return input < tags.size() && !levelEntries ? tags[input] : std::string(t);
    };
    for (std::size_t k = 0; k < args.operands.size(); ++k)
    {
        const std::string& path = args.operands[k];
        std::vector<std::vector<std::uint8_t>> levels;
        std::vector<ShapeRgbaImage> pictures;
        std::uint32_t w = 0, h = 0;
        if (const int status = InputLevels(path, *f, static_cast<std::uint32_t>(mips), mipsText != nullptr,
                                           levels, w, h, pictures))
            return status;
        // One palette serves all levels of an input, so it is built from all of them: halving
        // averages pixels and can add colours the first level lacks. Formats without a palette
        // leave it empty.
        std::vector<std::uint32_t> palette;
        if (f->paletteType && !ShapeWriter::BuildPalette(pictures, f->entries, palette))
            return tool::Refused(path, "more colours than the " + std::to_string(f->entries) +
                                           " entries of a " + f->name + " palette");
        for (const ShapeRgbaImage& p : pictures)
            levels.push_back(ShapeWriter::PackLevel(f->type, p, palette));
        // With --level-entries each entry gets its own copy of the palette chunk.
        auto addEntry = [&](ShapeChunk image, const std::string& tag)
        {
            ShapeEntry e;
            e.tag = tag;
            e.chunks.push_back(std::move(image));
            if (f->paletteType)
                e.chunks.push_back(ShapeWriter::PaletteChunk(f->paletteType, palette, f->entries));
            model.entries.push_back(std::move(e));
        };
        if (levelEntries)
        {
            for (std::size_t l = 0; l < levels.size(); ++l)
            {
                // A DDS may go on after one side has reached 1: 8x2 at level 2 gives 2 and 0, and
                // the 0 becomes 1.
                const std::uint32_t lw = w >> l ? w >> l : 1;
                const std::uint32_t lh = h >> l ? h >> l : 1;
                addEntry(ShapeWriter::ImageChunk(f->type, lw, lh, {levels[l]}),
                         l == 0 && k < tags.size() ? tags[k] : tagOf(k));
            }
        }
        else
            addEntry(ShapeWriter::ImageChunk(f->type, w, h, levels), tagOf(k));
    }
    std::string error;
    if (!ImageWriteFile(*out, ShapeWriter::Serialise(model), error))
        return tool::FileError(*out, error);
    return tool::kExitOk;
}

const tool::Option kExtractOptions[] = {
    {"--as", "KIND",
     "the picture files written: png (8-bit RGBA, default), pam (RGB_ALPHA) or ppm (no alpha)", nullptr,
     kAsNames},
    {"--levels", nullptr, "also write NN-L.EXT for every further level"},
    {"--device", "DEVICE",
     "null (default: A8R8G8B8 only, the game's conversions) or gl (what the driver holds)", nullptr,
     kDeviceNames},
};

const tool::Option kPackOptions[] = {
    {"--format", "F", "the pixel type (see below)", nullptr, kFormatNames},
    {"--out", "FILE.fsh", "the shape file written (replaced atomically)"},
    {"--mips", "N", "N further levels by 2 x 2 averaging (a DDS: its first N + 1 levels)"},
    {"--magic", "MAGIC", "SHPI (default), SHPS, SHPX or SHPG (big-endian)", nullptr, kMagicNames},
    {"--tag", "TAG", "the four-character tag of the next entry; repeatable (default 0000, 0001, ...)"},
    {"--level-entries", nullptr, "each level its own directory entry"},
};

// The types and entry counts repeat those of kFormats by hand; change both together.
const char kPackDetails[] =
    "IMAGE is PNG, PAM or PPM (8-bit), or a DDS of DXT1, DXT3 or DXT5 (its blocks and levels are\n"
    "copied unchanged). One directory entry per IMAGE, a palette chunk after its image chunk.\n"
    "Formats: argb32 0x7D, rgb24 0x04, rgb565 0x78, xrgb1555 0x7E, argb1555 0x03, a8 0x64,\n"
    "p8 0x7B (256 BGRA entries), p8-rgb 0x02 (256 RGB entries), p4 0x79 and p4-p8 0x01 (16\n"
    "entries), dxt1 0x60, dxt3 0x61, dxt5 0x62. More colours than the palette holds is refused.";

const char kExtractDetails[] =
    "Uploads each image with its levels through the game's device upload and writes what the\n"
    "device holds, read back as A8R8G8B8, to OUTDIR/NN.EXT (NN the image index). With --device gl\n"
    "the platform comes up as the game does (set SDL_VIDEODRIVER=offscreen without a display).\n"
    "An image the upload refuses is reported and skipped (exit status 1).";

// The two numbers are the fewest and the most operands, with -1 for no upper bound. The handlers
// index operands[0] and operands[1] without a check of their own, so the minimum must cover what
// they read.
const tool::Command kCommands[] = {
    {"info",
     "FILE.fsh",
     "print the directory and each image's levels as the game reads them",
     {},
     1,
     1,
     Info},
    {"extract", "FILE.fsh OUTDIR", "write each image as the device holds it", kExtractOptions, 2, 2, Extract,
     kExtractDetails},
    {"pack", "IMAGE...", "pack pictures into a shape file (--format F --out FILE.fsh)", kPackOptions, 1, -1,
     Pack, kPackDetails},
};

const tool::ToolTable kTable = {
    "fshtool",
    "Shows, extracts and packs \".fsh\" shape files through the game's own reader and device upload.",
    kCommands,
    {},
    {},
    "The loader's messages go to standard error before the refusal line.",
};

} // namespace

int FshToolMain(int argc, char** argv)
{
    // Installed before the command runs, so that it catches what the loader prints during
    // LoadShape.
    DebugPrintSetHook(PrintToStderr);
    return tool::RunTool(kTable, argc, argv);
}
