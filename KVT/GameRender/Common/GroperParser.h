// Groper material scripts (".GRO" text): named multi-pass materials, each of up to eight stages,
// every stage one draw pass with its own texture or animated sequence, blend mode, alpha and depth
// tests, texture-coordinate modifiers and colour generators.
//
// A file is parsed twice over its life: adding when it arrives, removing when it goes. Lines end
// at NUL, CR or LF, "//" and "/*...*/" are comments, letters read upper case and a line keeps 255
// characters and 16 tokens (runs of the characters '-' to '~'). Outside a material a line names
// the next one; "{" opens it, each inner "{" a stage, "}" closes. A material is entered in the
// groper material list as "category.name" with its stage records and textures; the first
// definition of a name wins, and a file removes only what it added itself. Main thread only.
#pragma once

#include "GameRender/Common/ParticleSystem/ParticleHashList.h"
#include "Platform/TextureManager.h"

#include <cstdint>

class IMemory;

// A periodic value: function 0 none, 1 SIN, 2 SQUARE, 3 TRIANGLE, 4 SAWTOOTH, 5 INVERSE_SAWTOOTH,
// 6 NOISE, clamped to [minimum, maximum].
struct GroperWave
{
    std::int32_t function = 0;
    float base = 0.0f;
    float amplitude = 0.0f;
    float phase = 0.0f;
    float frequency = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
};

// A texture-coordinate modifier: kind 0 none, 1 TRANSFORM, 2 TURB, 3 SCROLL, 4 SCALE, 5 STRETCH,
// 6 STRETCH_U, 7 STRETCH_V, 8 ROTATE, 9 ENTITY_TRANSLATE, 10 WAVEROT.
struct GroperTexMod
{
    std::int32_t kind = 0;
    GroperWave wave;
    float matrix[6] = {}; // m00, m01, m10, m11, t0, t1
    float scale[2] = {};
    float scroll[2] = {};  // texture units per second
    float step[2] = {};    // 0: no stepping
    float rotation = 0.0f; // degrees per second
    std::int32_t axis = 0; // bit 0 U, bit 1 V
};

struct GroperStage
{
    static constexpr int kTextures = 8;
    static constexpr int kTexMods = 4;
    std::uint32_t pingPong = 0;
    std::int32_t textureCount = 0;
    std::int32_t layer = 0;
    std::uint32_t frameTime = 0; // ms per animation frame
    TextureHandle textures[kTextures] = {};
    std::int32_t texModCount = 0;
    GroperTexMod texMods[kTexMods];
    std::int32_t currentFrame = 0;
    GroperWave colourWave;
    std::int32_t colourGen = 0;
    GroperWave alphaWave;
    std::int32_t alphaGen = 0;
    std::uint8_t colour[4] = {128, 128, 128, 128}; // 128 is 1.0
    std::int32_t surface = 0;                      // 4 ENVMAP
    std::uint32_t usedTextures = 0;                // bit i: texture i was registered
    std::uint8_t alphaTest = 0;
    std::uint8_t alphaCompare = 0;
    std::uint8_t alphaReference = 0;
    std::uint8_t depthTest = 1;
    std::uint8_t depthCompare = 2; // LESSEQUAL
    std::uint8_t depthWrite = 1;
    std::uint8_t wrap = 3; // bit 0 U repeats, bit 1 V repeats
    std::uint8_t bound = 0;
    std::uint8_t vertexModulate = 0;
    std::uint16_t region = 0;
    std::uint16_t boundHeight = 256;
    std::uint16_t boundWidth = 256;
    std::uint32_t boundFormat = 5;
    std::uint32_t blendMode = 14; // COPYRGB_KEEP
    std::uint32_t colourMask = 0; // ARGB channels not written
    float mipBias = 0.0f;
    std::uint32_t filter = 4; // BILINEAR_MIPMAPPED
    std::uint8_t textureAlpha = 1;
    std::uint8_t warned = 0; // the modifier messages were printed for this record
};

struct GroperMaterial
{
    static constexpr int kStages = 8;
    std::int32_t stageCount = 0;
    GroperStage* stages[kStages] = {};
    const void* file = nullptr; // the buffer whose parse added the entry
};
using GroperMaterialEntry = ParticleHashNode<GroperMaterial>;

// What one closing brace of a material did, for an observer of the parse.
struct GroperParseEvent
{
    const char* fullName;
    std::uint32_t key;
    bool adding;
    bool done;                        // added (adding) or removed (removing)
    int stageCount;                   // the stages parsed
    const GroperMaterialEntry* entry; // the entry added or found, or null
    // The parsed stages' texture and region names (regionNames[i] empty without REGION).
    const char* const (*textureNames)[GroperStage::kTextures];
    const char* const* regionNames;
};
using GroperParseObserver = void (*)(void* context, const GroperParseEvent& event);

namespace GroperParser
{

// The list and the stage records use this heap; the list must be empty.
void Init(IMemory* heap);
// Frees every entry with its stage records and textures (shutdown and tests).
void Clear();
ParticleHashList<GroperMaterial>& Materials();

// Parses the whole text, adding each material or removing what this buffer added. The observer,
// when given, hears every material's closing brace.
void ParseBuffer(const void* buffer, std::uint32_t size, bool adding, GroperParseObserver observer = nullptr,
                 void* context = nullptr);

// Stage lines whose keyword no stage knows, since Init; they are skipped.
int SkippedLines();

// Called for an entry before it is removed, so that the handles bound to it let it go.
void SetRemovedHook(void (*hook)(GroperMaterialEntry* entry));

} // namespace GroperParser
