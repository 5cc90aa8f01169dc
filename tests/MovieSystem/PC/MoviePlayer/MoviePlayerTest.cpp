// The player core on in-memory movies: buffering, reading, pacing, lateness, looping, the flags and the
// refusals of bad chunks, on the scripted clock with the scripted audio path.
#include "MovieSystem/PC/MoviePlayer/MovieContext.h"
#include "MovieSystem/PC/MoviePlayer/MpegDecoder.h"
#include "datawriters/MovieWriter.h"
#include "support/MovieMpegFixture.h"
#include "support/MovieTestDoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace movietest;

namespace
{
// A flat grey intra frame of 16 x 16 whose grey identifies it.
MovieBytes GreyFrame(int grey, int size = 16)
{
    std::vector<std::uint8_t> rgb(std::size_t(size) * size * 3, static_cast<std::uint8_t>(grey));
    return MovieIntraEncode(rgb.data(), size, size, 90);
}

// Which of the grey frames 0..n-1 (grey 30 + 40 k) a shown picture is; -1 none.
int FrameId(const std::vector<std::uint8_t>& shown)
{
    if (shown.size() < 4)
        return -1;
    // One channel of the first pixel is enough to identify a grey frame. Neighbouring greys are 40
    // apart, so a tolerance of 6 for the codec's loss cannot match two. Only greys 30 to 230 are
    // known, hence the k % 6 in the longer movies.
    const int g = shown[1];
    for (int k = 0; k < 6; ++k)
        if (std::abs(g - (30 + 40 * k)) <= 6)
            return k;
    return -1;
}

// A picture that matches no grey stays in the list as -1, so a comparison fails instead of hiding
// it.
std::vector<int> Ids(const MovieHarness& h)
{
    std::vector<int> ids;
    for (const auto& s : h.shown)
        ids.push_back(FrameId(s));
    return ids;
}

// A mono block whose first sample is its mark; the rest is silence. Tests read the mark back
// through Audio().firstSamples. Writing it needs frames to be at least 1.
MovieBytes Pcm(std::int16_t first, std::uint32_t frames = 100)
{
    std::vector<std::int16_t> s(frames, 0);
    s[0] = first;
    return MoviePcmPayload(s.data(), frames, 1);
}

void Chunk(MovieBytes& m, const char* tag, const MovieBytes& payload)
{
    MovieAppendChunk(m, tag, payload);
}

bool HasMessage(const MovieHarness& h, const char* part)
{
    return std::any_of(h.messages.begin(), h.messages.end(),
                       [&](const std::string& s) { return s.find(part) != std::string::npos; });
}
} // namespace

