// The effect bus: one bus (0) that every voice sends to. For software-mixed voices it is a graph
// of signal nodes described by a big-endian preset, fed each block with the sum of the voices'
// sends and added into the output channels through the mixer's post-mix hook. The card's reverb is
// reported absent here, so the hardware bus only stores its record and passes the request on to
// SNDOUT_environment.
//
// Preset: format word (byte 2 the version; above 10 a splitter's output byte holds two codes), 4
// unused bytes, node counts of the layouts for 1..6 output channels at 8, connection counts at 32
// (u32 each), then per layout its node records (4 or 8 bytes by type) and its 12-byte connection
// records {u32 source, u32 destination, u8 output, u8 input, 2 unused}.
#pragma once

#include "SoundEngine/Snd.h"

#include <cstdint>

constexpr int32_t SNDFX_SOFTWARE = 0x10;
constexpr int32_t SNDFX_HARDWARE = 0x80;
constexpr uint32_t kFxHeaderBytes = 56;
constexpr int32_t kFxIdleBlocks = 3000;

// Selector: bits 0..2 the bus (only 0 exists), bit 4 the software bus, bit 7 the hardware bus; no
// bits 3..8 names both. Software preset 1 takes the preset's address and byte size as p1 and p2;
// other values switch the graph off. The hardware bus passes preset, p1, p2 to SNDOUT_environment.
// 0, -10 before the engine runs, -1 (with a warning, the bus left off at level 0) for a refused
// preset, -9 when the graph's memory cannot be had.
SNDERR SND_setfxbus(int32_t selector, int32_t level, int32_t preset, intptr_t p1, intptr_t p2);
// Stores the bus level and re-applies every voice's send.
SNDERR SND_fxbuslevel(int32_t selector, int32_t level);
// The software bus level (0..127) that scales voice sends.
int32_t SNDFX_buslevel();

// Checks a preset against its size for an output of `channels`; null when it is accepted, else the
// reason. Every count, record, index and connection is checked before anything is built.
const char* SNDFX_check(const uint8_t* preset, uint32_t size, int channels);
SNDERR SNDFX_load(uint32_t rate, const uint8_t* preset, uint32_t size);
void SNDFX_unload();
void SNDFX_process(int32_t frames);
// Graph outputs of the loaded layout (0 when none).
int32_t SNDFX_graphchannels();
