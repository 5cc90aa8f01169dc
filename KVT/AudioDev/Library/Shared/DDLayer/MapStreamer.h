// TbMapStreamer: the library's registry of sound categories and sound banks.
//
// A category is described by a bank map (the banks its sounds use) and an SFX map (every sound, its
// variants, their ranges, weights, distances, sample references and links), as one combined ".map"
// or the pair "Bank.map" + "SFX.map". A map image is validated whole, every count, length and index
// against the bytes present, before anything is built; it is then turned into native records in one
// allocation of library memory, and the file data is never written. Registration leaves no trace
// when it fails. Main thread; registration and release take the library lock, lookups do not.
#pragma once

#include "AudioDev/Library/Shared/Engine/Bank/CBank.h"
#include "AudioDev/Library/Shared/Engine/MemAlloc.h"

#include <cstdint>
#include <string>

class TbFile;

struct TbSampleRef
{
    uint32_t sample = 0; // 1-based within the bank
    uint32_t threshold = 0;
    uint32_t bankSlot = 0; // the map streamer's bank slot
};

struct TbVariant;

struct TbLink
{
    uint32_t target = 0; // 0-based variant of the same sound
    const TbVariant* variant = nullptr;
    uint8_t low = 0, high = 0;
};

struct TbVariant
{
    uint8_t volumeMin = 0, volumeMax = 0; // percent
    int8_t pitchMin = 0, pitchMax = 0;    // 1/96 octave
    uint16_t delayMin = 0, delayMax = 0;  // ms
    uint8_t panMin = 0, panMax = 0;       // percent, 50 centre
    uint16_t controlA = 0, targetsA = 0, controlB = 0, targetsB = 0;
    uint32_t weight = 0; // per variant (cumulative maps converted)
    float distance = 0;  // audible distance
    uint32_t refCount = 0;
    TbSampleRef* refs = nullptr;
    uint32_t linkCount = 0;
    TbLink* links = nullptr;
};

struct TbSound
{
    uint32_t id = 0;
    uint32_t variantCount = 0;
    TbVariant* variants = nullptr;
    uint32_t priority = 0;
    uint16_t flags = 0;
    uint16_t control = 0;
};

struct TbGroup
{
    uint32_t soundCount = 0;
    TbSound* sounds = nullptr;
    uint8_t flags = 0;
};

// Copies of the first group, sound, variant and reference of a one-to-one map.
struct COneToOneFixUpData
{
    TbGroup group;
    TbSound sound;
    TbVariant variant;
    TbSampleRef ref;
    bool valid = false;
};

class CBankContainer final : public TbRefCounted
{
public:
    static constexpr uint32_t kMaxName = 255;
    CBankContainer(int slot, const std::string& name, uint8_t flags) : slot(slot), name(name), flags(flags) {}
    int slot;
    std::string name; // with its folder
    uint8_t flags;    // 0x2 streamed, 0x20 global folder
    int32_t priority = 0;
    Bank::CBank* bank = nullptr;
    std::string fileName; // the bank file asked for

private:
    ~CBankContainer() override;
};

class CCategoryContainer final : public TbRefCounted
{
public:
    static constexpr int kMaxBanksList = 12;
    static constexpr int kOneToOneRecords = 4;

    CCategoryContainer(uint32_t id, const char* key);
    uint32_t Id() const { return id_; }
    const char* Key() const { return key_ ? key_ : ""; }
    const TbGroup* Groups() const { return groups_; }
    uint32_t GroupCount() const { return groupCount_; }
    bool HasMap() const { return mapData_ != nullptr; }
    bool OneToOne() const { return oneToOne_ != nullptr; }
    uint32_t Version() const { return version_; }
    int BankCount() const { return bankCount_; }
    int BankSlot(int i) const { return banks_[i]; }
    // The sound record for a sound id; null for none. One-to-one categories rotate their records.
    const TbSound* FindSound(uint32_t soundId);
    int LastOneToOne() const { return lastOneToOne_; }
    // How the category was registered.
    enum class Form
    {
        Combined,
        Separate,
        Preloaded
    };
    Form GetForm() const { return form_; }
    // Sounds of the first group as the map gave them (one-to-one maps included).
    uint32_t SoundCount() const { return soundCount_; }
    // The bank slots in the order of the bank map's entries.
    int BankRefCount() const { return bankRefCount_; }
    int BankRef(int i) const { return bankRefs_[i]; }

private:
    friend class TbMapStreamer;
    ~CCategoryContainer() override;
    bool AddBank(int slot);
    void ReleaseBankRefs();
    void FreeMap();

    uint32_t id_;
    char* key_ = nullptr; // "CCategoryContainer::mpName"
    void* mapData_ = nullptr;
    TbGroup* groups_ = nullptr;
    uint32_t groupCount_ = 0;
    uint32_t version_ = 0;
    int banks_[kMaxBanksList] = {};
    int bankCount_ = 0;
    // Every reference the category's bank maps took, given back when it goes.
    int bankRefs_[kMaxBanksList] = {};
    int bankRefCount_ = 0;
    COneToOneFixUpData* oneToOne_ = nullptr;
    int lastOneToOne_ = 0;
    Form form_ = Form::Combined;
    uint32_t soundCount_ = 0;
};

class TbMapStreamer
{
public:
    static constexpr int kCategories = 96;
    static constexpr int kBanks = 64;
    static constexpr int kRemap = 12;

    static TbMapStreamer& Instance();

    // Registers folder + name (the key); a key registered before gains a reference.
    bool RegisterCatagory(const char* folder, const char* name, uint32_t* id);
    // Registers a combined map image in memory under the name "PreLoaded".
    bool RegisterPreloaded(const char* folder, const uint8_t* data, uint32_t size, uint32_t* id);
    // Releases one reference; false for an empty slot.
    bool ReleaseCategory(uint32_t id);
    // The category's destructor: gives back its banks and clears its slot.
    void UnloadCatagory(CCategoryContainer* container);
    // Releases every category and every bank container once (the body's release).
    void ReleaseAll();

    CCategoryContainer* Category(uint32_t id) const { return id < kCategories ? categories_[id] : nullptr; }
    CBankContainer* BankContainer(uint32_t slot) const { return slot < kBanks ? banks_[slot] : nullptr; }
    void ClearBankSlot(int slot);
    void SetAutoLoad(bool on) { autoLoad_ = on; }
    int CategoryCount() const;
    int BankContainerCount() const;

    // The map identifiers.
    static const uint8_t kSfxId[16];
    static const uint8_t kBankId[16];
    static const uint8_t kCombinedId[16];

private:
    TbMapStreamer() = default;
    bool LoadCombined(TbFile& file, CCategoryContainer* c, const char* folder);
    bool RegisterBankMap(const uint8_t* image, uint32_t size, CCategoryContainer* c, const char* folder);
    bool RegisterSFXData(const uint8_t* image, uint32_t size, CCategoryContainer* c);
    int AddBank(const std::string& name, uint8_t flags);
    void Fail(uint32_t slot, CCategoryContainer* c);
    bool ReadAll(TbFile& file, uint32_t offset, uint32_t size, uint8_t** out);

    CCategoryContainer* categories_[kCategories] = {};
    CBankContainer* banks_[kBanks] = {};
    int remap_[kRemap] = {};
    int remapCount_ = 0;
    bool autoLoad_ = true;
};
