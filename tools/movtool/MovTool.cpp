// The commands of movtool over the movie player, the container reader and the movie writers.
#include "MovTool.h"
#include "MovInfo.h"

#include "datawriters/ImageFile.h"

#include "Common/ByteReader.h"
#include "MovieSystem/PC/MoviePlayer/MovieContainer.h"
#include "MovieSystem/PC/MoviePlayer/MovieContext.h"
#include "MovieSystem/PC/MoviePlayer/MovieIntra.h"
#include "MovieSystem/PC/MoviePlayer/MpegDecoder.h"
#include "datawriters/MovieWriter.h"
#include "datawriters/WavFile.h"
#include "ToolFiles.h"
#include "ToolMessages.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// Implements the movie commands other than audio and play, and holds the table that binds all
// command names to their functions, options and help. The info command walks a file's chunks,
// while frames runs the player with stdio callbacks and a host that does nothing, and OnFrame
// turns each output buffer into a picture file. OnFrame takes no argument, so it shares its state
// with MovToolFrames through g_run, which must be filled before the player is created. The
// wrap-mpeg and encode-intra commands each build a list of video chunks, then meet in WriteMovie,
// which cuts the audio to the same number of blocks and writes the result.
bool ReadAll(const std::string& path, std::vector<std::uint8_t>* out)
{
    return tool::ReadWholeFile(path, out);
}

// Writes PATH.tmp, then renames it over PATH; false with errno set.
bool WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // The temporary file sits beside the target, so the rename stays within one file system and an
    // existing file is replaced only by a complete one.
    const std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Saved now, because fclose and remove below may overwrite errno.
    const int error = written ? 0 : errno;
    // fclose stands first in the condition so that it runs even after a short write. It also
    // flushes the buffer, so a full disk may show up only here.
    if (std::fclose(f) != 0 || !written)
    {
        const int closeError = errno;
        std::remove(tmp.c_str());
        errno = error ? error : closeError;
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
    {
        // remove may change errno, and the caller reports the rename's error.
        const int renameError = errno;
        std::remove(tmp.c_str());
        errno = renameError;
        return false;
    }
    return true;
}

// Reads errno, so it has to be called directly after the failed open or read.
int CannotRead(const std::string& path)
{
    return tool::SystemError(path, errno);
}

void ToStderr(const char* text)
{
    std::fputs(text, stderr);
}

const char* const kInfoHelp =
    "One line per chunk: OFFSET TAG SIZE KIND key=value...\n"
    "KIND: audio-header (channels= compression= rate=), audio-data (track= frames= [blocks=] for ADPCM),\n"
    "count-loop, end, mpeg (picture=I|P|B structure=frame|top|bottom), intra (width= height= quality=),\n"
    "kind3, unknown. Then: tracks=T video=V mpeg=M intra=I kind3=K audio=A errors=E\n"
    "Exit 1 when any chunk is malformed (one line each on standard error).";
} // namespace

// Malformed chunks do not stop the summary: the counts are printed either way, and one or more
// errors make the exit status 1.
int MovToolInfo(const tool::Args& args)
{
    std::vector<std::uint8_t> file;
    const char* path = args.operands[0].c_str();
    if (!ReadAll(path, &file))
        return CannotRead(path);
    MOVPLAY_setmessagehook(ToStderr);
    const MovInfoCounts c = MovInfoWalk(file, path, stdout, stderr);
    std::printf("tracks=%d video=%d mpeg=%d intra=%d kind3=%d audio=%d errors=%d\n", c.tracks, c.video,
                c.mpeg, c.intra, c.kind3, c.audio, c.errors);
    return c.errors ? 1 : 0;
}

