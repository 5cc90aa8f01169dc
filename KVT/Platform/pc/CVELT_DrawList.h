// CVELT_DrawList: the front-end kit's description of everything visible, one flat record.
//
// The kit fills it on the game tick (sprites, texts, models, puppets, light maps, one camera and a
// light set) and publishes it with CVELT_DrawListEvent; the scene bridge keeps the last two lists
// and blends them once per rendered frame into a third that the front-end renderer draws. In each
// array the records in use come first and a count says how many. Every record begins with an id
// that stays the same for the same object from list to list. Fields called carried are copied
// from list to list and not read by the renderer.
//
// The record is native: pointers are real pointers, and what they point to belongs to the kit.
// Counts and indices are outside input: readers clamp counts to the arrays' capacities, and a
// light-map block and a text's string are views whose sizes are checked before a byte is read.
#pragma once

#include "Common/LightSet.h"
#include "Common/Matrix44.h"
#include "Common/Quat.h"

#include <cstdint>

using MaterialHandle = std::int16_t;

// Descriptor flags.
constexpr std::uint16_t kLayerSubRegion = 0x1; // drawn into a sub-rectangle of the region being drawn
constexpr std::uint16_t kLayerCamera = 0x2;    // filmed by the layer camera
constexpr std::uint16_t kLayerTexture = 0x4;   // drawn into its own render-to-texture region

// A layer of the kit: its rectangle in the coordinate space of the region being drawn.
struct CVELT_LayerDesc
{
    std::uint16_t flags = 0;
    std::uint16_t layerId = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// Sprite flags.
constexpr std::uint32_t kSpriteLit = 0x4000;      // lit by a light map
constexpr std::uint32_t kSpriteGrid = 0x8000;     // drawn as a 31 x 31 grid
constexpr std::uint32_t kSpriteWaving = 0x200000; // drawn as a waving strip
constexpr std::uint32_t kSpriteSlanted = 0x800000;

struct CVELT_DrawSprite
{
    std::uint32_t id = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::uint32_t unused0 = 0;
    float shape[2] = {};   // the slanted variant's factors
    float rotation = 0.0f; // radians, about the pivot
    std::uint32_t unused1 = 0;
    float colour[4] = {}; // red, green, blue, alpha; 1.0 = full
    std::uint32_t carried = 0;
    MaterialHandle material = -1;
    std::uint16_t unused2 = 0;
    float width = 0.0f, height = 0.0f;
    float pivotX = 0.0f, pivotY = 0.0f; // relative to the position
    std::uint32_t flags = 0;
    std::uint16_t u = 0, v = 0; // texture origin; the low 12 bits count 1/4096 of the texture
    CVELT_LayerDesc layer;
    std::uint32_t lightMapId = 0;
};

// Text flags and draw flags.
constexpr std::uint32_t kTextFixedPosition = 0x10; // the position is not blended
constexpr std::uint32_t kTextLit = 0x4000;
constexpr std::uint32_t kTextDrawTwice = 0x8;

struct CVELT_DrawText
{
    std::uint32_t id = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    float factors[3] = {}; // blended, not read by the renderer
    std::uint32_t unused0 = 0;
    float colour[4] = {};
    std::uint32_t fontId = 0;
    MaterialHandle material = -1;
    std::uint16_t materialWord = 0;
    const char16_t* chars = nullptr; // the string's UTF-16 characters
    std::uint32_t length = 0;        // characters at chars
    std::uint16_t first = 0;         // drawn from chars[first] ...
    std::uint16_t count = 0;         // ... for count characters, within the string
    std::uint32_t flags = 0;
    std::uint32_t drawFlags = 0;
    std::uint32_t lightMapId = 0;
    CVELT_LayerDesc layer;
};

// A model instance of the kit: drawn while its state word is negative (loaded). A puppet's
// instance receives the world matrix the bridge builds for it.
struct CVELT_ModelInstance
{
    std::int32_t state = 0;
    Matrix44 world = Matrix44_Identity();
    void* model = nullptr; // the loaded model the renderers draw
};

// The layer object of a puppet: its model instance and its animated character.
struct CVELT_PuppetObject
{
    CVELT_ModelInstance* instance = nullptr;
    void* character = nullptr;
};

constexpr std::uint32_t kModelLit = 0x1; // lit through the list's light set

struct CVELT_DrawModel
{
    std::uint32_t id = 0;
    CVELT_ModelInstance* instance = nullptr;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::uint32_t word0 = 0;
    float euler[3] = {}; // radians; used when useQuat is 0
    Quat orientation;
    std::uint8_t useQuat = 0;
    std::uint8_t pad[3] = {};
    std::uint32_t word1 = 0;
    std::uint32_t flags = 0;
    CVELT_LayerDesc layer;
};

// Light-map frames are 32 x 32 bytes, row-major; frame i begins 4 + 1024 i bytes into the block.
constexpr int kLightMapSide = 32;
constexpr int kLightMapBytes = kLightMapSide * kLightMapSide;
constexpr std::uint32_t kLightMapFrameOrigin = 4;

struct CVELT_DrawLightMap
{
    std::uint32_t id = 0;
    const std::uint8_t* frames = nullptr; // the block of frames
    std::uint32_t frameBytes = 0;         // bytes at frames
    std::uint32_t frameA = 0, frameB = 0;
    float factor = 0.0f;    // blend from A to B
    std::uint32_t slot = 0; // the renderer's light-map slot, 0 to 7
    CVELT_LayerDesc layer;  // carried
};

struct CVELT_DrawPuppet
{
    std::uint32_t id = 0;
    std::uint8_t pose = 0; // publish the pose: the bridge stores the puppet's world matrix
    std::uint8_t pad[3] = {};
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::uint32_t word0 = 0;
    Quat orientation;
    CVELT_PuppetObject* object = nullptr;
    CVELT_LayerDesc layer;
};

constexpr std::uint32_t kCameraExtraMatrix = 0x1; // also apply the view's extra matrix

struct CVELT_DrawCamera
{
    std::uint32_t id = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::uint32_t word0 = 0;
    float euler[3] = {};
    std::uint32_t cameraId = 0xFFFFFFFFu; // the camera's own id word
    MaterialHandle material = -1;         // carried
    std::uint16_t word1 = 0;              // carried
    Quat orientation;
    std::uint8_t mode = 0; // 0 use the Euler angles, else the quaternion
    std::uint8_t pad[3] = {};
    std::uint32_t flags = 0;
    CVELT_LayerDesc layer; // flags and layerId tie the camera to the layer it films
};

// The collectible card of a layer; kept in the snapshots, not drawn by the front-end renderer.
struct CVELT_DrawCard
{
    std::uint32_t id = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    float rotation[3] = {};
    void* texture = nullptr;
    MaterialHandle material = -1;
    std::uint16_t pad0 = 0;
    Quat orientation;
    std::uint8_t useQuat = 0;
    std::uint8_t pad1[3] = {};
    std::uint32_t number = 0;
    CVELT_LayerDesc layer;
};

// Room for the camera system's camera view, kept in the snapshots and not read here.
struct alignas(16) CVELT_CameraViewRoom
{
    std::uint8_t bytes[192] = {};
};

struct CVELT_DrawList
{
    static constexpr int kSprites = 64;
    static constexpr int kTexts = 128;
    static constexpr int kModels = 32;
    static constexpr int kLightMaps = 8;
    static constexpr int kFurther = 16;
    static constexpr int kPuppets = 16;
    static constexpr int kCameras = 1;
    static constexpr int kLayerDescs = 16;

