// The player's side of movie sound: each audio data block of the chosen track is decoded (16-bit PCM
// or the movie's ADPCM, mono or stereo) into interleaved 16-bit stereo in the audio ring and queued;
// the audio clock, run on every tick of the host's timer, hands the queued blocks to the output
// through the audio callbacks and so tells the pictures how far the sound has played.
//
// readaudio runs on the decode loop's thread, the tick on the timer's thread; they meet only in the
// queue's atomics (MovieContext.h).
#pragma once

#include "MovieSystem/PC/MoviePlayer/MovieContext.h"

#include <cstdint>

// Reads, decodes and queues one data block of `payloadBytes` (already checked by the chunk reader,
// with room in the ring). 2 when queued, -1 at the end of the file, -2 when nothing was queued.
int MOVPLAY_readaudio(MOVPLAYCTX* ctx, std::uint32_t payloadBytes);
// Opens and starts the output, primed with a whole buffer of silence: 1 when it runs. A failed open
// or start prints "Audio Open failed\n" and returns 0 (the output is closed again).
int MOVPLAY_audiostart(MOVPLAYCTX* ctx);
// Stops and closes the output.
void MOVPLAY_audiostop(MOVPLAYCTX* ctx);
// The audio clock: on every timer tick, the next queued block (or silence) to the output. Returns 0.
int MOVPLAY_audiotick(void* ctx);

// The path above, for MOVPLAY_setaudiopath.
const MovieAudioPath* MOVPLAY_movieaudiopath();
