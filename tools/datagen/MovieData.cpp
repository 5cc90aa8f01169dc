// The default set's movie "movies/intro.mov": 50 intra-coded frames of 512 x 384 at 25 a second
// (a moving gradient under the game's title in block letters), with a two-second chord as one
// stereo ADPCM track at 22,050 Hz. Made once per process: the encoder is the slow part.
#include "DataSet.h"

#include "datawriters/MovieWriter.h"

#include <cmath>
#include <fstream>

namespace fs = std::filesystem;

namespace
{

// kFrames also sets the number of sound blocks in Chord, one for each picture.
constexpr int kWidth = 512, kHeight = 384, kFrames = 50, kRate = 22050;

// 5 x 7 block letters of the title, one string of '#' and '.' per row.
const char* Glyph(char c)
{
    // The adjacent literals join into one string of 35 characters, so a cell is found at row * 5 +
    // column. Each row must keep exactly five characters or the rows after it slip.
    switch (c)
    {
        case 'S':
            return ".####"
                   "#...."
                   "#...."
                   ".###."
                   "....#"
                   "....#"
                   "####.";
        case 'K':
            return "#...#"
                   "#..#."
                   "#.#.."
                   "##..."
                   "#.#.."
                   "#..#."
                   "#...#";
        case 'Y':
            return "#...#"
                   "#...#"
                   ".#.#."
                   "..#.."
                   "..#.."
                   "..#.."
                   "..#..";
        case 'V':
            return "#...#"
                   "#...#"
                   "#...#"
                   "#...#"
                   "#...#"
                   ".#.#."
                   "..#..";
        case 'O':
            return ".###."
                   "#...#"
                   "#...#"
                   "#...#"
                   "#...#"
                   "#...#"
                   ".###.";
        case 'L':
            return "#...."
                   "#...."
                   "#...."
                   "#...."
                   "#...."
                   "#...."
                   "#####";
        case 'E':
            return "#####"
                   "#...."
                   "#...."
                   "####."
                   "#...."
                   "#...."
                   "#####";
        default:
            // As long as a real letter, because Picture reads all 35 cells whatever the character.
            return "..................................."; // blank
    }
}

// Paints the gradient over the whole frame first and the title on top. The pixels are packed as R,
// G, B with no padding between rows.
std::vector<std::uint8_t> Picture(int frame)
{
    std::vector<std::uint8_t> rgb(std::size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            std::uint8_t* p = &rgb[(std::size_t(y) * kWidth + x) * 3];
            // The gradient moves six pixels a frame and has moved 294 by the last one. The 300 in
            // the divisors below leaves room for that.
            const int shift = frame * 6;
            // The largest sum is 511 + 294 = 805, which gives 252, so the byte does not wrap. A
            // longer movie would need a larger divisor.
            p[0] = static_cast<std::uint8_t>((x + shift) * 255 / (kWidth + 300));
            p[1] = static_cast<std::uint8_t>(y * 200 / kHeight + 30);
            // Runs against the red, along the diagonal: the largest sum, 1188, takes away 253 and
            // leaves 2.
            p[2] = static_cast<std::uint8_t>(255 - (x + y + shift) * 255 / (kWidth + kHeight + 300));
        }
    // The title, 8-pixel cells, centred.
    const std::string title = "SKYVOLLEY";
    // A letter is five cells wide and followed by one empty cell, hence six cells from one letter
    // to the next.
    const int cell = 8, advance = 6 * cell;
    // Adding one cell takes off the empty one after the last letter. Nine letters are 424 pixels
    // wide, so left is (512 - 432 + 8) / 2 = 44, with 44 free on the right as well; top is 160.
    const int left = (kWidth - int(title.size()) * advance + cell) / 2, top = kHeight / 2 - 4 * cell;
    for (std::size_t i = 0; i < title.size(); ++i)
    {
        const char* g = Glyph(title[i]);
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g[row * 5 + col] == '#')
                    for (int dy = 0; dy < cell; ++dy)
                        for (int dx = 0; dx < cell; ++dx)
                        {
                            // Nothing checks the bounds here, so the title has to fit: ten letters
                            // would start at 20, but eleven would start at -4, outside the row.
                            const int x = left + int(i) * advance + col * cell + dx,
                                      y = top + row * cell + dy;
                            std::uint8_t* p = &rgb[(std::size_t(y) * kWidth + x) * 3];
                            p[0] = p[1] = p[2] = 250;
                        }
    }
    return rgb;
}