namespace
{
// File callbacks over stdio.
void* FileOpen(const char* name)
{
    return std::fopen(name, "rb");
}
// With an item size of 1, fread's result is a byte count; at the end of the file it is shorter
// than asked, or 0.
int FileRead(void* h, void* buffer, int bytes)
{
    return static_cast<int>(std::fread(buffer, 1, static_cast<std::size_t>(bytes), static_cast<FILE*>(h)));
}
// Returns fseek's result, 0 on success. Origins 0 and 1 are the start and the current position;
// other values count from the end.
int FileSeek(void* h, long offset, int origin)
{
    return std::fseek(static_cast<FILE*>(h), offset,
                      origin == 0   ? SEEK_SET
                      : origin == 1 ? SEEK_CUR
                                    : SEEK_END);
}
void FileClose(void* h)
{
    std::fclose(static_cast<FILE*>(h));
}
// Stdio reads block until the data is there, so there is nothing to wait for.
int FileReady(void*)
{
    return 1;
}
// Filled by position, so the order must follow the struct's members. FileRead serves both read
// entries.
const MovieFileCallbacks kFiles = {FileOpen, FileRead, FileRead, FileSeek, FileClose, FileReady};

// A host whose timer never starts: movtool plays no sound.
int HostEnter()
{
    return 0;
}
// Drops the callback it is given, so nothing is ever called back from a timer here.
void HostRegister(int (*)(void*), void*) {}
void HostUnregister() {}
int HostLeave()
{
    return 0;
}
std::uintptr_t HostValue()
{
    return 0;
}
int HostRate()
{
    return 100;
}
// Also filled by position; HostEnter and HostLeave have the same signature, so the compiler would
// not notice if they changed places.
const MovieHostCallbacks kHost = {HostEnter, HostRegister, HostUnregister, HostLeave, HostValue, HostRate};

// Paired with Free below: the player gets both through its parameter block, so they must stay on
// the same heap.
void* Alloc(std::size_t n)
{
    return std::malloc(n);
}
void Free(void* p)
{
    std::free(p);
}

// What one frames run shares with OnFrame. MovToolFrames resets it before each run and owns what
// params points to; yuv is null unless --yuv was given, and shown both counts the pictures and
// numbers their files.
struct FramesRun
{
    MOVPLAYPARAMS* params = nullptr;
    std::string outDir;
    FILE* yuv = nullptr;
    int shown = 0;
    bool writeFailed = false;
    std::vector<std::uint8_t> picture; // the PPM being written
};
FramesRun g_run;

// Writes all of `bytes` to a new PATH (replaced when it exists); false with errno set, no file left.
bool WritePicture(const std::string& path, const std::uint8_t* bytes, std::size_t size)
{
    // O_TRUNC empties an existing file at once, so unlike WriteAll the old content is gone even
    // when the write fails later.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    // write may take only part of the data, so the loop goes on from done: of 1000 bytes with 600
    // taken, the next call offers the remaining 400.
    while (done < size)
    {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        // A signal that arrives before anything is written is no failure; the same piece is tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // A write that returns 0 need not set errno, so EIO stands in to keep the result from looking
    // like success.
    const int error = done == size ? 0 : (errno ? errno : EIO);
    // close comes first in the condition so that the descriptor is released on both paths.
    if (::close(fd) != 0 || error)
    {
        // The write's error wins over the one from close, and is kept across unlink.
        const int failed = error ? error : errno;
        ::unlink(path.c_str());
        errno = failed;
        return false;
    }
    return true;
}

// Writes the picture in outputA as a PPM and, with --yuv, appends the decoder's own planes. The
// number goes up before the write, so shown includes a picture that could not be written. Returns
// 1 from the first failed picture on, otherwise 0.
int OnFrame()
{
    MOVPLAYPARAMS* p = g_run.params;
    char name[64];
    std::snprintf(name, sizeof name, "/frame%05d.ppm", g_run.shown++);
    // Negative sizes become 0 before the casts to size_t, where they would turn into huge values.
    const int w = std::max(p->frameWidth, 0), h = std::max(p->frameHeight, 0);
    // The PPM straight from the output buffer: its header, then each row's BGRA pixels as RGB, into
    // one buffer kept from picture to picture and written at once.
    char header[48];
    const int headerBytes = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", w, h);
    const std::size_t rowBytes = std::size_t(w) * 3;
    // Header and pixels share one block: for 640x480 the header takes 15 bytes and the pixels
    // 921,600, so the file has 921,615. The vector keeps its capacity, so pictures of the same
    // size need no new allocation.
    g_run.picture.resize(std::size_t(headerBytes) + rowBytes * std::size_t(h));
    std::uint8_t* out = g_run.picture.data();
    std::memcpy(out, header, std::size_t(headerBytes));
    out += headerBytes;
    const std::uint8_t* buf = static_cast<const std::uint8_t*>(p->outputA);
    for (int y = 0; y < h; ++y, out += rowBytes)
    {
        // Rows are pitch bytes apart in the buffer, which may be more than w * 4, while the PPM
        // rows are packed.
        const std::uint8_t* row = buf + std::size_t(y) * std::size_t(p->pitch);
        for (int x = 0; x < w; ++x)
        {
            // The buffer holds blue, green, red and a fourth byte per pixel, as the shifts 0, 8
            // and 16 set in MovToolFrames give on a little-endian machine. PPM wants red first, so
            // bytes 2 and 0 trade places and the fourth is dropped.
            out[3 * x] = row[4 * x + 2];
            out[3 * x + 1] = row[4 * x + 1];
            out[3 * x + 2] = row[4 * x];
        }
    }
    if (!WritePicture(g_run.outDir + name, g_run.picture.data(), g_run.picture.size()))
        g_run.writeFailed = true;
    // The planes exist only for an MPEG picture with an allocated decoder; other pictures add
    // nothing to the file, so it can hold fewer pictures than there are PPMs.
    if (g_run.yuv && p->context && p->context->frameKind == 8 && MOVMPEG_info(p->context->mpeg).allocated &&
        w > 0 && h > 0)
    {
        const MovMpegPicture pic = MOVMPEG_shown(p->context->mpeg);
        // Written row by row, because stride can be wider than the display width and the extra
        // columns must not reach the file.
        for (int y = 0; y < h; ++y)
            std::fwrite(pic.y + std::size_t(y) * pic.stride, 1, std::size_t(w), g_run.yuv);
        // Chroma has half the size each way, rounded up so that an odd last column or row keeps
        // its colour: 5x3 luma gives 3x2 chroma. Its rows lie half a luma stride apart.
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        for (const std::uint8_t* plane : {pic.cb, pic.cr})
            for (int y = 0; y < ch; ++y)
                std::fwrite(plane + std::size_t(y) * (pic.stride / 2), 1, std::size_t(cw), g_run.yuv);
    }
    return g_run.writeFailed ? 1 : 0;
}

const char* const kFramesHelp =
    "Plays the movie silent with the game's parameter block (flags 0x840983, rings of 1,536,000 and\n"
    "307,200 bytes, 24 queue entries, 32-bit BGRA pixels, contrast 100) into a 64 MiB buffer and writes\n"
    "OUTDIR/frame%05d.ppm (OUTDIR is created when missing) after every frame in display order. --yuv\n"
    "appends each shown MPEG picture as yuv420p cropped to the display size. Last line: shown=N width=W\n"
    "height=H refused=R. Exit 1 when the movie or any part of it was refused.";
} // namespace

// Plays the whole movie with OnFrame as the frame callback, then prints the summary even when the
// player did not open the file. The messages at the end do not set the status; the return line
// works it out from created, refused and writeFailed.
int MovToolFrames(const tool::Args& args)
{
    const std::vector<std::string>& pos = args.operands;
    const std::string yuvPath = args.Value("--yuv") ? *args.Value("--yuv") : "";
    // The input first, so a missing movie leaves no output folder behind.
    FILE* probe = std::fopen(pos[0].c_str(), "rb");
    if (!probe)
        return CannotRead(pos[0]);
    std::fclose(probe);
    std::error_code made;
    std::filesystem::create_directories(pos[1], made);
    if (made)
        return tool::FileError(pos[1], made.message());
    MOVPLAY_setmessagehook(ToStderr);
    MOVPLAY_setaudiopath(nullptr);
    constexpr std::size_t kOutput = 64u << 20;
    // Zeroed pages from the system on first touch: a movie touches only its pictures' rows.
    const std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer(
        static_cast<std::uint8_t*>(std::calloc(kOutput, 1)), &std::free);
    if (!buffer)
        return tool::Failure("no memory for the 64 MiB picture buffer");
    // Value-initialised, so the members not set below are zero or null.
    MOVPLAYPARAMS params{};
    params.flags = 0x840983;
    // Both outputs are the same buffer, so OnFrame finds the picture in outputA whichever one the
    // player fills.
    params.outputA = params.outputB = buffer.get();
    params.outputSize = kOutput;
    params.frameCallback = OnFrame;
    params.host = &kHost;
    params.files = &kFiles;
    params.alloc = Alloc;
    params.free = Free;
    params.queueEntries = 24;
    params.videoRingSize = 1536000;
    params.audioRingSize = 307200;
    params.redBits = params.greenBits = params.blueBits = 8;
    params.redShift = 16;
    params.greenShift = 8;
    params.blueShift = 0;
    params.bitsPerPixel = 32;
    // Set before MOVPLAY_create, since OnFrame reads params and outDir from here. The fresh value
    // also clears the count and the failure mark.
    g_run = FramesRun{};
    g_run.params = &params;
    g_run.outDir = pos[1];
    if (!yuvPath.empty())
    {
        g_run.yuv = std::fopen(yuvPath.c_str(), "wb");
        if (!g_run.yuv)
            return tool::SystemError(yuvPath, errno);
    }
    // Only a movie that was created is decoded and closed. params stays alive to the end of the
    // function because its sizes are printed after the close.
    const bool created = MOVPLAY_create(pos[0].c_str(), nullptr, &params) != nullptr;
    if (created)
    {
        MOVPLAY_decode(&params);
        MOVPLAY_close(&params);
    }
    // Closed once the player is done, as OnFrame writes to it during the decode.
    if (g_run.yuv)
        std::fclose(g_run.yuv);
    const int refused = MOVPLAY_refusals();
    std::printf("shown=%d width=%d height=%d refused=%d\n", g_run.shown, params.frameWidth,
                params.frameHeight, refused);
    if (g_run.writeFailed)
        tool::FileError(pos[1], "cannot write pictures into it");
    if (!created)
        tool::Refused(pos[0], "the player did not open it");
    return (!created || refused > 0 || g_run.writeFailed) ? 1 : 0;
}

namespace
{
// The sound choices of both movie writers. An empty list with none unset stands for one silent
// track, which WriteMovie adds.
struct AudioOptions
{
    bool none = false;
    std::vector<std::string> wavs; // one track each: "IN.wav", "IN.wav:pcm" or "IN.wav:adpcm"
};

// Fills one track of `chunks` blocks from the WAV (`desc`, with its codec suffix) or silence (empty
// desc) at the chunk rate num / den.
bool MakeTrack(const std::string& desc, std::size_t chunks, std::uint64_t num, std::uint64_t den,
               MovieTrack* track, std::string* error)
{
    // These defaults describe the silent track, 22,050 Hz mono without samples; WavRead replaces
    // them when a path is given.
    WavData wav;
    wav.channels = 1;
    wav.rate = 22050;
    std::string path = desc;
    track->compression = 0;
    // Only the last colon is looked at, and only pcm or adpcm after it counts as a codec. A name
    // such as a:b.wav therefore stays whole and is read as PCM.
    if (const std::size_t colon = desc.rfind(':'); colon != std::string::npos)
    {
        const std::string codec = desc.substr(colon + 1);
        if (codec == "pcm" || codec == "adpcm")
        {
            path = desc.substr(0, colon);
            track->compression = codec == "adpcm" ? 7 : 0;
        }
    }
    if (!path.empty())
    {
        if (!WavRead(path, &wav, error))
            return false;
        if (wav.channels != 1 && wav.channels != 2)
        {
            *error = "the WAV must be mono or stereo";
            return false;
        }
    }
    track->channels = wav.channels;
    track->rate = static_cast<int>(wav.rate);
    track->blocks.resize(chunks);
    std::size_t next = 0; // sample frame
    // samples is interleaved, so dividing by the channels gives sample frames.
    const std::size_t total = wav.samples.size() / std::size_t(wav.channels);
    for (std::size_t k = 0; k < chunks; ++k)
    {
        // The length depends on the block's index, so that rounding does not add up over the
        // movie. By the formula in the wrap-mpeg help, 22,050 Hz at 24 chunks per second gives 918
        // frames for block 0 and 1837 - 918 = 919 for block 1.
        const std::uint32_t frames = track->compression == 7 ? MovieAdpcmBlockFrames(k, wav.rate, num, den)
                                                             : MovieBlockFrames(k, wav.rate, num, den);
        std::vector<std::int16_t>& b = track->blocks[k];
        // Zeroed first, so a WAV that ends early is followed by silence up to the last chunk.
        b.assign(std::size_t(frames) * wav.channels, 0);
        // next runs on across the blocks and is not reset. Samples beyond the last chunk are left
        // out, so the sound does not outlast the pictures.
        for (std::uint32_t f = 0; f < frames; ++f, ++next)
            if (next < total)
                for (int c = 0; c < wav.channels; ++c)
                    b[std::size_t(f) * wav.channels + c] = wav.samples[next * wav.channels + c];
    }
    return true;
}

// Turns the rate into thousandths: 29.97 becomes 29970 / 1000. Text after the number is refused.
bool ParseFps(const std::string& s, std::uint64_t* num, std::uint64_t* den)
{
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // Written as !(v > 0) so that NaN, which fails every comparison, is refused as well.
    if (!end || *end != 0 || !(v > 0) || v > 1000)
        return false;
    *num = static_cast<std::uint64_t>(std::llround(v * 1000));
    *den = 1000;
    // A tiny rate such as 0.0004 rounds to 0 thousandths and is refused here, because a zero rate
    // would be divided by later.
    return *num > 0;
}

const char* const kWrapHelp =
    "Cuts an MPEG-1 or MPEG-2 video elementary stream into one \"MPCh\" chunk per picture and writes a\n"
    "movie with its audio tracks: each --audio WAV (16-bit PCM, mono or stereo) is one track, in the order\n"
    "given, as 16-bit PCM (IN.wav or IN.wav:pcm) or as the movie's ADPCM (IN.wav:adpcm); without --audio\n"
    "one silent track (16-bit mono, 22,050 Hz). PCM block k holds floor((k+1) rate / c) - floor(k rate / c)\n"
    "frames, c being --fps (default the stream's frame rate), doubled for field pictures; an ADPCM block\n"
    "the same in whole blocks of 28 frames. --no-audio writes no track.";

const char* const kEncodeHelp =
    "Encodes P6 pictures of one size (both sides multiples of 16) as one \"pIQT\" chunk each, quality 1 to\n"
    "100 (default 50), with audio tracks as wrap-mpeg (the chunk rate --fps, default 25).";

// Last step of both movie writers. num / den is the number of chunks per second, not always the
// frame rate. Nothing reaches the disk until all tracks are read and the movie is built, so a bad
// WAV leaves an existing output as it was.
int WriteMovie(const std::vector<MovieVideoChunk>& video, const AudioOptions& audio, std::uint64_t num,
               std::uint64_t den, const std::string& out)
{
    std::vector<MovieTrack> tracks;
    std::string error;
    std::vector<std::string> specs = audio.wavs;
    if (!audio.none && specs.empty())
        specs.emplace_back(); // one silent PCM track
    for (const std::string& desc : specs)
    {
        tracks.emplace_back();
        // Each track gets as many blocks as there are video chunks, one block per chunk.
        if (!MakeTrack(desc, video.size(), num, den, &tracks.back(), &error))
            return tool::Failure(error);
    }
    MovieBytes movie;
    if (!MovieBuild(video, tracks, &movie, &error))
        return tool::Failure(error);
    if (!WriteAll(out, movie))
        return tool::SystemError(out, errno);
    return 0;
}
} // namespace

// The audio options wrap-mpeg and encode-intra share; false after the wrong-use line.
bool AudioOf(const tool::Args& args, AudioOptions* audio)
{
    audio->none = args.Has("--no-audio");
    // Goes through all the given options instead of asking for one value, because --audio can be
    // repeated and its order sets the track order.
    for (const tool::Args::Given& g : args.given)
        if (std::string_view(g.option->name) == "--audio")
            audio->wavs.push_back(g.value);
    if (audio->none && !audio->wavs.empty())
    {
        tool::UsageError("--audio and --no-audio exclude each other");
        return false;
    }
    return true;
}

// Makes one chunk from each coded picture without decoding or re-encoding it. The chunk rate comes
// from --fps or else from the stream, and field pictures double either one.
int MovToolWrapMpeg(const tool::Args& args)
{
    const std::vector<std::string>& pos = args.operands;
    AudioOptions audio;
    if (!AudioOf(args, &audio))
        return tool::kExitUsage;
    const std::string fps = args.Value("--fps") ? *args.Value("--fps") : "";
    std::uint64_t num = 25, den = 1;
    if (!fps.empty() && !ParseFps(fps, &num, &den))
        return tool::BadValue("--fps", fps, "a positive rate");
    std::vector<std::uint8_t> es;
    if (!ReadAll(pos[0], &es))
        return CannotRead(pos[0]);
    std::vector<MovieBytes> pictures;
    std::string error;
    if (!MpegSplitPictures(es.data(), es.size(), &pictures, &error))
        return tool::Refused(pos[0], error);
    std::uint64_t sn = 25, sd = 1;
    bool fields = false;
    // Puts back 25 / 1 when the stream's rate cannot be read, whatever the call left in sn and sd.
    if (!MpegStreamRate(es.data(), es.size(), &sn, &sd, &fields))
        sn = 25, sd = 1;
    if (fps.empty())
        num = sn, den = sd;
    // Two field pictures make one frame and each is its own chunk, so 25 frames per second need 50
    // chunks. Without this the audio blocks would be twice too long: 882 samples at 22,050 Hz
    // where 441 belong.
    if (fields)
        num *= 2;
    std::vector<MovieVideoChunk> video;
    // Moves the bytes out, so pictures holds only emptied entries afterwards.
    for (MovieBytes& p : pictures)
        video.push_back(MovieVideoChunk{"MPCh", std::move(p)});
    return WriteMovie(video, audio, num, den, pos[1]);
}

namespace
{
// A picture file (PPM, or PAM or PNG) as RGB bytes, read through the tools' picture module.
bool ReadPpm(const std::string& path, int* w, int* h, std::vector<std::uint8_t>* rgb, std::string* error)
{
    std::vector<std::uint8_t> f;
    if (!ImageReadFile(path, f, *error))
        return false;
    ImageRgba image;
    std::string why;
    if (!ImageDecode(f, image, why))
    {
        *error = "refused: " + why;
        return false;
    }
    // Checked before the sizes are narrowed to int below.
    if (image.width > 8192 || image.height > 8192)
    {
        *error = "refused: a bad size, or cut short";
        return false;
    }
    *w = static_cast<int>(image.width);
    *h = static_cast<int>(image.height);
    rgb->clear();
    // Four bytes per pixel come in and three go out; the alpha value is dropped without blending.
    rgb->reserve(image.rgba.size() / 4 * 3);
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4)
        rgb->insert(rgb->end(), {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]});
    return true;
}
} // namespace

