// The movie player: plays one movie file of tagged chunks (MovieContainer.h) through the caller's file
// callbacks, buffers video frames and audio blocks in two rings, decodes each frame into the caller's
// memory buffer (intra-frame codec or MPEG video), paces the video against the audio clock and calls the
// caller's frame callback after every frame.
//
// The player is a module of plain functions with integer results; everything it needs arrives in one
// parameter block, MOVPLAYPARAMS, which the caller value-initialises and fills. Rings, queues and the
// context are taken from the block's allocation hooks at create and released at close; nothing is
// allocated per frame. Messages go through one hook (MOVPLAY_setmessagehook), standard output by default.
#pragma once

#include <cstddef>
#include <cstdint>

struct MOVPLAYCTX;

// File access, each entry taking the handle first (except open).
struct MovieFileCallbacks
{
    void* (*open)(const char* name);                     // null when the file cannot be opened
    int (*read)(void* handle, void* buffer, int bytes);  // bytes read, 0 at the end of the file
    int (*read2)(void* handle, void* buffer, int bytes); // a second read entry (not used by the player)
    int (*seek)(void* handle, long offset, int origin);  // origins as fseek: 0 set, 1 current, 2 end
    void (*close)(void* handle);
    int (*ready)(void* handle); // nonzero when the file can be read
};

// The host: playback entry and exit, the periodic timer that runs the audio clock, its rate.
struct MovieHostCallbacks
{
    int (*enter)();                                             // 0 allows playback
    void (*registerTimer)(int (*tick)(void* data), void* data); // tick called on every timer tick
    void (*unregisterTimer)();                                  // removes the callback registered last
    int (*leave)();
    std::uintptr_t (*platformValue)(); // not used by the player
    int (*ticksPerSecond)();
};

// The audio output (entries 0..10), each taking the audio handle first.
struct MovieAudioCallbacks
{
    int (*open)(void* handle, int channels);
    int (*start)(void* handle);
    void (*stop)(void* handle);
    void (*close)(void* handle);
    void (*setPan)(void* handle, float pan);                  // 0..1, 0.5 centre
    void (*setVolume)(void* handle, float volume);            // 0..1
    void (*setRate)(void* handle, int rate);                  // Hz
    int (*freeSpace)(void* handle);                           // bytes that may be written now
    void (*write)(void* handle, const void* data, int bytes); // interleaved stereo 16-bit
    void (*writeSilence)(void* handle, int bytes);
    int (*bufferSize)(void* handle); // bytes of the output buffer
};

// Flag bits of MOVPLAYPARAMS::flags.
constexpr std::uint32_t kMovFlagMemoryOutput = 0x800;      // decode into the memory buffers
constexpr std::uint32_t kMovFlagTrackNumber = 0x4000;      // use the block's audio track number
constexpr std::uint32_t kMovFlagLoop = 0x8000;             // restart at the end
constexpr std::uint32_t kMovFlagThreaded = 0x10000;        // MOVPLAY_run decodes on a thread of its own
constexpr std::uint32_t kMovFlagFrameCallback = 0x40000;   // call the frame callback after each frame
constexpr std::uint32_t kMovFlagFileOpen = 0x80000;        // fileHandle is already open
constexpr std::uint32_t kMovFlagKeepContrast = 0x100000;   // keep the caller's contrast
constexpr std::uint32_t kMovFlagAudioCallbacks = 0x800000; // play audio through the audio callbacks

// Player states (MOVPLAYPARAMS::state).
constexpr int kMovStateCreated = 1;
constexpr int kMovStateStarting = 2;
constexpr int kMovStatePlaying = 3;
constexpr int kMovStateFinished = 6;
constexpr int kMovStateClosed = 7;

// The parameter block. Fields marked "player" are written by the player.
struct MOVPLAYPARAMS
{
    MOVPLAYCTX* context = nullptr; // player: set at create, cleared at close
    std::uint32_t flags = 0;
    void* outputA = nullptr; // the buffers frames are decoded into; exchanged after every frame
    void* outputB = nullptr;
    std::int32_t frameHeight = 0;     // player, pixels
    std::int32_t frameWidth = 0;      // player, pixels
    std::int32_t contrast = 0;        // percent; the player sets 100 unless kMovFlagKeepContrast
    std::int32_t audioTrack = 0;      // 1-based; player: 1 unless kMovFlagTrackNumber with a valid number
    std::int32_t audioTracks = 0;     // player
    std::int32_t audioPresent = 0;    // player; cleared when the player switches audio off
    std::int32_t noVideo = 0;         // player: 1 when the first buffering found no video frame
    std::int32_t elapsedMs = 0;       // player, written at close
    std::int32_t frameCounter = 0;    // player: decode passes that took a frame
    std::int32_t lateness = 0;        // player: frames the video is behind the audio
    std::int32_t state = 0;           // player: kMovState*
    int (*frameCallback)() = nullptr; // 0 continues, nonzero stops
    const MovieHostCallbacks* host = nullptr;
    const MovieFileCallbacks* files = nullptr;
    void* (*alloc)(std::size_t bytes) = nullptr; // every buffer of the player
    void (*free)(void* p) = nullptr;
    void* audioHandle = nullptr;
    const MovieAudioCallbacks* audio = nullptr;
    std::int32_t queueEntries = 0;  // capacity of each frame queue
    std::int32_t videoRingSize = 0; // bytes
    std::int32_t audioRingSize = 0; // bytes
    std::int32_t redBits = 0, redShift = 0;
    std::int32_t greenBits = 0, greenShift = 0;
    std::int32_t blueBits = 0, blueShift = 0;
    std::int32_t bitsPerPixel = 0; // of the output buffer; 32 is the only depth built
    void* window = nullptr;        // kept
    void* fileHandle = nullptr;    // player, after opening (the caller's with kMovFlagFileOpen)
    std::size_t outputSize = 0;    // bytes of each output buffer (set by the caller)
    std::int32_t pitch = 0;        // player: bytes between rows of the output, beside width and height
};

// Plays a movie: create, then run. The context in threaded mode, null otherwise (played, or failed).
MOVPLAYCTX* MOVPLAY_open(const char* fileName, void* window, MOVPLAYPARAMS* params);
// Opens the movie and reads its first frame's header. The block on success, null on failure.
MOVPLAYPARAMS* MOVPLAY_create(const char* fileName, void* window, MOVPLAYPARAMS* params);
// Inline: decodes to the end (closing when opened by MOVPLAY_open) and returns 1. Threaded: starts the
// decode loop on a thread of its own and returns 0; MOVPLAY_close then waits for it.
int MOVPLAY_run(MOVPLAYPARAMS* params);
// The decode loop: fill, decode, pace, call back, until the movie ends or the callback stops it.
void MOVPLAY_decode(MOVPLAYPARAMS* params);
// Releases everything the player holds and frees the context.
void MOVPLAY_close(MOVPLAYPARAMS* params);

// Sends the player's and the decoders' messages to `hook` (null restores standard output).
void MOVPLAY_setmessagehook(void (*hook)(const char* text));
// Prints through the message hook.
void MOVPLAY_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints through the message hook and counts a refusal (bad data the player or a decoder refused).
void MOVPLAY_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Refusals since the last MOVPLAY_create.
int MOVPLAY_refusals();
// The allocation hooks MOVPLAY_create gives the player's MPEG decoder: the standard library's unless
// a test sets its own (null restores them).
void MOVPLAY_setdecoderhooks(void* (*alloc)(std::size_t), void (*free)(void*));
