// Hardware voices: mono voices played by the device's voice buffers (Host/SoundVoices.h) rather than
// the software mixer. The static kind plays a duplicate of a buffer holding a whole decoded sample,
// prepared when its bank is added; the decoded kind owns a 16384-frame looping buffer that the
// service pass keeps filled ahead of its write cursor from a codec chain.
#pragma once

#include "SoundEngine/Snd_local.h"

#include <cstddef>
#include <cstdint>

constexpr int kHwStaticEntries = 256; // index 0 unused
constexpr int kHwKeyEntries = 256;
constexpr int32_t kHwRingFrames = 16384;

// Prepares a static buffer of a whole sample; returns its index (1..255), or 0 when the table is
// full, the codec has no decoder or the buffer cannot be made.
int SNDHW_register(int codec, uint32_t rate, int32_t length, int32_t loopStart, int32_t loopEnd, int variant,
                   const uint8_t* data, size_t dataBytes, const uint8_t* loopData, size_t loopBytes);
void SNDHW_release(int index);

// Sample key table: {key, static buffer index}; key 0 is a free entry.
struct SNDHWKEY
{
    const void* key;
    int32_t index;
};
SNDHWKEY* SNDHW_slotalloc(const void* key);
void SNDHW_slotfree(const void* key);
SNDHWKEY* SNDHW_slotfind(const void* key);

// Back-end start of a hardware kind (bit 0x10): -7 for several channels, -15 for a static voice whose
// sample was never prepared, -9 for one without a buffer or when creation fails, -1 when play fails.
SNDERR SNDHW_start(SNDBACKEND* be, uint16_t kind, const SNDSTART& start);
// Applies a hardware voice's gain as its buffer volume.
void SNDHW_volume(int first);

// Service pass, after the fill: poll ends finished static voices every fourth pass; feed fills
// decoded buffers.
void SNDHW_poll();
void SNDHW_feed();

// Bank hooks: prepare static buffers for a bank's mono zones, and release them.
struct SNDZONE;
void SNDHW_bankadd(const SNDZONE* zones, int32_t count, const uint8_t* image, size_t bytes);
void SNDHW_bankremove(const SNDZONE* zones, int32_t count, const uint8_t* image);
// The bank's image moved: its sample keys follow it (the prepared buffers stay).
void SNDHW_bankmove(const SNDZONE* zones, int32_t count, const uint8_t* from, const uint8_t* to);
// Releases every static buffer and key (engine stop).
void SNDHW_reset();

// Inspection for tests: the decoded voice's write-ahead and write position, -1 for other voices.
int32_t SNDHW_prefill_fortest(int voice);
int32_t SNDHW_writepos_fortest(int voice);
int SNDHW_buffer_fortest(int voice);
// Runs a decoded voice's buffer fill of n frames from write position `at`; returns its result.
int32_t SNDHW_fill_fortest(int voice, int32_t at, int32_t n);
