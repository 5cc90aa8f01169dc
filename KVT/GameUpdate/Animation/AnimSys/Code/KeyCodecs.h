// The five key codecs, their registration, and the evaluation context the decoders read.
//
// Track records in the mapped block (offsets from the block's start, 0 = none):
//   NoCompress3          +0 u16 reserved, +2 u16 keyCount, +4 u32 keys (3 × f32 per frame from 0)
//   NoCompressFrameSafe3 +0 u16 frameCount, +2 u16 keyCount, +4 u32 keys (3 × f32), +8 u32 frames (u16)
//   CEDHAT_3             +0 u16 frameCount, +2 u16 keyCount, +4 u32 keys (3 × i16), +8 u32 frames (u16)
//   CEDHAT_3.2           +0 u8 flags (bit 0: u16 frames, else u8), +2 u16 keyCount, +4 u32 data:
//                        keys (3 × i16) then the frame numbers
//   Streamed3            +0 u16 streamSlot (1-based), +6 u16 frameCount, +8 3 × f32 staticValue
// Arithmetic is single precision in a fixed order, so results are the same on every machine.
#pragma once

#include "GameUpdate/Animation/AnimSys/Code/KeyTrack.h"

#include <cstdint>
#include <span>

// The codec names and their ids (AnimSys_CodecId of the name).
constexpr const char* kCodecNoCompress3 = "NoCompress3";
constexpr const char* kCodecNoCompressFrameSafe3 = "NoCompressFrameSafe3";
constexpr const char* kCodecCEDHAT3 = "CEDHAT_3";
constexpr const char* kCodecCEDHAT32 = "CEDHAT_3.2";
constexpr const char* kCodecStreamed3 = "Streamed3";

// The quantisation record of a group: the integer codecs multiply decoded values by scale.
struct QuantisationRecord
{
    std::uint32_t reserved = 0;
    float scale = 0.0f;
};

// Set at the start of each group evaluation; read by the decoders.
struct KeyEvalContext
{
    float time = 0.0f;         // frames
    float scale = 0.0f;        // of the current quantisation record
    std::uint32_t loopEnd = 0; // the frame at which CEDHAT tracks wrap to their first key
};
KeyEvalContext& AnimSys_EvalContext();

// Registration functions: each registers its codec once (until AnimSys_Shutdown clears the flags).
bool AnimSys_RegisterNoCompress3();
bool AnimSys_RegisterNoCompressFrameSafe3();
bool AnimSys_RegisterCEDHAT3();
bool AnimSys_RegisterCEDHAT32();
bool AnimSys_RegisterStreamed3();
// Clears the registered flags (the registry itself is freed by its owner).
void AnimSys_ClearCodecFlags();

// The scalar form of Streamed3 for streamed weight items: the record's u16 at +2 is the slot,
// at +6 the frame count. 0.0 without a current stream or for a slot it does not hold.
float StreamedScalarDecode(std::uint16_t slot, std::uint16_t frameCount, float time);