// Encodes the pictures in the order given, one chunk each. The first one fixes the size for the
// rest, and a single bad picture ends the command before anything is written.
int MovToolEncodeIntra(const tool::Args& args)
{
    const std::vector<std::string>& inputs = args.operands;
    AudioOptions audio;
    if (!AudioOf(args, &audio))
        return tool::kExitUsage;
    const std::string* out = args.Value("--out");
    if (!out)
        return tool::UsageError("encode-intra needs --out OUT");
    std::uint64_t q = 50;
    // ParseUnsigned takes the upper limit only, so 0 is refused by the second test. Without the
    // option q stays at 50.
    if (const std::string* quality = args.Value("--quality");
        quality && (!tool::ParseUnsigned(*quality, 100, &q) || q < 1))
        return tool::BadValue("--quality", *quality, "1 to 100");
    std::uint64_t num = 25, den = 1;
    if (const std::string* fps = args.Value("--fps"); fps && !ParseFps(*fps, &num, &den))
        return tool::BadValue("--fps", *fps, "a positive rate");
    std::vector<MovieVideoChunk> video;
    int w0 = 0, h0 = 0;
    for (const std::string& in : inputs)
    {
        int w = 0, h = 0;
        std::vector<std::uint8_t> rgb;
        std::string error;
        if (!ReadPpm(in, &w, &h, &rgb, &error))
            return tool::FileError(in, error);
        // 640x480 passes, as 480 is 30 * 16; 640x360 is refused, as 360 leaves 8.
        if (w % 16 != 0 || h % 16 != 0)
            return tool::Refused(in, std::to_string(w) + "x" + std::to_string(h) +
                                         "; both sides must be multiples of 16");
        // An empty list marks the first picture, since a chunk is added at the end of each pass.
        if (video.empty())
            w0 = w, h0 = h;
        else if (w != w0 || h != h0)
            return tool::Refused(in, std::to_string(w) + "x" + std::to_string(h) + ", not " +
                                         std::to_string(w0) + "x" + std::to_string(h0) +
                                         " like the first picture");
        video.push_back(MovieVideoChunk{"pIQT", MovieIntraEncode(rgb.data(), w, h, static_cast<int>(q))});
    }
    return WriteMovie(video, audio, num, den, *out);
}

