// Layout of a music path image ("xDFP"), shared by the loader, the node logic, the event
// dispatcher and the writer. Every field is big-endian. Sections are 4-byte aligned and every
// position is in 4-byte units from the start of the image.
//
// Header (32 bytes):
//   0  u32 magic "xDFP"          4  u8 version (4)          5  u8 0
//   12 u8  path id (0..3)        13 u8 part count (1..24)   15 u8 event count
//   16 u16 transition-list count 18 u16 node count
//   20 u16 event table  22 u16 transition index  24 u16 transition table
//   26 u16 part table   28 u16 timing table      (positions)
// Node position table at 32: one u16 position per node.
// Event table: one u16 position per event.
// Transition index: list count + 1 u16 positions into the transition table; list k (from 1)
//   runs from index entry k - 1 up to (not including) entry k. Each transition is a u32: high half
//   a target node, low half its replacement.
// Part table: one 8-byte record per part: 0 u8 fast pass (the part is updated from the engine
//   tick), 1 u8 bank part, 2 u16 sub-bank, 4 u8 volume, 5 u8 request count, 6 u8 buffer count.
// Timing table: one u16 per node, the node's 12-bit timing word.
//
// Node record (24 bytes plus a choice list of u16 node numbers, padded to 4):
//   0  s16 kind: > 0 a playable segment, 0 a control node, -1 loop count, -2 random choice,
//             -3 raise an event
//   2  u8 part (bits 0..4)  3 u8 group  4 u8 transition list (0 = none)
//   8  u32 sync word: bits 8..9 sync rule (0 immediately, 1 next beat, 2 bar end, 3 segment end),
//             bits 20..23 beats per bar, bits 24..27 bars
//   12 s16 successor (-1 idle)  14 u16 operand (loop count, event, or choice count)
//   16 u32 segment offset in 128-byte units, or the patch word of a bank part (patch number from 1
//             in the low half, sub-bank in the high half; 0 there takes the part's)
//   20 u16 beat offset          22 u16 0
//   24 choice list (kind -2): operand u16 node numbers
//
// Event record: 16-byte header then its 16-byte actions.
//   8  u32 start time (set on the queued copy)
//   12 u32 bits 0..7 the event number, bit 29 disabled; byte 14 bits 0..5 the action count
// Action: 0 u32 target mask (bits 0..23 parts, 24..31 path bits); 4 u32 unused;
//   8 u32 control word (type in bits 8..15, byte 10; bit 26 done); 12 u32 operand.
#pragma once

#include "Common/ByteOrder.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pathx
{
constexpr uint32_t kMagic = 0x78444650; // "xDFP"
constexpr uint8_t kVersion = 4;
constexpr uint32_t kHeaderBytes = 32;
constexpr uint32_t kMaxParts = 24;
constexpr uint32_t kMaxPathId = 3;
constexpr uint32_t kNodeBytes = 24;
constexpr uint32_t kEventHeaderBytes = 16;
constexpr uint32_t kActionBytes = 16;
constexpr uint32_t kPartBytes = 8;
constexpr uint32_t kMaxActions = 63;

// Header offsets.
constexpr uint32_t kOffVersion = 4, kOffZero = 5, kOffPathId = 12, kOffPartCount = 13, kOffEventCount = 15,
                   kOffListCount = 16, kOffNodeCount = 18, kOffEventTable = 20, kOffTransIndex = 22,
                   kOffTransTable = 24, kOffPartTable = 26, kOffTimingTable = 28, kOffNodeTable = 32;

// Part record offsets.
constexpr uint32_t kPartFast = 0, kPartBank = 1, kPartSubBank = 2, kPartVolume = 4, kPartRequests = 5,
                   kPartBuffers = 6;

// Node record offsets.
constexpr uint32_t kNodeKind = 0, kNodePart = 2, kNodeGroup = 3, kNodeList = 4, kNodeSync = 8,
                   kNodeSuccessor = 12, kNodeOperand = 14, kNodeSegment = 16, kNodeBeat = 20,
                   kNodeChoices = 24;

// Event and action offsets.
constexpr uint32_t kEventStart = 8, kEventWord = 12, kEventCount = 14;
constexpr uint32_t kEventDisabled = 1u << 29;
constexpr uint32_t kActionMask = 0, kActionControl = 8, kActionOperand = 12;
constexpr uint32_t kActionDone = 1u << 26;

inline void wr16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void wr32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
} // namespace pathx

// Checks every count, position and record of a path image of `size` bytes. True when it can be
// used; otherwise false, with a short reason in `reason` when given.
bool PATHX_checkimage(const void* image, size_t size, std::string* reason);
