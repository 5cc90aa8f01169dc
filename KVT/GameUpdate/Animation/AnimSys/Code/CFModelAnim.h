// CFModelAnim: one model animation of an animation set: frame range and rate, node masks,
// trigger lists, three key-track groups (rotation, translation, scale), and the per-node weight,
// visibility and flag tracks and root motion.
//
// The lists stay in the file's mapped block; what is kept here are checked views of them, built
// at load after every offset and extent was checked. A list that fails its checks is dropped
// (count 0); a group that fails is empty. Entries naming node 256 or more (or, with a control,
// a node it does not have) are skipped when used.
#pragma once

#include "GameUpdate/Animation/AnimSys/Code/AnimString.h"
#include "GameUpdate/Animation/AnimSys/Code/FlexArrayImD.h"
#include "GameUpdate/Animation/AnimSys/Code/FlexArrayImP.h"
#include "GameUpdate/Animation/AnimSys/Code/KeyTrackGroup.h"
#include "GameUpdate/Animation/AnimSys/Code/NodeBitSet.h"
#include "GameUpdate/Animation/AnimSys/Code/TriggerList.h"

#include <cstdint>
#include <span>

class CIAnimControl;

// A weight item: one animated weight of a node. Layouts by data version: below 10 keys of
// {u32 frame, f32 value}; from 10 u8 values then the frame numbers; streamed items name a slot.
struct WeightItem
{
    std::uint16_t index = 0; // the node's weight (below version 10: the item's position)
    std::uint16_t keyCount = 0;
    const std::uint8_t* keys = nullptr;   // below 10: keys; from 10: the values
    const std::uint8_t* frames = nullptr; // from 10: frame numbers (frameWidth bytes each)
    std::uint8_t frameWidth = 1;
    std::uint16_t slot = 0; // streamed: 1-based slot
    std::uint16_t frameCount = 0;
};

struct WeightEntry
{
    std::uint16_t node = 0;
    std::uint32_t firstItem = 0; // into the animation's weight items
    std::uint16_t itemCount = 0;
};

struct VisibilityEntry
{
    std::uint16_t node = 0;
    std::uint16_t keyCount = 0;
    const std::uint8_t* frames = nullptr; // u16 each, ascending
};

// Flag track A: stepped u8 values; B: interpolated u8 values (× 1/255). Each block holds the
// values, then u16 frame numbers from the next even offset of the mapped block.
struct FlagEntry
{
    std::uint16_t node = 0;
    std::uint16_t countA = 0;
    const std::uint8_t* valuesA = nullptr;
    const std::uint8_t* framesA = nullptr;
    std::uint8_t idA = 0;
    std::uint8_t idB = 0;
    std::uint16_t countB = 0;
    const std::uint8_t* valuesB = nullptr;
    const std::uint8_t* framesB = nullptr;
};

// Root motion: 16-byte keys {u32 frame, f32 x, y, z}.
struct RootMotion
{
    std::uint8_t flags = 0; // bit 0: static
    std::uint16_t keyCount = 0;
    const std::uint8_t* keys = nullptr;
    std::uint16_t secondKeyCount = 0;
    std::uint32_t secondKeys = 0; // offset of the second key array; not read
};

constexpr int kGroupRotation = 0;
constexpr int kGroupTranslation = 1;
constexpr int kGroupScale = 2;
constexpr int kGroupCount = 3;

class CIModelAnimBase
{
public:
    CIModelAnimBase() : m_aTriggerLists(1) {}
    virtual ~CIModelAnimBase() = default;
    CIModelAnimBase(CIModelAnimBase&&) noexcept = default;