namespace
{
const char* const kFieldsHelp =
    "Writes 4:2:0 y4m frames (width a multiple of 16, height of 32) as MPEG-2 with each frame as two\n"
    "field pictures: GOPs of I, P and B frames (2 B frames between references unless --b-pictures,\n"
    "top field first unless --bottom-first, GOP 12 unless --gop), the second field of an I frame\n"
    "alternating between I and P; intra macroblocks and field prediction from either parity (the first\n"
    "field of the same frame included), 16 x 8, forward, backward and interpolated, and with\n"
    "--dual-prime (only with --b-pictures 0) dual prime, found by a small motion search.\n"
    "--frame-pictures writes each frame as one interlaced frame picture instead: frame, field and (with\n"
    "--dual-prime) dual-prime prediction, frame and field DCT in turn.";
} // namespace

// Fills the options, then converts the whole y4m input in memory. The output file is touched only
// after MpegWriteFields succeeds.
int MovToolMpeg2Fields(const tool::Args& args)
{
    const std::vector<std::string>& pos = args.operands;
    MpegFieldOptions o;
    o.framePictures = args.Has("--frame-pictures");
    o.dualPrime = args.Has("--dual-prime");
    o.bottomFirst = args.Has("--bottom-first");
    std::uint64_t v = 0;
    if (const std::string* gop = args.Value("--gop"))
    {
        if (!tool::ParseUnsigned(*gop, 1000, &v) || v < 1)
            return tool::BadValue("--gop", *gop, "1 to 1000");
        // Set only when --gop is given; otherwise the default in MpegFieldOptions stands.
        o.gop = static_cast<int>(v);
    }
    o.bPictures = 2;
    if (const std::string* b = args.Value("--b-pictures"))
    {
        tool::ParseUnsigned(*b, 2, &v); // its choices are checked by the option table
        o.bPictures = static_cast<int>(v);
    }
    std::vector<std::uint8_t> in;
    if (!ReadAll(pos[0], &in))
        return CannotRead(pos[0]);
    MovieBytes out;
    std::string error;
    if (!MpegWriteFields(in.data(), in.size(), o, &out, &error))
        return tool::Refused(pos[0], error);
    if (!WriteAll(pos[1], out))
        return tool::SystemError(pos[1], errno);
    return 0;
}

