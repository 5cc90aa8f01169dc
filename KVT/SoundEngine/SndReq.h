// STRM_: the stream request manager. It reads chunked stream data from files (through the file
// library's queued operations) or from memory into a ring ahead of playback, routes every chunk to
// a reader by its tag, and hands chunks to readers in order; readers release chunks when done, which
// frees ring space for more reading.
//
// Everything lives in the caller's block: the manager header, the request, route and reader
// records, then the ring (64-byte aligned). The manager's own critical section guards its lists,
// states and counts, because file completions arrive on the file library's workers. One thread at
// a time drives the reading; a completion that arrives at once (memory requests, reads already
// finished) continues in the driver's loop, never by recursion.
//
// Chunks: {u32 tag, u32 size including these 8 bytes, data}, little-endian. Once routed, the top
// byte of the size holds the reader number. Tag 0xFFFFFFFF marks a wrap (reading continues at the
// ring offset in the mark's third word) and 0xFFFFFFFE a released chunk.
#pragma once

#include <cstdint>

struct STRMREADER;

constexpr uint32_t STRM_MAGIC = 0x4D525453; // "STRM"
constexpr uint32_t STRM_WRAPTAG = 0xFFFFFFFF;
constexpr uint32_t STRM_RELEASEDTAG = 0xFFFFFFFE;
constexpr int32_t STRM_NORMALPRIORITY = 150;
constexpr int32_t STRM_URGENTPRIORITY = 50;
constexpr int32_t STRM_CLOSEPRIORITY = 100;
constexpr uint32_t STRM_MINRING = 0x1800;
constexpr int32_t STRM_MAXNAME = 259;

// Manager states.
constexpr int32_t STRM_IDLE = 0;
constexpr int32_t STRM_READING = 1;
constexpr int32_t STRM_WAITING = 2;

// Request states.
constexpr int32_t STRM_REQFREE = 0;
constexpr int32_t STRM_REQQUEUED = 1;
constexpr int32_t STRM_REQREADING = 2;
constexpr int32_t STRM_REQDONE = 3;
constexpr int32_t STRM_REQCANCELLED = 4;

// Bytes of the records for N requests, M routes and K readers (the ring comes on top).
uint32_t STRM_memsize(int32_t requests, int32_t routes, int32_t readers);
// Builds the manager and returns reader 1; null unless the ring gets at least 0x1800 bytes,
// 2 <= N <= 256, 1 <= M <= 16 and 1 <= K <= M.
STRMREADER* STRM_create(int32_t requests, int32_t routes, int32_t readers, void* block, uint32_t size);
// Resets, waits for the operation in flight to be collected, closes the open file.
void STRM_destroy(STRMREADER* reader);
// Queues a file request; returns its handle, 0 when refused (full pool, name over 259 characters).
uint32_t STRM_queuefile(STRMREADER* reader, const char* name, uint32_t offset, uint32_t endTag);
// Queues data in memory: `count` bytes, or with 0 the chunks up to and including the first with
// the end tag, found inside the `available` bytes after the address. 0 when refused.
uint32_t STRM_queuememory(STRMREADER* reader, const void* address, uint32_t count, uint32_t endTag,
                          uint32_t available);
void STRM_cancel(STRMREADER* reader, uint32_t request);
void STRM_reset(STRMREADER* reader);
// The reader's next chunk, or null when it has none ready.
uint8_t* STRM_nextchunk(STRMREADER* reader);
void STRM_release(STRMREADER* reader, uint8_t* chunk);
uint32_t STRM_readerbytes(STRMREADER* reader);
int32_t STRM_state(STRMREADER* reader);
uint32_t STRM_ringsize(STRMREADER* reader);
uint32_t STRM_buffered(STRMREADER* reader);
STRMREADER* STRM_reader(STRMREADER* reader, int32_t k);
int32_t STRM_readerid(STRMREADER* reader);
void STRM_setlowwater(STRMREADER* reader, uint32_t bytes);
// Sets route k (0-based): chunks whose tag AND mask equals value go to `readerNumber` (negative:
// dropped).
void STRM_setroute(STRMREADER* reader, int32_t k, uint32_t mask, uint32_t value, int32_t readerNumber);

// Introspection for the file stream and tests.
// State of a request (STRM_REQFREE when the handle is stale).
int32_t STRM_requeststate(STRMREADER* reader, uint32_t request);
// Read size, urgent flag, and whether a file operation is in flight.
uint32_t STRM_readsize(STRMREADER* reader);
bool STRM_urgent(STRMREADER* reader);
bool STRM_busy(STRMREADER* reader);
// Whether a chunk pointer lies in the ring and is not released.
bool STRM_chunklive(STRMREADER* reader, const uint8_t* chunk);
// Handle of the request whose data holds the chunk (0 when none does).
uint32_t STRM_chunkrequest(STRMREADER* reader, const uint8_t* chunk);
// Requests ended, counting each once: read to their end, failed or corrupt.
uint32_t STRM_requestsended(STRMREADER* reader);
