// Sample banks: images of patches whose zones, in a tagged big-endian encoding, describe samples
// and their playing rules; the bank table; playing a patch; and the "PT" / "GSTR" sample headers of
// streams, which use the same encoding.
//
// Images are read in place and never written. Every item, table, offset and sample length is
// checked against the image: a malformed image is refused (-8), a malformed zone is dropped with a
// message and the other zones play.
#pragma once

#include "SoundEngine/Snd.h"

#include <cstddef>
#include <cstdint>
#include <string>

// One item of the tagged encoding.
struct SNDTAGITEM
{
    uint8_t tag;
    size_t valueAt; // position of the first value byte
    size_t length;  // value bytes
    int32_t value;  // signed big-endian value when length is 1..4, else 0
    bool hasValue;
};

// Reads the item at *pos of [0, size): 1 with an item, 0xFE (end of a zone) or 0xFF (end of the
// sequence), or -1 when an item runs past the end or no end mark comes before it. Padding 0xFC and
// the mark 0xFD are skipped.
int SNDTAG_next(const uint8_t* base, size_t size, size_t* pos, SNDTAGITEM* out);

constexpr int kZoneUserBlocks = 4;

// A zone as the engine uses it. Positions are offsets from the image start, so a moved image needs
// nothing but its new base.
struct SNDZONE
{
    int16_t velLo, velHi, noteLo, noteHi;
    uint8_t priority;
    int16_t root;
    int8_t keep8;
    int16_t bendRange;
    uint8_t pan, panSpread;
    uint8_t volume, volumeSpread;
    int16_t pitchOffset, pitchSpread, playSpread;
    uint8_t fxSend;
    uint8_t initialEnv;
    int8_t keep37;
    uint8_t variant;
    uint8_t channels;
    uint8_t codec;
    uint16_t rate;
    uint16_t sampleFlags;
    int32_t frames;
    int32_t loopStart;  // -1 without a loop
    int32_t loopLength; // <= 0 without a loop
    size_t data[6];     // channel data positions
    size_t second[6];   // channel loop-data positions (data position + second offset)
    int16_t direction[6];
    size_t stretch[6]; // time-stretch tables (0: none) and their bytes
    size_t stretchBytes[6];
    int64_t gainCurve; // table positions, -1 for none
    int64_t bendTable;
    int64_t tremolo;
    uint8_t tremoloLength;
    int32_t tremoloRandom;
    int64_t vibrato;
    uint8_t vibratoLength;
    uint16_t vibratoDepth;
    int32_t vibratoRandom;
    int32_t envCount; // envelope segments (0: the default held level)
    int64_t envelope; // position of the envelope table, -1 for none
    size_t userAt[kZoneUserBlocks];
    size_t userBytes[kZoneUserBlocks];
    uint8_t userCount;
    int64_t blockAt; // tag 0x8A position, -1 for none
};

// Inspection: calls fn for every zone of every patch in order, with the zone (null when dropped)
// and the reason it was dropped. A patch slot with offset 0 or outside the image calls fn once with
// zone -1. Returns the patch count, or -8 with *reason set when the image is refused.
using SNDZONEVISIT = void (*)(void* ctx, int patch, int zone, const SNDZONE* z, const char* reason);
SNDERR SNDBANK_inspect(const uint8_t* image, size_t bytes, SNDZONEVISIT fn, void* ctx, std::string* reason);

// Bank table.
SNDERR SNDBANK_add(int32_t* handle, const void* image, size_t bytes);
SNDERR SNDBANK_remove(int32_t handle);
SNDHANDLE SNDBANK_play(int32_t handle, int32_t patch, const SNDPARAMS* params);
SNDERR SNDBANK_haspatch(int32_t handle, int32_t patch);
int64_t SNDBANK_size(int32_t handle);
SNDERR SNDBANK_move(void* buffer, int32_t handle, size_t capacity);

// The three records a sample header fills.
struct SNDFORMAT
{
    uint16_t rate;
    uint8_t channels;
    uint8_t codec;
};

struct SNDPATCHRECORD
{
    int16_t basePitch;
    uint8_t priority;
    uint8_t velocityVolume;
    uint8_t pan;
    uint8_t fxSend;
    int16_t bendRange;
    uint8_t variant; // header kind: the codec variant
    uint16_t sampleFlags;
    uint16_t direction[6];
    void* stretch[6]; // copies in the engine heap (free with SNDBANK_freepatch)
    uint32_t stretchBytes[6];
    const uint8_t* user[kZoneUserBlocks];
    uint32_t userBytes[kZoneUserBlocks];
    uint8_t userCount;
};

struct SNDSAMPLEINFO
{
    uint32_t frames;
    uint64_t position[6]; // absolute addresses when the flags ask for it, else offsets
};

constexpr int kHeaderPT = 0;
constexpr int kHeaderGSTR = 1;

// Reads a "PT" or "GSTR" header of `bytes` bytes; `base` is what the channel offsets are relative
// to (0 keeps them offsets). Returns the form read (kHeaderPT or kHeaderGSTR), or -8 for a header
// that is malformed.
SNDERR SNDBANK_readheader(const void* header, size_t bytes, const uint8_t* base, SNDFORMAT* format,
                          SNDPATCHRECORD* patch, SNDSAMPLEINFO* info);
void SNDBANK_freepatch(SNDPATCHRECORD* patch);
SNDERR SNDBANK_patchinfo(int32_t handle, int32_t patch, SNDFORMAT* format, SNDPATCHRECORD* record,
                         SNDSAMPLEINFO* info);

// Sample data bytes a zone's channel needs: PCM frames x 1 or 2, ADPCM ceil(frames / 28) x 15,
// the linear-predictive codec at least one byte.
uint64_t SNDBANK_databytes(int codec, int64_t frames);
// The pan table: direction offset for pan 0..127.
int16_t SNDBANK_pan(int p);