// A major chord (C, E, G) fading in and out over two seconds, the third louder on the right.
MovieTrack Chord()
{
    MovieTrack t;
    t.channels = 2;
    t.rate = kRate;
    t.compression = 7;
    // Counts sample frames across all blocks, so the waves and the fade run on without a click at
    // the block borders.
    std::uint64_t at = 0;
    const std::uint64_t total = 2 * kRate;
    for (int k = 0; k < kFrames; ++k)
    {
        // The block's length is asked for anew for each picture, since 22,050 sample frames do not
        // have to be split by hand over 25 pictures.
        const std::uint32_t frames = MovieAdpcmBlockFrames(std::uint64_t(k), kRate, 25, 1);
        // Starts as silence, two samples per sample frame; whatever the loop does not reach after
        // `total` stays 0.
        std::vector<std::int16_t>& b = t.blocks.emplace_back(std::size_t(frames) * 2, 0);
        for (std::uint32_t f = 0; f < frames && at < total; ++f, ++at)
        {
            const double s = double(at) / kRate;
            // Half a sine wave: 0 at the start, 1 after one second and back to 0 at the end.
            const double env = std::sin(M_PI * double(at) / double(total));
            const double c = std::sin(2 * M_PI * 261.63 * s), e = std::sin(2 * M_PI * 329.63 * s),
                         g = std::sin(2 * M_PI * 392.0 * s);
            // The left sample comes first, with the E weakened; on the right it is the G. The
            // weights add up to 2.6, so the peak stays within 18,200 and fits 16 bits.
            b[2 * f] = static_cast<std::int16_t>(7000 * env * (c + 0.6 * e + g));
            b[2 * f + 1] = static_cast<std::int16_t>(7000 * env * (c + e + 0.6 * g));
        }
    }
    return t;
}

const MovieBytes& IntroMovie()
{
    // The static is initialised on the first call only, and later calls return the same bytes by
    // reference.
    static const MovieBytes movie = []
    {
        std::vector<MovieVideoChunk> video;
        for (int f = 0; f < kFrames; ++f)
            video.push_back({"pIQT", MovieIntraEncode(Picture(f).data(), kWidth, kHeight, 60)});
        MovieBytes out;
        std::string error;
        MovieBuild(video, {Chord()}, &out, &error);
        return out;
    }();
    return movie;
}

} // namespace

bool MovieDataWrite(const fs::path& outDir, std::string& error)
{
    const fs::path path = outDir / "movies" / "intro.mov";
    const MovieBytes& movie = IntroMovie();
    // With an error code, file_size reports a missing file instead of throwing, and the test below
    // then goes on to write it. Comparing sizes first spares reading a file that cannot match.
    std::error_code ec;
    // An identical file is left as it is.
    if (fs::file_size(path, ec) == movie.size() && !ec)
    {
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const MovieBytes have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (have == movie)
            return true;
    }
    fs::create_directories(path.parent_path(), ec);
    // Written beside the target and renamed at the end, so the movie's own name does not show a
    // half-written file while the writing goes on.
    const fs::path tmp = path.string() + ".tmp";
    {
        // The inner block closes the stream before the rename.
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
        // Also catches a file that could not be opened, for example because the folder could not
        // be created.
        if (!f)
        {
            error = tmp.string();
            return false;
        }
    }
    // Replaces an older movie of the same name.
    fs::rename(tmp, path, ec);
    if (ec)
    {
        error = path.string();
        return false;
    }
    return true;
}