    // All counts 0, no followed object, the sprites' and the camera's materials the material
    // manager's default handle, the camera's own id word -1, the layer list empty.
    CVELT_DrawList();
    // A copy whose layer-list head points to itself when the source's did.
    CVELT_DrawList(const CVELT_DrawList& other);
    CVELT_DrawList& operator=(const CVELT_DrawList& other);

    CVELT_DrawSprite sprites[kSprites];
    CVELT_DrawText texts[kTexts];
    CVELT_DrawModel models[kModels];
    CVELT_DrawLightMap lightMaps[kLightMaps];
    CVELT_DrawLightMap further[kFurther]; // kept in the snapshots, not passed to the renderer
    CVELT_DrawPuppet puppets[kPuppets];
    CVELT_DrawCamera camera[kCameras];
    LightSet lights{};
    std::int32_t spriteCount = 0;
    std::int32_t textCount = 0;
    std::int32_t modelCount = 0;
    std::int32_t lightMapCount = 0;
    std::int32_t furtherCount = 0;
    std::int32_t puppetCount = 0;
    std::int32_t cameraCount = 0;
    std::uint16_t carried = 0;
    CVELT_LayerDesc layerDescs[kLayerDescs]; // carried
    void* layerListHead = nullptr;           // carried; points to itself when the list is empty
    std::int32_t layerListCount = 0;         // carried
    void* followed = nullptr;                // the layer object the 3D camera follows; not read
    CVELT_CameraViewRoom cameraView;         // not read
    CVELT_DrawCard card;                     // kept in the snapshots, not read
    std::int32_t cardCount = 0;
};

// A count of the kit's list as used: clamped to 0 .. capacity.
inline int CVELT_ClampCount(std::int32_t count, int capacity)
{
    return count < 0 ? 0 : (count > capacity ? capacity : count);
}

// Puppet records whose object lies in [begin, end) lose it (they draw as puppets without a model),
// so a list kept after the object's layer was destroyed never reaches freed memory. Returns how
// many records were changed.
int CVELT_ForgetPuppetObjects(CVELT_DrawList& list, const void* begin, const void* end);

// The kit's event: published after each front-end update on the game tick.
struct CVELT_DrawListEvent
{
    const CVELT_DrawList* list = nullptr;
};

// The bridge's event: the interpolated list, once per rendered frame.
struct CVELT_InterpolatedDrawListEvent
{
    const CVELT_DrawList* list = nullptr;
};

// Puppet pose flags: the world matrix was just stored; always set.
constexpr std::uint32_t kPoseMatrixStored = 0x1;
constexpr std::uint32_t kPoseBridged = 0x100;

// The puppet pose: once per puppet per rendered frame, to the character renderer and the kit.
struct CVELT_PuppetPoseEvent
{
    void* character = nullptr;
    std::uint32_t flags = 0;
};

// The effect system's event of the same form.
struct CVELT_EffectPoseEvent
{
    void* object = nullptr;
    std::uint32_t flags = 0;
};
