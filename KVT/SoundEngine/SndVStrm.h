// SNDVSTRM_: voice streams. A voice stream is a ring of caller-filled buffers that one sound
// consumes as it plays: the sound's streamed codec nodes take their buffers from it, and the stream
// reports back (deferred, after the pass) when every channel has finished a buffer and how many
// frames the reference channel consumed. Records live in the caller's memory; every call takes the
// engine lock.
//
// A buffer carries, per channel, a data pointer and the bytes readable behind it; a decoder never
// reads past them.
#pragma once

#include "SoundEngine/Snd.h"
#include "SoundEngine/SndBank.h"

#include <cstddef>
#include <cstdint>

constexpr int32_t kVStrmMaxSlots = 32;
constexpr int32_t kVStrmDeferred = 96;
constexpr uint32_t kVStrmContinuation = 0x80000000u;

struct SNDVSTRMBUFFER
{
    uint32_t frames; // bit 31: a continuation of the same request
    const uint8_t* data[6];
    size_t bytes[6]; // readable bytes behind each pointer
};

// Buffer done: (slot, first channel's data pointer, user); frames consumed: (slot, frames, user).
using SNDVSTRMDONE = void (*)(int32_t slot, const uint8_t* data, uintptr_t user);
using SNDVSTRMCONSUMED = void (*)(int32_t slot, int32_t frames, uintptr_t user);

uint32_t SNDVSTRM_memsize(int32_t entries);
// First free slot, the ring taking (size - header) / entry-size entries; -9 when no slot is free or
// the block holds fewer than 2 entries.
int32_t SNDVSTRM_create(SNDVSTRMDONE done, SNDVSTRMCONSUMED consumed, uintptr_t user, void* memory,
                        uint32_t size);
// Starts a sound that plays from the queue; the sound handle, or -9.
SNDHANDLE SNDVSTRM_start(int32_t slot, const SNDFORMAT* format, const SNDPATCHRECORD* patch,
                         const SNDPARAMS* params);
// Appends a buffer: its sequence number, or -13 when a channel has entries - 1 buffers queued.
int32_t SNDVSTRM_submit(int32_t slot, const SNDVSTRMBUFFER* buffer);
int32_t SNDVSTRM_freecount(int32_t slot);
// Frames queued plus frames being consumed.
int64_t SNDVSTRM_queuedbytes(int32_t slot);
SNDERR SNDVSTRM_stop(int32_t slot);
SNDERR SNDVSTRM_destroy(int32_t slot);
SNDHANDLE SNDVSTRM_handle(int32_t slot);
// Speed (4.12) of the stream's sounds through their time-stretch nodes, from the next start on and
// for the sound playing now.
void SNDVSTRM_setspeed(int32_t slot, uint16_t speed);
// Delivers the deferred callbacks in order.
void SNDVSTRM_deliver();
// Whether more data is still to come (set by the feeder); a take that finds no buffer meanwhile
// counts as an underrun.
void SNDVSTRM_expectmore(int32_t slot, bool more);
uint64_t SNDVSTRM_underruns();
// Samples of the slot's stream available to its reference channel (for the time-stretch wait).
int64_t SNDVSTRM_available(int32_t slot);