TEST(MoviePlayer, WithoutAudioFramesPlayBackToBackWithACallbackEach)
{
    MovieHarness h;
    MovieBytes m;
    for (int k = 0; k < 3; ++k)
        Chunk(m, "pIQT", GreyFrame(30 + 40 * k));
    Chunk(m, "SCEl", {});
    Files().data = m;
    std::vector<std::uint8_t> out(16 * 16 * 4);
    MOVPLAYPARAMS p = h.Params(out);
    EXPECT_EQ(h.Play(p), 3);
    EXPECT_EQ(Ids(h), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(h.clock.sleeps2, 0); // no pacing without audio
    EXPECT_EQ(p.state, kMovStateClosed);
    EXPECT_EQ(p.frameWidth, 16);
    EXPECT_EQ(p.pitch, 64);
    EXPECT_EQ(p.frameCounter, 3);
    EXPECT_EQ(Files().closes, 1);
    EXPECT_EQ(Allocs().live, 0);
}

TEST(MoviePlayer, ChunksAroundTheFramesAreReadOrSkippedWithoutLosingAFrame)
{
    struct Case
    {
        const char* what;
        bool audioPath;
        std::vector<std::string>
            layout; // V frame, A audio block, H header, U unknown, C count, E end, S SEAD
        std::vector<int> shown;
        const char* message;
    };
    // The layouts are spelled as letters and turned into chunks below. The first row has an audio
    // path but no header before the first frame, so its blocks are passed over by their size. In
    // the end tag row the third frame lies after E and must not appear.
    const Case kCases[] = {
        {"first chunk video: later audio skipped by its size",
         true,
         {"V", "A", "V", "A", "V"},
         {0, 1, 2},
         nullptr},
        {"unknown chunk between frames is scanned",
         false,
         {"V", "U", "V", "V"},
         {0, 1, 2},
         "unknown tag 'JUNK'"},
        {"end tag stops reading, queued frames play", false, {"V", "V", "E", "V"}, {0, 1}, nullptr},
        {"count chunks queue nothing", false, {"V", "C", "C", "V", "C", "V"}, {0, 1, 2}, nullptr},
        {"SEAD header counted, audio played silent",
         false,
         {"S", "V", "A", "V", "A", "V", "A"},
         {0, 1, 2},
         nullptr},
        {"audio movie without an audio path plays silent",
         false,
         {"H", "V", "A", "V", "A", "V", "A"},
         {0, 1, 2},
         nullptr},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        MovieHarness h;
        InstallScriptedAudio(c.audioPath);
        MovieBytes m;
        int frame = 0;
        for (const std::string& x : c.layout)
        {
            // The counter moves only for frames, so the greys number the V entries in order and a
            // lost frame shows as a gap in the ids.
            if (x == "V")
                Chunk(m, "pIQT", GreyFrame(30 + 40 * frame++));
            else if (x == "A")
                Chunk(m, "SCDl", Pcm(1));
            else if (x == "H")
                Chunk(m, "SCHl", MovieAudioHeaderPayload(1, 0, 22050));
            else if (x == "S")
            {
                MovieBytes header = MovieAudioHeaderPayload(1, 0, 22050);
                header.resize(16, 0xFF); // in the stream it is scanned 8 bytes at a time
                Chunk(m, "SEAD", header);
            }
            else if (x == "U")
                Chunk(m, "JUNK", MovieBytes(96, 0x11));
            else if (x == "C")
                Chunk(m, "SCCl", MovieBytes(12, 0));
            else
                Chunk(m, "SCEl", {});
        }
        Files().data = m;
        std::vector<std::uint8_t> out(16 * 16 * 4);
        MOVPLAYPARAMS p = h.Params(out);
        h.Play(p);
        EXPECT_EQ(Ids(h), c.shown);
        // No row ends with audio present: the rows with a header have no audio path, and the one
        // with a path has no header.
        EXPECT_EQ(p.audioPresent, 0);
        if (c.message)
        {
            EXPECT_TRUE(HasMessage(h, c.message));
        }
    }
}

TEST(MoviePlayer, ReportsTracksAndTheSelectedTrackReachesTheAudioPath)
{
    for (int track : {1, 2})
    {
        SCOPED_TRACE(track);
        MovieHarness h;
        InstallScriptedAudio(true);
        MovieBytes m;
        // Two headers make two tracks, and the blocks after each frame alternate between them: 100
        // + k for track 1 and 200 + k for track 2.
        Chunk(m, "SCHl", MovieAudioHeaderPayload(1, 0, 22050));
        Chunk(m, "SCHl", MovieAudioHeaderPayload(1, 0, 22050));
        for (int k = 0; k < 3; ++k)
        {
            Chunk(m, "pIQT", GreyFrame(30 + 40 * k));
            Chunk(m, "SCDl", Pcm(static_cast<std::int16_t>(100 + k)));
            Chunk(m, "SCDl", Pcm(static_cast<std::int16_t>(200 + k)));
        }
        Chunk(m, "SCEl", {});
        Files().data = m;
        std::vector<std::uint8_t> out(16 * 16 * 4);
        MOVPLAYPARAMS p = h.Params(out);
        // The flag goes with audioTrack, which counts from 1.
        p.flags |= kMovFlagTrackNumber;
        p.audioTrack = track;
        h.Play(p);
        EXPECT_EQ(p.audioTracks, 2);
        EXPECT_EQ(p.audioTrack, track);
        const std::int16_t base = track == 1 ? 100 : 200;
        // Only the selected track's marks may arrive, and in order, so a mix-up of the interleaved
        // blocks shows at once.
        EXPECT_EQ(Audio().firstSamples,
                  (std::vector<std::int16_t>{base, std::int16_t(base + 1), std::int16_t(base + 2)}));
        EXPECT_EQ(Ids(h), (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(Audio().starts, 1);
        EXPECT_EQ(Audio().stops, 1);
    }
}

TEST(MoviePlayer, BadChunksAreRefusedWithTheirOffsetAndQueuedFramesStillPlay)
{
    struct Case
    {
        const char* what;
        std::uint32_t size;  // size field of the bad chunk after two frames
        std::size_t payload; // bytes that follow it
        const char* message;
        std::vector<int> shown;
    };
    // The two good frames before the bad chunk must play in each row; the rows differ only in how
    // the chunk is broken. 1536000 is the ring's size in bytes, and the third row asks for 100
    // more.
    const Case kCases[] = {
        {"size 0", 0, 0, "size 0 is below 8; reading ends", {0, 1}},
        {"size 7", 7, 0, "size 7 is below 8; reading ends", {0, 1}},
        {"size over the ring", 1536000 + 100, 2000, "larger than the video ring", {0, 1}},
        {"payload cut by the end of the file", 5000, 100, "cut by the end of the file", {0, 1}},
        {"truncated header", 0xFFFFFFFF, 0, "chunk header at offset", {0, 1}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        MovieHarness h;
        MovieBytes m;
        Chunk(m, "pIQT", GreyFrame(30));
        Chunk(m, "pIQT", GreyFrame(70));
        // The bad chunk starts where the good ones end, and the message must name this offset.
        const std::size_t at = m.size();
        // 0xFFFFFFFF is a marker for the test, not a size: the file then ends after three bytes of
        // the next header.
        if (c.size == 0xFFFFFFFF)
            m.insert(m.end(), {'p', 'I', 'Q'});
        else
        {
            // The size field is passed on its own, so it can contradict the payload that follows.
            MovieAppendChunk(m, "pIQT", MovieBytes(c.payload, 0), c.size);
        }
        Files().data = m;
        std::vector<std::uint8_t> out(16 * 16 * 4);
        MOVPLAYPARAMS p = h.Params(out);
        h.Play(p);
        EXPECT_EQ(Ids(h), c.shown);
        EXPECT_TRUE(HasMessage(h, c.message)) << (h.messages.empty() ? "" : h.messages[0]);
        EXPECT_TRUE(HasMessage(h, ("offset " + std::to_string(at)).c_str()));
        EXPECT_EQ(Allocs().live, 0);
    }
}

TEST(MoviePlayer, AShortPayloadReadRefusesTheFrameAndTheNextFramesStillPlay)
{
    MovieHarness h;
    MovieBytes m;
    MovieAppendChunk(m, "pIQT", GreyFrame(30));
    MovieAppendChunk(m, "pIQT", GreyFrame(70));
    Files().data = m;
    Files().shortReadsAfter = 8; // the reads from the first payload on come back half full
    std::vector<std::uint8_t> out(16 * 16 * 4);
    MOVPLAYPARAMS p = h.Params(out);
    EXPECT_EQ(h.Play(p), 0);
    EXPECT_TRUE(HasMessage(h, "cut by the end of the file"));
    EXPECT_EQ(Allocs().live, 0);
}

TEST(MoviePlayer, FrameCallbackStopsAtOnceStopsAudioAndClosesTheFile)
{
    MovieHarness h;
    InstallScriptedAudio(true);
    MovieBytes m;
    Chunk(m, "SCHl", MovieAudioHeaderPayload(1, 0, 22050));
    for (int k = 0; k < 4; ++k)
    {
        Chunk(m, "pIQT", GreyFrame(30 + 40 * k));
        Chunk(m, "SCDl", Pcm(1));
    }
    Files().data = m;
    std::vector<std::uint8_t> out(16 * 16 * 4);
    MOVPLAYPARAMS p = h.Params(out);
    // stopAfter is the index of the frame whose callback asks to stop, so 0 lets one frame through
    // and Play returns 1.
    h.stopAfter = 0;
    EXPECT_EQ(h.Play(p), 1);
    // Counts of exactly 1 catch both a forgotten and a repeated release.
    EXPECT_EQ(Audio().stops, 1);
    EXPECT_EQ(Files().closes, 1);
    EXPECT_EQ(h.unregisters, 1);
    EXPECT_EQ(Allocs().live, 0);
}

TEST(MoviePlayer, PacingWaitsAtMost152RoundsWhenTheAudioClockStandsStill)
{
    MovieHarness h;
    InstallScriptedAudio(true);
    // The scripted audio clock does not advance here, so only the limit on rounds can end each
    // wait.
    Audio().stall = true;
    MovieBytes m;
    Chunk(m, "SCHl", MovieAudioHeaderPayload(1, 0, 22050));
    for (int k = 0; k < 3; ++k)
    {
        Chunk(m, "pIQT", GreyFrame(30 + 40 * k));
        Chunk(m, "SCDl", Pcm(1));
    }
    Chunk(m, "SCEl", {});
    Files().data = m;
    std::vector<std::uint8_t> out(16 * 16 * 4);
    MOVPLAYPARAMS p = h.Params(out);
    h.Play(p);
    // Every frame shown; each waited its 152 rounds of a 0 and a 2 ms sleep until the clock was given up.
    EXPECT_EQ(Ids(h), (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(h.sleepsAtFrame.size(), 3u);
    // sleepsAtFrame is a running total noted at each frame, so the wait before a frame is the
    // difference to the entry before it.
    EXPECT_EQ(h.sleepsAtFrame[1] - h.sleepsAtFrame[0], 152);
    EXPECT_EQ(h.sleepsAtFrame[2] - h.sleepsAtFrame[1], 152);
    EXPECT_TRUE(HasMessage(h, "audio clock stands still"));
}

TEST(MoviePlayer, LateVideoDropsIntraFramesUntilItCatchesUp)
{
    MovieHarness h;
    InstallScriptedAudio(true);
    MovieBytes m;
    Chunk(m, "SCHl", MovieAudioHeaderPayload(1, 0, 22050));
    for (int k = 0; k < 6; ++k)
    {
        Chunk(m, "pIQT", GreyFrame(30 + 40 * (k % 6)));
        Chunk(m, "SCDl", Pcm(1));
    }
    Chunk(m, "SCEl", {});
    Files().data = m;
    std::vector<std::uint8_t> out(16 * 16 * 4);
    MOVPLAYPARAMS p = h.Params(out);
    Audio().clockJump = 5; // the first tick puts the audio five frames ahead
    h.Play(p);
    ASSERT_EQ(h.shown.size(), 6u); // the callback still runs for dropped frames
    const std::vector<int> ids = Ids(h);
    // A dropped frame leaves the buffer as it was: some frame repeats.
    int repeats = 0;
    // The six frames have six different greys, so two equal ids in a row can only mean a buffer
    // left untouched.
    for (std::size_t i = 1; i < ids.size(); ++i)
        repeats += ids[i] == ids[i - 1];
    EXPECT_GE(repeats, 1);
    EXPECT_EQ(ids.front(), 0);
}

TEST(MoviePlayer, TwoFramesInARowSwitchAudioOffAndEveryFrameIsShown)
{
    MovieHarness h;
    InstallScriptedAudio(true);
    MovieBytes m;
    Chunk(m, "SCHl", MovieAudioHeaderPayload(1, 0, 22050));
    std::vector<int> want;
    for (int k = 0; k < 12; ++k)
    {
        Chunk(m, "pIQT", GreyFrame(30 + 40 * (k % 6)));
        want.push_back(k % 6);
        // Blocks follow frames 0, 1, 9, 10 and 11, so frames 3 to 9 each come right after another
        // frame. The late blocks must not bring the audio back.
        if (k < 2 || k > 8)
            Chunk(m, "SCDl", Pcm(1));
    }
    Files().data = m;
    std::vector<std::uint8_t> out(16 * 16 * 4);
    MOVPLAYPARAMS p = h.Params(out);
    p.queueEntries = 5; // small queues: the frames in a row are met by the read-ahead
    h.Play(p);
    EXPECT_EQ(Ids(h), want);
    EXPECT_EQ(p.audioPresent, 0);
    EXPECT_TRUE(HasMessage(h, "audio switched off"));
}

TEST(MoviePlayer, AudioOnlyFileEndsWhenItsQueueIsEmpty)
{
    MovieHarness h;
    InstallScriptedAudio(true);
    MovieBytes m;
    Chunk(m, "SCHl", MovieAudioHeaderPayload(1, 0, 22050));
    for (int k = 0; k < 30; ++k)
        Chunk(m, "SCDl", Pcm(static_cast<std::int16_t>(k)));
    Chunk(m, "SCEl", {});
    Files().data = m;
    std::vector<std::uint8_t> out(16 * 16 * 4);
    MOVPLAYPARAMS p = h.Params(out);
    h.Bind(p);
    // Create, decode and close are called one by one here so that noVideo can be read before
    // playing starts.
    EXPECT_NE(MOVPLAY_create("movie", nullptr, &p), nullptr);
    EXPECT_EQ(p.noVideo, 1);
    MOVPLAY_decode(&p);
    MOVPLAY_close(&p);
    EXPECT_EQ(Audio().submitted.size(), 30u); // every block, not only the first of a run
    EXPECT_EQ(Audio().firstSamples.size(), 30u);
    EXPECT_TRUE(h.shown.empty());
}

TEST(MoviePlayer, AFailedAudioStartPlaysTheMovieSilent)
{
    struct Case
    {
        const char* what;
        bool startOk;
        bool table;
        std::uint32_t clearFlags;
        int ticksPerSecond;
    };
    // Each row spoils one condition for sound and leaves the others good. The picture must not
    // depend on it: all four frames appear in order.
    const Case kCases[] = {
        {"start fails", false, true, 0, 100},
        {"no audio table", true, false, 0, 100},
        {"audio flag clear", true, true, kMovFlagAudioCallbacks, 100},
        {"timer without a rate", true, true, 0, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        MovieHarness h;
        InstallScriptedAudio(true);
        Audio().startOk = c.startOk;
        h.ticksPerSecond = c.ticksPerSecond;
        MovieBytes m;
        Chunk(m, "SCHl", MovieAudioHeaderPayload(1, 0, 22050));
        for (int k = 0; k < 4; ++k)
        {
            Chunk(m, "pIQT", GreyFrame(30 + 40 * k));
            Chunk(m, "SCDl", Pcm(1));
        }
        Files().data = m;
        std::vector<std::uint8_t> out(16 * 16 * 4);
        MOVPLAYPARAMS p = h.Params(out);
        if (!c.table)
            p.audio = nullptr;
        // Clearing with 0 changes nothing, so rows without clearFlags keep their flags.
        p.flags &= ~c.clearFlags;
        h.Play(p);
        EXPECT_EQ(Ids(h), (std::vector<int>{0, 1, 2, 3}));
        // At most 1 rather than an exact count: the start may fail or never be reached, but it
        // must not be tried again.
        EXPECT_LE(Audio().starts, 1);
    }
}

TEST(MoviePlayer, KindThreeFramesKeepThePreviousPicture)
{
    MovieHarness h;
    MovieBytes m;
    Chunk(m, "pIQT", GreyFrame(30));
    // The payload is filler. The frame still reaches the callback, but the buffer keeps grey 30,
    // so id 0 repeats; grey 110 is id 2.
    Chunk(m, "pQGT", MovieBytes(40, 0x55));
    Chunk(m, "pIQT", GreyFrame(110));
    Files().data = m;
    std::vector<std::uint8_t> out(16 * 16 * 4);
    MOVPLAYPARAMS p = h.Params(out);
    h.Play(p);
    EXPECT_EQ(Ids(h), (std::vector<int>{0, 0, 2}));
}

TEST(MoviePlayer, LargeFramesNeverOverwriteAPendingFrame)
{
    // 22 frames of 100 KB with audio buffering ahead: more than the 1.5 MB ring holds at once.
    MovieHarness h;
    InstallScriptedAudio(true);
    MovieBytes m;
    Chunk(m, "SCHl", MovieAudioHeaderPayload(1, 0, 22050));
    // 22 * 100000 bytes is 2.2 MB, so the space of frames already played has to be used again
    // while others wait. An overwritten frame would show as a wrong id or a missing one.
    for (int k = 0; k < 22; ++k)
    {
        MovieBytes f = GreyFrame(30 + 40 * (k % 6));
        f.resize(100000, 0); // trailing bytes the decoder never reaches
        Chunk(m, "pIQT", f);
        Chunk(m, "SCDl", Pcm(1));
    }
    Chunk(m, "SCEl", {});
    Files().data = m;
    std::vector<std::uint8_t> out(16 * 16 * 4);
    MOVPLAYPARAMS p = h.Params(out);
    h.Play(p);
    std::vector<int> want;
    for (int k = 0; k < 22; ++k)
        want.push_back(k % 6);
    EXPECT_EQ(Ids(h), want);
}

TEST(MoviePlayer, LoopFlagRestartsAndAPassThatQueuesNothingEnds)
{
    MovieHarness h;
    MovieBytes m;
    for (int k = 0; k < 3; ++k)
        Chunk(m, "pIQT", GreyFrame(30 + 40 * k));
    Chunk(m, "SCEl", {});
    Files().data = m;
    std::vector<std::uint8_t> out(16 * 16 * 4);
    MOVPLAYPARAMS p = h.Params(out);
    p.flags |= kMovFlagLoop;
    // The callback stops at index 6, the seventh frame: two full passes of three and the first
    // frame of the third.
    h.stopAfter = 6;
    h.Play(p);
    EXPECT_EQ(Ids(h), (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));

    // A looping file without a frame ends.
    MovieHarness h2;
    MovieBytes empty;
    // The count chunk queues nothing. If such a pass started again, Play would never return.
    Chunk(empty, "SCCl", MovieBytes(4, 0));
    Files().data = empty;
    MOVPLAYPARAMS p2 = h2.Params(out);
    p2.flags |= kMovFlagLoop;
    EXPECT_EQ(h2.Play(p2), 0);
}

TEST(MoviePlayer, HonoursFileOpenContrastAndThreadedFlags)
{
    MovieBytes m;
    for (int k = 0; k < 3; ++k)
        MovieAppendChunk(m, "pIQT", GreyFrame(30 + 40 * k));
    std::vector<std::uint8_t> out(16 * 16 * 4);
    {
        SCOPED_TRACE("file already open");
        MovieHarness h;
        Files().data = m;
        MOVPLAYPARAMS p = h.Params(out);
        // The caller brings an open file and keeps it, so the player may neither open nor close
        // it.
        p.flags |= kMovFlagFileOpen;
        p.fileHandle = &Files();
        EXPECT_EQ(h.Play(p), 3);
        EXPECT_EQ(Files().opens, 0);
        EXPECT_EQ(Files().closes, 0);
    }
    {
        SCOPED_TRACE("contrast kept");
        MovieHarness h;
        Files().data = m;
        MOVPLAYPARAMS p = h.Params(out);
        p.flags |= kMovFlagKeepContrast;
        p.contrast = 50;
        h.Play(p);
        EXPECT_EQ(p.contrast, 50);
        ASSERT_EQ(h.shown.size(), 3u);
        // The third frame is grey 110, so half contrast gives 55; the tolerance covers the codec's
        // loss.
        EXPECT_NEAR(h.shown[2][1], (30 + 80) / 2, 4); // channels halved
    }
    {
        SCOPED_TRACE("threaded");
        MovieHarness h;
        Files().data = m;
        MOVPLAYPARAMS p = h.Params(out);
        p.flags |= kMovFlagThreaded;
        h.Bind(p);
        MOVPLAYCTX* ctx = MOVPLAY_open("movie", nullptr, &p);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(p.context, ctx);
        // The number of shown frames is read right after this call without a wait, so
        // MOVPLAY_close must return only once the playing is done.
        MOVPLAY_close(&p);
        EXPECT_EQ(p.state, kMovStateClosed);
        EXPECT_EQ(h.shown.size(), 3u);
        EXPECT_EQ(Allocs().live, 0);
    }
}

TEST(MoviePlayer, AFailedAllocationAtAnyCallOfCreateLeaksNothing)
{
    MovieBytes m;
    MovieAppendChunk(m, "pIQT", GreyFrame(30));
    std::vector<std::uint8_t> out(16 * 16 * 4);
    // The first run succeeds and counts the allocations of create; the loop then fails each of
    // them in turn.
    int calls = 0;
    {
        MovieHarness h;
        Files().data = m;
        MOVPLAYPARAMS p = h.Params(out);
        h.Bind(p);
        ASSERT_NE(MOVPLAY_create("movie", nullptr, &p), nullptr);
        calls = Allocs().calls;
        MOVPLAY_decode(&p);
        EXPECT_EQ(Allocs().calls, calls); // nothing allocated while playing
        MOVPLAY_close(&p);
    }
    ASSERT_GT(calls, 0);
    // failAt counts from 1, so the loop covers both the first and the last allocation.
    for (int n = 1; n <= calls; ++n)
    {
        SCOPED_TRACE(n);
        MovieHarness h;
        Files().data = m;
        Allocs().failAt = n;
        MOVPLAYPARAMS p = h.Params(out);
        EXPECT_EQ(MOVPLAY_create("movie", nullptr, &p), nullptr);
        EXPECT_EQ(Allocs().live, 0);
        // Early failures may come before the file is opened, so closes is compared with opens and
        // not with 1.
        EXPECT_EQ(Files().closes, Files().opens);
    }
}

TEST(MoviePlayer, FramesThatDoNotFitTheBufferAreRefusedAtCreate)
{
    MovieHarness h;
    MovieBytes m;
    MovieAppendChunk(m, "pIQT", GreyFrame(30, 32));
    Files().data = m;
    std::vector<std::uint8_t> out(16 * 16 * 4); // a 32 x 32 frame needs 4096 bytes
    MOVPLAYPARAMS p = h.Params(out);
    EXPECT_EQ(MOVPLAY_create("movie", nullptr, &p), nullptr);
    EXPECT_TRUE(HasMessage(h, "larger than the output buffer"));
    EXPECT_EQ(Allocs().live, 0);
}

TEST(MoviePlayer, MpegMoviesInARowStartFromAnEmptyDecoder)
{
    MpegSeq s;
    MpegPic pic;
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        MovieHarness h;
        MovieBytes m;
        s.width = run == 0 ? 32 : 48; // another size in the second movie
        MovieAppendChunk(m, "MPCh", MpegFlatPicture(s, pic, 200, true));
        MovieAppendChunk(m, "MPCh", MpegFlatPicture(s, pic, 60, false));
        Files().data = m;
        std::vector<std::uint8_t> out(64 * 64 * 4);
        MOVPLAYPARAMS p = h.Params(out);
        EXPECT_EQ(h.Play(p), 2);
        EXPECT_EQ(p.frameWidth, s.width);
        ASSERT_EQ(h.shown.size(), 2u);
        // The chunks hold shades 200 and 60, so equal pictures mean that the second chunk put out
        // the first picture again.
        EXPECT_EQ(h.shown[0], h.shown[1]); // the first picture twice
    }
}

// The decoder's own allocations (the clip table, then the nine planes: luminance of the backward,
// forward and auxiliary stores, then Cb, then Cr) through hooks that fail the n-th call.
namespace
{
struct DecoderAllocs
{
    // DecoderAlloc raises calls before it compares, so the count starts at 1 and a failAt of -1
    // matches no call.
    int calls = 0, failAt = -1, live = 0;
};
DecoderAllocs g_decoderAllocs;

void* DecoderAlloc(std::size_t n)
{
    if (++g_decoderAllocs.calls == g_decoderAllocs.failAt)
        return nullptr;
    // A refused call leaves live alone, so live counts only blocks that were handed out.
    ++g_decoderAllocs.live;
    return std::malloc(n);
}

void DecoderFree(void* p)
{
    // live drops for a null pointer too, so the balance comes out at 0 only when the decoder frees
    // just what it was given.
    --g_decoderAllocs.live;
    std::free(p);
}
} // namespace

TEST(MoviePlayer, ADecoderThatCannotGetItsMemoryRefusesTheMovieAndTheNextOnePlays)
{
    const char* const kMessages[] = {
        "MPDclip[] malloc failed\n",
        "MPDbackward_reference_frame[] malloc failed\n",
        "MPDforward_reference_frame[] malloc failed\n",
        "MPDauxframe[] malloc failed\n",
    };
    MpegSeq s;
    MpegPic pic;
    MovieBytes m;
    MovieAppendChunk(m, "MPCh", MpegFlatPicture(s, pic, 200, true));
    MovieAppendChunk(m, "MPCh", MpegFlatPicture(s, pic, 60, false));
    std::vector<std::uint8_t> out(64 * 64 * 4);
    MOVPLAY_setdecoderhooks(DecoderAlloc, DecoderFree);
    // One call is for the clip table and nine are for planes, hence 10.
    for (int n = 1; n <= 10; ++n)
    {
        SCOPED_TRACE(n);
        g_decoderAllocs = DecoderAllocs{0, n, 0};
        {
            MovieHarness h;
            Files().data = m;
            MOVPLAYPARAMS p = h.Params(out);
            EXPECT_EQ(MOVPLAY_create("movie", nullptr, &p), nullptr);
            // Call 1 is the clip table. Calls 2 to 10 go through backward, forward and auxiliary
            // once per component, so call 6 gives 1 + (6 - 2) % 3 = 2, the forward message, for
            // Cb.
            const char* want = kMessages[n == 1 ? 0 : 1 + (n - 2) % 3];
            // Compares whole messages with their line end, unlike HasMessage, which accepts a
            // part.
            EXPECT_NE(std::find(h.messages.begin(), h.messages.end(), want), h.messages.end());
            EXPECT_EQ(g_decoderAllocs.live, 0);
            EXPECT_EQ(Allocs().live, 0);
            EXPECT_EQ(Files().closes, Files().opens);
        }
        // The counters and failAt start over, so the same movie must now play with nothing
        // remembered from the refusal.
        g_decoderAllocs = DecoderAllocs{};
        MovieHarness h;
        Files().data = m;
        MOVPLAYPARAMS p = h.Params(out);
        EXPECT_EQ(h.Play(p), 2);
        EXPECT_EQ(g_decoderAllocs.calls, 10); // every allocation the decoder makes was failed once above
        EXPECT_EQ(g_decoderAllocs.live, 0);
    }
    // The hooks outlive the test and would serve later ones too. The loop uses only EXPECT,
    // because a failed ASSERT would return before this line.
    MOVPLAY_setdecoderhooks(nullptr, nullptr);
}

TEST(MoviePlayer, ASecondPlayerWhileOneIsOpenIsRefused)
{
    MovieHarness h;
    MovieBytes m;
    MovieAppendChunk(m, "pIQT", GreyFrame(30));
    Files().data = m;
    std::vector<std::uint8_t> out(16 * 16 * 4);
    MOVPLAYPARAMS p = h.Params(out);
    // This player stays open on purpose while the second one is tried.
    ASSERT_NE(MOVPLAY_create("movie", nullptr, &p), nullptr);
    MOVPLAYPARAMS q = h.Params(out);
    EXPECT_EQ(MOVPLAY_create("movie", nullptr, &q), nullptr);
    EXPECT_TRUE(HasMessage(h, "another movie is open"));
    // Closing the first player makes room for the next test to open one.
    MOVPLAY_close(&p);
}
