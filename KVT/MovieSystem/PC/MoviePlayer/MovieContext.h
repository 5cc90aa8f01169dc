// The player context, and the audio path through which the player reaches its sound.
//
// The context belongs to the player from create to close. The audio path (the movie audio, or a test's
// scripted path) reads the fields marked shared: the audio queue and its counters, which the decode loop
// and the timer's tick change only with atomic operations. An audio entry is complete before the pending
// count is incremented, and the tick clears it after submitting it.
#pragma once

#include "MovieSystem/PC/MoviePlayer/MovieContainer.h"
#include "MovieSystem/PC/MoviePlayer/MovieIntra.h"
#include "MovieSystem/PC/MoviePlayer/MoviePlayer.h"
#include "MovieSystem/PC/MoviePlayer/MpegDecoder.h"

#include <atomic>
#include <cstdint>
#include <thread>

// One queued frame or audio block: an offset and a length into its ring; `full` tells emptiness (offset
// 0 is a valid position).
struct MovieQueueEntry
{
    std::uint32_t offset = 0;
    std::uint32_t length = 0;      // bytes in the ring (audio: decoded bytes)
    std::uint32_t sequence = 0;    // frame sequence at which it was read
    std::uint32_t kindOrBlock = 0; // video: frame kind 3, 4 or 8; audio: the number of the block
    std::uint64_t filePos = 0;     // offset of the chunk in the file (for messages)
    std::atomic<bool> full{false};
};

struct MOVPLAYCTX
{
    MOVPLAYPARAMS* params = nullptr;

    std::uint8_t* videoRing = nullptr;
    std::uint32_t videoRingSize = 0;
    std::uint32_t videoWrite = 0; // write position in the ring
    std::uint8_t* audioRing = nullptr;
    std::uint32_t audioRingSize = 0;
    std::uint32_t audioWrite = 0;

    MovieQueueEntry* videoQueue = nullptr;
    MovieQueueEntry* audioQueue = nullptr;
    std::uint32_t capacity = 0; // entries in each queue

    std::atomic<std::uint32_t> videoWriteIndex{0};
    std::atomic<std::uint32_t> videoReadIndex{0};
    std::atomic<std::int32_t> videoPending{0};
    std::atomic<std::uint32_t> audioWriteIndex{0}; // shared
    std::atomic<std::uint32_t> audioReadIndex{0};  // shared
    std::atomic<std::int32_t> audioPending{0};     // shared
    std::atomic<std::uint32_t> frameSequence{0};   // video frames demultiplexed (audio blocks without video)
    std::uint32_t audioBlocks = 0;                 // audio blocks demultiplexed
    std::uint64_t audioBytes = 0;                  // decoded audio bytes demultiplexed
    std::atomic<std::int32_t> audioClock{0};       // shared: frame sequence of the audio last handed out
    std::uint32_t audioPartWritten = 0;            // tick only: bytes of the oldest entry handed out so far
    std::int32_t audioOffset = 0;                  // blocks still in the output's buffer

    bool endOfFile = false;
    int lastRead = 0;     // result of the last chunk read
    int previousRead = 0; // the one before it
    int trackCounter = 0; // consecutive audio data chunks since a non-audio chunk
    int headerRun = 0;    // consecutive audio header chunks: the track the last one describes
    std::atomic<bool> audioRunning{false};
    bool audioFailed = false; // a start failed: the movie plays silent
    MovieAudioHeader format;
    bool formatUsable = true;   // the header's values allow playback
    std::int32_t adpcm[4] = {}; // predictor state
    long loopStart = 0;
    std::uint32_t framesSinceRewind = 0; // frames and blocks queued since the last rewind

    // A chunk header read but not yet taken, because its ring had no room.
    bool headerHeld = false;
    std::uint32_t heldTag = 0;
    std::uint32_t heldSize = 0;
    std::uint64_t filePosition = 0; // bytes read or skipped so far (for messages and the loop start)

    std::uint32_t startTick = 0, endTick = 0;
    int msPerTick = 0, ticksPerSecond = 0;
    std::atomic<std::int32_t> elapsedMs{0};

    MovieIntraDecoder intra;
    MovieIntraColour colour;
    int frameKind = 0;
    bool closeAtEnd = false;
    MpegState mpeg;           // this player's MPEG decoder
    bool mpegStarted = false; // MOVMPEG_init has run on it

    std::uint8_t* scratch = nullptr; // one audio payload (header chunks)
    bool scanning = false;           // inside an unknown chunk, 8 bytes at a time
    bool stopMovie = false;          // a decoder cannot go on
    bool loopEnded = false;          // a pass over the whole file queued nothing
    bool rewound = false;
    std::int32_t watchElapsed = 0; // audio clock watchdog
    std::uint32_t watchSince = 0;
    std::thread decodeThread;
    bool threadStarted = false;
};

// The audio path: read a data block of the selected track, start, stop and the timer's tick. The
// player reads the audio headers itself. Without a path the movie plays silent.
struct MovieAudioPath
{
    // Reads and queues one data block of `payloadBytes`. Returns 2 when queued, -1 at the end of the
    // file, -2 when the block could not be used.
    int (*readaudio)(MOVPLAYCTX* ctx, std::uint32_t payloadBytes);
    int (*audiostart)(MOVPLAYCTX* ctx); // 1 when the output started
    void (*audiostop)(MOVPLAYCTX* ctx);
    int (*audiotick)(void* ctx); // the audio clock, on every timer tick; returns 0
};
// Installs the audio path for the next movies (null: none).
void MOVPLAY_setaudiopath(const MovieAudioPath* path);

// For the audio path. Reads file bytes (waiting for the ready callback); bytes read.
int MOVPLAY_readfile(MOVPLAYCTX* ctx, void* buffer, int bytes);
int MOVPLAY_seekfile(MOVPLAYCTX* ctx, long offset, int origin);
// The decoded bytes a data block of `payloadBytes` gives at most, by the stream's format.
std::uint32_t MOVPLAY_audiooutputsize(const MOVPLAYCTX* ctx, std::uint32_t payloadBytes);
// Where `bytes` of decoded audio go in the audio ring (the write position, wrapped); false when the
// ring has no room ahead of the oldest pending block.
bool MOVPLAY_audioroom(MOVPLAYCTX* ctx, std::uint32_t bytes, std::uint32_t* offset);
// Queues `bytes` of decoded audio written at `offset` (from MOVPLAY_audioroom).
void MOVPLAY_queueaudio(MOVPLAYCTX* ctx, std::uint32_t offset, std::uint32_t bytes);
// Adds the milliseconds of one tick to the timer clock (what the tick does without an audio path).
void MOVPLAY_countms(MOVPLAYCTX* ctx);

// The chunk reader and the read-ahead (exposed for tests and the audio path).
int MOVPLAY_parsechunk(MOVPLAYCTX* ctx);
void MOVPLAY_fill(MOVPLAYCTX* ctx);
int MOVPLAY_openstream(MOVPLAYCTX* ctx, const char* fileName);
void MOVPLAY_decodeframe(MOVPLAYCTX* ctx, MovieQueueEntry* entry, bool display);