    virtual void ApplyWeightKeys(CIAnimControl* control, std::span<const std::int32_t> remap, float time,
                                 std::uint32_t mode, float weight, const NodeBitSet* mask,
                                 std::uint32_t setDataVersion) const = 0;
    virtual void ReportFlagKeys(CIAnimControl* control, float time) const = 0;
    virtual void Evaluate(std::span<Vec3> outRotations, std::span<Vec3> outTranslations,
                          std::span<Vec3> outScales, NodeBitSet* visibility,
                          std::span<const std::int32_t> remap, float time, std::uint32_t mode,
                          std::span<const float> weights, const NodeBitSet* rotationMask,
                          const NodeBitSet* translationMask, const NodeBitSet* scaleMask,
                          bool* reportedVisibility) const = 0;
    virtual void ResetWeights(CIAnimControl* control, std::span<const std::int32_t> remap) const = 0;
    virtual bool HasRootMotion() const = 0;
    virtual void GetRootMotion(float t1, float t2, bool zeroWhenStatic, Vec3& out) const = 0;
    virtual void GetTotalRootMotion(Vec3& out) const = 0;
    virtual bool GetWeightNode(std::uint32_t& out) const = 0;
    virtual void GetBounds(Vec3& min, Vec3& max) const = 0;

    AnimString name;
    std::uint32_t firstFrame = 0;
    std::uint32_t lastFrame = 0;
    float frameRate = 0.0f; // frames per second
    MaskGroup masks;
    FlexArrayImP<TriggerList> m_aTriggerLists;
    std::uint8_t reserved = 0;
};

class CFModelAnim final : public CIModelAnimBase
{
public:
    CFModelAnim() = default;
    CFModelAnim(CFModelAnim&&) noexcept = default;

    // Deep copy: names, masks, trigger lists and group node indices copied; key data and lists
    // shared (they stay in the mapped block). False when an allocation fails.
    bool CopyFrom(const CFModelAnim& other);
    // Drops every view into the mapped block (its file is going away).
    void ForgetMappedData();

    void ApplyWeightKeys(CIAnimControl* control, std::span<const std::int32_t> remap, float time,
                         std::uint32_t mode, float weight, const NodeBitSet* mask,
                         std::uint32_t setDataVersion) const override;
    void ReportFlagKeys(CIAnimControl* control, float time) const override;
    void Evaluate(std::span<Vec3> outRotations, std::span<Vec3> outTranslations, std::span<Vec3> outScales,
                  NodeBitSet* visibility, std::span<const std::int32_t> remap, float time, std::uint32_t mode,
                  std::span<const float> weights, const NodeBitSet* rotationMask,
                  const NodeBitSet* translationMask, const NodeBitSet* scaleMask,
                  bool* reportedVisibility) const override;
    void ResetWeights(CIAnimControl* control, std::span<const std::int32_t> remap) const override;
    bool HasRootMotion() const override { return hasRootMotion; }
    void GetRootMotion(float t1, float t2, bool zeroWhenStatic, Vec3& out) const override;
    void GetTotalRootMotion(Vec3& out) const override;
    bool GetWeightNode(std::uint32_t& out) const override;
    void GetBounds(Vec3& min, Vec3& max) const override;

    // The decoded weight value of an item at a time (for tools and tests); false when it has
    // no value.
    bool WeightValue(const WeightItem& item, float time, float& value) const;

    std::uint8_t flagTrackCount = 0;
    std::uint8_t weightTrackCount = 0;
    std::uint8_t visibilityTrackCount = 0;
    FlexArrayImD<WeightEntry> weightTracks{1};
    FlexArrayImD<WeightItem> weightItems{1};
    FlexArrayImD<VisibilityEntry> visibilityTracks{1};
    FlexArrayImD<FlagEntry> flagTracks{1};
    bool hasRootMotion = false;
    RootMotion rootMotion;
    KeyTrackGroup groups[kGroupCount];
    QuantisationRecord quant[kGroupCount];
    Vec3 boundsMin;
    Vec3 boundsMax;
    std::uint8_t weightsStreamed = 0;
    std::uint32_t dataVersion = 0; // of the set, which fixes the weight item layout
};