namespace
{
const tool::Option kFramesOptions[] = {{"--yuv", "OUT.yuv", "also write each shown MPEG picture as yuv420p"}};
const tool::Option kAudioOptions[] = {
    {"--fps", "RATE", "chunks per second, N or N/D"},
    {"--audio", "IN.wav[:pcm|:adpcm]",
     "one audio track (16-bit PCM WAV, mono or stereo), repeatable; default silence"},
    {"--no-audio", nullptr, "write no audio track"},
};
// The table does not enforce --out; MovToolEncodeIntra reports it when it is missing.
const tool::Option kEncodeOptions[] = {
    {"--out", "OUT", "the movie to write (needed)"},
    {"--quality", "Q", "1 to 100 (default 50)"},
    {"--fps", "RATE", "chunks per second, N or N/D (default 25)"},
    {"--audio", "IN.wav[:pcm|:adpcm]",
     "one audio track (16-bit PCM WAV, mono or stereo), repeatable; default silence"},
    {"--no-audio", nullptr, "write no audio track"},
};
// The option table accepts only these texts, which is why MovToolMpeg2Fields can ignore the result
// of ParseUnsigned.
constexpr const char* kBPictures[] = {"0", "1", "2"};
const tool::Option kFieldsOptions[] = {
    {"--frame-pictures", nullptr, "one interlaced frame picture per frame instead of two fields"},
    {"--b-pictures", "N", "B frames between references (default 2)", nullptr, kBPictures},
    {"--dual-prime", nullptr, "dual-prime prediction (with --b-pictures 0)"},
    {"--bottom-first", nullptr, "bottom field first"},
    {"--gop", "N", "frames per GOP, 1 to 1000 (default 12)"},
};

// The two numbers in each row are the fewest and the most operands, with -1 for no upper limit.
// The commands index operands without checking the size, so the lower bound must cover each index
// they use: frames reads operands 0 and 1 and asks for 2.
const tool::Command kCommands[] = {
    {"info", "FILE", "one line per chunk, then the counts", {}, 1, 1, MovToolInfo, kInfoHelp},
    {"frames", "FILE OUTDIR", "plays the movie silent, one PPM per shown frame", kFramesOptions, 2, 2,
     MovToolFrames, kFramesHelp},
    {"wrap-mpeg", "IN.m2v OUT", "wraps an MPEG video stream as a movie, one chunk per picture", kAudioOptions,
     2, 2, MovToolWrapMpeg, kWrapHelp},
    {"encode-intra", "IN.ppm...", "encodes pictures as a movie of intra frames", kEncodeOptions, 1, -1,
     MovToolEncodeIntra, kEncodeHelp},
    {"mpeg2-fields", "IN.y4m OUT.m2v", "writes y4m frames as an MPEG-2 stream of field pictures",
     kFieldsOptions, 2, 2, MovToolMpeg2Fields, kFieldsHelp},
    {"audio", "FILE OUT.wav", "plays the movie's sound through the engine into a WAV", kMovAudioOptions, 2, 2,
     MovToolAudio, kMovAudioHelp},
    {"play", "FILE", "plays the movie through the game's movie system in a window", kMovPlayOptions, 1, 1,
     MovToolPlay, kMovPlayHelp},
};
} // namespace

namespace
{
// A status beyond the common ones, listed for the audio command.
const tool::ExitCode kExits[] = {{3, "audio: the sound engine did not start"}};
} // namespace

const tool::ToolTable kMovTool = {
    "movtool",
    "Shows what a movie holds, plays it silent into pictures, its sound into a WAV or the whole movie on\n"
    "screen, and writes movies.",
    kCommands,
    {},
    kExits,
};

// Gives the other commands the table that is private to this file. It has static storage, so
// callers may keep the pointer and must not free it.
const MovieFileCallbacks* MovToolFileCallbacks()
{
    return &kFiles;
}

// ToStderr has internal linkage; this wrapper lets other files install the same hook.
void MovToolMessagesToStderr(const char* text)
{
    ToStderr(text);
}
