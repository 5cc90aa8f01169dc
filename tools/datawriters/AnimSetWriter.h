// AnimSetWriter: builds animation set files (".FAs") from a description.
//
// The container: a 28-byte header, the mapped block (key data and lists, addressed by offsets
// from the block's start; its first 4 bytes stay zero so no record sits at offset 0, which
// means "none"), then the stream block that the loader reconstructs the set from. Only the
// fields the data version has are written. Masks are derived from the tracks: rotation,
// translation and scale from each group's nodes, any as their union, node weights and node
// flags from the lists; their bit count is the node-name count, or 1 + the highest node used.
// Deterministic; every value is written byte by byte, little-endian. The raw controls give
// damaged files for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The codec ids of the five key codecs.
constexpr std::uint32_t kAnimCodecNone = 0;
constexpr std::uint32_t kAnimCodecNoCompress3 = 0x6A91F700u;
constexpr std::uint32_t kAnimCodecNoCompressFrameSafe3 = 0xD90A5400u;
constexpr std::uint32_t kAnimCodecCEDHAT3 = 0x85CB0700u;
constexpr std::uint32_t kAnimCodecCEDHAT32 = 0x86990700u;
constexpr std::uint32_t kAnimCodecStreamed3 = 0x37F03F00u;

struct AnimKeyDesc
{
    std::uint32_t frame = 0;
    float value[3] = {}; // integers for the CEDHAT codecs
};

struct AnimTrackDesc
{
    std::uint32_t node = 0;
    std::vector<AnimKeyDesc> keys;
    // Streamed3
    std::uint16_t slot = 0;
    std::uint16_t frameCount = 1;
    float staticValue[3] = {};
    // Raw controls.
    std::optional<std::uint16_t> rawKeyCount;
    std::optional<std::uint16_t> rawFrameCount;
    std::optional<std::uint32_t> rawDataOffset; // keys (CEDHAT_3.2: data) offset
};

struct AnimGroupDesc
{
    std::uint32_t codec = kAnimCodecNone;
    bool frames16 = false; // CEDHAT_3.2
    float scale = 1.0f;
    std::vector<AnimTrackDesc> tracks;
    std::optional<std::uint32_t> rawStride;
    std::optional<std::uint32_t> rawCount;
    std::optional<std::uint32_t> rawNodeOffset;
    std::optional<std::uint32_t> rawTrackOffset;
};

struct AnimWeightKeyDesc
{
    std::uint32_t frame = 0;
    float value = 0.0f; // below version 10 the weight; from 10 a byte 0..255
};

struct AnimWeightItemDesc
{
    std::uint16_t index = 0; // from version 10 (below it the item's position is the index)
    std::vector<AnimWeightKeyDesc> keys;
    std::uint16_t slot = 0; // streamed
    std::uint16_t frameCount = 0;
};

struct AnimWeightEntryDesc
{
    std::uint16_t node = 0;
    std::vector<AnimWeightItemDesc> items;
};

struct AnimVisibilityDesc
{
    std::uint16_t node = 0;
    std::vector<std::uint16_t> frames;
};

struct AnimFlagKeyDesc
{
    std::uint16_t frame = 0;
    std::uint8_t value = 0;
};

struct AnimFlagDesc
{
    std::uint16_t node = 0;
    std::uint8_t idA = 0;
    std::vector<AnimFlagKeyDesc> keysA;
    std::uint8_t idB = 0;
    std::vector<AnimFlagKeyDesc> keysB;
};

struct AnimRootKeyDesc
{
    std::uint32_t frame = 0;
    float value[3] = {};
};

struct AnimRootDesc
{
    bool isStatic = false;
    std::vector<AnimRootKeyDesc> keys;
};

struct AnimTriggerDesc
{
    std::optional<std::string> node;
    std::optional<std::string> name;
    std::vector<float> times; // seconds; at least one
};

// A mask's written fields, replacing the derived ones.
struct AnimRawMask
{
    std::uint32_t bitCount = 0;
    std::uint32_t wordCount = 0;
    std::uint32_t lastWordMask = 0;
};

struct AnimDesc
{
    std::optional<std::string> name;
    std::uint32_t firstFrame = 0;
    std::uint32_t lastFrame = 0;
    float frameRate = 30.0f;
    std::vector<AnimTriggerDesc> triggers;
    AnimGroupDesc groups[3]; // rotation, translation, scale
    bool weightsStreamed = false;
    std::vector<AnimWeightEntryDesc> weights;
    std::vector<AnimVisibilityDesc> visibility;
    std::vector<AnimFlagDesc> flags;
    std::optional<AnimRootDesc> root;
    float boundsMin[3] = {-1.0f, -1.0f, -1.0f};
    float boundsMax[3] = {1.0f, 1.0f, 1.0f};
    // Raw controls: masks by kind (rotation, translation, scale, any, weights, flags), list
    // offsets and counts.
    std::optional<AnimRawMask> rawMasks[6];
    std::optional<std::uint32_t> rawWeightCount, rawWeightOffset;
    std::optional<std::uint32_t> rawVisibilityCount, rawVisibilityOffset;
    std::optional<std::uint32_t> rawFlagCount, rawFlagOffset;
    std::optional<std::uint32_t> rawRootOffset;
};

struct AnimSetDesc
{
    std::uint32_t version = 12;
    std::optional<std::string> name;
    bool hasNodeNames = false; // version 3 and later; true when nodes is not empty
    std::vector<std::string> nodes;
    float setVector[3] = {};
    std::vector<AnimDesc> anims;
    // Raw controls of the container and stream.
    std::optional<std::uint32_t> rawMagic, rawTypeFlags, rawFormatVersion, rawSubVersion, rawDataVersion;
    std::optional<std::uint32_t> rawStreamSize, rawMappedSize;
    std::optional<std::uint32_t> rawAnimCount;
    std::uint32_t streamCut = 0;          // bytes dropped from the end of the stream
    std::optional<std::size_t> cutLength; // the file is cut to this many bytes
};

// Writes the file; false with the reason when the description cannot be written.
bool AnimSetWrite(const AnimSetDesc& desc, std::vector<std::uint8_t>* out, std::string* error);

// Appends one trigger-list record (as set and trigger files hold them); false without a time.
bool AnimTriggerListWrite(const AnimTriggerDesc& list, std::vector<std::uint8_t>* out, std::string* error);

// The codec id of a codec name (one of the five), 0 when unknown.
std::uint32_t AnimSetCodecByName(const std::string& name);
// The name of a codec id, null when unknown.
const char* AnimSetCodecName(std::uint32_t id);
