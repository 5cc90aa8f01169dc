// SNDSTRM_: file streams. A file stream queues requests for chunked stream data in files or memory,
// reads them through a stream request manager, reads each request's "SCHl" header, starts or
// restarts its sound when the format changes (waiting for the voice stream to drain first), and
// feeds the "SCDl" data chunks to its voice stream. Records live in the caller's memory.
//
// "SCDl": u32 frame count (bit 31 ignored), one u32 offset per channel from the end of that table,
// then the data; big-endian after a "GSTR" header. Every table is checked against its chunk, and a
// chunk whose data is too short for its frames is released without being submitted.
#pragma once

#include "SoundEngine/Snd.h"
#include "SoundEngine/SndReq.h"

#include <cstdint>

using SNDSTRMHANDLE = int32_t;
using SNDREQHANDLE = int32_t;

constexpr int32_t kStrmMaxSlots = 32;

uint32_t SNDSTRM_memsize(int32_t entries, int32_t buffers);
// Lays out a stream in `memory`; without `manager` it makes its own (entries + 2 requests, the rest
// of the block its ring). The slot, or -9.
SNDSTRMHANDLE SNDSTRM_create(const SNDPARAMS* params, int32_t entries, int32_t buffers, void* memory,
                             uint32_t size);
SNDSTRMHANDLE SNDSTRM_createex(const SNDPARAMS* params, int32_t entries, int32_t buffers, void* memory,
                               uint32_t size, STRMREADER* manager);
// Hold: milliseconds buffered before the request plays (negative: until changed). -13 when the
// queue is full, -1 when the manager refuses the request.
SNDREQHANDLE SNDSTRM_queuefile(SNDSTRMHANDLE s, int32_t hold, const char* name, uint32_t offset);
// The bytes available after `address` bound the walk for the request's end.
SNDREQHANDLE SNDSTRM_queuememory(SNDSTRMHANDLE s, int32_t hold, const void* address, uint32_t offset,
                                 uint32_t available);
SNDERR SNDSTRM_modifyhold(SNDREQHANDLE request, int32_t hold);
SNDERR SNDSTRM_stop(SNDSTRMHANDLE s);
SNDERR SNDSTRM_destroy(SNDSTRMHANDLE s);
void SNDSTRM_destroyall();
// out: entries queued, the head's request handle, milliseconds of audio ahead.
SNDERR SNDSTRM_status(SNDSTRMHANDLE s, int32_t out[3]);
// out: state (0 not started, 1 queued behind, 2 the head, 3 gone), played, remaining and queued
// milliseconds.
SNDERR SNDSTRM_requeststatus(SNDREQHANDLE request, int64_t out[4]);
SNDERR SNDSTRM_volume(SNDSTRMHANDLE s, int32_t volume);
SNDERR SNDSTRM_getvolume(SNDSTRMHANDLE s);
SNDERR SNDSTRM_fade(SNDSTRMHANDLE s, int32_t ms, int32_t target);
SNDERR SNDSTRM_pitch(SNDSTRMHANDLE s, uint32_t pitch);
SNDERR SNDSTRM_drylevel(SNDSTRMHANDLE s, int32_t level);
SNDERR SNDSTRM_fxlevel(SNDSTRMHANDLE s, int32_t bus, int32_t level);
SNDERR SNDSTRM_setdirection(SNDSTRMHANDLE s, int32_t angle, int32_t elevation);
SNDERR SNDSTRM_setlowwater(SNDSTRMHANDLE s, uint32_t bytes);
// Speed (4.12, 0x1000 = 1.0) of every sound the stream starts, through its time-stretch node.
SNDERR SNDSTRM_setspeed(SNDSTRMHANDLE s, uint32_t speed);

// The stream service (run by SND_service once a stream exists).
void SNDSTRM_service();
// Figures: sounds started, requests finished (played out, or ended with nothing to play).
uint64_t SNDSTRM_soundstarts();
uint64_t SNDSTRM_requestsdone();
// The stream's current sound handle (-1 none) and its manager reader.
SNDHANDLE SNDSTRM_handle(SNDSTRMHANDLE s);
STRMREADER* SNDSTRM_reader(SNDSTRMHANDLE s);
// Whether the stream has nothing queued.
bool SNDSTRM_idle(SNDSTRMHANDLE s);

// Bytes per second of a format: rate x channels x factor >> 8 by codec.
uint32_t SNDSTRM_bytespersecond(uint32_t rate, uint32_t channels, uint32_t codec);
