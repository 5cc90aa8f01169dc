// CharacterAnimationRender: the "character_anim" component. It draws the match's skinned
// characters (up to 40, indexed by display id) from the bridge's pose records: the body with
// distance level of detail, a shadow decal on the ground that fades as the character rises and a
// reflection decal mirrored in the ground plane that fades in. The front end draws a character's
// body into its own views with DrawCharacterBody. Tuning lives in the `Anim` group.
#pragma once

#include "Common/LightSet.h"
#include "Common/RenderComponent.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/RenderStateEvents.h"
#include "GameRender/Common/ModelImage.h"
#include "GameRender/Common/ModelRender.h"
#include "Platform/TextureManager.h"

#include <cstdint>

class CharacterAnimationRender final : public RenderComponent
{
public:
    static constexpr int kSlots = 40;
    static constexpr int kNodes = PoseRenderStateEvent::kMaxNodes;
    static constexpr int kWeights = PoseRenderStateEvent::kMaxWeights;
    static constexpr int kNameChars = 64;
    static constexpr std::uint32_t kRecordFlags = 0x1FC20;
    static constexpr float kNotDrawn = -1.0f;

    // The skeleton file of a slot: its bytes once arrived and checked.
    class SkeletonRequest final : public ResourceRequest
    {
    public:
        void OnLoad(void* bytes, std::uint32_t length) override;
        bool OnUnload() override;
        bool Arrived() const { return m_arrived; }
        bool active = false;

    private:
        bool m_arrived = false;
    };

    struct Matrices
    {
        Matrix44 root = Matrix44_Identity();
        Matrix44 head = Matrix44_Identity();
        Matrix44 palette[kNodes];
        AABox bounds;
        float weights[kWeights] = {};
        std::uint32_t nodeCount = 0;
        std::uint32_t rootIndex = 0;
        std::int32_t weightCount = 0;
        float lighting = 1.0f;
    };

    struct Slot
    {
        std::uint32_t state = 0; // 2 while live
        char modelCategory[kNameChars] = {};
        char modelName[kNameChars] = {};
        char skeletonCategory[kNameChars] = {};
        char skeletonFile[kNameChars] = {};
        char teamCode[kNameChars] = {};
        ModelInstance model;
        SkeletonRequest skeleton;
        PoseRenderStateEvent pose;
        Matrices matrices;
        std::int32_t head = -2; // -2 to look up, -1 none
        std::uint32_t skeletonNodes = 0;
        std::uint8_t visible = 0;
        std::uint8_t frontEndPose = 0;
        std::uint8_t skipOnce = 0;
        // What the last game pass drew: decal alphas, kNotDrawn when a decal was not drawn.
        std::uint8_t drawn = 0;
        float shadowAlpha = kNotDrawn;
        float reflectionAlpha = kNotDrawn;
        Vec4 shadowAt;
    };

    struct Tuning
    {
        float mipmapBias = 0.0f;
        std::int32_t streamBufferSize = 384;
        std::uint8_t shadowSun = 1;
        float shadowScale = 1.0f;
        float reflectionScale = 1.0f;
        float shadowHeight = 0.1f;
        float shadowHeightFloor = -0.2f;
        float shadowHeightCeiling = 40.0f;
        float reflectionHeightMin = 0.5f;
    };

    static CharacterAnimationRender& Get();

    void Init(IMemory* heap) override;
    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet* views, const std::uint64_t* timeMs) override;
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    // The front end's draw of one character's body into a view of its own; false when the slot is
    // not visible and loaded, or the body could not be drawn.
    bool DrawCharacterBody(int slot, const Matrix44& base, const Matrix44& object, const RenderCamera& camera,
                           const LightSet& lights, std::uint32_t extraFlags);

    const Slot& SlotAt(int i) const { return m_slots[i]; }
    // Tests hand files to a slot's requests through this.
    Slot& SlotAt(int i) { return m_slots[i]; }
    Tuning tuning;

    // The shadow's ground position for a root at p, the plane at height, the sun direction s.
    static Vec4 ShadowPosition(const Vec4& p, float height, const Vec4& sun, bool alongSun);
    static void SetHiSize(float size);
    // Palette entry i of the first count nodes: the node's rotation with its position, times the
    // camera matrix.
    static void BuildPalette(const PoseRenderStateEvent& pose, std::uint32_t count, const Matrix44& camera,
                             Matrix44* palette);
    // The vertex data a skinned primitive is drawn from: its morph targets blended in by the
    // weights from the primitive's first weight index on (those above 0.01 whose target has data),
    // or its own data when blend shapes are off, no target qualifies or the blend fails.
    static const Primitive* MorphedVertices(const ModelImage& image, const ModelImagePrimitive& primitive,
                                            const float* weights, std::int32_t weightCount);

private:
    CharacterAnimationRender() = default;
    void OnLoad(EntityLoadEvent* event);
    void OnUnload(EntityUnloadEvent* event);
    void OnPose(PoseRenderStateEvent* event);
    void OnDrawControl(CharacterDrawControlEvent* event);
    void DrawCharacter(const RenderView& view, Slot& slot);
    void BuildMatrices(Slot& slot, const Matrix44& camera);
    void DrawDecal(const RenderView& view, std::int16_t material, float alpha, const Vec4& centre,
                   const Vec4& direction, float halfSize);
    static std::int32_t FindHead(const Slot& slot);
    // The skinned body with distance level of detail; lights null for the unlit form, centre null
    // for the centre of the bounds. False (nothing queued) unless the model and skeleton are there.
    static bool DrawSkinned(const Slot& slot, const Matrix44& base, const Matrix44& object,
                            const RenderCamera& camera, const LightSet* lights, const Vec4* centre,
                            std::uint32_t extraFlags);

    Slot m_slots[kSlots];
    TextureHandle m_shadowTexture = nullptr;
    TextureHandle m_reflectionTexture = nullptr;
    std::int16_t m_shadow = -1;
    std::int16_t m_reflection = -1;
};
